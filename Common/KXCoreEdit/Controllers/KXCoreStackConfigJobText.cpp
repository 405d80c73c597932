/*
 * Renders a layer's text on a copy of its stack: `initialize` checks its arguments, makes the copy
 * and records the canvas, `run` configures the text on the copy, and `processMainThread` passes
 * the job to the callback. The original layer and document stay retained until the job goes, so
 * both can be used when the result arrives.
 */
#include "Common/KXCoreEdit/Controllers/KXCoreStackConfigJobText.h"

#include "Common/KXCoreEdit/Controllers/KXCoreStackCopyParams.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"
#include "Common/KXCoreEdit/Controllers/PCStackDocCtrlr.h"
#include "Common/KXCoreEdit/Controllers/PCStackLayerText.h"
#include "Common/KXCoreImage/Filters/Text/KXCoreStackTextElement.h"
#include "Platform/Core/KXErrors.h"

#include <QCoreApplication>

KXCoreStackConfigJobText::KXCoreStackConfigJobText()
{
    setName(QCoreApplication::translate("KXCoreStackConfigJob", "Text"));
    setProgressPresentation(kKXBackgroundTaskProgressPresentationHidden);
}

KXCoreStackConfigJobText::~KXCoreStackConfigJobText() = default;

void KXCoreStackConfigJobText::setOrigDocCtrlr(PCStackDocCtrlr* doc)
{
    mOrigDocCtrlr = KXSharedPtrCpp<PCStackDocCtrlr>::retain(doc);
}

void KXCoreStackConfigJobText::setOrigLayer(PCStackLayerText* layer)
{
    mOrigLayer = KXSharedPtrCpp<PCStackLayerText>::retain(layer);
}

void KXCoreStackConfigJobText::setStackCtrlrCopy(PCStackCtrlr* ctrlr)
{
    mStackCtrlrCopy = KXSharedPtrCpp<PCStackCtrlr>::retain(ctrlr);
}

void KXCoreStackConfigJobText::setTextElement(KXCoreStackTextElement* element)
{
    mTextElement = KXSharedPtrCpp<KXCoreStackTextElement>::retain(element);
}

int KXCoreStackConfigJobText::initialize(PCStackDocCtrlr* doc, PCStackLayerText* layer)
{
    KX_REQUIRE(doc && layer, kKXErrBadData);
    PCStackCtrlr* ctrlr = layer->pcStackCtrlr();
    KXCoreStackCtrlr* raw = nullptr;
    const int copied = ctrlr->createCopy(raw, KXCoreStackCopyParams());
    const KXSharedPtrCpp<KXCoreStackCtrlr> copy = KXAdopt(raw);
    KX_TRY(copied);
    auto* working = static_cast<PCStackCtrlr*>(copy.get());
    // Members are set only after the copy has succeeded, so a failed `initialize` leaves the job
    // as it was.
    setOrigDocCtrlr(doc);
    setOrigLayer(layer);
    setStackCtrlrCopy(working);
    // Stored by value, so a canvas change after submission does not reach this job.
    mCanvasRect = doc->canvasRect100();
    return kKXNoError;
}

void KXCoreStackConfigJobText::run()
{
    // Unlike the canvas, the ID is read from the original document when the work runs, not when
    // the job is set up.
    setError(KX_LOGGED(mStackCtrlrCopy->configureLayerText(mCanvasRect, mOrigDocCtrlr->exploreGlobalID(), nullptr)));
}

void KXCoreStackConfigJobText::processMainThread()
{
    // Called with or without an error, which the callback has to check.
    if (mCallback)
        mCallback(this);
}
