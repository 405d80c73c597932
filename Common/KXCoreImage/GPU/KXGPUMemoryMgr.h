#pragma once

#include "Common/KXCoreImage/GPU/KXGPUImageInfo.h"
#include "Common/KXCoreImage/GPU/KXGPUMemoryUsageSnapshot.h"
#include "Platform/Core/KXSharedPtr.h"

#include <QMutex>

#include <functional>
#include <list>
#include <optional>
#include <set>
#include <string>

class KXConfig;
class KXGPUBufferInfo;
class KXGPUTexture;
class KXGPUTexturePressureClient;
class KXGPUTexturePressureDispatcher;

/// Keeps a device's images within its budget. It lends native images out, pools the ones that come back, and counts all
/// textures and buffers. Before it allocates it makes room: it purges the pool, then asks the pressure clients, then
/// evicts the oldest source pixels. The budget only steers this; it never refuses an allocation.
///
/// Safe on any thread. The operations whose names start with an underscore expect the mutex to be held.
class KXGPUMemoryMgr {
public:
    static constexpr float kDefaultMaxVRAMHintPercent = 0.8f;

    explicit KXGPUMemoryMgr(KXGPUDevice* device);
    virtual ~KXGPUMemoryMgr();

    /// Reads the device's budget for the first time.
    int initialize();

    /// Reads the "core_tex_manager" settings, which all managers share.
    static void loadConfig(KXConfig* config);
    static bool memoryManagerTracing();

    /// Whether images that come back are pooled or destroyed.
    bool imageReuseEnabled() const { return mImageReuseEnabled; }
    void setImageReuseEnabled(bool enabled) { mImageReuseEnabled = enabled; }

    /// The share of the device's budget that images may take, where 1 is all of it.
    float maxVRAMHintPercent() const { return mMaxVRAMHintPercent; }
    void setMaxVRAMHintPercent(float fraction) { mMaxVRAMHintPercent = fraction; }

    /// That share in bytes; 0 while the device's budget is unknown.
    uint64_t memoryBudgetBytes();

    /// Whether that many more bytes would exceed the share `scale` of the budget. Never while the budget is unknown.
    bool overBudgetForRequest(uint64_t bytes, float scale = 1);

    /// Lends out the oldest pooled image that matches, or a new one. `releaseTextureUse` ends the loan.
    int checkoutTexture(const KXGPUImageInfoParams& params, KXGPUImageInfo*& info);

    /// Takes the image back without ending its use: it can be lent again, but isn't purged until that has ended.
    int checkinTexture(KXGPUImageInfo* info);

    /// Ends one use of the image, and takes it back after the last.
    int releaseTextureUse(KXGPUImageInfo* info);

    /// Destroys every pooled image.
    int purgeFreePool();

    /// Announces memory that will soon be needed: purges the pool and, if that isn't enough, asks the clients.
    void signalProjectedTexturePressure(uint64_t bytes, float scale);

    void registerTexture(KXGPUTexture* texture);
    void unregisterTexture(KXGPUTexture* texture);
    void registerBuffer(KXGPUBufferInfo* buffer);
    void unregisterBuffer(KXGPUBufferInfo* buffer);
    void registerTexturePressureClient(KXGPUTexturePressureClient* client);
    void unregisterTexturePressureClient(KXGPUTexturePressureClient* client);

    static int64_t dataVolume(_KXVec3 size) { return KXGPUDataVolume(size); }

    /// The textures of a usage that have an image.
    uint64_t textureUsageCount(KXGPUTextureUsage usage) const;
    uint64_t textureUsageResidentBytes(KXGPUTextureUsage usage) const;
    float textureUsageResidentMB(KXGPUTextureUsage usage) const;

    /// All images, the pooled ones included.
    uint64_t vramAllocatedBytes() const;
    float vramAllocatedMB() const { return KXGPUMegabytes(vramAllocatedBytes()); }
    uint64_t vramPeakBytes() const;

    /// The images that are lent out. The "percent" is a fraction of the device's whole budget.
    uint64_t vramInUseBytes() const;
    float vramInUseMB() const { return KXGPUMegabytes(vramInUseBytes()); }
    float vramInUsePercent() const;

    KXGPUMemoryUsageSnapshot captureMemoryUsageSnapshot(uint64_t requestBytes, float scale);
    static std::string formatMemoryUsageSnapshot(const KXGPUMemoryUsageSnapshot& snapshot);
    static std::string formatMemoryUsageDelta(const KXGPUMemoryUsageSnapshot& before,
                                              const KXGPUMemoryUsageSnapshot& after);

    /// The usages in the order that reports list them: Unknown comes last.
    static size_t snapshotIndexForTextureUsage(KXGPUTextureUsage usage);
    static KXGPUTextureUsage textureUsageForSnapshotIndex(size_t index);

    // These log only while tracing is on.
    void traceMemoryPressureSnapshot(const char* label, uint64_t bytes, float scale);
    static void traceMemoryPressureDelta(const char* label, const KXGPUMemoryUsageSnapshot& before,
                                         const KXGPUMemoryUsageSnapshot& after);

    /// Runs a step that relieves pressure, and traces what it changed.
    void runTracedRelief(const char* label, uint64_t bytes, float scale, const std::function<void()>& step);

    /// Traces how a usage's totals have changed since they were last traced, if they have.
    void traceTextureUsageDeltaEvent(KXGPUTextureUsage usage, const char* event, const char* owner, const char* detail);

