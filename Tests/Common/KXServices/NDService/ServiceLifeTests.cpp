/*
 * Runs the settings service on real folders and a real store, and checks what remains after it is
 * paused, restarted, migrated, fed preset files or released with work still queued. The tests for
 * failed folders first block the global thread pool, so that the runnables of an ingest are sure
 * to run after the call has returned. That pool belongs to the whole process, so a test that
 * blocks it has to let it go and wait for it before ending. Tests that open the store a second
 * time stop or close the first user before they do.
 */
#include "Common/KXCoreEdit/Controllers/PCStackArchive.h"
#include "Common/KXCoreEdit/Controllers/PCStackSettings.h"
#include "Common/KXServices/NDService/KXNDReconciler.h"
#include "Common/KXServices/NDService/KXNDServiceLevelDB.h"
#include "Common/KXServices/NDService/KXNDServiceSidecarTools.h"
#include "Common/Utilities/IKXUserDataMigrationTools.h"
#include "Tests/Common/KXServices/NDService/NDServiceFixture.h"

#include "Platform/Foundation/CFDictionary.h"

#include <QDirIterator>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class ServiceLifeTest : public NDServiceFixture {
protected:
    /// A preset file of one preset, without a category, in `folder`.
    void writePresetFile(const QString& path, const QString& name)
    {
        // The name doubles as the settings bytes, so presets with different names also differ in
        // their data.
        auto preset = makeSettings(name.toUtf8());
        preset->setUsage(kKXNDUsagePreset);
        preset->setName(name);
        auto file = KXMakeShared<KXNDSettingsFile>();
        file->setType(KXNDSettingsFile::kTypePresetFile);
        file->setSetting(preset->uuid(), preset.get());
        KXNDServiceSidecarTools tools;
        int64_t written = 0;
        // A failed `ASSERT_OK` returns from this helper only. The test that called it goes on,
        // although it is marked as failed.
        ASSERT_OK(tools.writeSidecar(KXQtPath(path), file.get(), written));
    }
    int presetsNamed(const QString& name)
    {
        KXSharedPtrCpp<IKXNDServicePresetIterator> found;
        EXPECT_OK(service->searchPresets({.name = name, .usage = kKXNDUsagePreset}, found, nullptr));
        // A search that gives no iterator returns -1, so it can't pass for a search that found 0
        // presets.
        return found ? found->count() : -1;
    }
};

class Locations final : public IKXUserDataMigrationTools {
public:
    int pathForKey(const QString& key, KXQtPath& folder) override
    {
        // Keys that end in "Old" lead to the old folder and the others to the new one, so the
        // tests need not know the exact keys that the migration asks for.
        folder = KXQtPath(key.endsWith("Old") ? oldFolder : newFolder, true);
        return kKXNoError;
    }
    // The value is left as the caller had it, and success is reported.
    int valueForKey(const QString&, QString&) override { return kKXNoError; }
    QString oldFolder;
    QString newFolder;
};

} // namespace

TEST_F(ServiceLifeTest, ASecondInitializeReplacesTheModelAndItsStore)
{
    const QString guid = addPhoto("a.jpg");
    ASSERT_OK(service->setSettingForPhoto(guid, kTestType, makeSettings("kept").get(), false, true, {}));
    // The first model's store would lock the second out if it stayed open.
    ASSERT_OK(start());
    QString read = guid;
    KXSharedPtrCpp<KXNDPresetWrapper> record;
    ASSERT_OK(service->getSettingForPhotoCopy2(read, record, kTestType, false, true));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->data()->toQByteArray(), "kept");
}

TEST_F(ServiceLifeTest, PausesNestAndOnlyTheLastResumeOpensTheStore)
{
    // Two pauses need two resumes: after the first resume one pause is still open, so the store
    // stays closed, and the second one opens it.
    ASSERT_OK(service->pause());
    ASSERT_OK(service->pause());
    ASSERT_OK(service->resume());
    EXPECT_TRUE(service->isPaused());
    bool exists = false;
    // The result of the call is what counts here, not `exists`: a paused service has to report an
    // error, and once it runs the same question succeeds.
    EXPECT_NE(service->presetExists("db5b11b7-4fe4-4c9b-a65e-a0961d1b462f", exists), kKXNoError);
    ASSERT_OK(service->resume());
    EXPECT_FALSE(service->isPaused());
    EXPECT_OK(service->presetExists("db5b11b7-4fe4-4c9b-a65e-a0961d1b462f", exists));
    // Resuming a service that is already running is no error.
    EXPECT_OK(service->resume());

    // A resume too many leaves the count where it is, so the next pause still closes the store.
    ASSERT_OK(service->pause());
    EXPECT_TRUE(service->isPaused());
    EXPECT_NE(service->presetExists("db5b11b7-4fe4-4c9b-a65e-a0961d1b462f", exists), kKXNoError);
    ASSERT_OK(service->resume());
}

