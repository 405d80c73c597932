#include "Tests/Common/KXServices/CloudConnect/CloudModelTestAccess.h"
#include "Tests/Common/KXServices/CloudConnect/CloudSyncFixture.h"

#include <QCoreApplication>
#include <QProcess>
#include <QScopeGuard>

#include <thread>

namespace {

/// The folder of the killed catalog and the sync server's name, handed by the test to the process that it kills.
constexpr const char* kKillFolderVariable = "KX_CLOUD_KILL_FOLDER";
constexpr const char* kKillServerVariable = "KX_CLOUD_KILL_SERVER";
constexpr const char* kKillStorageVariable = "KX_CLOUD_KILL_STORAGE";
/// "publishing": the child holds a publish open while it edits, so that its changes wait for their pass;
/// "renaming": the same, with a rename in the catalog for the edit.
constexpr const char* kKillModeVariable = "KX_CLOUD_KILL_MODE";
constexpr const char* kEditText = "edited before the kill";
constexpr const char* kRenamedTo = "renamed before the kill.png";

/// A catalog with its settings and its sync facade in a folder that outlives the process: the test opens it in a
/// process of its own, kills that process and opens it again in its own.
class CatalogWithSync {
public:
    CatalogWithSync(const QString& folder, const QString& server, const QString& storage)
        : mFolder(folder)
        , mServer(server)
        , mStorage(storage)
    {
    }

    ~CatalogWithSync() { close(); }

    void open()
    {
        KXHttp::setCertificateAuthorityFile(path("ca.pem"));
        ASSERT_NO_FATAL_FAILURE(openSyncCatalog(QDir(mFolder), mTools, mCatalog));

        ASSERT_NO_FATAL_FAILURE(openSyncSettings(QDir(mFolder), mPresetProcessor, mSettings));

        // The enrolment that the killed process kept: its configuration file, and the secrets file beside it.
        mConfig = KXMakeShared<TestSyncConfig>(path("sync"));
        QFile saved(path("sync-config.json"));
        if (saved.open(QIODevice::ReadOnly))
            mConfig->fromJson(QJsonDocument::fromJson(saved.readAll()).object());
        mConfig->setServer(mServer);
        mConfig->setClientName("A");

        KXCloudConnect::Options options;
        options.storageUrl = mStorage;
        ASSERT_NO_FATAL_FAILURE(startSyncFacade(mCatalog.get(), mSettings.get(), mConfig.get(), options, mFacade));
    }

