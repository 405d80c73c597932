#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXIccProfile.h"
#include "Platform/Core/KXParallel.h"
#include "Platform/Document/KXImageCodec.h"
#include "Platform/System/KXSystemMemory.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <jpeglib.h>

// jerror.h and jpegint.h need jpeglib.h before them.
#include <jerror.h>
#include <jpegint.h>

namespace {

// libjpeg reports a fatal error by calling `error_exit`, which must not return. It jumps back to the one call below
// that set the jump; every C++ object that the decoding needs lives outside the functions that jump.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    char warning[JMSG_LENGTH_MAX]; ///< The first warning, in libjpeg's words ("Premature end of JPEG file").
    bool endedEarly;               ///< The data stopped before the picture did; libjpeg fills the rest with grey.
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
        if (info->err->num_warnings == 1) {
            info->err->format_message(info, manager->warning);
            info->err->output_message(info);
        }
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

/// Starts decoding, after startOutput.
bool startRows(Decompressor& d)
{
    if (setjmp(d.error.jump))
        return false;
    jpeg_start_decompress(&d.info);
    return true;
}

/// Decodes rows into the image until `bottom`, and finishes after the last. A truncated file gives grey rows at the
/// end, as libjpeg makes them.
bool readRows(Decompressor& d, __KXImage* image, JDIMENSION bottom)
{
    if (setjmp(d.error.jump))
        return false;
    while (d.info.output_scanline < std::min(bottom, d.info.output_height)) {
        JSAMPROW row = image->row(int(d.info.output_scanline));
        jpeg_read_scanlines(&d.info, &row, 1);
    }
    if (d.info.output_scanline == d.info.output_height)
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

// libjpeg's own maker of a Huffman table from the counts of its symbols, which it exports without declaring it.
extern "C" void jpeg_gen_optimal_table(j_compress_ptr info, JHUFF_TBL* table, long frequencies[]);

// A packed block is a mask of its coefficients that aren't zero, one bit for each in their order, and then
// those coefficients in zigzag form (2|v| - 1 for negative v, 2v for positive ones): one byte below kLong, two
// from kLong, three after kLongest.
constexpr unsigned kLong = 0x80;
constexpr unsigned kLongest = 0xFF;
constexpr unsigned kLongLimit = kLong + ((kLongest - kLong) << 8);

/// The packed rows of blocks of one component of the whole picture.
using PackedRows = std::vector<std::vector<uint8_t>>;

/// The DCT coefficients that libjpeg keeps of the whole picture between its two passes when it makes the Huffman tables
/// for the picture (`optimize_coding`): two bytes a sample, 144 MB for 24 megapixels. This store takes the place of the
/// memory manager's arrays of them and keeps each row of blocks packed, a byte or two for a coefficient, and unpacks
/// only the rows that libjpeg asks for. libjpeg still does all the coding, so the file is the same to the byte.
///
/// Stripes of the picture are transformed by compressors of their own on several threads, each filling its rows of the
/// one set of packed rows; a last compressor codes them all, as libjpeg transcodes coefficients.
class CoefficientStore {
public:
    /// The Huffman symbols of one component of a stripe, counted as its blocks are packed, in the order of coding.
    struct Statistics {
        std::array<long, 257> dc {};
        std::array<long, 257> ac {};
        int firstDC = 0; ///< Its difference to the stripe above is counted when the stripes are put together.
        int lastDC = 0;
        bool seenFirst = false;
        JDIMENSION nextRow = 0;
        bool valid = true; ///< False when the rows weren't packed once each, in order.
    };

    struct Array {
        JDIMENSION blocksPerRow = 0;
        JDIMENSION rows = 0;
        PackedRows* packed = nullptr; ///< Of the whole component; empty until written.
        JDIMENSION rowOffset = 0;     ///< Where this array's rows lie in them.
        Statistics* statistics = nullptr;
        std::vector<JCOEF> window; ///< The rows of the last access, unpacked.
        std::vector<JBLOCKROW> windowRows;
        JDIMENSION windowStart = 0;
        JDIMENSION windowCount = 0;
        bool dirty = false;
    };

    /// Keeps the coefficients of component `c` in `components[c]` from its block row `offsets[c]` on.
    CoefficientStore(std::vector<PackedRows>& components, std::vector<JDIMENSION> offsets)
        : mComponents(components)
        , mOffsets(std::move(offsets))
    {
    }

    /// Hooks the store into a compressor made by jpeg_create_compress; it asks for its arrays in component order.
    void install(j_compress_ptr info)
    {
        info->client_data = this;
        info->mem->request_virt_barray = request;
        info->mem->access_virt_barray = access;
    }

    /// An array over the whole of each component, to hand to jpeg_write_coefficients.
    std::vector<jvirt_barray_ptr> wholeArrays(const std::vector<JDIMENSION>& blocksPerRow, JDIMENSION maxAccess)
    {
        std::vector<jvirt_barray_ptr> arrays;
        for (size_t c = 0; c < mComponents.size(); ++c)
            arrays.push_back(add(blocksPerRow[c], JDIMENSION(mComponents[c].size()), maxAccess));
        return arrays;
    }

    /// Counts the symbols of each component as its rows are packed, where each block is coded in the order of the
    /// rows, as in a picture of one colour or without subsampling.
    void countSymbols() { mStatistics.resize(mComponents.size()); }
    const std::vector<Statistics>& statistics() const { return mStatistics; }

    /// Packs what the last accesses left unpacked.
    void flush()
    {
        for (const std::unique_ptr<Array>& array : mArrays) {
            if (array->dirty)
                pack(*array);
            array->dirty = false;
        }
    }

private:
    jvirt_barray_ptr add(JDIMENSION blocksPerRow, JDIMENSION rows, JDIMENSION maxAccess)
    {
        const size_t component = std::min(mArrays.size(), mComponents.size() - 1);
        auto made = std::make_unique<Array>();
        made->blocksPerRow = blocksPerRow;
        made->rows = rows;
        made->packed = &mComponents[component];
        made->rowOffset = mArrays.size() < mOffsets.size() ? mOffsets[mArrays.size()] : 0;
        if (component < mStatistics.size() && mArrays.size() < mComponents.size())
            made->statistics = &mStatistics[component];
        made->window.resize(size_t(blocksPerRow) * maxAccess * DCTSIZE2);
        made->windowRows.resize(maxAccess);
        mArrays.push_back(std::move(made));
        return reinterpret_cast<jvirt_barray_ptr>(mArrays.back().get());
    }

    static jvirt_barray_ptr request(j_common_ptr info, int, boolean, JDIMENSION blocksPerRow, JDIMENSION rows,
                                    JDIMENSION maxAccess)
    {
        auto* store = static_cast<CoefficientStore*>(info->client_data);
        jvirt_barray_ptr array = nullptr;
        bool failed = store->mArrays.size() >= store->mComponents.size();
        if (!failed) {
            try {
                array = store->add(blocksPerRow, rows, maxAccess);
            } catch (...) {
                failed = true;
            }
        }
        if (failed)
            ERREXIT(info, JERR_OUT_OF_MEMORY);
        return array;
    }

    static JBLOCKARRAY access(j_common_ptr info, jvirt_barray_ptr handle, JDIMENSION start, JDIMENSION count,
                              boolean writable)
    {
        auto* array = reinterpret_cast<Array*>(handle);
        if (count > array->windowRows.size() || start + count > array->rows
            || array->rowOffset + start + count > array->packed->size())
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
                    unpack(*array, start + row, writable);
            }
        } catch (...) {
            failed = true;
        }
        if (failed)
            ERREXIT(info, JERR_OUT_OF_MEMORY);
        array->dirty = array->dirty || writable;
        return array->windowRows.data();
    }

