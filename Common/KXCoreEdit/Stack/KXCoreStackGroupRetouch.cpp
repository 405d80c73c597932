/*
 * Keeps the pixels of a retouched photo in step with the retouch bundles in this group. Inserting
 * or removing a child is reported to the stack controller. Replaying draws the bundles' tiles onto
 * given pixels, forward to put retouching on and backward to take it off, and serves both
 * applyRetouch and setEnabledExt. save and apply are a pair: the first stores the pixels, scaled
 * by kRetouchCacheScale, in the group's cached item, and the second scales them to the size
 * wanted, without a replay.
 */
#include "Common/KXCoreEdit/Stack/KXCoreStackGroupRetouch.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/Bundles/PCModel.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackChangeMsg.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackCtrlr.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackDocCtrlr.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackCachedItem.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackMips.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Engine/KXCorePixelCreator.h"
#include "Common/KXCoreImage/Engine/KXCorePixelJob.h"
#include "Common/KXCoreImage/Engine/KXCorePixelPair.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterBilinearScaleTransform.h"
#include "Common/KXCoreImage/GPU/KXCoreRotateParams.h"
#include "Platform/Core/KXDictionary.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"

#include <list>

void KXCoreStackGroupRetouch::updateContentAwareFillState()
{
    // Worked out anew from the children on each call, because after a removal another fill bundle
    // may remain. It must run after the children have changed, as it does in the insert, remove
    // and load methods.
    mHasContentAwareFill = false;
    for (const KXCoreStackNode* child : children())
        if (child->classID() == QLatin1String(PCModel::kBundleRetouchFill))
            mHasContentAwareFill = true;
}

int KXCoreStackGroupRetouch::insertNodeAtIndex(KXCoreStackNode* node, int index)
{
    // The base comes first: if it fails, neither the controller nor the fill flag learns of a
    // change. Without a stack controller there is nobody to tell.
    if (const int status = KXCoreStackGroup::insertNodeAtIndex(node, index); status != kKXNoError)
        return KX_LOGGED(status);
    if (IKXCoreStackCtrlr* ctrlr = stackCtrlr())
        ctrlr->changedChromaPixels();
    updateContentAwareFillState();
    return kKXNoError;
}

int KXCoreStackGroupRetouch::removeNodeAtIndex(int index)
{
    if (const int status = KXCoreStackGroup::removeNodeAtIndex(index); status != kKXNoError)
        return KX_LOGGED(status);
    if (IKXCoreStackCtrlr* ctrlr = stackCtrlr())
        ctrlr->changedChromaPixels();
    updateContentAwareFillState();
    return kKXNoError;
}

int KXCoreStackGroupRetouch::removeNode(KXCoreStackNode* node)
{
    if (const int status = KXCoreStackGroup::removeNode(node); status != kKXNoError)
        return KX_LOGGED(status);
    if (IKXCoreStackCtrlr* ctrlr = stackCtrlr())
        ctrlr->changedChromaPixels();
    updateContentAwareFillState();
    return kKXNoError;
}

int KXCoreStackGroupRetouch::createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info)
{
    // Calls KXCoreStackNode directly, past KXCoreStackGroup, and so does loadInfo; the two have to
    // match.
    if (const int status = KXCoreStackNode::createInfo(delegate, info); status != kKXNoError)
        return KX_LOGGED(status);
    KXUtilsCFDictionarySetValueInt(info, kKXCoreStackKeyRetouchVersion, kRetouchVersion);
    // An empty retouch group stores no group cache.
    if (childCount() == 0 && cachedItem())
        cachedItem()->clearInfo(info);
    return kKXNoError;
}

int KXCoreStackGroupRetouch::loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info)
{
    const int version = KXUtilsCFDictionaryGetValueInt(info, kKXCoreStackKeyRetouchVersion);
    if (const int status = KXCoreStackNode::loadInfo(delegate, info); status != kKXNoError)
        return KX_LOGGED(status);
    // The upgrade reads and sets the children's enabled state, so it has to wait until the base
    // has loaded them.
    if (version == 0)
        upgradeVersion0To1();
    updateContentAwareFillState();
    return kKXNoError;
}

int KXCoreStackGroupRetouch::rotate(const KXCoreRotateParams& params)
{
    // save stores the group's cache at kRetouchCacheScale, so the rotation is brought to that
    // scale first.
    if (const int status = KXCoreStackGroup::rotate(params.createScaled(kRetouchCacheScale)); status != kKXNoError)
        return KX_LOGGED(status);
    return kKXNoError;
}

