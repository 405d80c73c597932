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
/// lets the batch in hand be written and drops what is still queued. An idle thread looks at its queue at least every
/// half second, so a wake-up that falls between its look and its wait delays a write by that much at most.
class KXNDModelSidecarWriterThread final : public QThread {
public:
    explicit KXNDModelSidecarWriterThread(KXNDModel* model);
    ~KXNDModelSidecarWriterThread() override;

    /// Any thread.
    void queueWrite(const QString& guid, const KXQtPath& sidecar);
    /// Whether a write of the sidecar is queued or running.
    bool isPending(const KXQtPath& sidecar) const;
    /// Ends the thread after the batch in hand and waits for it. Once it returns, nothing more is written.
    int stop();

protected:
    void run() override;

private:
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
