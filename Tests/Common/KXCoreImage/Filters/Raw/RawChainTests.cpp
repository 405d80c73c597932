/*
 * Checks the RAW develop stages singly and as whole chains, mostly by demanding that different
 * routes to the same picture agree. `scene` supplies one picture in two encodings, a chain is
 * built on it for the GPU and for the CPU, and `expectAlikeOnBothPathsAndInTiles` compares whole
 * and tiled renders. Tests of single stages call `applyToCPUImage` directly and compare the result
 * with a formula, with a slower path, or with an untouched twin where a refusal is expected.
 * Settings travel through the photo handle from `photoHandle`: they are written on its proxy
 * before a chain is built, so the order of setting, building and rendering matters.
 */
#include "Common/KXCoreImage/Engine/KXCoreImageDesc.h"
#include "Common/KXCoreImage/Engine/KXCoreImageUtils.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWBasePixelConvert.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWDefringe.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWDefringeEx.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWDefringeExEdge.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWDefringeExMask.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWDistortion.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWGamma.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWLookLut.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWLumNoise.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWLut.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWNoise.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWOutput.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWSharpen.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Foundation/CFURL.h"
#include "Platform/Rawlix/Color/KXRaw3DLut.h"
#include "Platform/Rawlix/IKXRawlixData.h"
#include "Platform/Rawlix/KXRawlix.h"
#include "Tests/Support/RenderTest.h"
#include "Tests/Support/SyntheticDNG.h"
#include "Tests/Support/TestPictures.h"
#include "Tests/Support/TestSupport.h"

#include <QTemporaryDir>

#include <functional>
#include <random>
#include <span>

namespace {

// Neither side is a multiple of the 32 x 24 tiles used below: 90 is 32 + 32 + 26 and 70 is 24 + 24
// + 22, so partial tiles are covered too. Several tests sample fixed positions such as (60, 10)
// and (45, 35), which have to be chosen anew if this changes.
constexpr _KXRect kBounds {0, 0, 90, 70};

/// Linear colours with edges and noise, as the colour stage would give them: on the GPU as they are, and on the CPU in
/// the float16 encoding, where 1 is 2048.
KXImagePtr scene(bool float16)
{
    KXImagePtr image = KXImageMake(kBounds, 16, 4);
    // The fixed seed makes every call draw the same noise, so `scene(false)` and `scene(true)`
    // hold the same colours and a test can make the scene again later to compare with.
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0, 0.01f);
    for (int y = 0; y < kBounds.height; ++y) {
        for (int x = 0; x < kBounds.width; ++x) {
            // Red steps from 0.2 to 0.7 at column 45, green is a ramp down the rows, and blue is a
            // checkerboard of 9 x 7 cells. At (60, 10) red is 0.7, green 10 / 70 = 0.143, and blue
            // 0.05, because 60 / 9 + 10 / 7 = 6 + 1 is odd.
            const float base[3] {x < 45 ? 0.2f : 0.7f, float(y) / kBounds.height, (x / 9 + y / 7) % 2 ? 0.05f : 0.5f};
            uint16_t* pixel = image->pixel<uint16_t>(x, y);
            for (int c = 0; c < 3; ++c) {
                // Noise can push 0.05 below zero or green near the bottom above one; the clamp
                // keeps the conversion to an unsigned sample within range.
                const float v = std::clamp(base[c] + noise(random), 0.0f, 1.0f);
                // Adding 0.5 before the cast rounds to the nearest step: 0.5 becomes 1024 in the
                // float16 encoding and 32768 in the other.
                pixel[c] = uint16_t(v * (float16 ? 2048 : 65535) + 0.5f);
            }
            // Alpha is full scale in both encodings; the factor of 2048 applies to the colours
            // alone.
            pixel[3] = 65535;
        }
    }
    return image;
}

// Makes a one-channel float table in which entry i is (i / 8191) to the given power. A power of 1
// is the identity curve, which stages use here just to change the encoding, and 1 / 2.2 is the
// curve that encodes for the screen: 0.5 goes to about 0.73.
KXSharedPtrCpp<KXCoreImage> curveImage(float power)
{
    constexpr int kLength = 8192;
    std::vector<float> values(kLength);
    // Dividing by the last index rather than by the length makes the last entry exactly 1, so full
    // scale maps to full scale.
    for (int i = 0; i < kLength; ++i)
        values[i] = std::pow(float(i) / (kLength - 1), power);
    KXCoreImageDesc desc;
    desc.setPixelFormat(KXGPUTextureDesc::pixelFormatFromLayout(32, 1, kKXImageDataTypeFloat));
    desc.setStorageFormat(KXGPUTextureDesc::storageFormatFromLayout(32, 1, kKXImageDataTypeFloat));
    // Only the first axis has a length; the zeros leave the table one-dimensional.
    desc.setDataSize({kLength, 0, 0});
    // The size is given in bytes, 8192 * 4 = 32768, not in entries.
    desc.setData(CFData::make(values.data(), CFIndex(values.size() * sizeof(float))).get());
    return KXCoreImage::imageFromDesc(&desc);
}

/// The image's samples in the uint16 encoding, through the LUT stage with an identity curve and no photo.
KXSharedPtrCpp<KXCoreImage> inUint16(const KXSharedPtrCpp<KXCoreImage>& image)
{
    // The local handle to the stage is gone when a caller renders the result, so the returned
    // image has to hold the filter that draws it.
    const auto lut = KXMakeShared<KXCoreFilterRAWLut>();
    const KXSharedPtrCpp<KXCoreImage> identity = curveImage(1);
    lut->setLut(identity);
    lut->setInputImage(image);
    return lut->outputImage();
}

// Writes a synthetic DNG, decodes it and wraps the result for the stages. Each call gives a handle
// of its own, so a test may change the settings and sizes on it without touching another test's
// photo.
KXDocRawDataPtr photoHandle()
{
    SyntheticDNG dng;
    dng.iso = 800;
    // The folder and the file in it are deleted when this function returns, so nothing done with
    // the handle later may count on reading the file again.
    const QTemporaryDir folder;
    const QString path = folder.filePath("photo.dng");
    // The checks here are EXPECT and not ASSERT, because an ASSERT returns without a value and so
    // can't be used in a function that returns one.
    EXPECT_TRUE(dng.write(path));
    KXSharedPtrCpp<IKXRawlixData> data;
    EXPECT_OK(KXRawlixDecodeForGPU(CFURL::fromPath(path).get(), data.out()));
    // Strengths above zero give the sharpening and chroma noise stages something to do. Lens,
    // fringe and luma settings are added by the tests that need them, through
    // `KXDocRawDataGetRawlixData`.
    data->rawProxy()->processParams().sharpness = 0.75f;
    data->rawProxy()->processParams().denoiseChroma = 0.5f;
    data->rawProxy()->processParams().denoiseChromaRadius = 0.5f;
    return KXDocRawDataCreate(data);
}

/// The develop chain after its colour stage, as the develop stage wires it.
KXSharedPtrCpp<KXCoreImage> finishChain(const KXSharedPtrCpp<KXCoreImage>& linear, __KXDocRawData* photo,
                                        bool smoothLuma)
{
    // One curve serves three times: it is applied on the way to YCbCr, taken off again by the
    // reversed stage, and applied once more by the LUT stage. A linear 0.2 therefore goes to 0.48,
    // back to 0.2 and ends at 0.48, which is what the test looks for.
    const KXSharedPtrCpp<KXCoreImage> forwardLut = curveImage(1 / 2.2f);
    // Feeds one stage and asks for its result. The photo and the input are set first, because the
    // output is made from both. A filter that isn't derived from `KXCoreFilterRAWBase` has no
    // photo to take and is passed over by the cast.
    const auto next = [&](KXCoreFilter& filter, const KXSharedPtrCpp<KXCoreImage>& input) {
        if (auto* raw = dynamic_cast<KXCoreFilterRAWBase*>(&filter))
            raw->setRawDataRef(photo);
        filter.setInputImage(input);
        return filter.outputImage();
    };
    const auto toYCbCr = KXMakeShared<KXCoreFilterRAWGamma>();
    toYCbCr->setLut(forwardLut);
    toYCbCr->setToYCbCr(true);
    auto image = next(*toYCbCr, linear);
    const auto vertical = KXMakeShared<KXCoreFilterRAWNoise>(true);
    const auto horizontal = KXMakeShared<KXCoreFilterRAWNoise>(false);
    // Both passes are given the same choice, since the two together make up one smoothing.
    vertical->setLumNoise(smoothLuma);
    horizontal->setLumNoise(smoothLuma);
    // The inner call is evaluated first, so the columns are filtered before the rows. Swapping
    // them would feed the horizontal pass a picture without the luma that the vertical one keeps
    // in its fourth channel.
    image = next(*horizontal, next(*vertical, image));
    const auto sharpen = KXMakeShared<KXCoreFilterRAWSharpen>();
    image = next(*sharpen, image);
    const auto reverse = KXMakeShared<KXCoreFilterRAWGamma>();
    reverse->setLut(forwardLut);
    // The same curve as at the start, run backwards, brings the colours back to linear for the LUT
    // stage below.
    reverse->setIsReverse(true);
    image = next(*reverse, image);
    const auto lut = KXMakeShared<KXCoreFilterRAWLut>();
    lut->setRawDataRef(photo);
    lut->setLut(forwardLut);
    image = next(*lut, image);
    const auto output = KXMakeShared<KXCoreFilterRAWOutput>(true);
    // The last stage takes two pictures: the finished colours as its input and the chain's own
    // linear input beside it, from which the result gets its alpha.
    output->setChromaImage(linear);
    return next(*output, image);
}

// The mean over the three colour samples of all pixels, in units where 1 is full scale. Alpha is
// left out, so a test about transparency has to compare it separately. The area is that of `a`,
// and `b` has to cover it, since both are read at the same coordinates.
double meanDifference(const __KXImage* a, const __KXImage* b)
{
    double sum = 0;
    for (int y = a->bounds().y; y < a->bounds().bottom(); ++y) {
        for (int x = a->bounds().x; x < a->bounds().right(); ++x) {
            const _KXVec4F p = KXImageGetPixel(a, x, y);
            const _KXVec4F q = KXImageGetPixel(b, x, y);
            sum += std::abs(p.x - q.x) + std::abs(p.y - q.y) + std::abs(p.z - q.z);
        }
    }
    // A mean hides local differences: one sample off by 0.3 in a 90 x 70 picture adds only 0.3 /
    // 18900, about 0.000016. Where a single pixel counts, the tests use `maxDifference` instead.
    return sum / (3.0 * a->width() * a->height());
}

using Chain = std::function<KXSharedPtrCpp<KXCoreImage>(const KXSharedPtrCpp<KXCoreImage>&)>;

// The two whole renders, handed back so that a test can go on to check colours. Both are null
// after a failure, so callers assert on the one they sample before reading it.
struct Renders {
    KXImagePtr gpu;
    KXImagePtr cpu;
};

/// Makes the chain on the scene for the GPU and on its float16 encoding for the CPU, renders both and the GPU's in
/// tiles, and checks that the three agree. Null renders where one failed, which fails the test.
Renders expectAlikeOnBothPathsAndInTiles(const Chain& chain)
{
    const KXImagePtr real = scene(false);
    const KXImagePtr encoded = scene(true);
    // The chain is called twice and has to build new stages each time, since one set has the real
    // samples as its source and the other the encoded ones.
    const KXSharedPtrCpp<KXCoreImage> onGPU = chain(KXCoreImage::imageFromKXImage(real));
    const KXSharedPtrCpp<KXCoreImage> onCPU = chain(KXCoreImage::imageFromKXImage(encoded));
    // Leaving here keeps a missing image away from the renderers; the failure is recorded by hand,
    // because the function returns a value and can't use ASSERT.
    if (!onGPU || !onCPU) {
        ADD_FAILURE() << "the chain gives no image";
        return {};
    }
    Renders renders {renderImage(onGPU, kOnGPU), renderImage(onCPU, kOnCPU)};
    const KXImagePtr tiles = renderInTiles(onGPU, kOnGPU, {32, 24});
    const KXImagePtr cpuTiles = renderInTiles(onCPU, kOnCPU, {32, 24});
    if (!renders.gpu || !renders.cpu || !tiles || !cpuTiles) {
        ADD_FAILURE() << "a render failed";
        return {};
    }
    // The two paths are allowed to differ by one 8-bit level on average, about 0.0039, since they
    // calculate in different precision.
    EXPECT_LT(meanDifference(renders.gpu, renders.cpu), 1.0 / 255);
    // Tiles are held against the whole render of their own path, and by the largest difference: a
    // seam touches few pixels and would vanish in a mean. The limit of 0.003 is less than one
    // 8-bit level.
    EXPECT_LT(maxDifference(renders.gpu, tiles), 0.003f);
    EXPECT_LT(maxDifference(renders.cpu, cpuTiles), 0.003f);
    return renders;
}

