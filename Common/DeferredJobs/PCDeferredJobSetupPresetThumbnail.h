#pragma once

#include "Common/DeferredJobs/PCDeferredJob.h"

class PCPlugin;

/// Tells the host that a plug-in's preset thumbnails are to be set up.
/// The job has no work of its own: its listeners, registered for the plug-in, do the work in the timer batch.
class PCDeferredJobSetupPresetThumbnail final : public PCDeferredJob {
public:
    /// Schedules a job for the plug-in.
    static int scheduleJob(PCPlugin* plugin);

    PCPlugin* plugin() const { return mPlugin; }
    /// The host's plug-in serves only as the token, and is not owned.
    void setPlugin(PCPlugin* plugin) { mPlugin = plugin; }

    QString jobID() const override;
    bool async() override { return false; }
    int scheduleAsyncWork() override { return 0; }
    void* listenerToken() override { return mPlugin; }

private:
    PCPlugin* mPlugin = nullptr;
};