    static constexpr size_t kLargestBlock = sizeof(uint64_t) + 3 * DCTSIZE2;

    /// The natural place of each coefficient in zigzag order, the order of coding.
    static constexpr uint8_t kZigzag[DCTSIZE2] = {
        0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
        41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
        30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
    };

    /// For each row of a block and each set of its coefficients that aren't zero, their bits in zigzag order.
    using ZigzagBits = std::array<std::array<uint64_t, 256>, DCTSIZE>;
    static constexpr ZigzagBits kZigzagBits = [] {
        std::array<int, DCTSIZE2> order {};
        for (int k = 0; k < DCTSIZE2; ++k)
            order[kZigzag[k]] = k;
        ZigzagBits bits {};
        for (int row = 0; row < DCTSIZE; ++row) {
            for (int set = 0; set < 256; ++set) {
                for (int column = 0; column < DCTSIZE; ++column) {
                    if (set & (1 << column))
                        bits[size_t(row)][size_t(set)] |= uint64_t(1) << order[size_t(row * DCTSIZE + column)];
                }
            }
        }
        return bits;
    }();

    /// One bit for each coefficient that isn't zero, in their natural order.
    static uint64_t naturalNonZeroMask(const JCOEF* block)
    {
#if defined(__SSE2__)
        uint64_t mask = 0;
        const __m128i zero = _mm_setzero_si128();
        for (int row = 0; row < DCTSIZE; row += 2) {
            const __m128i upper = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + row * DCTSIZE));
            const __m128i lower = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + (row + 1) * DCTSIZE));
            const __m128i zeros = _mm_packs_epi16(_mm_cmpeq_epi16(upper, zero), _mm_cmpeq_epi16(lower, zero));
            mask |= uint64_t(~unsigned(_mm_movemask_epi8(zeros)) & 0xFFFFu) << (row * DCTSIZE);
        }
        return mask;
#else
        uint64_t mask = 0;
        for (int n = 0; n < DCTSIZE2; ++n)
            mask |= uint64_t(block[n] != 0) << n;
        return mask;
#endif
    }

    /// One bit for each coefficient that isn't zero, in zigzag order.
    static uint64_t nonZeroMask(const JCOEF* block)
    {
        const uint64_t natural = naturalNonZeroMask(block);
        uint64_t mask = 0;
        for (int row = 0; row < DCTSIZE; ++row)
            mask |= kZigzagBits[size_t(row)][(natural >> (row * DCTSIZE)) & 0xFF];
        return mask;
    }

    /// Counts the Huffman symbols of a block as libjpeg's gathering pass does: the size of the difference of the DC
    /// from the one before it in the component, and each run of zeros with the size of the coefficient that ends it.
    static void count(Statistics& statistics, const JCOEF* block, uint64_t mask)
    {
        const int dc = block[0];
        if (statistics.seenFirst)
            ++statistics.dc[std::bit_width(unsigned(std::abs(dc - statistics.lastDC)))];
        else
            statistics.firstDC = dc;
        statistics.seenFirst = true;
        statistics.lastDC = dc;
        int last = 0;
        for (uint64_t ac = mask & ~uint64_t(1); ac; ac &= ac - 1) {
            const int k = std::countr_zero(ac);
            int run = k - last - 1;
            for (; run > 15; run -= 16)
                ++statistics.ac[0xF0];
            ++statistics.ac[(run << 4) + std::bit_width(unsigned(std::abs(int(block[kZigzag[k]]))))];
            last = k;
        }
        if (last < DCTSIZE2 - 1)
            ++statistics.ac[0];
    }

    static void pack(Array& array)
    {
        std::vector<uint8_t> bytes(kLargestBlock * array.blocksPerRow);
        for (JDIMENSION row = 0; row < array.windowCount; ++row) {
            Statistics* statistics = array.statistics;
            if (statistics && statistics->nextRow != array.windowStart + row)
                statistics->valid = false;
            if (statistics)
                statistics->nextRow = array.windowStart + row + 1;
            uint8_t* out = bytes.data();
            const JCOEF* blocks = array.window.data() + size_t(row) * array.blocksPerRow * DCTSIZE2;
            for (JDIMENSION b = 0; b < array.blocksPerRow; ++b) {
                const JCOEF* block = blocks + size_t(b) * DCTSIZE2;
                uint64_t mask = nonZeroMask(block);
                if (statistics)
                    count(*statistics, block, mask);
                std::memcpy(out, &mask, sizeof(mask));
                out += sizeof(mask);
                for (; mask; mask &= mask - 1) {
                    const int value = block[kZigzag[std::countr_zero(mask)]];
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
            (*array.packed)[array.rowOffset + array.windowStart + row].assign(bytes.data(), out);
        }
    }

    /// Unpacks a row into the window. A row never written reads as zeros, but one that is to be written is left as it
    /// is: libjpeg's first pass writes every block of the rows that it asks to write, dummy blocks too.
    static void unpack(Array& array, JDIMENSION row, bool writable)
    {
        JCOEF* blocks = array.window.data() + size_t(row - array.windowStart) * array.blocksPerRow * DCTSIZE2;
        array.windowRows[row - array.windowStart] = reinterpret_cast<JBLOCKROW>(blocks);
        const std::vector<uint8_t>& bytes = (*array.packed)[array.rowOffset + row];
        if (bytes.empty() && writable)
            return;
        std::memset(blocks, 0, sizeof(JBLOCK) * array.blocksPerRow);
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
                block[kZigzag[std::countr_zero(mask)]] = JCOEF(code & 1 ? -int((code + 1) / 2) : int(code / 2));
            }
        }
    }

    std::vector<PackedRows>& mComponents;
    std::vector<JDIMENSION> mOffsets;
    std::vector<Statistics> mStatistics;
    std::vector<std::unique_ptr<Array>> mArrays;
};

