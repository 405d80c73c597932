/*
 * Lists the portrait retouching filters as parameterised cases, each with a filter type, a name,
 * parameter values and, where needed, comparison options and a function that prepares the filter.
 * Filters that work on a face get their geometry from the prepare functions, which share two eye
 * positions and the face centre (85, 15). Geometry is set first and remapCoordinate called after
 * it, and called again when something changes later. FaceWarp makes that call itself just before
 * it builds its picture.
 */
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterEnhanceFeatures.h"
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterEyeEnhancer.h"
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterFaceEnhancer.h"
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterFillSkinColor.h"
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterMouthEnhancer.h"
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterReduceShine.h"
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterRemoveBlemishes.h"
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterRemoveEyeColor.h"
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterSkinEnhancer.h"
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterSmoothSkin.h"
#include "Common/KXCoreImage/GPU/KXCoreRotateParams.h"
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Foundation/CFData.h"
#include "Tests/Support/FilterTest.h"

#include <QDir>
#include <QImage>

#include <cstring>

namespace {

// The test pictures' bounds are (37, -21, 96, 72): a face in their middle.
constexpr _KXPointF kLeftEye {70, 5};
// The eyes lie 15 pixels either side of the pictures' centre, which is at x = 37 + 96 / 2 = 85 and
// y = -21 + 72 / 2 = 15, and ten pixels off its row.
constexpr _KXPointF kRightEye {100, 5};

/// Both eyes around the two centres, the face 400 pixels wide so that the clarity and whitening blurs have a radius.
void prepareEyes(KXCoreFilterEyeEnhancer& eyes)
{
    // Width and centre go in before the eyes, as setEyes works from the face: a point given alone,
    // for example, takes its spacing from the face width.
    eyes.setFaceWidth(400);
    eyes.setFaceCenter({85, 15});
    eyes.setEyes(&kLeftEye, &kRightEye);
    // Comes last, so that it sees the finished geometry.
    eyes.remapCoordinate(nullptr);
}

// The rectangle's centre is (85, 27), in the same column as the face's. At angle 0 and scale 1 the
// corners lie half its width away, at x 60 and 110.
void prepareMouth(KXCoreFilterMouthEnhancer& mouth)
{
    mouth.setMouthRect({60, 14, 50, 26}, 0, 1);
    mouth.setFaceWidth(200);
    mouth.remapCoordinate(nullptr);
}

/// Renders the face warp, as the portrait bundle takes it, where the plain filter passes its input through.
class FaceWarp final : public KXCoreFilterFaceEnhancer {
public:
    // Has to create a FaceWarp. A copy of the base type would hand its input through unchanged,
    // and a test that renders the copy would see no warp.
    KXSharedPtrCpp<KXCoreFilter> makeCopy() const override
    {
        KXSharedPtrCpp<KXCoreFilter> duplicate = KXMakeShared<FaceWarp>();
        duplicate->copy(this);
        return duplicate;
    }
    KXSharedPtrCpp<KXCoreImage> outputImage() override
    {
        // Done at each request for a picture, so that geometry and sizes set up to this moment
        // count, whatever order they were set in.
        remapCoordinate(nullptr);
        const KXCoreStackCreateImageParams params(QStringLiteral("test"));
        // Called directly because the base's outputImage returns the input itself even when the
        // warp is enabled.
        return createTransformedImage(params, inputImage());
    }
};

// With a width of 80, the points half a face width from the centre are x 45 and 125, both inside
// the picture's 37 to 133. At the 400 used for the eyes alone they would lie far outside, and
// little of the slimming could be seen.
void prepareFace(FaceWarp& face)
{
    auto eyes = KXMakeShared<KXCoreFilterEyeEnhancer>();
    prepareEyes(*eyes);
    eyes->setFaceWidth(80);
    // Repeated because the width changed after prepareEyes had already remapped for 400.
    eyes->remapCoordinate(nullptr);
    face.setFace({85, 15}, 80, 0);
    face.setEyeEnhancerFilter(eyes.get());
}

template <int N>
void prepareFeatureMask(KXCoreFilterEnhanceFeatures<N>& filter)
{
    // Has the bounds of the test pictures, so the mask covers the whole photo.
    const TestPictureOptions picture {.variant = 3};
    filter.setMaskImage(makeTestImage({37, -21, 96, 72}, picture).get());
}

// Gives the skin filter an eye filter to consult. Dark circles and brow enhancement, which the
// EyeEnhancer case lists as inert, are set here, where the skin filter can take them from the
// eyes.
void prepareSkin(KXCoreFilterPortraitEnhancer& skin)
{
    auto eyes = KXMakeShared<KXCoreFilterEyeEnhancer>();
    prepareEyes(*eyes);
    eyes->setEnabled(true);
    eyes->setDarkCircles(0.8f);
    eyes->setBrowEnhance(0.5f);
    // Five points centred on the left eye's x of 70 and 11 to 14 pixels from its row. The right
    // brow stays unset, so the case covers an eye without a brow as well.
    const _KXPointF brow[] {{62, -6}, {66, -8}, {70, -9}, {74, -8}, {78, -6}};
    eyes->setLeftBrow(brow);
    // The brow was added after prepareEyes had remapped, so the call is needed once more.
    eyes->remapCoordinate(nullptr);
    skin.setEyeEnhancerFilter(eyes.get());
}

/// The lip, red-eye, blemish and median terms switch at thresholds, where the GPU's half floats and the CPU's 16-bit
/// samples may fall on either side for a pixel here and there.
constexpr FilterTestOptions kThresholds {.outliers = 0.01f};

} // namespace

