#pragma once

#include "Platform/Core/KXGeometry.h"

#include <cstddef>
#include <memory>

/// One channel of a rectangle, addressed in the picture's coordinates. A new plane's samples are not initialised.
template <class Sample>
class KXRawPlaneOf {
public:
    KXRawPlaneOf() = default;
    explicit KXRawPlaneOf(_KXRect area)
        : mArea(area)
        , mSamples(std::make_unique_for_overwrite<Sample[]>(size()))
    {
    }

    _KXRect area() const { return mArea; }
    int width() const { return mArea.width; }
    int height() const { return mArea.height; }
    size_t size() const { return size_t(mArea.width) * size_t(mArea.height); }
    /// From one row to the next, in samples.
    ptrdiff_t stride() const { return mArea.width; }

    Sample* data() { return mSamples.get(); }
    const Sample* data() const { return mSamples.get(); }
    Sample* at(int x, int y) { return data() + (y - mArea.y) * stride() + (x - mArea.x); }
    const Sample* at(int x, int y) const { return data() + (y - mArea.y) * stride() + (x - mArea.x); }

    /// The sample nearest to a place that may lie outside.
    const Sample& nearest(int x, int y) const
    {
        return *at(std::clamp(x, mArea.x, mArea.right() - 1), std::clamp(y, mArea.y, mArea.bottom() - 1));
    }

private:
    _KXRect mArea;
    std::unique_ptr<Sample[]> mSamples;
};

using KXRawPlane = KXRawPlaneOf<float>;
using KXRawPlane16 = KXRawPlaneOf<uint16_t>;

/// Cuts an area into blocks whose working buffers stay in the processor's cache, row by row.
inline std::vector<_KXRect> KXRawCutIntoBlocks(_KXRect area, _KXSize block = {384, 64})
{
    std::vector<_KXRect> blocks;
    for (int y = area.y; y < area.bottom(); y += block.height) {
        for (int x = area.x; x < area.right(); x += block.width)
            blocks.push_back(KXRectIntersect({x, y, block.width, block.height}, area));
    }
    return blocks;
}
