#include "Common/KXCoreML/Store/KXCoreMLModelCacheStore.h"

#include "Common/KXCoreML/Inference/KXCoreMLDevice.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXFileMgr.h"
#include "Platform/Core/KXLog.h"
#include "Platform/Core/KXProduct.h"
#include "Platform/Core/KXUtils.h"

#include <chrono>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

constexpr auto kSourceFileSize = CFSTR("sourceFileSize");
constexpr auto kSourceModificationTime = CFSTR("sourceModificationTime");
constexpr auto kCompileCacheKey = CFSTR("compileCacheKey");
constexpr auto kFailureStatus = CFSTR("failureStatus");
constexpr auto kFailureStage = CFSTR("failureStage");

/// 100-nanosecond ticks from 1601-01-01 to 1970-01-01 UTC.
constexpr int64_t kTicksTo1970 = 116444736000000000;

std::string stdString(CFStringRef string)
{
    return string ? CFStringToStdString(string) : std::string();
}

/// The records file and compile cache keys name folders: a name that could leave the cache folder is never used.
bool isFolderName(const QString& name)
{
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') && !name.contains('\\')
        && !name.contains(QChar(0));
}

QString modelNameOf(CFURLRef sourceURL)
{
    const QString last = sourceURL->lastPathComponent();
    const qsizetype dot = last.lastIndexOf('.');
    return dot > 0 ? last.left(dot) : last;
}

} // namespace

int KXCoreMLModelCacheStore::open(__KXProduct* product)
{
    std::lock_guard lock(mMutex);
    close();
    if (!product)
        return kKXNoError;
    const int status = [&]() -> int {
        CFURLPtr models;
        KX_TRY(KXProductGetSupportURLCopy(product, true, kKXProductSupportAIModels, nullptr, true, models.out()));
        KX_REQUIRE(models, kKXErrMemory);
        if (!KXFileMgrPathExists(models))
            KX_TRY(KXFileMgrCreateDirectory(models));
        const CFURLPtr parent = models->parent();
        KX_REQUIRE(parent, kKXErrMemory);
        const CFURLPtr root = parent->appending(models->lastPathComponent() + ".cache", true);
        KX_REQUIRE(root, kKXErrMemory);
        if (!KXFileMgrPathExists(root))
            KX_TRY(KXFileMgrCreateDirectory(root));
        const CFURLPtr records = root->appending("records");
        KX_REQUIRE(records, kKXErrMemory);
        mRootURL = root;
        mRecordsURL = records;
        return loadRecords();
    }();
    if (status != kKXNoError)
        close();
    return status;
}

void KXCoreMLModelCacheStore::close()
{
    mRootURL.reset();
    mRecordsURL.reset();
    mRecords.reset();
}

bool KXCoreMLModelCacheStore::isOpen() const
{
    std::lock_guard lock(mMutex);
    return mRecordsURL && mRecords;
}

CFURLRef KXCoreMLModelCacheStore::rootURL() const
{
    std::lock_guard lock(mMutex);
    return mRootURL;
}

CFURLRef KXCoreMLModelCacheStore::recordsURL() const
{
    std::lock_guard lock(mMutex);
    return mRecordsURL;
}

int KXCoreMLModelCacheStore::loadRecords()
{
    mRecords = CFDictionary::make();
    KX_REQUIRE(mRecords, kKXErrMemory);
    if (!KXFileMgrPathExists(mRecordsURL))
        return kKXNoError;
    CFDataPtr data;
    KX_TRY(KXFileMgrGetFileContentsCopy(mRecordsURL, data.out()));
    CFTypePtr list;
    KX_TRY(KXUtilsCreatePropertyListFromData(data, kCFPropertyListImmutable, list.out()));
    const CFDictionaryRef dictionary = CFCast<CFDictionary>(list.get());
    KX_REQUIRE(dictionary, kKXErrRecord);
    mRecords = dictionary->copy();
    KX_REQUIRE(mRecords, kKXErrMemory);
    return kKXNoError;
}

int KXCoreMLModelCacheStore::createModelURLs(CFURLRef sourceURL, const KXCoreMLDevice* device, CFURLPtr& compiledURL,
                                             CFURLPtr& runtimeCacheURL)
{
    compiledURL.reset();
    runtimeCacheURL.reset();
    KX_REQUIRE(sourceURL && device, kKXErrBadParam);
    const QString name = modelNameOf(sourceURL);
    KX_REQUIRE(!name.isEmpty(), kKXErrMemory);
    CFURLPtr folder;
    KX_TRY(modelFolderURL(device->compileCacheKey, name, folder));
    CFURLPtr compiled;
    if (device->usesCompiledArchive()) {
        compiled = folder->appending(name + ".kxmlc");
        KX_REQUIRE(compiled, kKXErrMemory);
    }
    CFURLPtr runtime = folder->appending("runtime", true);
    KX_REQUIRE(runtime, kKXErrMemory);
    compiledURL = std::move(compiled);
    runtimeCacheURL = std::move(runtime);
    return kKXNoError;
}

