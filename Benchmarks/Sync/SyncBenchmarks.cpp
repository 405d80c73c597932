#include "Common/KXServices/CloudConnect/IKXCloudPhotoBuilder.h"
#include "Common/KXServices/CloudConnect/KXCloudConnect.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectModel.h"
#include "Common/KXServices/ExploreService/Database/KXExploreModel.h"
#include "Common/KXServices/ExploreService/Items/KXExplorePhoto.h"
#include "Common/KXServices/ExploreService/Search/KXExploreObjectCache.h"
#include "Common/KXServices/ExploreService/Service/IKXExploreToolsForFilterFactory.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Common/KXServices/ExploreService/Service/KXExploreToolsForFilterImpl.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreParams.h"
#include "Common/Remote/Http/KXHttp.h"
#include "Common/Utilities/KXBackgroundTaskMgr.h"
#include "SyncServer/SyncServerStandIn.h"
#include "Tests/Support/CloudConnectTestAccess.h"
#include "Tests/Support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <thread>

namespace {

/// The sync's settings of the benchmark's catalog, in memory.
class BenchSyncConfig final : public KXCloudConnectConfig {
public:
    // The base class gets the path of a secrets file inside the folder, while the cache and the
    // database location are derived from mFolder, so what is kept on disk stays under the one
    // folder passed in.
    explicit BenchSyncConfig(const QString& folder)
        : KXCloudConnectConfig(QDir(folder).filePath("secrets.json"))
        , mFolder(folder)
    {
    }
    bool isSyncHost() override { return true; }
    std::string getPluginID() override { return {}; }
    int getBuildNumber() override { return 1; }
    int getMajorVersion() override { return 1; }
    QString getClientType() override { return "bench"; }
    bool isEnabled() override { return true; }
    // The first run is reported as done whatever the sync sets, since the setter below drops its
    // value.
    bool isFirstRunPending() override { return false; }
    void setFirstRunPending(bool) override {}
    KXQtPath getCacheLocation() override { return KXQtPath(QDir(mFolder).filePath("Cache"), true); }
    KXQtPath getDatabaseLocation() override { return KXQtPath(mFolder, true); }
    // The position in the message stream lives only in these members, so a new config starts with
    // an empty ID and an invalid time, and the sync begins without a place to resume from.
    void setLastMessageID(const QString& id) override { mLastId = id; }
    QString getLastMessageID() override { return mLastId; }
    void setLastMessageTimestamp(const QDateTime& time) override { mLastTime = time; }
    QDateTime getLastMessageTimestamp() override { return mLastTime; }
    qint64 getCacheQuota() override { return 0; }
    _KXSize getPreviewSize() override { return {1024, 1024}; }
    KXQtPhotoBuilder* createPhotoBuilder() override { return IKXCloudPhotoBuilder::create(); }
    // Reports success without writing, because the values that this class keeps are meant to last
    // only as long as the object.
    int save() override { return kKXNoError; }

private:
    const QString mFolder;
    QString mLastId;
    QDateTime mLastTime;
};

// Gives the catalog a new tools object for each request and keeps no state. The catalog is handed
// a plain pointer to the factory, so the factory has to outlive it.
class ToolsFactory : public IKXExploreToolsForFilterFactory {
public:
    IKXExploreToolsForFilter* create(IKXExploreCore* core, bool lock) override
    {
        return new KXExploreToolsForFilterImpl(core, lock);
    }
};

/// A catalog whose sync is enrolled with a stand-in server, and another client of the account.
class SyncedCatalog {
public:
    // Sets up process-wide services in a fixed order: certificate, account, catalog, sync, login,
    // and then the second client. Because the catalog service, the sync and the certificate
    // setting are shared by the whole process, only one SyncedCatalog should exist at a time. A
    // failure shows only in ready.
    SyncedCatalog()
    {
        mServer.writeCaFile(mFolder.filePath("ca.pem"));
        // This setting is static, so it covers the connections of both clients. It has to be in
        // place before the first of them, and the destructor clears it.
        KXHttp::setCertificateAuthorityFile(mFolder.filePath("ca.pem"));
        mServer.addAccount("a@example.com", "pw");
        KXExploreParams params;
        params.addParam(KXExploreParams::kDatastore, KXExploreModel::kDatastoreLevelDB);
        params.addParam(KXExploreParams::kDatastoreType, KXExploreModel::kDatastoreTypeFolder);
        params.addParam(KXExploreParams::kDatastoreLocation,
                        QVariant::fromValue(KXQtPath(mFolder.filePath("catalog"), true)));
        KXExploreParams::globalInstance();
        bool upgrade = false;
        KXExploreService::initialize(params, false, upgrade);
        mCatalog = KXExploreService::sharedInstanceAddRef();
        mCatalog->setToolsForFilterFactory(&mTools);
        mConfig = KXMakeShared<BenchSyncConfig>(mFolder.filePath("sync"));
        mConfig->setServer(mServer.serverName());
        KXCloudConnect::Options options;
        options.storageUrl = mServer.storage().url().toString();
        // The shared instance is fetched only after startup() has been given the catalog. The
        // options and the initialised task manager must likewise be ready before
        // facade->initialize() takes them up.
        KXCloudConnect::startup(mCatalog.get(), nullptr);
        facade = KXCloudConnect::sharedInstance();
        facade->setOptions(options);
        bool created = false;
        mTasks->initialize();
        facade->initialize(mTasks.get(), mConfig.get(), created);
        // As a host does: the catalog reads the cloud's items through the sync until the sync stops.
        mCatalog->setCloudConnect(facade);
        // The stand-in server is named by its address and port; only a server of that name is taken.
        facade->cloudService()->setServerSettings({}, {mConfig->getServer()});
        facade->cloudService()->updateServerURLs(mConfig->getServer());
        ready = logIn("a@example.com", "pw");
        // The login read the server's fast pace.
        facade->setFastPollServer(true);

        // The second client is a bare service without a catalog or a facade, so what it stores
        // reaches this catalog only by way of the server.
        other = KXMakeShared<KXCloudConnectService>(nullptr, nullptr);
        other->setServerSettings({}, {mServer.serverName()});
        other->updateServerURLs(mServer.serverName());
        _KXCloudConnectEnrollParams enrol {.email = "a@example.com",
                                           .password = "pw",
                                           .clientName = "B",
                                           .clientGuid = "peer",
                                           .clientType = "bench",
                                           .secret = "peer-secret"};
        KXCloudConnectService::_EnrollResponse enrolled;
        KXCloudConnectService::_AuthenticateResponse response;
        // The chain stops at the first failure: the second client enrols only when the login here
        // worked, and initialises with the user ID that its own enrolment returned.
        ready = ready && other->enroll(enrol, nullptr, enrolled) == kKXNoError
             && other->initialize(mServer.serverName(), "peer", enrolled.userId, "peer-secret", 1, 1, nullptr, response)
                    == kKXNoError;
    }

