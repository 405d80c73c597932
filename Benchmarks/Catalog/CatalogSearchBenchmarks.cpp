#include "Common/KXServices/ExploreService/Items/KXExplorePhoto.h"
#include "Common/KXServices/ExploreService/Search/KXExplorePrivateUtils.h"
#include "Common/KXServices/ExploreService/Search/KXExploreResultSet.h"
#include "Common/KXServices/ExploreService/Search/KXExploreResultView.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchNode.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSortParams.h"
#include "Platform/Core/KXErrors.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <random>
#include <thread>

namespace {

struct Catalog {
    std::vector<KXSharedPtrCpp<KXExplorePhoto>> photos;

    explicit Catalog(int count)
    {
        std::mt19937 rng(1);
        static const char* const suffixes[] = {".jpg", ".nef", ".png", ".dng"};
        photos.reserve(std::size_t(count));
        for (int i = 0; i < count; ++i) {
            auto photo = KXAdopt(new KXExplorePhoto);
            photo->setID(KXExploreKey(std::to_string(i), KXExploreKey::kOriginExploreService));
            photo->setName(QStringLiteral("IMG_%1%2").arg(rng() % 100000).arg(QLatin1String(suffixes[i % 4])));
            photo->setSize(qint64(rng() % 40000000));
            photo->setExists(rng() % 10 != 0);
            photo->setCreationDate(QDateTime(QDate(2015, 1, 1).addDays(int(rng() % 3650)), QTime(12, 0)));
            photos.push_back(std::move(photo));
        }
    }
};

/// A catalog of `count` photos, built on first use and kept, so that building it is never timed. Benchmarks are set
/// up on one thread.
const Catalog& catalogOf(int count)
{
    static std::map<int, std::unique_ptr<const Catalog>> catalogs;
    auto& catalog = catalogs[count];
    if (!catalog)
        catalog = std::make_unique<const Catalog>(count);
    return *catalog;
}

/// A tree of the shape a user builds: files that exist, and either JPEGs or names with a given start.
KXSharedPtrCpp<KXExploreSearchNode> tree()
{
    auto root = KXMakeShared<KXExploreSearchNode>();
    root->getLeftParams()->setExists(1);
    root->setOperation(KXExploreSearchNode::kSearchOperationAnd);
    auto either = KXMakeShared<KXExploreSearchNode>();
    either->setOperation(KXExploreSearchNode::kSearchOperationOr);
    auto jpeg = KXMakeShared<KXExploreSearchNode>();
    jpeg->getLeftParams()->setFileType(KXExploreSearchParams::kFileTypeJpeg, kSearchOpIs);
    auto named = KXMakeShared<KXExploreSearchNode>();
    named->getLeftParams()->addName(QStringLiteral("IMG_1"), kSearchOpStartsWith);
    either->addLeftNode(jpeg.get());
    either->addLeftNode(named.get());
    root->addLeftNode(either.get());
    return root;
}

/// Matches every photo of a catalog of the argument's size against the tree on all cores, collects the hits and sorts
/// them by date and name on all cores, as a search of the object cache does.
void Catalog_SearchAndSort(benchmark::State& state)
{
    const Catalog& photos = catalogOf(int(state.range(0)));
    const auto search = tree();
    const int threads = int(std::max(1u, std::thread::hardware_concurrency()));
    search->setThreads(threads);
    KXExploreSortParams sort;
    sort.setSortType(KXExploreSortParams::kSortTypeCreationDate);
    sort.setAscending(true);
    sort.setMacStyle(true);
    sort.setThreads(threads);
    std::vector<KXExploreBaseItem*> candidates;
    candidates.reserve(photos.photos.size());
    for (const auto& photo : photos.photos)
        candidates.push_back(photo.get());
    for (auto _ : state) {
        auto results = KXMakeShared<KXExploreResultSet>();
        if (KXExplorePrivateUtils::searchMultiThreaded(search.get(), candidates, nullptr, nullptr, results.get())
            != kKXNoError)
            return state.SkipWithError("the search failed");
        const auto view = KXMakeShared<KXExploreResultView>(results.get());
        if (view->sort(sort, true) != kKXNoError)
            return state.SkipWithError("the sort failed");
        benchmark::DoNotOptimize(view->count());
        state.counters["hits"] = double(view->count());
    }
    state.counters["photos"] = double(state.range(0));
    state.SetLabel(
        "target: 1,000,000 photos within 0.5 s, 100,000 within 0.5 s and at most 15 times the time of 10,000");
}
BENCHMARK(Catalog_SearchAndSort)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
