#include "Common/KXCoreImage/Engine/KXCoreFilterInputs.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterBlendMasks.h"
#include "Common/KXCoreImage/Filters/Retouch/IKXCorePortraitMapping.h"
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterEyeEnhancer.h"
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterFaceEnhancer.h"
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterMouthEnhancer.h"
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterReduceShine.h"
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterRemoveBlemishes.h"
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterRemoveEyeColor.h"
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterSkinEnhancer.h"
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Effects/KXEffectsBlend.h"
#include "Platform/Effects/KXEffectsCopy.h"
#include "Platform/Effects/KXEffectsTone.h"
#include "Tests/Support/RenderTest.h"

#include <QDir>
#include <QImage>

#include <cmath>
#include <random>

namespace {

constexpr _KXRect kFaceBounds {0, 0, 160, 160};
constexpr _KXVec4F kBackground {0.2f, 0.3f, 0.6f, 1};
constexpr _KXVec3F kSkin {0.80f, 0.62f, 0.52f};
constexpr _KXPointF kFaceCentre {80, 84};
constexpr float kFaceWidth = 90;
constexpr _KXRectF kLeftEye {52, 62, 20, 10};
constexpr _KXRectF kRightEye {88, 62, 20, 10};
constexpr _KXRectF kMouth {62, 104, 36, 16};

bool insideEllipse(float x, float y, _KXRectF r)
{
    const float dx = (x - (r.x + r.width / 2)) / (r.width / 2);
    const float dy = (y - (r.y + r.height / 2)) / (r.height / 2);
    return dx * dx + dy * dy <= 1;
}

/// A face: noisy skin with dark spots in an ellipse on a blue ground, eyes with white and iris, red lips around teeth.
KXImagePtr makeFacePicture(int depth = 16)
{
    KXImagePtr picture = KXImageMake(kFaceBounds, depth, 4);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-0.07f, 0.07f);
    const _KXRectF face {kFaceCentre.x - kFaceWidth / 2, kFaceCentre.y - 60, kFaceWidth, 120};
    for (int y = 0; y < kFaceBounds.height; ++y) {
        for (int x = 0; x < kFaceBounds.width; ++x) {
            const float px = float(x) + 0.5f;
            const float py = float(y) + 0.5f;
            _KXVec4F colour = kBackground;
            if (insideEllipse(px, py, face)) {
                const float n = noise(random);
                colour = {kSkin.x + n, kSkin.y + n, kSkin.z + n, 1};
                if ((x * 7 + y * 13) % 97 == 0)
                    colour = {kSkin.x * 0.6f, kSkin.y * 0.55f, kSkin.z * 0.55f, 1};
            }
            for (const _KXRectF eye : {kLeftEye, kRightEye}) {
                if (insideEllipse(px, py, eye))
                    colour = {0.78f, 0.76f, 0.74f, 1};
                if (std::hypot(px - (eye.x + eye.width / 2), py - (eye.y + eye.height / 2)) < 3.5f)
                    colour = {0.25f, 0.18f, 0.12f, 1};
            }
            if (insideEllipse(px, py, kMouth))
                colour = std::abs(py - (kMouth.y + kMouth.height / 2)) < 3 ? _KXVec4F {0.82f, 0.8f, 0.72f, 1}
                                                                           : _KXVec4F {0.72f, 0.25f, 0.3f, 1};
            KXImageSetPixel(picture.get(), x, y, colour);
        }
    }
    return picture;
}

void writePicture(const __KXImage* pixels, const QString& name)
{
    const _KXRect b = KXImageGetBounds(pixels);
    QImage image(b.width, b.height, QImage::Format_RGB32);
    for (int y = 0; y < b.height; ++y) {
        for (int x = 0; x < b.width; ++x) {
            const _KXVec4F p = KXImageGetPixel(pixels, b.x + x, b.y + y);
            const auto level = [](float v) { return int(std::clamp(v, 0.0f, 1.0f) * 255 + 0.5f); };
            image.setPixel(x, y, qRgb(level(p.x), level(p.y), level(p.z)));
        }
    }
    image.save(QDir::temp().filePath(name));
}

/// The spread of luma over the pixels of a rectangle.
float lumaSpread(const __KXImage* pixels, _KXRect rect)
{
    double sum = 0;
    double squares = 0;
    for (int y = rect.y; y < rect.bottom(); ++y) {
        for (int x = rect.x; x < rect.right(); ++x) {
            const _KXVec4F p = KXImageGetPixel(pixels, x, y);
            const double l = 0.299 * p.x + 0.587 * p.y + 0.114 * p.z;
            sum += l;
            squares += l * l;
        }
    }
    const double n = double(rect.width) * rect.height;
    return float(std::sqrt(std::max(0.0, squares / n - (sum / n) * (sum / n))));
}

/// The first column of a row, from the left, that is no longer the background.
int faceEdge(const __KXImage* pixels, int y)
{
    for (int x = 0; x < kFaceBounds.width; ++x) {
        if (std::abs(KXImageGetPixel(pixels, x, y).z - kBackground.z) > 0.1f)
            return x;
    }
    return -1;
}

/// The mouth of the face picture, its teeth whitened and its lips made more vivid.
void setUpMouth(KXCoreFilterMouthEnhancer& mouth, bool enabled)
{
    mouth.setEnabled(enabled);
    mouth.setMouthRect(kMouth, 0, 1);
    mouth.setFaceWidth(kFaceWidth * 4);
    mouth.setWhitening(1);
    mouth.setVibrance(0.5f);
}

using PortraitRender = RenderTest;

} // namespace

