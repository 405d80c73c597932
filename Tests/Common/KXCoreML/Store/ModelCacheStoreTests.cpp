/*
 * Drives the store that decides, for a model and a device, where the compiled archive and the
 * runtime cache live, and that remembers failed combinations in a records file. A resolve checks
 * the stored record against the source file and the device's compile cache key: a match with a
 * failure returns that failure, a mismatch throws the old folder away and starts afresh. The
 * record calls write the outcome that the next resolve reads. The tests share one fixture with a
 * real folder on disk, and look at the records file from outside through Python.
 */
#include "Common/KXCoreML/Inference/KXCoreMLDevice.h"
#include "Common/KXCoreML/Store/KXCoreMLModelCacheStore.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXProduct.h"
#include "Tests/Support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <filesystem>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Becomes a folder name under the cache root, so the tests build the expected paths from it.
const char* const kKey = "0123456789abcdef0123456789abcdef";

// The flag also picks the provider, so the two kinds of device get separate records. The index
// goes only into the last part of the id, which the record key leaves out: indexes 0 and 1 both
// end up under "device=4318,8712".
std::shared_ptr<KXCoreMLDevice> makeDevice(bool compiled, const std::string& key = kKey, int64_t index = 0)
{
    auto device = std::make_shared<KXCoreMLDevice>();
    device->id = {4318, 8712, index};
    device->name = "Test GPU";
    device->executionProvider = compiled ? "QNNExecutionProvider" : "CUDAExecutionProvider";
    device->compileCacheKey = key;
    device->compilesAheadOfTime = compiled;
    device->type = kKXCoreMLDeviceTypeGPU;
    return device;
}

// A null URL gives an empty string.
QString pathOf(CFURLRef url)
{
    return url ? url->path() : QString();
}

/// The records file as JSON, read by the system's property-list reader.
QJsonObject readRecords(CFURLRef url)
{
    // The script checks the first bytes itself because plistlib would read an XML list just as
    // well. When the check fails nothing is printed, so the caller gets an empty object besides
    // the failed expectation.
    const ProgramResult result = runPython(R"(
import json, plistlib, sys
with open(sys.argv[1], "rb") as f:
    data = f.read()
assert data.startswith(b"bplist00"), "not a binary property list"
print(json.dumps(plistlib.loads(data)))
)",
                                           {pathOf(url)});
    EXPECT_EQ(result.exitCode, 0) << result.errors.toStdString();
    return QJsonDocument::fromJson(result.output).object();
}

// Gives each test a 13-byte source archive and a store opened on a cache without records.
class ModelCacheStore : public testing::Test {
protected:
    void SetUp() override
    {
        mProduct = KXProductGetProduct(kKXProductPriskLayers);
        CFURLPtr models;
        ASSERT_OK(KXProductGetSupportURLCopy(mProduct, true, kKXProductSupportAIModels, nullptr, true, models.out()));
        mModels = pathOf(models);
        // Every test starts without a cache folder.
        QDir(mModels + ".cache").removeRecursively();
        QDir(mModels + ".cache").mkpath(".");
        QDir(mModels + ".cache").removeRecursively();
        mSource = mModels + "/Sky.kxmlc";
        writeFile(mSource, "archive bytes");
        mSourceURL = CFURL::fromPath(mSource);
        // Comes after the folder is cleared, so that the store reads no records left by an earlier
        // test.
        ASSERT_OK(mStore.open(mProduct));
    }

    CFURLRef source() const { return mSourceURL.get(); }

    // Resolves "Sky" through the fixture's store, or through another one if given. Both URLs start
    // out null, and a failing call must leave them so. They are copied out on failure too, which
    // overwrites what the caller held from an earlier call.
    int resolve(const std::shared_ptr<KXCoreMLDevice>& device, CFURLPtr* compiledOut = nullptr,
                CFURLPtr* runtimeOut = nullptr, KXCoreMLModelCacheStore* store = nullptr)
    {
        CFURLPtr compiled;
        CFURLPtr runtime;
        const int status
            = (store ? *store : mStore).resolveModelURLs(CFSTR("Sky"), source(), device, compiled, runtime);
        if (compiledOut)
            *compiledOut = compiled;
        if (runtimeOut)
            *runtimeOut = runtime;
        if (status != kKXNoError)
            EXPECT_TRUE(!compiled && !runtime);
        return status;
    }

    // Moves the source's modification time relative to now and leaves its size alone, so a test
    // sees the effect of the time by itself.
    void touch(std::chrono::seconds offset)
    {
        fs::last_write_time(mSource.toStdString(), fs::file_time_type::clock::now() + offset);
    }