    /// Keeps the enrolment where the next process that opens the catalog reads it.
    void saveConfig()
    {
        QSaveFile file(path("sync-config.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(mConfig->toJson()).toJson());
        ASSERT_TRUE(file.commit());
    }

    void close()
    {
        if (mFacade)
            endSyncProcess();
        mFacade = nullptr;
        if (mSettings) {
            mSettings.reset();
            KXNDService::shutdown();
        }
        if (mCatalog) {
            mCatalog.reset();
            KXExploreService::shutdown();
        }
    }

    QString path(const QString& name) const { return QDir(mFolder).filePath(name); }

    QString guidOf(const QString& name)
    {
        KXExploreKey key;
        EXPECT_OK(mCatalog->keyFromPath(KXQtPath(path(name), name == "photos"), key));
        QString guid;
        EXPECT_OK(mCatalog->guidForKey(key, guid));
        return guid;
    }

    void explorePhotos()
    {
        KXExploreService::_ExploreParams params;
        params.recursive = true;
        params.reconcile = true;
        params.processResults = true;
        KXSharedPtrCpp<KXExploreDataSourceResults> results;
        ASSERT_OK(mCatalog->explore(KXQtPath(path("photos"), true), params, results.outRef(), nullptr));
    }

    void editSettings(const QString& guid, const QByteArray& text)
    {
        ASSERT_NO_FATAL_FAILURE(writeDevelopSettings(mSettings.get(), guid, text));
    }

    void rename(const QString& guid, const QString& name)
    {
        KXSharedPtrCpp<KXExploreBaseItem> item;
        ASSERT_OK(mCatalog->readCopy(guid, 0, item.outRef()));
        ASSERT_TRUE(item);
        item->setName(name);
        KXExploreBaseItem* raw = item.get();
        ASSERT_OK(mCatalog->update(raw, 0, "test"));
    }

    /// Whether the sync holds the settings edit of the photo in its store: as a journalled change or as a stored job.
    bool journalled(const QString& photo)
    {
        std::vector<QJsonObject> journal;
        return (KXCloudConnectModelTestAccess::getRecords(*mFacade->model(), "PENDING_", journal) == kKXNoError
                && !journal.empty())
            || queuedJobOf(mFacade->controller(), KXCloudConnectController::kStoreNDE, photo) > 0;
    }

    bool journalEmpty()
    {
        std::vector<QJsonObject> journal;
        return KXCloudConnectModelTestAccess::getRecords(*mFacade->model(), "PENDING_", journal) == kKXNoError
            && journal.empty();
    }

    KXCloudConnect* facade() { return mFacade; }
    /// Whether the catalog reads the item back yet: after a start it takes its items up in the background.
    bool knows(const QString& guid)
    {
        KXExploreBaseItem* raw = nullptr;
        return mCatalog->readCopy(guid, 0, raw) == kKXNoError && KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
    }

private:
    const QString mFolder;
    const QString mServer;
    const QString mStorage;
    ToolsFactory mTools;
    TestPresetProcessor mPresetProcessor;
    KXSharedPtrCpp<KXExploreService> mCatalog;
    KXSharedPtrCpp<TestSyncConfig> mConfig;
    KXSharedPtrCpp<KXNDService> mSettings;
    KXCloudConnect* mFacade = nullptr;
};

/// The sync server and the other client of the account; the catalog that the test kills is its own.
class CloudKill : public CloudSync {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mServer.writeCaFile(path("ca.pem")));
        KXHttp::setCertificateAuthorityFile(path("ca.pem"));
        mServer.addAccount("a@example.com", "pw");
    }

    void TearDown() override { KXHttp::setCertificateAuthorityFile({}); }

