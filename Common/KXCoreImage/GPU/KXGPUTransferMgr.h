#pragma once

#include "Common/KXCoreImage/GPU/KXGPUFormat.h"
#include "Platform/Core/KXGeometry.h"
#include "Platform/Core/KXSharedPtr.h"
#include "Platform/Foundation/CFBase.h"

#include <memory>

class KXGPUBufferInfo;
class KXGPUContext;
class KXGPUDevice;
class KXGPUImage;
class KXGPUTexture;
class KXGPUUploadInfo;

/// Moves pixels between the CPU and a device's images. An upload returns once it is queued, and later commands wait for
/// it on the GPU; a download waits for its pixels. Safe on any thread.
class KXGPUTransferMgr {
public:
    /// Rows of pixels in a buffer that the host can map.
    struct StagingBuffer {
        std::shared_ptr<KXGPUBufferInfo> buffer;
        KXGPUFormat format = KXGPUFormat::Unknown;
        _KXVec3 extent {0, 0, 0};
        uint64_t rowPitch = 0;
    };

    explicit KXGPUTransferMgr(KXGPUDevice* device)
        : mDevice(device)
    {
    }

    /// The manager has nothing to start or stop.
    int initialize();
    int shutdown();

    /// Converts a region of a CPU image into the texture's image, which must be a 16-bit float storage
    /// image of the region's size, and fills its mip chain. A logical extent at infinity uploads nothing.
    int uploadKXImageToTexture(KXGPUContext* context, __KXImage* pixels, _KXRect region, KXGPUTexture* texture,
                               _KXRectF logicalExtent);

    /// Fills the image, whose size `size` must be, with tightly packed texels. Components as wide as the image's are
    /// copied bit for bit and others converted; three of them get an opaque fourth. Null data upload nothing.
    int uploadDataToGPUImage(KXGPUContext* context, KXGPUFormat format, _KXVec3 size, const void* data,
                             const std::shared_ptr<KXGPUImage>& image);

    /// The same, after checking that there are enough bytes.
    int uploadDataToGPUImage(KXGPUContext* context, KXGPUFormat format, _KXVec3 size, CFDataRef data,
                             const std::shared_ptr<KXGPUImage>& image);

    /// Reads the image, from its top left corner, into a new CPU image whose bounds are `region`. The region may lie
    /// anywhere but be no larger than the image; an empty one stands for all of it. Floats come back as 16 bits.
    int createDownloadedPixels(KXGPUContext* context, KXGPUImage* image, _KXRect region,
                               KXSharedPtrC<__KXImage>& pixels);

    /// Reads the image's top left `size` texels as they are stored. The label names the command in the log.
    int readbackRawImageData(KXGPUContext* context, KXGPUImage* image, _KXSize size, const char* label,
                             StagingBuffer& rows);

protected:
    /// Stages unsigned pixels of the region as they are, for the GPU to convert.
    static int createStagingBuffer(KXGPUDevice* device, __KXImage* pixels, _KXRect region, StagingBuffer& staging);
    /// Stages tightly packed texels in the image's format.
    static int createStagingBufferData(KXGPUDevice* device, const void* data, _KXVec3 size, KXGPUFormat dataFormat,
                                       KXGPUFormat imageFormat, std::shared_ptr<KXGPUBufferInfo>& buffer);
    /// Pairs a filled staging buffer with the image that it is for; either missing is kKXErrNoObject.
    static int createUploadInfo(const std::shared_ptr<KXGPUImage>& image, std::shared_ptr<KXGPUBufferInfo> buffer,
                                std::shared_ptr<KXGPUUploadInfo>& upload);
    /// Queues the copy of a staging buffer into the image, and the filling of its mip chain, in a graphics job.
    static int uploadImage(KXGPUContext* context, const std::shared_ptr<KXGPUUploadInfo>& upload);
    /// Zeroes, in each of the first written rows, what lies past its written bytes, and every row after them.
    static void clearUnwrittenUploadBytes(uint8_t* data, uint64_t size, uint64_t rowPitch, uint64_t totalRows,
                                          uint64_t writtenRows, uint64_t writtenBytes);

private:
    int createConvertedStagingBuffer(__KXImage* pixels, _KXRect region, KXGPUFormat imageFormat,
                                     std::shared_ptr<KXGPUBufferInfo>& buffer);

    KXGPUDevice* mDevice;
};
