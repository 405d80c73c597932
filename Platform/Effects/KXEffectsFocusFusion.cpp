/*
 * Merges a focus stack in two steps: one chooses the map with the strongest focus value at each
 * pixel, the other copies pixels from the sources so chosen. KXEffectsFocusFusionSelect writes the
 * winning index as a grey level, index / count. KXEffectsFocusFusionComposite reads such levels
 * back through FocusFusionLabel, so both need the same number of images in the same order. Both
 * work out the size of the top-left quadrant from the layout and level in the same way.
 */
#include "Platform/Effects/KXEffectsFocusFusion.h"

#include "Platform/Effects/KXEffectsDriver.h"

#include <array>
#include <cmath>
#include <vector>

namespace {
#include "Platform/Effects/KXEffectsFocusFusion.glsl"
} // namespace

int KXEffectsFocusFusionSelect(std::span<const __KXImage* const> maps, __KXImage* destination, const _KXRect* rect,
                               __KXProgress* progress, float simplify, int level, float contrast)
{
    KX_REQUIRE(destination && !maps.empty(), kKXErrBadParam);
    const _KXRect bounds = KXImageGetBounds(destination);
    const int count = int(maps.size());
    std::vector<KXEffectsInput> inputs;
    for (const __KXImage* map : maps)
        inputs.push_back(KXEffectsInput::clampedToEdge(map));
    // Simplify is a threshold on the focus value in the destination's own units (0..255, 0..65535 or 0..1); the
    // values here are normalised, so the threshold is scaled into 0..1.
    const int depth = KXImageGetDepth(destination);
    // Also tells the integer depths from float further down, where a unit above 1 means the result
    // must be truncated.
    const float unit = depth == 8 ? 255.0f : depth == 16 ? 65535.0f : 1.0f;
    // The kernel's layout: the quadrants of the level over the first map. In the top-left one a map's value counts
    // only where its luma varies by contrast x 0.07 or more over the 5 x 5 window, whose reads stop at the edges.
    const _KXRect layout = KXImageGetBounds(maps.front());
    // Each level halves the size: a 1000 x 800 layout at level 3 gives 250 x 200, and quadrants of
    // 125 x 100. Fractions are cut off.
    const glm::ivec2 levelSize(glm::vec2(layout.width, layout.height) / std::exp2(float(level - 1)));
    const glm::ivec2 halfSize(glm::vec2(levelSize) * 0.5f);
    const float lowestContrast = contrast * 0.07f;
    const auto localContrast = [&](const KXEffectsInput& input, int x, int y) {
        // Both limits start outside the normalised range, so the first sample replaces them.
        float lowest = 1000.0f;
        float highest = -1.0f;
        for (int row = 0; row < 5; ++row)
            for (int col = 0; col < 5; ++col) {
                const KXPixel p = input.texel(x + row - 2, y + col - 2);
                const float luma = 0.299f * p.r + 0.587f * p.g + 0.114f * p.b;
                lowest = std::min(lowest, luma);
                highest = std::max(highest, luma);
            }
        return highest - lowest;
    };
    return KXEffectsRunBands(destination, *rect, progress, [&](_KXRect band) {
        // The row buffer belongs to one band, so bands running on different threads don't share
        // it.
        return [&, row = std::vector<KXPixel>(band.width)](std::span<KXPixel> pixels, int x0, int y) mutable {
            // Starting below 0 lets an activity of 0 still win, so where all maps are suppressed
            // the first one is chosen.
            std::vector<float> best(pixels.size(), -1.0f);
            std::vector<int> index(pixels.size(), -1);
            for (int k = 0; k < count; ++k) {
                inputs[k].readRow(x0, y, std::span(row).first(pixels.size()));
                for (size_t i = 0; i < pixels.size(); ++i) {
                    const int x = x0 + int(i) - bounds.x;
                    const int v = y - bounds.y;
                    const bool left = x < bounds.width / 2.0f;
                    const bool top = v < bounds.height / 2.0f;
                    // The quadrants here are those of the destination's bounds, not of the level.
                    // At depth 8 a simplify of 100 asks for 4/255 at the top left, 1/255 at the
                    // bottom right and 2/255 in the other two.
                    const float threshold = simplify * (left && top ? 0.04f : !left && !top ? 0.01f : 0.02f) / unit;
                    float activity = (row[i].r + row[i].g + row[i].b) / 3;
                    const int column = x0 + int(i);
                    const bool inLL = column - layout.x < halfSize.x && y - layout.y < halfSize.y;
                    // The cheap tests come first, because localContrast reads 25 texels for each
                    // pixel and map.
                    if (inLL && lowestContrast > 0 && localContrast(inputs[k], column, y) < lowestContrast)
                        activity = 0;
                    if (activity < threshold)
                        activity = 0;
                    // The strict comparison keeps the earlier map on a tie.
                    if (activity > best[i]) {
                        best[i] = activity;
                        index[i] = k;
                    }
                }
            }
            // The level is truncated to a whole sample in the integer depths.
            for (size_t i = 0; i < pixels.size(); ++i) {
                // The index stays -1 if no activity compared greater, as with NaN, and then the
                // level is 0, the same as for the first map.
                const float level = index[i] >= 0 ? float(index[i]) / float(count) : 0.0f;
                // With 4 maps at depth 8, index 2 gives 0.5 x 255 = 127.5, stored as 127/255.
                pixels[i] = KXPixel(glm::vec3(unit > 1 ? std::trunc(level * unit) / unit : level), 1.0f);
            }
        };
    });
}

