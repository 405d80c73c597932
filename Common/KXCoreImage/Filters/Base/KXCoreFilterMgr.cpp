#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"

#include <algorithm>

namespace {

std::vector<KXCoreFilterCreator>& announcedCreators()
{
    static std::vector<KXCoreFilterCreator> creators;
    return creators;
}

} // namespace

KXCoreFilterMgr::Registration::Registration(KXSharedPtrCpp<KXCoreFilter> (*create)())
{
    announcedCreators().emplace_back(create);
}

KXCoreFilterMgr::KXCoreFilterMgr()
{
    for (const KXCoreFilterCreator& creator : announcedCreators()) {
        const CFMutableDictionaryPtr attributes = creator()->attributes();
        addInfo(attributes->get<CFStringRef>(kKXFilterClass), creator);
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
    mInfos[CFStringToQString(name)] = std::move(info);
}

int KXCoreFilterMgr::createFilterWithParams(CFStringRef name, CFDictionaryRef params,
                                            KXSharedPtrCpp<KXCoreFilter>& filter) const
{
    KX_REQUIRE(name, kKXErrBadData);
    const auto info = mInfos.find(name->toQString());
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
