/*
 * Takes a component manager through start-up, on-demand installs and restarts against a loopback
 * server with a manifest and two small files, one forced on start and one optional. A test aims
 * the configuration at a server or at an unreachable address, initialises and starts a manager,
 * then checks return codes, files on disk and the stored manifest. Lambdas connected to the
 * manager's signals play the host that answers its questions. Database, assets and cache lie under
 * one root folder, which lets a later manager or another process continue from what an earlier one
 * left. The last two tests work as a pair: one runs in a child process, the other starts and kills
 * it in mid-download.
 */
#include "Common/Components/KXComponentMgr.h"
#include "Common/Components/KXComponentMgrAPI.h"
#include "Common/Components/KXCoreStackAsset.h"
#include "Common/Config/KXConfig.h"
#include "Common/Utilities/KXSecretStore.h"
#include "SyncServer/LoopbackServer.h"
#include "Tests/Support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>

namespace {

// Both ends share it: the fixture stores it for the manager, and the server refuses a manifest
// request without it.
constexpr auto kToken = "Kp4Wm8Vz2Lx6Qc9Hb3Nt7Rj5Dy1Fs0";
/// Set for a copy of this program that a test starts, and then kills, in the middle of an install.
constexpr auto kChildRoot = "KX_COMPONENTS_CHILD_ROOT";
// Carries the address of the parent's server to the child, which has none of its own.
constexpr auto kChildServer = "KX_COMPONENTS_CHILD_SERVER";

QString sha256(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

/// Every file below the folder, relative to it.
QStringList filesBelow(const QString& folder)
{
    // Hidden files are listed too, so a stray dot file doesn't go unnoticed. Folders are not, so a
    // tree of empty folders gives an empty list, as does a folder that doesn't exist. QDirIterator
    // promises no order, hence the sort: without it two listings of the same tree might not
    // compare equal.
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

/// A component server as strict as the real one: the manifest only for the right token and product, and files that
/// are what their checksums say.
class ComponentServer {
public:
    // Both files are in place before a test can learn the server's address, and neither map nor
    // array changes afterwards, so the request handler can read them without a lock.
    ComponentServer()
    {
        addFile("required", "needed at once", true);
        addFile("optional", "only when asked for", false);
    }

    QUrl base() const { return mServer.url("/"); }
    int manifestRequests() const { return requestsFor("/api/manifest"); }
    // Compares the exact path and ignores the method. The kill test uses it to see that a download
    // has begun.
    int requestsFor(const QString& path) const
    {
        return int(std::ranges::count_if(mServer.requests(),
                                         [&](const HttpRequest& request) { return request.path() == path; }));
    }

    /// While set, the optional file sends a few bytes and then nothing more.
    std::atomic<bool> optionalStalls = false;

private:
    // Checksum and size are worked out from the content itself, so the manifest can't disagree
    // with what is served. An optional file has no force_on_start key at all, rather than a false
    // one. The path is relative to the asset folder: "required" ends up as
    // assets/data/required.bin.
    void addFile(const QString& uuid, const QByteArray& content, bool required)
    {
        mFiles.insert("/files/" + uuid, content);
        QJsonObject asset {{"uuid", uuid},
                           {"type", "appdata"},
                           {"path", "data/" + uuid + ".bin"},
                           {"checksum", sha256(content)},
                           {"size", content.size()},
                           {"url", mServer.url("/files/" + uuid).toString()}};
        if (required)
            asset.insert("force_on_start", true);
        mAssets.append(asset);
    }

    HttpReply serve(const HttpRequest& request)
    {
        if (request.path() == "/api/manifest") {
            // A body that isn't a JSON object parses to an empty one. Its values are undefined and
            // equal none of those expected, so it gets 400 like a wrong token.
            const QJsonObject body = QJsonDocument::fromJson(request.body).object();
            if (request.method != "GET" || body.value("auth_token") != kToken || body.value("api_version") != 1
                || body.value("product_name") != "PriskLayers")
                return {.status = 400};
            return HttpReply::json({{"api_version", 1}, {"assets", mAssets}});
        }
        // Has to come before the general lookup, which would send the whole file. The client gets
        // the first 5 bytes, "only ", and then waits.
        if (request.path() == "/files/optional" && optionalStalls)
            return {.body = mFiles.value(request.path()), .cutAfter = 5, .stalls = true};
        if (mFiles.contains(request.path()))
            return {.body = mFiles.value(request.path())};
        return {.status = 404};
    }

    QMap<QString, QByteArray> mFiles;
    QJsonArray mAssets;
    // Declared last because its handler reads the two members above: they exist before the server
    // starts and outlive it.
    LoopbackServer mServer {[this](const HttpRequest& request) { return serve(request); }};
};

class Startup : public testing::Test {
protected:
    // In a child process the variable names the parent's root, and the child works on that tree
    // instead of its own temporary folder.
    Startup() { useRoot(qEnvironmentVariable(kChildRoot, folder.path())); }

    // Can be called again to move everything to another root, since each folder is derived from
    // the argument. Managers copy nothing from here until they are initialised with the config, so
    // call it before that.
    void useRoot(const QString& root)
    {
        config.product = KXProductGetProduct(kKXProductPriskLayers);
        config.productName = "PriskLayers";
        config.productBranch = "main";
        config.productVersion = "2027";
        config.useLocalServer = true;
        config.databaseFolder = KXQtPath(root + "/db/components", true);
        config.factoryExtrasFolder = KXQtPath(root, true);
        config.assetFolder = KXQtPath(root + "/assets", true);
        config.packageCacheFolder = KXQtPath(root + "/cache", true);
        QDir().mkpath(config.packageCacheFolder.path());
        startDefaultConfig();
        // The setting gets what the secret store returns for the token. It is written after
        // startDefaultConfig(), which sets up the configuration it goes into.
        setConfigString("cman", "cman_auth_token",
                        KXSecretStore(KXComponentMgrAPI::secretFile()).put("component-server-token", kToken));
    }

    // Call it before startup(). A manager that is already initialised still uses the new address,
    // as the on-demand test relies on.
    void aimAt(const QUrl& base) { setConfigString("cman", "cman_local_server_url", base.toString()); }

    QTemporaryDir folder;
    KXComponentMgrConfig config;
};

} // namespace

TEST_F(Startup, InstallsWhatIsRequiredAndStartsAgainOffline)
{
    QUrl gone;
    {
        ComponentServer server;
        // Keeps the address for use after the block, where the server no longer exists.
        gone = server.base();
        aimAt(server.base());
        KXComponentMgr manager;
        manager.initialize(config);
        // Nobody is connected to the scope question here, and start-up then installs just the
        // required file.
        ASSERT_OK(manager.startup(nullptr));
        EXPECT_EQ(server.manifestRequests(), 1);
        EXPECT_EQ(readFile(folder.path() + "/assets/data/required.bin"), "needed at once");
        EXPECT_FALSE(QFile::exists(folder.path() + "/assets/data/optional.bin"));
        KXComponentMgrManifest stored;
        ASSERT_OK(manager.searchManifestAssets(kKXComponentAssetTypeAppData, false, stored));
        // The stored manifest lists both assets, whether installed or not.
        EXPECT_EQ(stored.groups.size(), 2u);
        ASSERT_OK(manager.shutdown());
    }

    // The server is gone: the stored manifest serves, and nothing needs fetching.
    aimAt(gone);
    KXComponentMgr offline;
    offline.initialize(config);
    ASSERT_OK(offline.startup(nullptr));
    KXComponentMgrManifest stored;
    ASSERT_OK(offline.searchManifestAssets(kKXComponentAssetTypeAppData, false, stored));
    ASSERT_EQ(stored.groups.size(), 2u);
    int installed = 0;
    // An asset in the stored manifest has an installed path only if it was installed, so one of
    // the two counts.
    for (const auto& group : stored.groups)
        installed += group.front().installedPath.isEmpty() ? 0 : 1;
    EXPECT_EQ(installed, 1);
    ASSERT_OK(offline.shutdown());
}

TEST_F(Startup, TheHostChoosesTheScopeAndMayGiveUp)
{
    ComponentServer server;
    aimAt(server.base());
    KXComponentMgr manager;
    manager.initialize(config);
    int asked = 0;
    // Connected without a receiver object, the lambda runs directly in the thread that emits the
    // signal, so it needs no event loop while startup() holds up the test.
    QObject::connect(&manager, &KXComponentMgr::installScopeSelectionRequested,
                     [&](KXComponentMgrInstallSummary summary, KXComponentMgrInstallScopeRequest request) {
                         ++asked;
                         // Complete covers both files. Neither is marked for silent update, so the
                         // narrower scope comes down to the one forced on start.
                         EXPECT_EQ(summary.complete.assetCount, 2);
                         EXPECT_EQ(summary.requiredAndSilent.assetCount, 1);
                         request.setScope(kKXComponentMgrInstallScopeComplete);
                     });
    ASSERT_OK(manager.startup(nullptr));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(readFile(folder.path() + "/assets/data/optional.bin"), "only when asked for");
    ASSERT_OK(manager.shutdown());

    // A first start without a server fails, and the host decides not to retry.
    KXComponentMgrConfig fresh = config;
    // A new database folder makes this a first start. With the old one, the stored manifest would
    // serve and the missing server would not matter.
    fresh.databaseFolder = KXQtPath(folder.path() + "/other/components", true);
    aimAt(QUrl("http://127.0.0.1:1/"));
    KXComponentMgr unreachable;
    unreachable.initialize(fresh);
    int questions = 0;
    QObject::connect(&unreachable, &KXComponentMgr::startupActionRequested,
                     [&](KXErrorStatus, KXComponentMgrStartupActionRequest request) {
                         ++questions;
                         request.setAction(kKXComponentMgrStartupActionGiveUp);
                     });
    // Giving up returns the code of the failed attempt, after a single question.
    EXPECT_EQ(unreachable.startup(nullptr), kKXErrServerUnreachable);
    EXPECT_EQ(questions, 1);
}

// A host that drops a question unanswered doesn't hang start-up: a dropped retry question gives the attempt's code, a
// dropped scope question counts as cancelled.
TEST_F(Startup, AQuestionDroppedUnansweredEndsTheWait)
{
    aimAt(QUrl("http://127.0.0.1:1/"));
    KXComponentMgr unreachable;
    unreachable.initialize(config);
    int questions = 0;
    // The request is taken by value and not kept, so the question is dropped as the lambda
    // returns.
    QObject::connect(&unreachable, &KXComponentMgr::startupActionRequested,
                     [&](KXErrorStatus, KXComponentMgrStartupActionRequest) { ++questions; });
    EXPECT_EQ(unreachable.startup(nullptr), kKXErrServerUnreachable);
    EXPECT_EQ(questions, 1);

    ComponentServer server;
    aimAt(server.base());
    KXComponentMgrConfig fresh = config;
    fresh.databaseFolder = KXQtPath(folder.path() + "/other/components", true);
    KXComponentMgr manager;
    manager.initialize(fresh);
    QObject::connect(&manager, &KXComponentMgr::installScopeSelectionRequested,
                     [&](KXComponentMgrInstallSummary, KXComponentMgrInstallScopeRequest) { ++questions; });
    // The counter runs on from the first half, so 2 means one scope question. Cancelling leaves
    // even the required file uninstalled.
    EXPECT_EQ(manager.startup(nullptr), kKXErrCancelled);
    EXPECT_EQ(questions, 2);
    EXPECT_FALSE(QFile::exists(folder.path() + "/assets/data/required.bin"));
}

TEST_F(Startup, FeaturesInstallSingleAssetsOnDemand)
{
    KXComponentMgr manager;
    manager.initialize(config);
    KXComponentMgrAsset asset;
    // Before startup() an install request is turned down with this code, and after shutdown() the
    // same code comes back.
    EXPECT_EQ(manager.installAssetIfMissing(kKXComponentAssetTypeAppData, "optional", nullptr, asset), kKXErrMemory);

    ComponentServer server;
    aimAt(server.base());
    ASSERT_OK(manager.startup(nullptr));
    // The text needn't be the whole uuid: "opt" finds "optional", and the asset returned carries
    // the full uuid and the installed path.
    ASSERT_OK(manager.installAssetIfMissing(kKXComponentAssetTypeAppData, "opt", nullptr, asset));
    EXPECT_EQ(asset.uuid, "optional");
    EXPECT_EQ(readFile(asset.installedPath.path()), "only when asked for");
    EXPECT_EQ(manager.installAssetIfMissing(kKXComponentAssetTypeAppData, "nothing", nullptr, asset), kKXErrNotFound);

    // Starts as true, so the false expected below shows that the call wrote it.
    bool installed = true;
    ASSERT_OK(manager.ensureAssets({}, nullptr, installed));
    EXPECT_FALSE(installed);
    EXPECT_EQ(manager.ensureAssets({{1, kKXProductSupportAppData, "x"}}, nullptr, installed), kKXErrBadParam);
    ASSERT_OK(manager.installFactoryAssetsIfMissing(kKXComponentAssetTypeAppData, nullptr, installed));
    EXPECT_FALSE(installed);

    // An installed file that was deleted counts as missing; in the background, the install handler tells of it.
    std::atomic<int> announced = 0;
    // The count is atomic because the install runs in the background. It goes up whatever code the
    // handler is given, so only the file's content, read below, proves success. The counter is
    // destroyed before the manager, which is why shutdown() comes first.
    manager.installDoneHandler(kKXComponentAssetTypeAppData, [&](const auto&, const auto&, int) { ++announced; });
    // Only the file goes; the manager isn't told, so it has to notice the loss by itself.
    QFile::remove(folder.path() + "/assets/data/required.bin");
    ASSERT_OK(manager.installAssetIfMissingAsync(kKXComponentAssetTypeAppData, "required"));
    EXPECT_TRUE(waitUntil([&] { return announced > 0; }));
    EXPECT_EQ(readFile(folder.path() + "/assets/data/required.bin"), "needed at once");
    ASSERT_OK(manager.shutdown());
    EXPECT_EQ(manager.installAssetIfMissingAsync(kKXComponentAssetTypeAppData, "required"), kKXErrMemory);
}

// The process that the next test kills: it starts against the server and installs the optional asset, whose download
// never ends.
TEST_F(Startup, InstallUntilKilled)
{
    // An ordinary run of the whole program lacks the variable and skips this test.
    if (!qEnvironmentVariableIsSet(kChildRoot))
        GTEST_SKIP() << "Run only by the test that kills it";
    aimAt(QUrl(qEnvironmentVariable(kChildServer)));
    KXComponentMgr manager;
    manager.initialize(config);
    ASSERT_OK(manager.startup(nullptr));
    KXComponentMgrAsset asset;
    // The result is ignored, as the call isn't expected to return. If it does, FAIL ends the
    // child, and the parent finds that it is no longer running.
    manager.installAssetIfMissing(kKXComponentAssetTypeAppData, "optional", nullptr, asset);
    FAIL() << "The install was meant to stall until the process is killed";
}

TEST_F(Startup, AKillInMidInstallLosesNothing)
{
    // The root lies one level down, so a file written next to it inside the temporary folder shows
    // up in the checks below.
    const QString root = folder.path() + "/root";
    const QString outside = folder.path() + "/tmp";
    ASSERT_TRUE(QDir().mkpath(outside));
    useRoot(root);
    QDir().mkpath(config.packageCacheFolder.path());
    ComponentServer server;
    aimAt(server.base());
    {
        // The first install is finished and its manager shut down and destroyed before the child
        // opens the same database.
        KXComponentMgr manager;
        manager.initialize(config);
        ASSERT_OK(manager.startup(nullptr));
        ASSERT_OK(manager.shutdown());
    }
    ASSERT_EQ(readFile(root + "/assets/data/required.bin"), "needed at once");
    // The database rewrites its own files as it opens; the installed files must stay.
    const QStringList before = filesBelow(root + "/assets");

    // Set before the child starts, so that its first request for the optional file already stalls.
    server.optionalStalls = true;
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(kChildRoot, root);
    environment.insert(kChildServer, server.base().toString());
    // On Unix, Qt takes its temporary folder from TMPDIR, so the child's stray files would land
    // here. Its fixture's own temporary directory does too, but it stays empty and filesBelow()
    // lists files only.
    environment.insert("TMPDIR", outside);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    // Starts this same executable with a filter that leaves the one test.
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=Startup.InstallUntilKilled"});
    ASSERT_TRUE(child.waitForStarted());
    // The child has the first bytes of the body when the server stalls it.
    const bool stalled = waitUntil([&] { return server.requestsFor("/files/optional") > 0; });
    // Read before the kill: a child that had already ended by itself would prove nothing.
    const bool running = child.state() == QProcess::Running;
    ::kill(pid_t(child.processId()), SIGKILL);
    // The child is killed and waited for before the results are asserted, since a failing ASSERT
    // leaves the test at once and would leave the process behind.
    ASSERT_TRUE(child.waitForFinished());
    ASSERT_TRUE(stalled && running) << "The child never reached the download";
    // Lets the install at the end of the test get the whole file from the same server.
    server.optionalStalls = false;

    // Nothing was written beside the root, and the earlier install is whole.
    EXPECT_TRUE(filesBelow(outside).isEmpty()) << filesBelow(outside).join(", ").toStdString();
    for (const QString& file : filesBelow(folder.path()))
        EXPECT_TRUE(file.startsWith("root/")) << qPrintable(file);
    EXPECT_EQ(filesBelow(root + "/assets"), before);

    // Offline, the interrupted asset is not taken for installed; the earlier one still is.
    aimAt(QUrl("http://127.0.0.1:1/"));
    KXComponentMgr fresh;
    fresh.initialize(config);
    // Succeeds without the manifest server because the database still holds the manifest from
    // before the kill.
    ASSERT_OK(fresh.startup(nullptr));
    KXComponentMgrManifest stored;
    ASSERT_OK(fresh.searchManifestAssets(kKXComponentAssetTypeAppData, false, stored));
    ASSERT_EQ(stored.groups.size(), 2u);
    for (const auto& group : stored.groups) {
        // Each group in this manifest has a single variant, so the front one is the asset itself.
        const KXComponentMgrAsset& asset = group.front();
        if (asset.uuid == "optional")
            EXPECT_TRUE(asset.installedPath.isEmpty()) << qPrintable(asset.installedPath.path());
        else
            EXPECT_EQ(readFile(asset.installedPath.path()), "needed at once");
    }

    // Installing it again succeeds, from the file server that the stored manifest names.
    KXComponentMgrAsset asset;
    ASSERT_OK(fresh.installAssetIfMissing(kKXComponentAssetTypeAppData, "optional", nullptr, asset));
    EXPECT_EQ(readFile(asset.installedPath.path()), "only when asked for");
    EXPECT_EQ(readFile(root + "/assets/data/required.bin"), "needed at once");
    // The part that the killed download left in the cache is gone with it.
    EXPECT_TRUE(filesBelow(config.packageCacheFolder.path()).isEmpty())
        << filesBelow(config.packageCacheFolder.path()).join(", ").toStdString();
    ASSERT_OK(fresh.shutdown());
    // Checked again after shutdown, to cover what the restart, the second install and the closing
    // of the manager wrote.
    for (const QString& file : filesBelow(folder.path()))
        EXPECT_TRUE(file.startsWith("root/")) << qPrintable(file);
}
