#pragma once

#include <QString>

struct __KXMetaData;

/// The camera and lens that took a photo, with their names in the form that lens correction matches.
class KXLensData {
public:
    QString cameraMaker;
    QString cameraModel;
    QString lensMaker;
    QString lensModel;
    float aperture = 0;
    float focalLength = 0;       ///< In millimetres.
    float focalLengthIn35mm = 0; ///< In millimetres.

    /// From a photo's metadata, with the names corrected and the lens matched against the lens database. A failed
    /// correction stops there; a failed match is reported, but the rest is filled in.
    int initialize(const __KXMetaData* metadata);
    /// From an opened image's lens-correction data.
    int initialize(const void* lensCorrectionData);
};