TEST_F(ServiceLifeTest, IngestTakesOnlyPresetFilesAndMakesOneUnknownCategory)
{
    for (int i = 0; i < 40; ++i)
        writePresetFile(userPresets() + QStringLiteral("/p%1.kxp").arg(i), QStringLiteral("P%1").arg(i));
    // The content is a valid preset file, so only the name can keep it out: it contains ".kxp" but
    // does not end with it.
    writePresetFile(userPresets() + "/old.kxp.bak", "Backup");
    ASSERT_OK(service->ingestPresets(false));
    EXPECT_EQ(presetsNamed("P7"), 1);
    EXPECT_EQ(presetsNamed("Backup"), 0);

    // The same uuids again, newer: each goes into the one "Unknown" category, whichever runnable makes it.
    for (QDirIterator it(userPresets(), {"p*.kxp"}, QDir::Files); it.hasNext();) {
        const QString path = it.next();
        KXNDServiceSidecarTools tools;
        KXSharedPtrCpp<KXNDSettingsFile> file;
        ASSERT_OK(tools.readSidecar(KXQtPath(path), file.out()));
        // `writePresetFile` puts one preset in each file, so the first setting is the whole file.
        // The uuid stays the same and only the version goes up.
        file->settings().front()->setPresetVersion(2);
        int64_t written = 0;
        ASSERT_OK(tools.writeSidecar(KXQtPath(path), file.get(), written));
    }
    QThread::msleep(2100);
    ASSERT_OK(service->ingestPresets(false));
    KXSharedPtrCpp<IKXNDServiceCategoryIterator> categories;
    ASSERT_OK(service->categoriesByTypeCopy("User", categories));
    // Forty files without a category are taken in by runnables that may overlap. If two of them
    // each made the category, this count would be 2.
    int unknown = 0;
    KXNDPresetCategory* category = nullptr;
    while (categories->next(&category))
        unknown += category->name() == "Unknown" ? 1 : 0;
    EXPECT_EQ(unknown, 1);
}

namespace {

/// Keeps every message kind that the settings bus delivers.
class KindRecorder final : public KXNDService::Listener {
public:
    void message(const std::vector<KXNDServiceMsg>& messages) override
    {
        // The lock is held for the whole batch, so `count` sees either none of its messages or all
        // of them.
        const std::lock_guard lock(mMutex);
        for (const KXNDServiceMsg& message : messages)
            mKinds.push_back(message.kind);
    }
    int count(uint32_t kind) const
    {
        const std::lock_guard lock(mMutex);
        return int(std::count(mKinds.begin(), mKinds.end(), kind));
    }

private:
    // Mutable, so that the const `count` can lock it.
    mutable std::mutex mMutex;
    std::vector<uint32_t> mKinds; // Guarded by `mMutex`.
};

/// A factory folder of presets, and a user preset "folder" that is a file.
class FailedFolderIngestTest : public ServiceLifeTest {
protected:
    void customize(KXNDServiceParams* params) override
    {
        // Both places are made on disk before they are given to the parameters. The factory folder
        // is good and holds 40 presets; the user location is a plain file, for which the tests
        // below expect `kKXErrBadParam`.
        QDir().mkpath(factoryPresets());
        for (int i = 0; i < kFactoryPresets; ++i)
            writePresetFile(factoryPresets() + QStringLiteral("/f%1.kxp").arg(i), QStringLiteral("F%1").arg(i));
        writeFile(mFolder.path() + "/not-a-folder", "bytes");
        params->setFactoryPresetFileLocation(KXQtPath(factoryPresets(), true));
        params->setUserPresetFileLocation(KXQtPath(mFolder.path() + "/not-a-folder", false));
    }
    QString factoryPresets() const { return mFolder.path() + "/factory"; }
    static constexpr int kFactoryPresets = 40;
};

} // namespace

