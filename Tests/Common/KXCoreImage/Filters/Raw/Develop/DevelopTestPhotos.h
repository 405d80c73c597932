#pragma once

#include "Platform/Rawlix/KXDocRawData.h"
#include "Tests/Support/SyntheticDNG.h"

/// The raw-data handle of a synthetic DNG, decoded as a document would be. Fails the test and gives null on a failure.
KXDocRawDataPtr decodeSyntheticDNG(const SyntheticDNG& dng = {});
/// The handle of an ordinary photo's base pixels, taken as sRGB.
KXDocRawDataPtr decodeOrdinaryPhoto(int width = 64, int height = 48);
