/*
 * Refines a quick-mask selection with a refine object that `initialize` sets up and `run`
 * executes. The photo's pixels for the matting version decide the path: if the layer's stack holds
 * them they are reused, otherwise `run` has a copy of the stack make them. `processMainThread`
 * then stores the working stack's pixels on the original stack and calls the callback.
 * `initialize` must succeed before `run`, which uses the refine object and both stacks unchecked.
 */
#include "Common/KXCoreEdit/Controllers/KXCoreStackConfigJobRefineAIQuickMask.h"

#include "Common/KXCoreEdit/Controllers/KXCoreStackCopyParams.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"
#include "Common/KXCoreEdit/Controllers/PCStackDocCtrlr.h"
#include "Common/KXCoreEdit/Masks/KXAIQuickMaskRefine.h"
#include "Common/KXCoreImage/Engine/KXCorePixelPair.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXProcess.h"

#include <QCoreApplication>

KXCoreStackConfigJobRefineAIQuickMask::KXCoreStackConfigJobRefineAIQuickMask()
{
    setName(QCoreApplication::translate("KXCoreStackConfigJob", "Refine"));
    setProgressPresentation(kKXBackgroundTaskProgressPresentationHidden);
}

KXCoreStackConfigJobRefineAIQuickMask::~KXCoreStackConfigJobRefineAIQuickMask() = default;

void KXCoreStackConfigJobRefineAIQuickMask::setOrigDocCtrlr(PCStackDocCtrlr* doc)
{
    mOrigDocCtrlr = KXSharedPtrCpp<PCStackDocCtrlr>::retain(doc);
}

void KXCoreStackConfigJobRefineAIQuickMask::setOrigStackCtrlr(PCStackCtrlr* ctrlr)
{
    mOrigStackCtrlr = KXSharedPtrCpp<PCStackCtrlr>::retain(ctrlr);
}

void KXCoreStackConfigJobRefineAIQuickMask::setStackCtrlr(PCStackCtrlr* ctrlr)
{
    mStackCtrlr = KXSharedPtrCpp<PCStackCtrlr>::retain(ctrlr);
}

void KXCoreStackConfigJobRefineAIQuickMask::setRefine(KXAIQuickMaskRefine* refine)
{
    mRefine = KXSharedPtrCpp<KXAIQuickMaskRefine>::retain(refine);
}

void KXCoreStackConfigJobRefineAIQuickMask::setRefineMaskPixels(KXCorePixelPair* pixels)
{
    mRefineMaskPixels = KXSharedPtrCpp<KXCorePixelPair>::retain(pixels);
}

__KXImage* KXCoreStackConfigJobRefineAIQuickMask::origImagePixels() const
{
    return mRefine ? mRefine->imagePixels() : nullptr;
}

int KXCoreStackConfigJobRefineAIQuickMask::initialize(PCStackDocCtrlr* doc, PCStackCtrlr* ctrlr,
                                                      const KXAIQuickMaskSelection& selection, bool paintOut,
                                                      int mattingVersion)
{
    // Null when the stack has no pixels for this matting version. That one answer selects the
    // working stack below and later tells `run` whether it must make the pixels.
    __KXImage* const held = ctrlr->refineMaskOriginalImagePixels(mattingVersion);
    setOrigDocCtrlr(doc);
    setOrigStackCtrlr(ctrlr);
    if (held) {
        // Working and original stack are now the same object, so no copy is paid for.
        setStackCtrlr(ctrlr);
    } else {
        KXCoreStackCtrlr* raw = nullptr;
        const int copied = ctrlr->createCopy(raw, KXCoreStackCopyParams());
        const KXSharedPtrCpp<KXCoreStackCtrlr> copy = KXAdopt(raw);
        KX_TRY(copied);
        auto* working = static_cast<PCStackCtrlr*>(copy.get());
        setStackCtrlr(working);
    }
    const auto refine = KXMakeShared<KXAIQuickMaskRefine>();
    setRefine(refine);
    KXAIQuickMask* rawMask = nullptr;
    // Made from the original stack in both cases, and right here on the calling thread, with no
    // progress object.
    const int made = ctrlr->makeAIQuickMask(nullptr, rawMask);
    const KXSharedPtrCpp<KXAIQuickMask> mask = KXAdopt(rawMask);
    KX_TRY(made);
    // `held` may be null here; the refine object then starts without pixels and `run` supplies
    // them before refining.
    KX_TRY(refine->initialize(mask, held, ctrlr->origImageRectAt100(), mattingVersion));
    refine->setSelection(selection);
    refine->setPaintOut(paintOut);
    refine->setUseGPU(true);
    refine->setNumThreads(KXProcessGetNumProcessors());
    return kKXNoError;
}

void KXCoreStackConfigJobRefineAIQuickMask::run()
{
    // Example: the first job for a version finds nothing held, so this branch makes the pixels and
    // sets the created flag. If the original stack holds them by the next job, that job skips the
    // branch and its flag stays false.
    if (!mRefine->imagePixels()) {
        __KXImage* raw = nullptr;
        const int status = mStackCtrlr->refineMaskOriginalImagePixelsCopy(mRefine->mattingVersion(), raw);
        const KXImagePtr pixels = KXImagePtr::adopt(raw);
        if (status != kKXNoError) {
            setError(KX_LOGGED(status));
            // Leaves before any refinement, so the refined mask stays null and the error is the
            // only result.
            return;
        }
        mRefine->setImagePixels(pixels.get());
        mCreatedImagePixels = true;
    }
    KXCorePixelPair* raw = nullptr;
    const int status = mRefine->createRefinePixels(mStackCtrlr->inferencePriorityBias(), mSecondaryProgress.get(), raw);
    const KXSharedPtrCpp<KXCorePixelPair> pair = KXAdopt(raw);
    setError(KX_LOGGED(status));
    if (status != kKXNoError)
        return;
    pair->setUseTextures(mOrigStackCtrlr->useBasePixelTextures());
    setRefineMaskPixels(pair);
}

void KXCoreStackConfigJobRefineAIQuickMask::processMainThread()
{
    // Skipped after an error, so a failed job leaves the original stack's pixels as they were. The
    // pixels come from the working stack, not from the refine object.
    if (error() == kKXNoError) {
        const int version = mRefine->mattingVersion();
        mOrigStackCtrlr->setRefineMaskOriginalImagePixels(version, mStackCtrlr->refineMaskOriginalImagePixels(version));
    }
    // Runs whether the work succeeded or not, so the callback must check the error before it uses
    // the mask.
    if (mCallback)
        mCallback(this);
}