/// Renders `kBounds` on the CPU, for which a stage takes its row loop of four-sample pixels, and a band one column
/// wider, which reaches past the source's columns and so goes pixel by pixel; counts the rows whose samples differ.
/// The first render goes into `rows`.
int rowsUnlikeThePixelByPixelPath(const KXCoreFilter& stage, KXImagePtr& rows)
{
    rows = KXImageMake(kBounds, 16, 4);
    EXPECT_OK(stage.applyToCPUImage(rows, KXRectToKXRectF(kBounds), nullptr));
    // One column is added on the left, so the band covers columns -1 to 89, and column -1 lies
    // outside the source. That alone is enough to send the whole band down the slower path.
    const _KXRect wider {kBounds.x - 1, kBounds.y, kBounds.width + 1, kBounds.height};
    const KXImagePtr pixels = KXImageMake(wider, 16, 4);
    EXPECT_OK(stage.applyToCPUImage(pixels, KXRectToKXRectF(wider), nullptr));
    int differing = 0;
    // Pixels are addressed by picture coordinates, so column 0 of the wider band is its second
    // stored pixel and the extra column takes no part. All four samples of the 90 pixels are
    // compared, 360 a row, and a row counts once however many of them differ.
    for (int y = kBounds.y; y < kBounds.bottom(); ++y)
        differing += !std::equal(rows->pixel<uint16_t>(0, y), rows->pixel<uint16_t>(0, y) + 4 * kBounds.width,
                                 pixels->pixel<uint16_t>(0, y));
    return differing;
}

// The parameter is the choice of smoothing luma that `finishChain` hands to its two noise passes.
class RawChain : public RenderTest, public testing::WithParamInterface<bool> {};

} // namespace

TEST_P(RawChain, FinishesAlikeOnBothPathsAndInTiles)
{
    // The lambda below captures the photo by reference, so the handle stays in this scope until
    // the renders are done.
    const KXDocRawDataPtr photo = photoHandle();
    const Renders renders = expectAlikeOnBothPathsAndInTiles(
        [&](const KXSharedPtrCpp<KXCoreImage>& linear) { return finishChain(linear, photo, GetParam()); });
    ASSERT_TRUE(renders.cpu);

    // The chain gives back the scene's colours, encoded for the screen, and the alpha of the chroma image.
    const _KXVec4F flat = KXImageGetPixel(renders.cpu, 20, 35);
    // Column 20 lies well inside the left half, where red is 0.2, which the curve takes to 0.48.
    // The curve's slope there is about 1.1, so the scene's noise of 0.01 comes through as roughly
    // 0.011, and 0.03 leaves room for it.
    EXPECT_NEAR(flat.x, std::pow(0.2f, 1 / 2.2f), 0.03f);
    EXPECT_NEAR(flat.w, 1.0f, 1e-4f);
}

// Runs the test twice, without and with the smoothing of luma.
INSTANTIATE_TEST_SUITE_P(Luma, RawChain, testing::Bool());

TEST(RawChainStages, GammaConvertsToYCbCrAndBackOnTheCPU)
{
    const KXImagePtr image = KXImageMake({0, 0, 1, 1}, 16, 3);
    uint16_t* pixel = image->data<uint16_t>();
    pixel[0] = 2048; // 1.0, 0.5 and 0.25 in the float16 encoding
    pixel[1] = 1024;
    pixel[2] = 512;
    const auto toYCbCr = KXMakeShared<KXCoreFilterRAWGamma>();
    // Neither a curve nor a gamma is set, so the expected values below are the bare matrix applied
    // to 1, 0.5 and 0.25.
    toYCbCr->setToYCbCr(true);
    const KXSharedPtrCpp<KXCoreImage> input = KXCoreImage::imageFromKXImage(image);
    toYCbCr->setInputImage(input);
    const KXImagePtr ycbcr = KXImageMake({0, 0, 1, 1}, 16, 3);
    ASSERT_OK(toYCbCr->applyToCPUImage(ycbcr, {0, 0, 1, 1}, nullptr));
    const uint16_t* out = ycbcr->data<uint16_t>();
    // Luma is 0.299 + 0.2935 + 0.0285 = 0.621, stored as about 1272.
    EXPECT_NEAR(out[0] / 2048.0, 0.299 + 0.587 * 0.5 + 0.114 * 0.25, 1e-3);
    // The two colour differences can be negative and are stored half a unit up so that they fit
    // unsigned samples. The first is -0.209 here, stored as 0.291 * 2048, or about 595; the second
    // is 0.270, stored as about 1578.
    EXPECT_NEAR(out[1] / 2048.0 - 0.5, -0.168736 - 0.331264 * 0.5 + 0.5 * 0.25, 1e-3);
    EXPECT_NEAR(out[2] / 2048.0 - 0.5, 0.5 - 0.418688 * 0.5 - 0.081312 * 0.25, 1e-3);

    const auto back = KXMakeShared<KXCoreFilterRAWGamma>();
    // The way back starts from the rounded YCbCr samples and rounds again, which is why two steps
    // of 2048 are allowed.
    back->setFromYCbCr(true);
    const KXSharedPtrCpp<KXCoreImage> ycbcrImage = KXCoreImage::imageFromKXImage(ycbcr);
    back->setInputImage(ycbcrImage);
    const KXImagePtr rgb = KXImageMake({0, 0, 1, 1}, 16, 3);
    ASSERT_OK(back->applyToCPUImage(rgb, {0, 0, 1, 1}, nullptr));
    EXPECT_NEAR(rgb->data<uint16_t>()[0], 2048, 2);
    EXPECT_NEAR(rgb->data<uint16_t>()[1], 1024, 2);
    EXPECT_NEAR(rgb->data<uint16_t>()[2], 512, 2);

    const auto reverse = KXMakeShared<KXCoreFilterRAWGamma>();
    reverse->setLut(nullptr);
    // Taking the table away leaves the stage on its power, which stands at 1 / 2.2 as long as no
    // other is set.
    EXPECT_FLOAT_EQ(reverse->gamma(), 0.45454544f);
    reverse->setIsReverse(true);
    // `reverseColor` undoes what the stage does. This stage is itself reversed, so undoing it
    // applies the encoding power again: 0.25 gives about 0.53.
    EXPECT_NEAR(reverse->reverseColor(_KXVec3F {0.25f, 1, 0}).x, std::pow(0.25f, 1 / 2.2f), 1e-5f);
}

// A paint colour darker than a curve's first level reverses through the curve to just under black; the gamma then
// takes it to black, where a power of a negative channel would paint pixels that are not numbers.
TEST(RawChainStages, AColourBelowTheCurvesFirstLevelReversesToBlack)
{
    constexpr int kLength = 8192;
    std::vector<float> values(kLength);
    // The lowest level is 0.1 and the highest 1, so an input of 0 or 0.05 lies below anything the
    // curve can give, while 0.55 is its middle: (0.55 - 0.1) / 0.9 = 0.5.
    for (int i = 0; i < kLength; ++i)
        values[i] = 0.1f + 0.9f * float(i) / (kLength - 1);
    const auto lut = KXMakeShared<KXCoreFilterRAWLut>();
    const KXSharedPtrCpp<KXCoreImage> curve = KXCoreFilterRAWBase::tableImage(values, 1);
    lut->setLut(curve.get());
    const _KXVec3F linear = lut->reverseColor(_KXVec3F {0, 0.05f, 0.55f});
    // Makes sure that the case is set up: only a negative value from the curve puts the gamma's
    // handling of negatives to the test.
    EXPECT_LT(linear.x, 0);
    const auto gamma = KXMakeShared<KXCoreFilterRAWGamma>();
    // The stage raises to 2.2, so its reverse raises to 1 / 2.2. With that fraction `std::pow`
    // gives NaN for a negative base, and the expected 0 shows that the stage gets there first.
    gamma->setGamma(2.2f);
    const _KXVec3F reversed = gamma->reverseColor(linear);
    EXPECT_EQ(reversed.x, 0);
    EXPECT_EQ(reversed.y, 0);
    EXPECT_NEAR(reversed.z, std::pow(0.5f, 1 / 2.2f), 1e-3f);
}

// Every 16-bit value of each channel, in both encodings, forward and reversed, and with a clamp below the largest
// value: each channel is the power of its own value, as the pixel's formula gives it.
TEST(RawChainStages, GammaGivesEachSixteenBitValueItsPower)
{
    constexpr int kValues = 65536;
    const KXImagePtr image = KXImageMake({0, 0, kValues, 1}, 16, 3);
    uint16_t* pixels = image->data<uint16_t>();
    for (int v = 0; v < kValues; ++v) {
        // Each channel runs through all 65536 values in an order of its own, so a mix-up of
        // channels shows. The third wraps around modulo 65536, and since 7 is odd no value is left
        // out or repeated. For v = 10000 the pixel is 10000, 55535 and 4464.
        pixels[3 * v] = uint16_t(v);
        pixels[3 * v + 1] = uint16_t(kValues - 1 - v);
        pixels[3 * v + 2] = uint16_t(v * 7);
    }
    const KXSharedPtrCpp<KXCoreImage> input = KXCoreImage::imageFromKXImage(image);
    for (const bool float16 : {true, false}) {
        for (const bool reverse : {false, true}) {
            const auto gamma = KXMakeShared<KXCoreFilterRAWGamma>();
            gamma->setGamma(2.2f);
            gamma->setIsReverse(reverse);
            gamma->setFloat16(float16);
            // Both limits lie inside the encoding's range, so part of the values is really
            // clamped. In the uint16 encoding 0.75 is 49151.25, which makes 49152 the first sample
            // affected; the float16 encoding reaches about 32, and 16 cuts it near the middle.
            gamma->setClampValue(float16 ? 16.0f : 0.75f);
            gamma->setInputImage(input);
            const KXImagePtr out = KXImageMake({0, 0, kValues, 1}, 16, 3);
            ASSERT_OK(gamma->applyToCPUImage(out, {0, 0, float(kValues), 1}, nullptr));
            // The two scales are inverse to each other: the first turns a sample into the value it
            // stands for, the second turns a value back into a sample.
            const float scaleIn = float16 ? KXCoreFilterRAW::kFloat16Range / 65535 : 1.0f / 65535;
            const float scaleOut = float16 ? 65535.0f / KXCoreFilterRAW::kFloat16Range : 65535.0f;
            int wrong = 0;
            // The power comes from the stage's own `gamma()`, so the same formula serves forwards
            // and reversed. In the uint16 encoding a sample of 32768 is 0.5, whose power of 2.2 is
            // 0.218, which makes about 14263.
            for (int i = 0; i < 3 * kValues; ++i) {
                const float power
                    = std::pow(std::clamp(pixels[i] * scaleIn, 0.0f, gamma->clampValue()), gamma->gamma());
                const float scaled = power * scaleOut + 0.5f;
                // The negated comparison sends NaN to 0 along with values under 1, and the upper
                // bound is tested before the cast, because converting a float beyond the range of
                // the integer type is undefined.
                const uint16_t expected = !(scaled >= 1) ? 0 : scaled >= 65535 ? 65535 : uint16_t(scaled);
                // Differences are counted and checked once, so that a failure gives one line
                // instead of up to 196608.
                wrong += out->data<uint16_t>()[i] != expected;
            }
            EXPECT_EQ(wrong, 0) << "float16 " << float16 << ", reverse " << reverse;
        }
    }
}

