/*
 * Resamples an image backwards: for each destination pixel centre it finds a source position and
 * samples there, so no destination pixel is left unfilled. The position comes from a callback for
 * one pixel, from a callback for a run of pixels, or from an inverted affine transform.
 */
#include "Platform/Effects/KXEffectsGeometry.h"

#include "Platform/Core/KXErrors.h"
#include "Platform/Effects/KXEffectsDriver.h"

int KXEffectsDistortImage(const __KXImage* source, __KXImage* destination, const _KXRect* rect,
                          KXEffectsDistortCallback callback, const void* context, __KXProgress* progress,
                          bool clampToEdge)
{
    KX_REQUIRE(source && destination && callback, kKXErrBadParam);
    const KXEffectsInput input = clampToEdge ? KXEffectsInput::clampedToEdge(source) : KXEffectsInput(source);
    return KXEffectsMapPixels(destination, *rect, progress, [&](glm::ivec2 place) {
        const _KXPointF position = callback({float(place.x) + 0.5f, float(place.y) + 0.5f}, context);
        return input.sample({position.x, position.y});
    });
}

int KXEffectsDistortImageBulkDistortReplicatingEdges(const __KXImage* source, __KXImage* destination,
                                                     const _KXRect* rect, KXEffectsBulkDistortCallback callback,
                                                     void* userData)
{
    KX_REQUIRE(source && destination && callback, kKXErrBadParam);
    const KXEffectsInput input = KXEffectsInput::clampedToEdge(source);
    return KXEffectsRunBands(destination, *rect, nullptr, [&](_KXRect band) -> KXEffectsRowFunction {
        // Each band gets a row function with its own position buffer, since bands run on several
        // threads. `band` is read only in the initialiser: as a parameter it is gone by the time
        // the rows are filled. A run must not be longer than the band is wide.
        return [&, positions = std::vector<_KXPointF>(size_t(band.width))](std::span<KXPixel> pixels, int x,
                                                                           int y) mutable {
            const int count = int(pixels.size());
            for (int i = 0; i < count; ++i)
                positions[size_t(i)] = {float(x + i) + 0.5f, float(y) + 0.5f};
            // Overwrites the centres in place, which is why they are written afresh for every run.
            callback(count, positions.data(), userData);
            for (int i = 0; i < count; ++i)
                pixels[size_t(i)] = input.sample({positions[size_t(i)].x, positions[size_t(i)].y});
        };
    });
}

int KXEffectsTransformImage(const __KXImage* source, __KXImage* destination, const _KXRect* rect,
                            const KXAffineTransform& transform, std::optional<_KXVec4F> fill, __KXProgress* progress)
{
    KX_REQUIRE(source && destination, kKXErrBadParam);
    const KXPixel outside = KXPixelMake(fill.value_or(_KXVec4F {}));
    // In double the product of two floats is exact, so the test for zero isn't misled by rounded
    // products. A zero determinant flattens the source to a line or a point and has no inverse, so
    // every pixel becomes `outside`.
    const double determinant = double(transform.a) * transform.d - double(transform.b) * transform.c;
    if (determinant == 0)
        return KX_LOGGED(KXEffectsMapPixels(destination, *rect, progress, [&](glm::ivec2) { return outside; }));

    const KXAffineTransform back = KXAffineTransformInvert(transform);
    const _KXRectF bounds = KXRectToKXRectF(source->bounds());
    const KXEffectsInput input = KXEffectsInput::clampedToEdge(source);
    return KXEffectsMapPixels(destination, *rect, progress, [&](glm::ivec2 place) {
        const _KXPointF position
            = KXAffineTransformTransformPointF(back, {float(place.x) + 0.5f, float(place.y) + 0.5f});
        // The bounds test alone chooses between fill and source. A position such as 0.2 in a
        // source starting at 0 is inside, yet its linear sample also reaches column -1; clamping
        // repeats column 0 there, so the border doesn't fade.
        if (!KXPointFInRectF(position, bounds))
            return outside;
        return input.sample({position.x, position.y});
    });
}
