/*
 * Times how the component manager selects assets from a manifest and makes an install plan for the
 * complete scope. The setup, which isn't timed, swaps a database in a temporary folder into the
 * manager, records half the components as installed, and writes the manifest and reads it back.
 * Each iteration plans from that stored copy through KXComponentMgrTestAccess, which hands the
 * selected assets straight to the planner and passes on a failed selection's status.
 */
#include "Common/Components/KXComponentMgr.h"
#include "Common/Components/KXComponentMgrDB.h"
#include "Tests/Support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

/// Reaches the manager's planning, which only start-up and its thread call.
class KXComponentMgrTestAccess {
public:
    // Returns the owning pointer by reference, so that the benchmark can put its own database in
    // the manager's place for it.
    static std::unique_ptr<KXComponentMgrDB>& database(KXComponentMgr& manager) { return manager.mDatabase; }
    static int selectAndPlan(KXComponentMgr& manager, const KXComponentMgrManifest& manifest,
                             KXComponentMgr::InstallPlan& plan)
    {
        std::vector<KXComponentMgrAsset> assets;
        if (const int status = manager.selectManifestAssets(manifest, assets); status != 0)
            return status;
        return manager.createInstallPlanForScope(kKXComponentMgrInstallScopeComplete, manifest, assets, plan);
    }
};

namespace {

/// Selecting and planning a manifest of 5,000 components, two variants each, of which every other one is installed
/// and some share a zip download, against the real database.
void PlanFiveThousandAssets(benchmark::State& state)
{
    // Declared before the manager so that it is destroyed after it, once the manager has let go of
    // the database inside the folder.
    QTemporaryDir folder;
    KXComponentMgrConfig config;
    config.product = KXProductGetProduct(kKXProductPriskLayers);
    config.productName = "PriskLayers";
    config.productBranch = "main";
    config.productVersion = "2027";
    config.factoryExtrasFolder = KXQtPath(folder.path(), true);
    config.assetFolder = KXQtPath(folder.path(), true);
    KXComponentMgr manager;
    manager.initialize(config);
    auto& database = KXComponentMgrTestAccess::database(manager);
    database = std::make_unique<KXComponentMgrDB>();
    if (database->open(config.productName, config.productBranch, config.productVersion,
                       KXQtPath(folder.path() + "/db/components", true))
        != 0) {
        state.SkipWithError("the database did not open");
        return;
    }
    // The one file that the installed path of each installed asset points to.
    writeFile(folder.path() + "/installed", "x");

    KXComponentMgrManifest manifest;
    for (int i = 0; i < 5000; ++i) {
        std::vector<KXComponentMgrAsset> group;
        for (int variant = 0; variant < 2; ++variant) {
            KXComponentMgrAsset asset;
            asset.uuid = QStringLiteral("asset-%1-%2").arg(i).arg(variant);
            asset.type = static_cast<KXComponentAssetType>(1 + i % 19);
            asset.path = QStringLiteral("folder%1/asset%2").arg(i % 50).arg(i);
            // Variant 0 is version 2 and variant 1 is version 1, so the newer one comes first in
            // its group.
            asset.version = 2 - variant;
            asset.size = 1000 + i;
            // The index in hexadecimal, padded with zeros to 64 digits: component 255 ends in ff.
            // Both variants of a component get the same checksum.
            asset.checksum = QStringLiteral("%1").arg(i, 64, 16, QChar(u'0'));
            // Four components in a row name the same zip: 4 to 7 all use 1.zip. The urlChecksum
            // below divides the same way, so one address keeps one checksum.
            asset.url = QStringLiteral("https://example.invalid/%1.zip").arg(i / 4);
            asset.compress = "zip";
            asset.urlChecksum = QStringLiteral("%1").arg(i / 4, 64, 16, QChar(u'0'));
            // Component 3 needs asset-2-0, which is installed; component 6 needs asset-5-0, which
            // isn't. Dependencies go one step deep, as the component before a multiple of three
            // has none.
            if (i % 3 == 0 && i > 0)
                asset.dependencies = {QStringLiteral("asset-%1-0").arg(i - 1)};
            group.push_back(asset);
        }
        if (i % 2 == 0) {
            // A copy, so that the installed path doesn't get into the manifest. It has to be taken
            // before the group is moved away below.
            KXComponentMgrAsset installed = group.front();
            installed.installedPath = KXQtPath(folder.path() + "/installed");
            database->addInstalledAsset(installed);
        }
        manifest.groups.push_back(std::move(group));
    }
    database->writeManifest(manifest, false);
    KXComponentMgrManifest stored;
    database->readManifest(stored);

    for (auto _ : state) {
        KXComponentMgr::InstallPlan plan;
        if (KXComponentMgrTestAccess::selectAndPlan(manager, stored, plan) != 0) {
            state.SkipWithError("planning failed");
            return;
        }
        benchmark::DoNotOptimize(plan.summary.assetCount);
    }
    state.SetLabel("target: under 1 s");
}
BENCHMARK(PlanFiveThousandAssets)->Unit(benchmark::kMillisecond);

} // namespace
