/*
 * Builds a bright disc, a square mask that fits it badly and a ring-shaped stroke over the disc's
 * edge, then checks that refinement pulls the mask to the disc where the stroke went. The trimap
 * filter turns mask and stroke into the trimap that both refinements take with the photo. The
 * shapes depend on each other, so changing one radius or corner can void the sampled points. A
 * last test covers copying between the two refinement classes.
 */
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterRefineMask.h"
#include "Platform/Core/KXImageAccess.h"
#include "Tests/Support/FilterTest.h"
#include "Tests/Support/TestSupport.h"

#include <gmock/gmock.h>

namespace {

constexpr _KXRect kBounds {0, 0, 64, 64};

/// A bright disc of radius 20 on a dark ground.
KXImagePtr photo()
{
    const KXImagePtr pixels = KXImageMake(kBounds, 16, 4);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            // Distances are taken from pixel centres, hence the added 0.5, which keeps the disc
            // symmetrical about (32, 32).
            const float v = std::hypot(x + 0.5f - 32, y + 0.5f - 32) < 20 ? 0.9f : 0.1f;
            KXImageSetPixel(pixels, x, y, {v, v * 0.8f, v * 0.6f, 1});
        }
    }
    return pixels;
}

/// A rough square mask of the disc, and a stroke along its edge.
KXImagePtr roughMask()
{
    const KXImagePtr pixels = KXImageMake(kBounds, 16, 1);
    // The square covers 14 to 50 while the disc reaches from 12 to 52. It is thus too small at the
    // middle of each side and too large at the corners, which gives refinement something to add
    // and something to remove.
    for (int y = 14; y < 50; ++y) {
        for (int x = 14; x < 50; ++x)
            KXImageSetPixel(pixels, x, y, {1, 1, 1, 1});
    }
    return pixels;
}

KXImagePtr edgeStroke()
{
    const KXImagePtr pixels = KXImageMake(kBounds, 16, 1);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            const float d = std::hypot(x + 0.5f - 32, y + 0.5f - 32);
            // The stroke covers distances between 13 and 27 from the centre. The square's border
            // runs from 18 at mid-side to about 25 at the corners, so it lies wholly under the
            // stroke.
            if (std::abs(d - 20) < 7)
                KXImageSetPixel(pixels, x, y, {1, 1, 1, 1});
        }
    }
    return pixels;
}

KXSharedPtrCpp<KXCoreImage> lazy(const KXImagePtr& pixels)
{
    return KXCoreImage::imageFromKXImage(pixels);
}

KXSharedPtrCpp<KXCoreImage> trimapOf(const KXImagePtr& mask, const KXImagePtr& stroke)
{
    // The filter is gone when this function returns, so the output image must not need it alive to
    // render later.
    KXCoreFilterTrimap trimap;
    trimap.setMaskImage(lazy(mask).get());
    trimap.setStrokeImage(lazy(stroke).get());
    return trimap.outputImage();
}

// A template because the two refinements share these setters but not a type that could be passed
// instead. The trimap comes from the same mask and stroke that are set directly, which keeps the
// inputs consistent.
template <class Filter>
void prepareRefine(Filter& filter)
{
    filter.setImage(lazy(photo()).get());
    filter.setTrimapImage(trimapOf(roughMask(), edgeStroke()).get());
    filter.setStrokeImage(lazy(edgeStroke()).get());
    filter.setMaskImage(lazy(roughMask()).get());
}

} // namespace

