/*
 * Reads and writes HEIF pictures coded with HEVC, by way of libheif, which is loaded at run time
 * instead of being linked. Both entry points first ask for the shared table of function pointers
 * and give up with kKXErrUnsupported when there is none; every later call goes through that table.
 * Decoding opens a context over the caller's bytes, takes the primary image's size, profile and
 * metadata from its handle, and only then decodes pixels, if they are wanted. Encoding runs the
 * other way: picture, profile, coded image, metadata, file. Smart pointers own each libheif
 * object, so an early return frees what was made.
 */
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXLog.h"
#include "Platform/Core/KXProcess.h"
#include "Platform/Document/KXImageCodec.h"
#include "Platform/Foundation/CFURL.h"

#include <cstring>
#include <memory>
#include <vector>

#include <libheif/heif.h>

namespace {

/// The functions of libheif that this file calls, from the library loaded the first time a HEIF file is read or
/// written: linked, it and its codecs' libraries were loaded and bound at the start of every program.
struct Heif {
    // Each field has the name of its libheif function without the heif_ prefix, and takes its type
    // from the library's header through decltype, so that the compiler checks calls through it
    // like direct ones. A new function needs a field here and a resolve step in shared(); with the
    // field alone the pointer would stay null and the table would still count as complete.
    decltype(::heif_context_add_XMP_metadata)* context_add_XMP_metadata = nullptr;
    decltype(::heif_context_add_exif_metadata)* context_add_exif_metadata = nullptr;
    decltype(::heif_context_alloc)* context_alloc = nullptr;
    decltype(::heif_context_encode_image)* context_encode_image = nullptr;
    decltype(::heif_context_free)* context_free = nullptr;
    decltype(::heif_context_get_encoder_for_format)* context_get_encoder_for_format = nullptr;
    decltype(::heif_context_get_primary_image_handle)* context_get_primary_image_handle = nullptr;
    decltype(::heif_context_read_from_memory_without_copy)* context_read_from_memory_without_copy = nullptr;
    decltype(::heif_context_write)* context_write = nullptr;
    decltype(::heif_decode_image)* decode_image = nullptr;
    decltype(::heif_decoding_options_alloc)* decoding_options_alloc = nullptr;
    decltype(::heif_decoding_options_free)* decoding_options_free = nullptr;
    decltype(::heif_encoder_release)* encoder_release = nullptr;
    decltype(::heif_encoder_set_lossy_quality)* encoder_set_lossy_quality = nullptr;
    decltype(::heif_image_add_plane)* image_add_plane = nullptr;
    decltype(::heif_image_create)* image_create = nullptr;
    decltype(::heif_image_get_bits_per_pixel_range)* image_get_bits_per_pixel_range = nullptr;
    decltype(::heif_image_get_height)* image_get_height = nullptr;
    decltype(::heif_image_get_plane)* image_get_plane = nullptr;
    decltype(::heif_image_get_plane_readonly)* image_get_plane_readonly = nullptr;
    decltype(::heif_image_get_width)* image_get_width = nullptr;
    decltype(::heif_image_handle_get_height)* image_handle_get_height = nullptr;
    decltype(::heif_image_handle_get_list_of_metadata_block_IDs)* image_handle_get_list_of_metadata_block_IDs = nullptr;
    decltype(::heif_image_handle_get_luma_bits_per_pixel)* image_handle_get_luma_bits_per_pixel = nullptr;
    decltype(::heif_image_handle_get_metadata)* image_handle_get_metadata = nullptr;
    decltype(::heif_image_handle_get_metadata_content_type)* image_handle_get_metadata_content_type = nullptr;
    decltype(::heif_image_handle_get_metadata_size)* image_handle_get_metadata_size = nullptr;
    decltype(::heif_image_handle_get_metadata_type)* image_handle_get_metadata_type = nullptr;
    decltype(::heif_image_handle_get_number_of_metadata_blocks)* image_handle_get_number_of_metadata_blocks = nullptr;
    decltype(::heif_image_handle_get_raw_color_profile)* image_handle_get_raw_color_profile = nullptr;
    decltype(::heif_image_handle_get_raw_color_profile_size)* image_handle_get_raw_color_profile_size = nullptr;
    decltype(::heif_image_handle_get_width)* image_handle_get_width = nullptr;
    decltype(::heif_image_handle_has_alpha_channel)* image_handle_has_alpha_channel = nullptr;
    decltype(::heif_image_handle_release)* image_handle_release = nullptr;
    decltype(::heif_image_release)* image_release = nullptr;
    decltype(::heif_image_set_raw_color_profile)* image_set_raw_color_profile = nullptr;

