#pragma once

#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"

#include <glm/vec2.hpp>

#include <span>

/// One dab of a liquify stroke. The centre is at the render scale, already moved by the half pixel of the sampling
/// grid; the radius is at 100 %.
struct KXEffectsLiquifyDab {
    glm::vec2 center {};
    float radius = 0;
    /// The bloat exponent: the dab's relative strength times the stroke's bloat.
    float exponent = 0;
    /// The direction of travel times the dab's relative strength; zero for a stroke of one dab.
    glm::vec2 direction {};
};

/// The CPU twin of the liquify stroke's kernels: clears the destination (16-bit samples, at least three planes), then
/// adds each dab's displacement, in pixels at 100 % times `mapBase`, to planes 0 and 1 as signed 16-bit values and
/// marks plane 2 with 65535 where a dab covers the pixel. Sums beyond the signed 16-bit range saturate.
int KXEffectsLiquifyStroke(__KXImage* destination, const _KXRect* rect, std::span<const KXEffectsLiquifyDab> dabs,
                           float scale, float push, float mapBase);

/// The CPU twin of the liquify filter's kernel: every pixel of the rectangle is the source sampled bilinearly at the
/// pixel plus the map's offset (signed 16-bit samples in planes 0 and 1) times `k`. Source and destination hold
/// unsigned 16-bit samples; reads outside the source give black with full alpha, the map reads zero outside its
/// bounds. Without a map the source is copied.
int KXEffectsLiquifyWarp(__KXImage* destination, const _KXRect* rect, const __KXImage* source, const __KXImage* map,
                         float k);