int KXCoreMLModelCacheStore::modelFolderURL(const std::string& compileCacheKey, const QString& modelName,
                                            CFURLPtr& folder)
{
    folder.reset();
    KX_REQUIRE(!compileCacheKey.empty() && !modelName.isEmpty(), kKXErrBadParam);
    KX_REQUIRE(mRootURL, kKXErrNotFound);
    const QString key = QString::fromStdString(compileCacheKey);
    KX_REQUIRE(isFolderName(key) && isFolderName(modelName), kKXErrBadParam);
    const CFURLPtr keyFolder = mRootURL->appending(key, true);
    KX_REQUIRE(keyFolder, kKXErrMemory);
    if (!KXFileMgrPathExists(keyFolder))
        KX_TRY(KXFileMgrCreateDirectory(keyFolder));
    CFURLPtr modelFolder = keyFolder->appending(modelName, true);
    KX_REQUIRE(modelFolder, kKXErrMemory);
    if (!KXFileMgrPathExists(modelFolder))
        KX_TRY(KXFileMgrCreateDirectory(modelFolder));
    folder = std::move(modelFolder);
    return kKXNoError;
}

int KXCoreMLModelCacheStore::sourceMetadata(CFURLRef sourceURL, KXCoreMLModelSourceMetadata& metadata)
{
    metadata = {};
    KX_REQUIRE(sourceURL, kKXErrBadParam);
    const QString text = sourceURL->path();
    KX_REQUIRE(!text.isEmpty(), kKXErrMemory);
    const fs::path path(text.toStdU16String());
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    KX_REQUIRE(!error && fs::exists(status), kKXErrNotFound);
    const uintmax_t size = fs::file_size(path, error);
    KX_REQUIRE(!error, kKXErrGeneric);
    const fs::file_time_type written = fs::last_write_time(path, error);
    KX_REQUIRE(!error, kKXErrGeneric);
    const auto sinceEpoch = std::chrono::file_clock::to_sys(written).time_since_epoch();
    metadata.fileSize = int64_t(size);
    metadata.modificationTime
        = std::chrono::duration_cast<std::chrono::duration<int64_t, std::ratio<1, 10000000>>>(sinceEpoch).count()
        + kTicksTo1970;
    metadata.valid = true;
    return kKXNoError;
}

std::string KXCoreMLModelCacheStore::recordKey(CFStringRef modelID, const KXCoreMLDevice& device)
{
    return "record/v1/" + stdString(modelID) + "/device=" + std::to_string(device.id.vendorID) + ","
         + std::to_string(device.id.deviceID) + "/provider=" + device.executionProvider;
}

int KXCoreMLModelCacheStore::readRecord(CFStringRef modelID, const KXCoreMLDevice& device,
                                        KXCoreMLModelCacheRecord& record, bool& found)
{
    record = {};
    found = false;
    KX_REQUIRE(mRecords, kKXErrRecord);
    const CFStringPtr key = CFString::fromUTF8(recordKey(modelID, device));
    KX_REQUIRE(key, kKXErrMemory);
    const CFTypeRef entry = mRecords->value(key);
    if (!entry)
        return kKXNoError;
    const CFDictionaryRef dictionary = CFCast<CFDictionary>(entry);
    KX_REQUIRE(dictionary, kKXErrRecord);
    record.sourceFileSize = dictionary->get<int64_t>(kSourceFileSize);
    record.sourceModificationTime = dictionary->get<int64_t>(kSourceModificationTime);
    record.compileCacheKey = dictionary->get<std::string>(kCompileCacheKey);
    record.failureStatus = int32_t(dictionary->get<int64_t>(kFailureStatus));
    record.failureStage = int32_t(dictionary->get<int64_t>(kFailureStage));
    found = true;
    return kKXNoError;
}

int KXCoreMLModelCacheStore::writeRecord(CFStringRef modelID, const KXCoreMLModelSourceMetadata& metadata,
                                         const KXCoreMLDevice* device, int32_t stage, int32_t status)
{
    if (!mRecords || !device || !metadata.valid)
        return kKXNoError;
    const KXCoreMLModelCacheRecord record {metadata.fileSize, metadata.modificationTime, device->compileCacheKey,
                                           status, stage};
    return putRecord(recordKey(modelID, *device), record);
}

int KXCoreMLModelCacheStore::putRecord(const std::string& key, const KXCoreMLModelCacheRecord& record)
{
    const CFStringPtr name = CFString::fromUTF8(key);
    KX_REQUIRE(name, kKXErrMemory);
    const CFMutableDictionaryPtr dictionary = CFDictionary::make({
        {kSourceFileSize, record.sourceFileSize},
        {kSourceModificationTime, record.sourceModificationTime},
        {kFailureStatus, int64_t(record.failureStatus)},
        {kFailureStage, int64_t(record.failureStage)},
    });
    KX_REQUIRE(dictionary, kKXErrMemory);
    if (const CFStringPtr compileKey = CFString::fromUTF8(record.compileCacheKey))
        dictionary->set(kCompileCacheKey, compileKey);
    mRecords->set(name, dictionary);
    return saveRecords();
}