TEST_F(FailedFolderIngestTest, AFailedFolderReturnsAtOnceAndTheFilesItStartedStillGoIn)
{
    const auto recorder = KXMakeShared<KindRecorder>();
    service->addListener(recorder.get());
    // Every thread of the pool is held, so that the factory folder's files are still queued when the user folder fails
    // and the call returns: they run only after it, and still reach the store.
    QThreadPool* pool = QThreadPool::globalInstance();
    // The mutex guards `holding`, the number of pool threads now blocked, and `release`, which
    // lets them go. One condition variable announces changes to both, so each wait tests its own
    // condition.
    std::mutex mutex;
    std::condition_variable changed;
    int holding = 0;
    bool release = false;
    for (int i = 0; i < pool->maxThreadCount(); ++i)
        pool->start([&] {
            std::unique_lock lock(mutex);
            ++holding;
            changed.notify_all();
            // Waiting gives up the mutex, which lets the next task come in and count itself. The
            // condition is tested again on each wake, as a wake can come from another task's
            // notice.
            changed.wait(lock, [&] { return release; });
            --holding;
            changed.notify_all();
        });
    {
        std::unique_lock lock(mutex);
        // Ingesting starts only when each thread has counted itself as blocked. A thread still
        // free could run some of the files during the call, and the test would no longer show what
        // happens after it.
        changed.wait(lock, [&] { return holding == pool->maxThreadCount(); });
    }
    // The call has to return while no pool thread can work. An ingest that waited here for the
    // files it had queued would never come back.
    EXPECT_EQ(service->ingestPresets(false), kKXErrBadParam);
    {
        // The pool's threads use this frame's lock until they let go of it.
        std::unique_lock lock(mutex);
        release = true;
        changed.notify_all();
        changed.wait(lock, [&] { return holding == 0; });
    }
    // The queued files run only now, so the presets can't be searched for until the pool is idle.
    pool->waitForDone();
    for (int i = 0; i < kFactoryPresets; ++i)
        EXPECT_EQ(presetsNamed(QStringLiteral("F%1").arg(i)), 1) << i;
    // Flushed before counting, so that messages still waiting are not missed. The saved presets
    // are announced one way or another, but the message for a finished ingest must not appear,
    // since the call failed.
    service->flushMessages();
    EXPECT_GT(recorder->count(KXNDServiceMsg::kKXNDMsgPresetSaved), 0) << "the factory folder announces its presets";
    EXPECT_EQ(recorder->count(KXNDServiceMsg::kKXNDMsgPresetsIngested), 0);
    service->removeListener(recorder.get());
}

