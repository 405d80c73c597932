#include "Platform/Effects/KXEffectsStroke.h"

#include <glm/geometric.hpp>

#include <cmath>

namespace {

float brushProfile(float t)
{
    return ((6 * t - 15) * t + 10) * t * t * t;
}

float tableValue(std::span<const float> table, float x)
{
    // A texture of N texels has its centres at (i + 0.5) / N.
    // In this order of arguments a value that isn't a number reads entry 0, and never indexes outside.
    const float position = std::min(float(table.size() - 1), std::max(0.0f, x * float(table.size()) - 0.5f));
    const size_t below = size_t(position);
    const size_t above = std::min(below + 1, table.size() - 1);
    return glm::mix(table[below], table[above], position - float(below));
}

/// What a round dab's pixels share, for a mask's row.
struct RoundDabRow {
    float cx, cy;       ///< The centre, moved to pixel centres.
    float cosine, sine; ///< The stroke's turn.
    float inner, outer; ///< The radii.
    float inverse;      ///< 1 / (outer − inner), or 0.
    float innerValue;   ///< The dab's inner and outer colours' first channel.
    float outerValue;
    float flow, target;
};

/// Marks the row loop, which is also built for wide vector units.
#if defined(__x86_64__) && !defined(KX_FUZZ)
#define KX_STROKE_ROW_LOOP __attribute__((target_clones("avx2", "default")))
#else
#define KX_STROKE_ROW_LOOP
#endif

/// Paints columns [first, last) of `row` with a round dab, into a mask's values that start at column `first`. It does
/// what the general path does for a pixel, with selects in place of branches, so that it compiles to vector code.
KX_STROKE_ROW_LOOP void paintRoundRow(float* values, int first, int last, int row, const RoundDabRow& d)
{
    const float dy = float(row) - d.cy;
    for (int col = first; col < last; ++col) {
        const float dx = float(col) - d.cx;
        const float u = dx * d.cosine + dy * d.sine;
        const float v = dy * d.cosine - dx * d.sine;
        const bool covered = !(std::abs(u) > d.outer) && !(std::abs(v) > d.outer);
        const float distance = std::sqrt(u * u + v * v);
        const float falling = 1 - brushProfile(std::clamp((distance - d.inner) * d.inverse, 0.0f, 1.0f));
        const float weight = distance <= d.inner ? 1.0f : (distance < d.outer ? falling : 0.0f);
        const float a = (d.outerValue * (1 - weight) + d.innerValue * weight) * d.flow;
        float& pixel = values[col - first];
        const float painted = (1 - a) * pixel + d.target * a;
        pixel = covered ? painted : pixel;
    }
}

} // namespace

glm::vec3 KXEffectsChromaMap(std::span<const float> table, glm::vec3 color, bool indexed)
{
    if (table.empty())
        return color;
    if (indexed) {
        // A value that isn't a number reads entry 0.
        const auto entry = [&](float x) {
            return table[size_t(std::lround(std::min(1.0f, std::max(0.0f, x)) * float(table.size() - 1)))];
        };
        return {entry(color.r), entry(color.g), entry(color.b)};
    }
    return {tableValue(table, color.r), tableValue(table, color.g), tableValue(table, color.b)};
}

namespace {

/// The dabs of a stroke and what they share: their turn, and the brush and chroma images that weigh their pixels.
class StrokeDabs {
public:
    StrokeDabs(std::span<const KXEffectsDab> dabs, const KXEffectsStrokeStyle& style, float target)
        : mDabs(dabs)
        , mStyle(style)
        , mTarget(target)
        , mCosine(std::cos(style.radians))
        , mSine(std::sin(style.radians))
        , mRotated(std::max(std::abs(mCosine - mSine), std::abs(mCosine + mSine)))
        , mBrush(style.brush)
        , mBrushBounds(style.brush ? KXImageGetBounds(style.brush) : _KXRect {})
        , mChroma(KXEffectsInput::clampedToEdge(style.chroma))
    {
    }

