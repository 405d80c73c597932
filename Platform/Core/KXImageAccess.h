#pragma once

#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"

#include <array>
#include <functional>
#include <limits>
#include <span>
#include <type_traits>
#include <vector>

// Three ways to loop over pixels, from the most convenient to the most direct:
// - rows of RGBA floats, whatever the image's format: KXImageMapRows, KXImageReadRGBARow, KXImageWriteRGBARow;
// - the image's own samples with safe edges: KXImageAccess, with KXVisitSampleType to cover the three depths;
// - `image->pixel<uint16_t>(x, y)`, for code that stays inside the bounds.

/// The value of a sample at full scale.
template <class Sample>
inline constexpr float kKXSampleMax = std::is_floating_point_v<Sample> ? 1 : float(std::numeric_limits<Sample>::max());

template <class Sample>
constexpr float KXSampleToFloat(Sample sample)
{
    return float(sample) * (1 / kKXSampleMax<Sample>);
}

/// An integer sample is rounded and clamped, and is 0 for what is not a number. A float is left as it is.
template <class Sample>
constexpr Sample KXSampleFromFloat(float value)
{
    if constexpr (std::is_floating_point_v<Sample>)
        return value;
    else
        return Sample(int32_t(std::min(1.0f, std::max(0.0f, value)) * kKXSampleMax<Sample> + 0.5f));
}

/// Calls `visit` with a zero of the sample type of `depth`:
/// `KXVisitSampleType(image->depth(), [&]<class Sample>(Sample) { ... });`
template <class Visit>
decltype(auto) KXVisitSampleType(int depth, Visit&& visit)
{
    if (depth == 8)
        return visit(uint8_t {});
    if (depth == 16)
        return visit(uint16_t {});
    return visit(float {});
}

/// Convert `count` values between floats and IEEE half floats.
void KXFloatsToHalfs(const float* floats, uint16_t* halfs, size_t count);
void KXHalfsToFloats(const uint16_t* halfs, float* floats, size_t count);

// Rows of floats: `count` pixels of row `y` from column `x`. Reads outside the image repeat its edge, and writes
// outside it are dropped.

/// As red, green, blue and alpha. Grey is read into all three colours, and written from red.
void KXImageReadRGBARow(const __KXImage* image, int y, int x, int count, _KXVec4F* pixels);
void KXImageWriteRGBARow(__KXImage* image, int y, int x, int count, const _KXVec4F* pixels);
/// With one float for each plane of the image.
void KXImageReadFloatRow(const __KXImage* image, int y, int x, int count, float* samples);
void KXImageWriteFloatRow(__KXImage* image, int y, int x, int count, const float* samples);

_KXVec4F KXImageGetPixel(const __KXImage* image, int x, int y);
void KXImageSetPixel(__KXImage* image, int x, int y, _KXVec4F color);

/// Changes in place a run of pixels, the first of which is (x, y).
using KXImageRowFunction = std::function<void(std::span<_KXVec4F> pixels, int x, int y)>;

/// Reads each row of `rect` from the source, hands it to `function` and writes it to the destination, on all cores.
/// The two may be the same image; without a source, the rows start as opaque black.
int KXImageMapRows(const __KXImage* source, __KXImage* destination, _KXRect rect, __KXProgress* progress,
                   const KXImageRowFunction& function);

/// As KXImageMapRows, for a function from one colour to another.
template <class PixelFunction>
int KXImageMapPixels(const __KXImage* source, __KXImage* destination, _KXRect rect, __KXProgress* progress,
                     const PixelFunction& function)
{
    return KXImageMapRows(source, destination, rect, progress, [&](std::span<_KXVec4F> pixels, int, int) {
        for (_KXVec4F& pixel : pixels)
            pixel = function(pixel);
    });
}

