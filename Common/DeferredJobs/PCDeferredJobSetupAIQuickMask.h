#pragma once

#include "Common/DeferredJobs/PCDeferredJob.h"

class PCStackCtrlr;

/// Builds the quick mask of the host's current layer stack in the background once the host is idle, so that the AI
/// mask tools are ready when the user reaches for them. The provider (the token) names the stack when the job starts;
/// a stack that has its mask already, or no stack, ends the job at once. It ends whether or not the mask was built.
class PCDeferredJobSetupAIQuickMask final : public PCDeferredJob {
public:
    ~PCDeferredJobSetupAIQuickMask() override;

    /// Queues a set-up for the provider's current stack; a later request of the same provider replaces a waiting one.
    static int scheduleJob(IPCDeferredJobStackCtrlrProvider* provider);

    /// Not owned: the provider serves as the token.
    void setStackCtrlrProvider(IPCDeferredJobStackCtrlrProvider* provider) { mProvider = provider; }
    /// The stack the provider named when the job started; borrowed.
    PCStackCtrlr* stackCtrlr() const { return mStackCtrlr.get(); }

    QString jobID() const override;
    /// Asks the provider for its stack: the job has work only when that stack lacks its quick mask.
    bool async() override;
    int scheduleAsyncWork() override;
    void* listenerToken() override { return mProvider; }

protected:
    void setStackCtrlr(PCStackCtrlr* ctrlr);

private:
    IPCDeferredJobStackCtrlrProvider* mProvider = nullptr;
    KXSharedPtrCpp<PCStackCtrlr> mStackCtrlr;
};
