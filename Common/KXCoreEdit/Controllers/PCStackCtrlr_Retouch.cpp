/*
 * Runs the two groups that alter the base pixels, healing and retouching, and keeps what is
 * derived from those pixels up to date. Healing is computed from the chroma mips into a separate
 * image, while retouching is applied to the mips' own pixels and can be rolled back there. After a
 * retouch change, invalidateRetouchImage reloads the mips, saves the result if wanted and calls
 * reconfigure, which renders the healed pixels and derives the map pixels from them. Functions
 * that return a pixel pair, image, group or bundle through a reference parameter set it to null
 * first and give the caller a reference of its own.
 */
#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleColorTone.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleIterator.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleRetouch.h"
#include "Common/KXCoreEdit/Bundles/PCModel.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackFlattenInfo.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleFlatten.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackCachedItem.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroupHeal.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroupRetouch.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackMips.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackModel.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackPixels.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackRawPackage.h"
#include "Common/KXCoreEdit/Stack/KXDocRawDataLocker.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Engine/KXCorePixelCreator.h"
#include "Common/KXCoreImage/Engine/KXCorePixelJob.h"
#include "Common/KXCoreImage/Engine/KXCorePixelPair.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Common/KXCoreImage/Filters/Raw/Develop/KXCoreFilterRAWDecodeStage2.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Rawlix/IKXRawlixData.h"
#include "Platform/Rawlix/KXDocRawData.h"
#include "Platform/Rawlix/KXRawProxyBuilder.h"

// The two groups that change the base pixels themselves, retouching and the healing brush: their results for the other
// image roads, the maps rebuilt after them, and the makers of their groups and bundles.

KXCoreStackGroupRetouch* PCStackCtrlr::retouchGroup()
{
    // The cast also turns a missing group into null, so callers need a single null test.
    return dynamic_cast<KXCoreStackGroupRetouch*>(groupWithClassID(QLatin1String(PCModel::kGroupRetouch)));
}

KXCoreStackGroupHeal* PCStackCtrlr::healingBrushGroup()
{
    return dynamic_cast<KXCoreStackGroupHeal*>(groupWithClassID(QLatin1String(PCModel::kGroupHealingBrush)));
}

KXCoreStackGroup* PCStackCtrlr::liquifyGroup()
{
    return groupWithClassID(QLatin1String(PCModel::kGroupLiquify));
}

KXCoreStackBundle* PCStackCtrlr::liquifyBundle()
{
    return bundleIn(PCModel::kGroupLiquify, "bundle_liquify");
}

// The maps come first, and their failure ends the call. The adjustment group is finalized against
// the new maps; a failure there is logged but not returned.
int PCStackCtrlr::reconfigure(__KXProgress* progress)
{
    KX_TRY(reconfigureMaps(progress));
    if (KXCoreStackGroup* adjustment = adjustmentGroup())
        (void)KX_LOGGED(adjustment->finalize(this, false));
    return kKXNoError;
}

int PCStackCtrlr::reconfigureMaps(__KXProgress* progress)
{
    // A stack without the RAW engine has no maps to rebuild.
    if (!rawEngineEnabled())
        return kKXNoError;
    // The RAW data stays locked for the whole pixel work, also after configuration has let the document go.
    const KXSharedPtrC<__KXDoc> source = rawDataDoc();
    // Declared ahead of the pixel work so that its scope, and with it the lock, covers the
    // function to its end.
    KXDocRawDataLocker locker;
    KX_TRY(locker.lock(source.get()));
    KXSharedPtrCpp<KXCorePixelPair> healed;
    // The maps are made from healed pixels, so healing strokes count in them too.
    KX_TRY(createHealedChromaPixels(QStringLiteral("reconfigureImpl"), relative100Scale(), progress, healed.outRef()));
    const auto pixels = KXMakeShared<KXCoreStackPixels>();
    pixels->setRawData(rawData());
    pixels->setFixHotPixels(shouldRemoveHotPixels());
    pixels->setNumThreads(maxCPUs());
    pixels->setDataSourceType(dataSourceType());
    pixels->setUseGPU(preferGPU());
    pixels->setOutputTexture(useBasePixelTextures());
    pixels->setProgress(progress);
    KXCoreStackRawPackage package;
    KX_TRY(pixels->createMapPixelsFromChroma(healed, kKXMetaDataOrientationNormal, package));
    setMapPixelPair(package.mapPixels());
    setEdgeMapPixelPair(package.edgeMapPixels());
    // The map and edge map are always replaced, this one only if a new one was made; otherwise the
    // previous one stays.
    if (package.hrMapPixels())
        setHRMapPixelPair(package.hrMapPixels());
    return kKXNoError;
}

