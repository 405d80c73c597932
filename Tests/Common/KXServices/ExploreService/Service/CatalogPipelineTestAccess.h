#pragma once

#include "Common/KXServices/ExploreService/Service/KXExploreCatalogPipeline.h"

#include <QMutexLocker>

/// What the tests read of a pipeline's state: the waiting photos and the running count.
struct KXExploreCatalogPipelineTestAccess {
    static QList<KXExploreCatalogPipelineEntry> pending(const KXExploreCatalogPipeline& pipeline)
    {
        QMutexLocker locker(&pipeline.mPendingMutex);
        return pipeline.mPending;
    }
    static int running(const KXExploreCatalogPipeline& pipeline) { return pipeline.mRunning; }
};
