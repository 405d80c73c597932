/*
 * Fills the denoising model's input tensors from the source's 16-bit mosaic or pixels, and writes
 * its output tensors into the output image. inputDataToTensor picks a packer by the tensor's name,
 * and outputDataFromTensor calls unpackChroma. Both sides view the tensor through Elements, which
 * rejects layouts the loops can't index. The batch argument is the index in mTiles of the tensor's
 * first tile, so item b stands for tile batch + b, and the image loops stop at the first item past
 * the last tile. The source, tiles, tile size and overlap have to be set before packing, the
 * output image before unpacking.
 */
#include "Common/KXCoreML/Features/KXCoreMLDenoise.h"

#include "Common/KXCoreML/Features/KXCoreMLDenoiseSource.h"
#include "Common/KXCoreML/Tensor/KXCoreMLTensor.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Core/KXLog.h"
#include "Platform/Foundation/CFString.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

// About 1 / 65535, so a full 16-bit sample of 65535 becomes 1.0.
constexpr float kUnitScale = 1.5259022e-5f;
// The way back from 0..1 to 16 bits, used for the output that isn't linear.
constexpr float kFullScale = 65535.0f;

/// The tensor's elements, NCHW from the end of its shape, float16 or float32. Models declare their own shapes, so
/// every layout is checked against what the packing reads or writes before it is used.
struct Elements {
    // Borrowed from the tensor, which must outlive this view.
    void* base = nullptr;
    bool half = false;
    int64_t batches = 0, channels = 0, rows = 0, cols = 0;
    // Strides count elements, not bytes, because offset() indexes a typed pointer with them.
    int64_t batchStride = 0, channelStride = 0, rowStride = 0;

    // Reads the shape from its last dimension backwards, so tensors of lower rank fit too: {3, 64,
    // 64} gives 1 batch, 3 channels, 64 rows and 64 columns. Dimensions before the fourth from the
    // end are not looked at, and indexing then stays at their first entry.
    static int from(const KXCoreMLTensor& tensor, Elements& out)
    {
        const KXCoreMLShape shape = tensor.shape();
        const KXCoreMLStrides strides = tensor.strides();
        const KXCoreMLTensorDataType type = tensor.dtype();
        KX_REQUIRE(type == kKXCoreMLTensorFloat16 || type == kKXCoreMLTensorFloat32, kKXErrBadFormat);
        KX_REQUIRE(shape.size() >= 1 && strides.size() == shape.size(), kKXErrBadFormat);
        // A dimension the shape lacks counts as 1, and its stride below as 0, so the index 0 used
        // for it adds nothing to the offset.
        const auto dimension = [&](size_t fromEnd) {
            return shape.size() >= int64_t(fromEnd) ? shape[shape.size() - int64_t(fromEnd)] : 1;
        };
        const auto stride = [&](size_t fromEnd) {
            return strides.size() >= int64_t(fromEnd) ? strides[strides.size() - int64_t(fromEnd)] : 0;
        };
        // The same view serves reading and writing, hence the cast. On a const tensor, as in
        // unpackChroma, only get() may be used.
        out.base = const_cast<void*>(tensor.data());
        out.half = type == kKXCoreMLTensorFloat16;
        out.batches = dimension(4);
        out.channels = dimension(3);
        out.rows = dimension(2);
        out.cols = dimension(1);
        out.batchStride = stride(4);
        out.channelStride = stride(3);
        out.rowStride = stride(2);
        // The last stride must be 1 because offset() adds x unscaled. Rows, channels and batches
        // may have padding between them.
        KX_REQUIRE(out.base && out.batches >= 1 && out.channels >= 1 && out.rows >= 1 && out.cols >= 1
                       && (shape.size() < 1 || strides[strides.size() - 1] == 1),
                   kKXErrBadFormat);
        return kKXNoError;
    }

    // With strides {12288, 4096, 64, 1}, entry (1, 2, 3, 4) lies at 12288 + 8192 + 192 + 4 =
    // 20676. Nothing is checked here: callers keep each index below its dimension.
    int64_t offset(int64_t b, int64_t c, int64_t y, int64_t x) const
    {
        return b * batchStride + c * channelStride + y * rowStride + x;
    }
    void set(int64_t b, int64_t c, int64_t y, int64_t x, float value) const
    {
        // The element size differs between the two types, so the pointer must be cast before the
        // offset is added.
        if (half)
            static_cast<uint16_t*>(base)[offset(b, c, y, x)] = KXCoreMLDenoise::floatToHalf(value);
        else
            static_cast<float*>(base)[offset(b, c, y, x)] = value;
    }
    float get(int64_t b, int64_t c, int64_t y, int64_t x) const
    {
        return half ? KXCoreMLDenoise::halfToFloat(static_cast<const uint16_t*>(base)[offset(b, c, y, x)])
                    : static_cast<const float*>(base)[offset(b, c, y, x)];
    }
};

