/*
 * Copies, fills and stretches rectangles between images. A copy is a resample whose two rectangles
 * coincide, so it ends in the blit; a stretch or a fractional offset is instead sampled pixel by
 * pixel. In both cases, what lies beyond the source gets the `outside` colour.
 */
#include "Platform/Effects/KXEffectsCopy.h"

#include "Platform/Core/KXErrors.h"
#include "Platform/Effects/KXEffectsDriver.h"

int KXEffectsCopyImage(const __KXImage* source, __KXImage* destination, const _KXRect* rect)
{
    return KXEffectsResample(source, KXRectToKXRectF(*rect), destination, rect);
}

int KXEffectsFillColor(__KXImage* destination, const _KXRect* rect, _KXVec4F color)
{
    return KXImageFillRect(destination, *rect, color);
}

int KXEffectsResample(const __KXImage* source, _KXRectF sourceRect, __KXImage* destination, const _KXRect* rect,
                      const KXEffectsResampleOptions& options, __KXProgress* progress)
{
    KX_REQUIRE(source && destination, kKXErrBadParam);
    // Returning here also keeps the step below from dividing by a zero width or height.
    if (KXRectEmpty(*rect))
        return kKXNoError;

    const _KXRect wholePixels = KXRectFToKXRectISQ(sourceRect);
    // Only an unscaled source rectangle on whole pixels can be blitted without interpolation.
    if (wholePixels.size() == rect->size() && KXRectToKXRectF(wholePixels) == sourceRect) {
        for (const _KXRect part : KXRectUncoveredRects(wholePixels, std::array {source->bounds()})) {
            // From source to destination coordinates: if the source rectangle starts at x = -10
            // and `rect` at 0, the part from -10 to 0 fills 0 to 10.
            const _KXRect target = KXRectOffset(part, rect->x - wholePixels.x, rect->y - wholePixels.y);
            KX_TRY(KXImageFillRect(destination, target, options.outside));
        }
        return KXImageBlit2(source, wholePixels, destination, *rect, kKXBlitModeDefault, progress);
    }

    const KXEffectsInput input(source);
    const _KXRectF bounds = KXRectToKXRectF(source->bounds());
    const glm::vec2 step(sourceRect.width / float(rect->width), sourceRect.height / float(rect->height));
    return KXEffectsMapPixels(destination, *rect, progress, [&](glm::ivec2 place) {
        // Measured from pixel centres: halving the size gives a step of 2, so the first pixel
        // reads at 0.5 * 2 = 1, midway between the centres of the first two source pixels.
        const glm::vec2 offset = glm::vec2(place - glm::ivec2(rect->x, rect->y)) + 0.5f;
        const glm::vec2 position = glm::vec2(sourceRect.x, sourceRect.y) + offset * step;
        if (!KXPointFInRectF({position.x, position.y}, bounds))
            return KXPixelMake(options.outside);
        return options.interpolate ? input.sample(position)
                                   : input.texel(int(std::floor(position.x)), int(std::floor(position.y)));
    });
}
