/*
 * Applies retouch bundles to a pair of pixels, and in a second operation has bundles store their
 * edits. The first operation picks its path by whether a bundle is set; the group path asks
 * getApplyImage before each bundle which pixels to use, which creates, reuses or writes back the
 * inverse-gamma copy. The copy and its retouched flag are shared by the helpers and must change
 * together. Whatever path was taken, run ends with a flush, so that strokes held only in the copy
 * reach the real pixels.
 */
#include "Common/KXCoreEdit/Controllers/PCStackConfigOpRetouch.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleRetouch.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroupRetouch.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Engine/KXCorePixelCreator.h"
#include "Common/KXCoreImage/Engine/KXCorePixelJob.h"
#include "Common/KXCoreImage/Engine/KXCorePixelPair.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterGamma.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXProcess.h"

#include <QCoreApplication>

#include <algorithm>
#include <utility>

PCStackConfigOpRetouch::PCStackConfigOpRetouch() = default;
PCStackConfigOpRetouch::~PCStackConfigOpRetouch() = default;

// Sets up group mode: mBundle stays unset, which is what run goes by. The controller's model ID
// becomes the photo ID under which stored results are looked up, so the controller must not be
// null.
void PCStackConfigOpRetouch::initGroup(KXCoreStackGroupRetouch* group, PCStackCtrlr* ctrlr, KXCorePixelPair* pixels)
{
    mCtrlr = ctrlr;
    setGroup(group);
    setPixels(pixels);
    setPhotoID(ctrlr->modelID());
}

// Once a bundle is set, run takes the single path, even if a group has been set as well.
void PCStackConfigOpRetouch::initSingle(KXCoreStackBundleRetouch* bundle, PCStackCtrlr* ctrlr, KXCorePixelPair* pixels)
{
    mCtrlr = ctrlr;
    setBundle(bundle);
    setPixels(pixels);
    setPhotoID(ctrlr->modelID());
}

void PCStackConfigOpRetouch::setGroup(KXCoreStackGroupRetouch* group)
{
    mGroup = KXRetain(group);
}

void PCStackConfigOpRetouch::setBundle(KXCoreStackBundleRetouch* bundle)
{
    mBundle = KXRetain(bundle);
}

void PCStackConfigOpRetouch::setPixels(KXCorePixelPair* pixels)
{
    mPixels = KXRetain(pixels);
}

QString PCStackConfigOpRetouch::title()
{
    const char* text = "Recreating Retouch...";
    // Group mode keeps the default text. In single mode a class ID other than the three named here
    // falls through to the erasing text.
    if (mBundle) {
        const QString classID = mBundle->classID();
        if (classID == QLatin1String("bundle_retouch_blemish"))
            text = "Retouching Photo...";
        else if (classID == QLatin1String("bundle_healing_brush_stroke"))
            text = "Healing Photo...";
        else if (classID == QLatin1String("bundle_retouch_fill"))
            text = "Filling Photo...";
        else
            text = "Erasing Object...";
    }
    return QCoreApplication::translate("PCStackConfigOpRetouch", text);
}

int PCStackConfigOpRetouch::run()
{
    const int status = mBundle ? runSingle() : runGroup();
    // No inverse-gamma copy outlives the run, whatever stopped it.
    const int flushed = flushApplyImage();
    // The status of the replay outranks that of the flush. After a successful group run the flush
    // finds no copy, as runGroup has already flushed.
    return status != kKXNoError ? status : flushed;
}

