#include "Common/KXServices/PreviewService/KXPreviewSvcFSMEngine.h"

#include "Platform/Core/KXErrors.h"

KXPreviewSvcFSMEngine::KXPreviewSvcFSMEngine(KXPreviewSvc* service, CFStringRef productName)
    : mService(service)
    , mFactory(std::make_unique<KXPreviewSvcFSMFactory>(this))
{
    mLoadStatus = mFactory->initialize(productName);
}

KXPreviewSvcFSMEngine::~KXPreviewSvcFSMEngine() = default;
