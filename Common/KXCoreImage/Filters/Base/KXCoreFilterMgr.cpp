#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"

#include <algorithm>

namespace {

struct Announcement {
    KXCoreFilterCreator creator;
    const char* name;
};

std::vector<Announcement>& announcedCreators()
{
    static std::vector<Announcement> creators;
    return creators;
}

/// Names that archives of earlier versions gave a class, and the name it is registered under now.
constexpr std::pair<const char*, const char*> kFormerClassNames[] = {
    {"KXCoreFilterAIQuickMask", "KXCoreFilterAIQuickMaskClassName"},
};

QString currentClassName(const QString& name)
{
    for (const auto& [former, current] : kFormerClassNames)
        if (name == QLatin1String(former))
            return QString::fromLatin1(current);
    return name;
}

} // namespace

KXCoreFilterMgr::Registration::Registration(KXSharedPtrCpp<KXCoreFilter> (*create)(), const char* name)
{
    announcedCreators().push_back({create, name});
}

KXCoreFilterMgr::KXCoreFilterMgr()
{
    for (const auto& [creator, name] : announcedCreators()) {
        const CFMutableDictionaryPtr attributes = creator()->attributes();
        const CFStringPtr own = name ? CFString::make(name) : CFStringPtr();
        addInfo(own ? own.get() : attributes->get<CFStringRef>(kKXFilterClass), creator);
    }
}

KXCoreFilterMgr* KXCoreFilterMgr::sharedInstance()
{
    static KXCoreFilterMgr* const instance = new KXCoreFilterMgr;
    return instance;
}

void KXCoreFilterMgr::addInfo(CFStringRef name, const KXCoreFilterCreator& creator)
{
    auto info = KXMakeShared<KXCoreFilterInfo>();
    info->setCreator(creator);
    info->setAttrs(creator()->attributes().get());
    info->setClassName(name);
    mInfos[CFStringToQString(name)] = std::move(info);
}

int KXCoreFilterMgr::createFilterWithParams(CFStringRef name, CFDictionaryRef params,
                                            KXSharedPtrCpp<KXCoreFilter>& filter) const
{
    KX_REQUIRE(name, kKXErrBadData);
    const auto info = mInfos.find(currentClassName(name->toQString()));
    KX_REQUIRE(info != mInfos.end(), kKXErrBadParam);
    filter = info->second->creator()();
    KX_REQUIRE(filter, kKXErrMemory);
    if (params)
        KX_TRY(filter->loadInfo(params));
    return kKXNoError;
}

int KXCoreFilterMgr::sortedFilterInfos(std::vector<KXCoreFilterInfo*>& infos) const
{
    for (const auto& [name, info] : mInfos)
        infos.push_back(info);
    std::ranges::stable_sort(infos, [](const KXCoreFilterInfo* a, const KXCoreFilterInfo* b) {
        return a->displayName().compare(b->displayName(), Qt::CaseInsensitive) < 0;
    });
    return kKXNoError;
}
