#pragma once

#include "Common/KXCoreEdit/Controllers/KXCoreStackCmd.h"
#include "Platform/Core/KXSharedPtr.h"

class PCStackCtrlr;
class PCStackSnapShot;

/// An undoable automatic development: the whole layer stack before and after the change, as stack snapshots, of
/// which undo applies the first and redo the second. Pushed with its skip flag set, its first redo only announces the
/// change. Used on the document's thread, like the host's undo stack.
class PCStackCmdAutoDevelopChange : public KXCoreStackCmdBundleChange {
public:
    PCStackCmdAutoDevelopChange(PCStackCtrlr* stackCtrlr, KXCoreStackGroup* group, KXCoreStackBundle* bundle);
    PCStackCmdAutoDevelopChange(const PCStackCmdAutoDevelopChange& other);
    PCStackCmdAutoDevelopChange& operator=(const PCStackCmdAutoDevelopChange& other);
    ~PCStackCmdAutoDevelopChange() override;

    void redo() override;
    void undo() override;

    void setSkipFirstRedo(bool skip) { mSkipFirstRedo = skip; }
    /// Takes a snapshot of every group of the controller's stack as the state before (or after) the change.
    int loadBeforeSnapShot(PCStackCtrlr* ctrlr);
    int loadAfterSnapShot(PCStackCtrlr* ctrlr);
    void setBeforeSnapShot(PCStackSnapShot* snapshot);
    void setAfterSnapShot(PCStackSnapShot* snapshot);
    PCStackSnapShot* beforeSnapShot() const { return mBefore.get(); }
    PCStackSnapShot* afterSnapShot() const { return mAfter.get(); }

protected:
    PCStackCtrlr* pcStackCtrlr() const;
    /// Applies the snapshot and announces the change; a failure is logged (a cancel is not) and announces nothing.
    bool applySnapShot(PCStackSnapShot* snapshot);

    bool mSkipFirstRedo = false;
    KXSharedPtrCpp<PCStackSnapShot> mBefore;
    KXSharedPtrCpp<PCStackSnapShot> mAfter;
};

/// An undoable reset of the automatic development: its first redo takes the state before, resets and takes the state
/// after; later redos and undos only apply the snapshots.
class PCStackCmdResetAutoDevelop final : public PCStackCmdAutoDevelopChange {
public:
    PCStackCmdResetAutoDevelop(PCStackCtrlr* stackCtrlr, KXCoreStackGroup* group, KXCoreStackBundle* bundle);
    PCStackCmdResetAutoDevelop(const PCStackCmdResetAutoDevelop& other) = default;

    void redo() override;
};
