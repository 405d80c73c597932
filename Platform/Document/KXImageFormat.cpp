/*
 * Turns image files into documents and documents into image files. The bytes are told apart by
 * content, then by name; a picture goes through its codec and openPicture, a RAW file through
 * openRawFacts, and both become a document in makeDoc. Saving runs the other way: prepareForFormat
 * settles depth and planes, planEncode gathers profile, density and metadata, an encoder makes the
 * bytes, and finishEncode adds the metadata that the encoder doesn't write. BandSave does the same
 * for pictures that come in bands, which its encoders take in order. The lens override callback is
 * shared by the whole process.
 */
#include "Platform/Document/KXImageFormat.h"

#include "Platform/Core/KXAtomicFile.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXFileMgr.h"
#include "Platform/Core/KXIccProfile.h"
#include "Platform/Core/KXProgress.h"
#include "Platform/Core/KXStream.h"
#include "Platform/Document/KXImageCodec.h"
#include "Platform/Document/KXImageCodecRAW.h"
#include "Platform/Document/KXMetaDataIO.h"
#include "Platform/Rawlix/IKXRawlixData.h"
#include "Platform/Rawlix/KXDocRawData.h"
#include "Platform/Rawlix/KXRawTypes.h"
#include "Platform/Rawlix/KXRawlix.h"
#include "Platform/System/KXSystemErrors.h"
#include "Platform/System/KXSystemMemory.h"
#include "Platform/System/KXSystemRename.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStandardPaths>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace {

// A single-photo document is a TIFF file of its picture whose XMP says that it is one, and carries its edit settings.
constexpr const char* kSinglePhotoProperty = "SinglePhoto";
// Holds the edit settings as base64 text: planEncode writes it and readSinglePhoto reads it back.
constexpr const char* kPhotoSettingsProperty = "PhotoSettings";

/// Far above any photograph or RAW file; a longer file is no picture.
constexpr qint64 kLargestFileBytes = qint64(4) << 30;
// A landscape box; thumbnailBox turns it for a portrait picture.
constexpr _KXSize kThumbnailSize {160, 120};

// One set of default options for the process, made at the first call. The language makes a
// function's static just once even when threads race for it, and callers get it as const, so it
// can be shared.
const __KXImageFormatOptions& defaults()
{
    static const KXImageFormatOptionsPtr options = KXImageFormatOptionsCreate();
    return *options;
}

const __KXImageFormatOptions& optionsOr(const __KXImageFormatOptions* options)
{
    return options ? *options : defaults();
}

// Without a progress object nothing can be cancelled.
bool cancelled(__KXProgress* progress)
{
    return progress && KXProgressGetCancel(progress);
}

// Reads a file into memory. A missing file has its own status, because callers pass that one on
// without logging it and log the other failures.
int readWholeFile(const QString& path, QByteArray& bytes)
{
    QFile file(path);
    if (!file.exists())
        return kKXErrFileNotFound;
    KX_REQUIRE(file.open(QIODevice::ReadOnly), kKXErrRead);
    // Checked before reading, so that a huge file is refused without memory being taken for it.
    KX_REQUIRE(file.size() <= kLargestFileBytes, kKXErrUnsupported);
    bytes = file.readAll();
    // readAll has no status of its own; a result shorter than the file is how a failed read shows.
    KX_REQUIRE(bytes.size() == file.size(), kKXErrRead);
    return kKXNoError;
}

/// A file's bytes for reading: mapped where the system can map it, so that only the pages read are brought in, and
/// read whole otherwise.
class MappedFile {
public:
    // Applies the same checks as readWholeFile, then maps the file or, where that fails, reads it
    // into `mCopy`. Either way `mBytes` ends up as the one view that callers use.
    int open(const QString& path)
    {
        mFile.setFileName(path);
        if (!mFile.exists())
            return kKXErrFileNotFound;
        KX_REQUIRE(mFile.open(QIODevice::ReadOnly), kKXErrRead);
        KX_REQUIRE(mFile.size() <= kLargestFileBytes, kKXErrUnsupported);
        // An empty file has nothing to map and takes the reading path, which gives an empty span
        // and no error.
        if (uchar* mapped = mFile.size() > 0 ? mFile.map(0, mFile.size()) : nullptr) {
            mBytes = {mapped, size_t(mFile.size())};
            return kKXNoError;
        }
        mCopy = mFile.readAll();
        KX_REQUIRE(mCopy.size() == mFile.size(), kKXErrRead);
        mBytes = KXBytesOf(mCopy);
        return kKXNoError;
    }

    // The span points into the mapping or into `mCopy`, so it is good only while this object
    // lives.
    KXByteSpan bytes() const { return mBytes; }
    /// Whether the bytes are the file's pages, which the system reads again once they are let go of.
    bool mapped() const { return mCopy.isEmpty() && !mBytes.empty(); }

private:
    // Kept as a member because the mapping ends when the QFile is destroyed.
    QFile mFile;
    QByteArray mCopy; ///< Where the file can't be mapped.
    KXByteSpan mBytes;
};

// Telling formats

uint16_t read16(KXByteSpan bytes, size_t at, bool little)
{
    // There is no bounds check here: the caller makes sure that `at` + 2 lies within the bytes.
    // The bytes 01 00 give 1 in little-endian order and 256 in big-endian order.
    return little ? uint16_t(bytes[at] | bytes[at + 1] << 8) : uint16_t(bytes[at] << 8 | bytes[at + 1]);
}

uint32_t read32(KXByteSpan bytes, size_t at, bool little)
{
    // The upper half is widened to 32 bits before the shift. As a plain int, a half of 0x8000 or
    // more would be shifted into the sign bit.
    return little ? uint32_t(read16(bytes, at, true) | uint32_t(read16(bytes, at + 2, true)) << 16)
                  : uint32_t(uint32_t(read16(bytes, at, false)) << 16 | read16(bytes, at + 2, false));
}

// The length is compared first, so a signature can be looked for in a file that is shorter than
// it.
bool startsWith(KXByteSpan bytes, size_t at, std::string_view text)
{
    return bytes.size() >= at + text.size() && std::memcmp(bytes.data() + at, text.data(), text.size()) == 0;
}

/// The tags of a TIFF file's first directory that tell a RAW file from a picture.
struct TiffHints {
    bool isDNG = false;
    bool hasSubIFDs = false;
    bool reduced = false;
};

// Walks the first directory: a 2-byte count, then entries of 12 bytes each. A file that is too
// short or whose directory lies outside it gives the hints found so far, at worst none, and then
// counts as an ordinary TIFF.
TiffHints tiffHints(KXByteSpan bytes)
{
    constexpr uint16_t kNewSubfileType = 0xfe;
    constexpr uint16_t kSubIFDs = 0x14a;
    constexpr uint16_t kDNGVersion = 0xc612;
    TiffHints hints;
    if (bytes.size() < 8)
        return hints;
    const bool little = bytes[0] == 'I';
    const uint32_t offset = read32(bytes, 4, little);
    // An offset below 8 would lie in the header itself. The sum is made in 64 bits, as an offset
    // close to 4 GiB would wrap round in 32.
    if (offset < 8 || uint64_t(offset) + 2 > bytes.size())
        return hints;
    const uint16_t count = read16(bytes, offset, little);
    for (uint32_t i = 0; i < count; ++i) {
        // With the directory at 8, the entry of index 2 starts at 8 + 2 + 2 * 12 = 34.
        const uint64_t entry = uint64_t(offset) + 2 + uint64_t(i) * 12;
        // The count may promise more entries than the file holds; those that are there still tell.
        if (entry + 12 > bytes.size())
            break;
        // An entry is tag, type, count and value, with the value 8 bytes in. The subfile type is a
        // single 32-bit number, so it stands in the entry itself, and its lowest bit marks a
        // reduced picture.
        const uint16_t tag = read16(bytes, size_t(entry), little);
        if (tag == kDNGVersion)
            hints.isDNG = true;
        else if (tag == kSubIFDs)
            hints.hasSubIFDs = true;
        else if (tag == kNewSubfileType)
            hints.reduced = (read32(bytes, size_t(entry) + 8, little) & 1) != 0;
    }
    return hints;
}

// Matches signatures, the plain TIFF one last: many RAW files share TIFF's header, and have to be
// told from a picture by what follows it. Nothing here looks at the file's name.
KXImageFormatType typeOf(KXByteSpan bytes)
{
    if (startsWith(bytes, 0, "\xff\xd8\xff"))
        return kKXImageFormatJPEG;
    if (startsWith(bytes, 0, "\x89PNG\r\n\x1a\n"))
        return kKXImageFormatPNG;
    if (startsWith(bytes, 0, "RIFF") && startsWith(bytes, 8, "WEBP"))
        return kKXImageFormatWebP;
    // Either a bare codestream or the boxed container. The length is given for a signature with
    // zero bytes, since a string_view made from a plain literal ends at the first of them.
    if (startsWith(bytes, 0, "\xff\x0a")
        || startsWith(bytes, 0, std::string_view("\0\0\0\x0cJXL \x0d\x0a\x87\x0a", 12)))
        return kKXImageFormatJXL;
    // Files of this family open with a box size, then "ftyp", then the major brand at byte 8. The
    // list of compatible brands that follows isn't looked at. AVIF shares the HEIC type and so its
    // decoder.
    if (startsWith(bytes, 4, "ftyp") && bytes.size() >= 12) {
        static constexpr std::string_view kHeifBrands[]
            = {"heic", "heix", "hevc", "hevx", "heim", "heis", "mif1", "msf1", "avif"};
        for (const std::string_view brand : kHeifBrands)
            if (startsWith(bytes, 8, brand))
                return kKXImageFormatHEIC;
        if (startsWith(bytes, 8, "crx "))
            return kKXImageFormatRAW;
    }
    // Byte 5 is the low byte of the big-endian version number: 2 is the large document format, and
    // anything else is taken as PSD.
    if (startsWith(bytes, 0, "8BPS") && bytes.size() >= 6)
        return bytes[5] == 2 ? kKXImageFormatPSB : kKXImageFormatPSD;
    // RAW signatures that differ from TIFF's, some of them just in the number after the byte
    // order, so the TIFF test below would miss them.
    if (startsWith(bytes, 0, "IIRO") || startsWith(bytes, 0, "IIRS") || startsWith(bytes, 0, "MMOR")
        || startsWith(bytes, 0, "IIU\0") || startsWith(bytes, 0, "FUJIFILMCCD-RAW")
        || startsWith(bytes, 0, std::string_view("\0MRM", 4)))
        return kKXImageFormatRAW;
    // A TIFF header. What follows separates a RAW file by its marker at byte 8, a DNG by its
    // version tag, a RAW file by its directory's shape, and last a picture.
    if (startsWith(bytes, 0, "II*\0") || startsWith(bytes, 0, std::string_view("MM\0*", 4))) {
        if (startsWith(bytes, 8, "CR\x02"))
            return kKXImageFormatRAW;
        const TiffHints hints = tiffHints(bytes);
        if (hints.isDNG)
            return kKXImageFormatDNG;
        // Most cameras' RAW files open with a reduced preview whose full-size sensor data lies in a sub-directory.
        if (hints.reduced && hints.hasSubIFDs)
            return kKXImageFormatRAW;
        return kKXImageFormatTIFF;
    }
    return kKXImageFormatUnknown;
}

bool isRawType(KXImageFormatType type)
{
    return type == kKXImageFormatRAW || type == kKXImageFormatDNG;
}

/// The content decides; the name settles a TIFF that is a camera's RAW file or a single-photo document.
KXImageFormatType typeOf(KXByteSpan bytes, const QString& path)
{
    // A name can change the answer in one case only, that of a TIFF: a JPEG with a RAW extension
    // stays a JPEG. The RAW extensions include dng, so a TIFF of that name without the DNG version
    // tag counts as RAW.
    const KXImageFormatType type = typeOf(bytes);
    if (type == kKXImageFormatTIFF && !path.isEmpty()) {
        const CFURLPtr url = CFURL::fromPath(path);
        if (KXImageFormatIsRawFile(url))
            return kKXImageFormatRAW;
        if (KXImageFormatGetTypeFromName(url->string()) == kKXImageFormatKXPhoto)
            return kKXImageFormatKXPhoto;
    }
    // The last resort is to ask the RAW reader, which may know files that none of the signatures
    // cover. Very short data isn't put to it.
    if (type == kKXImageFormatUnknown && bytes.size() > 16 && KXRawIsRecognised(bytes))
        return kKXImageFormatRAW;
    return type;
}

// RAW and DNG have no case here and give kKXErrUnsupported, so callers branch on isRawType first.
// A single-photo document is decoded as the TIFF that it is.
int decode(KXImageFormatType type, KXByteSpan bytes, const KXDecodeRequest& request, KXDecodedFile& decoded)
{
    switch (type) {
    case kKXImageFormatJPEG: return KXDecodeJPEG(bytes, request, decoded);
    case kKXImageFormatPNG: return KXDecodePNG(bytes, request, decoded);
    case kKXImageFormatTIFF:
    case kKXImageFormatKXPhoto: return KXDecodeTIFF(bytes, request, decoded);
    case kKXImageFormatWebP: return KXDecodeWebP(bytes, request, decoded);
    case kKXImageFormatHEIC: return KXDecodeHEIC(bytes, request, decoded);
    case kKXImageFormatJXL: return KXDecodeJXL(bytes, request, decoded);
    case kKXImageFormatPSD:
    case kKXImageFormatPSB: return KXDecodePSD(bytes, request, decoded);
    default: return kKXErrUnsupported;
    }
}

