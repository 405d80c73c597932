#include "Platform/Effects/KXEffectsDetail.h"

#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Core/KXParallel.h"
#include "Platform/Effects/KXEffectsColorMath.h"
#include "Platform/Effects/KXEffectsDriver.h"

#include <glm/exponential.hpp>

#include <algorithm>
#include <cstring>
#include <vector>

int KXEffectsUnsharpMaskWithBlurred(const __KXImage* source, __KXImage* destination, const __KXImage* blurred,
                                    const _KXRect* rect, __KXProgress* progress, float strength, float threshold)
{
    KX_REQUIRE(source && destination && blurred, kKXErrBadParam);
    return KXEffectsMapPixels(
        destination, *rect, progress,
        [&](KXPixel p, KXPixel blur) {
            const glm::vec3 d = glm::vec3(p) - glm::vec3(blur);
            const glm::vec3 e = glm::max(glm::abs(d) - threshold, 0.0f);
            return KXPixel(glm::clamp(glm::vec3(p) + glm::sign(d) * strength * e, 0.0f, 1.0f), p.a);
        },
        source, blurred);
}

KXEffectsSharpenProgressiveWeights KXEffectsSharpenProgressiveSetup(float width, float detail)
{
    KXEffectsSharpenProgressiveWeights setup;
    setup.reach = width > 0 ? int(width * 4 * 2.5f + 0.5f) : 0;
    const float widths[4] = {0.5f * width, width, 2 * width, 4 * width};
    for (int i = 0; i < 4; ++i)
        setup.coefficients[i] = widths[i] > 0 ? -0.5f / (widths[i] * widths[i]) : 0;
    // Each scale takes its share of what the finer ones left.
    constexpr float kShares[4] = {1, 0, 0.3f, 0.15f};
    float left = 1;
    float total = 0;
    for (int i = 0; i < 4; ++i) {
        const float w = i == 0 ? kShares[0] * (1 - detail) : kShares[i] * left;
        left *= 1 - w;
        setup.blurAmounts[i] = 4 * w;
        total += w;
    }
    setup.sourceAmount = 1 + 4 * total;
    return setup;
}

