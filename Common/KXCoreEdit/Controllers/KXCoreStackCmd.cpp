/*
 * Implements the undoable edits of a bundle: change, delete, insert, move and reset. A command
 * holds references on its bundle and group, and its redo and undo drive the stack controller;
 * failures are logged, because QUndoCommand gives these methods no return value. Change and reset
 * go back by reloading a stored archive, while delete, insert and move go back by position in the
 * group. QUndoStack::push runs redo at once, so change, delete and insert can be told to skip that
 * first call when the edit is already in place; move and reset do not test that flag. The redo
 * methods also compose the text shown for the command.
 */
#include "Common/KXCoreEdit/Controllers/KXCoreStackCmd.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleInfo.h"
#include "Common/KXCoreEdit/Controllers/IKXCoreStackDocCtrlr.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackCtrlr.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroup.h"
#include "Platform/Core/KXColor.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXLog.h"

#include <QCoreApplication>

namespace {

QString classIDOrNone(KXCoreStackBundle* bundle)
{
    return bundle ? bundle->classID() : QString("None");
}

QString translated(const char* context, const char* text)
{
    return QCoreApplication::translate(context, text);
}

} // namespace

// Both group and bundle may be null: a move passes no group, and an insert can create its bundle
// later, in redo.
KXCoreStackCmd::KXCoreStackCmd(KXCoreStackCtrlr* stackCtrlr, KXCoreStackGroup* group, KXCoreStackBundle* bundle)
    : mBundle(KXSharedPtrCpp<KXCoreStackBundle>::retain(bundle))
    , mGroup(KXSharedPtrCpp<KXCoreStackGroup>::retain(group))
    , mStackCtrlr(stackCtrlr)
{
}

// QUndoCommand can't be copied, so the base starts fresh, without parent or children, and the
// assignment below brings over the command's own state.
KXCoreStackCmd::KXCoreStackCmd(const KXCoreStackCmd& other)
    : QUndoCommand()
{
    *this = other;
}

KXCoreStackCmd& KXCoreStackCmd::operator=(const KXCoreStackCmd& other)
{
    if (this == &other)
        return *this;
    // A field added to the class has to be added to this list as well, or copies lose it without
    // any error. The handles are copied, not the objects behind them, so both commands act on the
    // same bundle and group.
    mBundle = other.mBundle;
    mGroup = other.mGroup;
    mStackCtrlr = other.mStackCtrlr;
    mIndex = other.mIndex;
    mBundleID = other.mBundleID;
    mInfo = other.mInfo;
    mOrigInfo = other.mOrigInfo;
    mSkipFirstRedo = other.mSkipFirstRedo;
    mOrigMask = other.mOrigMask;
    mMask = other.mMask;
    mMaskSet = other.mMaskSet;
    mValueText = other.mValueText;
    mLabelText = other.mLabelText;
    // The text lives in the QUndoCommand base, which the assignment can't copy as a whole, so it
    // is carried over by hand.
    setText(other.text());
    return *this;
}

KXCoreStackCmd::~KXCoreStackCmd() = default;

void KXCoreStackCmd::setInfo(CFDictionaryRef info)
{
    mInfo = KXSharedPtrC<CFDictionaryRef>::retain(info);
}

void KXCoreStackCmd::setOrigInfo(CFDictionaryRef info)
{
    mOrigInfo = KXSharedPtrC<CFDictionaryRef>::retain(info);
}

void KXCoreStackCmd::setBundle(KXCoreStackBundle* bundle)
{
    mBundle = KXSharedPtrCpp<KXCoreStackBundle>::retain(bundle);
}

void KXCoreStackCmd::setGroup(KXCoreStackGroup* group)
{
    mGroup = KXSharedPtrCpp<KXCoreStackGroup>::retain(group);
}

void KXCoreStackCmd::setStackCtrlr(KXCoreStackCtrlr* stackCtrlr)
{
    mStackCtrlr = stackCtrlr;
}

void KXCoreStackCmd::setMask(KXCoreStackMaskGroup* mask)
{
    mMask = KXSharedPtrCpp<KXCoreStackMaskGroup>::retain(mask);
    // Separates "a null mask was recorded" from "no mask was recorded". The flag covers both
    // directions, so a caller that records one mask must record the other too; otherwise redo or
    // undo hands a null mask to the controller.
    mMaskSet = true;
}

