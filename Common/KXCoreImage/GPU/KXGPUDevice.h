#pragma once

#include "Common/KXCoreImage/GPU/KXGPUFormat.h"
#include "Common/KXCoreImage/GPU/KXGPUTypes.h"
#include "Platform/Core/CBaseCore.h"
#include "Platform/Core/KXGeometry.h"

#include <atomic>
#include <memory>
#include <string>

class KXGPUBufferInfo;
class KXGPUContext;
class KXGPUImage;
class KXGPUImageInfo;
class KXGPUImageInfoParams;
class KXGPUJob;
class KXGPUMemoryMgr;
class KXGPUMipMaps;
class KXGPUPipeline;
class KXGPUPipelineCache;
class KXGPUQueue;
class KXGPUTransferMgr;

/// The version of the graphics API that an adapter supports; all 0 when unknown.
struct KXGPUDeviceGraphicsHardwareVersion {
    uint32_t major = 0;
    uint32_t minor = 0;
    uint32_t patch = 0;
};

/// One graphics adapter: it makes all that lives in GPU memory, and owns the queues and the managers. What it makes
/// points back to it and must be released first. Safe on any thread.
class KXGPUDevice : public CBaseCore {
public:
    static constexpr uint32_t kVendorIDAmd = 0x1002;
    static constexpr uint32_t kVendorIDImgTex = 0x1010;
    static constexpr uint32_t kVendorIDApple = 0x106B;
    static constexpr uint32_t kVendorIDNvidia = 0x10DE;
    static constexpr uint32_t kVendorIDArm = 0x13B5;
    static constexpr uint32_t kVendorIDQualcomm = 0x5143;
    static constexpr uint32_t kVendorIDIntel = 0x8086;

    virtual KXGPUDeviceType engineType() const = 0;
    virtual std::string name() const = 0;
    virtual uint32_t vendorId() const = 0;
    virtual std::string vendorName() const;
    virtual uint32_t deviceId() const = 0;
    virtual std::string driverVersionStr() const = 0;

    /// The driver's version as its vendor writes it.
    virtual std::string vendorDriverVersionStr() const = 0;
    virtual bool isDiscrete() const { return false; }
    virtual KXGPUDeviceGraphicsHardwareVersion graphicsHardwareVersion() const { return {}; }

    virtual uint64_t dedicatedVideoMemory() const = 0;
    virtual uint64_t dedicatedSystemMemory() const = 0;
    virtual uint64_t sharedSystemMemory() const = 0;

    /// The bytes that the process may use on the device now; 0 when unknown.
    virtual uint64_t budgetBytes() const;

    /// The longest side of a two-dimensional image.
    virtual uint32_t maxTextureSize() const = 0;

    /// The largest buffer that a kernel can bind. The default is the least that any device allows.
    virtual uint64_t maxStorageBufferRange() const { return uint64_t {128} << 20; }
    virtual bool supportsTexture(const KXGPUImageInfoParams& params) const = 0;

    /// How many native command buffers a context keeps for each queue role.
    static constexpr uint32_t numberOfCmdBuffers() { return 20; }

    /// Where every object of this device reports a failure of the graphics API.
    virtual void reportGPUFailure(int code, const char* file, int line);

    virtual int createContext(std::shared_ptr<KXGPUContext>& context) = 0;

    /// Two contexts that the device makes on first use and then shares.
    virtual int makeMainThreadContext(std::shared_ptr<KXGPUContext>& context) = 0;
    virtual int makeInpaintContext(std::shared_ptr<KXGPUContext>& context) = 0;

    virtual KXGPUPipelineCache* pipelineCache() = 0;
    virtual KXGPUTransferMgr* transferMgr() = 0;
    virtual KXGPUMemoryMgr* memoryMgr() { return nullptr; }
    virtual KXGPUMipMaps* mipMaps() { return nullptr; }

    virtual std::unique_ptr<KXGPUPipeline> createPipelineInstance() = 0;
    virtual std::shared_ptr<KXGPUImage> createImageInstance();
    virtual int createTimelineSemaphore(std::shared_ptr<KXGPUSemaphore>& semaphore);

    /// Creates a native image that the memory manager knows nothing of. The caller owns the reference.
    virtual int createImage(const KXGPUImageInfoParams& params, KXGPUImageInfo*& info) = 0;

    // These go to the memory manager. The info that is checked out is borrowed from it.
    virtual int checkoutImage(const KXGPUImageInfoParams& params, KXGPUImageInfo*& info);
    virtual int checkinImage(KXGPUImageInfo* info);
    virtual void releaseImageUse(KXGPUImageInfo* info);
    virtual int purgeReusableImages();
    virtual void setMaxVRAMHintPercent(float fraction);

    /// Buffers that the host can map, in memory that its caches cover if `cached`.
    virtual int createUploadBuffer(uint64_t size, bool cached, std::shared_ptr<KXGPUBufferInfo>& buffer);
    virtual int createDownloadBuffer(uint64_t size, bool cached, std::shared_ptr<KXGPUBufferInfo>& buffer);

    virtual int createDeviceBufferVertex(uint64_t size, std::shared_ptr<KXGPUBufferInfo>& buffer);
    virtual int createDeviceBufferIndex(uint64_t size, std::shared_ptr<KXGPUBufferInfo>& buffer);
    virtual int createDeviceBufferUniform(uint64_t size, std::shared_ptr<KXGPUBufferInfo>& buffer);

    /// How one mip level of an image lies in a buffer that it is copied to or from. Here the rows are tightly packed.
    virtual int uploadLayoutForImage(KXGPUFormat format, _KXVec3 size, uint32_t mipLevel, uint64_t& rowPitch,
                                     uint64_t& totalBytes) const;

    virtual int recordBufferCopy(const KXGPUNativeCmdBufferHdl& cmdBuffer, uint64_t size,
                                 const std::shared_ptr<KXGPUBufferInfo>& source,
                                 const std::shared_ptr<KXGPUBufferInfo>& destination);

    /// Records a copy of the rectangle to the start of the buffer. The image keeps its layout.
    virtual int recordImageDownload(const KXGPUNativeCmdBufferHdl& cmdBuffer, KXGPUImage* image, _KXRect rect,
                                    const std::shared_ptr<KXGPUBufferInfo>& buffer);

    /// Hands the job to the queue of its command buffers' role.
    int addJob(const std::shared_ptr<KXGPUJob>& job);

    /// Submits the job to the native queue. Only KXGPUQueue calls this, under its mutex.
    virtual int runJob(KXGPUQueueRole role, const std::shared_ptr<KXGPUJob>& job);

    /// While set, a command buffer that is asked for the compute role is made for the graphics role.
    bool forceComputeOnGraphicsQueue() const { return mForceComputeOnGraphicsQueue; }
    void setForceComputeOnGraphicsQueue(bool force) { mForceComputeOnGraphicsQueue = force; }

protected:
    virtual KXGPUQueue* graphicsQueue() { return nullptr; }

    /// The graphics queue where there is no separate one.
    virtual KXGPUQueue* computeQueue() = 0;

    /// What follows the last slash or backslash; "unknown" for null.
    static const char* fileNameFromPath(const char* path);

private:
    std::atomic<bool> mForceComputeOnGraphicsQueue = true;
};
