/*
 * Shows a document build on the host's progress, carries cancellation back to the work in
 * progress, and estimates the texture memory the whole document would need. beginDisplayProgress
 * opens the stage; loader callbacks follow, then for each layer a begin, its configuration runs
 * with an update between them, and an end; endDisplayProgress closes the stage. While mStageOpen
 * is false these calls leave the display alone, so a build without a display goes the same way.
 * The texture estimate is separate from all this and can only turn mUseBasePixelTextures off.
 */
#include "Common/KXCoreEdit/Controllers/KXCoreStackDocBuilder.h"

#include "Common/KXCoreEdit/Controllers/KXCoreStackBasePixelTexturePolicy.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackConfig.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXLocale.h"
#include "Platform/Document/KXDoc.h"
#include "Platform/Foundation/CFArray.h"

#include <algorithm>

// The build as the user sees it: one stage of 300000 units on the host's display progress. Loading the pixels takes
// 0 to 100000; each of n layers one slice of the remaining 200000, its first half for the stack's configuration run
// and its second for the layer's. The loader's and the runs' own progress is mapped into the current slice, and the
// position shown never goes back. Also the document-wide check of the base-pixel textures against the GPU's budget.

namespace {

// Takes 64 bits so that a scaled product is brought into range before it is narrowed to int.
int clampInt(int64_t value, int low, int high)
{
    return int(std::clamp<int64_t>(value, low, high));
}

/// A stage name that the imaging core shares with the loaders, in the user's language.
QString localized(CFStringRef text)
{
    return KXLocaleGetString(text)->toQString();
}

} // namespace

// Checks neither that a stage is open nor that the position moves forward; both are up to the
// callers.
void KXCoreStackDocBuilder::moveDisplay(int position)
{
    KXProgressDoProgressUpdateStage(mDisplayProgress.get(), position);
}

// Either progress can cancel the build: the builder's own or the one the host shows.
int KXCoreStackDocBuilder::cancelStatus() const
{
    return KXProgressGetCancel(mCancelProgress.get()) || KXProgressGetCancel(mDisplayProgress.get())
             ? int(kKXErrCancelled)
             : int(kKXNoError);
}

void KXCoreStackDocBuilder::beginDisplayProgress()
{
    __KXProgress* display = mDisplayProgress.get();
    if (!display)
        return;
    // The title is remembered because the display's own is soon overwritten with texts such as
    // "Name (2 of 5)"; reading it back later would pile up the counters.
    if (mStageTitle.isEmpty()) {
        mStageTitle = KXProgressGetTitle(display);
        if (mStageTitle.isEmpty())
            mStageTitle = mPath.filename();
    }
    KXProgressSetTitle(display, mStageTitle);
    KXProgressDoProgressBeginStage(display, 0, localized(CFSTR("Loading pixels")), kDisplayStageUnits);
    mStagePosition = 0;
    mStageOpen = true;
}

void KXCoreStackDocBuilder::completeLoadPixelsDisplayProgress()
{
    if (!mStageOpen)
        return;
    KXProgressSetStageName(mDisplayProgress.get(), localized(CFSTR("Loading pixels")));
    moveDisplay(kDisplayLoadUnits);
}

// On failure the stage closes where it stands instead of jumping to the end. A second call does
// nothing, as the flag is already cleared.
void KXCoreStackDocBuilder::endDisplayProgress(bool success)
{
    if (!mStageOpen)
        return;
    if (success)
        moveDisplay(kDisplayStageUnits);
    KXProgressDoProgressEndStage(mDisplayProgress.get());
    mStageOpen = false;
}