TEST(RawChainStages, LutWithoutAProfileIsTheOutputCurveOfTheClampedInput)
{
    const KXImagePtr image = KXImageMake({0, 0, 2, 1}, 16, 3);
    // Read in the float16 encoding, the first pixel is 0.5, 2 and 0: a value within the curve, one
    // above its end and one at its start. The output is in the uint16 encoding, so 0.5 comes out
    // as 0.73 * 65535, about 47800.
    const uint16_t samples[] {1024, 4096, 0, 256, 512, 100};
    std::copy_n(samples, 6, image->data<uint16_t>());
    const auto lut = KXMakeShared<KXCoreFilterRAWLut>();
    const KXSharedPtrCpp<KXCoreImage> input = KXCoreImage::imageFromKXImage(image);
    lut->setInputImage(input);
    const KXSharedPtrCpp<KXCoreImage> curve = curveImage(1 / 2.2f);
    lut->setLut(curve);
    ASSERT_TRUE(lut->outputImage());
    const KXImagePtr out = KXImageMake({0, 0, 2, 1}, 16, 3);
    ASSERT_OK(lut->applyToCPUImage(out, {0, 0, 2, 1}, nullptr));
    const uint16_t* result = out->data<uint16_t>();
    EXPECT_NEAR(result[0] / 65535.0, std::pow(0.5, 1 / 2.2), 1e-3);
    EXPECT_EQ(result[1], 65535) << "above 1 is clamped";
    EXPECT_EQ(result[2], 0);
    // Takes the encoded colour back through the curve. The tolerance is wider than the spacing of
    // the 8192 entries.
    const _KXVec3F reversed = lut->reverseColor(_KXVec3F {float(std::pow(0.5, 1 / 2.2)), 0, 1});
    EXPECT_NEAR(reversed.x, 0.5f, 0.002f);
}

// A destination with transparency takes each source pixel's fourth sample; a source of three planes has none, and
// reading one would take the next pixel's red, past the row at its end: refused, the destination left as it was.
// The gamma and LUT stages read three samples a pixel from their input's pixels and write three: without an input,
// or with a picture of fewer planes, they refuse and leave the destination as it was.
TEST(RawChainStages, GammaAndLutRefuseWhatTheyCannotTake)
{
    const KXSharedPtrCpp<KXCoreImage> curve = curveImage(1.f);
    const KXImagePtr onePlane = KXImageMake(kBounds, 16, 1);
    std::fill_n(onePlane->data<uint16_t>(), size_t(kBounds.width) * kBounds.height, uint16_t {1234});
    const KXSharedPtrCpp<KXCoreImage> narrowInput = KXCoreImage::imageFromKXImage(onePlane.get());
    const KXImagePtr pixels = scene(true);
    const KXSharedPtrCpp<KXCoreImage> input = KXCoreImage::imageFromKXImage(pixels.get());
    // Each row spoils one thing and leaves the rest valid, so the refusal can be put down to that
    // one thing. The good input has four planes and the good destination three.
    const struct {
        const char* name;
        KXCoreImage* input;
        int destinationPlanes;
    } cases[] {
        {"no input", nullptr, 3},
        {"an input of one plane", narrowInput.get(), 3},
        {"a destination of one plane", input.get(), 1},
    };
    for (const bool useLut : {false, true}) {
        for (const auto& row : cases) {
            SCOPED_TRACE(testing::Message() << (useLut ? "lut, " : "gamma, ") << row.name);
            // A new stage for each row keeps the input of the row before from standing in for a
            // missing one.
            KXSharedPtrCpp<KXCoreFilter> stage;
            if (useLut) {
                const auto lut = KXMakeShared<KXCoreFilterRAWLut>();
                lut->setLut(curve);
                stage = lut;
            } else {
                const auto gamma = KXMakeShared<KXCoreFilterRAWGamma>();
                gamma->setLut(curve.get());
                stage = gamma;
            }
            stage->setInputImage(row.input);
            const KXImagePtr destination = KXImageMake(kBounds, 16, row.destinationPlanes);
            // The destination and its twin get the same fill, and an exact match after the call
            // shows that nothing was written before the refusal. The refusal tests further down
            // work in the same way.
            ASSERT_OK(KXImageFill(destination.get(), 77));
            const KXImagePtr untouched = KXImageMake(kBounds, 16, row.destinationPlanes);
            ASSERT_OK(KXImageFill(untouched.get(), 77));
            EXPECT_EQ(stage->applyToCPUImage(destination, KXRectToKXRectF(kBounds), nullptr), kKXErrBadParam);
            EXPECT_TRUE(picturesMatch(destination, untouched, 0));
        }
    }
}

TEST(RawChainStages, LutCarriesTheSourcesFourthSampleAndRefusesASourceWithoutOne)
{
    const auto lut = KXMakeShared<KXCoreFilterRAWLut>();
    const KXSharedPtrCpp<KXCoreImage> curve = curveImage(1.f);
    lut->setLut(curve);
    // The same stage serves both rounds, so the second also shows that a new input is judged by
    // its own planes and not by those of the one before.
    for (const int planes : {4, 3}) {
        SCOPED_TRACE(planes);
        const KXImagePtr image = KXImageMake({0, 0, 2, 1}, 16, planes);
        std::fill_n(image->data<uint16_t>(), 2 * planes, uint16_t {1234});
        const KXSharedPtrCpp<KXCoreImage> input = KXCoreImage::imageFromKXImage(image);
        lut->setInputImage(input);
        ASSERT_TRUE(lut->outputImage());
        const KXImagePtr out = KXImageMake({0, 0, 2, 1}, 16, 4);
        std::fill_n(out->data<uint16_t>(), 8, uint16_t {7});
        // `KXImageMake` gives the four-plane destination transparency, which is what makes the
        // stage ask for a fourth sample. With three planes in the source it has none to give, and
        // the call fails.
        EXPECT_EQ(lut->applyToCPUImage(out, {0, 0, 2, 1}, nullptr), planes == 4 ? kKXNoError : kKXErrBadParam);
        const uint16_t* result = out->data<uint16_t>();
        // Indices 3 and 7 are the alpha of the two pixels. It passes through as 1234 without a
        // change of encoding, while a colour sample of 1234 would come out about 32 times larger.
        EXPECT_EQ(result[3], planes == 4 ? 1234 : 7);
        EXPECT_EQ(result[7], planes == 4 ? 1234 : 7);
    }
}

// Each image is walked by its own plane count: a source of four planes drawn into three, and one of three drawn
// into four without transparency, give every pixel its own colour, and the fourth plane of such a destination is
// left alone.
TEST(RawChainStages, LutReadsEachSourcePixelByTheSourcesOwnPlanes)
{
    const auto lut = KXMakeShared<KXCoreFilterRAWLut>();
    const KXSharedPtrCpp<KXCoreImage> curve = curveImage(1.f);
    lut->setLut(curve);
    constexpr _KXRect kArea {0, 0, 4, 2};
    // All samples are distinct: pixels are 40 apart and the planes of one pixel span at most 27.
    // Walking the four-plane source in steps of three would give the second pixel 37, the first
    // one's fourth plane, where 50 is expected. The largest value is 317, far below the 2048 that
    // stands for 1, so nothing is clamped.
    const auto sample = [](int x, int y, int plane) { return uint16_t(10 + 40 * (y * 4 + x) + 9 * plane); };
    for (const auto& [sourcePlanes, destinationPlanes] : {std::pair {4, 3}, std::pair {3, 4}}) {
        SCOPED_TRACE(testing::Message() << sourcePlanes << " planes into " << destinationPlanes);
        KXImagePtr source;
        // These pictures are made with explicit parameters instead of `KXImageMake`, because the
        // four-plane destination must not count as one with transparency. If it did, the stage
        // would want a fourth sample from the three-plane source and refuse.
        ASSERT_OK(KXImageCreateWithParams2(kArea, 16, sourcePlanes, kKXColorSpaceTypeRGB, 0, kKXImageDataSourceMemory,
                                           source.out()));
        for (int y = 0; y < kArea.height; ++y)
            for (int x = 0; x < kArea.width; ++x)
                for (int plane = 0; plane < sourcePlanes; ++plane)
                    source->pixel<uint16_t>(x, y)[plane] = sample(x, y, plane);
        const KXSharedPtrCpp<KXCoreImage> input = KXCoreImage::imageFromKXImage(source.get());
        lut->setInputImage(input);
        ASSERT_TRUE(lut->outputImage());
        KXImagePtr out;
        ASSERT_OK(KXImageCreateWithParams2(kArea, 16, destinationPlanes, kKXColorSpaceTypeRGB, 0,
                                           kKXImageDataSourceMemory, out.out()));
        // The fill of 7 marks the destination, so a fourth plane that still holds it was not
        // touched.
        std::fill_n(out->data<uint16_t>(), kArea.width * kArea.height * destinationPlanes, uint16_t {7});
        ASSERT_OK(lut->applyToCPUImage(out, {0, 0, 4, 2}, nullptr));
        // The identity curve gives back each sample's value, in steps of 32 / 65535 read as a unit value.
        for (int y = 0; y < kArea.height; ++y) {
            for (int x = 0; x < kArea.width; ++x) {
                const uint16_t* pixel = out->pixel<uint16_t>(x, y);
                // The change of encoding multiplies by about 65535 / 2048, or 32: the first red
                // sample, 10, becomes 320. Two steps are allowed for rounding.
                for (int plane = 0; plane < 3; ++plane)
                    EXPECT_NEAR(pixel[plane], 32 * sample(x, y, plane), 2) << x << "," << y << " plane " << plane;
                if (destinationPlanes == 4)
                    EXPECT_EQ(pixel[3], 7) << x << "," << y;
            }
        }
    }
}

// A stage without a photo has no library table to refine a search of a caller's colour table with: the colour comes
// back as it was, and the stage doesn't reach for a table that isn't there.
TEST(RawChainStages, LutReversesThroughACallersColourTableWithoutAPhoto)
{
    // The table swaps red and blue and has five entries per axis, at 0, 0.25, 0.5, 0.75 and 1, so
    // the three values tested fall on entries. If the stage did search the table, the first and
    // last results would come out exchanged.
    KXRaw3DLut swap;
    swap.fill(5, [](KXRawMath::Color c) { return KXRawMath::Color {c.b, c.g, c.r}; });
    const auto lut = KXMakeShared<KXCoreFilterRAWLut>();
    const KXSharedPtrCpp<KXCoreImage> table = KXCoreFilterRAWBase::createLutFromKXRaw3DLut(&swap);
    lut->setColorLut(table.get());
    const _KXVec3F reversed = lut->reverseColor(_KXVec3F {0.25f, 0.5f, 0.75f});
    EXPECT_FLOAT_EQ(reversed.x, 0.25f);
    EXPECT_FLOAT_EQ(reversed.y, 0.5f);
    EXPECT_FLOAT_EQ(reversed.z, 0.75f);
}

