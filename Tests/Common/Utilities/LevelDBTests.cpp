/*
 * Checks how a LevelDB store is opened, retried and repaired, and how the persister on top of it
 * replaces a store with a map of JSON documents. The fixture keeps one store in a temporary folder
 * and opens it with shared options, whose environment a test can swap for one that fails on
 * demand. LevelDB lets one holder at a time open a store, so a test closes its handle before it
 * opens the store again or damages its files. Results are judged by status, by log text and by the
 * files left on disk.
 */
#include "Common/Utilities/KXLevelDBUtils.h"
#include "Common/Utilities/KXQtLevelPersister.h"
#include "Tests/Support/TestSupport.h"

#include <leveldb/env.h>

namespace {

using testing::HasSubstr;
using testing::Not;
using Documents = QMap<QString, QJsonDocument>;

/// A disk on which every repair fails, because it can't list a folder.
struct UnlistableEnv : leveldb::EnvWrapper {
    UnlistableEnv()
        : EnvWrapper(leveldb::Env::Default())
    {
    }

    leveldb::Status GetChildren(const std::string& folder, std::vector<std::string>* names) override
    {
        // Reports the failure once and clears the flag, so that after the failed repair the folder
        // can be listed again, for example to recreate the store. A test that needs a second
        // failure has to set the flag again.
        return std::exchange(failsOnce, false) ? leveldb::Status::IOError(folder)
                                               : target()->GetChildren(folder, names);
    }

    bool failsOnce = true;
};

/// A disk on which the store's files stay held by another holder for a number of opens, as Windows reports it.
struct SharedEnv : leveldb::EnvWrapper {
    SharedEnv()
        : EnvWrapper(leveldb::Env::Default())
    {
    }

    leveldb::Status LockFile(const std::string& name, leveldb::FileLock** lock) override
    {
        // Fails before the real lock is requested, so a refused attempt leaves nothing to release.
        // The count drops by one per attempt, which lets a test work out how often the store was
        // tried.
        if (heldOpens > 0) {
            --heldOpens;
            return leveldb::Status::IOError(name, "ERROR_SHARING_VIOLATION");
        }
        return target()->LockFile(name, lock);
    }

    int heldOpens = 0;
};

class LevelDB : public testing::Test {
protected:
    LevelDB() { options.create_if_missing = true; }

    leveldb::Status open(std::unique_ptr<leveldb::DB>& holder,
                         KXLevelDBUtils::DatabaseIntent intent = KXLevelDBUtils::kDatabaseIntentCache) const
    {
        // Stays null when the open fails, so the holder ends up empty. The holder drops its former
        // database only after the new open has run; a store still open there must be reset first,
        // or its own lock gets in the way.
        leveldb::DB* opened = nullptr;
        const leveldb::Status status = KXLevelDBUtils::open(options, store, intent, &opened);
        holder.reset(opened);
        return status;
    }

    void makeCorruptStore()
    {
        ASSERT_TRUE(open(database).ok() && database->Put({}, "key", "value").ok());
        database.reset();
        // CURRENT names the manifest and has to end with a newline; without one LevelDB reports
        // corruption. The record itself is undamaged, so a repair can bring it back.
        writeFile(store.appended("CURRENT").path(), "no line end");
    }

    bool hasRecord() const
    {
        std::string value;
        return database->Get({}, "key", &value).ok();
    }

    QStringList listing() const
    {
        QStringList entries;
        for (const QFileInfo& file : QDir(store.path()).entryInfoList(QDir::Files)) {
            // The store's own information log is LevelDB's to rotate on every open.
            if (file.fileName().startsWith("LOG"))
                continue;
            entries.append(QString("%1 %2").arg(file.fileName()).arg(file.size()));
        }
        return entries;
    }

    // The order of the members matters. The store's path is built from the folder, and since
    // members are destroyed in reverse, the database closes before the environment it may use and
    // before the folder is deleted.
    const QTemporaryDir folder;
    const KXQtPath store {folder.filePath("störe"), true};
    leveldb::Options options;
    UnlistableEnv unlistable;
    std::unique_ptr<leveldb::DB> database;
    const LogCapture log;
};

} // namespace

