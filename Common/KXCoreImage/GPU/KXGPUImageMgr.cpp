/*
 * Collects the image bindings of a pass in one list, in the order of the calls. Sampled images
 * also go into a map from image to sampler, which lets addPlaceHolder repeat a binding. Both
 * containers share ownership of their images.
 */
#include "Common/KXCoreImage/GPU/KXGPUImageMgr.h"

#include "Common/KXCoreImage/GPU/KXGPUImage.h"
#include "Platform/Core/KXErrors.h"

KXGPUImageMgr::KXGPUImageMgr(KXGPUDevice* device)
    : mDevice(device)
{
}

int KXGPUImageMgr::addImage(const std::shared_ptr<KXGPUImage>& image, KXGPUSampler* sampler)
{
    KX_REQUIRE(image && sampler, kKXErrBadData);
    mEntries.push_back({image, sampler, KXGPUResourceBindingKind::SampledImage});
    // try_emplace keeps the first sampler: after adding an image with sampler A and then B, the
    // entries hold A and B, but a placeholder uses A.
    mSamplers.try_emplace(image, sampler);
    return kKXNoError;
}

void KXGPUImageMgr::addPlaceHolder(const std::shared_ptr<KXGPUImage>& image)
{
    const auto found = mSamplers.find(image);
    KX_LOGGED(found == mSamplers.end() ? kKXErrBadData : addImage(image, found->second));
}

int KXGPUImageMgr::addReadOnlyStorageImage(const std::shared_ptr<KXGPUImage>& image)
{
    return addStorageEntry(image, KXGPUResourceBindingKind::ReadOnlyStorageImage);
}

int KXGPUImageMgr::addStorageImage(const std::shared_ptr<KXGPUImage>& image)
{
    return addStorageEntry(image, KXGPUResourceBindingKind::StorageImage);
}

int KXGPUImageMgr::addStorageEntry(const std::shared_ptr<KXGPUImage>& image, KXGPUResourceBindingKind kind)
{
    // Storage entries stay out of mSamplers, so hasImage is false for an image bound only this
    // way.
    KX_REQUIRE(image && image->isStorageImage(), kKXErrBadData);
    mEntries.push_back({image, nullptr, kind});
    return kKXNoError;
}

void KXGPUImageMgr::images(std::unordered_set<KXGPUImage*>& images) const
{
    for (const KXGPUImageEntry& entry : mEntries)
        images.insert(entry.image.get());
}
