/*
 * Holds the parts of a context that don't depend on the graphics API. Textures are made in two
 * steps, initialize and then finishCreation, and downloads go through the device's transfer
 * manager. Pipelines, jobs and timeline semaphores are passed on to the device, which has to exist
 * for those calls. Compute passes fail with kKXErrNotImplemented here, so a back end that supports
 * them must override create, checkout and checkin together.
 */
#include "Common/KXCoreImage/GPU/KXGPUContext.h"

#include "Common/KXCoreImage/GPU/KXGPUDevice.h"
#include "Common/KXCoreImage/GPU/KXGPUDeviceMgr.h"
#include "Common/KXCoreImage/GPU/KXGPUImage.h"
#include "Common/KXCoreImage/GPU/KXGPUJob.h"
#include "Common/KXCoreImage/GPU/KXGPUPipelineCache.h"
#include "Common/KXCoreImage/GPU/KXGPUTexture.h"
#include "Common/KXCoreImage/GPU/KXGPUTransferMgr.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXStopwatch.h"
#include "Platform/Document/KXImageFormat.h"

#include <QDir>
#include <QScopeGuard>

namespace {

const char* className(KXGPUDeviceType engine)
{
    switch (engine) {
    case KXGPUDeviceType::Vulkan: return "KXVKContext";
    case KXGPUDeviceType::DirectX12: return "KXDXContext";
    default: return "KXGPUContext";
    }
}

} // namespace

KXGPUDeviceType KXGPUContext::engineType() const
{
    // Without a device the type is NotChosen, so the log helpers and the back end tests at the end
    // also work then.
    return device() ? device()->engineType() : KXGPUDeviceType::NotChosen;
}

int KXGPUContext::createTexture(const KXGPUTextureCreateParams& params, KXGPUTexture*& texture)
{
    // The result is null on every failure, and `created` releases the half-made texture. Only the
    // detach at the end hands the reference to the caller.
    texture = nullptr;
    auto created = KXAdopt(newTexture());
    KX_REQUIRE(created, kKXErrMemory);
    KX_TRY(created->initialize(params));
    // A deferred texture is returned configured but not finished.
    if (!params.deferAllocation())
        KX_TRY(created->finishCreation(this));
    texture = created.detach();
    return kKXNoError;
}

int KXGPUContext::initializeTextureFromDesc(const KXGPUTextureDesc* desc, const void*, KXGPUTexture* texture)
{
    KX_REQUIRE(desc, kKXErrBadParam);
    KX_REQUIRE(texture, kKXErrNoObject);
    KX_TRY(texture->initialize(KXGPUTextureCreateParams(*desc)));
    return KX_LOGGED(texture->finishCreation(this));
}

int KXGPUContext::loadTexture(__KXImage* image, _KXRectF rect, KXGPUTexture* texture)
{
    KX_REQUIRE(image && texture, kKXErrNoObject);
    const KXElapsedTime elapsed(KXGPUDeviceMgr::logTexture());
    // The guard reports the time on every later return, including a failed initialize. It is
    // declared after `elapsed`, so it runs before that is destroyed.
    const auto report = qScopeGuard([&] { elapsed.logReport("KXGPUContext::loadTexture"); });

    KX_TRY(texture->initialize({image, rect}));
    return KX_LOGGED(texture->finishCreation(this));
}

int KXGPUContext::downloadTexture(KXGPUTexture* texture, __KXImage*& image)
{
    image = nullptr;
    KX_REQUIRE(texture, kKXErrNoObject);
    std::shared_ptr<KXGPUImage> gpuImage;
    KX_TRY(texture->acquireGPUImage(this, gpuImage));

    // An extent that has been moved by part of a pixel snaps to one pixel more than the image has.
    _KXRect region = KXRectFToKXRectISQ(texture->extentF());
    // Clipping keeps the copy within the image. If an image is 100 pixels wide and its extent runs
    // from 0.5 to 100.5, the snapped rectangle is 101 wide and is cut back to 100.
    region.width = std::min(region.width, gpuImage->extent().x);
    region.height = std::min(region.height, gpuImage->extent().y);

    KXImagePtr pixels;
    KX_TRY(device()->transferMgr()->createDownloadedPixels(this, gpuImage.get(), region, pixels));
    image = pixels.detach();
    return kKXNoError;
}