// Pictures

/// A copy of an RGB picture, for a grey one: a document is RGB.
int toRGB(KXImagePtr& image)
{
    // A picture that is RGB already is left as it is, without a copy.
    if (image->colorPlanes() >= 3)
        return kKXNoError;
    KXImagePtr rgb;
    KX_TRY(KXImageCreateConverted(image, image->depth(), image->hasAlpha() ? 4 : 3, rgb.out()));
    image = std::move(rgb);
    return kKXNoError;
}

/// A grey picture made RGB through its grey profile, so that its tones look as they did: the document's profile is
/// sRGB.
int greyToSRGB(KXImagePtr& image, const QByteArray& icc)
{
    // Without a usable grey profile, for a picture that isn't grey, or for 32-bit samples, which
    // the formats below don't cover, the plain conversion serves. For an RGB picture that
    // conversion does nothing.
    const KXIccProfile::Ptr grey = KXIccProfile::parse(KXBytesOf(icc));
    if (!grey || grey->colorSpace() != kKXColorSpaceTypeGray || image->colorPlanes() != 1 || image->depth() == 32)
        return toRGB(image);
    KXImagePtr rgb;
    // This gives a target with the right bounds, depth and planes; the transform below then
    // overwrites its colours.
    KX_TRY(KXImageCreateConverted(image, image->depth(), image->hasAlpha() ? 4 : 3, rgb.out()));
    const KXLcmsProfile from = grey->open();
    const KXLcmsProfile to = KXIccProfile::standard(kKXColorProfileSRGB)->open();
    const bool deep = image->depth() == 16;
    // Describes one grey pixel to lcms. At 16 bits with alpha it is one colour channel and one
    // extra channel of 2 bytes each, so 4 bytes a pixel.
    const cmsUInt32Number input
        = COLORSPACE_SH(PT_GRAY) | CHANNELS_SH(1) | BYTES_SH(deep ? 2 : 1) | EXTRA_SH(image->hasAlpha() ? 1 : 0);
    const cmsUInt32Number output
        = image->hasAlpha() ? (deep ? TYPE_RGBA_16 : TYPE_RGBA_8) : (deep ? TYPE_RGB_16 : TYPE_RGB_8);
    // lcms passes over extra channels unless it is told to copy them, hence the flag when there is
    // alpha.
    const KXLcmsTransform transform(cmsCreateTransform(from.get(), input, to.get(), output, INTENT_PERCEPTUAL,
                                                       image->hasAlpha() ? cmsFLAGS_COPY_ALPHA : 0));
    if (!transform)
        return toRGB(image);
    // Rows are addressed in the picture's own coordinates, so the loop starts at the top of its
    // bounds and not at 0.
    for (int y = image->bounds().y; y < image->bounds().y + image->height(); ++y)
        cmsDoTransform(transform.get(), image->row(y), rgb->row(y), cmsUInt32Number(image->width()));
    image = std::move(rgb);
    return kKXNoError;
}

// Turns the pixels upright. A normal or invalid orientation keeps the same image without a copy. A
// turned one is moved back to the origin, where the document's bounds start.
int orient(KXImagePtr& image, KXMetaDataOrientation orientation)
{
    if (!KXMetaDataOrientationIsValid(orientation) || orientation == kKXMetaDataOrientationNormal)
        return kKXNoError;
    KXImagePtr turned;
    KX_TRY(KXImageCreateOrientedImage(image, orientation, turned.out()));
    turned->setOrigin({0, 0});
    image = std::move(turned);
    return kKXNoError;
}

/// The largest size of `size`'s proportions that fits `box`, never larger than `size`.
_KXSize fitted(_KXSize size, _KXSize box)
{
    // One scale serves both sides, and 1.0 among the candidates is what prevents enlarging. A side
    // never falls to 0: 10000 x 20 in a box of 160 x 120 has a scale of 0.016, and its height of
    // 0.32 becomes 1.
    if (size.width <= 0 || size.height <= 0 || box.width <= 0 || box.height <= 0)
        return {};
    const double scale = std::min({1.0, double(box.width) / size.width, double(box.height) / size.height});
    return {std::max(1, int(size.width * scale)), std::max(1, int(size.height * scale))};
}

/// The box of a thumbnail, turned to the picture's way up.
_KXSize thumbnailBox(_KXSize picture, _KXSize box)
{
    // A picture of 3000 x 4000 turns the box of 160 x 120 into 120 x 160. A square counts as
    // landscape.
    const bool portrait = picture.height > picture.width;
    const bool boxPortrait = box.height > box.width;
    return portrait == boxPortrait ? box : _KXSize {box.height, box.width};
}

// Picks the document's profile: the embedded one if it is valid and RGB, else Adobe RGB if the
// metadata names it, else sRGB. An embedded grey profile is passed over because greyToSRGB uses it
// up when it converts the pixels. The metadata has to be read before this is called.
KXColorProfilePtr profileOf(const KXDecodedFile& decoded, const __KXMetaData* metadata)
{
    if (!decoded.icc.isEmpty()) {
        KXColorProfilePtr profile = KXColorProfileCreateWithICCData(KXBytesOf(decoded.icc));
        if (profile && KXColorProfileIsValid(profile)
            && KXColorProfileGetColorSpaceType(profile) == kKXColorSpaceTypeRGB)
            return profile;
    }
    KXColorProfileStandardProfile named = kKXColorProfileNone;
    if (KXMetaDataGetColorSpace(metadata, &named) && named == kKXColorProfileAdobeRGB)
        return KXColorProfileCreateStandard(kKXColorProfileAdobeRGB);
    return KXColorProfileCreateStandard(kKXColorProfileSRGB);
}

/// What the pixels themselves say, which every record has.
void setPictureFacts(__KXMetaData* metadata, _KXSize stored, int depth, int planes, const __KXColorProfile* profile)
{
    // `stored` is the size before any turning; the orientation is recorded separately. A profile
    // that matches no standard one leaves the record's colour space as it was.
    KXMetaDataSetDimensions(metadata, stored);
    KXMetaDataSetBitsPerSample(metadata, depth);
    KXMetaDataSetSamplesPerPixel(metadata, planes);
    const KXColorProfileStandardProfile standard = KXColorProfileGetStandard(profile);
    if (standard != kKXColorProfileNone)
        KXMetaDataSetColorSpace(metadata, standard);
}

// Adds the XMP file that lies beside the picture, if there is one. It returns no status: a missing
// or unreadable sidecar doesn't stop the picture from opening. Pictures from a stream have no path
// and so no sidecar.
void readSidecar(const QString& path, const __KXImageFormatOptions& options, int previewFlags, __KXMetaData* metadata)
{
    if (path.isEmpty() || (previewFlags & kKXImageFormatIgnoreXMPSidecar) || options.noMetaData)
        return;
    const CFURLPtr image = CFURL::fromPath(path);
    CFURLRef made = nullptr;
    if (!image || KXFileMgrCreateSidecarPathForImage(image, &made) != kKXNoError || !made)
        return;
    // The path was created for this caller, so it is adopted to be released again.
    const CFURLPtr sidecar = KXAdoptC(made);
    bool found = false;
    KXMetaDataReadXMPSidecar(metadata, sidecar, &found);
}

/// Everything a file gave, before it becomes a document.
struct Picture {
    KXImageFormatType type = kKXImageFormatUnknown;
    KXImagePtr image; ///< Upright and RGB.
    // Set even when no pixels were decoded, so that a document can be made from the header alone.
    _KXSize uprightSize;
    KXColorProfilePtr profile;
    KXMetaDataPtr metadata = KXMetaDataCreate();
    // While the unit is none, neither the format nor the metadata has named a density, and the
    // default densities below stand.
    KXDensityUnits densityUnit = kKXDensityUnitsNone;
    double densityX = __KXDoc::kDefaultDensity;
    double densityY = __KXDoc::kDefaultDensity;
    int fileDepth = 8;
    bool partial = false;
    QString damage;
    bool kxPhoto = false;
    KXDocPhotoSettingsPtr photoSettings;
    std::vector<KXDecodedLayer> layers; ///< Of a layered file, on its stored canvas.
};

// The mark in the metadata outweighs the type found so far: a file named .tif that carries it
// becomes a single-photo document. Without the mark, the file's name can still make it one, but
// then no settings are read. This must run before dropMetadata, which throws the mark away.
void readSinglePhoto(Picture& picture)
{
    const std::optional<QString> marked = KXMetaDataGetOwnProperty(picture.metadata, kSinglePhotoProperty);
    if (!marked || marked->compare(QLatin1String("True"), Qt::CaseInsensitive) != 0) {
        picture.kxPhoto = picture.type == kKXImageFormatKXPhoto;
        return;
    }
    picture.kxPhoto = true;
    picture.type = kKXImageFormatKXPhoto;
    if (const std::optional<QString> settings = KXMetaDataGetOwnProperty(picture.metadata, kPhotoSettingsProperty)) {
        picture.photoSettings = KXAdoptC(new __KXDocPhotoSettings());
        picture.photoSettings->data = CFData::make(QByteArray::fromBase64(settings->toLatin1()));
    }
}

/// The orientation to apply: the options' when they give one, else the record's.
KXMetaDataOrientation orientationFor(const __KXImageFormatOptions& options, const __KXMetaData* metadata)
{
    // openPicture asks twice, with the default options for the file's own orientation and with the
    // caller's for the wanted one. Without a valid value in either place the picture counts as
    // upright.
    if (KXMetaDataOrientationIsValid(options.orientation))
        return options.orientation;
    KXMetaDataOrientation orientation = kKXMetaDataOrientationNormal;
    if (KXMetaDataGetOrientation(metadata, &orientation) && KXMetaDataOrientationIsValid(orientation))
        return orientation;
    return kKXMetaDataOrientationNormal;
}

/// Reduces a record to what the pixels tell, for options that want no metadata.
void dropMetadata(Picture& picture, _KXSize stored, int planes)
{
    // Profile, density, orientation and single-photo mark all come from the record, so this is
    // called once they have been taken from it.
    picture.metadata = KXMetaDataCreate();
    setPictureFacts(picture.metadata, stored, picture.fileDepth, planes, picture.profile);
}

// Decodes a picture and gathers what a document needs of it. The steps depend on each other:
// metadata and sidecar come first, then the profile, single-photo mark, density and orientation
// that are read from them, and the pixels are converted and turned last. With `pixels` false
// everything but the image and the layers is filled in.
int openPicture(KXByteSpan bytes, KXImageFormatType type, const QString& path, const __KXImageFormatOptions& options,
                int previewFlags, bool pixels, _KXSize atLeast, Picture& picture)
{
    KXDecodedFile decoded;
    KXDecodeRequest request;
    request.pixels = pixels;
    // Lets a decoder stop at a smaller scale that still covers this size. Callers that want the
    // full picture pass an empty size.
    request.atLeast = atLeast;
    request.normalizeMasks = options.normalizePSDLayerMasks;
    KX_TRY(decode(type, bytes, request, decoded));
    picture.type = type;
    picture.fileDepth = decoded.fileDepth;
    picture.partial = decoded.partial;
    picture.damage = decoded.damage;
    // A density named by the format itself wins; the EXIF resolution is looked at further down
    // only where there was none.
    if (decoded.densityUnit != kKXDensityUnitsNone) {
        picture.densityUnit = decoded.densityUnit;
        picture.densityX = decoded.densityX;
        picture.densityY = decoded.densityY;
    }
    // The decoders of the container formats find the blocks themselves; Exiv2 would take HEIC for a video.
    if (type == kKXImageFormatHEIC || type == kKXImageFormatWebP || type == kKXImageFormatJXL)
        KX_TRY(KXMetaDataReadBlocks(decoded.exif, decoded.xmp, picture.metadata));
    else
        KX_TRY(KXMetaDataReadFile(bytes, decoded.exif, decoded.xmp, picture.metadata));
    // Has to come before the next two lines, since both read the record that the sidecar may have
    // added to.
    readSidecar(path, options, previewFlags, picture.metadata);
    picture.profile = profileOf(decoded, picture.metadata);
    readSinglePhoto(picture);
    // Where the format itself names no density, the EXIF resolution does.
    KXDensityUnits unit = kKXDensityUnitsNone;
    KXRational x;
    KXRational y;
    // A unit alone isn't enough: both resolutions must be above zero, or the default density
    // stays.
    if (picture.densityUnit == kKXDensityUnitsNone && KXMetaDataGetResolutionUnits(picture.metadata, &unit)
        && unit != kKXDensityUnitsNone && KXMetaDataGetResolution(picture.metadata, &x, &y)
        && KXUtilsRationalToFloat(x) > 0 && KXUtilsRationalToFloat(y) > 0) {
        picture.densityUnit = unit;
        picture.densityX = KXUtilsRationalToFloat(x);
        picture.densityY = KXUtilsRationalToFloat(y);
    }

    const KXMetaDataOrientation fileOrientation = orientationFor(defaults(), picture.metadata);
    // Where the options ask for no orientation, this equals the file's own. For pixels that the
    // decoder has turned, the inverse of the one combined with the other then gives normal, and
    // they aren't turned a second time.
    const KXMetaDataOrientation wanted = orientationFor(options, picture.metadata);
    // A decoder that turned the pixels already has done the file's orientation.
    const KXMetaDataOrientation still
        = decoded.upright ? KXMetaDataOrientationCombine(KXMetaDataOrientationInvert(fileOrientation), wanted) : wanted;
    // Turned pixels come with a turned size, and turning it again by the same orientation gives
    // back the stored one. A file of 4000 x 3000 that needs a quarter turn decodes to 3000 x 4000,
    // and `stored` is 4000 x 3000 again.
    const _KXSize stored = decoded.upright ? KXMetaDataOrientSize(fileOrientation, decoded.size) : decoded.size;
    picture.uprightSize = KXMetaDataOrientSize(wanted, stored);

    // Without pixels there is nothing to count, and the document will be RGB, so three planes are
    // recorded.
    const int planes = decoded.image ? decoded.image->planes() : 3;
    if (options.noMetaData)
        dropMetadata(picture, stored, planes);
    else
        setPictureFacts(picture.metadata, stored, decoded.fileDepth, planes, picture.profile);
    // Set after the branch above, because dropMetadata starts a new record and would lose both
    // values.
    KXMetaDataSetCameraOrientation(picture.metadata, fileOrientation);
    KXMetaDataSetOrientation(picture.metadata, wanted);

    if (!decoded.image)
        return kKXNoError;
    KXImagePtr image = std::move(decoded.image);
    // The conversion needs the grey samples together with the file's own profile, which profileOf
    // didn't accept for the document.
    KX_TRY(greyToSRGB(image, decoded.icc));
    // Only the merged image is turned. The layers are handed on as they lie on the stored canvas.
    KX_TRY(orient(image, still));
    picture.image = std::move(image);
    picture.layers = std::move(decoded.layers);
    return kKXNoError;
}

