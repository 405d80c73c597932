/*
 * Supplies small filters for engine tests, plus helpers that wrap them into images. A filter pairs
 * a static definition, which names its settings and GPU kernels, with an applyToCPUImage that
 * computes the pixels in C++; Probe names no kernel and has the CPU path alone. roiForRect tells
 * how much of an input a rectangle needs, and must cover what both paths read. The helpers set
 * inputs and settings on a local filter before asking for its outputImage.
 */
#pragma once

#include "Common/KXCoreImage/Engine/KXCoreContext.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"
#include "Platform/Effects/KXEffectsDriver.h"
#include "Tests/Support/RenderTest.h"

// Small filters of each kind that the engine must handle, with both paths.

using Image = KXSharedPtrCpp<KXCoreImage>;

// The definitions, the paramFloat, paramInt and paramKXPointF reads and the helpers share these
// keys, so a setting is stored and read under one name.
inline constexpr CFStringRef kAmount = CFSTR("Amount");
inline constexpr CFStringRef kShift = CFSTR("Shift");
inline constexpr CFStringRef kRadius = CFSTR("Radius");

/// Mixes its first input with its second, which it reads some way off.
class Mix final : public KXCoreFilterOf<Mix> {
public:
    static inline const KXFilterDefinition kDefinition {
        .className = "Mix",
        .displayName = "Mix",
        .params = {floatParam(kAmount, "Amount", {.initial = 0.5, .min = 0, .max = 1, .uniform = "uAmount"}),
                   hiddenParam(kShift, _KXPointF {}, "uShift")},
        .vertex = KX_KERNEL(TwoInputs_vert),
        .fragment = KX_KERNEL(TestMix_frag),
    };

    _KXRectF roiForRect(int index, _KXRectF rect) const override
    {
        // Input 0 is read in place, input 1 at the shift. With a shift of (4, 0), a rectangle from
        // x 0 to 10 needs x 4 to 14 of the second input.
        const _KXPointF shift = index == 1 ? paramKXPointF(kShift) : _KXPointF {};
        return KXRectFOffset(rect, shift.x, shift.y);
    }

    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override
    {
        const KXEffectsInput second(inputPixels(1));
        const auto mix
            = [&, shift = paramKXPointF(kShift), amount = paramFloat(kAmount)](glm::ivec2 place, KXPixel first) {
                  // An amount of 0 gives the first input and 1 the second; 0.25 gives three
                  // quarters of the first. The int casts truncate the shift towards zero.
                  return glm::mix(first, second.texel(place.x + int(shift.x), place.y + int(shift.y)), amount);
              };
        return KXEffectsMapPixels(destination, KXRectFToKXRectISQ(rect), progress, mix, inputPixels(0));
    }
};

/// A box blur that repeats the image's edge.
class Box final : public KXCoreFilterOf<Box> {
public:
    static inline const KXFilterDefinition kDefinition {
        .className = "Box",
        .displayName = "Box",
        .params = {intParam(kRadius, "Radius", {.initial = 1, .min = 0, .max = 3, .uniform = "uRadius"})},
        .fragment = KX_KERNEL(TestBox_frag),
    };

    // Matches clampedToEdge in the CPU path; with another address mode the two paths would differ
    // along the image's border.
    Box() { setSamplerAddressMode(KXGPUSamplerDesc::AddressMode::ClampToEdge); }

    // The average at x reads from x - radius to x + radius, so the rectangle grows by the radius
    // on each side.
    _KXRectF roiForRect(int, _KXRectF rect) const override { return KXRectFOutset(rect, float(paramInt(kRadius))); }

    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override
    {
        const int radius = paramInt(kRadius);
        const int side = 2 * radius + 1;
        const auto average = [=](const KXEffectsTile& tile, int x, int y) {
            KXPixel sum(0);
            // One index walks the square window row by row. With radius 1, side is 3 and i = 5 is
            // column 2, row 1, which is the pixel at (x + 1, y). Radius 0 leaves the pixel itself.
            for (int i = 0; i < side * side; ++i)
                sum += tile.at(x - radius + i % side, y - radius + i / side);
            return sum / float(side * side);
        };
        // The last argument must reach as far as average reads from its centre.
        return KXEffectsMapNeighbourhoods(destination, KXRectFToKXRectISQ(rect), progress, average,
                                          KXEffectsInput::clampedToEdge(inputPixels()), {radius, radius});
    }
};

/// Has no input: red and green follow the pixel's place.
class Ramp final : public KXCoreFilterOf<Ramp> {
public:
    static inline const KXFilterDefinition kDefinition {.className = "Ramp",
                                                        .displayName = "Ramp",
                                                        .vertex = KX_KERNEL(Position_vert),
                                                        .fragment = KX_KERNEL(TestRamp_frag)};

    bool needsInputImage() const override { return false; }
    // Spans x -20 to 70 and y 10 to 80, so tests meet negative coordinates and an origin away from
    // zero.
    _KXRectF outputExtent() const override { return {-20, 10, 90, 70}; }

    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override
    {
        return KXEffectsMapPixels(destination, KXRectFToKXRectISQ(rect), progress, [](glm::ivec2 place) {
            // Half a pixel is added to sample at the centre. fract repeats the ramp every 64
            // pixels and keeps negative places in range: x = -20 gives -19.5 / 64, about -0.305,
            // which becomes 0.695.
            return KXPixel(glm::fract((glm::vec2(place) + 0.5f) / 64.0f), 0.5f, 1);
        });
    }
};

/// Copies its input on the CPU after a function of the test's has had its say about each band.
class Probe final : public KXCoreFilterOf<Probe> {
public:
    static inline const KXFilterDefinition kDefinition {.className = "Probe", .displayName = "Probe"};

    // Must be set before drawing, since calling an empty std::function throws.
    std::function<int(_KXRectF band)> onBand;

    bool hasGPUPath() const override { return false; }

    // onBand is a plain member outside the definition's params, so it is carried over by hand; a
    // copy without it would throw at its first band.
    void copy(const KXCoreFilter* from) override { onBand = copyBase(from)->onBand; }

    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const override
    {
        // Runs ahead of the base's copy, so the function is called before this band's pixels are
        // written.
        KX_TRY(onBand(rect));
        return KXCoreFilter::applyToCPUImage(destination, rect, nullptr);
    }
};

// With the default shift both inputs are read at the same place.
inline Image mixOf(const Image& first, const Image& second, float amount = 0.5f, _KXPointF shift = {})
{
    Mix filter;
    filter.setInputImageAtIndex(0, first);
    filter.setInputImageAtIndex(1, second);
    filter.setParam(kAmount, amount);
    filter.setParam(kShift, shift);
    return filter.outputImage();
}

inline Image boxOf(const Image& input, int radius = 1)
{
    Box filter;
    filter.setInputImage(input);
    filter.setParam(kRadius, radius);
    return filter.outputImage();
}

inline Image probeOf(const Image& input, std::function<int(_KXRectF)> onBand)
{
    Probe filter;
    filter.setInputImage(input);
    filter.onBand = std::move(onBand);
    return filter.outputImage();
}