// The four filters of a face, chained as the portrait bundle chains them: input 1 of each is the unfiltered photo.
TEST_F(PortraitRender, AFaceIsSmoothedItsEyesAndTeethWhitenedAndItsCheeksSlimmed)
{
    const KXImagePtr photo = makeFacePicture();
    const KXSharedPtrCpp<KXCoreImage> input = KXCoreImage::imageFromKXImage(photo.get());

    auto eyes = KXMakeShared<KXCoreFilterEyeEnhancer>();
    eyes->setFaceWidth(kFaceWidth);
    eyes->setFaceCenter(kFaceCentre);
    eyes->setLeftEye(kLeftEye, 0, 1);
    eyes->setRightEye(kRightEye, 0, 1);
    eyes->setEnabled(true);
    eyes->setWhitening(1);
    eyes->setDetail(0.5f);
    eyes->setBrightness(0.3f);
    KXCoreFilterSkinEnhancer skin;
    skin.setEnabled(true);
    skin.setFaceWidth(kFaceWidth * 4);
    skin.setAmount(1);
    skin.setMethod(0);
    skin.setSmoothing(1);
    skin.setBlemishes(1);
    skin.setSkinColor(kSkin);
    KXCoreFilterMouthEnhancer mouth;
    setUpMouth(mouth, true);
    KXCoreFilterFaceEnhancer face;
    face.setFace(kFaceCentre, kFaceWidth, 0);
    face.setEnabled(true);
    face.setSlimFace(1);

    KXSharedPtrCpp<KXCoreImage> current = input;
    KXCoreFilterPortraitEnhancerBase* const chain[] {&skin, eyes.get(), &mouth, &face};
    for (KXCoreFilterPortraitEnhancerBase* filter : chain) {
        filter->setInputImageAtIndex(0, input.get());
        filter->setInputImageAtIndex(1, input.get());
        filter->setEyeEnhancerFilter(eyes.get());
        filter->setOpacity(1);
        filter->remapCoordinate(nullptr);
    }
    for (KXCoreFilterPortraitEnhancerBase* filter : chain) {
        filter->setInputImage(current.get());
        current = filter->outputImage();
        ASSERT_TRUE(current);
    }
    const KXCoreStackCreateImageParams params(QStringLiteral("test"));
    current = face.createTransformedImage(params, current.get());

    const KXImagePtr gpu = renderImage(current, kOnGPU);
    const KXImagePtr cpu = renderImage(current, kOnCPU);
    ASSERT_TRUE(gpu && cpu);
    writePicture(photo.get(), QStringLiteral("portrait-before.png"));
    writePicture(gpu.get(), QStringLiteral("portrait-after.png"));
    EXPECT_TRUE(picturesMatch(gpu, cpu, 0.02f, 0.02f));

    for (const KXImagePtr& out : {gpu, cpu}) {
        // A patch of cheek is smoother; the blue ground is untouched.
        const _KXRect cheek {58, 80, 14, 14};
        EXPECT_LT(lumaSpread(out.get(), cheek), 0.6f * lumaSpread(photo.get(), cheek));
        const _KXVec4F ground = KXImageGetPixel(out.get(), 5, 5);
        EXPECT_NEAR(ground.x, kBackground.x, 0.01f);
        EXPECT_NEAR(ground.z, kBackground.z, 0.01f);
        // The whites of the eyes and the teeth are whiter, the lips keep their red.
        EXPECT_GT(KXImageGetPixel(out.get(), 56, 67).z, KXImageGetPixel(photo.get(), 56, 67).z + 0.02f);
        EXPECT_GT(KXImageGetPixel(out.get(), 80, 112).z, KXImageGetPixel(photo.get(), 80, 112).z + 0.02f);
        const _KXVec4F lip = KXImageGetPixel(out.get(), 80, 106);
        EXPECT_GT(lip.x, lip.y + 0.3f);
        // The cheeks are drawn in toward the face's axis.
        EXPECT_GT(faceEdge(out.get(), 84), faceEdge(photo.get(), 84) + 1);
    }
}

// The CPU paths read and write any depth: an 8-bit photo gives what a 16-bit one gives.
TEST_F(PortraitRender, TheCPUPathsWorkAtEightBits)
{
    for (const int depth : {8, 16}) {
        SCOPED_TRACE(depth);
        const KXSharedPtrCpp<KXCoreImage> input = KXCoreImage::imageFromKXImage(makeFacePicture(depth).get());
        KXCoreFilterEyeEnhancer eyes;
        eyes.setFaceWidth(kFaceWidth);
        eyes.setLeftEye(kLeftEye, 0, 1);
        eyes.setRightEye(kRightEye, 0, 1);
        eyes.setEnabled(true);
        eyes.setWhitening(1);
        eyes.setBrightness(0.5f);
        eyes.remapCoordinate(nullptr);
        eyes.setInputImageAtIndex(0, input.get());
        eyes.setInputImageAtIndex(1, input.get());
        KXCoreFilterRemoveBlemishes spots;
        spots.setInputImage(input.get());
        spots.setFaceWidth(1500);
        KXCoreFilterReduceShine shine;
        shine.setInputImage(input.get());
        shine.setAmount(1);
        for (KXCoreFilter* filter : std::initializer_list<KXCoreFilter*> {&eyes, &spots, &shine}) {
            const KXSharedPtrCpp<KXCoreImage> image = filter->outputImage();
            const KXImagePtr cpu = renderImage(image, kOnCPU);
            const KXImagePtr gpu = renderImage(image, kOnGPU);
            ASSERT_TRUE(cpu && gpu);
            EXPECT_EQ(KXImageGetDepth(cpu.get()), depth);
            EXPECT_TRUE(picturesMatch(cpu, gpu, 2.5f / 255, 0.01f)) << filter->name();
        }
    }
}

