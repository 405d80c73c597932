#include "Common/KXCoreML/Features/KXCoreMLResize.h"

#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXImageAccess.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

KXCoreMLResizeTile::KXCoreMLResizeTile(_KXRect rect, __KXImage* image)
    : rect(rect)
    , image(image ? KXImageRetain(image) : nullptr)
{
}

KXCoreMLResizeTile::KXCoreMLResizeTile(KXCoreMLResizeTile&& other) noexcept
    : rect(other.rect)
    , image(std::exchange(other.image, nullptr))
{
}

KXCoreMLResizeTile& KXCoreMLResizeTile::operator=(KXCoreMLResizeTile&& other) noexcept
{
    if (this != &other) {
        if (image)
            KXImageRelease(image);
        rect = other.rect;
        image = std::exchange(other.image, nullptr);
    }
    return *this;
}

KXCoreMLResizeTile::~KXCoreMLResizeTile()
{
    if (image)
        KXImageRelease(image);
}

namespace {

/// The weight rises with the square of the distance inside the cosine, more slowly near the edge than a plain
/// raised cosine.
template <class Sample>
void fillBlendMask(__KXImage* mask, float featherWidth, float scale)
{
    const _KXRect bounds = KXImageGetBounds(mask);
    const int32_t x0 = bounds.x;
    const int32_t y0 = bounds.y;
    const int32_t w = bounds.width;
    const int32_t h = bounds.height;
    KXImageAccess access(mask);
    for (int32_t r = 0; r < h; ++r) {
        Sample* row = access.WriteRow<Sample>(y0 + r, x0, w);
        for (int32_t c = 0; c < w; ++c) {
            const float d = std::min({float(c - x0), float(x0 + w - c), float(r - y0), float(y0 + h - r)});
            const float t = std::clamp(d / featherWidth, 0.0f, 1.0f);
            const float weight = (1.0f - std::cos(3.1415927f * (t * t))) * 0.5f * scale;
            row[c] = Sample(weight);
        }
    }
}

} // namespace

int KXCoreMLResize::createTileBlendMask8(__KXImage* mask, float featherWidth)
{
    fillBlendMask<uint8_t>(mask, featherWidth, 255.0f);
    return kKXNoError;
}

int KXCoreMLResize::createTileBlendMask16(__KXImage* mask, float featherWidth)
{
    fillBlendMask<uint16_t>(mask, featherWidth, 65535.0f);
    return kKXNoError;
}

int KXCoreMLResize::fillTileBlendMask(__KXImage* mask, float featherWidth)
{
    KX_REQUIRE(mask, kKXErrBadParam);
    const int depth = KXImageGetDepth(mask);
    KX_REQUIRE(depth == 8 || depth == 16, kKXErrSizeMismatch);
    if (featherWidth > 0)
        return depth == 8 ? createTileBlendMask8(mask, featherWidth) : createTileBlendMask16(mask, featherWidth);
    const _KXRect bounds = KXImageGetBounds(mask);
    KXImageAccess access(mask);
    for (int32_t y = bounds.y; y < bounds.bottom(); ++y) {
        if (depth == 8)
            std::memset(access.WriteRow<uint8_t>(y, bounds.x, bounds.width), 255, size_t(bounds.width));
        else
            std::fill_n(access.WriteRow<uint16_t>(y, bounds.x, bounds.width), bounds.width, uint16_t(255));
    }
    return kKXNoError;
}