namespace {

/// The progressive sharpen's four blur taps at each distance from -reach to reach, and their total. The taps depend on
/// the distance only, so they and their total are worked out once, in the order in which each pixel adds them.
struct ProgressiveTaps {
    std::vector<glm::vec4> taps;
    glm::vec4 total {0};
};

/// Four floats in one register: the four blurs of a progressive tap move together.
using Lanes = float __attribute__((vector_size(16)));

inline Lanes lanesOf(const glm::vec4& value)
{
    Lanes lanes;
    std::memcpy(&lanes, &value, sizeof lanes);
    return lanes;
}

inline Lanes lanesOf(float value)
{
    return Lanes {value, value, value, value};
}

inline void store(glm::vec4& to, Lanes lanes)
{
    std::memcpy(&to, &lanes, sizeof lanes);
}

/// Two pixels' four floats in one register, where the processor has registers of eight. Values of this type are made
/// and kept only inside the loops below, whose processor versions differ.
using PairLanes = float __attribute__((vector_size(32)));

/// out[i] = the sum, for j from 0 to count - 1 in this order, of taps[j] times luma[i + j], from 0. Each pixel's sum
/// stays in a register while its taps are added, and eight pixels go together so that their sums don't wait on each
/// other; each multiplication and addition is rounded on its own, as one at a time would be.
/// Built for wide vector units too, but not under the fuzzer, whose instrumentation of the code that picks a version
/// would run before the library is loaded.
#if defined(__x86_64__) && !defined(KX_FUZZ)
#define KX_TAP_LOOP __attribute__((target_clones("avx2", "default")))
#else
#define KX_TAP_LOOP
#endif
KX_TAP_LOOP void sumTapsAlongRow(const float* luma, const glm::vec4* taps, int count, glm::vec4* out, size_t width)
{
    size_t i = 0;
    for (; i + 8 <= width; i += 8) {
        PairLanes sums[4] {};
        const float* from = luma + i;
        for (int j = 0; j < count; ++j) {
            const glm::vec4& t = taps[j];
            const PairLanes tap {t.x, t.y, t.z, t.w, t.x, t.y, t.z, t.w};
            for (int k = 0; k < 4; ++k) {
                const float low = from[j + 2 * k];
                const float high = from[j + 2 * k + 1];
                sums[k] += tap * PairLanes {low, low, low, low, high, high, high, high};
            }
        }
        std::memcpy(out + i, sums, sizeof sums);
    }
    for (; i < width; ++i) {
        Lanes a {};
        for (int j = 0; j < count; ++j)
            a += lanesOf(taps[j]) * lanesOf(luma[i + size_t(j)]);
        store(out[i], a);
    }
}

/// out[i] = the sum, for j from 0 to count - 1 in this order, of taps[j] times rows[j][i], from 0, four channels at
/// once, as sumTapsAlongRow adds them.
KX_TAP_LOOP void sumTapsDownRows(const glm::vec4* const* rows, const glm::vec4* taps, int count, glm::vec4* out,
                                 size_t width)
{
    size_t i = 0;
    for (; i + 8 <= width; i += 8) {
        PairLanes sums[4] {};
        for (int j = 0; j < count; ++j) {
            const glm::vec4& t = taps[j];
            const PairLanes tap {t.x, t.y, t.z, t.w, t.x, t.y, t.z, t.w};
            PairLanes values[4];
            std::memcpy(values, rows[j] + i, sizeof values);
            for (int k = 0; k < 4; ++k)
                sums[k] += tap * values[k];
        }
        std::memcpy(out + i, sums, sizeof sums);
    }
    for (; i < width; ++i) {
        Lanes a {};
        for (int j = 0; j < count; ++j)
            a += lanesOf(taps[j]) * lanesOf(rows[j][i]);
        store(out[i], a);
    }
}

ProgressiveTaps progressiveTaps(const KXEffectsSharpenProgressiveWeights& setup)
{
    const glm::vec4 coefficients(setup.coefficients[0], setup.coefficients[1], setup.coefficients[2],
                                 setup.coefficients[3]);
    ProgressiveTaps result;
    for (int j = -setup.reach; j <= setup.reach; ++j) {
        result.taps.push_back(glm::exp(coefficients * float(j * j)));
        result.total += result.taps.back();
    }
    return result;
}

} // namespace

int KXEffectsSharpenProgressiveAcross(const __KXImage* source, __KXImage* destination, const _KXRect* rect,
                                      __KXProgress* progress, float width, float detail)
{
    KX_REQUIRE(source && destination, kKXErrBadParam);
    const KXEffectsSharpenProgressiveWeights setup = KXEffectsSharpenProgressiveSetup(width, detail);
    const int reach = setup.reach;
    const ProgressiveTaps kernel = progressiveTaps(setup);
    const std::vector<glm::vec4>& taps = kernel.taps;
    const glm::vec4 total = kernel.total;
    const KXEffectsInput input = KXEffectsInput::clampedToEdge(source);
    const glm::vec3 lumaWeights(0.299f, 0.587f, 0.114f);
    return KXEffectsRunBands(destination, *rect, progress, [&](_KXRect band) {
        // Each pixel's luma once a row, where every tap read it anew.
        return [&, pixelsRead = std::vector<KXPixel>(size_t(band.width + 2 * reach)),
                luma = std::vector<float>(size_t(band.width + 2 * reach))](std::span<KXPixel> pixels, int x,
                                                                           int y) mutable {
            const size_t count = pixels.size() + size_t(2 * reach);
            input.readRow(x - reach, y, std::span(pixelsRead).first(count));
            for (size_t i = 0; i < count; ++i)
                luma[i] = glm::dot(lumaWeights, glm::vec3(pixelsRead[i]));
            sumTapsAlongRow(luma.data(), taps.data(), 2 * reach + 1, pixels.data(), pixels.size());
            for (KXPixel& sum : pixels)
                sum /= total;
        };
    });
}

