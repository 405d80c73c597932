#pragma once

#include "Common/KXServices/PreviewService/KXPreviewSvcFSM.h"
#include "Platform/Core/CBaseCore.h"
#include "Platform/Core/KXSharedPtr.h"

#include <QDateTime>
#include <QMutex>
#include <QSet>
#include <QString>

#include <atomic>
#include <string>
#include <vector>

class KXPreviewSvcEntry;
class KXPreviewSvcFSMMemento;

/// Answers whether a photo's property agrees with a criterion's wanted value (1 true, 0 false).
class IPreviewSvcFSMCriteriaEvaluator {
public:
    virtual ~IPreviewSvcFSMCriteriaEvaluator() = default;
    virtual bool matches(const QString& name, KXPreviewSvcFSMCriteriaValue value, KXPreviewSvcFSMMemento* memento) = 0;
};

/// Carries out a state's instructions for a memento's photo; 0 when it has taken them in hand.
class IPreviewSvcFSMExecutor {
public:
    virtual ~IPreviewSvcFSMExecutor() = default;
    virtual int execute(KXPreviewSvcFSMMemento* memento, KXPreviewSvcFSMInstructions* instructions) = 0;
};

/// What one photo has reached in one state machine. The transition lock serialises transitions and executions;
/// the counters and marks are atomic; the rest is set by the owners before the memento is shared, or under the
/// lock.
class KXPreviewSvcFSMMemento : public CBaseCore {
public:
    KXPreviewSvcFSMMemento(KXPreviewSvcFSM* machine, IPreviewSvcFSMCriteriaEvaluator* evaluator,
                           IPreviewSvcFSMExecutor* executor);
    ~KXPreviewSvcFSMMemento() override;

    KXPreviewSvcFSM* stateMachine() const { return mStateMachine.get(); }
    void setStateMachine(KXPreviewSvcFSM* machine);
    KXPreviewSvcEntry* entry() const { return mEntry; }
    void setEntry(KXPreviewSvcEntry* entry);
    /// The entry with a reference taken, or null. `gone` is true when the memento had an entry that has gone or is
    /// going: its evaluator, which is that entry, must not be asked any more.
    KXSharedPtrCpp<KXPreviewSvcEntry> entryCopy(bool& gone) const;
    KXPreviewSvcFSMState* currentState() const { return mCurrentState; }
    KXSharedPtrCpp<KXPreviewSvcFSMState> currentStateCopy() const { return KXRetain(mCurrentState); }
    /// Another state makes the current one the last, and starts incomplete.
    void setCurrentState(KXPreviewSvcFSMState* state);
    KXPreviewSvcFSMState* lastState() const { return mLastState; }
    void setLastState(KXPreviewSvcFSMState* state) { mLastState = state; }
    bool finalState() const { return mCurrentState && mCurrentState->finalState(); }
    bool stateComplete() const { return mStateComplete.load(); }
    /// Completing hands the memento to the engine, which moves it on.
    void setStateComplete(bool complete);
    void lockForStateTransition() { mTransitionLock.lock(); }
    void unlockForStateTransition() { mTransitionLock.unlock(); }
    void reset();
    std::atomic<int>& errors() { return mErrors; }
    void incrementErrors() { ++mErrors; }
    void clearErrors() { mErrors = 0; }
    int64_t errorTimeout() const { return mErrorTimeout; }
    void setErrorTimeout(int64_t timeout) { mErrorTimeout = timeout; }
    QDateTime lastProcessTime() const { return mLastProcessTime; }
    void setLastProcessTime(const QDateTime& time) { mLastProcessTime = time; }
    std::atomic<bool>& canProcess() { return mCanProcess; }
    void setCanProcess(bool can) { mCanProcess = can; }
    int jobID() const { return mJobID.load(); }
    void setJobID(int id) { mJobID = id; }
    int initialJobID() const { return mInitialJobID.load(); }
    void setInitialJobID(int id) { mInitialJobID = id; }
    int serial() const { return mSerial.load(); }
    void setSerial(int serial) { mSerial = serial; }
    QString userDescription() const { return mUserDescription; }
    void setUserDescription(const QString& description) { mUserDescription = description; }
    void* userRef() const { return mUserRef; }
    void setUserRef(void* ref) { mUserRef = ref; }
    QSet<QString> displayProfiles() const { return mDisplayProfiles; }
    void addDisplayProfile(const QString& profile) { mDisplayProfiles.insert(profile); }
    std::vector<std::string> ndeSettings() const { return mNdeSettings; }
    void setNDESettings(const std::vector<std::string>& settings) { mNdeSettings = settings; }
    void addNDESettings(const std::string& settings) { mNdeSettings.push_back(settings); }
    void clearNDESettings() { mNdeSettings.clear(); }
    IPreviewSvcFSMCriteriaEvaluator* criteriaEvaluator() const { return mEvaluator; }
    IPreviewSvcFSMExecutor* instructionExecutor() const { return mExecutor; }

private:
    KXSharedPtrCpp<KXPreviewSvcFSM> mStateMachine;
    KXPreviewSvcFSMState* mCurrentState = nullptr; ///< A state of the machine.
    KXPreviewSvcFSMState* mLastState = nullptr;
    std::atomic<int> mErrors {0};
    QDateTime mLastProcessTime;
    int64_t mErrorTimeout = 500;
    std::atomic<bool> mStateComplete {false};
    QString mUserDescription;
    void* mUserRef = nullptr;
    IPreviewSvcFSMCriteriaEvaluator* mEvaluator = nullptr;
    IPreviewSvcFSMExecutor* mExecutor = nullptr;
    QMutex mTransitionLock;
    /// Borrowed: the entry owns its mementos and clears this when it goes. A reference here would keep every entry
    /// that has a memento alive once the cache lets it go.
    KXPreviewSvcEntry* mEntry = nullptr;
    bool mEntryGone = false;
    /// Guards the entry and its mark: the entry's destructor clears them under it, so a copy is taken only while the
    /// entry still has a reference.
    mutable QMutex mEntryLock;
    std::atomic<int> mJobID {0};
    QSet<QString> mDisplayProfiles;
    std::atomic<int> mInitialJobID {-1};
    std::atomic<bool> mCanProcess {true};
    std::atomic<int> mSerial {0};
    std::vector<std::string> mNdeSettings;
};
