#pragma once

#include "Platform/Core/KXImage.h"

// Matting: a mask's edge refined against the photo where a trimap says it is unknown. Both write the matte into
// `rect` of `mask`; outside the unknown band the trimap decides (foreground 1, background 0).

/// Each unknown pixel's alpha is where its colour lies between the mean colours of the sure foreground and background
/// within 16 pixels, kept to the photo's edges by a light guided filter. `flags` is reserved (0); the second and last
/// arguments are kept for callers that pass none.
int KXEffectsGenerateMatte(const __KXImage* image, const void* reserved, const __KXImage* stroke,
                           const __KXImage* trimap, __KXImage* mask, const _KXRect* rect, uint32_t flags,
                           const void* reserved2);

/// The same with its tuning: `algorithmMode` 0 guides by luma and any other by each colour channel, averaged;
/// `sensitivity` 0 to 100 makes edges follow smaller differences of colour; `locality` is half the reach in pixels
/// (1 to 64); `smoothness` 0 to 100 blurs the matte over the band; `noise` 0 to 100 snaps values within that many
/// hundredths of 0 or 1 to them.
int KXEffectsGenerateMatteNonLocal(const __KXImage* image, const __KXImage* stroke, const __KXImage* trimap,
                                   __KXImage* mask, const _KXRect* rect, uint32_t flags, int algorithmMode,
                                   float sensitivity, int locality, float smoothness, float noise);
