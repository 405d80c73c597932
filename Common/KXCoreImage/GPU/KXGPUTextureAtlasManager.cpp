/*
 * Holds the preview atlas of the current image and trims it when GPU memory runs short. Creating
 * an atlas registers this object with the memory manager of the context's device, through which
 * the pressure calls arrive; they compare the cached bytes with a fraction of that manager's
 * budget. As creation replaces the whole map, there is at most one atlas at a time, though the
 * code loops over a list.
 */
#include "Common/KXCoreImage/GPU/KXGPUTextureAtlasManager.h"

#include "Common/Config/KXConfig.h"
#include "Common/KXCoreImage/GPU/KXGPUContext.h"
#include "Common/KXCoreImage/GPU/KXGPUDevice.h"
#include "Common/KXCoreImage/GPU/KXGPUMemoryMgr.h"
#include "Platform/Core/KXErrors.h"

namespace {

constexpr const char* kConfigBundle = "core_context";
constexpr float kLeastBudgetFraction = 0.01f;

std::atomic<bool> sPressureEnabled = true;
std::atomic<float> sBudgetFraction = 0.15f;
std::atomic<float> sIdleLifetimeMS = KXGPUTextureAtlas::kDefaultIdleLifetimeMS;

} // namespace

KXGPUTextureAtlasManager* KXGPUTextureAtlasManager::shared()
{
    // Nothing here deletes the instance, so its destructor doesn't run at exit and the devices'
    // owner has to call `shutdown`.
    static auto* manager = new KXGPUTextureAtlasManager;
    return manager;
}

KXGPUTextureAtlasManager::~KXGPUTextureAtlasManager()
{
    shutdown();
}

void KXGPUTextureAtlasManager::shutdown()
{
    // Leaving the memory manager waits for a running purge, which takes `mMutex`; locking that
    // first could deadlock.
    registerWithMemoryMgr(nullptr);
    QMutexLocker locker(&mMutex);
    mAtlases.clear();
}

void KXGPUTextureAtlasManager::loadConfig(KXConfig* config)
{
    if (!config)
        return;
    bool pressureEnabled = sPressureEnabled;
    float budgetFraction = sBudgetFraction;
    float idleLifetimeMS = sIdleLifetimeMS;
    config->valueBool(kConfigBundle, "previewer_atlas_pressure_enabled", pressureEnabled);
    config->valueFloat(kConfigBundle, "previewer_atlas_budget_percent", budgetFraction);
    config->valueFloat(kConfigBundle, "previewer_atlas_idle_lifetime_ms", idleLifetimeMS);
    sPressureEnabled = pressureEnabled;
    // The setting is a fraction in spite of its key: 0.15 means 15%, while 15 is cut to 1, the
    // whole budget.
    sBudgetFraction = std::clamp(budgetFraction, kLeastBudgetFraction, 1.f);
    sIdleLifetimeMS = std::max(idleLifetimeMS, 0.f);
}

void KXGPUTextureAtlasManager::registerWithMemoryMgr(KXGPUMemoryMgr* memoryMgr)
{
    QMutexLocker locker(&mRegistrationMutex);
    KXGPUMemoryMgr* previous = mMemoryMgr;
    if (memoryMgr == previous)
        return;
    if (previous)
        previous->unregisterTexturePressureClient(this);
    // Set before registering, so that a purge that comes at once reckons with the new manager's
    // budget.
    mMemoryMgr = memoryMgr;
    if (memoryMgr)
        memoryMgr->registerTexturePressureClient(this);
}

int KXGPUTextureAtlasManager::createAtlasForImage(CBaseCore* image, KXGPUContext* context, KXGPUTextureAtlas*& atlas)
{
    registerWithMemoryMgr(context && context->device() ? context->device()->memoryMgr() : nullptr);

    auto created = KXMakeShared<KXGPUTextureAtlas>(context);
    created->setSourceImage(image);

    QMutexLocker locker(&mMutex);
    mAtlases = {{image, created}};
    atlas = created.detach();
    return kKXNoError;
}

KXGPUTextureAtlas* KXGPUTextureAtlasManager::atlasForImageCopy(CBaseCore* image) const
{
    QMutexLocker locker(&mMutex);
    const auto found = mAtlases.find(image);
    // Retained under the lock, or another thread could drop the atlas before the caller has its
    // reference.
    return found == mAtlases.end() ? nullptr : KXRetain(found->second.get()).detach();
}

void KXGPUTextureAtlasManager::removeAtlasForImage(CBaseCore* image)
{
    QMutexLocker locker(&mMutex);
    mAtlases.erase(image);
}

std::vector<KXSharedPtrCpp<KXGPUTextureAtlas>> KXGPUTextureAtlasManager::atlases() const
{
    QMutexLocker locker(&mMutex);
    std::vector<KXSharedPtrCpp<KXGPUTextureAtlas>> atlases;
    for (const auto& [image, atlas] : mAtlases)
        atlases.push_back(atlas);
    return atlases;
}

int KXGPUTextureAtlasManager::prune()
{
    QMutexLocker locker(&mMutex);
    std::erase_if(mAtlases, [](const auto& entry) {
        const CBaseCore* image = entry.second->sourceImage();
        // A single reference is the atlas's own, so nobody else uses the image. An atlas without
        // an image stays.
        return image && image->RefCount() == 1;
    });
    for (const auto& [image, atlas] : mAtlases)
        KX_TRY(atlas->prune(sIdleLifetimeMS));
    return kKXNoError;
}

size_t KXGPUTextureAtlasManager::tileCount() const
{
    size_t count = 0;
    for (const auto& atlas : atlases())
        count += atlas->tileCount();
    return count;
}

uint64_t KXGPUTextureAtlasManager::cachedBytes() const
{
    uint64_t bytes = 0;
    for (const auto& atlas : atlases())
        bytes += atlas->cachedBytes();
    return bytes;
}

uint64_t KXGPUTextureAtlasManager::pressureTarget() const
{
    // Read once, so that the null check and the call see the same pointer even if another thread
    // changes it.
    KXGPUMemoryMgr* memoryMgr = mMemoryMgr;
    if (!sPressureEnabled || !memoryMgr)
        return 0;
    return static_cast<uint64_t>(double(memoryMgr->memoryBudgetBytes()) * sBudgetFraction);
}

bool KXGPUTextureAtlasManager::canPurgeForTexturePressure() const
{
    const uint64_t target = pressureTarget();
    return target > 0 && cachedBytes() > target;
}

void KXGPUTextureAtlasManager::purgeForTexturePressure(uint64_t requestedBytes)
{
    purgeForPreviewWorkingSet(requestedBytes, 1);
}

uint64_t KXGPUTextureAtlasManager::purgeForPreviewWorkingSet(uint64_t, float)
{
    const uint64_t target = pressureTarget();
    const uint64_t total = cachedBytes();
    if (target == 0 || total <= target)
        return 0;

    const uint64_t excess = total - target;
    uint64_t purged = 0;
    for (const auto& atlas : atlases()) {
        if (purged >= excess)
            break;
        const uint64_t cached = atlas->cachedBytes();
        uint64_t purgedHere = 0;
        // With 220 bytes cached and a target of 150, the excess is 70 and the atlas may keep 150.
        // Tiles of 40 go until 140 are left, so 80 are purged. The `min` keeps the subtraction
        // from wrapping when an atlas holds less than what must go.
        atlas->purgeOldest(cached - std::min(cached, excess - purged), purgedHere);
        purged += purgedHere;
    }
    return purged;
}