int KXEffectsSharpenProgressive(const __KXImage* source, __KXImage* destination, const _KXRect* rect,
                                __KXProgress* progress, float amount, float width, float detail, float smoothing)
{
    KX_REQUIRE(source && destination, kKXErrBadParam);
    const KXEffectsSharpenProgressiveWeights setup = KXEffectsSharpenProgressiveSetup(width, detail);
    const int reach = setup.reach;
    const glm::vec4 blurAmounts(setup.blurAmounts[0], setup.blurAmounts[1], setup.blurAmounts[2], setup.blurAmounts[3]);
    const ProgressiveTaps kernel = progressiveTaps(setup);
    const std::vector<glm::vec4>& taps = kernel.taps;
    const glm::vec4 total = kernel.total;
    const KXEffectsInput input = KXEffectsInput::clampedToEdge(source);
    const glm::vec3 lumaWeights(0.299f, 0.587f, 0.114f);
    // Where the smoothing leaves small changes out, whether a pixel changes is decided on the values as the kernel
    // reads them, so that a change that meets the smoothing is made or left alike on both paths; the change itself
    // keeps the picture's precision.
    const bool judged = smoothing > 0;
    const auto makeBlock = [&](_KXRect band) -> KXEffectsRowFunction {
        const size_t width = size_t(band.width);
        const size_t span = width + size_t(2 * reach);
        const int window = 2 * reach + 1;
        // The four lumas blurred across of the rows that a row's pixels blur down over, in a ring of 2R + 1 rows that
        // moves down a row with each row drawn, so that a band keeps no more than those; as the GPU keeps its
        // textures, the `seen` ring blurs the lumas of the values as stored and keeps the result.
        const auto slot = [window, reach, top = band.y](int y) { return size_t((y - top + reach) % window); };
        const auto blurAcross
            = [&, width](std::span<const KXPixel> pixels, std::span<float> luma, bool seen, glm::vec4* out) {
                  // Each pixel's luma once, where every tap across read it anew.
                  for (size_t i = 0; i < pixels.size(); ++i) {
                      const glm::vec3 c(pixels[i]);
                      luma[i] = glm::dot(lumaWeights, seen ? KXEffectsAsStoredOnGPU(c) : c);
                  }
                  sumTapsAlongRow(luma.data(), taps.data(), 2 * reach + 1, out, width);
                  for (size_t i = 0; i < width; ++i) {
                      const glm::vec4 blurred = out[i] / total;
                      out[i] = seen ? KXEffectsAsStoredOnGPU(blurred) : blurred;
                  }
              };
        // Down the columns; each pixel adds its taps from the top.
        const auto blurDown = [&, width, slot](const std::vector<glm::vec4>& across, size_t first, int y,
                                               std::span<glm::vec4> sums, std::vector<const glm::vec4*>& rows) {
            for (int j = -reach; j <= reach; ++j)
                rows[j + reach] = &across[slot(y + j) * width + first];
            sumTapsDownRows(rows.data(), taps.data(), 2 * reach + 1, sums.data(), sums.size());
            for (glm::vec4& sum : sums)
                sum /= total;
        };
        return [&, blurAcross, blurDown, slot, band, width, window, next = band.y - reach,
                pixelsRead = std::vector<KXPixel>(span), luma = std::vector<float>(span),
                across = std::vector<glm::vec4>(width * size_t(window)),
                acrossSeen = std::vector<glm::vec4>(judged ? width * size_t(window) : 0),
                row = std::vector<KXPixel>(width), blurred = std::vector<glm::vec4>(width),
                blurredSeen = std::vector<glm::vec4>(judged ? width : 0),
                rowsDown = std::vector<const glm::vec4*>(size_t(window))](std::span<KXPixel> pixels, int x0,
                                                                          int y) mutable {
            // The rows of the ring are those above `next`; a row that isn't the next one down starts it again.
            if (y - reach < next - window || y - reach > next)
                next = y - reach;
            for (; next <= y + reach; ++next) {
                input.readRow(band.x - reach, next, pixelsRead);
                blurAcross(pixelsRead, luma, false, &across[slot(next) * width]);
                if (judged)
                    blurAcross(pixelsRead, luma, true, &acrossSeen[slot(next) * width]);
            }
            const size_t first = size_t(x0 - band.x);
            blurDown(across, first, y, std::span(blurred).first(pixels.size()), rowsDown);
            if (judged)
                blurDown(acrossSeen, first, y, std::span(blurredSeen).first(pixels.size()), rowsDown);
            const std::span<KXPixel> source = std::span(row).first(pixels.size());
            input.readRow(x0, y, source);
            for (size_t i = 0; i < pixels.size(); ++i) {
                const KXPixel& p = source[i];
                glm::vec3 ycc = KXColorMath::RGBtoYCbCr(glm::vec3(p));
                const float value = ycc.x * setup.sourceAmount - glm::dot(blurAmounts, blurred[i]);
                float seenChange = value - ycc.x;
                if (judged) {
                    const float seen = KXColorMath::RGBtoYCbCr(KXEffectsAsStoredOnGPU(glm::vec3(p))).x;
                    seenChange = seen * setup.sourceAmount - glm::dot(blurAmounts, blurredSeen[i]) - seen;
                }
                if (std::abs(seenChange) >= smoothing)
                    ycc.x = glm::clamp(ycc.x + amount * (value - ycc.x), 0.0f, 1.0f);
                pixels[i] = glm::clamp(KXPixel(KXColorMath::YCbCrtoRGB(ycc), p.a), 0.0f, 1.0f);
            }
        };
    };
    // Strips of columns, each as tall as the rectangle, share the work: each blurs across only the rows that its own
    // pixels blur down over, where each band of rows would blur 2R rows more. A strip reads R columns beyond each side,
    // so it is at least eight times R wide, which keeps that within a quarter of its own; there are up to twice as many
    // strips as threads, so that one that waits for a core keeps the others waiting for little.
    const _KXRect area = KXRectIntersect(*rect, destination->bounds());
    if (KXRectEmpty(area))
        return kKXNoError;
    constexpr int kMinStripWidth = 128;
    const int stripWidth = std::max(kMinStripWidth, 8 * reach);
    const int strips = std::clamp(area.width / stripWidth, 1, 2 * KXParallelGetThreadCount());
    return KXParallelFor(strips, progress, [&](int index) {
        const int left = area.x + int(int64_t(area.width) * index / strips);
        const int right = area.x + int(int64_t(area.width) * (index + 1) / strips);
        const _KXRect strip {left, area.y, right - left, area.height};
        const KXEffectsRowFunction function = makeBlock(strip);
        std::vector<KXPixel> row(size_t(strip.width));
        for (int y = strip.y; y < strip.bottom(); ++y) {
            function(row, strip.x, y);
            KXImageWriteRGBARow(destination, y, strip.x, strip.width, reinterpret_cast<const _KXVec4F*>(row.data()));
        }
        return kKXNoError;
    });
}

