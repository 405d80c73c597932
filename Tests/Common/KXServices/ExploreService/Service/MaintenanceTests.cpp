/*
 * Exercises the service's upkeep of an existing catalog: deciding whether an old data folder has
 * to be migrated, copying it to the new place, and repairing album links in a consistency check.
 * The migration tests hand the service an old and a new folder through a stub of the host's tools
 * and then judge the files on disk. Two of them fork, because they need a process that can be
 * killed part-way or that can change its own mounts. The consistency test runs on a live service
 * from the shared fixture instead, and reads its outcome from the log and from the item read back.
 */
#include "Common/KXServices/ExploreService/Items/IExploreItemAddable.h"
#include "Common/KXServices/ExploreService/Items/KXExploreAlbum.h"
#include "Common/KXServices/ExploreService/Items/KXExploreKeyFactory.h"
#include "Common/KXServices/ExploreService/Items/KXExplorePhoto.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Common/Utilities/IKXUserDataMigrationTools.h"
#include "Platform/System/KXSystemErrors.h"
#include "Tests/Common/KXServices/ExploreService/Service/ExploreServiceFixture.h"
#include "Tests/Support/TestSupport.h"

#include <QDir>
#include <QDirIterator>

#include <csignal>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

/// The host's answer to where the catalog lived and where it lives now.
class Locations : public IKXUserDataMigrationTools {
public:
    // The folder is filled in even when `failure` is set, so a caller that ignored the returned
    // error would go on with usable paths. A key other than the two locations gives kKXErrNotFound
    // and leaves `folder` untouched.
    int pathForKey(const QString& key, KXQtPath& folder) override
    {
        if (key == kPropertyKeyExploreServiceLocationOld)
            folder = oldLocation;
        else if (key == kPropertyKeyExploreServiceLocationNew)
            folder = newLocation;
        else
            return kKXErrNotFound;
        return failure;
    }
    int valueForKey(const QString&, QString&) override { return kKXErrNotFound; }

    KXQtPath oldLocation;
    KXQtPath newLocation;
    // Returned for both known locations, so that a test can make the lookup itself fail.
    int failure = kKXNoError;
};

class MigrationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Only the paths are set here. Neither folder exists until a test writes into it, which
        // lets a test begin with no catalog at either place.
        mTools.oldLocation = KXQtPath(mFolder.filePath("old"), true);
        mTools.newLocation = KXQtPath(mFolder.filePath("new"), true);
    }
    QString file(const QString& relative) const { return mFolder.filePath(relative); }

    QTemporaryDir mFolder;
    Locations mTools;
};

TEST_F(MigrationTest, TheOldCatalogMovesOnlyWhenTheNewPlaceHasNone)
{
    // Starts as true, so that the refusal of the null tools is also seen to reset it.
    bool need = true;
    EXPECT_EQ(KXExploreService::checkNeedToMigrateUserData(nullptr, need), kKXErrBadParam);
    EXPECT_FALSE(need);
    EXPECT_OK(KXExploreService::checkNeedToMigrateUserData(&mTools, need));
    EXPECT_FALSE(need); // nothing at the old place

    // From here the answer goes from yes, with a catalog at the old place only, to no, once the
    // new place has one too, although the old one is still there.
    writeFile(file("old/Core/CURRENT"), "old catalog");
    EXPECT_OK(KXExploreService::checkNeedToMigrateUserData(&mTools, need));
    EXPECT_TRUE(need);
    writeFile(file("new/Core/CURRENT"), "new catalog");
    EXPECT_OK(KXExploreService::checkNeedToMigrateUserData(&mTools, need));
    EXPECT_FALSE(need);

    // With the lookup failing, both calls hand its error on, and the new catalog must not have
    // been touched by then.
    mTools.failure = kKXErrRead;
    EXPECT_EQ(KXExploreService::checkNeedToMigrateUserData(&mTools, need), kKXErrRead);
    EXPECT_EQ(KXExploreService::migrateUserData(&mTools), kKXErrRead);
    EXPECT_EQ(readFile(file("new/Core/CURRENT")), "new catalog");
}

