#pragma once

#include "Platform/Rawlix/KXRawSensorInfo.h"

/// The process-wide tables with which a product corrects what RAW files say about their cameras. Any thread may use
/// them. Both are JSON; cameras match by maker and model in any case, and every other key is optional:
///
///     {"cameras": [{"maker": "Acme", "model": "X1", "altId": "Acme One", "baselineExposure": 0.35,
///                   "xyzToCamera": [nine numbers, for D65]}]}
///     {"cameras": [{"maker": "Acme", "model": "X1",
///                   "noise": [{"iso": 100, "shot": [r, g, b], "read": [r, g, b]}]}]}
class KXRawCameraTables {
public:
    /// Replaces both tables. A file that is absent is an empty table; false when one is there but is not a table.
    static bool load(const QString& cameraSpecPath, const QString& isoSpecPath);
    /// Applies the camera's entries. Of its noise figures, those of the nearest ISO speed are taken.
    static void apply(KXRawSensorInfo& sensor);
};
