#pragma once

#include "Platform/Document/KXDoc.h"
#include "Platform/Document/KXImageFormatTypes.h"
#include "Platform/Foundation/CFData.h"

#include <functional>
#include <memory>

// Opens and saves picture files: JPEG, PNG, TIFF, WebP and HEIC both ways, and RAW files one way. A file's format is
// told from its content. Every function may be called from any thread, and takes null for the options and the progress.
//
// A missing file gives kKXErrFileNotFound, one of another format kKXErrUnsupported, and a damaged one kKXErrBadData.

class KXBandDecoder;
struct __KXProgress;
struct __KXStream;
struct KXRAWCALIBRATION;

struct __KXImageFormatOptions final : public CBaseCore {
    int threadCount = kKXAllThreads;
    /// Opening: the record has only what the pixels tell. Saving: only the profile and the density are written.
    bool noMetaData = false;

    // Opening
    bool addTransparency = false;
    bool load16Bit = false;   ///< 16 bits, in place of the file's own depth.
    bool loadGPUData = false; ///< A RAW file gives its RAW data, in place of a developed layer.
    bool skipThumbnail = false;
    bool normalizePSDLayerMasks = false;
    KXMetaDataOrientation orientation = kKXMetaDataOrientationUnknown; ///< When known, overrides the file's.
    int previewTypes = 0;                                              ///< KXImageFormatPreviewFlags
    _KXSize previewSize {1024, 1024};
    KXImageFormatImplementation implementation = kKXImageFormatImplementationDefault;
    std::shared_ptr<const KXRAWCALIBRATION> calibration;
    /// Only the metadata, bounds and profile are read; no pixels.
    bool metadataOnly = false;
    /// A layered file gives its composite only; `alwaysLoadComposite` reads it beside the layers.
    bool compositeOnly = false;
    bool alwaysLoadComposite = false;
    bool loadCompleteSmartPhoto = false;
    int dataSourceType = 0; ///< KXImageDataSourceType of the pixels made.
    KXMetaDataOrientation cameraOrientation = kKXMetaDataOrientationUnknown;
    CFStringPtr cameraMake;
    CFStringPtr cameraModel;
    /// A RAW file's reference picture (its embedded preview), from which its rendering may be matched.
    KXImagePtr refImage;
    bool computeMatchRef = false;
    bool computeLensMatch = false;
    /// The lens facts the RAW development corrects with; see the lens correction data below.
    std::shared_ptr<void> lensCorrectionData;
    /// The caller's RAW development parameters, handed on untouched; borrowed, see below.
    void* rawParams = nullptr;

    // Saving
    int jpegQuality = 92; ///< 0 to 100, for WebP and HEIC too. At 100, WebP loses nothing.
    KXImageFormatCompression compression = kKXImageFormatCompressionZip; ///< For TIFF.
};
using KXImageFormatOptionsPtr = KXSharedPtrC<__KXImageFormatOptions>;