namespace {

/// Holds every thread of the global pool until `release`, so that the runnables a call starts run only after it.
class PoolHold {
public:
    // Returns only once each pool thread is blocked in one of these tasks. With a pool of 8
    // threads, 8 tasks are started and the wait ends when `mHolding` reaches 8.
    PoolHold()
    {
        QThreadPool* pool = QThreadPool::globalInstance();
        for (int i = 0; i < pool->maxThreadCount(); ++i)
            pool->start([this] {
                std::unique_lock lock(mMutex);
                ++mHolding;
                mChanged.notify_all();
                mChanged.wait(lock, [&] { return mReleased; });
                --mHolding;
                mChanged.notify_all();
            });
        std::unique_lock lock(mMutex);
        mChanged.wait(lock, [&] { return mHolding == pool->maxThreadCount(); });
    }
    // Covers a test that leaves before its own `release`, which would otherwise keep the global
    // pool blocked for the tests that follow. After an explicit `release` this one finds the count
    // at 0 and returns at once.
    ~PoolHold() { release(); }
    void release()
    {
        std::unique_lock lock(mMutex);
        mReleased = true;
        mChanged.notify_all();
        // The tasks use this object's mutex and counters, so it must not go away before the last
        // of them has counted itself out.
        mChanged.wait(lock, [&] { return mHolding == 0; });
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    int mHolding = 0;       // Guarded by `mMutex`.
    bool mReleased = false; // Guarded by `mMutex`.
};

/// Runs `ingestPresets` on a thread of its own whose stack is unmapped once the thread has ended, so that anything
/// of the call's frame used after the call returned faults.
int ingestOnAStackThatIsThenUnmapped(KXNDService* service)
{
    // 8 shifted left by 20 bits is 8,388,608 bytes, or 8 MiB.
    constexpr size_t kStackSize = size_t(8) << 20;
    // The stack is mapped here because one that the thread library provides may be kept for reuse
    // and stay mapped after its thread ends. A late use of the frame would then go unnoticed.
    void* stack = ::mmap(nullptr, kStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED)
        return kKXErrMemory;
    struct Call {
        KXNDService* service;
        // Starts as a failure other than the one the test expects, so a thread that could not be
        // created does not pass for an ingest that returned `kKXErrBadParam`.
        int result;
    } call {service, kKXErrFailed};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstack(&attributes, stack, kStackSize);
    pthread_t thread;
    // Without captures the lambda converts to the plain function pointer that `pthread_create`
    // takes. What it needs comes through `call`, which lives on the caller's stack and so can
    // still be read after the other stack is unmapped.
    const auto body = [](void* argument) -> void* {
        auto* call = static_cast<Call*>(argument);
        call->result = call->service->ingestPresets(false);
        return nullptr;
    };
    // The join has to come before the unmapping: the thread runs on that memory until it ends, and
    // `result` is complete only then.
    if (pthread_create(&thread, &attributes, body, &call) == 0)
        pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    ::munmap(stack, kStackSize);
    return call.result;
}

} // namespace

TEST_F(FailedFolderIngestTest, TheFilesAFailedCallStartedNeedNothingOfItsFrame)
{
    // The order is the test: block the pool, let the call fail, unmap its stack, and only then let
    // the queued files run. One that still pointed into the frame would fault.
    PoolHold hold;
    EXPECT_EQ(ingestOnAStackThatIsThenUnmapped(service.get()), kKXErrBadParam);
    hold.release();
    QThreadPool::globalInstance()->waitForDone();
    for (int i = 0; i < kFactoryPresets; ++i)
        EXPECT_EQ(presetsNamed(QStringLiteral("F%1").arg(i)), 1) << i;
}

TEST_F(FailedFolderIngestTest, TheFilesAFailedCallStartedOutliveTheHostsReleaseOfTheService)
{
    // Declared first and released last, so the queued files can't start until the service has been
    // stopped and memory of its size has been overwritten.
    PoolHold hold;
    EXPECT_EQ(service->ingestPresets(false), kKXErrBadParam);
    // The host shuts the service down and lets it go while the files are still queued; the memory a released service
    // held is handed out again and overwritten at once.
    stop();
    std::vector<std::unique_ptr<char[]>> reused;
    for (int i = 0; i < 64; ++i) {
        // The blocks have the size of the service, which makes it likely that one of them lands
        // where it was. They are kept in `reused`, so the allocator can't hand out the same block
        // each time.
        reused.emplace_back(new char[sizeof(KXNDService)]);
        std::memset(reused.back().get(), 0xA5, sizeof(KXNDService));
    }
    // Nothing is searched for afterwards, as the service is gone. The test passes when the queued
    // files run to their end without a crash.
    hold.release();
    QThreadPool::globalInstance()->waitForDone();
}

namespace {

/// A host whose sidecar-update dialog asks for every sidecar taken in to be written again.
class RewritingHostTest : public ServiceLifeTest {
protected:
    void customize(KXNDServiceParams* params) override
    {
        // Sets both answers and agrees at once, so `updateFromSidecar` never waits for a person.
        params->setSidecarUpdateDialog([](const KXQtPath&, bool& rewrite, bool& apply) {
            rewrite = true;
            apply = true;
            return true;
        });
    }
};

} // namespace

TEST_F(RewritingHostTest, ARewriteTheHostAsksForIsWrittenInTheBackground)
{
    const QString guid = addPhoto("a.jpg");
    ASSERT_OK(service->setSettingForPhoto(guid, kTestType, makeSettings("first").get(), false, true, {}));
    // A key that no writer of the service puts there: the queued rewrite takes it away.
    QJsonObject sidecar = readJson(photo("a.vyn"));
    sidecar.insert("foreign", 1);
    writeFile(photo("a.vyn"), QJsonDocument(sidecar).toJson(QJsonDocument::Compact));
    bool agreed = false;
    ASSERT_OK(service->updateFromSidecar(KXQtPath(photo("a.vyn")), agreed));
    // The rewrite happens after the call has returned, so the file is polled rather than read
    // once.
    EXPECT_TRUE(waitUntil([&] { return !readJson(photo("a.vyn")).contains("foreign"); }));
    // A missing key alone would also fit a file that is empty or can't be parsed. Finding the
    // photo's entry shows that a whole sidecar was written.
    EXPECT_TRUE(readJson(photo("a.vyn")).value("photos").toObject().contains(guid));
    // The fixture shuts the service down at once, while the writer may still be recording that write in the store.
}

TEST_F(ServiceLifeTest, PhotosWhoseNamesDifferInCaseAreTwoPhotosWithTwoSidecars)
{
    // The two names can stand side by side only in a file system that tells upper and lower case
    // apart, so the test needs one.
    const QString upper = addPhoto("IMG_1.JPG");
    const QString lower = addPhoto("img_1.jpg");
    ASSERT_OK(service->setSettingForPhoto(upper, kTestType, makeSettings("upper").get(), false, true, {}));
    ASSERT_OK(service->setSettingForPhoto(lower, kTestType, makeSettings("lower").get(), false, true, {}));
    EXPECT_TRUE(readJson(photo("IMG_1.vyn")).value("photos").toObject().contains(upper));
    EXPECT_TRUE(readJson(photo("img_1.vyn")).value("photos").toObject().contains(lower));

    // Renaming a third photo in case only moves its entry to its new sidecar; nothing is renamed onto another file.
    const QString moved = addPhoto("Img_2.jpg");
    ASSERT_OK(service->setSettingForPhoto(moved, kTestType, makeSettings("moved").get(), false, true, {}));
    // The new sidecar name is taken beforehand by a copy of another photo's sidecar, which holds
    // the entry of `upper`. The move must add to that file instead of replacing it.
    writeFile(photo("img_2.vyn"), readFile(photo("IMG_1.vyn")));
    const QByteArray occupant = readFile(photo("img_2.vyn"));
    // The photo file is renamed and the catalog given the new path under the same guid before the
    // service is told, so file, catalog and call agree on where the photo is.
    QFile::rename(photo("Img_2.jpg"), photo("img_2.jpg"));
    catalog->removePhoto(moved);
    catalog->addPhoto(photo("img_2.jpg"), moved);
    ASSERT_OK(service->updatePath(moved, KXQtPath(photo("Img_2.jpg")), KXQtPath(photo("img_2.jpg"))));
    const QJsonObject merged = readJson(photo("img_2.vyn")).value("photos").toObject();
    EXPECT_TRUE(merged.contains(moved));
    EXPECT_TRUE(merged.contains(upper)) << "the entries that were there stay";
    // The old sidecar held only the moved photo's entry, so it has to go once that entry has left.
    EXPECT_FALSE(QFileInfo::exists(photo("Img_2.vyn")));
    EXPECT_NE(readFile(photo("img_2.vyn")), occupant);
}

TEST_F(ServiceLifeTest, MigrationCopiesBesideAndRenamesIntoPlace)
{
    Locations locations;
    locations.oldFolder = mFolder.path() + "/old";
    locations.newFolder = mFolder.path() + "/new/ND";
    // One small file stands for a store here: the migration is checked by the file's presence and
    // bytes, and no store is opened on it.
    writeFile(locations.oldFolder + "/Core/CURRENT", "MANIFEST-000001\n");
    bool need = false;
    ASSERT_OK(KXNDService::checkNeedToMigrateUserData(&locations, need));
    EXPECT_TRUE(need);
    ASSERT_OK(KXNDService::migrateUserData(&locations));
    EXPECT_EQ(readFile(locations.newFolder + "/Core/CURRENT"), "MANIFEST-000001\n");
    // The copy is made beside the target and then renamed, so a leftover working folder would show
    // up here as a second entry next to "ND".
    EXPECT_EQ(QDir(mFolder.path() + "/new").entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList {"ND"});
    ASSERT_OK(KXNDService::checkNeedToMigrateUserData(&locations, need));
    EXPECT_FALSE(need);
}

// A migration killed part-way leaves nothing at the new location: the next start migrates again, in whole.
TEST_F(ServiceLifeTest, AMigrationCutShortLeavesNoHalfStoreToBeTakenAsMigrated)
{
    Locations locations;
    locations.oldFolder = mFolder.path() + "/old";
    locations.newFolder = mFolder.path() + "/new/ND";
    // 2000 files of 16 KiB come to about 31 MiB, enough to leave time to kill the copy between its
    // 50th file and its last.
    constexpr int kFiles = 2000;
    const QByteArray block(16 * 1024, 'x');
    for (int index = 0; index < kFiles; ++index)
        writeFile(locations.oldFolder + QStringLiteral("/Core/%1.ldb").arg(index, 6, 10, QChar('0')), block);

    // The copy runs in a child process because a thread can't be killed part-way without taking
    // the test with it. The child leaves through `_exit`, which skips the destructors and exit
    // handlers it shares with the parent, such as the fixture's cleanup of the folder.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(KXNDService::migrateUserData(&locations) == kKXNoError ? 0 : 1);
    // Killed once some files are copied, wherever the copy goes.
    const auto copied = [&] {
        // Counts files at any depth under "new", so a copy in progress is seen whether it is
        // written at the target or beside it.
        int count = 0;
        for (QDirIterator it(mFolder.path() + "/new", QDir::Files, QDirIterator::Subdirectories); it.hasNext();
             it.next())
            ++count;
        return count;
    };
    int seen = 0;
    int status = 0;
    // `waitpid` with `WNOHANG` gives 0 while the child runs, so the loop ends when 50 files are
    // there or when the child has ended by itself, and can't spin for ever on a child that failed
    // early.
    while ((seen = copied()) < 50 && waitpid(child, &status, WNOHANG) == 0) {}
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    // True only if a signal ended the child. A copy that finished first fails the test here, since
    // nothing would have been cut short.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the copy ended before it could be cut short";
    ASSERT_LT(copied(), kFiles);

    bool need = false;
    ASSERT_OK(KXNDService::checkNeedToMigrateUserData(&locations, need));
    EXPECT_TRUE(need) << "a half copy stands at the new location";
    // The second migration meets whatever the killed one left behind and still has to deliver the
    // full 2000 files.
    ASSERT_OK(KXNDService::migrateUserData(&locations));
    EXPECT_EQ(QDir(locations.newFolder + "/Core").entryList(QDir::Files).size(), kFiles);
}

TEST(Reconciler, OnlyAPlainNameStandsForAFileOfTheSidecarsFolder)
{
    EXPECT_TRUE(KXNDReconciler::isPlainName("IMG_1.CR2"));
    // The refused names are the empty one, the two dot entries and those with a slash. Joined to
    // the sidecar's folder, they would name the folder itself or something that is not directly in
    // it.
    for (const char* name : {"", ".", "..", "../a.jpg", "sub/a.jpg", "/etc/passwd"})
        EXPECT_FALSE(KXNDReconciler::isPlainName(name)) << name;
}

TEST(PhotoSettingsSummary, ARecordHasSettingsWhenItsArchiveHoldsMoreThanTheDefaults)
{
    // Packs stack settings into a record the way a photo holds them. `KXAdoptC` takes over the
    // archive that `createDocArchive` hands out through its last argument.
    const auto archiveOf = [](const PCStackSettings& settings) {
        CFDataRef archive = nullptr;
        const CFMutableDictionaryPtr info = CFDictionary::make();
        EXPECT_OK(PCStackArchive().createDocArchive(settings, false, info.get(), nullptr, archive));
        auto record = KXMakeShared<KXNDPresetWrapper>();
        record->setData(KXAdoptC(archive).get(), false);
        return record;
    };
    PCStackSettings developed;
    developed.setDevelop(true);
    EXPECT_TRUE(KXNDService::hasPhotoSettings(archiveOf(developed).get()));
    // The record does have an archive here, one of untouched defaults, so having data is not
    // enough to count as having settings. A null record counts as having none.
    EXPECT_FALSE(KXNDService::hasPhotoSettings(archiveOf(PCStackSettings()).get()));
    EXPECT_FALSE(KXNDService::hasPhotoSettings(nullptr));
    PCStackSettings summary;
    summary.setDevelop(true);
    summary.setSky(true);
    // Two features switched on give two bits, 1 | 512 = 513, and no other bit may be set.
    EXPECT_EQ(KXNDService::stackSettingsToBitfield(summary), 1u | 512u);
}

TEST_F(ServiceLifeTest, TheSlimServiceReadsAPhotosSettingsFromAnExistingStoreOnly)
{
    const QString guid = addPhoto("a.jpg");
    ASSERT_OK(service->setSettingForPhoto(guid, kTestType, makeSettings("slim").get(), false, true, {}));
    // The service is stopped first because an open store locks out a second one, and the slim
    // service opens the same folder.
    stop();
    auto params = KXMakeShared<KXNDServiceParams>();
    params->setDatabaseLocation(KXQtPath(mFolder.path() + "/db", true));
    KXNDSlimService slim;
    ASSERT_OK(slim.open(params.get()));
    const auto record = KXAdopt(slim.getGuid(guid));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->data()->toQByteArray(), "slim");
    // The photo is in the catalog but was never given settings, so the lookup gives null rather
    // than an empty record.
    EXPECT_FALSE(KXAdopt(slim.getGuid(addPhoto("b.jpg"))));

