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

} // namespace

glm::vec3 KXEffectsChromaMap(std::span<const float> table, glm::vec3 color)
{
    if (table.empty())
        return color;
    return {tableValue(table, color.r), tableValue(table, color.g), tableValue(table, color.b)};
}

int KXEffectsDrawStroke(__KXImage* destination, _KXRect rect, std::span<const KXEffectsDab> dabs,
                        const KXEffectsStrokeStyle& style, __KXProgress* progress)
{
    KX_REQUIRE(destination, kKXErrBadParam);
    const bool erase = style.mode == 0;
    const bool masks = style.mode == 0 || style.mode == 1;
    const float target = erase ? 1 - style.opacity : style.opacity;
    const KXPixel start = masks ? KXPixel(erase ? 1.0f : 0.0f) : KXPixel(0, 0, 0, 1);
    const float cosine = std::cos(style.radians);
    const float sine = std::sin(style.radians);
    const float rotated = std::max(std::abs(cosine - sine), std::abs(cosine + sine));
    const KXEffectsInput brush(style.brush);
    const _KXRect brushBounds = style.brush ? KXImageGetBounds(style.brush) : _KXRect {};
    const KXEffectsInput chroma = KXEffectsInput::clampedToEdge(style.chroma);

    return KXEffectsRunBands(destination, rect, progress, [&](_KXRect band) {
        std::vector<KXPixel> values(size_t(band.width) * band.height, start);
        for (const KXEffectsDab& dab : dabs) {
            const float ro = dab.outerRadius;
            const float ri = dab.innerRadius;
            if (!(ro > 0) || !std::isfinite(ro))
                continue;
            // Pixel centres lie half a pixel in from their corners.
            const float cx = dab.center.x - 0.5f;
            const float cy = dab.center.y - 0.5f;
            const float reach = rotated * ro;
            const _KXRect box
                = KXRectIntersect(band, KXRectFToKXRectISQ({cx - reach, cy - reach, 2 * reach + 1, 2 * reach + 1}));
            const float inverse = ri < ro ? 1 / (ro - ri) : 0;
            const float half = 0.5f / ro;
            for (int row = box.y; row < box.bottom(); ++row) {
                KXPixel* line = values.data() + size_t(row - band.y) * band.width - band.x;
                for (int col = box.x; col < box.right(); ++col) {
                    const float u = (float(col) - cx) * cosine + (float(row) - cy) * sine;
                    const float v = (float(row) - cy) * cosine - (float(col) - cx) * sine;
                    // Only what the dab's square covers is drawn.
                    if (std::abs(u) > ro || std::abs(v) > ro)
                        continue;
                    // How much of the inner colour the pixel gets.
                    float weight = 0;
                    if (style.brush) {
                        const glm::vec2 texture(u * half + 0.5f, v * half + 0.5f);
                        const glm::vec2 place = glm::vec2(brushBounds.x, brushBounds.y)
                                              + texture * glm::vec2(brushBounds.width, brushBounds.height);
                        weight = brush.sample(place).r;
                    } else {
                        const float d = std::sqrt(u * u + v * v);
                        if (d <= ri)
                            weight = 1;
                        else if (d < ro)
                            weight = 1 - brushProfile(std::clamp((d - ri) * inverse, 0.0f, 1.0f));
                    }
                    if (style.chroma) {
                        const glm::vec3 g = KXEffectsChromaMap(style.chromaTable, glm::vec3(chroma.texel(col, row)));
                        weight *= std::exp(
                            -std::max(0.0f, (glm::distance(g, dab.anchor) - style.threshold) * style.transition));
                    }
                    const KXPixel color = glm::mix(dab.outerColor, dab.innerColor, weight);
                    KXPixel& pixel = line[col];
                    if (masks) {
                        const float a = color.r * style.flow;
                        pixel = KXPixel((1 - a) * pixel.r + target * a);
                    } else {
                        pixel = color * style.flow;
                    }
                }
            }
        }
        return [values = std::move(values), band](std::span<KXPixel> pixels, int x, int y) {
            const KXPixel* line = values.data() + size_t(y - band.y) * band.width + (x - band.x);
            std::copy(line, line + pixels.size(), pixels.begin());
        };
    });
}