int KXCoreStackGroupRetouch::replay(bool after, bool forward, bool load, bool enableBundles, KXCorePixelPair* target,
                                    KXCoreStackChangeMsg* msg, bool withOldInfo, bool& blitted)
{
    // Stays false when no tile was found or the drawing failed; setEnabledExt relies on it to skip
    // reloading the mips.
    blitted = false;
    std::list<KXCorePixelPair> tiles;
    const int count = childCount();
    for (int step = 0; step < count; ++step) {
        // The list keeps the order of the visit. With bundles 0, 1, 2 going backward puts the
        // tiles down as 2, 1, 0, so that where they overlap the state from before bundle 0 ends on
        // top.
        const int i = forward ? step : count - 1 - step;
        auto* bundle = bundleAtIndex(i);
        auto* retouch = dynamic_cast<IKXCoreStackRetouchBundle*>(children()[size_t(i)]);
        if (!bundle || !retouch || !bundle->canDisable())
            continue;
        __KXImage* tile = retouch->retouchTileForReplay(after, target, load);
        if (!tile)
            continue;
        if (enableBundles)
            bundle->setEnabled(true);
        if (msg) {
            CFMutableDictionaryPtr old;
            // The old info must describe the bundle before the change. applyRetouch asks for it
            // without enabling bundles, and setEnabledExt enables them without asking for it, so
            // setEnabled above does not show up in it.
            if (withOldInfo)
                if (const int status = bundle->createInfo(nullptr, old); status != kKXNoError)
                    return KX_LOGGED(status);
            if (const int status = msg->addChange(kKXCoreStackChangeModify, classID(), bundle); status != kKXNoError)
                return KX_LOGGED(status);
            if (withOldInfo)
                msg->lastChange()->setOldInfo(old.get());
        }
        tiles.emplace_back(tile, nullptr);
    }
    if (tiles.empty())
        return kKXNoError;
    if (const int status = KXCorePixelCreator::sharedInstance()->blitPixelsSync(tiles, target); status != kKXNoError)
        return KX_LOGGED(status);
    blitted = true;
    if (msg)
        msg->setRebuildMaps(true);
    return kKXNoError;
}

int KXCoreStackGroupRetouch::applyRetouch(RetouchSet set, KXCorePixelPair* pixels, KXCoreStackChangeMsg* msg)
{
    if (!pixels)
        return kKXNoError;
    // One flag sets three things: which tile of a bundle is drawn, the direction of the walk and
    // whether `load` is passed as true.
    const bool after = set == kRetouchAfter;
    // A failed replay is returned, so that the caller doesn't take pixels for retouched that aren't.
    bool blitted = false;
    return replay(after, after, after, false, pixels, msg, true, blitted);
}

int KXCoreStackGroupRetouch::setEnabledExt(bool enabled, KXCoreStackChangeMsg* msg)
{
    // The state is set even if there are no pixels to redraw. Switching on also enables the
    // bundles that have a tile; switching off leaves their own state alone.
    setEnabled(enabled);
    auto* ctrlr = dynamic_cast<PCStackCtrlr*>(stackCtrlr());
    if (!ctrlr || !ctrlr->hasPixels())
        return kKXNoError;
    // A stack with pixels has them in its chroma chain.
    KXCoreStackMips* chroma = ctrlr->chromaMips();
    // A failed replay is in the log; the group keeps the state it was given. Without a tile drawn the pixels are as
    // they were, and so are the mips.
    bool blitted = false;
    if (replay(enabled, enabled, false, enabled, chroma->pixelPair(), msg, false, blitted) != kKXNoError || !blitted)
        return kKXNoError;
    // The mips, and everything made of the old pixels, serve the replayed pixels again.
    if (const int status = ctrlr->reloadMips(); status != kKXNoError)
        KX_LOGGED(status);
    return kKXNoError;
}

int KXCoreStackGroupRetouch::save(const QString& key, KXCorePixelPair* pixels)
{
    // Without children there is nothing to store, and the old cached item is dropped; only past
    // this point are pixels required.
    if (childCount() == 0) {
        setCachedItem(nullptr);
        return kKXNoError;
    }
    KX_REQUIRE(pixels, kKXErrNoObject);
    const KXSharedPtrCpp<KXCoreImage> image = pixels->createPreferredImage();
    auto half = KXMakeShared<KXCoreFilterBilinearScaleTransform>();
    half->setScale(kRetouchCacheScale);
    half->setInputImage(image);
    auto job = KXMakeShared<KXCorePixelJob>(half->outputImage(), KXCorePixelJob::kRenderModeAuto);
    // The GPU may do the work when the pixels have a texture, but the result has to come back to
    // memory, because saveCachedItem is given job->pixels().
    job->setUseGPU(pixels->hasTexture(), false);
    job->setOutputModeTexture(false);
    // The origin is kept, since apply compares the stored bounds with the photo's to see whether
    // the canvas grew.
    job->setPixelOriginToZero(false);
    if (const int status = KXCorePixelCreator::sharedInstance()->renderJobSync(job); status != kKXNoError)
        return KX_LOGGED(status);
    if (const int status = saveCachedItem(key, job->pixels(), 1.0f); status != kKXNoError)
        return KX_LOGGED(status);
    return kKXNoError;
}