/// Widens the picture or gives it alpha, as the options ask.
int applyLoadOptions(const __KXImageFormatOptions& options, KXImagePtr& image)
{
    // Depth and planes only go up: 8 bits become 16, while 16 and 32 stay. Alpha adds one plane,
    // so RGB goes from 3 to 4.
    const int depth = options.load16Bit && image->depth() < 16 ? 16 : image->depth();
    const int planes = options.addTransparency && !image->hasAlpha() ? image->planes() + 1 : image->planes();
    if (depth == image->depth() && planes == image->planes())
        return kKXNoError;
    KXImagePtr converted;
    KX_TRY(KXImageCreateConverted(image, depth, planes, converted.out()));
    image = std::move(converted);
    return kKXNoError;
}

// Turns the box to the picture's way up and lets the public function do the scaling.
int makeThumbnail(const __KXImage* image, _KXSize box, KXImagePtr& thumbnail)
{
    const _KXSize fit = thumbnailBox({image->width(), image->height()}, box);
    return KXImageFormatCreateThumbnailFromImage(image, fit.width, fit.height, thumbnail.out());
}

// Makes a document without layers or images, which the callers add. It carries over the facts of
// the picture, so these have to be final by now. Without a path the document has no path and no
// name.
KXDocPtr makeDoc(const Picture& picture, const QString& path)
{
    const _KXRect bounds {0, 0, picture.uprightSize.width, picture.uprightSize.height};
    // Without an image the depth comes from the file's and is brought to one of two values: 8 or
    // less gives 8, and 12 or 32 gives 16.
    const int depth = picture.image ? picture.image->depth() : std::min(picture.fileDepth > 8 ? 16 : 8, 16);
    const int planes = picture.image ? picture.image->planes() : 3;
    KXDocPtr doc = KXDocCreateWithParams(bounds, kKXColorSpaceTypeRGB, depth, planes, picture.densityUnit,
                                         picture.densityX, picture.densityY);
    if (!doc)
        return nullptr;
    doc->format = picture.type;
    doc->kxPhoto = picture.kxPhoto;
    doc->photoSettings = picture.photoSettings;
    doc->status = picture.partial ? kKXDocStatusPartiallyLoaded : kKXDocStatusComplete;
    doc->damage = picture.damage;
    doc->colorProfile = picture.profile;
    doc->metadata = picture.metadata;
    if (!path.isEmpty()) {
        doc->path = CFURL::fromPath(path);
        doc->name = CFString::make(QFileInfo(path).fileName());
    }
    return doc;
}

// RAW files

using LensOverride = std::atomic<KXLensDataOverrideCB>;
// Atomic, so that the callback can be replaced while a RAW file is opening on another thread.
LensOverride sLensOverride {nullptr};

/// Gives the RAW data the lens that the user chose for this camera and lens, if any.
void applyLensOverride(IKXRawlixData* data, const __KXMetaData* metadata)
{
    // Loaded once, so that the callback tested for null is the one that gets called, even if it is
    // replaced in between.
    const KXLensDataOverrideCB callback = sLensOverride.load();
    if (!callback)
        return;
    const CFStringPtr make = KXMetaDataGetLensMakeCopy(metadata);
    const CFStringPtr model = KXMetaDataGetLensModelCopy(metadata);
    if (!make || !model)
        return;
    CFStringRef lensMaker = nullptr;
    CFStringRef lensModel = nullptr;
    float amounts[6] = {};
    const bool chosen = callback(make, model, lensMaker, lensModel, &amounts[0], &amounts[1], &amounts[2], &amounts[3],
                                 &amounts[4], &amounts[5]);
    // Both names are adopted before the answer is looked at, so that they are released even when
    // the callback gave names but returned false.
    const CFStringPtr chosenMaker = KXAdoptC(lensMaker);
    const CFStringPtr chosenModel = KXAdoptC(lensModel);
    // A lens needs both its maker and its model; with just one of them the RAW data keeps the lens
    // it had.
    if (!chosen || !chosenMaker || !chosenModel)
        return;
    const CFStringPtr cameraMake = KXMetaDataGetMakeCopy(metadata);
    const CFStringPtr cameraModel = KXMetaDataGetModelCopy(metadata);
    _KXRawlixLensData lens;
    lens.cameraMaker = cameraMake;
    lens.cameraModel = cameraModel;
    lens.lensMaker = chosenMaker;
    lens.lensModel = chosenModel;
    // What the record doesn't hold leaves the structure's own starting value in place.
    KXMetaDataGetAperture(metadata, &lens.aperture);
    KXRational focal;
    if (KXMetaDataGetFocalLength(metadata, &focal))
        lens.focalLength = KXUtilsRationalToFloat(focal);
    KXMetaDataGet35mmFocalLengthEquivalent(metadata, &lens.focalLengthIn35mm);
    KXMetaDataGet35mmScaleFactor(metadata, &lens.scaleFactor35mm);
    KXRawlixSetLensData3(data, lens, true);
}

struct RawPicture {
    // The RAW file's facts. Its image stays null until a picture has been developed.
    Picture picture;
    KXImagePtr preview; ///< Upright.
    KXSharedPtrCpp<IKXRawlixData> rawData;
};

// The counterpart of openPicture for RAW files: reads size, camera, metadata and orientation
// without developing any pixels. The others that take a RawPicture expect this to have run,
// because they find the wanted orientation in its record.
int openRawFacts(KXByteSpan bytes, KXImageFormatType type, const QString& path, const __KXImageFormatOptions& options,
                 int previewFlags, RawPicture& raw)
{
    KXRawFacts facts;
    KX_TRY(KXRawReadFacts(bytes, facts));
    Picture& picture = raw.picture;
    picture.type = type;
    // RAW files are presented as 16 bits deep, whatever the sensor's own depth.
    picture.fileDepth = 16;
    KX_TRY(KXMetaDataReadFile(bytes, {}, {}, picture.metadata));
    readSidecar(path, options, previewFlags, picture.metadata);
    picture.profile = KXColorProfileCreateStandard(kKXColorProfileSRGB);
    if (options.noMetaData)
        dropMetadata(picture, facts.size, 3);
    else
        setPictureFacts(picture.metadata, facts.size, 16, 3, picture.profile);
    // The camera's name in the metadata comes first, and the RAW reader's fills the gap. This runs
    // after the record may have been emptied, so a document without metadata still knows its
    // camera.
    if (!KXMetaDataGetMakeCopy(picture.metadata) && !facts.make.isEmpty())
        KXMetaDataSetMake(picture.metadata, CFString::make(facts.make).get());
    if (!KXMetaDataGetModelCopy(picture.metadata) && !facts.model.isEmpty())
        KXMetaDataSetModel(picture.metadata, CFString::make(facts.model).get());
    // Here the file's own orientation comes from the RAW reader and not from the metadata, unlike
    // in openPicture.
    const KXMetaDataOrientation wanted
        = KXMetaDataOrientationIsValid(options.orientation) ? options.orientation : facts.orientation;
    KXMetaDataSetCameraOrientation(picture.metadata, facts.orientation);
    // This is how the orientation reaches the pixels: orientationOf reads it back when a preview
    // or a developed picture is turned.
    KXMetaDataSetOrientation(picture.metadata, wanted);
    picture.uprightSize = KXMetaDataOrientSize(wanted, facts.size);
    return kKXNoError;
}

KXMetaDataOrientation orientationOf(const Picture& picture)
{
    // Reads what openRawFacts stored, and gives normal for a record without an orientation.
    KXMetaDataOrientation orientation = kKXMetaDataOrientationNormal;
    KXMetaDataGetOrientation(picture.metadata, &orientation);
    return orientation;
}

int developRaw(KXByteSpan bytes, bool halfSize, __KXProgress* progress, RawPicture& raw, KXImagePtr& image)
{
    // The developed pixels still lie as the sensor stored them, so they are turned afterwards.
    KX_TRY(KXRawDevelopFile(bytes, halfSize, progress, image));
    return orient(image, orientationOf(raw.picture));
}

/// The picture that the RAW library develops of the file at its default settings, upright, in sRGB at 16 bits: the
/// photo as it develops, which a preview of it shows. Without a path to decode from, the unpacking library develops it.
int developAsItDevelops(KXByteSpan bytes, const QString& path, const __KXImageFormatOptions& options, bool halfSize,
                        __KXProgress* progress, RawPicture& raw, KXImagePtr& image)
{
    if (path.isEmpty())
        return developRaw(bytes, halfSize, progress, raw, image);
    KXSharedPtrCpp<IKXRawlixData> data;
    // The RAW library opens the file by its path and doesn't use `bytes`, which is why a path is
    // needed.
    KX_TRY(KXRawlixDecodeForGPU(CFURL::fromPath(path).get(), data.out(), progress, options.calibration.get()));
    KXImagePtr working;
    KX_TRY(KXRawlixDevelop(data, progress, working.out()));
    // Drops the decoded sensor data before turning and converting, so that it isn't held in memory
    // beside two full pictures.
    data = nullptr;
    KX_TRY(orient(working, orientationOf(raw.picture)));
    // The development's working space is ProPhoto with a gamma of 2.2; the preview's pixels are sRGB, as its
    // document says.
    KXImagePtr sRGB = KXImageMake(working->bounds(), 16, 3);
    KX_REQUIRE(sRGB, kKXErrMemory);
    const KXColorProfilePtr from = KXColorProfileCreateStandard(kKXColorProfileProPhoto22);
    const KXColorProfilePtr to = KXColorProfileCreateStandard(kKXColorProfileSRGB);
    // The target was made with the bounds that the picture has after turning, so one rectangle
    // fits both. Turning after this point would break that.
    KX_TRY(KXColorProfileConvertProfile2(from.get(), to.get(), working.get(), sRGB.get(), working->bounds(),
                                         options.threadCount, kKXRenderingIntentRelativeColorimetric, progress));
    image = std::move(sRGB);
    return kKXNoError;
}

// Reads the picture embedded in the file. Having none that serves is an ordinary outcome, so the
// status is returned as it is. `raw.preview` is set only once the preview is RGB and upright, so a
// caller may test it in place of the status.
int readRawPreview(KXByteSpan bytes, RawPicture& raw)
{
    KXImagePtr preview;
    const int status = KXRawReadPreview(bytes, preview);
    if (status != kKXNoError)
        return status;
    KX_TRY(toRGB(preview));
    KX_TRY(orient(preview, orientationOf(raw.picture)));
    raw.preview = std::move(preview);
    return kKXNoError;
}

