/*
 * The caller's KXCoreStackConfig is the shared queue here: configureForEditing sets its scale and
 * cache flag, lets the helpers add ops, applies them together and then invalidates the images. The
 * helpers for effects and pixel masks only add ops, so the order of their calls is the order of
 * the queue. applyRetouch, flushRetouchCache, cachedRetouchEdits and hotPixelsChanged each add a
 * single op and apply it at once. applyRetouchingToBasePixels bakes directly instead: it renders
 * the healed pixels, resets the groups that held the edits, loads the result as the new base and
 * reconfigures the stack.
 */
#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleDepthLighting.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleDoubleExposure.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleIterator.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleMotion.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleRetouch.h"
#include "Common/KXCoreEdit/Bundles/PCModel.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackChangeMsg.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackConfig.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackCopyParams.h"
#include "Common/KXCoreEdit/Controllers/PCStackConfigOpEffectMask.h"
#include "Common/KXCoreEdit/Controllers/PCStackConfigOpHotPixels.h"
#include "Common/KXCoreEdit/Controllers/PCStackConfigOpMask.h"
#include "Common/KXCoreEdit/Controllers/PCStackConfigOpRetouch.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroupHeal.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroupRetouch.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackMips.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackModel.h"
#include "Common/KXCoreImage/Engine/KXCorePixelPair.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Rawlix/IKXRawlixData.h"
#include "Platform/Rawlix/KXDocRawData.h"

// Readying a layer stack for editing: the operations its bundles need once per loaded photo, queued in a configuration
// run in a fixed order (automatic development, effects' masks, retouching, pixel masks), and the retouch runs that
// replay, cache and bake the retouch group into the base pixels.

namespace {

/// The smallest side of base pixels on which the first-stage edits are replayed at load.
constexpr int kStage1MinimumSide = 161;

// A null group counts as empty, so group lookups can be passed in without a check of their own.
bool hasBundles(KXCoreStackGroup* group)
{
    return group && group->childCount() > 0;
}

} // namespace

int PCStackCtrlr::configureForEditing(KXCoreStackConfig& config, float scale)
{
    KXCoreStackGroupRetouch* retouch = retouchGroup();
    // With first-stage edits on, no retouch op is queued here, even if the group has bundles.
    bool retouchWanted = hasBundles(retouch) && !applyStage1Edits();
    // Starts true when there are healing bundles and can only be raised later, by a queued denoise
    // or retouch op. It picks the kind of invalidation after the run.
    bool healRefresh = hasBundles(healingBrushGroup());
    config.setScaleFactor(scale);
    config.setCache(cachePixels());

    KX_TRY(configureAutoDevelopForEditing(config));
    // Takes healRefresh by reference and sets it to true only when it queues an op; otherwise the
    // value from the healing group stands.
    KX_TRY(configureDenoiseAIForEditing(config, healRefresh));
    KX_TRY(configureEffectsForEditing(config));

    KXSharedPtrCpp<PCStackConfigOpRetouch> retouchOp;
    KXCoreStackModel* model = stackModel();
    // All four conditions must hold: no pixel caching, a stack that isn't RAW, and a model that
    // has both the key and the loaded data. If one fails, for instance because the key is there
    // but the data isn't, the retouch op is queued as usual.
    if (!cachePixels() && !isRaw() && model->hasPhotoSettingRawDatakey() && model->photosettingRawData()) {
        // The saved settings carry the retouched RAW data.
        retouchWanted = false;
    } else if (retouchWanted) {
        // The automatic development's step above has refused a stack without base pixels.
        retouchOp = KXMakeShared<PCStackConfigOpRetouch>();
        retouchOp->initGroup(retouch, this, chromaMips()->pixelPair());
        KX_TRY(config.addOp(retouchOp.get()));
        healRefresh = true;
    }

    // Must follow the retouch step, because configurePixelMasksForEditing asks the config whether
    // it has a retouch job when deciding if the masks need a clone.
    KX_TRY(configurePixelMasksForEditing(config));
    KX_TRY(config.apply());

    // retouchWanted implies a non-null group with bundles, so the pointer needs no check here.
    // This covers a group that has edits but is switched off.
    if (retouchWanted && !retouch->enabled())
        KX_TRY(applyRetouchBefore(retouch, nullptr));
    // Without a retouch group the argument is true; with one it depends on whether a group cache
    // exists for this photo.
    if (healRefresh)
        KX_TRY(invalidateRetouchImage(retouch ? retouch->hasGroupCache(modelID()) : true));
    else
        invalidateAll();
    stackChanged(false);
    // The config belongs to the caller, so the scale and cache flag set at the top go back to 1.0
    // and false before it is used again.
    config.setScaleFactor(1.0f);
    config.setCache(false);
    KX_TRY(configureForEditingHeal());
    return kKXNoError;
}

