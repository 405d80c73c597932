/*
 * Renders the Poisson blend filter over small flat or two-tone pictures and compares the result
 * with values worked out by hand. The helpers build the pixels and wrap them as lazy images, the
 * filter takes these as base, layer and mask, and renderImage draws its output on the GPU or the
 * CPU. Outside the mask the base has to come through; inside it, phase 1 gives the layer's mean
 * and phase 0 the base's. The remaining tests cover missing inputs, taps beyond the edge and
 * counts of passes below one.
 */
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterPoissonBlend.h"
#include "Platform/Core/KXImageAccess.h"
#include "Tests/Support/FilterTest.h"

#include <limits>

namespace {

constexpr _KXRect kBounds {0, 0, 48, 32};
// Covers x 10 to 29 and y 8 to 21, so the probe at (2, 2) lies outside, (15, 12) inside, and the
// seam at x = 20 runs through it.
constexpr _KXRect kInside {10, 8, 20, 14};

// Callers pass on the raw pointer of a temporary that dies at the end of their statement, so the
// tests rely on the filter keeping what it is given.
KXSharedPtrCpp<KXCoreImage> lazy(const KXImagePtr& pixels)
{
    return KXCoreImage::imageFromKXImage(pixels.get());
}

KXImagePtr flat(_KXVec4F colour)
{
    const KXImagePtr pixels = KXImageMake(kBounds, 16, 4);
    KXImageFillColor(pixels.get(), colour, 0, 3);
    return pixels;
}

KXImagePtr rectangleMask()
{
    const KXImagePtr pixels = KXImageMake(kBounds, 8, 1);
    KXImageFill(pixels.get(), 0);
    KXImageFillRect(pixels.get(), kInside, {1, 1, 1, 1});
    return pixels;
}

} // namespace

// Half a phase brings both means into the result, and three inputs are needed for base, layer and
// mask.
INSTANTIATE_FILTER_TESTS(PoissonBlend, filterCase<KXCoreFilterPoissonBlend>("TwoPasses",
                                                                            {{kKXPoissonBlendIterations, 2},
                                                                             {kKXPoissonBlendPhase, 0.5f}},
                                                                            {.inputs = 3}));

using PoissonBlend = RenderTest;

TEST_F(PoissonBlend, MasksAveragesAndKeepsTheRest)
{
    // A base of two halves shows the averaging across its seam; the layer is flat.
    const KXImagePtr base = flat({0.2f, 0.2f, 0.2f, 1});
    KXImageFillRect(base.get(), {20, 0, 28, 32}, {0.8f, 0.8f, 0.8f, 1});
    const KXImagePtr layer = flat({0.6f, 0.1f, 0.3f, 1});
    for (const bool bleed : {false, true}) {
        KXCoreFilterPoissonBlend blend;
        blend.setBaseImage(lazy(base).get());
        blend.setLayerImage(lazy(layer).get());
        blend.setMaskImage(lazy(rectangleMask()).get());
        blend.setPhase(1);
        blend.setBleedEnabled(bleed);
        blend.setIterations(3);
        // Compared again after rendering: a chain of passes that left an intermediate picture or a
        // counted-down number in the filter would spoil its next render.
        KXCoreImage* before = blend.baseImage();
        const KXImagePtr out = renderImage(blend.outputImage(), kOnGPU);
        ASSERT_TRUE(out);
        EXPECT_EQ(blend.baseImage(), before);
        EXPECT_EQ(blend.iterations(), 3);
        // Outside the mask the base, exactly; inside the layer's mean, or the base itself with bleeding.
        EXPECT_NEAR(KXImageGetPixel(out, 2, 2).x, 0.2f, 1e-3);
        EXPECT_NEAR(KXImageGetPixel(out, 40, 2).x, 0.8f, 1e-3);
        // Five pixels from both the mask's left edge and the base's seam, so the base's share here
        // is a plain 0.2, with nothing of the 0.8 beyond.
        const _KXVec4F inside = KXImageGetPixel(out, 15, 12);
        EXPECT_NEAR(inside.x, bleed ? 0.2f : 0.6f, 2e-3);
        EXPECT_NEAR(inside.y, bleed ? 0.2f : 0.1f, 2e-3);
    }
    // The phase 0 mean of the base smooths its seam.
    KXCoreFilterPoissonBlend smooth;
    smooth.setBaseImage(lazy(base).get());
    smooth.setLayerImage(lazy(layer).get());
    smooth.setMaskImage(lazy(rectangleMask()).get());
    for (const auto path : {kOnGPU, kOnCPU}) {
        const KXImagePtr out = renderImage(smooth.outputImage(), path);
        ASSERT_TRUE(out);
        // Column 20 is the first bright one. Of seven taps centred on it, x 17 to 23, four read
        // 0.8 and three read 0.2, which makes about 0.543.
        EXPECT_NEAR(KXImageGetPixel(out, 20, 12).x, 0.2f + 0.6f * 4 / 7, 2e-3);
        EXPECT_NEAR(KXImageGetPixel(out, 2, 2).x, 0.2f, 1e-3);
    }
    const std::string text = smooth.description();
    EXPECT_EQ(text.rfind("POISSON BLEND filter<", 0), 0u);
    EXPECT_NE(text.find(" inputImage:<"), std::string::npos) << text;
    EXPECT_EQ(text.find(", inputImage:<"), std::string::npos) << text;
}