// Without strokes, the result is the mips' own pixel pair with one more reference, so writing into
// it would change the live picture. With strokes, it is a newly rendered pair.
int PCStackCtrlr::createHealedChromaPixels(const QString& name, float scale, __KXProgress* progress,
                                           KXCorePixelPair*& pixels)
{
    pixels = nullptr;
    KXCoreStackMips* const mips = chromaMips();
    // Even the case without strokes needs the chroma pixels, so their absence is an error and not
    // an empty result.
    KX_REQUIRE(mips && mips->pixelPair(), kKXErrNoObject);
    KXCoreStackGroup* heal = healingBrushGroup();
    if (!heal || heal->childCount() == 0) {
        pixels = KXRetain(mips->pixelPair()).detach();
        return kKXNoError;
    }
    KXCoreStackCreateImageParams params(name);
    params.setScaleFactor(scale);
    KXSharedPtrCpp<KXCoreImage> healed;
    KX_TRY(heal->createImage(params, mips->coreImage(), healed.outRef()));
    const auto job = KXMakeShared<KXCorePixelJob>(healed, KXCorePixelJob::kRenderModeAuto);
    job->setKXImageDataSourceType(dataSourceType());
    job->setUseGPU(preferGPU(), false);
    job->setThreads(maxCPUs());
    job->setProgress(progress);
    job->setPixelOriginToZero(false);
    job->setOutputModeTexture(useBasePixelTextures());
    const int status = KXCorePixelCreator::sharedInstance()->renderJobSync(job);
    // Stands before the status test so that the render ID of this name is dropped after a failed
    // job as well.
    stackModel()->invalidateRenderID(name, nullptr);
    if (status != kKXNoError)
        return KX_LOGGED(status);
    // The job's result is copied into a pair of its own, which outlives the job released on
    // return.
    const KXCorePixelPair result = job->pixelPair();
    pixels = KXMakeShared<KXCorePixelPair>(result).detach();
    return kKXNoError;
}

// The counterpart of createHealedChromaPixels that stops at the image: no render job is run here.
// Without strokes, the caller shares the mips' image.
int PCStackCtrlr::createHealedImage(const QString& name, float scale, KXCoreImage*& image)
{
    image = nullptr;
    KXCoreStackMips* const mips = chromaMips();
    KX_REQUIRE(mips && mips->coreImage(), kKXErrNoObject);
    KXCoreStackGroup* heal = healingBrushGroup();
    if (!heal || heal->childCount() == 0) {
        image = KXRetain(mips->coreImage()).detach();
        return kKXNoError;
    }
    KXCoreStackCreateImageParams params(name);
    params.setScaleFactor(scale);
    const int status = heal->createImage(params, mips->coreImage(), image);
    stackModel()->invalidateRenderID(name, nullptr);
    if (status != kKXNoError)
        return KX_LOGGED(status);
    return kKXNoError;
}

// Each image is released at the end of its turn, so the only gain is what the healing group itself
// keeps from building it. Without strokes there is nothing to build. The first failure skips the
// remaining scales.
int PCStackCtrlr::primeHealedImages(const QList<float>& scales)
{
    for (const float scale : scales) {
        KXSharedPtrCpp<KXCoreImage> image;
        KX_TRY(createHealedImage(QStringLiteral("primeHealedImages"), scale, image.outRef()));
    }
    return kKXNoError;
}

// A stack without a healing group is no error: the call succeeds and cached stays false.
int PCStackCtrlr::cacheHeal(bool& cached)
{
    cached = false;
    KXCoreStackGroup* heal = healingBrushGroup();
    if (!heal)
        return kKXNoError;
    KX_TRY(heal->cache(cached));
    return kKXNoError;
}

// Tries the group's own cache first. Failing that, a stack at full scale renders its healed pixels
// once, and one at another scale builds healed images at 0.25, 0.5 and 1.0. Without a healing
// group, cached is false too, so the chroma mips must exist even then.
int PCStackCtrlr::configureForEditingHeal()
{
    bool cached = false;
    KX_TRY(cacheHeal(cached));
    if (cached)
        return kKXNoError;
    // An exact comparison: a scale of 0.999 already takes the road of the three images.
    if (relative100Scale() == 1.0f) {
        KXSharedPtrCpp<KXCorePixelPair> pixels;
        KX_TRY(createHealedChromaPixels(QStringLiteral("cacheChroma"), 1.0f, nullptr, pixels.outRef()));
        return kKXNoError;
    }
    KX_TRY(primeHealedImages({0.25f, 0.5f, 1.0f}));
    return kKXNoError;
}