int PCStackCtrlr::configureEffectsForEditing(KXCoreStackConfig& config)
{
    KXCoreStackGroup* effects = effectsGroup();
    if (!effects)
        return kKXNoError;
    // Walks the bundles in stack order, so their ops are queued in that order. A bundle of another
    // type matches none of the casts and is passed over.
    for (int i = 0; i < effects->childCount(); ++i) {
        KXCoreStackBundle* bundle = effects->bundleAtIndex(i);
        if (auto* depth = dynamic_cast<KXCoreStackBundleDepthLighting*>(bundle))
            KX_TRY(configureDepthLightingForEditing(config, depth));
        else if (auto* exposure = dynamic_cast<KXCoreStackBundleDoubleExposure*>(bundle))
            KX_TRY(configureDoubleExposureForEditing(config, exposure));
        if (auto* motion = dynamic_cast<KXCoreStackBundleMotion*>(bundle))
            KX_TRY(configureMotionForEditing(config, motion));
    }
    return kKXNoError;
}

namespace {

// Op can be any type whose initialize takes the controller and the bundle, which lets the three
// effects share this code. An op that fails to initialize is not added to the queue.
template <class Op, class Bundle>
int queueEffectOp(KXCoreStackConfig& config, PCStackCtrlr* ctrlr, Bundle* bundle)
{
    // The change message is optional; when there is one, target changes are disallowed before the
    // op is created.
    if (KXCoreStackChangeMsg* message = config.changeMsg())
        message->setAllowTargetChange(false);
    const auto op = KXMakeShared<Op>();
    KX_TRY(op->initialize(ctrlr, bundle));
    KX_TRY(config.addOp(op.get()));
    return kKXNoError;
}

} // namespace

int PCStackCtrlr::configureDepthLightingForEditing(KXCoreStackConfig& config, KXCoreStackBundleDepthLighting* bundle)
{
    // An enabled bundle that needs no mask generated is skipped as well, so a repeated
    // configuration doesn't queue work for it.
    if (!bundle || !bundle->enabled() || !bundle->needMaskGeneration())
        return kKXNoError;
    return queueEffectOp<PCStackConfigOpDepthLighting>(config, this, bundle);
}

int PCStackCtrlr::configureDoubleExposureForEditing(KXCoreStackConfig& config, KXCoreStackBundleDoubleExposure* bundle)
{
    if (!bundle || !bundle->enabled() || !bundle->needMaskGeneration())
        return kKXNoError;
    return queueEffectOp<PCStackConfigOpDoubleExposure>(config, this, bundle);
}

int PCStackCtrlr::configureMotionForEditing(KXCoreStackConfig& config, KXCoreStackBundleMotion* bundle)
{
    // Unlike the two effects above, there is no needMaskGeneration test: an enabled motion bundle
    // queues its op on each configuration.
    if (!bundle || !bundle->enabled())
        return kKXNoError;
    return queueEffectOp<PCStackConfigOpMotion>(config, this, bundle);
}