TEST_F(PortraitRender, BlemishesWithoutTheirBlursFailOnTheCPU)
{
    const KXImagePtr photo = makeFacePicture(16);
    const KXSharedPtrCpp<KXCoreImage> input = KXCoreImage::imageFromKXImage(photo.get());
    KXCoreFilterRemoveBlemishes spots;
    spots.setInputImage(input.get());
    const _KXRect bounds = KXImageGetBounds(photo.get());
    const KXImagePtr out = KXImageMake(bounds, 16, KXImageGetNumPlanes(photo.get()));
    EXPECT_EQ(spots.applyToCPUImage(out.get(), KXRectToKXRectF(bounds), nullptr), kKXErrNoObject);
    // Nor does it succeed without the photo itself.
    KXCoreFilterRemoveBlemishes empty;
    EXPECT_EQ(empty.applyToCPUImage(out.get(), KXRectToKXRectF(bounds), nullptr), kKXErrNoObject);
}

// Without a face's width the blurs have a radius of 0: the filter still draws, and gives the photo back.
TEST_F(PortraitRender, BlemishesWithoutAFaceWidthDrawThePhotoAsItIs)
{
    const KXImagePtr photo = makeFacePicture(16);
    const KXSharedPtrCpp<KXCoreImage> input = KXCoreImage::imageFromKXImage(photo.get());
    KXCoreFilterRemoveBlemishes spots;
    spots.setInputImage(input.get());
    const KXSharedPtrCpp<KXCoreImage> image = spots.outputImage();
    ASSERT_TRUE(image);
    EXPECT_NE(image, input);
    EXPECT_TRUE(spots.inputImageAtIndex(1) && spots.inputImageAtIndex(2));
    for (const auto path : {kOnCPU, kOnGPU}) {
        const KXImagePtr out = renderImage(image, path);
        ASSERT_TRUE(out);
        EXPECT_TRUE(picturesMatch(out, photo, 1.0f / 255, 0)) << (path == kOnCPU ? "CPU" : "GPU");
    }
}

// A pixel exactly as bright as its wide blur is retouched on both paths, so that an export looks like its preview.
TEST_F(PortraitRender, BlemishesAtATieChangeAlikeOnBothPaths)
{
    const auto flat = [](float v) {
        const KXImagePtr pixels = KXImageMake({0, 0, 8, 8}, 16, 4);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                KXImageSetPixel(pixels, x, y, {v, v, v, 1});
        return KXCoreImage::imageFromKXImage(pixels.get());
    };
    const KXSharedPtrCpp<KXCoreImage> photo = flat(0.5f);
    const KXSharedPtrCpp<KXCoreImage> narrow = flat(0.4f);
    KXCoreFilterRemoveBlemishes spots;
    spots.setAmount(0.5f);
    spots.setInputImageAtIndex(0, photo.get());
    spots.setInputImageAtIndex(1, photo.get());
    spots.setInputImageAtIndex(2, narrow.get());
    const KXSharedPtrCpp<KXCoreImage> image = KXCoreImage::imageFromKXCoreFilter(&spots, photo->extent());
    for (const auto path : {kOnCPU, kOnGPU}) {
        const KXImagePtr out = renderImage(image, path);
        ASSERT_TRUE(out);
        // Half way from the photo to the wide blur carrying the photo's texture against the narrow one: 0.5 x 1.25.
        EXPECT_NEAR(KXImageGetPixel(out, 4, 4).x, 0.5625f, 2e-3f) << (path == kOnCPU ? "CPU" : "GPU");
    }
}

// Red by a small part of an 8-bit step above the threshold times the mean of green and blue is an eye's red on both
// paths: only a tie, which each path rounds its own way, is left as it is.
TEST_F(PortraitRender, RedJustAboveTheThresholdTurnsGreyOnBothPaths)
{
    const KXImagePtr pixels = KXImageMake({0, 0, 2, 1}, 16, 4);
    KXImageSetPixel(pixels, 0, 0, {0.55f + 0.003f, 0.5f, 0.5f, 1});
    KXImageSetPixel(pixels, 1, 0, {0.55f - 0.003f, 0.5f, 0.5f, 1});
    const KXSharedPtrCpp<KXCoreImage> photo = KXCoreImage::imageFromKXImage(pixels.get());
    KXCoreFilterRemoveEyeColor eyes;
    eyes.setThreshold(1.1f);
    eyes.setBrightness(1);
    eyes.setInputImage(photo.get());
    for (const auto path : {kOnCPU, kOnGPU}) {
        SCOPED_TRACE(path == kOnCPU ? "CPU" : "GPU");
        const KXImagePtr out = renderImage(eyes.outputImage(), path);
        ASSERT_TRUE(out);
        EXPECT_NEAR(KXImageGetPixel(out, 0, 0).x, 0.5f, 1e-3f) << "above: grey";
        EXPECT_NEAR(KXImageGetPixel(out, 1, 0).x, 0.55f - 0.003f, 1e-3f) << "below: as it was";
    }
}

// A preview at half size removes a spot as the export does: the face width is the photo's, so the blurs of a
// half-size render reach half as many of its pixels.
TEST_F(PortraitRender, APreviewRemovesASpotAsTheExportDoes)
{
    const auto spotAtCentre = [](float scale) {
        const int side = int(400 * scale);
        const KXImagePtr photo = KXImageMake({0, 0, side, side}, 16, 4);
        const float centre = side * 0.5f;
        const float radius = 8 * scale;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                const float d = std::hypot(x + 0.5f - centre, y + 0.5f - centre);
                const float v = d < radius ? 0.3f : 0.8f;
                KXImageSetPixel(photo, x, y, {v, v, v, 1});
            }
        KXCoreFilterRemoveBlemishes spots;
        spots.setScaleFactor(scale);
        spots.setInputImage(KXCoreImage::imageFromKXImage(photo).get());
        spots.setFaceWidth(4000);
        spots.setAmount(1);
        const KXImagePtr out = renderImage(spots.outputImage(), kOnGPU);
        return out ? KXImageGetPixel(out, side / 2, side / 2).x : -1.0f;
    };
    const float exported = spotAtCentre(1);
    const float preview = spotAtCentre(0.5f);
    ASSERT_GT(exported, 0.3f) << "the spot is lightened";
    EXPECT_NEAR(preview, exported, 0.03f);
}

