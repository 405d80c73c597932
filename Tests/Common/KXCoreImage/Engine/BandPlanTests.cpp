#include "Common/KXCoreImage/Engine/KXCoreBandPlan.h"
#include "Tests/Common/KXCoreImage/Engine/TestFilters.h"

namespace {

using Band = KXCoreBandPlan::Band;
constexpr int kAll = KXCoreBandPlan::kAllRows;

/// Wide enough for the smallest bands, 64 rows, and only a few rows high, so that a plan has several bands.
constexpr int kWide = 1 << 14;

/// Reads the whole of its input for any part of its output, as a filter that measures the picture does.
class Measure final : public KXCoreFilterOf<Measure> {
public:
    static inline const KXFilterDefinition kDefinition {.className = "Measure", .displayName = "Measure"};

    bool hasGPUPath() const override { return false; }
    _KXRectF roiForRect(int, _KXRectF) const override { return inputImage()->extent(); }
};

Image measureOf(const Image& input)
{
    Measure filter;
    filter.setInputImage(input);
    return filter.outputImage();
}

/// Draws from `reach` rows above and below each row, as a tall blur does; only planned.
class Reach final : public KXCoreFilterOf<Reach> {
public:
    static inline const KXFilterDefinition kDefinition {.className = "Reach", .displayName = "Reach"};

    bool hasGPUPath() const override { return false; }
    _KXRectF roiForRect(int, _KXRectF rect) const override
    {
        return KXRectFIntersect(KXRectFInset(rect, 0, -float(reach)), inputImage()->extent());
    }

