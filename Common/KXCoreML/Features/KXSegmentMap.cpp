/*
 * Packs 16-bit segment maps into records and unpacks them. The LZW and run-length writers put down
 * the tag and the sides, leave room for the coded length, compress, then go back and fill it in;
 * the PNG writer stores a PNG file as one block after the tag. The general reader takes the tag
 * off the stream and passes the rest to the reader of that form. Readers check the claimed sides
 * before they make their own pixel buffer, and hand it over only when it is complete.
 */
#include "Common/KXCoreML/Features/KXSegmentMap.h"

#include "Platform/Core/KXCompression.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXStream.h"
#include "Platform/Document/KXImageFormat.h"
#include "Platform/Foundation/CFData.h"

#include <cstring>
#include <vector>

namespace {

// One stored pair, coded as the raw bytes of this struct, so padding or another field size would
// change the stored layout. A count holds 65535 at most; longer runs take several pairs.
struct Run {
    uint16_t value;
    uint16_t count;
};
static_assert(sizeof(Run) == 4);

// Rows must be packed, because the LZW writer compresses rowBytes × height bytes as one block and
// its reader makes room for width × height × 2: a width of 100 needs 200 bytes per row.
int checkLayout(int width, int, int rowBytes, int bytesPerPixel)
{
    KX_REQUIRE(bytesPerPixel == 2 && rowBytes == 2 * width, kKXErrSizeMismatch);
    return kKXNoError;
}

/// Sides read from a record, checked before any buffer is sized by them.
int checkSides(int32_t width, int32_t height)
{
    KX_REQUIRE(width > 0 && height > 0 && width <= kKXSegmentMapMaxSide && height <= kKXSegmentMapMaxSide,
               kKXErrBadData);
    // The product is taken in 64 bits, since two permitted sides of 65536 give 2^32 pixels. 16384
    // × 16384 is exactly the limit and passes.
    KX_REQUIRE((long long)width * height <= kKXSegmentMapMaxPixels, kKXErrBadData);
    return kKXNoError;
}

/// A coded length read from a record: it counts itself, the rest must be in the stream, and it must be able to hold
/// `unpacked` bytes.
int checkPackedLength(__KXStream* stream, uint32_t length, uint64_t unpacked)
{
    // The lower bound comes first: for a length of 0 to 3 the unsigned subtraction would wrap to a
    // huge number. A length of 4 means that no coded bytes follow.
    KX_REQUIRE(length >= 4 && length - 4 <= KXStreamGetRemaining(stream), kKXErrBadData);
    // Refuses a record that claims more than LZW could yield from so few coded bytes, before the
    // caller allocates that much.
    KX_REQUIRE(unpacked <= KXUtilsLZWMostBytes(std::min<uint64_t>(length, KXStreamGetRemaining(stream))),
               kKXErrBadData);
    return kKXNoError;
}

KXStreamPtr newWriteStream()
{
    KXStreamPtr stream = KXAdoptC(KXStreamCreateForData(nullptr));
    if (stream && KX_LOGGED(KXStreamOpen(stream)) != kKXNoError)
        stream.reset();
    return stream;
}

/// Goes back to `lengthPosition`, after writing `before` there, and writes what follows it up to the end.
int patchLength(__KXStream* stream, uint64_t lengthPosition, const std::vector<uint32_t>& before)
{
    uint64_t end = 0;
    KX_TRY(KXStreamGetPos2(stream, &end));
    // The fields in `before` lie directly ahead of the length, four bytes each. In the run-length
    // form the length is at 16, so one field puts the start at 12; if 100 coded bytes follow,
    // `end` is 120 and the length written is 104, its own four bytes included.
    const uint64_t fieldsStart = lengthPosition - 4 * before.size();
    KX_TRY(KXStreamSetPos2(stream, fieldsStart));
    for (const uint32_t value : before)
        KX_TRY(KXStreamWriteUInt32(stream, value));
    KX_TRY(KXStreamWriteUInt32(stream, uint32_t(end - lengthPosition)));
    return KXStreamSetPos2(stream, end);
}

int handOut(__KXStream* stream, const __CFData*& data)
{
    const CFDataRef bytes = KXStreamGetData(stream);
    KX_REQUIRE(bytes, kKXErrFailed);
    data = CFDataCreateCopy(nullptr, bytes);
    KX_REQUIRE(data, kKXErrMemory);
    return kKXNoError;
}

CFMutableDataPtr newPixels(int width, int height)
{
    return __CFData::makeZeroed(CFIndex(width) * height * 2);
}

} // namespace

int KXSegmentMapCreateCompressedData(const unsigned char* pixels, int width, int height, int rowBytes,
                                     int bytesPerPixel, const __CFData*& data)
{
    return KXSegmentMapCreateCompressedDataRLE(pixels, width, height, rowBytes, bytesPerPixel, data);
}