void KXCoreStackCmd::setOrigMask(KXCoreStackMaskGroup* mask)
{
    mOrigMask = KXSharedPtrCpp<KXCoreStackMaskGroup>::retain(mask);
    mMaskSet = true;
}

// Captures the state that redo reloads, so it belongs after the edit; loadOrigInfoFromBundle
// captures what undo reloads and belongs before it. If the bundle can't produce an archive, the
// one stored earlier stays in place.
int KXCoreStackCmd::loadInfoFromBundle(KXCoreStackBundle* bundle)
{
    CFMutableDictionaryPtr info;
    KX_TRY(bundle->createInfoUndo(info));
    setInfo(info.get());
    return kKXNoError;
}

int KXCoreStackCmd::loadOrigInfoFromBundle(KXCoreStackBundle* bundle)
{
    CFMutableDictionaryPtr info;
    KX_TRY(bundle->createInfoUndo(info));
    setOrigInfo(info.get());
    return kKXNoError;
}

int KXCoreStackCmd::loadMaskFromBundle(KXCoreStackBundle* bundle)
{
    KXSharedPtrCpp<KXCoreStackMaskGroup> mask;
    // Leaves before setMask when the copy fails, so the mask flag isn't raised and a later redo
    // won't replace the bundle's mask on account of this call.
    KX_TRY(bundle->copyMask(mask.outRef()));
    setMask(mask);
    return kKXNoError;
}

int KXCoreStackCmd::loadOrigMaskFromBundle(KXCoreStackBundle* bundle)
{
    KXSharedPtrCpp<KXCoreStackMaskGroup> mask;
    KX_TRY(bundle->copyMask(mask.outRef()));
    setOrigMask(mask);
    return kKXNoError;
}

void KXCoreStackCmd::setValueText(const QString& label, const QString& value)
{
    mLabelText = label;
    mValueText = value;
}

// Looks the name up in the controller's bundle information when the bundle has none, and writes it
// into the bundle, so the lookup is not repeated once a name is found. Without a group or
// controller there is nothing to look up by, and the bundle's own name is returned even if empty.
QString KXCoreStackCmd::bundleDisplayName()
{
    if (!mBundle)
        return {};
    if (mBundle->displayName().isEmpty() && mStackCtrlr && mGroup) {
        if (KXCoreStackBundleInfo* info = mStackCtrlr->bundleInfoWithClassID(mGroup->classID(), mBundle->classID()))
            mBundle->setBundleName(info->bundleName());
    }
    return mBundle->displayName();
}

QString KXCoreStackCmd::labelText()
{
    if (mLabelText.isEmpty())
        return {};
    // A bundle shown as "Curves" with the label "Enable" gives "Curves - Enable". Both values go
    // into one arg call, so a percent sign in a name is not taken for a placeholder.
    return QString("%1 - %2").arg(bundleDisplayName(), mLabelText);
}

// Looks texts up under one fixed context, whichever command calls it. The remove, add and reset
// texts bypass this and name contexts of their own.
QString KXCoreStackCmd::tr(const char* text)
{
    return translated("KXCoreStackCmd", text);
}

KXCoreStackCmdBundleChange::KXCoreStackCmdBundleChange(KXCoreStackCtrlr* stackCtrlr, KXCoreStackGroup* group,
                                                       KXCoreStackBundle* bundle)
    : KXCoreStackCmd(stackCtrlr, group, bundle)
{
}

// A QObject can't be copied, so the new command gets a fresh one, without parent or connections,
// and takes only the command state.
KXCoreStackCmdBundleChange::KXCoreStackCmdBundleChange(const KXCoreStackCmdBundleChange& other)
    : QObject()
    , KXCoreStackCmd(other)
{
}

