/*
 * Draws and combines images pixel by pixel on the CPU. The functions turn their parameters into a
 * small lambda and hand it to KXEffectsMapPixels, which feeds it the pixel's place, the matching
 * pixels of the images passed after it, or both. Images read at other places, as in the Sobel
 * filter and the histogram picture, are wrapped in KXEffectsInput and captured instead. The
 * histogram works in two passes: it counts the whole source first, and the mapping then writes out
 * the finished bins.
 */
#include "Platform/Effects/KXEffectsPrimitive.h"

#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImageAccess.h"

#include <glm/exponential.hpp>
#include <glm/geometric.hpp>

#include <array>
#include <bit>

int KXEffectsSourceOverCheckerboard(const __KXImage* above, __KXImage* destination, const _KXRect* rect, float size,
                                    _KXVec3F color1, _KXVec3F color2, _KXPointF origin)
{
    const glm::vec3 first(color1.x, color1.y, color1.z);
    const glm::vec3 second(color2.x, color2.y, color2.z);
    const auto draw = [&](glm::ivec2 place, KXPixel pixel) {
        const glm::vec2 p = glm::vec2(place) + 0.5f - glm::vec2(origin.x, origin.y);
        // The floor keeps squares equally wide on both sides of the origin: with size 8, p.x =
        // -0.5 falls in square -1, which is odd. Truncating would put it in square 0 and make that
        // one 16 pixels wide.
        const bool xEven = glm::mod(glm::floor(p.x / size), 2.0f) == 0;
        const bool yEven = glm::mod(glm::floor(p.y / size), 2.0f) == 0;
        const KXPixel checker(xEven == yEven ? second : first, 1);
        const float a = pixel.a;
        // At alpha 0.5, white over a black square gives 0 × 0.5 + (1 × 0.5) × 0.5 = 0.25, and
        // alpha becomes 1 × 0.5 + 0.5 × 0.5 = 0.75. The result is therefore opaque where the
        // image's alpha is 0 or 1, but not between.
        return checker * (1 - a) + KXPixel(glm::vec3(pixel) * a, a) * a;
    };
    return KXEffectsMapPixels(destination, *rect, nullptr, draw, above);
}

int KXEffectsSourceOverSpot(const __KXImage* above, __KXImage* destination, const _KXRect* rect, _KXVec4F color,
                            float opacity)
{
    // Premultiplied once here, because the blend below adds premultiplied colours: (1, 0, 0, 0.5)
    // becomes (0.5, 0, 0, 0.5).
    const KXPixel spot(color.x * color.w, color.y * color.w, color.z * color.w, color.w);
    const auto draw = [=](KXPixel pixel) {
        const float a = pixel.a * opacity;
        return spot * (1 - a) + KXPixel(glm::vec3(pixel) * a, a) * a;
    };
    return KXEffectsMapPixels(destination, *rect, nullptr, draw, above);
}

int KXEffectsMix(const KXEffectsInput& first, const KXEffectsInput& second, __KXImage* destination, const _KXRect* rect,
                 float t)
{
    // t is not clamped, so values outside 0 to 1 extrapolate: 0.2 and 0.6 at t = 1.5 give 0.8.
    const auto mix = [t](KXPixel a, KXPixel b) { return a * (1 - t) + b * t; };
    return KXEffectsMapPixels(destination, *rect, nullptr, mix, first, second);
}

int KXEffectsModulate(const __KXImage* first, const __KXImage* second, const __KXImage* mask, __KXImage* destination,
                      const _KXRect* rect)
{
    const auto modulate = [](KXPixel a, KXPixel b, KXPixel m) { return glm::mix(a, b, m.r); };
    return KXEffectsMapPixels(destination, *rect, nullptr, modulate, first, second, mask);
}

int KXEffectsAlphaPremultiply(const __KXImage* source, __KXImage* destination, const _KXRect* rect, bool inverse)
{
    const auto premultiply = [inverse](KXPixel c) {
        // Alpha itself is kept, which lets the inverse undo the product: 0.8 at alpha 0.5 becomes
        // 0.4 and then 0.8 again. At alpha 0 the factor is 0 rather than a division by zero, so
        // the colour there can't be recovered.
        const float k = inverse ? (c.a > 0 ? 1 / c.a : 0) : c.a;
        return KXPixel(glm::vec3(c) * k, c.a);
    };
    return KXEffectsMapPixels(destination, *rect, nullptr, premultiply, source);
}

