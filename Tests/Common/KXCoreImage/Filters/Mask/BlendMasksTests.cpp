/*
 * Checks the arithmetic and the refusals of the mask filters, largely on flat masks, where one
 * sampled pixel stands for a whole region. A test sets up a filter and then draws it in one of two
 * ways: renderImage runs the filter's output image on the CPU or the GPU path, while
 * applyToCPUImage writes straight into a destination that the test made and returns a status. The
 * second way lets a test choose the depth and channel count of the destination. A filter's
 * settings have to be in place before its output image is asked for. The parameter table at the
 * top hands its cases to the shared filter harness instead.
 */
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterBlendMasks.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterDilateErode.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterMaskOptions.h"
#include "Common/KXCoreImage/GPU/KXGPUSamplerDesc.h"
#include "Common/KXCoreImage/Rhi/KXRhiBlend.h"
#include "Platform/Core/KXImageAccess.h"
#include "Tests/Support/FilterTest.h"

namespace {

// Blending needs both masks, so a case takes two inputs, of one plane each as masks have.
const FilterTestOptions kTwoMasks {.inputs = 2, .planes = 1};

/// A mask of one value everywhere over `bounds`.
KXSharedPtrCpp<KXCoreImage> flatMask(_KXRect bounds, float value, int depth = 16)
{
    // The image has a single channel and the fill runs from channel 0 to channel 0, so only the
    // first component of the colour is stored.
    const KXImagePtr pixels = KXImageMake(bounds, depth, 1);
    KXImageFillColor(pixels, {value, value, value, 1}, 0, 0);
    return KXCoreImage::imageFromKXImage(pixels);
}

// Draws two masks through a fresh filter on the given path. The opacities are passed even when
// they are 1, so a row of a table spells out its whole input and nothing rests on the filter's
// defaults.
KXImagePtr blend(KXBlendMode mode, float o1, float o2, const KXSharedPtrCpp<KXCoreImage>& m1,
                 const KXSharedPtrCpp<KXCoreImage>& m2, KXCorePixelJob::RenderMode path)
{
    KXCoreFilterBlendMasks filter;
    filter.setBlendMode(mode);
    filter.setMask1Opacity(o1);
    filter.setMask2Opacity(o2);
    filter.setInputMask1(m1.get());
    filter.setInputMask2(m2.get());
    return renderImage(filter.outputImage(), path);
}

// Gives the options filter the rectangle of the full-size picture. It is the same rectangle that
// the gradient mask cases of this suite use as the table's test bounds.
void prepareOptions(KXCoreFilterMaskOptions& filter)
{
    filter.setOrigImageRectAt100({37, -21, 96, 72});
}

} // namespace

// The first case sets no mode and so runs the filter's default one. "Sum" leaves out the single
// plane of kTwoMasks, which puts the blend through pictures of the harness's default plane count
// as well. The two option cases set several options at once, so a change in how one stage feeds
// the next shows up here even if the single-option tests still pass, and they state their own
// tolerance of 0.004, about one 8-bit level.
INSTANTIATE_FILTER_TESTS(
    MaskBlending, filterCase<KXCoreFilterBlendMasks>("Intersection", {{kKXBlendMasksMask2Opacity, 0.7f}}, kTwoMasks),
    filterCase<KXCoreFilterBlendMasks>("Union",
                                       {{kKXBlendMasksBlendMode, int(kKXBlendModeMaskMax)},
                                        {kKXBlendMasksMask1Opacity, 0.9f},
                                        {kKXBlendMasksMask2Opacity, 0.6f}},
                                       kTwoMasks),
    filterCase<KXCoreFilterBlendMasks>("Sum",
                                       {{kKXBlendMasksBlendMode, int(kKXBlendModeAdd)},
                                        {kKXBlendMasksMask1Opacity, 0.5f},
                                        {kKXBlendMasksMask2Opacity, 0.4f}},
                                       {.inputs = 2}),
    filterCase<KXCoreFilterMaskOptions>("AllOptions",
                                        {{kKXMaskOptionsDensity, 70},
                                         {kKXMaskOptionsFeather, 3},
                                         {kKXMaskOptionsWindowBlack, 10},
                                         {kKXMaskOptionsWindowWhite, 90},
                                         {kKXMaskOptionsLevelsBlack, 5},
                                         {kKXMaskOptionsLevelsMidPt, 40},
                                         {kKXMaskOptionsLevelsWhite, 95},
                                         {kKXMaskOptionsShiftEdgeSky, 20},
                                         {kKXMaskOptionsShiftEdge, -30}},
                                        {.planes = 1, .tolerance = 0.004f}, prepareOptions),
    filterCase<KXCoreFilterMaskOptions>("Fade", {{kKXMaskOptionsFade, 60}, {kKXMaskOptionsLevelsMidPt, 60}},
                                        {.planes = 1, .tolerance = 0.004f}, prepareOptions));