// What the CPU pass refuses rather than read or write through a null: no destination, or an input without pixels.
TEST(PoissonBlendCPU, RefusesWhatItCannotTake)
{
    const KXImagePtr destination = KXImageMake(kBounds, 16, 4);
    // Leaves an input unset where its flag is false, so that each row below lacks exactly one
    // thing and a failure points at it.
    const auto with = [](bool base, bool layer, bool mask) {
        auto blend = KXMakeShared<KXCoreFilterPoissonBlend>();
        if (base)
            blend->setBaseImage(lazy(flat({0.2f, 0.2f, 0.2f, 1})).get());
        if (layer)
            blend->setLayerImage(lazy(flat({0.6f, 0.1f, 0.3f, 1})).get());
        if (mask)
            blend->setMaskImage(lazy(rectangleMask()).get());
        return blend;
    };
    const struct {
        const char* what;
        KXSharedPtrCpp<KXCoreFilterPoissonBlend> blend;
        __KXImage* destination;
    } rows[] = {
        {"no destination", with(true, true, true), nullptr},
        {"no base", with(false, true, true), destination.get()},
        {"no layer", with(true, false, true), destination.get()},
        {"no mask", with(true, true, false), destination.get()},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.blend->applyToCPUImage(row.destination, {0, 0, 8, 8}, nullptr), kKXErrUnexpected) << row.what;
}

TEST_F(PoissonBlend, TapsBeyondTheEdgeReadTheEdge)
{
    const KXImagePtr mask = KXImageMake(kBounds, 8, 1);
    // The mask is set up to the corners. Base and layer share one colour, so a mean of pixels
    // within the picture stays at 0.5 in green, while one tap in seven reading zero would pull it
    // down to about 0.43.
    KXImageFill(mask.get(), 255);
    KXCoreFilterPoissonBlend blend;
    blend.setBaseImage(lazy(flat({0.4f, 0.5f, 0.6f, 1})).get());
    blend.setLayerImage(lazy(flat({0.4f, 0.5f, 0.6f, 1})).get());
    blend.setMaskImage(lazy(mask).get());
    for (const auto path : {kOnGPU, kOnCPU}) {
        const KXImagePtr out = renderImage(blend.outputImage(), path);
        ASSERT_TRUE(out);
        for (const _KXPoint corner : {_KXPoint {0, 0}, _KXPoint {47, 31}, _KXPoint {0, 31}})
            EXPECT_NEAR(KXImageGetPixel(out, corner.x, corner.y).y, 0.5f, 1e-3);
    }
}

// Counting the chain down from a count below one would never reach the last pass: such a count runs one pass, and
// the filter keeps the count it was given.
TEST_F(PoissonBlend, ACountOfPassesBelowOneRunsOnePass)
{
    const KXImagePtr base = flat({0.2f, 0.2f, 0.2f, 1});
    // The seam lies inside the mask, where another averaging pass would show. Over a flat base the
    // number of passes would make no difference.
    KXImageFillRect(base.get(), {20, 0, 28, 32}, {0.8f, 0.8f, 0.8f, 1});
    const auto render = [&](int iterations) {
        KXCoreFilterPoissonBlend blend;
        blend.setBaseImage(lazy(base).get());
        blend.setLayerImage(lazy(flat({0.6f, 0.1f, 0.3f, 1})).get());
        blend.setMaskImage(lazy(rectangleMask()).get());
        blend.setPhase(0.5f);
        blend.setIterations(iterations);
        KXImagePtr out = renderImage(blend.outputImage(), kOnCPU);
        EXPECT_EQ(blend.iterations(), iterations);
        // ASSERT macros need a function that returns void, so the callers check the picture for
        // null.
        return out;
    };
    const KXImagePtr onePass = render(1);
    ASSERT_TRUE(onePass);
    // The smallest int is the hardest case, since subtracting one from it or negating it
    // overflows.
    for (const int count : {0, -3, std::numeric_limits<int>::min()}) {
        const KXImagePtr out = render(count);
        ASSERT_TRUE(out) << count;
        EXPECT_EQ(maxDifference(out.get(), onePass.get()), 0.0f) << count;
    }
}