int KXCoreStackDocBuilder::loadPixelsProgress(__KXProgress* progress, KXProgressCmdType command)
{
    if (mStageOpen) {
        __KXProgress* display = mDisplayProgress.get();
        const int64_t count = KXProgressGetStageCount(progress);
        // Stages are told apart by their localized name, so this works only if the loader names
        // its layer stage with the same localized string.
        const bool layers = KXProgressGetStageName(progress) == localized(CFSTR("Layers"));
        if (command == kKXProgressCmdBeginStage) {
            KXProgressSetTitle(display, layers && count >= 2
                                            ? QStringLiteral("%1 (1 of %2)").arg(mStageTitle).arg(count)
                                            : mStageTitle);
            KXProgressSetStageName(display, layers ? tr("Loading Pixels") : KXProgressGetStageName(progress));
            // A new loader stage starts counting from zero again, but the display keeps the
            // furthest position reached so far and waits for the new stage to overtake it.
            moveDisplay(mStagePosition);
        } else if (command == kKXProgressCmdUpdateStage && count > 0) {
            const int64_t value = KXProgressGetStageValue(progress);
            if (layers && count >= 2) {
                // The value is counted from zero, so 0 of 3 shows as "1 of 3". The clamp keeps a
                // final update of 3 of 3 from showing as "4 of 3".
                const int64_t step = std::clamp<int64_t>(value + 1, 1, count);
                KXProgressSetTitle(display, QStringLiteral("%1 (%2 of %3)").arg(mStageTitle).arg(step).arg(count));
            }
            // With 1 of 4 units done this gives 25000. The condition above has already ruled out a
            // count of zero.
            const int position = clampInt(value * kDisplayLoadUnits / count, 0, kDisplayLoadUnits);
            if (position > mStagePosition) {
                mStagePosition = position;
                moveDisplay(position);
            }
        }
    }
    // Reached with no stage open as well, so cancelling doesn't depend on the display.
    return cancelStatus();
}

// Works out the slice for the layer at a zero-based index and moves to its start. The three marks
// stay in the builder for the calls that follow, so this has to come before
// updateLayerDisplayProgress and endLayerDisplayProgress for the same layer.
void KXCoreStackDocBuilder::beginLayerDisplayProgress(int index, int count)
{
    if (!mStageOpen || count < 1)
        return;
    const QString title
        = count > 1 ? QStringLiteral("%1 (%2 of %3)").arg(mStageTitle).arg(index + 1).arg(count) : mStageTitle;
    const int span = kDisplayStageUnits - kDisplayLoadUnits;
    // For index 1 of 3 the slice runs from 166666 to 233333, with its middle at 199999.
    // Multiplying before dividing makes each slice start exactly where the one before ended and
    // the last one end at 300000, with no rounding gap.
    mLayerStageStart = kDisplayLoadUnits + int(int64_t(index) * span / count);
    mLayerStageEnd = kDisplayLoadUnits + int(int64_t(index + 1) * span / count);
    mLayerStageMid = mLayerStageStart + (mLayerStageEnd - mLayerStageStart) / 2;
    KXProgressSetTitle(mDisplayProgress.get(), title);
    KXProgressSetStageName(mDisplayProgress.get(), localized(CFSTR("Creating chroma pixels")));
    moveDisplay(mLayerStageStart);
}

// Marks the change from the stack's run to the layer's, and moves to the middle even if the first
// run reported less than its full share.
void KXCoreStackDocBuilder::updateLayerDisplayProgress(const QString& text)
{
    if (!mStageOpen)
        return;
    KXProgressSetStageName(mDisplayProgress.get(), text);
    moveDisplay(mLayerStageMid);
}

void KXCoreStackDocBuilder::endLayerDisplayProgress(bool success)
{
    if (mStageOpen && success)
        moveDisplay(mLayerStageEnd);
}

// Ties the next configuration run to the part of the stage between the two positions. from must
// not be greater than to, because they later serve as the bounds of a clamp.
void KXCoreStackDocBuilder::setConfigDisplayProgress(KXCoreStackConfig& config, int from, int to)
{
    mConfigStageFrom = mConfigStagePosition = from;
    mConfigStageTo = to;
    if (!mStageOpen) {
        config.setDisplayProgress(nullptr);
        return;
    }
    const auto progress = KXProgressCreate();
    // The callback gets a bare pointer to this builder, so the builder has to outlive every run
    // that reports through it.
    KXProgressSetCB(progress.get(), &KXCoreStackDocBuilder::configDisplayProgressCB, this);
    config.setDisplayProgress(progress.get());
}

