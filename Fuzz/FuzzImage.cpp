// Pictures through the document layer, which picks the decoder from the bytes and reads their metadata, and JPEG
// and TIFF files through the band readers too. RAW files have a target of their own, because developing one takes
// far longer.
#include "Fuzz/FuzzSupport.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXParallel.h"
#include "Platform/Core/KXStream.h"
#include "Platform/Document/KXDoc.h"
#include "Platform/Document/KXImageCodec.h"
#include "Platform/Document/KXImageFormat.h"
#include "Platform/Foundation/CFData.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

/// Reads the picture in bands: a band's read writes no row below those it says it writes, which a caller may already
/// have given other pages, and the bands make the picture that the whole file's decoder makes.
void readInBands(const uint8_t* bytes, size_t size, KXImageFormatType format)
{
    const KXByteSpan file {bytes, size};
    std::unique_ptr<KXBandDecoder> decoder;
    const int made = format == kKXImageFormatJPEG ? KXCreateJPEGDecoder(file, decoder)
                   : format == kKXImageFormatTIFF ? KXCreateTIFFDecoder(file, decoder)
                                                  : kKXErrUnsupported;
    if (made != kKXNoError)
        return;
    const KXBandLayout layout = decoder->layout();
    const _KXRect bounds {0, 0, layout.size.width, layout.size.height};
    KXImagePtr bands;
    if (KXImageCreateWithParams2(bounds, layout.depth, layout.planes, kKXColorSpaceTypeRGB, layout.alpha ? 1 : 0,
                                 kKXImageDataSourceDefault, bands.out())
        != kKXNoError)
        return;
    constexpr uint8_t kUnwritten = 0xA5;
    const size_t rowBytes = size_t(bounds.width) * size_t(bands->colBytes());
    for (int y = 0; y < bounds.height; ++y)
        std::memset(bands->row(y), kUnwritten, rowBytes);
    const int step = std::max(1 + int(size % 13), bounds.height / 64);
    for (int bottom = std::min(step, bounds.height);; bottom = std::min(bottom + step, bounds.height)) {
        if (decoder->read(bands, bottom) != kKXNoError)
            return;
        const int written = decoder->rowsWrittenBy(bottom);
        if (written < bottom || written > bounds.height)
            std::abort();
        for (int y = written; y < bounds.height; ++y) {
            const uint8_t* row = bands->row(y);
            if (std::any_of(row, row + rowBytes, [](uint8_t byte) { return byte != kUnwritten; }))
                std::abort(); // A row below those said to be written was.
        }
        if (bottom == bounds.height)
            break;
    }

    KXDecodedFile whole;
    const int decoded = format == kKXImageFormatJPEG ? KXDecodeJPEG(file, {}, whole) : KXDecodeTIFF(file, {}, whole);
    if (decoded != kKXNoError || whole.partial || whole.upright || !whole.image || whole.image->width() != bounds.width
        || whole.image->height() != bounds.height || whole.image->depth() != layout.depth
        || whole.image->planes() != layout.planes)
        return;
    for (int y = 0; y < bounds.height; ++y) {
        if (std::memcmp(whole.image->row(y), bands->row(y), rowBytes) != 0)
            std::abort(); // The bands aren't the whole file's picture.
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    KXFuzzSetUp();
    // One thread, so that a run measures the reader and leaves the machine's other cores alone.
    const KXParallelSerialScope serial;
    const CFDataPtr data = __CFData::wrap(bytes, CFIndex(size));
    const KXImageFormatType format = KXImageFormatTypeFromData(data.get());
    if (format == kKXImageFormatRAW)
        return 0;
    const KXImageFormatOptionsPtr options = KXImageFormatOptionsCreate();
    KXImageFormatOptionsSetThreadCount(options, 1);
    const KXStreamPtr stream = KXAdoptC(KXStreamCreateForData(data.get()));
    KXDocPtr doc;
    KXImageFormatCreateDocFromStream(stream, format, nullptr, options, doc.out());
    KXImagePtr image;
    KXImageFormatCreateImageFromData(data.get(), format, image.out());
    readInBands(bytes, size, format);

    // The embedded thumbnail and the largest preview, which come from the metadata where a file has them.
    const CFURLPtr url = KXFuzzWriteFile(bytes, size, QStringLiteral("input.img"));
    KXDocPtr previews;
    KXImageFormatGetPreviews(url,
                             kKXImageFormatGetMetaData | kKXImageFormatExtractThumbnail
                                 | kKXImageFormatExtractFullSizePreview | kKXImageFormatIgnoreXMPSidecar,
                             nullptr, nullptr, previews.out());
    return 0;
}
