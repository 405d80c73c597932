#pragma once

#include "Platform/Core/KXImage.h"
#include "Platform/Document/KXImageFormatTypes.h"
#include "Platform/Document/KXMetaData.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

class QFile;

// The encoders and decoders of the picture formats, one file each, below KXImageFormat. They know pixels, profiles and
// the format's own density, and leave metadata to KXMetaDataSchema. Each may be called from any thread at once.

using KXByteSpan = std::span<const uint8_t>;

inline KXByteSpan KXBytesOf(const QByteArray& bytes)
{
    return {reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())};
}

/// One pixel layer of a layered file, on the file's canvas.
struct KXDecodedLayer {
    QString name;
    _KXRect bounds; ///< Where the layer's pixels lie on the canvas.
    bool visible = true;
    KXImagePtr image;        ///< RGB or RGBA, at the composite's depth when it is written.
    uint32_t blend = 'norm'; ///< The four-character code of its blend mode.
    int opacity = 255;       ///< From 0 to 255, over its alpha.
    /// Its layer mask, grey, white where the layer shows, and where the mask lies on the canvas; null for none.
    KXImagePtr mask;
    _KXRect maskBounds;
};

/// What a decoder found in a file.
struct KXDecodedFile {
    KXImagePtr image; ///< The pixels as they are stored; null when only the header was asked for.
    _KXSize size;     ///< Of the stored pixels, at full size.
    int fileDepth = 8;
    QByteArray icc;
    KXDensityUnits densityUnit = kKXDensityUnitsNone;
    double densityX = 0;
    double densityY = 0;
    /// True when the decoder has already turned the pixels as the file asks, so that the EXIF orientation is history.
    bool upright = false;
    /// True when the file ended before the picture did, and what is missing was filled in.
    bool partial = false;
    /// With `partial`: what the decoder said of the file, in its own words ("Premature end of JPEG file").
    QString damage;
    /// Blocks that the decoder took out itself, where the metadata reader can't find them: EXIF as a TIFF stream,
    /// and XMP packets.
    QByteArray exif;
    QByteArray xmp;
    /// For layered formats: how many layers the file holds, and (with pixels) the layers, bottom first.
    int layerCount = 0;
    std::vector<KXDecodedLayer> layers;
};

struct KXDecodeRequest {
    bool pixels = true;
    /// When not empty, the decoder may give a smaller picture that still covers this size.
    _KXSize atLeast;
    /// A layered file's layer masks come over their layer's rectangle, with what the mask's record says applied: its
    /// colour outside its own rectangle, its inversion, and that it is disabled (no mask). Otherwise each mask comes
    /// as stored, with its own rectangle.
    bool normalizeMasks = false;
};

/// What an encoder is given besides the pixels, which the caller has brought to a depth and planes the format has.
struct KXEncodeRequest {
    int quality = 92;
    KXImageFormatCompression compression = kKXImageFormatCompressionZip;
    QByteArray icc;
    KXDensityUnits densityUnit = kKXDensityUnitsNone;
    double densityX = 0;
    double densityY = 0;
    /// For the formats whose metadata the encoder writes itself.
    QByteArray exif;
    QByteArray xmp;
    /// For the encoders that can share their work out: how many threads, 0 or less for as many as the machine has.
    int threads = 0;
};

// Decoding gives kKXErrBadData for a damaged file, and kKXErrUnsupported for a kind of the format that isn't read.

int KXDecodeJPEG(KXByteSpan file, const KXDecodeRequest& request, KXDecodedFile& decoded);
int KXDecodePNG(KXByteSpan file, const KXDecodeRequest& request, KXDecodedFile& decoded);
int KXDecodeTIFF(KXByteSpan file, const KXDecodeRequest& request, KXDecodedFile& decoded);
int KXDecodeWebP(KXByteSpan file, const KXDecodeRequest& request, KXDecodedFile& decoded);
int KXDecodeHEIC(KXByteSpan file, const KXDecodeRequest& request, KXDecodedFile& decoded);
/// JPEG XL, grey or RGB with or without alpha, at 8 or 16 bits (deeper samples are read as 16).
int KXDecodeJXL(KXByteSpan file, const KXDecodeRequest& request, KXDecodedFile& decoded);
/// Photoshop PSD and PSB: the merged composite as the image, and its pixel layers.
int KXDecodePSD(KXByteSpan file, const KXDecodeRequest& request, KXDecodedFile& decoded);

/// An encoder that takes its picture in bands of whole rows, top to bottom, so that its caller needn't hold the whole
/// picture at once. What it writes is what the encoder of the whole picture writes. One thread at a time may use it.
class KXBandEncoder {
public:
    virtual ~KXBandEncoder() = default;
    /// The next rows, of the depth and planes that the encoder was made for.
    virtual int append(const __KXImage* band) = 0;
    /// After the last row.
    virtual int finish(QByteArray& file) = 0;
};

/// The pixels that a band encoder is made for.
struct KXBandLayout {
    _KXSize size;
    int depth = 8;
    int planes = 3;
    bool alpha = false;
};