// A skin range of 0 retouches the skin colour itself and nothing else, with finite pixels.
TEST_F(PortraitRender, ARangeOfZeroKeepsToTheSkinColourExactly)
{
    KXImagePtr pixels = KXImageMake({0, 0, 4, 1}, 16, 4);
    // White is exact in every depth, so that the match is exact.
    KXImageSetPixel(pixels.get(), 0, 0, {1, 1, 1, 1});
    KXImageSetPixel(pixels.get(), 1, 0, {0.9f, 0.9f, 0.9f, 1});
    KXImageSetPixel(pixels.get(), 2, 0, {0.6f, 0.5f, 0.5f, 1});
    KXImageSetPixel(pixels.get(), 3, 0, {0.2f, 0.7f, 0.3f, 1});
    const KXSharedPtrCpp<KXCoreImage> input = KXCoreImage::imageFromKXImage(pixels.get());
    KXCoreFilterPortraitEnhancer portrait;
    portrait.setInputImage(input.get());
    portrait.setSkinColor({1, 1, 1});
    portrait.setSkinRange(0);
    portrait.setShowSkin(true);
    for (const auto path : {kOnCPU, kOnGPU}) {
        const KXImagePtr out = renderImage(portrait.outputImage(), path);
        ASSERT_TRUE(out);
        // Show Skin darkens what isn't skin to a fifth; the skin itself stays.
        EXPECT_NEAR(KXImageGetPixel(out.get(), 0, 0).x, 1, 0.01f);
        EXPECT_NEAR(KXImageGetPixel(out.get(), 1, 0).x, 0.9f * 0.2f, 0.01f);
        EXPECT_NEAR(KXImageGetPixel(out.get(), 2, 0).x, 0.6f * 0.2f, 0.01f);
        EXPECT_NEAR(KXImageGetPixel(out.get(), 3, 0).y, 0.7f * 0.2f, 0.01f);
        for (int x = 0; x < 4; ++x)
            EXPECT_TRUE(std::isfinite(KXImageGetPixel(out.get(), x, 0).x));
    }
}

// At half scale both paths place the eye regions and the warp where the image has them.
TEST_F(PortraitRender, AtHalfScaleBothPathsAgree)
{
    const KXImagePtr full = makeFacePicture();
    KXImagePtr half;
    ASSERT_EQ(KXImageCreateScaledImage(full.get(), 0.5, half.out()), kKXNoError);
    const KXSharedPtrCpp<KXCoreImage> input = KXCoreImage::imageFromKXImage(half.get());
    auto eyes = KXMakeShared<KXCoreFilterEyeEnhancer>();
    eyes->setFaceWidth(kFaceWidth);
    eyes->setLeftEye(kLeftEye, 0, 1);
    eyes->setRightEye(kRightEye, 0, 1);
    eyes->setEnabled(true);
    eyes->setWhitening(1);
    eyes->setBrightness(0.6f);
    eyes->remapCoordinate(nullptr);
    eyes->setScaleFactor(0.5f);
    eyes->setInputImageAtIndex(0, input.get());
    eyes->setInputImageAtIndex(1, input.get());
    KXCoreFilterFaceEnhancer face;
    face.setFace(kFaceCentre, kFaceWidth, 0);
    face.setEnabled(true);
    face.setSlimFace(1);
    face.setLeftEyeSize(1);
    face.setEyeEnhancerFilter(eyes.get());
    face.remapCoordinate(nullptr);
    KXCoreStackCreateImageParams params(QStringLiteral("half"));
    params.setScaleFactor(0.5f);
    const KXSharedPtrCpp<KXCoreImage> eyed = eyes->outputImage();
    const KXSharedPtrCpp<KXCoreImage> warped = face.createTransformedImage(params, eyed.get());
    const KXImagePtr gpu = renderImage(warped, kOnGPU);
    const KXImagePtr cpu = renderImage(warped, kOnCPU);
    ASSERT_TRUE(gpu && cpu);
    EXPECT_TRUE(picturesMatch(gpu, cpu, 0.02f, 0.02f));
    // The eye white, at half the image's coordinates, is brighter.
    EXPECT_GT(KXImageGetPixel(cpu.get(), 28, 33).z, KXImageGetPixel(half.get(), 28, 33).z + 0.01f);
}

// A face found without a width (or with one that isn't a number) has no size to slim or light: the photo is drawn as
// it is on both paths, where the fill light's ellipse would have no value at the face's centre.
TEST_F(PortraitRender, AFaceWithoutWidthLeavesThePhotoAsItIs)
{
    const KXImagePtr photo = makeFacePicture();
    const KXSharedPtrCpp<KXCoreImage> input = KXCoreImage::imageFromKXImage(photo.get());
    for (const float width : {0.0f, std::nanf("")}) {
        KXCoreFilterFaceEnhancer face;
        // On a pixel's centre, where the distance from the face's centre is 0.
        face.setFace({80.5f, 84.5f}, width, 0);
        face.setEnabled(true);
        face.setFillLight(1);
        face.setSlimFace(1);
        face.remapCoordinate(nullptr);
        const KXSharedPtrCpp<KXCoreImage> out
            = face.createTransformedImage(KXCoreStackCreateImageParams(), input.get());
        for (const auto path : {kOnCPU, kOnGPU}) {
            const KXImagePtr pixels = renderImage(out, path);
            ASSERT_TRUE(pixels);
            EXPECT_TRUE(picturesMatch(pixels, photo, 2e-3f)) << width << (path == kOnCPU ? " CPU" : " GPU");
        }
    }
}