int KXEffectsSetAlphaTo1(const __KXImage* source, __KXImage* destination, const _KXRect* rect, bool singleChannel)
{
    // The colour is neither multiplied nor divided by the alpha that is dropped.
    const auto opaque
        = [singleChannel](KXPixel c) { return singleChannel ? KXPixel(c.r, c.r, c.r, 1) : KXPixel(c.r, c.g, c.b, 1); };
    return KXEffectsMapPixels(destination, *rect, nullptr, opaque, source);
}

int KXEffectsSobel5x5ForPixelSize(const __KXImage* source, __KXImage* destination, const _KXRect* rect, float pixelSize,
                                  __KXProgress* progress)
{
    // Rows follow dy and columns dx. The weights are not normalised: with 0 on the left and 1 in
    // the two columns to the right, the sum is 32 + 16 = 48, so results can go far above 1.
    static constexpr float kX[5][5]
        = {{-1, -2, 0, 2, 1}, {-4, -8, 0, 8, 4}, {-6, -12, 0, 12, 6}, {-4, -8, 0, 8, 4}, {-1, -2, 0, 2, 1}};
    // Positive weights are at the top, so the sign is that of a fall going down; squaring the sum
    // makes the direction irrelevant.
    static constexpr float kY[5][5]
        = {{1, 4, 6, 4, 1}, {2, 8, 12, 8, 2}, {0, 0, 0, 0, 0}, {-2, -8, -12, -8, -2}, {-1, -4, -6, -4, -1}};
    const KXEffectsInput input = KXEffectsInput::clampedToEdge(source);
    // The source is read through the captured input and not passed to the mapping, since 25 places
    // are needed for one pixel.
    const auto sobel = [&](glm::ivec2 place) {
        const glm::vec2 center = glm::vec2(place) + 0.5f;
        glm::vec3 gx(0);
        glm::vec3 gy(0);
        KXPixel middle;
        for (int dy = -2; dy <= 2; ++dy) {
            for (int dx = -2; dx <= 2; ++dx) {
                const KXPixel sample = input.sample(center + glm::vec2(dx, dy) * pixelSize);
                gx += glm::vec3(sample) * kX[dy + 2][dx + 2];
                gy += glm::vec3(sample) * kY[dy + 2][dx + 2];
                // Alpha comes from the sample at offset zero, the pixel's own centre, and takes no
                // part in the gradient.
                if (dx == 0 && dy == 0)
                    middle = sample;
            }
        }
        return KXPixel(glm::sqrt(gx * gx + gy * gy), middle.a);
    };
    return KXEffectsMapPixels(destination, *rect, progress, sobel);
}

namespace {

glm::vec3 checkerColor(glm::vec2 place, float size, glm::vec3 color1, glm::vec3 color2)
{
    const bool xEven = glm::mod(glm::floor(place.x / size), 2.0f) == 0;
    const bool yEven = glm::mod(glm::floor(place.y / size), 2.0f) == 0;
    return xEven == yEven ? color2 : color1;
}

// Blends c over p where `on` holds and returns p untouched elsewhere. Alphas accumulate, 0.5 over
// 0.5 giving 0.5 + 0.5 × 0.5 = 0.75, but the colour is a plain mix by c.a that ignores p's alpha.
KXPixel blendOver(KXPixel p, KXPixel c, bool on)
{
    return on ? KXPixel(glm::vec3(p) * (1 - c.a) + glm::vec3(c) * c.a, c.a + p.a * (1 - c.a)) : p;
}

glm::vec2 centerOf(glm::ivec2 place)
{
    return glm::vec2(place) + 0.5f;
}

namespace Histogram {

using glm::clamp;
using glm::max;
using glm::min;
using glm::sqrt;
using glm::vec3;
using glm::vec4;

#include "Platform/Effects/KXEffectsPrimitiveHistogram.glsl"

} // namespace Histogram

/// What the GPU reads of colours of a picture of the depth: it uploads pictures as half floats, rounding float pixels
/// to the nearest and truncating 16-bit ones.
void asTextureHolds(float (&rgb)[3], int depth)
{
    // Depths other than 32 and 16 leave the values as they are.
    if (depth == 32) {
        uint16_t halfs[3];
        KXFloatsToHalfs(rgb, halfs, 3);
        KXHalfsToFloats(halfs, rgb, 3);
    } else if (depth == 16) {
        // Clearing the low 13 bits rounds towards zero: 0.1 becomes about 0.09998.
        constexpr uint32_t kDroppedBits = (1u << 13) - 1; // A half keeps 10 of a float's 23 bits of mantissa.
        for (float& value : rgb)
            value = std::bit_cast<float>(std::bit_cast<uint32_t>(value) & ~kDroppedBits);
    }
}

} // namespace

