/*
 * Pages the base pixel textures of a document out to memory and back, and passes the layers' cache
 * references to the photo settings cache. A paging call walks the document with visit, which fills
 * a traversal object, and run then works on what was collected. mUseBasePixelTextures records the
 * state: releasing textures and removing CPU pixels do nothing while it is false.
 */
#include "Common/KXCoreEdit/Controllers/KXCoreStackDocCtrlr.h"

#include "Common/KXCoreEdit/Controllers/KXCoreStackCtrlrDoc.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackDocModel.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundle.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackCachedItem.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackLayer.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackLayerGroup.h"
#include "Common/KXCoreImage/GPU/KXGPUDevice.h"
#include "Common/KXCoreImage/GPU/KXGPUDeviceMgr.h"
#include "Common/KXServices/ImageCache/KXPhotoSettingsCacheMgr.h"
#include "Platform/Core/KXErrors.h"

#include <list>
#include <set>

namespace {

/// Collects every stack controller and mask bundle of a document once, then pages their base pixel textures out to
/// memory or back in.
class KXCoreStackDocCtrlrBaseMipPagingTraversal final : public IKXCoreStackTraversalDelegate {
public:
    explicit KXCoreStackDocCtrlrBaseMipPagingTraversal(bool restore)
        : mRestore(restore)
    {
    }

    void willVisitStackCtrlr(IKXCoreStackCtrlr* ctrlr) override
    {
        if (ctrlr && mError == kKXNoError)
            mStackCtrlrs.insert(ctrlr);
    }
    void willVisitMaskBundle(KXCoreStackMaskBundle* maskBundle) override
    {
        if (maskBundle && mError == kKXNoError)
            mMaskBundles.insert(maskBundle);
    }

    // Pages the masks first, then the stack controllers, and stops at the first failure. Items
    // handled before it stay paged, and mError keeps the status, so another run on this object
    // returns it at once.
    int run()
    {
        KX_TRY(mError);
        for (KXCoreStackMaskBundle* mask : mMaskBundles)
            KX_TRY(mError
                   = mRestore ? mask->restoreBasePixelTexturesFromMemory() : mask->releaseBasePixelTexturesToMemory());
        for (IKXCoreStackCtrlr* ctrlr : mStackCtrlrs)
            KX_TRY(mError = mRestore ? ctrlr->restoreBasePixelTexturesFromMemory()
                                     : ctrlr->releaseBasePixelTexturesToMemory());
        return kKXNoError;
    }

private:
    bool mRestore;
    // Sets, so that an object reached twice in the walk is paged once. The pointers are not owned,
    // so run has to be called while the visited objects still exist.
    std::set<IKXCoreStackCtrlr*> mStackCtrlrs;
    std::set<KXCoreStackMaskBundle*> mMaskBundles;
    int mError = kKXNoError;
};

} // namespace

// The layers' model is walked before the document stack, and both lie between the will and did
// calls for this controller.
void KXCoreStackDocCtrlr::visit(IKXCoreStackTraversalDelegate* delegate)
{
    delegate->willVisitDocCtrlr(this);
    mDocModel->visit(delegate);
    mDocStackCtrlr->visit(delegate);
    delegate->didVisitDocCtrlr(this);
}

void KXCoreStackDocCtrlr::setUseBasePixelTextures(bool use)
{
    mUseBasePixelTextures = use;
    mDocStackCtrlr->setUseBasePixelTextures(use);
    rootLayerGroup()->setUseBasePixelTextures(use);
}

int KXCoreStackDocCtrlr::releaseBasePixelTexturesToMemory()
{
    if (!mUseBasePixelTextures)
        return kKXNoError;
    const auto traversal = KXMakeShared<KXCoreStackDocCtrlrBaseMipPagingTraversal>(false);
    visit(traversal);
    KX_TRY(traversal->run());
    if (KXPhotoSettingsCacheMgr* cache = KXPhotoSettingsCacheMgr::sharedInstance())
        cache->purgeMemoryTexturesForDocCtrlr(this);
    // Cleared after the paging has succeeded: a failed run leaves it true, so the release can be
    // tried again, while a second call after success returns at once.
    mUseBasePixelTextures = false;
    if (KXGPUDevice* device = KXGPUDeviceMgr::defaultDevice())
        KX_TRY(device->purgeReusableImages());
    return kKXNoError;
}

// Does not test the flag first, unlike the release, so each call walks the document. The flag is
// set only after run has succeeded.
int KXCoreStackDocCtrlr::restoreBasePixelTexturesFromMemory()
{
    const auto traversal = KXMakeShared<KXCoreStackDocCtrlrBaseMipPagingTraversal>(true);
    visit(traversal);
    KX_TRY(traversal->run());
    mUseBasePixelTextures = true;
    return kKXNoError;
}

void KXCoreStackDocCtrlr::removeUnusedCPUPixels()
{
    if (!mUseBasePixelTextures)
        return;
    mDocStackCtrlr->removeUnusedCPUPixels();
    mDocModel->removeUnusedCPUPixels();
}

// Schedules the references held by each layer's cached items for removal, filed under the layer's
// model ID. A null cache ends the loop before it starts and counts as success.
int KXCoreStackDocCtrlr::removeCacheRefs(KXPhotoSettingsCacheMgr* cache)
{
    for (int index = 0; index < numLayers() && cache; ++index) {
        KXCoreStackLayer* layer = layerAtIndex(index);
        KXCoreStackCachedItemGroup group;
        layer->updateCachedGroup(group);
        std::list<QString> refs;
        group.userRefList(refs);
        cache->scheduleRemove(layer->modelID(), std::vector<QString>(refs.begin(), refs.end()));
    }
    return kKXNoError;
}

int KXCoreStackDocCtrlr::resolveCacheRefs(KXPhotoSettingsCacheMgr* cache)
{
    for (int index = 0; index < numLayers() && cache; ++index) {
        KXCoreStackLayer* layer = layerAtIndex(index);
        KXCoreStackCachedItemGroup group;
        layer->updateCachedGroup(group);
        // A set, so a reference that several cached items of the layer share is passed to the
        // cache once.
        std::set<QString> refs;
        group.userRefSet(refs);
        cache->resolve(layer->modelID(), refs);
    }
    return kKXNoError;
}
