/*
 * Averages the colour over the part of a rectangle that lies inside the image, row by row, without
 * weighing by alpha.
 */
#include "Platform/Effects/KXEffectsSky.h"

#include "Platform/Effects/KXEffectsDriver.h"

#include <vector>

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
    // Doubles keep the sum accurate over large areas, where a float total would start to drop
    // small additions.
    glm::dvec3 sum(0);
    for (int y = area.y; y < area.y + area.height; ++y) {
        input.readRow(area.x, y, row);
        for (const KXPixel& pixel : row)
            sum += glm::dvec3(glm::vec3(pixel));
    }
    sum /= double(area.width) * double(area.height);
    average = {float(sum.x), float(sum.y), float(sum.z)};
    return kKXNoError;
}
