#pragma once

#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"

#include <glm/common.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

// Runs the CPU twin of a kernel over a rectangle of a destination image, on all cores, until `progress` (which may be
// null) is cancelled. The function sees RGBA floats in image coordinates, whatever the depth, planes and bounds of the
// images; it is called from several threads at once. What falls outside the destination is skipped.

/// Red, green, blue and straight alpha. It is a glm type so that CPU code can read like its kernel.
using KXPixel = glm::vec4;

inline KXPixel KXPixelMake(_KXVec4F color)
{
    return {color.x, color.y, color.z, color.w};
}

/// What a GPU keeps of a value in a texture of 16-bit floats: its 11 significant bits, the rest cut off towards zero
/// (Vulkan lets a GPU round either way; the software renderer that the tests run on cuts). A CPU path that compares a
/// value read from the picture with a threshold compares this, so that a value meeting the threshold is decided alike
/// on both paths.
inline float KXEffectsAsStoredOnGPU(float x)
{
    constexpr float kSmallestNormal = 6.103515625e-05f; // 2^-14
    constexpr float kSubnormalSteps = 16777216.0f;      // 2^24
    if (std::abs(x) < kSmallestNormal)
        return std::trunc(x * kSubnormalSteps) / kSubnormalSteps;
    return std::bit_cast<float>(std::bit_cast<uint32_t>(x) & ~uint32_t {0x1fff});
}

inline glm::vec3 KXEffectsAsStoredOnGPU(glm::vec3 c)
{
    return {KXEffectsAsStoredOnGPU(c.r), KXEffectsAsStoredOnGPU(c.g), KXEffectsAsStoredOnGPU(c.b)};
}

inline glm::vec4 KXEffectsAsStoredOnGPU(glm::vec4 c)
{
    return {KXEffectsAsStoredOnGPU(glm::vec3(c)), KXEffectsAsStoredOnGPU(c.a)};
}

/// An image to read, and what lies beyond its bounds, as a kernel's sampler says it. A plain image converts to one that
/// is transparent there, like the default sampler. A null image is all border.
class KXEffectsInput {
public:
    KXEffectsInput(const __KXImage* image, _KXVec4F borderColor = {});
    /// Repeats the image's edge instead.
    static KXEffectsInput clampedToEdge(const __KXImage* image);

    const __KXImage* image() const { return mImage; }

    /// The pixels of row `y` from column `x` on.
    void readRow(int x, int y, std::span<KXPixel> pixels) const;
    KXPixel texel(int x, int y) const;
    /// Interpolates linearly. A pixel's centre lies at its coordinates plus a half.
    KXPixel sample(glm::vec2 position) const;

private:
    const __KXImage* mImage;
    KXPixel mBorderColor;
    bool mClampsToEdge = false;
};

/// A rectangle of an input as floats, for operations that read each pixel many times.
class KXEffectsTile {
public:
    KXEffectsTile(const KXEffectsInput& input, _KXRect rect);

    _KXRect rect() const { return mRect; }
    /// The position must lie inside the rectangle. A row's pixels follow each other in memory.
    const KXPixel& at(int x, int y) const { return mPixels[size_t(y - mRect.y) * mRect.width + (x - mRect.x)]; }

private:
    _KXRect mRect;
    std::vector<KXPixel> mPixels;
};

/// Fills a run of pixels, the first of which is (x, y).
using KXEffectsRowFunction = std::function<void(std::span<KXPixel> pixels, int x, int y)>;

/// Calls `makeFunction` once for each band of rows, and what it returns for each row of that band. So scratch space and
/// tiles can be made once for a band.
int KXEffectsRunBands(__KXImage* destination, _KXRect rect, __KXProgress* progress,
                      const std::function<KXEffectsRowFunction(_KXRect band)>& makeFunction);

int KXEffectsRunRows(__KXImage* destination, _KXRect rect, __KXProgress* progress,
                     const KXEffectsRowFunction& function);