namespace {

/// A bundle whose stored space is the render space, over a photo of 24 x 16 pixels.
class IdentityMapping final : public IKXCorePortraitMapping {
public:
    _KXPointF mapPointForward(_KXPointF point) override { return point; }
    float mapAngleForward(float angle) override { return angle; }
    float scalingFactorForward() override { return 1; }
    _KXRectF origImageRectAt100() const override { return {0, 0, 24, 16}; }
};

} // namespace

// The eye and mouth masks that enlarge a face's brush mask are drawn for every face: without an open eye or a mouth
// they cover nothing, on both paths.
TEST_F(PortraitRender, MasksWithoutTheirFeatureCoverNothing)
{
    IdentityMapping bundle;
    KXCoreFilterEyeEnhancer eyes;
    KXCoreFilterMouthEnhancer mouth;
    for (const KXSharedPtrCpp<KXCoreImage>& mask : {eyes.maskImage(&bundle, 1), mouth.maskImage(&bundle, 1)}) {
        ASSERT_TRUE(mask);
        EXPECT_EQ(mask->extent(), (_KXRectF {0, 0, 24, 16}));
        for (const auto path : {kOnCPU, kOnGPU}) {
            const KXImagePtr pixels = renderImage(mask, path);
            ASSERT_TRUE(pixels);
            // A mask is read from its colour.
            float most = 0;
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 24; ++x) {
                    const _KXVec4F p = KXImageGetPixel(pixels, x, y);
                    most = std::max({most, p.x, p.y, p.z});
                }
            EXPECT_LT(most, 1e-3f) << (path == kOnCPU ? "CPU" : "GPU");
        }
    }
}

// A mouth whose corners were found at one point has no width: its points stay finite, and so does its mask.
TEST_F(PortraitRender, AMouthWithCoincidentCornersDrawsFinitePixels)
{
    IdentityMapping bundle;
    KXCoreFilterMouthEnhancer mouth;
    mouth.setFaceWidth(20);
    mouth.setMouth({12, 8}, {12, 8}, false);
    for (const _KXPointF p : {mouth.upperTop(), mouth.upperBottom(), mouth.lowerTop(), mouth.lowerBottom()}) {
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
        EXPECT_NEAR(p.x, 12, 1e-6f);
        EXPECT_NEAR(p.y, 8, 1e-6f);
    }
    const KXSharedPtrCpp<KXCoreImage> mask = mouth.maskImage(&bundle, 1);
    ASSERT_TRUE(mask);
    for (const auto path : {kOnCPU, kOnGPU}) {
        const KXImagePtr pixels = renderImage(mask, path);
        ASSERT_TRUE(pixels);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 24; ++x) {
                const _KXVec4F p = KXImageGetPixel(pixels, x, y);
                ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) && std::isfinite(p.w))
                    << (path == kOnCPU ? "CPU" : "GPU") << " at " << x << "," << y;
            }
    }
}

// The mouth outline has a value at every pixel. A lip point far off the middle bends its curve back before the corner,
// so that one feather beyond the corner the curve has no root there: that pixel meets the curve at its turning point
// and carries the soft edge on, where it would be cut to nothing beside a fully covered pixel. A hard edge (no
// feather) through pixel centres has those centres on the outline, which is fully on.
TEST_F(PortraitRender, EveryPixelOfAMouthOutlineHasAValue)
{
    struct Case {
        const char* name;
        _KXPointF upperTop;
        float feather;
        int x;
        int y;
        float expected;
    };
    // Corners at (2, 8.5) and (22, 8.5): row 8's centres lie on the line between them.
    const Case cases[] = {
        {"lip point near a corner, wide feather", {4, 4.5f}, 0.15f, 0, 7, 1},
        {"hard edge on the line of the corners", {12, 8.5f}, 0, 12, 8, 1},
    };
    IdentityMapping bundle;
    for (const Case& c : cases) {
        KXCoreFilterMouthEnhancer mouth;
        mouth.setFaceWidth(20);
        mouth.setFeather(c.feather);
        mouth.setMouth({2, 8.5f}, {22, 8.5f}, false);
        mouth.setUpperTop(c.upperTop);
        const KXSharedPtrCpp<KXCoreImage> mask = mouth.maskImage(&bundle, 1);
        ASSERT_TRUE(mask);
        for (const auto path : {kOnCPU, kOnGPU}) {
            const char* where = path == kOnCPU ? "CPU" : "GPU";
            const KXImagePtr pixels = renderImage(mask, path);
            ASSERT_TRUE(pixels);
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 24; ++x) {
                    const _KXVec4F p = KXImageGetPixel(pixels, x, y);
                    ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z))
                        << c.name << ", " << where << " at " << x << "," << y;
                }
            EXPECT_NEAR(KXImageGetPixel(pixels, c.x, c.y).x, c.expected, 1e-3f) << c.name << ", " << where;
        }
    }
}

// An eye whose lids were found at one height has no opening: it counts as closed, and both paths draw finite pixels
// where dividing by its height would give none.
TEST_F(PortraitRender, AnEyeWithoutHeightIsLeftAsItIs)
{
    const KXSharedPtrCpp<KXCoreImage> input = KXCoreImage::imageFromKXImage(makeFacePicture(16).get());
    KXCoreFilterEyeEnhancer eyes;
    eyes.setFaceWidth(kFaceWidth);
    eyes.setLeftEye(kLeftEye, 0, 1);
    eyes.setParameter(kKXEyeEnhancerLeftTop, eyes.parameter(kKXEyeEnhancerLeftBottom));
    eyes.setEnabled(true);
    eyes.setWhitening(1);
    eyes.setBrightness(0.5f);
    eyes.remapCoordinate(nullptr);
    eyes.setInputImageAtIndex(0, input.get());
    eyes.setInputImageAtIndex(1, input.get());
    const KXImagePtr photo = renderImage(input, kOnCPU);
    for (const auto path : {kOnCPU, kOnGPU}) {
        const KXImagePtr out = renderImage(eyes.outputImage(), path);
        ASSERT_TRUE(out);
        EXPECT_TRUE(picturesMatch(out, photo, 2.5f / 255)) << (path == kOnCPU ? "CPU" : "GPU");
    }
}