int PCStackConfigOpRetouch::runGroup()
{
    __KXProgress* progress = this->progress();
    // A scaled document takes the group's stored result when it has one, and replays nothing.
    bool applied = scaleFactor() != 1.0f && mGroup->apply(photoID(), mPixels.get(), scaleFactor());
    if (!applied) {
        const int count = mGroup->childCount();
        if (progress)
            KX_TRY(KXProgressDoProgressBeginNextStage(progress, QString(), count));
        QString text;
        for (int i = 0; i < count; ++i) {
            auto* bundle = static_cast<KXCoreStackBundleRetouch*>(mGroup->bundleAtIndex(i));
            text = bundle->displayName();
            KX_TRY(updateDisplayProgress(text, i, count));
            // A stored result for this photo sends even an erase bundle to the ordinary pixels.
            // Take two erase bundles without stored results, then a blemish bundle: the first
            // makes the copy, the second reuses it, and the third has it written back before it
            // applies.
            const bool inverse
                = dynamic_cast<KXCoreStackBundleRetouchErase*>(bundle) && !bundle->cachedItemExists(photoID());
            KXCorePixelPair* target = nullptr;
            KX_TRY(getApplyImage(inverse, target));
            KXCoreStackRetouchApplyParams params;
            params.setPixels(target);
            // The bundle is told the gamma of the pixels it gets: 3 with the copy, 0 with the
            // ordinary pixels.
            params.setGamma(inverse ? mGamma : 0.0f);
            params.setPhotoID(photoID());
            params.setApply(mGroup->enabled());
            params.setScaleFactor(scaleFactor());
            params.setCache(cache());
            // The loop itself moves the stage on by one per bundle, so the bundle gets no progress
            // object of its own.
            params.setProgress(nullptr);
            params.setStackCtrlr(mCtrlr);
            if (bundle->canApply(params)) {
                KX_TRY(bundle->apply(params));
                // Reached only after a successful apply. A bundle that cannot apply or that fails
                // does not mark the copy, and an unmarked copy is dropped instead of written back.
                mInvGammaRetouched = mInvGammaRetouched || target == mInvGammaPixels.get();
            }
            if (progress)
                KX_TRY(KXProgressDoProgressUpdateStage(progress, i + 1));
        }
        // Three bundles show 0, 1 and 2 of 3 before their work, and this adds 3 of 3. An empty
        // group leaves the text empty and shows nothing.
        if (!text.isEmpty())
            KX_TRY(updateDisplayProgress(text, count, count));
        if (progress)
            KX_TRY(KXProgressDoProgressEndStage(progress));
    }
    // Has to precede the save: if the last bundle was an erase, its strokes are so far only in the
    // copy, while save is given mPixels.
    KX_TRY(flushApplyImage());
    if (scaleFactor() == 1.0f && cache() && !mGroup->hasGroupCache(photoID()))
        KX_TRY(mGroup->save(photoID(), mPixels.get()));
    return kKXNoError;
}

// Hands the bundle the ordinary pixels with gamma 0, whatever its kind, so no inverse-gamma copy
// is made here. The apply flag is mApply, which is false until setApply is called, and not the
// enabled state of a group.
int PCStackConfigOpRetouch::runSingle()
{
    const QString text = mBundle->displayName();
    KX_TRY(updateDisplayProgress(text, 0, 1));
    KXCoreStackRetouchApplyParams params;
    params.setPixels(mPixels.get());
    params.setGamma(0.0f);
    params.setPhotoID(photoID());
    params.setApply(mApply);
    params.setScaleFactor(scaleFactor());
    params.setCache(cache());
    params.setProgress(progress());
    params.setStackCtrlr(mCtrlr);
    if (mBundle->canApply(params))
        KX_TRY(mBundle->apply(params));
    KX_TRY(updateDisplayProgress(text, 1, 1));
    return kKXNoError;
}

// The out pointer is borrowed from this operation and is null after a failure. Asking for ordinary
// pixels ends the life of the copy, so a pointer to it from an earlier call must not be used
// afterwards.
int PCStackConfigOpRetouch::getApplyImage(bool inverse, KXCorePixelPair*& pixels)
{
    pixels = nullptr;
    if (inverse) {
        if (!mInvGammaPixels) {
            KXSharedPtrCpp<KXCorePixelPair> made;
            KX_TRY(createInvGammaPixelPair(mPixels.get(), made));
            mInvGammaPixels = std::move(made);
        }
        pixels = mInvGammaPixels.get();
        return kKXNoError;
    }
    if (mInvGammaPixels) {
        // A failed revert keeps the retouched copy, so that the next flush tries it again.
        if (mInvGammaRetouched)
            KX_TRY(revertInvGamma(mInvGammaPixels.get(), mPixels.get()));
        mInvGammaRetouched = false;
        mInvGammaPixels.reset();
    }
    pixels = mPixels.get();
    return kKXNoError;
}

// May be called again at no cost, since without a copy there is nothing to do.
int PCStackConfigOpRetouch::flushApplyImage()
{
    if (!mInvGammaPixels)
        return kKXNoError;
    // A copy that no bundle retouched is dropped: the base pixels are still what it was made from. A failed revert
    // keeps the retouched copy.
    if (!mInvGammaRetouched) {
        mInvGammaPixels.reset();
        return kKXNoError;
    }
    KX_TRY(revertInvGamma(mInvGammaPixels.get(), mPixels.get()));
    mInvGammaRetouched = false;
    mInvGammaPixels.reset();
    // The texture is then the pixels' one valid form.
    if (mPixels->hasTexture())
        mPixels->setCPUPixels(nullptr);
    return kKXNoError;
}

