#include "Common/KXServices/ExploreService/Items/KXExplorePhoto.h"
#include "Common/KXServices/ExploreService/Search/KXExploreResultSet.h"
#include "Common/KXServices/ExploreService/Search/KXExploreResultView.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchNode.h"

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

/// Matches every photo of a catalog of the argument's size against the tree, collects the hits and sorts them by date
/// and name on all cores.
void Catalog_SearchAndSort(benchmark::State& state)
{
    const Catalog& photos = catalogOf(int(state.range(0)));
    const auto search = tree();
    const QList<int> columns {KXExploreResultView::kColumnCreationDate, KXExploreResultView::kColumnName};
    const KXExploreResultView::ItemComparer less = [&columns](KXExploreBaseItem* a, KXExploreBaseItem* b) {
        return KXExploreResultView::itemComparerLessThan(a, b, columns, {}, {});
    };
    const int threads = int(std::max(1u, std::thread::hardware_concurrency()));
    for (auto _ : state) {
        auto results = KXMakeShared<KXExploreResultSet>();
        QList<KXExploreBaseItem*> hits;
        for (const auto& photo : photos.photos) {
            if (search->matchAdvanced(photo.get(), false, false, nullptr)) {
                results->set(photo->id(), photo.get());
                hits.append(photo.get());
            }
        }
        KXExploreResultView::parallelSort(hits.begin(), hits.end(), less, threads);
        benchmark::DoNotOptimize(hits.data());
        state.counters["hits"] = double(hits.size());
    }
    state.counters["photos"] = double(state.range(0));
    state.SetLabel("target: 100,000 photos within 0.5 s, at most 15 times the time of 10,000");
}
BENCHMARK(Catalog_SearchAndSort)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
