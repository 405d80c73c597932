#include "Common/KXCoreImage/GPU/KXGPUMemoryMgr.h"

#include "Common/Config/KXConfig.h"
#include "Common/KXCoreImage/GPU/KXGPUBufferInfo.h"
#include "Common/KXCoreImage/GPU/KXGPUDevice.h"
#include "Common/KXCoreImage/GPU/KXGPUTexture.h"
#include "Common/KXCoreImage/GPU/KXGPUTexturePressureDispatcher.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXStopwatch.h"

namespace {

constexpr const char* kConfigBundle = "core_tex_manager";

/// How long a pooled image is kept for reuse when there is no pressure.
constexpr float kFreePoolLifetimeMS = 50;

/// Under pressure the pool gives up this many times what is lacking, so that the next request needn't purge again.
constexpr float kPurgeOvershoot = 5;

std::atomic<bool> sTracing = false;
std::atomic<bool> sEvictionEnabled = true;
std::atomic<int> sEvictionMinAgeMS = 2000;

/// Lets go of a mutex for a scope, for calls that come back into the manager.
class Unlocked {
public:
    explicit Unlocked(QMutexLocker<QMutex>& locker)
        : mLocker(locker)
    {
        mLocker.unlock();
    }
    ~Unlocked() { mLocker.relock(); }

private:
    QMutexLocker<QMutex>& mLocker;
};

} // namespace

KXGPUMemoryMgr::KXGPUMemoryMgr(KXGPUDevice* device)
    : mDevice(device)
    , mDispatcher(std::make_unique<KXGPUTexturePressureDispatcher>(this))
{
    if (KXConfig* config = KXConfig::sharedInstance()) {
        loadConfig(config);
        static std::once_flag registered;
        std::call_once(registered, [config] { config->registerCallback(kConfigBundle, loadConfig); });
    }
}

KXGPUMemoryMgr::~KXGPUMemoryMgr()
{
    {
        Locker locker(&mMutex);
        mAllocations.clear();
        for (KXGPUBufferInfo* buffer : mBuffers)
            buffer->clearMemoryMgr(this);
        mAllocatedBytes = 0;
        mPeakAllocatedBytes = 0;
        mInUse.clear();
        mFreePool.clear();
        mTextures.clear();
        mBuffers.clear();
    }
    mDispatcher.reset();
}

int KXGPUMemoryMgr::initialize()
{
    _refreshBudgetBytes();
    return kKXNoError;
}

void KXGPUMemoryMgr::loadConfig(KXConfig* config)
{
    if (!config)
        return;
    bool tracing = sTracing;
    bool evictionEnabled = sEvictionEnabled;
    int evictionMinAgeMS = sEvictionMinAgeMS;
    config->valueBool(kConfigBundle, "enable_tex_manager_tracing", tracing);
    config->valueBool(kConfigBundle, "source_pixels_pressure_eviction_enabled", evictionEnabled);
    config->valueInt(kConfigBundle, "source_pixels_pressure_eviction_min_age_ms", evictionMinAgeMS);
    sTracing = tracing;
    sEvictionEnabled = evictionEnabled;
    sEvictionMinAgeMS = evictionMinAgeMS;
}

bool KXGPUMemoryMgr::memoryManagerTracing()
{
    return sTracing;
}

void KXGPUMemoryMgr::_refreshBudgetBytes()
{
    if (const uint64_t bytes = mDevice ? mDevice->budgetBytes() : 0) {
        mDeviceBudgetBytes = bytes;
        mDeviceBudgetMB = bytes >> 20;
    }
}

uint64_t KXGPUMemoryMgr::_purgeThresholdBytes(float scale) const
{
    const auto budget = static_cast<uint64_t>(double(mDeviceBudgetBytes) * maxVRAMHintPercent());
    return scale > 0 && scale < 1 ? static_cast<uint64_t>(double(budget) * scale) : budget;
}

/// The pool's threshold counts whole mebibytes of the device's budget.
float KXGPUMemoryMgr::_purgeThresholdMB() const
{
    return float(mDeviceBudgetMB) * maxVRAMHintPercent();
}

bool KXGPUMemoryMgr::_overBudgetForRequest(uint64_t bytes, float scale) const
{
    const uint64_t limit = _purgeThresholdBytes(scale);
    // (allocated + bytes) > limit, written so that a huge request cannot wrap the sum round to a small one.
    return _purgeThresholdBytes() != 0 && (bytes > limit || _vramAllocatedBytes() > limit - bytes);
}