using BlendMasks = RenderTest;

// Compares both render paths with one table of expected values, so the CPU and the GPU code can't
// drift apart without a row failing.
TEST_F(BlendMasks, FollowsTheFormulasOfEachOperation)
{
    const auto m1 = flatMask({0, 0, 8, 8}, 0.6f);
    const auto m2 = flatMask({0, 0, 8, 8}, 0.3f);
    struct Case {
        KXBlendMode mode;
        float o1, o2, expected;
    };
    // The rows fit these rules. The intersection multiplies max(m, 1 - o) of the two masks: with
    // m2 = 0.3 and o2 = 0.25 the factor is max(0.3, 0.75) = 0.75, giving 0.6 * 0.75 = 0.45. The
    // union is 1 - (1 - min(m1, o1)) * (1 - min(m2, o2)): the same opacity gives min(0.3, 0.25) =
    // 0.25 and so 1 - 0.4 * 0.75 = 0.7. The sum is o1 * m1 + o2 * m2, so halves give 0.3 + 0.15 =
    // 0.45. An opacity of 0 takes its mask out of the result.
    const Case cases[] = {
        {kKXBlendModeMaskMin, 1, 1, 0.18f},
        {kKXBlendModeMaskMin, 0, 1, 0.3f},
        {kKXBlendModeMaskMin, 1, 0, 0.6f},
        {kKXBlendModeMaskMin, 1, 0.25f, 0.6f * 0.75f},
        {kKXBlendModeMaskMax, 1, 1, 1 - 0.4f * 0.7f},
        {kKXBlendModeMaskMax, 0, 1, 0.3f},
        {kKXBlendModeMaskMax, 1, 0.25f, 1 - 0.4f * 0.75f},
        {kKXBlendModeAdd, 1, 1, 0.9f},
        {kKXBlendModeAdd, 0.5f, 0.5f, 0.45f},
    };
    for (const Case& c : cases) {
        for (const auto path : {kOnCPU, kOnGPU}) {
            SCOPED_TRACE(KXUtilsFormat("mode %08x o1 %.2f o2 %.2f on the %s", unsigned(c.mode), c.o1, c.o2,
                                       path == kOnCPU ? "CPU" : "GPU"));
            const KXImagePtr result = blend(c.mode, c.o1, c.o2, m1, m2, path);
            // A failed render ends the test here, before a pixel is read from an image that
            // doesn't exist.
            ASSERT_TRUE(result);
            // The tolerance of 2e-3 is about half an 8-bit level, far less than the gap between
            // the results of different rows, such as 0.72 and 0.7.
            EXPECT_NEAR(KXImageGetPixel(result, 4, 4).x, c.expected, 2e-3);
        }
    }
}

// A mask has as many channels as it has: in a destination of more, the channels that neither mask has combine 0 with
// 0, whatever the operation.
TEST_F(BlendMasks, ChannelsThatNeitherMaskHasCombineNothing)
{
    const auto m1 = flatMask({0, 0, 8, 8}, 0.6f);
    const auto m2 = flatMask({0, 0, 8, 8}, 0.3f);
    // Red shows that the operation ran, and the other three channels show what it makes of absent
    // input: 0 * 0, 1 - 1 * 1 and 0 + 0 are all 0.
    const struct {
        KXBlendMode mode;
        float red;
    } rows[] = {{kKXBlendModeMaskMin, 0.18f}, {kKXBlendModeMaskMax, 1 - 0.4f * 0.7f}, {kKXBlendModeAdd, 0.9f}};
    for (const auto& row : rows) {
        SCOPED_TRACE(KXUtilsFormat("mode %08x", unsigned(row.mode)));
        KXCoreFilterBlendMasks filter;
        filter.setBlendMode(row.mode);
        filter.setInputMask1(m1.get());
        filter.setInputMask2(m2.get());
        // Four channels against the masks' one. The destination is made by hand, since the channel
        // count is the point of the test. No opacity is set, so the expected reds also hold the
        // filter to defaults of 1.
        const KXImagePtr destination = KXImageMake({0, 0, 8, 8}, 16, 4);
        ASSERT_OK(filter.applyToCPUImage(destination, {0, 0, 8, 8}, nullptr));
        const _KXVec4F pixel = KXImageGetPixel(destination, 4, 4);
        EXPECT_NEAR(pixel.x, row.red, 2e-3);
        // Compared exactly, alpha included: a channel without input must not pick up an opaque 1
        // or a rounding remainder.
        EXPECT_EQ(pixel.y, 0);
        EXPECT_EQ(pixel.z, 0);
        EXPECT_EQ(pixel.w, 0);
    }
}

