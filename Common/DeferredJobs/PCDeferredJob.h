#pragma once

#include "Platform/Core/KXSharedPtr.h"

#include <QObject>
#include <QString>

#include <functional>

class PCDeferredJob;
class PCStackCtrlr;

/// The host's gate: whether pending deferred jobs may run now. Asked by the manager on every timer tick.
class IPCDeferredJobsCanRun {
public:
    virtual bool canRunDeferredJobs() = 0;

protected:
    ~IPCDeferredJobsCanRun() = default;
};

/// Gives a job the application stack controller to work on; the job retains what it receives.
class IPCDeferredJobStackCtrlrProvider {
public:
    virtual PCStackCtrlr* deferredJobStackCtrlr() = 0;

protected:
    ~IPCDeferredJobStackCtrlrProvider() = default;
};

/// Receives a finished job on the manager's thread. The job's results are read while this runs; a listener that
/// keeps the job longer takes a reference of its own. While it is called, it adds and removes no listeners.
class IPCDeferredJobListener {
public:
    virtual void deferredJobDone(PCDeferredJob* job) = 0;

protected:
    ~IPCDeferredJobListener() = default;
};

/// One request for follow-up work, addressed to the deferred job manager. Made with one reference; the manager takes
/// its own while the job is pending or in flight.
///
/// Set up, scheduled and started on the manager's thread. An asynchronous job whose `scheduleAsyncWork` succeeded
/// reports its end exactly once, from any thread, through `PCDeferredJobMgr::didFinishAsyncJob` or
/// `didDiscardAsyncJob`; its worker writes only the job's result fields before it reports.
class PCDeferredJob : public QObject, public CBaseCore {
public:
    PCDeferredJob() = default;
    ~PCDeferredJob() override = default;

    /// The key under which a newer request replaces an older one. Made on the first call, and kept.
    virtual QString jobID() const = 0;
    /// Whether the job has work of its own; one that answers false is complete when the manager takes it.
    virtual bool async() = 0;
    virtual int scheduleAsyncWork() = 0;
    /// Selects the listeners that receive the job.
    virtual void* listenerToken() = 0;

    /// Such a job starts inside `scheduleUpdate`, past the gate, the timer and the replacement of older requests.
    bool executeImmediately() const { return mExecuteImmediately; }
    void setExecuteImmediately(bool immediately) { mExecuteImmediately = immediately; }

    /// "0x" and the pointer as 16 lower-case hexadecimal digits are how identifiers name their inputs.
    static QString pointerDigits(const void* pointer);

protected:
    /// The identifier, made from the text on the first call and then kept.
    const QString& cachedID(const std::function<QString()>& make) const;

private:
    mutable QString mIdentifier;
    bool mExecuteImmediately = false;
};
