/*
 * Reads and writes WebP pictures through libwebp and its demux and mux libraries. Decoding walks
 * the container first, takes the canvas size and the ICC, EXIF and XMP chunks from it, and goes on
 * to the pixels of the first frame when the request asks for them. Encoding compresses 8-bit
 * pixels to a bare bitstream in memory, and wraps that in a container when there is a profile or
 * metadata to add. The demuxer, the mux, the picture and the memory writer have owners that free
 * them when a check returns early.
 */
#include "Platform/Core/KXErrors.h"
#include "Platform/Document/KXImageCodec.h"

#include <memory>

#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

namespace {

struct DemuxDeleter {
    void operator()(WebPDemuxer* demux) const { WebPDemuxDelete(demux); }
};
struct MuxDeleter {
    void operator()(WebPMux* mux) const { WebPMuxDelete(mux); }
};

// Copies the first chunk of that name, since numbers count from 1 here. The iterator's bytes
// belong to the file, so the copy is what lets them outlive it. A chunk that isn't there gives an
// empty array, which the callers take as having none.
QByteArray chunk(WebPDemuxer* demux, const char* fourcc)
{
    WebPChunkIterator iterator;
    QByteArray bytes;
    if (WebPDemuxGetChunk(demux, fourcc, 1, &iterator)) {
        bytes = QByteArray(reinterpret_cast<const char*>(iterator.chunk.bytes), qsizetype(iterator.chunk.size));
        WebPDemuxReleaseChunkIterator(&iterator);
    }
    return bytes;
}

} // namespace

int KXDecodeWebP(KXByteSpan file, const KXDecodeRequest& request, KXDecodedFile& decoded)
{
    const WebPData data {file.data(), file.size()};
    // The demuxer refers to the file's bytes without copying them, so `file` has to stay in place
    // until the frame is decoded. It is null for a damaged or cut-off container.
    const std::unique_ptr<WebPDemuxer, DemuxDeleter> demux(WebPDemux(&data));
    KX_REQUIRE(demux, kKXErrBadData);
    const uint32_t width = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH);
    const uint32_t height = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT);
    decoded.size = {int(width), int(height)};
    decoded.fileDepth = 8;
    // A lossless picture of one colour takes next to nothing, so only the size itself is checked.
    KX_REQUIRE(KXDecodedSizeIsPlausible(decoded.size, file.size(), INT64_MAX, 0, request.pixels), kKXErrBadData);
    // Chunk names are four characters long, so the blank that ends "XMP " is part of the name.
    decoded.icc = chunk(demux.get(), "ICCP");
    decoded.exif = chunk(demux.get(), "EXIF");
    decoded.xmp = chunk(demux.get(), "XMP ");
    if (!request.pixels)
        return kKXNoError;

    // An animation shows its first frame.
    WebPIterator frame;
    KX_REQUIRE(WebPDemuxGetFrame(demux.get(), 1, &frame), kKXErrBadData);
    // The fragment points into the file's bytes, not into the iterator, and so is still good after
    // the iterator is released.
    const WebPData fragment = frame.fragment;
    const bool alpha = frame.has_alpha;
    WebPDemuxReleaseIterator(&frame);

    WebPBitstreamFeatures features;
    KX_REQUIRE(WebPGetFeatures(fragment.bytes, fragment.size, &features) == VP8_STATUS_OK, kKXErrBadData);
    // A frame may be smaller than its canvas but not larger. The picture takes the frame's size,
    // without padding to the canvas, and `decoded.size` is set again below to match.
    KX_REQUIRE(features.width > 0 && features.height > 0 && uint32_t(features.width) <= width
                   && uint32_t(features.height) <= height,
               kKXErrBadData);
    // Either the container or the bitstream may be the one to declare alpha, so both are asked.
    const int planes = alpha || features.has_alpha ? 4 : 3;
    KXImagePtr image;
    KX_TRY(KXImageCreateWithParams2({0, 0, features.width, features.height}, 8, planes, kKXColorSpaceTypeRGB,
                                    planes == 4 ? 1 : 0, kKXImageDataSourceDefault, image.out()));
    const uint8_t* result
        = planes == 4
            ? WebPDecodeRGBAInto(fragment.bytes, fragment.size, image->data(), image->byteCount(), image->rowBytes())
            : WebPDecodeRGBInto(fragment.bytes, fragment.size, image->data(), image->byteCount(), image->rowBytes());
    KX_REQUIRE(result, kKXErrBadData);
    decoded.size = {features.width, features.height};
    decoded.image = std::move(image);
    return kKXNoError;
}

