/*
 * Runs a component manager's planning steps one by one, with no start-up: picking one variant per
 * manifest group, narrowing the picks to an install scope, costing the rest and storing a fetched
 * manifest. An accessor class forwards to the manager's own calls, and a fixture gives each test
 * an initialised manager with a database opened by hand in a temporary folder. Tests build assets
 * with one helper, pass them to a planning call and compare the uuids that come out, so order
 * matters as well as content. Only the last test needs a server, and only for the manifest.
 */
#include "Common/Components/KXComponentMgr.h"
#include "Common/Components/KXComponentMgrDB.h"
#include "Common/Config/IKXGPUMemoryInfo.h"
#include "Common/Config/KXConfig.h"
#include "Common/Utilities/KXQtSysInfo.h"
#include "SyncServer/LoopbackServer.h"
#include "Tests/Support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QStorageInfo>
#include <QTemporaryDir>

/// Reaches the manager's planning, which only start-up and its thread call.
class KXComponentMgrTestAccess {
public:
    // Gives back the pointer itself, not the database, so that the fixture can put one in place.
    static std::unique_ptr<KXComponentMgrDB>& database(KXComponentMgr& manager) { return manager.mDatabase; }
    static int select(KXComponentMgr& manager, const KXComponentMgrManifest& manifest,
                      std::vector<KXComponentMgrAsset>& assets)
    {
        return manager.selectManifestAssets(manifest, assets);
    }
    static int filter(KXComponentMgr& manager, KXComponentMgrInstallScope scope,
                      const std::vector<KXComponentMgrAsset>& assets, std::vector<KXComponentMgrAsset>& out)
    {
        return manager.filterAssetsForScope(scope, assets, out);
    }
    static int plan(KXComponentMgr& manager, const KXComponentMgrManifest& manifest,
                    const std::vector<KXComponentMgrAsset>& assets, KXComponentMgr::InstallPlan& plan)
    {
        return manager.createInstallPlan(manifest, assets, plan);
    }
    // The manifest may be null when a test wants only the returned code.
    static int update(KXComponentMgr& manager, bool pending, KXComponentMgrManifest* manifest)
    {
        return manager.updateManifest(pending, nullptr, manifest);
    }
};

namespace {

using Access = KXComponentMgrTestAccess;

// Without further changes an asset states no requirements, so selection accepts it on any system.
// Tests add just the field they are about. The uuid doubles as path and as the end of the URL, so
// assets with different uuids also differ in both.
KXComponentMgrAsset asset(const QString& uuid, KXComponentAssetType type = kKXComponentAssetTypeTexture)
{
    KXComponentMgrAsset made;
    made.uuid = uuid;
    made.type = type;
    made.path = uuid;
    made.checksum = QString(64, u'a');
    made.url = "http://127.0.0.1:1/" + uuid;
    return made;
}

QStringList uuidsOf(const std::vector<KXComponentMgrAsset>& assets)
{
    QStringList uuids;
    for (const KXComponentMgrAsset& each : assets)
        uuids << each.uuid;
    return uuids;
}

// The folder is declared first and so destroyed last: the manager and its open database are gone
// before the temporary directory is removed.
class Planning : public testing::Test {
protected:
    Planning()
    {
        config.product = KXProductGetProduct(kKXProductPriskLayers);
        config.productName = "PriskLayers";
        config.productBranch = "main";
        config.productVersion = "2027";
        config.useLocalServer = true;
        config.factoryExtrasFolder = KXQtPath(folder.path(), true);
        config.assetFolder = KXQtPath(folder.path() + "/assets", true);
        config.packageCacheFolder = KXQtPath(folder.path() + "/cache", true);
        QDir().mkpath(config.packageCacheFolder.path());
        QDir().mkpath(config.assetFolder.path());
        manager.initialize(config);
        Access::database(manager) = std::make_unique<KXComponentMgrDB>();
        // An ASSERT can't be used in a constructor, since it returns from the function, so a
        // failed open is only recorded here and the test body still runs.
        EXPECT_OK(Access::database(manager)->open(config.productName, config.productBranch, config.productVersion,
                                                  KXQtPath(folder.path() + "/db/components", true)));
    }

    QTemporaryDir folder;
    KXComponentMgrConfig config;
    KXComponentMgr manager;
};

} // namespace

