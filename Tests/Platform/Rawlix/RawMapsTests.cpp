// The half-size maps that local tone work reads, and the highlight-recovery map.

#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Rawlix/KXRawHRMap.h"
#include "Platform/Rawlix/KXRawMaps.h"
#include "Tests/Support/TestSupport.h"

namespace {

// Builds KXRawMaps from small scenes given as colour functions and checks the maps against values
// worked out again from those functions or from the unscaled proxy. measure() feeds a scene row by
// row to KXRawMaps::create; the tests then read the brightness proxy, its turned and scaled
// copies, or the highlight map, which measure() requests only when told to.
constexpr _KXSize kSize {48, 32};

/// A picture whose colour changes along both axes, so that every orientation moves it somewhere else.
KXRawVec3 gradientAt(int x, int y)
{
    return {0.1f + 0.8f * float(x) / kSize.width, 0.05f + 0.3f * float(y) / kSize.height, 0.6f};
}

std::shared_ptr<const KXRawMaps> measure(_KXSize size, const std::function<KXRawVec3(int, int)>& colorAt,
                                         KXRawVec3 multipliers = {1, 1, 1}, bool withHRMap = false)
{
    std::shared_ptr<const KXRawMaps> maps;
    // A non-fatal check, as GoogleTest's fatal assertions need a function that returns void; after
    // a failure the caller may get a null pointer.
    EXPECT_OK(KXRawMaps::create(
        size,
        [&](int y, std::span<KXRawVec3> colors) {
            for (int x = 0; x < int(colors.size()); ++x)
                colors[x] = colorAt(x, y);
        },
        multipliers, withHRMap, nullptr, maps));
    return maps;
}

} // namespace

TEST(RawMaps, TheProxyIsTheMeanOfTheBalancedChannelsEachClippedAtFullScale)
{
    // Red reaches full scale at column 24, where 0.1 + 0.8 * 24 / 48 is 0.5, so the columns to its
    // right clip; blue stays at 0.9. Clipping the mean instead of the channels would give other
    // values there.
    const KXRawVec3 multipliers {2, 1, 1.5f};
    const std::shared_ptr<const KXRawMaps> maps = measure(kSize, gradientAt, multipliers);
    ASSERT_TRUE(maps);
    ASSERT_EQ(maps->proxy().area(), (_KXRect {0, 0, kSize.width, kSize.height}));
    for (int y = 0; y < kSize.height; ++y) {
        for (int x = 0; x < kSize.width; ++x) {
            const KXRawVec3 color = gradientAt(x, y);
            double sum = 0;
            for (int c = 0; c < 3; ++c)
                sum += std::min(1.0f, color[c] * multipliers[c]);
            // At the first pixel the balanced channels are 0.2, 0.05 and 0.9, whose mean of 0.3833
            // is about 25122 in 16 bits.
            EXPECT_NEAR(*maps->proxy().at(x, y), sum / 3 * 65535, 1.01) << x << ", " << y;
        }
    }
    EXPECT_FALSE(maps->hrMap()) << "not asked for";
}

TEST(RawMaps, OrientedMapsMoveEveryValueWhereAnOrientedImageMovesItsPixel)
{
    const std::shared_ptr<const KXRawMaps> maps = measure(kSize, gradientAt);
    const KXImagePtr image = KXImageMake({0, 0, kSize.width, kSize.height}, 16, 1);
    for (int y = 0; y < kSize.height; ++y)
        std::copy_n(maps->proxy().at(0, y), kSize.width, image->row<uint16_t>(y));
    for (int orientation = 1; orientation <= 8; ++orientation) {
        const std::shared_ptr<const KXRawMaps> oriented = maps->createOriented(KXMetaDataOrientation(orientation));
        KXImagePtr expected;
        ASSERT_OK(KXImageCreateOrientedImage(image, KXMetaDataOrientation(orientation), expected.out()));
        // Orientations 5 to 8 swap the axes, so 48 by 32 becomes 32 by 48. Comparing the sizes
        // first keeps the loops below inside both maps.
        ASSERT_EQ(oriented->proxy().width(), expected->width()) << orientation;
        ASSERT_EQ(oriented->proxy().height(), expected->height()) << orientation;
        // Counting the mismatches gives one failure for a wrong orientation instead of up to 1536.
        int wrong = 0;
        for (int y = 0; y < expected->height(); ++y) {
            const uint16_t* row = expected->row<uint16_t>(expected->bounds().y + y);
            for (int x = 0; x < expected->width(); ++x)
                wrong += *oriented->proxy().at(x, y) != row[x];
        }
        EXPECT_EQ(wrong, 0) << "orientation " << orientation;
    }
}