    // Undoes the constructor from the top down. The sync ends first because it works on the
    // catalog, then the task manager that ran its download; the catalog reference is released
    // before its service shuts down.
    ~SyncedCatalog()
    {
        endSyncProcess();
        mTasks->shutdown();
        mCatalog.reset();
        KXExploreService::shutdown();
        KXHttp::setCertificateAuthorityFile({});
    }

    /// Enrols the client with the account, under a secret of its own, and logs it in as a host does.
    bool logIn(const QString& email, const QString& password)
    {
        // The array starts uninitialised and is filled as 32-bit words: 32 bytes are exactly eight
        // of them. A size that isn't a multiple of four would leave the last bytes unset.
        QByteArray random(32, Qt::Uninitialized);
        QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(random.data()),
                                             reinterpret_cast<quint32*>(random.data() + random.size()));
        // A fresh GUID and secret go into the config before the parameters are read back from it,
        // so the enrolment and the later login use the same pair.
        mConfig->setClientGuid(QUuid::createUuid().toString(QUuid::WithoutBraces));
        mConfig->setSecret(QString::fromLatin1(random.toBase64()));
        const _KXCloudConnectEnrollParams params {.email = email,
                                                  .password = password,
                                                  .clientName = "A",
                                                  .clientGuid = mConfig->getClientGuid(),
                                                  .clientType = mConfig->getClientType(),
                                                  .secret = mConfig->getSecret(),
                                                  .majorVersion = mConfig->getMajorVersion()};
        bool enrolledNow = false;
        QString message;
        if (facade->enroll(params, nullptr, enrolledNow, message) != kKXNoError)
            return false;
        facade->loginAsync();
        // loginAsync() doesn't wait for the login, so this waits up to 60 seconds for the start-up
        // to finish and the first full download to stop. Only then is isReady() asked; on a
        // timeout the result is false without asking.
        return waitUntil([&] { return facade->startupDone() && !facade->fullDownloadRunning(); },
                         std::chrono::seconds(60))
            && facade->isReady();
    }