// The feature cases run both with and without a mask; without one the photo takes the mask's
// place. The last two cases complement each other: smoothing and evenness are live in the first
// and inert in the second, the two radii the other way round. The larger bounds of
// PortraitSmoothing, x -50 to 310 and y -40 to 200, still contain the face, so the same eye
// positions serve there.
INSTANTIATE_FILTER_TESTS(
    Portrait, filterCase<KXCoreFilterLipVibrance>("LipVibrance", {{kKXEnhanceFeaturesAmount, 0.8f}}, kThresholds),
    filterCase<KXCoreFilterLipBrightness>("LipBrightness", {{kKXEnhanceFeaturesAmount, 0.6f}}, kThresholds),
    filterCase<KXCoreFilterLipAdjustment>("LipAdjustment", {{kKXEnhanceFeaturesAmount, _KXVec3F {0.25f, 0.3f, 0.4f}}}),
    filterCase<KXCoreFilterEyeVibrance>("EyeVibranceMasked", {{kKXEnhanceFeaturesAmount, 0.7f}}, {},
                                        prepareFeatureMask<3>),
    filterCase<KXCoreFilterTeethWhitening>("TeethWhitening", {{kKXEnhanceFeaturesFaceWidth, 300}}),
    filterCase<KXCoreFilterEyeWhitening>("EyeWhiteningMasked", {{kKXEnhanceFeaturesFaceWidth, 600}}, {},
                                         prepareFeatureMask<5>),
    filterCase<KXCoreFilterEyeClarity>("EyeClarity",
                                       {{kKXEnhanceFeaturesAmount, 0.5f}, {kKXEnhanceFeaturesFaceWidth, 400}}),
    filterCase<KXCoreFilterFillSkinColor>("FillSkinColor", {{kKXFillSkinColorAmount, 0.6f}}),
    filterCase<KXCoreFilterReduceShine>("ReduceShine", {{kKXReduceShineAmount, 0.8f}}),
    filterCase<KXCoreFilterRemoveBlemishes>("RemoveBlemishes", {{kKXRemoveBlemishesAmount, 0.9f}}, kThresholds,
                                            [](KXCoreFilterRemoveBlemishes& f) { f.setFaceWidth(1500); }),
    filterCase<KXCoreFilterRemoveEyeColor>("RemoveEyeColor",
                                           {{kKXRemoveEyeColorThreshold, 1.1f}, {kKXRemoveEyeColorBrightness, 0.5f}},
                                           kThresholds),
    filterCase<KXCoreFilterSmoothSkin>(
        "SmoothSkin", {{kKXSmoothSkinFaceWidth, 400}, {kKXSmoothSkinBlemishes, 0.8f}, {kKXSmoothSkinSmoothing, 0.5f}},
        kThresholds),
    filterCase<KXCoreFilterEyeEnhancer>("EyeEnhancer",
                                        {{kKXEyeEnhancerEnabled, true},
                                         {kKXEyeEnhancerBrightness, 0.6f},
                                         {kKXEyeEnhancerWhitening, 0.7f},
                                         {kKXEyeEnhancerDetail, 0.8f},
                                         {kKXEyeEnhancerRedEyeRemoval, true}},
                                        {.inputs = 2,
                                         .inertParams = {kKXEyeEnhancerDarkCircles, kKXEyeEnhancerBrowEnhance}},
                                        prepareEyes),
    filterCase<KXCoreFilterMouthEnhancer>("MouthEnhancer",
                                          {{kKXMouthEnhancerEnabled, true},
                                           {kKXMouthEnhancerWhitening, 0.8f},
                                           {kKXMouthEnhancerVibrance, 0.7f},
                                           {kKXMouthEnhancerHue, 0.3f},
                                           {kKXMouthEnhancerBrightness, 0.4f}},
                                          {.inputs = 2, .outliers = 0.01f}, prepareMouth),
    filterCase<FaceWarp>("FaceEnhancer",
                         {{kKXFaceEnhancerEnabled, true},
                          {kKXFaceEnhancerFillLight, 0.6f},
                          {kKXFaceEnhancerSlimFace, 0.8f},
                          {kKXFaceEnhancerLeftEyeSize, 0.7f},
                          {kKXFaceEnhancerRightEyeSize, 0.9f}},
                         {}, prepareFace),
    filterCase<KXCoreFilterPortraitEnhancer>("PortraitSmoothing",
                                             {{kKXPortraitEnhancerBlemishes, 0.6f},
                                              {kKXPortraitEnhancerSmoothing, 0.6f},
                                              {kKXPortraitEnhancerShine, 0.7f},
                                              {kKXPortraitEnhancerEvenness, 0.5f},
                                              {kKXPortraitEnhancerSkinRange, 2.0f}},
                                             // Large enough for the smoothing radii that follow its size.
                                             {.bounds = {-50, -40, 360, 240},
                                              .outliers = 0.01f,
                                              .inertParams = {kKXPortraitEnhancerRadiusHi, kKXPortraitEnhancerRadiusLo,
                                                              kKXPortraitEnhancerTexture}},
                                             prepareSkin),
    filterCase<KXCoreFilterSkinEnhancer>("SkinFrequencySeparation",
                                         {{kKXPortraitEnhancerEnabled, true},
                                          {kKXPortraitEnhancerAmount, 0.9f},
                                          {kKXPortraitEnhancerBlemishes, 0.6f},
                                          {kKXPortraitEnhancerRadiusLo, 0.8f},
                                          {kKXPortraitEnhancerRadiusHi, 0.6f},
                                          {kKXPortraitEnhancerSkinRange, 3.0f}},
                                         {.outliers = 0.01f,
                                          .inertParams = {kKXPortraitEnhancerSmoothing, kKXPortraitEnhancerEvenness,
                                                          kKXPortraitEnhancerTexture, kKXPortraitEnhancerFaceWidth}},
                                         [](KXCoreFilterSkinEnhancer& skin) {
                                             prepareSkin(skin);
                                             // Set as geometry by the preparation, while the
                                             // options list the face width among the inert
                                             // parameters.
                                             skin.setFaceWidth(400);
                                             // Follows the width, which it would otherwise miss.
                                             skin.remapCoordinate(nullptr);
                                         }));
