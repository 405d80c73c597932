#pragma once

#include "Common/Utilities/KXQtLog.h"
#include "Platform/Core/CBaseCore.h"
#include "Platform/Core/KXSharedPtr.h"
#include "Platform/Document/KXImageFormatTypes.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

class IPreviewSvcFSMCriteriaEvaluator;
class IPreviewSvcFSMExecutor;
class KXPreviewSvcFSMEngine;
class KXPreviewSvcFSMMemento;

using KXPreviewSvcFSMCriteriaValue = int32_t;

/// The conditions under which a machine may enter a state: criterion name to 1 (must hold) or 0 (must not). Read
/// once from the definitions file, then only read.
class KXPreviewSvcFSMCriteria : public CBaseCore {
public:
    int load(const QJsonObject& object);
    const QMap<QString, KXPreviewSvcFSMCriteriaValue>& values() const { return mValues; }
    /// Asks the evaluator about each criterion in name order; false at the first that fails.
    bool matches(IPreviewSvcFSMCriteriaEvaluator* evaluator, KXPreviewSvcFSMMemento* memento) const;

private:
    QMap<QString, KXPreviewSvcFSMCriteriaValue> mValues;
};

/// What the service does while a photo is in a state: the job to queue and how. Data only.
class KXPreviewSvcFSMInstructions : public CBaseCore {
public:
    /// The job flags of the definitions file, by the names it writes them with, in this order.
    static const QList<std::pair<QString, int>>& flagNames();

    int load(const QJsonObject& object);

    int priority() const { return mPriority; }
    int flags() const { return mFlags; }
    bool queueJob() const { return mQueueJob; }
    int threads() const { return mThreads; }
    bool retainInMemory() const { return mRetainInMemory; }
    bool clearFitSize() const { return mClearFitSize; }
    bool setMagicSize() const { return mSetMagicSize; }
    bool readFromCacheOnly() const { return mReadFromCacheOnly; }
    bool readFromCache() const { return mReadFromCache; }
    bool syncWriteToDiskCache() const { return mSyncWriteToDiskCache; }
    QString requestingUser() const { return mRequestingUser; }
    bool alwaysWriteThumbnailToCache() const { return mAlwaysWriteThumbnailToCache; }
    KXImageFormatImplementation implementation() const { return mImplementation; }
    int metaType() const { return mMetaType; }
    bool generateBlurhash() const { return mGenerateBlurhash; }
    bool computeBlurhash() const { return mComputeBlurhash; }

private:
    int parseFlags(const QString& text);

    int mPriority = -1;
    int mFlags = 0;
    bool mQueueJob = false;
    int mThreads = 1;
    bool mRetainInMemory = true;
    bool mClearFitSize = false;
    bool mSetMagicSize = false;
    bool mReadFromCacheOnly = false;
    bool mReadFromCache = true;
    bool mSyncWriteToDiskCache = false;
    QString mRequestingUser;
    bool mAlwaysWriteThumbnailToCache = false;
    KXImageFormatImplementation mImplementation = kKXImageFormatImplementationDefault;
    int mMetaType = 0;
    bool mGenerateBlurhash = false;
    bool mComputeBlurhash = false;
};

/// One numbered state of a machine.
class KXPreviewSvcFSMState : public CBaseCore {
public:
    int load(const QJsonObject& object);

    int id() const { return mId; }
    const QString& description() const { return mDescription; }
    void setDescription(const QString& description) { mDescription = description; }
    bool finalState() const { return mFinalState; }
    const QList<int>& nextStates() const { return mNextStates; }
    /// Null when the state has none.
    KXPreviewSvcFSMCriteria* criteria() const { return mCriteria.get(); }
    KXPreviewSvcFSMInstructions* instructions() const { return mInstructions.get(); }
    void setCriteria(KXPreviewSvcFSMCriteria* criteria) { mCriteria = KXRetain(criteria); }
    void setInstructions(KXPreviewSvcFSMInstructions* instructions) { mInstructions = KXRetain(instructions); }

private:
    QString mDescription;
    int mId = 0;
    bool mFinalState = false;
    QList<int> mNextStates;
    KXSharedPtrCpp<KXPreviewSvcFSMInstructions> mInstructions;
    KXSharedPtrCpp<KXPreviewSvcFSMCriteria> mCriteria;
};

/// One state machine of the definitions file: the file extensions it serves, its initial state and its states by
/// id. Loaded once on the thread that starts the service, then only read, from any thread; only the log level
/// changes later.
class KXPreviewSvcFSM : public CBaseCore {
public:
    explicit KXPreviewSvcFSM(KXPreviewSvcFSMEngine* engine);
    ~KXPreviewSvcFSM() override;

    int load(const QJsonObject& object);
    int addState(KXPreviewSvcFSMState* state);
    /// The first state, by id, whose instructions ask for exactly these flags; always succeeds.
    int findStateByFlag(int flags, KXPreviewSvcFSMState*& state) const;
    /// A new memento of this machine, with one reference for the caller.
    KXPreviewSvcFSMMemento* makeMemento(IPreviewSvcFSMCriteriaEvaluator* evaluator, IPreviewSvcFSMExecutor* executor);
    /// Moves the memento on; `lock` says whether to take its transition lock here.
    int nextState(KXPreviewSvcFSMMemento* memento, bool lock, IPreviewSvcFSMCriteriaEvaluator* evaluator, bool& changed,
                  KXPreviewSvcFSMState*& newState);

    KXPreviewSvcFSMState* initialState() const { return mInitialState; }
    KXPreviewSvcFSMState* state(int id) const { return mStates.value(id).get(); }
    const QString& name() const { return mName; }
    const QString& strategy() const { return mStrategy; }
    const QString& description() const { return mDescription; }
    const QSet<QString>& extensions() const { return mExtensions; }
    KXImageFormatType imageType() const { return mImageType; }
    bool autoUpdate() const { return mAutoUpdate; }
    KXPreviewSvcFSMEngine* engine() const { return mEngine; }
    void setLogParams(int level, int flags);
    const KXQtLog::LogParams& logParams() const { return mLogParams; }

private:
    KXPreviewSvcFSMState* mInitialState = nullptr; ///< Borrowed from `mStates`.
    QString mStrategy;
    QString mDescription;
    QString mName;
    QSet<QString> mExtensions;
    KXImageFormatType mImageType = kKXImageFormatUnknown;
    QMap<int, KXSharedPtrCpp<KXPreviewSvcFSMState>> mStates;
    bool mAutoUpdate = false;
    KXPreviewSvcFSMEngine* mEngine = nullptr; ///< Holds one reference.
    KXQtLog::LogParams mLogParams;
};
