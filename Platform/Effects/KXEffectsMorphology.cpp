/*
 * Grows or shrinks a mask by listing the offsets of a disc once and taking, for each pixel, the
 * largest or smallest first-channel sample under them.
 */
#include "Platform/Effects/KXEffectsMorphology.h"

#include "Platform/Core/KXErrors.h"
#include "Platform/Effects/KXEffectsDriver.h"

#include <algorithm>
#include <vector>

int KXEffectsDilateErode(const __KXImage* source, __KXImage* destination, const _KXRect* rect, int radius, bool erode,
                         __KXProgress* progress)
{
    KX_REQUIRE(source && destination, kKXErrBadParam);
    // A negative radius acts as 0, whose disc is the pixel alone.
    radius = std::max(radius, 0);
    std::vector<glm::ivec2> disc;
    for (int dy = -radius; dy <= radius; ++dy) {
        for (int dx = -radius; dx <= radius; ++dx) {
            // Radius 1 keeps 5 offsets and radius 2 keeps 13. The work per pixel grows with the
            // square of the radius.
            if (dx * dx + dy * dy <= radius * radius)
                disc.emplace_back(dx, dy);
        }
    }

    // The band's tile reaches past the source only where the source's edge repeats, so it needs no clamping here.
    const KXEffectsInput input = KXEffectsInput::clampedToEdge(source);
    return KXEffectsMapNeighbourhoods(destination, *rect, progress,
                                      [&](const KXEffectsTile& tile, int x, int y) {
                                          // The start must lose to real samples: 1000 lies far
                                          // above the usual 0 to 1 for a minimum, and 0 below it
                                          // for a maximum.
                                          float value = erode ? 1000.0f : 0.0f;
                                          for (const glm::ivec2 offset : disc) {
                                              const float sample = tile.at(x + offset.x, y + offset.y).x;
                                              value = erode ? std::min(value, sample) : std::max(value, sample);
                                          }
                                          return KXPixel(value, value, value, 1);
                                      },
                                      input, {radius, radius});
}
