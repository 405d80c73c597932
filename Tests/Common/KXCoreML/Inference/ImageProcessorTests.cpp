/*
 * Checks the way from an image to a model's input tensor and back. Each test makes a small image
 * of its own and, where pixels or tensor values are compared, fills it with one value, so that
 * what is expected follows from arithmetic. The preprocessor scales and pads the picture to the
 * model's size, the processor normalises pixels into planes and undoes that on the way out. Bad
 * arguments must come back as error codes, with the output pointer left null.
 */
#include "Common/KXCoreML/Inference/KXCoreMLImageProcessor.h"
#include "Platform/Core/KXImageAccess.h"
#include "Tests/Support/TestPictures.h"

#include <functional>

namespace {

TEST(ImagePreprocessor, PaddingModesPlaceTheImageAndFillTheRestWithZero)
{
    KXImageCreateParams params;
    params.bounds = {0, 0, 400, 300};
    KXImagePtr photo;
    ASSERT_OK(KXImageCreateWithParams3(params, photo.out()));
    ASSERT_OK(KXImageFill(photo, 200));
    struct Case {
        KXCoreMLImageProcessor::ResizeMode mode;
        _KXRect destination;
    };
    // The scale that fits 400x300 into 64x64 is 64/400 = 0.16, which gives 64x48 and leaves 16
    // rows. CenterPad puts 8 of them above the picture, BottomRightPad puts all 16 below, and
    // Squash stretches the picture over the full height instead.
    const Case cases[] = {
        {KXCoreMLImageProcessor::CenterPad, {0, 8, 64, 48}},
        {KXCoreMLImageProcessor::BottomRightPad, {0, 0, 64, 48}},
        {KXCoreMLImageProcessor::Squash, {0, 0, 64, 64}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(int(test.mode));
        KXCoreMLImagePreprocessor preprocessor;
        preprocessor.setResizeMode(test.mode);
        KXImagePtr pixels;
        _KXRect source {};
        _KXRect destination {};
        ASSERT_OK(
            preprocessor.createPreprocessdPixels(photo, nullptr, {64, 64}, nullptr, pixels.out(), source, destination));
        EXPECT_EQ(source, _KXRect({0, 0, 400, 300}));
        EXPECT_EQ(destination, test.destination);
        KXImageAccess access(pixels);
        // The padding is black, and the picture is not.
        const uint8_t* top = access.ReadRow<uint8_t>(0, 0, 64);
        const uint8_t* bottom = access.ReadRow<uint8_t>(63, 0, 64);
        const bool padded = test.mode != KXCoreMLImageProcessor::Squash;
        // Byte 3 * 32 is the first of the middle pixel. Row 0 is padding for CenterPad alone,
        // whose picture starts at row 8.
        EXPECT_EQ(top[3 * 32] == 0 && top[3 * 32 + 1] == 0 && top[3 * 32 + 2] == 0,
                  test.mode == KXCoreMLImageProcessor::CenterPad);
        // Row 63 lies below the picture in both padding modes, which end it at row 56 or 48.
        EXPECT_EQ(bottom[0] == 0 && bottom[1] == 0 && bottom[2] == 0, padded);
    }

    KXCoreMLImagePreprocessor notSquare;
    notSquare.setResizeMode(KXCoreMLImageProcessor::CenterPad);
    KXImagePtr pixels;
    // Padding to a target that is not square is refused, and no image is handed out.
    EXPECT_EQ(notSquare.createPreprocessdPixels(photo, nullptr, {64, 48}, nullptr, pixels.out()), kKXErrNotImplemented);
    EXPECT_FALSE(pixels);
}

TEST(ImagePreprocessor, SettingsComeFromTheManifest)
{
    KXCoreMLImagePreprocessor preprocessor;
    const CFDictionaryPtr config = CFDictionary::make({
        {CFSTR("resize_mode"), "centerpad"},
        {CFSTR("image_size"), int64_t(224)},
        {CFSTR("image_mean"), CFArray::make({0.5f, 0.5f, 0.5f})},
    });
    // A malformed entry does not fail the call: the mean of three numbers is passed over and its
    // default stays.
    ASSERT_OK(preprocessor.fromConfig(config));
    EXPECT_EQ(preprocessor.resizeMode(), KXCoreMLImageProcessor::CenterPad);
    EXPECT_EQ(preprocessor.imageSize().width, 224);
    // Three numbers are not a mean.
    EXPECT_FLOAT_EQ(preprocessor.imageMean()[0], 0.48145467f);

    // A size set by hand outranks the 64 of a later config. The unknown mode name in that config
    // is no error either and leaves the mode as it was.
    preprocessor.setImageSize(512);
    const CFDictionaryPtr later
        = CFDictionary::make({{CFSTR("image_size"), int64_t(64)}, {CFSTR("resize_mode"), "Stretch"}});
    ASSERT_OK(preprocessor.fromConfig(later));
    EXPECT_EQ(preprocessor.imageSize().width, 512);
    EXPECT_EQ(preprocessor.resizeMode(), KXCoreMLImageProcessor::CenterPad);
}

TEST(ImageProcessor, TensorsTakeTheNormalisedRegionAndGiveItBack)
{
    KXImageCreateParams params;
    params.bounds = {0, 0, 8, 4};
    KXImagePtr white;
    ASSERT_OK(KXImageCreateWithParams3(params, white.out()));
    ASSERT_OK(KXImageFill(white, 255));
    const KXCoreMLImageProcessor processor;
    // The shape is channels, height, width, so an image 8 wide and 4 high needs {3, 4, 8}.
    KXCoreMLTensor tensor({3, 4, 8}, kKXCoreMLTensorFloat32);
    ASSERT_OK(processor.inputDataToTensor(white, {0, 0, 8, 4}, tensor, kKXBlitModeDefault));
    // White is 255/255 = 1 before the mean is taken off and the rest divided by the deviation,
    // about 1.93.
    EXPECT_FLOAT_EQ(tensor.data<float>()[0], (1 - 0.48145467f) / 0.26862955f);

    // A one-channel mask fills every plane.
    KXCoreMLTensor mask({1, 4, 8}, kKXCoreMLTensorFloat32);
    std::fill_n(mask.data<float>(), 32, 0.5f);
    KXCoreMLImageProcessor plain;
    // A mean of 0 and a deviation of 1 make the way back a plain scaling: 0.5 * 255 = 127.5,
    // stored as 127 with the fraction dropped.
    plain.setImageMean(0, 0, 0, 0);
    plain.setImageStd(1, 1, 1, 1);
    ASSERT_OK(plain.outputDataFromTensor(mask, white, {0, 0, 8, 4}, kKXBlitModeDefault));
    KXImageAccess access(white);
    const uint8_t* row = access.ReadRow<uint8_t>(2, 0, 8);
    EXPECT_EQ(row[0], 127);
    EXPECT_EQ(row[1], 127);
    EXPECT_EQ(row[2], 127);
}

// What the conversions refuse rather than read through: no image, no place for the new one, a tensor without
// elements.
TEST(ImageProcessor, RefusesWhatItCannotTake)
{
    KXImageCreateParams params;
    params.bounds = {0, 0, 8, 4};
    KXImagePtr image;
    ASSERT_OK(KXImageCreateWithParams3(params, image.out()));
    const KXCoreMLImagePreprocessor processor;
    const KXCoreMLTensor tensor({3, 4, 8}, kKXCoreMLTensorFloat32);
    // Shared by the rows and checked after each, so a refused call that still stored an image
    // would show.
    __KXImage* made = nullptr;
    struct Row {
        const char* name;
        std::function<int()> call;
    };
    const Row rows[] = {
        {"no image to read",
         [&] {
             return processor.inputDataToTensor(nullptr, {0, 0, 8, 4}, tensor, {});
         }},
        {"no image to write",
         [&] {
             return processor.outputDataFromTensor(tensor, nullptr, {0, 0, 8, 4}, {});
         }},
        {"a tensor without elements",
         [&] {
             return processor.inputDataToTensor(image, {0, 0, 8, 4}, KXCoreMLTensor(), {});
         }},
        {"no image to prepare",
         [&] {
             return processor.createPreprocessdPixels(static_cast<__KXImage*>(nullptr), nullptr, {8, 8}, nullptr,
                                                      &made);
         }},
        {"no place for the prepared image",
         [&] {
             return processor.createPreprocessdPixels(image.get(), nullptr, {8, 8}, nullptr, nullptr);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.call(), kKXErrBadParam);
        EXPECT_EQ(made, nullptr);
    }
}

} // namespace