void KXCoreStackCmdBundleChange::redo()
{
    // The flag is used up by the first call, so later redos do apply the change. Unlike delete and
    // insert, this method does not return here, because the text below must be composed even when
    // the edit is skipped.
    if (skipFirstRedo()) {
        setSkipFirstRedo(false);
    } else {
        // Settings and mask are reloaded independently: a command that recorded only a mask leaves
        // the settings alone, and the reverse.
        if (info())
            KX_LOGGED(stackCtrlr()->reloadBundle(bundle(), info()));
        if (maskSet())
            KX_LOGGED(stackCtrlr()->reloadBundleMask(bundle(), mask()));
    }
    // Composed once; a text set beforehand or by an earlier redo is kept. With group "G", bundle
    // "Curves", label "Mask Density" and value 40 it reads "G Curves - Mask Density 40", and
    // without a value it is "Change Curves".
    if (text().isEmpty()) {
        if (!valueText().isEmpty())
            setText(QString("%1 %2 %3").arg(group() ? group()->classID() : QString(), labelText(), valueText()));
        else
            setText(tr("Change %1").arg(bundle() ? bundle()->displayName() : QString()));
    }
}

// Mirrors redo with the original archive and mask, in the same order. It doesn't look at the skip
// flag, so an edit made by the caller is undone like any other.
void KXCoreStackCmdBundleChange::undo()
{
    if (origInfo())
        KX_LOGGED(stackCtrlr()->reloadBundle(bundle(), origInfo()));
    if (maskSet())
        KX_LOGGED(stackCtrlr()->reloadBundleMask(bundle(), origMask()));
}

// The texts are looked up by their English words, so that they stay one list for the translators.
#define KX_LABEL_SETTER(name, text)                                                                                    \
    void KXCoreStackCmdBundleChange::name()                                                                            \
    {                                                                                                                  \
        setLabelText(tr(text));                                                                                        \
    }
// Each entry below defines one method that passes on a translated label and no value. Two methods
// may share a label, as the first two do.
KX_LABEL_SETTER(setValueTextAIQuickMask, "Quick Mask AI")
KX_LABEL_SETTER(setValueTextSegmentAnythingMask, "Quick Mask AI")
KX_LABEL_SETTER(setValueTextAddEye, "Add Eye")
KX_LABEL_SETTER(setValueTextAddEyes, "Add Eyes")
KX_LABEL_SETTER(setValueTextAddMouth, "Add Mouth")
KX_LABEL_SETTER(setValueTextBlendingOptionsRange, "Blending Options Range")
KX_LABEL_SETTER(setValueTextBlendingOptionsReset, "Reset Blending Options")
KX_LABEL_SETTER(setValueTextBlurBrushStroke, "Blur Brush Stroke")
KX_LABEL_SETTER(setValueTextCenterChanged, "Center Changed")
KX_LABEL_SETTER(setValueTextChiselBrushStroke, "Chisel Brush Stroke")
KX_LABEL_SETTER(setValueTextDepthEstimationMask, "Depth Mask")
KX_LABEL_SETTER(setValueTextDustMask, "Dust Mask")
KX_LABEL_SETTER(setValueTextFlipHorizontal, "Flip Horizontal")
KX_LABEL_SETTER(setValueTextFlipVertical, "Flip Vertical")
KX_LABEL_SETTER(setValueTextInvertMask, "Invert Mask")
KX_LABEL_SETTER(setValueTextLineMask, "Line Mask")
KX_LABEL_SETTER(setValueTextLinearMaskBug, "Linear Gradient")
KX_LABEL_SETTER(setValueTextLuminosityMask, "Luminosity Mask")
KX_LABEL_SETTER(setValueTextMaskAI, "Mask AI")
KX_LABEL_SETTER(setValueTextMaskBrush, "Masking Brush Stroke")
KX_LABEL_SETTER(setValueTextPasteMask, "Paste Mask")
KX_LABEL_SETTER(setValueTextPasteMaskInverted, "Paste Mask Inverted")
KX_LABEL_SETTER(setValueTextPowerLinesMask, "Power Lines Mask")
KX_LABEL_SETTER(setValueTextRadialMaskBug, "Radial Gradient")
KX_LABEL_SETTER(setValueTextRefineBrushStroke, "Refine Brush Stroke")
KX_LABEL_SETTER(setValueTextResetEyes, "Reset Eyes")
KX_LABEL_SETTER(setValueTextResetFace, "Reset Face")
KX_LABEL_SETTER(setValueTextResetMask, "Reset Mask")
KX_LABEL_SETTER(setValueTextResetMaskLevels, "Reset Mask Levels")
KX_LABEL_SETTER(setValueTextResetMaskWindow, "Reset Mask Window")
KX_LABEL_SETTER(setValueTextResetMouth, "Reset Mouth")
KX_LABEL_SETTER(setValueTextResetSkin, "Reset Skin")
KX_LABEL_SETTER(setValueTextRotate90, "Rotate 90 Degrees")
KX_LABEL_SETTER(setValueTextSkyMask, "Mask Sky")
KX_LABEL_SETTER(setValueTextTransformKeyStone, "Key Stone")
KX_LABEL_SETTER(setValueTextTransformMove, "Move")
#undef KX_LABEL_SETTER