int KXEffectsSharpenHighPassWithBlurred(const __KXImage* source, __KXImage* destination, const __KXImage* blurred,
                                        const _KXRect* rect, __KXProgress* progress, float amount)
{
    KX_REQUIRE(source && destination && blurred, kKXErrBadParam);
    return KXEffectsMapPixels(
        destination, *rect, progress,
        [&](KXPixel p, KXPixel blur) {
            const glm::vec3 c(p);
            const glm::vec3 h = c - glm::vec3(blur) + 0.5f;
            const glm::vec3 o = glm::mix(2.0f * c * h, 1.0f - 2.0f * (1.0f - c) * (1.0f - h), glm::step(0.5f, c));
            return KXPixel(glm::clamp(c + amount * (o - c), 0.0f, 1.0f), p.a);
        },
        source, blurred);
}

int KXEffectsMicroSharpening(const __KXImage* source, const __KXImage* blurred, const __KXImage* edges,
                             __KXImage* destination, const _KXRect* rect, __KXProgress* progress, float amount,
                             float threshold)
{
    KX_REQUIRE(source && blurred && edges && destination, kKXErrBadParam);
    return KXEffectsMapPixels(
        destination, *rect, progress,
        [&](KXPixel p, KXPixel b, KXPixel g) {
            glm::vec3 ycc = KXColorMath::RGBtoYCbCr(glm::vec3(p));
            const float blurredLuma = KXColorMath::RGBtoYCbCr(glm::vec3(b)).x;
            const float k = amount * std::max(threshold - std::max({g.r, g.g, g.b}), 0.0f);
            ycc.x = glm::clamp(ycc.x + (ycc.x - blurredLuma) * k, 0.0f, 1.0f);
            return KXPixel(glm::clamp(KXColorMath::YCbCrtoRGB(ycc), 0.0f, 1.0f), p.a);
        },
        source, blurred, edges);
}

