#include "Platform/Effects/KXEffectsStroke.h"

#include <cmath>

namespace {

float brushProfile(float t)
{
    return ((6 * t - 15) * t + 10) * t * t * t;
}

} // namespace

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
                    KXPixel color;
                    if (style.brush) {
                        const glm::vec2 texture(u * half + 0.5f, v * half + 0.5f);
                        const glm::vec2 place = glm::vec2(brushBounds.x, brushBounds.y)
                                              + texture * glm::vec2(brushBounds.width, brushBounds.height);
                        color = glm::mix(dab.outerColor, dab.innerColor, brush.sample(place).r);
                    } else {
                        const float d = std::sqrt(u * u + v * v);
                        if (d <= ri)
                            color = dab.innerColor;
                        else if (d < ro)
                            color = glm::mix(dab.innerColor, dab.outerColor,
                                             brushProfile(std::clamp((d - ri) * inverse, 0.0f, 1.0f)));
                        else
                            color = dab.outerColor;
                    }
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