// Opens a RAW file in one of three ways: as sensor data for the GPU without any pixels, developed
// by the RAW library into its working space, or developed by the unpacking library from the bytes.
// The first two need a path and refuse a stream.
int openRawDoc(KXByteSpan bytes, KXImageFormatType type, const QString& path, const __KXImageFormatOptions& options,
               __KXProgress* progress, KXDocPtr& doc)
{
    RawPicture raw;
    KX_TRY(openRawFacts(bytes, type, path, options, 0, raw));
    // The document and its one layer share the same RAW data and hold no image. The function
    // returns here, so load options and thumbnail don't apply to this way of opening.
    if (options.loadGPUData) {
        KX_REQUIRE(!path.isEmpty(), kKXErrBadParam);
        const CFURLPtr url = CFURL::fromPath(path);
        KXSharedPtrCpp<IKXRawlixData> data;
        KX_TRY(KXRawlixDecodeForGPU(url, data.out(), progress, options.calibration.get()));
        // The user's choice of lens has to be in the data before the document takes it over.
        applyLensOverride(data, raw.picture.metadata);
        doc = makeDoc(raw.picture, path);
        KX_REQUIRE(doc, kKXErrMemory);
        doc->depth = 16;
        doc->rawData = KXDocRawDataCreate(data);
        KXLayerPtr layer = KXLayerCreateWithParams(doc->name, kKXColorSpaceTypeRGB, 16, doc->bounds, false);
        layer->rawData = doc->rawData;
        doc->layers.push_back(std::move(layer));
        return kKXNoError;
    }
    KXImagePtr image;
    if (options.implementation == kKXImageFormatImplementationRawlix) {
        // The RAW library develops with its own defaults, into the working space.
        KX_REQUIRE(!path.isEmpty(), kKXErrBadParam);
        KXSharedPtrCpp<IKXRawlixData> data;
        KX_TRY(KXRawlixDecodeForGPU(CFURL::fromPath(path).get(), data.out(), progress, options.calibration.get()));
        KX_TRY(KXRawlixDevelop(data, progress, image.out()));
        KX_TRY(orient(image, orientationOf(raw.picture)));
        // The pixels stay in the library's working space, so profile and record must name it in
        // place of the sRGB that openRawFacts set. Otherwise the colours would be read wrongly.
        raw.picture.profile = KXColorProfileCreateStandard(kKXColorProfileProPhoto22);
        KXMetaDataSetColorSpace(raw.picture.metadata, kKXColorProfileProPhoto22);
    } else {
        KX_TRY(developRaw(bytes, false, progress, raw, image));
    }
    // Done before makeDoc, which takes the document's depth and planes from the image.
    KX_TRY(applyLoadOptions(options, image));
    raw.picture.image = image;
    // The developed picture may differ in size from what the header said; the document's bounds
    // follow the pixels.
    raw.picture.uprightSize = {image->width(), image->height()};
    doc = makeDoc(raw.picture, path);
    KX_REQUIRE(doc, kKXErrMemory);
    doc->layers.push_back(
        KXLayerCreateWithParams(doc->name, kKXColorSpaceTypeRGB, image->depth(), doc->bounds, image->hasAlpha()));
    KXLayerSetImage(doc->layers.back(), image);
    // The embedded preview is the cheaper source, and the developed picture stands in for it. The
    // results aren't checked: a RAW document opens even if its thumbnail couldn't be made.
    if (!options.skipThumbnail) {
        if (readRawPreview(bytes, raw) == kKXNoError)
            makeThumbnail(raw.preview, kThumbnailSize, doc->thumbnail);
        else
            makeThumbnail(image, kThumbnailSize, doc->thumbnail);
    }
    return kKXNoError;
}

/// The previews of a RAW file, from its embedded picture where it has one that serves.
int rawPreviews(KXByteSpan bytes, KXImageFormatType type, const QString& path, const __KXImageFormatOptions& options,
                int flags, _KXSize previewSize, __KXProgress* progress, KXDocPtr& doc)
{
    // The document is made from the header's facts first, and each flag then adds one image to it.
    // With kKXImageFormatNoImages this is the whole result.
    RawPicture raw;
    KX_TRY(openRawFacts(bytes, type, path, options, flags, raw));
    doc = makeDoc(raw.picture, path);
    KX_REQUIRE(doc, kKXErrMemory);
    if (flags & kKXImageFormatNoImages)
        return kKXNoError;

    // The status isn't needed: `raw.preview` stays null when there is no embedded picture, and
    // each use below tests for that.
    readRawPreview(bytes, raw);
    KXImagePtr developed;
    // Develops the file at most once, however many images need it. The first call settles the size
    // and later ones get the same picture, so the composite, which must be full size, is asked for
    // before the preview and the thumbnail.
    const auto develop = [&](bool halfSize) -> int {
        if (!developed)
            KX_TRY(developAsItDevelops(bytes, path, options, halfSize, progress, raw, developed));
        return kKXNoError;
    };
    // Without an embedded picture, this flag leaves the preview and the thumbnail out and spares
    // the development. It doesn't hold back a composite or a composite preview that was asked for
    // by its own flag.
    const bool embeddedOnly = flags & kKXImageFormatEmbeddedPreviewOnly;
    if (flags & kKXImageFormatGetComposite) {
        KX_TRY(develop(false));
        doc->composite = developed;
    }
    if ((flags & kKXImageFormatExtractFullSizePreview) && raw.preview)
        doc->fullSizePreview = raw.preview;
    if (flags & kKXImageFormatBySize) {
        const __KXImage* source = raw.preview;
        if ((flags & kKXImageFormatCompositePreview) || (!source && !embeddedOnly)) {
            // Half size will do when it still covers the preview both ways. For 1024 x 1024 of a
            // picture of 6000 x 4000, 2048 fits within both sides and 3000 x 2000 is developed; at
            // 6000 x 2000 the height falls short and the full size is taken.
            const bool halfSize = !developed && previewSize.width * 2 <= raw.picture.uprightSize.width
                               && previewSize.height * 2 <= raw.picture.uprightSize.height;
            KX_TRY(develop(halfSize));
            source = developed;
        }
        if (source)
            KX_TRY(KXImageFormatCreateThumbnailFromImage(source, previewSize.width, previewSize.height,
                                                         doc->intermediatePreview.out()));
    }
    // Takes the embedded picture, else whatever was developed above, and develops at half size
    // just for the thumbnail only when there is neither.
    if (flags & kKXImageFormatExtractThumbnail) {
        const _KXSize box = (flags & kKXImageFormatHonorThumbnailSize) ? previewSize : kThumbnailSize;
        const __KXImage* source = raw.preview ? raw.preview.get() : developed.get();
        if (!source && !embeddedOnly) {
            KX_TRY(develop(true));
            source = developed;
        }
        if (source)
            KX_TRY(makeThumbnail(source, box, doc->thumbnail));
    }
    return kKXNoError;
}

// Opening

int openDoc(KXByteSpan bytes, const QString& path, const __KXImageFormatOptions* optionsOrNull, __KXProgress* progress,
            __KXDoc** out)
{
    // `out` stays null on every failure after this check, and gets the document, with its
    // ownership, as the last step.
    KX_REQUIRE(out, kKXErrBadParam);
    *out = nullptr;
    const __KXImageFormatOptions& options = optionsOr(optionsOrNull);
    const KXImageFormatType type = typeOf(bytes, path);
    if (type == kKXImageFormatUnknown)
        return kKXErrUnsupported;
    if (cancelled(progress))
        return kKXErrCancelled;

    KXDocPtr doc;
    // RAW files take their own way because they have to be developed; the codecs behind
    // openPicture don't handle them.
    if (isRawType(type)) {
        KX_TRY(openRawDoc(bytes, type, path, options, progress, doc));
    } else {
        Picture picture;
        KX_TRY(openPicture(bytes, type, path, options, options.previewTypes, true, {}, picture));
        if (cancelled(progress))
            return kKXErrCancelled;
        // Applied to the merged picture before makeDoc, so that the document's depth and planes
        // are those after widening.
        KX_TRY(applyLoadOptions(options, picture.image));
        doc = makeDoc(picture, path);
        KX_REQUIRE(doc, kKXErrMemory);
        // A flat file becomes a document with one layer, which holds the whole picture and carries
        // the document's name.
        if (picture.layers.empty()) {
            KXLayerPtr layer = KXLayerCreateWithParams(doc->name, kKXColorSpaceTypeRGB, picture.image->depth(),
                                                       doc->bounds, picture.image->hasAlpha());
            KXLayerSetImage(layer, picture.image);
            doc->layers.push_back(std::move(layer));
        } else {
            // A layered file: its layers, bottom first, and the merged picture as the composite.
            doc->composite = picture.image;
            for (KXDecodedLayer& decoded : picture.layers) {
                // Each layer goes through the same options as the merged picture did, so a request
                // for 16 bits or alpha reaches all the pixels of the document.
                KX_TRY(applyLoadOptions(options, decoded.image));
                KXLayerPtr layer = KXLayerCreateWithParams(CFString::make(decoded.name).get(), kKXColorSpaceTypeRGB,
                                                           decoded.image->depth(), decoded.bounds, true);
                KXLayerSetImage(layer, decoded.image);
                KXLayerSetVisible(layer, decoded.visible);
                KXLayerSetBlend(layer, decoded.blend);
                KXLayerSetOpacity(layer, decoded.opacity);
                if (decoded.mask) {
                    // The mask has bounds and a depth of its own, which need not be those of its
                    // layer.
                    KXMaskPtr mask = KXMaskCreate(decoded.maskBounds, decoded.mask->depth());
                    KX_REQUIRE(mask, kKXErrMemory);
                    KXMaskSetImage(mask, decoded.mask);
                    KXMaskSetMaskType(mask, kKXMaskTypeLayer);
                    KXLayerAddMask(layer, mask);
                }
                doc->layers.push_back(std::move(layer));
            }
        }
        // Unlike with a RAW file, a thumbnail that can't be made here fails the opening.
        if (!options.skipThumbnail)
            KX_TRY(makeThumbnail(picture.image, kThumbnailSize, doc->thumbnail));
    }
    // Asked once more after the long work. The document is released on return when the user has
    // cancelled.
    if (cancelled(progress))
        return kKXErrCancelled;
    *out = doc.detach();
    return kKXNoError;
}

// Reads a file and makes a document that holds just the images named by `flags`. There are no
// layers in it. The document itself is made even when no image is asked for, and then carries the
// size and metadata.
int openPreviews(const QString& path, const __KXImageFormatOptions& options, int flags, _KXSize previewSize,
                 __KXProgress* progress, __KXDoc** out)
{
    KX_REQUIRE(out, kKXErrBadParam);
    *out = nullptr;
    QByteArray file;
    const int status = readWholeFile(path, file);
    if (status != kKXNoError)
        return status == kKXErrFileNotFound ? status : KX_LOGGED(status);
    const KXByteSpan bytes = KXBytesOf(file);
    const KXImageFormatType type = typeOf(bytes, path);
    if (type == kKXImageFormatUnknown)
        return kKXErrUnsupported;
    // A size that isn't positive both ways is replaced as a whole, so a box of 500 x 0 becomes
    // 1024 x 1024 too.
    if (previewSize.width <= 0 || previewSize.height <= 0)
        previewSize = {1024, 1024};

    KXDocPtr doc;
    if (isRawType(type)) {
        KX_TRY(rawPreviews(bytes, type, path, options, flags, previewSize, progress, doc));
    } else {
        // When no image is wanted the decoder is asked for the header alone, which is what makes
        // reading only the metadata quick.
        const bool images = !(flags & kKXImageFormatNoImages)
                         && (flags
                             & (kKXImageFormatBySize | kKXImageFormatExtractThumbnail
                                | kKXImageFormatExtractFullSizePreview | kKXImageFormatGetComposite));
        // A full-size image or a composite needs every pixel, so no smaller size is offered to the
        // decoder. Otherwise it may decode at a reduced scale, and the preview's size goes before
        // the thumbnail's when both are asked for.
        const bool fullSize = flags & (kKXImageFormatExtractFullSizePreview | kKXImageFormatGetComposite);
        _KXSize atLeast;
        if (!fullSize)
            atLeast = (flags & kKXImageFormatBySize) ? previewSize : kThumbnailSize;
        Picture picture;
        KX_TRY(openPicture(bytes, type, path, options, flags, images, atLeast, picture));
        doc = makeDoc(picture, path);
        KX_REQUIRE(doc, kKXErrMemory);
        // One decoded picture serves all the images asked for: the full-size ones share it, and
        // the others are scaled from it.
        if (picture.image) {
            if (flags & kKXImageFormatGetComposite)
                doc->composite = picture.image;
            if (flags & kKXImageFormatExtractFullSizePreview)
                doc->fullSizePreview = picture.image;
            if (flags & kKXImageFormatBySize)
                KX_TRY(KXImageFormatCreateThumbnailFromImage(picture.image, previewSize.width, previewSize.height,
                                                             doc->intermediatePreview.out()));
            if (flags & kKXImageFormatExtractThumbnail)
                KX_TRY(makeThumbnail(picture.image,
                                     (flags & kKXImageFormatHonorThumbnailSize) ? previewSize : kThumbnailSize,
                                     doc->thumbnail));
        }
    }
    *out = doc.detach();
    return kKXNoError;
}

// Saving

/// Lays a picture with alpha over white, for a format without alpha.
int flattenOnWhite(KXImagePtr& image)
{
    if (!image->hasAlpha())
        return kKXNoError;
    KXImagePtr eight;
    // Blending is done on 8-bit samples, so deeper pictures are reduced first. The one caller, for
    // JPEG, needs 8 bits in any case.
    KX_TRY(KXImageConvertToDepth(image, 8, eight.out()));
    KXImagePtr flat;
    // The target has one plane fewer: RGBA becomes RGB, and grey with alpha becomes grey.
    KX_TRY(KXImageCreateWithParams2(eight->bounds(), 8, eight->planes() - 1,
                                    eight->planes() == 2 ? kKXColorSpaceTypeGray : kKXColorSpaceTypeRGB, 0,
                                    kKXImageDataSourceDefault, flat.out()));
    const int colors = flat->planes();
    for (int y = eight->bounds().y; y < eight->bounds().y + eight->height(); ++y) {
        const uint8_t* from = eight->row(y);
        uint8_t* to = flat->row(y);
        // The source moves on by one sample more per pixel than the target, as it carries the
        // alpha last.
        for (int x = 0; x < eight->width(); ++x, from += colors + 1, to += colors) {
            const int alpha = from[colors];
            // Each colour is mixed with white by its alpha, and the 127 makes the division round
            // to nearest. A sample of 100 at alpha 128 gives (12800 + 32385 + 127) / 255 = 177.
            // Alpha 255 keeps the sample and alpha 0 gives 255.
            for (int c = 0; c < colors; ++c)
                to[c] = uint8_t((from[c] * alpha + 255 * (255 - alpha) + 127) / 255);
        }
    }
    image = std::move(flat);
    return kKXNoError;
}

