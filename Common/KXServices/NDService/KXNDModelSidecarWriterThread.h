#pragma once

#include "Common/Utilities/KXQtPath.h"

#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <atomic>
#include <vector>

class KXNDModel;

/// Writes queued sidecars in the background for the model's read paths, which must not wait for the disk. A path
/// queued twice is written twice, in order. While the model is paused it writes nothing and keeps its queue; `stop`
/// writes what is queued first (unless paused), then ends. An idle thread looks at its queue at least every half
/// second, so a wake-up that falls between its look and its wait delays a write by that much at most.
class KXNDModelSidecarWriterThread final : public QThread {
public:
    explicit KXNDModelSidecarWriterThread(KXNDModel* model);
    ~KXNDModelSidecarWriterThread() override;

    /// Any thread.
    void queueWrite(const QString& guid, const KXQtPath& sidecar);
    /// Whether a write of the sidecar is queued or running.
    bool isPending(const KXQtPath& sidecar) const;
    /// Drains the queue and waits for the thread. Once it returns, nothing more is written.
    int stop();

protected:
    void run() override;

private:
    /// Whether a stopped thread may end now: nothing is left in the queue, or the model is paused.
    bool canEnd() const;

    struct Entry {
        QString guid;
        KXQtPath sidecar;
    };

    KXNDModel* mModel; // Borrowed: the model owns the thread.
    std::atomic<bool> mStop {false};
    std::vector<Entry> mQueue;      // Guarded by `mQueueLock`, in arrival order.
    std::vector<KXQtPath> mPending; // Guarded by `mQueueLock`: the paths of the entries queued or being written.
    mutable QMutex mQueueLock;
    QMutex mWaitLock; // Held only around the idle wait.
    QWaitCondition mWake;
};
