/*
 * Tests how folders on disk are listed: what is found, which clients hear of it and in what order,
 * and how a listing that fails, is cut short or is cancelled reports that. The fixture writes
 * small files into a temporary folder, builds a request for it and runs the listing to its end
 * through `list`, with two recording clients. The last test goes through a controller instead,
 * where the listing runs in the background and the test waits for its client to hear the end.
 */
#include "Common/KXServices/ExploreService/Sources/KXExploreDataSourceController.h"
#include "Common/KXServices/ExploreService/Sources/KXExploreDataSourceFileSystem.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreParams.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXProgress.h"
#include "Tests/Support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <condition_variable>
#include <dirent.h>
#include <linux/capability.h>
#include <set>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

/// Records what a listing handed it.
class RecordingClient : public IKXExploreDataSourceResultClient {
public:
    void notifyStart(KXExploreDataSourceParams*, KXExploreDataSourceResultContext&) override
    {
        calls.push_back("start");
    }
    void peekResults(KXExploreDataSourceResults*, KXExploreDataSourceParams*,
                     KXExploreDataSourceResultContext&) override
    {
        calls.push_back("peek");
    }
    void newResultsAvailable(KXExploreDataSourceParams*, IKXExploreToolsForResultClient*,
                             KXExploreDataSourceResults* results, const std::function<int()>&,
                             KXExploreDataSourceResultContext&) override
    {
        calls.push_back("results");
        // Each delivery replaces the one before, while `calls` grows, so `seen` holds the last
        // batch only. There is no lock, as these listings run on the test's own thread.
        seen = results->getResults();
    }
    void noMoreResults(const long&, const KXExploreDSJobState& state, KXExploreDataSourceParams*) override
    {
        calls.push_back("end");
        endState = state;
    }

    std::vector<std::string> calls;
    std::vector<KXExploreDSPathResult> seen;
    // Starts at a state other than finished, so a listing that never reports its end can't pass
    // for a finished one.
    KXExploreDSJobState endState = kKXExploreDSJobNotStarted;
};

/// A first client that keeps a small catalog of photos by folder, as the reconciler does: when it sees a folder it
/// takes a sub-folder that has left the disk, with another one come in its place, for that one renamed, and gives its
/// photos the new name; a folder it sees that it has no photos for, it adds with the photos listed.
class RenamingClient : public IKXExploreDataSourceResultClient {
public:
    void newResultsAvailable(KXExploreDataSourceParams* params, IKXExploreToolsForResultClient*,
                             KXExploreDataSourceResults* results, const std::function<int()>&,
                             KXExploreDataSourceResultContext&) override
    {
        const QString folder = params->getCurrentUri().path();
        std::unique_lock lock(mutex);
        // True for the parent of the renamed folder: for "/t/before" the section without its last
        // part is "/t".
        if (folder == renamedFrom.section('/', 0, -2)) {
            // Whatever the listing of the folder inside might do while this one is seen, it has time to do now.
            changed.wait_for(lock, std::chrono::milliseconds(500), [&] { return seen.count(renamedTo); });
            bool inPlace = false;
            for (const auto& record : results->getResults())
                inPlace |= record.exists && record.path.path() == renamedTo;
            // The photos move only if this listing shows the new folder on disk; otherwise the
            // catalog stays as it was.
            if (inPlace) {
                for (auto& photo : catalog) {
                    if (photo.first == renamedFrom)
                        photo.first = renamedTo;
                }
            }
        } else {
            bool known = false;
            for (const auto& photo : catalog)
                known |= photo.first == folder;
            // A folder that already has photos is left alone. After the rename the new name is
            // known, so its own listing adds nothing; before it, the same photos would be added a
            // second time.
            if (!known) {
                for (const auto& record : results->getResults()) {
                    if (record.exists && !record.path.isFolder())
                        catalog.emplace_back(folder, record.path.filename());
                }
            }
        }
        seen.insert(folder);
        changed.notify_all();
    }
    void noMoreResults(const long&, const KXExploreDSJobState&, KXExploreDataSourceParams*) override
    {
        std::lock_guard lock(mutex);
        ended = true;
        changed.notify_all();
    }

