/*
 * Checks the conversion from one colour profile to another on the CPU, which works from the
 * profiles, and on the GPU, which samples a colour cube. The helpers build that cube from a pair
 * of profiles and hand the filter both, so that the two paths aim at the same result. One test
 * measures each path against lcms2, and the last takes the profiles or the cube away to see which
 * path fails and how.
 */
#include "Common/KXCoreImage/Engine/KXCoreFilterInputs.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterColorCorrection.h"
#include "Common/KXCoreImage/GPU/KXGPUDeviceMgr.h"
#include "Common/KXCoreImage/GPU/KXGPUTextureDesc.h"
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Foundation/CFData.h"
#include "Tests/Support/FilterTest.h"

#include <lcms2.h>

#include <vector>

namespace {

/// The profile's cube towards `target` as a 3-D image of four floats an entry, red running fastest like the cube.
KXSharedPtrCpp<KXCoreImage> cubeImage(__KXColorProfile* profile, const __KXColorProfile* target)
{
    // The cube is stored in the source profile, which is why that one isn't const. The grid size
    // and the data are read back from it below, so this call has to come first. On failure the
    // null result reaches the filter as a missing cube.
    if (KXColorProfileCreateRGBColorCube4(profile, target, kKXRenderingIntentRelativeColorimetric) != kKXNoError)
        return nullptr;
    const int n = KXColorProfileGetGridSize(profile);
    const CFDataRef cube = KXColorProfileGetColorCube(profile);
    const auto* rgb = reinterpret_cast<const float*>(cube->bytes());
    std::vector<float> rgba;
    // Each entry grows from three floats to four, the last a constant 1. With a grid of 2 there
    // are 8 entries, and entry 5 (red 1, green 0, blue 1) reads floats 15 to 17 and writes 20 to
    // 23.
    for (int entry = 0; entry < n * n * n; ++entry)
        rgba.insert(rgba.end(), {rgb[3 * entry], rgb[3 * entry + 1], rgb[3 * entry + 2], 1});
    KXCoreImageDesc desc;
    // Both formats are derived from the same layout of 32-bit floats in four channels, and must
    // agree with how `rgba` was filled.
    desc.setPixelFormat(KXGPUTextureDesc::pixelFormatFromLayout(32, 4, kKXImageDataTypeFloat));
    desc.setStorageFormat(KXGPUTextureDesc::storageFormatFromLayout(32, 4, kKXImageDataTypeFloat));
    desc.setDataSize({n, n, n});
    // The length is in bytes: a grid of 2 gives 32 floats, so 128 bytes.
    desc.setData(CFData::make(rgba.data(), CFIndex(rgba.size() * sizeof(float))).get());
    return KXCoreImage::imageFromDesc(&desc);
}

// The cube must come from the same two profiles that the filter is given, or the CPU and the GPU
// would convert to different colours.
void convertToSRGB(KXCoreFilterColorCorrection& filter)
{
    const KXColorProfilePtr adobe = KXColorProfileCreateStandard(kKXColorProfileAdobeRGB);
    const KXColorProfilePtr srgb = KXColorProfileCreateStandard(kKXColorProfileSRGB);
    filter.setProfile(adobe.get());
    filter.setDestProfile(srgb.get());
    filter.setColorCubeImage(cubeImage(adobe.get(), srgb.get()).get());
}

/// What lcms2 makes of the colours, converted as floats without the cube.
std::vector<float> lcmsConvert(const std::vector<float>& rgb, const __KXColorProfile* from, const __KXColorProfile* to)
{
    const auto open = [](const __KXColorProfile* profile) {
        const std::span<const uint8_t> icc = KXColorProfileGetICCData(profile);
        return cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size()));
    };
    const cmsHPROFILE source = open(from);
    const cmsHPROFILE target = open(to);
    // The intent is the one that the cube is built with; another would move the reference away
    // from both paths.
    const cmsHTRANSFORM transform = cmsCreateTransform(source, TYPE_RGB_FLT, target, TYPE_RGB_FLT,
                                                       INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_BLACKPOINTCOMPENSATION);
    std::vector<float> out(rgb.size());
    // lcms2 counts pixels here, not floats, so 18 floats make a count of 6.
    cmsDoTransform(transform, rgb.data(), out.data(), cmsUInt32Number(rgb.size() / 3));
    // What the target space lacks is clipped.
    for (float& value : out)
        value = std::clamp(value, 0.0f, 1.0f);
    cmsDeleteTransform(transform);
    cmsCloseProfile(source);
    cmsCloseProfile(target);
    return out;
}

} // namespace

// The cube's interpolation is its own rounding, and near the edge of the gamut it softens the clipping of colours that
// sRGB lacks.
INSTANTIATE_FILTER_TESTS(ColorCorrection,
                         filterCase<KXCoreFilterColorCorrection>(
                             "AdobeToSRGB", {}, {.translucent = true, .tolerance = 0.01f, .outliers = 0.02f},
                             [](KXCoreFilterColorCorrection& filter) { convertToSRGB(filter); }));

using ColorCorrection = RenderTest;