int KXEffectsFocusFusionComposite(const __KXImage* segments, std::span<const __KXImage* const> sources,
                                  __KXImage* destination, const _KXRect* rect, __KXProgress* progress, _KXRect layout,
                                  int level, float neighbourWeight, bool showSegments)
{
    KX_REQUIRE(segments && destination && !sources.empty(), kKXErrBadParam);
    constexpr int kMaxSources = 14;
    const int count = int(sources.size());
    const KXEffectsInput labels(segments);
    std::vector<KXEffectsInput> inputs(sources.begin(), sources.end());
    const glm::ivec2 levelSize(glm::vec2(layout.width, layout.height) / std::exp2(float(level - 1)));
    const glm::ivec2 halfSize(glm::vec2(levelSize) * 0.5f);
    // Takes a place relative to the layout and answers -1 past its right or bottom edge, which
    // vote then ignores.
    const auto labelAt = [&](glm::ivec2 place) {
        if (place.x >= layout.width || place.y >= layout.height)
            return -1;
        return FocusFusionLabel(labels.texel(layout.x + place.x, layout.y + place.y).r, count);
    };
    return KXEffectsMapPixels(destination, *rect, progress, [&](glm::ivec2 position) {
        const glm::ivec2 p = position - glm::ivec2(layout.x, layout.y);
        const bool inLL = p.x < halfSize.x && p.y < halfSize.y;
        int winner = labelAt(p);
        if (inLL) {
            // In the top-left quadrant the pixel's own label has weight 1, and the labels at the
            // same place in the other three quadrants add neighbourWeight each. At 0.5, three that
            // agree reach 1.5 and overrule it. Elsewhere the pixel's own label decides alone.
            std::array<float, kMaxSources> leaderboard {};
            const auto vote = [&](int label, float weight) {
                // Keeps -1 and labels past the array from being used as an index.
                if (label >= 0 && label < kMaxSources)
                    leaderboard[label] += weight;
            };
            vote(winner, 1);
            vote(labelAt(p + glm::ivec2(0, halfSize.y)), neighbourWeight);
            vote(labelAt(p + glm::ivec2(halfSize.x, 0)), neighbourWeight);
            vote(labelAt(p + halfSize), neighbourWeight);
            float bestFitCount = 0;
            for (int i = 0; i < kMaxSources; ++i)
                if (leaderboard[i] > bestFitCount) {
                    bestFitCount = leaderboard[i];
                    winner = i;
                }
        }
        // Guards the index into inputs; a pixel without a valid winner becomes transparent black.
        const bool known = winner >= 0 && winner < count;
        if (showSegments)
            return inLL ? KXPixel(glm::vec3(known ? float(winner) / float(count) : 0.0f), 1.0f) : KXPixel(0.5f);
        // Sources are read in image coordinates, unlike the labels, which count from the layout's
        // corner.
        return known ? inputs[winner].texel(position.x, position.y) : KXPixel(0.0f);
    });
}