INSTANTIATE_FILTER_TESTS(Refinement,
                         filterCase<KXCoreFilterTrimap>("Trimap", {}, {.inputs = 0, .bounds = kBounds, .gpu = false},
                                                        [](KXCoreFilterTrimap& filter) {
                                                            filter.setMaskImage(lazy(roughMask()).get());
                                                            filter.setStrokeImage(lazy(edgeStroke()).get());
                                                        }),
                         filterCase<KXCoreFilterRefineMask>("Refine", {},
                                                            {.inputs = 0, .bounds = kBounds, .gpu = false},
                                                            prepareRefine<KXCoreFilterRefineMask>),
                         filterCase<KXCoreFilterRefineMaskV2>("RefineV2", {},
                                                              {.inputs = 0, .bounds = kBounds, .gpu = false},
                                                              [](KXCoreFilterRefineMaskV2& filter) {
                                                                  // The shared inputs come first, then the settings
                                                                  // used here for the second version alone.
                                                                  prepareRefine(filter);
                                                                  filter.setAlgorithmMode(1);
                                                                  filter.setLocality(5);
                                                                  filter.setSensitivity(70);
                                                              }));

using Refinement = RenderTest;

TEST_F(Refinement, FollowsThePhotosEdgeWhereTheStrokeWent)
{
    KXCoreFilterRefineMask refine;
    prepareRefine(refine);
    const KXSharedPtrCpp<KXCoreImage> image = refine.outputImage();
    EXPECT_FALSE(KXCoreImageUtils::imageCanUseGPU(image));
    const KXImagePtr refined = renderImage(image, kOnCPU);
    ASSERT_TRUE(refined);
    // (16, 16) is 21.9 from the centre: inside the square, outside the disc of 20 and under the
    // stroke, so the mask has to drop there.
    EXPECT_LT(KXImageGetPixel(refined, 16, 16).x, 0.1f) << "a corner of the square, off the disc";
    // (32, 13) is 18.5 from the centre: on the disc but one row above the square, so the mask has
    // to grow there.
    EXPECT_GT(KXImageGetPixel(refined, 32, 13).x, 0.9f) << "the disc beyond the square";
    // At 0.7 from the centre this point is inside the ring's hole, and (2, 2) at 41.7 is beyond
    // the ring; both keep the rough mask's value.
    EXPECT_NEAR(KXImageGetPixel(refined, 32, 32).x, 1, 1e-3) << "inside, unstroked";
    EXPECT_NEAR(KXImageGetPixel(refined, 2, 2).x, 0, 1e-3) << "outside, unstroked";
    // Rendering again gives the same: the mask input is not overwritten.
    EXPECT_TRUE(picturesMatch(renderImage(image, kOnCPU).get(), refined));

    KXCoreFilterRefineMask missed;
    prepareRefine(missed);
    // The rectangle lies wholly outside the 64 by 64 picture, so no pixel is up for refinement and
    // the rough mask must come through as it was.
    missed.setStrokeRect(_KXRect {200, 200, 10, 10});
    const KXImagePtr unchanged = renderImage(missed.outputImage(), kOnCPU);
    EXPECT_TRUE(picturesMatch(unchanged.get(), roughMask().get()));
}

// The two refinements are classes apart: each copies its own kind and logs a bad parameter for the other.
TEST(RefineMask, CopiesOnlyItsOwnKind)
{
    KXCoreFilterRefineMaskV2 tuned;
    tuned.setFlags(3);
    KXCoreFilterRefineMask plain;
    {
        // The braces end this capture before the next one starts, so each check reads the messages
        // of its own copy.
        const LogCapture log;
        plain.copy(&tuned);
        EXPECT_THAT(log.text(), testing::HasSubstr("1005"));
    }
    // Still 0 and not 3: a refused copy leaves the target's parameters alone.
    EXPECT_EQ(plain.flags(), 0u);
    {
        const LogCapture log;
        tuned.copy(&plain);
        EXPECT_THAT(log.text(), testing::HasSubstr("1005"));
    }
    EXPECT_EQ(tuned.flags(), 3u);
    const KXSharedPtrCpp<KXCoreFilter> duplicate = tuned.makeCopy();
    const auto* copied = dynamic_cast<const KXCoreFilterRefineMaskV2*>(duplicate.get());
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->flags(), 3u);
    // The copy has its source's exact class, and that class does not derive from the plain
    // refinement.
    EXPECT_FALSE(dynamic_cast<const KXCoreFilterRefineMask*>(duplicate.get()));
}
