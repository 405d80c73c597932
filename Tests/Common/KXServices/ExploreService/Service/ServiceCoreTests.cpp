#include "Common/Config/KXConfig.h"
#include "Common/KXServices/ExploreService/Database/KXExploreDBBackup.h"
#include "Common/KXServices/ExploreService/Database/KXExploreLevelDB.h"
#include "Common/KXServices/ExploreService/Items/KXExploreBaseItem.h"
#include "Common/KXServices/ExploreService/Items/KXExplorePhoto.h"
#include "Common/KXServices/ExploreService/Search/IExploreDatabase.h"
#include "Common/KXServices/ExploreService/Service/KXExploreServiceCore.h"
#include "Common/KXServices/ExploreService/Service/KXExploreServiceSession.h"
#include "Common/KXServices/ExploreService/Vocabulary/IKXExploreOperations.h"
#include "Common/KXServices/ExploreService/Vocabulary/IKXExploreToolsForFilter.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreServiceErrors.h"
#include "Common/Utilities/KXQtPathUtils.h"
#include "Platform/System/KXSystemErrors.h"
#include "Tests/Common/KXServices/ExploreService/Database/CatalogVersionRecord.h"
#include "Tests/Common/KXServices/ExploreService/Service/ExploreServiceFixture.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QScopeGuard>

#include <leveldb/db.h>

#include <functional>
#include <thread>

#include <sys/mount.h>
#include <sys/statvfs.h>

namespace {

using ::testing::HasSubstr;

/// Writes an empty catalog of an older format.
void writeOldCatalog(const QString& folder, int schema)
{
    const std::unique_ptr<leveldb::DB> database = createOldCatalogDatabase(folder);
    ASSERT_TRUE(database);
    putOldVersionRecord(*database, schema);
}

class ServiceCoreTest : public ExploreServiceFixture {
protected:
    ServiceCoreTest() { startInSetUp = false; }

    KXQtPath live() const { return catalogFolder().appended("Core", true); }

