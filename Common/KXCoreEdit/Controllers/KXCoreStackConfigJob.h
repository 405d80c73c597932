#pragma once

#include "Common/Utilities/KXBackgroundTaskMgr.h"

#include <QObject>
#include <QString>

/// A slow preparation of a stack (healing maps, AI masks, refined masks, a text layer) run by the background task
/// manager. `run` works on a pool thread, on a copy of the stack controller wherever the work changes one, so that the
/// user may go on editing; `processMainThread` then hands the result back on the submitter's thread. Reference
/// counted through the task manager's interface.
class KXCoreStackConfigJob : public QObject, public IKXBackgroundTaskMgrImplementation {
public:
    KXCoreStackConfigJob();
    ~KXCoreStackConfigJob() override;

    /// The completion step, on the submitter's thread.
    virtual void processMainThread() = 0;
    /// True when a new submission of this kind may replace a waiting one of the same document.
    virtual bool allowOneJob() = 0;
    /// The document a job belongs to: only jobs of one kind and one document replace each other.
    virtual const void* coalescingKey() const { return nullptr; }
    void cancel() override { mCanceled = true; }

    QString name() const { return mName; }
    int error() const { return mError; }
    void setError(int error) { mError = error; }
    bool isCanceled() const { return mCanceled; }
    int jobID() const { return mJobID; }
    void setJobID(int jobID) { mJobID = jobID; }
    bool async() const { return mAsync; }
    void setAsync(bool async) { mAsync = async; }
    KXBackgroundTaskProgressPresentation progressPresentation() const { return mProgressPresentation; }
    void setProgressPresentation(KXBackgroundTaskProgressPresentation presentation)
    {
        mProgressPresentation = presentation;
    }
    /// The result may be used: no error and not cancelled.
    bool canProcessMainThread() const { return mError == 0 && !mCanceled; }

protected:
    void setName(const QString& name) { mName = name; }

private:
    QString mName;
    bool mCanceled = false;
    int mError = 0;
    int mJobID = -1;
    KXBackgroundTaskProgressPresentation mProgressPresentation {};
    bool mAsync = true;
};