// A bundle without a picture has an empty rectangle: the masks are images of that rectangle, and joining them into a
// brush mask leaves the brush mask as it was.
TEST_F(PortraitRender, MasksOverAnEmptyRectangleLeaveTheBrushMask)
{
    class EmptyMapping final : public IKXCorePortraitMapping {
    public:
        _KXPointF mapPointForward(_KXPointF point) override { return point; }
        float mapAngleForward(float angle) override { return angle; }
        float scalingFactorForward() override { return 1; }
        _KXRectF origImageRectAt100() const override { return {}; }
    } bundle;
    KXCoreFilterEyeEnhancer eyes;
    eyes.setLeftEye(kLeftEye, 0, 1);
    KXCoreFilterMouthEnhancer mouth;
    mouth.setMouth({10, 10}, {20, 10}, false);
    const KXImagePtr brush = KXImageMake({0, 0, 24, 16}, 16, 1);
    KXImageFillColor(brush, {0.25f, 0.25f, 0.25f, 0.25f}, 0, 0);
    const KXSharedPtrCpp<KXCoreImage> brushImage = KXCoreImage::imageFromKXImage(brush);
    for (const KXSharedPtrCpp<KXCoreImage>& mask : {eyes.maskImage(&bundle, 1), mouth.maskImage(&bundle, 1)}) {
        ASSERT_TRUE(mask);
        EXPECT_TRUE(KXRectFEmpty(mask->extent()));
        KXCoreFilterBlendMasks blend;
        blend.setBlendMode(KXBlendMode('mMAX'));
        blend.setInputImageAtIndex(0, brushImage.get());
        blend.setInputImageAtIndex(1, mask.get());
        const KXSharedPtrCpp<KXCoreImage> joined = blend.outputImage();
        ASSERT_TRUE(joined);
        for (const auto path : {kOnCPU, kOnGPU}) {
            const KXImagePtr pixels = renderImage(joined, path, {0, 0, 24, 16});
            ASSERT_TRUE(pixels) << (path == kOnCPU ? "CPU" : "GPU");
            EXPECT_NEAR(KXImageGetPixel(pixels, 5, 5).x, 0.25f, 2e-3f) << (path == kOnCPU ? "CPU" : "GPU");
        }
    }
}

// The CPU path draws each open eye's region into an 8-bit mask, so its coverage comes in steps of 1/255; the kernel
// works the same region out per pixel, and the two agree within a step or two, at full and at half scale.
TEST_F(PortraitRender, TheCPUReadsEachEyesRegionFromAnEightBitMask)
{
    class FaceMapping final : public IKXCorePortraitMapping {
    public:
        _KXPointF mapPointForward(_KXPointF point) override { return point; }
        float mapAngleForward(float angle) override { return angle; }
        float scalingFactorForward() override { return 1; }
        _KXRectF origImageRectAt100() const override { return KXRectToKXRectF(kFaceBounds); }
    } bundle;
    KXCoreFilterEyeEnhancer eyes;
    eyes.setFaceWidth(kFaceWidth);
    eyes.setLeftEye(kLeftEye, 0, 1);
    eyes.setRightEye(kRightEye, 0, 1);
    for (const float scale : {1.0f, 0.5f}) {
        const KXSharedPtrCpp<KXCoreImage> mask = eyes.maskImage(&bundle, scale);
        ASSERT_TRUE(mask);
        const KXImagePtr cpu = renderImage(mask, kOnCPU);
        const KXImagePtr gpu = renderImage(mask, kOnGPU);
        ASSERT_TRUE(cpu && gpu);
        const _KXRect b = KXImageGetBounds(cpu);
        int soft = 0;
        float worstStep = 0;
        float worstGap = 0;
        for (int y = b.y; y < b.bottom(); ++y) {
            for (int x = b.x; x < b.right(); ++x) {
                // Alpha carries the coverage without the brightening of the colour channels.
                const float v = KXImageGetPixel(cpu, x, y).w;
                const float level = v * 255;
                worstStep = std::max(worstStep, std::abs(level - std::round(level)));
                soft += v > 0.02f && v < 0.98f;
                worstGap = std::max(worstGap, std::abs(v - KXImageGetPixel(gpu, x, y).w));
            }
        }
        EXPECT_GT(soft, 10) << "scale " << scale;
        EXPECT_LT(worstStep, 0.01f) << "scale " << scale;
        EXPECT_LT(worstGap, 2.5f / 255) << "scale " << scale;
    }
}

