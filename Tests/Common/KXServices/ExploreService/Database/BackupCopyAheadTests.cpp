#include "Common/KXServices/ExploreService/Database/KXExploreDBBackup.h"
#include "Common/KXServices/ExploreService/Database/KXExploreDBCopyAhead.h"
#include "Tests/Support/TestSupport.h"

#include <QDir>
#include <QFileInfo>

#include <functional>
#include <map>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// The backup of a big store begins its copy while the store is open and completes it at the backup: what it gives is
// what copying the folder then gives, whatever the store did meanwhile.

namespace {

/// A file as a copy must give it: its bytes and the time it was last written.
struct FileState {
    QByteArray bytes;
    int64_t modified = 0;
    bool operator==(const FileState&) const = default;
};
using FolderState = std::map<QString, FileState>;

/// The files of a folder and of its folders, by their paths below it; hidden names are not copied and are left out.
FolderState stateOf(const QString& folder)
{
    FolderState state;
    const QDir root(folder);
    std::function<void(const QString&)> visit = [&](const QString& path) {
        for (const QFileInfo& entry : QDir(path).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name)) {
            if (entry.isDir()) {
                visit(entry.filePath());
                continue;
            }
            struct stat status {};
            EXPECT_EQ(::stat(QFile::encodeName(entry.filePath()).constData(), &status), 0);
            state[root.relativeFilePath(entry.filePath())]
                = {readFile(entry.filePath()), int64_t(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec};
        }
    };
    visit(folder);
    return state;
}

/// Takes every folder for a store, and notes what the live store holds when it is asked about it: it changes nothing,
/// as an open of the store would.
class NotingValidator : public IKXDatabaseValidatorBridge {
public:
    bool isDatabaseValid(const KXQtPath& folder) override
    {
        if (QFileInfo(folder.path()).fileName() == "Core")
            live = stateOf(folder.path());
        return true;
    }
    void retain() override {}
    void release() override {}

