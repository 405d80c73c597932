#include "Common/KXCoreImage/Filters/Base/KXCoreDirectFilters.h"

#include <algorithm>

KXCoreDirectFilters::KXCoreDirectFilters()
{
    for (const KXCoreFilterMgr::Registration* registration : KXCoreFilterMgr::Registration::all()) {
        if (KXCoreFilterMgr::isRegisteredClass(registration->name))
            continue;
        auto info = KXMakeShared<KXCoreFilterInfo>();
        info->setCreator(registration->create);
        info->setAttrs(registration->create()->attributes().get());
        const CFStringPtr name = CFString::make(registration->name);
        info->setClassName(name.get());
        mInfos[name->toQString()] = std::move(info);
    }
}

const KXCoreDirectFilters* KXCoreDirectFilters::sharedInstance()
{
    static const KXCoreDirectFilters* const instance = new KXCoreDirectFilters;
    return instance;
}

int KXCoreDirectFilters::createFilter(CFStringRef name, KXSharedPtrCpp<KXCoreFilter>& filter) const
{
    KX_REQUIRE(name, kKXErrBadData);
    const auto info = mInfos.find(name->toQString());
    KX_REQUIRE(info != mInfos.end(), kKXErrBadParam);
    filter = info->second->creator()();
    KX_REQUIRE(filter, kKXErrMemory);
    return kKXNoError;
}

int KXCoreDirectFilters::sortedFilterInfos(std::vector<KXCoreFilterInfo*>& infos) const
{
    for (const auto& [name, info] : mInfos)
        infos.push_back(info);
    std::ranges::stable_sort(infos, [](const KXCoreFilterInfo* a, const KXCoreFilterInfo* b) {
        return a->displayName().compare(b->displayName(), Qt::CaseInsensitive) < 0;
    });
    return kKXNoError;
}
