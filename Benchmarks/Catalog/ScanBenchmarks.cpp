#include "Common/KXServices/ExploreService/Service/IKXExploreToolsForResultClient.h"
#include "Common/KXServices/ExploreService/Service/KXExploreParams.h"
#include "Common/KXServices/ExploreService/Sources/KXExploreDataSourceFileSystem.h"
#include "Common/KXServices/ExploreService/Sources/KXExploreDataSourceReconciler.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

namespace {

/// The catalog side of a scan, held in memory, so that what is timed is the listing and the reconciling.
class MemoryTools : public IKXExploreToolsForResultClient {
public:
    bool exists(const KXQtPath& path) override { return path.path() == root || items.count(path.path()); }
    int add(const std::vector<KXExploreDSPathResult>& records) override
    {
        for (const auto& record : records) {
            if (record.exists)
                items[record.path.path()] = record;
        }
        return 0;
    }
    int remove(const KXQtPath& path, bool) override { return items.erase(path.path()) ? 0 : 1016; }
    int get(const std::vector<KXQtPath>& paths, bool, int, bool, bool,
            std::vector<KXExploreDSPathResult>& records) override
    {
        records.clear();
        const QString prefix = paths.front().path() + "/";
        for (auto it = items.lower_bound(prefix); it != items.end() && it->first.startsWith(prefix); ++it)
            records.push_back(it->second);
        return 0;
    }
    int update(const std::vector<KXExploreDSPathResult>& records, bool) override
    {
        for (const auto& record : records)
            items[record.path.path()] = record;
        return 0;
    }
    bool needsUpdate(const KXExploreDSPathResult&) override { return false; }
    bool isVolumeOnline(const KXQtPath&) override { return true; }

    QString root;
    std::map<QString, KXExploreDSPathResult> items;
};

/// A tree of `files` small photos spread over `folders` folders, made once for each shape.
const QTemporaryDir& treeOf(int64_t files, int64_t folders)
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

void scan(const QString& root, MemoryTools& tools, KXExploreDataSourceFileSystem& source,
          KXExploreDataSourceReconciler& reconciler)
{
    auto params = KXSharedPtrCpp<KXExploreDataSourceParams>::adopt(
        KXExploreDataSourceParams::createJobParams(KXQtPath(root, true), false, true));
    KXExploreDataSourceResults* results = nullptr;
    KXExploreDataSourceContext* context = nullptr;
    source.getContentsTop(params.get(), {{&reconciler, &tools}}, results, context);
    if (results)
        results->Release();
}

/// A first scan of a tree into an empty catalog, and a rescan of it unchanged; files, folders.
void BM_ScanTree(benchmark::State& state)
{
    KXExploreParams::globalInstance()->addParamList(KXExploreParams::kMetadataFileExtensions, QStringList {"xmp"});
    const QString root = treeOf(state.range(0), state.range(1)).path();
    auto source = KXSharedPtrCpp<KXExploreDataSourceFileSystem>::adopt(new KXExploreDataSourceFileSystem(nullptr));
    auto reconciler = KXSharedPtrCpp<KXExploreDataSourceReconciler>::adopt(new KXExploreDataSourceReconciler);
    const bool rescan = state.range(2) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto tools = KXSharedPtrCpp<MemoryTools>::adopt(new MemoryTools);
        tools->root = root;
        if (rescan)
            scan(root, *tools, *source, *reconciler);
        state.ResumeTiming();
        scan(root, *tools, *source, *reconciler);
        benchmark::DoNotOptimize(tools->items.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(BM_ScanTree)
    ->ArgNames({"files", "folders", "rescan"})
    ->Args({100'000, 1000, 0})
    ->Args({100'000, 1000, 1})
    ->Args({10'000, 1, 0})
    ->Args({10'000, 100, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
