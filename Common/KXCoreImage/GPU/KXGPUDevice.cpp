/*
 * Supplies the behaviour that a back end inherits where it doesn't override a device method. Image
 * checkout, checkin and purging pass to the memory manager, and a job goes to the queue that
 * matches its role. The base memoryMgr() returns null, so a device without a manager fails a
 * checkout or checkin, while a release, a purge or a VRAM hint does nothing. The defaults at the
 * end refuse with an error status or null.
 */
#include "Common/KXCoreImage/GPU/KXGPUDevice.h"

#include "Common/KXCoreImage/GPU/KXGPUJob.h"
#include "Common/KXCoreImage/GPU/KXGPUMemoryMgr.h"
#include "Common/KXQtCore/KXGPUQueue.h"
#include "Platform/Core/KXErrors.h"

std::string KXGPUDevice::vendorName() const
{
    switch (vendorId()) {
    case kVendorIDAmd: return "AMD";
    case kVendorIDImgTex: return "Imagination Technologies";
    case kVendorIDApple: return "Apple";
    case kVendorIDNvidia: return "NVIDIA";
    case kVendorIDArm: return "ARM";
    case kVendorIDQualcomm: return "Qualcomm";
    case kVendorIDIntel: return "Intel";
    default: return "Unknown";
    }
}

uint64_t KXGPUDevice::budgetBytes() const
{
    // The return value has no room for a status, so the error is logged and 0 tells the caller
    // that the budget is unknown.
    KX_LOGGED(kKXErrNotImplemented);
    return 0;
}

void KXGPUDevice::reportGPUFailure(int code, const char* file, int line)
{
    // The code is printed both signed and as its 32-bit pattern: -4 reads as error=-4
    // (0xFFFFFFFC).
    KXLogUTF8("GPU failure backend=%u error=%d (0x%08X) source=%s:%d", unsigned(engineType()), code, unsigned(code),
              fileNameFromPath(file), line);
}

const char* KXGPUDevice::fileNameFromPath(const char* path)
{
    if (!path)
        return "unknown";
    // For "src/gpu\Queue.cpp" the last separator is at 7, so the result starts at 8 with
    // "Queue.cpp". It points into the path and must not outlive it.
    const size_t separator = std::string_view(path).find_last_of("/\\");
    return separator == std::string_view::npos ? path : path + separator + 1;
}

int KXGPUDevice::checkoutImage(const KXGPUImageInfoParams& params, KXGPUImageInfo*& info)
{
    // Cleared before the check, so the caller holds null rather than a stale pointer when there is
    // no manager.
    info = nullptr;
    KX_REQUIRE(memoryMgr(), kKXErrNoObject);
    return KX_LOGGED(memoryMgr()->checkoutTexture(params, info));
}

int KXGPUDevice::checkinImage(KXGPUImageInfo* info)
{
    KX_REQUIRE(memoryMgr(), kKXErrNoObject);
    return KX_LOGGED(memoryMgr()->checkinTexture(info));
}

void KXGPUDevice::releaseImageUse(KXGPUImageInfo* info)
{
    if (KXGPUMemoryMgr* manager = memoryMgr())
        KX_LOGGED(manager->releaseTextureUse(info));
}

int KXGPUDevice::purgeReusableImages()
{
    KXGPUMemoryMgr* manager = memoryMgr();
    // Without a manager there is no pool to empty, which counts as success.
    return manager ? KX_LOGGED(manager->purgeFreePool()) : kKXNoError;
}

void KXGPUDevice::setMaxVRAMHintPercent(float fraction)
{
    if (KXGPUMemoryMgr* manager = memoryMgr())
        manager->setMaxVRAMHintPercent(fraction);
}

int KXGPUDevice::uploadLayoutForImage(KXGPUFormat format, _KXVec3 size, uint32_t mipLevel, uint64_t& rowPitch,
                                      uint64_t& totalBytes) const
{
    rowPitch = 0;
    totalBytes = 0;
    const int bytesPerPixel = KXGPUFormatBytesPerPixel(format);
    // Unknown and values outside the format table have 0 bytes per pixel and stop here, with both
    // results still 0.
    KX_REQUIRE(bytesPerPixel > 0, kKXErrBadData);

    // A shift of a 32-bit value by 32 or more is undefined, hence the cap at 31. A side never
    // drops below 1: a length of 5 gives 2 at level 1 and 1 at level 3.
    const auto side = [mipLevel](int32_t length) -> uint64_t { return std::max(length >> std::min(mipLevel, 31u), 1); };
    rowPitch = bytesPerPixel * side(size.x);
    // A 100 x 50 x 1 image of R8G8B8A8_UNORM at level 2 is 25 x 12 x 1, so the pitch is 4 * 25 =
    // 100 and the total 1200.
    totalBytes = rowPitch * side(size.y) * side(size.z);
    return kKXNoError;
}

int KXGPUDevice::addJob(const std::shared_ptr<KXGPUJob>& job)
{
    KX_REQUIRE(job, kKXErrNoObject);
    KXGPUQueueRole role {};
    KX_TRY(job->queueRole(role));
    // Without this check, the choice below would send any role other than Graphics to the compute
    // queue.
    KX_REQUIRE(role == KXGPUQueueRole::Graphics || role == KXGPUQueueRole::Compute, kKXErrBadData);

    KXGPUQueue* queue = role == KXGPUQueueRole::Graphics ? graphicsQueue() : computeQueue();
    KX_REQUIRE(queue, kKXErrBadData);
    return KX_LOGGED(queue->addJob(job));
}

std::shared_ptr<KXGPUImage> KXGPUDevice::createImageInstance()
{
    return nullptr;
}

int KXGPUDevice::createTimelineSemaphore(std::shared_ptr<KXGPUSemaphore>&)
{
    // Like the defaults that follow, this leaves the out parameter as it was, so the caller must
    // go by the status.
    return kKXErrNotImplemented;
}

int KXGPUDevice::createUploadBuffer(uint64_t, bool, std::shared_ptr<KXGPUBufferInfo>&)
{
    return kKXErrNotImplemented;
}

int KXGPUDevice::createDownloadBuffer(uint64_t, bool, std::shared_ptr<KXGPUBufferInfo>&)
{
    return kKXErrNotImplemented;
}

int KXGPUDevice::createDeviceBufferVertex(uint64_t, std::shared_ptr<KXGPUBufferInfo>&)
{
    return kKXErrNotImplemented;
}

int KXGPUDevice::createDeviceBufferIndex(uint64_t, std::shared_ptr<KXGPUBufferInfo>&)
{
    return kKXErrNotImplemented;
}

int KXGPUDevice::createDeviceBufferUniform(uint64_t, std::shared_ptr<KXGPUBufferInfo>&)
{
    return kKXErrNotImplemented;
}

int KXGPUDevice::recordBufferCopy(const KXGPUNativeCmdBufferHdl&, uint64_t, const std::shared_ptr<KXGPUBufferInfo>&,
                                  const std::shared_ptr<KXGPUBufferInfo>&)
{
    return kKXErrNotImplemented;
}

int KXGPUDevice::recordImageDownload(const KXGPUNativeCmdBufferHdl&, KXGPUImage*, _KXRect,
                                     const std::shared_ptr<KXGPUBufferInfo>&)
{
    return kKXErrNotImplemented;
}

int KXGPUDevice::runJob(KXGPUQueueRole, const std::shared_ptr<KXGPUJob>&)
{
    return kKXErrNotImplemented;
}
