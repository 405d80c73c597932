/*
 * Checks a mask of 16-bit segment values: looking up a value by its point, keeping the old map
 * when an initialization fails, and storing the map as a compressed record and reading it back.
 * The lookups use a map whose values encode their own position, so a value from the wrong pixel
 * shows.
 */
#include "Common/KXCoreImage/Masks/KXAIQuickMask.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Foundation/CFData.h"
#include "Tests/Support/TestSupport.h"

namespace {

/// A segment map away from the origin: each pixel's value tells its place.
KXImagePtr segmentImage(_KXRect bounds)
{
    KXImagePtr image = KXImageMake(bounds, 16, 1);
    // The row, counted from 1, goes into the high byte and the column into the low one. No pixel
    // is 0, and the values stay distinct up to 256 columns and 255 rows.
    for (int y = 0; y < bounds.height; ++y)
        for (int x = 0; x < bounds.width; ++x)
            image->pixel<uint16_t>(bounds.x + x, bounds.y + y)[0] = uint16_t((y + 1) << 8 | x);
    return image;
}

} // namespace

TEST(AIQuickMask, PixelsAreFoundThroughTheBoundsOrigin)
{
    const _KXRect bounds {7, -4, 9, 5};
    const KXImagePtr image = segmentImage(bounds);
    const auto mask = KXMakeShared<KXAIQuickMask>();
    ASSERT_OK(mask->initialize(image));
    EXPECT_EQ(mask->bounds(), bounds);
    uint16_t value = 0;
    ASSERT_TRUE(mask->valueAtPoint({7, -4}, value));
    EXPECT_EQ(value, 0x0100);
    // This is the last pixel, 8 columns and 4 rows from the origin, hence 5 in the high byte and 8
    // in the low one.
    ASSERT_TRUE(mask->valueAtPoint({15, 0}, value));
    EXPECT_EQ(value, 5 << 8 | 8);
    value = 77;
    // The points lie just past the right, left, bottom and top edges. A miss must leave `value`
    // alone, which the 77 shows.
    for (const _KXPoint outside : {_KXPoint {16, 0}, _KXPoint {6, 0}, _KXPoint {7, 1}, _KXPoint {7, -5}}) {
        EXPECT_FALSE(mask->valueAtPoint(outside, value)) << outside.x << ", " << outside.y;
        EXPECT_EQ(value, 77);
    }
    // A failed initialization keeps the map.
    const KXImagePtr wrong = KXImageMake({0, 0, 2, 2}, 8, 1);
    EXPECT_EQ(mask->initialize(wrong), kKXErrBadFormat);
    EXPECT_EQ(mask->bounds(), bounds);
}

TEST(AIQuickMask, TheStoredRecordGivesTheSameMapBack)
{
    const auto mask = KXMakeShared<KXAIQuickMask>();
    const KXImagePtr image = segmentImage({0, 0, 31, 17});
    ASSERT_OK(mask->initialize(image));
    CFDataPtr record;
    ASSERT_OK(mask->createCompressedData(record.outRef()));
    const auto back = KXMakeShared<KXAIQuickMask>();
    ASSERT_OK(back->initializeFromCompressedData(record));
    EXPECT_EQ(back->bounds(), (_KXRect {0, 0, 31, 17}));
    EXPECT_TRUE(back->isEqual(mask.get()));
    EXPECT_FALSE(back->isEqual(nullptr));

    // A record that doesn't decompress leaves the mask as it was.
    const CFDataPtr cut = __CFData::make(CFDataGetBytePtr(record), CFDataGetLength(record) - 3);
    EXPECT_NE(back->initializeFromCompressedData(cut), kKXNoError);
    EXPECT_TRUE(back->isEqual(mask.get()));

    // A copy shares the map; an empty one over a rectangle holds zeros.
    KXAIQuickMask* raw = nullptr;
    ASSERT_OK(mask->createCopy(raw));
    const auto copy = KXAdopt(raw);
    // The same data object is expected, not just equal bytes.
    EXPECT_EQ(copy->data(), mask->data());
    const auto empty = KXMakeShared<KXAIQuickMask>();
    ASSERT_OK(empty->initializeFromRect({2, 3, 4, 5}));
    uint16_t value = 9;
    // The last pixel of the rectangle, at 2 + 4 - 1 and 3 + 5 - 1.
    ASSERT_TRUE(empty->valueAtPoint({5, 7}, value));
    EXPECT_EQ(value, 0);
    // 4 x 5 pixels of 2 bytes, without padding.
    EXPECT_EQ(CFDataGetLength(empty->data()), 40);
}