/// The picture brought to a depth and planes that the format keeps.
int prepareForFormat(const __KXImage* source, KXImageFormatType format, KXImagePtr& image)
{
    // Takes a reference, not a copy, so `image` may be the source itself. The steps below put a
    // new image in its place and don't write into it, which is what makes casting the const away
    // acceptable.
    image = KXRetainC(const_cast<__KXImage*>(source));
    int depth = image->depth();
    int planes = image->planes();
    switch (format) {
    case kKXImageFormatJPEG:
        // Flattening may change the planes, so they are read again afterwards. A picture without
        // alpha comes back unchanged and may still be 16 bits deep; the conversion at the end then
        // reduces it.
        KX_TRY(flattenOnWhite(image));
        depth = 8;
        planes = image->planes();
        break;
    case kKXImageFormatWebP:
        depth = 8;
        planes = image->hasAlpha() ? 4 : 3;
        break;
    case kKXImageFormatHEIC:
        // Whatever isn't 8 bits is written as 16, so 32-bit pictures are reduced as well. Grey
        // becomes RGB here, while PNG and JPEG XL keep the planes as they are.
        depth = depth == 8 ? 8 : 16;
        planes = image->hasAlpha() ? 4 : 3;
        break;
    case kKXImageFormatPNG:
    case kKXImageFormatJXL: depth = depth == 8 ? 8 : 16; break;
    // TIFF keeps each depth and plane count, so the picture passes through unconverted.
    case kKXImageFormatTIFF:
    case kKXImageFormatKXPhoto: break;
    case kKXImageFormatPSD:
    case kKXImageFormatPSB:
        depth = depth == 8 ? 8 : 16;
        planes = image->hasAlpha() ? 4 : 3;
        break;
    // RAW, DNG and unknown types can be read or named but not written.
    default: return kKXErrUnsupported;
    }
    if (depth == image->depth() && planes == image->planes())
        return kKXNoError;
    KXImagePtr converted;
    KX_TRY(KXImageCreateConverted(image, depth, planes, converted.out()));
    image = std::move(converted);
    return kKXNoError;
}

// Borrows everything it points to: the document or the caller's objects must stay alive until the
// save is over.
struct SaveRequest {
    const __KXColorProfile* profile = nullptr;
    const __KXMetaData* metadata = nullptr;
    KXDensityUnits densityUnit = kKXDensityUnitsNone;
    double densityX = 0;
    double densityY = 0;
    const __KXDocPhotoSettings* photoSettings = nullptr;
};

/// What a save writes besides the pixels, for pixels of `size` with `colorPlanes` that `prepareForFormat` has made.
struct EncodePlan {
    KXEncodeRequest request;
    // Null when the save carries no metadata; finishEncode then leaves the file as the encoder
    // made it.
    KXMetaDataPtr metadata;
    bool embedsItself = false; ///< The encoder writes the metadata itself.
};

// Gathers what the encoder needs besides pixels. It takes the planes of the prepared picture and
// not of the source, since these decide whether the profile fits.
int planEncode(_KXSize size, int colorPlanes, KXImageFormatType format, const __KXImageFormatOptions& options,
               const SaveRequest& save, EncodePlan& plan)
{
    KXEncodeRequest& request = plan.request;
    request.quality = options.jpegQuality;
    request.compression = options.compression;
    request.densityUnit = save.densityUnit;
    request.densityX = save.densityX;
    request.densityY = save.densityY;
    const KXColorSpaceType profileSpace = KXColorProfileGetColorSpaceType(save.profile);
    // A profile of the wrong colour space would make the file unreadable in colour terms, so it is
    // left out when, say, an RGB document's picture is written as grey.
    const bool profileFits = profileSpace == (colorPlanes >= 3 ? kKXColorSpaceTypeRGB : kKXColorSpaceTypeGray);
    if (save.profile && KXColorProfileIsValid(save.profile) && profileFits) {
        const std::span<const uint8_t> icc = KXColorProfileGetICCData(save.profile);
        request.icc = QByteArray(reinterpret_cast<const char*>(icc.data()), qsizetype(icc.size()));
    }

    KXMetaDataPtr& metadata = plan.metadata;
    if (save.metadata && !options.noMetaData) {
        // The changes below go into a copy, so saving leaves the document's own record untouched.
        KX_TRY(KXMetaDataCreateCopy(save.metadata, metadata.out()));
        // The pixels are upright, and the record describes them as they are now.
        KXMetaDataSetOrientation(metadata, kKXMetaDataOrientationNormal);
        KXMetaDataSetDimensions(metadata, size);
        const KXColorProfileStandardProfile standard = KXColorProfileGetStandard(save.profile);
        if (standard != kKXColorProfileNone)
            KXMetaDataSetColorSpace(metadata, standard);
        // The density is recorded only when it has a unit and both values are above zero;
        // otherwise the record keeps the resolution it came with.
        if (save.densityUnit != kKXDensityUnitsNone && save.densityX > 0 && save.densityY > 0) {
            KXMetaDataSetResolutionUnits(metadata, save.densityUnit);
            KXMetaDataSetResolution(metadata, KXUtilsFloatToRational(float(save.densityX)),
                                    KXUtilsFloatToRational(float(save.densityY)));
        }
    }
    if (format == kKXImageFormatKXPhoto) {
        // What makes the file a single-photo document is written even without the rest of the metadata.
        const CFDataRef settings = KXDocPhotoSettingsGetData(save.photoSettings);
        // A document without settings gets the property with an empty text, and is still marked as
        // a single photo.
        const QString encoded = settings ? QString::fromLatin1(settings->toQByteArray().toBase64()) : QString();
        metadata = KXMetaDataCopyWithOwnProperties(
            metadata ? metadata.get() : nullptr,
            {{kSinglePhotoProperty, QStringLiteral("True")}, {kPhotoSettingsProperty, encoded}});
    }
    request.threads = options.threadCount;
    // These encoders place EXIF and XMP blocks while they write, so the blocks must be ready in
    // the request. For JPEG, PNG and TIFF the record is put into the finished file by finishEncode
    // or writeWithMetadata.
    plan.embedsItself = format == kKXImageFormatWebP || format == kKXImageFormatHEIC || format == kKXImageFormatJXL
                     || format == kKXImageFormatPSD || format == kKXImageFormatPSB;
    if (metadata && plan.embedsItself)
        KX_TRY(KXMetaDataEncodeBlocks(metadata, request.exif, request.xmp));
    return kKXNoError;
}

/// Writes the metadata into the encoded file, for the formats whose encoder doesn't.
int finishEncode(const EncodePlan& plan, QByteArray& file)
{
    // A file whose encoder has embedded the metadata already is passed by, so that it isn't
    // written twice.
    if (plan.metadata && !plan.embedsItself)
        KX_TRY(KXMetaDataWriteFile(plan.metadata, file));
    return kKXNoError;
}

int encodeImage(const __KXImage* source, KXImageFormatType format, const __KXImageFormatOptions& options,
                const SaveRequest& save, QByteArray& file)
{
    KX_REQUIRE(source, kKXErrBadParam);
    KXImagePtr image;
    // An unsupported format is returned by itself here, and other failures go through KX_TRY
    // below. Callers may name any format, so this one is an ordinary answer.
    const int prepared = prepareForFormat(source, format, image);
    if (prepared == kKXErrUnsupported)
        return prepared;
    KX_TRY(prepared);

    EncodePlan plan;
    // Size and planes are those after preparation, which may have dropped the alpha or turned grey
    // into RGB.
    KX_TRY(planEncode({image->width(), image->height()}, image->colorPlanes(), format, options, save, plan));
    const KXEncodeRequest& request = plan.request;
    switch (format) {
    case kKXImageFormatJPEG: KX_TRY(KXEncodeJPEG(image, request, file)); break;
    case kKXImageFormatPNG: KX_TRY(KXEncodePNG(image, request, file)); break;
    case kKXImageFormatTIFF:
    case kKXImageFormatKXPhoto: KX_TRY(KXEncodeTIFF(image, request, file)); break;
    case kKXImageFormatWebP: KX_TRY(KXEncodeWebP(image, request, file)); break;
    case kKXImageFormatHEIC: KX_TRY(KXEncodeHEIC(image, request, file)); break;
    case kKXImageFormatJXL: KX_TRY(KXEncodeJXL(image, request, file)); break;
    case kKXImageFormatPSD:
    // The empty list of layers makes this a flat Photoshop file; encodeLayeredDoc is the way to
    // one with layers.
    case kKXImageFormatPSB: KX_TRY(KXEncodePSD(image, {}, file, request, format == kKXImageFormatPSB)); break;
    default: return kKXErrUnsupported;
    }
    return finishEncode(plan, file);
}

/// A layered document as a PSD or PSB: its composite, and each of its layers with its name, place, visibility, blend
/// mode, opacity and layer mask.
int encodeLayeredDoc(const __KXDoc* doc, const __KXImage* composite, KXImageFormatType format,
                     const __KXImageFormatOptions& options, const SaveRequest& save, QByteArray& file)
{
    KXImagePtr image;
    KX_TRY(prepareForFormat(composite, format, image));
    std::vector<KXDecodedLayer> layers;
    for (const KXLayerPtr& source : doc->layers) {
        // A layer without pixels, such as one that holds RAW data, fails the save. Leaving it out
        // would lose it from the file unnoticed.
        KX_REQUIRE(source->image, kKXErrBadParam);
        KXDecodedLayer layer;
        layer.name = CFStringToQString(source->name);
        // The place comes from the layer and the size from its image, so the bounds written match
        // the pixels that go with them.
        layer.bounds = {source->bounds.x, source->bounds.y, source->image->width(), source->image->height()};
        layer.visible = source->visible;
        layer.blend = source->blend;
        layer.opacity = source->opacity;
        // Brings the layer to RGB at a depth the format keeps, by the same rules as the composite.
        KX_TRY(prepareForFormat(source->image, format, layer.image));
        if (const __KXMask* mask = KXLayerGetLayerMask(source); mask && mask->image) {
            // The mask goes to the encoder at its own depth, without passing through
            // prepareForFormat.
            layer.mask = mask->image;
            layer.maskBounds = {mask->bounds.x, mask->bounds.y, mask->image->width(), mask->image->height()};
        }
        layers.push_back(std::move(layer));
    }
    EncodePlan plan;
    // finishEncode isn't called after this: the metadata of a PSD travels in the request and is
    // written by the encoder.
    KX_TRY(planEncode({image->width(), image->height()}, image->colorPlanes(), format, options, save, plan));
    return KXEncodePSD(image, layers, file, plan.request, format == kKXImageFormatPSB);
}