uint64_t KXGPUMemoryMgr::memoryBudgetBytes()
{
    Locker locker(&mMutex);
    _refreshBudgetBytes();
    return _purgeThresholdBytes();
}

bool KXGPUMemoryMgr::overBudgetForRequest(uint64_t bytes, float scale)
{
    Locker locker(&mMutex);
    _refreshBudgetBytes();
    return _overBudgetForRequest(bytes, scale);
}

uint64_t KXGPUMemoryMgr::_requestedVramBytes(const KXGPUImageInfoParams& params)
{
    return std::max<int64_t>(dataVolume(params.size()), 0) * KXGPUFormatBytesPerPixel(params.validTextureFormat());
}

int KXGPUMemoryMgr::checkoutTexture(const KXGPUImageInfoParams& params, KXGPUImageInfo*& info)
{
    Locker locker(&mMutex);
    info = _takeFromFreePool(params);
    ++(info ? mHits : mMisses);
    const int status = info ? kKXNoError : _allocate(locker, params, info);
    if (status == kKXNoError) {
        mInUse.insert(info);
        info->beginUse();
    }
    if (memoryManagerTracing())
        KXLogUTF8("KXGPUMemoryMgr::checkoutTexture>%s\n", dump().c_str());
    return KX_LOGGED(status);
}

KXGPUImageInfo* KXGPUMemoryMgr::_takeFromFreePool(const KXGPUImageInfoParams& params)
{
    if (!mImageReuseEnabled)
        return nullptr;
    const auto [first, last] = mFreePool.equal_range(dataVolume(params.size()));
    const auto found = std::find_if(first, last, [&](const auto& entry) { return entry.second->matches(params); });
    return found == last ? nullptr : mFreePool.extract(found).mapped();
}

int KXGPUMemoryMgr::_allocate(Locker& locker, const KXGPUImageInfoParams& params, KXGPUImageInfo*& info)
{
    KX_TRY(_prepareForAllocation(locker, _requestedVramBytes(params)));
    // On a failure the out argument keeps whatever the device left there; only a created image is kept.
    KX_TRY(mDevice->createImage(params, info));
    _addDesc(KXSharedPtrCpp<KXGPUImageInfo>::adopt(info));
    return kKXNoError;
}

void KXGPUMemoryMgr::_addDesc(KXSharedPtrCpp<KXGPUImageInfo> info)
{
    const uint64_t allocated = mAllocatedBytes += info->byteSize();
    for (uint64_t peak = mPeakAllocatedBytes; peak < allocated;) {
        if (mPeakAllocatedBytes.compare_exchange_weak(peak, allocated))
            break;
    }
    mAllocations.push_back(std::move(info));
}

/// Destroys an image that is no longer lent out, taking it out of the pool too.
int KXGPUMemoryMgr::_removeDesc(const KXGPUImageInfo* info)
{
    if (!info) {
        KXLogUTF8("KXGPUMemoryMgr::deleteTexture> Attempting to delete texture ZERO!\n");
        return KX_LOGGED(kKXErrNoObject);
    }
    if (mInUse.contains(info)) {
        KXLogUTF8("KXGPUMemoryMgr::deleteTexture> Attempting to delete a tile currently in use!\n");
        return KX_LOGGED(kKXErrBadData);
    }
    const auto allocation = std::find_if(mAllocations.begin(), mAllocations.end(),
                                         [info](const auto& allocated) { return allocated.get() == info; });
    if (allocation == mAllocations.end()) {
        KXLogUTF8("KXGPUMemoryMgr::deleteTexture> Doomed texture %lu, NOT found in allocation list!\n",
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(info)));
        return KX_LOGGED(kKXErrUnexpected);
    }
    const auto pooled
        = std::find_if(mFreePool.begin(), mFreePool.end(), [info](const auto& entry) { return entry.second == info; });
    if (pooled != mFreePool.end()) {
        mFreePool.erase(pooled);
    } else if (mImageReuseEnabled) {
        // Neither lent out nor pooled, the image has been lost track of: it leaves the list, but its bytes stay in the
        // running total and its reference is kept, since whoever still holds it may be using it.
        KXLogUTF8("KXGPUMemoryMgr::deleteTexture> Doomed texture %lu, NOT found in free pool!\n",
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(info)));
        [[maybe_unused]] KXGPUImageInfo* const kept = allocation->detach();
        mAllocations.erase(allocation);
        return KX_LOGGED(kKXErrBadData);
    }
    mAllocatedBytes -= info->byteSize();
    mAllocations.erase(allocation);
    return kKXNoError;
}