void KXCoreStackCmdBundleChange::setOnOff(const char* label, bool on)
{
    // State goes in as the value and not as part of the label, so "Enable" switched on for
    // "Curves" reads "Curves - Enable On" after the group.
    KXCoreStackCmd::setValueText(tr(label), on ? tr("On") : tr("Off"));
}

void KXCoreStackCmdBundleChange::setNumber(const char* label, int value)
{
    KXCoreStackCmd::setValueText(tr(label), QString("%1").arg(value));
}

void KXCoreStackCmdBundleChange::setValueTextAutoColor(bool on)
{
    setOnOff("Auto Color", on);
}

void KXCoreStackCmdBundleChange::setValueTextAutoTone(bool on)
{
    setOnOff("Auto Tone", on);
}

void KXCoreStackCmdBundleChange::setValueTextEnable(bool on)
{
    setOnOff("Enable", on);
}

void KXCoreStackCmdBundleChange::setValueTextKelvin(bool on)
{
    setOnOff("Kelvin", on);
}

void KXCoreStackCmdBundleChange::setValueTextEnableMask(bool enable)
{
    // Here the state is part of the phrase, so each form is translated whole and no value is set.
    setLabelText(enable ? tr("Enable Mask") : tr("Disable Mask"));
}

void KXCoreStackCmdBundleChange::setValueTextSubjectMask(bool background)
{
    // True selects the background wording and false the subject, although the method is named
    // after the subject.
    setLabelText(background ? tr("Background Mask") : tr("Subject Mask"));
}

void KXCoreStackCmdBundleChange::setValueTextColor(const QColor& color)
{
    setLabelText(tr("Color R:%1 G:%2 B:%3").arg(color.red()).arg(color.green()).arg(color.blue()));
}

void KXCoreStackCmdBundleChange::setValueTextColor(const KXColor& color)
{
    // The components are printed as KXColor holds them, with no conversion here, whereas QColor's
    // accessors in the other overload give 0 to 255.
    setLabelText(tr("Color R:%1 G:%2 B:%3").arg(color.red).arg(color.green).arg(color.blue));
}

void KXCoreStackCmdBundleChange::setValueTextMaskColor(const KXColor& color)
{
    setLabelText(tr("Mask Color R:%1 G:%2 B:%3").arg(color.red).arg(color.green).arg(color.blue));
}

void KXCoreStackCmdBundleChange::setValueTextCombo(const QString& label, const QString& value)
{
    // Lets a caller pass a form caption as it stands: "Mode:" with the value "Soft" becomes "Mode
    // Soft". All colons in the label go, those in the value stay, and the removal works on a copy
    // because it edits in place.
    setLabelText(QString("%1 %2").arg(QString(label).remove(':'), value));
}

void KXCoreStackCmdBundleChange::setValueTextCurve(int curveType)
{
    // Types 1, 2 and 3 name a single channel; any other number, 0 and negatives included, reads as
    // "All". Type 2 gives "Curve Type Green".
    const QString channel = curveType == 1 ? tr("Red")
                          : curveType == 2 ? tr("Green")
                          : curveType == 3 ? tr("Blue")
                                           : tr("All");
    setLabelText(tr("Curve Type %1").arg(channel));
}

void KXCoreStackCmdBundleChange::setValueTextLensMakeModel(const QString& make, const QString& model)
{
    const QString noMatch = tr("No Match");
    // Make and model fall back separately, so an empty make with the model "M1" reads "Lens
    // Profile: No Match, M1".
    setLabelText(tr("Lens Profile: %1, %2").arg(make.isEmpty() ? noMatch : make, model.isEmpty() ? noMatch : model));
}

