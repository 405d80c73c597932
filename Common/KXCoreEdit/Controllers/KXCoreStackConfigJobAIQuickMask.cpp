/*
 * Makes a quick mask in two steps: `initialize` keeps the controller and mutex and builds the
 * optimal image, then `run` hands image and mutex to the controller's thread-safe maker. No copy
 * of the stack is made, so `run` works on the caller's own controller. The outcome stays in the
 * job, as an error code and, on success, the mask.
 */
#include "Common/KXCoreEdit/Controllers/KXCoreStackConfigJobAIQuickMask.h"

#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"
#include "Common/KXCoreEdit/Masks/KXAIQuickMask.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Platform/Core/KXErrors.h"

#include <QCoreApplication>

KXCoreStackConfigJobAIQuickMask::KXCoreStackConfigJobAIQuickMask()
{
    setName(QCoreApplication::translate("KXCoreStackConfigJob", "Analyzing"));
    setProgressPresentation(kKXBackgroundTaskProgressPresentationHidden);
}

KXCoreStackConfigJobAIQuickMask::~KXCoreStackConfigJobAIQuickMask() = default;

void KXCoreStackConfigJobAIQuickMask::setImageStackCtrlr(PCStackCtrlr* ctrlr)
{
    mImageStackCtrlr = KXSharedPtrCpp<PCStackCtrlr>::retain(ctrlr);
}

void KXCoreStackConfigJobAIQuickMask::setOptimalImage(KXCoreImage* image)
{
    mOptimalImage = KXSharedPtrCpp<KXCoreImage>::retain(image);
}

void KXCoreStackConfigJobAIQuickMask::setAIQuickMask(KXAIQuickMask* mask)
{
    mAIQuickMask = KXSharedPtrCpp<KXAIQuickMask>::retain(mask);
}

int KXCoreStackConfigJobAIQuickMask::initialize(PCStackCtrlr* ctrlr, QRecursiveMutex* mutex)
{
    setImageStackCtrlr(ctrlr);
    mMutex = mutex;
    KXCoreImage* optimal = nullptr;
    const int status = KXAIQuickMask::createOptimalImage(ctrlr, optimal);
    // Adopted before the status is checked, so an image handed out along with an error is still
    // released on the early return.
    const KXSharedPtrCpp<KXCoreImage> held = KXAdopt(optimal);
    KX_TRY(status);
    setOptimalImage(held);
    return kKXNoError;
}

void KXCoreStackConfigJobAIQuickMask::run()
{
    KXAIQuickMask* mask = nullptr;
    const int status = mImageStackCtrlr->makeAIQuickMaskThreadSafe(mProgress.get(), mOptimalImage, mMutex, mask);
    const KXSharedPtrCpp<KXAIQuickMask> made = KXAdopt(mask);
    setError(KX_LOGGED(status));
    // After a failure the mask keeps its earlier value, null in a fresh job.
    if (status == kKXNoError)
        setAIQuickMask(made);
}
