#pragma once

#include "Platform/Core/KXGeometry.h"

#include <vector>

struct __KXImage;

/// One tile of an enlargement: its grid cell grown by the tile overlap on every side, and its image, of which the
/// record holds one reference. Moving a record hands the reference over.
struct KXCoreMLResizeTile {
    _KXRect rect {};
    __KXImage* image = nullptr;

    KXCoreMLResizeTile() = default;
    KXCoreMLResizeTile(_KXRect rect, __KXImage* image);
    KXCoreMLResizeTile(KXCoreMLResizeTile&& other) noexcept;
    KXCoreMLResizeTile& operator=(KXCoreMLResizeTile&& other) noexcept;
    KXCoreMLResizeTile(const KXCoreMLResizeTile&) = delete;
    KXCoreMLResizeTile& operator=(const KXCoreMLResizeTile&) = delete;
    ~KXCoreMLResizeTile();
};

/// Enlarges an image tile by tile. Overlapping tiles are blended with masks whose weight falls from full inside a
/// tile to zero at its edges.
class KXCoreMLResize {
public:
    /// The blend mask of the largest tile: built by the builder of its depth, 8 or 16, for a feather width above 0,
    /// else filled with 255. Other depths give kKXErrSizeMismatch.
    static int fillTileBlendMask(__KXImage* mask, float featherWidth);

private:
    friend class KXCoreMLResizeTest;

    /// Fill every pixel of a single-channel mask with its blend weight. The caller checks the depth and that the
    /// feather width is above 0.
    static int createTileBlendMask8(__KXImage* mask, float featherWidth);
    static int createTileBlendMask16(__KXImage* mask, float featherWidth);

    std::vector<KXCoreMLResizeTile> mTiles;
};