int KXCoreMLModelCacheStore::saveRecords()
{
    KX_REQUIRE(mRecordsURL && mRecords, kKXErrNotFound);
    CFDataPtr data;
    KX_TRY(KXUtilsCreatePropertyListData(mRecords.get(), kCFPropertyListBinaryFormat_v1_0, data.out()));
    // Written to a side file and renamed over the old one, so that a crash never leaves half a file.
    KX_TRY(KXFileMgrWriteFileContents(data, mRecordsURL));
    return kKXNoError;
}

void KXCoreMLModelCacheStore::removeItem(CFURLRef url)
{
    if (!url || !KXFileMgrPathExists(url))
        return;
    KX_LOGGED(KXFileMgrIsDir(url) ? KXFileMgrDeleteFolder(url) : KXFileMgrDeleteFile(url));
}

int KXCoreMLModelCacheStore::resolveModelURLs(CFStringRef modelID, CFURLRef sourceURL,
                                              const std::shared_ptr<const KXCoreMLDevice>& device,
                                              CFURLPtr& compiledURL, CFURLPtr& runtimeCacheURL)
{
    std::lock_guard lock(mMutex);
    compiledURL.reset();
    runtimeCacheURL.reset();
    const std::string model = stdString(modelID);
    const std::string provider = device ? device->executionProvider : std::string();
    const std::string name = device ? device->name : std::string();

    CFURLPtr compiled;
    CFURLPtr runtime;
    KX_TRY(createModelURLs(sourceURL, device.get(), compiled, runtime));

    KXCoreMLModelSourceMetadata metadata;
    if (sourceMetadata(sourceURL, metadata) != kKXNoError)
        KXLog("Inference: Failed to resolve source metadata for model=%s provider=%s name=%s", model.c_str(),
              provider.c_str(), name.c_str());

    if (mRecords && metadata.valid) {
        KXCoreMLModelCacheRecord record;
        bool found = false;
        if (KX_LOGGED(readRecord(modelID, *device, record, found)) != kKXNoError)
            found = false;
        if (found) {
            const bool current = record.sourceFileSize == metadata.fileSize
                              && metadata.modificationTime <= record.sourceModificationTime
                              && record.compileCacheKey == device->compileCacheKey;
            if (!current) {
                // The folder of the record's own key holds what was built from the old source or runtime.
                CFURLPtr stale;
                if (KX_LOGGED(modelFolderURL(record.compileCacheKey, modelNameOf(sourceURL), stale)) == kKXNoError)
                    removeItem(stale);
                // That may have been the present folder, which is made again.
                KX_LOGGED(createModelURLs(sourceURL, device.get(), compiled, runtime));
                found = false;
            } else if (record.failureStatus != kKXNoError) {
                KXLog("Inference: Skipping model=%s provider=%s name=%s failed_stage=%s failed_err=%d", model.c_str(),
                      provider.c_str(), name.c_str(), record.failureStage == kStageCompile ? "compile" : "configure",
                      record.failureStatus);
                return KX_LOGGED(record.failureStatus);
            }
        }
        if (!found)
            KX_LOGGED(writeRecord(modelID, metadata, device.get(), kStageNone, kKXNoError));
    }

    if (runtime && !KXFileMgrPathExists(runtime) && KXFileMgrCreateDirectory(runtime) != kKXNoError) {
        KXLog("Inference: Failed to create runtime cache for model=%s provider=%s name=%s", model.c_str(),
              provider.c_str(), name.c_str());
        runtime.reset();
    }
    compiledURL = std::move(compiled);
    runtimeCacheURL = std::move(runtime);
    return kKXNoError;
}

int KXCoreMLModelCacheStore::recordStatus(CFStringRef modelID, CFURLRef sourceURL, const KXCoreMLDevice* device,
                                          int32_t stage, int status)
{
    if (!mRecordsURL || !mRecords || status == kKXErrCancelled)
        return kKXNoError;
    const int32_t recordedStage = status != kKXNoError ? stage : kStageNone;
    KXCoreMLModelSourceMetadata metadata;
    if (sourceMetadata(sourceURL, metadata) == kKXNoError && metadata.valid)
        return KX_LOGGED(writeRecord(modelID, metadata, device, recordedStage, status));
    if (status != kKXNoError)
        KXLog("Inference: Not recording model cache failure for model=%s provider=%s name=%s because source "
              "metadata is unavailable",
              stdString(modelID).c_str(), device ? device->executionProvider.c_str() : "",
              device ? device->name.c_str() : "");
    return kKXNoError;
}

int KXCoreMLModelCacheStore::recordCompileStatus(CFStringRef modelID, CFURLRef sourceURL,
                                                 const std::shared_ptr<const KXCoreMLDevice>& device, int status)
{
    std::lock_guard lock(mMutex);
    return recordStatus(modelID, sourceURL, device.get(), kStageCompile, status);
}

int KXCoreMLModelCacheStore::recordLoadStatus(CFStringRef modelID, CFURLRef sourceURL,
                                              const std::shared_ptr<const KXCoreMLDevice>& device, int status)
{
    std::lock_guard lock(mMutex);
    return recordStatus(modelID, sourceURL, device.get(), kStageConfigure, status);
}