    /// The catalog database and its backups; the data folder also holds the data sources' own store.
    QStringList catalogEntries() const
    {
        return QDir(catalogFolder().path()).entryList({"Core*"}, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }

    /// Leaves a catalog database in the catalog folder that holds `marker`.
    void writeMarker(const QByteArray& marker)
    {
        ASSERT_TRUE(QDir().mkpath(catalogFolder().path()));
        auto store = KXMakeShared<KXExploreLevelDB>();
        int version = 0;
        bool upgrade = false;
        ASSERT_OK(store->open(live(), version, upgrade));
        ASSERT_OK(store->put("marker", marker));
    }
    QByteArray markerOf(const KXQtPath& folder)
    {
        auto store = KXMakeShared<KXExploreLevelDB>();
        int version = 0;
        bool upgrade = false;
        if (store->open(folder, version, upgrade) != kKXNoError)
            return "<unreadable>";
        QByteArray value;
        store->get("marker", value);
        return value;
    }
};

TEST_F(ServiceCoreTest, StartsLoadsHandsOutSessionsAndStopsWithABackup)
{
    EXPECT_EQ(KXExploreService::sharedInstance(), nullptr);
    EXPECT_EQ(KXExploreService::sharedInstanceAddRef(), nullptr);
    EXPECT_TRUE(KXExploreService::isShutdown());

    ASSERT_OK(startService());
    EXPECT_FALSE(upgradeRequired);
    EXPECT_FALSE(KXExploreService::isShutdown());
    EXPECT_EQ(KXExploreService::sharedInstance(), service());
    EXPECT_TRUE(service()->newDatabase());
    EXPECT_FALSE(service()->wasDatabaseRestored());
    EXPECT_EQ(service()->currentVersion(), KXExploreService::version());
    EXPECT_TRUE(service()->startupFinished());
    EXPECT_TRUE(listener().waitForKind(kExploreStartupFinished));
    // Loading albums asked the host's factory for tools.
    EXPECT_GE(factory().made.load(), 1);

    auto session = KXSharedPtrCpp<KXExploreServiceSession>::adopt(service()->makeSession());
    ASSERT_TRUE(session);
    EXPECT_TRUE(session->valid());
    auto first = KXSharedPtrCpp<IExploreDatabase>::adopt(session->databaseCopy());
    const int references = first->RefCount();
    auto second = KXSharedPtrCpp<IExploreDatabase>::adopt(session->databaseCopy());
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(second->RefCount(), references + 1);
    first.reset();
    second.reset();
    session.reset();

    auto tools = KXSharedPtrCpp<IKXExploreToolsForFilter>::adopt(service()->createToolsForFilter());
    ASSERT_TRUE(tools);
    EXPECT_FALSE(tools->isLocal({}));
    tools.reset();

    // A second start of the loader does nothing, nor does a second start of the service.
    service()->runLoaderThread();
    EXPECT_TRUE(service()->startupFinished());
    bool again = true;
    EXPECT_OK(KXExploreService::initialize(params(), true, again));
    EXPECT_FALSE(again);
    EXPECT_EQ(KXExploreService::sharedInstance(), service());
    EXPECT_TRUE(service()->startupFinished());

    EXPECT_OK(stopService());
    EXPECT_EQ(KXExploreService::sharedInstanceAddRef(), nullptr);
    EXPECT_OK(KXExploreService::shutdown());
    EXPECT_EQ(catalogEntries(), (QStringList {"Core", "Core_bak_000"}));

    // Every start and stop backs the database up, and three backups remain.
    for (int run = 0; run < 3; ++run) {
        ASSERT_OK(startService());
        EXPECT_FALSE(service()->newDatabase());
        EXPECT_OK(stopService());
    }
    EXPECT_EQ(catalogEntries().size(), 4);
    EXPECT_FALSE(catalogEntries().contains("Core_bak_000"));
}

TEST_F(ServiceCoreTest, AReferenceTakenBeforeShutdownKeepsTheObjectUsable)
{
    ASSERT_OK(startService());
    KXSharedPtrCpp<KXExploreService> held = KXExploreService::sharedInstanceAddRef();
    ASSERT_TRUE(held);
    service()->prepareForShutdown();
    // Once shutdown has begun nobody new gets the service, and a second preparation does nothing.
    EXPECT_EQ(KXExploreService::sharedInstanceAddRef(), nullptr);
    service()->prepareForShutdown();
    EXPECT_FALSE(held->startupFinished());
    EXPECT_OK(stopService());
    EXPECT_EQ(held->model(), nullptr);
    EXPECT_FALSE(held->sendMessage(KXExploreServiceChange {}, true));
    EXPECT_EQ(held->RefCount(), 1);
}

TEST_F(ServiceCoreTest, ADatabaseThatAnotherStoreHoldsIsNeitherDeletedNorOpened)
{
    writeMarker("mine");
    {
        auto holder = KXMakeShared<KXExploreLevelDB>();
        int version = 0;
        bool upgrade = false;
        ASSERT_OK(holder->open(live(), version, upgrade));
        // The bad-database delete finds it held and touches nothing: the catalog is unusable here.
        EXPECT_EQ(startService(), kKXErrCatalogUnusable);
        EXPECT_EQ(KXExploreService::sharedInstance(), nullptr);
        EXPECT_OK(stopService());
    }
    EXPECT_EQ(markerOf(live()), "mine");
}

TEST_F(ServiceCoreTest, ADatabaseBeyondHelpIsKeptAsideAndANewOneMade)
{
    ASSERT_TRUE(QDir().mkpath(live().path()));
    writeFile(live().path() + "/CURRENT", "garbage");
    ASSERT_OK(startService());
    EXPECT_TRUE(service()->newDatabase());
    EXPECT_NE(readFile(live().path() + "/CURRENT"), "garbage");
    EXPECT_EQ(readFile(catalogFolder().appended("Core_Bad", true).path() + "/CURRENT"), "garbage");
    EXPECT_OK(stopService());
}

// A damaged catalog that the store can mend is mended where it is, and keeps what was written after its last backup:
// no backup takes its place.
TEST_F(ServiceCoreTest, ARepairableCatalogKeepsWhatWasAddedAfterItsLastBackup)
{
    const struct {
        const char* damage;
        std::function<void(const QString&)> apply;
    } cases[] = {
        {"a garbled CURRENT", [](const QString& folder) { writeFile(folder + "/CURRENT", "garbage"); }},
        {"a lost manifest",
         [](const QString& folder) {
             for (const QString& name : QDir(folder).entryList({"MANIFEST-*"}))
                 QFile::remove(folder + "/" + name);
         }},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.damage);
        ASSERT_TRUE(QDir(catalogFolder().path()).removeRecursively());
        writeMarker("backed up");
        restoreAnswer = true;
        restoreAsked = 0;
        ASSERT_OK(startService());
        ASSERT_OK(stopService());
        ASSERT_TRUE(catalogEntries().contains("Core_bak_000"));
        {
            auto store = KXMakeShared<KXExploreLevelDB>();
            int version = 0;
            bool upgrade = false;
            ASSERT_OK(store->open(live(), version, upgrade));
            ASSERT_OK(store->put("marker", QByteArray("added since")));
            for (int index = 0; index < 20; ++index) {
                auto photo = KXMakeShared<KXExplorePhoto>();
                photo->setID(KXExploreKey("PICT" + std::to_string(5000 + index), KXExploreKey::kOriginExploreService));
                photo->setName(QString("%1.jpg").arg(index));
                photo->setPath(KXQtPath(QString("/photos/%1.jpg").arg(index)));
                photo->setGuid(QString("G-%1").arg(index));
                ASSERT_OK(store->update(photo.get()));
            }
        }
        test.apply(live().path());

        ASSERT_OK(startService());
        EXPECT_FALSE(service()->wasDatabaseRestored());
        EXPECT_FALSE(service()->newDatabase());
        EXPECT_OK(stopService());
        EXPECT_EQ(restoreAsked.load(), 0);
        EXPECT_EQ(markerOf(live()), "added since");
        auto store = KXMakeShared<KXExploreLevelDB>();
        int version = 0;
        bool upgrade = false;
        ASSERT_OK(store->open(live(), version, upgrade));
        std::vector<QByteArray> photos;
        EXPECT_OK(store->getByPrefix("PICT", photos));
        EXPECT_EQ(photos.size(), 20u);
        EXPECT_FALSE(catalogEntries().contains("Core_Bad"));
    }
    restoreAnswer.reset();
}

// The copy of a store beyond help is kept also where the copy kept before can't all be deleted (a part of it can only
// be read): the store is deleted next, and the copy is all that is left of it.
TEST_F(ServiceCoreTest, ADatabaseBeyondHelpIsKeptWhereTheEarlierKeptCopyCantAllGo)
{
    const QString bad = catalogFolder().appended("Core_Bad", true).path();
    const QByteArray held = QFile::encodeName(bad + "/held");
    ASSERT_TRUE(QDir().mkpath(bad + "/held"));
    if (::mount("tmpfs", held.constData(), "tmpfs", MS_RDONLY, "size=64k") != 0)
        GTEST_SKIP() << "mounting a file system takes root";
    const auto unmount = qScopeGuard([&held] { ::umount2(held.constData(), MNT_DETACH); });
    writeFile(bad + "/CURRENT", "kept before");
    ASSERT_TRUE(QDir().mkpath(live().path()));
    writeFile(live().path() + "/CURRENT", "garbage");
    writeFile(live().path() + "/000005.log", "what is left of the store");

    ASSERT_OK(startService());
    EXPECT_TRUE(service()->newDatabase());
    EXPECT_OK(stopService());
    EXPECT_EQ(readFile(bad + "/CURRENT"), "garbage");
    EXPECT_EQ(readFile(bad + "/000005.log"), "what is left of the store");
}

TEST_F(ServiceCoreTest, ADeclinedRestoreLeavesTheServiceStoppedAndTheDatabaseInPlace)
{
    writeMarker("old");
    ASSERT_OK(startService());
    ASSERT_OK(stopService());
    // The store has lost every file but a garbled "CURRENT": no repair mends that.
    ASSERT_TRUE(QDir(live().path()).removeRecursively());
    ASSERT_TRUE(QDir().mkpath(live().path()));
    writeFile(live().path() + "/CURRENT", "garbage");

    KXConfig::sharedInstance()->setValueInt("explore_service", "log_level", 3);
    restoreAnswer = false;
    EXPECT_EQ(startService(), kKXErrCatalogUnusable);
    EXPECT_EQ(restoreAsked.load(), 1);
    EXPECT_EQ(KXExploreService::sharedInstance(), nullptr);
    // The configuration is applied all the same.
    EXPECT_EQ(KXExploreParams::logParams().level, 3);
    EXPECT_OK(stopService());
    EXPECT_EQ(readFile(live().path() + "/CURRENT"), "garbage");

    restoreAnswer = true;
    ASSERT_OK(startService());
    EXPECT_TRUE(service()->wasDatabaseRestored());
    EXPECT_OK(stopService());
    EXPECT_EQ(markerOf(live()), "old");
    startDefaultConfig();
}

// A damaged catalog whose backup can't be put back for want of room on the disk is kept as it is, with its backups, and
// the service doesn't start: made way for a new, empty one, the photographer's catalog would be gone for the first full
// disk, and the next backups would rotate the good ones away. With room again, the backup takes its place.
TEST_F(ServiceCoreTest, ACatalogThatAFullDiskKeepsFromItsBackupIsKept)
{
    const struct {
        const char* room;
        std::function<void()> makeBackup;
    } cases[] = {
        {"no room to copy the backup",
         [this] {
             // The bulk of a store of many photos, a file beside the store's own that each copy takes along.
             writeFile(live().path() + "/ballast", QByteArray(2 << 20, 'b'));
             ASSERT_OK(startService());
             ASSERT_OK(stopService());
         }},
        {"no room to check the backup",
         [this] {
             // What the store took last is still in its log, which an open, and so the check of a copy, writes out.
             QByteArray bulk(2 << 20, Qt::Uninitialized);
             QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(bulk.data()), bulk.size() / 4);
             {
                 auto store = KXMakeShared<KXExploreLevelDB>();
                 int version = 0;
                 bool upgrade = false;
                 ASSERT_OK(store->open(live(), version, upgrade));
                 ASSERT_OK(store->put("bulk", bulk));
             }
             ASSERT_OK(KXQtPathUtils::copyRecursive(live(), catalogFolder().appended("Core_bak_000", true)));
         }},
    };
    const QByteArray disk = QFile::encodeName(catalogFolder().path());
    for (const auto& test : cases) {
        SCOPED_TRACE(test.room);
        ASSERT_TRUE(QDir().mkpath(catalogFolder().path()));
        if (::mount("tmpfs", disk.constData(), "tmpfs", 0, "size=8m") != 0)
            GTEST_SKIP() << "mounting a file system takes root";
        const auto unmount = qScopeGuard([&disk] { ::umount2(disk.constData(), MNT_DETACH); });
        writeMarker("old");
        ASSERT_NO_FATAL_FAILURE(test.makeBackup());
        ASSERT_TRUE(catalogEntries().contains("Core_bak_000"));
        ASSERT_TRUE(QDir(live().path()).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(live().path()));
        writeFile(live().path() + "/CURRENT", "garbage");

        // The disk keeps a little room, less than the backup takes.
        struct statvfs space {};
        ASSERT_EQ(::statvfs(disk.constData(), &space), 0);
        const qint64 room = qint64(space.f_bavail) * qint64(space.f_frsize);
        writeFile(catalogFolder().path() + "/filler", QByteArray(room - (256 << 10), 'f'));
        restoreAnswer = true;
        EXPECT_EQ(startService(), kKXSystemErrDiskFull);
        EXPECT_EQ(KXExploreService::sharedInstance(), nullptr);
        EXPECT_OK(stopService());
        EXPECT_EQ(readFile(live().path() + "/CURRENT"), "garbage");
        EXPECT_EQ(catalogEntries(), (QStringList {"Core", "Core_bak_000"}));

        ASSERT_TRUE(QFile::remove(catalogFolder().path() + "/filler"));
        ASSERT_OK(startService());
        EXPECT_TRUE(service()->wasDatabaseRestored());
        EXPECT_OK(stopService());
        EXPECT_EQ(markerOf(live()), "old");
    }
    restoreAnswer.reset();
}

