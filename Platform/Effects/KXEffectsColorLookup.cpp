/*
 * Scales each pixel's red, green and blue to a position in a cubic table and blends the eight
 * entries around it. KXEffectsMapPixels calls the per-pixel function, which fetches entries
 * through `lattice` and passes alpha on unchanged.
 */
#include "Platform/Effects/KXEffectsColorLookup.h"

#include "Platform/Core/KXErrors.h"
#include "Platform/Effects/KXEffectsDriver.h"
#include "Platform/Rawlix/Color/KXRaw3DLut.h"

#include <glm/common.hpp>
#include <glm/vec3.hpp>

int KXEffectsColorLookup(const __KXImage* source, __KXImage* destination, const _KXRect* rect, const float* entries,
                         int dimension)
{
    KX_REQUIRE(source && destination && entries && dimension > 0, kKXErrBadParam);
    // As the table kernel reads it: the lattice cell by truncation, each neighbour held inside the table, so that a
    // colour outside 0 to 1 is carried on from the nearest cell.
    const int last = dimension - 1;
    const auto lattice = [&](glm::ivec3 rgb) {
        const glm::ivec3 place = glm::clamp(rgb, glm::ivec3(0), glm::ivec3(last));
        // Red is the slowest index: with a dimension of 33, cell (1, 2, 3) is entry (1 * 33 + 2) *
        // 33 + 3 = 1158.
        const float* entry
            = entries + ptrdiff_t((place.r * dimension + place.g) * dimension + place.b) * KXRaw3DLut::kFloatsPerEntry;
        return glm::vec3(entry[0], entry[1], entry[2]);
    };
    return KXEffectsMapPixels(
        destination, *rect, nullptr,
        [&](KXPixel pixel) {
            // Scaling by the last index puts an input of 1 on the last point: with 33 points, 0.51
            // becomes 16.32, so cell 16 and weight 0.32.
            const glm::vec3 vf = glm::vec3(pixel) * float(last);
            const glm::ivec3 vi(vf);
            const glm::vec3 w = vf - glm::vec3(vi);
            // Blue is blended first, then green; t1 lies on the lower red side, t2 on the upper.
            const glm::vec3 t1
                = glm::mix(glm::mix(lattice(vi), lattice(vi + glm::ivec3(0, 0, 1)), w.b),
                           glm::mix(lattice(vi + glm::ivec3(0, 1, 0)), lattice(vi + glm::ivec3(0, 1, 1)), w.b), w.g);
            const glm::vec3 t2
                = glm::mix(glm::mix(lattice(vi + glm::ivec3(1, 0, 0)), lattice(vi + glm::ivec3(1, 0, 1)), w.b),
                           glm::mix(lattice(vi + glm::ivec3(1, 1, 0)), lattice(vi + glm::ivec3(1, 1, 1)), w.b), w.g);
            return KXPixel(glm::mix(t1, t2, w.r), pixel.a);
        },
        source);
}