/// Writes into `out`, empty, the TIFF file of strips that the encoder wrote into `coded`, with the record put into it
/// as KXMetaDataWriteFile puts it into the file's bytes. Where its strips lie in order, only the file's head and
/// directory are read, from its mapping, and the strips follow the new head in runs; any other file is read whole.
int writeWithMetadata(const __KXMetaData* metadata, QFile& coded, QFile& out)
{
    // `coded` must hold the complete TIFF by now. Its bytes are needed from the start, so the
    // position in the file that the encoder left doesn't matter.
    const qint64 size = coded.size();
    KX_REQUIRE(size > 0, kKXErrBadParam);
    KXMetaDataStripPlaces places;
    bool placed = false;
    // If the file can't be mapped, `placed` stays false and the whole-file path below does the
    // work.
    if (uchar* mapped = coded.map(0, size)) {
        // A view of the pages, none of which is copied: only those that are read are brought in.
        QByteArray view = QByteArray::fromRawData(reinterpret_cast<const char*>(mapped), size);
        const int status = KXMetaDataPlaceTIFFStrips(metadata, view, places, placed);
        // Unmapped before the status is looked at, so that a failure doesn't leave the mapping
        // behind. `view` must not be read after this.
        coded.unmap(mapped);
        KX_TRY(status);
    }
    // Builds the error when it is called, from the errno of the call that has just failed. A short
    // read or write may set none, and then counts as an input/output error.
    const auto fail = [&] { return KXErrorFromErrno(errno != 0 ? errno : EIO); };
    // Cleared, so that a value left by an earlier call isn't reported as the cause of a failure
    // below.
    errno = 0;
    if (!placed) {
        // Reads the file whole, lets the metadata writer rebuild it in memory and writes the
        // result. This costs memory for the full file but copes with strips in any order.
        KX_REQUIRE(coded.seek(0), fail());
        QByteArray file = coded.readAll();
        KX_REQUIRE(file.size() == size, fail());
        KX_TRY(KXMetaDataWriteFile(metadata, file));
        KX_REQUIRE(out.write(file) == file.size(), fail());
        return kKXNoError;
    }
    KX_REQUIRE(out.write(places.head) == places.head.size(), fail());
    // The strips lie one after the other: they go in runs of about a megabyte, each read whole and written whole where
    // its strips go, with a byte 0 after each strip of an odd size.
    constexpr uint64_t kRun = uint64_t(1) << 20;
    QByteArray from;
    QByteArray to;
    for (size_t first = 0; first < places.sizes.size();) {
        // A run has at least one strip, even when that strip alone is longer than a megabyte;
        // without this the loop wouldn't move on.
        size_t last = first + 1;
        const uint64_t start = places.from[first];
        // Adds strips while the span from the run's start stays within 1048576 bytes. With strips
        // of 400000 bytes side by side two make a run, as a third would bring it to 1200000. The
        // unsigned subtraction relies on the strips lying in rising order.
        while (last < places.sizes.size() && places.from[last] + places.sizes[last] - start <= kRun)
            ++last;
        // The span read includes whatever lies between the strips in the old file; the copy below
        // leaves that out.
        const uint64_t end = places.from[last - 1] + places.sizes[last - 1];
        const uint64_t target = places.to[first];
        // Adds the filler byte after a last strip of odd size: one of 5 bytes takes 6, so that the
        // next starts at an even offset.
        const uint64_t targetEnd = places.to[last - 1] + places.sizes[last - 1] + (places.sizes[last - 1] & 1);
        from.resize(qsizetype(end - start));
        KX_REQUIRE(coded.seek(qint64(start)) && coded.read(from.data(), from.size()) == from.size(), fail());
        // What is read leaves the disk, which then holds the file about once, not twice.
        KXSystemReleaseFileRange(coded.handle(), qint64(start), qint64(end - start));
        to.resize(qsizetype(targetEnd - target));
        // Strips are copied one by one, not as a block, because the spaces between them may differ
        // in the two files. Each keeps its distance from the start of its own run.
        for (size_t i = first; i < last; ++i) {
            char* const at = to.data() + (places.to[i] - target);
            std::memcpy(at, from.constData() + (places.from[i] - start), places.sizes[i]);
            // The buffer is used again from run to run and resizing doesn't clear it, so the
            // filler has to be written or stray bytes would land in the file.
            if (places.sizes[i] & 1)
                at[places.sizes[i]] = 0;
        }
        KX_REQUIRE(out.seek(qint64(target)) && out.write(to) == to.size(), fail());
        first = last;
    }
    // Makes the file's length the planned one in case the last write ended somewhere else.
    KX_REQUIRE(out.size() == qint64(places.end) || out.resize(qint64(places.end)), fail());
    return kKXNoError;
}

/// The save of a picture that comes in bands: JPEG, TIFF and PNG are encoded band by band; the other formats are
/// given the picture whole, put together from its bands. With a `disk` file, a TIFF is written into it as it is
/// encoded; one that gets a record in its directory is written into `coded` first, and then into `disk` with it.
class BandSave {
public:
    // `options` and `save` are kept as references and must outlive this object. The disk file is
    // taken up only for formats that are written as they are encoded; for the others it is null
    // and the result goes to memory.
    BandSave(KXImageFormatType format, _KXSize size, const __KXImageFormatOptions& options, const SaveRequest& save,
             QFile* disk = nullptr, QFile* coded = nullptr)
        : mFormat(format)
        , mSize(size)
        , mOptions(options)
        , mSave(save)
        , mDisk(writesAsItGoes(format) ? disk : nullptr)
        , mCoded(coded)
    {
    }

    // The other formats collect their bands in `mWhole` and are encoded in finish.
    static bool encodesInBands(KXImageFormatType format)
    {
        return format == kKXImageFormatJPEG || format == kKXImageFormatTIFF || format == kKXImageFormatKXPhoto
            || format == kKXImageFormatPNG;
    }

    /// Whether the file is written as it is encoded, holding none of its coded pixels.
    static bool writesAsItGoes(KXImageFormatType format)
    {
        return format == kKXImageFormatTIFF || format == kKXImageFormatKXPhoto;
    }

    /// The pixels of `band`, whose rows they are.
    int append(const __KXImage* source, _KXRect band)
    {
        // A band spans the full width, and its rows are exactly the ones it announces. The
        // encoders are told no position, so bands have to arrive from the top down, without gaps.
        KX_REQUIRE(source && source->width() == mSize.width && source->height() == band.height, kKXErrBadParam);
        if (!encodesInBands(mFormat)) {
            // A single band that is the whole picture is held by reference, which saves a second
            // copy of it.
            if (band.height == mSize.height) {
                mWhole = KXRetainC(const_cast<__KXImage*>(source));
                return kKXNoError;
            }
            // The first band sets the depth and planes of the picture that the bands are put
            // together in.
            if (!mWhole)
                mWhole = KXImageMake({0, 0, mSize.width, mSize.height}, source->depth(), source->planes());
            KX_REQUIRE(mWhole, kKXErrMemory);
            return KX_LOGGED(KXImageBlit(source, source->bounds(), mWhole, band));
        }
        KXImagePtr prepared;
        KX_TRY(prepareForFormat(source, mFormat, prepared));
        // The encoder waits for the first band, since depth and planes are known only after
        // preparation, and its layout then holds for all later bands. planEncode comes first
        // because codedInto looks at the plan's metadata to choose the file.
        if (!mEncoder) {
            KX_TRY(planEncode(mSize, prepared->colorPlanes(), mFormat, mOptions, mSave, mPlan));
            const KXBandLayout layout {mSize, prepared->depth(), prepared->planes(), prepared->hasAlpha()};
            KX_TRY(mFormat == kKXImageFormatJPEG  ? KXCreateJPEGEncoder(layout, mPlan.request, mEncoder)
                   : mFormat == kKXImageFormatPNG ? KXCreatePNGEncoder(layout, mPlan.request, mEncoder)
                                                  : KXCreateTIFFEncoder(layout, mPlan.request, codedInto(), mEncoder));
        }
        return mEncoder->append(prepared);
    }

    int finish(QByteArray& file)
    {
        if (!encodesInBands(mFormat)) {
            // No band came, so there is nothing to encode.
            KX_REQUIRE(mWhole, kKXErrBadParam);
            return encodeImage(mWhole, mFormat, mOptions, mSave, file);
        }
        KX_REQUIRE(mEncoder, kKXErrBadParam);
        KX_TRY(mEncoder->finish(file));
        // Coded in memory: the record is put into the bytes, as for a picture that is saved whole.
        if (!mDisk)
            return finishEncode(mPlan, file);
        // The encoder wrote into the file beside it, so the finished one is now made from that
        // with the record in its directory. If the encoder wrote into `disk` directly, the file is
        // complete already.
        if (codedInto() != mDisk)
            KX_TRY(writeWithMetadata(mPlan.metadata, *mCoded, *mDisk));
        return kKXNoError;
    }

private:
    /// Where the encoder writes: `disk`, or `coded` for a file that the record then goes into.
    QFile* codedInto() const { return mDisk && mCoded && mPlan.metadata && !mPlan.embedsItself ? mCoded : mDisk; }

    KXImageFormatType mFormat;
    _KXSize mSize;
    const __KXImageFormatOptions& mOptions;
    const SaveRequest& mSave;
    EncodePlan mPlan;
    QFile* mDisk;
    QFile* mCoded;
    // Null until the first band has come, which finish takes as the sign that there was one.
    std::unique_ptr<KXBandEncoder> mEncoder;
    KXImagePtr mWhole;
};

int writeFile(const QString& path, const QByteArray& bytes)
{
    return KXAtomicFile::write(path, bytes);
}

// Only names the folder; dumpTo makes it when it is needed.
QString cacheDumpFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)).filePath("KXImageDumps");
}

int dumpTo(const __KXImage* image, QString path, const __KXColorProfile* profile)
{
    KX_REQUIRE(image && !path.isEmpty(), kKXErrBadParam);
    // A path without an extension gets one. An extension that names no format, or a RAW one, keeps
    // its place in the name but the content is TIFF, as RAW files can't be written.
    if (QFileInfo(path).suffix().isEmpty())
        path += ".tif";
    KXImageFormatType format = KXImageFormatGetTypeFromName(CFString::make(path).get());
    if (format == kKXImageFormatUnknown || isRawType(format))
        format = kKXImageFormatTIFF;
    KX_REQUIRE(QDir().mkpath(QFileInfo(path).absolutePath()), kKXErrCannotOpen);
    QByteArray bytes;
    SaveRequest save;
    save.profile = profile;
    // Saved with the default options, and with the profile as the only thing besides the pixels.
    KX_TRY(encodeImage(image, format, defaults(), save, bytes));
    return KX_LOGGED(writeFile(path, bytes));
}

// Goes out to callers as a void pointer, with its life counted by CBaseCore. The pointer stands
// for the CBaseCore part, so it must be cast back to that first.
struct LensCorrectionData final : public CBaseCore {
    CFStringPtr cameraMake;
    CFStringPtr cameraModel;
    CFStringPtr lensMake;
    CFStringPtr lensModel;
    float aperture = 0;
    float focalLength = 0;
    float focalLengthIn35mm = 0;
};

struct NameTable {
    KXImageFormatType type;
    std::initializer_list<const char*> extensions;
};

// Extensions are in lower case and without the dot. The order matters twice: a name takes the
// first entry that has its extension, so dng means DNG although the RAW entry lists it as well,
// and KXImageFormatIsRawFile finds the RAW entry by its being the last.
const NameTable kExtensions[] = {
    {kKXImageFormatJPEG, {"jpg", "jpeg", "jpe"}},
    {kKXImageFormatTIFF, {"tif", "tiff"}},
    {kKXImageFormatPNG, {"png"}},
    {kKXImageFormatWebP, {"webp"}},
    {kKXImageFormatHEIC, {"heic", "heif", "hif"}},
    {kKXImageFormatJXL, {"jxl"}},
    {kKXImageFormatPSD, {"psd"}},
    {kKXImageFormatPSB, {"psb"}},
    {kKXImageFormatDNG, {"dng"}},
    {kKXImageFormatKXPhoto, {"kxphoto"}},
    {kKXImageFormatRAW,
     {"dng", "3fr", "ari", "arw", "bay", "cr2", "cr3", "crw", "dcr", "erf", "fff", "iiq", "k25", "kdc", "mef",
      "mos", "mrw", "nef", "nrw", "orf", "ori", "pef", "raf", "raw", "rw2", "rwl", "sr2", "srf", "srw", "x3f"}},
};

} // namespace

// Options

KXImageFormatOptionsPtr KXImageFormatOptionsCreate()
{
    return KXAdoptC(new __KXImageFormatOptions());
}

void KXImageFormatOptionsRelease(__KXImageFormatOptions* options)
{
    // Adopting the pointer and dropping it at once gives back the caller's reference.
    KXAdoptC(options).reset();
}

int KXImageFormatOptionsSetCalibrationInfo(__KXImageFormatOptions* options, const KXRAWCALIBRATION* calibration)
{
    KX_REQUIRE(options, kKXErrBadParam);
    // No calibration, or one of version 0, clears what was set. Any other is copied, so the
    // caller's structure needn't outlive the call, and copies of the options share that one copy.
    if (!calibration || calibration->version == 0)
        options->calibration.reset();
    else
        options->calibration = std::make_shared<const KXRAWCALIBRATION>(*calibration);
    return kKXNoError;
}

int KXImageFormatOptionsGetCalibrationInfo(const __KXImageFormatOptions* options, KXRAWCALIBRATION* calibration)
{
    KX_REQUIRE(options && calibration, kKXErrBadParam);
    // Options without a calibration leave the caller's structure as it was and still report
    // success, so it should be filled with a known value beforehand.
    if (options->calibration)
        *calibration = *options->calibration;
    return kKXNoError;
}

// Telling formats

KXImageFormatType KXImageFormatGetTypeFromName(CFStringRef name)
{
    // Only the part after the last dot counts, in any case: "a.b.JPG" gives jpg. A name without an
    // extension is unknown.
    const QString extension = QFileInfo(CFStringToQString(name)).suffix().toLower();
    if (extension.isEmpty())
        return kKXImageFormatUnknown;
    for (const NameTable& entry : kExtensions)
        for (const char* candidate : entry.extensions)
            if (extension == QLatin1String(candidate))
                return entry.type;
    return kKXImageFormatUnknown;
}

CFArrayPtr KXImageFormatDescGetExtensionsByType(KXImageFormatType type)
{
    // A type without an entry in the table gives an empty array. dng is listed under both DNG and
    // RAW.
    CFMutableArrayPtr array = CFArray::make();
    for (const NameTable& entry : kExtensions)
        if (entry.type == type)
            for (const char* extension : entry.extensions)
                array->append(CFString::fromUTF8(extension));
    return array;
}

KXImageFormatType KXImageFormatTypeFromData(CFDataRef data)
{
    if (!data)
        return kKXImageFormatUnknown;
    // Passes no path, so the content alone decides: a RAW file or single-photo document that can
    // only be told by its name comes out as TIFF here.
    return typeOf(KXByteSpan(CFDataGetBytePtr(data), size_t(CFDataGetLength(data))), QString());
}

// Goes by the extension alone and doesn't open the file, so it also answers for one that doesn't
// exist.
bool KXImageFormatIsRawFile(CFURLRef file)
{
    if (!file)
        return false;
    const QString extension = QFileInfo(CFURLToPath(file)).suffix().toLower();
    for (const char* candidate : kExtensions[std::size(kExtensions) - 1].extensions)
        if (extension == QLatin1String(candidate))
            return true;
    return false;
}

