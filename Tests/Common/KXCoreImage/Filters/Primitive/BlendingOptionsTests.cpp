#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterBlend.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterBlendingOptions.h"
#include "Platform/Core/KXImageAccess.h"
#include "Tests/Support/FilterTest.h"

namespace {

using Options = KXCoreFilterBlendingOptions;

void opaqueBelow(Options& filter)
{
    filter.setBelowImage(makeTestImage({37, -21, 96, 72}, {.variant = 1}).get());
}

KXSharedPtrCpp<KXCoreImage> solid(_KXRect bounds, _KXVec4F color)
{
    const KXImagePtr pixels = KXImageMake(bounds, 16, 4);
    KXImageFillRect(pixels, bounds, color);
    return KXCoreImage::imageFromKXImage(pixels);
}

/// A ramp of grey from black on the left to white on the right.
KXSharedPtrCpp<KXCoreImage> greyRamp()
{
    const KXImagePtr pixels = KXImageMake({0, 0, 101, 1}, 32, 4);
    for (int x = 0; x <= 100; ++x)
        KXImageSetPixel(pixels, x, 0, {x / 100.0f, x / 100.0f, x / 100.0f, 1});
    return KXCoreImage::imageFromKXImage(pixels);
}

/// Hands its photo on as a picture of scaled samples, as the develop stages do, on the CPU only.
class ScaledCopy final : public KXCoreFilterOf<ScaledCopy> {
public:
    static inline const KXFilterDefinition kDefinition {.className = "ScaledCopy", .displayName = "ScaledCopy"};

    float cpuScale() const override { return 32; }

    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const override
    {
        const __KXImage* source = inputPixels();
        if (!source)
            return kKXErrGeneric;
        const _KXRect area = KXRectIntersect(KXRectFToKXRectISQ(rect), KXImageGetBounds(source));
        for (int y = area.y; y < area.y + area.height; ++y)
            for (int x = area.x; x < area.x + area.width; ++x)
                KXImageSetPixel(destination, x, y, KXImageGetPixel(source, x, y));
        return kKXNoError;
    }
};

} // namespace

INSTANTIATE_FILTER_TESTS(
    BlendingOptions,
    // Near grey a colour's hue turns on rounding, and with it a pixel's selection by hue.
    filterCase<Options>("ScreenOverReds", {{kKXBlendingOptionsBlendType, 7}, {kKXBlendingOptionsApplyType, 4}},
                        {.inputs = 2, .outliers = 0.002f, .inertParams = {kKXBlendingOptionsApplyColor}}, opaqueBelow),
    // Only highlights are selected, so protecting shadows changes nothing.
    filterCase<Options>("ProtectedHighlightsThroughAMask",
                        {{kKXBlendingOptionsBlendType, 13},
                         {kKXBlendingOptionsApplyType, 1},
                         {kKXBlendingOptionsOpacity, 0.8f},
                         {kKXBlendingOptionsProtectShadows, 30.0f},
                         {kKXBlendingOptionsProtectHighlights, 20.0f},
                         {kKXBlendingOptionsProtectSkin, 0.7f}},
                        {.inputs = 3, .inertParams = {kKXBlendingOptionsApplyColor, kKXBlendingOptionsProtectShadows}},
                        opaqueBelow),
    filterCase<Options>("NearAColourWithAMode",
                        {{kKXBlendingOptionsBlendMode, int(kKXBlendModeHue)},
                         {kKXBlendingOptionsApplyType, 13},
                         {kKXBlendingOptionsApplyColor, _KXVec3F {0.8f, 0.4f, 0.2f}},
                         {kKXBlendingOptionsApplyRange, 0.6f}},
                        {.inputs = 2, .inertParams = {kKXBlendingOptionsBlendType}}, opaqueBelow),
    filterCase<Options>("SkinAndNeutrals", {{kKXBlendingOptionsApplyType, 10}, {kKXBlendingOptionsBlendType, 18}},
                        {.inputs = 2, .inertParams = {kKXBlendingOptionsApplyColor, kKXBlendingOptionsProtectSkin}},
                        opaqueBelow));