// The CPU path blends the skin, lightens the dark circles and treats the brows per pixel, as the kernel does. Done in
// steps, a skin selection and blend, then a brightening mask applied at full strength and mixed in by the mask's
// value, lands off the kernel: mixing x with Brightness4(x, 1) by c is not Brightness4(x, c) (0.375 against 0.400 at
// x = 0.25, c = 0.5), so the picture under the eyes is several levels too dark at eight bits.
TEST_F(PortraitRender, LightensTheDarkCirclesAlikeOnBothPathsAtEightBits)
{
    const KXImagePtr photo = makeFacePicture(8);
    const KXSharedPtrCpp<KXCoreImage> input = KXCoreImage::imageFromKXImage(photo.get());
    auto eyes = KXMakeShared<KXCoreFilterEyeEnhancer>();
    eyes->setFaceWidth(kFaceWidth);
    eyes->setLeftEye(kLeftEye, 0, 1);
    eyes->setRightEye(kRightEye, 0, 1);
    eyes->setEnabled(true);
    eyes->setDarkCircles(1);
    eyes->remapCoordinate(nullptr);
    KXCoreFilterPortraitEnhancer portrait;
    portrait.setInputImage(input.get());
    portrait.setEyeEnhancerFilter(eyes.get());
    portrait.setSkinColor(kSkin);
    portrait.setAmount(0.8f);
    const KXSharedPtrCpp<KXCoreImage> out = portrait.outputImage();
    const KXImagePtr cpu = renderImage(out, kOnCPU);
    const KXImagePtr gpu = renderImage(out, kOnGPU);
    ASSERT_TRUE(cpu && gpu);
    EXPECT_EQ(KXImageGetDepth(cpu), 8);
    constexpr float kTolerance = 2 * kHalfFloatTolerance;
    EXPECT_TRUE(picturesMatch(cpu, gpu, kTolerance, 0.01f));
    EXPECT_FALSE(picturesMatch(cpu, photo, 0.02f, 0.005f)) << "the skin below the eyes is lightened";

    // The same work in steps, over the photo and the enhanced image that the kernel reads.
    const KXImagePtr enhanced = renderImage(KXRetain(portrait.inputImageAtIndex(1)), kOnCPU);
    ASSERT_TRUE(enhanced);
    const KXImagePtr stepped = KXImageMake(kFaceBounds, 8, 4);
    const KXImagePtr skin = KXImageMake(kFaceBounds, 8, 1);
    ASSERT_OK(KXEffectsFillColor(skin, &kFaceBounds, {1, 1, 1, 1}));
    ASSERT_OK(KXEffectsSelectColor(photo, skin, &kFaceBounds, portrait.skinColor(), portrait.skinRangeMapped()));
    ASSERT_OK(KXEffectsBlendImagesWithOpacitiesAndMasks(enhanced.get(), portrait.amount(), skin, photo.get(), 1,
                                                        nullptr, stepped, &kFaceBounds, kKXBlendModeNormal));
    // The circles are placed at the pixels' centres, as the kernel places them.
    const KXImagePtr circles = KXImageMake(kFaceBounds, 16, 1);
    const float dark = portrait.darkCircles();
    for (int y = 0; y < kFaceBounds.height; ++y) {
        for (int x = 0; x < kFaceBounds.width; ++x) {
            double c = 0;
            for (int eye = 0; eye < 2; ++eye) {
                _KXPointF centre {0, 0};
                _KXPointF along {1, 0};
                _KXPointF across {0, 1};
                portrait.getDarkCirclesParams(eye, centre, along, across);
                const double rx = x + 0.5 - centre.x;
                const double ry = y + 0.5 - centre.y;
                const double u = rx * along.x + ry * along.y;
                const double v = rx * across.x + ry * across.y;
                c += std::max(0.0, 1 - (u * u + v * v)) * std::sqrt(std::max(0.0, v)) * dark;
            }
            const double level = std::trunc(std::min(1.0, 2 * c * c) * 65535 + 0.5);
            KXImageSetPixel(circles, x, y, _KXVec4F {float(level / 65535), 0, 0, 1});
        }
    }
    ASSERT_OK(KXEffectsBrightnessContrastWithMask(stepped, stepped, circles, &kFaceBounds, 1, 0));
    EXPECT_FALSE(picturesMatch(stepped, gpu, kTolerance, 0.01f));
    // The steps miss where the circles are partly lightened.
    int missedUnderTheEyes = 0;
    for (int y = 0; y < kFaceBounds.height; ++y) {
        for (int x = 0; x < kFaceBounds.width; ++x) {
            const _KXVec4F a = KXImageGetPixel(stepped, x, y);
            const _KXVec4F b = KXImageGetPixel(gpu, x, y);
            const float gap = std::max({std::abs(a.x - b.x), std::abs(a.y - b.y), std::abs(a.z - b.z)});
            missedUnderTheEyes += gap > kTolerance && KXImageGetPixel(circles, x, y).x > 0;
        }
    }
    EXPECT_GT(missedUnderTheEyes, kFaceBounds.width * kFaceBounds.height / 100);
    EXPECT_GT(maxDifference(stepped, gpu), 6.0f / 255);
}

