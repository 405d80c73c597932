#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXIccProfile.h"
#include "Platform/Document/KXImageCodec.h"

#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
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

/// The DCT coefficients that libjpeg keeps of the whole picture between its two passes when it makes the Huffman tables
/// for the picture (`optimize_coding`): two bytes a sample, 144 MB for 24 megapixels. This store takes the place of the
/// memory manager's arrays of them and keeps each row of blocks packed, a byte or two for a coefficient and one for a
/// run of zeros, and unpacks only the rows that libjpeg asks for. libjpeg still does all the coding, so the file is
/// the same to the byte.
class CoefficientStore {
public:
    struct Array {
        JDIMENSION blocksPerRow = 0;
        JDIMENSION rows = 0;
        std::vector<std::vector<uint8_t>> packed; ///< Each row of blocks; empty until written.
        std::vector<JCOEF> window;                ///< The rows of the last access, unpacked.
        std::vector<JBLOCKROW> windowRows;
        JDIMENSION windowStart = 0;
        JDIMENSION windowCount = 0;
        bool dirty = false;
    };

    /// Hooks the store into a compressor made by jpeg_create_compress.
    void install(j_compress_ptr info)
    {
        info->client_data = this;
        info->mem->request_virt_barray = request;
        info->mem->access_virt_barray = access;
    }

private:
    static jvirt_barray_ptr request(j_common_ptr info, int, boolean, JDIMENSION blocksPerRow, JDIMENSION rows,
                                    JDIMENSION maxAccess)
    {
        auto* store = static_cast<CoefficientStore*>(info->client_data);
        bool failed = false;
        Array* array = nullptr;
        try {
            auto made = std::make_unique<Array>();
            made->blocksPerRow = blocksPerRow;
            made->rows = rows;
            made->packed.resize(rows);
            made->window.resize(size_t(blocksPerRow) * maxAccess * DCTSIZE2);
            made->windowRows.resize(maxAccess);
            array = made.get();
            store->mArrays.push_back(std::move(made));
        } catch (...) {
            failed = true;
        }
        if (failed)
            ERREXIT(info, JERR_OUT_OF_MEMORY);
        return reinterpret_cast<jvirt_barray_ptr>(array);
    }

    static JBLOCKARRAY access(j_common_ptr info, jvirt_barray_ptr handle, JDIMENSION start, JDIMENSION count,
                              boolean writable)
    {
        auto* array = reinterpret_cast<Array*>(handle);
        if (count > array->windowRows.size() || start + count > array->rows)
            ERREXIT(info, JERR_BAD_VIRTUAL_ACCESS);
        bool failed = false;
        try {
            if (array->windowCount == 0 || start != array->windowStart || count != array->windowCount) {
                if (array->dirty)
                    pack(*array);
                array->windowStart = start;
                array->windowCount = count;
                array->dirty = false;
                for (JDIMENSION row = 0; row < count; ++row)
                    unpack(*array, start + row);
            }
        } catch (...) {
            failed = true;
        }
        if (failed)
            ERREXIT(info, JERR_OUT_OF_MEMORY);
        array->dirty = array->dirty || writable;
        return array->windowRows.data();
    }

    // A packed block is a mask of its coefficients that aren't zero, one bit for each in their order, and then
    // those coefficients in zigzag form (2|v| - 1 for negative v, 2v for positive ones): one byte below kLong, two
    // from kLong, three after kLongest.
    static constexpr unsigned kLong = 0x80;
    static constexpr unsigned kLongest = 0xFF;
    static constexpr unsigned kLongLimit = kLong + ((kLongest - kLong) << 8);
    static constexpr size_t kLargestBlock = sizeof(uint64_t) + 3 * DCTSIZE2;

    static uint64_t nonZeroMask(const JCOEF* block)
    {
        uint64_t mask = 0;
        for (int i = 0; i < DCTSIZE2; ++i)
            mask |= uint64_t(block[i] != 0) << i;
        return mask;
    }

    static void pack(Array& array)
    {
        std::vector<uint8_t> bytes(kLargestBlock * array.blocksPerRow);
        for (JDIMENSION row = 0; row < array.windowCount; ++row) {
            uint8_t* out = bytes.data();
            const JCOEF* blocks = array.window.data() + size_t(row) * array.blocksPerRow * DCTSIZE2;
            for (JDIMENSION b = 0; b < array.blocksPerRow; ++b) {
                const JCOEF* block = blocks + size_t(b) * DCTSIZE2;
                uint64_t mask = nonZeroMask(block);
                std::memcpy(out, &mask, sizeof(mask));
                out += sizeof(mask);
                for (; mask; mask &= mask - 1) {
                    const int value = block[std::countr_zero(mask)];
                    const unsigned code = value < 0 ? unsigned(-2 * value - 1) : unsigned(2 * value);
                    if (code < kLong) {
                        *out++ = uint8_t(code);
                    } else if (code < kLongLimit) {
                        *out++ = uint8_t(kLong + ((code - kLong) >> 8));
                        *out++ = uint8_t(code - kLong);
                    } else {
                        *out++ = uint8_t(kLongest);
                        *out++ = uint8_t(code);
                        *out++ = uint8_t(code >> 8);
                    }
                }
            }
            array.packed[array.windowStart + row].assign(bytes.data(), out);
        }
    }

