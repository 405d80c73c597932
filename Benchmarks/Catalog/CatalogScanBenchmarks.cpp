#include "Common/KXServices/ExploreService/Database/KXExploreModel.h"
#include "Common/KXServices/ExploreService/Service/KXExploreParams.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Common/KXServices/ExploreService/Sources/KXExploreDataSourceResults.h"
#include "Platform/Core/KXErrors.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

namespace {

/// A tree of `files` small photos spread over `folders` folders, made once for each shape.
const QTemporaryDir& photosOf(int64_t files, int64_t folders)
{
    static std::map<std::pair<int64_t, int64_t>, std::unique_ptr<QTemporaryDir>> trees;
    auto& tree = trees[{files, folders}];
    if (tree)
        return *tree;
    tree = std::make_unique<QTemporaryDir>();
    for (int64_t folder = 0; folder < folders; ++folder) {
        const QString path = tree->path() + QString("/f%1").arg(folder);
        QDir().mkpath(path);
        for (int64_t file = folder; file < files; file += folders) {
            QFile photo(path + QString("/p%1.jpg").arg(file));
            photo.open(QIODevice::WriteOnly);
            photo.write("x");
        }
    }
    return *tree;
}

/// Lists the tree and brings the catalog in step with it: the listing, the reconciler and the catalog's writes.
int scan(KXExploreService* service, const QString& root)
{
    KXExploreService::_ExploreParams params;
    params.recursive = true;
    params.recursionDepth = 0;
    params.reconcile = true;
    KXExploreDataSourceResults* results = nullptr;
    const int status = service->explore(KXQtPath(root, true), params, results, nullptr);
    if (results)
        results->Release();
    return status;
}

/// A first scan of a tree into an empty catalog database, and a rescan of it unchanged; files, folders.
void BM_CatalogScanTree(benchmark::State& state)
{
    const QString root = photosOf(state.range(0), state.range(1)).path();
    const bool rescan = state.range(2) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir catalog;
        KXExploreParams params;
        params.addParam(KXExploreParams::kDatastore, KXExploreModel::kDatastoreLevelDB);
        params.addParam(KXExploreParams::kDatastoreType, KXExploreModel::kDatastoreTypeFolder);
        params.addParam(KXExploreParams::kDatastoreLocation, QVariant::fromValue(KXQtPath(catalog.path(), true)));
        bool upgrade = false;
        if (const int status = KXExploreService::initialize(params, false, upgrade)) {
            state.SkipWithError(("the catalog didn't start: " + std::to_string(status)).c_str());
            KXExploreService::shutdown();
            break;
        }
        const auto service = KXExploreService::sharedInstanceAddRef();
        if (rescan)
            scan(service.get(), root);
        state.ResumeTiming();
        const int status = scan(service.get(), root);
        state.PauseTiming();
        if (status != kKXNoError)
            state.SkipWithError(("the scan failed: " + std::to_string(status)).c_str());
        KXExploreService::shutdown();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(BM_CatalogScanTree)
    ->ArgNames({"files", "folders", "rescan"})
    ->Args({100'000, 1000, 0})
    ->Args({100'000, 1000, 1})
    ->Args({10'000, 1, 0})
    ->Args({10'000, 100, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