TEST(BlendingOptions, StepsAsideUnlessSomethingIsSelected)
{
    // Without a layer there is no extent to draw over, and nothing to step aside for.
    EXPECT_FALSE(Options().outputImage());
    Options below;
    below.setBelowImage(makeTestImage({0, 0, 8, 8}).get());
    below.setOpacity(0.5f);
    EXPECT_FALSE(below.outputImage());

    Options filter;
    const KXSharedPtrCpp<KXCoreImage> input = makeTestImage({0, 0, 8, 8});
    filter.setInputImage(input.get());
    filter.setBelowImage(makeTestImage({0, 0, 8, 8}, {.variant = 1}).get());
    EXPECT_EQ(filter.outputImage(), input);
    EXPECT_EQ(filter.name(), "BlendingOptions-mron");

    filter.setOpacity(0.99f);
    EXPECT_NE(filter.outputImage(), input);
    filter.setOpacity(1);
    filter.setMaskImage(makeTestImage({0, 0, 8, 8}, {.planes = 1}).get());
    EXPECT_EQ(filter.outputImage()->extent(), input->extent());
    EXPECT_NE(filter.outputImage(), input);

    filter.setBlendType(7);
    EXPECT_EQ(filter.blendMode(), kKXBlendModeScreen);
    filter.setBlendMode(kKXBlendModeMultiply);
    EXPECT_EQ(filter.blendMode(), kKXBlendModeMultiply);
    // A blend mode outside the table of types, or a type outside it, blends normally or on the CPU, never with a
    // missing program.
    filter.setBlendMode(kKXBlendModeDissolve);
    EXPECT_FALSE(filter.hasGPUPath());
    filter.setParamInt(kKXBlendingOptionsBlendMode, 0);
    filter.setBlendType(99);
    EXPECT_EQ(filter.blendMode(), kKXBlendModeNormal);
    filter.setBlendType(-3);
    EXPECT_EQ(filter.blendMode(), kKXBlendModeNormal);
    EXPECT_TRUE(filter.hasGPUPath());

    CFMutableDictionaryPtr info;
    ASSERT_OK(filter.createInfo(info));
    info->remove(kKXBlendingOptionsExtent);
    filter.setExtent({0, 0, 4, 4});
    ASSERT_OK(filter.loadInfo(info));
    EXPECT_EQ(filter.extent(), kKXRectFInfinite);
}

// A white layer over a ramp of grey, applied to highlights with the range 0.4: nothing below luma 0.6, all above 0.8.
TEST_F(RenderTest, HighlightsRiseFromTheRange)
{
    Options filter;
    filter.setInputImage(solid({0, 0, 101, 1}, {1, 0, 0, 1}).get());
    filter.setBelowImage(greyRamp().get());
    filter.setApplyType(Options::kApplyHighlights);
    const KXSharedPtrCpp<KXCoreImage> image = filter.outputImage();
    for (const auto path : {kOnCPU, kOnGPU}) {
        const KXImagePtr pixels = renderImage(image, path);
        ASSERT_TRUE(pixels);
        // Red shows what of the layer went through.
        const auto share = [&](int x) { return 1 - KXImageGetPixel(pixels, x, 0).y / (x / 100.0f); };
        EXPECT_NEAR(share(55), 0, 2e-3f);
        EXPECT_NEAR(share(60), 0, 2e-3f);
        EXPECT_NEAR(share(70), 0.5f, 0.01f);
        EXPECT_NEAR(share(85), 1, 2e-3f);
    }
}

TEST_F(RenderTest, RedsKeepRedAndLeaveGreen)
{
    for (const auto path : {kOnCPU, kOnGPU}) {
        for (const auto& [below, kept] : {std::pair(_KXVec4F {1, 0, 0, 1}, 1.0f), {_KXVec4F {0, 1, 0, 1}, 0.0f}}) {
            Options filter;
            filter.setInputImage(solid({0, 0, 4, 4}, {0, 0, 1, 1}).get());
            filter.setBelowImage(solid({0, 0, 4, 4}, below).get());
            filter.setApplyType(Options::kApplyReds);
            const KXImagePtr pixels = renderImage(filter.outputImage(), path);
            ASSERT_TRUE(pixels);
            EXPECT_NEAR(KXImageGetPixel(pixels, 1, 1).z, kept, 2e-3f);
        }
    }
}

