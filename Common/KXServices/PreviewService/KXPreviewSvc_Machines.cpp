// Swapping and restarting the state machines of cached entries.

#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Common/KXServices/ExploreService/Service/KXExploreServiceSession.h"
#include "Common/KXServices/PreviewService/KXPreviewSvc.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcEntry.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcFSMEngine.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcFSMMemento.h"
#include "Platform/Core/KXErrors.h"

// Moves cached entries from one strategy's state machine to another's by replacing their mementos.
// The swap runs only if pause() succeeds. In each entry the first memento with fromStrategy is
// replaced, and entries without one are left as they are. Failures along the way are logged, not
// returned: after the shutdown test the result is kKXNoError.
int KXPreviewSvc::changeFSM(const QString& fromStrategy, const QString& toStrategy, bool invalidate)
{
    if (sShutdown)
        return kKXErrNotReady;
    // No job starts while mementos are swapped.
    const int paused = pause();
    if (paused != kKXNoError && paused != kKXErrCancelled)
        KX_LOGGED(paused);
    if (paused == kKXNoError) {
        const QMutexLocker lock(&mCacheLock);
        for (KXPreviewSvcEntry* entry : std::as_const(mMemoryCache)) {
            KXPreviewSvcFSMMemento* old = nullptr;
            for (KXPreviewSvcFSMMemento* memento : entry->getFSMMementos()) {
                if (memento->stateMachine()->strategy() == fromStrategy) {
                    old = memento;
                    break;
                }
            }
            if (!old)
                continue;
            KXQtPath path;
            {
                const QMutexLocker locked(entry);
                path = entry->getUrl();
            }
            KXPreviewSvcFSM* machine = mFSMEngine->factory()->getStateMachine(path.suffix(), toStrategy);
            // The new machine is looked up before the old memento is touched, so an entry whose
            // file suffix has no machine for toStrategy keeps the memento it has.
            if (!machine)
                continue;
            // The serial, settings and display profiles are copied now, to be carried over to the
            // new memento.
            const int serial = old->serial();
            const std::vector<std::string> settings = old->ndeSettings();
            const QSet<QString> displays = old->displayProfiles();
            // This extra reference keeps the old memento alive after the entry lets go of it,
            // because Unregister() still needs it.
            const KXSharedPtrCpp<KXPreviewSvcFSMMemento> kept = KXRetain(old);
            entry->removeMemento(old);
            if (const int status = mFSMEngine->Unregister(old); status != kKXNoError && status != kKXErrCancelled)
                KX_LOGGED(status);
            KXPreviewSvcFSMMemento* made = machine->makeMemento(entry, this);
            made->setSerial(serial);
            made->setNDESettings(settings);
            for (const QString& display : displays)
                made->addDisplayProfile(display);
            made->setUserDescription(path.filename());
            made->setEntry(entry);
            // The memento joins the entry and is handed to the engine only when its settings are
            // complete, so processing does not start from a half-filled one.
            entry->addFSMMemento(made);
            mFSMEngine->needsProcessing(made);
            if (invalidate) {
                // Invalidating changes how much memory the entry holds, so the difference is
                // booked: 900 KB before and 200 KB after lowers the total by 700. The NoLock call
                // relies on the mCacheLock taken above.
                const uint64_t before = entry->memoryKB(true);
                entry->invalidate(false);
                adjustMemoryCacheSizeKBNoLock(int64_t(entry->memoryKB(true)) - int64_t(before));
            }
        }
    }
    // Resuming is repeated until it succeeds, even when pause() failed, so the method does not
    // return with the service still paused. A cancelled attempt is repeated without a log line.
    while (true) {
        const int resumed = resume();
        if (resumed == kKXNoError)
            break;
        if (resumed != kKXErrCancelled)
            KX_LOGGED(resumed);
    }
    return kKXNoError;
}

// Puts the mementos of one entry back to their start and queues them with the engine again. A key
// that is not in the cache counts as success.
int KXPreviewSvc::resetFSM(const KXExploreKey& key)
{
    if (sShutdown)
        return kKXErrNotReady;
    // checkCacheCopy() adds a reference for its caller. KXAdopt takes that one over without adding
    // another, and so releases it on each way out.
    const KXSharedPtrCpp<KXPreviewSvcEntry> entry = KXAdopt(checkCacheCopy(key));
    if (!entry)
        return kKXNoError;
    for (KXPreviewSvcFSMMemento* memento : entry->getFSMMementos()) {
        memento->reset();
        mFSMEngine->needsProcessing(memento);
    }
    return kKXNoError;
}

// Sets the cache priority of the given items back to 0. That matters in reduceMemoryCacheSize(),
// which drops thumbnails of priority 0 entries only.
int KXPreviewSvc::removePreviewSvcCacheHints(const std::vector<KXExploreKey>& keys)
{
    if (keys.empty())
        return kKXNoError;
    const KXSharedPtrCpp<KXExploreService> catalog = KXExploreService::sharedInstanceAddRef();
    KX_REQUIRE(catalog, kKXErrDatabase);
    // One session serves every lookup.
    const KXSharedPtrCpp<KXExploreServiceSession> session = KXAdopt(catalog->makeSession());
    KX_REQUIRE(session, kKXErrDatabase);
    int status = kKXNoError;
    for (const KXExploreKey& key : keys) {
        KXQtPath path;
        ExploreItemType type = kExploreItemTypeUnknown;
        status = catalog->pathFromKey(key, path, type, session.get());
        // A key that cannot be turned into a path is skipped, and the remaining keys are still
        // handled.
        if (status != kKXNoError)
            continue;
        if (const KXSharedPtrCpp<KXPreviewSvcEntry> entry = KXAdopt(checkCacheCopy(path)))
            entry->setCachePriority(0);
    }
    return status;
}