    /// Calls `paint(dab, row, col, weight)` for each pixel of `band` that a dab covers, dab after dab, with how much
    /// of the dab's inner colour the pixel gets.
    template <class Paint>
    void forEachCovered(_KXRect band, const Paint& paint) const
    {
        for (const KXEffectsDab& dab : mDabs) {
            const float ro = dab.outerRadius;
            const float ri = dab.innerRadius;
            if (!(ro > 0) || !std::isfinite(ro))
                continue;
            // Pixel centres lie half a pixel in from their corners.
            const float cx = dab.center.x - 0.5f;
            const float cy = dab.center.y - 0.5f;
            const _KXRect box = reach(band, cx, cy, ro);
            const float inverse = ri < ro ? 1 / (ro - ri) : 0;
            const float half = 0.5f / ro;
            for (int row = box.y; row < box.bottom(); ++row) {
                for (int col = box.x; col < box.right(); ++col) {
                    const float u = (float(col) - cx) * mCosine + (float(row) - cy) * mSine;
                    const float v = (float(row) - cy) * mCosine - (float(col) - cx) * mSine;
                    // Only what the dab's square covers is drawn.
                    if (std::abs(u) > ro || std::abs(v) > ro)
                        continue;
                    paint(dab, row, col, weight(dab, u, v, inverse, half, col, row));
                }
            }
        }
    }

    /// The same for round dabs over a mask, row by row, into the band's values.
    void paintRoundDabs(_KXRect band, float* values) const
    {
        for (const KXEffectsDab& dab : mDabs) {
            const float ro = dab.outerRadius;
            const float ri = dab.innerRadius;
            if (!(ro > 0) || !std::isfinite(ro))
                continue;
            const RoundDabRow d {.cx = dab.center.x - 0.5f,
                                 .cy = dab.center.y - 0.5f,
                                 .cosine = mCosine,
                                 .sine = mSine,
                                 .inner = ri,
                                 .outer = ro,
                                 .inverse = ri < ro ? 1 / (ro - ri) : 0,
                                 .innerValue = dab.innerColor.r,
                                 .outerValue = dab.outerColor.r,
                                 .flow = mStyle.flow,
                                 .target = mTarget};
            const _KXRect box = reach(band, d.cx, d.cy, ro);
            for (int row = box.y; row < box.bottom(); ++row)
                paintRoundRow(values + size_t(row - band.y) * band.width + (box.x - band.x), box.x, box.right(), row,
                              d);
        }
    }

private:
    /// The pixels of the band that a dab's turned square, around the pixel centre (cx, cy), may cover.
    _KXRect reach(_KXRect band, float cx, float cy, float outer) const
    {
        const float reach = mRotated * outer;
        return KXRectIntersect(band, KXRectFToKXRectISQ({cx - reach, cy - reach, 2 * reach + 1, 2 * reach + 1}));
    }

    /// How much of the dab's inner colour the pixel (col, row) gets, at (u, v) in the dab's turned square: from the
    /// brush image, or from the round profile between the radii, weighted by its colour's distance from the anchor.
    /// Inlined: it runs for every pixel a dab covers.
    [[gnu::always_inline]] float weight(const KXEffectsDab& dab, float u, float v, float inverse, float half, int col,
                                        int row) const
    {
        float weight = 0;
        if (mStyle.brush) {
            const glm::vec2 texture(u * half + 0.5f, v * half + 0.5f);
            const glm::vec2 place = glm::vec2(mBrushBounds.x, mBrushBounds.y)
                                  + texture * glm::vec2(mBrushBounds.width, mBrushBounds.height);
            weight = mBrush.sample(place).r;
        } else {
            const float d = std::sqrt(u * u + v * v);
            if (d <= dab.innerRadius)
                weight = 1;
            else if (d < dab.outerRadius)
                weight = 1 - brushProfile(std::clamp((d - dab.innerRadius) * inverse, 0.0f, 1.0f));
        }
        if (mStyle.chroma) {
            const glm::vec3 g
                = KXEffectsChromaMap(mStyle.chromaTable, glm::vec3(mChroma.texel(col, row)), mStyle.chromaTableIndexed);
            weight *= std::exp(-std::max(0.0f, (glm::distance(g, dab.anchor) - mStyle.threshold) * mStyle.transition));
        }
        return weight;
    }