/// Hands out rows and rectangles of an image's own interleaved samples, also where they reach beyond its bounds: reads
/// there repeat the edge, and writes there are dropped. Each thread uses its own accessor.
///
/// What lies inside the bounds is the image's own memory, and costs nothing. Anything else is a copy: one for reading
/// lasts until `kReadCopies` more have been made, and one for writing reaches the image at the next request to write,
/// or when the accessor is destroyed.
class KXImageAccess {
public:
    /// A rectangle by its edges. `bottom` and `right` lie outside it.
    struct VRect {
        int32_t top = 0;
        int32_t left = 0;
        int32_t bottom = 0;
        int32_t right = 0;

        constexpr VRect() = default;
        constexpr VRect(int32_t top, int32_t left, int32_t bottom, int32_t right)
            : top(top)
            , left(left)
            , bottom(bottom)
            , right(right)
        {
        }
        constexpr VRect(_KXRect r)
            : VRect(r.y, r.x, r.bottom(), r.right())
        {
        }

        constexpr operator _KXRect() const { return KXRectMakeWithBounds(left, top, right, bottom); }
        constexpr int32_t Width() const { return right - left; }
        constexpr int32_t Height() const { return bottom - top; }
        VRect Intersect(const VRect& other) const { return KXRectIntersect(*this, other); }
    };

    static constexpr int kReadCopies = 16;

    /// `outsidePixel`, in the image's format, is what reads beyond the bounds give in place of the edge. With `wraps`
    /// the image repeats like a tile instead. Throws kKXErrBadParam for a null image.
    explicit KXImageAccess(const __KXImage* image, const void* outsidePixel = nullptr, bool wraps = false);
    ~KXImageAccess();
    KXImageAccess(const KXImageAccess&) = delete;
    KXImageAccess& operator=(const KXImageAccess&) = delete;

    template <class Sample = void>
    const Sample* ReadRect(const _KXRect& rect, int32_t& rowBytes)
    {
        return static_cast<const Sample*>(read(rect, rowBytes));
    }
    /// The pixels start as reading would give them.
    template <class Sample = void>
    Sample* ReadWriteRect(const _KXRect& rect, int32_t& rowBytes)
    {
        return static_cast<Sample*>(write(rect, rowBytes));
    }
    template <class Sample = void>
    Sample* WriteRect(const _KXRect& rect, int32_t& rowBytes)
    {
        return ReadWriteRect<Sample>(rect, rowBytes);
    }

    template <class Sample = void>
    const Sample* ReadRow(int32_t y, int32_t x, int32_t count)
    {
        int32_t rowBytes = 0;
        return ReadRect<Sample>({x, y, count, 1}, rowBytes);
    }
    template <class Sample = void>
    Sample* ReadWriteRow(int32_t y, int32_t x, int32_t count)
    {
        int32_t rowBytes = 0;
        return ReadWriteRect<Sample>({x, y, count, 1}, rowBytes);
    }
    template <class Sample = void>
    Sample* WriteRow(int32_t y, int32_t x, int32_t count)
    {
        return ReadWriteRow<Sample>(y, x, count);
    }

private:
    enum class Outside { Edge, Constant, Wrap };

    const void* read(_KXRect rect, int32_t& rowBytes);
    void* write(_KXRect rect, int32_t& rowBytes);
    void copyOut(_KXRect rect, std::vector<uint8_t>& copy, int32_t& rowBytes) const;
    const uint8_t* pixelBeyondBounds(int x, int y) const;
    void flush();

    KXImagePtr mImage;
    Outside mOutside;
    std::array<uint8_t, kKXImageMaxPlanes * sizeof(float)> mOutsidePixel {};
    std::array<std::vector<uint8_t>, kReadCopies> mReadCopies;
    int mNextReadCopy = 0;
    std::vector<uint8_t> mWriteCopy;
    _KXRect mWriteRect; ///< Where mWriteCopy is still to go; empty when nowhere.
};

/// An accessor for which the image repeats without end in both directions.
class KXImageAccessWrapping : public KXImageAccess {
public:
    explicit KXImageAccessWrapping(const __KXImage* image)
        : KXImageAccess(image, nullptr, true)
    {
    }
};