/// The codes of a Huffman table as libjpeg derives them from the table's counts of code lengths: canonical codes, each
/// length's symbols in turn.
struct HuffmanCodes {
    std::array<uint16_t, 256> code {};
    std::array<uint8_t, 256> size {};

    explicit HuffmanCodes(const JHUFF_TBL& table)
    {
        unsigned next = 0;
        int symbol = 0;
        for (int length = 1; length <= 16; ++length) {
            for (int i = 0; i < table.bits[length] && symbol < 256; ++i, ++symbol) {
                code[table.huffval[symbol]] = uint16_t(next++);
                size[table.huffval[symbol]] = uint8_t(length);
            }
            next <<= 1;
        }
    }
};

/// Bits written high first into whole bytes, without the stuffing of 0xFF, which the scan gets when its parts are
/// joined.
class BitWriter {
public:
    /// Makes room for the bits of a block, at most 64 codes and their bits of at most 32 together.
    void reserveBlock()
    {
        constexpr size_t kLargestBlockBytes = 4 * (DCTSIZE2 + 4);
        if (mSize + kLargestBlockBytes <= mCapacity)
            return;
        // Uninitialised, so that only the pages written are ever touched.
        mCapacity = 2 * (mSize + kLargestBlockBytes);
        auto grown = std::make_unique_for_overwrite<uint8_t[]>(mCapacity);
        if (mSize > 0)
            std::memcpy(grown.get(), mBytes.get(), mSize);
        mBytes = std::move(grown);
    }

    /// Writes the low `count` bits of `bits`, at most 32, the rest of which are zero.
    void put(uint32_t bits, int count)
    {
        mBuffer = mBuffer << count | bits;
        mCount += count;
        if (mCount >= 32) {
            mCount -= 32;
            const auto word = uint32_t(mBuffer >> mCount);
            const uint8_t bytes[4] {uint8_t(word >> 24), uint8_t(word >> 16), uint8_t(word >> 8), uint8_t(word)};
            std::memcpy(mBytes.get() + mSize, bytes, sizeof(bytes));
            mSize += sizeof(bytes);
        }
    }

    /// Writes out the whole bytes that are left.
    void finish()
    {
        reserveBlock();
        while (mCount >= 8) {
            mCount -= 8;
            mBytes[mSize++] = uint8_t(mBuffer >> mCount);
        }
    }

    std::span<const uint8_t> bytes() const { return {mBytes.get(), mSize}; }
    /// The bits after the whole bytes, at most seven, low-aligned.
    uint32_t pendingBits() const { return uint32_t(mBuffer & ((uint64_t(1) << mCount) - 1)); }
    int pendingCount() const { return mCount; }

private:
    std::unique_ptr<uint8_t[]> mBytes;
    size_t mCapacity = 0;
    size_t mSize = 0;
    uint64_t mBuffer = 0;
    int mCount = 0;
};

/// The parts of a scan, coded each on its own.
using ScanParts = std::vector<BitWriter>;

/// The most bytes that the parts can join into.
size_t joinedScanBound(const ScanParts& parts)
{
    size_t total = 0;
    for (const BitWriter& part : parts)
        total += part.bytes().size() + 1;
    // Room for a zero after every byte.
    return 2 * total + 2;
}

/// The bits that the parts before a part leave over, at most seven, low-aligned; and where the part's bytes begin.
struct PartStart {
    uint32_t pending = 0;
    int count = 0;
    size_t at = 0;
};

/// Writes a part's bytes after the bits left over before it, with a zero after each 0xFF, at `scan` where it isn't
/// null; gives the count of bytes, which includes a byte that the part's own left-over bits complete.
size_t joinPart(const BitWriter& part, PartStart start, uint8_t* scan)
{
    size_t at = 0;
    const auto push = [&](uint8_t byte) {
        if (scan) {
            scan[at] = byte;
            if (byte == 0xFF)
                scan[at + 1] = 0;
        }
        at += byte == 0xFF ? 2 : 1;
    };
    uint32_t pending = start.pending;
    int count = start.count;
    if (count == 0) {
        for (const uint8_t byte : part.bytes())
            push(byte);
    } else {
        for (const uint8_t byte : part.bytes()) {
            pending = pending << 8 | byte;
            push(uint8_t(pending >> count));
            pending &= (1u << count) - 1;
        }
    }
    pending = pending << part.pendingCount() | part.pendingBits();
    count += part.pendingCount();
    if (count >= 8)
        push(uint8_t(pending >> (count - 8)));
    return at;
}