// Both directions go through here and differ only in exponent, thread count and output mode. The
// job is rendered synchronously, and out is assigned only when it succeeds.
int PCStackConfigOpRetouch::renderGamma(KXCorePixelPair* source, float exponent, bool toTextureLikeSource, int threads,
                                        KXCorePixelPair& out)
{
    const auto filter = KXMakeShared<KXCoreFilterGamma>();
    const KXSharedPtrCpp<KXCoreImage> input = source->createPreferredImage();
    filter->setInputImage(input.get());
    filter->setGamma(exponent);
    const auto job = KXMakeShared<KXCorePixelJob>(filter->outputImage(), KXCorePixelJob::kRenderModeAuto);
    job->setUseGPU(mCtrlr->preferGPU(), false);
    job->setThreads(threads);
    // Keeps the pixels at their own origin, since the result takes the place of the source pixels.
    job->setPixelOriginToZero(false);
    if (toTextureLikeSource)
        job->setOutputModeTexture(source->hasTexture());
    KX_TRY(KXCorePixelCreator::sharedInstance()->renderJobSync(job));
    out = job->pixelPair();
    return kKXNoError;
}

int PCStackConfigOpRetouch::createInvGammaPixelPair(KXCorePixelPair* source, KXSharedPtrCpp<KXCorePixelPair>& out)
{
    out.reset();
    KX_REQUIRE(source, kKXErrBadData);
    // With a gamma of 3 the exponent is one third: a value of 0.125 becomes 0.5 in the copy, and
    // the way back raises 0.5 to the power 3, which is 0.125 again.
    const float exponent = float(1.0 / double(mGamma));
    KXCorePixelPair rendered;
    KX_TRY(renderGamma(source, exponent, false, mCtrlr->maxCPUs(), rendered));
    out = KXMakeShared<KXCorePixelPair>(rendered);
    return kKXNoError;
}

int PCStackConfigOpRetouch::revertInvGamma(KXCorePixelPair* source, KXCorePixelPair* destination)
{
    KX_REQUIRE(source && destination, kKXErrBadData);
    // One processor is left to the caller.
    const int threads = KXProcessGetNumProcessors() - 1;
    // Rendered into a local pair first, so that a failure leaves the destination as it was and the
    // copy can be written back later.
    KXCorePixelPair rendered;
    KX_TRY(renderGamma(source, mGamma, true, threads, rendered));
    *destination = rendered;
    return kKXNoError;
}

PCStackConfigOpRetouchCacheEdits::PCStackConfigOpRetouchCacheEdits() = default;
PCStackConfigOpRetouchCacheEdits::~PCStackConfigOpRetouchCacheEdits() = default;

void PCStackConfigOpRetouchCacheEdits::setGroup(KXCoreStackGroupRetouch* group)
{
    mGroup = KXRetain(group);
}

QString PCStackConfigOpRetouchCacheEdits::title()
{
    return QCoreApplication::translate("QObject", "Cacheing Retouch...");
}

int PCStackConfigOpRetouchCacheEdits::run()
{
    __KXProgress* progress = this->progress();
    const auto update = [progress](int64_t value) {
        return progress ? KXProgressDoProgressUpdateStage(progress, value) : kKXNoError;
    };
    // The reconfigure callback saves the group's cache: its failure is the run's, so that a lost cache is never
    // reported as stored.
    int saved = kKXNoError;
    // Without a group there are no edits to store, but both callbacks still run.
    if (!mGroup) {
        KX_TRY(update(1));
        if (mReconfigureCB)
            saved = mReconfigureCB();
        KX_TRY(update(2));
        if (mThumbnailCB)
            (void)mThumbnailCB();
        if (progress)
            KX_TRY(KXProgressDoProgressEndStage(progress));
        return saved == kKXNoError ? kKXNoError : KX_LOGGED(saved);
    }
    const int count = mGroup->childCount();
    // Two units beyond the bundles stand for the callbacks. With three bundles the stage has 5
    // units: 1 to 3 follow the bundles, 4 is set before the reconfigure callback and 5 before the
    // thumbnail callback.
    if (progress)
        KX_TRY(KXProgressDoProgressBeginNextStage(progress, QString(), count + 2));
    QString text;
    for (int i = 0; i < count; ++i) {
        auto* retouch = static_cast<KXCoreStackBundleRetouch*>(mGroup->bundleAtIndex(i));
        text = retouch->displayName();
        KX_TRY(updateDisplayProgress(text, i, count));
        QString key = photoID();
        (void)retouch->cacheEdits(key);
        KX_TRY(update(i + 1));
    }
    if (!text.isEmpty())
        KX_TRY(updateDisplayProgress(text, count, count));
    KX_TRY(update(count + 1));
    if (mReconfigureCB)
        saved = mReconfigureCB();
    KX_TRY(update(count + 2));
    if (mThumbnailCB)
        (void)mThumbnailCB();
    if (progress)
        KX_TRY(KXProgressDoProgressEndStage(progress));
    // A failed reconfigure callback is returned only here, after the thumbnail callback has run
    // and the stage has ended.
    return saved == kKXNoError ? kKXNoError : KX_LOGGED(saved);
}
