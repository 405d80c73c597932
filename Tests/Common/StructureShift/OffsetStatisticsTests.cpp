#include "Common/StructureShift/KXStructureShiftOffsetStatistics.h"
#include "Platform/Core/KXImage.h"
#include "Tests/Support/TestSupport.h"

#include <algorithm>
#include <functional>
#include <optional>

namespace {

KXImagePtr image(int width, int height, int depth, int planes)
{
    __KXImage* out = nullptr;
    EXPECT_OK(KXImageCreateWithParams2({0, 0, width, height}, depth, planes, kKXColorSpaceTypeGray, 0,
                                       kKXImageDataSourceMemory, &out));
    return KXImagePtr::adopt(out);
}

/// A field whose pixel (x, y) matches at the offset that `offset` gives, or has no match for nullopt.
KXImagePtr field(int width, int height, const std::function<std::optional<_KXPoint>(int, int)>& offset)
{
    KXImagePtr nnf = image(width, height, 16, 2);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (const auto d = offset(x, y)) {
                nnf->pixel<uint16_t>(x, y)[0] = uint16_t(d->x + 32768);
                nnf->pixel<uint16_t>(x, y)[1] = uint16_t(d->y + 32768);
            }
    return nnf;
}

} // namespace

TEST(StructureShiftOffsetStatistics, FindsTheDominantOffsetsStrongestFirst)
{
    // Two thirds of the rows match 6 to the right, the rest 7 down; the hole's own pixels and matches that would
    // leave the field don't count.
    const KXImagePtr nnf = field(40, 30, [](int, int y) { return y % 3 ? _KXPoint {6, 0} : _KXPoint {0, 7}; });
    const KXImagePtr mask = image(40, 30, 8, 1);
    for (int y = 10; y < 20; ++y)
        for (int x = 10; x < 20; ++x)
            *mask->pixel(x, y) = 255;
    KXStructureShiftOffsetStatistics stats;
    ASSERT_OK(KXStructureShiftComputeOffsetStatistics(nnf, mask, 8, 4, 1.4142135f, 4, 60, stats));
    EXPECT_EQ(stats.minDx, -39);
    EXPECT_EQ(stats.height, 59);
    ASSERT_EQ(stats.offsets.size(), 2u);
    EXPECT_EQ(std::make_pair(stats.offsets[0].dx, stats.offsets[0].dy), std::make_pair(6, 0));
    EXPECT_EQ(std::make_pair(stats.offsets[1].dx, stats.offsets[1].dy), std::make_pair(0, 7));
    EXPECT_EQ(stats.offsets[1].index, 1);
    // Known pixels with a match inside: rows y % 3 != 0 with x < 34, the other rows with y < 23.
    int right = 0, down = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            const bool known = !(x >= 10 && x < 20 && y >= 10 && y < 20);
            right += known && y % 3 != 0 && x < 34;
            down += known && y % 3 == 0 && y < 23;
        }
    const auto bin
        = [&](int dx, int dy) { return size_t(dy - stats.minDy) * size_t(stats.width) + size_t(dx - stats.minDx); };
    EXPECT_EQ(stats.histogram[bin(6, 0)], float(right));
    EXPECT_EQ(stats.histogram[bin(0, 7)], float(down));
    EXPECT_FLOAT_EQ(stats.offsets[0].weight, stats.smoothed[bin(6, 0)]);

    ASSERT_OK(KXStructureShiftComputeOffsetStatistics(nnf, mask, 8, 0, 1.0f, 4, 1, stats));
    ASSERT_EQ(stats.offsets.size(), 1u);
    EXPECT_EQ(stats.offsets[0].index, 0);
    EXPECT_EQ(stats.smoothed, stats.histogram) << "radius 0 leaves the counts as they are";
}

TEST(StructureShiftOffsetStatistics, EqualPeaksWithinTheSpacingKeepTheOneThatSortsFirst)
{
    // Equal counts at (5, 2) and (5, -2): 4 apart, so with spacing 4 only (5, -2) stays; with spacing 3 both.
    const KXImagePtr nnf = field(30, 30, [](int x, int y) -> std::optional<_KXPoint> {
        if (y < 5 || y >= 25 || x >= 20)
            return std::nullopt;
        return x % 2 ? _KXPoint {5, 2} : _KXPoint {5, -2};
    });
    const KXImagePtr mask = image(30, 30, 16, 1);
    KXStructureShiftOffsetStatistics stats;
    ASSERT_OK(KXStructureShiftComputeOffsetStatistics(nnf, mask, 8, 0, 1.0f, 4, 60, stats));
    ASSERT_EQ(stats.offsets.size(), 1u);
    EXPECT_EQ(stats.offsets[0].dy, -2);
    ASSERT_OK(KXStructureShiftComputeOffsetStatistics(nnf, mask, 8, 0, 1.0f, 3, 60, stats));
    EXPECT_EQ(stats.offsets.size(), 2u);
}