int KXCoreStackDocBuilder::configDisplayProgress(__KXProgress* progress, KXProgressCmdType command)
{
    if (mStageOpen) {
        __KXProgress* display = mDisplayProgress.get();
        if (command == kKXProgressCmdBeginStage) {
            KXProgressSetStageName(display, KXProgressGetStageName(progress));
            moveDisplay(mConfigStagePosition);
        } else if (command == kKXProgressCmdUpdateStage) {
            if (const int64_t count = KXProgressGetStageCount(progress); count > 0) {
                const int64_t value = KXProgressGetStageValue(progress);
                // In a run from 100000 to 200000, 1 of 4 units gives 125000. Values outside the
                // run's count are held within its two ends.
                const int position
                    = clampInt(mConfigStageFrom + value * int64_t(mConfigStageTo - mConfigStageFrom) / count,
                               mConfigStageFrom, mConfigStageTo);
                KXProgressSetStageName(display, KXProgressGetStageName(progress));
                // A run may go through several stages that each count from zero; the maximum keeps
                // the display from jumping back between them.
                mConfigStagePosition = std::max(mConfigStagePosition, position);
                moveDisplay(mConfigStagePosition);
            }
        }
    }
    return cancelStatus();
}

// For work that should stop on cancel but show nothing. It looks at the builder's own progress
// only; a cancel on the display gets there through displayProgressCancelCB.
int KXCoreStackDocBuilder::progress(__KXProgress* /*progress*/, KXProgressCmdType /*command*/)
{
    return KXProgressGetCancel(mCancelProgress.get()) ? int(kKXErrCancelled) : int(kKXNoError);
}

int KXCoreStackDocBuilder::loadPixelsProgressCB(__KXProgress* progress, KXProgressCmdType command)
{
    auto* builder = static_cast<KXCoreStackDocBuilder*>(KXProgressGetContext(progress));
    // A progress without a builder in its context reports no error, so the work goes on. The other
    // two adapters do the same.
    return builder ? builder->loadPixelsProgress(progress, command) : int(kKXNoError);
}

int KXCoreStackDocBuilder::configDisplayProgressCB(__KXProgress* progress, KXProgressCmdType command)
{
    auto* builder = static_cast<KXCoreStackDocBuilder*>(KXProgressGetContext(progress));
    return builder ? builder->configDisplayProgress(progress, command) : int(kKXNoError);
}

int KXCoreStackDocBuilder::progressCB(__KXProgress* progress, KXProgressCmdType command)
{
    auto* builder = static_cast<KXCoreStackDocBuilder*>(KXProgressGetContext(progress));
    return builder ? builder->progress(progress, command) : int(kKXNoError);
}

// Passes a cancel on to the builder's own progress. The comparison keeps a progress that is itself
// the builder's from being cancelled again out of its own callback. Taking a cancel back isn't
// passed on.
void KXCoreStackDocBuilder::displayProgressCancelCB(__KXProgress* progress, void* context, bool cancelled)
{
    auto* builder = static_cast<KXCoreStackDocBuilder*>(context);
    if (cancelled && builder && progress != builder->mCancelProgress.get())
        KXProgressSetCancel(builder->mCancelProgress.get(), true);
}

uint64_t KXCoreStackDocBuilder::estimatedBasePixelTextureBytes(__KXImage* image)
{
    return KXCoreStackBasePixelTexturePolicy::estimatedTextureBytes(image);
}

uint64_t KXCoreStackDocBuilder::estimatedBasePixelTextureBytes(_KXRectF rect, int depth, int planes)
{
    return KXCoreStackBasePixelTexturePolicy::estimatedTextureBytes(rect, depth, planes);
}

bool KXCoreStackDocBuilder::projectedBasePixelTexturesOverBudget(uint64_t bytes)
{
    return KXCoreStackBasePixelTexturePolicy::projectedTextureBytesOverBudget(bytes);
}

bool KXCoreStackDocBuilder::shouldUseBasePixelTexturesForImage(bool requested, __KXImage* image)
{
    return KXCoreStackBasePixelTexturePolicy::shouldUseBasePixelTexturesForImage(requested, image);
}