TEST_F(ServiceCoreTest, SavingTheConfigurationReappliesTheLogLevels)
{
    ASSERT_OK(startService());
    KXConfig* config = KXConfig::sharedInstance();
    ASSERT_OK(config->setValueInt("explore_service", "log_level", 2));
    ASSERT_OK(config->setValueBool("explore_service", "log_to_trace", true));
    config->broadcastConfigChange();
    EXPECT_EQ(KXExploreParams::logParams().level, 2);
    EXPECT_EQ(KXExploreParams::logParams().flags, KXQtLog::kLogToConsole);
    startDefaultConfig();
    config->broadcastConfigChange();
    EXPECT_EQ(KXExploreParams::logParams().level, 0);
    EXPECT_EQ(KXExploreParams::logParams().flags, KXQtLog::kLogToFile);
}

TEST_F(ServiceCoreTest, WithoutACatalogTheServiceAnswersPlainly)
{
    auto service = KXMakeShared<KXExploreService>();
    EXPECT_EQ(service->makeSession(), nullptr);
    EXPECT_EQ(service->loadPhotos(nullptr), kKXErrWrongItemType);
    EXPECT_EQ(service->runConsistencyCheck(1, nullptr), kKXErrNoCatalogModel);
    EXPECT_EQ(service->dumpDatabase(KXQtPath(tempPath("dump"), true)), kKXErrDatabase);
    EXPECT_EQ(service->currentVersion(), KXExploreService::version());
    EXPECT_FALSE(service->newDatabase());
    EXPECT_FALSE(service->waitForStartupFinished(0));
    std::vector<KXExploreKey> keys;
    EXPECT_OK(service->upgrade(nullptr, nullptr, keys, nullptr));
    EXPECT_EQ(service->upgradePhoto({}), kKXErrBadParam);
    EXPECT_EQ(service->createToolsForFilter(), nullptr);

    auto operations = KXSharedPtrCpp<IKXExploreOperations>::adopt(service->createOpsInterface());
    EXPECT_EQ(operations->update(nullptr, 0, "test"), kKXErrBadParam);

    const LogCapture log;
    for (int level : {0, 3})
        EXPECT_OK(service->runConsistencyCheck(level, nullptr));
    EXPECT_THAT(log.text(), HasSubstr("Consistency check level 0 ran."));
    EXPECT_THAT(log.text(), HasSubstr("Consistency check level 3 ran."));
}

