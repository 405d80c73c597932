/*
 * Undoes and redoes an automatic development by swapping whole-stack snapshots instead of
 * replaying adjustments. The base command applies mBefore on undo and mAfter on redo through
 * applySnapShot, which also announces the change to the controller. The reset command fills both
 * snapshots during its first redo, around the real reset, and then falls back on the base redo.
 * Failures are logged here and not passed on, since redo and undo return nothing.
 */
#include "Common/KXCoreEdit/Controllers/PCStackCmdAutoDevelop.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"
#include "Common/KXCoreEdit/Controllers/PCStackSnapShot.h"
#include "Platform/Core/KXErrors.h"

#include <QCoreApplication>

namespace {

/// Logs a failure other than a cancel; true for success.
bool succeeded(int status)
{
    // A cancel is passed over silently but still counts as no success, so applySnapShot sends no
    // change notice after one.
    if (status != kKXNoError && status != kKXErrCancelled)
        (void)KX_LOGGED(status);
    return status == kKXNoError;
}

} // namespace

PCStackCmdAutoDevelopChange::PCStackCmdAutoDevelopChange(PCStackCtrlr* stackCtrlr, KXCoreStackGroup* group,
                                                         KXCoreStackBundle* bundle)
    : KXCoreStackCmdBundleChange(stackCtrlr, group, bundle)
{
}

PCStackCmdAutoDevelopChange::PCStackCmdAutoDevelopChange(const PCStackCmdAutoDevelopChange& other)
    : KXCoreStackCmdBundleChange(other)
    , mSkipFirstRedo(other.mSkipFirstRedo)
    , mBefore(other.mBefore)
    , mAfter(other.mAfter)
{
}

PCStackCmdAutoDevelopChange& PCStackCmdAutoDevelopChange::operator=(const PCStackCmdAutoDevelopChange& other)
{
    if (this != &other) {
        mSkipFirstRedo = other.mSkipFirstRedo;
        mBefore = other.mBefore;
        mAfter = other.mAfter;
    }
    return *this;
}

PCStackCmdAutoDevelopChange::~PCStackCmdAutoDevelopChange() = default;

PCStackCtrlr* PCStackCmdAutoDevelopChange::pcStackCtrlr() const
{
    // Null both for a missing controller and for one of another type, so callers check the result
    // before use.
    return dynamic_cast<PCStackCtrlr*>(stackCtrlr());
}

bool PCStackCmdAutoDevelopChange::applySnapShot(PCStackSnapShot* snapshot)
{
    PCStackCtrlr* ctrlr = pcStackCtrlr();
    // A command whose controller is of another kind has nothing to apply the snapshot to.
    if (!succeeded(ctrlr ? ctrlr->applySnapShot(snapshot) : kKXErrNoObject))
        return false;
    ctrlr->stackChanged(false);
    return true;
}

void PCStackCmdAutoDevelopChange::redo()
{
    PCStackCtrlr* ctrlr = pcStackCtrlr();
    // Pushing a command on a Qt undo stack calls redo at once. With the flag set, that call just
    // announces; the undo after it applies mBefore, and the next redo finds the flag false and
    // applies mAfter.
    if (!mSkipFirstRedo) {
        (void)applySnapShot(mAfter.get());
        return;
    }
    mSkipFirstRedo = false;
    if (ctrlr)
        ctrlr->stackChanged(false);
}

void PCStackCmdAutoDevelopChange::undo()
{
    (void)applySnapShot(mBefore.get());
}

int PCStackCmdAutoDevelopChange::loadBeforeSnapShot(PCStackCtrlr* ctrlr)
{
    KX_REQUIRE(ctrlr, kKXErrNoObject);
    PCStackSnapShot* raw = nullptr;
    const int status = ctrlr->createSnapShotForPart(kPCStackPartAll, raw);
    // Adopted before the status is checked, so that a snapshot handed out along with an error is
    // released too; mBefore is replaced just on success.
    const KXSharedPtrCpp<PCStackSnapShot> snapshot = KXAdopt(raw);
    KX_TRY(status);
    mBefore = snapshot;
    return kKXNoError;
}

int PCStackCmdAutoDevelopChange::loadAfterSnapShot(PCStackCtrlr* ctrlr)
{
    KX_REQUIRE(ctrlr, kKXErrNoObject);
    PCStackSnapShot* raw = nullptr;
    const int status = ctrlr->createSnapShotForPart(kPCStackPartAll, raw);
    const KXSharedPtrCpp<PCStackSnapShot> snapshot = KXAdopt(raw);
    KX_TRY(status);
    mAfter = snapshot;
    return kKXNoError;
}

void PCStackCmdAutoDevelopChange::setBeforeSnapShot(PCStackSnapShot* snapshot)
{
    mBefore = KXRetain(snapshot);
}

void PCStackCmdAutoDevelopChange::setAfterSnapShot(PCStackSnapShot* snapshot)
{
    mAfter = KXRetain(snapshot);
}

PCStackCmdResetAutoDevelop::PCStackCmdResetAutoDevelop(PCStackCtrlr* stackCtrlr, KXCoreStackGroup* group,
                                                       KXCoreStackBundle* bundle)
    : PCStackCmdAutoDevelopChange(stackCtrlr, group, bundle)
{
}

void PCStackCmdResetAutoDevelop::redo()
{
    PCStackCtrlr* ctrlr = pcStackCtrlr();
    if (!mBefore)
        (void)succeeded(loadBeforeSnapShot(ctrlr));
    // A null mAfter means the reset still has to run: the stack is really reset and then captured,
    // in that order. If the capture fails, mAfter stays null and the next redo resets again.
    if (!mAfter) {
        if (ctrlr) {
            (void)succeeded(ctrlr->resetAutoDevelop());
            (void)succeeded(loadAfterSnapShot(ctrlr));
            ctrlr->stackChanged(false);
        }
    } else {
        PCStackCmdAutoDevelopChange::redo();
    }
    setText(QCoreApplication::translate("PCStackCmdResetAutoDevelop", "Reset %1")
                .arg(bundle() ? bundle()->displayName() : QString()));
}