TEST(StructureShiftOffsetStatistics, APeakThatNoHolePixelCanTakeIsPassedOver)
{
    // More pixels match 25 to the left than 6 to the right. For the hole in columns 15 to 24, 25 to the left lies
    // outside the field from every hole pixel, so with room for one offset the hole gets (6, 0); without a hole, or
    // with room for both, the choice is the ranking's. Chosen by rank alone, a repeating texture's hole gets only such
    // shifts and is left to the blend, flat grey where the texture should be: StructureShiftInpaint's
    // AHoleAgainstTheEdgeOfARepeatingTextureIsFilledFromItsRepeats and FillsHolesAcrossSeveralPeriodsWithTheTexture
    // fail then.
    const KXImagePtr nnf = field(40, 30, [](int x, int) { return x < 10 ? _KXPoint {6, 0} : _KXPoint {-25, 0}; });
    const KXImagePtr mask = image(40, 30, 8, 1);
    KXStructureShiftOffsetStatistics stats;
    ASSERT_OK(KXStructureShiftComputeOffsetStatistics(nnf, mask, 8, 0, 1.0f, 4, 1, stats));
    ASSERT_EQ(stats.offsets.size(), 1u);
    EXPECT_EQ(stats.offsets[0].dx, -25) << "without a hole";
    for (int y = 5; y < 25; ++y)
        for (int x = 15; x < 25; ++x)
            *mask->pixel(x, y) = 255;
    ASSERT_OK(KXStructureShiftComputeOffsetStatistics(nnf, mask, 8, 0, 1.0f, 4, 1, stats));
    ASSERT_EQ(stats.offsets.size(), 1u);
    EXPECT_EQ(std::make_pair(stats.offsets[0].dx, stats.offsets[0].index), std::make_pair(6, 0));
    ASSERT_OK(KXStructureShiftComputeOffsetStatistics(nnf, mask, 8, 0, 1.0f, 4, 60, stats));
    EXPECT_EQ(stats.offsets.size(), 2u) << "with room for both, both are kept";
}

TEST(StructureShiftOffsetStatistics, NoUsableMatchGivesNoOffsetsAndBadInputIsRefused)
{
    const KXImagePtr empty = field(12, 9, [](int, int) { return std::nullopt; });
    const KXImagePtr mask = image(12, 9, 8, 1);
    KXStructureShiftOffsetStatistics stats;
    ASSERT_OK(KXStructureShiftComputeOffsetStatistics(empty, mask, 8, 4, 1.0f, 4, 60, stats));
    EXPECT_TRUE(stats.offsets.empty());

    const KXImagePtr full = field(12, 9, [](int, int) { return _KXPoint {1, 1}; });
    const KXImagePtr allHole = image(12, 9, 8, 1);
    KXImageFill(allHole, 255);
    ASSERT_OK(KXStructureShiftComputeOffsetStatistics(full, allHole, 8, 4, 1.0f, 4, 60, stats));
    EXPECT_TRUE(stats.offsets.empty());

    const KXImagePtr other = image(12, 8, 8, 1);
    EXPECT_EQ(KXStructureShiftComputeOffsetStatistics(full, other, 8, 4, 1.0f, 4, 60, stats), kKXErrBadParam);
    EXPECT_EQ(KXStructureShiftComputeOffsetStatistics(full, mask, 4, 4, 1.0f, 4, 60, stats), kKXErrBadParam);
    EXPECT_EQ(KXStructureShiftComputeOffsetStatistics(full, mask, 8, 4, 0.0f, 4, 60, stats), kKXErrBadParam);
    EXPECT_EQ(KXStructureShiftComputeOffsetStatistics(full, mask, 8, 4, 1.0f, 4, 0, stats), kKXErrBadParam);
    EXPECT_EQ(KXStructureShiftComputeOffsetStatistics(mask, mask, 8, 4, 1.0f, 4, 1, stats), kKXErrBadParam);
    EXPECT_EQ(KXStructureShiftComputeOffsetStatistics(nullptr, mask, 8, 4, 1.0f, 4, 60, stats), kKXErrBadParam);
    EXPECT_EQ(KXStructureShiftComputeOffsetStatistics(full, nullptr, 8, 4, 1.0f, 4, 60, stats), kKXErrBadParam);
    EXPECT_EQ(KXStructureShiftComputeOffsetStatistics(full, mask, 8, -1, 1.0f, 4, 60, stats), kKXErrBadParam);
    EXPECT_EQ(KXStructureShiftComputeOffsetStatistics(full, mask, 8, 4, 1.0f, -1, 60, stats), kKXErrBadParam);
    const KXImagePtr floatMask = image(12, 9, 32, 1);
    EXPECT_EQ(KXStructureShiftComputeOffsetStatistics(full, floatMask, 8, 4, 1.0f, 4, 60, stats), kKXErrBadParam);
}