KXImageFormatOptionsPtr KXImageFormatOptionsCreate();
void KXImageFormatOptionsRelease(__KXImageFormatOptions* options);
// clang-format off
inline void KXImageFormatOptionsSetThreadCount(__KXImageFormatOptions* o, int count) { o->threadCount = count; }
inline void KXImageFormatOptionsSetNoMetaData(__KXImageFormatOptions* o, bool on) { o->noMetaData = on; }
inline void KXImageFormatOptionsSetAddTransparency(__KXImageFormatOptions* o, bool on) { o->addTransparency = on; }
inline void KXImageFormatOptionsSetLoad16Bit(__KXImageFormatOptions* o, bool on) { o->load16Bit = on; }
inline void KXImageFormatOptionsSetLoadGPUData(__KXImageFormatOptions* o, bool on) { o->loadGPUData = on; }
inline void KXImageFormatOptionsSetSkipThumbnail(__KXImageFormatOptions* o, bool on) { o->skipThumbnail = on; }
inline void KXImageFormatOptionsSetPreviewTypes(__KXImageFormatOptions* o, int flags) { o->previewTypes = flags; }
inline int KXImageFormatOptionsGetPreviewTypes(const __KXImageFormatOptions* o) { return o->previewTypes; }
inline void KXImageFormatOptionsSetJpegQuality(__KXImageFormatOptions* o, int quality) { o->jpegQuality = quality; }
// clang-format on
inline void KXImageFormatOptionsSetNormalizePSDLayerMasks(__KXImageFormatOptions* o, bool on)
{
    o->normalizePSDLayerMasks = on;
}
inline void KXImageFormatOptionsSetOrientation(__KXImageFormatOptions* o, KXMetaDataOrientation orientation)
{
    o->orientation = orientation;
}
inline void KXImageFormatOptionsSetRefImage(__KXImageFormatOptions* o, __KXImage* image)
{
    o->refImage = KXRetainC(image);
}
inline void KXImageFormatOptionsSetComputeMatchRef(__KXImageFormatOptions* o, bool on)
{
    o->computeMatchRef = on;
}
inline void KXImageFormatOptionsSetComputeLensMatch(__KXImageFormatOptions* o, bool on)
{
    o->computeLensMatch = on;
}
inline KXImageFormatImplementation KXImageFormatOptionsGetImplementation(const __KXImageFormatOptions* o)
{
    return o->implementation;
}
/// Holds its own reference on the data; null clears it.
int KXImageFormatOptionsSetLensCorrectionData(__KXImageFormatOptions* options, void* data);
/// Borrowed; null when the options have none.
inline void* KXImageFormatGetLensCorrectionData(const __KXImageFormatOptions* o)
{
    return o->lensCorrectionData.get();
}
/// Opaque RAW development parameters that the options carry untouched. Borrowed: the caller keeps them alive for as
/// long as the options are used. Null clears them.
inline void KXImageFormatOptionsSetRawParams(__KXImageFormatOptions* o, void* params)
{
    o->rawParams = params;
}
/// Borrowed; null when the options have none.
inline void* KXImageFormatGetRawParams(const __KXImageFormatOptions* o)
{
    return o->rawParams;
}
/// Whether a RAW file's colours are developed only with a reference picture: the RAW files of cameras that the RAW
/// decoder doesn't know. False for any other file.
int KXImageFormatGetRequiresRefImage(CFURLRef file, bool* needed);
int KXImageFormatOptionsSetCalibrationInfo(__KXImageFormatOptions* options, const KXRAWCALIBRATION* calibration);
/// Leaves `calibration` as it is when the options have none.
int KXImageFormatOptionsGetCalibrationInfo(const __KXImageFormatOptions* options, KXRAWCALIBRATION* calibration);

// Telling formats

/// By the extension of a file name, in any case.
KXImageFormatType KXImageFormatGetTypeFromName(CFStringRef name);
/// In lower case, without dots; the usual one first. Those of kKXImageFormatRAW include "dng".
CFArrayPtr KXImageFormatDescGetExtensionsByType(KXImageFormatType type);
KXImageFormatType KXImageFormatTypeFromData(CFDataRef data);
/// By the extension.
bool KXImageFormatIsRawFile(CFURLRef file);
int KXImageFormatIsJpeg(CFURLRef file, bool* isJpeg);
/// True for a DNG file of sensor data, and false for one that has been demosaiced.
int KXImageFormatIsDNGRaw(CFURLRef file, bool* isRaw);
int KXImageFormatIsSmartPhotoPSD(CFURLRef file, bool* isSmart);
/// True for a camera whose sensor and colours the RAW decoder knows.
int KXImageFormatIsTier1(CFStringRef make, CFStringRef model, bool* isTier1);

// Opening. A document is upright and RGB, and has a profile: sRGB when its file names none. An XMP sidecar beside the
// file is laid over the file's own metadata, unless the options' preview types say otherwise.

/// The picture is the document's one layer.
int KXImageFormatCreateDocFromFile(CFURLRef file, __KXProgress* progress, const __KXImageFormatOptions* options,
                                   __KXDoc** doc);
/// Reads from the stream's position to its end. The content decides, not `format`.
int KXImageFormatCreateDocFromStream(__KXStream* stream, KXImageFormatType format, __KXProgress* progress,
                                     const __KXImageFormatOptions* options, __KXDoc** doc);
/// Opens a JPEG or TIFF file whose rows can be decoded as they are needed: a document of the file's size, profile and
/// metadata without layers, and the decoder of its rows, which gives the pixels that the document's layer would hold.
/// kKXErrUnsupported for a file that is read whole: of another format or kind, or one that must be turned upright.
int KXImageFormatOpenInBands(CFURLRef file, __KXDoc** doc, std::unique_ptr<KXBandDecoder>& decoder);
/// A document without layers that has what the KXImageFormatPreviewFlags ask for, read as cheaply as can be.
int KXImageFormatGetPreviews(CFURLRef file, int flags, const _KXSize* previewSize, __KXProgress* progress,
                             __KXDoc** doc);
int KXImageFormatGetPreviews2(CFURLRef file, const __KXImageFormatOptions* options, __KXProgress* progress,
                              __KXDoc** doc);