    QString renamedFrom;
    QString renamedTo;
    // Guards `catalog`, `seen` and `ended`, which jobs on other threads change. The test fills the
    // names and the catalog before it starts the listing, and so without the lock.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<QString, QString>> catalog;
    std::set<QString> seen;
    bool ended = false;
};

/// Takes from the calling thread, while it lives, the rights by which an administrator reads any folder whatever its
/// permissions, so that a folder without permissions can't be read on this thread by anybody.
class WithoutReadingRights {
public:
    // If either system call fails, `mReduced` stays false and the thread keeps its rights, so a
    // test has to check that the folder is really closed to it.
    WithoutReadingRights()
    {
        __user_cap_header_struct header {_LINUX_CAPABILITY_VERSION_3, 0};
        if (syscall(SYS_capget, &header, mSaved) != 0)
            return;
        __user_cap_data_struct reduced[2] {mSaved[0], mSaved[1]};
        // Both bits lie in the first of the two 32-bit words. Only the effective set is cut; the
        // permitted set keeps the rights, which lets the destructor raise them again.
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        header = {_LINUX_CAPABILITY_VERSION_3, 0};
        mReduced = syscall(SYS_capset, &header, reduced) == 0;
    }
    ~WithoutReadingRights()
    {
        __user_cap_header_struct header {_LINUX_CAPABILITY_VERSION_3, 0};
        // Capabilities belong to a thread, so the object must be destroyed on the thread that made
        // it.
        if (mReduced)
            syscall(SYS_capset, &header, mSaved);
    }
    // A copy would give the rights back at its own end, while the first object still lives.
    WithoutReadingRights(const WithoutReadingRights&) = delete;
    WithoutReadingRights& operator=(const WithoutReadingRights&) = delete;

private:
    __user_cap_data_struct mSaved[2] {};
    bool mReduced = false;
};

// Tries to open the folder instead of reading its permission bits, as the bits don't tell whether
// they bind this thread.
bool canOpenFolder(const QString& path)
{
    DIR* folder = opendir(QFile::encodeName(path).constData());
    if (folder)
        closedir(folder);
    return folder != nullptr;
}

class FileSystemSource : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mFolder.isValid());
        // With these extensions the listing attaches such files to photos as sidecars and doesn't
        // list them on their own.
        KXExploreParams::globalInstance()->addParamList(KXExploreParams::kMetadataFileExtensions,
                                                        QStringList {"xmp", "vynx"});
    }

    QString root() const { return mFolder.path(); }
    void touch(const QString& relative) { writeFile(root() + "/" + relative, "x"); }

    KXSharedPtrCpp<KXExploreDataSourceParams> request(const QString& folder, bool recursive)
    {
        // `adopt` takes over the reference that the factory hands out, so the request goes when
        // the test's pointer does.
        return KXSharedPtrCpp<KXExploreDataSourceParams>::adopt(
            KXExploreDataSourceParams::createJobParams(KXQtPath(folder, true), false, recursive));
    }

    // Runs one listing to its end and gives its status. `found` is replaced only if results come
    // back; after a refusal or failure without results it keeps what it held before.
    int list(KXExploreDataSourceParams* params, std::vector<KXExploreDSPathResult>& found)
    {
        KXExploreDataSourceResults* results = nullptr;
        KXExploreDataSourceContext* context = nullptr;
        // The empty entry in the middle checks that a missing client is passed over and the one
        // after it is still served.
        const std::vector<DSClientInfo> clients {{mFirst.get(), nullptr}, {nullptr, nullptr}, {mSecond.get(), nullptr}};
        const int status = mSource->getContentsTop(params, clients, results, context);
        EXPECT_EQ(context, nullptr);
        if (results) {
            // Copied before the release, so the records outlive the results object.
            found = results->getResults();
            results->Release();
        }
        return status;
    }

    static std::set<QString> existingPaths(const std::vector<KXExploreDSPathResult>& records)
    {
        std::set<QString> paths;
        for (const auto& record : records) {
            // The first client is also handed folders marked as not existing, the chain above the
            // listing; those are no finds.
            if (record.exists)
                paths.insert(record.path.path());
        }
        return paths;
    }

    QTemporaryDir mFolder;
    KXSharedPtrCpp<KXExploreDataSourceFileSystem> mSource
        = KXSharedPtrCpp<KXExploreDataSourceFileSystem>::adopt(new KXExploreDataSourceFileSystem(nullptr));
    KXSharedPtrCpp<RecordingClient> mFirst = KXSharedPtrCpp<RecordingClient>::adopt(new RecordingClient);
    KXSharedPtrCpp<RecordingClient> mSecond = KXSharedPtrCpp<RecordingClient>::adopt(new RecordingClient);
};

} // namespace

