#pragma once

#include "Platform/Core/KXSharedPtr.h"
#include "Platform/Foundation/CFBase.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QUndoCommand>

class KXCoreStackBundle;
class KXCoreStackBundleInfo;
class KXCoreStackCtrlr;
class KXCoreStackGroup;
class KXCoreStackMaskGroup;
struct KXColor;

/// An undoable edit of one adjustment bundle, for the host's Qt undo stack. Every redo and undo works through the
/// stack controller (and for the target through the document controller), so the usual change messages go out. The
/// command holds a reference on its bundle, its group, its masks and its archives; the stack controller is borrowed and
/// must outlive every command that is still undone or redone. Runs on the thread that edits the document; never
/// merges.
class KXCoreStackCmd : public QUndoCommand {
public:
    KXCoreStackCmd(KXCoreStackCtrlr* stackCtrlr, KXCoreStackGroup* group, KXCoreStackBundle* bundle);
    KXCoreStackCmd(const KXCoreStackCmd& other);
    KXCoreStackCmd& operator=(const KXCoreStackCmd& other);
    ~KXCoreStackCmd() override;

    virtual void setInfo(CFDictionaryRef info);
    virtual void setOrigInfo(CFDictionaryRef info);

    KXCoreStackBundle* bundle() const { return mBundle.get(); }
    void setBundle(KXCoreStackBundle* bundle);
    KXCoreStackGroup* group() const { return mGroup.get(); }
    void setGroup(KXCoreStackGroup* group);
    KXCoreStackCtrlr* stackCtrlr() const { return mStackCtrlr; }
    void setStackCtrlr(KXCoreStackCtrlr* stackCtrlr);
    int index() const { return mIndex; }
    void setIndex(int index) { mIndex = index; }
    QString bundleID() const { return mBundleID; }
    void setBundleID(const QString& bundleID) { mBundleID = bundleID; }
    CFDictionaryRef info() const { return mInfo.get(); }
    CFDictionaryRef origInfo() const { return mOrigInfo.get(); }
    KXCoreStackMaskGroup* mask() const { return mMask.get(); }
    void setMask(KXCoreStackMaskGroup* mask);
    KXCoreStackMaskGroup* origMask() const { return mOrigMask.get(); }
    void setOrigMask(KXCoreStackMaskGroup* mask);
    bool skipFirstRedo() const { return mSkipFirstRedo; }
    void setSkipFirstRedo(bool skip) { mSkipFirstRedo = skip; }

    int loadInfoFromBundle(KXCoreStackBundle* bundle);
    int loadOrigInfoFromBundle(KXCoreStackBundle* bundle);
    int loadMaskFromBundle(KXCoreStackBundle* bundle);
    int loadOrigMaskFromBundle(KXCoreStackBundle* bundle);

    void setLabelText(const QString& label) { mLabelText = label; }
    void setValueText(const QString& value) { mValueText = value; }
    void setValueText(const QString& label, const QString& value);
    QString valueText() const { return mValueText; }
    /// "bundle name - label", or empty without a label.
    QString labelText();

    static QString tr(const char* text);

protected:
    /// The bundle's display name, named from the catalogue first when it has none.
    QString bundleDisplayName();
    bool maskSet() const { return mMaskSet; }
    const QString& rawLabelText() const { return mLabelText; }

private:
    KXSharedPtrCpp<KXCoreStackBundle> mBundle;
    KXSharedPtrCpp<KXCoreStackGroup> mGroup;
    /// Not retained: the stack controller outlives its commands.
    KXCoreStackCtrlr* mStackCtrlr = nullptr;
    int mIndex = -1;
    QString mBundleID;
    KXSharedPtrC<CFDictionaryRef> mInfo;
    KXSharedPtrC<CFDictionaryRef> mOrigInfo;
    bool mSkipFirstRedo = false;
    KXSharedPtrCpp<KXCoreStackMaskGroup> mOrigMask;
    KXSharedPtrCpp<KXCoreStackMaskGroup> mMask;
    bool mMaskSet = false;
    QString mValueText;
    QString mLabelText;
};

/// A change of a bundle's settings or mask: redo applies `info` and `mask`, undo `origInfo` and `origMask`.
class KXCoreStackCmdBundleChange : public QObject, public KXCoreStackCmd {
    Q_OBJECT
public:
    KXCoreStackCmdBundleChange(KXCoreStackCtrlr* stackCtrlr, KXCoreStackGroup* group, KXCoreStackBundle* bundle);
    KXCoreStackCmdBundleChange(const KXCoreStackCmdBundleChange& other);

    void redo() override;
    void undo() override;
    void setInfo(CFDictionaryRef info) override { KXCoreStackCmd::setInfo(info); }
    void setOrigInfo(CFDictionaryRef info) override { KXCoreStackCmd::setOrigInfo(info); }

