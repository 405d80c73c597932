#include "Common/KXCoreImage/Engine/KXCoreBandRows.h"
#include "Tests/Common/KXCoreImage/Engine/TestFilters.h"

#include <atomic>

namespace {

constexpr _KXRect kBounds {0, 0, 96, 300};
constexpr int kBandRows = 40;
/// How far below each row the picture reads, as a tall blur does, far more than a band's rows.
constexpr float kReach = 60;

/// Draws on the CPU only, as its one thread asks.
class OneThread final : public KXCoreFilterOf<OneThread> {
public:
    static inline const KXFilterDefinition kDefinition {.className = "OneThread", .displayName = "OneThread"};

    bool hasGPUPath() const override { return false; }
    int maxCPUThreads() const override { return 1; }
};

class BandRowsTest : public RenderTest {
protected:
    /// Counts the rows that the filters below the far-reaching one draw.
    Image countedPicture()
    {
        const Image counted = probeOf(makeTestImage(kBounds), [this](_KXRectF band) {
            mRowsDrawn += int(band.height);
            return kKXNoError;
        });
        const Image near = boxOf(counted, 2);
        return boxOf(mixOf(near, near, 0.5f, {0, kReach}), 1);
    }

    /// The picture put together from a render of each of `bands`, in that order, each keeping in `kept` (where it is
    /// given) what the next of them draws again.
    static KXImagePtr renderBands(const Image& image, const std::vector<int>& bands, KXCoreBandRows* kept)
    {
        KXImagePtr whole = KXImageMake(kBounds, image->rootDesc()->depth(), image->rootDesc()->numPlanes());
        const auto rect = [](int band) {
            return KXRectIntersect({kBounds.x, band * kBandRows, kBounds.width, kBandRows}, kBounds);
        };
        for (size_t index = 0; index < bands.size(); ++index) {
            KXCorePixelJob job(image, kOnCPU);
            job.setDrawR(KXRectToKXRectF(rect(bands[index])));
            job.setPixelOriginToZero(false);
            if (kept) {
                kept->setNextBand(index + 1 < bands.size() ? KXRectToKXRectF(rect(bands[index + 1])) : _KXRectF {});
                job.setBandRows(kept);
            }
            EXPECT_OK(KXCorePixelCreator::sharedInstance()->renderJobSync(&job));
            if (!job.pixels() || KXImageBlit(job.pixels(), rect(bands[index]), whole, rect(bands[index])) != kKXNoError)
                return nullptr;
        }
        return whole;
    }

    std::atomic<int> mRowsDrawn = 0;
};

} // namespace

// Each band of 40 rows reads 60 rows below it: drawn anew, the filters below that read draw each row about two and a
// half times; with the rows that one band keeps for the next, about once.
TEST_F(BandRowsTest, EachBandDrawsOnlyTheRowsThatTheBandAboveDidNotKeepAndThePictureIsTheSame)
{
    const Image picture = countedPicture();
    const KXImagePtr expected = renderImage(picture, kOnCPU);
    ASSERT_TRUE(expected);

    const std::vector<int> topDown {0, 1, 2, 3, 4, 5, 6, 7};
    mRowsDrawn = 0;
    const KXImagePtr anew = renderBands(picture, topDown, nullptr);
    const int drawnAnew = mRowsDrawn;
    ASSERT_TRUE(anew);
    EXPECT_TRUE(picturesMatch(anew, expected));
    EXPECT_GT(drawnAnew, 2 * kBounds.height);

    const auto kept = KXMakeShared<KXCoreBandRows>();
    mRowsDrawn = 0;
    const KXImagePtr banded = renderBands(picture, topDown, kept.get());
    ASSERT_TRUE(banded);
    EXPECT_TRUE(picturesMatch(banded, expected));
    // The box of radius 2 below the far read draws 2 rows more on each side of what it draws anew, 5 rows a band.
    EXPECT_LE(mRowsDrawn, kBounds.height + 8 * 5);
    EXPECT_TRUE(kept->keptRects().empty()) << "nothing is kept after the last band";
}

// Rows kept for a band that doesn't come next, and rows kept for the next band when another comes, are never taken
// for rows that they don't hold.
TEST_F(BandRowsTest, BandsInAnotherOrderThanPlannedStillDrawTheSamePicture)
{
    const Image picture = countedPicture();
    const KXImagePtr expected = renderImage(picture, kOnCPU);
    ASSERT_TRUE(expected);
    const struct {
        std::vector<int> bands;
    } cases[] = {{{7, 6, 5, 4, 3, 2, 1, 0}}, {{0, 2, 1, 4, 3, 6, 5, 7}}, {{0, 0, 1, 1, 2, 3, 4, 5, 6, 7}}};
    for (const auto& c : cases) {
        const auto kept = KXMakeShared<KXCoreBandRows>();
        const KXImagePtr banded = renderBands(picture, c.bands, kept.get());
        ASSERT_TRUE(banded);
        EXPECT_TRUE(picturesMatch(banded, expected)) << c.bands[1];
    }

    // A band planned for that is not the one rendered next: the rows kept for it are not taken.
    const auto kept = KXMakeShared<KXCoreBandRows>();
    KXImagePtr whole = KXImageMake(kBounds, picture->rootDesc()->depth(), picture->rootDesc()->numPlanes());
    for (int band = 0; band < 8; ++band) {
        const _KXRect rect = KXRectIntersect({0, band * kBandRows, kBounds.width, kBandRows}, kBounds);
        KXCorePixelJob job(picture, kOnCPU);
        job.setDrawR(KXRectToKXRectF(rect));
        job.setPixelOriginToZero(false);
        kept->setNextBand(KXRectToKXRectF({0, (band + 2) * kBandRows, kBounds.width, kBandRows}));
        job.setBandRows(kept.get());
        ASSERT_OK(KXCorePixelCreator::sharedInstance()->renderJobSync(&job));
        ASSERT_OK(KXImageBlit(job.pixels(), rect, whole, rect));
    }
    EXPECT_TRUE(picturesMatch(whole, expected));
}

TEST_F(BandRowsTest, RowsAreKeptOfWhatAFilterDrawsInBandsOfRowsOnly)
{
    const Image source = makeTestImage(kBounds);
    OneThread oneThread;
    oneThread.setInputImage(source);
    const struct {
        Image image;
        bool kept;
    } cases[] = {
        {source, false},
        {boxOf(source), true},
        {oneThread.outputImage(), false},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(KXCoreBandRows::keepsRowsOf(cases[i].image.get()), cases[i].kept) << i;
    EXPECT_FALSE(KXCoreBandRows::keepsRowsOf(nullptr));
}