void KXCoreStackCmdBundleChange::setValueTextStyle(const QString& style)
{
    setLabelText(tr("Style %1").arg(style));
}

void KXCoreStackCmdBundleChange::setValueTextWhiteBalance(const QString& text)
{
    // Only the label is translated here; the value is used as the caller words it.
    KXCoreStackCmd::setValueText(tr("White Balance"), text);
}

void KXCoreStackCmdBundleChange::setValueTextMaskColorRangeTolerance(int value)
{
    setNumber("Mask Color Range Tolerance", value);
}

void KXCoreStackCmdBundleChange::setValueTextMaskDensity(int value)
{
    setNumber("Mask Density", value);
}

void KXCoreStackCmdBundleChange::setValueTextMaskFadeEdge(int value)
{
    setNumber("Fade Edge", value);
}

void KXCoreStackCmdBundleChange::setValueTextMaskFeather(int value)
{
    setNumber("Mask Feather", value);
}

void KXCoreStackCmdBundleChange::setValueTextMaskLevels(int value)
{
    setNumber("Mask Levels", value);
}

// The high end is labelled "White" and the low end "Black", both here and for the mask window.
void KXCoreStackCmdBundleChange::setValueTextMaskLevelsHigh(int value)
{
    setNumber("Mask Levels White", value);
}

void KXCoreStackCmdBundleChange::setValueTextMaskLevelsLow(int value)
{
    setNumber("Mask Levels Black", value);
}

void KXCoreStackCmdBundleChange::setValueTextMaskShiftEdge(int value)
{
    setNumber("Shift Edge", value);
}

void KXCoreStackCmdBundleChange::setValueTextMaskWindowHigh(int value)
{
    setNumber("Mask Window White", value);
}

void KXCoreStackCmdBundleChange::setValueTextMaskWindowLow(int value)
{
    setNumber("Mask Window Black", value);
}

KXCoreStackCmdBundleDelete::KXCoreStackCmdBundleDelete(KXCoreStackCtrlr* stackCtrlr, KXCoreStackGroup* group,
                                                       KXCoreStackBundle* bundle)
    : KXCoreStackCmd(stackCtrlr, group, bundle)
{
}

// The base copy knows nothing of these two fields. Without them a copy taken after redo would not
// know on undo whether to restore the target.
KXCoreStackCmdBundleDelete::KXCoreStackCmdBundleDelete(const KXCoreStackCmdBundleDelete& other)
    : KXCoreStackCmd(other)
    , mTargetWasDeleted(other.mTargetWasDeleted)
    , mReplacementTarget(other.mReplacementTarget)
{
}

void KXCoreStackCmdBundleDelete::redo()
{
    // Returns before the index and target state are recorded, so an undo after a skipped redo
    // relies on what the command was given beforehand.
    if (skipFirstRedo()) {
        setSkipFirstRedo(false);
        return;
    }
    KXCoreStackBundle* target = bundle();
    KXCoreStackCtrlr* ctrlr = stackCtrlr();
    // Must be read while the bundle is still in its parent, since undo inserts at this index. It
    // is refreshed on each redo that runs; a bundle without a parent keeps the index stored
    // earlier.
    if (target->parent())
        setIndex(target->parent()->indexOfNode(target));
    setText(translated("KXCoreStackCmdBundleDelete", "Remove %1").arg(target->displayName()));
    // Has to be noted before the target is moved below, or the comparison would see the
    // replacement instead.
    mTargetWasDeleted = ctrlr->targetBundle() == target;
    mReplacementTarget.reset();
    if (KXCoreStackCtrlr::logUITargeting())
        KXLog("Filter targeting: delete redo bundle=%s stackTarget=%s targetWasDeleted=%d",
              qPrintable(target->classID()), qPrintable(classIDOrNone(ctrlr->targetBundle())), int(mTargetWasDeleted));
    if (mTargetWasDeleted && ctrlr->docCtrlr()) {
        // The successor is asked for while the bundle still has its place in the stack. It may be
        // null, and then null is set as the target.
        mReplacementTarget = KXSharedPtrCpp<KXCoreStackBundle>::retain(ctrlr->docCtrlr()->nextTargetBundle(target));
        if (KXCoreStackCtrlr::logUITargeting())
            KXLog("Filter targeting: delete redo target bundle=%s replacementTarget=%s", qPrintable(target->classID()),
                  qPrintable(classIDOrNone(mReplacementTarget.get())));
        ctrlr->docCtrlr()->setTargetBundle(mReplacementTarget.get(), true);
    }
    // Removal comes last, after the document has been pointed away from the bundle. The command's
    // own reference keeps the bundle alive for undo.
    KX_LOGGED(ctrlr->removeBundle(target, nullptr));
}