// A null name matches nothing, so it falls through the chains of names below to their error
// status.
bool named(CFStringRef name, const char* text)
{
    return name && name->isEqualTo(*CFString::make(QString::fromLatin1(text)));
}

/// Each channel of the block: the place (row, column) in the 6 × 6 block of entry (p, q) of its 2 × 2 cell.
constexpr int kXTransCells[5][4][2] {
    {{0, 0}, {0, 4}, {3, 1}, {3, 3}}, {{0, 2}, {0, 5}, {3, 2}, {3, 5}}, {{0, 1}, {0, 3}, {3, 0}, {3, 4}},
    {{1, 2}, {2, 5}, {5, 2}, {4, 5}}, {{2, 2}, {1, 5}, {4, 2}, {5, 5}},
};
/// Channels 5 to 8: one place of every 3 × 3 block.
constexpr int kXTransThirds[4][2] {{1, 0}, {1, 1}, {2, 0}, {2, 1}};

} // namespace

// Converts by moving bits, without relying on a half type. Ties round away from zero, magnitudes
// that round past the largest half become infinity, and NaN stays NaN. For example 1.0f is
// 0x3F800000: its exponent field 127 becomes 15 and its mantissa is 0, which gives 0x3C00.
uint16_t KXCoreMLDenoise::floatToHalf(float value)
{
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    const uint16_t sign = uint16_t((bits >> 16) & 0x8000u);
    const uint32_t magnitude = bits & 0x7FFFFFFFu;
    // Infinity and NaN share the top exponent. The extra bit 0x200 keeps a NaN's mantissa from
    // being zero, which would turn it into infinity.
    if (magnitude >= 0x7F800000u)
        return uint16_t(sign | 0x7C00u | (magnitude > 0x7F800000u ? 0x200u : 0));
    // Below 2^-25 nothing is left.
    if (magnitude < 0x33000000u)
        return sign;
    const int exponent = int(magnitude >> 23) - 127;
    // Half's smallest normal number is 2^-14. Below it the exponent field is 0 and the mantissa
    // counts steps of 2^-24.
    if (exponent < -14) {
        // A subnormal: the mantissa with its leading one, shifted into place, rounded half away from zero.
        const uint32_t mantissa = (magnitude & 0x7FFFFFu) | 0x800000u;
        // For 2^-25 the shift is 25 - 14 + 13 = 24, and (0x800000 + 0x800000) >> 24 is 1, the
        // smallest subnormal. At the upper end rounding may carry to 0x400, which read as a half
        // is exactly 2^-14, so the carry needs no case of its own.
        const int shift = -exponent - 14 + 13;
        const uint32_t rounded = (mantissa + (1u << (shift - 1))) >> shift;
        return uint16_t(sign | rounded);
    }
    // Adds half of the last bit kept, since 13 mantissa bits are dropped. This is done on the
    // whole word so that a carry out of the mantissa raises the exponent.
    const uint32_t rounded = magnitude + 0x1000u;
    const uint32_t halfExponent = (rounded >> 23) - 127 + 15;
    // Tested after rounding: 65520 has a half exponent of 30 before it and 31 after it, and has to
    // become infinity.
    if (halfExponent >= 31)
        return uint16_t(sign | 0x7C00u);
    return uint16_t(sign | (halfExponent << 10) | ((rounded >> 13) & 0x3FFu));
}