int KXEffectsClarityWithBlurred(const __KXImage* source, __KXImage* destination, const __KXImage* blurred,
                                const _KXRect* rect, __KXProgress* progress, float amount)
{
    KX_REQUIRE(source && destination && blurred, kKXErrBadParam);
    return KXEffectsMapPixels(
        destination, *rect, progress,
        [&](KXPixel p, KXPixel b) {
            glm::vec3 ycc = KXColorMath::RGBtoYCbCr(glm::vec3(p));
            const float l = amount * (ycc.x - b.r) + 0.5f;
            ycc.x = ycc.x < 0.5f ? 2 * l * ycc.x : 2 * (l + ycc.x - l * ycc.x) - 1;
            return KXPixel(glm::clamp(KXColorMath::YCbCrtoRGB(ycc), 0.0f, 1.0f), p.a);
        },
        source, blurred);
}

int KXEffectsDetailWithMask(const __KXImage* source, __KXImage* destination, const __KXImage* smoothed,
                            const _KXRect* rect, __KXProgress* progress, float amount)
{
    KX_REQUIRE(source && destination && smoothed, kKXErrBadParam);
    return KXEffectsMapPixels(
        destination, *rect, progress,
        [&](KXPixel p, KXPixel g) {
            const glm::vec3 rgb(p);
            glm::vec3 ycc = KXColorMath::RGBtoYCbCr(rgb);
            ycc.x = g.r;
            const glm::vec3 s = KXColorMath::YCbCrtoRGB(ycc);
            return KXPixel(glm::clamp(rgb + (-2 * amount) * (s - rgb), 0.0f, 1.0f), p.a);
        },
        source, smoothed);
}