int KXSegmentMapCreateCompressedDataLZW(const unsigned char* pixels, int width, int height, int rowBytes,
                                        int bytesPerPixel, const __CFData*& data)
{
    data = nullptr;
    KX_TRY(checkLayout(width, height, rowBytes, bytesPerPixel));
    const KXStreamPtr stream = newWriteStream();
    KX_REQUIRE(stream, kKXErrMemory);
    KX_TRY(KXStreamWriteInt32(stream, kKXSegmentMapFormLZW));
    KX_TRY(KXStreamWriteInt32(stream, width));
    KX_TRY(KXStreamWriteInt32(stream, height));
    uint64_t lengthPosition = 0;
    KX_TRY(KXStreamGetPos2(stream, &lengthPosition));
    // Holds the place of the length, which is known only after compression.
    KX_TRY(KXStreamWriteUInt32(stream, 0));
    KX_TRY(KXUtilsLZWCompress(pixels, size_t(rowBytes) * size_t(height), stream));
    KX_TRY(patchLength(stream, lengthPosition, {}));
    return handOut(stream, data);
}

int KXSegmentMapCreateCompressedDataRLE(const unsigned char* pixels, int width, int height, int rowBytes,
                                        int bytesPerPixel, const __CFData*& data)
{
    data = nullptr;
    KX_TRY(checkLayout(width, height, rowBytes, bytesPerPixel));
    std::vector<Run> runs;
    // A count of 0 marks that no run has begun, so nothing is pushed for it, whatever the first
    // pixel is. The pixels 5 5 7 give {5, 2} and {7, 1}. Runs carry on from one row into the next.
    Run current {0, 0};
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const uint16_t*>(pixels + ptrdiff_t(y) * rowBytes);
        for (int x = 0; x < width; ++x) {
            // A full counter also ends the run, before it could wrap to 0: 70000 equal pixels
            // become pairs of 65535 and 4465.
            if (row[x] != current.value || current.count == 0xFFFF) {
                if (current.count > 0)
                    runs.push_back(current);
                current = {row[x], 1};
            } else {
                ++current.count;
            }
        }
    }
    if (current.count > 0)
        runs.push_back(current);

    const KXStreamPtr stream = newWriteStream();
    KX_REQUIRE(stream, kKXErrMemory);
    KX_TRY(KXStreamWriteInt32(stream, kKXSegmentMapFormRLE));
    KX_TRY(KXStreamWriteInt32(stream, width));
    KX_TRY(KXStreamWriteInt32(stream, height));
    // Room for the number of runs. It must stay directly ahead of the length, because patchLength
    // finds it by stepping back four bytes.
    KX_TRY(KXStreamWriteUInt32(stream, 0));
    uint64_t lengthPosition = 0;
    KX_TRY(KXStreamGetPos2(stream, &lengthPosition));
    KX_TRY(KXStreamWriteUInt32(stream, 0));
    KX_TRY(KXUtilsLZWCompress(runs.data(), runs.size() * sizeof(Run), stream));
    KX_TRY(patchLength(stream, lengthPosition, {uint32_t(runs.size())}));
    return handOut(stream, data);
}

int KXSegmentMapCreateCompressedDataPNG(const unsigned char* pixels, int width, int height, int rowBytes,
                                        int bytesPerPixel, const __CFData*& data)
{
    data = nullptr;
    KX_TRY(checkLayout(width, height, rowBytes, bytesPerPixel));
    KXImagePtr image;
    KX_TRY(KXImageCreateMemory({0, 0, width, height}, 16, 1, kKXColorSpaceTypeGray, 0,
                               const_cast<unsigned char*>(pixels), image.out()));
    CFDataPtr png;
    KX_TRY(KXImageFormatSaveImageToData(image, kKXImageFormatPNG, png.out()));
    const KXStreamPtr stream = newWriteStream();
    KX_REQUIRE(stream, kKXErrMemory);
    KX_TRY(KXStreamWriteInt32(stream, kKXSegmentMapFormPNG));
    // No sides are written, since the PNG carries its own; the reader takes them from the decoded
    // image.
    KX_TRY(KXStreamWriteBlock(stream, png));
    return handOut(stream, data);
}