void KXCoreStackCmdBundleDelete::undo()
{
    KXCoreStackBundle* target = bundle();
    KXCoreStackCtrlr* ctrlr = stackCtrlr();
    if (KXCoreStackCtrlr::logUITargeting())
        KXLog("Filter targeting: delete undo bundle=%s restoreTarget=%d", qPrintable(target->classID()),
              int(mTargetWasDeleted));
    // The same bundle object goes back in, so other commands that hold it still act on the one in
    // the stack. The cast selects the overload that takes a change message. If insertion fails,
    // the target is left alone, as the bundle isn't in the group.
    if (KX_LOGGED(ctrlr->insertBundleAtIndex(group(), index(), target, static_cast<KXCoreStackChangeMsg*>(nullptr)))
        != kKXNoError)
        return;
    if (mTargetWasDeleted && ctrlr->docCtrlr()) {
        if (KXCoreStackCtrlr::logUITargeting())
            KXLog("Filter targeting: delete undo restoring document target bundle=%s", qPrintable(target->classID()));
        ctrlr->docCtrlr()->setTargetBundle(target, true);
    }
}

KXCoreStackCmdBundleInsert::KXCoreStackCmdBundleInsert(KXCoreStackCtrlr* stackCtrlr, KXCoreStackGroup* group,
                                                       KXCoreStackBundle* bundle)
    : KXCoreStackCmd(stackCtrlr, group, bundle)
{
}

KXCoreStackCmdBundleInsert::KXCoreStackCmdBundleInsert(const KXCoreStackCmdBundleInsert& other)
    : KXCoreStackCmd(other)
    , mBundleInfo(other.mBundleInfo)
    , mTargetOnInsert(other.mTargetOnInsert)
{
}

void KXCoreStackCmdBundleInsert::setBundleInfo(KXCoreStackBundleInfo* info)
{
    mBundleInfo = KXSharedPtrCpp<KXCoreStackBundleInfo>::retain(info);
}

void KXCoreStackCmdBundleInsert::redo()
{
    if (skipFirstRedo()) {
        setSkipFirstRedo(false);
        return;
    }
    KXCoreStackCtrlr* ctrlr = stackCtrlr();
    // Creates the bundle on the first redo only. Later redos insert the same object again, which
    // keeps commands that were recorded against it valid.
    if (!bundle()) {
        KXSharedPtrCpp<KXCoreStackBundle> made;
        if (KX_LOGGED(KXCoreStackCtrlr::createBundleInstance(mBundleInfo.get(), made.outRef())) != kKXNoError)
            return;
        setBundle(made);
    }
    // The group is needed both for the insertion and for reading back the position, so a command
    // without one stops with a logged error.
    if (!group()) {
        KX_LOGGED(kKXErrBadData);
        return;
    }
    if (KX_LOGGED(ctrlr->insertBundleAtIndex(group(), index(), bundle(), static_cast<KXCoreStackChangeMsg*>(nullptr)))
        != kKXNoError)
        return;
    // An index of -1 means that no place was fixed in advance. If the bundle lands at place 3, 3
    // is stored, and a redo after an undo asks for that place instead of -1.
    if (index() == -1)
        setIndex(group()->indexOfNode(bundle()));
    if (KXCoreStackCtrlr::logUITargeting())
        KXLog("Filter targeting: inserted bundle=%s group=%s index=%d targetOnInsert=%d",
              qPrintable(bundle()->classID()), qPrintable(group()->classID()), index(), int(mTargetOnInsert));
    setText(translated("KXCoreStackCmdBundleInsert", "Add %1").arg(bundle()->displayName()));
    if (mTargetOnInsert) {
        if (KXCoreStackCtrlr::logUITargeting())
            KXLog("Filter targeting: setting target to inserted bundle=%s throughDocument=%d",
                  qPrintable(bundle()->classID()), int(ctrlr->docCtrlr() != nullptr));
        // Targeting goes through the document controller when there is one; a stack without a
        // document sets the target on its own controller.
        if (ctrlr->docCtrlr())
            ctrlr->docCtrlr()->setTargetBundle(bundle(), false);
        else
            ctrlr->setTargetBundle(bundle());
    }
}

