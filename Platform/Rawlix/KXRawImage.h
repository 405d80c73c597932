#pragma once

#include "Platform/Rawlix/KXRawFileSupport.h"
#include "Platform/Rawlix/KXRawSensorInfo.h"
#include "Platform/Rawlix/KXRawSource.h"

/// Reads the sensor data of a RAW file. LibRaw unpacks it; levels, phase and colorimetry are worked out here.
class KXRawImage {
public:
    /// Gives `kKXErrFileNotFound` or `kKXErrRead` for a file that can't be read, `kKXErrUnknownType` for one that is
    /// not a RAW file, `kKXErrBadData` for a damaged one, and `kKXErrUnsupported` for a sensor that is neither Bayer,
    /// X-Trans, monochrome nor full colour. Records the file's orientation and properties in `file`.
    int load(KXRawFileSupport& file, __KXProgress* progress);
    /// Loads the file and gives its mosaic; null when it can't be loaded or has none.
    KXSharedPtrCpp<KXRawSource> createRawSource(KXRawFileSupport* file);

    int width() const { return KXImageGetWidth(mPixels); }
    int height() const { return KXImageGetHeight(mPixels); }
    const KXRawSensorInfo& sensorInfo() const { return mSensor; }
    bool isMosaic() const { return KXImageGetNumPlanes(mPixels) == 1; }
    /// The mosaic, or the three planes of a file that needs no demosaic; 16 bits.
    const KXImagePtr& pixels() const { return mPixels; }

    /// The multipliers, the least 1, that make the average of levelled sensor data grey: of a mosaic (one plane, its
    /// pattern at `phase`) or of three planes, leaving out every block of sites with one near clipping. The white
    /// balance as shot of a camera that balanced the light itself and recorded only that.
    static KXRawVec3 averageGreyBalance(const __KXImage* pixels, bool bayer, _KXPoint phase);

private:
    KXRawSensorInfo mSensor;
    KXImagePtr mPixels;
};
