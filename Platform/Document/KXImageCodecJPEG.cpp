#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXIccProfile.h"
#include "Platform/Document/KXImageCodec.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

// jerror.h needs jpeglib.h before it.
#include <jerror.h>

namespace {

// libjpeg reports a fatal error by calling `error_exit`, which must not return. It jumps back to the one call below
// that set the jump; every C++ object that the decoding needs lives outside the functions that jump.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    bool endedEarly; ///< The data stopped before the picture did; libjpeg fills the rest with grey.
};

void errorExit(j_common_ptr info)
{
    auto* manager = reinterpret_cast<ErrorManager*>(info->err);
    info->err->format_message(info, manager->message);
    std::longjmp(manager->jump, 1);
}

void emitMessage(j_common_ptr info, int level)
{
    auto* manager = reinterpret_cast<ErrorManager*>(info->err);
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF)
        manager->endedEarly = true;
    if (level < 0) {
        ++info->err->num_warnings;
        if (info->err->num_warnings == 1)
            info->err->output_message(info);
    }
}

void outputMessage(j_common_ptr info)
{
    char message[JMSG_LENGTH_MAX];
    info->err->format_message(info, message);
    KXLogWithParams(kKXLogLevelDebug, "JPEG", 0, "%s", message);
}

struct Decompressor {
    jpeg_decompress_struct info {};
    ErrorManager error {};

    Decompressor()
    {
        info.err = jpeg_std_error(&error.base);
        error.base.error_exit = errorExit;
        error.base.emit_message = emitMessage;
        error.base.output_message = outputMessage;
    }
    ~Decompressor() { jpeg_destroy_decompress(&info); }
};

struct HeaderFacts {
    bool inverted = false; ///< Adobe's CMYK stores 255 for no ink.
};

/// Reads the header. Returns false after a fatal error.
bool readHeader(Decompressor& d, KXByteSpan file, const KXDecodeRequest& request, HeaderFacts& facts)
{
    if (setjmp(d.error.jump))
        return false;
    jpeg_create_decompress(&d.info);
    jpeg_mem_src(&d.info, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_save_markers(&d.info, JPEG_APP0 + 2, 0xffff);
    jpeg_read_header(&d.info, TRUE);

    switch (d.info.jpeg_color_space) {
    case JCS_GRAYSCALE: d.info.out_color_space = JCS_GRAYSCALE; break;
    case JCS_CMYK:
    case JCS_YCCK: d.info.out_color_space = JCS_CMYK; break;
    default: d.info.out_color_space = JCS_RGB; break;
    }
    facts.inverted = d.info.saw_Adobe_marker && d.info.out_color_space == JCS_CMYK;

    if (request.atLeast.width > 0 && request.atLeast.height > 0) {
        unsigned denominator = 8;
        while (denominator > 1
               && (d.info.image_width / denominator < unsigned(request.atLeast.width)
                   || d.info.image_height / denominator < unsigned(request.atLeast.height)))
            denominator /= 2;
        d.info.scale_num = 1;
        d.info.scale_denom = denominator;
    }
    return true;
}

bool readIcc(Decompressor& d, JOCTET** icc, unsigned* length)
{
    if (setjmp(d.error.jump))
        return false;
    return jpeg_read_icc_profile(&d.info, icc, length);
}

/// Decodes into `rows`, each of `rowBytes`. A truncated file gives grey rows at the end, as libjpeg makes them.
bool readPixels(Decompressor& d, uint8_t* pixels, size_t rowBytes)
{
    if (setjmp(d.error.jump))
        return false;
    jpeg_start_decompress(&d.info);
    while (d.info.output_scanline < d.info.output_height) {
        JSAMPROW row = pixels + rowBytes * d.info.output_scanline;
        jpeg_read_scanlines(&d.info, &row, 1);
    }
    jpeg_finish_decompress(&d.info);
    return true;
}

bool startOutput(Decompressor& d)
{
    if (setjmp(d.error.jump))
        return false;
    jpeg_calc_output_dimensions(&d.info);
    return true;
}

/// Turns CMYK into sRGB, through the file's profile when it has one of that kind.
int convertCMYK(const std::vector<uint8_t>& cmyk, bool inverted, const QByteArray& icc, __KXImage* rgb)
{
    KXIccProfile::Ptr source = KXIccProfile::parse(KXBytesOf(icc));
    if (source && source->colorSpace() == kKXColorSpaceTypeCMYK) {
        const KXIccProfile::Ptr target = KXIccProfile::standard(kKXColorProfileSRGB);
        const KXLcmsProfile from = source->open();
        const KXLcmsProfile to = target->open();
        const KXLcmsTransform transform(cmsCreateTransform(from.get(), inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8,
                                                           to.get(), TYPE_RGB_8, INTENT_PERCEPTUAL, 0));
        if (transform) {
            cmsDoTransform(transform.get(), cmyk.data(), rgb->data(), cmsUInt32Number(rgb->width()) * rgb->height());
            return kKXNoError;
        }
    }
    const size_t count = size_t(rgb->width()) * size_t(rgb->height());
    uint8_t* out = rgb->data();
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* ink = cmyk.data() + i * 4;
        const int k = inverted ? ink[3] : 255 - ink[3];
        for (int c = 0; c < 3; ++c) {
            const int paper = inverted ? ink[c] : 255 - ink[c];
            out[i * 3 + c] = uint8_t((paper * k + 127) / 255);
        }
    }
    return kKXNoError;
}

// Compression

struct Compressor {
    jpeg_compress_struct info {};
    ErrorManager error {};
    unsigned char* buffer = nullptr;
    unsigned long length = 0;

    Compressor()
    {
        info.err = jpeg_std_error(&error.base);
        error.base.error_exit = errorExit;
        error.base.output_message = outputMessage;
    }
    ~Compressor()
    {
        jpeg_destroy_compress(&info);
        std::free(buffer);
    }
};