void KXCoreStackCmdBundleInsert::undo()
{
    // Only takes the bundle out of the stack; the command still holds it, so redo can put it back
    // with its settings.
    KX_LOGGED(stackCtrlr()->removeBundle(bundle(), nullptr));
}

KXCoreStackCmdBundleMove::KXCoreStackCmdBundleMove(KXCoreStackCtrlr* stackCtrlr, KXCoreStackBundle* bundle,
                                                   int destination)
    : KXCoreStackCmd(stackCtrlr, nullptr, bundle)
    , mDestination(destination)
{
}

void KXCoreStackCmdBundleMove::redo()
{
    KXCoreStackBundle* moved = bundle();
    // The old place is read once, before the first move. Later redos start from the state undo
    // restored, so the stored index still holds.
    if (index() == -1 && moved->parent())
        setIndex(moved->parent()->indexOfNode(moved));
    setText(KXCoreStackCmd::tr("Reorder Filter %1").arg(bundleDisplayName()));
    // The skip flag isn't consulted, so the move must not have been made before the command is
    // pushed.
    if (const int status = stackCtrlr()->moveBundleToIndex(moved, mDestination); status != kKXNoError)
        KXLogWithParams(1, "KXCoreStackCmdBundleMove", status,
                        "KXCoreStackCmdBundleMove::redo failed to move %s from index %d to index %d",
                        qPrintable(bundleDisplayName()), index(), mDestination);
}

// Take A B C D with D moved from 3 to 1, giving A D B C: 1 is below 3, so back is 4, the end of
// the list, and D returns to last place. With A moved from 0 to 3, giving B C A D, back is 0 and A
// returns to the front.
void KXCoreStackCmdBundleMove::undo()
{
    KXCoreStackBundle* moved = bundle();
    // A destination counts places in the list that still holds the moved bundle, so a bundle moved up goes back to
    // one past its old place.
    const int back = mDestination < index() ? index() + 1 : index();
    if (const int status = stackCtrlr()->moveBundleToIndex(moved, back); status != kKXNoError)
        KXLogWithParams(1, "KXCoreStackCmdBundleMove", status,
                        "KXCoreStackCmdBundleMove::undo failed to move %s from index %d to index %d",
                        qPrintable(bundleDisplayName()), mDestination, index());
}

KXCoreStackCmdBundleReset::KXCoreStackCmdBundleReset(KXCoreStackCtrlr* stackCtrlr, KXCoreStackGroup* group,
                                                     KXCoreStackBundle* bundle)
    : KXCoreStackCmd(stackCtrlr, group, bundle)
{
}

// The name is copied separately because the base copy doesn't cover it; without it a named reset
// would turn into a plain one.
KXCoreStackCmdBundleReset::KXCoreStackCmdBundleReset(const KXCoreStackCmdBundleReset& other)
    : KXCoreStackCmd(other)
    , mResetName(other.mResetName)
{
}

void KXCoreStackCmdBundleReset::redo()
{
    // The archive must be taken before the reset, or undo would reload the reset settings. One
    // that is already present is kept: it was supplied by the caller or taken by an earlier redo,
    // and undo brings the bundle back to it.
    if (!origInfo())
        KX_LOGGED(loadOrigInfoFromBundle(bundle()));
    // An empty name selects the plain reset; any other name resets to the settings stored under
    // it.
    if (!mResetName.isEmpty())
        KX_LOGGED(stackCtrlr()->resetBundleName(bundle(), mResetName));
    else
        KX_LOGGED(stackCtrlr()->resetBundle(bundle()));
    setText(translated("KXCoreStackCmdBundleReset", "Reset %1").arg(bundle()->displayName()));
}

void KXCoreStackCmdBundleReset::undo()
{
    // Relies on the archive that redo captured or the caller supplied, so it restores the settings
    // from before the reset whichever kind of reset ran.
    KX_LOGGED(stackCtrlr()->reloadBundle(bundle(), origInfo()));
}
