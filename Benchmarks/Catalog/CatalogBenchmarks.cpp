/*
 * Times how long the explore model takes to open a catalog database from disk and load its folders
 * and photos, and how much resident memory that adds. catalogOf fills a LevelDB store in a
 * temporary folder outside the timed loop and keeps it, so both iterations for a size read the
 * same data. Each iteration builds a new ModelTools and a new model, which need each other: the
 * model is constructed with the tools, and the tools are pointed at the model before start. A load
 * whose photo count differs from the requested size ends in an error.
 */
#include "Benchmarks/ProcessMemory.h"
#include "Common/KXServices/ExploreService/Database/KXExploreLevelDB.h"
#include "Common/KXServices/ExploreService/Database/KXExploreModel.h"
#include "Common/KXServices/ExploreService/Items/KXExploreFolder.h"
#include "Common/KXServices/ExploreService/Items/KXExploreKeyFactory.h"
#include "Common/KXServices/ExploreService/Items/KXExplorePhoto.h"
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataProperties.h"
#include "Common/KXServices/ExploreService/Search/KXExploreObjectCache.h"
#include "Common/KXServices/ExploreService/Vocabulary/IKXExploreToolsForFilter.h"
#include "Platform/Core/KXErrors.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

namespace {

/// A catalog of `photos` photos with metadata, a hundred to a folder, made once for each size.
const QTemporaryDir& catalogOf(int64_t photos)
{
    static std::map<int64_t, std::unique_ptr<QTemporaryDir>> catalogs;
    // A size asked for the first time gets a null entry here, which sends the call on to build the
    // catalog. The reference stays valid when other sizes are added, as std::map doesn't move its
    // elements.
    auto& folder = catalogs[photos];
    if (folder)
        return *folder;
    folder = std::make_unique<QTemporaryDir>();
    auto store = KXMakeShared<KXExploreLevelDB>();
    int version = 0;
    bool upgrade = false;
    // After a failed open the folder stays cached without photos, so the benchmark for this size
    // ends in an error instead of a result.
    if (store->open(KXQtPath(folder->filePath("Core"), true), version, upgrade) != kKXNoError)
        return *folder;
    // The batch holds plain pointers, so this list keeps the items alive until update has run.
    QList<KXSharedPtrCpp<KXExploreBaseItem>> held;
    QList<KXExploreBaseItem*> batch;
    const auto flush = [&] {
        if (!batch.isEmpty())
            store->update(batch);
        batch.clear();
        held.clear();
    };
    for (int64_t index = 0; index < photos; ++index) {
        // Integer division groups the photos: photo 250 becomes /photos/2/IMG_250.jpg. The paths
        // exist only as catalog entries; no image files are written.
        const QString folderPath = QStringLiteral("/photos/%1").arg(index / 100);
        const QString path = folderPath + QStringLiteral("/IMG_%1.jpg").arg(index);
        KXExploreKey key;
        KXExploreKeyFactory::makeKey(kExploreItemTypePhoto, path, key);
        auto photo = KXMakeShared<KXExplorePhoto>();
        photo->setID(key);
        photo->setPath(KXQtPath(path));
        photo->setName(QStringLiteral("IMG_%1.jpg").arg(index));
        photo->setGuid(QStringLiteral("guid-%1").arg(index));
        auto metadata = KXMakeShared<KXExploreMetadataProperties>();
        metadata->setModel(QStringLiteral("Camera %1").arg(index % 7));
        metadata->setKeywords({QStringLiteral("trip"), QStringLiteral("day %1").arg(index % 30)});
        photo->setMetadata(metadata);
        batch.append(photo.get());
        held.append(photo);
        if (index % 100 == 0) {
            auto album = KXMakeShared<KXExploreFolder>();
            KXExploreKeyFactory::makeKey(kExploreItemTypeFolder, folderPath, key);
            album->setID(key);
            album->setPath(KXQtPath(folderPath, true));
            album->setGuid(QStringLiteral("folder-%1").arg(index / 100));
            batch.append(album.get());
            held.append(album);
        }
        // The first batch goes out after photo 989, with 990 photos and 10 folders. A photo that
        // opens a folder adds two items, so the size can step over 1000 without equalling it.
        if (batch.size() >= 1000)
            flush();
    }
    flush();
    return *folder;
}

/// Makes the model's own objects the live ones, as the catalog service's registry does.
class ModelTools final : public IKXExploreToolsForFilter {
public:
    bool isVolumeOnline(const KXQtPath&) override { return true; }
    int registerItem(KXExploreBaseItem*& item, bool& registered) override
    {
        return model->registerItem(item, registered, false);
    }
    void makePath(const KXExploreKey&, KXQtPath&) override {}
    bool isLocal(const QString&) override { return true; }
    int keyForGuid(const QString&, KXExploreKey&) override { return kKXErrNotFound; }
    int getNDESettings(const QString&, int&) override { return kKXErrNotImplemented; }
    KXExploreObjectCache* getCache() override { return model->cache(); }

    // Not owned. It must be set before the model starts, because registerItem and getCache use it
    // unchecked.
    KXExploreModel* model = nullptr;
};

/// Opens a catalog and loads its folders and photos, as the catalog does when it starts.
void Catalog_OpenAndLoad(benchmark::State& state)
{
    const QTemporaryDir& folder = catalogOf(state.range(0));
    // Read after catalogOf, so that memory still held from building the catalog counts in the
    // baseline and not as growth.
    const double before = residentMegabytes();
    double grown = 0;
    for (auto _ : state) {
        auto tools = KXMakeShared<ModelTools>();
        auto model = KXMakeShared<KXExploreModel>(tools.get());
        tools->model = model.get();
        bool upgrade = false;
        int folders = 0;
        int photos = 0;
        if (model->start(KXQtPath(folder.path(), true), upgrade) != kKXNoError
            || model->loadFolders(nullptr, folders) != kKXNoError || model->loadPhotos(nullptr, photos) != kKXNoError)
            return state.SkipWithError("the catalog didn't open");
        if (photos != state.range(0))
            return state.SkipWithError("photos are missing");
        grown = std::max(grown, residentMegabytes() - before);
        // Closing is no part of opening: the catalog shuts down and lets its items go untimed.
        state.PauseTiming();
        // The model goes before the tools it was constructed with, so the tools outlive it.
        model->shutdown();
        model = {};
        tools = {};
        state.ResumeTiming();
    }
    state.counters["photos"] = double(state.range(0));
    state.counters["memory MB"] = grown;
    state.SetLabel(
        "target: 100,000 photos within 5 s and 1 GB, at most 15 times the time of 10,000; 1,000,000 within 5 s "
        "and 1.5 GB");
}

BENCHMARK(Catalog_OpenAndLoad)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