// The tools that a search or a host holds reach the catalog through this core, and may outlive the catalog.
TEST(ServiceCore, RefusesWhatItCannotTake)
{
    auto service = KXMakeShared<KXExploreService>();
    const auto core = KXMakeShared<KXExploreServiceCore>(service.get());
    EXPECT_EQ(core->getCache(), nullptr);
    auto photo = KXMakeShared<KXExplorePhoto>();
    KXExploreBaseItem* item = photo.get();
    bool registered = true;
    EXPECT_EQ(core->registerItem(item, registered, true), kKXErrNoCatalogModel);
    EXPECT_FALSE(registered);
    EXPECT_EQ(item, photo.get());
}

/// Asks for the service whenever it hears of a change, as listeners that read the catalog do.
class AskingListener : public KXExploreService::Listener {
public:
    void message(const std::vector<KXExploreServiceChange>& changes) override
    {
        const bool given = bool(KXExploreService::sharedInstanceAddRef());
        const std::lock_guard lock(mutex);
        for (size_t index = 0; index < changes.size(); ++index)
            answers.push_back(given);
    }
    std::mutex mutex;
    std::vector<bool> answers;
};

TEST_F(ServiceCoreTest, AListenerThatAsksForTheServiceDuringShutdownIsAnsweredAtOnce)
{
    ASSERT_OK(startService());
    auto asking = KXMakeShared<AskingListener>();
    service()->addListener(asking.get(), 60'000);
    // The first change goes out at once; the second waits for the flush of shutdown, which holds the singleton.
    service()->sendMessage(KXExploreServiceChange {}, false);
    ASSERT_TRUE(waitUntil([&] {
        const std::lock_guard lock(asking->mutex);
        return asking->answers.size() == 1;
    }));
    service()->sendMessage(KXExploreServiceChange {}, false);
    EXPECT_OK(stopService());
    EXPECT_EQ(asking->answers, (std::vector<bool> {true, false}));
}

TEST_F(ServiceCoreTest, ReadersThatRaceShutdownFindTheCatalogOrNothing)
{
    ASSERT_OK(startService());
    const QString path = photosFolder().path() + "/a.jpg";
    writeFile(path, "not a picture");
    KXSharedPtrCpp<KXExploreBaseItem> photo;
    bool created = false;
    ASSERT_OK(service()->makePhoto(KXQtPath(path), photo.outRef(), created));
    ASSERT_OK(service()->update(photo.get(), 0, "test"));
    const KXExploreKey key = photo->id();
    photo.reset();

    std::atomic<int> reads = 0;
    std::atomic<int> found = 0;
    std::vector<std::thread> readers;
    for (int index = 0; index < 4; ++index) {
        readers.emplace_back([&] {
            while (const auto catalog = KXExploreService::sharedInstanceAddRef()) {
                KXSharedPtrCpp<KXExploreBaseItem> item;
                if (catalog->readCopy(key, 0, item.outRef()) == kKXNoError && item)
                    ++found;
                if (auto session = KXSharedPtrCpp<KXExploreServiceSession>::adopt(catalog->makeSession()))
                    EXPECT_TRUE(session->valid());
                catalog->sendMessage(KXExploreServiceChange {}, false);
                ++reads;
            }
        });
    }
    ASSERT_TRUE(waitUntil([&] { return reads.load() > 100; }));
    EXPECT_OK(stopService());
    for (auto& reader : readers)
        reader.join();
    EXPECT_GT(found.load(), 0);
}

TEST_F(ServiceCoreTest, ShutdownEndsAPausedService)
{
    ASSERT_OK(startService());
    ASSERT_OK(service()->pause());
    // The management thread waits for the pause to end, and shutdown still stops it. The paused database is closed,
    // so the model can't save on its way out, and says so.
    EXPECT_EQ(stopService(), kKXErrDatabase);
    EXPECT_EQ(KXExploreService::sharedInstance(), nullptr);
}

TEST_F(ServiceCoreTest, OpeningAnotherCatalogClosesTheFirst)
{
    ASSERT_OK(startService());
    bool upgrade = true;
    const KXQtPath other(tempPath("other"), true);
    ASSERT_TRUE(QDir().mkpath(other.path()));
    ASSERT_OK(service()->open(other, upgrade));
    EXPECT_FALSE(upgrade);
    EXPECT_TRUE(service()->newDatabase());
    // The first catalog's database is free again.
    auto store = KXMakeShared<KXExploreLevelDB>();
    int version = 0;
    EXPECT_OK(store->open(live(), version, upgrade));
    store.reset();
    EXPECT_OK(stopService());
}

TEST_F(ServiceCoreTest, AnOlderDatabaseWaitsForTheHostToUpgradeAndLoad)
{
    writeOldCatalog(live().path(), 2);
    ASSERT_OK(startService(true));
    EXPECT_TRUE(upgradeRequired);
    EXPECT_NE(service()->currentVersion(), KXExploreService::version());
    EXPECT_FALSE(service()->waitForStartupFinished(0));
    service()->runLoaderThread();
    EXPECT_TRUE(service()->waitForStartupFinished(60'000));
    EXPECT_OK(stopService());
}

TEST_F(ServiceCoreTest, ADelayedLoaderStartsOnceWhenAsked)
{
    ASSERT_OK(startService(false));
    EXPECT_FALSE(service()->waitForStartupFinished(0));
    EXPECT_FALSE(service()->startupFinished());
    service()->runLoaderThread();
    EXPECT_TRUE(service()->waitForStartupFinished(60'000));
    EXPECT_TRUE(listener().waitForKind(kExploreStartupFinished));
    EXPECT_OK(stopService());
    EXPECT_EQ(listener().changes(kExploreStartupFinished).size(), 1u);
}

} // namespace
