#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"
#include "Host/HostCommand.h"
#include "Platform/Core/KXColorProfile.h"
#include "Platform/Document/KXDoc.h"
#include "Platform/Document/KXMetaData.h"

#include <functional>
#include <future>
#include <memory>
#include <vector>

// What the commands that run filters share: FILTER arguments, rendering, and reading and writing pictures. Each
// function throws a `HostError` that names what is wrong.

/// A parameter's value as the host prints it; vectors have their numbers separated by ';'.
QString hostTextOf(CFTypeRef value);
/// Whether the parameter holds a four-character code, such as the blend mode 'scrn'; `type` is the one that the
/// attributes give. Such a parameter is printed as its letters and may be given by them or by its number.
bool hostHoldsCode(const QString& key, const QString& type);
/// A value of the parameter as the host prints it: a code as its letters (scrn), else as `hostTextOf` does.
QString hostSettingText(const QString& key, const QString& type, CFTypeRef value);
/// Sets a parameter that the filter's attributes list from "Key=Value", in the type that they give for it.
/// A number must be finite and within the range that the attributes list for the parameter, if they list one.
void hostSetParameter(KXCoreFilter& filter, const QString& setting);
class KXCoreFilterRAWDecodeStage2;
struct __KXMetaData;

/// Makes the white balance of the develop settings take effect as a slider moved in an editor does: a temperature or
/// tint given in Kelvin switches the RAW filter to Kelvin, a relative one to the relative form (unless the settings
/// name RAWDecodeUseKelvinKey), and either makes the mode custom (unless they name RAWDecodeWhiteBalance), which
/// keeps the values given. A Kelvin pair given in half takes its other half from the photo's white balance, as
/// `photo` (the filter with the photo's sensor data) converts it. Throws `HostError` for Kelvin on a photo that has
/// no sensor data to balance.
void hostFollowWhiteBalance(KXCoreFilterRAWDecodeStage2& filter, const QStringList& settings,
                            const KXCoreFilterRAWDecodeStage2& photo);

/// Why a positive noise, which is film grain drawn from the default tile of a film grain filter, draws nothing: the
/// tile isn't installed, at the path where it was looked for. Empty where the tile is there.
QString hostGrainWithoutItsTile();

/// Whether the filter's attributes list the parameter, or the filter holds a value of that key.
bool hostHasParameter(KXCoreFilter& filter, const QString& key);
/// A registered filter from "Class[:Key=Value,...]".
KXSharedPtrCpp<KXCoreFilter> hostMakeFilter(const QString& spec);
std::vector<KXSharedPtrCpp<KXCoreFilter>> hostMakeFilters(const QStringList& specs);
/// Feeds the image through the filters in turn.
KXSharedPtrCpp<KXCoreImage> hostApplyFilters(KXSharedPtrCpp<KXCoreImage> image,
                                             const std::vector<KXSharedPtrCpp<KXCoreFilter>>& filters);
/// The rectangle of the picture that the filters make of a source with the given extent: the source's own, moved
/// and resized only by filters that change the geometry (a scale, crop or transform). What a filter draws beyond it,
/// such as the reach of a blur or a glow, is no part of the picture.
_KXRectF hostPictureRect(_KXRectF source, const std::vector<KXSharedPtrCpp<KXCoreFilter>>& filters);
/// Renders `rect` of the image (its whole extent where `rect` is empty) on the GPU, or with `cpu` on the CPU. The GPU
/// and the renderer are started and stopped around it, unless the caller runs them (`running`).
KXImagePtr hostRender(const KXSharedPtrCpp<KXCoreImage>& image, bool cpu, __KXProgress* progress, _KXRectF rect = {},
                      bool running = false);
class KXBandDecoder;