    /// The totals as text, and the same followed by the textures that are most often leaked.
    std::string dumpExternal() const;
    std::string dumpExternalDetailed() const;

protected:
    using Locker = QMutexLocker<QMutex>;

    // These expect the mutex to be held. The two that take the caller's locker let go of it around calls that come
    // back into the manager.
    void _refreshBudgetBytes();
    uint64_t _purgeThresholdBytes(float scale = 1) const;
    float _purgeThresholdMB() const;
    bool _overBudgetForRequest(uint64_t bytes, float scale = 1) const;
    static uint64_t _requestedVramBytes(const KXGPUImageInfoParams& params);

    void _addDesc(KXSharedPtrCpp<KXGPUImageInfo> info);
    int _removeDesc(const KXGPUImageInfo* info);
    int _prepareForAllocation(Locker& locker, uint64_t bytes);
    int _purgeFreePoolIfNecessary(float minAgeMS);
    int _evictSourcePixelsIfNecessary(Locker& locker, uint64_t bytes);

    uint64_t _vramAllocatedBytes() const;
    float _vramAllocatedMB() const { return KXGPUMegabytes(_vramAllocatedBytes()); }
    uint64_t _vramInUseBytes() const;
    float _vramInUseMB() const { return KXGPUMegabytes(_vramInUseBytes()); }
    uint64_t _textureUsageCount(KXGPUTextureUsage usage) const { return _textureUsageTotals(usage).count; }
    uint64_t _textureUsageResidentBytes(KXGPUTextureUsage usage) const { return _textureUsageTotals(usage).bytes; }
    uint64_t _freePoolLastUsageCount(KXGPUTextureUsage usage) const { return _freePoolLastUsageTotals(usage).count; }
    uint64_t _freePoolLastUsageBytes(KXGPUTextureUsage usage) const { return _freePoolLastUsageTotals(usage).bytes; }
    uint64_t _bufferCount(KXGPUMemoryClass memoryClass) const { return _bufferTotals(memoryClass).count; }
    uint64_t _bufferBytes(KXGPUMemoryClass memoryClass) const { return _bufferTotals(memoryClass).bytes; }

    std::string dump() const;
    std::string dumpIndividualTextures() const;
    std::string dumpHistogram() const;

    KXGPUMemoryUsageSnapshot _captureMemoryUsageSnapshot(uint64_t requestBytes, float scale) const;
    /// A line for each live texture of the usage up to the limit (0 is none); those left out are counted into the
    /// out-arguments that are not null.
    std::string _formatLiveTextureUsageDetails(KXGPUTextureUsage usage, uint64_t limit, bool largestFirst,
                                               uint64_t* omittedCount = nullptr,
                                               uint64_t* omittedBytes = nullptr) const;
    std::string _formatFreePoolTextureUsageDetails(KXGPUTextureUsage usage) const;

    mutable QMutex mMutex;

private:
    using FreePool = std::multimap<int64_t, KXGPUImageInfo*>;

    struct Totals {
        uint64_t bytes = 0;
        uint64_t count = 0;

        void add(uint64_t moreBytes);
        bool operator==(const Totals&) const = default;
    };

    KXGPUImageInfo* _takeFromFreePool(const KXGPUImageInfoParams& params);
    int _allocate(Locker& locker, const KXGPUImageInfoParams& params, KXGPUImageInfo*& info);
    int _takeBack(KXGPUImageInfo* info);
    void _purgeIdleImages(double minAgeMS, float& overMB, bool untilWithin);
    std::vector<KXSharedPtrCpp<KXGPUTexture>> _evictionCandidates(double minAgeMS) const;

    std::vector<const KXGPUTexture*> _liveTextures(KXGPUTextureUsage usage) const;
    Totals _textureUsageTotals(KXGPUTextureUsage usage) const;
    Totals _freePoolLastUsageTotals(KXGPUTextureUsage usage) const;
    Totals _bufferTotals(KXGPUMemoryClass memoryClass) const;

    void _runTracedRelief(const char* label, uint64_t bytes, const std::function<void()>& step);
    std::string _formatLiveTexture(const KXGPUTexture& texture) const;

    KXGPUDevice* mDevice;
    std::unique_ptr<KXGPUTexturePressureDispatcher> mDispatcher;
    float mMaxVRAMHintPercent = kDefaultMaxVRAMHintPercent;
    bool mImageReuseEnabled = true;

    std::atomic<uint64_t> mAllocatedBytes = 0; ///< Running total that only raises the peak; reports sum the list.
    std::atomic<uint64_t> mPeakAllocatedBytes = 0;
    std::atomic<uint64_t> mHits = 0;
    std::atomic<uint64_t> mMisses = 0;
    /// Whole mebibytes of the device's budget; written under mMutex, read without it by vramInUsePercent.
    uint64_t mDeviceBudgetMB = 0;

    // mMutex guards the rest.
    uint64_t mDeviceBudgetBytes = 0;
    std::list<KXSharedPtrCpp<KXGPUImageInfo>> mAllocations; ///< Every image; each is either in use or pooled.
    std::set<const KXGPUImageInfo*> mInUse;
    FreePool mFreePool; ///< By volume, the oldest first among equals.
    std::set<KXGPUTexture*> mTextures;
    std::set<KXGPUBufferInfo*> mBuffers;
    std::array<std::optional<Totals>, KXGPUMemoryUsageSnapshot::kUsageCount> mLastTraced;
};
