/*
 * Prepares trimaps for a matting model and merges its result back. `KXEffectsAutomagicTrimap`
 * copies the mask, has `KXEffectsMarkTrimapBand` overwrite the surroundings of its edges with the
 * unknown value, and lists the tiles that contain it. Once the destination holds a matting result,
 * `KXEffectsApplyMaskToMaskWithTrimap` restores the known pixels around it. `KXEffectsIsMaskEmpty`
 * is an independent test on a mask.
 */
#include "Platform/Effects/KXEffectsMatting.h"

#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXProgress.h"
#include "Platform/Effects/KXEffectsDriver.h"

#include <algorithm>
#include <atomic>

namespace {

constexpr int kTileSize = 512;

bool isMask16(const __KXImage* image)
{
    return image && image->depth() == 16 && image->planes() == 1;
}

} // namespace

bool KXEffectsTrimapIsUnknown(float value)
{
    // The lower bound is compared in double. The float nearest to a third lies slightly above it
    // and so counts as unknown, while the float nearest to two thirds doesn't.
    return double(value) > 1.0 / 3.0 && value < 2.0f / 3.0f;
}

int KXEffectsMarkTrimapBand(const __KXImage* mask, __KXImage* trimap, int reach)
{
    KX_REQUIRE(isMask16(mask) && isMask16(trimap), kKXErrBadParam);
    const _KXRect bounds = mask->bounds();
    KX_REQUIRE(trimap->bounds() == bounds, kKXErrBadParam);
    if (reach <= 0)
        return kKXNoError;
    const int w = bounds.width;
    const int h = bounds.height;
    // Edges are read from the mask while marks go to the trimap. The two must be different images,
    // or fresh marks would count as edges and widen the band.
    const auto at = [&](int x, int y) { return mask->pixel<uint16_t>(bounds.x + x, bounds.y + y)[0]; };
    for (int j = 0; j + 1 < h; ++j)
        for (int i = 0; i + 1 < w; ++i) {
            const uint16_t v = at(i, j);
            if (v == at(i + 1, j) && v == at(i, j + 1) && v == at(i + 1, j + 1))
                continue;
            // With reach 2, the block at (5, 5) marks columns 3 to 6 and rows 3 to 6. Squares of
            // neighbouring blocks overlap harmlessly, as each writes the same value.
            for (int y = std::max(0, j - reach); y < std::min(h, j + reach); ++y)
                std::fill_n(trimap->pixel<uint16_t>(bounds.x + std::max(0, i - reach), bounds.y + y),
                            std::min(w, i + reach) - std::max(0, i - reach), kKXMattingTrimapUnknown);
        }
    return kKXNoError;
}

int KXEffectsAutomagicTrimap(const __KXImage* image, const __KXImage* mask, float unknownSize, __KXImage* trimap, int,
                             __KXProgress* progress, std::vector<_KXRect>& tiles)
{
    tiles.clear();
    KX_REQUIRE(image && isMask16(mask) && isMask16(trimap) && unknownSize >= 0, kKXErrBadParam);
    const _KXRect bounds = mask->bounds();
    KX_REQUIRE(trimap->bounds() == bounds && image->bounds().width == bounds.width
                   && image->bounds().height == bounds.height,
               kKXErrBadParam);
    for (int y = 0; y < bounds.height; ++y)
        std::copy_n(mask->pixel<uint16_t>(bounds.x, bounds.y + y), bounds.width,
                    trimap->pixel<uint16_t>(bounds.x, bounds.y + y));
    // The reach is cut down to whole pixels: a shorter side of 810 with `unknownSize` 0.25 gives
    // 202. The copy above must come first, or it would erase the band.
    KX_TRY(KXEffectsMarkTrimapBand(mask, trimap, int(float(std::min(bounds.width, bounds.height)) * unknownSize)));
    if (KXProgressGetCancel(progress))
        return kKXErrCancelled;
    for (int top = 0; top < bounds.height; top += kTileSize)
        for (int left = 0; left < bounds.width; left += kTileSize) {
            const int right = std::min(bounds.width, left + kTileSize);
            const int bottom = std::min(bounds.height, top + kTileSize);
            bool unknown = false;
            for (int y = top; y < bottom && !unknown; ++y) {
                const uint16_t* row = trimap->pixel<uint16_t>(bounds.x, bounds.y + y);
                unknown = std::find(row + left, row + right, kKXMattingTrimapUnknown) != row + right;
            }
            // Tiles keep their full size at the right and bottom. In a mask 1300 wide the last one
            // starts at 1024 and runs to 1536, so users of the list must clip it.
            if (unknown)
                tiles.push_back({left, top, kTileSize, kTileSize});
        }
    return kKXNoError;
}

int KXEffectsApplyMaskToMaskWithTrimap(const __KXImage* mask, const __KXImage* trimap, __KXImage* destination,
                                       const _KXRect* rect)
{
    KX_REQUIRE(mask && trimap && destination, kKXErrBadParam);
    // The destination is also the third input, which is how its own pixels survive in the band.
    return KXEffectsMapPixels(
        destination, *rect, nullptr,
        [](KXPixel known, KXPixel band, KXPixel result) { return KXEffectsTrimapIsUnknown(band.r) ? result : known; },
        mask, trimap, destination);
}

int KXEffectsIsMaskEmpty(const __KXImage* mask, _KXRect rect, float threshold, bool& empty)
{
    KX_REQUIRE(mask, kKXErrBadParam);
    rect = KXRectIntersect(rect, mask->bounds());
    std::atomic<bool> any = false;
    std::vector<KXPixel> row(size_t(std::max(rect.width, 0)));
    const KXEffectsInput input(mask);
    // Stops after the first row with a hit. A rectangle that misses the mask runs no rows and
    // counts as empty.
    for (int y = rect.y; y < rect.y + rect.height && !any; ++y) {
        input.readRow(rect.x, y, row);
        any = std::any_of(row.begin(), row.end(), [&](const KXPixel& pixel) { return pixel.r > threshold; });
    }
    empty = !any;
    return kKXNoError;
}