bool KXCoreStackGroupRetouch::apply(const QString& key, KXCorePixelPair* pixels, float scale)
{
    // False means that the cache could not be used; `pixels` is then as it was, since it is
    // replaced only at the very end.
    if (key.isEmpty() || !cachedItem())
        return false;
    if (!pixels) {
        KX_LOGGED(kKXErrNoObject);
        return false;
    }
    const KXCoreStackCachedItemReadParams read {.photoID = key, .threadCount = cacheThreadCount()};
    KXSharedPtrC<__KXImage> stored;
    if (const int status = cachedItem()->getCachedPixelsCopy(read, stored.outRef()); status != kKXNoError) {
        if (status != kKXErrNotFound)
            KX_LOGGED(status);
        return false;
    }
    KXSharedPtrC<__KXImage> shaped;
    const int shapedStatus = pixels->transparency()
                               ? KXImageConvertToDepthWithTransparency(stored, KXImageGetDepth(stored), shaped.out())
                               : KXImageCreateCopyRemoveTransparency(stored, shaped.out());
    if (shapedStatus != kKXNoError) {
        KX_LOGGED(shapedStatus);
        return false;
    }
    _KXRect target = pixels->bounds();
    const _KXRectF storedAt100 = KXRectFScale(KXRectToKXRectF(KXImageGetBounds(shaped)), 1 / kRetouchCacheScale);
    if (auto* ctrlr = dynamic_cast<PCStackCtrlr*>(stackCtrlr())) {
        const _KXRect original = KXRectFToKXRectISQ(ctrlr->origImageRectAt100());
        const _KXRect reach = KXRectFToKXRectISQ(storedAt100);
        // Equal means that the stored image lies within the photo. If it reaches 4400 x 3000 and
        // the photo 4000 x 3000, both at the origin, the intersection is only 4000 wide; the photo
        // grows to 4400 x 3000, and at a scale of 0.5 the target grows to at least 2200 x 1500.
        if (!KXRectEqual(KXRectIntersect(reach, original), reach)) {
            // The canvas grew: the photo now covers the original and the part that the cache reaches beyond it.
            const _KXRect grown = KXRectSupersect(reach, original);
            ctrlr->setOrigRectAt100(KXRectToKXRectF(grown));
            target = KXRectSupersect(target, KXRectFToKXRectISQ(KXRectFScale(KXRectToKXRectF(grown), scale)));
            if (auto* document = dynamic_cast<KXCoreStackDocCtrlr*>(ctrlr->docCtrlr()))
                document->setCanvasChanged(true);
        }
    }
    // Computed only after the target may have grown, so that the added canvas counts in the
    // factor.
    const float factor = KXRectCalcScaleFactorNoClamp(KXImageGetBounds(shaped), target);
    auto scaled = KXMakeShared<KXCoreFilterBilinearScaleTransform>();
    scaled->setScale(factor);
    const KXSharedPtrCpp<KXCoreImage> source = KXCoreImage::imageFromKXImage(shaped);
    scaled->setInputImage(source);
    auto job = KXMakeShared<KXCorePixelJob>(scaled->outputImage(), KXCorePixelJob::kRenderModeAuto);
    job->setUseGPU(pixels->hasTexture(), false);
    job->setOutputModeTexture(pixels->hasTexture());
    job->setPixelOriginToZero(false);
    if (const int status = KXCorePixelCreator::sharedInstance()->renderJobSync(job); status != kKXNoError) {
        KX_LOGGED(status);
        return false;
    }
    *pixels = KXCorePixelPair(job->pixels(), job->texture());
    return true;
}

bool KXCoreStackGroupRetouch::hasGroupCache(const QString& key) const
{
    return cachedItem() && cachedItem()->exists(key);
}

bool KXCoreStackGroupRetouch::allChildrenEnabledOld() const
{
    // The first child alone decides. An empty group counts as enabled, which also keeps front()
    // from being called on an empty list.
    return childCount() == 0 || children().front()->enabled();
}

void KXCoreStackGroupRetouch::upgradeVersion0To1()
{
    // Moves the off state from the children to the group: children off, on, off become a group
    // that is off with all three on. If the first is on, the children stay as they are. Plain
    // setEnabled is used, not setEnabledExt, so no tiles are replayed.
    if (allChildrenEnabledOld()) {
        setEnabled(true);
        return;
    }
    setEnabled(false);
    for (KXCoreStackNode* child : children())
        if (!child->enabled())
            child->setEnabled(true);
}
