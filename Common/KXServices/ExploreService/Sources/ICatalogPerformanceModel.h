#pragma once

#include "Platform/Core/CBaseCore.h"

#include <QtGlobal>

class KXExploreKey;
struct KXExploreCatalogPipelineTimings;

/// One timing record of a photo's cataloging, in milliseconds.
struct KXCatalogPerformanceRecord {
    qint64 timelineSeconds = 0; ///< Set by the model: whole seconds since it was made.
    qint64 previewGenerationMs = 0;
    qint64 ndeApplyMs = 0;
    qint64 writeCacheMs = 0;
    qint64 jobLatencyMs = 0;
    qint64 previewServiceMs = 0;
    qint64 objectDetectionMs = 0;
    qint64 faceDetectionMs = 0;
    qint64 histogramMs = 0;
    qint64 locationMs = 0; ///< Kept, but not reported.
    qint32 reserved = 0;
    qint32 previewJobId = 0;
};

/// Collects timing records of cataloging per photo. Any thread may call.
class ICatalogPerformanceModel : public CBaseCore {
public:
    virtual void addPerformanceRecord(const KXExploreKey& key, const KXCatalogPerformanceRecord& record) = 0;
    /// Fills the analysis times of the key's last record, making one when it has none.
    virtual void setAnalysisTimes(const KXExploreKey& key, const KXExploreCatalogPipelineTimings& times) = 0;
};