// The brows are darkened the same way: by Brightness4 at the mask's strength on the CPU, as in the kernel. Darkening
// at full strength and mixing by the mask, where the mask is the brows times how much darker a pixel is than its
// blurred surroundings, lands far off the kernel.
TEST_F(PortraitRender, DarkensTheBrowsAlikeOnBothPathsAtEightBits)
{
    const KXImagePtr photo = makeFacePicture(8);
    const KXSharedPtrCpp<KXCoreImage> input = KXCoreImage::imageFromKXImage(photo.get());
    auto eyes = KXMakeShared<KXCoreFilterEyeEnhancer>();
    eyes->setFaceWidth(kFaceWidth);
    eyes->setLeftEye(kLeftEye, 0, 1);
    eyes->setRightEye(kRightEye, 0, 1);
    const _KXPointF leftBrow[] {{50, 57}, {56, 54}, {62, 53}, {68, 54}, {74, 57}};
    const _KXPointF rightBrow[] {{86, 57}, {92, 54}, {98, 53}, {104, 54}, {110, 57}};
    eyes->setLeftBrow(leftBrow);
    eyes->setRightBrow(rightBrow);
    eyes->setEnabled(true);
    eyes->setBrowEnhance(0.5f);
    eyes->remapCoordinate(nullptr);
    KXCoreFilterSkinEnhancer portrait;
    portrait.setEnabled(true);
    portrait.setFaceWidth(kFaceWidth * 4);
    portrait.setMethod(0);
    portrait.setAmount(0.8f);
    portrait.setSkinColor(kSkin);
    portrait.setInputImageAtIndex(0, input.get());
    portrait.setInputImageAtIndex(1, input.get());
    portrait.setEyeEnhancerFilter(eyes.get());
    portrait.remapCoordinate(nullptr);
    portrait.setInputImage(input.get());
    const KXSharedPtrCpp<KXCoreImage> out = portrait.outputImage();
    const KXImagePtr cpu = renderImage(out, kOnCPU);
    const KXImagePtr gpu = renderImage(out, kOnGPU);
    ASSERT_TRUE(cpu && gpu);
    constexpr float kTolerance = 2 * kHalfFloatTolerance;
    EXPECT_TRUE(picturesMatch(cpu, gpu, kTolerance, 0.01f));

    // The same work in steps: the skin blend, then the brows' protection and darkening through their summed mask.
    const auto layer = [&](int index) {
        return renderImage(KXRetain(portrait.inputImageAtIndex(index)), kOnCPU, KXRectToKXRectF(kFaceBounds));
    };
    const KXImagePtr enhanced = layer(1);
    const KXImagePtr left = layer(2);
    const KXImagePtr right = layer(3);
    const KXImagePtr blurred = layer(4);
    ASSERT_TRUE(enhanced && left && right && blurred);
    const KXImagePtr stepped = KXImageMake(kFaceBounds, 8, 4);
    const KXImagePtr skin = KXImageMake(kFaceBounds, 8, 1);
    ASSERT_OK(KXEffectsFillColor(skin, &kFaceBounds, {1, 1, 1, 1}));
    ASSERT_OK(KXEffectsSelectColor(photo, skin, &kFaceBounds, portrait.skinColor(), portrait.skinRangeMapped()));
    ASSERT_OK(KXEffectsBlendImagesWithOpacitiesAndMasks(enhanced.get(), portrait.amount(), skin, photo.get(), 1,
                                                        nullptr, stepped, &kFaceBounds, kKXBlendModeNormal));
    const float brow = portrait.browEnhance();
    const KXImagePtr brows = KXImageMake(kFaceBounds, 8, 1);
    ASSERT_OK(KXEffectsBlendImages(left.get(), right.get(), brows, &kFaceBounds, kKXBlendModeAdd));
    ASSERT_OK(KXEffectsBlendImagesWithOpacitiesAndMasks(photo.get(), brow, brows, stepped.get(), 1, nullptr, stepped,
                                                        &kFaceBounds, kKXBlendModeNormal));
    const auto luma = [](_KXVec4F p) { return 0.299f * p.x + 0.587f * p.y + 0.114f * p.z; };
    for (int y = 0; y < kFaceBounds.height; ++y) {
        for (int x = 0; x < kFaceBounds.width; ++x) {
            const float darker
                = std::max(0.0f, luma(KXImageGetPixel(blurred, x, y)) - luma(KXImageGetPixel(photo, x, y)));
            const float level = std::trunc(std::round(KXImageGetPixel(brows, x, y).x * 255) * darker);
            KXImageSetPixel(brows, x, y, _KXVec4F {level / 255, 0, 0, 1});
        }
    }
    ASSERT_OK(KXEffectsBrightnessContrastWithMask(stepped, stepped, brows, &kFaceBounds, brow * -5, 0));
    EXPECT_FALSE(picturesMatch(stepped, gpu, kTolerance, 0.01f));
    EXPECT_GT(maxDifference(stepped, gpu), 10.0f / 255);

    // Without brow work the brows come out lighter.
    eyes->setBrowEnhance(0);
    portrait.setInputImage(input.get());
    portrait.setEyeEnhancerFilter(eyes.get());
    const KXImagePtr plain = renderImage(portrait.outputImage(), kOnCPU);
    ASSERT_TRUE(plain);
    double darkening = 0;
    for (const _KXRect strip : {_KXRect {50, 50, 24, 8}, _KXRect {86, 50, 24, 8}})
        for (int y = strip.y; y < strip.bottom(); ++y)
            for (int x = strip.x; x < strip.right(); ++x)
                darkening += luma(KXImageGetPixel(plain, x, y)) - luma(KXImageGetPixel(cpu, x, y));
    EXPECT_GT(darkening / (2 * 24 * 8), 0.008) << "the brows are darkened";
}

// The mouth retouches the image under edit, its second input: without it the filter says so, and its picture
// fails to render rather than show the photo beneath as if it were the edit.
TEST_F(PortraitRender, AMouthWithoutTheImageUnderEditDrawsNothing)
{
    const KXSharedPtrCpp<KXCoreImage> input = KXCoreImage::imageFromKXImage(makeFacePicture().get());
    for (const bool enabled : {false, true}) {
        KXCoreFilterMouthEnhancer mouth;
        setUpMouth(mouth, enabled);
        mouth.remapCoordinate(nullptr);
        mouth.setInputImageAtIndex(0, input.get());
        const LogCapture log;
        const KXSharedPtrCpp<KXCoreImage> output = mouth.outputImage();
        EXPECT_NE(log.text().find("1026"), std::string::npos) << enabled << ": " << log.text();
        ASSERT_TRUE(output);
        EXPECT_NE(output.get(), input.get()) << enabled;
        for (const auto path : {kOnCPU, kOnGPU}) {
            KXCorePixelJob job(output, path);
            job.setDrawR(input->extent());
            EXPECT_EQ(KXCorePixelCreator::sharedInstance()->renderJobSync(&job), kKXErrMissingInput)
                << enabled << (path == kOnCPU ? " CPU" : " GPU");
        }
    }
}
