#include "Common/KXServices/ExploreService/Database/KXExploreDBBackup.h"
#include "Common/KXServices/ExploreService/Database/KXExploreLevelDB.h"
#include "Common/Utilities/KXQtPathUtils.h"
#include "Tests/Support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <csignal>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace {

/// Answers as the catalog does, and counts the references it is given.
class CatalogValidator : public IKXDatabaseValidatorBridge {
public:
    bool isDatabaseValid(const KXQtPath& folder) override
    {
        ++checks;
        return KXMakeShared<KXExploreLevelDB>()->isValid(folder);
    }
    void retain() override { ++references; }
    void release() override { --references; }

    int references = 0;
    int checks = 0;
};

class BackupTest : public ::testing::Test {
protected:
    KXQtPath live() const { return KXQtPath(mFolder.filePath("Core"), true); }
    QString backup(int number) const { return mFolder.filePath(QString("Core_bak_%1").arg(number, 3, 10, QChar('0'))); }

    /// Makes or opens the live store and leaves it holding `marker` under "marker".
    void writeLive(const QString& marker)
    {
        auto store = KXMakeShared<KXExploreLevelDB>();
        int version = 0;
        bool upgrade = false;
        ASSERT_OK(store->open(live(), version, upgrade));
        ASSERT_OK(store->put("marker", marker.toUtf8()));
    }

    QString markerOf(const QString& folder)
    {
        auto store = KXMakeShared<KXExploreLevelDB>();
        int version = 0;
        bool upgrade = false;
        if (store->open(KXQtPath(folder, true), version, upgrade) != kKXNoError)
            return "<unreadable>";
        QByteArray value;
        store->get("marker", value);
        return QString::fromUtf8(value);
    }

    /// Leaves the live store damaged beyond repair: of its files only a garbled "CURRENT" is left.
    void ruinLive()
    {
        ASSERT_TRUE(QDir(live().path()).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(live().path()));
        writeFile(live().path() + "/CURRENT", "garbage");
    }