/// The pixels just as they are stored: grey stays grey, and no orientation is applied.
int KXImageFormatCreateImageFromData(CFDataRef data, KXImageFormatType format, __KXImage** image);
/// A copy at the origin that fits the size. It is never enlarged.
int KXImageFormatCreateThumbnailFromImage(const __KXImage* image, int width, int height, __KXImage** thumbnail);

// Saving. A format keeps as much of the depth as it can: JPEG and WebP 8 bits, HEIC 10, PNG 16, TIFF all. JPEG has no
// alpha, and shows white behind it.

/// Saves the composite, or else the only layer, with the document's profile and metadata. The file is replaced in one
/// step. Without a format, the extension picks it.
int KXImageFormatSaveDoc(const __KXDoc* doc, CFURLRef file, KXImageFormatType format,
                         const __KXImageFormatOptions* options = nullptr, __KXProgress* progress = nullptr);
/// Fills `pixels` with the rows `band.y` ... `band.bottom() - 1` of a picture, whole rows; their bounds may start at
/// any place, but all bands alike.
using KXImageFormatBandSource = std::function<int(_KXRect band, KXImagePtr& pixels)>;
/// Saves what KXImageFormatSaveDoc saves of a document of the same size, profile, density and metadata, whose picture
/// comes from `source` in bands of `bandRows`, top to bottom, in place of the document's layers. JPEG, TIFF and PNG are
/// encoded as the bands come, so the whole picture is never held at once; other formats are put together first. The
/// source is called on this thread.
int KXImageFormatSaveDocInBands(const __KXDoc* doc, CFURLRef file, KXImageFormatType format, int bandRows,
                                const KXImageFormatBandSource& source, const __KXImageFormatOptions* options = nullptr,
                                __KXProgress* progress = nullptr);
/// Whether KXImageFormatSaveDocInBands writes a file of the format beside its place as each band is encoded, so that
/// its folder must be there before the first band: TIFF, whose coded strips it then doesn't hold.
bool KXImageFormatSavesBandsAsTheyCome(KXImageFormatType format);
int KXImageFormatSaveImageToData(const __KXImage* image, KXImageFormatType format, CFDataRef* data);
/// The profile and the metadata may be null.
int KXImageFormatSaveImageToData4(const __KXImage* image, const __KXColorProfile* profile, KXImageFormatType format,
                                  const __KXImageFormatOptions* options, CFDataRef* data,
                                  const __KXMetaData* metadata = nullptr);

/// For debugging: writes NAME.tif into the folder, or without one into "KXImageDumps" in the user's cache folder.
int KXImageFormatDumpImage(const __KXImage* image, CFStringRef name, CFURLRef folder = nullptr);
int KXImageFormatDumpImageUTF8(const __KXImage* image, const char* name, const char* folder = nullptr);
/// The same to a path, in the format of its extension; ".tif" is added to a path that names none.
int KXImageDumpPathUTF8(const __KXImage* image, const char* path, const __KXColorProfile* profile = nullptr);

// Lens correction data: the facts from which a lens's corrections are looked up. It is an opaque, counted handle.

int KXImageFormatCreateLensCorrectionData2(CFStringRef cameraMake, CFStringRef cameraModel, CFStringRef lensMake,
                                           CFStringRef lensModel, float aperture, float focalLength,
                                           float focalLengthIn35mm, void** data);
/// The strings are borrowed from the data, and null where it has none.
int KXImageFormatGetLensCorrectionData2(const void* data, CFStringRef* cameraMake, CFStringRef* cameraModel,
                                        CFStringRef* lensMake, CFStringRef* lensModel, float* aperture,
                                        float* focalLength, float* focalLengthIn35mm);
void* KXImageFormatRetainLensCorrectionData(void* data);
void KXImageFormatReleaseLensCorrectionData(void* data);
/// Holds the reference to lens correction data that a call handed over.
struct KXLensCorrectionDataRelease {
    void operator()(void* data) const { KXImageFormatReleaseLensCorrectionData(data); }
};
using KXLensCorrectionDataPtr = std::unique_ptr<void, KXLensCorrectionDataRelease>;

/// Says whether the user has chosen corrections for a lens, and if so gives them, with two new strings that name the
/// lens whose profile to use.
using KXLensDataOverrideCB
    = bool (*)(CFStringRef maker, CFStringRef model, CFStringRef& lensMaker, CFStringRef& lensModel, float* distortion,
               float* vignetteAmount, float* vignetteMidpoint, float* defringePurple, float* defringeGreen,
               float* defringeStrength);
/// The callback is asked on whichever thread opens a RAW file. Null removes it.
void KXImageFormatSetLensDataOverrideCB(KXLensDataOverrideCB callback);
