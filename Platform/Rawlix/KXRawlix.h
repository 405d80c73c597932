#pragma once

#include "Platform/Core/KXOrientation.h"
#include "Platform/Foundation/CFBase.h"
#include "Platform/Rawlix/Color/KXRawTemperature.h"
#include "Platform/Rawlix/KXRawTypes.h"
#include "Platform/Rawlix/Lens/KXRawLensDatabase.h"

// The RAW library: it turns RAW files and ordinary photos into base pixels, which are 16-bit linear camera RGB before
// white balance, and holds what their development needs. An ordinary photo's "camera" is ProPhoto RGB.
//
// The functions return a status. One with an `out` parameter leaves a reference there for the caller, or null when it
// fails. A progress object may be null.

class IKXRawlixData;
struct __KXCFAImageInfo;
struct __KXColorProfile;
struct __KXImage;
struct __KXLinearImageInfo;
struct __KXProgress;

/// Loads a product's own tables: more cameras and lenses in lensfun's format, and the two of `KXRawCameraTables`. The
/// library works without this call, and any URL may be null or name no file.
int KXRawlixInit(CFURLRef cameras, CFURLRef cameraSpec, CFURLRef isoSpec);

/// Data with nothing in it, for the caller to set up.
int KXRawlixCreateRawlixData(IKXRawlixData** out);

/// Reads a RAW file; `KXRawImage::load` lists the failures. The result has a mosaic, or is chroma when the file needs
/// no demosaic. Neither is turned: `rawSupport()` has the orientation. `calibration` may be null.
int KXRawlixDecodeForGPU(CFURLRef file, IKXRawlixData** out, __KXProgress* progress = nullptr,
                         const KXRAWCALIBRATION* calibration = nullptr);

/// Takes base pixels back in that were stored with `info`. Keeps the image.
int KXRawlixDecodeForGPULinearRGB(__KXImage* image, __KXProgress* progress, const __KXLinearImageInfo* info,
                                  IKXRawlixData** out);

/// Turns an ordinary photo into base pixels in place, widening it to 16-bit RGB if need be, and keeps it. Without a
/// profile it is taken as sRGB.
int KXRawlixDecodeForGPUFromKXImage(__KXImage* image, const __KXColorProfile* profile, int processVersion, int threads,
                                    __KXProgress* progress, IKXRawlixData** out);

/// Demosaics into `image`, which is 16-bit RGB or RGBA, on the CPU. The mosaic is that of `cfaInfo` when it is valid,
/// and otherwise the photo's own. With `threads` 1, all work stays on the calling thread.
int KXRawlixConvertCFAToChroma(IKXRawlixData* data, const __KXCFAImageInfo* cfaInfo, int threads,
                               __KXProgress* progress, __KXImage* image);

/// The size and orientation of the chroma that the mosaic of `cfaInfo` gives, or the photo's own where `cfaInfo` holds
/// none. The caller holds the data's mutex.
int KXRawlixCalculateRawBounds(IKXRawlixData* data, __KXCFAImageInfo* cfaInfo, _KXRect& bounds,
                               KXMetaDataOrientation& orientation);

/// Develops the photo at full size and default settings on the CPU, for callers that have no image engine. The result
/// is 16-bit RGB in the working space, and is not turned.
int KXRawlixDevelop(IKXRawlixData* data, __KXProgress* progress, __KXImage** out);
/// The same with the colour and tone sliders (white balance, exposure, tone, presence, saturation) of `sliders`, or
/// the defaults for null; the detail settings stay the defaults.
int KXRawlixDevelopWithSliders(IKXRawlixData* data, const KXRawProcessParams* sliders, __KXProgress* progress,
                               __KXImage** out);

/// Measures new maps from base pixels, at half their size.
int KXRawlixRebuildProxyFromChromaImage(IKXRawlixData* data, const __KXImage* chroma, __KXProgress* progress = nullptr);

/// Does to the maps what `orientation` asks for. The data's own orientation and size are the caller's to update.
int KXRawlixRotateMaps2(IKXRawlixData* data, KXMetaDataOrientation orientation, bool multithreaded = true);

void KXRawlixReleaseProxyImage(IKXRawlixData* data);

/// Gives the proxy builder the corrections of a lens, and turns automatic correction on if `automatic` asks for it.
/// An unknown lens clears both, and gives `kKXErrNotFound`.
int KXRawlixSetLensData3(IKXRawlixData* data, const _KXRawlixLensData& lens, bool automatic);

/// Fill `length` entries with the table that takes a sample of an ordinary photo's base pixels from one process
/// version to another. `kKXErrBadParam` for a version that doesn't exist.
int KXRawlixCreateChromaConversionLUTFloat(int fromVersion, int toVersion, int length, float* table);
int KXRawlixCreateChromaConversionLUTU16(int fromVersion, int toVersion, int length, uint16_t* table);

/// Fills `levels` entries with the curve from base pixels to values in which equal steps look equal. They are floats
/// for a `depth` of 32, and full-scale integers for 8 or 16.
int KXRawlixCreateChromaLUT(int depth, int levels, int processVersion, bool isNonRaw, void* table);
