#include "Common/KXServices/ExploreService/Items/KXExplorePhoto.h"
#include "Common/KXServices/ExploreService/Search/KXExploreResultSet.h"
#include "Common/KXServices/ExploreService/Search/KXExploreResultView.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchNode.h"

#include <benchmark/benchmark.h>

#include <random>
#include <thread>

namespace {

constexpr int kPhotos = 100000;

struct Catalog {
    std::vector<KXSharedPtrCpp<KXExplorePhoto>> photos;

    Catalog()
    {
        std::mt19937 rng(1);
        static const char* const suffixes[] = {".jpg", ".nef", ".png", ".dng"};
        photos.reserve(kPhotos);
        for (int i = 0; i < kPhotos; ++i) {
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

const Catalog& catalog()
{
    static const Catalog instance;
    return instance;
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

/// Matches every photo against the tree, collects the hits and sorts them by date and name on all cores.
void Catalog_SearchAndSort100000Photos(benchmark::State& state)
{
    const Catalog& photos = catalog();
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
}
BENCHMARK(Catalog_SearchAndSort100000Photos)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
