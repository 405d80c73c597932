/*
 * Lends the preview generator to its users under a count, so that taking it away can wait until
 * nobody is using it. getPreviewBridgeCopy counts a loan and releasePreviewBridgeCopy ends it,
 * both under mBridgeLock, while setting and detaching are kept apart by mLifecycleLock. Photos go
 * to the update thread with a flag telling whether their folder is cataloged, and
 * updatePhotoWhenCatalogedSync borrows the generator to request or invalidate a preview.
 */
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"

#include "Common/KXServices/ExploreService/Items/KXExploreFolder.h"
#include "Common/KXServices/ExploreService/Items/KXExplorePhoto.h"
#include "Common/KXServices/ExploreService/Items/Location/KXPhotoLocation.h"
#include "Common/KXServices/ExploreService/Service/IExplorePreviewBridge.h"
#include "Common/KXServices/ExploreService/Service/KXExploreCatalogWatcherController.h"
#include "Common/KXServices/ExploreService/Service/KXExplorePhotoUpdateThread.h"
#include "Platform/Core/KXErrors.h"

void KXExploreService::setPreviewGenerator(IExplorePreviewBridge* generator)
{
    if (!generator)
        return;
    const std::lock_guard lifecycle(mLifecycleLock);
    if (sAboutToShutdown)
        return;
    // Declared outside the inner block, so the old generator is released after mBridgeLock has
    // been let go.
    KXSharedPtrCpp<IExplorePreviewBridge> previous;
    {
        const std::lock_guard bridge(mBridgeLock);
        if (mPreviewGenerator.get() == generator)
            return;
        previous = std::exchange(mPreviewGenerator, KXRetain(generator));
    }
    if (mCatalogWatcherController)
        mCatalogWatcherController->setPreviewGenerator(generator);
}

void KXExploreService::detachPreviewGeneratorSync()
{
    const std::lock_guard lifecycle(mLifecycleLock);
    detachPreviewGeneratorImpl();
}

// The pointer is taken out first so that no new loan can start, and then the call waits for the
// open ones to end. A thread that holds a loan itself would wait for ever here.
void KXExploreService::detachPreviewGeneratorImpl()
{
    KXSharedPtrCpp<IExplorePreviewBridge> generator;
    {
        const std::lock_guard bridge(mBridgeLock);
        generator = std::move(mPreviewGenerator);
    }
    if (mCatalogWatcherController)
        mCatalogWatcherController->detachPreviewGenerator();
    std::unique_lock bridge(mBridgeLock);
    mBridgeDrained.wait(bridge, [this] { return mBridgeUseCount == 0; });
}

IExplorePreviewBridge* KXExploreService::getPreviewBridgeCopy()
{
    const std::lock_guard bridge(mBridgeLock);
    if (sAboutToShutdown || !mPreviewGenerator)
        return nullptr;
    // The caller gets a counted reference that has to go back through releasePreviewBridgeCopy. A
    // plain release would leave the count up, and a detach would never end.
    ++mBridgeUseCount;
    return KXSharedPtrCpp<IExplorePreviewBridge>(mPreviewGenerator).detach();
}

void KXExploreService::releasePreviewBridgeCopy(IExplorePreviewBridge* bridge)
{
    if (!bridge)
        return;
    // The reference goes before the count drops, so a detach that wakes up finds no loan's
    // reference left.
    KXSharedPtrCpp<IExplorePreviewBridge>::adopt(bridge).reset();
    const std::lock_guard lock(mBridgeLock);
    if (--mBridgeUseCount == 0)
        mBridgeDrained.notify_all();
}

void KXExploreService::updatePhotoWhenCatalogedAsync(KXExplorePhoto* photo, bool)
{
    if (sAboutToShutdown)
        return;
    bool cataloged = false;
    if (const KXExploreKey parent = photo->parent(); parent.isValid()) {
        KXSharedPtrCpp<KXExploreFolder> folder;
        if (const int result = readFolderCopy(parent, folder.outRef()); result != kKXNoError)
            KX_LOGGED(result);
        else if (folder)
            cataloged = folder->catalog();
    }
    // Shutdown may have begun during the folder lookup, so it is tested again under the lock. A
    // photo whose folder can't be read is still queued, as not cataloged.
    const std::lock_guard photoUpdate(mPhotoUpdateLock);
    if (!sAboutToShutdown && mPhotoUpdateThread)
        mPhotoUpdateThread->addPhoto(photo, cataloged);
}

int KXExploreService::updatePhotoWhenCatalogedSync(KXExplorePhoto* photo, bool cataloged)
{
    IExplorePreviewBridge* generator = getPreviewBridgeCopy();
    if (!generator)
        return kKXNoError;
    int result = kKXNoError;
    KXSharedPtrCpp<KXPhotoLocation> location;
    if (const int made = KXPhotoLocationFactory::initialize(photo->id(), location.outRef()); made != kKXNoError) {
        KX_LOGGED(made);
    } else if (cataloged) {
        bool hasPreview = false;
        bool valid = true;
        result = KX_LOGGED(generator->requestPreview(location.get(), hasPreview, valid));
    } else {
        generator->invalidatePreview(location.get());
    }
    releasePreviewBridgeCopy(generator);
    return result;
}

void KXExploreService::stopProcessingPhoto(const KXExploreKey& key)
{
    if (sAboutToShutdown)
        return;
    const std::lock_guard photoUpdate(mPhotoUpdateLock);
    if (mPhotoUpdateThread)
        mPhotoUpdateThread->removePhoto(key);
    if (mCatalogWatcherController)
        mCatalogWatcherController->stopProcessingPhoto(key);
}