    /// The other client stores photo records and tells the account with one Update each.
    bool postPhotos(int count, const QString& prefix)
    {
        // Owns the photos while items holds plain pointers to them; without it each photo would be
        // gone at the end of its loop pass, before storePhoto() reads it.
        std::vector<KXSharedPtrCpp<KXExplorePhoto>> held;
        std::vector<KXExploreBaseItem*> items;
        std::vector<KXCloudConnectChange> changes;
        for (int index = 0; index < count; ++index) {
            auto photo = KXMakeShared<KXExplorePhoto>();
            photo->setGuid(QString("%1-%2").arg(prefix).arg(index));
            photo->setName(QString("%1.jpg").arg(index));
            photo->setModificationDate(QDateTime::currentDateTimeUtc());
            items.push_back(photo.get());
            held.push_back(photo);
            changes.push_back({.guid = photo->guid(), .type = kCloudChangeUpdate, .objectType = kCloudObjectPhoto});
        }
        // The records are stored before the changes are announced, so a client that acts on a
        // message finds its record already there. If storing fails, nothing is announced.
        return other->storePhoto(items, {}, false, nullptr) == kKXNoError
            && other->storeChanges(changes, nullptr) == kKXNoError;
    }

    // Counts the photos in the sync's own object cache, which grows as messages are applied; the
    // benchmarks poll it to see how far the sync has come.
    size_t cloudPhotos() const { return facade->model()->cache()->items(kExploreItemTypePhoto).size(); }

    /// The fast poll interval that the server hands out.
    int fastPollMs()
    {
        // The server's configuration is shared with the server, so it is read under the server's
        // lock.
        const std::lock_guard lock(mServer.lock());
        return mServer.desktopConfig["fast_poll_frequency"].toInt();
    }

    // The order of these members matters, as they are destroyed in reverse: the catalog goes
    // before the factory it points to, and the server and the folder with all the files go last.
    QTemporaryDir mFolder;
    SyncServerStandIn mServer;
    ToolsFactory mTools;
    KXSharedPtrCpp<KXExploreService> mCatalog;
    KXSharedPtrCpp<BenchSyncConfig> mConfig;
    /// Runs the first download of the account; stopped after the facade.
    KXSharedPtrCpp<KXBackgroundTaskMgr> mTasks = KXMakeShared<KXBackgroundTaskMgr>();
    // Borrowed from the shared instance and not released here; it must not be used once
    // endSyncProcess() has run.
    KXCloudConnect* facade = nullptr;
    KXSharedPtrCpp<KXCloudConnectService> other;
    // True only when the login and both steps of the second client succeeded; the benchmarks check
    // it before they touch other.
    bool ready = false;
};

/// From the other client's 10,000 messages on the server to all of them applied here.
void Sync_Apply10000Messages(benchmark::State& state)
{
    for (auto _ : state) {
        // Built anew in each iteration so that the cache starts without the photos. Manual time
        // keeps this set-up and the posting out of the result.
        SyncedCatalog catalog;
        if (!catalog.ready || !catalog.postPhotos(10000, "photo")) {
            state.SkipWithError("the set-up failed");
            break;
        }
        QElapsedTimer timer;
        timer.start();
        // Gives up after 120 seconds, four times the target. The pause of 20 ms between counts is
        // also about how much the result can be too long.
        while (catalog.cloudPhotos() < 10000 && timer.elapsed() < 120000)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // The benchmark library takes seconds: 12,500 ms on the timer are passed on as 12.5.
        state.SetIterationTime(timer.elapsed() / 1000.0);
        // The wait ends on success and on timeout alike, so the count is taken again to tell them
        // apart.
        if (catalog.cloudPhotos() < 10000)
            state.SkipWithError("not every message was applied");
    }
    state.SetLabel("target: at most 30 s");
}
BENCHMARK(Sync_Apply10000Messages)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