int KXImageFormatIsJpeg(CFURLRef file, bool* isJpeg)
{
    KX_REQUIRE(file && isJpeg, kKXErrBadParam);
    *isJpeg = false;
    QFile f(CFURLToPath(file));
    if (!f.exists())
        return kKXErrFileNotFound;
    KX_REQUIRE(f.open(QIODevice::ReadOnly), kKXErrRead);
    // Three bytes are the whole JPEG signature, so the rest of the file isn't read. A shorter file
    // simply doesn't match.
    const QByteArray head = f.read(3);
    *isJpeg = typeOf(KXBytesOf(head)) == kKXImageFormatJPEG;
    return kKXNoError;
}

int KXImageFormatIsDNGRaw(CFURLRef file, bool* isRaw)
{
    KX_REQUIRE(file && isRaw, kKXErrBadParam);
    *isRaw = false;
    QByteArray bytes;
    const int status = readWholeFile(CFURLToPath(file), bytes);
    if (status != kKXNoError)
        return status == kKXErrFileNotFound ? status : KX_LOGGED(status);
    // Another kind of file isn't an error: the answer stays false.
    if (typeOf(KXBytesOf(bytes)) != kKXImageFormatDNG)
        return kKXNoError;
    KXRawFacts facts;
    // A DNG may also hold pixels that are developed already, so being one isn't enough; the RAW
    // reader says whether there is a sensor mosaic in it.
    KX_TRY(KXRawReadFacts(KXBytesOf(bytes), facts));
    *isRaw = facts.isMosaic;
    return kKXNoError;
}

int KXImageFormatIsSmartPhotoPSD(CFURLRef file, bool* isSmart)
{
    KX_REQUIRE(file && isSmart, kKXErrBadParam);
    *isSmart = false;
    QFile f(CFURLToPath(file));
    if (!f.exists())
        return kKXErrFileNotFound;
    KX_REQUIRE(f.open(QIODevice::ReadOnly), kKXErrRead);
    // The first 16 bytes cover the signature and the version, so other files are turned away
    // without being read whole.
    const KXImageFormatType type = typeOf(KXBytesOf(f.read(16)));
    if (type != kKXImageFormatPSD && type != kKXImageFormatPSB)
        return kKXNoError;
    // A Photoshop file is opened as a layered photo when it holds layers of its own.
    f.seek(0);
    const QByteArray bytes = f.readAll();
    KXDecodedFile decoded;
    // Only the structure is decoded, as the number of layers is all that is asked.
    KX_TRY(KXDecodePSD(KXBytesOf(bytes), {.pixels = false}, decoded));
    *isSmart = decoded.layerCount > 0;
    return kKXNoError;
}

int KXImageFormatIsTier1(CFStringRef make, CFStringRef model, bool* isTier1)
{
    KX_REQUIRE(make && model && isTier1, kKXErrBadParam);
    CFStringRef everydayMake = nullptr;
    CFStringRef everydayModel = nullptr;
    bool changed = false;
    // Turns the names that the camera writes into the ones it is commonly known by, which the list
    // of known cameras is searched with. Where no corrected name comes back, the one given is
    // used.
    KX_TRY(KXMetaDataCorrectCameraModel(make, model, &everydayMake, &everydayModel, &changed));
    const CFStringPtr heldMake = KXAdoptC(everydayMake);
    const CFStringPtr heldModel = KXAdoptC(everydayModel);
    const QString camera = CFStringToQString(heldMake ? heldMake.get() : make) + ' '
                         + CFStringToQString(heldModel ? heldModel.get() : model);
    *isTier1 = KXRawIsKnownCamera(camera);
    return kKXNoError;
}

// Opening

int KXImageFormatCreateDocFromFile(CFURLRef file, __KXProgress* progress, const __KXImageFormatOptions* options,
                                   __KXDoc** doc)
{
    KX_REQUIRE(file && doc, kKXErrBadParam);
    *doc = nullptr;
    // Reading only the metadata is a preview without images. The options are copied because the
    // caller's are const, and the copy has its flags set to ask for no image.
    if (options && options->metadataOnly) {
        const auto previews = KXImageFormatOptionsCreate();
        *previews = *options;
        previews->previewTypes = kKXImageFormatNoImages;
        return KXImageFormatGetPreviews2(file, previews.get(), progress, doc);
    }
    const QString path = CFURLToPath(file);
    // Mapped, so that only the pages that are read are brought in: a RAW file's pixels are decoded from the file
    // apart, and only its header and metadata are read here.
    MappedFile mapped;
    // The mapping lives until this function returns, which covers the whole of openDoc.
    const int status = mapped.open(path);
    if (status != kKXNoError)
        return status == kKXErrFileNotFound ? status : KX_LOGGED(status);
    return openDoc(mapped.bytes(), path, options, progress, doc);
}

int KXImageFormatOptionsSetLensCorrectionData(__KXImageFormatOptions* options, void* data)
{
    KX_REQUIRE(options, kKXErrBadParam);
    // Takes a reference now, and the deleter gives it back when the last copy of the options lets
    // go. The caller's own reference stays the caller's.
    options->lensCorrectionData = data ? std::shared_ptr<void>(KXImageFormatRetainLensCorrectionData(data),
                                                               KXImageFormatReleaseLensCorrectionData)
                                       : nullptr;
    return kKXNoError;
}

int KXImageFormatGetRequiresRefImage(CFURLRef file, bool* needed)
{
    KX_REQUIRE(file && needed, kKXErrBadParam);
    *needed = false;
    // Decided by name before anything is opened: a file that isn't RAW has no need of a reference
    // image.
    if (!KXImageFormatIsRawFile(file))
        return kKXNoError;
    __KXDoc* raw = nullptr;
    // Asks for no images, so that only the header and metadata are read to learn the camera.
    const int status = KXImageFormatGetPreviews(file, kKXImageFormatNoImages, nullptr, nullptr, &raw);
    // Adopted before the status is looked at, so that the document is released whichever way this
    // returns.
    const KXDocPtr doc = KXAdoptC(raw);
    if (status != kKXNoError)
        return status == kKXErrFileNotFound ? status : KX_LOGGED(status);
    const __KXMetaData* metadata = doc ? KXDocGetMetaData(doc.get()) : nullptr;
    const CFStringPtr make = metadata ? KXMetaDataGetMakeCopy(metadata) : nullptr;
    const CFStringPtr model = metadata ? KXMetaDataGetModelCopy(metadata) : nullptr;
    bool tier1 = false;
    // A file that doesn't name both maker and model leaves `tier1` false, and so needs the
    // reference image.
    if (make && model)
        KX_TRY(KXImageFormatIsTier1(make.get(), model.get(), &tier1));
    *needed = !tier1;
    return kKXNoError;
}

int KXImageFormatCreateDocFromStream(__KXStream* stream, KXImageFormatType, __KXProgress* progress,
                                     const __KXImageFormatOptions* options, __KXDoc** doc)
{
    KX_REQUIRE(stream && doc, kKXErrBadParam);
    *doc = nullptr;
    // Reads from the stream's present position to its end. The size is checked before the data is
    // taken.
    const uint64_t remaining = KXStreamGetRemaining(stream);
    KX_REQUIRE(remaining <= uint64_t(kLargestFileBytes), kKXErrUnsupported);
    CFDataPtr data;
    KX_TRY(KXStreamReadDataCopy(stream, remaining, data.out()));
    const QByteArray bytes = data ? data->toQByteArray() : QByteArray();
    // The type that the caller gives isn't used, as the content decides. Without a path there is
    // no sidecar and no name, and RAW files open only in the way that develops them from their
    // bytes.
    return openDoc(KXBytesOf(bytes), QString(), options, progress, doc);
}

int KXImageFormatGetPreviews(CFURLRef file, int flags, const _KXSize* previewSize, __KXProgress* progress,
                             __KXDoc** doc)
{
    KX_REQUIRE(file && doc, kKXErrBadParam);
    // Without a size, the default options' one is used; a size that isn't positive is replaced
    // later, in openPreviews.
    const _KXSize size = previewSize ? *previewSize : defaults().previewSize;
    return openPreviews(CFURLToPath(file), defaults(), flags, size, progress, doc);
}

int KXImageFormatGetPreviews2(CFURLRef file, const __KXImageFormatOptions* options, __KXProgress* progress,
                              __KXDoc** doc)
{
    KX_REQUIRE(file && doc, kKXErrBadParam);
    const __KXImageFormatOptions& o = optionsOr(options);
    // Flags and size both come from the options here, where KXImageFormatGetPreviews takes them as
    // parameters.
    return openPreviews(CFURLToPath(file), o, o.previewTypes, o.previewSize, progress, doc);
}

int KXImageFormatCreateImageFromData(CFDataRef data, KXImageFormatType, __KXImage** image)
{
    KX_REQUIRE(data && image, kKXErrBadParam);
    *image = nullptr;
    const KXByteSpan bytes(CFDataGetBytePtr(data), size_t(CFDataGetLength(data)));
    // Decided by content, as the type parameter isn't used. The pixels are given as the decoder
    // leaves them: openPicture's steps of turning upright and converting grey to RGB don't happen
    // here.
    const KXImageFormatType type = typeOf(bytes);
    KXDecodedFile decoded;
    if (isRawType(type)) {
        KXImagePtr developed;
        KX_TRY(KXRawDevelopFile(bytes, false, nullptr, developed));
        *image = developed.detach();
        return kKXNoError;
    }
    const int status = decode(type, bytes, {}, decoded);
    if (status != kKXNoError)
        return status == kKXErrUnsupported ? status : KX_LOGGED(status);
    *image = decoded.image.detach();
    return kKXNoError;
}

int KXImageFormatCreateThumbnailFromImage(const __KXImage* image, int width, int height, __KXImage** thumbnail)
{
    KX_REQUIRE(image && thumbnail && width > 0 && height > 0, kKXErrBadParam);
    *thumbnail = nullptr;
    // The result keeps the picture's proportions and isn't enlarged: 800 x 600 asked to fit 1024 x
    // 1024 stays 800 x 600. A caller gets a box filled along one side, not an exact size.
    const _KXSize size = fitted({image->width(), image->height()}, {width, height});
    KXImagePtr result;
    // Depth, planes, colour space and transparency are taken over, so the scaling below needs no
    // conversion.
    KX_TRY(KXImageCreateWithParams3({{0, 0, size.width, size.height},
                                     image->depth(),
                                     image->planes(),
                                     KXImageGetColorSpaceType(image),
                                     image->params().transparency,
                                     kKXImageDataSourceDefault},
                                    result.out()));
    // Copying between rectangles of different sizes is what does the scaling.
    KX_TRY(KXImageBlit(image, image->bounds(), result, result->bounds(), kKXBlitModeDefault));
    *thumbnail = result.detach();
    return kKXNoError;
}

// Saving

int KXImageFormatSaveDoc(const __KXDoc* doc, CFURLRef file, KXImageFormatType format,
                         const __KXImageFormatOptions* options, __KXProgress* progress)
{
    KX_REQUIRE(doc && file, kKXErrBadParam);
    // The composite comes first, and the image of the only layer stands in for it. Several layers
    // without a composite are refused below, since one of them alone would be the wrong picture.
    const __KXImage* image = doc->composite;
    if (!image && doc->layers.size() == 1)
        image = doc->layers.front()->image;
    // A layered document is saved with the picture of all its layers, which the caller composes.
    KX_REQUIRE(image, kKXErrBadParam);
    const QString path = CFURLToPath(file);
    KX_REQUIRE(!path.isEmpty(), kKXErrBadPath);
    // A format that the caller leaves open is taken from the file's extension.
    if (format == kKXImageFormatUnknown)
        format = KXImageFormatGetTypeFromName(CFString::make(path).get());
    if (format == kKXImageFormatUnknown)
        return KX_LOGGED(kKXErrUnsupported);
    const bool layered = format == kKXImageFormatPSD || format == kKXImageFormatPSB;
    if (cancelled(progress))
        return kKXErrCancelled;
    SaveRequest save;
    save.profile = doc->colorProfile;
    save.metadata = doc->metadata;
    save.densityUnit = doc->densityUnit;
    save.densityX = doc->densityX;
    save.densityY = doc->densityY;
    save.photoSettings = doc->photoSettings;
    QByteArray bytes;
    // Photoshop formats keep the layers, even a single one; the others get the one picture chosen
    // above.
    if (layered)
        KX_TRY(encodeLayeredDoc(doc, image, format, optionsOr(options), save, bytes));
    else
        KX_TRY(encodeImage(image, format, optionsOr(options), save, bytes));
    // The last chance to cancel: the file at `path` isn't touched until the encoding has
    // succeeded.
    if (cancelled(progress))
        return kKXErrCancelled;
    return KX_LOGGED(writeFile(path, bytes));
}

bool KXImageFormatSavesBandsAsTheyCome(KXImageFormatType format)
{
    return BandSave::writesAsItGoes(format);
}

