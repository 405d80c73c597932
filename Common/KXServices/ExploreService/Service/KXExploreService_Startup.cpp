/*
 * Fills the model from the catalog at startup, one loader per kind of item. Most loaders are thin
 * calls to timedLoad, which holds the service lock shared, fetches the model, runs the loader and
 * logs count and duration. Smart albums take a second step after that, in their own model, and
 * watching the catalog folders is handed to the watcher controller.
 */
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"

#include "Common/KXServices/ExploreService/Database/KXExploreModel.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSmartAlbumModel.h"
#include "Common/KXServices/ExploreService/Service/KXExploreCatalogWatcherController.h"
#include "Common/KXServices/ExploreService/Vocabulary/IKXExploreToolsForFilter.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreParams.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreServiceErrors.h"
#include "Platform/Core/KXErrors.h"

#include <QElapsedTimer>

namespace {

/// Runs one of the model's loaders under the service lock, and logs its count and time whatever it returns.
template <class Load>
int timedLoad(const KXExploreService* service, const char* name, const char* noun, Load&& load)
{
    // Held until the loader returns, so the model pointer fetched next is used only under the
    // service lock.
    const KXExploreService::SharedLock shared(service);
    KXExploreModel* model = service->model();
    if (!model)
        return KX_LOGGED(kKXErrWrongItemType);
    QElapsedTimer timer;
    timer.start();
    int count = 0;
    // The loader reports its count through the reference, so the log line below also shows how far
    // a failed or cancelled load got. A cancel is passed on without being logged as an error.
    const int result = load(model, count);
    if (result != kKXNoError && result != kKXErrCancelled)
        KX_LOGGED(result);
    KXQtLog::write(KXExploreParams::logParams(), QStringLiteral("KXExploreService::%1() loaded %2 %3; took %4 ms.")
                                                     .arg(QLatin1String(name))
                                                     .arg(count)
                                                     .arg(QLatin1String(noun))
                                                     .arg(timer.elapsed()));
    return result;
}

} // namespace

int KXExploreService::loadCatalogFolders()
{
    const SharedLock shared(this);
    KX_REQUIRE(mModel, kKXErrWrongItemType);
    return KX_LOGGED(mModel->loadCatalogFolders(nullptr));
}

int KXExploreService::loadAlbums(__KXProgress* progress)
{
    // The tools are owned here for the length of the call; the lambda runs before timedLoad
    // returns, so the borrowed pointer stays valid.
    const auto tools = KXSharedPtrCpp<IKXExploreToolsForFilter>::adopt(createToolsForFilter());
    return timedLoad(this, "loadAlbums", "albums", [&](KXExploreModel* model, int& count) {
        return model->loadAlbums(tools.get(), progress, count);
    });
}

int KXExploreService::loadPhotos(__KXProgress* progress)
{
    return timedLoad(this, "loadPhotos", "photos",
                     [&](KXExploreModel* model, int& count) { return model->loadPhotos(progress, count); });
}

int KXExploreService::loadFolders(__KXProgress* progress)
{
    return timedLoad(this, "loadFolders", "folders",
                     [&](KXExploreModel* model, int& count) { return model->loadFolders(progress, count); });
}

int KXExploreService::loadVideos(__KXProgress* progress)
{
    return timedLoad(this, "loadVideos", "videos",
                     [&](KXExploreModel* model, int& count) { return model->loadVideos(progress, count); });
}

// Works in two stages: the catalog model loads the smart albums first, then the smart album model
// loads itself from this service.
int KXExploreService::loadSmartAlbums(__KXProgress* progress)
{
    KXQtLog::write(KXExploreParams::logParams(), QStringLiteral("Explore Service: Load smart albums.\n"));
    const int result = timedLoad(this, "loadSmartAlbums", "smart albums", [&](KXExploreModel* model, int& count) {
        return model->loadSmartAlbums(progress, count);
    });
    // A cancel counts here too, so the second stage does not start on a partly loaded set.
    if (result != kKXNoError)
        return result;
    KX_REQUIRE(mSmartAlbumModel, kKXErrNoObject);
    // By now timedLoad has given up its hold on the service lock, so this stage does not run under
    // it.
    return KX_LOGGED(mSmartAlbumModel->load(this));
}

int KXExploreService::startWatchingCatalogFolders(__KXProgress*)
{
    // The controller has to be set up before this call; otherwise the caller is told that the
    // service is not ready.
    KX_REQUIRE(mCatalogWatcherController, kKXErrNotReady);
    return KX_LOGGED(mCatalogWatcherController->startWatchingCatalogFolders());
}
