#pragma once

#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXMatrix.h"

#include <optional>

// Moving pixels. Each writes `rect` of the destination and nothing else, samples the source linearly as a GPU sampler
// does, converts depth and planes, and returns a status. Positions are continuous: the centre of pixel (x, y) lies at
// (x + 0.5, y + 0.5).

/// Gives the source position to sample for a destination position. It is called from several threads at once.
using KXEffectsDistortCallback = _KXPointF (*)(_KXPointF position, const void* context);

/// Fills each pixel from the source at the position that `callback` gives for its centre. Beyond the source its edge
/// repeats, as under a sampler that clamps to the edge, or, without `clampToEdge`, lies transparent black.
int KXEffectsDistortImage(const __KXImage* source, __KXImage* destination, const _KXRect* rect,
                          KXEffectsDistortCallback callback, const void* context, __KXProgress* progress = nullptr,
                          bool clampToEdge = true);

/// Replaces each of `count` destination positions by the source position to sample for it. It is called from several
/// threads at once, each time with the pixel centres of one run of a row.
using KXEffectsBulkDistortCallback = void (*)(int count, _KXPointF* positions, void* userData);

/// As KXEffectsDistortImage with the edge repeated, asking for the source positions a run of pixels at a time.
int KXEffectsDistortImageBulkDistortReplicatingEdges(const __KXImage* source, __KXImage* destination,
                                                     const _KXRect* rect, KXEffectsBulkDistortCallback callback,
                                                     void* userData);

/// Draws the source as `transform` carries it, the way a GPU draws the source's rectangle as a transformed quad: a
/// pixel whose centre lands inside the source is sampled, clamped to its edge; any other becomes `fill`, or
/// transparent black without one.
int KXEffectsTransformImage(const __KXImage* source, __KXImage* destination, const _KXRect* rect,
                            const KXAffineTransform& transform, std::optional<_KXVec4F> fill = std::nullopt,
                            __KXProgress* progress = nullptr);