TEST_F(Planning, SelectsTheFirstVariantThatSuitsThisSystem)
{
    KXComponentMgrAsset greedy = asset("greedy");
    // Counted in megabytes, 1 << 30 is 2^50 bytes, more than a GPU offers, so this variant is
    // always passed over.
    greedy.requirements.vram = 1 << 30;
    KXComponentMgrAsset mac = asset("mac");
    mac.requirements.platform = "mac";
    KXComponentMgrAsset win = asset("win");
    win.requirements.platform = "win";
    KXComponentMgrAsset capital = asset("capital");
    capital.requirements.platform = "Win";
    KXComponentMgrAsset sameOS = asset("same");
    sameOS.requirements.minOS = KXQtSysInfo::osVersion();

    std::vector<KXComponentMgrAsset> chosen;
    // Four groups give three assets. The first group falls through greedy and mac to win, "Win" is
    // accepted despite its capital, the empty group adds nothing and is no error, and plain has no
    // requirements.
    ASSERT_OK(Access::select(manager, {{{greedy, mac, win}, {capital}, {}, {asset("plain")}}}, chosen));
    EXPECT_EQ(uuidsOf(chosen), QStringList({"win", "capital", "plain"}));

    chosen.clear();
    // In the second group greedy asks for too much memory, and sameOS, whose minimum is exactly
    // the running version, isn't taken either. A group with variants but no match ends the
    // selection with an error: what earlier groups gave stays in the output, and later groups
    // aren't reached.
    EXPECT_EQ(Access::select(manager, {{{asset("first")}, {greedy, sameOS}, {asset("never")}}}, chosen),
              kKXErrNoSuitableAsset);
    EXPECT_EQ(uuidsOf(chosen), QStringList({"first"}));

    // A selector's choice is taken as it is, even an empty one.
    manager.setAssetSelector(kKXComponentAssetTypeAIModel, [](const auto&, KXComponentMgrAsset&) { return 0; });
    // The selector reports success without writing its output, so the default asset it was given
    // comes out instead of "model".
    chosen.clear();
    ASSERT_OK(Access::select(manager, {{{asset("model", kKXComponentAssetTypeAIModel)}}}, chosen));
    EXPECT_EQ(uuidsOf(chosen), QStringList({""}));
}

TEST_F(Planning, AnAssetsGPUMemoryNeedIsMetByTheGPUsDedicatedMemory)
{
    struct Memory final : IKXGPUMemoryInfo {
        uint64_t dedicatedVRAMInBytes() const override { return bytes; }
        uint64_t bytes = 0;
    } memory;
    IKXGPUMemoryInfo* const gpu = IKXGPUMemoryInfo::instance();
    ASSERT_NE(gpu, nullptr); // the GPU layer answers as the library loads
    IKXGPUMemoryInfo::setInstance(&memory);

    KXComponentMgrAsset needs = asset("needs");
    needs.requirements.vram = 2048; // megabytes
    std::vector<QStringList> chosen;
    // 2047 << 20 is one megabyte short of the need, so the fallback wins; 2048 << 20 meets it
    // exactly, which is enough. The 64-bit type matters, as 2048 << 20 is 2^31 and doesn't fit a
    // 32-bit int.
    for (const uint64_t bytes : {uint64_t {2047} << 20, uint64_t {2048} << 20}) {
        memory.bytes = bytes;
        std::vector<KXComponentMgrAsset> assets;
        // Not an ASSERT: returning from here would leave the global instance pointing at a dead
        // local.
        EXPECT_EQ(Access::select(manager, {{{needs, asset("fallback")}}}, assets), kKXNoError);
        chosen.push_back(uuidsOf(assets));
    }
    IKXGPUMemoryInfo::setInstance(gpu);
    EXPECT_EQ(chosen, std::vector<QStringList>({{"fallback"}, {"needs"}}));
}

TEST_F(Planning, ScopesTakeFlaggedAssetsOrWhatTheFiltersKeep)
{
    KXComponentMgrAsset silent = asset("silent");
    silent.silentUpdate = true;
    KXComponentMgrAsset forced = asset("forced");
    forced.forceOnStart = true;
    const std::vector<KXComponentMgrAsset> assets {silent, asset("preset", kKXComponentAssetTypePreset), forced,
                                                   asset("other")};
    std::vector<KXComponentMgrAsset> out;
    // The same vector is used for all the calls without being cleared, and the exact lists
    // expected show that each call replaces its content. The order is that of the input.
    ASSERT_OK(Access::filter(manager, kKXComponentMgrInstallScopeRequired, assets, out));
    EXPECT_EQ(uuidsOf(out), QStringList({"forced"}));
    ASSERT_OK(Access::filter(manager, kKXComponentMgrInstallScopeRequiredAndSilent, assets, out));
    EXPECT_EQ(uuidsOf(out), QStringList({"silent", "forced"}));

    // This filter succeeds but adds nothing to its output, so the preset drops out of both wider
    // scopes. The other three assets are textures, which have no filter yet and are kept. No asset
    // is a brush, so the empty filter has nothing to act on.
    manager.setAssetScopeFilter(kKXComponentAssetTypePreset, [](auto, const auto&, auto&) { return 0; });
    manager.setAssetScopeFilter(kKXComponentAssetTypeBrush, {});
    for (const auto scope : {kKXComponentMgrInstallScopeRecommended, kKXComponentMgrInstallScopeComplete}) {
        ASSERT_OK(Access::filter(manager, scope, assets, out));
        EXPECT_EQ(uuidsOf(out), QStringList({"silent", "forced", "other"}));
    }
    // A filter's error code comes back to the caller unchanged.
    manager.setAssetScopeFilter(kKXComponentAssetTypeTexture, [](auto, const auto&, auto&) { return kKXErrBadParam; });
    EXPECT_EQ(Access::filter(manager, kKXComponentMgrInstallScopeComplete, assets, out), kKXErrBadParam);
}

