#pragma once

#include "Common/KXServices/PreviewService/KXPreviewSvcFSMFactory.h"
#include "Platform/Core/CBaseCore.h"
#include "Platform/Foundation/CFBase.h"

#include <QMutex>
#include <QObject>
#include <QSet>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

class KXPreviewSvc;
class KXPreviewSvcFSMMemento;

/// Walks each photo's mementos through their state machines on a thread of its own: a memento handed over with
/// `needsProcessing` is moved on by its machine, and a state it enters with work to do is handed to the service to
/// execute. Job completion runs the same step for one memento on its own thread. It owns the factory of machines.
///
/// The queue lock guards the pending set and the started and finished marks and is never held while mementos are
/// processed; the registry lock guards the registered set. A memento's transition lock may be held while the queue
/// lock is taken, never the other way.
class KXPreviewSvcFSMEngine : public QObject, public CBaseCore {
    Q_OBJECT

public:
    KXPreviewSvcFSMEngine(KXPreviewSvc* service, CFStringRef productName);
    ~KXPreviewSvcFSMEngine() override;

    /// Posts the run loop to the engine's thread; 1003 when already started.
    int start();
    /// Ends the run loop and waits for it, drops what is pending and lets the machines go.
    void stop();
    KXPreviewSvc* service() const { return mService; }
    KXPreviewSvcFSMFactory* factory() const { return mFactory.get(); }
    int loadStatus() const { return mLoadStatus; }

    void needsProcessing(KXPreviewSvcFSMMemento* memento);
    int Register(KXPreviewSvcFSMMemento* memento);
    int Unregister(KXPreviewSvcFSMMemento* memento);
    int clear();
    int processStates();
    int processStatesForMemento(KXPreviewSvcFSMMemento* memento);

private slots:
    void runEngine();

private:
    KXPreviewSvc* mService = nullptr;
    std::unique_ptr<KXPreviewSvcFSMFactory> mFactory;
    int mLoadStatus = 0;
    QSet<KXPreviewSvcFSMMemento*> mRegistered; ///< Guarded by `mRegistryLock`; each holds a reference.
    QMutex mRegistryLock;
    std::mutex mQueueLock;
    std::condition_variable mWake;
    QSet<KXPreviewSvcFSMMemento*> mPending; ///< Guarded by `mQueueLock`; each holds a reference.
    std::atomic<bool> mStopRequested {false};
    bool mStarted = false;  ///< Guarded by `mQueueLock`.
    bool mFinished = false; ///< Guarded by `mQueueLock`.
};