/// Joins the parts of a scan into its bytes at `scan`, which has room for joinedScanBound: a zero after each 0xFF, and
/// the last byte filled with ones, as libjpeg ends a scan. Gives the count of bytes. The parts are joined on several
/// threads: the bits that each part starts after follow from the ends of the parts before it, and its place from how
/// many bytes they make, which each part counts first.
size_t joinScan(const ScanParts& parts, uint8_t* scan)
{
    std::vector<PartStart> starts(parts.size() + 1);
    for (size_t i = 0; i < parts.size(); ++i) {
        PartStart next = starts[i];
        const std::span<const uint8_t> bytes = parts[i].bytes();
        // A part's whole bytes, shifted by the bits before them, leave the low bits of its last byte over.
        if (!bytes.empty())
            next.pending = next.count == 0 ? 0 : bytes.back() & ((1u << next.count) - 1);
        next.pending = next.pending << parts[i].pendingCount() | parts[i].pendingBits();
        next.count += parts[i].pendingCount();
        if (next.count >= 8) {
            next.count -= 8;
            next.pending &= (1u << next.count) - 1;
        }
        starts[i + 1] = next;
    }
    std::vector<size_t> lengths(parts.size());
    KXParallelFor(int(parts.size()), nullptr, [&](int i) {
        lengths[size_t(i)] = joinPart(parts[size_t(i)], starts[size_t(i)], nullptr);
        return kKXNoError;
    });
    for (size_t i = 0; i < parts.size(); ++i)
        starts[i + 1].at = starts[i].at + lengths[i];
    KXParallelFor(int(parts.size()), nullptr, [&](int i) {
        joinPart(parts[size_t(i)], starts[size_t(i)], scan + starts[size_t(i)].at);
        return kKXNoError;
    });
    size_t at = starts.back().at;
    if (const int count = starts.back().count; count > 0) {
        const auto last = uint8_t(starts.back().pending << (8 - count) | ((1u << (8 - count)) - 1));
        scan[at++] = last;
        if (last == 0xFF)
            scan[at++] = 0;
    }
    return at;
}

/// Codes the Huffman symbols of a whole scan of blocks without subsampling from the packed rows of its components, in
/// parts of rows on several threads at once, with libjpeg's tables and to its bits: the DC as the size of its
/// difference from the component's DC before, and each run of zeros with the size of the coefficient that ends it.
class ScanCoder {
public:
    struct Component {
        const PackedRows* rows = nullptr;
        JDIMENSION blocksPerRow = 0;
        const HuffmanCodes* dc = nullptr;
        const HuffmanCodes* ac = nullptr;
    };

    explicit ScanCoder(std::vector<Component> components)
        : mComponents(std::move(components))
    {
    }

    /// The scan's parts, in order, or none where a row's data runs short.
    std::optional<ScanParts> code() const
    {
        const size_t rows = mComponents.front().rows->size();
        const size_t parts = std::clamp(size_t(KXParallelGetThreadCount()), size_t(1), std::max(rows, size_t(1)));
        ScanParts written(parts);
        std::vector<char> failed(parts, 0);
        KXParallelFor(int(parts), nullptr, [&](int part) {
            const size_t first = rows * size_t(part) / parts;
            const size_t last = rows * size_t(part + 1) / parts;
            failed[size_t(part)] = !codeRows(first, last, written[size_t(part)]);
            written[size_t(part)].finish();
            return kKXNoError;
        });
        if (std::ranges::any_of(failed, [](char f) { return f != 0; }))
            return std::nullopt;
        return written;
    }

private:
    /// Where the packed blocks of one component's row are read.
    struct Reader {
        const uint8_t* at = nullptr;
        const uint8_t* end = nullptr;
        int lastDC = 0;
    };

    /// Reads one coded coefficient; false past the end.
    static bool readValue(Reader& reader, int& value)
    {
        if (reader.at >= reader.end)
            return false;
        unsigned code = *reader.at++;
        if (code == kLongest) {
            if (reader.end - reader.at < 2)
                return false;
            code = unsigned(reader.at[0]) | unsigned(reader.at[1]) << 8;
            reader.at += 2;
        } else if (code >= kLong) {
            if (reader.at >= reader.end)
                return false;
            code = kLong + ((code - kLong) << 8 | *reader.at++);
        }
        value = code & 1 ? -int((code + 1) / 2) : int(code / 2);
        return true;
    }

    /// libjpeg's size and bits of a coefficient or difference: the bits of its magnitude, one less for negatives.
    static void putValue(BitWriter& out, const HuffmanCodes& codes, int symbolHigh, int value)
    {
        const unsigned magnitude = unsigned(value < 0 ? -value : value);
        const int bits = std::bit_width(magnitude);
        const int symbol = symbolHigh + bits;
        const uint32_t extra = uint32_t(value < 0 ? value - 1 : value) & ((1u << bits) - 1);
        out.put(uint32_t(codes.code[size_t(symbol)]) << bits | extra, codes.size[size_t(symbol)] + bits);
    }

    /// Codes one packed block; false where its data runs short.
    static bool codeBlock(Reader& reader, const Component& component, BitWriter& out)
    {
        if (reader.end - reader.at < 8)
            return false;
        out.reserveBlock();
        uint64_t mask = 0;
        std::memcpy(&mask, reader.at, sizeof(mask));
        reader.at += sizeof(mask);
        int dc = 0;
        if ((mask & 1) && !readValue(reader, dc))
            return false;
        putValue(out, *component.dc, 0, dc - reader.lastDC);
        reader.lastDC = dc;
        int last = 0;
        for (uint64_t ac = mask & ~uint64_t(1); ac; ac &= ac - 1) {
            const int k = std::countr_zero(ac);
            int value = 0;
            if (!readValue(reader, value))
                return false;
            int run = k - last - 1;
            for (; run > 15; run -= 16)
                out.put(component.ac->code[0xF0], component.ac->size[0xF0]);
            putValue(out, *component.ac, run << 4, value);
            last = k;
        }
        if (last < DCTSIZE2 - 1)
            out.put(component.ac->code[0], component.ac->size[0]);
        return true;
    }

