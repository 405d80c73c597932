/*
 * Times the file system source listing a photo tree on disk while the reconciler compares it with
 * a catalog. The catalog is MemoryTools, a sorted map from path to record, so no database work
 * enters the figures. Each iteration starts with an empty map; for a rescan, an untimed scan fills
 * it first and the timed scan then meets the same tree again.
 */
#include "Benchmarks/Catalog/PhotoTree.h"
#include "Common/KXServices/ExploreService/Sources/IKXExploreToolsForResultClient.h"
#include "Common/KXServices/ExploreService/Sources/KXExploreDataSourceFileSystem.h"
#include "Common/KXServices/ExploreService/Sources/KXExploreDataSourceReconciler.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreParams.h"
#include "Platform/Core/CBaseCore.h"
#include "Platform/Core/KXErrors.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

namespace {

/// The catalog side of a scan, held in memory, so that what is timed is the listing and the reconciling.
class MemoryTools : public CBaseCore, public IKXExploreToolsForResultClient {
public:
    // The root counts as existing although it has no record, since the map is empty when a first
    // scan begins.
    bool exists(const KXQtPath& path) override { return path.path() == root || items.count(path.path()); }
    int add(const std::vector<KXExploreDSPathResult>& records) override
    {
        for (const auto& record : records) {
            if (record.exists)
                items[record.path.path()] = record;
        }
        return kKXNoError;
    }
    // Erases the one record under this exact path; records below it stay until they are removed
    // themselves.
    int remove(const KXQtPath& path, bool) override { return items.erase(path.path()) ? kKXNoError : kKXErrNotFound; }
    int get(const std::vector<KXQtPath>& paths, bool, int, bool, bool,
            std::vector<KXExploreDSPathResult>& records) override
    {
        records.clear();
        // The closing slash keeps siblings apart: "/t/f1/" doesn't match "/t/f10/p9.jpg". Paths
        // with the same prefix are neighbours in the sorted map, so the loop can stop at the first
        // mismatch. It returns the whole subtree, not just direct children, and needs at least one
        // path in the list.
        const QString prefix = paths.front().path() + "/";
        for (auto it = items.lower_bound(prefix); it != items.end() && it->first.startsWith(prefix); ++it)
            records.push_back(it->second);
        return kKXNoError;
    }
    int update(const std::vector<KXExploreDSPathResult>& records, bool) override
    {
        for (const auto& record : records)
            items[record.path.path()] = record;
        return kKXNoError;
    }
    // Known items are reported as current, so a rescan of the unchanged tree isn't told to refresh
    // them.
    bool needsUpdate(const KXExploreDSPathResult&) override { return false; }
    bool isVolumeOnline(const KXQtPath&) override { return true; }
    // Both bases are counted through CBaseCore, so a reference taken by way of the interface keeps
    // the same object alive.
    int AddRef() const override { return CBaseCore::AddRef(); }
    int Release() const override { return CBaseCore::Release(); }

    QString root;
    std::map<QString, KXExploreDSPathResult> items;
};

void scan(const QString& root, MemoryTools& tools, KXExploreDataSourceFileSystem& source,
          KXExploreDataSourceReconciler& reconciler)
{
    auto params = KXSharedPtrCpp<KXExploreDataSourceParams>::adopt(
        KXExploreDataSourceParams::createJobParams(KXQtPath(root, true), false, true));
    KXSharedPtrCpp<KXExploreDataSourceResults> results;
    KXExploreDataSourceContext* context = nullptr;
    source.getContentsTop(params.get(), {{&reconciler, &tools}}, results.outRef(), context);
}

/// A first scan of a tree into an empty catalog, and a rescan of it unchanged; files, folders.
void BM_ScanTree(benchmark::State& state)
{
    KXExploreParams::globalInstance()->addParamList(KXExploreParams::kMetadataFileExtensions, QStringList {"xmp"});
    const QString root = photoTreeOf(state.range(0), state.range(1)).path();
    auto source = KXSharedPtrCpp<KXExploreDataSourceFileSystem>::adopt(new KXExploreDataSourceFileSystem(nullptr));
    auto reconciler = KXSharedPtrCpp<KXExploreDataSourceReconciler>::adopt(new KXExploreDataSourceReconciler);
    const bool rescan = state.range(2) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        // New tools for each iteration, or records from an earlier one would turn a first scan
        // into a rescan. The source and the reconciler are reused.
        auto tools = KXSharedPtrCpp<MemoryTools>::adopt(new MemoryTools);
        tools->root = root;
        if (rescan)
            scan(root, *tools, *source, *reconciler);
        state.ResumeTiming();
        scan(root, *tools, *source, *reconciler);
        benchmark::DoNotOptimize(tools->items.size());
    }
    // Counts photos only, not folders, so the reported rate is files per second.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(BM_ScanTree)->Apply(scanShapes)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(2);
