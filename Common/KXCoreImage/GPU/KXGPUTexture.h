#pragma once

#include "Common/KXCoreImage/GPU/KXGPUSemaphore.h"
#include "Common/KXCoreImage/GPU/KXGPUTextureCreateParams.h"

#include <QString>

#include <mutex>

class KXConfig;
class KXGPUContext;
class KXGPUImage;
class KXGPUImageInfo;

/// Pixels on the GPU at a place in image space. `initialize` only configures a texture and costs no GPU memory;
/// `finishCreation` makes its GPU image and uploads the contents.
///
/// The memory manager may, from any thread, take the image of an idle source-pixels texture away; the next
/// `finishCreation` builds it again. So get the image that you will bind with `acquireGPUImage`: it isn't taken while
/// anyone else holds it. All operations are safe on any thread.
class KXGPUTexture : public CBaseCore {
public:
    ~KXGPUTexture() override;

    // The operations that a back end may override, in the order of their slots.
    int AddRef() const override { return CBaseCore::AddRef(); }
    /// Configures the texture. An image that it has already stays, and the next `finishCreation` fills it.
    virtual int initialize(const KXGPUTextureCreateParams& params);
    /// Not implemented: pixels reach textures through the transfer manager.
    virtual int blitFromKXImage(KXGPUContext* context, __KXImage* pixels);
    /// Completes the texture through `finishCreation`, then fills the image's mip chain.
    virtual int generateMipMaps(KXGPUContext* context);
    virtual bool hasAllocatedTexture() const;
    // Of the image; false, 1 and Unknown without one.
    virtual bool mipmap() const;
    virtual uint32_t mipLevels() const;
    virtual KXGPUFormat format() const;
    virtual void setName(const QString& name);
    /// Completes a configured texture; does nothing for a complete one.
    virtual int finishCreation(KXGPUContext* context);

    /// `finishCreation` and `gpuImage` in one step that no eviction can come between.
    int acquireGPUImage(KXGPUContext* context, std::shared_ptr<KXGPUImage>& image);

    /// Called by `acquireGPUImage` between completing the texture and taking its image, where a test lets another
    /// thread allocate. Null outside tests.
    static inline void (*sAfterCompletionHook)(KXGPUTexture* texture) = nullptr;

    /// Makes the texture a temporary one that counts as complete but has no image.
    int createWithDescTemporary(const KXGPUTextureDesc& desc, _KXRectF extent);

    bool isConfigured() const;
    bool isCompleted() const;

    std::shared_ptr<KXGPUImage> gpuImage() const;

    /// The pending completion, the usage and the name go over to the new image.
    void setGPUImage(const std::shared_ptr<KXGPUImage>& image);

    /// Drops the image and takes a complete texture back to configured.
    void releaseGPUResidency();

    /// Whether the image is one that can be uploaded again, that only this texture holds, and that hasn't been used for
    /// this long.
    bool canEvictSourcePixelResidency(double minAgeMS) const;

    bool hasRetainedCPUPixelSource() const;

    KXGPUTextureDesc texDescCopy() const;
    uint64_t vramInBytes() const;

    _KXRectF extentF() const;

    /// The extent snapped to whole pixels.
    _KXRectF extent() const;
    void setExtentOrigin(_KXPointF origin);

    QString name() const;
    void setName(const std::string& name) { setName(QString::fromStdString(name)); }
    void setName(const char* name) { setName(QString::fromUtf8(name)); }

    KXGPUTextureUsage usage() const;
    void setUsage(KXGPUTextureUsage usage);

    /// A temporary texture is never evicted, and counts as Transient unless it has a usage.
    bool temporary() const;
    void setTemporary(bool temporary);

    /// The clear colour of an image that is made from now on.
    void setClearColor(const _KXVec4F& color);

    /// What a reader must wait for. Read the pair at once where other threads submit work.
    KXGPUCompletion completion() const;
    KXGPUSemaphore* semaphore() const { return completion().semaphore(); }
    uint64_t waitValue() const { return completion().value(); }
    void setSemaphore(KXGPUSemaphore* semaphore, uint64_t value);

