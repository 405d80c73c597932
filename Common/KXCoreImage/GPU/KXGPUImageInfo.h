#pragma once

#include "Common/KXCoreImage/GPU/KXGPUImageInfoParams.h"
#include "Common/KXCoreImage/GPU/KXGPULayout.h"
#include "Common/KXCoreImage/GPU/KXGPUSemaphore.h"
#include "Platform/Core/CBaseCore.h"

#include <QString>

/// A native image as the device created it. The memory manager owns it and lends it to one KXGPUImage after another.
/// Each back end derives a class that holds the native handles.
///
/// The size, format and flags never change once it is created. The rest may be read and written from any thread.
class KXGPUImageInfo : public CBaseCore {
public:
    /// Takes the size, valid texture format, mip levels, flags and clear colour of the image about to be created.
    void describe(const KXGPUImageInfoParams& params);

    /// Whether this image is exactly what `params` ask for, so that it can be reused for them.
    bool matches(const KXGPUImageInfoParams& params) const;

    uint32_t width() const { return static_cast<uint32_t>(mExtent.x); }
    uint32_t height() const { return static_cast<uint32_t>(mExtent.y); }
    uint32_t depth() const { return static_cast<uint32_t>(mExtent.z); }
    _KXVec3 extent() const { return mExtent; }
    KXGPUFormat format() const { return mFormat; }
    bool renderTarget() const { return mRenderTarget; }
    bool storage() const { return mStorage; }
    const _KXVec4F& clearColor() const { return mClearColor; }

    uint32_t mipLevels() const { return mMipLevels; }
    void setMipLevels(uint32_t mipLevels) { mMipLevels = mipLevels; }
    bool hasMipmaps() const { return mMipLevels > 1; }

    uint64_t pixelCount() const { return static_cast<uint64_t>(KXGPUDataVolume(mExtent)); }
    int bytesPerPixel() const { return KXGPUFormatBytesPerPixel(mFormat); }

    /// The bytes of the first mip level, without padding: what the memory manager counts.
    uint64_t byteSize() const { return pixelCount() * bytesPerPixel(); }
    float sizeMB() const { return KXGPUMegabytes(byteSize()); }

    /// The bytes that the back end really reserved.
    uint64_t allocatedSize() const { return mAllocatedSize; }
    void setAllocatedSize(uint64_t bytes) { mAllocatedSize = bytes; }

    bool ownsNativeImage() const { return mOwnsNativeImage; }
    void setOwnsNativeImage(bool owns) { mOwnsNativeImage = owns; }

    /// The layout that the image has after the commands recorded so far.
    KXGPULayout layout() const { return mLayout; }
    void setLayout(KXGPULayout layout) { mLayout = layout; }

    /// How many KXGPUImage objects use the native image. Only the memory manager changes it.
    int useCount() const { return mUseCount; }
    bool isInUse() const { return mUseCount > 0; }
    void beginUse() { ++mUseCount; }
    void endUse() { --mUseCount; }

    /// When the image entered the free pool, as KXStopwatch::ClockMilliseconds gives it.
    double lastUseTime() const { return mLastUseTime; }
    void setLastUseTime(double milliseconds) { mLastUseTime = milliseconds; }

    KXGPUTextureUsage lastUsage() const { return mLastUsage; }
    void setLastUsage(KXGPUTextureUsage usage) { mLastUsage = usage; }

    QString name() const;
    void setName(const QString& name);

    /// When the last job that used the image is done. Read the pair at once where other threads submit work.
    KXGPUCompletion completion() const;
    void setCompletion(KXGPUCompletion completion);
    KXGPUSemaphore* completionSemaphore() const { return completion().semaphore(); }
    uint64_t completionValue() const { return completion().value(); }

private:
    _KXVec3 mExtent {0, 0, 0};
    KXGPUFormat mFormat = KXGPUFormat::Unknown;
    uint32_t mMipLevels = 1;
    uint64_t mAllocatedSize = 0;
    bool mOwnsNativeImage = false;
    bool mRenderTarget = false;
    bool mStorage = false;
    _KXVec4F mClearColor {0, 0, 0, 0};

    std::atomic<KXGPULayout> mLayout = KXGPULayout::IMAGE_LAYOUT_UNDEFINED;
    std::atomic<int> mUseCount = 0;
    std::atomic<double> mLastUseTime = 0;
    std::atomic<KXGPUTextureUsage> mLastUsage = KXGPUTextureUsage::Unknown;

    mutable std::mutex mMutex; ///< Guards the two members below.
    QString mName;
    KXGPUCompletion mCompletion;
};