/// The pixels that hostReadPicture gives of a picture file, decoded band by band as a CPU render needs them, and given
/// back to the system once the render has passed them, so that the whole picture is never held at once.
class HostBandPicture {
public:
    HostBandPicture();
    ~HostBandPicture();
    /// False for a file that is read whole: see KXImageFormatOpenInBands.
    bool open(const QString& path);
    /// At the file's size; the rows that `need` hasn't asked for yet, and those released, are blank.
    const KXImagePtr& pixels() const;
    /// The file's metadata, as its document holds it: what `hostPhotoMetadata` reads again of the file otherwise.
    __KXMetaData* metadata() const;
    /// Decodes the rows above `bottom`.
    void need(int bottom);
    /// Starts decoding the rows above `bottom` on a thread of its own, which the next call waits for; rows that are
    /// only copied from the file wait for `need`.
    void prefetch(int bottom);
    /// Lets the rows above `top` go: their pages back the rows that are decoded later, where they can.
    void release(int top);
    /// Once every row has been decoded: what the decoder said of a file that ended before its picture did, as
    /// `KXDocGetDamage` gives it of a file read whole; empty for a whole file.
    QString damage() const;

private:
    std::unique_ptr<KXBandDecoder> mDecoder;
    KXDocPtr mDoc;
    KXImagePtr mDecoded;
    KXImagePtr mConverted; ///< In sRGB, for a picture with a profile of its own.
    KXColorProfilePtr mProfile;
    void decode(int ready, int bottom);

    int mReady = 0;
    int mReleased = 0;
    int mAheadBottom = 0;
    /// The next block of released rows whose pages move on, and the next block of rows not decoded yet that they go to.
    uint8_t* mNextSource = nullptr;
    uint8_t* mNextTarget = nullptr;
    std::future<void> mAhead; ///< Ends before the pixels that it decodes go.
};

/// Renders as hostRender does and writes as hostWritePicture does. On the CPU, formats that can be written in bands
/// (JPEG, TIFF and PNG) are rendered and written a band at a time, so that the whole result is never held, unless a
/// band would draw from the whole height of `source`, the image that the chain starts from. With `feed`, whose pixels
/// the source holds, the rows of the source are decoded as the bands need them. With `finish`, each band (or the whole
/// picture) passes through it before it is brought to the depth and written. On the CPU, `image` is let go once its
/// last band is drawn, before the file is finished: a caller that hands over its only reference lets the chain's memory
/// go before a format that is encoded whole (PNG) is. `metadata` is written as hostWritePicture writes it. `ready` (if
/// given) is called once the last band is drawn, before the file at `path` is written: its folder may be made then.
void hostRenderAndWrite(KXSharedPtrCpp<KXCoreImage> image, KXCoreImage* source, bool cpu, __KXProgress* progress,
                        _KXRectF rect, const QString& path, int depth, HostBandPicture* feed = nullptr,
                        const std::function<KXImagePtr(KXImagePtr)>& finish = {}, __KXMetaData* metadata = nullptr,
                        const std::function<void()>& ready = {});
/// The upright pixels of a picture file: in sRGB, or with `profile` in the file's own space, whose profile it gives.
KXImagePtr hostReadPicture(const QString& path, KXColorProfilePtr* profile = nullptr);
/// The photo's metadata for OUT: what the catalog reads of `read` (a document's metadata), made again by the catalog's
/// own document export (its camera, capture date, place, keywords, rating, rights and descriptions), with the rationals
/// of `read` as it holds them. The writer gives it OUT's orientation and size. Null without metadata.
KXMetaDataPtr hostExportedMetadata(__KXMetaData* read);
/// What a render of a picture with nothing in it fails with.
inline constexpr const char* kHostEmptyPicture = "cannot render: the picture is empty";
/// `hostExportedMetadata` of the photo's metadata as a document of the file at `path` holds it, read without its
/// pixels.
KXMetaDataPtr hostPhotoMetadata(const QString& path);
/// Writes upright sRGB pixels in the format of the path's extension, with `depth` bits where the format allows. With
/// `metadata`, a format that holds metadata is given it, with the orientation and the size of the pixels written.
void hostWritePicture(const __KXImage* pixels, const QString& path, int depth, __KXMetaData* metadata = nullptr);

/// Throws `HostError` unless the extension of `path` names a picture format that can be written.
void hostCheckOutputFormat(const QString& path);
/// Throws `HostError` unless a picture can be written at `path`: its extension names a picture format, and its folder
/// exists and takes a new file. A command checks this before its work, so that bad output fails at once.
void hostCheckOutput(const QString& path);
