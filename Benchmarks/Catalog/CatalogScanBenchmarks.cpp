#include "Benchmarks/Catalog/PhotoTree.h"
#include "Common/KXServices/ExploreService/Database/KXExploreModel.h"
#include "Common/KXServices/ExploreService/Items/KXExploreFolder.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemLocker.h"
#include "Common/KXServices/ExploreService/Service/KXExploreCatalogWatcherController.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Common/KXServices/ExploreService/Sources/KXExploreDataSourceController.h"
#include "Common/KXServices/ExploreService/Sources/KXExploreWatcherController.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreParams.h"
#include "Platform/Core/KXErrors.h"

#include <QThread>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

namespace {

/// Whether the catalog's own registration for the folder has a listing running.
bool scanRunning(KXExploreService* service, const KXQtPath& folder)
{
    KXWatchPathClientList clients;
    if (service->watcherController()->getClients(folder, clients) != kKXNoError)
        return false;
    for (const auto& client : clients) {
        if (client->name() == KXExploreCatalogWatcherController::kClientName
            && service->dataSourceController()->isPathRunning(folder, client->id(), -1))
            return true;
    }
    return false;
}

/// Makes the folder a cataloged root, as the host does, and has the catalog watch it; the first scan waits for `scan`.
int addRoot(KXExploreService* service, const KXQtPath& folder, KXExploreKey& root)
{
    KXSharedPtrCpp<KXExploreBaseItem> item;
    bool created = false;
    if (const int status = service->discoverFolder(folder, item.outRef(), created); status != kKXNoError || !item)
        return status != kKXNoError ? status : kKXErrNotFound;
    {
        const KXExploreItemLocker locker(item.get());
        static_cast<KXExploreFolder*>(item.get())->setCatalogRoot(true);
    }
    if (const int status = service->update(item.get(), 0, QStringLiteral("benchmark")); status != kKXNoError)
        return status;
    root = item->id();
    return service->addCatalog(root, false);
}

/// Has the watchers scan the cataloged root now and waits until its listing and the reconciler's writes have ended:
/// the road that a cataloged folder takes on every scan.
int scan(KXExploreService* service, const KXQtPath& folder, const KXExploreKey& root)
{
    if (const int status = service->scanCatalog(root); status != kKXNoError)
        return status;
    // The watcher's thread starts the listing within its wake-up.
    for (int waited = 0; !scanRunning(service, folder) && waited < 2000; ++waited)
        QThread::msleep(1);
    while (scanRunning(service, folder))
        QThread::msleep(1);
    return kKXNoError;
}

/// The number of items that the catalog holds in the folder.
int photosIn(KXExploreService* service, const QString& folder)
{
    KXExploreKey key;
    std::vector<KXExploreKey> children;
    if (service->keyFromPath(KXQtPath(folder, true), key) != kKXNoError
        || service->getChildren(key, children) != kKXNoError)
        return -1;
    return int(children.size());
}

/// A first scan of a tree into an empty catalog database, and a rescan of it unchanged; files, folders.
void BM_CatalogScanTree(benchmark::State& state)
{
    const QString root = photoTreeOf(state.range(0), state.range(1)).path();
    const bool rescan = state.range(2) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir catalog;
        KXExploreParams params;
        params.addParam(KXExploreParams::kDatastore, KXExploreModel::kDatastoreLevelDB);
        params.addParam(KXExploreParams::kDatastoreType, KXExploreModel::kDatastoreTypeFolder);
        params.addParam(KXExploreParams::kDatastoreLocation, QVariant::fromValue(KXQtPath(catalog.path(), true)));
        bool upgrade = false;
        const int started = KXExploreService::initialize(params, true, upgrade);
        const auto service = KXExploreService::sharedInstanceAddRef();
        if (started != kKXNoError || !service || !service->waitForStartupFinished(60'000)) {
            state.SkipWithError(("the catalog didn't start: " + std::to_string(started)).c_str());
            KXExploreService::shutdown();
            break;
        }
        const KXQtPath folder(root, true);
        KXExploreKey rootKey;
        if (const int status = addRoot(service.get(), folder, rootKey)) {
            state.SkipWithError(("the folder wasn't cataloged: " + std::to_string(status)).c_str());
            KXExploreService::shutdown();
            break;
        }
        if (rescan)
            scan(service.get(), folder, rootKey);
        state.ResumeTiming();
        const int status = scan(service.get(), folder, rootKey);
        state.PauseTiming();
        if (status != kKXNoError)
            state.SkipWithError(("the scan failed: " + std::to_string(status)).c_str());
        else if (const int found = photosIn(service.get(), root + QString("/f%1").arg(state.range(1) - 1));
                 found != state.range(0) / state.range(1))
            state.SkipWithError(
                ("the scan ended with " + std::to_string(found) + " photos in the last folder").c_str());
        KXExploreService::shutdown();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(BM_CatalogScanTree)->Apply(scanShapes)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(1);