int KXEffectsNoiseReduction(const __KXImage* image, const __KXImage* lumaBlur, const __KXImage* colorBlur,
                            const __KXImage* edges, __KXImage* destination, const _KXRect* rect, __KXProgress* progress,
                            float detailAmount, float lumaAmount, float colorAmount, bool showEdgesOnly,
                            bool showLumaOnly)
{
    KX_REQUIRE(image && lumaBlur && colorBlur && edges && destination, kKXErrBadParam);
    const float sobelScale = std::min(0.125f, detailAmount * 0.25f);
    const float gain = std::max(0.0f, detailAmount - 0.5f) * 2;
    return KXEffectsMapPixels(
        destination, *rect, progress,
        [&](KXPixel p, KXPixel luma, KXPixel color, KXPixel edgePixel) {
            const glm::vec3 sobel = glm::vec3(edgePixel) * sobelScale;
            const float edge = glm::clamp(gain + std::max({sobel.r, sobel.g, sobel.b}), 0.0f, 1.0f);
            if (showEdgesOnly)
                return KXPixel(edge, edge, edge, 1.0f);
            const glm::vec3 ycc = KXColorMath::RGBtoYCbCr(glm::vec3(p));
            const float l = lumaAmount * (1 - edge);
            const float y = ycc.x * (1 - l) + KXColorMath::RGBtoYCbCr(glm::vec3(luma)).x * l;
            if (showLumaOnly)
                return KXPixel(y, y, y, 1.0f);
            const glm::vec3 blurred = KXColorMath::RGBtoYCbCr(glm::vec3(color));
            const float cb = ycc.y * (1 - colorAmount) + blurred.y * colorAmount;
            const float cr = ycc.z * (1 - colorAmount) + blurred.z * colorAmount;
            return KXPixel(glm::clamp(KXColorMath::YCbCrtoRGB({y, cb, cr}), 0.0f, 1.0f), 1.0f);
        },
        image, lumaBlur, colorBlur, edges);
}

int KXEffectsEdgeAwareBlur(const __KXImage* guide, const __KXImage* maps, __KXImage* destination, const _KXRect* rect,
                           __KXProgress* progress, KXEffectsEdgeAwarePass pass, float radius, float sampleStep,
                           int channel)
{
    KX_REQUIRE(guide && maps && destination && channel >= 0 && channel <= 2, kKXErrBadParam);
    const KXEffectsInput guides = KXEffectsInput::clampedToEdge(guide);
    const KXEffectsInput blurred = KXEffectsInput::clampedToEdge(maps);
    const glm::vec3 lumaWeights(0.299f, 0.587f, 0.114f);
    const auto luma = [&](glm::vec2 at) { return glm::dot(lumaWeights, glm::vec3(guides.sample(at))); };
    const auto tent = [](float v, float u, float slope) { return std::max(1 - std::abs(v - u) * slope, 0.0f); };
    return KXEffectsMapPixels(
        destination, *rect, progress,
        [&](glm::ivec2 place, KXPixel centre, KXPixel mapsPixel) {
            const glm::vec2 at = glm::vec2(place) + 0.5f;
            const float u = glm::dot(lumaWeights, glm::vec3(centre));
            float sum = pass == KXEffectsEdgeAwarePass::Down ? mapsPixel[channel] : u;
            float weight = 1;
            if (pass == KXEffectsEdgeAwarePass::Grid) {
                for (float y = 1.5f; y <= radius; y += 2) {
                    for (float x = 1.5f; x <= radius; x += 2) {
                        for (const glm::vec2 offset :
                             {glm::vec2(x, y), glm::vec2(-x, y), glm::vec2(x, -y), glm::vec2(-x, -y)}) {
                            const float v = luma(at + offset * sampleStep);
                            const float w = tent(v, u, 3.2f);
                            sum += v * w;
                            weight += w;
                        }
                    }
                }
            } else {
                const bool down = pass == KXEffectsEdgeAwarePass::Down;
                const glm::vec2 axis = down ? glm::vec2(0, sampleStep) : glm::vec2(sampleStep, 0);
                for (float z = 1.5f; z <= radius; z += 2) {
                    for (const float side : {1.0f, -1.0f}) {
                        const glm::vec2 sampleAt = at + axis * (side * z);
                        const float v = down ? blurred.sample(sampleAt)[channel] : luma(sampleAt);
                        const float w = 2 * tent(v, u, down ? 25.6f : 3.2f);
                        sum += v * w;
                        weight += w;
                    }
                }
            }
            KXPixel result = mapsPixel;
            result[channel] = sum / weight;
            return result;
        },
        guide, maps);
}

