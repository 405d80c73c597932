#include "Platform/Core/KXErrors.h"
#include "Platform/Document/KXImageCodec.h"

#include <cstring>
#include <memory>
#include <vector>

#include <libheif/heif.h>

namespace {

template <auto kFree>
struct HeifDeleter {
    void operator()(auto* object) const { kFree(object); }
};
using ContextPtr = std::unique_ptr<heif_context, HeifDeleter<heif_context_free>>;
using HandlePtr = std::unique_ptr<heif_image_handle, HeifDeleter<heif_image_handle_release>>;
using ImagePtr = std::unique_ptr<heif_image, HeifDeleter<heif_image_release>>;
using EncoderPtr = std::unique_ptr<heif_encoder, HeifDeleter<heif_encoder_release>>;
using OptionsPtr = std::unique_ptr<heif_decoding_options, HeifDeleter<heif_decoding_options_free>>;

bool failed(const heif_error& error)
{
    if (error.code == heif_error_Ok)
        return false;
    KXLogWithParams(kKXLogLevelWarning, "HEIF", kKXErrBadData, "%s", error.message ? error.message : "");
    return true;
}

/// The metadata blocks of one kind. An EXIF block starts with the offset of its TIFF header, which is dropped.
void readMetadata(heif_image_handle* handle, KXDecodedFile& decoded)
{
    const int count = heif_image_handle_get_number_of_metadata_blocks(handle, nullptr);
    if (count <= 0)
        return;
    std::vector<heif_item_id> ids(static_cast<size_t>(count));
    heif_image_handle_get_list_of_metadata_block_IDs(handle, nullptr, ids.data(), count);
    for (const heif_item_id id : ids) {
        const size_t size = heif_image_handle_get_metadata_size(handle, id);
        if (size == 0 || size > (size_t(1) << 28))
            continue;
        QByteArray block(qsizetype(size), '\0');
        if (failed(heif_image_handle_get_metadata(handle, id, block.data())))
            continue;
        const QByteArray type = heif_image_handle_get_metadata_type(handle, id);
        if (type == "Exif" && decoded.exif.isEmpty() && block.size() >= 4) {
            const uint32_t offset = (uint32_t(uint8_t(block[0])) << 24) | (uint32_t(uint8_t(block[1])) << 16)
                                  | (uint32_t(uint8_t(block[2])) << 8) | uint32_t(uint8_t(block[3]));
            if (offset <= uint32_t(block.size() - 4))
                decoded.exif = block.mid(4 + qsizetype(offset));
        } else if (type == "mime" && decoded.xmp.isEmpty()) {
            const QByteArray contentType = heif_image_handle_get_metadata_content_type(handle, id);
            if (contentType == "application/rdf+xml")
                decoded.xmp = block;
        }
    }
}

heif_error writeBytes(heif_context*, const void* data, size_t size, void* userdata)
{
    static_cast<QByteArray*>(userdata)->append(static_cast<const char*>(data), qsizetype(size));
    return heif_error {heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

} // namespace

int KXDecodeHEIC(KXByteSpan file, const KXDecodeRequest& request, KXDecodedFile& decoded)
{
    const ContextPtr context(heif_context_alloc());
    KX_REQUIRE(context, kKXErrMemory);
    if (failed(heif_context_read_from_memory_without_copy(context.get(), file.data(), file.size(), nullptr)))
        return KX_LOGGED(kKXErrBadData);
    heif_image_handle* rawHandle = nullptr;
    if (failed(heif_context_get_primary_image_handle(context.get(), &rawHandle)))
        return KX_LOGGED(kKXErrBadData);
    const HandlePtr handle(rawHandle);

    decoded.size = {heif_image_handle_get_width(handle.get()), heif_image_handle_get_height(handle.get())};
    const int bits = std::max(8, heif_image_handle_get_luma_bits_per_pixel(handle.get()));
    decoded.fileDepth = bits;
    decoded.upright = true;
    // HEVC codes a plain picture in a few bytes; libheif limits the size, and so does this.
    KX_REQUIRE(KXDecodedSizeIsPlausible(decoded.size, file.size(), INT64_MAX), kKXErrBadData);
    const size_t iccSize = heif_image_handle_get_raw_color_profile_size(handle.get());
    if (iccSize > 0 && iccSize < (size_t(1) << 26)) {
        QByteArray icc(qsizetype(iccSize), '\0');
        if (!failed(heif_image_handle_get_raw_color_profile(handle.get(), icc.data())))
            decoded.icc = icc;
    }
    readMetadata(handle.get(), decoded);
    if (!request.pixels)
        return kKXNoError;

    const bool alpha = heif_image_handle_has_alpha_channel(handle.get());
    const bool deep = bits > 8;
    const heif_chroma chroma = deep ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
                                    : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
    const OptionsPtr options(heif_decoding_options_alloc());
    heif_image* rawImage = nullptr;
    if (failed(heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, chroma, options.get())))
        return KX_LOGGED(kKXErrBadData);
    const ImagePtr picture(rawImage);
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(picture.get(), heif_channel_interleaved, &stride);
    const int width = heif_image_get_width(picture.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(picture.get(), heif_channel_interleaved);
    KX_REQUIRE(plane && width > 0 && height > 0, kKXErrBadData);

    const int planes = alpha ? 4 : 3;
    KXImagePtr image;
    KX_TRY(KXImageCreateWithParams2({0, 0, width, height}, deep ? 16 : 8, planes, kKXColorSpaceTypeRGB, alpha ? 1 : 0,
                                    kKXImageDataSourceDefault, image.out()));
    KX_REQUIRE(stride >= image->rowBytes(), kKXErrBadData);
    if (!deep) {
        for (int y = 0; y < height; ++y)
            std::memcpy(image->row(y), plane + ptrdiff_t(y) * stride, size_t(image->rowBytes()));
    } else {
        const int stored = heif_image_get_bits_per_pixel_range(picture.get(), heif_channel_interleaved);
        const uint32_t top = (1u << std::clamp(stored, 9, 16)) - 1;
        for (int y = 0; y < height; ++y) {
            const auto* from = reinterpret_cast<const uint16_t*>(plane + ptrdiff_t(y) * stride);
            uint16_t* to = image->row<uint16_t>(y);
            for (int i = 0; i < width * planes; ++i)
                to[i] = uint16_t((std::min<uint32_t>(from[i], top) * 65535u + top / 2) / top);
        }
    }
    decoded.size = {width, height};
    decoded.image = std::move(image);
    return kKXNoError;
}

int KXEncodeHEIC(const __KXImage* image, const KXEncodeRequest& request, QByteArray& file)
{
    KX_REQUIRE(image && (image->depth() == 8 || image->depth() == 16) && image->planes() >= 3, kKXErrBadFormat);
    const ContextPtr context(heif_context_alloc());
    KX_REQUIRE(context, kKXErrMemory);
    heif_encoder* rawEncoder = nullptr;
    if (failed(heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &rawEncoder)))
        return KX_LOGGED(kKXErrUnsupported);
    const EncoderPtr encoder(rawEncoder);
    heif_encoder_set_lossy_quality(encoder.get(), std::clamp(request.quality, 0, 100));

    const bool alpha = image->hasAlpha();
    const bool deep = image->depth() == 16;
    const heif_chroma chroma = deep ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
                                    : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
    heif_image* rawImage = nullptr;
    if (failed(heif_image_create(image->width(), image->height(), heif_colorspace_RGB, chroma, &rawImage)))
        return KX_LOGGED(kKXErrFailed);
    const ImagePtr picture(rawImage);
    constexpr int kDeepBits = 10;
    if (failed(heif_image_add_plane(picture.get(), heif_channel_interleaved, image->width(), image->height(),
                                    deep ? kDeepBits : 8)))
        return KX_LOGGED(kKXErrFailed);
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(picture.get(), heif_channel_interleaved, &stride);
    KX_REQUIRE(plane && stride >= image->rowBytes(), kKXErrFailed);
    const int samples = image->width() * image->planes();
    for (int y = 0; y < image->height(); ++y) {
        if (!deep) {
            std::memcpy(plane + ptrdiff_t(y) * stride, image->row(image->bounds().y + y), size_t(image->rowBytes()));
            continue;
        }
        const uint16_t* from = image->row<uint16_t>(image->bounds().y + y);
        auto* to = reinterpret_cast<uint16_t*>(plane + ptrdiff_t(y) * stride);
        for (int i = 0; i < samples; ++i)
            to[i] = uint16_t((uint32_t(from[i]) * 1023u + 32767u) / 65535u);
    }
    if (!request.icc.isEmpty())
        heif_image_set_raw_color_profile(picture.get(), "prof", request.icc.constData(), size_t(request.icc.size()));

    heif_image_handle* rawHandle = nullptr;
    if (failed(heif_context_encode_image(context.get(), picture.get(), encoder.get(), nullptr, &rawHandle)))
        return KX_LOGGED(kKXErrFailed);
    const HandlePtr handle(rawHandle);
    if (!request.exif.isEmpty()
        && failed(heif_context_add_exif_metadata(context.get(), handle.get(), request.exif.constData(),
                                                 int(request.exif.size()))))
        return KX_LOGGED(kKXErrFailed);
    if (!request.xmp.isEmpty()
        && failed(heif_context_add_XMP_metadata(context.get(), handle.get(), request.xmp.constData(),
                                                int(request.xmp.size()))))
        return KX_LOGGED(kKXErrFailed);

    file.clear();
    heif_writer writer {};
    writer.writer_api_version = 1;
    writer.write = writeBytes;
    if (failed(heif_context_write(context.get(), &writer, &file)))
        return KX_LOGGED(kKXErrFailed);
    return kKXNoError;
}