    /// The DC of the last block of a row, from which the next row's first difference is taken.
    static bool lastDCOf(const std::vector<uint8_t>& row, JDIMENSION blocks, int& dc)
    {
        Reader reader {row.data(), row.data() + row.size(), 0};
        dc = 0;
        for (JDIMENSION b = 0; b < blocks && !row.empty(); ++b) {
            if (reader.end - reader.at < 8)
                return false;
            uint64_t mask = 0;
            std::memcpy(&mask, reader.at, sizeof(mask));
            reader.at += sizeof(mask);
            for (uint64_t left = mask; left; left &= left - 1) {
                int value = 0;
                if (!readValue(reader, value))
                    return false;
                if (left == mask && (mask & 1))
                    dc = value;
            }
            if (!(mask & 1))
                dc = 0;
        }
        return true;
    }

    bool codeRows(size_t first, size_t last, BitWriter& out) const
    {
        std::vector<Reader> readers(mComponents.size());
        for (size_t c = 0; c < mComponents.size(); ++c) {
            if (first > 0
                && !lastDCOf((*mComponents[c].rows)[first - 1], mComponents[c].blocksPerRow, readers[c].lastDC))
                return false;
        }
        static const std::vector<uint8_t> kZeroBlock(sizeof(uint64_t), 0);
        for (size_t row = first; row < last; ++row) {
            for (size_t c = 0; c < mComponents.size(); ++c) {
                const std::vector<uint8_t>& bytes = (*mComponents[c].rows)[row];
                readers[c].at = bytes.data();
                readers[c].end = bytes.data() + bytes.size();
            }
            const JDIMENSION blocks = mComponents.front().blocksPerRow;
            for (JDIMENSION b = 0; b < blocks; ++b) {
                for (size_t c = 0; c < mComponents.size(); ++c) {
                    Reader& reader = readers[c];
                    // A row never written holds blocks of zeros.
                    if ((*mComponents[c].rows)[row].empty()) {
                        Reader zero {kZeroBlock.data(), kZeroBlock.data() + kZeroBlock.size(), reader.lastDC};
                        if (!codeBlock(zero, mComponents[c], out))
                            return false;
                        reader.lastDC = zero.lastDC;
                    } else if (!codeBlock(reader, mComponents[c], out)) {
                        return false;
                    }
                }
            }
        }
        return true;
    }

    std::vector<Component> mComponents;
};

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

/// Makes the compressor and gives it the settings of the file, as every compressor of a picture has them.
bool configure(Compressor& c, CoefficientStore& store, _KXSize size, int planes, const KXEncodeRequest& request)
{
    if (setjmp(c.error.jump))
        return false;
    jpeg_create_compress(&c.info);
    store.install(&c.info);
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
    return true;
}

/// Takes the place of libjpeg's counting of a stripe's Huffman symbols, which would be dropped: the store counts them
/// as it packs the blocks, and where it can't, the last compressor counts them over the whole picture.
boolean skipCounting(j_compress_ptr, JBLOCKROW*)
{
    return TRUE;
}

/// Transforms the rows of one stripe into the store: libjpeg's first pass, without its Huffman statistics.
bool transformStripe(Compressor& c, std::span<const uint8_t* const> rows)
{
    if (setjmp(c.error.jump))
        return false;
    jpeg_start_compress(&c.info, TRUE);
    c.info.entropy->encode_mcu = skipCounting;
    for (const uint8_t* row : rows) {
        JSAMPROW samples = const_cast<JSAMPROW>(row);
        jpeg_write_scanlines(&c.info, &samples, 1);
    }
    return true;
}

/// The counts of the Huffman symbols of each table of the picture, from which libjpeg makes the tables for it.
struct SymbolCounts {
    std::array<std::array<long, 257>, NUM_HUFF_TBLS> dc {};
    std::array<std::array<long, 257>, NUM_HUFF_TBLS> ac {};
    std::array<bool, NUM_HUFF_TBLS> dcUsed {};
    std::array<bool, NUM_HUFF_TBLS> acUsed {};
};

/// Makes the entropy-coded data of the scan from the compressor's tables, or nothing where it can't.
using ScanMaker = std::function<std::optional<ScanParts>(const jpeg_compress_struct&)>;

/// Takes the place of libjpeg's coding of the rows, whose data `ScanMaker` has made.
boolean skipRows(j_compress_ptr, JSAMPIMAGE)
{
    return TRUE;
}

/// Codes the stored coefficients of the whole picture into the file. With `counts`, the Huffman tables are made from
/// them, as libjpeg would make them in a pass of its own; without, libjpeg counts. Where `makeScan` makes the scan's
/// data into `scan`, libjpeg writes the file without them, and they belong before its last marker.
bool codeCoefficients(Compressor& c, jvirt_barray_ptr* arrays, const KXEncodeRequest& request, SymbolCounts* counts,
                      const ScanMaker& makeScan, std::optional<ScanParts>& scan)
{
    if (setjmp(c.error.jump))
        return false;
    if (counts) {
        c.info.optimize_coding = FALSE;
        for (int t = 0; t < NUM_HUFF_TBLS; ++t) {
            if (counts->dcUsed[t])
                jpeg_gen_optimal_table(&c.info, c.info.dc_huff_tbl_ptrs[t], counts->dc[t].data());
            if (counts->acUsed[t])
                jpeg_gen_optimal_table(&c.info, c.info.ac_huff_tbl_ptrs[t], counts->ac[t].data());
        }
    }
    jpeg_write_coefficients(&c.info, arrays);
    if (!request.icc.isEmpty())
        jpeg_write_icc_profile(&c.info, reinterpret_cast<const JOCTET*>(request.icc.constData()),
                               unsigned(request.icc.size()));
    scan = makeScan ? makeScan(c.info) : std::nullopt;
    if (scan)
        c.info.coef->compress_data = skipRows;
    jpeg_finish_compress(&c.info);
    return true;
}