// The inverse of floatToHalf, and exact, since a float can hold each half value.
float KXCoreMLDenoise::halfToFloat(uint16_t half)
{
    const uint32_t sign = uint32_t(half & 0x8000u) << 16;
    const uint32_t exponent = (half >> 10) & 0x1Fu;
    const uint32_t mantissa = half & 0x3FFu;
    // Zero and subnormals have no leading one, so they are scaled as plain integers. The negation
    // keeps the sign of a negative zero.
    if (exponent == 0) {
        const float value = float(mantissa) * 5.9604645e-8f; // 2^-24
        return sign ? -value : value;
    }
    if (exponent == 31)
        return std::bit_cast<float>(sign | 0x7F800000u | (mantissa << 13));
    // Moves the exponent's bias from 15 to 127 and widens the mantissa from 10 to 23 bits: 0x3C00
    // becomes 0x3F800000, that is 1.0f.
    return std::bit_cast<float>(sign | ((exponent - 15 + 127) << 23) | (mantissa << 13));
}

// Gives the top left corner of the tile's input area, margin included, in mosaic coordinates. It
// returns false past the last tile, which is how the packers notice that a batch is only partly
// filled. The entries left over in the tensor are not written.
bool KXCoreMLDenoise::inputOrigin(int64_t batch, int64_t item, _KXPoint& origin) const
{
    const int64_t index = batch + item;
    if (!mSource || index < 0 || index >= int64_t(mTiles.size()))
        return false;
    const _KXRect rect = inputRectForTile(index);
    origin = {rect.x + mSource->patternOffsetX(), rect.y + mSource->patternOffsetY()};
    return true;
}

// Gives the part of the tile to write and, in origin, the corner of the uncut tile. unpackChroma
// needs both, as their difference tells how far into the tensor the first written pixel lies.
bool KXCoreMLDenoise::outputRect(int64_t batch, int64_t item, _KXRect& rect, _KXPoint& origin) const
{
    const int64_t index = batch + item;
    if (!mSource || index < 0 || index >= int64_t(mTiles.size()))
        return false;
    const auto [r, c] = mTiles[size_t(index)];
    origin = {int32_t(c * mTileSize) + mSource->patternOffsetX(), int32_t(r * mTileSize) + mSource->patternOffsetY()};
    // The tile is moved by the phase before it is cut to the photo: cut first, the last row and column of a mosaic
    // photo would never be written.
    rect = KXRectIntersect({origin.x, origin.y, int32_t(mTileSize), int32_t(mTileSize)}, mSource->bounds());
    return true;
}

// Splits each 2 × 2 block of the mosaic into four channels: top left, top right, bottom left,
// bottom right. The tensor therefore has half the mosaic's resolution, and a tile of 512 with an
// overlap of 32 allows at most 576 / 2 = 288 rows and columns.
int KXCoreMLDenoise::packBayer(int64_t batch, KXCoreMLTensor& tensor) const
{
    Elements out;
    KX_TRY(Elements::from(tensor, out));
    __KXImage* mosaic = mSource ? mSource->cfaImage() : nullptr;
    KX_REQUIRE(mosaic && KXImageGetDepth(mosaic) == 16, kKXErrNoObject);
    // Four channels of half the tile's side: a model of another layout would be read past the tile.
    const int64_t side = mTileSize + 2 * mOverlap;
    KX_REQUIRE(out.channels == 4 && 2 * out.rows <= side && 2 * out.cols <= side, kKXErrBadFormat);
    // Tiles at the photo's top and left edges begin at minus the overlap, so the reads depend on
    // this accessor to supply samples outside the image.
    KXImageAccessWrapping access(mosaic);
    for (int64_t b = 0; b < out.batches; ++b) {
        _KXPoint origin {};
        if (!inputOrigin(batch, b, origin))
            break;
        for (int64_t i = 0; i < out.rows; ++i) {
            int32_t rowBytes = 0;
            const auto* block
                = access.ReadRect<uint16_t>({origin.x, origin.y + int32_t(2 * i), int32_t(2 * out.cols), 2}, rowBytes);
            // The read reports its row length in bytes. The stride in samples leads from the upper
            // to the lower row of the pair.
            const int64_t stride = rowBytes / int64_t(sizeof(uint16_t));
            for (int64_t j = 0; j < out.cols; ++j) {
                out.set(b, 0, i, j, block[2 * j] * kUnitScale);
                out.set(b, 1, i, j, block[2 * j + 1] * kUnitScale);
                out.set(b, 2, i, j, block[stride + 2 * j] * kUnitScale);
                out.set(b, 3, i, j, block[stride + 2 * j + 1] * kUnitScale);
            }
        }
    }
    return kKXNoError;
}