bool compress(Compressor& c, const __KXImage* image, const KXEncodeRequest& request)
{
    if (setjmp(c.error.jump))
        return false;
    jpeg_create_compress(&c.info);
    jpeg_mem_dest(&c.info, &c.buffer, &c.length);
    c.info.image_width = JDIMENSION(image->width());
    c.info.image_height = JDIMENSION(image->height());
    c.info.input_components = image->planes();
    c.info.in_color_space = image->planes() == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&c.info);
    jpeg_set_quality(&c.info, std::clamp(request.quality, 0, 100), TRUE);
    if (request.quality >= 90) {
        // Fine detail and saturated edges keep their colour at high quality.
        for (int i = 0; i < c.info.num_components; ++i)
            c.info.comp_info[i].h_samp_factor = c.info.comp_info[i].v_samp_factor = 1;
    }
    c.info.optimize_coding = TRUE;
    if (request.densityUnit != kKXDensityUnitsNone && request.densityX > 0 && request.densityY > 0) {
        c.info.density_unit = UINT8(request.densityUnit);
        c.info.X_density = UINT16(std::clamp(std::lround(request.densityX), 1L, 65535L));
        c.info.Y_density = UINT16(std::clamp(std::lround(request.densityY), 1L, 65535L));
    }
    jpeg_start_compress(&c.info, TRUE);
    if (!request.icc.isEmpty())
        jpeg_write_icc_profile(&c.info, reinterpret_cast<const JOCTET*>(request.icc.constData()),
                               unsigned(request.icc.size()));
    while (c.info.next_scanline < c.info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(image->row(image->bounds().y + int(c.info.next_scanline)));
        jpeg_write_scanlines(&c.info, &row, 1);
    }
    jpeg_finish_compress(&c.info);
    return true;
}

} // namespace

bool KXDecodedSizeIsPlausible(_KXSize size, size_t fileBytes, int64_t pixelsPerByte)
{
    constexpr int64_t kLargestPixelCount = int64_t(1) << 30;
    const int64_t pixels = int64_t(size.width) * size.height;
    return size.width > 0 && size.height > 0 && pixels <= kLargestPixelCount
        && pixels / pixelsPerByte <= int64_t(fileBytes);
}

int KXDecodeJPEG(KXByteSpan file, const KXDecodeRequest& request, KXDecodedFile& decoded)
{
    Decompressor d;
    HeaderFacts facts;
    if (!readHeader(d, file, request, facts)) {
        KXLogWithParams(kKXLogLevelWarning, "JPEG", kKXErrBadData, "%s", d.error.message);
        return KX_LOGGED(kKXErrBadData);
    }
    decoded.size = {int(d.info.image_width), int(d.info.image_height)};
    decoded.fileDepth = 8;
    KX_REQUIRE(KXDecodedSizeIsPlausible(decoded.size, file.size()), kKXErrBadData);
    if (d.info.density_unit == 1 || d.info.density_unit == 2) {
        decoded.densityUnit = KXDensityUnits(d.info.density_unit);
        decoded.densityX = d.info.X_density;
        decoded.densityY = d.info.Y_density;
    }

    JOCTET* icc = nullptr;
    unsigned iccLength = 0;
    if (readIcc(d, &icc, &iccLength) && icc) {
        decoded.icc = QByteArray(reinterpret_cast<const char*>(icc), qsizetype(iccLength));
        std::free(icc);
    }
    if (!request.pixels)
        return kKXNoError;

    if (!startOutput(d))
        return KX_LOGGED(kKXErrBadData);
    const _KXRect bounds {0, 0, int(d.info.output_width), int(d.info.output_height)};
    const bool cmyk = d.info.out_color_space == JCS_CMYK;
    const int components = d.info.output_components;
    std::vector<uint8_t> cmykPixels;
    KXImagePtr image;
    if (cmyk) {
        cmykPixels.resize(size_t(bounds.width) * size_t(bounds.height) * 4);
        KX_TRY(KXImageCreateWithParams2(bounds, 8, 3, kKXColorSpaceTypeRGB, 0, kKXImageDataSourceDefault, image.out()));
    } else {
        KX_TRY(KXImageCreateWithParams2(bounds, 8, components,
                                        components == 1 ? kKXColorSpaceTypeGray : kKXColorSpaceTypeRGB, 0,
                                        kKXImageDataSourceDefault, image.out()));
    }
    uint8_t* target = cmyk ? cmykPixels.data() : image->data();
    const size_t rowBytes = size_t(bounds.width) * size_t(components);
    if (!readPixels(d, target, rowBytes)) {
        KXLogWithParams(kKXLogLevelWarning, "JPEG", kKXErrBadData, "%s", d.error.message);
        return KX_LOGGED(kKXErrBadData);
    }
    if (cmyk) {
        KX_TRY(convertCMYK(cmykPixels, facts.inverted, decoded.icc, image));
        decoded.icc.clear();
    }
    decoded.partial = d.error.endedEarly;
    decoded.image = std::move(image);
    return kKXNoError;
}

int KXEncodeJPEG(const __KXImage* image, const KXEncodeRequest& request, QByteArray& file)
{
    KX_REQUIRE(image && image->depth() == 8 && (image->planes() == 1 || image->planes() == 3), kKXErrBadFormat);
    Compressor c;
    if (!compress(c, image, request)) {
        KXLogWithParams(kKXLogLevelWarning, "JPEG", kKXErrFailed, "%s", c.error.message);
        return KX_LOGGED(kKXErrFailed);
    }
    file = QByteArray(reinterpret_cast<const char*>(c.buffer), qsizetype(c.length));
    return kKXNoError;
}