int KXEffectsCheckerboard(__KXImage* destination, const _KXRect* rect, float size, _KXVec3F color1, _KXVec3F color2)
{
    const glm::vec3 first(color1.x, color1.y, color1.z);
    const glm::vec3 second(color2.x, color2.y, color2.z);
    const auto draw = [&](glm::ivec2 place) { return KXPixel(checkerColor(centerOf(place), size, first, second), 1); };
    return KXEffectsMapPixels(destination, *rect, nullptr, draw);
}

int KXEffectsEllipse(const __KXImage* source, __KXImage* destination, const _KXRect* rect, _KXRectF bounds,
                     const KXEffectsShapeStyle& style)
{
    const glm::vec2 radii(bounds.width / 2, bounds.height / 2);
    const glm::vec2 center = glm::vec2(bounds.x, bounds.y) + radii;
    const KXPixel fill = KXPixelMake(style.fillColor);
    const KXPixel stroke = KXPixelMake(style.strokeColor);
    const auto draw = [&](glm::ivec2 place, KXPixel p) {
        // Dividing by the radii maps the ellipse to the unit circle, so the squared length is 1 on
        // its edge. With a radius of 50 and a stroke of 5, a point 47 from the centre has v = 0.88
        // and w = (47 / 45)² = 1.09: inside the outer ellipse and outside the inner one, hence on
        // the outline.
        const glm::vec2 outer = (centerOf(place) - center) / radii;
        const glm::vec2 inner = (centerOf(place) - center) / (radii - glm::vec2(style.strokeWidth));
        const float v = glm::dot(outer, outer);
        const float w = glm::dot(inner, inner);
        if (style.fill) {
            p = v <= 1 ? glm::mix(p, fill, fill.a) : p;
            p.a = 1;
        }
        // The outline comes after the fill, so a translucent stroke lets the fill show through.
        // Alpha is set outside the shape as well.
        if (style.stroke) {
            p = v <= 1 && w > 1 ? glm::mix(p, stroke, stroke.a) : p;
            p.a = 1;
        }
        return p;
    };
    return KXEffectsMapPixels(destination, *rect, nullptr, draw, source);
}

int KXEffectsRectangle(const __KXImage* source, __KXImage* destination, const _KXRect* rect, _KXRectF bounds,
                       const KXEffectsShapeStyle& style)
{
    const glm::vec2 p0(bounds.x, bounds.y);
    const glm::vec2 p1(bounds.x + bounds.width, bounds.y + bounds.height);
    const KXPixel fill = KXPixelMake(style.fillColor);
    const KXPixel stroke = KXPixelMake(style.strokeColor);
    // Tells whether p is within half the stroke width of the segment from a to b. t is the foot of
    // the perpendicular from p; if it lies on the same side of both ends on both axes, it is off
    // the segment. For an edge from x = 10 to 20, a foot at 25 is beyond, and the huge distance
    // rules it out, while one at 15 has opposite signs in x and counts.
    const auto onLine = [&](glm::vec2 p, glm::vec2 a, glm::vec2 b) {
        const glm::vec2 ab = b - a;
        const glm::vec2 t = a + glm::dot(p - a, ab) / glm::dot(ab, ab) * ab;
        const bool beyond = glm::all(glm::equal(glm::sign(t - a), glm::sign(t - b)));
        const float d = beyond ? 10000000.0f : glm::length(p - t);
        return d <= 0.5f * style.strokeWidth;
    };
    const auto draw = [&](glm::ivec2 place, KXPixel pixel) {
        const glm::vec2 p = centerOf(place);
        if (style.fill) {
            // A product is at most 0 when p lies between the two sides, in whichever order they
            // come, so a negative width or height works too.
            const bool inside = (p0.x - p.x) * (p1.x - p.x) <= 0 && (p0.y - p.y) * (p1.y - p.y) <= 0;
            pixel = blendOver(pixel, fill, inside);
        }
        if (style.stroke) {
            // The edges are blended one after another. Just inside a corner a pixel is near two of
            // them and takes the stroke twice: at alpha 0.5 it is covered by 75%.
            pixel = blendOver(pixel, stroke, onLine(p, p0, {p1.x, p0.y}));
            pixel = blendOver(pixel, stroke, onLine(p, {p1.x, p0.y}, p1));
            pixel = blendOver(pixel, stroke, onLine(p, p1, {p0.x, p1.y}));
            pixel = blendOver(pixel, stroke, onLine(p, {p0.x, p1.y}, p0));
        }
        return pixel;
    };
    return KXEffectsMapPixels(destination, *rect, nullptr, draw, source);
}

