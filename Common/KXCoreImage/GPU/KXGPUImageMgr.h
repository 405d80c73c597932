#pragma once

#include "Common/KXCoreImage/GPU/KXGPUResourceBinding.h"
#include "Platform/Core/CBaseCore.h"

#include <deque>
#include <memory>
#include <unordered_map>
#include <unordered_set>

class KXGPUDevice;
class KXGPUImage;
class KXGPUSampler;

/// One image binding of a pass.
struct KXGPUImageEntry {
    std::shared_ptr<KXGPUImage> image;
    KXGPUSampler* sampler = nullptr; ///< Null for storage images. The device owns it.
    KXGPUResourceBindingKind kind = KXGPUResourceBindingKind::SampledImage;
};

/// The images that one pass binds, in the order of the kernel's bindings. Used by the thread that records the pass.
class KXGPUImageMgr : public CBaseCore {
public:
    explicit KXGPUImageMgr(KXGPUDevice* device);

    KXGPUDevice* device() const { return mDevice; }
    void setDevice(KXGPUDevice* device) { mDevice = device; }

    int addImage(const std::shared_ptr<KXGPUImage>& image, KXGPUSampler* sampler);

    /// Binds an image of `addImage` once more, with the sampler that it was first given.
    void addPlaceHolder(const std::shared_ptr<KXGPUImage>& image);

    int addReadOnlyStorageImage(const std::shared_ptr<KXGPUImage>& image);
    int addStorageImage(const std::shared_ptr<KXGPUImage>& image);

    /// Whether the image is sampled.
    bool hasImage(const std::shared_ptr<KXGPUImage>& image) const { return mSamplers.contains(image); }

    /// Adds the image of every entry to the set.
    void images(std::unordered_set<KXGPUImage*>& images) const;

    const std::deque<KXGPUImageEntry>& entries() const { return mEntries; }
    const KXGPUImageEntry& entryAtIndex(size_t index) const { return mEntries[index]; }
    size_t size() const { return mEntries.size(); }

    const std::shared_ptr<KXGPUImage>& frameBufferImage() const { return mFrameBufferImage; }
    void setFrameBufferImage(std::shared_ptr<KXGPUImage> image) { mFrameBufferImage = std::move(image); }

private:
    int addStorageEntry(const std::shared_ptr<KXGPUImage>& image, KXGPUResourceBindingKind kind);

    KXGPUDevice* mDevice;
    std::deque<KXGPUImageEntry> mEntries;
    std::unordered_map<std::shared_ptr<KXGPUImage>, KXGPUSampler*> mSamplers;
    std::shared_ptr<KXGPUImage> mFrameBufferImage;
};