/// A decoder that gives a picture's rows as they are asked for, top to bottom, so that its caller needn't hold more
/// of the picture than it needs at once. The pixels are those that the decoder of the whole file gives. The file's
/// bytes must outlive it; one thread at a time may use it.
class KXBandDecoder {
public:
    virtual ~KXBandDecoder() = default;
    virtual KXBandLayout layout() const = 0;
    /// Decodes the rows after the last decoded one up to `bottom` into those rows of `image`, which has the picture's
    /// bounds at the origin, depth and planes. Whole strips or rows of blocks are decoded, so a few more rows may be.
    virtual int read(__KXImage* image, int bottom) = 0;
    /// The rows from the top that a read up to `bottom` has written once it returns: `bottom`, or the end of the strip
    /// or row of blocks that it lies in, at most the picture's height. It depends on the layout alone, so it may be
    /// asked while another thread reads.
    virtual int rowsWrittenBy(int bottom) const = 0;
    /// How many bytes from the file's start it won't read again.
    virtual size_t consumed() const = 0;
    /// Whether a read only copies the rows from the file's bytes, with nothing to decode: reading ahead of need gains
    /// nothing then.
    virtual bool copiesRows() const { return false; }
    /// Once the rows have been read: where the file ended before the picture did, what the decoder said of it in its
    /// own words ("Premature end of JPEG file"), the rows that it lacked being filled in; empty for a whole file.
    virtual QString damage() const { return {}; }
};

/// For a JPEG of RGB at full size; kKXErrUnsupported for grey and CMYK.
int KXCreateJPEGDecoder(KXByteSpan file, std::unique_ptr<KXBandDecoder>& decoder);
/// For RGB, with or without unassociated alpha, of 8 or 16-bit samples in deflated strips; kKXErrUnsupported for
/// the other kinds.
int KXCreateTIFFDecoder(KXByteSpan file, std::unique_ptr<KXBandDecoder>& decoder);

/// 8-bit grey or RGB, as KXEncodeJPEG.
int KXCreateJPEGEncoder(const KXBandLayout& layout, const KXEncodeRequest& request,
                        std::unique_ptr<KXBandEncoder>& encoder);
/// Any depth and planes, as KXEncodeTIFF.
int KXCreateTIFFEncoder(const KXBandLayout& layout, const KXEncodeRequest& request,
                        std::unique_ptr<KXBandEncoder>& encoder);
/// As KXCreateTIFFEncoder, writing the file into `disk`, open to read and write and empty, as it goes, so that it holds
/// none of its coded strips; `finish` then hands back no bytes. A write that the disk refuses fails with its reason.
int KXCreateTIFFEncoder(const KXBandLayout& layout, const KXEncodeRequest& request, QFile* disk,
                        std::unique_ptr<KXBandEncoder>& encoder);
/// 8 or 16-bit samples, 1 to 4 planes, as KXEncodePNG.
int KXCreatePNGEncoder(const KXBandLayout& layout, const KXEncodeRequest& request,
                       std::unique_ptr<KXBandEncoder>& encoder);

/// 8-bit grey or RGB.
int KXEncodeJPEG(const __KXImage* image, const KXEncodeRequest& request, QByteArray& file);
/// 8 or 16 bits, with one to four planes.
int KXEncodePNG(const __KXImage* image, const KXEncodeRequest& request, QByteArray& file);
/// Any depth and planes.
int KXEncodeTIFF(const __KXImage* image, const KXEncodeRequest& request, QByteArray& file);
/// 8-bit RGB or RGBA.
int KXEncodeWebP(const __KXImage* image, const KXEncodeRequest& request, QByteArray& file);
/// A layered PSD, or a PSB when `large`: the composite (8 or 16-bit RGB or RGBA) and the layers over it, bottom first,
/// each with its name, visibility, blend mode, opacity and layer mask, with the profile, density and XMP of the
/// request. Samples are stored uncompressed.
int KXEncodePSD(const __KXImage* image, const std::vector<KXDecodedLayer>& layers, QByteArray& file,
                const KXEncodeRequest& request = {}, bool large = false);
/// 8 or 16 bits, RGB or RGBA; 16 is stored as 10.
int KXEncodeHEIC(const __KXImage* image, const KXEncodeRequest& request, QByteArray& file);
/// 8 or 16 bits, grey or RGB with or without alpha; lossless at quality 100.
int KXEncodeJXL(const __KXImage* image, const KXEncodeRequest& request, QByteArray& file);

/// A picture that claims more pixels than a file of `fileBytes` could hold is taken for damage, before any memory is
/// set aside for it. Even a blank JPEG needs a byte for each 1024 of its pixels, the default; a deflated one a byte for
/// about 1032 samples. Beyond that, no picture has more than 2^30 pixels. A refusal is logged as a warning from
/// "Picture" that gives the size. So is a picture whose pixels, where they are to be read (`readsPixels`), need more
/// memory than the process may still take (`KXSystemMemoryLeft`: the machine's free memory, or the room that its
/// address-space limit leaves), at the cost that the work on them has (`KXDecodeSetMemoryCost`) for its `planes` (0
/// where the decoder doesn't know them yet: the larger cost). A read of the metadata alone sets no memory aside for
/// pixels.
bool KXDecodedSizeIsPlausible(_KXSize size, size_t fileBytes, int64_t pixelsPerByte = 1024, int planes = 0,
                              bool readsPixels = true);
/// The memory that a picture takes from its decoding to the end of the work on it: its decoded samples and the working
/// copies that the caller makes of them, a share for each pixel that depends on whether the picture is grey or has
/// colour, and a fixed part for the work beside them that grows with no pixel. A decoded picture of four 8-bit samples
/// a pixel unless set; `{}` sets it back. For the whole process: a command that reads a picture sets it for that read.
struct KXDecodeMemoryCost {
    double fixedBytes = 0;
    double greyBytesPerPixel = 4;
    double colourBytesPerPixel = 4;
};
void KXDecodeSetMemoryCost(const KXDecodeMemoryCost& cost);
KXDecodeMemoryCost KXDecodeGetMemoryCost();
/// What the work on a picture of `pixels` pixels with `planes` planes takes at that cost (0 planes: the larger).
uint64_t KXDecodeMemoryNeeded(const KXDecodeMemoryCost& cost, int64_t pixels, int planes);
