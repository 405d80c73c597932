/*
 * Keeps the tile textures of one source image and drops them by age or by size. A tile enters
 * through `addTexture`, which turns overlaps away, and leaves through removal, pruning, purging or
 * a new source image. The atlas mutex stays held while the cached tiles are asked for their
 * extent, size or age, so whatever a texture locks for that comes after it.
 */
#include "Common/KXCoreImage/GPU/KXGPUTextureAtlas.h"

#include "Platform/Core/KXErrors.h"

KXGPUTextureAtlasEntry::KXGPUTextureAtlasEntry(KXGPUTexture* texture, KXGPUTextureAtlasSync sync)
    : mTexture(KXRetain(texture))
    , mSync(sync)
{
}

void KXGPUTextureAtlasEntry::wait()
{
    // An entry made without a context, such as a default one, stays unwaited.
    if (mSync.context)
        mSync.waited = true;
}

KXGPUTextureAtlas::KXGPUTextureAtlas(KXGPUContext* context)
    : mContext(context)
{
}

KXGPUTextureAtlas::~KXGPUTextureAtlas() = default;

int KXGPUTextureAtlas::addTexture(KXGPUTexture* texture)
{
    // A null tile caches nothing, as a tile that overlaps one does: the atlas answers 0 to every addition.
    if (!texture)
        return kKXNoError;
    const _KXRectF extent = KXRectFToKXRectFISQ(texture->extent());
    // The identity test catches a texture with an empty extent, which overlaps nothing and could
    // otherwise enter twice.
    const auto conflicts = [&](const KXGPUTextureAtlasEntry& entry) {
        return entry.texture() == texture
            || !KXRectFEmpty(KXRectFIntersect(KXRectFToKXRectFISQ(entry.texture()->extent()), extent));
    };

    QMutexLocker locker(&mMutex);
    if (std::ranges::none_of(mEntries, conflicts)) {
        texture->setUsage(KXGPUTextureUsage::PreviewAtlas);
        mEntries.emplace_back(texture, KXGPUTextureAtlasSync {mContext});
    }
    return kKXNoError;
}

int KXGPUTextureAtlas::removeTexture(KXGPUTexture* texture)
{
    QMutexLocker locker(&mMutex);
    const auto found = std::ranges::find(mEntries, texture, &KXGPUTextureAtlasEntry::texture);
    KX_REQUIRE(found != mEntries.end(), kKXErrUnexpected);
    mEntries.erase(found);
    return kKXNoError;
}

void KXGPUTextureAtlas::setSourceImage(CBaseCore* image)
{
    QMutexLocker locker(&mMutex);
    mSourceImage = KXRetain(image);
    mEntries.clear();
}

CBaseCore* KXGPUTextureAtlas::sourceImage() const
{
    QMutexLocker locker(&mMutex);
    return mSourceImage.get();
}

size_t KXGPUTextureAtlas::tileCount() const
{
    QMutexLocker locker(&mMutex);
    return mEntries.size();
}

uint64_t KXGPUTextureAtlas::cachedBytes() const
{
    QMutexLocker locker(&mMutex);
    uint64_t bytes = 0;
    for (const KXGPUTextureAtlasEntry& entry : mEntries)
        bytes += entry.texture()->vramInBytes();
    return bytes;
}

void KXGPUTextureAtlas::textureSnapshot(std::vector<KXGPUTextureAtlasEntry>& entries) const
{
    QMutexLocker locker(&mMutex);
    // Each copied entry holds its own reference, so the tiles outlive a purge that follows the
    // unlock.
    entries = mEntries;
}

int KXGPUTextureAtlas::prune(float maxAgeMS)
{
    QMutexLocker locker(&mMutex);
    std::erase_if(mEntries, [&](const KXGPUTextureAtlasEntry& entry) { return entry.texture()->ageMS() > maxAgeMS; });
    return kKXNoError;
}

int KXGPUTextureAtlas::purgeOldest(uint64_t targetBytes, uint64_t& purgedBytes)
{
    QMutexLocker locker(&mMutex);
    // A multimap, as a map would lose tiles with equal time stamps.
    std::multimap<int64_t, KXGPUTextureAtlasEntry> oldestFirst;
    uint64_t totalBytes = 0;
    for (KXGPUTextureAtlasEntry& entry : std::exchange(mEntries, {})) {
        totalBytes += entry.texture()->vramInBytes();
        oldestFirst.emplace(entry.texture()->timestamp(), entry);
    }

    purgedBytes = 0;
    // With three tiles of 40 bytes and a target of 50, totals of 120 and 80 are too much, so two
    // tiles go and the newest stays. The kept tiles end up ordered by age.
    for (const auto& [timestamp, entry] : oldestFirst) {
        if (totalBytes - purgedBytes > targetBytes)
            purgedBytes += entry.texture()->vramInBytes();
        else
            mEntries.push_back(entry);
    }
    return kKXNoError;
}