    /// Null, with the loader's message logged, where the library can't be loaded or lacks a function.
    static const Heif* shared()
    {
        // A local static is initialised once even when several threads arrive together, so the
        // library is loaded at most one time per process. A failure is kept as well: the null
        // result is returned to later callers without another attempt.
        static const Heif* const heif = []() -> const Heif* {
            // Static, since the pointer handed out must stay good after the lambda returns. After
            // a failure it may be partly filled, which is why its address is given out only when
            // everything was found.
            static Heif loaded;
            void* library = nullptr;
            // The library that the build found, by its SONAME, as the dynamic linker would load it.
            const auto resolve = [&](const char* name, auto*& function) {
                // Captures `library` by reference, because the handle is filled in only by the
                // load step that runs after this lambda is defined.
                return KXProcessGetDylibFunction(library, name, function) == kKXNoError;
            };
            // The && chain sets the order: the library is loaded before any name is looked up in
            // it, and the first failure stops the rest. A single absent function therefore makes
            // the whole table unavailable, for reading as well as writing.
            const bool complete
                = KXProcessLoadDylib(CFURL::fromPath(KX_HEIF_LIBRARY).get(), &library) == kKXNoError
               && resolve("heif_context_add_XMP_metadata", loaded.context_add_XMP_metadata)
               && resolve("heif_context_add_exif_metadata", loaded.context_add_exif_metadata)
               && resolve("heif_context_alloc", loaded.context_alloc)
               && resolve("heif_context_encode_image", loaded.context_encode_image)
               && resolve("heif_context_free", loaded.context_free)
               && resolve("heif_context_get_encoder_for_format", loaded.context_get_encoder_for_format)
               && resolve("heif_context_get_primary_image_handle", loaded.context_get_primary_image_handle)
               && resolve("heif_context_read_from_memory_without_copy", loaded.context_read_from_memory_without_copy)
               && resolve("heif_context_write", loaded.context_write)
               && resolve("heif_decode_image", loaded.decode_image)
               && resolve("heif_decoding_options_alloc", loaded.decoding_options_alloc)
               && resolve("heif_decoding_options_free", loaded.decoding_options_free)
               && resolve("heif_encoder_release", loaded.encoder_release)
               && resolve("heif_encoder_set_lossy_quality", loaded.encoder_set_lossy_quality)
               && resolve("heif_image_add_plane", loaded.image_add_plane)
               && resolve("heif_image_create", loaded.image_create)
               && resolve("heif_image_get_bits_per_pixel_range", loaded.image_get_bits_per_pixel_range)
               && resolve("heif_image_get_height", loaded.image_get_height)
               && resolve("heif_image_get_plane", loaded.image_get_plane)
               && resolve("heif_image_get_plane_readonly", loaded.image_get_plane_readonly)
               && resolve("heif_image_get_width", loaded.image_get_width)
               && resolve("heif_image_handle_get_height", loaded.image_handle_get_height)
               && resolve("heif_image_handle_get_list_of_metadata_block_IDs",
                          loaded.image_handle_get_list_of_metadata_block_IDs)
               && resolve("heif_image_handle_get_luma_bits_per_pixel", loaded.image_handle_get_luma_bits_per_pixel)
               && resolve("heif_image_handle_get_metadata", loaded.image_handle_get_metadata)
               && resolve("heif_image_handle_get_metadata_content_type", loaded.image_handle_get_metadata_content_type)
               && resolve("heif_image_handle_get_metadata_size", loaded.image_handle_get_metadata_size)
               && resolve("heif_image_handle_get_metadata_type", loaded.image_handle_get_metadata_type)
               && resolve("heif_image_handle_get_number_of_metadata_blocks",
                          loaded.image_handle_get_number_of_metadata_blocks)
               && resolve("heif_image_handle_get_raw_color_profile", loaded.image_handle_get_raw_color_profile)
               && resolve("heif_image_handle_get_raw_color_profile_size",
                          loaded.image_handle_get_raw_color_profile_size)
               && resolve("heif_image_handle_get_width", loaded.image_handle_get_width)
               && resolve("heif_image_handle_has_alpha_channel", loaded.image_handle_has_alpha_channel)
               && resolve("heif_image_handle_release", loaded.image_handle_release)
               && resolve("heif_image_release", loaded.image_release)
               && resolve("heif_image_set_raw_color_profile", loaded.image_set_raw_color_profile);
            if (!complete)
                KXLogUTF8("HEIF> libheif can't be loaded, or lacks a function");
            return complete ? &loaded : nullptr;
        }();
        return heif;
    }
};

/// Only once Heif::shared() has loaded the library.
const Heif& lib()
{
    return *Heif::shared();
}

// Turns a field of the table into a unique_ptr deleter. The template argument is a pointer to the
// member, not the function's address, because that address is known only after loading; it is
// looked up at the moment of the release. unique_ptr doesn't call its deleter on null, so an empty
// pointer never reaches lib().
template <auto kFree>
struct HeifDeleter {
    void operator()(auto* object) const { (lib().*kFree)(object); }
};
using ContextPtr = std::unique_ptr<heif_context, HeifDeleter<&Heif::context_free>>;
using HandlePtr = std::unique_ptr<heif_image_handle, HeifDeleter<&Heif::image_handle_release>>;
using ImagePtr = std::unique_ptr<heif_image, HeifDeleter<&Heif::image_release>>;
using EncoderPtr = std::unique_ptr<heif_encoder, HeifDeleter<&Heif::encoder_release>>;
using OptionsPtr = std::unique_ptr<heif_decoding_options, HeifDeleter<&Heif::decoding_options_free>>;

// Turns libheif's error struct into a bool and logs its message as a warning. The code logged is
// kKXErrBadData whatever went wrong; each caller picks the code that it returns itself, or carries
// on where the data is optional.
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
    // The null filter asks for blocks of every type. The count sizes the list of IDs, so the two
    // calls must use the same filter.
    const int count = lib().image_handle_get_number_of_metadata_blocks(handle, nullptr);
    if (count <= 0)
        return;
    std::vector<heif_item_id> ids(static_cast<size_t>(count));
    lib().image_handle_get_list_of_metadata_block_IDs(handle, nullptr, ids.data(), count);
    for (const heif_item_id id : ids) {
        const size_t size = lib().image_handle_get_metadata_size(handle, id);
        // Blocks that are empty or above 2^28 bytes (256 MiB) are passed over before memory is set
        // aside for them. One unreadable block doesn't fail the picture: the loop goes on to the
        // next.
        if (size == 0 || size > (size_t(1) << 28))
            continue;
        QByteArray block(qsizetype(size), '\0');
        if (failed(lib().image_handle_get_metadata(handle, id, block.data())))
            continue;
        const QByteArray type = lib().image_handle_get_metadata_type(handle, id);
        // The first block that yields any bytes wins, as later ones are taken only while `exif` is
        // still empty. The four bytes needed for the offset must be there, which also keeps the
        // subtraction below from going negative.
        if (type == "Exif" && decoded.exif.isEmpty() && block.size() >= 4) {
            // The offset is big-endian and counts from the end of its own four bytes. With 00 00
            // 00 06, six bytes such as "Exif" and two zeros are skipped, and the TIFF stream
            // starts at byte 4 + 6 = 10 of the block.
            const uint32_t offset = (uint32_t(uint8_t(block[0])) << 24) | (uint32_t(uint8_t(block[1])) << 16)
                                  | (uint32_t(uint8_t(block[2])) << 8) | uint32_t(uint8_t(block[3]));
            if (offset <= uint32_t(block.size() - 4))
                decoded.exif = block.mid(4 + qsizetype(offset));
        } else if (type == "mime" && decoded.xmp.isEmpty()) {
            // Other kinds of data can come as "mime" too; the content type of RDF is what marks a
            // block as XMP.
            const QByteArray contentType = lib().image_handle_get_metadata_content_type(handle, id);
            if (contentType == "application/rdf+xml")
                decoded.xmp = block;
        }
    }
}