// The stages' CPU paths read and write 16-bit samples: an 8-bit picture would be read and written past its end, so it
// is refused with the code for a bad argument and left as it was.
TEST(RawChainStages, EveryStageRefusesAPictureThatIsNot16Bits)
{
    const KXDocRawDataPtr photo = photoHandle();
    const KXImagePtr pixels = scene(true);
    const KXSharedPtrCpp<KXCoreImage> picture = KXCoreImage::imageFromKXImage(pixels.get());
    const KXSharedPtrCpp<KXCoreImage> curve = curveImage(1 / 2.2f);

    const auto gamma = KXMakeShared<KXCoreFilterRAWGamma>();
    gamma->setLut(curve.get());
    const auto lut = KXMakeShared<KXCoreFilterRAWLut>();
    lut->setLut(curve);
    const auto output = KXMakeShared<KXCoreFilterRAWOutput>(true);
    // Two of the stages take a second picture, set here, and the conversion its process versions,
    // so that each stage is complete and the asserts on `outputImage` below hold.
    output->setChromaImage(picture);
    const auto sharpen = KXMakeShared<KXCoreFilterRAWSharpen>();
    const auto defringe = KXMakeShared<KXCoreFilterRAWDefringe>();
    defringe->setUnclampedImage(picture);
    const auto defringeEx = KXMakeShared<KXCoreFilterRAWDefringeEx>();
    const auto convert = KXMakeShared<KXCoreFilterRAWBasePixelConvert>();
    ASSERT_TRUE(convert->setProcessVersions(kKXRawFirstProcessVersion, kKXRawCurrentProcessVersion));

    // The array holds plain pointers; the handles above own the stages and have to stay alive
    // until the end of the test, since later parts use the same stages again.
    const std::pair<const char*, KXCoreFilter*> stages[] {
        {"gamma", gamma.get()},     {"lut", lut.get()},           {"output", output.get()},
        {"sharpen", sharpen.get()}, {"defringe", defringe.get()}, {"defringe-ex", defringeEx.get()},
        {"convert", convert.get()},
    };
    for (const auto& [name, stage] : stages) {
        SCOPED_TRACE(name);
        if (auto* raw = dynamic_cast<KXCoreFilterRAWBase*>(stage))
            raw->setRawDataRef(photo);
        stage->setInputImage(picture);
        // Building on the good 16-bit picture first shows that the stage is otherwise ready, so
        // the refusal that follows concerns the destination.
        ASSERT_TRUE(stage->outputImage());
        // Only the depth differs from a picture the stages accept: the size and the four planes
        // are the usual ones.
        const KXImagePtr narrow = KXImageMake(kBounds, 8, 4);
        ASSERT_OK(KXImageFill(narrow.get(), 77));
        const KXImagePtr untouched = KXImageMake(kBounds, 8, 4);
        ASSERT_OK(KXImageFill(untouched.get(), 77));
        EXPECT_EQ(stage->applyToCPUImage(narrow, KXRectToKXRectF(kBounds), nullptr), kKXErrBadParam);
        EXPECT_TRUE(picturesMatch(narrow, untouched, 0));
    }

    // And an 8-bit source, where a stage reads its samples itself.
    const KXImagePtr narrowPixels = KXImageMake(kBounds, 8, 4);
    ASSERT_OK(KXImageFill(narrowPixels.get(), 77));
    const KXSharedPtrCpp<KXCoreImage> narrowPicture = KXCoreImage::imageFromKXImage(narrowPixels.get());
    for (const auto& [name, stage] : std::span(stages)) {
        // The two defringe stages are left out, as this part is about the stages that read their
        // source's samples themselves.
        if (stage == defringe.get() || stage == defringeEx.get())
            continue;
        SCOPED_TRACE(testing::Message() << name << " from 8 bits");
        // From here on these stages have the 8-bit picture as their input, so the later parts set
        // the 16-bit one again before they use them.
        stage->setInputImage(narrowPicture);
        ASSERT_TRUE(stage->outputImage());
        const KXImagePtr wide = KXImageMake(kBounds, 16, 4);
        const KXImagePtr untouched = KXImageMake(kBounds, 16, 4);
        EXPECT_EQ(stage->applyToCPUImage(wide, KXRectToKXRectF(kBounds), nullptr), kKXErrBadParam);
        EXPECT_TRUE(picturesMatch(wide, untouched, 0));
    }

    const KXImagePtr narrow = KXImageMake(kBounds, 8, 4);
    ASSERT_OK(KXImageFill(narrow.get(), 77));
    const KXImagePtr untouched = KXImageMake(kBounds, 8, 4);
    ASSERT_OK(KXImageFill(untouched.get(), 77));
    const KXImagePtr source = scene(true);
    // The static function is called without a stage, with the photo's data passed in, so it has to
    // make the check of the depth itself.
    EXPECT_EQ(KXCoreFilterRAWOutput::applyToCPUImage(source, narrow, KXRectToKXRectF(kBounds), kBounds,
                                                     KXDocRawDataGetRawlixData(photo), nullptr, nullptr),
              kKXErrBadParam);
    EXPECT_TRUE(picturesMatch(narrow, untouched, 0));

    // A rectangle reaching past both pictures is converted only where they are.
    convert->setInputImage(picture);
    ASSERT_TRUE(convert->outputImage());
    const KXImagePtr whole = KXImageMake(kBounds, 16, 4);
    // The plain conversion of exactly the picture's area is the reference for the larger
    // rectangle.
    ASSERT_OK(convert->applyToCPUImage(whole, KXRectToKXRectF(kBounds), nullptr));
    const KXImagePtr beyond = KXImageMake(kBounds, 16, 4);
    // Four pixels more on each side: the rectangle runs from -4 to 94 and from -4 to 74, while the
    // pictures on both ends cover only 90 x 70. The call succeeds, and the pixels inside are those
    // of the plain conversion.
    const _KXRect wider {kBounds.x - 4, kBounds.y - 4, kBounds.width + 8, kBounds.height + 8};
    EXPECT_OK(convert->applyToCPUImage(beyond, KXRectToKXRectF(wider), nullptr));
    EXPECT_TRUE(picturesMatch(beyond, whole, 0));

    // Pixels of fewer than three samples, whose colour would be read or written past each pixel, are refused by the
    // stages that take colour.
    for (KXCoreFilter* stage : {static_cast<KXCoreFilter*>(gamma.get()), static_cast<KXCoreFilter*>(lut.get()),
                                static_cast<KXCoreFilter*>(output.get())}) {
        SCOPED_TRACE(stage->name());
        // The input has enough samples again, which leaves the destination of two as the only
        // ground for refusing.
        stage->setInputImage(picture);
        ASSERT_TRUE(stage->outputImage());
        const KXImagePtr twoSamples = KXImageMake(kBounds, 16, 2);
        EXPECT_EQ(stage->applyToCPUImage(twoSamples, KXRectToKXRectF(kBounds), nullptr), kKXErrBadParam);
    }

    // So are they by the conversion, and a missing source.
    const KXImagePtr grey = KXImageMake(kBounds, 16, 2);
    const KXSharedPtrCpp<KXCoreImage> greyPicture = KXCoreImage::imageFromKXImage(grey.get());
    convert->setInputImage(greyPicture);
    ASSERT_TRUE(convert->outputImage());
    const KXImagePtr greyOut = KXImageMake(kBounds, 16, 2);
    EXPECT_EQ(convert->applyToCPUImage(greyOut, KXRectToKXRectF(kBounds), nullptr), kKXErrBadParam);
    // This stage has no input at all, while `whole` is a destination that the conversion accepted
    // above.
    const auto unfed = KXMakeShared<KXCoreFilterRAWBasePixelConvert>();
    EXPECT_EQ(unfed->applyToCPUImage(whole, KXRectToKXRectF(kBounds), nullptr), kKXErrBadParam);
}

// The gamma stage's row loop of four-sample pixels gives the samples of its pixel-by-pixel path (taken where the band
// reaches past the source's columns), into YCbCr and not, forwards and in reverse.
TEST(RawChainStages, GammaRowsGiveTheSamplesOfThePixelByPixelPath)
{
    const KXImagePtr encoded = scene(true);
    const KXSharedPtrCpp<KXCoreImage> input = KXCoreImage::imageFromKXImage(encoded);
    for (const bool toYCbCr : {false, true}) {
        for (const bool reverse : {false, true}) {
            SCOPED_TRACE(testing::Message() << "to YCbCr " << toYCbCr << ", reverse " << reverse);
            const auto gamma = KXMakeShared<KXCoreFilterRAWGamma>();
            gamma->setGamma(2.2f);
            gamma->setIsReverse(reverse);
            gamma->setToYCbCr(toYCbCr);
            gamma->setInputImage(input);
            KXImagePtr rows;
            EXPECT_EQ(rowsUnlikeThePixelByPixelPath(*gamma, rows), 0);
            // Agreement of the two paths would also hold if both got alpha wrong in the same way,
            // so one sample is checked against its known value. It is still full scale: no power,
            // matrix or reversal was applied to it.
            EXPECT_EQ(rows->pixel<uint16_t>(3, 3)[3], 65535);
        }
    }
}

// A band that lies within its source's columns takes the row loop of four-sample pixels; one that reaches past them
// repeats the source's edge pixel by pixel. Both give every pixel the same samples, with the photo's colour
// enhancements and without them, through alpha too.
TEST(RawChainStages, LutRowsGiveTheSamplesOfThePixelByPixelPath)
{
    const KXDocRawDataPtr photo = photoHandle();
    for (const bool enhanced : {false, true}) {
        SCOPED_TRACE(enhanced);
        // The scene is made anew for each round because its alpha is changed next.
        const KXImagePtr encoded = scene(true);
        // Every third row of column 5 gets an alpha of its own. The largest is 69 * 900 = 62100,
        // which fits 16 bits, and row 3 gets the 2700 looked for below.
        for (int y = 0; y < kBounds.height; y += 3)
            encoded->pixel<uint16_t>(5, y)[3] = uint16_t(y * 900);
        const auto lut = KXMakeShared<KXCoreFilterRAWLut>();
        // Without a photo the stage applies the curve alone; with one it also brings in the
        // photo's colour settings, which the row loop has to treat as the slower path does.
        if (enhanced)
            lut->setRawDataRef(photo);
        const KXSharedPtrCpp<KXCoreImage> input = KXCoreImage::imageFromKXImage(encoded);
        const KXSharedPtrCpp<KXCoreImage> curve = curveImage(1 / 2.2f);
        lut->setInputImage(input);
        lut->setLut(curve);
        ASSERT_TRUE(lut->outputImage());
        KXImagePtr rows;
        EXPECT_EQ(rowsUnlikeThePixelByPixelPath(*lut, rows), 0);
        EXPECT_EQ(rows->pixel<uint16_t>(5, 3)[3], 2700);
    }
}

// On the CPU the vertical noise pass hands its input on, repeating the source's edges beyond it and adding an opaque
// alpha where the destination has a plane more: rows within the source's columns are copied whole, the rest pixel by
// pixel, and every pixel gets the samples that the pixel-by-pixel rule gives it.
TEST(RawChainStages, TheVerticalNoisePassCopiesEachPixelOfItsSourceRepeatingTheEdges)
{
    // The source covers columns 3 to 11 and rows 2 to 6. It doesn't start at the origin, so
    // mistaking its own offset for picture coordinates would show.
    const _KXRect from {3, 2, 9, 5};
    for (const int sourcePlanes : {3, 4}) {
        for (const int destinationPlanes : {3, 4}) {
            SCOPED_TRACE(testing::Message() << sourcePlanes << " planes to " << destinationPlanes);
            const KXImagePtr source = KXImageMake(from, 16, sourcePlanes);
            // Each pair of plane counts gets its own seed and so its own samples; the cast keeps
            // the low 16 bits.
            std::mt19937 random(sourcePlanes * 10 + destinationPlanes);
            for (int y = from.y; y < from.bottom(); ++y) {
                for (int index = 0; index < from.width * sourcePlanes; ++index)
                    source->pixel<uint16_t>(from.x, y)[index] = uint16_t(random());
            }
            const KXSharedPtrCpp<KXCoreImage> input = KXCoreImage::imageFromKXImage(source);
            const auto vertical = KXMakeShared<KXCoreFilterRAWNoise>(true);
            vertical->setInputImage(input);
            ASSERT_TRUE(vertical->outputImage());
            // The first band surrounds the source on all sides. The second lies inside it, so its
            // rows can be copied whole. The third hangs over the lower right corner: columns 12
            // and 13 repeat column 11, and rows 7 and 8 repeat row 6.
            for (const _KXRect band : {_KXRect {0, 0, 15, 10}, _KXRect {4, 3, 6, 2}, _KXRect {10, 6, 4, 3}}) {
                SCOPED_TRACE(testing::Message()
                             << band.x << ", " << band.y << " " << band.width << " x " << band.height);
                const KXImagePtr out = KXImageMake(band, 16, destinationPlanes);
                ASSERT_OK(vertical->applyToCPUImage(out, KXRectToKXRectF(band), nullptr));
                int differing = 0;
                for (int y = band.y; y < band.bottom(); ++y) {
                    for (int x = band.x; x < band.right(); ++x) {
                        // The rule itself: clamping the coordinates to the source finds the
                        // nearest edge pixel for anything outside and changes nothing inside.
                        const uint16_t* in = source->pixel<uint16_t>(std::clamp(x, from.x, from.right() - 1),
                                                                     std::clamp(y, from.y, from.bottom() - 1));
                        const uint16_t* pixel = out->pixel<uint16_t>(x, y);
                        // From three planes to four the added sample is opaque; from four to three
                        // the source's fourth is dropped.
                        for (int c = 0; c < destinationPlanes; ++c)
                            differing += pixel[c] != (c < sourcePlanes ? in[c] : 65535);
                    }
                }
                EXPECT_EQ(differing, 0);
            }
        }
    }
}