// The counting step refuses what its walk would read or write past: a mask step outside the mask's planes, a field
// that is not two 16-bit planes, a histogram that is not width x height bins. It gives kKXErrBadFormat for a mask
// of another sample width, kKXErrBadParam when the mask's pixels can't be read, and what the image access throws.
// Each failure is logged once.
TEST(StructureShiftOffsetStatistics, TheCountingStepRefusesInputsItWouldReadOrWritePast)
{
    const KXImagePtr full = field(12, 9, [](int, int) { return _KXPoint {1, 1}; });
    const KXImagePtr mask = image(12, 9, 8, 1);
    const auto counted
        = [&](__KXImage* nnf, int maskPlanes, size_t bins, __KXImage* holes = nullptr, _KXRect rect = {0, 0, 12, 9}) {
              KXStructureShiftOffsetStatistics stats;
              stats.minDx = -11;
              stats.minDy = -8;
              stats.width = 23;
              stats.height = 17;
              stats.histogram.assign(bins, 0.0f);
              KXStructureShiftOffsetBounds box;
              const LogCapture log;
              const int status = KXStructureShiftAccumulateOffsetHistogram(nnf, holes ? holes : mask.get(), rect,
                                                                           maskPlanes, stats, box);
              const std::string text = log.text();
              EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), status == kKXNoError ? 0 : 1) << text;
              return status;
          };
    EXPECT_OK(counted(full, 1, 23 * 17));
    EXPECT_EQ(counted(full, 0, 23 * 17), kKXErrBadParam);
    EXPECT_EQ(counted(full, 2, 23 * 17), kKXErrBadParam);
    const KXImagePtr eightBit = image(12, 9, 8, 2), onePlane = image(12, 9, 16, 1);
    EXPECT_EQ(counted(eightBit, 1, 23 * 17), kKXErrBadParam);
    EXPECT_EQ(counted(onePlane, 1, 23 * 17), kKXErrBadParam);
    EXPECT_EQ(counted(full, 1, 10), kKXErrBadParam);
    const KXImagePtr floatMask = image(12, 9, 32, 1), wideMask = image(12, 9, 16, 1);
    EXPECT_EQ(counted(full, 1, 23 * 17, floatMask), kKXErrBadFormat);
    // An empty area beyond the mask comes back as no pixels.
    EXPECT_EQ(counted(full, 1, 23 * 17, mask, {100, 100, 0, 0}), kKXErrBadParam);
    // A row of 16-bit mask samples longer than a row can hold: the image access throws.
    EXPECT_EQ(counted(full, 1, 23 * 17, wideMask, {0, 0, (1 << 30) + 1, 1}), kKXErrMemory);
}

// One known pixel with a match votes once into its offset's bin and bounds just that bin; a second call on the same
// record adds to the count. With no vote the bounds are the histogram's size and zero.
TEST(StructureShiftOffsetStatistics, TheCountingStepBoundsTheBinsItVotesInto)
{
    const KXImagePtr single = field(12, 9, [](int x, int y) -> std::optional<_KXPoint> {
        if (x == 3 && y == 4)
            return _KXPoint {2, -1};
        return std::nullopt;
    });
    const KXImagePtr none = field(12, 9, [](int, int) { return std::nullopt; });
    const KXImagePtr mask = image(12, 9, 8, 1);
    KXStructureShiftOffsetStatistics stats;
    stats.minDx = -11;
    stats.minDy = -8;
    stats.width = 23;
    stats.height = 17;
    stats.histogram.assign(23 * 17, 0.0f);
    KXStructureShiftOffsetBounds bounds {1, 2, 3, 4};
    ASSERT_OK(KXStructureShiftAccumulateOffsetHistogram(none, mask, {0, 0, 12, 9}, 1, stats, bounds));
    EXPECT_EQ(std::make_tuple(bounds.minX, bounds.minY, bounds.maxX, bounds.maxY), std::make_tuple(23, 17, 0, 0));
    for (const float votes : {1.0f, 2.0f}) {
        ASSERT_OK(KXStructureShiftAccumulateOffsetHistogram(single, mask, {0, 0, 12, 9}, 1, stats, bounds));
        EXPECT_EQ(std::make_tuple(bounds.minX, bounds.minY, bounds.maxX, bounds.maxY), std::make_tuple(13, 7, 14, 8));
        EXPECT_EQ(stats.histogram[7 * 23 + 13], votes);
    }
}