TEST_F(LevelDB, AStoreLockedByAnotherProcessIsReturnedAtOnceAndLeftUntouched)
{
    ASSERT_TRUE(open(database).ok() && database->Put({}, "key", "value").ok());
    database.reset();
    EXPECT_EQ(log.text(), "");

    QProcess holder;
    // The lock has to come from another process, because POSIX record locks don't conflict within
    // one process. The script prints a line only once it holds the lock and then blocks on its
    // input.
    holder.start("python3", {"-c",
                             "import fcntl,sys; f=open(sys.argv[1],'w'); fcntl.lockf(f,fcntl.LOCK_EX);"
                             "print(flush=True); sys.stdin.read()",
                             store.appended("LOCK").path()});
    // Waits for that line; otherwise the open below could run before the lock is taken.
    ASSERT_TRUE(holder.waitForReadyRead(60'000));
    const QStringList before = listing();
    const leveldb::Status status = open(database);
    EXPECT_TRUE(status.IsIOError()) << status.ToString();
    EXPECT_EQ(database, nullptr);
    EXPECT_THAT(log.text(),
                AllOf(HasSubstr("initial open failed"), Not(HasSubstr("retries")), Not(HasSubstr("repair"))));
    EXPECT_EQ(listing(), before);

    // The end of its input lets the script finish, and its exit frees the lock.
    holder.closeWriteChannel();
    ASSERT_TRUE(holder.waitForFinished(60'000));
    ASSERT_TRUE(open(database).ok());
    EXPECT_TRUE(hasRecord());
}

TEST_F(LevelDB, ASharingViolationIsRetriedFourTimes)
{
    const struct {
        int heldOpens;
        bool opens;
        const char* logged;
    } cases[] = {
        {0, true, nullptr},
        {1, true, "1 sharing violation retries"},
        {4, true, "4 sharing violation retries"},
        {6, false, "4 sharing violation retries"},
    };
    for (const auto& row : cases) {
        SharedEnv shared;
        shared.heldOpens = row.heldOpens;
        options.env = &shared;
        // Each row gets its own capture, so a message from an earlier row can't satisfy the check.
        const LogCapture rowLog;
        const leveldb::Status status = open(database);
        EXPECT_EQ(status.ok(), row.opens) << row.heldOpens << ": " << status.ToString();
        // One open and four retries make five attempts. With 4 held opens the fifth attempt
        // succeeds; with 6 all five fail and 6 - 5 = 1 is left over.
        EXPECT_EQ(shared.heldOpens, std::max(0, row.heldOpens - 5)) << row.heldOpens;
        if (row.logged) {
            EXPECT_THAT(rowLog.text(), AllOf(HasSubstr(row.logged), Not(HasSubstr("repair")))) << row.heldOpens;
        } else {
            EXPECT_EQ(rowLog.text(), "") << row.heldOpens;
        }
        // The open database uses the environment of this pass, so it must be closed before that
        // goes out of scope.
        database.reset();
        options.env = leveldb::Env::Default();
    }
}

TEST_F(LevelDB, ACorruptStoreIsRepaired)
{
    makeCorruptStore();
    ASSERT_TRUE(open(database).ok());
    EXPECT_TRUE(hasRecord());
    EXPECT_THAT(log.text(), AllOf(HasSubstr("open after repair succeeded"), Not(HasSubstr("retries"))));
}

TEST_F(LevelDB, ARepairWorksOnACopyAndKeepsTheDamagedStore)
{
    makeCorruptStore();
    ASSERT_TRUE(open(database, KXLevelDBUtils::kDatabaseIntentPersistent).ok());
    EXPECT_TRUE(hasRecord());
    // The store is set aside as it was found, with its broken CURRENT, and the folder in which the
    // copy was repaired is gone after the swap.
    EXPECT_EQ(readFile(store.path() + ".damaged/CURRENT"), "no line end");
    EXPECT_FALSE(QFileInfo::exists(store.path() + ".repairing"));

    // A second repair keeps the store that it replaces, in place of the first.
    database.reset();
    writeFile(store.appended("CURRENT").path(), "again");
    ASSERT_TRUE(open(database, KXLevelDBUtils::kDatabaseIntentPersistent).ok());
    EXPECT_TRUE(hasRecord());
    EXPECT_EQ(readFile(store.path() + ".damaged/CURRENT"), "again");
}

TEST_F(LevelDB, OnlyACacheIsDeletedWhenRepairFails)
{
    makeCorruptStore();
    options.env = &unlistable;
    // With the persistent intent a failed repair must end there: the store keeps its place and its
    // contents, and neither a working copy nor a second store is left beside it.
    EXPECT_FALSE(open(database, KXLevelDBUtils::kDatabaseIntentPersistent).ok());
    EXPECT_EQ(readFile(store.appended("CURRENT").path()), "no line end");
    EXPECT_FALSE(QFileInfo::exists(store.path() + ".repairing"));
    EXPECT_FALSE(QFileInfo::exists(store.path() + ".damaged"));

    // The first open used up the one failure, so it is armed again to make this repair fail as
    // well.
    unlistable.failsOnce = true;
    ASSERT_TRUE(open(database).ok());
    // The open succeeded on a new, empty store; the record is lost, which the cache intent allows.
    EXPECT_FALSE(hasRecord());
    EXPECT_THAT(log.text(), HasSubstr("cache recreation succeeded"));
}

TEST_F(LevelDB, ThePersisterReplacesItsStoreOrKeepsTheOldOne)
{
    const auto json = [](const char* text) { return QJsonDocument::fromJson(text); };
    const Documents stored = {{"größe", json(R"({"a":[1,2]})")}, {"b", json("[]")}, {"c", json("{}")}};
    // This first write leaves a key that the second doesn't have, so the comparison with the
    // stored map below would reveal a merge instead of a replacement.
    ASSERT_OK(KXQtLevelPersister::write(store, {{"gone", json("[]")}}));
    ASSERT_OK(KXQtLevelPersister::write(store, stored));
    // Nothing but the store may remain, so both the draft and the replaced store have to be
    // cleaned up after a write.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList {store.filename()});

    // A plain file where the draft folder belongs makes the next write fail before it can harm the
    // store, whose contents are read back below.
    writeFile(store.path() + ".writing", "in the draft's way");
    EXPECT_EQ(KXQtLevelPersister::write(store, {}), kKXErrDatabase);

    ASSERT_TRUE(QDir().rename(store.path(), store.path() + ".replaced")) << "as after a crash in the swap";
    Documents read = {{"b", json("[false]")}, {"mine", json("[]")}};
    // The store is now only under its ".replaced" name, and the read has to find it there.
    ASSERT_OK(KXQtLevelPersister::read(store, read));
    // Reading adds to the map: "mine" is still there to be removed, while "b" has changed from
    // [false] to the stored [].
    EXPECT_EQ(read.remove("mine"), 1);
    EXPECT_EQ(read, stored);

    // A store that can't be opened gives nothing, and the map keeps what it held.
    writeFile(store.appended("CURRENT").path(), "no line end");
    read = {{"mine", json("[]")}};
    // The call reports no error even so; only the unchanged map shows that nothing was read.
    ASSERT_OK(KXQtLevelPersister::read(store, read));
    EXPECT_EQ(read, (Documents {{"mine", json("[]")}}));
}

TEST_F(LevelDB, ThePersisterRefusesWhatItCannotTake)
{
    const QString before = QDir::currentPath();
    // Moves the working folder into the temporary one, so that a write to an empty path would
    // leave traces in the listing below.
    ASSERT_TRUE(QDir::setCurrent(folder.path()));
    const KXQtPath file(folder.filePath("a file"));
    writeFile(file.path(), "mine");
    const struct {
        KXQtPath store;
        const char* what;
    } rows[] = {
        {KXQtPath(QString(), true), "no name, which would be the working folder"},
        {file, "a file"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(KXQtLevelPersister::write(row.store, {{"a", QJsonDocument::fromJson("[]")}}), kKXErrDatabase)
            << row.what;
    }
    EXPECT_EQ(QDir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList {"a file"});
    EXPECT_EQ(readFile(file.path()), "mine");
    // The working folder belongs to the whole process, so later tests need the old one back.
    ASSERT_TRUE(QDir::setCurrent(before));
}

// A stored record whose binary JSON claims more bytes than it holds reads as an empty document beside the sound ones.
TEST_F(LevelDB, ThePersisterReadsARecordThatClaimsTooMuchAsNoDocument)
{
    ASSERT_OK(KXQtLevelPersister::write(store, {{"sound", QJsonDocument::fromJson(R"({"a":1})")}}));
    {
        // The block closes the database at its end; the persister couldn't open the store for
        // reading while this handle holds it.
        std::unique_ptr<leveldb::DB> database;
        ASSERT_TRUE(open(database).ok());
        const QByteArray claim = QByteArray::fromHex("71626a73 01000000 ffffffff 01000000 00000000 00000000");
        // Written straight through LevelDB, because the persister only takes complete documents.
        ASSERT_TRUE(database->Put({}, "claims", claim.toStdString()).ok());
    }
    Documents read;
    ASSERT_OK(KXQtLevelPersister::read(store, read));
    EXPECT_TRUE(read.value("claims").isNull());
    EXPECT_EQ(read.value("sound"), QJsonDocument::fromJson(R"({"a":1})"));
}
