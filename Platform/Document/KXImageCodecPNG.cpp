/*
 * Reads and writes PNG through libpng, with callbacks that take bytes from a span in memory or
 * append them to a QByteArray. Decoding reads the header, checks the size and takes the metadata;
 * if pixels are wanted, it then reads the rows straight into the image and looks at the chunks
 * behind them. Encoding goes through a band encoder that is started, fed rows from top to bottom
 * and finished; a whole image is one band. Each libpng stage sets its own jump and reports failure
 * as false.
 */
#include "Platform/Core/KXErrors.h"
#include "Platform/Document/KXImageCodec.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include <png.h>

namespace {

// libpng reports a fatal error through png_error, which jumps back to the setjmp of the function that called it. The
// functions that set a jump hold no C++ object that the jump could skip.

void warning(png_structp, png_const_charp message)
{
    KXLogWithParams(kKXLogLevelDebug, "PNG", 0, "%s", message);
}

// libpng requires that this does not return. The jump lands in the latest setjmp, so each stage
// sets its own before it calls libpng; one left by a function that has returned would be invalid.
void error(png_structp png, png_const_charp message)
{
    KXLogWithParams(kKXLogLevelWarning, "PNG", kKXErrBadData, "%s", message);
    png_longjmp(png, 1);
}

struct Source {
    KXByteSpan bytes;
    size_t position = 0;
};

void readBytes(png_structp png, png_bytep out, size_t count)
{
    auto* source = static_cast<Source*>(png_get_io_ptr(png));
    // Compared by subtraction, since position + count could overflow, while position stays within
    // the size. With 10 bytes left, a request for 12 fails and copies nothing.
    if (count > source->bytes.size() - source->position)
        png_error(png, "the file ends early");
    std::copy_n(source->bytes.data() + source->position, count, out);
    source->position += count;
}

// Lives in the caller of the functions that set a jump, so its destructor still runs after a
// libpng error.
struct Reader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_infop end = nullptr;

    ~Reader() { png_destroy_read_struct(&png, &info, &end); }
};

struct Header {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bitDepth = 0;
    int colorType = 0;
    int channels = 0;
};

bool readHeader(Reader& r, Source& source, Header& header)
{
    if (setjmp(png_jmpbuf(r.png)))
        return false;
    png_set_read_fn(r.png, &source, readBytes);
    // Chunks beyond the pixels, such as text, are no reason to give up a picture.
    png_set_benign_errors(r.png, 1);
    // At most 16777216 pixels a side, so both sizes later fit an int.
    png_set_user_limits(r.png, 1u << 24, 1u << 24);
    png_read_info(r.png, r.info);
    int interlace = 0;
    png_get_IHDR(r.png, r.info, &header.width, &header.height, &header.bitDepth, &header.colorType, &interlace, nullptr,
                 nullptr);
    // Palettes become RGB, grey below 8 bits becomes 8, and a tRNS chunk becomes alpha. A palette
    // picture with tRNS thus arrives as 4 channels of 8 bits.
    png_set_expand(r.png);
    // PNG stores 16-bit samples high byte first; the swap puts the low byte first, as a
    // little-endian machine reads them.
    if (header.bitDepth == 16)
        png_set_swap(r.png);
    png_set_interlace_handling(r.png);
    // Applies the transforms set above to the info, so it has to come after them and before the
    // channels and depth are read.
    png_read_update_info(r.png, r.info);
    header.channels = png_get_channels(r.png, r.info);
    header.bitDepth = png_get_bit_depth(r.png, r.info);
    return true;
}

/// EXIF that an older convention keeps in a text chunk: a line with the kind, a line with the length and then the bytes
/// in hexadecimal. The length is often wrong, so the digits decide.
QByteArray rawProfile(const char* text, size_t length)
{
    const QByteArray chunk(text, qsizetype(length));
    const QList<QByteArray> lines = chunk.trimmed().split('\n');
    if (lines.size() < 3)
        return {};
    QByteArray hex;
    for (qsizetype i = 2; i < lines.size(); ++i)
        hex += lines[i].trimmed();
    QByteArray bytes = QByteArray::fromHex(hex);
    // Digits that begin with 457869660000 give this prefix, known from JPEG. It is dropped so that
    // the EXIF starts with its TIFF header.
    if (bytes.startsWith(QByteArray("Exif\0\0", 6)))
        bytes.remove(0, 6);
    return bytes;
}

