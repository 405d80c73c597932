/*
 * Holds one photo's progress through a machine and reports finished states to the engine. Entering
 * another state clears the complete mark, and setting that mark queues the memento for its next
 * step. The entry has a lock of its own because it can go away while a step is under way.
 */
#include "Common/KXServices/PreviewService/KXPreviewSvcFSMMemento.h"

#include "Common/KXServices/PreviewService/KXPreviewSvcEntry.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcFSMEngine.h"
#include "Platform/Core/KXErrors.h"

KXPreviewSvcFSMMemento::KXPreviewSvcFSMMemento(KXPreviewSvcFSM* machine, IPreviewSvcFSMCriteriaEvaluator* evaluator,
                                               IPreviewSvcFSMExecutor* executor)
    : mStateMachine(KXRetain(machine))
    , mEvaluator(evaluator)
    , mExecutor(executor)
{
}

KXPreviewSvcFSMMemento::~KXPreviewSvcFSMMemento() = default;

void KXPreviewSvcFSMMemento::setStateMachine(KXPreviewSvcFSM* machine)
{
    if (machine != mStateMachine.get())
        mStateMachine = KXRetain(machine);
}

void KXPreviewSvcFSMMemento::setEntry(KXPreviewSvcEntry* entry)
{
    const QMutexLocker lock(&mEntryLock);
    // Clearing twice keeps the mark, clearing a memento that never had an entry does not set it,
    // and a new entry removes it.
    mEntryGone = !entry && (mEntry || mEntryGone);
    mEntry = entry;
}

KXSharedPtrCpp<KXPreviewSvcEntry> KXPreviewSvcFSMMemento::entryCopy(bool& gone) const
{
    const QMutexLocker lock(&mEntryLock);
    // The attempt fails once the entry's last reference has gone; `KXAdopt` takes over the
    // reference gained here without adding another.
    if (mEntry && mEntry->TryAddRef()) {
        gone = false;
        return KXAdopt(mEntry);
    }
    gone = mEntry || mEntryGone;
    return nullptr;
}

void KXPreviewSvcFSMMemento::setCurrentState(KXPreviewSvcFSMState* state)
{
    // Setting the same state again must not overwrite the last state or undo completion.
    if (state == mCurrentState)
        return;
    mLastState = mCurrentState;
    mCurrentState = state;
    mStateComplete = false;
}

void KXPreviewSvcFSMMemento::setStateComplete(bool complete)
{
    // The exchange lets just one of several simultaneous callers queue the memento.
    if (mStateComplete.exchange(complete) == complete)
        return;
    if (complete && mStateMachine) {
        // Cleared before queueing, so that the engine's step does not see the finished job's ID.
        mJobID = 0;
        if (KXPreviewSvcFSMEngine* engine = mStateMachine->engine())
            engine->needsProcessing(this);
    }
}

void KXPreviewSvcFSMMemento::reset()
{
    // The mutex is not recursive, so a thread already inside a transition must not call this.
    const QMutexLocker lock(&mTransitionLock);
    mCurrentState = nullptr;
    mLastState = nullptr;
    mStateComplete = false;
    mJobID = 0;
    mInitialJobID = -1;
    mSerial = 0;
    mErrors = 0;
    mCanProcess = true;
}