void PCStackCtrlr::setHealPixelPair(KXCorePixelPair* pixels)
{
    KXCoreStackGroup* heal = healingBrushGroup();
    if (!heal)
        return;
    heal->setCachePixelPair(pixels);
}

// Does nothing until the healing group has mips of its own.
void PCStackCtrlr::changedChromaPixels()
{
    KXCoreStackGroup* heal = healingBrushGroup();
    if (!heal || !heal->stackMips())
        return;
    // The cached pixels came from the previous chroma pixels and no longer match. Of the strokes
    // only the last is invalidated: with three strokes, that is index 2. The count test keeps an
    // empty group from asking for index -1.
    heal->resetCachePixels();
    if (heal->childCount() > 0)
        heal->bundleAtIndex(heal->childCount() - 1)->invalidateEntireImage();
}

// Success doesn't promise pixels: without a healing group, or before it has any pixels, the call
// returns no error and a null pair. Callers have to test both.
int PCStackCtrlr::createScaledHeal(float scale, KXCorePixelPair*& pixels)
{
    pixels = nullptr;
    KXCoreStackGroup* heal = healingBrushGroup();
    if (!heal || !heal->stackMips() || !heal->stackMips()->pixelPair())
        return kKXNoError;
    KXSharedPtrCpp<KXCorePixelPair> scaled;
    KX_TRY(heal->stackMips()->pixelPair()->createCopyScaled(scale, scaled));
    pixels = scaled.detach();
    return kKXNoError;
}

// Caches are released only after the maps have been rebuilt. If that fails, the call returns with
// the caches and the rest still in place.
int PCStackCtrlr::invalidateHeal(__KXProgress* progress)
{
    KX_TRY(reconfigure(progress));
    releaseBasePixelCaches();
    invalidateAll();
    return kKXNoError;
}

bool PCStackCtrlr::liveEditHeal()
{
    KXCoreStackGroupHeal* heal = healingBrushGroup();
    return heal && heal->liveEdit();
}

// Turning live editing on asks for the healing group first, while turning it off on a stack
// without one does nothing.
void PCStackCtrlr::setLiveEditHeal(bool live)
{
    if (live) {
        KXCoreStackGroup* made = nullptr;
        (void)KX_LOGGED(makeHealingBrushGroup(made));
        // makeHealingBrushGroup returns an owned reference; adopting it here releases it, and the
        // group is looked up again below. A failed creation leaves null, and the lookup decides
        // whether there is anything to set.
        const KXSharedPtrCpp<KXCoreStackGroup> held = KXAdopt(made);
    }
    if (KXCoreStackGroupHeal* heal = healingBrushGroup())
        heal->setLiveEdit(live);
}

// Pixels go from the other stack's group into this one. If either side lacks the group, there is
// nothing to merge and the call succeeds.
int PCStackCtrlr::mergeHealingGroupMesh(PCStackCtrlr* other)
{
    KXCoreStackGroup* mine = healingBrushGroup();
    KXCoreStackGroup* theirs = other ? other->healingBrushGroup() : nullptr;
    if (!mine || !theirs)
        return kKXNoError;
    KX_TRY(mine->copyPixels(theirs, KXCoreStackCopyParams {}));
    return kKXNoError;
}

// Gives the chroma pixels as they are without retouching. With no retouch bundles and copy false,
// the live pair is shared. In the other cases a copy is made: with copy false and two bundles, the
// caller still gets a separate pair.
int PCStackCtrlr::createCleanChromaPixels(bool copy, KXCorePixelPair*& pixels)
{
    pixels = nullptr;
    KXCoreStackMips* const mips = chromaMips();
    KX_REQUIRE(mips && mips->pixelPair(), kKXErrNoObject);
    KXCoreStackGroupRetouch* retouch = retouchGroup();
    if ((!retouch || retouch->childCount() == 0) && !copy) {
        pixels = KXRetain(mips->pixelPair()).detach();
        return kKXNoError;
    }
    KXSharedPtrCpp<KXCorePixelPair> clean;
    // The roll-back writes into the pixels it is given, so it runs on this copy and the live
    // picture keeps its retouching.
    KX_TRY(mips->pixelPair()->createCopy(clean));
    if (retouch && retouch->childCount() > 0)
        KX_TRY(retouch->applyRetouch(KXCoreStackGroupRetouch::kRetouchBefore, clean, nullptr));
    pixels = clean.detach();
    return kKXNoError;
}