// The CPU rounds the intersection and the union to the nearest 8-bit sample, and cuts the sum towards zero at no more
// than the largest sample.
TEST_F(BlendMasks, StoresEightBitSamplesRoundedOrCutByOperation)
{
    // 128 * 128 / 255 is 64.25, stored as 64. Half of 255 is 127.5, which the sum cuts to 127
    // where rounding would give 128. 255 + 255 is 510 and is held at 255 instead of wrapping round
    // in the byte.
    const struct {
        KXBlendMode mode;
        int m1, m2;
        float o1;
        int expected;
    } rows[] = {
        {kKXBlendModeMaskMin, 128, 128, 1, 64},
        {kKXBlendModeAdd, 255, 0, 0.5f, 127},
        {kKXBlendModeAdd, 255, 255, 1, 255},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(KXUtilsFormat("mode %08x of %d and %d", unsigned(row.mode), row.m1, row.m2));
        // Dividing by 255 turns the row's integer into the fill value that stands for that 8-bit
        // sample.
        const auto m1 = flatMask({0, 0, 4, 4}, row.m1 / 255.0f, 8);
        const auto m2 = flatMask({0, 0, 4, 4}, row.m2 / 255.0f, 8);
        KXCoreFilterBlendMasks filter;
        filter.setBlendMode(row.mode);
        filter.setMask1Opacity(row.o1);
        filter.setInputMask1(m1.get());
        filter.setInputMask2(m2.get());
        const KXImagePtr destination = KXImageMake({0, 0, 4, 4}, 8, 1);
        ASSERT_OK(filter.applyToCPUImage(destination, {0, 0, 4, 4}, nullptr));
        // Reads the raw byte, because a float comparison with a tolerance could hide a difference
        // of one level.
        EXPECT_EQ(*destination->pixel<uint8_t>(2, 2), row.expected);
    }
}

// A product with an absent mask counted as 0 would be black, so the intersection in particular
// needs to treat places outside a mask's bounds as having no say.
TEST_F(BlendMasks, ShowsEachMaskAloneWhereTheOtherDoesNotReach)
{
    const auto left = flatMask({0, 0, 10, 10}, 0.5f);
    const auto right = flatMask({20, 0, 10, 10}, 0.8f);
    for (const KXBlendMode mode : {kKXBlendModeMaskMin, kKXBlendModeMaskMax, kKXBlendModeAdd}) {
        for (const auto path : {kOnCPU, kOnGPU}) {
            SCOPED_TRACE(KXUtilsFormat("mode %08x on the %s", unsigned(mode), path == kOnCPU ? "CPU" : "GPU"));
            const KXImagePtr result = blend(mode, 1, 1, left, right, path);
            ASSERT_TRUE(result);
            // The output spans both masks, x from 0 to 30, including the gap from 10 to 20. The
            // samples at x = 5 and x = 25 lie in the middle of each mask, clear of its edges.
            EXPECT_EQ(KXImageGetBounds(result), (_KXRect {0, 0, 30, 10}));
            EXPECT_NEAR(KXImageGetPixel(result, 5, 5).x, 0.5f, 2e-3);
            EXPECT_NEAR(KXImageGetPixel(result, 25, 5).x, 0.8f, 2e-3);
        }
    }
}

