/*
 * Checks a pair of filter stages that convert between a RAW photo's camera RGB and sRGB, with or
 * without the sRGB tone curve. Parameterised cases run each stage through the shared filter
 * harness. The other tests go below it: some set up a KXRawlixColorConversion from a decoded photo
 * and read its matrix, or pass single colours to the stages' static convert functions. The rest
 * check what a stage does when its photo, input or destination is missing or doesn't fit. A
 * conversion has to be set up from a photo before its coefficients are read.
 */
#include "Common/KXCoreImage/Filters/Raw/Develop/KXCoreFilterRAWDecodeStage2Inverse.h"
#include "Common/KXCoreImage/Filters/Raw/Develop/KXCoreFilterRAWDecodeStage2Invertible.h"
#include "Platform/Rawlix/Color/KXRawlixColorConversion.h"
#include "Tests/Common/KXCoreImage/Filters/Raw/Develop/DevelopTestPhotos.h"
#include "Tests/Support/FilterTest.h"

namespace {

template <class Stage>
FilterCase colorSpaceCase(const char* name, bool toneCurve)
{
    // The sRGB curve is steep near black, where a few pixels show the GPU's half floats.
    return filterCase<Stage>(name, {}, {.planes = 3, .outliers = 0.001f}, [toneCurve](Stage& stage) {
        // Decoded when a case first runs, not when it is built. Each Stage instantiation has its
        // own lambda type and so its own photo, which its cases with and without the curve share.
        static const KXDocRawDataPtr photo = decodeSyntheticDNG();
        stage.setRawDataRef(photo);
        stage.setToneCurve(toneCurve);
    });
}

} // namespace

INSTANTIATE_FILTER_TESTS(ColorSpace, colorSpaceCase<KXCoreFilterRAWDecodeStage2Invertible>("ToSRGB", true),
                         colorSpaceCase<KXCoreFilterRAWDecodeStage2Invertible>("ToSRGBWithoutCurve", false),
                         colorSpaceCase<KXCoreFilterRAWDecodeStage2Inverse>("ToCamera", true),
                         colorSpaceCase<KXCoreFilterRAWDecodeStage2Inverse>("ToCameraWithoutCurve", false));

using ColorSpaceStage = RenderTest;

TEST_F(ColorSpaceStage, LeavesItsInputAloneWithoutRawData)
{
    const KXSharedPtrCpp<KXCoreImage> input = makeTestImage({0, 0, 8, 8});
    // No setRawDataRef here. The check below compares pointers, so even an identical copy of the
    // input would fail.
    KXCoreFilterRAWDecodeStage2Invertible stage;
    stage.setInputImage(input);
    EXPECT_EQ(stage.outputImage().get(), input.get());
}

TEST_F(ColorSpaceStage, AnOrdinaryPhotosCameraSpaceIsLinearProPhoto)
{
    KXRawlixColorConversion conversion;
    const KXDocRawDataPtr photo = decodeOrdinaryPhoto();
    ASSERT_OK(conversion.setup(photo));
    // Linear sRGB to ProPhoto RGB by Bradford adaptation, as colour-management systems compute it.
    constexpr float kReference[9] {0.5293f, 0.3301f, 0.1407f, 0.0984f, 0.8734f, 0.0282f, 0.0169f, 0.1177f, 0.8654f};
    // The matrix is stored by rows: entry 3 * c + k is the share of sRGB channel k in camera
    // channel c.
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(conversion.rgb2Camera()[i], kReference[i], 2e-3) << i;
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(conversion.coef()[c], 1);
        // A row that sums to 1 keeps greys neutral, as equal inputs come out equal. The bound is
        // tighter than the rounded reference allows: its first row adds up to 1.0001.
        EXPECT_NEAR(conversion.rgb2Camera()[3 * c] + conversion.rgb2Camera()[3 * c + 1]
                        + conversion.rgb2Camera()[3 * c + 2],
                    1, 1e-6);
    }
}

TEST_F(ColorSpaceStage, CameraSpaceRoundTripsToSRGB)
{
    KXRawlixColorConversion conversion;
    const KXDocRawDataPtr photo = decodeSyntheticDNG();
    ASSERT_OK(conversion.setup(photo));
    // The camera's white, balanced, is sRGB white.
    const _KXVec3F white = KXCoreFilterRAWDecodeStage2Invertible::convert(
        conversion, {conversion.invCoef()[0], conversion.invCoef()[1], conversion.invCoef()[2]}, false);
    EXPECT_NEAR(white.x, 1, 1e-3);
    EXPECT_NEAR(white.y, 1, 1e-3);
    EXPECT_NEAR(white.z, 1, 1e-3);

    for (const bool toneCurve : {false, true}) {
        for (const _KXVec3F color : {_KXVec3F {0.5f, 0.5f, 0.5f}, _KXVec3F {0.8f, 0.3f, 0.2f},
                                     _KXVec3F {0.1f, 0.6f, 0.4f}, _KXVec3F {0.3f, 0.35f, 0.9f}}) {
            // Both calls need the same toneCurve, or the colour would be encoded one way and
            // decoded another.
            const _KXVec3F camera = KXCoreFilterRAWDecodeStage2Inverse::convert(conversion, color, toneCurve);
            const _KXVec3F back = KXCoreFilterRAWDecodeStage2Invertible::convert(conversion, camera, toneCurve);
            // The two curves are fitted to each other, not exact inverses.
            const float tolerance = toneCurve ? 0.02f : 1e-3f;
            // For a channel of 0.5, this accepts 0.48 to 0.52 with the curve and 0.499 to 0.501
            // without it.
            EXPECT_NEAR(back.x, color.x, tolerance) << toneCurve;
            EXPECT_NEAR(back.y, color.y, tolerance) << toneCurve;
            EXPECT_NEAR(back.z, color.z, tolerance) << toneCurve;
        }
    }
}

// A source or destination that is missing, of another depth, or with more planes than the source is refused
// before a pixel is read or written.
TEST_F(ColorSpaceStage, RefusesImagesItCannotConvert)
{
    const KXImagePtr pixels = makeTestPicture({0, 0, 8, 8}, {.planes = 3});
    const KXSharedPtrCpp<KXCoreImage> input = KXCoreImage::imageFromKXImage(pixels);
    const KXDocRawDataPtr photo = decodeOrdinaryPhoto();
    struct Case {
        const char* name;
        bool withInput;
        KXImagePtr destination;
        int expected;
    };
    // Each refused row differs from the accepted last row in one respect, so that respect alone
    // accounts for its error.
    const Case cases[] = {
        {"more planes than the source", true, makeTestPicture({0, 0, 8, 8}, {.planes = 4}), kKXErrBadParam},
        {"another depth", true, makeTestPicture({0, 0, 8, 8}, {.depth = 8, .planes = 3}), kKXErrBadParam},
        {"no input image", false, makeTestPicture({0, 0, 8, 8}, {.planes = 3}), kKXErrBadParam},
        {"no destination", true, nullptr, kKXErrBadParam},
        {"a destination like the source", true, makeTestPicture({0, 0, 8, 8}, {.planes = 3}), kKXNoError},
    };
    for (const Case& c : cases) {
        // A new stage for each row, or the input set by an earlier row would still be there for
        // "no input image".
        KXCoreFilterRAWDecodeStage2Inverse stage;
        stage.setRawDataRef(photo);
        if (c.withInput)
            stage.setInputImage(input);
        EXPECT_EQ(stage.applyToCPUImage(c.destination.get(), {0, 0, 8, 8}, nullptr), c.expected) << c.name;
    }
}