/// From another client's edit on the server to the edited item here, with the fast poll.
void Sync_EditVisible(benchmark::State& state)
{
    SyncedCatalog catalog;
    if (!catalog.ready || !catalog.postPhotos(1, "seed")) {
        state.SkipWithError("the set-up failed");
        return;
    }
    // The seed photo must have arrived before the loop starts, so that each round measures an edit
    // of a known item and not its first download.
    while (catalog.cloudPhotos() < 1)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    int round = 0;
    for (auto _ : state) {
        // Each round has a name of its own, edit-1.jpg, edit-2.jpg and so on, so the state left by
        // the round before can't pass for the new edit.
        const QString name = QString("edit-%1.jpg").arg(++round);
        auto photo = KXMakeShared<KXExplorePhoto>();
        photo->setGuid("seed-0");
        photo->setName(name);
        // Adding the round number dates each edit later than the one before, even if two rounds
        // fell on the same clock reading: they would be 1 and 2 seconds ahead.
        photo->setModificationDate(QDateTime::currentDateTimeUtc().addSecs(round));
        catalog.other->storePhoto({photo.get()}, {}, false, nullptr);
        catalog.other->storeChanges({{.guid = "seed-0", .type = kCloudChangeUpdate, .objectType = kCloudObjectPhoto}},
                                    nullptr);
        QElapsedTimer timer;
        timer.start();
        const auto seen = [&] {
            KXExploreBaseItem* item = nullptr;
            catalog.facade->readCopy(QString("seed-0"), kExploreItemTypePhoto, 0, item);
            // An item that isn't found leaves the pointer null, and seen() is then false. Adopting
            // the item lets each poll drop its reference when held goes out of scope.
            const auto held = KXSharedPtrCpp<KXExploreBaseItem>::adopt(item);
            return held && held->name() == name;
        };
        while (!seen() && timer.elapsed() < 30000)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    state.counters["fast poll ms"] = catalog.fastPollMs();
    state.SetLabel("target: the fast poll and 2 s");
}
// Without manual time the iteration includes the second client's two store calls as well as the
// wait for the edit.
BENCHMARK(Sync_EditVisible)->Unit(benchmark::kMillisecond)->Iterations(3);

/// The peak resident memory of a process, in megabytes, polled until it ends.
double peakOf(QProcess& process)
{
    // The kernel's VmHWM is itself a high-water mark, so a spike between two readings still shows
    // in the next one. Only growth after the last reading is missed.
    double peak = 0;
    // The path is built once, while the process runs, because processId() gives 0 before the start
    // and after the end. The caller must therefore have started the process.
    const QString status = QString("/proc/%1/status").arg(process.processId());
    // The wait doubles as the pause between readings: it returns false after 50 ms while the
    // process is still running.
    while (!process.waitForFinished(50)) {
        QFile file(status);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : file.readAll().split('\n')) {
            // The kernel gives the figure in units of 1024 bytes: a line with 204800 kB yields
            // 204800, and so 200 MB.
            if (line.startsWith("VmHWM:"))
                peak = std::max(peak, line.mid(6).trimmed().split(' ').first().toDouble() / 1024);
        }
    }
    return peak;
}

/// Opens the account that the benchmarks sync with, and writes the server's certificate into `folder` for kxhost.
void openAccount(SyncServerStandIn& server, const QTemporaryDir& folder)
{
    server.addAccount("a@example.com", "pw");
    server.writeCaFile(folder.filePath("ca.pem"));
}

/// The environment in which kxhost finds the account's password.
QProcessEnvironment syncEnvironment()
{
    // Starts from this process's environment, so kxhost keeps variables such as the search path.
    // The password has to match the one given in openAccount().
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("KXHOST_SYNC_PASSWORD", "pw");
    return environment;
}

/// kxhost's arguments to sync the catalog `catalog` of `folder` with the account, publishing the folder `photos`.
QStringList syncArguments(const QTemporaryDir& folder, SyncServerStandIn& server, const QString& catalog,
                          const QString& photos)
{
    // The certificate file named below is the one that openAccount() writes, so that call must
    // come first with the same folder, and the server must live until kxhost has ended. Callers
    // append further options to the returned list.
    QStringList arguments {"sync", folder.filePath(catalog), "https://" + server.serverName()};
    arguments << "--ca" << folder.filePath("ca.pem") << "--storage" << server.storage().url().toString();
    arguments << "--email"
              << "a@example.com"
              << "--publish" << folder.filePath(photos);
    return arguments;
}

