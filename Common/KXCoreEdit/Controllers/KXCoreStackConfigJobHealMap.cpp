/*
 * Builds healing maps on a private copy of the stack: `initialize` makes and prepares the copy,
 * `run` rebuilds its heal, and `processMainThread` passes the job to the callback. The original
 * controller and document are retained throughout, so the callback can still reach them.
 */
#include "Common/KXCoreEdit/Controllers/KXCoreStackConfigJobHealMap.h"

#include "Common/KXCoreEdit/Controllers/KXCoreStackCopyParams.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"
#include "Common/KXCoreEdit/Controllers/PCStackDocCtrlr.h"
#include "Platform/Core/KXErrors.h"

#include <QCoreApplication>

KXCoreStackConfigJobHealMap::KXCoreStackConfigJobHealMap()
{
    setName(QCoreApplication::translate("KXCoreStackConfigJob", "Heal Maps"));
    setProgressPresentation(kKXBackgroundTaskProgressPresentationBackground);
}

KXCoreStackConfigJobHealMap::~KXCoreStackConfigJobHealMap() = default;

void KXCoreStackConfigJobHealMap::setOrigDocCtrlr(PCStackDocCtrlr* doc)
{
    mOrigDocCtrlr = KXSharedPtrCpp<PCStackDocCtrlr>::retain(doc);
}

void KXCoreStackConfigJobHealMap::setOrigStackCtrlr(PCStackCtrlr* ctrlr)
{
    mOrigStackCtrlr = KXSharedPtrCpp<PCStackCtrlr>::retain(ctrlr);
}

void KXCoreStackConfigJobHealMap::setStackCtrlr(PCStackCtrlr* ctrlr)
{
    mStackCtrlr = KXSharedPtrCpp<PCStackCtrlr>::retain(ctrlr);
}

int KXCoreStackConfigJobHealMap::initialize(PCStackDocCtrlr* doc, PCStackCtrlr* ctrlr)
{
    setOrigDocCtrlr(doc);
    setOrigStackCtrlr(ctrlr);
    KXCoreStackCtrlr* raw = nullptr;
    const int copied = ctrlr->createCopy(raw, KXCoreStackCopyParams());
    const KXSharedPtrCpp<KXCoreStackCtrlr> copy = KXAdopt(raw);
    KX_TRY(copied);
    auto* working = static_cast<PCStackCtrlr*>(copy.get());
    // The copy is made with default parameters, so the GPU and texture choices are set on it
    // explicitly.
    working->setPreferGPU(ctrlr->preferGPU());
    working->setUseBasePixelTextures(ctrlr->useBasePixelTextures());
    KX_TRY(working->mergeHealingGroupMesh(ctrlr));
    // Reached only once copy and mesh have succeeded. Until then the working stack is null, and
    // `run` uses it unchecked, so submit only after `initialize` returns no error.
    setStackCtrlr(working);
    return kKXNoError;
}

void KXCoreStackConfigJobHealMap::run()
{
    setError(KX_LOGGED(mStackCtrlr->invalidateHeal(mSecondaryProgress.get())));
}

void KXCoreStackConfigJobHealMap::processMainThread()
{
    // Called after a failed run too; the callback has to look at the job's error.
    if (mCallback)
        mCallback(this);
}