TEST_F(FileSystemSource, ListsAFolderWithItsSidecarsAttached)
{
    // The names probe the matching: "a.xmp" belongs to two photos, one in another letter case;
    // "b.jpg.xmp" carries the whole file name; "c.xmp" has no photo; "IMG_1.xmp" is only a prefix
    // of "IMG_10.jpg".
    for (const char* name :
         {"a.jpg", "a.xmp", "A.CR2", "b.jpg", "b.jpg.xmp", "c.xmp", "sub/inner.jpg", "IMG_10.jpg", "IMG_1.xmp"})
        touch(name);
    auto params = request(root(), false);
    std::vector<KXExploreDSPathResult> found;
    ASSERT_EQ(list(params.get(), found), kKXNoError);

    // The first client sees the chain of folders down to the listed one; later ones don't.
    const QList<KXQtPath> chain = KXQtPath(root(), true).parents();
    // Counts the chain folders met so far and so is the index of the next one, which checks their
    // order as well as their number.
    size_t passed = 0;
    for (const auto& record : mFirst->seen) {
        if (!record.exists) {
            EXPECT_TRUE(record.path.isFolder());
            EXPECT_EQ(record.path.path(), chain[passed].path());
            ++passed;
        }
    }
    EXPECT_EQ(passed, size_t(chain.size()));
    for (const auto& record : mSecond->seen)
        EXPECT_TRUE(record.exists);
    EXPECT_EQ(mFirst->calls, (std::vector<std::string> {"start", "peek", "results", "end"}));
    EXPECT_EQ(mFirst->endState, kKXExploreDSJobFinished);

    const std::set<QString> expected {root() + "/a.jpg", root() + "/A.CR2", root() + "/b.jpg", root() + "/sub",
                                      root() + "/IMG_10.jpg"};
    EXPECT_EQ(existingPaths(found), expected);
    for (const auto& record : found) {
        const QString name = record.path.filename();
        // "b.jpg" expects none, as "b.jpg.xmp" is not taken for its sidecar, and "IMG_10.jpg"
        // expects none, as the stem must match in full.
        const size_t sidecars = (name == "a.jpg" || name == "A.CR2") ? 1 : 0;
        EXPECT_EQ(record.metadataFiles.size(), sidecars) << name.toStdString();
        if (sidecars) {
            EXPECT_EQ(record.metadataFiles[0].type, 0);
            EXPECT_EQ(record.metadataFiles[0].size, 1);
            EXPECT_FALSE(record.metadataFiles[0].changed);
        }
        // Holds for "sub" alone, so a chain folder that slipped into the returned results would
        // fail here.
        EXPECT_EQ(record.path.isFolder(), name == "sub");
    }
}

TEST_F(FileSystemSource, RecursionStopsAtItsDepth)
{
    touch("one/two/three/deep.jpg");
    touch("one/top.jpg");
    auto params = request(root(), true);
    params->setRecursionDepth(1);
    std::vector<KXExploreDSPathResult> found;
    ASSERT_EQ(list(params.get(), found), kKXNoError);
    // With a depth of 1 the listing enters "one" but not "one/two", which is still reported as an
    // entry of "one"; "three" and "deep.jpg" stay unseen.
    EXPECT_EQ(existingPaths(found),
              (std::set<QString> {root() + "/one", root() + "/one/top.jpg", root() + "/one/two"}));
}

TEST_F(FileSystemSource, AFolderThatIsGoneIsNoEmptyListing)
{
    auto missing = request(root() + "/gone", false);
    std::vector<KXExploreDSPathResult> found;
    EXPECT_EQ(list(missing.get(), found), kKXErrFileNotFound);
    // The client hears the start, as the folder is found missing only after it, but gets no
    // results and no end. An empty result would look like a folder whose photos are all gone.
    EXPECT_TRUE(mFirst->calls == std::vector<std::string> {"start"});
    EXPECT_EQ(missing->getJobResult(), kKXExploreDSJobFinishedWithErrors);
}