/// kxhost publishes a folder with its originals: the peak memory with 1,000 photos against that with 10.
void Sync_Publish1000Photos(benchmark::State& state)
{
    const int count = int(state.range(0));
    for (auto _ : state) {
        QTemporaryDir folder;
        SyncServerStandIn server;
        openAccount(server, folder);
        QDir().mkpath(folder.filePath("photos"));
        QImage image(256, 256, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, qRgb(x ^ y, x * 3, y * 5));
        for (int index = 0; index < count; ++index)
            image.save(folder.filePath(QString("photos/p%1.png").arg(index)));
        // Adding the photos to the catalog is done before the timer starts, so only the sync
        // itself is measured.
        QProcess add;
        add.start(buildPath("bin/kxhost"), {"catalog", folder.filePath("A"), "add", folder.filePath("photos")});
        add.waitForFinished(600000);
        QElapsedTimer timer;
        timer.start();
        QProcess sync;
        sync.setProcessEnvironment(syncEnvironment());
        sync.start(buildPath("bin/kxhost"), syncArguments(folder, server, "A", "photos") << "--originals"
                                                                                         << "--wait"
                                                                                         << "600000");
        // This blocks until kxhost has ended, so the time taken next covers the whole run, its
        // start included.
        const double peak = peakOf(sync);
        state.SetIterationTime(timer.elapsed() / 1000.0);
        // Counts the stored files whose names end in _original, each match adding 1. The publish
        // passes only if there are exactly as many as photos, even when kxhost itself reports
        // success.
        int originals = 0;
        for (const auto& [name, content] : server.storage().files)
            originals += name.endsWith("_original");
        if (sync.exitCode() != 0 || originals != count)
            state.SkipWithError("the publish failed");
        state.counters["peak MB"] = peak;
    }
    state.SetLabel("target: peak with 1,000 photos within 64 MB of that with 10");
}
// The two sizes run as separate benchmarks, and the label's target is read by setting their peak
// counters side by side.
BENCHMARK(Sync_Publish1000Photos)
    ->Arg(10)
    ->Arg(1000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(1);

/// Writes `count` small photos into a new folder.
void writePhotos(const QString& folder, const QString& prefix, int count)
{
    QDir().mkpath(folder);
    QImage image(256, 256, QImage::Format_RGB32);
    for (int index = 0; index < count; ++index) {
        // A random plain colour for each photo makes the files differ in content, not just in
        // name.
        image.fill(QColor::fromRgb(QRandomGenerator::global()->generate()));
        // The first call fills the folder and the prefix together, and the second puts the index
        // in the marker that is left: prefix h and index 7 end in h7.jpg.
        image.save(QString("%1/%2%3.jpg").arg(folder, prefix).arg(index));
    }
}

/// A new catalog's first sync, publishing 20 photos of its own, of an account that holds the argument's photos with
/// their previews from another catalog: what it takes them in at, for each photo of the account.
void Sync_FirstSyncOfAFullAccount(benchmark::State& state)
{
    const int count = int(state.range(0));
    for (auto _ : state) {
        QTemporaryDir folder;
        SyncServerStandIn server;
        openAccount(server, folder);
        writePhotos(folder.filePath("held"), "h", count);
        writePhotos(folder.filePath("own"), "o", 20);
        const QProcessEnvironment environment = syncEnvironment();
        const auto run = [&](const QStringList& arguments) {
            QProcess process;
            process.setProcessEnvironment(environment);
            process.start(buildPath("bin/kxhost"), arguments);
            process.waitForFinished(3'600'000);
            // The exit code means nothing after a crash, so a crash becomes -1 and fails the
            // callers' comparison with 0.
            return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        };
        const auto sync = [&](const QString& catalog, const QString& photos) {
            return run(syncArguments(folder, server, catalog, photos) << "--wait"
                                                                      << "3600000");
        };
        // The order counts: both catalogs are filled, then A's sync puts its photos in the
        // account, all before the timer starts. B therefore meets an account that is already full.
        if (run({"catalog", folder.filePath("A"), "add", folder.filePath("held")}) != 0
            || run({"catalog", folder.filePath("B"), "add", folder.filePath("own")}) != 0 || sync("A", "held") != 0)
            return state.SkipWithError("the account could not be filled");
        QElapsedTimer timer;
        timer.start();
        if (sync("B", "own") != 0)
            return state.SkipWithError("the first sync failed");
        state.SetIterationTime(timer.elapsed() / 1000.0);
        // The whole run is divided by the account's photos alone, so the start of kxhost and the
        // 20 photos of B are spread over them. A fixed second adds 5 ms a photo at 200 but 1 ms at
        // 1,000.
        state.counters["ms a photo"] = double(timer.elapsed()) / count;
    }
    state.SetLabel("target: within 25 ms a photo of the account, linear");
}
// Two account sizes show whether the cost for each photo stays level as the account grows.
BENCHMARK(Sync_FirstSyncOfAFullAccount)
    ->Arg(200)
    ->Arg(1000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(1);

} // namespace