    FolderState live;
};

/// The folder of the copy that this process begins beside the store.
QString aheadFolder(const QTemporaryDir& folder)
{
    return folder.filePath(QString("Core_copying-ahead-%1").arg(::getpid()));
}

QByteArray bytesOf(char fill, int size)
{
    QByteArray bytes(size, fill);
    for (int index = 0; index < size; index += 97)
        bytes[index] = char(index / 97);
    return bytes;
}

struct StoreChange {
    const char* name;
    /// Whether the store changes only once the tables have been copied ahead.
    bool afterTheCopy;
    std::function<void(const QDir& store)> change;
};

TEST(BackupCopyAhead, TheBackupIsTheFolderAsItIsAtTheBackupWhateverTheStoreDidMeanwhile)
{
    const std::vector<StoreChange> changes {
        {"nothing changes", true, [](const QDir&) {}},
        {"a compaction replaces two tables with a new one and a new manifest", true,
         [](const QDir& store) {
             ASSERT_TRUE(QFile::remove(store.filePath("000005.ldb")));
             ASSERT_TRUE(QFile::remove(store.filePath("000006.ldb")));
             writeFile(store.filePath("000009.ldb"), bytesOf('n', 150'000));
             ASSERT_TRUE(QFile::remove(store.filePath("MANIFEST-000004")));
             writeFile(store.filePath("MANIFEST-000010"), "manifest 10");
             writeFile(store.filePath("CURRENT"), "MANIFEST-000010\n");
         }},
        {"a table is written again at its own size", true,
         [](const QDir& store) { writeFile(store.filePath("000007.ldb"), bytesOf('w', 120'000)); }},
        {"the store changes while its tables are copied", false,
         [](const QDir& store) {
             writeFile(store.filePath("000005.ldb"), bytesOf('r', 100'000));
             ASSERT_TRUE(QFile::remove(store.filePath("000006.ldb")));
             writeFile(store.filePath("000011.log"), "log");
         }},
        {"a folder in the store is copied with it", true,
         [](const QDir& store) { writeFile(store.filePath("lost/000003.ldb"), "kept by hand"); }},
    };
    for (const StoreChange& change : changes) {
        SCOPED_TRACE(change.name);
        const QTemporaryDir folder;
        const QDir store(folder.filePath("Core"));
        writeFile(store.filePath("000005.ldb"), bytesOf('a', 100'000));
        writeFile(store.filePath("000006.ldb"), bytesOf('b', 80'000));
        writeFile(store.filePath("000007.ldb"), bytesOf('c', 120'000));
        writeFile(store.filePath("000008.log"), "log");
        writeFile(store.filePath("MANIFEST-000004"), "manifest 4");
        writeFile(store.filePath("CURRENT"), "MANIFEST-000004\n");
        writeFile(store.filePath("LOCK"), "");
        writeFile(store.filePath(".hidden"), "left out");

        const KXQtPath live(store.path(), true);
        std::unique_ptr<KXExploreDBCopyAhead> ahead = KXExploreDBCopyAhead::start(live, "Core_copying", 0);
        ASSERT_TRUE(ahead);
        if (change.afterTheCopy) {
            // The tables are in the copy once each is whole under its own name.
            const QDir copy(aheadFolder(folder));
            ASSERT_TRUE(waitUntil([&] {
                return QFileInfo(copy.filePath("000005.ldb")).size() == 100'000
                    && QFileInfo(copy.filePath("000006.ldb")).size() == 80'000
                    && QFileInfo(copy.filePath("000007.ldb")).size() == 120'000;
            }));
            EXPECT_FALSE(QFileInfo::exists(copy.filePath("CURRENT")));
        }
        change.change(store);

        NotingValidator validator;
        KXExploreDBBackup backup(KXQtPath(folder.path(), true), &validator);
        backup.takeCopy(std::move(ahead));
        ASSERT_OK(backup.backupDatabase());
        EXPECT_FALSE(validator.live.contains(".hidden"));
        EXPECT_EQ(stateOf(folder.filePath("Core_bak_000")), validator.live);
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name),
                  (QStringList {"Core", "Core_bak_000"}));
    }
}

TEST(BackupCopyAhead, ACopyBegunOnlyForABigStoreAndGoneWhenNoBackupTakesIt)
{
    const QTemporaryDir folder;
    const QDir store(folder.filePath("Core"));
    writeFile(store.filePath("000005.ldb"), bytesOf('a', 100'000));
    writeFile(store.filePath("CURRENT"), "MANIFEST-000004\n");
    // What a process that has ended left of its copy goes when the next copy begins; that of a running one stays.
    const pid_t ended = ::fork();
    if (ended == 0)
        ::_exit(0);
    ASSERT_GT(ended, 0);
    ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
    const QString left = folder.filePath(QString("Core_copying-ahead-%1").arg(ended));
    const QString running = folder.filePath(QString("Core_copying-ahead-%1").arg(::getppid()));
    writeFile(left + "/000003.ldb", "left");
    writeFile(running + "/000003.ldb", "running");
    const KXQtPath location(folder.path(), true);
    // A small store is copied whole at its backup.
    EXPECT_FALSE(KXExploreDBBackup::beginCopy(location));
    EXPECT_FALSE(KXExploreDBCopyAhead::start(KXQtPath(store.path(), true), "Core_copying", 100'001));

    std::unique_ptr<KXExploreDBCopyAhead> ahead
        = KXExploreDBCopyAhead::start(KXQtPath(store.path(), true), "Core_copying", 100'000);
    ASSERT_TRUE(ahead);
    EXPECT_TRUE(QFileInfo(aheadFolder(folder)).isDir());
    EXPECT_FALSE(QFileInfo::exists(left));
    EXPECT_EQ(readFile(running + "/000003.ldb"), "running");
    ASSERT_TRUE(QDir(running).removeRecursively());
    ahead.reset();
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList {"Core"});

    // A backup that finds the store missing makes no copy, and the one begun goes.
    ahead = KXExploreDBCopyAhead::start(KXQtPath(store.path(), true), "Core_copying", 0);
    ASSERT_TRUE(ahead);
    ASSERT_TRUE(QDir(store.path()).removeRecursively());
    NotingValidator validator;
    {
        KXExploreDBBackup backup(location, &validator);
        backup.takeCopy(std::move(ahead));
        EXPECT_EQ(backup.backupDatabase(), kKXErrBadParam);
    }
    EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
}

} // namespace