TEST_F(Planning, SummariesCountMissingAssetsOncePerPackage)
{
    writeFile(folder.path() + "/installed.jpg", "x");
    KXComponentMgrAsset installed = asset("in");
    installed.url = "http://127.0.0.1:1/pack.zip";
    installed.compress = "zip";
    installed.urlChecksum = QString(64, u'b');
    installed.size = 100;
    installed.urlSize = 500;
    // The copy keeps the URL and its checksum, so both assets belong to one package, pack.zip.
    KXComponentMgrAsset missing = installed;
    missing.uuid = missing.path = "out";
    missing.size = 200;
    // Only this copy carries the installed path. The asset handed to the plan has none, so the
    // plan has to learn from the database that it is installed.
    KXComponentMgrAsset stored = installed;
    stored.installedPath = KXQtPath(folder.path() + "/installed.jpg");
    ASSERT_OK(Access::database(manager)->addInstalledAsset(stored));
    KXComponentMgrAsset done = asset("done");
    done.installedPath = KXQtPath(folder.path() + "/installed.jpg");
    done.size = 1000;
    ASSERT_OK(Access::database(manager)->addInstalledAsset(done));

    KXComponentMgr::InstallPlan plan;
    // The package pack.zip lacks "out", so it counts whole: two assets, 100 + 200 = 300 bytes to
    // install and one download of 500, not two. The volume needs only the 200 bytes of the missing
    // asset, and only that one is pending. The 1000 bytes of "done" appear in no sum, though its
    // package is listed.
    ASSERT_OK(Access::plan(manager, {}, {installed, missing, done}, plan));
    EXPECT_EQ(plan.packages.size(), 2u);
    EXPECT_EQ(plan.summary.assetCount, 2);
    EXPECT_EQ(plan.summary.installBytes, 300);
    EXPECT_EQ(plan.summary.downloadBytes, 500);
    ASSERT_EQ(plan.summary.volumes.size(), 1);
    EXPECT_EQ(plan.summary.volumes[0].rootPath, QStorageInfo(folder.path()).rootPath());
    EXPECT_EQ(plan.summary.volumes[0].bytes, 200);
    EXPECT_EQ(plan.pendingUuids, std::unordered_set<QString>({"out"}));
}

TEST_F(Planning, StoresAFetchedManifestOnlyWhenItHoldsAssets)
{
    QJsonArray assets;
    // The handler holds the array by reference, so filling it later changes the next reply without
    // a new server.
    LoopbackServer server {[&](const HttpRequest&) {
        return HttpReply::json({{"api_version", 1}, {"assets", assets}});
    }};
    startDefaultConfig();
    setConfigString("cman", "cman_local_server_url", server.url("/").toString());
    // The reply is well formed but lists no assets: the update fails and nothing is stored.
    EXPECT_EQ(Access::update(manager, false, nullptr), kKXErrFailed);
    EXPECT_FALSE(Access::database(manager)->hasManifest());

    assets = {QJsonObject {{"uuid", "t"}, {"type", "texture"}, {"path", "a.jpg"}}};
    KXComponentMgrManifest fetched;
    ASSERT_OK(Access::update(manager, false, &fetched));
    ASSERT_EQ(fetched.groups.size(), 1u);
    EXPECT_TRUE(Access::database(manager)->hasManifest());
    KXComponentMgrManifest found;
    // Reads the manifest back through the manager, to show that the stored copy holds the asset
    // and not just the one returned.
    ASSERT_OK(manager.searchManifestAssets(kKXComponentAssetTypeTexture, false, found));
    ASSERT_EQ(found.groups.size(), 1u);
    EXPECT_EQ(found.groups[0][0].uuid, "t");
}
