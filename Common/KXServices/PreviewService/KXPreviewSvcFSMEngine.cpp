/*
 * Moves mementos through their state machines in one run loop fed by a pending set.
 * `needsProcessing` adds a memento and wakes the loop, `processStates` takes the whole set at
 * once, and `processStatesForMemento` asks the machine for the next state and passes that state's
 * instructions to the executor. The pending and the registered set count their references
 * separately, so leaving one does not end a memento that the other still holds. Stopping is final:
 * once the stop mark is set, `start` fails and `needsProcessing` drops what it is given.
 */
#include "Common/KXServices/PreviewService/KXPreviewSvcFSMEngine.h"

#include "Common/KXServices/PreviewService/KXPreviewSvc.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcEntry.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcFSMMemento.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXLog.h"

#include <QDateTime>
#include <QMetaObject>

namespace {

// The limit has to be passed, not just reached: a memento with 10 errors is still processed, one
// with 11 is not.
constexpr int kMaxErrors = 10;
// Ceiling of the doubling wait: from the memento's initial 500 it goes 1000, 2000, 4000, 8000 and
// then stays at 10000.
constexpr int64_t kMaxErrorTimeoutMS = 10000;

} // namespace

KXPreviewSvcFSMEngine::KXPreviewSvcFSMEngine(KXPreviewSvc* service, CFStringRef productName)
    : mService(service)
    , mFactory(std::make_unique<KXPreviewSvcFSMFactory>(this))
{
    mLoadStatus = mFactory->initialize(productName);
}

KXPreviewSvcFSMEngine::~KXPreviewSvcFSMEngine()
{
    // `stop()` returns only when a started loop has ended, so no step is using a machine or a
    // memento while the rest is taken down.
    stop();
    mFactory.reset();
    clear();
}

int KXPreviewSvcFSMEngine::start()
{
    std::unique_lock lock(mQueueLock);
    if (mStarted || mStopRequested)
        return kKXErrFailed;
    mStarted = true;
    // The queued call runs the loop on the thread this object lives in, so `start()` returns at
    // once. It finds `runEngine` by name, which works because that is a slot.
    if (!QMetaObject::invokeMethod(this, "runEngine", Qt::QueuedConnection)) {
        // Without the finished mark a later `stop()` would wait for a loop that never runs.
        mStopRequested = true;
        mFinished = true;
        KXLogUTF8("KXPreviewSvcFSMEngine: could not post runEngine(). The engine will not run.");
        return kKXErrFailed;
    }
    return kKXNoError;
}

void KXPreviewSvcFSMEngine::runEngine()
{
    if (!mStopRequested) {
        while (!mStopRequested) {
            {
                std::unique_lock lock(mQueueLock);
                // The condition is tested before sleeping, so a memento added during the last pass
                // is found without another wake-up.
                mWake.wait(lock, [this] { return mStopRequested.load() || !mPending.isEmpty(); });
            }
            // Called without the queue lock: a step can complete a state, which calls
            // `needsProcessing` and takes that lock itself.
            processStates();
        }
    }
    // Notifying under the lock keeps `stop()`, and a destructor behind it, from going on before
    // this thread has finished with `mWake`.
    std::lock_guard lock(mQueueLock);
    mFinished = true;
    mWake.notify_all();
}

void KXPreviewSvcFSMEngine::stop()
{
    QSet<KXPreviewSvcFSMMemento*> dropped;
    {
        std::unique_lock lock(mQueueLock);
        if (mStarted && !mFinished) {
            mStopRequested = true;
            mWake.notify_all();
            // The wait gives up the queue lock, which `runEngine` needs to set `mFinished`. Called
            // on the engine's own thread, this would wait for itself.
            mWake.wait(lock, [this] { return mFinished; });
        }
        mStopRequested = true;
        // Swapped out so that the releases, which may destroy mementos, happen outside the queue
        // lock.
        dropped.swap(mPending);
    }
    for (KXPreviewSvcFSMMemento* memento : dropped)
        memento->Release();
    mFactory.reset();
}

void KXPreviewSvcFSMEngine::needsProcessing(KXPreviewSvcFSMMemento* memento)
{
    {
        std::lock_guard lock(mQueueLock);
        if (mStopRequested)
            return;
        // Three calls before the next pass give one entry, one reference and one step. A memento
        // already taken by a pass is no longer in the set, so it can be queued again while its
        // step runs.
        if (!mPending.contains(memento)) {
            memento->AddRef();
            mPending.insert(memento);
        }
    }
    mWake.notify_one();
}

int KXPreviewSvcFSMEngine::Register(KXPreviewSvcFSMMemento* memento)
{
    KX_REQUIRE(memento, kKXErrBadParam);
    KX_REQUIRE(memento->stateMachine(), kKXErrNoObject);
    const QMutexLocker lock(&mRegistryLock);
    if (!mRegistered.contains(memento)) {
        memento->AddRef();
        mRegistered.insert(memento);
    }
    return kKXNoError;
}