    /// Where the kill falls: after the edit is stored, once its upload reached the server, or while a publish holds
    /// the arriving changes back.
    enum class KillPoint { Stored, DuringUpload, WhilePublishing, RenameWhilePublishing };
    void editKillAndRestart(KillPoint point);
};

/// Waits for a whole line of the child's output that starts with `word`; false when the child ends or the time runs
/// out first.
bool waitForLine(QProcess& child, const QByteArray& word, QByteArray& seen, int timeoutMs)
{
    const auto found = [&] {
        const qsizetype at = seen.indexOf(word);
        return at >= 0 && seen.indexOf('\n', at) > at;
    };
    QElapsedTimer clock;
    clock.start();
    while (!found() && clock.elapsed() < timeoutMs) {
        if (child.state() == QProcess::NotRunning)
            return false;
        child.waitForReadyRead(200);
        seen += child.readAllStandardOutput();
    }
    return found();
}

/// The killed side: enrols catalog A, publishes its photos, then edits a photo's settings while the server stalls the
/// upload, says so once the sync's store holds the edit, and waits to be killed.
TEST(CloudKillChild, DISABLED_ChildEditsSettingsAndWaitsForTheKill)
{
    const QString folder = qEnvironmentVariable(kKillFolderVariable);
    ASSERT_FALSE(folder.isEmpty());
    CatalogWithSync catalog(folder, qEnvironmentVariable(kKillServerVariable),
                            qEnvironmentVariable(kKillStorageVariable));
    ASSERT_NO_FATAL_FAILURE(catalog.open());
    ASSERT_NO_FATAL_FAILURE(catalog.explorePhotos());
    ASSERT_NO_FATAL_FAILURE(logIn(catalog.facade(), "a@example.com", "pw"));
    ASSERT_NO_FATAL_FAILURE(catalog.saveConfig());
    ASSERT_OK(catalog.facade()->publishAsync(catalog.guidOf("photos"), kKXCloudConnectPolicyProxy));
    ASSERT_TRUE(waitForSyncIdle(catalog.facade()));
    const QString photo = catalog.guidOf("photos/p1.png");
    std::printf("PUBLISHED %s\n", qPrintable(photo));
    std::fflush(stdout);
    // The parent stalls the settings uploads, then lets the edit go ahead.
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(catalog.path("stalled")); }, std::chrono::seconds(20)));
    if (qEnvironmentVariable(kKillModeVariable) == "renaming") {
        catalog.facade()->controller()->setPublishInProgress(true);
        ASSERT_NO_FATAL_FAILURE(catalog.rename(photo, kRenamedTo));
        ASSERT_TRUE(
            waitUntil([&] { return catalog.facade()->controller()->changesPending(); }, std::chrono::seconds(20)));
        std::printf("WAITING\n");
    } else if (qEnvironmentVariable(kKillModeVariable) == "publishing") {
        // While a publish runs, the changes that arrive wait for its end before they are turned into jobs: the kill
        // falls while the edit waits so.
        catalog.facade()->controller()->setPublishInProgress(true);
        ASSERT_NO_FATAL_FAILURE(catalog.editSettings(photo, kEditText));
        ASSERT_TRUE(
            waitUntil([&] { return catalog.facade()->controller()->changesPending(); }, std::chrono::seconds(20)));
        std::printf("WAITING\n");
    } else {
        ASSERT_NO_FATAL_FAILURE(catalog.editSettings(photo, kEditText));
        ASSERT_TRUE(waitUntil([&] { return catalog.journalled(photo); }, std::chrono::seconds(20)));
        std::printf("JOURNALLED\n");
    }
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::seconds(60)); // The parent kills the process long before.
    ADD_FAILURE() << "not killed";
}