// A noise pass keeps the direction it was made with: a copy takes only the other pass's choice of smoothing luma,
// and a duplicate is made in the direction of its original.
TEST(RawChainStages, ANoisePassCopiesTheLumaChoiceAndKeepsItsOwnDirection)
{
    const auto vertical = KXMakeShared<KXCoreFilterRAWNoise>(true);
    const auto horizontal = KXMakeShared<KXCoreFilterRAWNoise>(false);
    horizontal->setLumNoise(false);
    // The source of the copy differs in direction, so the checks after it can tell a copied
    // direction from a kept one.
    vertical->copy(horizontal.get());
    EXPECT_TRUE(vertical->isVertical());
    EXPECT_FALSE(vertical->lumNoise());
    // By now both passes have the smoothing of luma off, one set directly and one by the copy, so
    // the duplicates of both are expected to have it off.
    for (const auto& original : {vertical, horizontal}) {
        const KXSharedPtrCpp<KXCoreFilter> duplicate = original->makeCopy();
        const auto* noise = dynamic_cast<const KXCoreFilterRAWNoise*>(duplicate.get());
        ASSERT_NE(noise, nullptr);
        EXPECT_EQ(noise->isVertical(), original->isVertical());
        EXPECT_FALSE(noise->lumNoise());
    }
}

class RawNoisePasses : public RenderTest {};

// The chroma noise passes: the vertical one keeps the unfiltered luma in a fourth channel, and the horizontal one,
// whose picture is three channels where the images are, writes 0 there on both paths as its kernel does.
TEST_F(RawNoisePasses, TheHorizontalPassWritesAFourthChannelOfNothingOnBothPaths)
{
    // The setting is shared by the whole process, so its value is kept and put back after the last
    // descriptor is read. It is off while the chain is built and rendered.
    const bool threeChannels = KXCoreImageUtils::threeChannelImages();
    KXCoreImageUtils::setThreeChannelImages(false);
    const KXDocRawDataPtr photo = photoHandle();
    const KXImagePtr picture = scene(false);
    const KXSharedPtrCpp<KXCoreImage> linear = KXCoreImage::imageFromKXImage(picture);
    const auto toYCbCr = KXMakeShared<KXCoreFilterRAWGamma>();
    toYCbCr->setToYCbCr(true);
    toYCbCr->setInputImage(linear);
    const auto vertical = KXMakeShared<KXCoreFilterRAWNoise>(true);
    const auto horizontal = KXMakeShared<KXCoreFilterRAWNoise>(false);
    vertical->setRawDataRef(photo);
    horizontal->setRawDataRef(photo);
    const KXSharedPtrCpp<KXCoreImage> ycbcr = toYCbCr->outputImage();
    vertical->setInputImage(ycbcr);
    // The vertical pass's result is the horizontal pass's input, so the order of these two builds
    // can't be changed.
    const KXSharedPtrCpp<KXCoreImage> columns = vertical->outputImage();
    horizontal->setInputImage(columns);
    const KXSharedPtrCpp<KXCoreImage> smoothed = horizontal->outputImage();
    ASSERT_TRUE(smoothed);

    const KXImagePtr gpu = renderImage(smoothed, kOnGPU);
    const KXImagePtr cpu = renderImage(smoothed, kOnCPU);
    EXPECT_EQ(vertical->outputImageDesc().numPlanes(), 4);
    EXPECT_EQ(horizontal->outputImageDesc().numPlanes(), 4);
    // The descriptors answer by the setting at the moment they are asked: the same horizontal
    // stage reports four planes before this line and three after it, while the vertical one needs
    // its fourth for the luma and reports four both times.
    KXCoreImageUtils::setThreeChannelImages(true);
    EXPECT_EQ(vertical->outputImageDesc().numPlanes(), 4);
    EXPECT_EQ(horizontal->outputImageDesc().numPlanes(), 3);
    KXCoreImageUtils::setThreeChannelImages(threeChannels);
    // The check comes after the setting is put back, because a failing ASSERT leaves the test at
    // once.
    ASSERT_TRUE(gpu && cpu);
    EXPECT_LT(meanDifference(gpu, cpu), 2.0 / 255);
    for (const KXImagePtr& result : {gpu, cpu}) {
        SCOPED_TRACE(result == gpu ? "on the GPU" : "on the CPU");
        // The largest alpha of the picture is 0 only if no pixel has any, so one comparison covers
        // all of them.
        float largest = 0;
        for (int y = 0; y < kBounds.height; ++y) {
            for (int x = 0; x < kBounds.width; ++x)
                largest = std::max(largest, KXImageGetPixel(result, x, y).w);
        }
        EXPECT_EQ(largest, 0);
    }
}

namespace {

// One set of repair strengths. A zero leaves the repair out of the chain; green and purple belong
// to the same stage, which is built if either is above zero.
struct Repair {
    const char* name;
    float green;
    float purple;
    float defringeEx;
    float distortion;
};

// GoogleTest finds this by argument lookup and prints the name in its messages, where it would
// otherwise dump the struct's bytes.
void PrintTo(const Repair& repair, std::ostream* stream)
{
    *stream << repair.name;
}

class RawRepairs : public RenderTest, public testing::WithParamInterface<Repair> {};

// Builds just the repairs that the photo asks for, in a fixed order: fringes on the linear
// picture, the change to the uint16 encoding, the second kind of fringe repair, then the lens. The
// proxy is read during the call, so the settings have to be in place before it.
KXSharedPtrCpp<KXCoreImage> repairChain(const KXSharedPtrCpp<KXCoreImage>& linear, __KXDocRawData* photo)
{
    const KXRawProxyBuilder* proxy = KXDocRawDataGetRawlixData(photo)->rawProxy();
    const auto next = [&](KXCoreFilter& filter, const KXSharedPtrCpp<KXCoreImage>& input) {
        if (auto* raw = dynamic_cast<KXCoreFilterRAWBase*>(&filter))
            raw->setRawDataRef(photo);
        filter.setInputImage(input);
        return filter.outputImage();
    };
    auto image = linear;
    if (proxy->processParams().defringeGreen > 0 || proxy->processParams().defringePurple > 0) {
        // The defringe stage gets the picture twice: as YCbCr clamped to 1 through this stage, and
        // unclamped as it came in.
        const auto clamped = KXMakeShared<KXCoreFilterRAWGamma>();
        clamped->setToYCbCr(true);
        clamped->setClampValue(1);
        const auto defringe = KXMakeShared<KXCoreFilterRAWDefringe>();
        defringe->setUnclampedImage(image);
        image = next(*defringe, next(*clamped, image));
        const auto back = KXMakeShared<KXCoreFilterRAWGamma>();
        back->setFromYCbCr(true);
        image = next(*back, image);
    }
    // This stage is built whatever the settings are, so the chain's result is in the uint16
    // encoding for all three sets of strengths.
    const auto toUint16 = KXMakeShared<KXCoreFilterRAWLut>();
    const KXSharedPtrCpp<KXCoreImage> identity = curveImage(1);
    toUint16->setLut(identity);
    image = next(*toUint16, image);
    if (proxy->processParams().defringeExStrength > 0) {
        const auto toYCbCr = KXMakeShared<KXCoreFilterRAWGamma>();
        toYCbCr->setToYCbCr(true);
        // The picture left the float16 encoding at the LUT stage above. Read with the default
        // scale, its samples would be taken for values up to 32 instead of up to 1, so both
        // conversions around this repair switch it off.
        toYCbCr->setFloat16(false);
        const auto edge = KXMakeShared<KXCoreFilterRAWDefringeExEdge>();
        const auto mask = KXMakeShared<KXCoreFilterRAWDefringeExMask>();
        const auto defringe = KXMakeShared<KXCoreFilterRAWDefringeEx>();
        const auto back = KXMakeShared<KXCoreFilterRAWGamma>();
        back->setFromYCbCr(true);
        back->setFloat16(false);
        // To be read from the inside out: to YCbCr, edges, mask, repair, and back to RGB.
        image = next(*back, next(*defringe, next(*mask, next(*edge, next(*toYCbCr, image)))));
    }
    if (proxy->correctsDistortion()) {
        const auto distortion = KXMakeShared<KXCoreFilterRAWDistortion>();
        // The extent of the chain's input is the whole picture at full size, by which the stage
        // places the lens.
        distortion->setFilteredImageRectAt100(linear->extent());
        image = next(*distortion, image);
    }
    return image;
}

} // namespace

TEST_P(RawRepairs, RepairAlikeOnBothPathsAndInTiles)
{
    const KXDocRawDataPtr photo = photoHandle();
    IKXRawlixData* data = KXDocRawDataGetRawlixData(photo);
    // The photo's own size and RAW size are set to the scene's, so the lens model spans the
    // picture that is really bent.
    data->setSize(kBounds.width, kBounds.height);
    KXRawProxyBuilder* proxy = data->rawProxy();
    proxy->setRawSize({kBounds.width, kBounds.height});
    proxy->processParams().defringeGreen = GetParam().green;
    proxy->processParams().defringePurple = GetParam().purple;
    proxy->processParams().defringeExStrength = GetParam().defringeEx;
    proxy->processParams().distortion = GetParam().distortion;

    // The settings are written above, before the chain reads them in this call.
    const Renders renders = expectAlikeOnBothPathsAndInTiles(
        [&](const KXSharedPtrCpp<KXCoreImage>& linear) { return repairChain(linear, photo); });
    ASSERT_TRUE(renders.gpu);
    const KXImagePtr real = scene(false);
    const KXSharedPtrCpp<KXCoreImage> plain = KXCoreImage::imageFromKXImage(real);
    const KXImagePtr unrepaired = renderImage(plain, kOnCPU);
    // Without this a chain whose stages did nothing would pass too, since pictures left as they
    // were agree on both paths. The bar of 0.2 / 255 is a mean over all samples, low enough for
    // repairs that touch only edges.
    EXPECT_GT(meanDifference(renders.gpu, unrepaired), 0.2 / 255) << "the repair changes the picture";
}

// Each set turns on one repair alone, so a failure points at its stages. The lambda supplies the
// test's name, which GoogleTest allows only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Stages, RawRepairs,
                         testing::Values(Repair {"Defringe", 0.8f, 0.6f, 0, 0}, Repair {"DefringeEx", 0, 0, 1, 0},
                                         Repair {"Distortion", 0, 0, 0, 0.5f}),
                         [](const auto& info) { return std::string(info.param.name); });

class RawDistortion : public RenderTest {};

// The CPU path needs its input's pixels, a destination and the photo's proxy, whose lens model it bends by: without
// one of them it refuses and writes nothing. Without the photo it answers 1026 whatever area it is asked for.
TEST_F(RawDistortion, RefusesWhatItCannotBend)
{
    const KXDocRawDataPtr photo = photoHandle();
    // Data made by default has no proxy, which gives a handle that exists but holds no lens model.
    const KXSharedPtrCpp<IKXRawlixData> empty = KXMakeShared<IKXRawlixData>();
    const KXDocRawDataPtr noProxy = KXDocRawDataCreate(empty.get());
    const KXImagePtr pixels = scene(false);
    const KXSharedPtrCpp<KXCoreImage> picture = KXCoreImage::imageFromKXImage(pixels.get());
    // The row with the empty area settles the order of the checks: the missing photo is reported
    // even when there would be nothing to draw. A photo without its proxy gets the same code as no
    // photo at all.
    const struct {
        const char* name;
        __KXDocRawData* photo;
        bool withInput;
        bool withDestination;
        _KXRectF rect;
        int expected;
    } cases[] {
        {"no input", photo.get(), false, true, KXRectToKXRectF(kBounds), kKXErrBadFormat},
        {"no destination", photo.get(), true, false, KXRectToKXRectF(kBounds), kKXErrBadFormat},
        {"no photo", nullptr, true, true, KXRectToKXRectF(kBounds), kKXErrNoObject},
        {"no photo, an empty area", nullptr, true, true, {0, 0, 0, 0}, kKXErrNoObject},
        {"a photo without its proxy", noProxy.get(), true, true, KXRectToKXRectF(kBounds), kKXErrNoObject},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const auto distortion = KXMakeShared<KXCoreFilterRAWDistortion>();
        distortion->setRawDataRef(row.photo);
        distortion->setFilteredImageRectAt100(KXRectToKXRectF(kBounds));
        if (row.withInput)
            distortion->setInputImage(picture);
        const KXImagePtr destination = KXImageMake(kBounds, 16, 4);
        ASSERT_OK(KXImageFill(destination.get(), 77));
        const KXImagePtr untouched = KXImageMake(kBounds, 16, 4);
        ASSERT_OK(KXImageFill(untouched.get(), 77));
        EXPECT_EQ(distortion->applyToCPUImage(row.withDestination ? destination.get() : nullptr, row.rect, nullptr),
                  row.expected);
        // In the row without a destination the picture was not handed over, so this holds there in
        // any case.
        EXPECT_TRUE(picturesMatch(destination, untouched, 0));
    }
}