// Estimates one layer from the first source that applies: the smart image, the layer's image, or
// its size alone. A mask is added on top, and a layer that doesn't exist counts as zero.
uint64_t KXCoreStackDocBuilder::projectedLayerBasePixelTextureBytes(__KXDoc* doc, int index) const
{
    __KXLayer* layer = doc ? KXDocGetLayerAtIndex(doc, index) : nullptr;
    if (!layer)
        return 0;
    uint64_t bytes = 0;
    const CFArrayRef items = KXLayerGetSmartItems(layer);
    // Both smart items and a smart image are needed; with only one of them the layer is estimated
    // like an ordinary one.
    if (items && CFArrayGetCount(items) > 0 && KXLayerGetSmartImage(layer)) {
        bytes = estimatedBasePixelTextureBytes(KXLayerGetSmartImage(layer));
    } else if (__KXImage* image = KXLayerGetImage(layer)) {
        bytes = estimatedBasePixelTextureBytes(image);
    } else {
        // Without an image the size comes from the original rectangle, or from the bounds if that
        // is empty, with the document's depth and planes.
        _KXRect rect = KXLayerGetOrigRect100(layer);
        if (rect.width <= 0 || rect.height <= 0)
            rect = KXLayerGetBounds(layer);
        bytes = estimatedBasePixelTextureBytes(KXRectToKXRectF(rect), KXDocGetDepth(doc), KXDocGetImagePlanes(doc));
    }
    if (__KXMask* mask = KXLayerGetLayerMask(layer))
        KXCoreStackBasePixelTexturePolicy::addTextureBytes(bytes, estimatedBasePixelTextureBytes(KXMaskGetImage(mask)));
    return bytes;
}

// Adds up the layers or takes a single image, depending on the kind of document. The order of the
// cases matters, since the first that fits decides. Without a document, or when no pixels are
// loaded, the estimate is zero.
uint64_t KXCoreStackDocBuilder::projectedDocBasePixelTextureBytes(CFDataRef settings) const
{
    __KXDoc* doc = mDoc.get();
    if (!doc || !mLoadPixels)
        return 0;
    const int count = KXDocGetLayerCount(doc);
    const auto boundsBytes = [&] {
        return estimatedBasePixelTextureBytes(KXRectToKXRectF(KXDocGetBounds(doc)), KXDocGetDepth(doc),
                                              KXDocGetImagePlanes(doc));
    };
    const auto sumOfLayers = [&] {
        uint64_t total = 0;
        for (int i = 0; i < count; ++i)
            if (!KXCoreStackBasePixelTexturePolicy::addTextureBytes(total, projectedLayerBasePixelTextureBytes(doc, i)))
                break;
        // Only a document with no layers falls back on its bounds; layers that all come to zero
        // stay at zero.
        return total == 0 && count == 0 ? boundsBytes() : total;
    };
    __KXImage* composite = KXDocGetCompositeImage(doc);
    if (isPhotoshopConduit())
        return sumOfLayers();
    if (isLayered()) {
        if (KXDocGetSmartPhoto(doc) || !composite)
            return sumOfLayers();
        // Three layers and a composite count as the sum of the layers without settings, but as the
        // composite alone when settings are given.
        return settings || count == 0 ? estimatedBasePixelTextureBytes(composite) : sumOfLayers();
    }
    if (isSingleFileDoc() && count >= 1)
        return sumOfLayers();
    return composite ? estimatedBasePixelTextureBytes(composite) : boundsBytes();
}

// Has to run once the document is loaded, as the estimate is zero before that. Layers that would
// each fit the budget can exceed it together, hence the check on the sum. It never turns the
// textures on, and when they are already off the estimate is skipped.
void KXCoreStackDocBuilder::applyLoadTimeBasePixelTextureBudgetPolicy(CFDataRef settings)
{
    if (mUseBasePixelTextures && projectedBasePixelTexturesOverBudget(projectedDocBasePixelTextureBytes(settings)))
        mUseBasePixelTextures = false;
}