int KXGPUContext::dumpTexture(KXGPUTexture* texture, const QString& name, const QString& folder)
{
    KXImagePtr image;
    KX_TRY(downloadTexture(texture, image.outRef()));
    // The temporary string and URL live until the end of the full expression, so the raw pointers
    // taken from them stay valid throughout the call. An empty folder is passed as null.
    return KX_LOGGED(KXImageFormatDumpImage(image, CFString::make(name).get(),
                                            folder.isEmpty() ? nullptr : CFURL::fromPath(folder, true).get()));
}

int KXGPUContext::generateMipmaps(KXGPUTexture* texture)
{
    KX_REQUIRE(texture, kKXErrNoObject);
    return KX_LOGGED(texture->generateMipMaps(this));
}

std::unique_ptr<KXGPUPipeline> KXGPUContext::createPipelineInstance()
{
    return device()->createPipelineInstance();
}

int KXGPUContext::checkoutPipeline(const KXGPUPipelineKey& key, const KXGPUPipelineMaker& maker,
                                   KXGPUPipeline*& pipeline)
{
    return KX_LOGGED(device()->pipelineCache()->pipelineForKey(key, maker, pipeline));
}

int KXGPUContext::createComputePass(std::shared_ptr<KXGPUComputePass>& pass)
{
    pass.reset();
    return kKXErrNotImplemented;
}

int KXGPUContext::checkoutComputePass(KXGPUPipeline*, std::shared_ptr<KXGPUComputePass>& pass)
{
    pass.reset();
    return kKXErrNotImplemented;
}

int KXGPUContext::checkinComputePass(const std::shared_ptr<KXGPUComputePass>&)
{
    return kKXErrNotImplemented;
}

int KXGPUContext::submitRenderJob(const std::shared_ptr<KXGPUJob>& job)
{
    return KX_LOGGED(device()->addJob(job));
}

int KXGPUContext::submitComputeJob(const std::shared_ptr<KXGPUJob>& job)
{
    // A missing job or one of another type is refused before it reaches the device;
    // submitRenderJob passes its job on without such a check.
    KX_REQUIRE(job && job->type() == KXGPUJobType::Compute, kKXErrBadData);
    return KX_LOGGED(device()->addJob(job));
}

int KXGPUContext::createTimelineSemaphore(std::shared_ptr<KXGPUSemaphore>& semaphore)
{
    return KX_LOGGED(device()->createTimelineSemaphore(semaphore));
}

int KXGPUContext::beginCapture()
{
    // Having no capture counts as success, so callers can bracket work with beginCapture and
    // endCapture without asking captureEnabled first.
    return kKXNoError;
}

int KXGPUContext::endCapture()
{
    return kKXNoError;
}

const char* KXGPUContext::runSingleCommandLabel(const char* label) const
{
    // The result is the caller's own pointer, not a copy, so it is valid only as long as the
    // caller's string.
    if (label && *label)
        return label;
    KXLogUTF8("%s::runSingleCommand missing label", className(engineType()));
    // The error is only logged; the caller still gets a string that it can print.
    KX_LOGGED(kKXErrBadData);
    return "<unnamed>";
}

void KXGPUContext::logRunSingleCommand(const char* label, const char* stage, int status) const
{
    KXLogUTF8("%s::runSingleCommand label='%s' stage='%s' hr=%d", className(engineType()), label, stage, status);
}

bool KXGPUContextIsVulkan(const KXGPUContext* context)
{
    return context && context->engineType() == KXGPUDeviceType::Vulkan;
}

bool KXGPUContextIsDirectX(const KXGPUContext* context)
{
    return context && context->engineType() == KXGPUDeviceType::DirectX12;
}