int KXGPUMemoryMgr::checkinTexture(KXGPUImageInfo* info)
{
    KX_REQUIRE(info, kKXErrNoObject);
    Locker locker(&mMutex);
    const int result = _takeBack(info);
    if (memoryManagerTracing())
        KXLogUTF8("KXGPUMemoryMgr::checkInTexture>%s\n", dump().c_str());
    return result;
}

int KXGPUMemoryMgr::releaseTextureUse(KXGPUImageInfo* info)
{
    KX_REQUIRE(info, kKXErrNoObject);
    Locker locker(&mMutex);
    info->endUse();
    return info->isInUse() ? kKXNoError : _takeBack(info);
}

/// Does nothing for an image that isn't lent out.
int KXGPUMemoryMgr::_takeBack(KXGPUImageInfo* info)
{
    if (mInUse.erase(info) == 0)
        return kKXNoError;
    if (!mImageReuseEnabled)
        return _removeDesc(info);
    info->setLastUseTime(KXStopwatch::ClockMilliseconds());
    mFreePool.emplace(dataVolume(info->extent()), info);
    return kKXNoError;
}

int KXGPUMemoryMgr::purgeFreePool()
{
    Locker locker(&mMutex);
    while (!mFreePool.empty())
        KX_TRY(_removeDesc(mFreePool.begin()->second));
    return kKXNoError;
}

/// Destroys idle pooled images older than `minAgeMS` (of any age when it is negative), the smallest first, taking
/// their megabytes off `overMB`; with `untilWithin`, only until it is no longer above 0.
void KXGPUMemoryMgr::_purgeIdleImages(double minAgeMS, float& overMB, bool untilWithin)
{
    const double now = KXStopwatch::ClockMilliseconds();
    for (auto entry = mFreePool.begin(); entry != mFreePool.end() && !(untilWithin && overMB <= 0);) {
        const KXGPUImageInfo* info = entry->second;
        if (info->isInUse() || (minAgeMS >= 0 && now - info->lastUseTime() <= minAgeMS)) {
            ++entry;
            continue;
        }
        const float sizeMB = info->sizeMB();
        ++entry;
        if (_removeDesc(info) == kKXNoError)
            overMB -= sizeMB;
    }
}

/// Destroys the idle images older than that, and younger ones too while more is allocated than the threshold. The
/// request that follows isn't counted: the budget steers relief, the threshold says what the pool may keep.
int KXGPUMemoryMgr::_purgeFreePoolIfNecessary(float minAgeMS)
{
    const float thresholdMB = _purgeThresholdMB();
    float overMB = _vramAllocatedMB() - thresholdMB;
    _purgeIdleImages(minAgeMS, overMB, false);
    if (overMB > 0) {
        overMB *= kPurgeOvershoot;
        _purgeIdleImages(-1, overMB, true);
    }

    if (memoryManagerTracing() && overMB > 0)
        KXLogUTF8("KXGPUMemoryMgr::purgeFreePoolIfNecessary> Need to purge %.3f MB but free pool is empty.\n", overMB);
    const float excessMB = _vramAllocatedMB() - thresholdMB;
    if (memoryManagerTracing() && excessMB > 0) {
        KXLogUTF8("KXGPUMemoryMgr::purgeFreePoolIfNecessary> Too many textures in use to get below threshold of %.3f "
                  "MB. Currently over by:%.3f MB, try again later!\n",
                  thresholdMB, excessMB);
    }
    return kKXNoError;
}