// Turns each 3 × 3 block of the mosaic into one tensor position with nine channels, using each of
// its samples once. Channels 0 to 4 take the block's top row and right column, whose places vary
// between the four blocks of a 6 × 6 cell. Channels 5 to 8 take the other four places, which are
// the same in each block.
int KXCoreMLDenoise::packXTrans(int64_t batch, KXCoreMLTensor& tensor) const
{
    Elements out;
    KX_TRY(Elements::from(tensor, out));
    __KXImage* mosaic = mSource ? mSource->cfaImage() : nullptr;
    KX_REQUIRE(mosaic && KXImageGetDepth(mosaic) == 16, kKXErrNoObject);
    const int64_t side = mTileSize + 2 * mOverlap;
    // Integer division drops a remainder, so 3 * third never passes the side and the sample reads
    // stay within the requested tile.
    const int64_t third = side / 3;
    KX_REQUIRE(out.channels == 9 && out.rows <= third && out.cols <= third, kKXErrBadFormat);
    KXImageAccessWrapping access(mosaic);
    for (int64_t b = 0; b < out.batches; ++b) {
        _KXPoint origin {};
        if (!inputOrigin(batch, b, origin))
            break;
        // The block ends on a multiple of 6 in mosaic coordinates.
        const auto extended = [](int32_t start, int64_t length) {
            const int64_t end = start + length;
            // C++'s % keeps the sign of its left side, so 6 is added and the remainder taken
            // again. An end of 99 has remainder 3 and moves to 102, while an end of -4 has
            // remainder 2 and moves to 0.
            const int64_t aligned = ((end % 6) + 6) % 6 == 0 ? end : end + (6 - ((end % 6) + 6) % 6);
            return int32_t(aligned - start);
        };
        int32_t rowBytes = 0;
        const auto* block = access.ReadRect<uint16_t>(
            {origin.x, origin.y, extended(origin.x, side), extended(origin.y, side)}, rowBytes);
        const int64_t stride = rowBytes / int64_t(sizeof(uint16_t));
        const auto sample = [&](int64_t y, int64_t x) { return block[y * stride + x] * kUnitScale; };
        // One step covers a 6 × 6 cell of the mosaic and 2 × 2 positions of the tensor.
        for (int64_t by = 0; 2 * by < out.rows; ++by) {
            for (int64_t bx = 0; 2 * bx < out.cols; ++bx) {
                for (int k = 0; k < 5; ++k) {
                    for (int cell = 0; cell < 4; ++cell) {
                        const int64_t y = 2 * by + cell / 2;
                        const int64_t x = 2 * bx + cell % 2;
                        // With an odd number of rows or columns the last cell is only half inside
                        // the tensor. The table takes entry (p, q) from the 3 × 3 block at (p, q),
                        // so skipping a position also skips the samples beyond the tile.
                        if (y < out.rows && x < out.cols)
                            out.set(b, k, y, x,
                                    sample(6 * by + kXTransCells[k][cell][0], 6 * bx + kXTransCells[k][cell][1]));
                    }
                }
            }
        }
        for (int k = 0; k < 4; ++k)
            for (int64_t y = 0; y < out.rows; ++y)
                for (int64_t x = 0; x < out.cols; ++x)
                    out.set(b, 5 + k, y, x, sample(3 * y + kXTransThirds[k][0], 3 * x + kXTransThirds[k][1]));
    }
    return kKXNoError;
}