// The six colours are a strong red, green and blue, a mid grey, and white and black as the ends of
// the range.
TEST_F(ColorCorrection, AgreesWithLittleCMSOnBothPaths)
{
    const std::vector<float> colors {0.9f,  0.2f, 0.1f, 0.1f, 0.8f, 0.3f, 0.5f, 0.5f, 0.5f,
                                     0.05f, 0.1f, 0.7f, 1,    1,    1,    0,    0,    0};
    const int count = int(colors.size() / 3);
    const KXImagePtr pixels = KXImageMake({0, 0, count, 1}, 32, 4);
    // The alpha of 0.75 shows that a translucent pixel gets the same colours as the bare triples
    // given to lcms2, and that alpha itself isn't converted.
    for (int x = 0; x < count; ++x)
        KXImageSetPixel(pixels, x, 0, {colors[3 * x], colors[3 * x + 1], colors[3 * x + 2], 0.75f});

    KXCoreFilterColorCorrection filter;
    convertToSRGB(filter);
    filter.setInputImage(KXCoreImage::imageFromKXImage(pixels).get());
    const std::vector<float> expected = lcmsConvert(colors, filter.profile(), filter.destProfile());
    // The GPU is allowed three times the error of the CPU, about 1.5 steps of 8 bits against 0.5,
    // because it interpolates between the entries of the cube.
    for (const auto& [path, tolerance] : {std::pair {kOnCPU, 2e-3f}, std::pair {kOnGPU, 6e-3f}}) {
        const KXImagePtr result = renderImage(filter.outputImage(), path);
        ASSERT_TRUE(result);
        for (int x = 0; x < count; ++x) {
            const _KXVec4F pixel = KXImageGetPixel(result, x, 0);
            EXPECT_NEAR(pixel.x, expected[3 * x], tolerance) << x;
            EXPECT_NEAR(pixel.y, expected[3 * x + 1], tolerance) << x;
            EXPECT_NEAR(pixel.z, expected[3 * x + 2], tolerance) << x;
            EXPECT_NEAR(pixel.w, 0.75f, 2e-3f) << x;
        }
    }
}

// What the filter lacks fails its draw rather than passing the pixels unconverted: the source profile on the CPU, with
// -1 and nothing written, and the cube, which only its program samples, on the GPU. The CPU converts without the cube.
TEST_F(ColorCorrection, WithoutAProfileOrACubeDrawsNothing)
{
    KXCoreFilterColorCorrection filter;
    const KXSharedPtrCpp<KXCoreImage> input = makeTestImage({0, 0, 8, 8});
    filter.setInputImage(input.get());
    // Runs the job directly because the test needs the error code, not a picture.
    const auto render = [&](auto path) {
        KXCorePixelJob job(filter.outputImage(), path);
        return KXCorePixelCreator::sharedInstance()->renderJobSync(&job);
    };
    EXPECT_EQ(render(kOnGPU), kKXErrMissingInput);
    EXPECT_EQ(KXCoreFilterDescribeMissingInput(filter.outputImage().get(), KXGPUDeviceMgr::graphicsEngine()),
              "ColorCorrection lacks the colour cube (input 1)");
    EXPECT_EQ(render(kOnCPU), kKXErrUnexpected) << "without a profile, whether or not there is a cube";

    const KXColorProfilePtr adobe = KXColorProfileCreateStandard(kKXColorProfileAdobeRGB);
    const KXColorProfilePtr srgb = KXColorProfileCreateStandard(kKXColorProfileSRGB);
    // These profiles serve only to build the cube and aren't set on the filter, which now has a
    // cube but still no profile.
    filter.setColorCubeImage(cubeImage(adobe.get(), srgb.get()).get());
    const KXImagePtr destination = KXImageMake({0, 0, 8, 8}, 8, 4);
    // Both pictures get the same fill, so comparing them later with a tolerance of 0 reveals any
    // pixel that the failed draw wrote.
    ASSERT_OK(KXImageFill(destination.get(), 77));
    const KXImagePtr untouched = KXImageMake({0, 0, 8, 8}, 8, 4);
    ASSERT_OK(KXImageFill(untouched.get(), 77));
    {
        // The capture lives only in this block, so the text it's asked for belongs to the direct
        // call below.
        const LogCapture log;
        EXPECT_EQ(filter.applyToCPUImage(destination.get(), {0, 0, 8, 8}, nullptr), kKXErrUnexpected);
        EXPECT_FALSE(log.text().empty());
    }
    EXPECT_TRUE(picturesMatch(destination, untouched, 0));
    EXPECT_EQ(render(kOnCPU), kKXErrUnexpected);
    EXPECT_TRUE(renderImage(filter.outputImage(), kOnGPU)) << "the GPU draws from the cube alone";

    // The reverse of the state above: profiles but no cube.
    filter.setColorCubeImage(nullptr);
    filter.setProfile(adobe.get());
    filter.setDestProfile(srgb.get());
    const KXImagePtr converted = renderImage(filter.outputImage(), kOnCPU);
    ASSERT_TRUE(converted) << "the CPU converts with the profiles alone";
    const KXImagePtr original = renderImage(input, kOnCPU);
    // A picture alone would also come from a filter that passed its input through, so the result
    // has to differ from the input by more than two 8-bit steps.
    EXPECT_FALSE(picturesMatch(converted, original, 2.0f / 255)) << "and converts";
}