// Shadows protected at 64 levels let the layer through only above luma 0.476, rising from 0.026.
TEST_F(RenderTest, ProtectedShadowsKeepTheirPixels)
{
    Options filter;
    filter.setInputImage(solid({0, 0, 101, 1}, {1, 0, 0, 1}).get());
    filter.setBelowImage(greyRamp().get());
    filter.setProtectShadows(64);
    filter.setOpacity(0.5f);
    filter.setOpacityScale(0.5f);
    const KXSharedPtrCpp<KXCoreImage> image = filter.outputImage();
    for (const auto path : {kOnCPU, kOnGPU}) {
        const KXImagePtr pixels = renderImage(image, path);
        ASSERT_TRUE(pixels);
        EXPECT_NEAR(KXImageGetPixel(pixels, 2, 0).x, 0.02f, 2e-3f);
        EXPECT_NEAR(KXImageGetPixel(pixels, 50, 0).x, 1, 2e-3f);
        EXPECT_NEAR(KXImageGetPixel(pixels, 50, 0).y, 0, 2e-3f);
    }
}

// The blending options blend as the blend filter does.
TEST_F(RenderTest, BlendingOptionsBlendLikeTheBlendFilter)
{
    const KXSharedPtrCpp<KXCoreImage> layer = makeTestImage({0, 0, 30, 20});
    const KXSharedPtrCpp<KXCoreImage> below = makeTestImage({0, 0, 30, 20}, {.variant = 1});
    Options options;
    options.setInputImage(layer.get());
    options.setBelowImage(below.get());
    options.setBlendType(16);
    options.setOpacity(0.7f);
    KXCoreFilterBlend blend;
    blend.setInputAboveImage(layer.get());
    blend.setInputBelowImage(below.get());
    blend.setBlendMode(kKXBlendModePinLight);
    blend.setAmount(0.7f);
    for (const auto path : {kOnCPU, kOnGPU}) {
        const KXImagePtr expected = renderImage(blend.outputImage(), path);
        const KXImagePtr actual = renderImage(options.outputImage(), path);
        EXPECT_TRUE(picturesMatch(actual, expected, 2e-3f));
    }
}

namespace {

// A rasterizing mask reads opaque white beyond its pixels, and a custom border colour stands beyond the layer's and the
// below image's, on the CPU as the GPU's samplers read them.
TEST_F(RenderTest, BeyondItsInputsTheCPUReadsAsTheSamplersDo)
{
    const struct {
        const char* what;
        bool rasterizing;
        bool border;
    } cases[] = {{"rasterizing mask", true, false}, {"custom border colour", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Options filter;
        filter.setInputImage(solid({0, 0, 8, 8}, {0, 0, 1, 1}).get());
        filter.setBelowImage(solid({0, 0, 4, 8}, {1, 0, 0, 1}).get());
        filter.setMaskImage(solid({2, 2, 3, 3}, {0.5f, 0.5f, 0.5f, 1}).get());
        filter.setOpacity(0.6f);
        filter.setRasterizingMask(c.rasterizing);
        filter.setHasCustomBorderColor(c.border);
        filter.setCustomBorderColor({0, 1, 0, 1});
        const KXSharedPtrCpp<KXCoreImage> image = filter.outputImage();
        const KXImagePtr gpu = renderImage(image, kOnGPU);
        const KXImagePtr cpu = renderImage(image, kOnCPU);
        ASSERT_TRUE(gpu && cpu);
        EXPECT_TRUE(picturesMatch(cpu, gpu, 2e-3f));
    }
}

// A photo of scaled samples selects by the below picture's samples as 16-bit ones, over the rectangle drawn, whether
// the below picture is narrower than the photo or of another depth.
TEST_F(RenderTest, AScaledPhotoSelectsOverABelowPictureOfAnySizeOrDepth)
{
    const struct {
        const char* what;
        _KXRect below;
        int depth;
    } cases[] = {{"narrower", {0, 0, 4, 8}, 16}, {"eight bits", {0, 0, 8, 8}, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScaledCopy scaled;
        const KXSharedPtrCpp<KXCoreImage> photo = solid({0, 0, 8, 8}, {0, 0, 1, 1});
        scaled.setInputImage(photo.get());
        const KXSharedPtrCpp<KXCoreImage> layer = scaled.outputImage();
        ASSERT_EQ(layer->cpuScale(), 32);
        const KXImagePtr belowPixels = KXImageMake(c.below, c.depth, 4);
        KXImageFillRect(belowPixels, c.below, {1, 0, 0, 1});
        Options filter;
        filter.setInputImage(layer.get());
        filter.setBelowImage(KXCoreImage::imageFromKXImage(belowPixels).get());
        filter.setProtectShadows(64);
        const KXImagePtr cpu = renderImage(filter.outputImage(), kOnCPU, {0, 0, 8, 8});
        EXPECT_TRUE(cpu && std::isfinite(KXImageGetPixel(cpu, 1, 1).x));
    }
}

} // namespace