// Copies three channels at full resolution. The linear form scales each channel by the source's
// input scale and then applies its 3 × 3 input matrix, while the other form only maps 16 bits to
// 0..1.
int KXCoreMLDenoise::packChroma(int64_t batch, KXCoreMLTensor& tensor, bool linear) const
{
    Elements out;
    KX_TRY(Elements::from(tensor, out));
    __KXImage* pixels = mSource ? mSource->cpuPixels() : nullptr;
    KX_REQUIRE(pixels && KXImageGetDepth(pixels) == 16, kKXErrNoObject);
    const int planes = KXImageGetNumPlanes(pixels);
    const int64_t side = mTileSize + 2 * mOverlap;
    // Three channels from at least three planes, within the tile: the model's declared shape is trusted no further.
    KX_REQUIRE(out.channels == 3 && planes >= 3 && out.rows <= side && out.cols <= side, kKXErrBadFormat);
    const auto& scale = mSource->inputScale();
    const auto& matrix = mSource->inputMatrix();
    KXImageAccessWrapping access(pixels);
    for (int64_t b = 0; b < out.batches; ++b) {
        _KXPoint origin {};
        if (!inputOrigin(batch, b, origin))
            break;
        for (int64_t i = 0; i < out.rows; ++i) {
            // A whole side is read although the tensor may be narrower. The check above keeps cols
            // within it.
            const uint16_t* row = access.ReadRow<uint16_t>(origin.y + int32_t(i), origin.x, int32_t(side));
            for (int64_t j = 0; j < out.cols; ++j) {
                // Pixels are interleaved, so a step to the right is as wide as the number of
                // planes, and planes after the third are skipped.
                const uint16_t* pixel = row + j * planes;
                if (!linear) {
                    for (int c = 0; c < 3; ++c)
                        out.set(b, c, i, j, std::clamp(pixel[c] * kUnitScale, 0.0f, 1.0f));
                    continue;
                }
                float x[3];
                // Limited before the matrix mixes the channels, so that one channel scaled above 1
                // can't raise the others.
                for (int c = 0; c < 3; ++c)
                    x[c] = std::clamp(pixel[c] * scale[size_t(c)], 0.0f, 1.0f);
                // The matrix is stored row by row: entries 3c to 3c + 2 weigh the three inputs of
                // output c. The result is limited again because the weights can lead outside 0..1.
                for (int c = 0; c < 3; ++c) {
                    const float y = matrix[size_t(3 * c)] * x[0] + matrix[size_t(3 * c + 1)] * x[1]
                                  + matrix[size_t(3 * c + 2)] * x[2];
                    out.set(b, c, i, j, std::clamp(y, 0.0f, 1.0f));
                }
            }
        }
    }
    return kKXNoError;
}

// Writes one figure per channel, at row 0 and column 0, and repeats it for each batch entry. The
// number of values has to equal the tensor's channel count, or nothing is written.
int KXCoreMLDenoise::packPerChannel(KXCoreMLTensor& tensor, const std::vector<float>& values) const
{
    Elements out;
    KX_TRY(Elements::from(tensor, out));
    KX_REQUIRE(out.channels == int64_t(values.size()), kKXErrBadFormat);
    for (int64_t b = 0; b < out.batches; ++b)
        for (int64_t c = 0; c < out.channels; ++c)
            out.set(b, c, 0, 0, values[size_t(c)]);
    return kKXNoError;
}

namespace {

/// An output function's status for what it throws: an integer is the status, anything else (memory too) 1001.
template <class Work>
int catchOutputErrors(Work&& work) noexcept
{
    // The function is noexcept, so an exception that got past these handlers would end the
    // program.
    try {
        return std::forward<Work>(work)();
    } catch (int code) {
        // Success and a cancel are passed on without a log entry, as neither is an error.
        return code == kKXNoError || code == kKXErrCancelled ? code : KX_LOGGED(code);
    } catch (...) {
        return KX_LOGGED(kKXErrGeneric);
    }
}

} // namespace

