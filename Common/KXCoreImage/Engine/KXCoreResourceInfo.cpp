/*
 * Totals the bytes of images and textures, counts masks, and records cached items by key. Sets of
 * raw pointers keep anything from being counted twice, so the objects must stay alive for the
 * whole count: a new one at a freed address would pass for one already seen.
 */
#include "Common/KXCoreImage/Engine/KXCoreResourceInfo.h"

#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Engine/KXCoreImageUtils.h"
#include "Common/KXCoreImage/GPU/KXGPUTexture.h"
#include "Platform/Core/KXImage.h"

namespace {

/// The one kind of mask that isn't counted.
constexpr KXCoreStackMaskID kUncountedMaskID = 4;

// For example, 536870912 bytes read "512 MB (0.5 GB)".
QString describeBytes(uint64_t bytes)
{
    return QStringLiteral("%1 MB (%2 GB)").arg(double(bytes) / (1 << 20)).arg(double(bytes) / (1 << 30));
}

} // namespace

void KXCoreResourceInfo::addPixels(const __KXImage* pixels)
{
    if (pixels && mPixels.insert(pixels).second)
        addCPU(KXImageGetSize(pixels));
}

void KXCoreResourceInfo::addTexture(const KXGPUTexture* texture)
{
    // The recording flag is tested before the insert, so a texture met while recording is off
    // isn't marked and can still be counted later.
    if (mRecordMemUsage && texture && mTextures.insert(texture).second)
        addGPU(texture->texDescCopy().vramInBytes());
}

void KXCoreResourceInfo::addImage(KXCoreImage* image)
{
    if (!mRecordMemUsage || !image || mImages.contains(image))
        return;
    // The graph of an image without a filter is empty.
    addPixelsOf(image);
    // Every member is marked as seen, so a later addImage() for one returns at once.
    for (KXCoreImage* member : KXCoreImageUtils::imageSet(image->rootGraph()))
        addPixelsOf(member);
}

void KXCoreResourceInfo::addPixelsOf(KXCoreImage* image)
{
    mImages.insert(image);
    addTexture(image->rootTextureShared().get());
    addPixels(image->rootImageShared().get());
}

void KXCoreResourceInfo::addMaskBundle(const IKXCoreResourceMask* bundle)
{
    if (!bundle)
        return;
    const KXCoreStackMaskID maskID = bundle->resourceMaskID();
    // Skipped bundles leave all three mask counts unchanged.
    if (maskID == kKXCoreStackMaskIDNone || maskID == kUncountedMaskID)
        return;
    addMaskClass(bundle->resourceMaskClassID());
    addCompositeOp(bundle->resourceCompositeOp());
    ++mMaskBundleCount;
}

void KXCoreResourceInfo::addCachedResourceItem(const QString& key, const QString& photoID, const QString& settingID)
{
    // Creates the entry if needed and leaves its path alone, so path and IDs can be recorded in
    // either order.
    CachedResource& resource = mCachedResources[key];
    resource.photoID = photoID;
    resource.settingID = settingID;
}

KXCoreResourceInfo::CachedResource KXCoreResourceInfo::cachedResource(const QString& key) const
{
    const auto found = mCachedResources.find(key);
    return found == mCachedResources.end() ? CachedResource() : found->second;
}

// The setting ID decides: an entry with only a path or a photo ID counts as not recorded.
bool KXCoreResourceInfo::cachedResourceItem(const QString& key, QString& photoID, QString& settingID) const
{
    const CachedResource resource = cachedResource(key);
    settingID = resource.settingID;
    photoID = settingID.isEmpty() ? QString() : resource.photoID;
    return !settingID.isEmpty();
}

bool KXCoreResourceInfo::cachedResourcePath(const QString& key, KXQtPath& path) const
{
    path = cachedResource(key).path;
    return !path.isEmpty();
}

QString KXCoreResourceInfo::createDescription() const
{
    QString text
        = QStringLiteral("Texture: %1 CPU Pixels: %2\n").arg(describeBytes(mGPUBytes), describeBytes(mCPUBytes));
    if (!mCachedResources.empty())
        text += "\nCached Resources:\n\n";
    for (const auto& [key, resource] : mCachedResources) {
        text += QStringLiteral("Context: %1 Path: %2 Photo ID: %3 Setting ID: %4")
                    .arg(key, resource.path.toString(), resource.photoID, resource.settingID);
    }
    return text;
}