    static void unpack(Array& array, JDIMENSION row)
    {
        JCOEF* blocks = array.window.data() + size_t(row - array.windowStart) * array.blocksPerRow * DCTSIZE2;
        array.windowRows[row - array.windowStart] = reinterpret_cast<JBLOCKROW>(blocks);
        std::memset(blocks, 0, sizeof(JBLOCK) * array.blocksPerRow);
        const std::vector<uint8_t>& bytes = array.packed[row];
        if (bytes.empty())
            return;
        const uint8_t* in = bytes.data();
        for (JDIMENSION b = 0; b < array.blocksPerRow; ++b) {
            JCOEF* block = blocks + size_t(b) * DCTSIZE2;
            uint64_t mask = 0;
            std::memcpy(&mask, in, sizeof(mask));
            in += sizeof(mask);
            for (; mask; mask &= mask - 1) {
                unsigned code = *in++;
                if (code == kLongest) {
                    code = unsigned(in[0]) | unsigned(in[1]) << 8;
                    in += 2;
                } else if (code >= kLong) {
                    code = kLong + ((code - kLong) << 8 | *in++);
                }
                block[std::countr_zero(mask)] = JCOEF(code & 1 ? -int((code + 1) / 2) : int(code / 2));
            }
        }
    }

    std::vector<std::unique_ptr<Array>> mArrays;
};

struct Compressor {
    jpeg_compress_struct info {};
    ErrorManager error {};
    CoefficientStore coefficients;
    unsigned char* buffer = nullptr;
    unsigned long length = 0;
    bool failed = false;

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

bool startCompress(Compressor& c, _KXSize size, int planes, const KXEncodeRequest& request)
{
    if (setjmp(c.error.jump))
        return false;
    jpeg_create_compress(&c.info);
    c.coefficients.install(&c.info);
    jpeg_mem_dest(&c.info, &c.buffer, &c.length);
    c.info.image_width = JDIMENSION(size.width);
    c.info.image_height = JDIMENSION(size.height);
    c.info.input_components = planes;
    c.info.in_color_space = planes == 1 ? JCS_GRAYSCALE : JCS_RGB;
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
    return true;
}

bool compressRows(Compressor& c, const __KXImage* band)
{
    if (setjmp(c.error.jump))
        return false;
    for (int y = 0; y < band->height() && c.info.next_scanline < c.info.image_height; ++y) {
        JSAMPROW row = const_cast<JSAMPROW>(band->row(band->bounds().y + y));
        jpeg_write_scanlines(&c.info, &row, 1);
    }
    return true;
}

bool finishCompress(Compressor& c)
{
    if (setjmp(c.error.jump))
        return false;
    jpeg_finish_compress(&c.info);
    return true;
}

class JPEGBandEncoder final : public KXBandEncoder {
public:
    int start(const KXBandLayout& layout, const KXEncodeRequest& request)
    {
        KX_REQUIRE(layout.depth == 8 && (layout.planes == 1 || layout.planes == 3) && layout.size.width > 0
                       && layout.size.height > 0,
                   kKXErrBadFormat);
        mLayout = layout;
        return check(startCompress(mCompressor, layout.size, layout.planes, request));
    }

    int append(const __KXImage* band) override
    {
        KX_REQUIRE(!mCompressor.failed, kKXErrFailed);
        KX_REQUIRE(band && band->depth() == 8 && band->planes() == mLayout.planes
                       && band->width() == mLayout.size.width,
                   kKXErrBadFormat);
        KX_REQUIRE(mRows + band->height() <= mLayout.size.height, kKXErrBadParam);
        KX_TRY(check(compressRows(mCompressor, band)));
        mRows += band->height();
        return kKXNoError;
    }

    int finish(QByteArray& file) override
    {
        KX_REQUIRE(!mCompressor.failed && mRows == mLayout.size.height, kKXErrBadParam);
        KX_TRY(check(finishCompress(mCompressor)));
        file = QByteArray(reinterpret_cast<const char*>(mCompressor.buffer), qsizetype(mCompressor.length));
        return kKXNoError;
    }

private:
    int check(bool done)
    {
        if (done)
            return kKXNoError;
        mCompressor.failed = true;
        KXLogWithParams(kKXLogLevelWarning, "JPEG", kKXErrFailed, "%s", mCompressor.error.message);
        return KX_LOGGED(kKXErrFailed);
    }

    Compressor mCompressor;
    KXBandLayout mLayout;
    int mRows = 0;
};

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

int KXCreateJPEGEncoder(const KXBandLayout& layout, const KXEncodeRequest& request,
                        std::unique_ptr<KXBandEncoder>& encoder)
{
    auto made = std::make_unique<JPEGBandEncoder>();
    KX_TRY(made->start(layout, request));
    encoder = std::move(made);
    return kKXNoError;
}

int KXEncodeJPEG(const __KXImage* image, const KXEncodeRequest& request, QByteArray& file)
{
    KX_REQUIRE(image && image->depth() == 8 && (image->planes() == 1 || image->planes() == 3), kKXErrBadFormat);
    std::unique_ptr<KXBandEncoder> encoder;
    KX_TRY(KXCreateJPEGEncoder({{image->width(), image->height()}, 8, image->planes()}, request, encoder));
    KX_TRY(encoder->append(image));
    return encoder->finish(file);
}