// Writes the tiles' centres into mOutputImage and leaves out the margin that only gave the model
// context. The work runs inside catchOutputErrors, so an exception thrown by it comes back as a
// status.
int KXCoreMLDenoise::unpackChroma(int64_t batch, const KXCoreMLTensor& tensor, bool linear) const
{
    return catchOutputErrors([&]() -> int {
        Elements in;
        KX_TRY(Elements::from(tensor, in));
        __KXImage* image = mOutputImage.get();
        KX_REQUIRE(image && KXImageGetDepth(image) == 16, kKXErrNoObject);
        const int planes = KXImageGetNumPlanes(image);
        // The centre of the tile is read: the model's output must reach past its margin.
        KX_REQUIRE(in.rows >= mOverlap + mTileSize && in.cols >= mOverlap + mTileSize, kKXErrBadFormat);
        KX_REQUIRE(linear ? in.channels >= 3 && planes >= 3 : true, kKXErrBadFormat);
        // The smaller count bounds both sides: no channel is read that the tensor lacks, and no
        // plane is written that the image lacks. Further planes keep their contents.
        const int64_t channels = linear ? 3 : std::min<int64_t>(in.channels, planes);
        const auto& scale = mSource->outputScale();
        const auto& matrix = mSource->outputMatrix();
        KXImageAccess access(image);
        for (int64_t b = 0; b < in.batches; ++b) {
            _KXRect rect {};
            _KXPoint origin {};
            if (!outputRect(batch, b, rect, origin))
                break;
            // Skips the margin and whatever was cut off the tile's top. With an overlap of 32, a
            // tile that begins at -1 and is cut to 0 starts at tensor row 33.
            const int64_t top = mOverlap + (rect.y - origin.y);
            const int64_t left = mOverlap + (rect.x - origin.x);
            for (int32_t i = 0; i < rect.height; ++i) {
                uint16_t* row = access.ReadWriteRow<uint16_t>(rect.y + i, rect.x, rect.width);
                for (int32_t j = 0; j < rect.width; ++j) {
                    uint16_t* pixel = row + j * planes;
                    if (!linear) {
                        for (int64_t c = 0; c < channels; ++c)
                            pixel[c] = uint16_t(std::clamp(in.get(b, c, top + i, left + j), 0.0f, 1.0f) * kFullScale);
                        continue;
                    }
                    float t[3];
                    for (int c = 0; c < 3; ++c)
                        t[c] = in.get(b, c, top + i, left + j);
                    for (int c = 0; c < 3; ++c) {
                        // The matrix comes before the scale here, the reverse of packChroma. The
                        // conversion to 16 bits drops the fraction.
                        const float u = matrix[size_t(3 * c)] * t[0] + matrix[size_t(3 * c + 1)] * t[1]
                                      + matrix[size_t(3 * c + 2)] * t[2];
                        pixel[c] = uint16_t(std::clamp(u, 0.0f, 1.0f) * scale[size_t(c)]);
                    }
                }
            }
        }
        return kKXNoError;
    });
}

// Packs the tensor that the model asks for by name. An unknown name keeps the initial error
// status, which is logged and returned.
int KXCoreMLDenoise::inputDataToTensor(const KXCoreMLEvaluateParams&, CFStringRef name, int64_t batch,
                                       KXCoreMLTensor& tensor)
{
    KX_REQUIRE(mSource, kKXErrNoObject);
    const bool bayer = mSource->pattern() == kKXCFAPatternBayer;
    // A Bayer tensor has separate channels for the top right and bottom left samples, so the
    // middle figure is given twice to match the order in packBayer. Other patterns get the three
    // figures as they are.
    const auto noise = [&](const std::array<float, 3>& figures) {
        return bayer ? std::vector<float> {figures[0], figures[1], figures[1], figures[2]}
                     : std::vector<float> {figures[0], figures[1], figures[2]};
    };
    int status = kKXErrGeneric;
    if (named(name, "lq_raw"))
        status = bayer ? packBayer(batch, tensor) : packXTrans(batch, tensor);
    else if (named(name, "lq_linear"))
        status = packChroma(batch, tensor, true);
    else if (named(name, "lq_chroma"))
        status = packChroma(batch, tensor, false);
    else if (named(name, "shot_noise"))
        status = packPerChannel(tensor, noise(mSource->shotNoise()));
    else if (named(name, "read_noise"))
        status = packPerChannel(tensor, noise(mSource->readNoise()));
    else if (named(name, "noise_reduction"))
        status = packPerChannel(tensor, {mParams.noiseLumaAmount, mParams.noiseColorAmount, mParams.noiseColorAmount});
    else if (named(name, "noise_detail") || named(name, "deblur")) {
        // The model decides how many channels this input has, so the count is read from the tensor
        // and the single value repeated to fit.
        const float value = named(name, "deblur") ? mParams.deblurAmount : mParams.noiseDetailAmount * mDetailWeight;
        Elements out;
        status = Elements::from(tensor, out);
        if (status == kKXNoError)
            status = packPerChannel(tensor, std::vector<float>(size_t(out.channels), value));
    }
    return status == kKXNoError ? status : KXLogEvent(status, __FILE_NAME__, __LINE__);
}

// Only the two names below are accepted. A cancel is returned without being logged.
int KXCoreMLDenoise::outputDataFromTensor(const KXCoreMLEvaluateParams&, CFStringRef name, int64_t batch,
                                          const KXCoreMLTensor& tensor)
{
    int status = kKXErrGeneric;
    if (named(name, "hq_linear"))
        status = unpackChroma(batch, tensor, true);
    else if (named(name, "hq_chroma"))
        status = unpackChroma(batch, tensor, false);
    return status == kKXNoError || status == kKXErrCancelled ? status : KXLogEvent(status, __FILE_NAME__, __LINE__);
}