// On failure `pixels` is null, while `width` and `height` keep the caller's values.
int KXSegmentMapCreateUncompressedData(const __CFData* record, const __CFData*& pixels, int& width, int& height)
{
    pixels = nullptr;
    KX_REQUIRE(record, kKXErrBadParam);
    const KXStreamPtr stream = KXAdoptC(KXStreamCreateForData(record));
    KX_REQUIRE(stream, kKXErrMemory);
    int32_t form = 0;
    KX_TRY(KXStreamReadInt32(stream, &form));
    switch (form) {
    case kKXSegmentMapFormLZW: return KXSegmentMapCreateUncompressedDataLZW(stream, pixels, width, height);
    case kKXSegmentMapFormPNG: return KXSegmentMapCreateUncompressedDataPNG(stream, pixels, width, height);
    case kKXSegmentMapFormRLE: return KXSegmentMapCreateUncompressedDataRLE(stream, pixels, width, height);
    default: return KX_LOGGED(kKXErrBadData);
    }
}

int KXSegmentMapCreateUncompressedDataLZW(__KXStream* stream, const __CFData*& pixels, int& width, int& height)
{
    pixels = nullptr;
    int32_t w = 0;
    int32_t h = 0;
    uint32_t length = 0;
    KX_TRY(KXStreamReadInt32(stream, &w));
    KX_TRY(KXStreamReadInt32(stream, &h));
    KX_TRY(KXStreamReadUInt32(stream, &length));
    KX_TRY(checkSides(w, h));
    KX_TRY(checkPackedLength(stream, length, uint64_t(w) * uint64_t(h) * 2));
    CFMutableDataPtr buffer = newPixels(w, h);
    KX_REQUIRE(buffer, kKXErrMemory);
    KX_TRY(KXUtilsLZWDecompress(stream, length, buffer->mutableBytes(), size_t(buffer->length())));
    width = w;
    height = h;
    pixels = buffer.detach();
    return kKXNoError;
}

// The claimed number of runs must be able to fill the map before anything is allocated: a 1000 ×
// 1000 map needs at least 16 runs, because 15 × 65535 is only 983025.
int KXSegmentMapCreateUncompressedDataRLE(__KXStream* stream, const __CFData*& pixels, int& width, int& height)
{
    pixels = nullptr;
    int32_t w = 0;
    int32_t h = 0;
    uint32_t pairCount = 0;
    uint32_t length = 0;
    KX_TRY(KXStreamReadInt32(stream, &w));
    KX_TRY(KXStreamReadInt32(stream, &h));
    KX_TRY(KXStreamReadUInt32(stream, &pairCount));
    KX_TRY(KXStreamReadUInt32(stream, &length));
    KX_TRY(checkSides(w, h));
    // Runs that can't cover the map fail as runs too short do, before a map of the size the record claims is made.
    KX_REQUIRE(uint64_t(w) * uint64_t(h) <= uint64_t(pairCount) * UINT16_MAX, kKXErrGeneric);
    KX_TRY(checkPackedLength(stream, length, uint64_t(pairCount) * sizeof(Run)));
    std::vector<Run> runs(pairCount);
    KX_TRY(KXUtilsLZWDecompress(stream, length, runs.data(), runs.size() * sizeof(Run)));
    CFMutableDataPtr buffer = newPixels(w, h);
    KX_REQUIRE(buffer, kKXErrMemory);
    auto* out = reinterpret_cast<uint16_t*>(buffer->mutableBytes());
    int64_t remaining = int64_t(w) * h;
    for (const Run& run : runs) {
        // Writing stops when the map is full, but the counting goes on below zero, so surplus runs
        // can't write past the buffer and still fail the check below. With 4 pixels, the runs {5,
        // 3} and {7, 2} write 5 5 5 7 and leave -1.
        for (uint32_t i = 0; i < run.count; ++i) {
            if (remaining > 0)
                *out++ = run.value;
            --remaining;
        }
    }
    KX_REQUIRE(remaining == 0, kKXErrGeneric);
    width = w;
    height = h;
    pixels = buffer.detach();
    return kKXNoError;
}

int KXSegmentMapCreateUncompressedDataPNG(__KXStream* stream, const __CFData*& pixels, int& width, int& height)
{
    pixels = nullptr;
    CFDataPtr png;
    KX_TRY(KXStreamReadBlockCopy(stream, png.out()));
    KXImagePtr image;
    KX_TRY(KXImageFormatCreateImageFromData(png, kKXImageFormatPNG, image.out()));
    const _KXRect bounds = KXImageGetBounds(image);
    KX_TRY(checkSides(bounds.width, bounds.height));
    // One plane of 16 bits makes a pixel two bytes, as in the other forms.
    KX_REQUIRE(image->params().depth == 16 && image->params().planes == 1, kKXErrBadFormat);
    CFMutableDataPtr buffer = __CFData::makeZeroed(CFIndex(KXImageGetRowBytes(image)) * bounds.height);
    KX_REQUIRE(buffer, kKXErrMemory);
    KX_TRY(KXImageRead2(image, bounds, 0, 0, buffer->mutableBytes()));
    width = bounds.width;
    height = bounds.height;
    pixels = buffer.detach();
    return kKXNoError;
}