    std::span<const KXEffectsDab> mDabs;
    const KXEffectsStrokeStyle& mStyle;
    float mTarget;
    float mCosine;
    float mSine;
    /// How far a turned square reaches beyond its radius, as a share of it.
    float mRotated;
    KXEffectsInput mBrush;
    _KXRect mBrushBounds;
    KXEffectsInput mChroma;
};

} // namespace

int KXEffectsDrawStroke(__KXImage* destination, const _KXRect* rect, std::span<const KXEffectsDab> dabs,
                        const KXEffectsStrokeStyle& style, __KXProgress* progress)
{
    KX_REQUIRE(destination, kKXErrBadParam);
    const bool erase = style.mode == kKXEffectsStrokeErase;
    const bool masks = erase || style.mode == kKXEffectsStrokePaint;
    const float target = erase ? 1 - style.opacity : style.opacity;
    const KXPixel start = masks ? KXPixel(erase ? 1.0f : 0.0f) : KXPixel(0, 0, 0, 1);
    const StrokeDabs stroke(dabs, style, target);
    if (masks) {
        // A mask's pixels are grey, so one value a pixel holds the band: a quarter of the memory that colours take.
        const bool round = !style.brush && !style.chroma;
        // An edge-aware stroke on whole samples rounds each dab's result to a whole sample, towards the opacity
        // rounded to one: N(v) = trunc(v + 0.5).
        const int depth = KXImageGetDepth(destination);
        const float full = !style.chroma ? 0.0f : depth == 8 ? 255.0f : depth == 16 ? 65535.0f : 0.0f;
        const float wholeTarget
            = erase ? full - std::trunc(style.opacity * full + 0.5f) : std::trunc(style.opacity * full + 0.5f);
        return KXEffectsRunBands(destination, *rect, progress, [&](_KXRect band) {
            std::vector<float> values(size_t(band.width) * band.height, start.r);
            if (round) {
                stroke.paintRoundDabs(band, values.data());
            } else {
                stroke.forEachCovered(band, [&](const KXEffectsDab& dab, int row, int col, float weight) {
                    const float a = glm::mix(dab.outerColor, dab.innerColor, weight).r * style.flow;
                    float& pixel = values[size_t(row - band.y) * band.width + (col - band.x)];
                    if (full > 0)
                        pixel = std::trunc((1 - a) * pixel * full + wholeTarget * a + 0.5f) / full;
                    else
                        pixel = (1 - a) * pixel + target * a;
                });
            }
            return [values = std::move(values), band](std::span<KXPixel> pixels, int x, int y) {
                const float* line = values.data() + size_t(y - band.y) * band.width + (x - band.x);
                for (KXPixel& pixel : pixels)
                    pixel = KXPixel(*line++);
            };
        });
    }
    return KXEffectsRunBands(destination, *rect, progress, [&](_KXRect band) {
        std::vector<KXPixel> values(size_t(band.width) * band.height, start);
        stroke.forEachCovered(band, [&](const KXEffectsDab& dab, int row, int col, float weight) {
            values[size_t(row - band.y) * band.width + (col - band.x)]
                = glm::mix(dab.outerColor, dab.innerColor, weight) * style.flow;
        });
        return [values = std::move(values), band](std::span<KXPixel> pixels, int x, int y) {
            const KXPixel* line = values.data() + size_t(y - band.y) * band.width + (x - band.x);
            std::copy(line, line + pixels.size(), pixels.begin());
        };
    });
}
