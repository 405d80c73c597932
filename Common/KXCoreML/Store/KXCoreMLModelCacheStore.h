#pragma once

#include "Platform/Foundation/CFDictionary.h"
#include "Platform/Foundation/CFURL.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

struct __KXProduct;
struct KXCoreMLDevice;

/// What the store remembers of one model, device and execution provider.
struct KXCoreMLModelCacheRecord {
    int64_t sourceFileSize = 0;
    int64_t sourceModificationTime = 0;
    std::string compileCacheKey;
    int32_t failureStatus = 0;
    int32_t failureStage = 0;
};

/// Size and last-write time of a source archive, in 100-nanosecond ticks since 1601-01-01 UTC.
struct KXCoreMLModelSourceMetadata {
    int64_t fileSize = 0;
    int64_t modificationTime = 0;
    bool valid = false;
};

/// The on-disk side of the model cache: a folder per device compile cache key and model, holding the compiled archive
/// and the runtime cache, and a records file that remembers which combinations failed to compile or configure, so that
/// the next run skips them until the source archive or the compile cache key changes.
///
/// Every call takes the store's own lock: the registry opens it from whichever thread registers archives, while the
/// inference worker and report runs resolve and record through it.
class KXCoreMLModelCacheStore {
public:
    enum Stage : int32_t { kStageNone = 0, kStageCompile = 1, kStageConfigure = 2 };

    KXCoreMLModelCacheStore() = default;
    KXCoreMLModelCacheStore(const KXCoreMLModelCacheStore&) = delete;
    KXCoreMLModelCacheStore& operator=(const KXCoreMLModelCacheStore&) = delete;

    /// Closes the store, then opens it beside the product's per-user AI-model folder. No product leaves it closed.
    int open(__KXProduct* product);
    bool isOpen() const;

    /// The compiled archive (only for devices that run from one) and runtime cache of a model on a device. Fails with
    /// the recorded code while a failure is on record for the present source archive and compile cache key.
    int resolveModelURLs(CFStringRef modelID, CFURLRef sourceURL, const std::shared_ptr<const KXCoreMLDevice>& device,
                         CFURLPtr& compiledURL, CFURLPtr& runtimeCacheURL);
    int recordCompileStatus(CFStringRef modelID, CFURLRef sourceURL,
                            const std::shared_ptr<const KXCoreMLDevice>& device, int status);
    int recordLoadStatus(CFStringRef modelID, CFURLRef sourceURL, const std::shared_ptr<const KXCoreMLDevice>& device,
                         int status);

    /// The cache folder and the records file; null while closed.
    CFURLRef rootURL() const;
    CFURLRef recordsURL() const;

    static std::string recordKey(CFStringRef modelID, const KXCoreMLDevice& device);
    static int sourceMetadata(CFURLRef sourceURL, KXCoreMLModelSourceMetadata& metadata);

private:
    void close();
    int loadRecords();
    int createModelURLs(CFURLRef sourceURL, const KXCoreMLDevice* device, CFURLPtr& compiledURL,
                        CFURLPtr& runtimeCacheURL);
    int modelFolderURL(const std::string& compileCacheKey, const QString& modelName, CFURLPtr& folder);
    int readRecord(CFStringRef modelID, const KXCoreMLDevice& device, KXCoreMLModelCacheRecord& record, bool& found);
    int writeRecord(CFStringRef modelID, const KXCoreMLModelSourceMetadata& metadata, const KXCoreMLDevice* device,
                    int32_t stage, int32_t status);
    int putRecord(const std::string& key, const KXCoreMLModelCacheRecord& record);
    int saveRecords();
    int recordStatus(CFStringRef modelID, CFURLRef sourceURL, const KXCoreMLDevice* device, int32_t stage, int status);
    static void removeItem(CFURLRef url);

    mutable std::mutex mMutex;
    CFURLPtr mRootURL;               // Guarded by `mMutex`.
    CFURLPtr mRecordsURL;            // Guarded by `mMutex`.
    CFMutableDictionaryPtr mRecords; // Guarded by `mMutex`.
};
