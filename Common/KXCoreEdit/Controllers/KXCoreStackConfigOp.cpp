/*
 * Retains a change message and forwards progress reports to an optional callback.
 */
#include "Common/KXCoreEdit/Controllers/KXCoreStackConfigOp.h"

#include "Common/KXCoreEdit/Controllers/KXCoreStackChangeMsg.h"

KXCoreStackConfigOp::KXCoreStackConfigOp() = default;
KXCoreStackConfigOp::~KXCoreStackConfigOp() = default;

void KXCoreStackConfigOp::setChangeMsg(KXCoreStackChangeMsg* message)
{
    mChangeMsg = KXSharedPtrC<KXCoreStackChangeMsg>::retain(message);
}

int KXCoreStackConfigOp::updateDisplayProgress(const QString& stage, int current, int count)
{
    // Without a callback the report is dropped and the result is 0, so callers need not test for
    // one.
    return mDisplayProgressCB ? mDisplayProgressCB(stage, current, count) : 0;
}