int failure(const Compressor& c)
{
    KXLogWithParams(kKXLogLevelWarning, "JPEG", kKXErrFailed, "%s", c.error.message);
    return KX_LOGGED(kKXErrFailed);
}

/// Takes the rows band by band and transforms them in stripes of whole rows of blocks on all cores, as they come; at
/// the end, one compressor codes them.
class JPEGBandEncoder final : public KXBandEncoder {
public:
    int start(const KXBandLayout& layout, const KXEncodeRequest& request)
    {
        KX_REQUIRE(layout.depth == 8 && (layout.planes == 1 || layout.planes == 3) && layout.size.width > 0
                       && layout.size.height > 0,
                   kKXErrBadFormat);
        mLayout = layout;
        mRequest = request;
        // The last compressor is set up first: its components say how the blocks lie.
        mFinal = std::make_unique<Compressor>();
        mStore = std::make_unique<CoefficientStore>(mComponents, std::vector<JDIMENSION>());
        if (!configure(*mFinal, *mStore, layout.size, layout.planes, request))
            return failure(*mFinal);
        const jpeg_compress_struct& info = mFinal->info;
        int maxH = 1;
        for (int c = 0; c < info.num_components; ++c) {
            maxH = std::max(maxH, info.comp_info[c].h_samp_factor);
            mMaxV = std::max(mMaxV, info.comp_info[c].v_samp_factor);
        }
        const auto roundUp = [](int64_t value, int64_t step) { return (value + step - 1) / step * step; };
        for (int c = 0; c < info.num_components; ++c) {
            const jpeg_component_info& component = info.comp_info[c];
            const int64_t across = (int64_t(layout.size.width) * component.h_samp_factor + 8 * maxH - 1) / (8 * maxH);
            const int64_t down = (int64_t(layout.size.height) * component.v_samp_factor + 8 * mMaxV - 1) / (8 * mMaxV);
            mBlocksPerRow.push_back(JDIMENSION(roundUp(across, component.h_samp_factor)));
            mComponents.emplace_back(size_t(roundUp(down, component.v_samp_factor)));
            mVSamp.push_back(component.v_samp_factor);
            // Without subsampling, every block is coded in the order of its rows, so the stripes can count the
            // symbols as they pack them.
            mCountsSymbols = mCountsSymbols && component.h_samp_factor == 1 && component.v_samp_factor == 1;
        }
        mRowBytes = size_t(layout.size.width) * size_t(layout.planes);
        return kKXNoError;
    }

    int append(const __KXImage* band) override
    {
        KX_REQUIRE(!mFailed, kKXErrFailed);
        KX_REQUIRE(band && band->depth() == 8 && band->planes() == mLayout.planes
                       && band->width() == mLayout.size.width,
                   kKXErrBadFormat);
        KX_REQUIRE(mRows + band->height() <= mLayout.size.height, kKXErrBadParam);
        std::vector<const uint8_t*> rows;
        for (size_t y = 0; y < mPending.size() / mRowBytes; ++y)
            rows.push_back(mPending.data() + y * mRowBytes);
        for (int y = 0; y < band->height(); ++y)
            rows.push_back(band->row(band->bounds().y + y));
        mRows += band->height();
        // Stripes hold whole rows of blocks; the rows of a row of blocks that the band doesn't finish wait for the
        // next band.
        const size_t blockRowHeight = size_t(8 * mMaxV);
        const size_t ready = mRows == mLayout.size.height ? rows.size() : rows.size() / blockRowHeight * blockRowHeight;
        const int status = transform(std::span(rows).first(ready));
        std::vector<uint8_t> left;
        for (size_t y = ready; y < rows.size(); ++y)
            left.insert(left.end(), rows[y], rows[y] + mRowBytes);
        mPending = std::move(left);
        mFailed = status != kKXNoError;
        return status;
    }

    int finish(QByteArray& file) override
    {
        KX_REQUIRE(!mFailed && mRows == mLayout.size.height, kKXErrBadParam);
        std::vector<jvirt_barray_ptr> arrays = mStore->wholeArrays(mBlocksPerRow, JDIMENSION(mMaxV));
        std::optional<SymbolCounts> counts = countedSymbols();
        std::optional<ScanParts> scan;
        // With the symbols counted there is no subsampling, and the scan is coded on all cores.
        const ScanMaker makeScan = [&](const jpeg_compress_struct& info) { return codeScan(info); };
        if (!codeCoefficients(*mFinal, arrays.data(), mRequest, counts ? &*counts : nullptr,
                              counts ? makeScan : ScanMaker(), scan))
            return failure(*mFinal);
        const auto* written = reinterpret_cast<const char*>(mFinal->buffer);
        const auto length = qsizetype(mFinal->length);
        if (!scan) {
            file = QByteArray(written, length);
            return kKXNoError;
        }
        // The file ends with the marker of its end, which follows the scan.
        constexpr qsizetype kEndMarker = 2;
        KX_REQUIRE(length >= kEndMarker && uint8_t(written[length - 2]) == 0xFF && uint8_t(written[length - 1]) == 0xD9,
                   kKXErrFailed);
        // The scan is joined in place; the bytes that it doesn't take are never touched.
        const qsizetype header = length - kEndMarker;
        file.resize(header + qsizetype(joinedScanBound(*scan)) + kEndMarker);
        std::memcpy(file.data(), written, size_t(header));
        const auto joined = qsizetype(joinScan(*scan, reinterpret_cast<uint8_t*>(file.data()) + header));
        std::memcpy(file.data() + header + joined, written + header, kEndMarker);
        file.resize(header + joined + kEndMarker);
        return kKXNoError;
    }

private:
    /// The scan of the whole picture from the packed rows, with the compressor's tables.
    std::optional<ScanParts> codeScan(const jpeg_compress_struct& info) const
    {
        // Without a script of scans, libjpeg writes one scan of every component.
        if (info.scan_info || info.progressive_mode || info.num_components != int(mComponents.size()))
            return std::nullopt;
        std::vector<HuffmanCodes> codes;
        codes.reserve(2 * size_t(info.num_components));
        std::vector<ScanCoder::Component> components;
        for (int c = 0; c < info.num_components; ++c) {
            const jpeg_component_info& component = info.comp_info[c];
            const JHUFF_TBL* dc = info.dc_huff_tbl_ptrs[component.dc_tbl_no];
            const JHUFF_TBL* ac = info.ac_huff_tbl_ptrs[component.ac_tbl_no];
            if (!dc || !ac || component.h_samp_factor != 1 || component.v_samp_factor != 1
                || mBlocksPerRow[size_t(c)] != mBlocksPerRow.front()
                || mComponents[size_t(c)].size() != mComponents.front().size())
                return std::nullopt;
            codes.emplace_back(*dc);
            codes.emplace_back(*ac);
            components.push_back(
                {&mComponents[size_t(c)], mBlocksPerRow[size_t(c)], &codes[codes.size() - 2], &codes.back()});
        }
        return ScanCoder(std::move(components)).code();
    }

