#pragma once

#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Platform/Rawlix/KXDocRawData.h"
#include "Tests/Support/SyntheticDNG.h"

/// The raw-data handle of a synthetic DNG, decoded as a document would be. Fails the test and gives null on a failure.
KXDocRawDataPtr decodeSyntheticDNG(const SyntheticDNG& dng = {});
/// The handle of an ordinary photo's base pixels, taken as sRGB.
KXDocRawDataPtr decodeOrdinaryPhoto(int width = 64, int height = 48, int planes = 3);

class IKXRawlixData;
class KXCoreImage;

/// The photo's maps as the first stage hands them on: the smoothed luminance map, 16-bit, and the edge map, as floats.
KXSharedPtrCpp<KXCoreImage> makeMapImage(const IKXRawlixData& data);
KXSharedPtrCpp<KXCoreImage> makeEdgeMapImage(const IKXRawlixData& data);