// Pairs each pixel mask to be read with the one to be filled. Without a clone both come from this
// stack and are the same mask. With one, the op reads the clone's mask and gets this controller as
// the owner of the destination.
int PCStackCtrlr::configurePixelMasksForEditing(KXCoreStackConfig& config)
{
    // Retained so that target can be handled alike in both cases: a counted reference to this
    // controller, or the adopted clone, released on return.
    KXSharedPtrCpp<PCStackCtrlr> target = KXRetain(this);
    const bool cloned = config.hasRetouchJob() && config.shouldCopy();
    if (cloned) {
        KXCoreStackCopyParams params;
        params.setDisableNoiseAndSharpen(isCopy());
        PCStackCtrlr* clone = nullptr;
        KX_TRY(createClonedStackCtrlr(params, clone));
        target = KXAdopt(clone);
    }
    KXCoreStackBundle* mine = colorBundle();
    KXCoreStackBundle* theirs = target->colorBundle();
    if (!mine || !theirs)
        return kKXNoError;
    KXCoreStackBundleIterator mineIt, theirsIt;
    KX_TRY(mineIt.initializeFromBundle(mine));
    KX_TRY(theirsIt.initializeFromBundle(theirs));
    // The two stacks are walked in step from their color bundles, so masks are matched by
    // position, not by ID. The walk ends as soon as either side runs out.
    while (mine && theirs) {
        KXCoreStackMaskGroup* source = theirs->mask();
        KXCoreStackMaskGroup* destination = mine->mask();
        if (source && destination && source->usesPixels() && destination->usesPixels()) {
            const auto op = KXMakeShared<PCStackConfigOpMask>();
            op->init(target.get(), cloned ? this : nullptr, source, destination);
            KX_TRY(config.addOp(op.get()));
        }
        mine = mineIt.previous();
        theirs = theirsIt.previous();
    }
    return kKXNoError;
}

int PCStackCtrlr::runApplyStage1Edits()
{
    // With RAW data in the settings only a RAW stack goes on, and the size test doesn't apply.
    // Without it both sides must reach the minimum: 4000 x 160 pixels are skipped, 161 x 161 are
    // retouched.
    if (stackModel()->photosettingRawData()) {
        if (!isRaw())
            return kKXNoError;
    } else {
        KXCoreStackMips* mips = chromaMips();
        if (!mips || !mips->isValid())
            return kKXNoError;
        const _KXRect bounds = mips->bounds();
        if (bounds.width < kStage1MinimumSide || bounds.height < kStage1MinimumSide)
            return kKXNoError;
    }
    KX_TRY(applyRetouch(relative100Scale()));
    return kKXNoError;
}

// Answers whether configureForEditing could have work to do. It errs towards yes: a depth lighting
// or double exposure bundle counts even when it is disabled, though its configure step would then
// queue nothing.
bool PCStackCtrlr::needsEditConfiguration()
{
    // Collected in a flag instead of returned early, because upgradeFlatten below has to run
    // whatever the earlier tests found.
    bool needed = false;
    if (KXCoreStackBundle* autoDevelop = autoDevelopBundle(); autoDevelop && autoDevelop->enabled())
        needed = true;
    else if (KXCoreStackBundle* denoise = denoiseAIBundle(); denoise && denoise->enabled())
        needed = true;
    else if (hasBundles(groupWithClassID(QLatin1String(PCModel::kGroupRetouch))))
        needed = true;
    else if (hasBundles(groupWithClassID(QLatin1String(PCModel::kGroupHealingBrush))))
        needed = true;
    (void)upgradeFlatten();
    if (KXCoreStackBundle* bundle = colorBundle()) {
        KXCoreStackBundleIterator iterator;
        if (iterator.initializeFromBundle(bundle) == kKXNoError)
            for (; bundle; bundle = iterator.previous())
                if (KXCoreStackMaskGroup* mask = bundle->mask(); mask && mask->usesPixels())
                    needed = true;
    }
    if (KXCoreStackGroup* effects = effectsGroup())
        if (effects->nodeWithClassID(QStringLiteral("bundle_depth_lighting"))
            || effects->nodeWithClassID(QStringLiteral("bundle_double_exposure")))
            needed = true;
    return needed;
}

// Replays the retouch group in a config of its own, apart from any run the caller has going. It is
// refused during an edit, and a missing or empty group is a success with nothing done.
int PCStackCtrlr::applyRetouch(float scale)
{
    KX_REQUIRE(!edit(), kKXErrBadData);
    KXCoreStackGroupRetouch* retouch = retouchGroup();
    if (!hasBundles(retouch))
        return kKXNoError;
    KXCoreStackMips* mips = chromaMips();
    KX_REQUIRE(mips && mips->pixelPair(), kKXErrNoObject);
    KXCoreStackConfig config;
    config.setScaleFactor(scale);
    const auto op = KXMakeShared<PCStackConfigOpRetouch>();
    op->initGroup(retouch, this, mips->pixelPair());
    KX_TRY(config.addOp(op.get()));
    KX_TRY(config.apply());
    KX_TRY(invalidateRetouchImage(relative100Scale() != 1.0f));
    return kKXNoError;
}

