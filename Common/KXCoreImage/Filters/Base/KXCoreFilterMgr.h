#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

#include <functional>
#include <map>
#include <string_view>
#include <vector>

/// Makes a filter with its default settings.
using KXCoreFilterCreator = std::function<KXSharedPtrCpp<KXCoreFilter>()>;

/// What the registry knows about one filter class.
class KXCoreFilterInfo final : public CBaseCore {
public:
    KXCoreFilterCreator creator() const { return mCreator; }
    void setCreator(KXCoreFilterCreator creator) { mCreator = std::move(creator); }
    CFDictionaryRef attrs() const { return mAttributes; }
    void setAttrs(CFDictionaryRef attributes) { mAttributes = KXRetainC(attributes); }

    /// The name the registry makes the class under: its "FilterClass", unless it was registered under another.
    CFStringRef className() const
    {
        return mName ? mName.get() : CFDictionaryGet<CFStringRef>(mAttributes, kKXFilterClass);
    }
    void setClassName(CFStringRef name) { mName = CFStringPtr::retain(name); }
    QString displayName() const { return CFDictionaryGet<QString>(mAttributes, kKXFilterDisplayName); }

private:
    KXCoreFilterCreator mCreator;
    CFDictionaryPtr mAttributes;
    CFStringPtr mName;
};

/// Makes filters from the class names that archives store. A class announces itself with `KX_REGISTER_FILTER` in its
/// own source file, and the registry takes those that archives name; the others are made directly by what uses them
/// (`KXCoreDirectFilters` reaches them by name). Any thread may look classes up; `addInfo` must not run at the same
/// time.
class KXCoreFilterMgr final {
public:
    static KXCoreFilterMgr* sharedInstance();

    /// Replaces an entry of the same name.
    void addInfo(CFStringRef name, const KXCoreFilterCreator& creator);

    /// Makes a filter of the named class and, unless `params` is null, loads them. The filter is handed out even when
    /// loading fails.
    int createFilterWithParams(CFStringRef name, CFDictionaryRef params, KXSharedPtrCpp<KXCoreFilter>& filter) const;

    /// Appends every entry, and sorts the whole list by display name.
    int sortedFilterInfos(std::vector<KXCoreFilterInfo*>& infos) const;

    /// Announces a class while the library loads. The registry makes its first filter later, on first use.
    struct Registration {
        Registration(KXSharedPtrCpp<KXCoreFilter> (*create)(), const char* name);

        /// Every class announced, in the order the library loaded them.
        static const std::vector<const Registration*>& all();

        KXSharedPtrCpp<KXCoreFilter> (*create)();
        /// The class name that archives and hosts give it.
        const char* name;
    };

    /// Whether `name` is one that the registry makes.
    static bool isRegisteredClass(std::string_view name);

    template <class Filter>
    static KXSharedPtrCpp<KXCoreFilter> create()
    {
        return KXMakeShared<Filter>();
    }

private:
    KXCoreFilterMgr();

    std::map<QString, KXSharedPtrCpp<KXCoreFilterInfo>> mInfos;
};

/// Announces a filter class under its own name.
#define KX_REGISTER_FILTER(Filter)                                                                                     \
    static const KXCoreFilterMgr::Registration sRegistration##Filter(&KXCoreFilterMgr::create<Filter>, #Filter)
/// Announces a class under another name: a variant, or a class that archives know by a name of its own.
#define KX_REGISTER_FILTER_AS(Filter, name)                                                                            \
    static const KXCoreFilterMgr::Registration sRegistration##Filter(&KXCoreFilterMgr::create<Filter>, name)
