#pragma once

#include "Platform/Core/CBaseCore.h"
#include "Platform/Core/KXGeometry.h"
#include "Platform/Core/KXImage.h"

#include <vector>

struct __KXProgress;

/// The lens blur's aperture: a table of tap weights for each of its slices, which a mask value selects, and the
/// highlight boost of the gather pass. Reference-counted; immutable once initialised but for the boost, which the
/// driver sets before it hands the object to a pass.
struct __KXEffectsLensBlur final : public CBaseCore {
    /// A run of taps of one row of the kernel.
    struct Run {
        int dy = 0;
        int dx = 0; ///< The first tap's column.
        std::vector<float> weights;
    };

    float scale = 1;
    float radius = 0;
    int sides = 0;
    float curvature = 0;
    float opticQuality = 0;
    float hiliteBoost = 0;
    /// The table's half size, width and slices.
    int n = 0;
    int w = 1;
    int d = 1;
    std::vector<float> table {1.0f};
    /// The non-zero taps of each slice, row by row.
    std::vector<std::vector<Run>> runs;
};

inline constexpr int kKXEffectsLensBlurSlices = 16;
/// The largest half size of a table; a radius beyond it is held there.
inline constexpr int kKXEffectsLensBlurMaxRadius = 128;

/// One reference, or null.
__KXEffectsLensBlur* KXEffectsLensBlurCreate(float scale);
__KXEffectsLensBlur* KXEffectsLensBlurRetain(__KXEffectsLensBlur* blur);
void KXEffectsLensBlurRelease(__KXEffectsLensBlur* blur);
/// Makes the table for a blur of `radius` pixels through an aperture of `sides` blades (3 to 11), with edges bent
/// outwards by a positive `curvature` (1 a circle) and inwards by a negative one; a positive optic quality brightens
/// the rim of each disc, a negative one its centre. `reserved` is unused. Values outside their ranges are held to
/// them. Slice i of the d slices holds a kernel of radius radius × (i + 1) / d.
int KXEffectsLensBlurInit(__KXEffectsLensBlur* blur, float radius, int sides, float curvature, float reserved,
                          float opticQuality);
/// The table: d slices of 2n + 1 rows of w floats, owned by the object.
int KXEffectsLensBlurGetBlurTable(const __KXEffectsLensBlur* blur, const float** data, int* n, int* w, int* d);
void KXEffectsLensBlurSetHiliteBoost(__KXEffectsLensBlur* blur, float boost);
float KXEffectsLensBlurGetHiliteBoost(const __KXEffectsLensBlur* blur);
/// The slice of the table that a mask value selects.
int KXEffectsLensBlurSlice(const __KXEffectsLensBlur* blur, float mask);

/// The gather pass on the CPU, the twin of its kernel: each pixel the power mean of its neighbours inside the
/// aperture of its own mask value, each weighted by its own mask value. `mask` may be null (all 1). Inputs are read
/// clamped to their edges.
int KXEffectsLensBlurApply(const __KXImage* source, __KXImage* destination, const __KXImage* mask, const _KXRect* rect,
                           const __KXEffectsLensBlur* blur, __KXProgress* progress = nullptr);

/// The mix of the lens blur's second pass: the blur over the sharp image, in full from a mask value of 1 / 25.5,
/// keeping the sharp image's alpha. `mask` may be null (all 1). A destination of another
/// depth than 8, 16 or 32 bits gives kKXErrBadFormat.
int KXEffectsLensBlurMix(const __KXImage* blurred, const __KXImage* sharp, const __KXImage* mask,
                         __KXImage* destination, const _KXRect* rect, __KXProgress* progress = nullptr);