int PCStackCtrlr::saveRetouchCache()
{
    KXCoreStackGroupRetouch* retouch = retouchGroup();
    KX_REQUIRE(retouch, kKXErrNoObject);
    KXCoreStackMips* mips = chromaMips();
    KX_REQUIRE(mips && mips->pixelPair(), kKXErrNoObject);
    KX_TRY(retouch->save(modelID(), mips->pixelPair()));
    return kKXNoError;
}

int PCStackCtrlr::flushRetouchCache(KXCoreStackConfig& config)
{
    if (!hasUncachedRetouching())
        return kKXNoError;
    const auto op = KXMakeShared<PCStackConfigOpRetouchCacheEdits>();
    op->setGroup(retouchGroup());
    op->setPhotoID(modelID());
    // The callback holds a bare this pointer, so the controller has to outlive the op.
    op->setReconfigureCB([this] { return saveRetouchCache(); });
    KX_TRY(config.addOp(op.get()));
    KX_TRY(config.apply());
    return kKXNoError;
}

int PCStackCtrlr::cachedRetouchEdits(KXCoreStackConfig& config, const std::function<int()>& thumbnail)
{
    const auto op = KXMakeShared<PCStackConfigOpRetouchCacheEdits>();
    op->setGroup(retouchGroup());
    op->setPhotoID(modelID());
    // This op is queued even without a retouch group. The test turns that case into success, where
    // saveRetouchCache would return kKXErrNoObject.
    op->setReconfigureCB([this] { return retouchGroup() ? saveRetouchCache() : int(kKXNoError); });
    op->setThumbnailCB(thumbnail);
    KX_TRY(config.addOp(op.get()));
    KX_TRY(config.apply());
    return kKXNoError;
}

int PCStackCtrlr::hotPixelsChanged(KXCoreStackConfig& config)
{
    const auto op = KXMakeShared<PCStackConfigOpHotPixels>();
    op->init(this);
    KX_TRY(config.addOp(op.get()));
    KX_TRY(config.apply());
    stackChanged(false);
    return kKXNoError;
}

// The order matters: the pixels are rendered while the groups still hold their edits, then the
// groups are reset, and only then is the result loaded. Resetting first would leave nothing to
// bake, and keeping the edits would apply them again on top of pixels that already contain them.
int PCStackCtrlr::applyRetouchingToBasePixels(__KXProgress* progress)
{
    KXCoreStackMips* mips = chromaMips();
    KX_REQUIRE(mips && mips->pixelPair(), kKXErrNoObject);
    KXSharedPtrCpp<KXCorePixelPair> healed;
    KX_TRY(createHealedChromaPixels(QStringLiteral("PCStackCtrlr::applyRetouchingToBasePixels"), 1.0f, progress,
                                    healed.outRef()));
    if (healed.get() == mips->pixelPair()) {
        // Without healing the result is the base pixels themselves: load a copy, never the same pair.
        KXSharedPtrCpp<KXCorePixelPair> copy;
        KX_TRY(healed->createCopy(copy));
        healed = std::move(copy);
    }
    // Read before the groups are reset, to be compared with the state afterwards.
    const bool hadContentAwareFill = hasContentAwareFill();
    for (const QString& classID : groupIDsForStackPart(kPCStackPartRetouchCache)) {
        KXCoreStackGroup* group = groupWithClassID(classID);
        if (!group)
            continue;
        group->setEnabled(true);
        KX_TRY(revertGroupReset(group, false, nullptr));
    }
    if (hadContentAwareFill != hasContentAwareFill())
        clearAISegmentation();

    KX_TRY(mips->load(healed.get()));
    if (rawData()) {
        IKXRawlixData* data = nullptr;
        KX_TRY(KXDocRawDataGetRawlixData(rawData(), &data));
        // The maps were measured from the old base pixels.
        if (data)
            data->setMapBuilt(false);
    }
    // What was derived from the old base pixels is dropped before reconfigure, which would
    // otherwise start from stale data.
    setCFAImageInfo(nullptr);
    clearAISegmentation();
    setOriginalChromaPixels(nullptr);
    releaseBasePixelCaches();
    invalidateAll();
    KX_TRY(reconfigure(progress));
    return kKXNoError;
}