    params->setDatabaseLocation(KXQtPath(mFolder.path() + "/none", true));
    KXNDSlimService missing;
    // Opening a place with no store has to fail and leave the disk as it was: the folder must not
    // be created as a side effect.
    EXPECT_EQ(missing.open(params.get()), kKXErrFileNotFound);
    EXPECT_FALSE(QFileInfo::exists(mFolder.path() + "/none"));
}

TEST(SlimService, ThePhotosRecordIsTheOneOfTheLastTypeInTheStoresOrder)
{
    QTemporaryDir folder;
    const QString guid = QStringLiteral("photo-1");
    {
        // Each block closes its store before the next opens the same folder. The store is placed
        // in "Core", while the slim service below is given the folder above it.
        KXNDServiceLevelDB store;
        ASSERT_OK(store.open(KXQtPath(folder.path() + "/Core", true)));
        for (const char* type : {"KXPluginA", "KXPluginB"}) {
            // The type's name is also the settings bytes, so the bytes read back tell which type's
            // record was picked.
            auto record = makeSettings(type);
            record->setPluginID({type});
            ASSERT_OK(store.setSettingForPhoto(guid, type, record.get()));
        }
        ASSERT_OK(store.close());
    }
    // Opens a new slim service for each read, so it sees the store as it is at that moment and
    // lets go of it on return. "none" marks a null record, which sets it apart from a record with
    // empty data.
    const auto slimRead = [&]() -> QByteArray {
        auto params = KXMakeShared<KXNDServiceParams>();
        params->setDatabaseLocation(KXQtPath(folder.path(), true));
        KXNDSlimService slim;
        EXPECT_OK(slim.open(params.get()));
        const auto record = KXAdopt(slim.getGuid(guid));
        return record ? record->data()->toQByteArray() : QByteArray("none");
    };
    QList<std::string> types;
    {
        KXNDServiceLevelDB store;
        ASSERT_OK(store.open(KXQtPath(folder.path() + "/Core", true)));
        // The order is asked of the store instead of assumed from the order of writing, as the
        // expected record is the last in this list.
        ASSERT_OK(store.getSettingTypesForPhoto(guid, types));
        ASSERT_OK(store.close());
    }
    ASSERT_EQ(types.size(), 2);
    EXPECT_EQ(slimRead(), QByteArray::fromStdString(types.last()));

    // The last type's record can't be read (its metadata is no longer JSON): no earlier type's record stands in.
    {
        KXNDServiceLevelDB store;
        ASSERT_OK(store.open(KXQtPath(folder.path() + "/Core", true)));
        std::string uuid;
        ASSERT_OK(store.getSettingUuid(guid.toStdString(), types.last(), uuid));
        // The metadata is stored under "M_" and the uuid, and only that entry is overwritten. The
        // read that follows confirms that the record has become unreadable before the slim service
        // is tried on it.
        ASSERT_OK(store.setSettingUuid(QString::fromStdString("M_" + uuid), "", "not json"));
        KXSharedPtrCpp<KXNDPresetWrapper> unreadable;
        ASSERT_NE(store.getPresetCopy(uuid, unreadable.out()), kKXNoError);
        ASSERT_OK(store.close());
    }
    EXPECT_EQ(slimRead(), "none");
}