int KXGPUMemoryMgr::_prepareForAllocation(Locker& locker, uint64_t bytes)
{
    _refreshBudgetBytes();
    _runTracedRelief("allocation free-pool", bytes, [&] { _purgeFreePoolIfNecessary(kFreePoolLifetimeMS); });

    if (_overBudgetForRequest(bytes)) {
        _runTracedRelief("allocation dispatcher", bytes, [&] {
            const Unlocked unlocked(locker);
            mDispatcher->requestPressurePurge(bytes);
        });
    }
    int status = kKXNoError;
    if (_overBudgetForRequest(bytes)) {
        _runTracedRelief("allocation source-pixels", bytes,
                         [&] { status = KX_LOGGED(_evictSourcePixelsIfNecessary(locker, bytes)); });
    }
    return status;
}

/// The textures that could be evicted now, each with a reference of its own: the oldest first, and among equals the
/// largest. A texture whose last reference is gone is waiting in its destructor to unregister, and is left alone.
std::vector<KXSharedPtrCpp<KXGPUTexture>> KXGPUMemoryMgr::_evictionCandidates(double minAgeMS) const
{
    struct Candidate {
        double ageMS;
        uint64_t bytes;
        KXGPUTexture* texture;
    };
    std::vector<Candidate> ordered;
    for (KXGPUTexture* texture : mTextures) {
        if (texture->canEvictSourcePixelResidency(minAgeMS) && texture->TryAddRef())
            ordered.push_back({texture->ageMS(), texture->vramInBytes(), texture});
    }
    std::stable_sort(ordered.begin(), ordered.end(), [](const Candidate& a, const Candidate& b) {
        return a.ageMS != b.ageMS ? a.ageMS > b.ageMS : a.bytes > b.bytes;
    });

    std::vector<KXSharedPtrCpp<KXGPUTexture>> candidates;
    for (const Candidate& candidate : ordered)
        candidates.push_back(KXSharedPtrCpp<KXGPUTexture>::adopt(candidate.texture));
    return candidates;
}

int KXGPUMemoryMgr::_evictSourcePixelsIfNecessary(Locker& locker, uint64_t bytes)
{
    const double minAgeMS = std::max(sEvictionMinAgeMS.load(), 0);
    if (!sEvictionEnabled || !_overBudgetForRequest(bytes))
        return kKXNoError;

    std::vector<KXSharedPtrCpp<KXGPUTexture>> candidates = _evictionCandidates(minAgeMS);
    for (const KXSharedPtrCpp<KXGPUTexture>& texture : candidates) {
        if (!_overBudgetForRequest(bytes))
            break;
        {
            // Dropping the image brings its image info back here, into the free pool.
            const Unlocked unlocked(locker);
            if (texture->canEvictSourcePixelResidency(minAgeMS))
                texture->releaseGPUResidency();
        }
        _purgeFreePoolIfNecessary(0);
    }

    // The last reference may be ours, and a texture unregisters in its destructor.
    const Unlocked unlocked(locker);
    candidates.clear();
    return kKXNoError;
}

void KXGPUMemoryMgr::signalProjectedTexturePressure(uint64_t bytes, float scale)
{
    if (!mDispatcher)
        return;
    runTracedRelief("projected free-pool", bytes, scale, [&] { purgeFreePool(); });
    if (overBudgetForRequest(bytes, scale))
        runTracedRelief("projected dispatcher", bytes, scale, [&] { mDispatcher->requestPressurePurge(bytes, scale); });
}

void KXGPUMemoryMgr::registerTexture(KXGPUTexture* texture)
{
    Locker locker(&mMutex);
    if (texture)
        mTextures.insert(texture);
}

void KXGPUMemoryMgr::unregisterTexture(KXGPUTexture* texture)
{
    Locker locker(&mMutex);
    mTextures.erase(texture);
}

void KXGPUMemoryMgr::registerBuffer(KXGPUBufferInfo* buffer)
{
    Locker locker(&mMutex);
    if (buffer && mBuffers.insert(buffer).second)
        buffer->setMemoryMgr(this);
}

void KXGPUMemoryMgr::unregisterBuffer(KXGPUBufferInfo* buffer)
{
    Locker locker(&mMutex);
    if (mBuffers.erase(buffer) != 0)
        buffer->clearMemoryMgr(this);
}

void KXGPUMemoryMgr::registerTexturePressureClient(KXGPUTexturePressureClient* client)
{
    if (mDispatcher)
        mDispatcher->registerClient(client);
}

void KXGPUMemoryMgr::unregisterTexturePressureClient(KXGPUTexturePressureClient* client)
{
    if (mDispatcher)
        mDispatcher->unregisterClient(client);
}
