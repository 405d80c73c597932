#include "Common/KXServices/PreviewService/KXPreviewSvc.h"

#include "Platform/Core/KXErrors.h"

std::shared_ptr<KXPreviewSvc> KXPreviewSvc::instance()
{
    return {};
}

KXSharedPtrCpp<KXPreviewSvcEntry> KXPreviewSvc::checkCacheCopy(const std::string&)
{
    return {};
}

int KXPreviewSvc::pause()
{
    return kKXNoError;
}

int KXPreviewSvc::resume()
{
    return kKXNoError;
}
