#pragma once

#include "Common/KXCoreImage/GPU/KXGPUImageInfo.h"
#include "Platform/Core/KXSharedPtr.h"

#include <memory>

class KXGPUCmdBuffer;
class KXGPUContext;
class KXGPUDevice;

/// One use of a native image. The device's `createImageInstance` makes it empty, `initialize` gives it memory, and its
/// destruction hands the memory back to the device's pool.
///
/// One thread at a time records commands for an image, and they are submitted in the order of their recording.
class KXGPUImage {
public:
    explicit KXGPUImage(KXGPUDevice* device);
    virtual ~KXGPUImage();

    KXGPUImage(const KXGPUImage&) = delete;
    KXGPUImage& operator=(const KXGPUImage&) = delete;

    /// Takes a native image for `params` and makes its views. `format` is that of the pixels it stands for.
    virtual int initialize(KXGPUFormat format, const KXGPUImageInfoParams& params) = 0;

    /// Records the transition of the whole image and notes the new layout in its info.
    virtual int transitionLayout(const KXGPUNativeCmdBufferHdl& cmdBuffer, KXGPULayout layout) = 0;

    /// Prepares the image for use as a storage image.
    virtual int transitionToGeneral(const KXGPUNativeCmdBufferHdl& cmdBuffer);

    /// The two halves of handing the image from one queue to the other, where the back end needs that.
    virtual int releaseQueueOwnership(const KXGPUNativeCmdBufferHdl& cmdBuffer, KXGPUQueueRole targetRole);
    virtual int acquireQueueOwnership(const KXGPUNativeCmdBufferHdl& cmdBuffer, KXGPUQueueRole sourceRole);

    /// A new image like this one with a copy of its pixels, or null on failure. Waits for the GPU.
    virtual std::shared_ptr<KXGPUImage> clone(KXGPUContext* context) = 0;

    /// Fills the mip chain and waits for the GPU.
    virtual int generateMipmaps(KXGPUContext* context) = 0;

    /// Records the filling of the mip chain.
    virtual int generateMipmaps(KXGPUCmdBuffer& cmdBuffer) = 0;

    KXGPUDevice* device() const { return mDevice; }
    KXGPUImageInfo* info() const { return mInfo.get(); }

    KXGPUFormat format() const { return mFormat; }
    KXGPUFormat paramsFormat() const { return mParamsFormat; }

    /// The format of the native image.
    KXGPUFormat storageFormat() const { return mStorageFormat; }
    int bitsPerComponent() const { return KXGPUFormatBitsPerComponent(mStorageFormat); }
    int componentCount() const { return KXGPUFormatComponentCount(mStorageFormat); }

    _KXVec3 extent() const { return info() ? info()->extent() : _KXVec3 {0, 0, 0}; }
    uint32_t mipLevels() const { return info() ? info()->mipLevels() : 1; }
    bool mipmap() const { return mipLevels() > 1; }
    bool isStorageImage() const { return info() && info()->storage(); }

    QString name() const;
    void setName(const QString& name);

protected:
    virtual int makeView() = 0;

    /// The back ends' common start of `initialize`: stores the three formats and checks an info out of the pool.
    int checkoutInfo(KXGPUFormat format, const KXGPUImageInfoParams& params);

    /// Gives the image's info back to the device, so that `checkoutInfo` can take another.
    void returnInfo();

private:
    KXGPUDevice* mDevice;
    KXSharedPtrCpp<KXGPUImageInfo> mInfo;
    KXGPUFormat mFormat = KXGPUFormat::Unknown;
    KXGPUFormat mParamsFormat = KXGPUFormat::Unknown;
    KXGPUFormat mStorageFormat = KXGPUFormat::Unknown;
};
