#include "Platform/Effects/KXEffectsSky.h"

#include "Platform/Effects/KXEffectsDriver.h"

#include <glm/common.hpp>

namespace {

using glm::clamp;
using glm::max;
using glm::min;
using glm::mix;
using glm::smoothstep;
using glm::step;
using glm::vec2;
using glm::vec3;
using glm::vec4;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
#include "Platform/Effects/KXEffectsSky.glsl"
#pragma GCC diagnostic pop

vec3 toVec3(_KXVec3F v)
{
    return {v.x, v.y, v.z};
}

} // namespace

int KXEffectsSky(const __KXImage* photo, const __KXImage* texture, const __KXImage* skyMask, const __KXImage* mask,
                 __KXImage* destination, _KXRect rect, const KXEffectsSkyParams& p, __KXProgress* progress)
{
    KX_REQUIRE(photo && texture && destination, kKXErrBadParam);
    const KXEffectsInput textureInput = KXEffectsInput::clampedToEdge(texture);
    const KXEffectsInput skyInput = KXEffectsInput::clampedToEdge(skyMask);
    const KXEffectsInput maskInput = KXEffectsInput::clampedToEdge(mask);
    const vec2 scale(p.textureScale.x, p.textureScale.y);
    const vec2 shift(p.textureShift.x, p.textureShift.y);
    const vec2 skyOrigin(p.skyRect.x, p.skyRect.y);
    const vec2 skySize(p.skyRect.width, p.skyRect.height);
    const vec3 hsb = toVec3(p.hsb);
    const vec3 color = toVec3(p.lightingColor);
    return KXEffectsMapPixels(
        destination, rect, progress,
        [&](glm::ivec2 place, KXPixel pix) {
            const vec2 position = vec2(place) + 0.5f;
            const vec2 q = (position - shift) * scale;
            const vec4 tex = textureInput.sample(q);
            const float sky = skyMask ? skyInput.sample(position).r : 0.0f;
            const float m = mask ? maskInput.sample(position).r : 1.0f;
            return skyPixel(int(p.mode), pix, tex, (q - skyOrigin) / skySize, sky, m, position.y, p.opacity, hsb,
                            p.featherHeight, p.featherTopOnly, p.horizon, p.distance, color, p.lightingMode,
                            p.lightingAmount, p.lightingEdges, p.lightingEdgesStrength);
        },
        photo);
}

int KXEffectsGetAvgColor(const __KXImage* image, _KXRect rect, _KXVec3F& average)
{
    average = {};
    if (!image)
        return kKXErrBadParam;
    const _KXRect area = KXRectIntersect(rect, KXImageGetBounds(image));
    if (area.width <= 0 || area.height <= 0)
        return kKXNoError;
    const KXEffectsInput input(image);
    std::vector<KXPixel> row(size_t(area.width));
    glm::dvec3 sum(0);
    for (int y = area.y; y < area.y + area.height; ++y) {
        input.readRow(area.x, y, row);
        for (const KXPixel& pixel : row)
            sum += glm::dvec3(vec3(pixel));
    }
    sum /= double(area.width) * double(area.height);
    average = {float(sum.x), float(sum.y), float(sum.z)};
    return kKXNoError;
}
