#pragma once

#include "Common/KXServices/ExploreService/Service/KXExploreCatalogPipeline.h"

#include <QMutexLocker>

/// What the tests read of a pipeline's state: the waiting photos, the running count and the pause count.
struct KXExploreCatalogPipelineTestAccess {
    static QList<KXExploreCatalogPipelineEntry> pending(const KXExploreCatalogPipeline& pipeline)
    {
        QMutexLocker locker(&pipeline.mPendingMutex);
        return pipeline.mPending;
    }
    static int running(const KXExploreCatalogPipeline& pipeline) { return pipeline.mRunning; }
    static bool paused(const KXExploreCatalogPipeline& pipeline) { return pipeline.mPauseCount > 0; }
};