TEST_F(RawDistortion, BendsImagesOfEveryDepthAsItsSixteenBitOnesOnTheCPU)
{
    const KXDocRawDataPtr photo = photoHandle();
    IKXRawlixData* data = KXDocRawDataGetRawlixData(photo);
    data->setSize(kBounds.width, kBounds.height);
    data->rawProxy()->setRawSize({kBounds.width, kBounds.height});
    data->rawProxy()->processParams().distortion = 0.5f;

    // Levels that every depth holds exactly, so that what differs is only how the result is written.
    const KXImagePtr picture = scene(false);
    KXImagePtr eight, real;
    ASSERT_OK(KXImageConvertToDepth(picture, 8, eight.out()));
    ASSERT_OK(KXImageConvertToDepth(eight, 16, real.out()));
    // Bends the same picture with a chosen depth on each side. A 16-bit source is used as it is,
    // another depth is converted from it, and the stage is new for each call, so the depths are
    // all that differs from one result to the next.
    const auto bend = [&](int sourceDepth, int destinationDepth, __KXProgress* progress = nullptr) {
        KXImagePtr source = real;
        if (sourceDepth != 16)
            EXPECT_OK(KXImageConvertToDepth(real, sourceDepth, source.out()));
        const auto distortion = KXMakeShared<KXCoreFilterRAWDistortion>();
        distortion->setRawDataRef(photo);
        distortion->setFilteredImageRectAt100(KXRectToKXRectF(kBounds));
        const KXSharedPtrCpp<KXCoreImage> input = KXCoreImage::imageFromKXImage(source);
        distortion->setInputImage(input);
        const KXSharedPtrCpp<KXCoreImage> output = distortion->outputImage();
        EXPECT_TRUE(output.get());
        KXImagePtr bent = KXImageMake(kBounds, destinationDepth, 4);
        EXPECT_OK(distortion->applyToCPUImage(bent, KXRectToKXRectF(kBounds), progress));
        return bent;
    };
    const KXImagePtr reference = bend(16, 16);
    // The reference has to be really bent, or agreement with it would say nothing about the
    // correction.
    ASSERT_GT(meanDifference(reference, real), 0.2 / 255) << "the lens correction changes the picture";
    // The stage doesn't look at the progress object: a cancelled one still gets the whole picture.
    const KXSharedPtrC<__KXProgress> cancelled = KXProgressCreate();
    KXProgressSetCancel(cancelled.get());
    const KXImagePtr uncancelled = bend(16, 16, cancelled.get());
    // Equal down to the last step, not just close: the same pixels were calculated by the same
    // path.
    EXPECT_EQ(maxDifference(uncancelled, reference), 0);

    struct Depths {
        int source;
        int destination;
    };
    // The pair of 16 and 16 is missing because it is the reference itself.
    for (const Depths depths : {Depths {8, 16}, Depths {16, 8}, Depths {8, 8}, Depths {16, 32}, Depths {32, 16}}) {
        SCOPED_TRACE(testing::Message() << depths.source << "-bit source, " << depths.destination << "-bit result");
        const KXImagePtr bent = bend(depths.source, depths.destination);
        // Writing to 8 bits moves a value by at most one level of 1 / 255; the extra hundredth
        // allows for the rounding of floats.
        EXPECT_LE(maxDifference(bent, reference), 1.01f / 255);
    }
}

TEST_F(RawDistortion, MapsListsOfPointsForwardAsOneAtATimeEvenAtTheStrongestCorrection)
{
    const KXDocRawDataPtr photo = photoHandle();
    IKXRawlixData* data = KXDocRawDataGetRawlixData(photo);
    data->setSize(kBounds.width, kBounds.height);
    data->rawProxy()->setRawSize({kBounds.width, kBounds.height});
    const KXImagePtr picture = scene(false);
    const KXSharedPtrCpp<KXCoreImage> input = KXCoreImage::imageFromKXImage(picture);
    // At the slider's end the lens model has no inverse near the picture's edges: those points stay where they are.
    for (const float amount : {0.5f, 1.0f}) {
        SCOPED_TRACE(testing::Message() << "distortion " << amount);
        data->rawProxy()->processParams().distortion = amount;
        const auto distortion = KXMakeShared<KXCoreFilterRAWDistortion>();
        distortion->setRawDataRef(photo);
        distortion->setFilteredImageRectAt100(KXRectToKXRectF(kBounds));
        distortion->setInputImage(input);
        // The output is asked for before any point is mapped, as the mapping goes by the lens
        // model of the stage's last build.
        const KXSharedPtrCpp<KXCoreImage> output = distortion->outputImage();
        ASSERT_TRUE(output.get());
        // The four corners, a point just inside one, the centre and one point off both axes: the
        // places where the inverse is missing at full strength and places where it exists.
        std::vector<_KXPointF> points {{0, 0}, {90, 0}, {0, 70}, {90, 70}, {1, 1}, {45, 35}, {60, 20}};
        // The list is mapped in place, so a copy of the points as given is needed for mapping them
        // one at a time.
        const std::vector<_KXPointF> given = points;
        EXPECT_OK(distortion->mapPointsForward(0, int(points.size()), points.data()));
        for (size_t i = 0; i < points.size(); ++i) {
            const _KXPointF one = distortion->mapPointForward(0, given[i]);
            // Checked apart from the equality, since a NaN would fail that too but without saying
            // why.
            EXPECT_TRUE(std::isfinite(points[i].x) && std::isfinite(points[i].y)) << "point " << i;
            EXPECT_EQ(points[i].x, one.x) << "point " << i;
            EXPECT_EQ(points[i].y, one.y) << "point " << i;
        }
    }
}

namespace {

/// The lens correction of `picture` for the photo, whose RAW size is the picture's.
KXSharedPtrCpp<KXCoreImage> lensCorrected(const KXImagePtr& picture, __KXDocRawData* photo)
{
    // Writes the picture's size into the photo that was passed in, where it stays after the call.
    // The distortion strength is taken as it stands, so a test sets it first.
    IKXRawlixData* data = KXDocRawDataGetRawlixData(photo);
    const _KXRect bounds = picture->bounds();
    data->setSize(bounds.width, bounds.height);
    data->rawProxy()->setRawSize({bounds.width, bounds.height});
    const auto distortion = KXMakeShared<KXCoreFilterRAWDistortion>();
    distortion->setRawDataRef(photo);
    distortion->setFilteredImageRectAt100(KXRectToKXRectF(bounds));
    const KXSharedPtrCpp<KXCoreImage> input = KXCoreImage::imageFromKXImage(picture);
    distortion->setInputImage(input);
    return distortion->outputImage();
}

} // namespace

// A lens that bends nothing resamples each pixel around itself, so that every pixel of the picture, the last ones
// too, shows in the result, and a picture one pixel high is resampled along its row.
TEST_F(RawDistortion, ResamplesEveryPixelUpToThePicturesLastOnTheGPU)
{
    const KXDocRawDataPtr photo = photoHandle();
    // The test rests on a lens that bends nothing, and a new photo is expected to bring no
    // distortion of its own.
    ASSERT_EQ(KXDocRawDataGetRawlixData(photo)->rawProxy()->processParams().distortion, 0);

    // Black, with a white band two pixels wide along the right and bottom edges.
    const KXImagePtr banded = KXImageMake(kBounds, 16, 4);
    for (int y = 0; y < kBounds.height; ++y) {
        for (int x = 0; x < kBounds.width; ++x) {
            // Columns 88 and 89 and rows 68 and 69 are white, which makes the last pixel of each
            // direction tell: if it were dropped or replaced from outside, the band would thin
            // out.
            const bool band = x >= kBounds.width - 2 || y >= kBounds.height - 2;
            uint16_t* pixel = banded->pixel<uint16_t>(x, y);
            pixel[0] = pixel[1] = pixel[2] = band ? 65535 : 0;
            pixel[3] = 65535;
        }
    }
    const KXSharedPtrCpp<KXCoreImage> corrected = lensCorrected(banded, photo);
    ASSERT_TRUE(corrected);
    const KXImagePtr result = renderImage(corrected, kOnGPU);
    ASSERT_TRUE(result);
    keepTestPicture(result, "distortion-band");
    for (const int offset : {1, 2}) {
        // 0.9 and not 1, because resampling next to the black area may darken the inner column or
        // row a little.
        EXPECT_GT(KXImageGetPixel(result, kBounds.width - offset, 35).x, 0.9f) << "column " << kBounds.width - offset;
        EXPECT_GT(KXImageGetPixel(result, 45, kBounds.height - offset).x, 0.9f) << "row " << kBounds.height - offset;
    }
    EXPECT_EQ(KXImageGetPixel(result, 45, 35).x, 0);
    // Column 84 is four columns away from the band and has to stay black, so the band may not
    // spread that far.
    EXPECT_EQ(KXImageGetPixel(result, kBounds.width - 6, 35).x, 0);
    EXPECT_FLOAT_EQ(KXImageGetPixel(result, kBounds.width - 1, kBounds.height - 1).w, 1);

    // A ramp one pixel high.
    constexpr _KXRect kRow {0, 0, 90, 1};
    const KXImagePtr ramp = KXImageMake(kRow, 16, 4);
    for (int x = 0; x < kRow.width; ++x) {
        uint16_t* pixel = ramp->pixel<uint16_t>(x, 0);
        // The product reaches 65535 * 89 = 5832615, which an int holds, and the last pixel comes
        // out at exactly 65535.
        pixel[0] = pixel[1] = pixel[2] = uint16_t(65535 * x / (kRow.width - 1));
        pixel[3] = 65535;
    }
    const KXSharedPtrCpp<KXCoreImage> row = lensCorrected(ramp, photo);
    ASSERT_TRUE(row);
    const KXImagePtr resampled = renderImage(row, kOnGPU);
    ASSERT_TRUE(resampled);
    // Three pixels at each end are left out: the ramp stops there, so a filter that takes in
    // neighbours has no rising values on one side.
    for (int x = 3; x < kRow.width - 3; ++x)
        EXPECT_NEAR(KXImageGetPixel(resampled, x, 0).x, KXImageGetPixel(ramp, x, 0).x, 1.0f / 255) << "pixel " << x;
}