// An unsupported mode is settable and is refused only when the filter is used. The CPU path
// reports a bad parameter, and the two GPU hooks report an unexpected state.
TEST_F(BlendMasks, RefusesAnUnknownOperation)
{
    KXCoreFilterBlendMasks filter;
    filter.setBlendMode(kKXBlendModeNormal);
    // The shared pointer is a temporary that ends with this statement, so the test relies on the
    // filter holding its own reference to the mask.
    filter.setInputMask1(flatMask({0, 0, 4, 4}, 1).get());
    filter.setInputMask2(flatMask({0, 0, 4, 4}, 1).get());
    const KXImagePtr destination = KXImageMake({0, 0, 4, 4}, 8, 1);
    EXPECT_EQ(filter.applyToCPUImage(destination, {0, 0, 4, 4}, nullptr), kKXErrBadParam);
    KXGPUSamplerDesc sampler;
    EXPECT_EQ(filter.setSamplerAttributesForIndex(0, &sampler), kKXErrUnexpected) << "the GPU render fails";
    QMatrix4x4 projection;
    KXRhiBlend blend;
    EXPECT_EQ(filter.bindGPU(projection, blend), kKXErrUnexpected);
    // The description prints a mode it has no name for as its decimal value, which keeps it
    // readable in a log.
    EXPECT_NE(filter.description().find("unknown (=1852797549)"), std::string::npos);
    // No mode and no masks are set here, so the missing input is the sole cause of the error.
    KXCoreFilterBlendMasks none;
    EXPECT_EQ(none.applyToCPUImage(destination, {0, 0, 4, 4}, nullptr), kKXErrNoObject) << "nothing to write";

    // The CPU blends 8- and 16-bit samples only, of the masks and of the destination alike.
    KXCoreFilterBlendMasks floats;
    floats.setInputMask1(flatMask({0, 0, 4, 4}, 0.5f).get());
    // One 32-bit mask beside a 16-bit one is enough for a refusal.
    floats.setInputMask2(flatMask({0, 0, 4, 4}, 0.5f, 32).get());
    EXPECT_EQ(floats.applyToCPUImage(destination, {0, 0, 4, 4}, nullptr), kKXErrBadFormat);
    floats.setInputMask2(flatMask({0, 0, 4, 4}, 0.5f).get());
    const KXImagePtr floatDestination = KXImageMake({0, 0, 4, 4}, 32, 1);
    EXPECT_EQ(floats.applyToCPUImage(floatDestination, {0, 0, 4, 4}, nullptr), kKXErrBadFormat);
    // With the 16-bit mask back and the 8-bit destination, the same filter succeeds. That pins the
    // two failures on the 32-bit images, and shows that masks and destination may differ in depth.
    EXPECT_OK(floats.applyToCPUImage(destination, {0, 0, 4, 4}, nullptr));
}

using MaskOptions = RenderTest;

TEST_F(MaskOptions, ReturnsTheMaskItselfAtTheDefaults)
{
    KXCoreFilterMaskOptions filter;
    const auto mask = flatMask({0, 0, 8, 8}, 0.4f);
    filter.setInputImage(mask.get());
    // Compares the pointers, not the pixels: at the defaults the filter adds no step of its own to
    // the chain.
    EXPECT_EQ(filter.outputImage().get(), mask.get());
}

TEST_F(MaskOptions, AFadeWithoutAMaskGivesNoImage)
{
    // A mask group asks its options before any mask is drawn; the fade reads the size of a mask that isn't there.
    KXCoreFilterMaskOptions filter;
    // Both signs are tried, since either one makes the fade active.
    filter.setFade(50);
    EXPECT_FALSE(filter.outputImage());
    filter.setFade(-50);
    EXPECT_FALSE(filter.outputImage());
}

// Checks the percentage curves at their ends, at their neutral points and where one changes its
// slope.
TEST_F(MaskOptions, MapsItsPercentagesAsTheTablesSay)
{
    EXPECT_DOUBLE_EQ(KXCoreFilterMaskOptions::featherRadius(1), 0.5);
    // From 1 to 20 the radius grows by 3.5 in all, and then by a whole 1.0 from 20 to 21, so these
    // two rows hold the join of two slopes in place.
    EXPECT_DOUBLE_EQ(KXCoreFilterMaskOptions::featherRadius(20), 4.0);
    EXPECT_DOUBLE_EQ(KXCoreFilterMaskOptions::featherRadius(21), 5.0);
    EXPECT_DOUBLE_EQ(KXCoreFilterMaskOptions::featherRadius(100), 200.0);
    // The midpoint moves by 0.47 to either side of the neutral 0.5, so even at the ends it stays
    // short of 0 and 1.
    EXPECT_NEAR(KXCoreFilterMaskOptions::shiftEdgeMidPt(100), 0.97, 1e-12);
    EXPECT_NEAR(KXCoreFilterMaskOptions::shiftEdgeMidPt(-100), 0.03, 1e-12);
    EXPECT_NEAR(KXCoreFilterMaskOptions::shiftEdgeMidPt(0), 0.5, 1e-12);
    EXPECT_NEAR(KXCoreFilterMaskOptions::shiftEdgeSkyMidPt(100), 0.75, 1e-12);
    EXPECT_NEAR(KXCoreFilterMaskOptions::levelsMidPtValue(50), 0.5, 1e-12);
}