int KXImageFormatSaveDocInBands(const __KXDoc* doc, CFURLRef file, KXImageFormatType format, int bandRows,
                                const KXImageFormatBandSource& source, const __KXImageFormatOptions* options,
                                __KXProgress* progress)
{
    // The pixels come from `source`, band by band, so the document needs no image of its own, only
    // bounds, profile, density and metadata.
    KX_REQUIRE(doc && file && source && bandRows > 0, kKXErrBadParam);
    const _KXSize size = doc->bounds.size();
    KX_REQUIRE(size.width > 0 && size.height > 0, kKXErrBadParam);
    const QString path = CFURLToPath(file);
    KX_REQUIRE(!path.isEmpty(), kKXErrBadPath);
    if (format == kKXImageFormatUnknown)
        format = KXImageFormatGetTypeFromName(CFString::make(path).get());
    // PSD and PSB are refused because they are saved with their layers, which bands of the merged
    // picture don't carry.
    if (format == kKXImageFormatUnknown || isRawType(format) || format == kKXImageFormatPSD
        || format == kKXImageFormatPSB)
        return KX_LOGGED(kKXErrUnsupported);
    SaveRequest save;
    save.profile = doc->colorProfile;
    save.metadata = doc->metadata;
    save.densityUnit = doc->densityUnit;
    save.densityX = doc->densityX;
    save.densityY = doc->densityY;
    save.photoSettings = doc->photoSettings;
    // A TIFF is written beside the file as it is encoded, and put in its place once whole. One whose record goes into
    // its directory is coded into a file of its own beside it first, as the record moves its strips.
    KXAtomicFile replacement;
    QFile disk;
    QFile coded;
    // Runs on every way out, also after success, since the file beside is only a step on the way.
    // It is declared after `coded` and so runs before that is destroyed. An empty name means that
    // no such file was opened.
    const auto removeCoded = qScopeGuard([&] {
        if (!coded.fileName().isEmpty())
            coded.remove();
    });
    const bool asItGoes = BandSave::writesAsItGoes(format);
    if (asItGoes) {
        KX_TRY(replacement.begin(path));
        disk.setFileName(replacement.temporaryPath());
        KX_REQUIRE(disk.open(QIODevice::ReadWrite | QIODevice::Unbuffered), KXErrorFromErrno(errno));
        // Opened whenever a record may be written. With options that drop the metadata it can stay
        // empty, as BandSave then writes straight into `disk`.
        if (doc->metadata || format == kKXImageFormatKXPhoto) {
            coded.setFileName(KXSystemTemporaryPathBeside(replacement.temporaryPath()));
            // NewOnly refuses a file that is there already, so nothing of someone else's is
            // overwritten. Unbuffered, so that the encoder's bytes are in the file when
            // writeWithMetadata maps it.
            KX_REQUIRE(coded.open(QIODevice::ReadWrite | QIODevice::NewOnly | QIODevice::Unbuffered),
                       KXErrorFromErrno(errno));
        }
    }
    BandSave saving(format, size, optionsOr(options), save, asItGoes ? &disk : nullptr,
                    coded.isOpen() ? &coded : nullptr);
    for (int top = 0; top < size.height; top += bandRows) {
        if (cancelled(progress))
            return kKXErrCancelled;
        // The last band takes what is left: 1000 rows in bands of 300 come as 300, 300, 300 and
        // 100.
        const _KXRect band {0, top, size.width, std::min(bandRows, size.height - top)};
        KXImagePtr pixels;
        KX_TRY(source(band, pixels));
        // A band of another size would shift all the rows after it, as the encoders count rows and
        // get no position.
        KX_REQUIRE(pixels && pixels->width() == band.width && pixels->height() == band.height, kKXErrBadData);
        KX_TRY(saving.append(pixels, band));
    }
    QByteArray bytes;
    KX_TRY(saving.finish(bytes));
    // Until the commit below, the file at `path` is still the old one, so cancelling here leaves
    // it in place.
    if (cancelled(progress))
        return kKXErrCancelled;
    if (!asItGoes)
        return KX_LOGGED(writeFile(path, bytes));
    // Closed before the exchange, because some systems don't let an open file be moved into place.
    disk.close();
    return KX_LOGGED(replacement.commit());
}

namespace {

/// A decoder with the bytes of its file, which it maps where it can, and lets go of as the decoder passes them.
class OwnedBandDecoder final : public KXBandDecoder {
public:
    // Must be called before `mDecoder` is made, because the decoder reads from the bytes that this
    // sets.
    int open(const QString& path)
    {
        KX_TRY(mFile.open(path));
        mBytes = mFile.bytes();
        return kKXNoError;
    }

    KXBandLayout layout() const override { return mDecoder->layout(); }
    size_t consumed() const override { return mDecoder->consumed(); }
    int rowsWrittenBy(int bottom) const override { return mDecoder->rowsWrittenBy(bottom); }
    bool copiesRows() const override { return mDecoder->copiesRows(); }
    QString damage() const override { return mDecoder->damage(); }

    int read(__KXImage* image, int bottom) override
    {
        // The rows are read first and the pages behind them let go of afterwards, as `consumed`
        // moves on with the reading.
        KX_TRY(mDecoder->read(image, bottom));
        // Only mapped pages may be dropped: the system reads them from the file again if they are
        // needed, while a copy in memory would be lost. The minimum keeps the range within the
        // file.
        if (mFile.mapped())
            KXSystemDiscardMemory(const_cast<uint8_t*>(mBytes.data()), std::min(consumed(), mBytes.size()));
        return kKXNoError;
    }

    // A view into `mFile`, set by open. It stays valid when the owner's pointer is moved, since
    // the object itself stays where it is.
    KXByteSpan mBytes;
    std::unique_ptr<KXBandDecoder> mDecoder;

private:
    MappedFile mFile;
};

} // namespace

// Gives a document without pixels and a decoder that delivers them by rows. kKXErrUnsupported,
// returned unlogged, means that this picture can't be read so: another format, a picture to be
// turned, or one whose size the decoder sees differently.
int KXImageFormatOpenInBands(CFURLRef file, __KXDoc** out, std::unique_ptr<KXBandDecoder>& decoder)
{
    KX_REQUIRE(file && out, kKXErrBadParam);
    *out = nullptr;
    const QString path = CFURLToPath(file);
    auto owned = std::make_unique<OwnedBandDecoder>();
    const int status = owned->open(path);
    if (status != kKXNoError)
        return status == kKXErrFileNotFound ? status : KX_LOGGED(status);
    const KXByteSpan bytes = owned->mBytes;
    const KXImageFormatType type = typeOf(bytes, path);
    // The name counts here too, so a TIFF that is called a RAW file or a single-photo document is
    // turned away.
    if (type != kKXImageFormatJPEG && type != kKXImageFormatTIFF)
        return kKXErrUnsupported;
    Picture picture;
    // Reads the header and metadata only; the pixels are left to the decoder made below.
    KX_TRY(openPicture(bytes, type, path, defaults(), defaults().previewTypes, false, {}, picture));
    // A picture that must be turned to stand upright is turned whole.
    KXMetaDataOrientation orientation = kKXMetaDataOrientationNormal;
    if (KXMetaDataGetOrientation(picture.metadata, &orientation) && KXMetaDataOrientationIsValid(orientation)
        && orientation != kKXMetaDataOrientationNormal)
        return kKXErrUnsupported;
    // The decoder is placed inside the object that owns the bytes it reads, so the two are handed
    // to the caller as one.
    const int made = type == kKXImageFormatJPEG ? KXCreateJPEGDecoder(bytes, owned->mDecoder)
                                                : KXCreateTIFFDecoder(bytes, owned->mDecoder);
    if (made != kKXNoError)
        return made == kKXErrUnsupported ? made : KX_LOGGED(made);
    const KXBandLayout layout = owned->mDecoder->layout();
    // The document's bounds come from the first reading and the rows from the decoder, so the two
    // sizes must agree before both are handed out.
    if (layout.size.width != picture.uprightSize.width || layout.size.height != picture.uprightSize.height)
        return kKXErrUnsupported;
    KXDocPtr doc = makeDoc(picture, path);
    KX_REQUIRE(doc, kKXErrMemory);
    *out = doc.detach();
    decoder = std::move(owned);
    return kKXNoError;
}

int KXImageFormatSaveImageToData(const __KXImage* image, KXImageFormatType format, CFDataRef* data)
{
    // The plain form: no profile, default options and no metadata.
    return KXImageFormatSaveImageToData4(image, nullptr, format, nullptr, data, nullptr);
}

int KXImageFormatSaveImageToData4(const __KXImage* image, const __KXColorProfile* profile, KXImageFormatType format,
                                  const __KXImageFormatOptions* options, CFDataRef* data, const __KXMetaData* metadata)
{
    KX_REQUIRE(image && data, kKXErrBadParam);
    *data = nullptr;
    // The density is left without a unit, so none is written into the metadata; a resolution that
    // the given record holds stays.
    SaveRequest save;
    save.profile = profile;
    save.metadata = metadata;
    QByteArray bytes;
    KX_TRY(encodeImage(image, format, optionsOr(options), save, bytes));
    *data = CFData::make(bytes).detach();
    return kKXNoError;
}

int KXImageFormatDumpImage(const __KXImage* image, CFStringRef name, CFURLRef folder)
{
    KX_REQUIRE(image && name, kKXErrBadParam);
    const QString where = folder ? CFURLToPath(folder) : cacheDumpFolder();
    // The extension is added even to a name that has one, so this dump is a TIFF whatever the
    // name.
    return dumpTo(image, QDir(where).filePath(CFStringToQString(name) + ".tif"), nullptr);
}

int KXImageFormatDumpImageUTF8(const __KXImage* image, const char* name, const char* folder)
{
    KX_REQUIRE(image && name, kKXErrBadParam);
    const QString where = folder ? QString::fromUtf8(folder) : cacheDumpFolder();
    return dumpTo(image, QDir(where).filePath(QString::fromUtf8(name) + ".tif"), nullptr);
}

int KXImageDumpPathUTF8(const __KXImage* image, const char* path, const __KXColorProfile* profile)
{
    KX_REQUIRE(image && path, kKXErrBadParam);
    // Here the caller's own extension chooses the format, which the two dumps into a folder don't
    // allow.
    return dumpTo(image, QString::fromUtf8(path), profile);
}

// Lens correction data

int KXImageFormatCreateLensCorrectionData2(CFStringRef cameraMake, CFStringRef cameraModel, CFStringRef lensMake,
                                           CFStringRef lensModel, float aperture, float focalLength,
                                           float focalLengthIn35mm, void** data)
{
    KX_REQUIRE(data, kKXErrBadParam);
    *data = nullptr;
    // Values that are infinite or not a number are refused at the door, so whoever reads the data
    // back needn't test for them.
    KX_REQUIRE(std::isfinite(aperture) && std::isfinite(focalLength) && std::isfinite(focalLengthIn35mm),
               kKXErrBadParam);
    // The caller receives this object's first reference and ends it with
    // KXImageFormatReleaseLensCorrectionData. It is handed over as its CBaseCore part, because
    // that is what the functions below cast the pointer back to.
    auto* lens = new LensCorrectionData();
    lens->cameraMake = KXRetainC(cameraMake);
    lens->cameraModel = KXRetainC(cameraModel);
    lens->lensMake = KXRetainC(lensMake);
    lens->lensModel = KXRetainC(lensModel);
    lens->aperture = aperture;
    lens->focalLength = focalLength;
    lens->focalLengthIn35mm = focalLengthIn35mm;
    *data = static_cast<CBaseCore*>(lens);
    return kKXNoError;
}

int KXImageFormatGetLensCorrectionData2(const void* data, CFStringRef* cameraMake, CFStringRef* cameraModel,
                                        CFStringRef* lensMake, CFStringRef* lensModel, float* aperture,
                                        float* focalLength, float* focalLengthIn35mm)
{
    // The cast gives null for a null pointer and for a CBaseCore object of another kind, and both
    // are refused. It can't tell a pointer that isn't a CBaseCore at all.
    const auto* lens = dynamic_cast<const LensCorrectionData*>(static_cast<const CBaseCore*>(data));
    KX_REQUIRE(lens, kKXErrBadParam);
    // Each output may be null when the caller has no use for it.
    if (cameraMake)
        *cameraMake = lens->cameraMake;
    if (cameraModel)
        *cameraModel = lens->cameraModel;
    if (lensMake)
        *lensMake = lens->lensMake;
    if (lensModel)
        *lensModel = lens->lensModel;
    if (aperture)
        *aperture = lens->aperture;
    if (focalLength)
        *focalLength = lens->focalLength;
    if (focalLengthIn35mm)
        *focalLengthIn35mm = lens->focalLengthIn35mm;
    return kKXNoError;
}

void* KXImageFormatRetainLensCorrectionData(void* data)
{
    // Null passes through, and the same pointer comes back, so the call can stand where the value
    // is needed, as in KXImageFormatOptionsSetLensCorrectionData.
    if (data)
        static_cast<CBaseCore*>(data)->AddRef();
    return data;
}

void KXImageFormatReleaseLensCorrectionData(void* data)
{
    // Gives back one reference; it also serves as the deleter of the pointer that the options
    // hold.
    if (data)
        static_cast<CBaseCore*>(data)->Release();
}

void KXImageFormatSetLensDataOverrideCB(KXLensDataOverrideCB callback)
{
    // Holds for the RAW files opened with GPU data from now on; null turns the override off.
    // Documents that are open already keep the lens they were given.
    sLensOverride.store(callback);
}