    struct StripeSymbols {
        int top = 0;
        std::vector<CoefficientStore::Statistics> components;
    };

    /// The symbols of the whole picture from those of its stripes, with the difference of each stripe's first DC
    /// from the last of the stripe above; none where a stripe couldn't count them.
    std::optional<SymbolCounts> countedSymbols()
    {
        if (!mCountsSymbols)
            return std::nullopt;
        std::sort(mStripeSymbols.begin(), mStripeSymbols.end(),
                  [](const StripeSymbols& a, const StripeSymbols& b) { return a.top < b.top; });
        SymbolCounts counts;
        const jpeg_compress_struct& info = mFinal->info;
        std::vector<int> lastDC(size_t(info.num_components), 0);
        for (const StripeSymbols& stripe : mStripeSymbols) {
            if (stripe.components.size() != size_t(info.num_components))
                return std::nullopt;
            for (int c = 0; c < info.num_components; ++c) {
                const CoefficientStore::Statistics& symbols = stripe.components[size_t(c)];
                if (!symbols.valid || !symbols.seenFirst)
                    return std::nullopt;
                const int dcTable = info.comp_info[c].dc_tbl_no;
                const int acTable = info.comp_info[c].ac_tbl_no;
                if (dcTable < 0 || dcTable >= NUM_HUFF_TBLS || acTable < 0 || acTable >= NUM_HUFF_TBLS)
                    return std::nullopt;
                for (size_t i = 0; i < 257; ++i) {
                    counts.dc[size_t(dcTable)][i] += symbols.dc[i];
                    counts.ac[size_t(acTable)][i] += symbols.ac[i];
                }
                ++counts.dc[size_t(dcTable)][std::bit_width(unsigned(std::abs(symbols.firstDC - lastDC[size_t(c)])))];
                lastDC[size_t(c)] = symbols.lastDC;
                counts.dcUsed[size_t(dcTable)] = counts.acUsed[size_t(acTable)] = true;
            }
        }
        return counts;
    }

    /// Transforms the rows from mTransformed on, whole rows of blocks but for the picture's last, in stripes.
    int transform(std::span<const uint8_t* const> rows)
    {
        const size_t blockRowHeight = size_t(8 * mMaxV);
        const size_t blockRows = (rows.size() + blockRowHeight - 1) / blockRowHeight;
        if (blockRows == 0)
            return kKXNoError;
        const size_t stripes = std::min(blockRows, size_t(std::max(1, KXParallelGetThreadCount())));
        const int first = mTransformed;
        mTransformed += int(rows.size());
        std::vector<StripeSymbols> symbols(stripes);
        const int status = KXParallelFor(int(stripes), nullptr, [&](int stripe) -> int {
            const size_t top = blockRows * size_t(stripe) / stripes * blockRowHeight;
            const size_t bottom = std::min(rows.size(), blockRows * size_t(stripe + 1) / stripes * blockRowHeight);
            const int picturePixelRow = first + int(top);
            std::vector<JDIMENSION> offsets;
            for (const int vSamp : mVSamp)
                offsets.push_back(JDIMENSION(picturePixelRow / (8 * mMaxV) * vSamp));
            Compressor c;
            CoefficientStore store(mComponents, offsets);
            if (mCountsSymbols)
                store.countSymbols();
            if (!configure(c, store, {mLayout.size.width, int(bottom - top)}, mLayout.planes, mRequest)
                || !transformStripe(c, rows.subspan(top, bottom - top)))
                return failure(c);
            store.flush();
            symbols[size_t(stripe)] = {picturePixelRow, store.statistics()};
            return kKXNoError;
        });
        KX_TRY(status);
        mStripeSymbols.insert(mStripeSymbols.end(), symbols.begin(), symbols.end());
        return kKXNoError;
    }

    KXBandLayout mLayout;
    KXEncodeRequest mRequest;
    std::vector<PackedRows> mComponents;
    std::vector<JDIMENSION> mBlocksPerRow;
    std::vector<int> mVSamp;
    int mMaxV = 1;
    std::unique_ptr<CoefficientStore> mStore;
    std::unique_ptr<Compressor> mFinal;
    size_t mRowBytes = 0;
    std::vector<uint8_t> mPending;
    int mRows = 0;
    int mTransformed = 0;
    bool mFailed = false;
    bool mCountsSymbols = true;
    std::vector<StripeSymbols> mStripeSymbols;
};

} // namespace

namespace {

/// Guarded by its own mutex: a command sets it while the reads that it makes run on other threads.
std::mutex gMemoryCostMutex;
KXDecodeMemoryCost gMemoryCost;

} // namespace