// At a scale other than 1 the picture is a reduction of the RAW image under the same lens: a lens that bends nothing
// resamples it as at scale 1, and a bending one draws on the GPU what the CPU draws, also in tiles.
TEST_F(RawDistortion, BendsAReducedPictureAlikeOnBothPaths)
{
    const KXDocRawDataPtr photo = photoHandle();
    IKXRawlixData* data = KXDocRawDataGetRawlixData(photo);
    const KXImagePtr picture = scene(false);
    // The CPU stage bends the picture's own size; the model is the RAW image's.
    data->setSize(kBounds.width, kBounds.height);
    // The picture keeps its 90 x 70 pixels while the RAW size grows as the scale shrinks: at 0.5
    // the RAW image and the full-size rectangle are 180 x 140, of which the picture is a half-size
    // reduction.
    const auto corrected = [&](float scale) {
        data->rawProxy()->setRawSize({int(float(kBounds.width) / scale), int(float(kBounds.height) / scale)});
        const auto distortion = KXMakeShared<KXCoreFilterRAWDistortion>();
        distortion->setRawDataRef(photo);
        distortion->setFilteredImageRectAt100({0, 0, float(kBounds.width) / scale, float(kBounds.height) / scale});
        distortion->setScaleFactor(scale);
        distortion->setInputImage(KXCoreImage::imageFromKXImage(picture).get());
        return distortion->outputImage();
    };
    constexpr float kScale = 0.5f;
    data->rawProxy()->processParams().distortion = 0;
    // The first image is rendered before the second is built, because `corrected` rewrites the RAW
    // size on the photo that both share.
    const KXImagePtr whole = renderImage(corrected(1), kOnGPU);
    const KXImagePtr reduced = renderImage(corrected(kScale), kOnGPU);
    ASSERT_TRUE(whole && reduced);
    // The result covers the reduced picture's area, not that of the RAW image.
    EXPECT_EQ(KXImageGetBounds(reduced), kBounds);
    EXPECT_LT(maxDifference(reduced, whole), 1.0f / 255);

    data->rawProxy()->processParams().distortion = 0.5f;
    // Built after the strength is set and then rendered three ways, so that all three draw from
    // the same image.
    const KXSharedPtrCpp<KXCoreImage> output = corrected(kScale);
    ASSERT_TRUE(output);
    const KXImagePtr gpu = renderImage(output, kOnGPU);
    const KXImagePtr cpu = renderImage(output, kOnCPU);
    const KXImagePtr tiles = renderInTiles(output, kOnGPU, {32, 24});
    ASSERT_TRUE(gpu && cpu && tiles);
    keepTestPicture(gpu, "distortion-half-gpu");
    EXPECT_GT(meanDifference(gpu, picture), 0.2 / 255) << "the lens correction changes the picture";
    EXPECT_LT(meanDifference(gpu, cpu), 1.0 / 255);
    EXPECT_LT(maxDifference(tiles, gpu), 1.0f / 255);
}

// Transparency is bent like the colour on both paths: what was transparent stays so, and the two agree.
TEST_F(RawDistortion, BendsTransparencyAlikeOnBothPaths)
{
    const KXDocRawDataPtr photo = photoHandle();
    // Set before `lensCorrected`, which builds the stage from the photo as it is then.
    KXDocRawDataGetRawlixData(photo)->rawProxy()->processParams().distortion = 0.5f;
    const KXImagePtr picture = scene(false);
    // The left 30 columns lose their alpha but keep their colour, so the edge at column 30 exists
    // in the alpha alone.
    for (int y = 0; y < kBounds.height; ++y) {
        for (int x = 0; x < 30; ++x)
            picture->pixel<uint16_t>(x, y)[3] = 0;
    }
    const KXSharedPtrCpp<KXCoreImage> corrected = lensCorrected(picture, photo);
    ASSERT_TRUE(corrected);
    const KXImagePtr gpu = renderImage(corrected, kOnGPU);
    const KXImagePtr cpu = renderImage(corrected, kOnCPU);
    ASSERT_TRUE(gpu && cpu);
    keepTestPicture(gpu, "distortion-transparent-gpu");
    EXPECT_GT(meanDifference(gpu, picture), 0.2 / 255) << "the lens correction changes the picture";
    EXPECT_LT(meanDifference(gpu, cpu), 1.0 / 255);
    // `meanDifference` looks at the colours only, so alpha gets a mean of its own.
    double alphaDifference = 0;
    for (int y = 0; y < kBounds.height; ++y) {
        for (int x = 0; x < kBounds.width; ++x)
            alphaDifference += std::abs(KXImageGetPixel(gpu, x, y).w - KXImageGetPixel(cpu, x, y).w);
    }
    EXPECT_LT(alphaDifference / (kBounds.width * kBounds.height), 1.0 / 255);
    for (const KXImagePtr& result : {gpu, cpu}) {
        SCOPED_TRACE(result == gpu ? "on the GPU" : "on the CPU");
        // Columns 10 and 60 are well away from the edge at column 30, so the bending can't bring
        // pixels from the other side there.
        EXPECT_LT(KXImageGetPixel(result, 10, 35).w, 0.01f);
        EXPECT_GT(KXImageGetPixel(result, 60, 35).w, 0.99f);
    }
}

// The inverse of the lens model holds for the picture's size: when the photo's size changes under the same lens, the
// forward mapping follows the new size, as a stage built for it does.
TEST_F(RawDistortion, MapsPointsForwardForThePicturesSizeAtTheLastBuild)
{
    const KXDocRawDataPtr photo = photoHandle();
    IKXRawlixData* data = KXDocRawDataGetRawlixData(photo);
    data->rawProxy()->processParams().distortion = 0.5f;
    const KXImagePtr picture = scene(false);
    // Gives the photo a new size and builds a stage for it. The photo is shared, so a later call
    // also changes what a stage made earlier finds at its next build. The input picture stays the
    // same, as only the mapping of points is looked at.
    const auto stageFor = [&](_KXSize size) {
        data->setSize(size.width, size.height);
        data->rawProxy()->setRawSize(size);
        const auto distortion = KXMakeShared<KXCoreFilterRAWDistortion>();
        distortion->setRawDataRef(photo);
        distortion->setFilteredImageRectAt100({0, 0, float(size.width), float(size.height)});
        const KXSharedPtrCpp<KXCoreImage> input = KXCoreImage::imageFromKXImage(picture);
        distortion->setInputImage(input);
        EXPECT_TRUE(distortion->outputImage());
        return distortion;
    };
    constexpr _KXPointF kPoint {20, 15};
    const auto stage = stageFor({90, 70});
    const _KXPointF before = stage->mapPointForward(0, kPoint);

    data->setSize(160, 70);
    data->rawProxy()->setRawSize({160, 70});
    // The build has to come after the new size and before the mapping: it is here that the old
    // stage takes up the new size.
    ASSERT_TRUE(stage->outputImage());
    const _KXPointF after = stage->mapPointForward(0, kPoint);
    const _KXPointF fresh = stageFor({160, 70})->mapPointForward(0, kPoint);
    // The point has to move by more than a pixel between the sizes; otherwise a stage stuck with
    // its first model would pass the comparisons below.
    EXPECT_GT(KXPointFDistance(before, after), 1) << "the size changes the mapping";
    EXPECT_NEAR(after.x, fresh.x, 1e-3f);
    EXPECT_NEAR(after.y, fresh.y, 1e-3f);
}

class RawLuminanceNoise : public RenderTest {};

TEST_F(RawLuminanceNoise, SmoothsLumaAlikeOnBothPathsAndInTiles)
{
    const KXDocRawDataPtr photo = photoHandle();
    KXRawProxyBuilder* proxy = KXDocRawDataGetRawlixData(photo)->rawProxy();
    // The luma stage works on YCbCr, so a conversion stands on either side of it, and the result
    // goes to the uint16 encoding for the comparison. The photo's strengths are read when the
    // chain is built, which lets the same lambda serve with the smoothing off and on.
    const auto chain = [&](const KXSharedPtrCpp<KXCoreImage>& linear) {
        const auto toYCbCr = KXMakeShared<KXCoreFilterRAWGamma>();
        toYCbCr->setToYCbCr(true);
        toYCbCr->setInputImage(linear);
        const auto luma = KXMakeShared<KXCoreFilterRAWLumNoise>();
        luma->setRawDataRef(photo);
        const KXSharedPtrCpp<KXCoreImage> ycbcr = toYCbCr->outputImage();
        luma->setInputImage(ycbcr);
        const auto back = KXMakeShared<KXCoreFilterRAWGamma>();
        back->setFromYCbCr(true);
        const KXSharedPtrCpp<KXCoreImage> smoothed = luma->outputImage();
        back->setInputImage(smoothed);
        return inUint16(back->outputImage());
    };
    const KXImagePtr real = scene(false);
    const KXSharedPtrCpp<KXCoreImage> realImage = KXCoreImage::imageFromKXImage(real);
    // Rendered before the strengths below are set, so this is the picture that went through the
    // same conversions without smoothing.
    const KXImagePtr untouched = renderImage(chain(realImage), kOnGPU);
    EXPECT_EQ(chain(realImage)->rootFilter()->name(), "RAWLut") << "no stage while it is off";

    proxy->processParams().denoiseLuma = 0.6f;
    proxy->processParams().denoiseLumaRadius = 0.5f;
    const Renders renders = expectAlikeOnBothPathsAndInTiles(chain);
    ASSERT_TRUE(renders.gpu && untouched);
    // Compared with the unsmoothed chain and not with the scene, so the conversions take no part
    // in the difference.
    EXPECT_GT(meanDifference(renders.gpu, untouched), 0.5 / 255) << "the noise is smoothed";
}

// The passes read every input between texels, clamped to its edge; the two searches write 16-bit YCbCr whatever the
// stage was given.
TEST_F(RawLuminanceNoise, ItsPassesSampleLinearlyAndItsSearchesWriteThreeChannels)
{
    const KXDocRawDataPtr photo = photoHandle();
    KXDocRawDataGetRawlixData(photo)->rawProxy()->processParams().denoiseLuma = 0.6f;
    const KXImagePtr pixels = scene(true);
    const KXSharedPtrCpp<KXCoreImage> picture = KXCoreImage::imageFromKXImage(pixels.get());
    const auto control = KXMakeShared<KXCoreFilterRAWLumNoise>();
    control->setRawDataRef(photo);
    control->setInputImage(picture);
    const KXSharedPtrCpp<KXCoreImage> smoothed = control->outputImage();
    ASSERT_TRUE(smoothed && smoothed->rootFilter());
    // The control stage doesn't draw: its result belongs to the last of a series of passes. That
    // pass filters the columns, its first input is the result of the rows' pass, and its input 3
    // is the one-channel deviation.
    const KXCoreFilter* columns = smoothed->rootFilter();
    const KXCoreImage* rowsImage = columns->inputImage();
    ASSERT_TRUE(rowsImage && rowsImage->rootFilter());
    const KXCoreFilter* rows = rowsImage->rootFilter();
    const KXCoreImage* deviationImage = columns->inputImageAtIndex(3);
    ASSERT_TRUE(deviationImage && deviationImage->rootFilter());

    for (const KXCoreFilter* search : {rows, columns}) {
        EXPECT_EQ(search->outputImageDesc().numPlanes(), 3);
        EXPECT_EQ(search->outputImageDesc().depth(), 16);
    }
    EXPECT_EQ(deviationImage->rootFilter()->outputImageDesc().numPlanes(), 1);
    for (const KXCoreFilter* pass : {deviationImage->rootFilter(), rows, columns}) {
        for (unsigned index = 0; index < 5; ++index) {
            KXGPUSamplerDesc sampler;
            // The colour is set to something else beforehand, so that finding transparent black
            // afterwards shows that the pass itself wrote it.
            sampler.borderColor = KXGPUSamplerDesc::BorderColor::OpaqueWhite;
            ASSERT_OK(pass->setSamplerAttributesForIndex(index, &sampler));
            EXPECT_EQ(sampler.magFilter, KXGPUSamplerDesc::Filter::Linear);
            EXPECT_EQ(sampler.minFilter, KXGPUSamplerDesc::Filter::Linear);
            EXPECT_EQ(sampler.addressModeU, KXGPUSamplerDesc::AddressMode::ClampToEdge);
            EXPECT_EQ(sampler.addressModeV, KXGPUSamplerDesc::AddressMode::ClampToEdge);
            EXPECT_EQ(sampler.borderColor, KXGPUSamplerDesc::BorderColor::TransparentBlack);
        }
        // There is no descriptor to fill in, so the call has to refuse instead of writing through
        // the null pointer.
        EXPECT_EQ(pass->setSamplerAttributesForIndex(0, nullptr), kKXErrBadParam);
    }
}