int KXEffectsDecal(const __KXImage* above, const __KXImage* below, __KXImage* destination, const _KXRect* rect)
{
    // Reports a missing image as kKXErrNotFound, unlike the histogram functions, which use
    // kKXErrBadParam.
    KX_REQUIRE(above && below, kKXErrNotFound);
    const _KXRect inside = KXImageGetBounds(above);
    const KXEffectsInput belowInput = KXEffectsInput::clampedToEdge(below);
    const auto draw = [&](glm::ivec2 place, KXPixel a) {
        // The single value fills alpha too. Where neither image has pixels, the lower one's edge
        // is repeated.
        return KXPointInRect({place.x, place.y}, inside) ? KXPixel(a.r) : KXPixel(belowInput.texel(place.x, place.y).r);
    };
    return KXEffectsMapPixels(destination, *rect, nullptr, draw, KXEffectsInput::clampedToEdge(above));
}

int KXEffectsHistogram(const __KXImage* source, __KXImage* destination, const _KXRect* rect, _KXVec3F mask, float count,
                       __KXProgress* progress)
{
    KX_REQUIRE(source && destination, kKXErrBadParam);
    const glm::vec3 weights(mask.x, mask.y, mask.z);
    const _KXRect bounds = KXImageGetBounds(source);
    const KXEffectsInput input(source);
    // Whole numbers keep the tally exact; a float counting by ones would stick at 16777216.
    // `count` is applied when the bins are written.
    std::array<int64_t, 256> bins {};
    std::vector<KXPixel> row(size_t(std::max(bounds.width, 0)));
    // The whole source is counted, whatever `rect` is; `rect` limits just the writing.
    for (int y = bounds.y; y < bounds.bottom(); ++y) {
        input.readRow(bounds.x, y, row);
        for (const KXPixel& pixel : row) {
            // The position of the point that the GPU draws, 1.5 bins wide, against the centres of the bins.
            float rgb[3] = {pixel.r, pixel.g, pixel.b};
            asTextureHolds(rgb, KXImageGetDepth(source));
            // Its centre snaps to the rasterizer's grid of 1/256 pixel, and a bin counts when its centre lies on the
            // point's left edge or inside it.
            const float x = std::round((glm::dot(weights, glm::vec3(rgb[0], rgb[1], rgb[2])) * 255 + 0.5f) * 256) / 256;
            // The value 10 / 255 gives x = 10.5 and reaches the centre 10.5 alone, so bin 10
            // counts. The value 10.5 / 255 gives x = 11 and reaches 10.5 and 11.5, so bins 10 and
            // 11 both count.
            for (int bin = int(std::floor(x - 0.75f)); bin <= int(std::floor(x + 0.75f)); ++bin) {
                const float center = float(bin) + 0.5f;
                // The left edge is included and the right one is not: x = 10.25 counts in bins 9
                // and 10, x = 10.75 in bin 10 alone. Bins beyond either end are dropped, not moved
                // into the last one.
                if (bin >= 0 && bin < 256 && center >= x - 0.75f && center < x + 0.75f)
                    ++bins[size_t(bin)];
            }
        }
    }
    return KXEffectsMapPixels(destination, *rect, progress, [&](glm::ivec2 place) {
        return place.y == 0 && place.x >= 0 && place.x < 256 ? KXPixel(float(bins[size_t(place.x)]) * count)
                                                             : KXPixel(0);
    });
}