int KXEncodeWebP(const __KXImage* image, const KXEncodeRequest& request, QByteArray& file)
{
    KX_REQUIRE(image && image->depth() == 8 && (image->planes() == 3 || image->planes() == 4), kKXErrBadFormat);
    const bool alpha = image->planes() == 4;
    // Quality 100 switches to lossless coding; 99 is still lossy.
    const int quality = std::clamp(request.quality, 0, 100);
    WebPConfig config;
    KX_REQUIRE(WebPConfigInit(&config), kKXErrFailed);
    config.quality = float(quality);
    config.lossless = quality >= 100 ? 1 : 0;
    // Colour under transparent pixels is kept: a later edit may show it again.
    config.exact = 1;
    WebPPicture picture;
    KX_REQUIRE(WebPPictureInit(&picture), kKXErrFailed);
    // Keeps the samples as ARGB. Importing them as YUV would lose colour before a lossless save
    // even began.
    picture.use_argb = 1;
    picture.width = image->width();
    picture.height = image->height();
    const std::unique_ptr<WebPPicture, decltype(&WebPPictureFree)> pictureHolder(&picture, WebPPictureFree);
    const int imported = alpha ? WebPPictureImportRGBA(&picture, image->data(), image->rowBytes())
                               : WebPPictureImportRGB(&picture, image->data(), image->rowBytes());
    KX_REQUIRE(imported, kKXErrMemory);
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    const std::unique_ptr<WebPMemoryWriter, decltype(&WebPMemoryWriterClear)> writerHolder(&writer,
                                                                                           WebPMemoryWriterClear);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    KX_REQUIRE(WebPEncode(&config, &picture), kKXErrFailed);
    const uint8_t* output = writer.mem;
    const size_t length = writer.size;
    KX_REQUIRE(length > 0 && output, kKXErrFailed);

    if (request.icc.isEmpty() && request.exif.isEmpty() && request.xmp.isEmpty()) {
        // Copied, because the writer's memory is freed on return.
        file = QByteArray(reinterpret_cast<const char*>(output), qsizetype(length));
        return kKXNoError;
    }
    const WebPData bitstream {output, length};
    // The 0 tells the mux not to copy the bitstream, so the writer must outlive it. Being declared
    // later, the mux is destroyed first.
    const std::unique_ptr<WebPMux, MuxDeleter> mux(WebPMuxCreate(&bitstream, 0));
    KX_REQUIRE(mux, kKXErrFailed);
    // An empty block counts as added, so that one missing kind doesn't fail the save. The 1 makes
    // the mux keep its own copy of the payload.
    const auto add = [&](const char* fourcc, const QByteArray& bytes) {
        if (bytes.isEmpty())
            return true;
        const WebPData payload {reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())};
        return WebPMuxSetChunk(mux.get(), fourcc, &payload, 1) == WEBP_MUX_OK;
    };
    KX_REQUIRE(add("ICCP", request.icc) && add("EXIF", request.exif) && add("XMP ", request.xmp), kKXErrFailed);
    WebPData assembled;
    WebPDataInit(&assembled);
    KX_REQUIRE(WebPMuxAssemble(mux.get(), &assembled) == WEBP_MUX_OK, kKXErrFailed);
    // The assembled bytes belong to the mux library: they are copied out and then cleared.
    file = QByteArray(reinterpret_cast<const char*>(assembled.bytes), qsizetype(assembled.size));
    WebPDataClear(&assembled);
    return kKXNoError;
}