    /// When the texture was last used, as KXStopwatch::Now gives it. Eviction and the atlases go by it.
    int64_t timestamp() const { return mTimestamp; }
    void setTimestamp(int64_t timestamp) { mTimestamp = timestamp; }
    double ageMS() const;

    /// The render job that last drew into the texture.
    int jobID() const { return mJobID; }
    void setJobID(int jobID) { mJobID = jobID; }

    /// Moves the texture to the books of the device's memory manager.
    void setGPUDevice(KXGPUDevice* device);

    // The last request, for the memory manager's reports.
    KXGPUTextureCreateMode createModeForDebug() const { return createParams().createMode(); }
    bool createParamsDeferAllocationForDebug() const { return createParams().deferAllocation(); }
    bool createParamsHasCPUPixelsForDebug() const { return hasRetainedCPUPixelSource(); }
    bool createParamsHasRawDataForDebug() const { return createParams().data() != nullptr; }
    bool createParamsRenderTargetForDebug() const { return createParams().renderTarget(); }
    bool createParamsStorageBindingForDebug() const { return createParams().storageBinding(); }

    /// The addresses of the image and its info, for the same reports. They don't keep the image alive.
    std::pair<const KXGPUImage*, const KXGPUImageInfo*> imageAddressesForDebug() const;

    static const char* createModeName(KXGPUTextureCreateMode mode);

    /// Reads "texture_info_tracing", which makes new textures count for `dumpAllocationStats`.
    static void loadConfig(KXConfig* config);
    static QString dumpAllocationStats();

protected:
    KXGPUTexture();

    /// Gives the GPU image's info the texture's usage, for the memory manager's report.
    void updateGPUImageUsage();

    /// The description itself; the caller holds what keeps it from changing meanwhile.
    KXGPUTextureDesc& texDesc() { return mTexDesc; }
    const KXGPUTextureDesc& texDesc() const { return mTexDesc; }

    /// The registry of traced textures: a texture enters it when it is made while tracing is on, and leaves it when
    /// it is destroyed, whatever the switch says by then.
    static void addTexture(const KXGPUTexture* texture);
    static void removeTexture(const KXGPUTexture* texture);

private:
    enum class CreationState {
        None,
        Configured,
        Completed,
    };

    KXGPUTextureCreateParams createParams() const;
    int makeImage(KXGPUContext& context, const KXGPUTextureCreateParams& params, std::shared_ptr<KXGPUImage>& image);
    int uploadContents(KXGPUContext& context, const KXGPUTextureCreateParams& params,
                       const std::shared_ptr<KXGPUImage>& image);

    // These expect mMutex to be held.
    bool isEvictable(double minAgeMS) const;
    KXGPUImageInfo* imageInfo() const;
    [[nodiscard]] std::shared_ptr<KXGPUImage> exchangeImage(std::shared_ptr<KXGPUImage> image);

    KXGPUDevice* mDevice = nullptr;
    bool mTraced = false;
    std::atomic<int64_t> mTimestamp;
    std::atomic<int> mJobID = 0;

    /// Held while the texture is configured, completed or evicted. It comes before the memory manager's mutex, so the
    /// manager only ever tries it.
    std::recursive_mutex mCreationMutex;

    /// Guards the members below. It comes after the manager's mutex, so no image is made or destroyed under it.
    mutable std::mutex mMutex;
    CreationState mCreationState = CreationState::None;
    KXGPUTextureCreateParams mCreateParams;
    KXGPUTextureDesc mTexDesc;
    _KXRectF mExtent {};
    QString mName;
    KXGPUTextureUsage mUsage = KXGPUTextureUsage::Unknown;
    bool mTemporary = false;
    std::shared_ptr<KXGPUImage> mGPUImage;
    KXGPUCompletion mCompletion; ///< Only while there is no image to keep it.
};