TEST(RawMaps, AScaledMapAveragesTheBlocksThatItShrinks)
{
    const std::shared_ptr<const KXRawMaps> maps = measure(kSize, gradientAt);
    const std::shared_ptr<const KXRawMaps> scaled = maps->createScaled({kSize.width / 4, kSize.height / 4});
    ASSERT_EQ(scaled->proxy().width(), kSize.width / 4);
    for (int y = 0; y < kSize.height / 4; ++y) {
        for (int x = 0; x < kSize.width / 4; ++x) {
            double sum = 0;
            for (int dy = 0; dy < 4; ++dy) {
                for (int dx = 0; dx < 4; ++dx)
                    sum += *maps->proxy().at(4 * x + dx, 4 * y + dy);
            }
            // 48 and 32 both divide by 4, so the blocks are whole; rounding their mean to a code
            // moves it by at most 0.5.
            EXPECT_NEAR(*scaled->proxy().at(x, y), sum / 16, 0.51) << x << ", " << y;
        }
    }
}

TEST(RawMaps, TheHighlightMapGivesAClippedAreaTheColourOfTheBrightLightAroundIt)
{
    // A warm light whose middle clipped every channel, on a dim blue wall.
    const KXRawVec3 warm {0.9f, 0.6f, 0.3f};
    const auto scene = [&](int x, int y) -> KXRawVec3 {
        const float distance = std::hypot(float(x - 32), float(y - 32));
        if (distance < 10)
            return {1, 1, 1};
        if (distance < 24)
            return warm;
        return {0.05f, 0.08f, 0.2f};
    };
    const std::shared_ptr<const KXRawMaps> maps = measure({64, 64}, scene, {1, 1, 1}, true);
    ASSERT_TRUE(maps && maps->hrMap());
    // The centre lies inside the clipped disc. The warm ring with its red raised to full scale is
    // 1, 0.667, 0.333; the wall, whose blue is four times its red, must not pull these ratios
    // away.
    const KXRawVec3 guess = maps->hrMap()->lookup2(0.5f, 0.5f);
    EXPECT_NEAR(guess[0], 1, 0.02) << "the largest channel at full scale";
    EXPECT_NEAR(guess[1] / guess[0], warm[1] / warm[0], 0.05);
    EXPECT_NEAR(guess[2] / guess[0], warm[2] / warm[0], 0.05);

    // Without any evidence, every cell is the neutral.
    KXRawPlaneOf<KXRawHRMap::Evidence> nothing({0, 0, 3, 2});
    std::fill_n(nothing.data(), nothing.size(), KXRawHRMap::Evidence {});
    const KXRawHRMap neutral = KXRawHRMap::fromEvidence(nothing, {0.5f, 1, 0.7f});
    // Ratios to green are compared, so the scale of a cell does not matter.
    for (const float u : {0.0f, 0.4f, 1.0f}) {
        const KXRawVec3 cell = neutral.lookup2(u, 0.5f);
        EXPECT_NEAR(cell[0] / cell[1], 0.5f, 1e-4);
        EXPECT_NEAR(cell[2] / cell[1], 0.7f, 1e-4);
    }
}