    // The texts of the host's undo menu.
    void setValueTextAIQuickMask();
    void setValueTextSegmentAnythingMask();
    void setValueTextAddEye();
    void setValueTextAddEyes();
    void setValueTextAddMouth();
    void setValueTextBlendingOptionsRange();
    void setValueTextBlendingOptionsReset();
    void setValueTextBlurBrushStroke();
    void setValueTextCenterChanged();
    void setValueTextChiselBrushStroke();
    void setValueTextDepthEstimationMask();
    void setValueTextDustMask();
    void setValueTextFlipHorizontal();
    void setValueTextFlipVertical();
    void setValueTextInvertMask();
    void setValueTextLineMask();
    void setValueTextLinearMaskBug();
    void setValueTextLuminosityMask();
    void setValueTextMaskAI();
    void setValueTextMaskBrush();
    void setValueTextPasteMask();
    void setValueTextPasteMaskInverted();
    void setValueTextPowerLinesMask();
    void setValueTextRadialMaskBug();
    void setValueTextRefineBrushStroke();
    void setValueTextResetEyes();
    void setValueTextResetFace();
    void setValueTextResetMask();
    void setValueTextResetMaskLevels();
    void setValueTextResetMaskWindow();
    void setValueTextResetMouth();
    void setValueTextResetSkin();
    void setValueTextRotate90();
    void setValueTextSkyMask();
    void setValueTextTransformKeyStone();
    void setValueTextTransformMove();
    void setValueTextAutoColor(bool on);
    void setValueTextAutoTone(bool on);
    void setValueTextEnable(bool on);
    void setValueTextKelvin(bool on);
    void setValueTextEnableMask(bool enable);
    void setValueTextSubjectMask(bool background);
    void setValueTextColor(const QColor& color);
    void setValueTextColor(const KXColor& color);
    void setValueTextMaskColor(const KXColor& color);
    void setValueTextCombo(const QString& label, const QString& value);
    /// 1 red, 2 green, 3 blue, anything else all channels.
    void setValueTextCurve(int curveType);
    void setValueTextLensMakeModel(const QString& make, const QString& model);
    void setValueTextStyle(const QString& style);
    void setValueTextWhiteBalance(const QString& text);
    void setValueTextMaskColorRangeTolerance(int value);
    void setValueTextMaskDensity(int value);
    void setValueTextMaskFadeEdge(int value);
    void setValueTextMaskFeather(int value);
    void setValueTextMaskLevels(int value);
    void setValueTextMaskLevelsHigh(int value);
    void setValueTextMaskLevelsLow(int value);
    void setValueTextMaskShiftEdge(int value);
    void setValueTextMaskWindowHigh(int value);
    void setValueTextMaskWindowLow(int value);

private:
    void setOnOff(const char* label, bool on);
    void setNumber(const char* label, int value);
};

/// Removes a bundle; undo puts it back where it was and gives the target back to it when it was the target.
class KXCoreStackCmdBundleDelete : public KXCoreStackCmd {
public:
    KXCoreStackCmdBundleDelete(KXCoreStackCtrlr* stackCtrlr, KXCoreStackGroup* group, KXCoreStackBundle* bundle);
    KXCoreStackCmdBundleDelete(const KXCoreStackCmdBundleDelete& other);

    void redo() override;
    void undo() override;

private:
    bool mTargetWasDeleted = false;
    KXSharedPtrCpp<KXCoreStackBundle> mReplacementTarget;
};

/// Inserts a bundle (made from `bundleInfo` on the first redo when the command has none); undo removes it again.
class KXCoreStackCmdBundleInsert : public KXCoreStackCmd {
public:
    KXCoreStackCmdBundleInsert(KXCoreStackCtrlr* stackCtrlr, KXCoreStackGroup* group, KXCoreStackBundle* bundle);
    KXCoreStackCmdBundleInsert(const KXCoreStackCmdBundleInsert& other);

    void redo() override;
    void undo() override;

    KXCoreStackBundleInfo* bundleInfo() const { return mBundleInfo.get(); }
    void setBundleInfo(KXCoreStackBundleInfo* info);
    bool targetOnInsert() const { return mTargetOnInsert; }
    void setTargetOnInsert(bool target) { mTargetOnInsert = target; }

private:
    KXSharedPtrCpp<KXCoreStackBundleInfo> mBundleInfo;
    bool mTargetOnInsert = false;
};

/// Moves a bundle inside its group; undo moves it back.
class KXCoreStackCmdBundleMove : public KXCoreStackCmd {
public:
    KXCoreStackCmdBundleMove(KXCoreStackCtrlr* stackCtrlr, KXCoreStackBundle* bundle, int destination);

    void redo() override;
    void undo() override;

private:
    int mDestination;
};

/// Resets a bundle (by name when one is set); undo reloads the archive taken on the first redo.
class KXCoreStackCmdBundleReset : public KXCoreStackCmd {
public:
    KXCoreStackCmdBundleReset(KXCoreStackCtrlr* stackCtrlr, KXCoreStackGroup* group, KXCoreStackBundle* bundle);
    KXCoreStackCmdBundleReset(const KXCoreStackCmdBundleReset& other);

    void redo() override;
    void undo() override;
    void setResetName(const QString& name) { mResetName = name; }

private:
    QString mResetName;
};