    __KXProduct* mProduct = nullptr;
    QString mModels;
    QString mSource;
    CFURLPtr mSourceURL;
    KXCoreMLModelCacheStore mStore;
};

TEST_F(ModelCacheStore, LaysOutFoldersAndWritesBinaryRecords)
{
    EXPECT_EQ(pathOf(mStore.rootURL()), mModels + ".cache");
    EXPECT_EQ(pathOf(mStore.recordsURL()), mModels + ".cache/records");

    CFURLPtr compiled;
    CFURLPtr runtime;
    ASSERT_OK(resolve(makeDevice(true), &compiled, &runtime));
    const QString folder = mModels + ".cache/" + kKey + "/Sky";
    EXPECT_EQ(pathOf(compiled), folder + "/Sky.kxmlc");
    // Cleaned because a folder's path may end in a slash.
    EXPECT_EQ(QDir::cleanPath(pathOf(runtime)), folder + "/runtime");
    EXPECT_TRUE(QFileInfo(folder + "/runtime").isDir());
    EXPECT_FALSE(QFileInfo::exists(folder + "/Sky.kxmlc")) << "the compile writes the archive, not the store";

    // A device that runs from the source archive gets a runtime cache only.
    ASSERT_OK(resolve(makeDevice(false), &compiled, &runtime));
    // The variable still held the first device's archive, so null here comes from this call.
    EXPECT_FALSE(compiled);
    EXPECT_TRUE(runtime);

    const QJsonObject records = readRecords(mStore.recordsURL());
    // Same adapter and model, but two providers, hence two records.
    ASSERT_EQ(records.size(), 2);
    const QJsonObject record = records["record/v1/Sky/device=4318,8712/provider=QNNExecutionProvider"].toObject();
    KXCoreMLModelSourceMetadata metadata;
    ASSERT_OK(KXCoreMLModelCacheStore::sourceMetadata(source(), metadata));
    // The length of "archive bytes".
    EXPECT_EQ(record["sourceFileSize"].toInteger(), 13);
    EXPECT_EQ(record["sourceModificationTime"].toInteger(), metadata.modificationTime);
    EXPECT_EQ(record["compileCacheKey"].toString(), kKey);
    EXPECT_EQ(record["failureStatus"].toInteger(), 0);
    EXPECT_EQ(record["failureStage"].toInteger(), 0);

    // Ticks since 1601, against the file's own clock.
    const auto seconds = QFileInfo(mSource).lastModified().toSecsSinceEpoch();
    // Ten million ticks make a second, and 11644473600 seconds lie between the start of 1601 and
    // that of 1970. A time of 116444736000000000 ticks thus comes out as 0, the Unix epoch. The
    // division drops the fraction of a second, as the file's side does.
    EXPECT_EQ(metadata.modificationTime / 10000000 - 11644473600, seconds);
}