// Changes the given pixels in place. A null group fails the cast just like a group of another
// class, and both end in kKXErrNoObject.
int PCStackCtrlr::applyRetouchBeforeToImage(KXCorePixelPair* pixels, KXCoreStackGroup* group,
                                            KXCoreStackChangeMsg* message)
{
    auto* retouch = dynamic_cast<KXCoreStackGroupRetouch*>(group);
    KX_REQUIRE(pixels && retouch, kKXErrNoObject);
    KX_TRY(retouch->applyRetouch(KXCoreStackGroupRetouch::kRetouchBefore, pixels, message));
    return kKXNoError;
}

// Without valid mips there is no picture to roll back, and the call succeeds without touching the
// group. Call it while the bundles are still in the group, as revertGroupReset does: an empty
// group skips the refresh below.
int PCStackCtrlr::applyRetouchBefore(KXCoreStackGroup* group, KXCoreStackChangeMsg* message)
{
    KXCoreStackMips* const mips = chromaMips();
    if (!mips || !mips->isValid() || !mips->pixelPair())
        return kKXNoError;
    KX_TRY(applyRetouchBeforeToImage(mips->pixelPair(), group, message));
    if (group->childCount() > 0)
        KX_TRY(invalidateRetouchImage(false));
    return kKXNoError;
}

// The opposite direction of applyRetouchBefore: puts the retouched pixels back into the live mips,
// with the same early exit and refresh.
int PCStackCtrlr::applyRetouchAfter(KXCoreStackGroup* group, KXCoreStackChangeMsg* message)
{
    KXCoreStackMips* const mips = chromaMips();
    if (!mips || !mips->isValid() || !mips->pixelPair())
        return kKXNoError;
    auto* retouch = dynamic_cast<KXCoreStackGroupRetouch*>(group);
    KX_REQUIRE(retouch, kKXErrNoObject);
    KX_TRY(retouch->applyRetouch(KXCoreStackGroupRetouch::kRetouchAfter, mips->pixelPair(), message));
    if (group->childCount() > 0)
        KX_TRY(invalidateRetouchImage(false));
    return kKXNoError;
}

// Rolls back the pixels but leaves the bundles in the group. Unlike applyRetouchBefore, it treats
// missing chroma pixels as an error, and it refreshes only if the message asks for rebuilt maps;
// without a message it doesn't refresh.
int PCStackCtrlr::revertGroupRetouchNoContentAwareFill(KXCoreStackGroup* group, KXCoreStackChangeMsg* message)
{
    auto* retouch = dynamic_cast<KXCoreStackGroupRetouch*>(group);
    KX_REQUIRE(retouch, kKXErrBadData);
    KXCoreStackMips* const mips = chromaMips();
    KX_REQUIRE(mips && mips->pixelPair(), kKXErrNoObject);
    KX_TRY(retouch->applyRetouch(KXCoreStackGroupRetouch::kRetouchBefore, mips->pixelPair(), message));
    if (message && message->rebuildMaps())
        KX_TRY(invalidateRetouchImage(false));
    return kKXNoError;
}

// Brings everything derived from the chroma pixels in line after they were changed in place. The
// order counts: the mips are reloaded before they are saved and before the maps are made from
// them. An error on the way returns before the steps that follow.
int PCStackCtrlr::invalidateRetouchImage(bool doNotSave)
{
    KX_TRY(reloadMips());
    // Saving needs pixel caching switched on, a caller that permits it and a retouch group to save
    // into.
    if (cachePixels() && !doNotSave)
        if (KXCoreStackGroupRetouch* retouch = retouchGroup())
            KX_TRY(retouch->save(modelID(), chromaMips()->pixelPair()));
    KX_TRY(reconfigure(nullptr));
    // Both are derived from the earlier picture and are emptied only once the new maps exist.
    mOriginalImagePixelsAt100.reset();
    mOriginalRawData.reset();
    invalidateAll();
    return kKXNoError;
}

bool PCStackCtrlr::hasUncachedRetouching()
{
    int uncached = 0;
    (void)iterateBundles([&uncached](KXCoreStackBundle* bundle) {
        // The callback returns true for each bundle, found or not, so the first hit doesn't cut
        // the walk short.
        if (dynamic_cast<KXCoreStackBundleRetouch*>(bundle) && !bundle->cachedItem())
            ++uncached;
        return true;
    });
    return uncached > 0;
}