void KXDecodeSetMemoryCost(const KXDecodeMemoryCost& cost)
{
    const std::lock_guard lock(gMemoryCostMutex);
    gMemoryCost = cost;
}

KXDecodeMemoryCost KXDecodeGetMemoryCost()
{
    const std::lock_guard lock(gMemoryCostMutex);
    return gMemoryCost;
}

uint64_t KXDecodeMemoryNeeded(const KXDecodeMemoryCost& cost, int64_t pixels, int planes)
{
    const double perPixel = planes == 1 ? cost.greyBytesPerPixel
                          : planes > 1  ? cost.colourBytesPerPixel
                                        : std::max(cost.greyBytesPerPixel, cost.colourBytesPerPixel);
    return uint64_t(
        std::ceil(std::max(cost.fixedBytes, 0.0) + double(std::max<int64_t>(pixels, 0)) * std::max(perPixel, 0.0)));
}

bool KXDecodedSizeIsPlausible(_KXSize size, size_t fileBytes, int64_t pixelsPerByte, int planes, bool readsPixels)
{
    constexpr int64_t kLargestPixelCount = int64_t(1) << 30;
    const int64_t pixels = int64_t(size.width) * size.height;
    if (size.width <= 0 || size.height <= 0)
        return false;
    // Said with the size, so that a reader can tell the user what the file claims.
    if (pixels > kLargestPixelCount) {
        KXLogWithParams(kKXLogLevelWarning, "Picture", kKXNoError,
                        "the picture is %d x %d pixels, more than the %lld pixels that a picture may have", size.width,
                        size.height, static_cast<long long>(kLargestPixelCount));
        return false;
    }
    if (pixels / pixelsPerByte > int64_t(fileBytes)) {
        KXLogWithParams(kKXLogLevelWarning, "Picture", kKXNoError,
                        "the picture claims %d x %d pixels, more than its %zu bytes can hold", size.width, size.height,
                        fileBytes);
        return false;
    }
    // A picture that the machine can't hold is refused before any of it is read, not after minutes of paging.
    if (!readsPixels)
        return true;
    const uint64_t needed = KXDecodeMemoryNeeded(KXDecodeGetMemoryCost(), pixels, planes);
    if (const KXSystemMemoryRoom room = KXSystemMemoryLeft(); needed > room.bytes) {
        constexpr double kGB = 1e9;
        KXLogWithParams(kKXLogLevelWarning, "Picture", kKXNoError,
                        "the picture is %d x %d pixels, which take %.1f GB of memory to work on, more than the %.1f GB "
                        "%s",
                        size.width, size.height, double(needed) / kGB, double(room.bytes) / kGB,
                        room.addressSpaceLimit ? "that the process's address-space limit (ulimit -v) leaves it"
                                               : "that this machine has free");
        return false;
    }
    return true;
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
    KX_REQUIRE(KXDecodedSizeIsPlausible(decoded.size, file.size(), 1024, d.info.num_components, request.pixels),
               kKXErrBadData);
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
    if (decoded.partial)
        decoded.damage = QString::fromLatin1(d.error.warning);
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

namespace {

class JPEGBandDecoder final : public KXBandDecoder {
public:
    int start(KXByteSpan file)
    {
        mFile = file;
        HeaderFacts facts;
        if (!readHeader(mDecompressor, file, {}, facts)) {
            KXLogWithParams(kKXLogLevelWarning, "JPEG", kKXErrBadData, "%s", mDecompressor.error.message);
            return KX_LOGGED(kKXErrBadData);
        }
        const _KXSize size {int(mDecompressor.info.image_width), int(mDecompressor.info.image_height)};
        KX_REQUIRE(KXDecodedSizeIsPlausible(size, file.size(), 1024, 3), kKXErrBadData);
        if (mDecompressor.info.out_color_space != JCS_RGB)
            return kKXErrUnsupported;
        if (!startOutput(mDecompressor) || !startRows(mDecompressor))
            return KX_LOGGED(kKXErrBadData);
        mSize = {int(mDecompressor.info.output_width), int(mDecompressor.info.output_height)};
        KX_REQUIRE(mDecompressor.info.output_components == 3, kKXErrUnsupported);
        return kKXNoError;
    }

    KXBandLayout layout() const override { return {mSize, 8, 3, false}; }

    /// The decompressor gives its rows one by one.
    int rowsWrittenBy(int bottom) const override { return std::clamp(bottom, 0, mSize.height); }

    size_t consumed() const override
    {
        const jpeg_source_mgr* source = mDecompressor.info.src;
        return source ? size_t(source->next_input_byte - mFile.data()) : 0;
    }

    int read(__KXImage* image, int bottom) override
    {
        KX_REQUIRE(image && image->width() == mSize.width && image->height() == mSize.height && image->depth() == 8
                       && image->planes() == 3 && image->bounds().y == 0,
                   kKXErrBadParam);
        if (bottom <= int(mDecompressor.info.output_scanline)
            || mDecompressor.info.output_scanline >= mDecompressor.info.output_height)
            return kKXNoError;
        if (!readRows(mDecompressor, image, JDIMENSION(std::max(bottom, 0)))) {
            KXLogWithParams(kKXLogLevelWarning, "JPEG", kKXErrBadData, "%s", mDecompressor.error.message);
            return KX_LOGGED(kKXErrBadData);
        }
        return kKXNoError;
    }

    QString damage() const override
    {
        return mDecompressor.error.endedEarly ? QString::fromLatin1(mDecompressor.error.warning) : QString();
    }

private:
    Decompressor mDecompressor;
    KXByteSpan mFile;
    _KXSize mSize;
};

} // namespace

int KXCreateJPEGDecoder(KXByteSpan file, std::unique_ptr<KXBandDecoder>& decoder)
{
    auto made = std::make_unique<JPEGBandDecoder>();
    const int status = made->start(file);
    if (status != kKXNoError)
        return status;
    decoder = std::move(made);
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