// Called for the info before the pixels and again for the one behind them. A profile or EXIF found
// first is kept, whereas a later density replaces the earlier one.
bool readExtras(Reader& r, KXDecodedFile& decoded, png_infop info)
{
    if (setjmp(png_jmpbuf(r.png)))
        return false;
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 profileLength = 0;
    if (png_get_iCCP(r.png, info, &name, &compression, &profile, &profileLength) && profile && decoded.icc.isEmpty())
        decoded.icc = QByteArray(reinterpret_cast<const char*>(profile), qsizetype(profileLength));
    png_uint_32 x = 0;
    png_uint_32 y = 0;
    int unit = 0;
    // Without the metre as its unit, pHYs gives just the shape of a pixel and is ignored. 2835 per
    // metre becomes 28.35 per centimetre.
    if (png_get_pHYs(r.png, info, &x, &y, &unit) && unit == PNG_RESOLUTION_METER && x > 0 && y > 0) {
        decoded.densityUnit = kKXDensityUnitsPerCentimeter;
        decoded.densityX = x / 100.0;
        decoded.densityY = y / 100.0;
    }
    png_bytep exif = nullptr;
    png_uint_32 exifLength = 0;
    if (png_get_eXIf_1(r.png, info, &exifLength, &exif) && exif && decoded.exif.isEmpty())
        decoded.exif = QByteArray(reinterpret_cast<const char*>(exif), qsizetype(exifLength));
    png_textp texts = nullptr;
    const int count = png_get_text(r.png, info, &texts, nullptr);
    for (int i = 0; i < count && decoded.exif.isEmpty(); ++i) {
        const QByteArray key = texts[i].key;
        const bool international = texts[i].compression >= PNG_ITXT_COMPRESSION_NONE;
        if (texts[i].text && (key == "Raw profile type exif" || key == "Raw profile type APP1"))
            decoded.exif = rawProfile(texts[i].text, international ? texts[i].itxt_length : texts[i].text_length);
    }
    return true;
}

// The row pointers belong to the caller, as a jump would skip the destructor of a vector made
// here. png_read_end gathers the chunks behind the pixels into r.end for the second readExtras.
bool readRows(Reader& r, std::vector<png_bytep>& rows)
{
    if (setjmp(png_jmpbuf(r.png)))
        return false;
    png_read_image(r.png, rows.data());
    png_read_end(r.png, r.end);
    return true;
}

// Writing

struct Writer {
    png_structp png = nullptr;
    png_infop info = nullptr;

    ~Writer() { png_destroy_write_struct(&png, &info); }
};

void writeBytes(png_structp png, png_bytep bytes, size_t count)
{
    auto* file = static_cast<QByteArray*>(png_get_io_ptr(png));
    file->append(reinterpret_cast<const char*>(bytes), qsizetype(count));
}

// The bytes are already in memory. An empty function is passed because libpng replaces a null one
// with its own flush for stdio files.
void flush(png_structp) {}

bool writeHeader(Writer& w, const KXBandLayout& layout, const KXEncodeRequest& request, QByteArray* file)
{
    if (setjmp(png_jmpbuf(w.png)))
        return false;
    png_set_write_fn(w.png, file, writeBytes, flush);
    static constexpr int kColorTypes[]
        = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA};
    png_set_IHDR(w.png, w.info, png_uint_32(layout.size.width), png_uint_32(layout.size.height), layout.depth,
                 kColorTypes[layout.planes - 1], PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(w.png, 6);
    if (!request.icc.isEmpty())
        png_set_iCCP(w.png, w.info, "ICC Profile", PNG_COMPRESSION_TYPE_BASE,
                     reinterpret_cast<png_const_bytep>(request.icc.constData()), png_uint_32(request.icc.size()));
    if (request.densityUnit != kKXDensityUnitsNone && request.densityX > 0 && request.densityY > 0) {
        // 72 per inch becomes 72 * 100 / 2.54 = 2834.6, stored as 2835.
        const double perMeter = request.densityUnit == kKXDensityUnitsPerInch ? 100 / 2.54 : 100;
        png_set_pHYs(w.png, w.info, png_uint_32(std::lround(request.densityX * perMeter)),
                     png_uint_32(std::lround(request.densityY * perMeter)), PNG_RESOLUTION_METER);
    }
    png_write_info(w.png, w.info);
    if (layout.depth == 16)
        png_set_swap(w.png);
    return true;
}

bool writeRows(Writer& w, std::vector<png_bytep>& rows)
{
    if (setjmp(png_jmpbuf(w.png)))
        return false;
    png_write_rows(w.png, rows.data(), png_uint_32(rows.size()));
    return true;
}

bool writeEnd(Writer& w)
{
    if (setjmp(png_jmpbuf(w.png)))
        return false;
    png_write_end(w.png, w.info);
    return true;
}