bool PCStackCtrlr::hasContentAwareFill()
{
    KXCoreStackGroupRetouch* retouch = retouchGroup();
    return retouch && retouch->hasContentAwareFill();
}

bool PCStackCtrlr::retouchAndHealEnabled()
{
    KXCoreStackGroup* retouch = groupWithClassID(QLatin1String(PCModel::kGroupRetouch));
    KXCoreStackGroup* heal = groupWithClassID(QLatin1String(PCModel::kGroupHealingBrush));
    // A missing group counts as enabled. A stack with neither group gives true; one with
    // retouching switched off gives false, whatever the healing brush says.
    return !(retouch && !retouch->enabled()) && !(heal && !heal->enabled());
}

// A null stack is treated like one without a retouch group, so it counts as changed only if this
// stack has one.
bool PCStackCtrlr::retouchChanged(PCStackCtrlr* other)
{
    KXCoreStackGroup* mine = groupWithClassID(QLatin1String(PCModel::kGroupRetouch));
    KXCoreStackGroup* theirs = other ? other->groupWithClassID(QLatin1String(PCModel::kGroupRetouch)) : nullptr;
    if (!mine && !theirs)
        return false;
    if (!mine || !theirs)
        return true;
    // Compares the groups' contents through their operator==, not the pointers, which differ
    // between two stacks.
    return !(*mine == *theirs);
}

// Loads the archive into a temporary controller for the comparison. A null archive or one that
// doesn't load is reported as unchanged, so false doesn't prove that the two agree.
bool PCStackCtrlr::retouchChanged(const __CFData* archive)
{
    if (!archive)
        return false;
    const auto other = KXMakeShared<PCStackCtrlr>();
    if (other->loadArchive(archive) != kKXNoError)
        return false;
    return retouchChanged(other.get());
}

bool PCStackCtrlr::shouldRemoveHotPixels()
{
    KXCoreFilterRAWDecodeStage2* filter = rawFilter();
    // Without a RAW filter there is no setting to ask, and the answer is true.
    return !filter || filter->paramBool(CFSTR("RAWDecodeRemoveHotPixelsKey"));
}

int PCStackCtrlr::makeRetouchGroup(KXCoreStackGroup*& group)
{
    group = nullptr;
    KXCoreStackGroup* made = nullptr;
    KX_TRY(makeGroup(QLatin1String(PCModel::kGroupRetouch), made));
    // makeGroup's pointer is used here as borrowed; the retain gives the caller a reference it
    // must release. The makers that follow work the same way.
    group = KXRetain(made).detach();
    return kKXNoError;
}

int PCStackCtrlr::makeHealingBrushGroup(KXCoreStackGroup*& group)
{
    group = nullptr;
    KXCoreStackGroup* made = nullptr;
    KX_TRY(makeGroup(QLatin1String(PCModel::kGroupHealingBrush), made));
    group = KXRetain(made).detach();
    return kKXNoError;
}

int PCStackCtrlr::makeLiquifyGroup(KXCoreStackGroup*& group)
{
    group = nullptr;
    KXCoreStackGroup* made = nullptr;
    KX_TRY(makeGroup(QLatin1String(PCModel::kGroupLiquify), made));
    group = KXRetain(made).detach();
    return kKXNoError;
}

int PCStackCtrlr::makeLayerTextGroup(KXCoreStackGroup*& group)
{
    group = nullptr;
    KXCoreStackGroup* made = nullptr;
    KX_TRY(makeGroup(QLatin1String(PCModel::kGroupLayerText), made));
    group = KXRetain(made).detach();
    return kKXNoError;
}

int PCStackCtrlr::makeSegmentAnythingGroup(KXCoreStackGroup*& group)
{
    group = nullptr;
    KXCoreStackGroup* made = nullptr;
    KX_TRY(makeGroup(QLatin1String(PCModel::kGroupSegmentAnything), made));
    group = KXRetain(made).detach();
    return kKXNoError;
}