TEST_F(ModelCacheStore, RecordedFailureSkipsTheCombinationUntilTheSourceOrKeyChanges)
{
    const auto device = makeDevice(true);
    CFURLPtr compiled;
    ASSERT_OK(resolve(device, &compiled));
    // Stands in for the compile, which the store leaves to others. Whether this file survives
    // shows later if the store kept or dropped the folder.
    writeFile(pathOf(compiled), "compiled");

    struct Case {
        int stage;
        const char* name;
    };
    for (const Case& failure : {Case {1, "compile"}, Case {2, "configure"}}) {
        SCOPED_TRACE(failure.name);
        // Each call fixes the stage that is recorded: 1 shows up in the log as "compile", 2 as
        // "configure". The second pass overwrites the first one's record, since the key holds no
        // stage.
        const int recorded = failure.stage == 1 ? mStore.recordCompileStatus(CFSTR("Sky"), source(), device, 1001)
                                                : mStore.recordLoadStatus(CFSTR("Sky"), source(), device, 1001);
        ASSERT_OK(recorded);
        const LogCapture log;
        EXPECT_EQ(resolve(device), 1001);
        EXPECT_NE(log.text().find(std::string("Inference: Skipping model=Sky provider=QNNExecutionProvider "
                                              "name=Test GPU failed_stage=")
                                  + failure.name + " failed_err=1001"),
                  std::string::npos)
            << log.text();
        // The other index of the same adapter shares the record; the next run remembers it.
        EXPECT_EQ(resolve(makeDevice(true, kKey, 1)), 1001);
        KXCoreMLModelCacheStore reopened;
        ASSERT_OK(reopened.open(mProduct));
        EXPECT_EQ(resolve(device, nullptr, nullptr, &reopened), 1001);
    }

    // An older file of the same size still matches.
    touch(-std::chrono::hours(24));
    // A time that went back 24 hours doesn't count as a change, so both the failure and the
    // compiled file stay. One hour ahead does, as the next step shows.
    EXPECT_EQ(resolve(device), 1001);
    ASSERT_TRUE(QFileInfo::exists(pathOf(compiled)));

    // A rewritten source throws away what was built from the old one, and is tried afresh.
    touch(std::chrono::hours(1));
    ASSERT_OK(resolve(device, &compiled));
    EXPECT_FALSE(QFileInfo::exists(pathOf(compiled)));
    EXPECT_EQ(readRecords(mStore.recordsURL())["record/v1/Sky/device=4318,8712/provider=QNNExecutionProvider"]
                  .toObject()["failureStatus"]
                  .toInteger(),
              0);

    // So does a new compile cache key: the old key's model folder goes, the new key gets one.
    writeFile(pathOf(compiled), "compiled");
    // Recorded under the old key, so that the success below proves the failure went away with it.
    ASSERT_OK(mStore.recordLoadStatus(CFSTR("Sky"), source(), device, 1004));
    const auto updated = makeDevice(true, "fedcba9876543210fedcba9876543210");
    CFURLPtr moved;
    ASSERT_OK(resolve(updated, &moved));
    EXPECT_FALSE(QFileInfo::exists(mModels + ".cache/" + kKey + "/Sky"));
    EXPECT_TRUE(QFileInfo(mModels + ".cache/fedcba9876543210fedcba9876543210/Sky/runtime").isDir());
    // The record now carries the new key, so a second resolve matches it and finds no failure.
    EXPECT_OK(resolve(updated));
}

TEST_F(ModelCacheStore, SuccessCancelAndMissingSourceRecordNothingThatBlocks)
{
    const auto device = makeDevice(false);
    ASSERT_OK(resolve(device));
    // The failure comes from the load call and the success from the compile call: one record
    // serves both stages, and a status of 0 clears it whichever stage failed.
    ASSERT_OK(mStore.recordLoadStatus(CFSTR("Sky"), source(), device, 1001));
    // A later success overwrites the failure; a cancel never counts.
    ASSERT_OK(mStore.recordCompileStatus(CFSTR("Sky"), source(), device, 0));
    ASSERT_OK(mStore.recordLoadStatus(CFSTR("Sky"), source(), device, kKXErrCancelled));
    EXPECT_OK(resolve(device));
    const QJsonObject record
        = readRecords(mStore.recordsURL())["record/v1/Sky/device=4318,8712/provider=CUDAExecutionProvider"].toObject();
    EXPECT_EQ(record["failureStatus"].toInteger(), 0);
    EXPECT_EQ(record["failureStage"].toInteger(), 0);

    const CFURLPtr gone = CFURL::fromPath(mModels + "/Gone.kxmlc");
    const LogCapture log;
    // A record needs the source's size and time to be matched later. Without them the call still
    // succeeds, and only the log tells that nothing was written.
    EXPECT_OK(mStore.recordLoadStatus(CFSTR("Gone"), gone, device, 1001));
    EXPECT_NE(log.text().find("Inference: Not recording model cache failure for model=Gone "
                              "provider=CUDAExecutionProvider name=Test GPU because source metadata is unavailable"),
              std::string::npos);
    EXPECT_FALSE(
        readRecords(mStore.recordsURL()).contains("record/v1/Gone/device=4318,8712/provider=CUDAExecutionProvider"));
}

TEST_F(ModelCacheStore, RefusesWorkWhileClosedOrWithoutItsArguments)
{
    KXCoreMLModelCacheStore closed;
    // Opening without a product succeeds but leaves the store closed. From then on a resolve
    // fails, while recording is quietly accepted, so a caller needn't ask first whether the store
    // is open.
    ASSERT_OK(closed.open(nullptr));
    EXPECT_FALSE(closed.isOpen());
    EXPECT_EQ(resolve(makeDevice(true), nullptr, nullptr, &closed), kKXErrNotFound);
    EXPECT_OK(closed.recordLoadStatus(CFSTR("Sky"), source(), makeDevice(true), 1001));

    CFURLPtr compiled;
    CFURLPtr runtime;
    EXPECT_EQ(mStore.resolveModelURLs(CFSTR("Sky"), source(), nullptr, compiled, runtime), kKXErrBadParam);
    EXPECT_EQ(mStore.resolveModelURLs(CFSTR("Sky"), nullptr, makeDevice(true), compiled, runtime), kKXErrBadParam);
    // The key names a folder, so a device that compiles can't do with an empty one.
    EXPECT_EQ(resolve(makeDevice(true, "")), kKXErrBadParam);
}

