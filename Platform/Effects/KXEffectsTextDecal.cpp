/*
 * Draws a row of tiny bitmap glyphs over an image by testing, for each pixel, the cell of each
 * code in turn.
 */
#include "Platform/Effects/KXEffectsTextDecal.h"

#include "Platform/Effects/KXEffectsDriver.h"

#include <cmath>

int KXEffectsTextDecal(const __KXImage* source, __KXImage* destination, const _KXRect* rect, std::span<const int> codes,
                       _KXPointF topLeft, _KXPointF cellSize)
{
    KX_REQUIRE(source && destination, kKXErrBadParam);
    const glm::vec2 size(cellSize.x, cellSize.y);
    const glm::vec2 scale(3 / cellSize.x, 7 / cellSize.y);
    const float advance = cellSize.x + cellSize.x / 3;
    const auto glyph = [&](int code, glm::vec2 d) {
        const glm::vec2 p = glm::floor(d);
        if (p.x < 0 || p.y < 0 || p.x >= size.x || p.y >= size.y)
            return 0.0f;
        // Scales the place in the cell down to a glyph column and row. In a 6 by 14 cell, pixel
        // (5, 2) falls on column 2 of row 1, which is bit 5 counted from the top left, so the code
        // is shifted right by 15.
        const glm::ivec2 cell(glm::floor(p * scale));
        const int bit = cell.y * 3 + cell.x;
        if (bit < 0 || bit > 20)
            return 0.0f;
        return float((code >> (20 - bit)) & 1);
    };
    return KXEffectsMapPixels(
        destination, *rect, nullptr,
        [&](glm::ivec2 place, KXPixel pixel) {
            // The pixel's centre, as the kernel sees it.
            const glm::vec2 position(float(place.x) + 0.5f, float(place.y) + 0.5f);
            glm::vec2 head(topLeft.x, topLeft.y);
            for (const int code : codes) {
                pixel += KXPixel(glm::vec3(glyph(code, position - head)), 0);
                head.x += advance;
            }
            pixel.a = 1;
            return pixel;
        },
        source);
}