TEST_F(FileSystemSource, EveryListingWritesItsTimeAtTheVerboseLevel)
{
    touch("a.jpg");
    auto listed = request(root(), false);
    auto gone = request(root() + "/gone", false);
    auto tooDeep = request(root(), true);
    tooDeep->setRecursionDepth(1);
    // A current depth of 2 is past the limit of 1, so this request covers a listing that has
    // nothing to do, beside one that succeeds and one that fails.
    tooDeep->setCurrentRecursionDepth(2);
    const KXQtLog::LogParams previous = KXExploreParams::logParams();
    for (const int level : {1, 2}) {
        KXExploreParams::setLogLevel(level, KXQtLog::kLogToFile);
        for (KXExploreDataSourceParams* params : {listed.get(), gone.get(), tooDeep.get()}) {
            // A fresh capture for each listing, so that a line from one can't count for the next.
            const LogCapture log;
            std::vector<KXExploreDSPathResult> found;
            list(params, found);
            EXPECT_EQ(log.text().find("getUriContents() time: ") != std::string::npos, level == 2)
                << level << " " << params->getCurrentUri().path().toStdString() << "\n"
                << log.text();
        }
    }
    // The level is shared by the whole process, so it is put back for the tests that follow.
    KXExploreParams::setLogLevel(previous.level, previous.flags);
}

TEST_F(FileSystemSource, AFolderThatCannotBeReadIsNoEmptyListing)
{
    std::vector<KXExploreDSPathResult> found;
    touch("locked/inside.jpg");
    touch("open.jpg");
    const QString locked = root() + "/locked";
    ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::Permissions()));
    // The listing runs on this thread, which then reads as any user does, an administrator too.
    const WithoutReadingRights asAnyUser;
    // The folder may still open if the rights could not be dropped or the file system ignores
    // permissions; then there is nothing to test.
    if (canOpenFolder(locked)) {
        QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        GTEST_SKIP() << "permissions don't bind this user";
    }
    auto top = request(locked, false);
    EXPECT_NE(list(top.get(), found), kKXNoError);

    auto tree = request(root(), true);
    ASSERT_EQ(list(tree.get(), found), kKXNoError);
    // The tree listing succeeds although one folder in it stayed closed, so a photo missing from
    // the results may still be on disk. Removals must not be drawn from it.
    EXPECT_FALSE(tree->reconcilerProcessRemovals());
    EXPECT_TRUE(existingPaths(found).count(root() + "/open.jpg"));
    // Given back so that the temporary folder can be emptied and deleted at the end.
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST_F(FileSystemSource, RefusesWhatItDoesNotOffer)
{
    touch("a.jpg");
    auto periodic = request(root(), false);
    periodic->setResultPeriod(0);
    std::vector<KXExploreDSPathResult> found;
    EXPECT_EQ(list(periodic.get(), found), kKXErrNotImplemented);
    auto otherKind = request(root(), false);
    otherKind->setJobType(tagKXExploreDSJobType(2));
    EXPECT_EQ(list(otherKind.get(), found), kKXErrBadParam);
    EXPECT_EQ(list(nullptr, found), kKXErrBadParam);
    // These refusals come before any client is told of a start, unlike a missing folder, where
    // "start" has already gone out.
    EXPECT_TRUE(mFirst->calls.empty());
}

TEST_F(FileSystemSource, LimitsCutTheListingShort)
{
    for (int i = 0; i < 50; ++i)
        touch(QString("f%1.jpg").arg(i));
    touch("sub/x.jpg");
    auto params = request(root(), false);
    params->setResultFileLimit(10);
    std::vector<KXExploreDSPathResult> found;
    ASSERT_EQ(list(params.get(), found), kKXNoError);
    int files = 0;
    for (const auto& record : found)
        files += record.exists && !record.path.isFolder();
    // The limit counts files only, so "sub" may be listed beside the ten. Which ten they are
    // depends on the order of the disk and is not checked.
    EXPECT_EQ(files, 10);

    auto filesOnly = request(root(), false);
    KXQtPathFilter filter;
    filter.setAreFoldersIncluded(false);
    filesOnly->setFilter(filter);
    ASSERT_EQ(list(filesOnly.get(), found), kKXNoError);
    // 50 and not 51: the filter leaves out "sub", and this request has no file limit.
    EXPECT_EQ(existingPaths(found).size(), 50u);
}

