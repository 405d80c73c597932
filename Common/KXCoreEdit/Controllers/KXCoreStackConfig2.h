#pragma once

#include "Common/KXCoreEdit/Controllers/KXCoreStackConfigJob.h"

#include <QMutex>
#include <QObject>

#include <functional>
#include <vector>

class KXBackgroundTaskMgr;

/// Submits the stacks' background configuration jobs to the background task manager as one of its clients, keeps the
/// jobs that are running or waiting, lets a new job of a coalescing kind replace the one of the same document that is
/// still waiting, and hands every finished job back on the thread that owns it (the thread of the first
/// `sharedInstance`), through a queued signal. The list of jobs is guarded by its mutex.
class KXCoreStackConfig2 : public QObject {
    Q_OBJECT
public:
    static KXCoreStackConfig2* sharedInstance();

    /// Once, before the first submission.
    int initialize(KXBackgroundTaskMgr* taskMgr);

    // The submit operations differ only in name; their flag does nothing.
    int submitHealMapsJob(KXCoreStackConfigJob* job, bool flag);
    int submitAIQuickMaskJob(KXCoreStackConfigJob* job, bool flag);
    int submitRefineAIQuickMaskJob(KXCoreStackConfigJob* job, bool flag);
    int submitRefineSegmentAnythingJob(KXCoreStackConfigJob* job, bool flag);
    int submitTextJob(KXCoreStackConfigJob* job, bool flag);

    int runningJobsCount();
    /// Under the mutex: the callable must neither submit nor complete jobs.
    void iterateRunningJobs(const std::function<void(KXCoreStackConfigJob*)>& visit);

signals:
    void jobDone(KXCoreStackConfigJob* job);

protected:
    KXCoreStackConfig2();
    int submitJob(KXCoreStackConfigJob* job, bool cancellable);

protected slots:
    void onJobDone(KXCoreStackConfigJob* job);

private:
    KXBackgroundTaskMgr* mTaskMgr = nullptr;
    int mClientID = 0;
    std::vector<KXSharedPtrCpp<KXCoreStackConfigJob>> mRunningJobs; ///< Guarded by `mMutex`.
    QMutex mMutex;
};