/// Catalog A is killed between a settings edit and its upload (at `point`); opened again, its sync uploads what waited,
/// and the other client of the account (B) reads it from the server.
void CloudKill::editKillAndRestart(KillPoint point)
{
    QTemporaryDir killed;
    ASSERT_TRUE(killed.isValid());
    ASSERT_TRUE(mServer.writeCaFile(QDir(killed.path()).filePath("ca.pem")));
    for (int index = 0; index < 3; ++index) {
        const QString name = QDir(killed.path()).filePath(QString("photos/p%1.png").arg(index));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(name).path()));
        QImage image(QSize(40 + index, 30), QImage::Format_RGB32);
        image.fill(Qt::darkMagenta);
        ASSERT_TRUE(image.save(name));
    }
    std::atomic<bool> stall = false;
    std::atomic<int> stalledUploads = 0;
    mServer.onRequest = [&](const HttpRequest& request) {
        if (stall && QByteArray(request.method) == "POST" && request.path() == "/api/settings") {
            ++stalledUploads;
            HttpReply silent;
            silent.cutAfter = 0;
            silent.stalls = true;
            return silent;
        }
        return HttpReply {0};
    };
    const auto unhook = qScopeGuard([&] { mServer.onRequest = nullptr; });

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The child runs its one test whichever shard of this program runs the parent.
    environment.remove("GTEST_TOTAL_SHARDS");
    environment.remove("GTEST_SHARD_INDEX");
    environment.insert(kKillFolderVariable, killed.path());
    environment.insert(kKillServerVariable, mServer.serverName());
    environment.insert(kKillStorageVariable, mServer.storage().url().toString());
    const bool publishing = point == KillPoint::WhilePublishing || point == KillPoint::RenameWhilePublishing;
    if (point == KillPoint::WhilePublishing)
        environment.insert(kKillModeVariable, "publishing");
    if (point == KillPoint::RenameWhilePublishing)
        environment.insert(kKillModeVariable, "renaming");
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=CloudKillChild.DISABLED_ChildEditsSettingsAndWaitsForTheKill",
                 "--gtest_also_run_disabled_tests"});
    ASSERT_TRUE(child.waitForStarted());
    QByteArray output;
    const auto killChild = qScopeGuard([&] {
        child.kill();
        child.waitForFinished();
    });
    ASSERT_TRUE(waitForLine(child, "PUBLISHED", output, 60000)) << output.toStdString();
    const qsizetype at = output.indexOf("PUBLISHED ") + 10;
    const QString photo = QString::fromLatin1(output.mid(at, output.indexOf('\n', at) - at));
    ASSERT_FALSE(photo.isEmpty());
    stall = !publishing;
    QFile signal(QDir(killed.path()).filePath("stalled"));
    ASSERT_TRUE(signal.open(QIODevice::WriteOnly));
    signal.close();
    ASSERT_TRUE(waitForLine(child, publishing ? "WAITING" : "JOURNALLED", output, 30000)) << output.toStdString();

    // The kill falls between the edit and its upload: the server has not taken it.
    const auto other = peer();
    ASSERT_NE(serverSettingsOf(other.get(), photo), kEditText);
    const auto serverName = [&] {
        const std::lock_guard lock(mServer.lock());
        return mServer.account("a@example.com")->photos[photo]["name"].toString();
    };
    ASSERT_NE(serverName(), kRenamedTo);
    if (point == KillPoint::DuringUpload)
        ASSERT_TRUE(waitUntil([&] { return stalledUploads > 0; }, std::chrono::seconds(30)));
    child.kill(); // SIGKILL: no handler runs, nothing is flushed.
    ASSERT_TRUE(child.waitForFinished(10000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    stall = false;

    // Catalog A opened again, in this process.
    CatalogWithSync restarted(killed.path(), mServer.serverName(), mServer.storage().url().toString());
    ASSERT_NO_FATAL_FAILURE(restarted.open());
    // What the last run journalled is handled once the catalog has its photos back.
    ASSERT_TRUE(waitUntil([&] { return restarted.knows(photo); }, std::chrono::seconds(20)));
    ASSERT_NO_FATAL_FAILURE(logIn(restarted.facade()));
    // Once its journal is empty and its queue drained, the restarted sync has done all it will: the edit must be on
    // the server by then, however long the retries of the jobs took.
    EXPECT_TRUE(waitUntil(
        [&] {
            return restarted.journalEmpty() && !restarted.facade()->controller()->changesPending()
                && waitForSyncIdle(restarted.facade(), std::chrono::seconds(1));
        },
        std::chrono::seconds(120)));
    if (point == KillPoint::RenameWhilePublishing)
        EXPECT_EQ(serverName(), kRenamedTo);
    else
        EXPECT_EQ(serverSettingsOf(other.get(), photo), kEditText)
            << "stalled uploads before the kill: " << stalledUploads;
}

TEST_F(CloudKill, AnEditJournalledBeforeAKillReachesTheOtherClientAfterTheRestart)
{
    editKillAndRestart(KillPoint::Stored);
}

TEST_F(CloudKill, AnEditWhoseUploadStalledAtTheKillReachesTheOtherClientAfterTheRestart)
{
    editKillAndRestart(KillPoint::DuringUpload);
}

TEST_F(CloudKill, AnEditHeldBackByAPublishAtTheKillReachesTheOtherClientAfterTheRestart)
{
    editKillAndRestart(KillPoint::WhilePublishing);
}

TEST_F(CloudKill, ARenameInTheCatalogHeldBackByAPublishAtTheKillReachesTheServerAfterTheRestart)
{
    editKillAndRestart(KillPoint::RenameWhilePublishing);
}

} // namespace
