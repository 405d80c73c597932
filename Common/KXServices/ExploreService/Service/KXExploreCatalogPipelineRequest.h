#pragma once

#include <QtGlobal>

/// What the catalog pipeline is to do for one photo. The catalog watcher controller builds it from the settings of
/// the photo's cataloged folder.
struct KXExploreCatalogPipelineRequest {
    qint32 priority = 0; ///< Kept by maximum when requests merge; shown in the log, but doesn't order the work.
    bool detectFaces = false;
    bool analyzeHistogram = false;
    bool runPanoptic = false;
    bool detectThings = false;
    bool identifyLocation = false;
    bool computeFeatureVector = false; ///< Also learns the photo's recommended preset.
    qint32 callerValue = 0;            ///< Carried along unread.

    bool operator==(const KXExploreCatalogPipelineRequest&) const = default;
};

/// How long each analysis of a photo took, in milliseconds; 0 for those that didn't run.
struct KXExploreCatalogPipelineTimings {
    qint64 segmentationMs = 0; ///< Object labelling and panoptic segmentation together.
    qint64 facesMs = 0;
    qint64 histogramMs = 0;
    qint64 locationMs = 0;
    qint64 featureVectorMs = 0;
};