TEST_F(MigrationTest, MigrationReplacesTheNewCatalogOnlyWithAWholeCopyOfTheOld)
{
    EXPECT_EQ(KXExploreService::migrateUserData(nullptr), kKXErrBadParam);
    // Without an old catalog the new one stays as it is.
    writeFile(file("new/Core/CURRENT"), "new catalog");
    EXPECT_OK(KXExploreService::migrateUserData(&mTools));
    EXPECT_EQ(readFile(file("new/Core/CURRENT")), "new catalog");

    // Both places now hold a catalog, a state in which the check above says that no migration is
    // needed. Called directly, the migration replaces the new catalog all the same, so it is up to
    // the caller to ask first.
    writeFile(file("old/Core/CURRENT"), "old catalog");
    writeFile(file("old/Core/000001.log"), "records");
    EXPECT_OK(KXExploreService::migrateUserData(&mTools));
    EXPECT_EQ(readFile(file("new/Core/CURRENT")), "old catalog");
    EXPECT_EQ(readFile(file("new/Core/000001.log")), "records");
    // Anything left over from building or swapping the copy beside Core would show up in this
    // listing.
    EXPECT_EQ(QDir(file("new")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList {"Core"});
    // The old catalog is copied, not moved.
    EXPECT_EQ(readFile(file("old/Core/CURRENT")), "old catalog");
}

// A migration killed part-way leaves the new location as it was: no half catalog is taken as migrated, and one that
// stood there already is still whole.
TEST_F(MigrationTest, AMigrationCutShortLeavesNoHalfCatalogAtTheNewPlace)
{
    // 2000 files of 16 KiB are about 31 MiB, so that the child is still copying when the parent
    // decides to kill it.
    constexpr int kFiles = 2000;
    const QByteArray block(16 * 1024, 'x');
    for (int index = 0; index < kFiles; ++index)
        writeFile(file(QStringLiteral("old/Core/%1.ldb").arg(index, 6, 10, QChar('0'))), block);
    for (const bool withNewCatalog : {false, true}) {
        SCOPED_TRACE(withNewCatalog ? "a catalog at the new place" : "nothing at the new place");
        // The first round ends with a complete copy at the new place, which would spoil the
        // second.
        QDir(file("new")).removeRecursively();
        if (withNewCatalog)
            writeFile(file("new/Core/CURRENT"), "new catalog");
        // The child leaves through _exit and never returns into the test. If it did, its copy of
        // the fixture would remove the temporary folder that the parent is still watching.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
            _exit(KXExploreService::migrateUserData(&mTools) == kKXNoError ? 0 : 1);
        // Counts at any depth below the new location, so that the copy is noticed whatever
        // subfolder it is built in. In the second round the CURRENT that stands there already
        // counts as one.
        const auto copied = [&] {
            int count = 0;
            for (QDirIterator it(file("new"), QDir::Files, QDirIterator::Subdirectories); it.hasNext(); it.next())
                ++count;
            return count;
        };
        int status = 0;
        // Polls until 50 of the 2000 files are there or the child has ended. If it ended by
        // itself, this waitpid collects its exit status, the one after the kill finds no child and
        // leaves `status` alone, and the assertion then reports a copy that was too quick to
        // interrupt.
        while (copied() < 50 && waitpid(child, &status, WNOHANG) == 0) {}
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the copy ended before it could be cut short";

        bool need = false;
        ASSERT_OK(KXExploreService::checkNeedToMigrateUserData(&mTools, need));
        if (withNewCatalog) {
            EXPECT_FALSE(need);
            EXPECT_EQ(readFile(file("new/Core/CURRENT")), "new catalog");
        } else {
            EXPECT_TRUE(need) << "a half copy stands at the new place";
        }
        ASSERT_OK(KXExploreService::migrateUserData(&mTools));
        // Exactly 2000 in the second round too: merging the copy with the CURRENT that was there
        // would give 2001.
        EXPECT_EQ(QDir(file("new/Core")).entryList(QDir::Files).size(), kFiles);
        // The repeated migration also has to clear away whatever the killed one left beside Core.
        EXPECT_EQ(QDir(file("new")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList {"Core"});
    }
}

/// Puts the calling process in a mount namespace of its own, whose mounts nobody else sees. A user who isn't the
/// superuser gets a user namespace of their own too, in which they may mount.
bool enterOwnMountNamespace()
{
    // Both ids are read before unshare, because in a new user namespace without a mapping these
    // calls no longer give the outside ids that the maps need.
    const uid_t user = ::getuid();
    const gid_t group = ::getgid();
    // Marking the whole tree private keeps later mounts from propagating back to the namespace
    // this process came from.
    if (user == 0)
        return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        return false;
    // The kernel takes an id map in one write only, so a short write counts as a failure and is
    // not continued.
    const auto put = [](const char* file, const QByteArray& text) {
        const int descriptor = ::open(file, O_WRONLY);
        const bool written = descriptor >= 0 && ::write(descriptor, text.data(), text.size()) == text.size();
        if (descriptor >= 0)
            ::close(descriptor);
        return written;
    };
    // The order matters: without privileges, gid_map can be written only after setgroups has been
    // denied. For user 1000 the map reads "0 1000 1", which makes that one user id 0 inside the
    // namespace.
    return put("/proc/self/setgroups", "deny") && put("/proc/self/uid_map", "0 " + QByteArray::number(user) + " 1")
        && put("/proc/self/gid_map", "0 " + QByteArray::number(group) + " 1")
        && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// A catalog at the new place that can't be deleted fails the migration with the reason: the old one is not copied
// over it, the new one is as it was, and the migration doesn't report itself done, though the smart albums have moved
// all the same. The new catalog is a read-only file
// system of its own, in a mount namespace of the migration's own, so that not even the superuser can delete it.
TEST_F(MigrationTest, ANewCatalogThatCanNotBeDeletedFailsTheMigration)
{
    writeFile(file("old/Core/CURRENT"), "old catalog");
    writeFile(file("old/SmartAlbums/trip"), "smart album");
    // Made before the fork because the child needs it as the mount point for its tmpfs.
    ASSERT_TRUE(QDir().mkpath(file("new/Core")));
    // The child's mounts are invisible to the parent, so the child itself has to read the outcome
    // and send it through this pipe.
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(report[0]);
        const QByteArray core = QFile::encodeName(file("new/Core"));
        // The exit codes tell the parent what happened: 2 means that the environment doesn't allow
        // the set-up and the test is skipped, while 3 for the remount and 4 for the report make it
        // fail.
        if (!enterOwnMountNamespace() || ::mount("tmpfs", core.constData(), "tmpfs", 0, "size=1m") != 0)
            _exit(2);
        // The catalog is written while the tmpfs still takes writes; the remount to read-only
        // comes after.
        writeFile(file("new/Core/CURRENT"), "new catalog");
        if (::mount(nullptr, core.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            _exit(3);
        const int result = KXExploreService::migrateUserData(&mTools);
        // Four fields parted by newlines: the result, the new CURRENT, the names at the new place
        // and the smart album. None of the expected values holds a newline, so the parent can
        // split them again.
        const QByteArray said = QByteArray::number(result) + '\n' + readFile(file("new/Core/CURRENT")) + '\n'
                              + QDir(file("new")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(',').toUtf8()
                              + '\n' + readFile(file("new/SmartAlbums/trip"));
        _exit(::write(report[1], said.data(), said.size()) == said.size() ? 0 : 4);
    }
    ::close(report[1]);
    QByteArray said;
    char buffer[512];
    // Reading ends when no write end is left open, which is why the parent closed its own first.
    // Emptying the pipe before waitpid also keeps the child from blocking on a full one.
    for (ssize_t got; (got = ::read(report[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, got);
    ::close(report[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2)
        GTEST_SKIP() << "no mount namespace with a file system of its own can be made here";
    ASSERT_EQ(WEXITSTATUS(status), 0);

    const QList<QByteArray> lines = said.split('\n');
    ASSERT_EQ(lines.size(), 4) << said.constData();
    EXPECT_EQ(lines[0].toInt(), kKXSystemErrAccessDenied);
    EXPECT_EQ(lines[1], "new catalog");
    EXPECT_EQ(lines[2].split(','), (QList<QByteArray> {"Core", "SmartAlbums"}));
    EXPECT_EQ(lines[3], "smart album");
}

using ConsistencyTest = ExploreServiceFixture;

TEST_F(ConsistencyTest, TheSecondLevelGivesEveryAlbumChildItsMembership)
{
    const QString path = photosFolder().path() + "/a.jpg";
    writeFile(path, "not a picture");
    KXSharedPtrCpp<KXExploreBaseItem> photo;
    bool created = false;
    ASSERT_OK(service()->makePhoto(KXQtPath(path), photo.outRef(), created));
    ASSERT_TRUE(photo);
    photo->setGuid("photo-guid");
    ASSERT_OK(service()->update(photo.get(), 0, "test"));

    auto album = KXMakeShared<KXExploreAlbum>();
    album->setID(
        KXExploreKey(std::string(KXExploreKeyFactory::kAlbumPrefix) + "001", KXExploreKey::kOriginExploreService));
    album->setGuid("album-guid");
    album->setName("Trip");
    // Only one side of the link is made: the album lists the photo, but the photo is never told of
    // the album, as the last assertion before the check confirms.
    album->addItem(photo->id(), photo->guid());
    ASSERT_OK(service()->update(album.get(), 0, "test"));
    IExploreItemAddable* addable = service()->getAddable(photo.get());
    ASSERT_TRUE(addable);
    ASSERT_FALSE(addable->containsAlbumGuid("album-guid"));

    // Each call captures its own log, so the text of the second pass can't contain the message of
    // the first.
    const auto repair = [&] {
        const LogCapture log;
        EXPECT_OK(service()->runConsistencyCheck(2, nullptr));
        return log.text();
    };
    EXPECT_THAT(repair(), ::testing::HasSubstr("CS Level 2: Adding album album-guid to photo photo-guid."));
    // The result is judged on a copy read through the service and not on `photo`, so that the
    // repair is seen to have reached the catalog.
    KXSharedPtrCpp<KXExploreBaseItem> read;
    ASSERT_OK(service()->readCopy(photo->id(), 0, read.outRef()));
    ASSERT_TRUE(read);
    EXPECT_TRUE(service()->getAddable(read.get())->containsAlbumGuid("album-guid"));
    // A child that lists its album already is left alone.
    EXPECT_THAT(repair(), ::testing::Not(::testing::HasSubstr("CS Level 2")));
}

} // namespace
