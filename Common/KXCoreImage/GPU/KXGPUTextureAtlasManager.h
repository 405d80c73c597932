#pragma once

#include "Common/KXCoreImage/GPU/KXGPUTextureAtlas.h"
#include "Common/KXCoreImage/GPU/KXGPUTexturePressureClient.h"

#include <map>

class KXGPUMemoryMgr;

/// Owns the process's atlases, and keeps them to their share of the budget when the device runs short.
/// Safe on any thread.
class KXGPUTextureAtlasManager : public CBaseCore, public KXGPUTexturePressureClient {
public:
    static KXGPUTextureAtlasManager* shared();

    /// Reads the "previewer_atlas_" settings of "core_context".
    static void loadConfig(KXConfig* config);

    /// A new atlas that takes the place of all others. The caller owns a reference.
    int createAtlasForImage(CBaseCore* image, KXGPUContext* context, KXGPUTextureAtlas*& atlas);

    /// The image's atlas or null. The caller owns a reference.
    KXGPUTextureAtlas* atlasForImageCopy(CBaseCore* image) const;
    void removeAtlasForImage(CBaseCore* image);

    /// Drops the atlases of images that nothing else holds, and the others' idle tiles.
    int prune();

    /// Drops the oldest tiles until the atlases are within their share, and returns the bytes dropped. Neither argument
    /// has a bearing on that share.
    uint64_t purgeForPreviewWorkingSet(uint64_t requestedBytes, float scale);

    /// Drops every atlas and leaves the memory manager. KXGPUDeviceMgr does this before it destroys the devices.
    void shutdown();

    size_t tileCount() const;
    uint64_t cachedBytes() const;

    int texturePressurePriority() const override { return kPressurePriority; }
    const char* texturePressureClientName() const override { return "KXGPUTextureAtlasManager"; }
    bool canPurgeForTexturePressure() const override;
    void purgeForTexturePressure(uint64_t requestedBytes) override;

protected:
    ~KXGPUTextureAtlasManager() override;

private:
    static constexpr int kPressurePriority = 50;

    std::vector<KXSharedPtrCpp<KXGPUTextureAtlas>> atlases() const;
    void registerWithMemoryMgr(KXGPUMemoryMgr* memoryMgr);

    /// The bytes that the atlases may keep under pressure; 0 when they aren't to be purged.
    uint64_t pressureTarget() const;

    /// Held while the manager changes memory managers, which waits for a purge; so a purge never takes it.
    QMutex mRegistrationMutex;
    std::atomic<KXGPUMemoryMgr*> mMemoryMgr = nullptr;

    mutable QMutex mMutex; ///< Guards mAtlases.
    std::map<CBaseCore*, KXSharedPtrCpp<KXGPUTextureAtlas>> mAtlases;
};