    static inline int reach = 0; // A copy of the filter, as its image keeps, reaches as far.
};

std::vector<int> heights(const KXCoreBandPlan& plan)
{
    std::vector<int> rows;
    for (const Band& band : plan.bands())
        rows.push_back(band.rect.height);
    return rows;
}

TEST(BandPlan, ABandIsATwelfthOfThePictureBetweenOneAndTwoMegapixelsOrATwentyFourthFromSixToTwelveOfWholeRows)
{
    const struct {
        int width;
        int height;
        int rows;
    } cases[] = {{1, 1, 1 << 20},   {0, 0, 1 << 20},    {1000, 100, 1048},  {1024, 1024, 1024},
                 {3072, 2047, 341}, {3072, 2048, 85},   {3516, 2328, 97},   {6000, 2000, 83},
                 {4096, 3072, 256}, {6000, 3000, 250},  {6000, 4000, 333},  {6000, 40000, 349},
                 {kWide, 600, 64},  {1 << 20, 100, 64}, {-5, 100, 1 << 20}, {46000, 46000, 64}};
    for (const auto& c : cases)
        EXPECT_EQ(KXCoreBandPlan::bandRows(c.width, c.height), c.rows) << c.width << " x " << c.height;
}

// Each band of a source read in bands holds its rows of the source beside its stages: a band is at most about a
// megapixel, never of fewer than 64 rows, and a picture with smaller bands keeps them.
TEST(BandPlan, ABandOfASourceReadInBandsIsAtMostAMegapixel)
{
    const struct {
        int width;
        int height;
        int rows;
    } cases[] = {{6000, 4000, 174}, {6000, 40000, 174}, {3516, 2328, 97},  {1024, 1024, 1024},
                 {1, 1, 1 << 20},   {kWide, 600, 64},   {1 << 20, 100, 64}};
    for (const auto& c : cases)
        EXPECT_EQ(KXCoreBandPlan::streamedBandRows(c.width, c.height), c.rows) << c.width << " x " << c.height;

    const Image source = makeTestImage({0, 0, kWide, 1000});
    const Image blurred = boxOf(source, 2);
    KXCoreBandPlan streamed;
    ASSERT_OK(streamed.plan(blurred.get(), source.get(), {0, 0, kWide, 1000}, true));
    EXPECT_EQ(streamed.rows(), 64);
    KXCoreBandPlan whole;
    ASSERT_OK(whole.plan(blurred.get(), nullptr, {0, 0, kWide, 1000}, false));
    EXPECT_EQ(whole.rows(), 83) << "a picture that isn't read in bands keeps a twelfth of it";
}

// A box blur of radius 2 draws from 2 rows above and below each band, within the source. The source starts at the
// picture's top, so the picture's own rows and the source's are the same.
TEST(BandPlan, EachBandDecodesWhatItDrawsFromBeforeItAndLetsGoOfWhatNoLaterBandNeeds)
{
    const Image source = makeTestImage({0, 0, kWide, 200});
    const Image blurred = boxOf(source, 2);
    KXCoreBandPlan plan;
    ASSERT_OK(plan.plan(blurred.get(), source.get(), {0, 0, kWide, 200}, true));
    EXPECT_FALSE(plan.wholeSource());
    EXPECT_EQ(plan.rows(), 64);
    EXPECT_EQ(plan.width(), kWide);
    EXPECT_EQ(plan.height(), 200);
    ASSERT_EQ(heights(plan), (std::vector<int> {64, 64, 64, 8})) << "the last band holds the rows left";

    const struct {
        int top, sourceTop, sourceBottom, needed, ahead, released;
    } expected[] = {
        {0, 0, 66, 66, 130, 62},
        {64, 62, 130, 130, 194, 126},
        {128, 126, 194, 194, 200, 190},
        {192, 190, 200, 200, 200, kAll},
    };
    for (size_t i = 0; i < std::size(expected); ++i) {
        const auto& e = expected[i];
        const Band& band = plan.bands()[i];
        EXPECT_EQ(band.rect, (_KXRect {0, e.top, kWide, i + 1 < std::size(expected) ? 64 : 8})) << i;
        EXPECT_EQ(band.sourceTop, e.sourceTop) << i;
        EXPECT_EQ(band.sourceBottom, e.sourceBottom) << i;
        EXPECT_EQ(band.needed, e.needed) << i;
        EXPECT_EQ(band.ahead, e.ahead) << i;
        EXPECT_EQ(band.released, e.released) << i;
        EXPECT_EQ(plan.bandAt(e.top), &band) << i;
    }
    EXPECT_FALSE(plan.bandAt(1));
    EXPECT_FALSE(plan.bandAt(256));
    EXPECT_FALSE(plan.bandAt(-64));
}

// Bands are counted from the drawn part's top; the source's rows stay the source's own.
TEST(BandPlan, APartBelowThePicturesTopPlansTheSourceRowsItDrawsFrom)
{
    const Image source = makeTestImage({0, 0, kWide, 400});
    const Image shifted = mixOf(source, source, 0.5f, {0, 100});
    KXCoreBandPlan plan;
    ASSERT_OK(plan.plan(shifted.get(), source.get(), {0, 50, kWide, 100}, true));
    ASSERT_EQ(heights(plan), (std::vector<int> {64, 36}));
    EXPECT_EQ(plan.bands()[1].rect.y, 64);
    // Each band reads its own rows and those 100 below: band 0 rows 50..114 and 150..214, band 1 114..150 and 214..250.
    EXPECT_EQ(plan.bands()[0].sourceTop, 50);
    EXPECT_EQ(plan.bands()[0].sourceBottom, 214);
    EXPECT_EQ(plan.bands()[1].sourceTop, 114);
    EXPECT_EQ(plan.bands()[1].sourceBottom, 250);
    EXPECT_EQ(plan.bands()[0].released, 114);
    EXPECT_EQ(plan.bands()[1].needed, 250);
}

// Each band draws again the rows that its filters reach above and below it: where those would be more than its own,
// the bands grow until the two are even, up to twice their rows.
TEST(BandPlan, BandsGrowWhereTheirFiltersReachFarAboveAndBelowThem)
{
    const Image source = makeTestImage({0, 0, kWide, 600});
    const struct {
        int reach;
        int rows;
    } cases[] = {{2, 64}, {40, 64}, {100, 100}, {150, 128}};
    for (const auto& c : cases) {
        Reach filter;
        filter.setInputImage(source);
        Reach::reach = c.reach;
        const Image tall = filter.outputImage();
        KXCoreBandPlan plan;
        ASSERT_OK(plan.plan(tall.get(), nullptr, {0, 0, kWide, 600}, false));
        EXPECT_EQ(plan.rows(), c.rows) << c.reach;
        int rows = 0;
        for (const Band& band : plan.bands()) {
            EXPECT_EQ(band.rect.y, rows) << c.reach;
            rows += band.rect.height;
        }
        EXPECT_EQ(rows, 600) << c.reach;
    }
}

TEST(BandPlan, APictureSmallerThanOneBandIsOneBand)
{
    const Image source = makeTestImage({0, 0, 100, 50});
    KXCoreBandPlan plan;
    ASSERT_OK(plan.plan(boxOf(source, 1).get(), source.get(), {0, 0, 100, 50}, true));
    EXPECT_FALSE(plan.wholeSource()) << "one band, not a picture that must be whole";
    ASSERT_EQ(heights(plan), std::vector<int> {50});
    const Band& band = plan.bands()[0];
    EXPECT_EQ(band.sourceTop, 0);
    EXPECT_EQ(band.sourceBottom, 50);
    EXPECT_EQ(band.needed, 50);
    EXPECT_EQ(band.ahead, 50);
    EXPECT_EQ(band.released, kAll);
}

TEST(BandPlan, AFilterThatReadsTheWholeSourceMakesThePictureOneBand)
{
    const Image source = makeTestImage({0, 0, kWide, 200});
    const Image measured = boxOf(measureOf(source), 1);
    KXCoreBandPlan plan;
    ASSERT_OK(plan.plan(measured.get(), source.get(), {0, 0, kWide, 200}, true));
    EXPECT_TRUE(plan.wholeSource());
    EXPECT_EQ(plan.rows(), 200);
    ASSERT_EQ(heights(plan), std::vector<int> {200});
    EXPECT_EQ(plan.bands()[0].sourceBottom, kAll);
    EXPECT_EQ(plan.bands()[0].needed, kAll);
    EXPECT_EQ(plan.bands()[0].released, kAll);
}

TEST(BandPlan, WithoutASourceOrItsRowsOnlyTheBandsArePlanned)
{
    const Image source = makeTestImage({0, 0, kWide, 100});
    const Image other = makeTestImage({0, 0, kWide, 100});
    const Image blurred = boxOf(source, 1);
    for (const auto& [from, rows] : {std::pair {source.get(), false}, std::pair {other.get(), true},
                                     std::pair {static_cast<KXCoreImage*>(nullptr), true}}) {
        KXCoreBandPlan plan;
        ASSERT_OK(plan.plan(blurred.get(), from, {0, 0, kWide, 100}, rows));
        EXPECT_FALSE(plan.wholeSource());
        ASSERT_EQ(heights(plan), (std::vector<int> {64, 36}));
        for (const Band& band : plan.bands()) {
            EXPECT_EQ(band.sourceBottom, 0) << "nothing of the source is read";
            EXPECT_EQ(band.needed, 0);
            EXPECT_EQ(band.released, kAll);
        }
    }
    KXCoreBandPlan plan;
    EXPECT_EQ(plan.plan(nullptr, source.get(), {0, 0, 10, 10}, true), kKXErrBadParam);
    EXPECT_TRUE(plan.bands().empty());
}

} // namespace
