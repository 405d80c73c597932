/*
 * Refines a segment-anything mask from three inputs: a service made in `initialize`, the photo's
 * pixels for the state's matting version, and a quick mask made in `run`. Pixels already held by
 * the layer's stack are taken over in `initialize`; otherwise `run` has a copy of the stack make
 * them. `processMainThread` stores the working stack's pixels on the original and calls the
 * callback.
 */
#include "Common/KXCoreEdit/Controllers/KXCoreStackConfigJobSegmentAnything.h"

#include "Common/KXCoreEdit/Controllers/KXCoreStackCopyParams.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"
#include "Common/KXCoreEdit/Controllers/PCStackDocCtrlr.h"
#include "Common/KXCoreEdit/Masks/KXAIQuickMask.h"
#include "Platform/Core/KXErrors.h"

#include <QCoreApplication>

KXCoreStackConfigJobSegmentAnything::KXCoreStackConfigJobSegmentAnything()
{
    setName(QCoreApplication::translate("KXCoreStackConfigJob", "Refine"));
    setProgressPresentation(kKXBackgroundTaskProgressPresentationHidden);
}

KXCoreStackConfigJobSegmentAnything::~KXCoreStackConfigJobSegmentAnything() = default;

void KXCoreStackConfigJobSegmentAnything::setSegmentAnything(KXCoreMLSegmentAnything* service)
{
    mSegmentAnything = KXSharedPtrCpp<KXCoreMLSegmentAnything>::retain(service);
}

void KXCoreStackConfigJobSegmentAnything::setOringinalImagePixels(__KXImage* pixels)
{
    mOriginalImagePixels = KXImagePtr::retain(pixels);
}

void KXCoreStackConfigJobSegmentAnything::setRefineMaskPixels(__KXImage* pixels)
{
    mRefineMaskPixels = KXImagePtr::retain(pixels);
}

void KXCoreStackConfigJobSegmentAnything::setStackCtrlr(PCStackCtrlr* ctrlr)
{
    mStackCtrlr = KXSharedPtrCpp<PCStackCtrlr>::retain(ctrlr);
}

void KXCoreStackConfigJobSegmentAnything::setOrigStackCtrlr(PCStackCtrlr* ctrlr)
{
    mOrigStackCtrlr = KXSharedPtrCpp<PCStackCtrlr>::retain(ctrlr);
}

void KXCoreStackConfigJobSegmentAnything::setOrigDocCtrlr(PCStackDocCtrlr* doc)
{
    mOrigDocCtrlr = KXSharedPtrCpp<PCStackDocCtrlr>::retain(doc);
}

int KXCoreStackConfigJobSegmentAnything::initialize(PCStackDocCtrlr* doc, PCStackCtrlr* ctrlr,
                                                    const KXCoreMLSegmentAnythingMaskState& state)
{
    mMaskState = state;
    KXCoreMLSegmentAnything* made = nullptr;
    // Comes before the document and stacks are kept, so if the service cannot be made the job
    // holds only the mask state.
    KX_TRY(ctrlr->makeSegmentAnything(nullptr, state.versionID(), made));
    const auto service = KXSharedPtrCpp<KXCoreMLSegmentAnything>::adopt(made);
    setSegmentAnything(service.get());
    setOrigDocCtrlr(doc);
    setOrigStackCtrlr(ctrlr);
    // With pixels held, the original doubles as the working stack and `run` skips the pixel step.
    // Without them the member stays null, which is the sign `run` tests.
    if (__KXImage* held = ctrlr->refineMaskOriginalImagePixels(state.mattingVersion())) {
        setOringinalImagePixels(held);
        setStackCtrlr(ctrlr);
    } else {
        KXCoreStackCtrlr* raw = nullptr;
        const int copied = ctrlr->createCopy(raw, KXCoreStackCopyParams());
        const KXSharedPtrCpp<KXCoreStackCtrlr> copy = KXAdopt(raw);
        KX_TRY(copied);
        auto* working = static_cast<PCStackCtrlr*>(copy.get());
        setStackCtrlr(working);
    }
    return kKXNoError;
}

void KXCoreStackConfigJobSegmentAnything::run()
{
    // A lambda, so that each failing step can return its code early and all of them end in the
    // single `setError` below. A failed step skips the later ones, which build on its result.
    const auto work = [this]() -> int {
        if (!mOriginalImagePixels) {
            __KXImage* raw = nullptr;
            const int status = mStackCtrlr->refineMaskOriginalImagePixelsCopy(mMaskState.mattingVersion(), raw);
            // Adopted ahead of the status check, so the pixels are released even if an error came
            // with them.
            const KXImagePtr pixels = KXImagePtr::adopt(raw);
            KX_TRY(status);
            setOringinalImagePixels(pixels.get());
            mCreatedOriginalImagePixels = true;
        }
        KXAIQuickMask* mask = nullptr;
        KX_TRY(mStackCtrlr->makeAIQuickMask(mSecondaryProgress.get(), mask));
        // Kept in a member, so the quick mask lives on with the job after `run` returns.
        mQuickMask = KXSharedPtrCpp<KXAIQuickMask>::adopt(mask);
        __KXImage* refined = nullptr;
        KX_TRY(mSegmentAnything->createMaskPixels(1.0f, mMaskState, mOriginalImagePixels.get(), mQuickMask.get(),
                                                  mStackCtrlr->inferencePriorityBias(),
                                                  uint64_t(mStackCtrlr->maxCPUs()), mSecondaryProgress.get(), refined));
        // The last step, so a non-null mask from `run` means that everything before it succeeded.
        mRefineMaskPixels = KXImagePtr::adopt(refined);
        return int(kKXNoError);
    };
    setError(work());
}

void KXCoreStackConfigJobSegmentAnything::processMainThread()
{
    // Only a run without error touches the original stack. When it was also the working stack,
    // this sets the pixels it already holds.
    if (error() == kKXNoError) {
        const int version = mMaskState.mattingVersion();
        mOrigStackCtrlr->setRefineMaskOriginalImagePixels(version, mStackCtrlr->refineMaskOriginalImagePixels(version));
    }
    // Failures are reported here as well; the callback tells them apart by the job's error.
    if (mCallback)
        mCallback(this);
}