/// One deflated stream of rows, whatever the bands: the file is the one that the whole picture makes.
class PNGBandEncoder final : public KXBandEncoder {
public:
    int start(const KXBandLayout& layout, const KXEncodeRequest& request)
    {
        KX_REQUIRE((layout.depth == 8 || layout.depth == 16) && layout.planes >= 1 && layout.planes <= 4,
                   kKXErrBadFormat);
        KX_REQUIRE(layout.size.width > 0 && layout.size.height > 0, kKXErrBadParam);
        mLayout = layout;
        mRowsLeft = layout.size.height;
        mWriter.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, error, warning);
        KX_REQUIRE(mWriter.png, kKXErrMemory);
        mWriter.info = png_create_info_struct(mWriter.png);
        KX_REQUIRE(mWriter.info, kKXErrMemory);
        if (!writeHeader(mWriter, layout, request, &mFile))
            return KX_LOGGED(kKXErrFailed);
        return kKXNoError;
    }

    // Each band continues where the last one ended, so they have to come from top to bottom. Bands
    // of 400, 400 and 200 rows fill a picture of 1000: mRowsLeft goes to 600, 200 and 0.
    int append(const __KXImage* band) override
    {
        KX_REQUIRE(band && band->width() == mLayout.size.width && band->depth() == mLayout.depth
                       && band->planes() == mLayout.planes,
                   kKXErrBadFormat);
        KX_REQUIRE(band->height() <= mRowsLeft, kKXErrBadParam);
        std::vector<png_bytep> rows(size_t(band->height()));
        // Rows are counted from the band's own top. The cast only suits libpng's signature: libpng
        // copies a row before it transforms it, so the band stays unchanged.
        for (int y = 0; y < band->height(); ++y)
            rows[size_t(y)] = const_cast<png_bytep>(band->row(band->bounds().y + y));
        if (!writeRows(mWriter, rows))
            return KX_LOGGED(kKXErrFailed);
        mRowsLeft -= band->height();
        return kKXNoError;
    }

    int finish(QByteArray& file) override
    {
        // A picture with rows missing is refused before its end is written. After success the
        // bytes have been moved out and the encoder is used up.
        KX_REQUIRE(mRowsLeft == 0, kKXErrBadParam);
        if (!writeEnd(mWriter))
            return KX_LOGGED(kKXErrFailed);
        file = std::move(mFile);
        return kKXNoError;
    }

private:
    Writer mWriter;
    QByteArray mFile; ///< libpng writes into it; the encoder stays where it was made.
    KXBandLayout mLayout;
    int mRowsLeft = 0;
};

} // namespace

int KXDecodePNG(KXByteSpan file, const KXDecodeRequest& request, KXDecodedFile& decoded)
{
    Reader r;
    r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, error, warning);
    KX_REQUIRE(r.png, kKXErrMemory);
    r.info = png_create_info_struct(r.png);
    r.end = png_create_info_struct(r.png);
    KX_REQUIRE(r.info && r.end, kKXErrMemory);

    Source source {file};
    Header header;
    if (!readHeader(r, source, header))
        return KX_LOGGED(kKXErrBadData);
    decoded.size = {int(header.width), int(header.height)};
    decoded.fileDepth = header.bitDepth;
    // A deflated row of identical bytes takes about a thousandth of its size.
    KX_REQUIRE(KXDecodedSizeIsPlausible(decoded.size, file.size(), 2 * 8 * 1032, header.channels, request.pixels),
               kKXErrBadData);
    KX_REQUIRE(header.channels >= 1 && header.channels <= 4, kKXErrBadData);
    // A request for the header alone stops before the chunks behind the pixels, so EXIF stored
    // there is found only when pixels are read.
    if (!readExtras(r, decoded, r.info))
        return KX_LOGGED(kKXErrBadData);
    if (!request.pixels)
        return kKXNoError;

    const int channels = header.channels;
    KXImagePtr image;
    KX_TRY(KXImageCreateWithParams2({0, 0, decoded.size.width, decoded.size.height}, header.bitDepth, channels,
                                    channels <= 2 ? kKXColorSpaceTypeGray : kKXColorSpaceTypeRGB,
                                    channels == 2 || channels == 4 ? 1 : 0, kKXImageDataSourceDefault, image.out()));
    std::vector<png_bytep> rows(size_t(image->height()));
    for (int y = 0; y < image->height(); ++y)
        rows[size_t(y)] = image->row(y);
    if (!readRows(r, rows))
        return KX_LOGGED(kKXErrBadData);
    if (!readExtras(r, decoded, r.end))
        return KX_LOGGED(kKXErrBadData);
    decoded.image = std::move(image);
    return kKXNoError;
}

int KXCreatePNGEncoder(const KXBandLayout& layout, const KXEncodeRequest& request,
                       std::unique_ptr<KXBandEncoder>& encoder)
{
    // On the heap before start, because libpng keeps the address of mFile, and moving the pointer
    // leaves the object in place. The caller gets the encoder only if start succeeded.
    auto made = std::make_unique<PNGBandEncoder>();
    KX_TRY(made->start(layout, request));
    encoder = std::move(made);
    return kKXNoError;
}

int KXEncodePNG(const __KXImage* image, const KXEncodeRequest& request, QByteArray& file)
{
    KX_REQUIRE(image && (image->depth() == 8 || image->depth() == 16), kKXErrBadFormat);
    std::unique_ptr<KXBandEncoder> encoder;
    KX_TRY(KXCreatePNGEncoder({{image->width(), image->height()}, image->depth(), image->planes(), image->hasAlpha()},
                              request, encoder));
    // One band with all the rows brings mRowsLeft to 0, as finish requires.
    KX_TRY(encoder->append(image));
    return encoder->finish(file);
}