    QStringList entries() const
    {
        return QDir(mFolder.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }

    QTemporaryDir mFolder;
    CatalogValidator mValidator;
    KXQtPath mLocation = KXQtPath(mFolder.path(), true);
};

TEST_F(BackupTest, BackupsRotateAndSurviveTheWrapOfTheirNumbers)
{
    {
        KXExploreDBBackup backups(mLocation, &mValidator);
        EXPECT_EQ(mValidator.references, 1);
        EXPECT_EQ(backups.backupDatabase(), kKXErrBadParam); // There is nothing to back up yet.
        for (int index = 0; index < 4; ++index) {
            writeLive(QString::number(index));
            ASSERT_OK(backups.backupDatabase());
        }
        EXPECT_EQ(entries(), (QStringList {"Core", "Core_bak_001", "Core_bak_002", "Core_bak_003"}));
        EXPECT_EQ(markerOf(backup(3)), "3");
    }
    EXPECT_EQ(mValidator.references, 0);

    // Numbers wrap after 999: the newest backup then has the lowest name, and must be neither pruned nor passed over.
    for (int number = 1; number <= 3; ++number)
        ASSERT_TRUE(QDir().rename(backup(number), backup(996 + number)));
    KXExploreDBBackup backups(mLocation, &mValidator);
    writeLive("new");
    ASSERT_OK(backups.backupDatabase());
    EXPECT_EQ(entries(), (QStringList {"Core", "Core_bak_000", "Core_bak_998", "Core_bak_999"}));
    writeLive("newer");
    ASSERT_OK(backups.backupDatabase());
    EXPECT_EQ(entries(), (QStringList {"Core", "Core_bak_000", "Core_bak_001", "Core_bak_999"}));

    ASSERT_OK(KXExploreDBBackup::deleteLiveDatabase(mLocation));
    bool ok = false;
    bool restored = false;
    ASSERT_OK(backups.checkAndRestoreDbIfNecessary(nullptr, ok, restored));
    EXPECT_TRUE(ok && restored);
    EXPECT_EQ(markerOf(live().path()), "newer");
}

// Only names ending in three digits are backups. A folder that merely starts like one, such as a copy kept by hand, is
// never taken for a backup: the next number doesn't follow it, pruning leaves it and no restore comes from it.
TEST_F(BackupTest, FoldersNotNumberedLikeBackupsAreLeftAlone)
{
    const auto keep = [&](const QString& marker, const QString& name) {
        writeLive(marker);
        ASSERT_OK(KXQtPathUtils::copyRecursive(live(), KXQtPath(mFolder.filePath(name), true)));
    };
    keep("kept in 2019", "Core_bak_2019");
    keep("kept by hand", "Core_bak_old");
    const QStringList kept {"Core_bak_2019", "Core_bak_old"};
    KXExploreDBBackup backups(mLocation, &mValidator);

    // Without a live store and without backups a new store is made; the kept copies don't become the catalog.
    ASSERT_OK(KXExploreDBBackup::deleteLiveDatabase(mLocation));
    bool ok = false;
    bool restored = true;
    ASSERT_OK(backups.checkAndRestoreDbIfNecessary([] { return ADD_FAILURE(), true; }, ok, restored));
    EXPECT_TRUE(ok);
    EXPECT_FALSE(restored);
    EXPECT_EQ(entries(), kept);

    for (int number = 500; number < 503; ++number)
        keep(QString::number(number), QString("Core_bak_%1").arg(number));
    writeLive("newest");
    ASSERT_OK(backups.backupDatabase());
    EXPECT_EQ(entries(),
              (QStringList {"Core", "Core_bak_2019", "Core_bak_501", "Core_bak_502", "Core_bak_503", "Core_bak_old"}));
    EXPECT_EQ(markerOf(backup(503)), "newest");
    EXPECT_EQ(markerOf(mFolder.filePath("Core_bak_2019")), "kept in 2019");
    EXPECT_EQ(markerOf(mFolder.filePath("Core_bak_old")), "kept by hand");

    ruinLive();
    ASSERT_OK(backups.checkAndRestoreDbIfNecessary(nullptr, ok, restored));
    EXPECT_TRUE(ok && restored);
    EXPECT_EQ(markerOf(live().path()), "newest");
}

TEST_F(BackupTest, ADamagedStoreIsReplacedByTheNewestWholeBackup)
{
    KXExploreDBBackup backups(mLocation, &mValidator);
    writeLive("first");
    ASSERT_OK(backups.backupDatabase());
    writeLive("second");
    ASSERT_OK(backups.backupDatabase());
    // A newer copy that was cut short, and a damaged live store.
    ASSERT_TRUE(QDir().mkpath(backup(2)));
    writeFile(backup(2) + "/CURRENT", "MANIFEST-000002\n");
    ruinLive();
    EXPECT_FALSE(backups.isDatabaseValid());

    int asked = 0;
    bool ok = false;
    bool restored = false;
    ASSERT_OK(backups.checkAndRestoreDbIfNecessary([&asked] { return ++asked, true; }, ok, restored));
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(ok && restored);
    EXPECT_EQ(markerOf(live().path()), "second");
    // The damaged store made way and is gone; the backups are as they were.
    EXPECT_EQ(entries(), (QStringList {"Core", "Core_bak_000", "Core_bak_001", "Core_bak_002"}));
}

// Without a valid backup a damaged store is beyond help: the check says so and leaves it where it is.
TEST_F(BackupTest, WithoutABackupADamagedStoreIsLeftAsItIs)
{
    KXExploreDBBackup backups(mLocation, &mValidator);
    writeLive("kept");
    ruinLive();
    bool ok = true;
    bool restored = true;
    EXPECT_EQ(backups.checkAndRestoreDbIfNecessary(nullptr, ok, restored), kKXErrNotFound);
    EXPECT_FALSE(ok || restored);
    EXPECT_EQ(readFile(live().path() + "/CURRENT"), "garbage");
    EXPECT_EQ(entries(), QStringList {"Core"});
}

TEST_F(BackupTest, TheCheckAsksAndTouchesNothingUnlessItMust)
{
    KXExploreDBBackup backups(mLocation, &mValidator);
    bool ok = false;
    bool restored = true;
    ASSERT_OK(backups.checkAndRestoreDbIfNecessary([] { return ADD_FAILURE(), true; }, ok, restored));
    EXPECT_TRUE(ok);
    EXPECT_FALSE(restored);
    EXPECT_TRUE(entries().isEmpty());

    writeLive("one");
    ASSERT_OK(backups.backupDatabase());
    ASSERT_OK(KXExploreDBBackup::deleteLiveDatabase(mLocation));
    EXPECT_EQ(backups.checkAndRestoreDbIfNecessary([] { return false; }, ok, restored), kKXErrCancelled);
    EXPECT_FALSE(ok || restored);
    EXPECT_EQ(entries(), QStringList {"Core_bak_000"});

    KXExploreDBBackup blind(mLocation, nullptr);
    EXPECT_FALSE(blind.isDatabaseValid());
    EXPECT_EQ(blind.checkAndRestoreDbIfNecessary(nullptr, ok, restored), kKXErrNoValidator);
    EXPECT_EQ(KXExploreDBBackup::deleteLiveDatabase(KXQtPath()), kKXErrBadParam);
}

TEST_F(BackupTest, AStoreThatIsOpenIsNeitherJudgedNorReplaced)
{
    KXExploreDBBackup backups(mLocation, &mValidator);
    writeLive("one");
    ASSERT_OK(backups.backupDatabase());
    auto store = KXMakeShared<KXExploreLevelDB>();
    int version = 0;
    bool upgrade = false;
    ASSERT_OK(store->open(live(), version, upgrade));

    bool ok = true;
    bool restored = true;
    EXPECT_EQ(backups.checkAndRestoreDbIfNecessary([] { return ADD_FAILURE(), true; }, ok, restored),
              kKXErrDatabaseInUse);
    EXPECT_FALSE(ok || restored);
    EXPECT_EQ(backups.backupDatabase(), kKXErrBadParam); // An open store doesn't pass the check.
    EXPECT_EQ(backups.restoreDatabase(), kKXErrDatabaseInUse);
    EXPECT_EQ(KXExploreDBBackup::deleteLiveDatabase(mLocation), kKXErrDatabaseInUse);
    EXPECT_EQ(entries(), (QStringList {"Core", "Core_bak_000"}));
    QByteArray value;
    EXPECT_OK(store->get("marker", value));
    EXPECT_EQ(value, "one");
}

// A backup cut short, as by the application being killed while it quits, is no backup: it isn't counted among the
// backups, so the next one prunes only the oldest whole one, and no restore can take it.
TEST_F(BackupTest, ABackupCutShortIsNeverCountedAmongTheBackups)
{
    for (int index = 0; index < 3; ++index) {
        writeLive(QString::number(index));
        ASSERT_OK(KXExploreDBBackup(mLocation, &mValidator).backupDatabase());
    }
    // A new store, with files of its owner's beside its own that make its copy long enough to be cut short.
    ASSERT_TRUE(QDir(live().path()).removeRecursively());
    writeLive("cut short");
    const QByteArray block(16 * 1024, 'x');
    for (int index = 0; index < 2000; ++index)
        writeFile(live().path() + QStringLiteral("/kept-%1").arg(index), block);
    const QStringList before = entries();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(KXExploreDBBackup(mLocation, &mValidator).backupDatabase() == kKXNoError ? 0 : 1);
    const auto copied = [&] {
        int count = 0;
        for (const QString& name : entries())
            if (!before.contains(name))
                count += QDir(mFolder.filePath(name)).entryList(QDir::Files).size();
        return count;
    };
    int status = 0;
    bool ended = false;
    EXPECT_TRUE(waitUntil([&] { return copied() >= 50 || (ended = ::waitpid(child, &status, WNOHANG) == child); }));
    if (!ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    ASSERT_TRUE(WIFSIGNALED(status)) << "the backup ended before it could be cut short";

    KXExploreDBBackup backups(mLocation, &mValidator);
    const auto backupNames = [&] {
        QList<KXQtPath> found;
        backups.getCurrentBackups(found);
        QStringList names;
        for (const KXQtPath& backup : found)
            names.append(backup.baseName());
        return names;
    };
    EXPECT_EQ(backupNames(), (QStringList {"Core_bak_000", "Core_bak_001", "Core_bak_002"}));
    ASSERT_OK(backups.backupDatabase());
    EXPECT_EQ(backupNames(), (QStringList {"Core_bak_001", "Core_bak_002", "Core_bak_003"}));
    EXPECT_EQ(markerOf(backup(1)), "1");
    EXPECT_EQ(markerOf(backup(2)), "2");
    EXPECT_EQ(markerOf(backup(3)), "cut short");
}

// Once all thousand numbers are taken there is no name for a backup, and none is made.
TEST_F(BackupTest, WithEveryNumberTakenNoBackupIsMade)
{
    writeLive("live");
    for (int number = 0; number < 1000; ++number)
        ASSERT_TRUE(QDir().mkdir(backup(number)));
    const QStringList before = entries();
    EXPECT_EQ(KXExploreDBBackup(mLocation, &mValidator).backupDatabase(), kKXErrBadPath);
    EXPECT_EQ(entries(), before);
}

class KeepsDamagedStores : public KXExploreDBBackup {
public:
    using KXExploreDBBackup::KXExploreDBBackup;
    using KXExploreDBBackup::saveBadDb;
};

TEST_F(BackupTest, ADamagedStoreIsKeptInThePlaceOfWhateverWasKeptBefore)
{
    writeLive("damaged");
    const QStringList files = QDir(live().path()).entryList(QDir::Files, QDir::Name);
    const QString bad = mFolder.filePath("Core_Bad");
    const std::vector<std::pair<const char*, std::function<void()>>> earlier {
        {"nothing", [] {}},
        {"an older copy",
         [&] {
             writeFile(bad + "/CURRENT", "MANIFEST-000009\n");
             writeFile(bad + "/notes.txt", "older");
         }},
        {"a file", [&] { writeFile(bad, "a file"); }},
    };
    KeepsDamagedStores backups(mLocation, &mValidator);
    for (const auto& [name, make] : earlier) {
        SCOPED_TRACE(name);
        QDir(bad).removeRecursively();
        QFile::remove(bad);
        make();
        KXQtPath folder = live();
        backups.saveBadDb(folder);
        EXPECT_EQ(QDir(bad).entryList(QDir::Files, QDir::Name), files);
        EXPECT_EQ(markerOf(bad), "damaged");
    }
    KXQtPath none;
    backups.saveBadDb(none);
    EXPECT_EQ(entries(), (QStringList {"Core", "Core_Bad"}));
}

} // namespace

// A dropped backup of many files goes whole; one that is a link to a folder goes as a link, and what it points at
// stays.
TEST_F(BackupTest, ADroppedBackupGoesWholeAndALinkInItsPlaceGoesAlone)
{
    constexpr int kFiles = 100;
    for (const bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "a link to a folder" : "a folder");
        QTemporaryDir elsewhere;
        const QString oldest = backup(1);
        const QString filled = linked ? elsewhere.filePath("kept") : oldest;
        ASSERT_TRUE(QDir().mkpath(filled));
        for (int file = 0; file < kFiles; ++file)
            writeFile(QString("%1/%2.ldb").arg(filled).arg(file, 6, 10, QChar('0')), "records");
        if (linked)
            ASSERT_TRUE(QFile::link(filled, oldest));
        for (int number = 2; number <= 3; ++number)
            ASSERT_TRUE(QDir().mkpath(backup(number)));
        writeLive("live");
        KXExploreDBBackup backups(mLocation, &mValidator);
        ASSERT_OK(backups.backupDatabase());
        EXPECT_EQ(entries(), (QStringList {"Core", "Core_bak_002", "Core_bak_003", "Core_bak_004"}));
        EXPECT_FALSE(QFileInfo(oldest).isSymLink());
        EXPECT_EQ(QDir(filled).entryList(QDir::Files).size(), linked ? kFiles : 0);
        for (int number = 2; number <= 4; ++number)
            ASSERT_TRUE(QDir(backup(number)).removeRecursively());
    }
}