TEST_F(ServiceLifeTest, ThreadsEditingPhotosThatShareSidecarsLeaveEveryEditInStoreAndSidecar)
{
    // The list comes out as p0.jpg, p0.cr2, p1.jpg, p1.cr2, p2.jpg, p2.cr2. Photos 2n and 2n + 1
    // share the sidecar pn.vyn.
    QList<QString> photos;
    for (int i = 0; i < 3; ++i) {
        photos.append(addPhoto(QStringLiteral("p%1.jpg").arg(i)));
        photos.append(addPhoto(QStringLiteral("p%1.cr2").arg(i)));
    }
    // Each photo has one writer, which notes its last edit that the service took.
    std::vector<QByteArray> last(size_t(photos.size()));
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                // Steps of 3 give thread 0 the photos 0 and 3, thread 1 the photos 1 and 4, and
                // thread 2 the photos 2 and 5. The two photos of each sidecar thus have different
                // writers, while each slot of `last` has only one and needs no lock.
                for (int i = t; i < photos.size(); i += 3) {
                    // The bytes name the photo and the round, such as "3:7", so a lost edit or one
                    // that landed on another photo can be told from the value.
                    const QByteArray bytes = QByteArray::number(i) + ":" + QByteArray::number(round);
                    if (service->setSettingForPhoto(photos[i], kTestType, makeSettings(bytes).get(), false, true, {})
                        == kKXNoError)
                        last[size_t(i)] = bytes;
                    // Reads a photo that another thread writes. The result is ignored, because the
                    // store may be paused or the photo may have no settings yet; the read is there
                    // to add contention.
                    QString guid = photos[(i + 1) % photos.size()];
                    KXSharedPtrCpp<KXNDPresetWrapper> record;
                    service->getSettingForPhotoCopy2(guid, record, kTestType, false, true);
                }
            }
        });
    }
    // A call that meets the paused store fails; it is no edit.
    for (int pauses = 0; pauses < 5; ++pauses) {
        EXPECT_OK(service->pause());
        EXPECT_OK(service->resume());
    }
    for (std::thread& thread : threads)
        thread.join();
    // Restarting makes the reads below come from the reopened store and not from what the running
    // service kept in memory.
    stop();
    ASSERT_OK(start());
    for (int i = 0; i < photos.size(); ++i) {
        // A photo whose edits all met a paused store has no expected value to compare.
        if (last[size_t(i)].isEmpty())
            continue;
        QString guid = photos[i];
        KXSharedPtrCpp<KXNDPresetWrapper> record;
        ASSERT_OK(service->getSettingForPhotoCopy2(guid, record, kTestType, false, true));
        ASSERT_TRUE(record) << i;
        EXPECT_EQ(record->data()->toQByteArray(), last[size_t(i)]) << i;
    }
    for (int i = 0; i < photos.size(); ++i) {
        // Dividing by 2 undoes the pairing: photos 4 and 5 both lead to p2.vyn.
        const QJsonObject sidecar = readJson(photo(QStringLiteral("p%1.vyn").arg(i / 2)));
        // A sidecar lists both photos of its name. A thread can run all its rounds inside the pauses, and a name whose
        // photos took no edit has no sidecar.
        const int pair = i - i % 2;
        const bool edited = !last[size_t(pair)].isEmpty() || !last[size_t(pair + 1)].isEmpty();
        EXPECT_EQ(sidecar.value("photos").toObject().size(), edited ? 2 : 0) << i;
        // The sidecar is read in two steps: the photo's entry gives the uuid for the type, and
        // that uuid leads to the record in the top-level "settings", whose data is held as base64.
        // A missing level gives an empty value, so the comparison fails instead of crashing.
        const QString uuid = sidecar.value("photos")
                                 .toObject()
                                 .value(photos[i])
                                 .toObject()
                                 .value("settings")
                                 .toObject()
                                 .value(QString::fromStdString(kTestType))
                                 .toString();
        const QString data = sidecar.value("settings").toObject().value(uuid).toObject().value("data").toString();
        if (!last[size_t(i)].isEmpty())
            EXPECT_EQ(QByteArray::fromBase64(data.toLatin1()), last[size_t(i)]) << i;
    }
}
