#include "Common/StructureShift/KXStructureShiftPipeline.h"
#include "Platform/Core/KXImageAccess.h"
#include "Tests/Support/TestPictures.h"

#include <random>

namespace {

/// A texture that repeats every 12 pixels across, and whose rows all differ, with a magenta blot where asked. Only
/// shifts by whole periods along a row match exactly, which leaves the search no ties between rows.
KXImagePtr texture(int width, int height, int depth, _KXRect blot = {})
{
    std::mt19937 random(9);
    std::uniform_real_distribution<float> value(0.1f, 0.9f);
    std::vector<_KXVec4F> tile(size_t(12 * height));
    for (auto& c : tile)
        c = {value(random), value(random), value(random), 1};
    KXImagePtr image = KXImageMake({0, 0, width, height}, depth, 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            KXImageSetPixel(image, x, y,
                            KXPointInRect({x, y}, blot) ? _KXVec4F {1, 0, 1, 1} : tile[size_t(y * 12 + x % 12)]);
    return image;
}

KXImagePtr maskOf(int width, int height, _KXRect hole)
{
    __KXImage* out = nullptr;
    EXPECT_OK(KXImageCreateWithParams2({0, 0, width, height}, 8, 1, kKXColorSpaceTypeGray, 0, kKXImageDataSourceMemory,
                                       &out));
    KXImagePtr mask = KXImagePtr::adopt(out);
    KXImageFillRect(mask, hole, {1, 1, 1, 1});
    return mask;
}

} // namespace

TEST(StructureShiftInpaint, RestoresABlotOnAPeriodicTexture)
{
    struct Case {
        int width, height, depth;
        _KXRect blot;
    };
    // The second picture's processing bounds are larger than the working resolution, so the labels are found on a
    // reduced copy and refined at full size.
    for (const Case& c : {Case {160, 120, 8, {60, 40, 30, 25}}, Case {160, 120, 16, {60, 40, 30, 25}},
                          Case {1500, 1000, 8, {600, 400, 400, 300}}}) {
        const KXImagePtr clean = texture(c.width, c.height, c.depth);
        const KXImagePtr damaged = texture(c.width, c.height, c.depth, c.blot);
        const KXImagePtr mask = maskOf(c.width, c.height, c.blot);
        KXImagePtr result;
        ASSERT_OK(KXStructureShiftInpaint(damaged, damaged, mask, damaged->bounds(), {}, nullptr, result));
        EXPECT_TRUE(picturesMatch(result, clean, 1.5f / (c.depth == 8 ? 255 : 65535), 0.0f))
            << c.width << " " << c.depth;
        for (int y = 0; y < c.height; y += 7)
            for (int x = 0; x < c.width; x += 5)
                if (!KXPointInRect({x, y}, c.blot))
                    ASSERT_EQ(std::memcmp(result->pixel(x, y), damaged->pixel(x, y), size_t(result->colBytes())), 0);
    }
}

TEST(StructureShiftInpaint, TwoRunsGiveTheSameResult)
{
    const KXImagePtr damaged = texture(200, 150, 16, {70, 50, 45, 40});
    const KXImagePtr mask = maskOf(200, 150, {70, 50, 45, 40});
    KXImagePtr first, second;
    ASSERT_OK(KXStructureShiftInpaint(damaged, damaged, mask, damaged->bounds(), {}, nullptr, first));
    ASSERT_OK(KXStructureShiftInpaint(damaged, damaged, mask, damaged->bounds(), {}, nullptr, second));
    EXPECT_EQ(maxDifference(first, second), 0.0f);
}