int KXPreviewSvcFSMEngine::Unregister(KXPreviewSvcFSMMemento* memento)
{
    {
        // A memento that a pass has already taken is not in the set any more; it is still stepped,
        // on that pass's own reference.
        std::lock_guard lock(mQueueLock);
        if (mPending.remove(memento))
            memento->Release();
    }
    const QMutexLocker lock(&mRegistryLock);
    if (mRegistered.remove(memento))
        memento->Release();
    return kKXNoError;
}

int KXPreviewSvcFSMEngine::clear()
{
    const QMutexLocker lock(&mRegistryLock);
    for (KXPreviewSvcFSMMemento* memento : std::as_const(mRegistered))
        memento->Release();
    mRegistered.clear();
    return kKXNoError;
}

int KXPreviewSvcFSMEngine::processStates()
{
    QSet<KXPreviewSvcFSMMemento*> taken;
    {
        std::lock_guard lock(mQueueLock);
        taken.swap(mPending);
    }
    int status = kKXNoError;
    for (KXPreviewSvcFSMMemento* memento : taken) {
        // After a stop request the remaining mementos are skipped, but each still gives back the
        // reference it had from the pending set.
        if (!mStopRequested) {
            status = processStatesForMemento(memento);
            if (status != kKXNoError && status != kKXErrCancelled)
                KX_LOGGED(status);
        }
        memento->Release();
    }
    // This is the status of the last memento processed, in the set's unspecified order; earlier
    // failures are only logged.
    return status;
}

int KXPreviewSvcFSMEngine::processStatesForMemento(KXPreviewSvcFSMMemento* memento)
{
    KX_REQUIRE(memento, kKXErrBadParam);
    KXPreviewSvcFSM* machine = memento->stateMachine();
    if (!machine || !memento->canProcess())
        return kKXNoError;
    // -1 means no initial job to wait for. While that job is active the step is left undone and
    // the memento is not queued again here, so it needs another `needsProcessing` call.
    if (memento->initialJobID() != -1) {
        if (mService && mService->jobActive(memento->initialJobID()))
            return kKXNoError;
        memento->setInitialJobID(-1);
    }
    // The entry is the memento's evaluator: held for the whole step, since the cache may let it go meanwhile.
    bool entryGone = false;
    const KXSharedPtrCpp<KXPreviewSvcEntry> held = memento->entryCopy(entryGone);
    // A memento that never had an entry is not "gone" and carries on with a null `entry`.
    if (entryGone)
        return kKXNoError;
    KXPreviewSvcEntry* entry = held.get();
    if (memento->errors() > kMaxErrors
        && !(entry && entry->exploreKey().origin() == KXExploreKey::kOriginCloudConnect)) {
        memento->setCanProcess(false);
        QString description = memento->userDescription();
        description.replace("%", "%%");
        KXLogUTF8("KXPS: Photo %s has too many errors to continue.\n", qUtf8Printable(description));
        return kKXNoError;
    }
    // No scope guard holds this lock: each way out below has to unlock, or the next step for this
    // memento blocks forever.
    memento->lockForStateTransition();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // With an error and a timeout of 500, a call 300 ms after the last execution is turned away
    // and doubles the timeout to 1000; a call at 600 ms is then early too and makes it 2000.
    if (memento->errors() > 0 && memento->canProcess() && memento->lastProcessTime().isValid()
        && memento->lastProcessTime().msecsTo(now) < memento->errorTimeout()) {
        memento->setErrorTimeout(std::min(memento->errorTimeout() * 2, kMaxErrorTimeoutMS));
        memento->unlockForStateTransition();
        return kKXNoError;
    }
    bool changed = false;
    KXPreviewSvcFSMState* entered = nullptr;
    int status = machine->nextState(memento, false, memento->criteriaEvaluator(), changed, entered);
    if (status != kKXNoError) {
        if (status != kKXErrCancelled)
            KX_LOGGED(status);
    } else {
        int executed = kKXNoError;
        bool ran = false;
        IPreviewSvcFSMExecutor* executor = memento->instructionExecutor();
        if (changed) {
            if (entered && !entered->finalState() && executor && entered->instructions()) {
                executed = executor->execute(memento, entered->instructions());
                ran = true;
            }
        } else if (const KXSharedPtrCpp<KXPreviewSvcFSMState> current = memento->currentStateCopy();
                   current && !memento->stateComplete() && memento->jobID() == 0 && executor
                   && current->instructions()) {
            // The machine stayed where it was, so the current state's instructions are run again,
            // but only while the state is incomplete and no job is set for it.
            executed = executor->execute(memento, current->instructions());
            ran = true;
        }
        // Only a successful execution moves the time that the error wait is measured from.
        if (ran && executed == kKXNoError)
            memento->setLastProcessTime(QDateTime::currentDateTimeUtc());
        else if (ran) {
            if (executed != kKXErrCancelled)
                KX_LOGGED(executed);
            status = executed;
        }
    }
    memento->unlockForStateTransition();
    return status;
}
