#pragma once

#include "Common/KXCoreImage/GPU/KXGPUTexture.h"

#include <QMutex>

#include <vector>

class CBaseCore;

/// What an atlas notes with each tile.
struct KXGPUTextureAtlasSync {
    KXGPUContext* context = nullptr;
    bool waited = false;
};

/// A cached tile. It holds a reference on the texture.
class KXGPUTextureAtlasEntry {
public:
    KXGPUTextureAtlasEntry() = default;
    KXGPUTextureAtlasEntry(KXGPUTexture* texture, KXGPUTextureAtlasSync sync);

    KXGPUTexture* texture() const { return mTexture.get(); }
    const KXGPUTextureAtlasSync& sync() const { return mSync; }

    /// Marks the tile as waited for. The host needn't block: commands that sample it wait for it on the GPU.
    void wait();

private:
    KXSharedPtrCpp<KXGPUTexture> mTexture;
    KXGPUTextureAtlasSync mSync;
};

/// The tiles of one image that the previewer has rendered, each a texture of its own, none overlapping another.
/// Safe on any thread, but for `begin` and `end`.
class KXGPUTextureAtlas : public CBaseCore {
public:
    static constexpr float kDefaultIdleLifetimeMS = 2500;

    explicit KXGPUTextureAtlas(KXGPUContext* context);

    /// Caches the texture as a PreviewAtlas texture, unless it overlaps a tile.
    int addTexture(KXGPUTexture* texture);
    int removeTexture(KXGPUTexture* texture);

    /// Retains the image and drops every tile. The image is the engine's, which this layer only keeps alive.
    void setSourceImage(CBaseCore* image);
    CBaseCore* sourceImage() const;

    size_t tileCount() const;
    uint64_t cachedBytes() const;

    /// Replaces `entries` with the tiles as they are now.
    void textureSnapshot(std::vector<KXGPUTextureAtlasEntry>& entries) const;

    /// The entries themselves, for a caller that knows that nothing purges or changes the atlas meanwhile.
    auto begin() const { return mEntries.begin(); }
    auto end() const { return mEntries.end(); }

    /// Drops the tiles whose time stamps are older than that.
    int prune(float maxAgeMS = kDefaultIdleLifetimeMS);

    /// Drops the oldest tiles until no more than `targetBytes` are left.
    int purgeOldest(uint64_t targetBytes, uint64_t& purgedBytes);

protected:
    ~KXGPUTextureAtlas() override;

private:
    KXGPUContext* mContext;

    mutable QMutex mMutex; ///< Guards the members below.
    std::vector<KXGPUTextureAtlasEntry> mEntries;
    KXSharedPtrCpp<CBaseCore> mSourceImage;
};
