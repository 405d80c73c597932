/*
 * Swaps a text layer's element between two stored copies, mOrigElement for undo and mElement for
 * redo, by way of the document controller's setLayerTextElement. The setters run what they are
 * given through shownCopy, so later edits to the caller's element don't reach the command. Both
 * directions need the document and the layer, which the command retains.
 */
#include "Common/KXCoreEdit/Controllers/PCStackCmdSetTextSettings.h"

#include "Common/KXCoreEdit/Controllers/PCStackDocCtrlr.h"
#include "Common/KXCoreEdit/Controllers/PCStackLayerText.h"
#include "Common/KXCoreImage/Filters/Text/KXCoreStackTextElement.h"
#include "Platform/Core/KXErrors.h"

#include <QCoreApplication>

namespace {

/// A private copy with its text area shown, or null.
KXSharedPtrCpp<KXCoreStackTextElement> shownCopy(KXCoreStackTextElement* element)
{
    KXSharedPtrCpp<KXCoreStackTextElement> copy;
    // A null element or a failed copy gives null, which the setters store in place of the copy
    // held before.
    if (element && KX_LOGGED(element->createCopy(copy)) == kKXNoError && copy)
        copy->setShowTextArea(true);
    return copy;
}

void logFailure(int status)
{
    if (status != kKXNoError && status != kKXErrCancelled)
        (void)KX_LOGGED(status);
}

} // namespace

QString PCStackCmdSetTextSettings::tr(const char* text, const char* disambiguation, int n)
{
    // QUndoCommand is not a QObject and so has no tr of its own.
    return QCoreApplication::translate("PCStackCmdSetTextSettings", text, disambiguation, n);
}

PCStackCmdSetTextSettings::PCStackCmdSetTextSettings(PCStackDocCtrlr* doc, PCStackLayerText* layer)
    : mDocCtrlr(KXRetain(doc))
    , mLayer(KXRetain(layer))
{
}

PCStackCmdSetTextSettings::~PCStackCmdSetTextSettings() = default;

void PCStackCmdSetTextSettings::setDocCtrlr(PCStackDocCtrlr* doc)
{
    mDocCtrlr = KXRetain(doc);
}

void PCStackCmdSetTextSettings::setLayer(PCStackLayerText* layer)
{
    mLayer = KXRetain(layer);
}

void PCStackCmdSetTextSettings::setOrigElement(KXCoreStackTextElement* element)
{
    mOrigElement = shownCopy(element);
}

void PCStackCmdSetTextSettings::setElement(KXCoreStackTextElement* element)
{
    mElement = shownCopy(element);
}

bool PCStackCmdSetTextSettings::isEqualToOriginal(KXCoreStackTextElement* element) const
{
    return mOrigElement && element && mOrigElement->isEqual(*element);
}

void PCStackCmdSetTextSettings::redo()
{
    // Checked before the skip flag, so a redo without a document or layer logs an error and leaves
    // the flag set for the next one.
    if (!mDocCtrlr || !mLayer) {
        (void)KX_LOGGED(kKXErrNoObject);
    } else if (mSkipFirstRedo) {
        mSkipFirstRedo = false;
    } else {
        logFailure(mDocCtrlr->setLayerTextElement(mLayer.get(), mElement.get(), true));
    }
    if (mLayer)
        setText(QStringLiteral("Change Layer text %1").arg(mLayer->name()));
}

void PCStackCmdSetTextSettings::undo()
{
    if (mDocCtrlr && mLayer)
        logFailure(mDocCtrlr->setLayerTextElement(mLayer.get(), mOrigElement.get(), true));
}
