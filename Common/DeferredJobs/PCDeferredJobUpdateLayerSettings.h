#pragma once

#include "Common/DeferredJobs/PCDeferredJobBundle.h"

/// Tells the listeners of a bundle that its layer settings are to be refreshed. Built by
/// `PCDeferredJobMgr::scheduleUpdateLayerSettings`; the work is the listener's, in the timer batch.
class PCDeferredJobUpdateLayerSettings final : public PCDeferredJobBundle {
public:
    QString jobID() const override;
    bool async() override { return false; }
    /// Never called, as the job has no work of its own.
    int scheduleAsyncWork() override;
};