TEST_F(FileSystemSource, ARecursionVetoKeepsRemovalsBack)
{
    touch("sub/a.jpg");
    touch("sub/b.jpg");
    touch("top.jpg");
    auto params = request(root(), true);
    int asked = 0;
    params->setRecursiveCallback([&](const KXQtPath& path, int, int, int, int depth, bool&) {
        ++asked;
        // Says no at the first file one level down, whichever of the two in "sub" the disk gives
        // first.
        return !(depth == 1 && !path.isFolder());
    });
    std::vector<KXExploreDSPathResult> found;
    ASSERT_EQ(list(params.get(), found), kKXNoError);
    EXPECT_FALSE(params->reconcilerProcessRemovals());
    int inSub = 0;
    for (const auto& record : found)
        inSub += record.path.pathOnly().path() == root() + "/sub";
    // The file that drew the veto is kept and the other is never listed, hence one. As the listing
    // is then incomplete, removals are held back above.
    EXPECT_EQ(inSub, 1);
    EXPECT_GE(asked, 2);
}

TEST_F(FileSystemSource, ACancelledProgressEndsTheListing)
{
    touch("a.jpg");
    touch("b.jpg");
    auto handle = KXProgressCreate();
    // Cancelled before the listing begins, so the outcome doesn't depend on timing.
    KXProgressSetCancel(handle.get());
    auto params = request(root(), false);
    params->setProgress(
        KXSharedPtrCpp<KXExploreDataSourceProgress>::adopt(new KXExploreDataSourceProgress(handle.get())).get());
    std::vector<KXExploreDSPathResult> found;
    EXPECT_EQ(list(params.get(), found), kKXErrCancelled);
    EXPECT_EQ(params->getJobResult(), kKXExploreDSJobCancelled);
    EXPECT_TRUE(found.empty());
}

// A job lists its own folder only; the folders inside get jobs of their own, which run beside it. They are queued once
// this folder's clients have seen it, so that a folder which the first client renames then is found by its own job
// under the new name, its photos neither lost nor taken twice.
TEST_F(FileSystemSource, AFolderRenamedWhileItsParentIsSeenKeepsItsPhotosOnce)
{
    touch("renamed/p.jpg");
    touch("renamed/q.jpg");
    auto client = KXSharedPtrCpp<RenamingClient>::adopt(new RenamingClient);
    client->renamedFrom = root() + "/before";
    client->renamedTo = root() + "/renamed";
    // The disk already has the new name while the catalog still has the old one, as after a rename
    // made outside the program.
    client->catalog = {{client->renamedFrom, "p.jpg"}, {client->renamedFrom, "q.jpg"}};

    auto controller = KXSharedPtrCpp<KXExploreDataSourceController>::adopt(new KXExploreDataSourceController);
    const KXQtPath folder(root(), true);
    auto source = KXSharedPtrCpp<KXExploreDataSourceFileSystem>::adopt(controller->getDataSource(folder));
    auto params = KXSharedPtrCpp<KXExploreDataSourceParams>::adopt(
        KXExploreDataSourceParams::createJobParams(folder, true, true));
    KXExploreDataSourceResults* results = nullptr;
    KXExploreDataSourceContext* context = nullptr;
    // With a background request the call returns at once with a context, which the test owns from
    // here on and keeps until the controller has shut down.
    ASSERT_EQ(source->getContentsTop(params.get(), {{client.get(), nullptr}}, results, context), kKXNoError);
    auto running = KXSharedPtrCpp<KXExploreDataSourceContext>::adopt(context);
    {
        std::unique_lock lock(client->mutex);
        ASSERT_TRUE(client->changed.wait_for(lock, std::chrono::seconds(20), [&] { return client->ended; }));
        // If the inner folder's job ran before the parent was seen, it would add "p.jpg" and
        // "q.jpg" under the new name, and the rename would then bring the two old entries there
        // too: four instead of two.
        EXPECT_EQ(client->catalog, (std::vector<std::pair<QString, QString>> {{client->renamedTo, "p.jpg"},
                                                                              {client->renamedTo, "q.jpg"}}));
    }
    // Called after the block above has let go of the client's mutex, so a job still calling the
    // client can take it.
    controller->shutdown();
}
