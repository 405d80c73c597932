#include "Common/KXCoreImage/Engine/KXCoreBandRows.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterBilinearScaleTransform.h"
#include "Tests/Common/KXCoreImage/Engine/TestFilters.h"

#include <atomic>

namespace {

constexpr int kWidth = 300;
constexpr int kHeight = 400;
constexpr int kRows = 64;
/// Each row of the mixes below mixes with the row this far below it.
constexpr float kReach = 100;

class BandRowsTest : public RenderTest {
protected:
    /// Counts the rows that the image under the mix draws.
    Image counted(const Image& input)
    {
        return probeOf(input, [this](_KXRectF band) {
            mDrawn += int(band.height);
            return kKXNoError;
        });
    }

    /// Renders `band` of the picture on the CPU.
    static KXImagePtr renderBand(const Image& picture, _KXRect band)
    {
        KXCorePixelJob job(picture, kOnCPU);
        job.setDrawR(KXRectToKXRectF(band));
        job.setPixelOriginToZero(false);
        EXPECT_OK(KXCorePixelCreator::sharedInstance()->renderJobSync(&job));
        return job.pixelsShared();
    }

    /// The whole image, from bands of `kRows` rendered from the top down, with rows kept between them or without.
    static KXImagePtr renderInBands(const Image& image, bool keep)
    {
        const _KXRect bounds = KXRectFToKXRectISQ(image->extent());
        KXCoreBandRows rows(kRows);
        const Image picture = keep ? rows.picture(image, bounds) : image;
        KXImagePtr whole;
        for (int top = bounds.y; top < bounds.bottom(); top += kRows) {
            const _KXRect band {bounds.x, top, bounds.width, std::min(kRows, bounds.bottom() - top)};
            rows.nextBand();
            const KXImagePtr pixels = renderBand(picture, band);
            if (!pixels)
                return nullptr;
            if (!whole)
                whole = KXImageMake(bounds, pixels->depth(), pixels->planes());
            EXPECT_OK(KXImageBlit(pixels, band, whole, band));
        }
        return whole;
    }

    std::atomic<int> mDrawn = 0;
};

Image scaledBy(const Image& input, float scale)
{
    KXCoreFilterBilinearScaleTransform filter;
    filter.setInputImage(input);
    filter.setScale(scale);
    return filter.outputImage();
}

} // namespace

// A band of the mix reads 100 rows below itself, and what it reads is drawn again by every band unless its rows are
// kept: with them, each row of it is drawn once. Through a smaller copy the rows that the bands need lie at fractions
// of a row, of which only the wholly covered are kept.
TEST_F(BandRowsTest, RowsThatTheBandBeforeDrewAreDrawnOnceAndThePictureStaysTheSame)
{
    const Image source = makeTestImage({0, 0, kWidth, kHeight});
    const Image atFull = counted(source);
    const Image small = counted(scaledBy(source, 0.37f));
    const struct {
        const char* name;
        Image picture;
        int once; // The rows of the counted image, where each is drawn exactly once.
    } cases[] = {
        {"at full size", mixOf(atFull, atFull, 0.5f, {0, kReach}), kHeight},
        {"through a smaller copy", scaledBy(mixOf(small, small, 0.5f, {0, kReach * 0.37f}), 1 / 0.37f), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const KXImagePtr whole = renderImage(c.picture, kOnCPU);
        ASSERT_TRUE(whole);
        mDrawn = 0;
        const KXImagePtr again = renderInBands(c.picture, false);
        const int drawnAgain = mDrawn;
        mDrawn = 0;
        const KXImagePtr kept = renderInBands(c.picture, true);
        ASSERT_TRUE(again && kept);
        EXPECT_TRUE(picturesMatch(again, whole));
        EXPECT_TRUE(picturesMatch(kept, whole)) << "row for row the same picture";
        if (c.once != 0)
            EXPECT_EQ(mDrawn, c.once);
        EXPECT_LT(mDrawn, drawnAgain * 2 / 3) << "kept rows are not drawn again";
    }
}

// Kept rows stand in only for a band that starts within them, over the same columns: a band above them, beside them
// or after `clear` draws all that it needs. A picture of one band, or whose filters reach no further than their own
// rows, is left as it is.
TEST_F(BandRowsTest, ABandThatTheKeptRowsDoNotLeadIntoDrawsAllItNeeds)
{
    const Image source = makeTestImage({0, 0, kWidth, kHeight});
    const Image drawn = counted(source);
    const Image image = mixOf(drawn, drawn, 0.5f, {0, kReach});
    const KXImagePtr whole = renderImage(image, kOnCPU);
    ASSERT_TRUE(whole);
    KXCoreBandRows rows(kRows);
    const Image picture = rows.picture(image, {0, 0, kWidth, kHeight});
    ASSERT_NE(picture.get(), image.get());
    const struct {
        const char* name;
        _KXRect band;
        bool clearFirst;
        int drawn; // By the band, of the image that the mix reads: its own rows and those 100 below.
    } steps[] = {
        {"a band in the middle", {0, 128, kWidth, kRows}, false, kRows + int(kReach)},
        {"the band above it", {0, 64, kWidth, kRows}, false, kRows + int(kReach)},
        {"the band below that", {0, 128, kWidth, kRows}, false, kRows},
        {"over other columns", {0, 192, kWidth / 2, kRows}, false, kRows + int(kReach)},
        {"after clear", {0, 256, kWidth / 2, kRows}, true, kHeight - 256},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.clearFirst)
            rows.clear();
        rows.nextBand();
        mDrawn = 0;
        const KXImagePtr band = renderBand(picture, step.band);
        ASSERT_TRUE(band);
        EXPECT_EQ(mDrawn, step.drawn);
        const KXImagePtr expected = KXImageMake(step.band, whole->depth(), whole->planes());
        ASSERT_OK(KXImageBlit(whole, step.band, expected, step.band));
        EXPECT_TRUE(picturesMatch(band, expected));
    }

    EXPECT_EQ(rows.picture(image, {0, 0, kWidth, kRows}).get(), image.get()) << "one band";
    const Image near = boxOf(counted(source), 3);
    EXPECT_EQ(rows.picture(near, {0, 0, kWidth, kHeight}).get(), near.get()) << "a reach of 3 rows";
}