// The noise stages' CPU paths read and write 16-bit samples of a picture and its photo's settings: a missing picture
// or one of another depth, which they would read or write past its end, is refused with 1020, and the last luminance
// pass refuses to run without the photo's proxy (1026). Nothing is written then. The luminance stage given no picture
// makes none.
TEST_F(RawLuminanceNoise, TheNoiseStagesRefuseWhatTheyCannotSmooth)
{
    const KXDocRawDataPtr photo = photoHandle();
    KXDocRawDataGetRawlixData(photo)->rawProxy()->processParams().denoiseLuma = 0.6f;
    const KXImagePtr pixels = scene(true);
    const KXSharedPtrCpp<KXCoreImage> picture = KXCoreImage::imageFromKXImage(pixels.get());
    const KXImagePtr narrowPixels = KXImageMake(kBounds, 8, 4);
    const KXSharedPtrCpp<KXCoreImage> narrowPicture = KXCoreImage::imageFromKXImage(narrowPixels.get());

    const auto control = KXMakeShared<KXCoreFilterRAWLumNoise>();
    control->setRawDataRef(photo);
    EXPECT_FALSE(control->outputImage()) << "no picture";
    control->setInputImage(picture);
    const KXSharedPtrCpp<KXCoreImage> smoothed = control->outputImage();
    ASSERT_TRUE(smoothed && smoothed->rootFilter());
    // The cases below draw with the root filter of the result, so it has to be a pass and not the
    // stage that controls the passes.
    ASSERT_NE(smoothed->rootFilter(), control.get()) << "the last pass draws";

    enum Stage { kVerticalNoise, kHorizontalNoise, kLastLumaPass };
    const struct {
        const char* name;
        Stage stage;
        bool withPhoto;
        // A pointer to a handle, null for no input. It is tested for null only for the noise
        // passes, so each row for the last luma pass has to name a picture.
        const KXSharedPtrCpp<KXCoreImage>* input;
        int destinationDepth;
        bool withDestination;
        int expected;
    } cases[] {
        {"vertical noise, no input", kVerticalNoise, true, nullptr, 16, true, kKXErrBadFormat},
        {"vertical noise, an 8-bit input", kVerticalNoise, true, &narrowPicture, 16, true, kKXErrBadFormat},
        {"vertical noise, an 8-bit destination", kVerticalNoise, true, &picture, 8, true, kKXErrBadFormat},
        {"vertical noise, no destination", kVerticalNoise, true, &picture, 16, false, kKXErrBadFormat},
        {"horizontal noise, no input", kHorizontalNoise, true, nullptr, 16, true, kKXErrBadFormat},
        {"horizontal noise, an 8-bit input", kHorizontalNoise, true, &narrowPicture, 16, true, kKXErrBadFormat},
        {"horizontal noise, an 8-bit destination", kHorizontalNoise, true, &picture, 8, true, kKXErrBadFormat},
        {"last luma pass, an unfiltered input without pixels", kLastLumaPass, true, &smoothed, 16, true,
         kKXErrBadFormat},
        {"last luma pass, an 8-bit unfiltered input", kLastLumaPass, true, &narrowPicture, 16, true, kKXErrBadFormat},
        {"last luma pass, an 8-bit destination", kLastLumaPass, true, &picture, 8, true, kKXErrBadFormat},
        {"last luma pass, no destination", kLastLumaPass, true, &picture, 16, false, kKXErrBadFormat},
        {"last luma pass, no photo", kLastLumaPass, false, &picture, 16, true, kKXErrNoObject},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        KXSharedPtrCpp<KXCoreFilter> stage;
        if (row.stage == kLastLumaPass) {
            // Each row takes a copy of the pass, since it goes on to replace one input and the
            // photo; `smoothed` itself is needed as it is by the rows after it and serves as an
            // input in one of them.
            stage = smoothed->rootFilterCopy();
            ASSERT_TRUE(stage);
            // The unfiltered image is the pass's fifth input.
            stage->setInputImageAtIndex(4, row.input->get());
        } else {
            stage = KXMakeShared<KXCoreFilterRAWNoise>(row.stage == kVerticalNoise);
            if (row.input)
                stage->setInputImage(row.input->get());
        }
        auto* raw = dynamic_cast<KXCoreFilterRAWBase*>(stage.get());
        ASSERT_TRUE(raw);
        // Set after the inputs for both kinds of stage, and for the copied pass it replaces the
        // photo it came with, which is how the row without a photo gets its null.
        raw->setRawDataRef(row.withPhoto ? photo.get() : nullptr);
        const KXImagePtr destination = KXImageMake(kBounds, row.destinationDepth, 4);
        ASSERT_OK(KXImageFill(destination.get(), 77));
        const KXImagePtr untouched = KXImageMake(kBounds, row.destinationDepth, 4);
        ASSERT_OK(KXImageFill(untouched.get(), 77));
        EXPECT_EQ(stage->applyToCPUImage(row.withDestination ? destination.get() : nullptr, KXRectToKXRectF(kBounds),
                                         nullptr),
                  row.expected);
        EXPECT_TRUE(picturesMatch(destination, untouched, 0));
    }
}

class RawLook : public RenderTest {};

TEST_F(RawLook, SwapsColoursAlikeOnBothPaths)
{
    const KXDocRawDataPtr photo = photoHandle();
    // A look that swaps red and blue, in a table of two entries per axis.
    QByteArray cube = "LUT_3D_SIZE 2\n";
    // In this format red changes fastest, so it is the innermost loop, and each line is the colour
    // for its place. Writing blue first makes the swap: the place for pure red, with blue and
    // green 0, gets the line \"0 0 1\", which is pure blue.
    for (int blue = 0; blue < 2; ++blue) {
        for (int green = 0; green < 2; ++green) {
            for (int red = 0; red < 2; ++red)
                cube += QByteArray::number(blue) + " " + QByteArray::number(green) + " " + QByteArray::number(red)
                      + "\n";
        }
    }
    ASSERT_TRUE(KXDocRawDataGetRawlixData(photo)->rawProxy()->setLookProfile(&cube, "CUBE"));
    // The look stage takes and gives YCbCr.
    const auto chain = [&](const KXSharedPtrCpp<KXCoreImage>& linear) {
        const auto toYCbCr = KXMakeShared<KXCoreFilterRAWGamma>();
        toYCbCr->setToYCbCr(true);
        toYCbCr->setInputImage(linear.get());
        const auto look = KXMakeShared<KXCoreFilterRAWLookLut>();
        look->setRawDataRef(photo);
        const KXSharedPtrCpp<KXCoreImage> ycbcr = toYCbCr->outputImage();
        look->setInputImage(ycbcr.get());
        const auto toRGB = KXMakeShared<KXCoreFilterRAWGamma>();
        toRGB->setFromYCbCr(true);
        const KXSharedPtrCpp<KXCoreImage> looked = look->outputImage();
        toRGB->setInputImage(looked.get());
        return inUint16(toRGB->outputImage());
    };
    const KXImagePtr real = scene(false);
    // Each tile looks the whole table up, wherever the tile lies.
    const Renders renders = expectAlikeOnBothPathsAndInTiles(chain);
    ASSERT_TRUE(renders.gpu);
    // At (60, 10) red is about 0.7 and blue about 0.05, far enough apart for an exchange to be
    // told from a picture left alone. Both results are compared with the scene's own noisy
    // samples, so the noise needs no allowance.
    const _KXVec4F before = KXImageGetPixel(real, 60, 10);
    const _KXVec4F after = KXImageGetPixel(renders.gpu, 60, 10);
    EXPECT_NEAR(after.x, before.z, 0.01f);
    EXPECT_NEAR(after.z, before.x, 0.01f);
}

TEST_F(RawLook, ATableOfThreeFloatsATexelKeepsTheColoursOnBothPaths)
{
    const KXDocRawDataPtr photo = photoHandle();
    const auto chain = [&](const KXSharedPtrCpp<KXCoreImage>& linear) {
        const auto toYCbCr = KXMakeShared<KXCoreFilterRAWGamma>();
        toYCbCr->setToYCbCr(true);
        toYCbCr->setInputImage(linear.get());
        const auto look = KXMakeShared<KXCoreFilterRAWLookLut>();
        look->setRawDataRef(photo);
        // The table is handed to the stage directly instead of coming from the photo's look
        // profile, and with it the number of entries per axis, which the next call gives as 2.
        look->setLookLut(KXCoreFilterRAWLut::createIdentityLut().get());
        look->setDimension(2);
        const KXSharedPtrCpp<KXCoreImage> ycbcr = toYCbCr->outputImage();
        look->setInputImage(ycbcr.get());
        const auto toRGB = KXMakeShared<KXCoreFilterRAWGamma>();
        toRGB->setFromYCbCr(true);
        const KXSharedPtrCpp<KXCoreImage> looked = look->outputImage();
        toRGB->setInputImage(looked.get());
        return inUint16(toRGB->outputImage());
    };
    const KXImagePtr real = scene(false);
    const Renders renders = expectAlikeOnBothPathsAndInTiles(chain);
    ASSERT_TRUE(renders.gpu && renders.cpu);
    const _KXVec4F before = KXImageGetPixel(real, 60, 10);
    const _KXVec4F after = KXImageGetPixel(renders.cpu, 60, 10);
    // With an identity table the channels have to keep their places, the opposite of what the
    // swapping look above expects at the same pixel.
    EXPECT_NEAR(after.x, before.x, 0.01f);
    EXPECT_NEAR(after.z, before.z, 0.01f);
}

// The CPU look reads its picture as 16-bit samples and its table as a cube of three or four floats a texel: a picture
// of another depth, a table that is no cube or one of another layout would be read past its end, and is refused with
// the destination left as it was.
TEST_F(RawLook, RefusesWhatItWouldReadPastTheEndOf)
{
    // The descriptor claims four floats a texel whatever the data holds, so asking for two gives a
    // table of 16 floats under a description that needs 32. An axis of 0 counts as 1: a size of
    // {8, 0, 0} makes 32 floats, as many as a cube of 2, so that row can only be refused for its
    // shape.
    const auto table = [](_KXVec3 size, int floatsPerTexel) {
        const std::vector<float> values(size_t(size.x) * std::max(1, size.y) * std::max(1, size.z) * floatsPerTexel,
                                        0.5f);
        KXCoreImageDesc desc;
        desc.setPixelFormat(KXGPUTextureDesc::pixelFormatFromLayout(32, 4, kKXImageDataTypeFloat));
        desc.setStorageFormat(KXGPUTextureDesc::storageFormatFromLayout(32, 4, kKXImageDataTypeFloat));
        desc.setDataSize(size);
        desc.setData(CFData::make(values.data(), CFIndex(values.size() * sizeof(float))).get());
        return KXCoreImage::imageFromDesc(&desc);
    };
    const KXImagePtr pixels = scene(false);
    const KXSharedPtrCpp<KXCoreImage> picture = KXCoreImage::imageFromKXImage(pixels.get());
    // The codes tell two grounds apart: a depth or an amount of data that doesn't fit is a bad
    // format, while a table that isn't a cube counts as no table.
    const struct {
        const char* name;
        KXSharedPtrCpp<KXCoreImage> table;
        int depth;
        int expected;
    } cases[] {
        {"an 8-bit picture", table({2, 2, 2}, 4), 8, kKXErrBadFormat},
        {"a one-dimensional table", table({8, 0, 0}, 4), 16, kKXErrNoObject},
        {"a table flatter than a cube", table({2, 2, 1}, 4), 16, kKXErrNoObject},
        {"two floats a texel", table({2, 2, 2}, 2), 16, kKXErrBadFormat},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const auto look = KXMakeShared<KXCoreFilterRAWLookLut>();
        look->setInputImage(picture.get());
        look->setLookLut(row.table.get());
        const KXImagePtr destination = KXImageMake(kBounds, row.depth, 3);
        ASSERT_OK(KXImageFill(destination.get(), 77));
        const KXImagePtr untouched = KXImageMake(kBounds, row.depth, 3);
        ASSERT_OK(KXImageFill(untouched.get(), 77));
        // No photo is set on the stage; the table given above is its only source of a look.
        EXPECT_EQ(look->applyToCPUImage(destination, KXRectToKXRectF(kBounds), nullptr), row.expected);
        EXPECT_TRUE(picturesMatch(destination, untouched, 0));
    }
    // A well-formed table draws.
    const auto look = KXMakeShared<KXCoreFilterRAWLookLut>();
    look->setInputImage(picture.get());
    // The setup is that of the refused rows with nothing spoiled, which shows that the refusals
    // come from the spoiled part.
    const KXSharedPtrCpp<KXCoreImage> cube = table({2, 2, 2}, 4);
    look->setLookLut(cube.get());
    const KXImagePtr destination = KXImageMake(kBounds, 16, 3);
    EXPECT_OK(look->applyToCPUImage(destination, KXRectToKXRectF(kBounds), nullptr));
}
