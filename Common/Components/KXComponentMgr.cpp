#include "Common/Components/KXComponentMgr.h"

#include "Platform/Core/KXErrors.h"
#include "Platform/Foundation/CFURL.h"

std::shared_ptr<KXComponentMgr> KXComponentMgr::instance()
{
    static const auto manager = std::make_shared<KXComponentMgr>();
    return manager;
}

int KXComponentMgr::createFilePath(const __KXProduct* product, bool user, KXProductSupportType type,
                                   CFStringRef category, CFStringRef name, bool create, KXQtPath& path) const
{
    CFURLRef url = nullptr;
    const int status = KXProductGetSupportFileUrlCopy(product, user, type, category, name, create, &url);
    const CFURLPtr adopted = CFURLPtr::adopt(url);
    if (status != kKXNoError)
        return KX_LOGGED(status);
    KX_REQUIRE(adopted, kKXErrMemory);
    path = KXQtPath(adopted.get(), false);
    return kKXNoError;
}