/// Makes each pixel from the pixels at the same place in any number of inputs. `function` takes one `KXPixel` for each
/// input, after the place as a `glm::ivec2` if it wants that. An input may be the destination.
///
///     KXEffectsMapPixels(destination, rect, progress, [](KXPixel a, KXPixel b) { return a * b; }, above, below);
template <class Function, class... Inputs>
int KXEffectsMapPixels(__KXImage* destination, _KXRect rect, __KXProgress* progress, const Function& function,
                       const Inputs&... images)
{
    constexpr size_t kCount = sizeof...(Inputs);
    const std::array<KXEffectsInput, kCount> inputs {KXEffectsInput(images)...};
    const auto mapRow = [&]<size_t... Index>(std::span<KXPixel> pixels, [[maybe_unused]] const KXPixel* rows, int x,
                                             int y, std::index_sequence<Index...>)
    {
        const size_t width = pixels.size();
        for (size_t i = 0; i < width; ++i) {
            if constexpr (requires { function(rows[Index]...); })
                pixels[i] = function(rows[Index * width + i]...);
            else
                pixels[i] = function(glm::ivec2(x + int(i), y), rows[Index * width + i]...);
        }
    };
    return KXEffectsRunBands(destination, rect, progress, [&](_KXRect band) {
        return [&, rows = std::vector<KXPixel>(kCount * band.width)](std::span<KXPixel> pixels, int x, int y) mutable {
            for (size_t input = 0; input != kCount; ++input)
                inputs[input].readRow(x, y, std::span(rows).subspan(input * pixels.size(), pixels.size()));
            mapRow(pixels, rows.data(), x, y, std::make_index_sequence<kCount>());
        };
    });
}

/// Runs `function` of an RGB colour (a `glm::vec3`) over the rectangle of the source, keeping alpha. The source may be
/// the destination.
template <class Function>
int KXEffectsMapColors(const __KXImage* source, __KXImage* destination, const _KXRect* rect, const Function& function)
{
    KX_REQUIRE(source && destination, kKXErrBadParam);
    return KXEffectsMapPixels(
        destination, *rect, nullptr, [&](KXPixel pixel) { return KXPixel(function(glm::vec3(pixel)), pixel.a); },
        source);
}

/// The table half of KXEffectsMapChannels: kKXErrUnsupported where the images or the rectangle don't allow one.
int KXEffectsMapChannelsByTable(const __KXImage* source, __KXImage* destination, const _KXRect* rect,
                                const std::function<float(float)>& function);

/// Runs `function` of one float on each of the red, green and blue of the source alike, keeping alpha: what
/// KXEffectsMapColors makes with the function applied to each channel, to the bit. Between integer images of one
/// format, the function maps each value of the depth once, into a table that the pixels then read.
template <class Function>
int KXEffectsMapChannels(const __KXImage* source, __KXImage* destination, const _KXRect* rect, const Function& function)
{
    KX_REQUIRE(source && destination, kKXErrBadParam);
    const int status = KXEffectsMapChannelsByTable(source, destination, rect, function);
    if (status != kKXErrUnsupported)
        return status;
    return KXEffectsMapColors(source, destination, rect, [&](glm::vec3 rgb) {
        return glm::vec3(function(rgb.r), function(rgb.g), function(rgb.b));
    });
}

/// Makes each pixel with `function(tile, x, y)`, where the tile holds the input up to `reach` pixels away from (x, y).
/// The input mustn't be the destination.
template <class Function>
int KXEffectsMapNeighbourhoods(__KXImage* destination, _KXRect rect, __KXProgress* progress, const Function& function,
                               const KXEffectsInput& input, _KXSize reach)
{
    return KXEffectsRunBands(destination, rect, progress, [&](_KXRect band) {
        const _KXRect needed = KXRectInset(band, -reach.width, -reach.height);
        return [&, tile = KXEffectsTile(input, needed)](std::span<KXPixel> pixels, int x, int y) {
            for (KXPixel& pixel : pixels)
                pixel = function(tile, x++, y);
        };
    });
}