// A records file that can't be read as a dictionary fails the open and leaves the store closed, so that no model
// resolves through it, and the file stays as it was.
TEST_F(ModelCacheStore, DamagedRecordsFileLeavesTheStoreClosed)
{
    const QString records = pathOf(mStore.recordsURL());
    // The first sample starts with a zero byte, so its length has to be given: measured as a C
    // string it would be empty.
    for (const QByteArray& damage : {QByteArray("\x00\x01 not a list", 14), QByteArray("bplist00 cut short"),
                                     QByteArray(R"(<?xml version="1.0"?><plist version="1.0"><array/></plist>)")}) {
        writeFile(records, damage);
        KXCoreMLModelCacheStore store;
        const int status = store.open(mProduct);
        EXPECT_NE(status, kKXNoError);
        // This list parses, but its root is an array and not a dictionary, which has an error code
        // of its own. For the two unreadable samples any failure will do.
        if (damage.contains("<array/>"))
            EXPECT_EQ(status, kKXErrRecord);
        EXPECT_FALSE(store.isOpen());
        EXPECT_EQ(resolve(makeDevice(true), nullptr, nullptr, &store), kKXErrNotFound);
        QFile file(records);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), damage);
    }
}

TEST_F(ModelCacheStore, StoredKeyNeverNamesAFolderOutsideTheCache)
{
    // A record whose key climbs out of the cache folder, as a damaged or planted records file could hold: its stale
    // folder would be the model's folder beside the cache.
    const QString victim = QDir::cleanPath(pathOf(mStore.rootURL()) + "/../Sky");
    writeFile(victim + "/keep.txt", "keep");
    // The size of 1 and the key ".." both differ from the real 13 bytes and the device's key, so
    // the record is stale. That makes the store go for the old folder, and it is also why the
    // planted failure 1001 doesn't block the resolve below.
    const ProgramResult planted = runPython(R"(
import plistlib, sys
key = "record/v1/Sky/device=4318,8712/provider=QNNExecutionProvider"
record = dict(sourceFileSize=1, sourceModificationTime=0, compileCacheKey="..", failureStatus=1001, failureStage=2)
with open(sys.argv[1], "wb") as f:
    plistlib.dump({key: record}, f, fmt=plistlib.FMT_BINARY)
)",
                                            {pathOf(mStore.recordsURL())});
    ASSERT_EQ(planted.exitCode, 0) << planted.errors.toStdString();
    // The fixture's store was opened before the file was planted, so a new one has to read it.
    KXCoreMLModelCacheStore store;
    ASSERT_OK(store.open(mProduct));
    EXPECT_OK(resolve(makeDevice(true), nullptr, nullptr, &store));
    EXPECT_TRUE(QFileInfo::exists(victim + "/keep.txt"));
    EXPECT_TRUE(QFileInfo::exists(mSource));
    // The resolve also replaces the planted key, so that it can't come up again on the next run.
    EXPECT_EQ(readRecords(store.recordsURL())["record/v1/Sky/device=4318,8712/provider=QNNExecutionProvider"]
                  .toObject()["compileCacheKey"]
                  .toString(),
              kKey);
}

// Four threads resolve and record on one store while the last of them reopens it in rounds 0, 10,
// 20, 30 and 40. A reopen that read a half-written file, or dropped a record for good, would show
// up here.
TEST_F(ModelCacheStore, ConcurrentCallersKeepTheRecordsWhole)
{
    std::vector<std::thread> threads;
    for (int thread = 0; thread < 4; ++thread) {
        // The counter is captured by value because the loop goes on changing it while the threads
        // run.
        threads.emplace_back([&, thread] {
            const auto device = makeDevice(thread % 2 == 0);
            for (int round = 0; round < 50; ++round) {
                if (thread == 3 && round % 10 == 0) {
                    EXPECT_OK(mStore.open(mProduct));
                    continue;
                }
                CFURLPtr compiled;
                CFURLPtr runtime;
                mStore.resolveModelURLs(CFSTR("Sky"), source(), device, compiled, runtime);
                EXPECT_OK(mStore.recordLoadStatus(CFSTR("Sky"), source(), device, 0));
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // Read after the joins, when nobody writes any more. Even and odd threads use different
    // providers, which makes two records.
    EXPECT_EQ(readRecords(mStore.recordsURL()).size(), 2);
}

} // namespace