int KXEffectsClarityProgressiveWithMaps(const __KXImage* source, const __KXImage* maps, __KXImage* destination,
                                        const _KXRect* rect, __KXProgress* progress, const float amounts[3])
{
    KX_REQUIRE(source && maps && destination && amounts, kKXErrBadParam);
    const glm::vec3 scaled(amounts[0], amounts[1], amounts[2]);
    float taps[7][7];
    for (int y = -3; y <= 3; ++y)
        for (int x = -3; x <= 3; ++x)
            taps[y + 3][x + 3] = std::exp(-0.5f * float(x * x + y * y)) * 0.15924112f;
    const KXEffectsInput input(source);
    return KXEffectsRunBands(destination, *rect, progress, [&](_KXRect band) {
        const KXEffectsTile tile(KXEffectsInput::clampedToEdge(maps), KXRectInset(band, -3, -3));
        return [&, tile, row = std::vector<KXPixel>(size_t(band.width))](std::span<KXPixel> pixels, int x0,
                                                                         int y) mutable {
            input.readRow(x0, y, std::span(row).first(pixels.size()));
            for (size_t i = 0; i < pixels.size(); ++i) {
                const int x = x0 + int(i);
                glm::vec3 blurred(0);
                for (int dy = -3; dy <= 3; ++dy)
                    for (int dx = -3; dx <= 3; ++dx)
                        blurred += taps[dy + 3][dx + 3] * glm::vec3(tile.at(x + dx, y + dy));
                const KXPixel& p = row[i];
                glm::vec3 ycc = KXColorMath::RGBtoYCbCr(glm::vec3(p));
                ycc.x = glm::clamp(ycc.x - glm::dot(blurred - glm::vec3(ycc.x), scaled), 0.0f, 1.0f);
                pixels[i] = KXPixel(glm::clamp(KXColorMath::YCbCrtoRGB(ycc), 0.0f, 1.0f), p.a);
            }
        };
    });
}

int KXEffectsHaarWaveletPass(const __KXImage* source, __KXImage* destination, const _KXRect* rect,
                             __KXProgress* progress, bool forward, bool horizontal, int level)
{
    KX_REQUIRE(source && destination && level >= 0, kKXErrBadParam);
    const _KXRect bounds = KXImageGetBounds(destination);
    const KXEffectsInput input(source);
    const auto at = [&](int along, int across) {
        return horizontal ? input.texel(bounds.x + along, bounds.y + across)
                          : input.texel(bounds.x + across, bounds.y + along);
    };
    // The block of the level that the pass makes or undoes. Beyond it, either way, lie the details of finer levels.
    const int block = forward ? level : level - 1;
    const int extent = int(float(horizontal ? bounds.width : bounds.height) / std::exp2(float(block)));
    const int otherExtent = int(float(horizontal ? bounds.height : bounds.width) / std::exp2(float(block)));
    // The averages come first. An odd block ends in a lone sample, whose average is itself and which has no detail.
    const int half = (extent + 1) / 2;
    return KXEffectsRunRows(destination, *rect, progress, [&](std::span<KXPixel> pixels, int x0, int y) {
        for (size_t i = 0; i < pixels.size(); ++i) {
            const int along = horizontal ? x0 + int(i) - bounds.x : y - bounds.y;
            const int across = horizontal ? y - bounds.y : x0 + int(i) - bounds.x;
            if (along >= extent || across >= otherExtent || half < 1) {
                pixels[i] = at(along, across);
            } else if (forward) {
                const int s = 2 * (along % half);
                const KXPixel a = at(s, across);
                const KXPixel b = at(std::min(s + 1, extent - 1), across);
                pixels[i] = along < half ? (a + b) * 0.5f : (a - b) * 0.5f + 0.5f;
            } else {
                const KXPixel lo = at(along / 2, across);
                const KXPixel hi = along / 2 + half < extent ? at(along / 2 + half, across) - 0.5f : KXPixel(0);
                pixels[i] = glm::clamp(along % 2 == 0 ? lo + hi : lo - hi, 0.0f, 1.0f);
            }
        }
    });
}