// The expected value is 1 - d * (1 - m). For a mask of 0.25, a density of 0 gives 1, which is
// plain white, and a density of 40 gives 1 - 0.4 * 0.75 = 0.7.
TEST_F(MaskOptions, DensityLiftsTheMaskTowardsWhite)
{
    for (const int density : {0, 40}) {
        KXCoreFilterMaskOptions filter;
        filter.setInputImage(flatMask({0, 0, 16, 16}, 0.25f).get());
        filter.setOrigImageRectAt100({0, 0, 16, 16});
        filter.setDensity(density);
        for (const auto path : {kOnCPU, kOnGPU}) {
            const KXImagePtr result = renderImage(filter.outputImage(), path);
            ASSERT_TRUE(result);
            EXPECT_NEAR(KXImageGetPixel(result, 8, 8).x, 1 - density / 100.0f * 0.75f, 2e-3)
                << density << (path == kOnCPU ? " on the CPU" : " on the GPU");
        }
    }
}

// The mask filters whose CPU paths don't consult their progress draw the whole rectangle under a cancelled one.
TEST(MaskFiltersCPU, DrawWithoutConsultingTheirProgress)
{
    const auto half = flatMask({0, 0, 4, 4}, 0.5f);
    const auto quarter = flatMask({0, 0, 4, 4}, 0.25f);
    const struct {
        const char* filter;
        // A plain function pointer is enough, as the lambdas capture nothing. Both take two masks
        // so that they share one type, and the one for DilateErode ignores the second.
        KXSharedPtrCpp<KXCoreFilter> (*make)(const KXSharedPtrCpp<KXCoreImage>&, const KXSharedPtrCpp<KXCoreImage>&);
    } rows[] = {
        {"BlendMasks",
         [](const KXSharedPtrCpp<KXCoreImage>& a, const KXSharedPtrCpp<KXCoreImage>& b) {
             const auto filter = KXMakeShared<KXCoreFilterBlendMasks>();
             filter->setBlendMode(kKXBlendModeMaskMin);
             filter->setInputMask1(a.get());
             filter->setInputMask2(b.get());
             // Converts to the base type, through which the loop calls applyToCPUImage without
             // knowing the filter.
             return KXSharedPtrCpp<KXCoreFilter>(filter);
         }},
        {"DilateErode",
         [](const KXSharedPtrCpp<KXCoreImage>& a, const KXSharedPtrCpp<KXCoreImage>&) {
             const auto filter = KXMakeShared<KXCoreFilterDilateErode>();
             filter->setRadius(1);
             filter->setInputImage(a.get());
             return KXSharedPtrCpp<KXCoreFilter>(filter);
         }},
    };
    const auto cancelled = KXProgressCreate();
    // Cancelled before the first draw, so a filter that did ask its progress would stop at once.
    KXProgressSetCancel(cancelled.get());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.filter);
        const KXSharedPtrCpp<KXCoreFilter> filter = row.make(half, quarter);
        const KXImagePtr drawn = KXImageMake({0, 0, 4, 4}, 16, 1);
        const KXImagePtr expected = KXImageMake({0, 0, 4, 4}, 16, 1);
        // The status has to be success as well: a cancelled progress may neither shorten the
        // drawing nor turn into an error.
        EXPECT_EQ(filter->applyToCPUImage(drawn, {0, 0, 4, 4}, cancelled.get()), kKXNoError);
        ASSERT_OK(filter->applyToCPUImage(expected, {0, 0, 4, 4}, nullptr));
        // A tolerance of 0 is fair here, since the same code draws both images from the same
        // input.
        EXPECT_TRUE(picturesMatch(drawn, expected, 0));
    }
}