// The callback through which libheif hands over the finished file. It appends, so it works whether
// the bytes come in one piece or several, and `userdata` must be the QByteArray that KXEncodeHEIC
// passes to context_write. The message is a literal, so its pointer outlives the call.
heif_error writeBytes(heif_context*, const void* data, size_t size, void* userdata)
{
    static_cast<QByteArray*>(userdata)->append(static_cast<const char*>(data), qsizetype(size));
    return heif_error {heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

} // namespace

// Fills `decoded` in stages, so a request without pixels still gets size, depth, profile and
// metadata. `atLeast` isn't consulted: the picture comes at full size. An error from libheif while
// decoding the pixels fails the call; no partial picture is returned.
int KXDecodeHEIC(KXByteSpan file, const KXDecodeRequest& request, KXDecodedFile& decoded)
{
    KX_REQUIRE(Heif::shared(), kKXErrUnsupported);
    const ContextPtr context(lib().context_alloc());
    KX_REQUIRE(context, kKXErrMemory);
    // libheif keeps reading from the caller's bytes instead of a copy, so they must stay put while
    // the context lives. It ends with this function, and so do the handle and picture, which are
    // declared later and hence released before it.
    if (failed(lib().context_read_from_memory_without_copy(context.get(), file.data(), file.size(), nullptr)))
        return KX_LOGGED(kKXErrBadData);
    heif_image_handle* rawHandle = nullptr;
    if (failed(lib().context_get_primary_image_handle(context.get(), &rawHandle)))
        return KX_LOGGED(kKXErrBadData);
    const HandlePtr handle(rawHandle);

    decoded.size = {lib().image_handle_get_width(handle.get()), lib().image_handle_get_height(handle.get())};
    // libheif may give a negative number where the depth is undefined; that, and anything below 8,
    // counts as 8. A 10-bit file reports a fileDepth of 10 although its pixels are delivered as
    // 16-bit samples.
    const int bits = std::max(8, lib().image_handle_get_luma_bits_per_pixel(handle.get()));
    decoded.fileDepth = bits;
    // By default libheif applies the file's own rotation and mirroring when it decodes, and the
    // handle's width and height already allow for them. Turning the pixels again by the EXIF
    // orientation would turn them twice.
    decoded.upright = true;
    // HEVC codes a plain picture in a few bytes; libheif limits the size, and so does this.
    KX_REQUIRE(KXDecodedSizeIsPlausible(decoded.size, file.size(), INT64_MAX, 0, request.pixels), kKXErrBadData);
    const size_t iccSize = lib().image_handle_get_raw_color_profile_size(handle.get());
    // A profile is optional: one that is absent, of 2^26 bytes (64 MiB) or more, or unreadable
    // leaves `icc` as it was, and decoding goes on.
    if (iccSize > 0 && iccSize < (size_t(1) << 26)) {
        QByteArray icc(qsizetype(iccSize), '\0');
        if (!failed(lib().image_handle_get_raw_color_profile(handle.get(), icc.data())))
            decoded.icc = icc;
    }
    readMetadata(handle.get(), decoded);
    if (!request.pixels)
        return kKXNoError;

    const bool alpha = lib().image_handle_has_alpha_channel(handle.get());
    const bool deep = bits > 8;
    // Asking for interleaved RGB makes libheif do the conversion from the coded colour format and
    // deliver one plane. The LE layouts use two little-endian bytes a sample, which the loops here
    // treat as uint16_t.
    const heif_chroma chroma = deep ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
                                    : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
    const OptionsPtr options(lib().decoding_options_alloc());
    heif_image* rawImage = nullptr;
    if (failed(lib().decode_image(handle.get(), &rawImage, heif_colorspace_RGB, chroma, options.get())))
        return KX_LOGGED(kKXErrBadData);
    const ImagePtr picture(rawImage);
    int stride = 0;
    // The pixels belong to `picture`, so `plane` is good only while that lives. The size is asked
    // again from the decoded image, since that is what the copy must keep to.
    const uint8_t* plane = lib().image_get_plane_readonly(picture.get(), heif_channel_interleaved, &stride);
    const int width = lib().image_get_width(picture.get(), heif_channel_interleaved);
    const int height = lib().image_get_height(picture.get(), heif_channel_interleaved);
    KX_REQUIRE(plane && width > 0 && height > 0, kKXErrBadData);

    const int planes = alpha ? 4 : 3;
    KXImagePtr image;
    KX_TRY(KXImageCreateWithParams2({0, 0, width, height}, deep ? 16 : 8, planes, kKXColorSpaceTypeRGB, alpha ? 1 : 0,
                                    kKXImageDataSourceDefault, image.out()));
    // libheif may pad its rows, so the stride can exceed the bytes of a row, but a smaller one
    // would make the copy read past the row. The padding is also why the rows are copied one by
    // one.
    KX_REQUIRE(stride >= image->rowBytes(), kKXErrBadData);
    if (!deep) {
        for (int y = 0; y < height; ++y)
            std::memcpy(image->row(y), plane + ptrdiff_t(y) * stride, size_t(image->rowBytes()));
    } else {
        // Deep samples keep their own range inside 16 bits: for 10 bits `top` is 1023, for 12 it
        // is 4095. The clamp keeps the shift valid when the library reports an odd depth.
        const int stored = lib().image_get_bits_per_pixel_range(picture.get(), heif_channel_interleaved);
        const uint32_t top = (1u << std::clamp(stored, 9, 16)) - 1;
        for (int y = 0; y < height; ++y) {
            const auto* from = reinterpret_cast<const uint16_t*>(plane + ptrdiff_t(y) * stride);
            uint16_t* to = image->row<uint16_t>(y);
            // Stretches 0 to `top` over 0 to 65535, rounding to the nearest. With `top` 1023, a
            // sample of 512 gives (512 * 65535 + 511) / 1023 = 32800, and 1023 gives 65535.
            // Samples above `top` are cut to it first, so the result fits 16 bits; even with `top`
            // 65535 the sum stays within 32 bits.
            for (int i = 0; i < width * planes; ++i)
                to[i] = uint16_t((std::min<uint32_t>(from[i], top) * 65535u + top / 2) / top);
        }
    }
    decoded.size = {width, height};
    decoded.image = std::move(image);
    return kKXNoError;
}

// Of the request, only the quality, profile, EXIF and XMP are used. `file` is left untouched until
// the picture has been coded and its metadata attached, so a failure before then keeps its old
// content.
int KXEncodeHEIC(const __KXImage* image, const KXEncodeRequest& request, QByteArray& file)
{
    KX_REQUIRE(image && (image->depth() == 8 || image->depth() == 16) && image->planes() >= 3, kKXErrBadFormat);
    KX_REQUIRE(Heif::shared(), kKXErrUnsupported);
    const ContextPtr context(lib().context_alloc());
    KX_REQUIRE(context, kKXErrMemory);
    heif_encoder* rawEncoder = nullptr;
    // libheif can be present without an encoder for HEVC, as its codecs are separate libraries;
    // that is reported as unsupported, not as a failure.
    if (failed(lib().context_get_encoder_for_format(context.get(), heif_compression_HEVC, &rawEncoder)))
        return KX_LOGGED(kKXErrUnsupported);
    const EncoderPtr encoder(rawEncoder);
    lib().encoder_set_lossy_quality(encoder.get(), std::clamp(request.quality, 0, 100));

    const bool alpha = image->hasAlpha();
    const bool deep = image->depth() == 16;
    const heif_chroma chroma = deep ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
                                    : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
    heif_image* rawImage = nullptr;
    if (failed(lib().image_create(image->width(), image->height(), heif_colorspace_RGB, chroma, &rawImage)))
        return KX_LOGGED(kKXErrFailed);
    const ImagePtr picture(rawImage);
    // The scaling below uses 1023, the largest 10-bit value, so a change of this depth has to
    // change that number too.
    constexpr int kDeepBits = 10;
    if (failed(lib().image_add_plane(picture.get(), heif_channel_interleaved, image->width(), image->height(),
                                     deep ? kDeepBits : 8)))
        return KX_LOGGED(kKXErrFailed);
    int stride = 0;
    uint8_t* plane = lib().image_get_plane(picture.get(), heif_channel_interleaved, &stride);
    KX_REQUIRE(plane && stride >= image->rowBytes(), kKXErrFailed);
    const int samples = image->width() * image->planes();
    for (int y = 0; y < image->height(); ++y) {
        if (!deep) {
            // The source rows are addressed in the image's own coordinates, which needn't start at
            // 0, while the plane's rows do: with bounds.y at 100, source row 100 goes to plane row
            // 0.
            std::memcpy(plane + ptrdiff_t(y) * stride, image->row(image->bounds().y + y), size_t(image->rowBytes()));
            continue;
        }
        const uint16_t* from = image->row<uint16_t>(image->bounds().y + y);
        auto* to = reinterpret_cast<uint16_t*>(plane + ptrdiff_t(y) * stride);
        // The reverse of the decoder's stretch, with 32767 added to round to the nearest: 65535
        // gives 1023, and 32800 gives 512 again, so a 10-bit value survives being read and
        // written, apart from what the lossy coding changes.
        for (int i = 0; i < samples; ++i)
            to[i] = uint16_t((uint32_t(from[i]) * 1023u + 32767u) / 65535u);
    }
    // Must come before the encoding, which takes the profile along with the picture. "prof" is the
    // HEIF type for an ICC profile of any kind.
    if (!request.icc.isEmpty())
        lib().image_set_raw_color_profile(picture.get(), "prof", request.icc.constData(), size_t(request.icc.size()));

    // The encoded image's handle is needed because the metadata is attached to that image, and
    // this has to happen before the context is written out.
    heif_image_handle* rawHandle = nullptr;
    if (failed(lib().context_encode_image(context.get(), picture.get(), encoder.get(), nullptr, &rawHandle)))
        return KX_LOGGED(kKXErrFailed);
    const HandlePtr handle(rawHandle);
    if (!request.exif.isEmpty()
        && failed(lib().context_add_exif_metadata(context.get(), handle.get(), request.exif.constData(),
                                                  int(request.exif.size()))))
        return KX_LOGGED(kKXErrFailed);
    if (!request.xmp.isEmpty()
        && failed(lib().context_add_XMP_metadata(context.get(), handle.get(), request.xmp.constData(),
                                                 int(request.xmp.size()))))
        return KX_LOGGED(kKXErrFailed);

    // writeBytes appends, so bytes left from before would end up in front of the new file.
    file.clear();
    heif_writer writer {};
    // Tells libheif which layout of the writer struct it is given; version 1 has just the `write`
    // callback.
    writer.writer_api_version = 1;
    writer.write = writeBytes;
    if (failed(lib().context_write(context.get(), &writer, &file)))
        return KX_LOGGED(kKXErrFailed);
    return kKXNoError;
}