int PCStackCtrlr::makeRetouchBundle(const char* bundleID, KXCoreStackBundle*& bundle)
{
    bundle = nullptr;
    KXCoreStackGroup* madeGroup = nullptr;
    KX_TRY(makeRetouchGroup(madeGroup));
    // Takes over the reference from makeRetouchGroup, so it is released on every way out, errors
    // included.
    const KXSharedPtrCpp<KXCoreStackGroup> group = KXAdopt(madeGroup);
    KXCoreStackBundle* raw = nullptr;
    if (const int status = createBundleInstance(bundleInfoWithClassID(group->classID(), QLatin1String(bundleID)), raw);
        status != kKXNoError)
        return KX_LOGGED(status);
    const KXSharedPtrCpp<KXCoreStackBundle> created = KXAdopt(raw);
    // The caller's pointer is set only after the insertion has worked, so a failure leaves it null
    // and the adopting pointer releases the new bundle.
    KX_TRY(group->insertNodeAtIndex(created.get(), -1));
    bundle = KXRetain(created.get()).detach();
    return kKXNoError;
}

int PCStackCtrlr::makeRetouchCloneBundle(KXCoreStackBundle*& bundle)
{
    return makeRetouchBundle(PCModel::kBundleRetouchClone, bundle);
}

int PCStackCtrlr::makeRetouchEraseBundle(KXCoreStackBundle*& bundle)
{
    return makeRetouchBundle(PCModel::kBundleRetouchErase, bundle);
}

int PCStackCtrlr::makeRetouchFillBundle(KXCoreStackBundle*& bundle)
{
    return makeRetouchBundle(PCModel::kBundleRetouchFill, bundle);
}

int PCStackCtrlr::makeHealingStrokeBundle(KXCoreStackBundle*& bundle)
{
    return makeRetouchBundle(PCModel::kBundleHealingStroke, bundle);
}

// Only the healing brush group is handled; any other class ID succeeds without effect, as does a
// stack without that group.
int PCStackCtrlr::flattenGroup(const QString& classID)
{
    if (classID != QLatin1String(PCModel::kGroupHealingBrush))
        return kKXNoError;
    KXCoreStackGroup* heal = healingBrushGroup();
    if (!heal)
        return kKXNoError;
    KXSharedPtrCpp<KXCorePixelPair> healed;
    // Rendered at scale 1.0, so the group's cache receives the full-size result.
    KX_TRY(createHealedChromaPixels(QStringLiteral("Flatten"), 1.0f, nullptr, healed.outRef()));
    KX_TRY(heal->updateCachePixels(healed));
    return kKXNoError;
}

bool PCStackCtrlr::shouldFlattenGroup(const QString& classID)
{
    KXCoreStackGroup* group = groupWithClassID(classID);
    return group && group->shouldFlatten();
}

// Gives each bundle that shouldFlatten collects a flatten mask. A failure is logged and the next
// bundle is tried, so the call returns success even then.
int PCStackCtrlr::upgradeFlatten()
{
    KXCoreStackFlattenInfo info;
    shouldFlatten(info);
    for (KXCoreStackBundle* bundle : info.bundles()) {
        KXCoreStackMaskBundleFlatten* flatten = nullptr;
        (void)KX_LOGGED(bundle->makeFlattenMask(flatten));
    }
    return kKXNoError;
}

int PCStackCtrlr::updateBilateralVersion(__KXDocRawData* data)
{
    auto* colorTone = dynamic_cast<KXCoreStackBundleColorTone*>(colorBundle());
    if (!colorTone)
        return kKXNoError;
    IKXRawlixData* rawlix = nullptr;
    KX_TRY(KXDocRawDataGetRawlixData(data, &rawlix));
    // Only version 0 selects the old bilateral; versions 1 and up switch it off. RAW data without
    // a proxy is left alone.
    if (rawlix && rawlix->rawProxy())
        rawlix->rawProxy()->setUseOldBilateral(colorTone->bilateralVersion() == 0);
    return kKXNoError;
}

// Visits only the groups at the top level of the model. The results are dropped, so one group that
// fails doesn't keep the others from adding their items.
int PCStackCtrlr::updateCachedGroup(KXCoreStackCachedItemGroup& group)
{
    for (KXCoreStackNode* node : stackModel()->children())
        if (auto* top = dynamic_cast<KXCoreStackGroup*>(node))
            (void)top->addCachedItems(group);
    return kKXNoError;
}

int PCStackCtrlr::setCameraMakeModel(CFStringRef make, CFStringRef model)
{
    // Without a color tone bundle the names are not kept anywhere here, and the call still
    // succeeds.
    if (auto* colorTone = dynamic_cast<KXCoreStackBundleColorTone*>(colorBundle()))
        colorTone->setCameraMakeModel(make, model);
    return kKXNoError;
}