int KXEffectsHistogramPicture(const __KXImage* merged, const __KXImage* smoothed, const __KXImage* maximum,
                              __KXImage* destination, const _KXRect* rect, _KXRectF extent,
                              const KXEffectsHistogramStyle& style, __KXProgress* progress)
{
    KX_REQUIRE(merged && smoothed && maximum, kKXErrBadParam);
    // Must come before the divisions by the extent's width and height below.
    KX_REQUIRE(!KXRectFEmpty(extent), kKXErrBadParam);
    const KXEffectsInput curves = KXEffectsInput::clampedToEdge(smoothed);
    const KXEffectsInput bins(merged);
    const _KXRect curveBounds = KXImageGetBounds(smoothed);
    const KXPixel highest = KXEffectsInput(maximum).texel(0, 0);
    // Red, green and blue share one factor so that their heights stay comparable: with maxima of
    // 200, 400 and 100, red peaks at half the height. Luma is scaled by its own maximum.
    const float k = std::max(highest.r, std::max(highest.g, highest.b));
    const glm::vec4 scale = 1.0f / glm::vec4(k, k, k, highest.a);
    std::array<glm::vec4, 8> channelColors;
    std::array<glm::vec4, 3> lineColors;
    std::ranges::transform(style.channelColors, channelColors.begin(), KXPixelMake);
    std::ranges::transform(style.lineColors, lineColors.begin(), KXPixelMake);
    const glm::vec3 shown(style.shown[0] ? 1 : 0, style.shown[1] ? 1 : 0, style.shown[2] ? 1 : 0);
    const auto inside = [](glm::vec2 p, _KXVec4F r) { return p.x >= r.x && p.x <= r.z && p.y >= r.y && p.y <= r.w; };
    // Both ends are included. The merged histogram is indexed from the smoothed one's origin, so
    // the two must start at the same pixel.
    const auto sumOfLuma = [&](int first, int last) {
        float sum = 0;
        for (int bin = first; bin <= last; ++bin)
            sum += bins.texel(curveBounds.x + bin, curveBounds.y).a;
        return sum;
    };
    // One pixel of the picture, in fractions of it; the curves are sampled between their bins.
    const float ps = 1 / extent.width;
    const float pt = 1 / extent.height;
    // Fractions just outside 0 to 1, which the neighbours of the first and last columns produce,
    // read the repeated end bins.
    const auto height = [&](float s) {
        return curves.sample({curveBounds.x + s * float(curveBounds.width), curveBounds.y + 0.5f}) * scale;
    };
    return KXEffectsMapPixels(destination, *rect, progress, [&](glm::ivec2 place) {
        const glm::vec2 p((float(place.x) + 0.5f - extent.x) * ps, (float(place.y) + 0.5f - extent.y) * pt);
        // Rows count downwards but curves rise upwards, hence 1 - p.y.
        KXPixel color
            = Histogram::histogramColor(height(p.x), height(p.x - ps), height(p.x + ps), 1 - p.y, pt, shown,
                                        style.filterStyle, style.lineWidth, channelColors.data(), lineColors.data());
        // This style leaves before the clipping indicators are drawn.
        if (style.filterStyle)
            return color;
        constexpr float kOneCount = 1.0f / 8192;
        // The indicator replaces the picture in its rectangle instead of blending; with too little
        // in bins 0 to 2 its alpha is 0, which still hides the curves there.
        if (inside(p, style.blackClipRect)) {
            const KXPixel clip = KXPixelMake(style.blackClipColor);
            color = KXPixel(glm::vec3(clip), sumOfLuma(0, 2) > kOneCount ? clip.a : 0);
        }
        // Tested last, so it wins where the two rectangles overlap.
        if (inside(p, style.whiteClipRect)) {
            const KXPixel clip = KXPixelMake(style.whiteClipColor);
            color = KXPixel(glm::vec3(clip), sumOfLuma(254, 255) > kOneCount ? clip.a : 0);
        }
        return color;
    });
}
