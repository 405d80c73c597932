/*
 * Runs the startup of the open catalog on its own thread. The run goes through a fixed list of
 * service calls, then initializes and starts the catalog and sends the finished message. One
 * progress object goes through the steps; its callback reads the stop flag, so a stop reaches a
 * running step as a cancel. Other failures are logged and don't hold up the steps after them.
 */
#include "Common/KXServices/ExploreService/Service/KXExploreStartup.h"

#include "Common/KXServices/ExploreService/Service/KXExploreCatalog.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXLog.h"
#include "Platform/Core/KXProgress.h"

#include <QElapsedTimer>

#include <functional>

namespace {

constexpr const char* kSource = "Common/KXServices/ExploreService/KXExploreStartup";

} // namespace

KXExploreStartup::KXExploreStartup(KXExploreService* service)
    : mService(service)
    , mProgress(KXProgressCreate())
{
    setObjectName(QStringLiteral("KXExploreStartup"));
    // `this` is the callback's context, so the progress object must not be polled once this object
    // is gone.
    KXProgressSetCB(
        mProgress,
        [](__KXProgress* progress, KXProgressCmdType) {
            const auto* startup = static_cast<const KXExploreStartup*>(KXProgressGetContext(progress));
            return startup && startup->mStop ? int(kKXErrCancelled) : int(kKXNoError);
        },
        this);
}

KXExploreStartup::~KXExploreStartup() = default;

void KXExploreStartup::run()
{
    QElapsedTimer timer;
    timer.start();
    // The reference keeps this catalog alive for the whole run. Without a catalog the steps still
    // run and the finished message still goes out.
    const KXSharedPtrCpp<KXExploreCatalog> catalog = mService->catalogCopy();
    if (const int error = mService->loadCatalogFolders(); error != kKXNoError) {
        KXLogEvent(error, kSource, __LINE__);
    }
    const std::function<int()> steps[] = {
        [this] { return mService->loadAlbums(mProgress); },
        [this] { return mService->loadPhotos(mProgress); },
        [this] { return mService->loadFolders(mProgress); },
        [this] { return mService->loadVideos(mProgress); },
        [this] { return mService->loadSmartAlbums(mProgress); },
        [this] { return mService->runConsistencyCheck(2, mProgress); },
        [this] { return mService->startWatchingCatalogFolders(mProgress); },
    };
    bool cancelled = false;
    for (const auto& step : steps) {
        const int error = step();
        // A cancel skips the remaining steps, the catalog's start and the finished message.
        if (error == kKXErrCancelled) {
            cancelled = true;
            break;
        }
        if (error != kKXNoError) {
            KXLogEvent(error, kSource, __LINE__);
        }
    }
    if (!cancelled) {
        if (catalog) {
            if (const int error = catalog->initialize(mProgress); error != kKXNoError && error != kKXErrCancelled) {
                KXLogEvent(error, kSource, __LINE__);
            }
            catalog->start(QThread::InheritPriority);
        }
        KXExploreServiceChange finished;
        finished.message = kExploreStartupFinished;
        mService->sendMessage(finished, false);
    }
    KXLogUTF8("KXExploreStartup::run() took %d ms.\n", int(timer.elapsed()));
}
