/*
 * Checks how a texture file is placed, recoloured and blended over a photo, by the texturizer and
 * by the sun flare derived from it. The tests first write small textures into the support folders,
 * then name them on a filter, ask for its output image and render that on the CPU, the GPU or
 * both. The textures must be on disk before a filter's output is asked for. Settings, archives and
 * the placement transform are checked without rendering.
 */
#include "Common/Components/KXCoreStackAsset.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCropInfo.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterSunFlare.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterTexturizer.h"
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Effects/KXEffectsBlend.h"
#include "Platform/Effects/KXEffectsColor.h"
#include "Platform/Effects/KXEffectsEffect.h"
#include "Platform/Effects/KXEffectsGeometry.h"
#include "Platform/Effects/KXEffectsTone.h"
#include "Tests/Support/EffectTextures.h"
#include "Tests/Support/FilterTest.h"

namespace {

// Both filters' folders get a texture of this name, so the cases for either filter can use the
// same setting.
constexpr CFStringRef kTestTexture = CFSTR("Test Texture.png");

/// Opens the texture placement, which only the filters' own paths use, of a texturizer or of the sun flare, which
/// takes the texturizer's.
class TexturePlacement : public KXCoreFilterTexturizer {
public:
    // The member pointer is named through the derived class, which gives access to a protected
    // method, but its type belongs to the base. It can therefore be called on any texturizer, and
    // no filter has to be cast to a class it isn't.
    static KXAffineTransform of(const KXCoreFilterTexturizer& filter)
    {
        return (filter.*&TexturePlacement::textureTransform)();
    }
};

// The argument is there for its type alone, so that this fits as the setup step of a case for
// either filter. The assertion needs a void function and leaves just this one: a caller goes on
// after a failure.
template <class Filter>
void installTestTexture(Filter&)
{
    // The static is written once for each filter type, so both types write both files. A failed
    // write is remembered, and later calls for that type fail too. The second texture isn't tried
    // if the first fails.
    static const bool installed = writeEffectTexture(kKXProductSupportTexturesSmall, CFSTR("Walls"), kTestTexture,
                                                     makeSkyPicture(90, 60, 0.4f).get())
                               && writeEffectTexture(kKXProductSupportSunFlareSmall, CFSTR("Sun Flare"), kTestTexture,
                                                     makeSkyPicture(70, 50, 0.1f).get());
    ASSERT_TRUE(installed);
}

// Makes a 32-bit image of one colour. The last plane to fill is planes - 1, so 4 planes fill 0 to
// 3, and a single plane takes just the first component.
KXSharedPtrCpp<KXCoreImage> flat(_KXRect bounds, _KXVec4F color, int planes = 4)
{
    const KXImagePtr pixels = KXImageMake(bounds, 32, planes);
    KXImageFillColor(pixels, color, 0, planes - 1);
    return KXCoreImage::imageFromKXImage(pixels);
}

/// The user flag finds no user's file, and keeps the texture; the canvas is the photo without a stack.
const std::vector<CFStringRef> kInert {kKXTexturizerUserTexture, kKXTexturizerFitToCanvas};

/// The photo lies in a stack whose canvas is cropped at an angle, so that the texture fitted to the canvas turns with
/// the crop.
template <class Filter>
void onACroppedCanvas(Filter& filter)
{
    // The texture is written first; the rest gives the filter the geometry it would get from a
    // stack. Photo, canvas and crop have different rects, so that using one in place of another
    // would move the texture.
    installTestTexture(filter);
    filter.setFilteredImageRectAt100({37, -21, 96, 72});
    filter.setCanvasRectAt100({30, -30, 110, 90});
    KXCoreStackCropInfo crop;
    crop.enabled = true;
    crop.rect = {45, -10, 70, 50};
    crop.angle = 12;
    filter.setCropInfo(crop);
}

} // namespace

// The cases differ in what they leave inert. Colorize colour and amount count in the first, where
// colorize is on, and are inert in the others. Fit to canvas counts just in the cropped case,
// whose setup supplies a canvas unlike the photo. The last argument is the setup step, which puts
// the named texture on disk.
INSTANTIATE_FILTER_TESTS(
    Texturizer,
    filterCase<KXCoreFilterTexturizer>("Colorized",
                                       {{kKXTexturizerTextureName, kTestTexture},
                                        {kKXTexturizerMode, 0},
                                        {kKXTexturizerOpacity, 0.7f},
                                        {kKXTexturizerHue, 0.3f},
                                        {kKXTexturizerSaturation, -0.4f},
                                        {kKXTexturizerBrightness, 0.2f},
                                        {kKXTexturizerTextureColorize, true},
                                        {kKXTexturizerColorizeColor, _KXVec3F {0.2f, 0.8f, 0.5f}},
                                        {kKXTexturizerColorizeAmount, 0.6f},
                                        {kKXTexturizerScale, 0.4f},
                                        {kKXTexturizerRotation, 1},
                                        {kKXTexturizerFlipVertical, true},
                                        {kKXTexturizerCenter, _KXPointF {0.4f, 0.55f}}},
                                       {.tolerance = 0.01f, .outliers = 0.02f, .inertParams = kInert},
                                       installTestTexture<KXCoreFilterTexturizer>),
    filterCase<KXCoreFilterTexturizer>("Inverted",
                                       {{kKXTexturizerTextureName, kTestTexture},
                                        {kKXTexturizerMode, 3},
                                        {kKXTexturizerTextureInvert, true},
                                        {kKXTexturizerFlipHorizontal, true},
                                        {kKXTexturizerRotation, -1}},
                                       {.tolerance = 0.01f,
                                        .outliers = 0.02f,
                                        .inertParams = {kKXTexturizerUserTexture, kKXTexturizerFitToCanvas,
                                                        kKXTexturizerColorizeColor, kKXTexturizerColorizeAmount}},
                                       installTestTexture<KXCoreFilterTexturizer>),
    filterCase<KXCoreFilterTexturizer>("OnACroppedCanvas",
                                       {{kKXTexturizerTextureName, kTestTexture},
                                        {kKXTexturizerMode, 2},
                                        {kKXTexturizerFitToCanvas, true},
                                        {kKXTexturizerRotation, 1},
                                        {kKXTexturizerCenter, _KXPointF {0.45f, 0.6f}}},
                                       {.tolerance = 0.01f,
                                        .outliers = 0.02f,
                                        .inertParams = {kKXTexturizerUserTexture, kKXTexturizerColorizeColor,
                                                        kKXTexturizerColorizeAmount}},
                                       onACroppedCanvas<KXCoreFilterTexturizer>),
    filterCase<KXCoreFilterSunFlare>("SunFlare", {{kKXTexturizerTextureName, kTestTexture}, {kKXTexturizerScale, 0.2f}},
                                     {.translucent = true,
                                      .tolerance = 0.01f,
                                      .outliers = 0.02f,
                                      .inertParams = {kKXTexturizerUserTexture, kKXTexturizerFitToCanvas,
                                                      kKXTexturizerColorizeColor, kKXTexturizerColorizeAmount}},
                                     installTestTexture<KXCoreFilterSunFlare>));

using Texturizer = RenderTest;

// The CPU path recolours and blends each pixel in one step, as the kernel does. Drawing the texture, then recolouring,
// inverting and blending it in steps through an 8-bit destination rounds at every step and lands off the kernel.
TEST_F(Texturizer, RecoloursTheTextureAlikeOnBothPathsAtEightBits)
{
    KXCoreFilterTexturizer texturizer;
    installTestTexture(texturizer);
    // The photo has 8 bits so that the output has too, as the depth check below confirms; at 32
    // bits there would be no rounding to tell the two ways apart.
    const KXImagePtr pixels = makeTestPicture({3, -5, 96, 64}, {.depth = 8});
    const KXSharedPtrCpp<KXCoreImage> photo = KXCoreImage::imageFromKXImage(pixels.get());
    texturizer.setInputImage(photo.get());
    texturizer.setTextureName(kTestTexture);
    texturizer.setMode(1);
    texturizer.setOpacity(0.8f);
    texturizer.setHue(-0.2f);
    texturizer.setSaturation(0.5f);
    texturizer.setBrightness(-0.3f);
    texturizer.setColorize(true);
    texturizer.setColorizeColor({0.9f, 0.4f, 0.1f});
    texturizer.setColorizeAmount(0.5f);
    texturizer.setInvert(true);
    // Both paths render this same output image, so a difference between them comes from the
    // rendering and not from the settings.
    const KXSharedPtrCpp<KXCoreImage> out = texturizer.outputImage();
    const KXImagePtr cpu = renderImage(out, kOnCPU);
    const KXImagePtr gpu = renderImage(out, kOnGPU);
    ASSERT_TRUE(cpu && gpu);
    EXPECT_EQ(KXImageGetDepth(cpu), 8);
    EXPECT_TRUE(picturesMatch(cpu, gpu, 0.01f, 0.02f));
    // Two paths that both gave back the bare photo would match each other; this rules that out.
    EXPECT_FALSE(picturesMatch(cpu, pixels, 0.02f)) << "the texture is laid over the photo";

    // Input 1 is the texture the filter itself loaded, so the stepped version below starts from
    // the same pixels.
    const KXImagePtr texture = renderImage(KXRetain(texturizer.inputImageAtIndex(1)), kOnCPU);
    ASSERT_TRUE(texture);
    const _KXRect bounds = KXImageGetBounds(pixels);
    // Every step below writes its result back into this 8-bit image, which is where the rounding
    // adds up.
    const KXImagePtr stepped = KXImageMake(bounds, 8, 4);
    const _KXVec3F color = texturizer.colorizeColor();
    // The steps use the filter's own placement and the values set above, in this order: place,
    // shift the colours, colorize, invert, blend. Inverting before colorizing, for one, would give
    // other colours, and the mismatch at the end would no longer be about rounding.
    ASSERT_OK(KXEffectsTransformImage(texture, stepped, &bounds, TexturePlacement::of(texturizer)));
    ASSERT_OK(KXEffectsHueSaturationBrightness(stepped, stepped, &bounds, -0.2f, 0.5f, -0.3f));
    ASSERT_OK(KXEffectsPhotoFilter(stepped, stepped, &bounds, 0, 0, 0, kKXBlendModeMultiply, {}, 0, 0, &color, 0.5f,
                                   &color, 0.5f));
    ASSERT_OK(KXEffectsInvert(stepped, stepped, &bounds));
    // The texture goes on top at opacity 0.8 and the photo below at 1, with no mask on either. The
    // result overwrites the texture.
    ASSERT_OK(KXEffectsBlendImagesWithOpacitiesAndMasks(stepped.get(), 0.8f, nullptr, pixels.get(), 1, nullptr, stepped,
                                                        &bounds, texturizer.blendMode()));
    // The tolerances are those of the match between the paths. This shows they are tight enough to
    // notice the stepped rounding; loosening them would make this check fail.
    EXPECT_FALSE(picturesMatch(stepped, gpu, 0.01f, 0.02f));
}

TEST_F(Texturizer, ShowsTheTextureAloneInNormalModeAndNothingAtOpacityZero)
{
    // Red on the left half, blue on the right.
    const KXImagePtr halves = KXImageMake({0, 0, 32, 32}, 8, 3);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            KXImageSetPixel(halves, x, y, x < 16 ? _KXVec4F {1, 0, 0, 1} : _KXVec4F {0, 0, 1, 1});
    ASSERT_TRUE(writeEffectTexture(kKXProductSupportTexturesSmall, CFSTR("Walls"), CFSTR("Halves.png"), halves.get()));
    for (const auto path : {kOnCPU, kOnGPU}) {
        for (const bool flip : {false, true}) {
            KXCoreFilterTexturizer filter;
            // The photo is an even grey, so any difference between red and blue in the result
            // comes from the texture.
            filter.setInputImage(flat({0, 0, 64, 32}, {0.5f, 0.5f, 0.5f, 1}).get());
            filter.setTextureName(CFSTR("Halves.png"));
            filter.setMode(4);
            filter.setOpacity(1);
            filter.setFlipHorizontal(flip);
            const KXImagePtr result = renderImage(filter.outputImage(), path);
            ASSERT_TRUE(result);
            // This pixel is well left of the middle, at 32, and so shows one half of the texture:
            // red as it is, blue when flipped.
            const _KXVec4F left = KXImageGetPixel(result, 10, 16);
            EXPECT_EQ(left.x > left.z, !flip) << path;
            // The texture alone gives a difference near 1. Mixed half and half with the grey it
            // would be (0.75, 0.5, 0.25), a difference of 0.5, which fails.
            EXPECT_GT(std::abs(left.x - left.z), 0.5f) << "the texture alone, " << path;
        }
    }
    KXCoreFilterTexturizer off;
    off.setInputImage(flat({0, 0, 8, 8}, {0.5f, 0.5f, 0.5f, 1}).get());
    off.setTextureName(CFSTR("Halves.png"));
    off.setOpacity(0);
    // The pointers are compared: at opacity 0 the filter hands back its input image itself and
    // adds no step to render.
    EXPECT_EQ(off.outputImage().get(), off.inputImage());
    // Opacity goes back up first, so that the name is what makes the filter return its input.
    off.setOpacity(1);
    off.setTextureName(CFSTR("../Walls/Halves.png"));
    EXPECT_EQ(off.outputImage().get(), off.inputImage()) << "only plain names are read";
}

TEST_F(Texturizer, ASunFlareScreensAndBlackAddsNothing)
{
    // Screen gives 1 - (1 - a) * (1 - b). With black, b is 0 and a remains: 1 - 0.6 * 1 = 0.4 for
    // the photo's red. Another blend, such as normal or multiply, would darken the photo.
    const KXImagePtr black = KXImageMake({0, 0, 16, 16}, 8, 3);
    KXImageFillColor(black, {0, 0, 0, 1}, 0, 2);
    ASSERT_TRUE(
        writeEffectTexture(kKXProductSupportSunFlareSmall, CFSTR("Sun Flare"), CFSTR("Black.png"), black.get()));
    for (const auto path : {kOnCPU, kOnGPU}) {
        KXCoreFilterSunFlare flare;
        flare.setInputImage(flat({0, 0, 24, 24}, {0.4f, 0.5f, 0.6f, 1}).get());
        flare.setTextureName(CFSTR("Black.png"));
        flare.setOpacity(1);
        const KXImagePtr result = renderImage(flare.outputImage(), path);
        ASSERT_TRUE(result);
        EXPECT_NEAR(KXImageGetPixel(result, 12, 12).x, 0.4f, 2e-3) << path;
        EXPECT_NEAR(KXImageGetPixel(result, 12, 12).z, 0.6f, 2e-3) << path;
    }
}

TEST(TexturizerFilter, DefaultsNamesAndArchives)
{
    KXCoreFilterTexturizer texturizer;
    // The name ends in a code that follows the mode, so it changes when the mode is set.
    EXPECT_EQ(texturizer.name(), "Texturizer-tiLs");
    texturizer.setMode(4);
    EXPECT_EQ(texturizer.name(), "Texturizer-mron");
    // A mode past the end of the table gives a blend from the table instead of reading beyond it.
    texturizer.setMode(99);
    EXPECT_EQ(texturizer.blendMode(), kKXBlendModeNormal) << "held to the table";

    // The sun flare shares the texturizer's settings but starts from its own defaults: screen
    // mode, its own first texture and its own category.
    KXCoreFilterSunFlare flare;
    const CFMutableDictionaryPtr attributes = flare.attributes();
    EXPECT_EQ(attributes->get<QString>(kKXFilterClass), QStringLiteral("KXCoreFilterSunFlare"));
    EXPECT_EQ(attributes->get<QString>(kKXFilterDisplayName), QStringLiteral("Sun Flare"));
    EXPECT_EQ(flare.mode(), 2);
    EXPECT_EQ(flare.blendMode(), kKXBlendModeScreen);
    EXPECT_EQ(flare.textureName()->toQString(), QStringLiteral("Sun-Flare-01.jpg"));
    EXPECT_EQ(flare.categoryName()->toQString(), QStringLiteral("Sun Flare"));
    // The copy must keep the derived type; a plain texturizer would lose what the sun flare does
    // differently.
    EXPECT_TRUE(dynamic_cast<KXCoreFilterSunFlare*>(flare.makeCopy().get()));

    std::vector<t_KXCoreStackAsset> assets;
    flare.requiredAssets(assets);
    // The count is asserted first, because the lines below index the list. The order counts too:
    // the sun flare asset comes first, then its small version.
    ASSERT_EQ(assets.size(), 2u);
    EXPECT_EQ(assets[0].type, kKXProductSupportSunFlare);
    EXPECT_EQ(assets[1].name, QStringLiteral("Sun Flare/Small/Sun-Flare-01.jpg"));

    CFMutableDictionaryPtr info;
    ASSERT_OK(texturizer.createInfo(info));
    // The two keys are taken out to stand for settings stored without them. The filter is then
    // given values that differ from the defaults, so that the checks can tell a load that restores
    // defaults for absent keys from one that leaves the old values alone.
    info->remove(kKXTexturizerCenter);
    info->remove(kKXTexturizerFitToCanvas);
    texturizer.setCenter({0, 0});
    texturizer.setFitToCanvas(true);
    ASSERT_OK(texturizer.loadInfo(info.get()));
    EXPECT_EQ(texturizer.center(), (_KXPointF {0.5f, 0.5f}));
    EXPECT_FALSE(texturizer.fitToCanvas());

    // A landscape texture on a portrait photo turns a quarter with auto rotate; the sun flare never turns.
    for (KXCoreFilterTexturizer* filter : {&texturizer, static_cast<KXCoreFilterTexturizer*>(&flare)}) {
        // Scale and rotation are cleared so that a turn can come from auto rotate alone.
        filter->setScale(0);
        filter->setRotation(0);
        filter->setInputImage(flat({0, 0, 100, 200}, {0, 0, 0, 1}, 1).get());
        // The texture is set directly as input 1, so no file is needed. Turned a quarter, 40 by 20
        // becomes 20 by 40, the proportions of the 100 by 200 photo.
        filter->setInputImageAtIndex(1, flat({0, 0, 40, 20}, {0, 0, 0, 1}, 1).get());
        const KXAffineTransform m = TexturePlacement::of(*filter);
        // A quarter turn swaps the axes and leaves a at 0. The comparison is exact, so the
        // transform must hold a true 0, not the tiny remainder that a cosine of 90 degrees leaves
        // in floating point.
        EXPECT_EQ(m.a == 0, filter == &texturizer) << "turned";
    }
}

// A scale below 0 (the setters and stored settings don't hold it to the range) shrinks the texture from its fit on
// both paths alike; beyond its edge each path repeats the edge.
TEST_F(Texturizer, ShrinksTheTextureBelowItsFitAlikeOnBothPaths)
{
    KXCoreFilterTexturizer texturizer;
    installTestTexture(texturizer);
    const KXSharedPtrCpp<KXCoreImage> photo = KXCoreImage::imageFromKXImage(makeTestPicture({3, -5, 96, 64}).get());
    texturizer.setInputImage(photo.get());
    texturizer.setTextureName(kTestTexture);
    // In this mode at full opacity the photo doesn't show through, so the comparisons are about
    // the texture's placement.
    texturizer.setMode(4);
    texturizer.setOpacity(1);
    texturizer.setRotation(1);
    // This picture at the default scale must be rendered before the scale changes, as the later
    // one is compared with it.
    const KXImagePtr fitted = renderImage(texturizer.outputImage(), kOnCPU);
    texturizer.setScale(-0.3f);
    const KXSharedPtrCpp<KXCoreImage> out = texturizer.outputImage();
    const KXImagePtr cpu = renderImage(out, kOnCPU);
    const KXImagePtr gpu = renderImage(out, kOnGPU);
    ASSERT_TRUE(fitted && cpu && gpu);
    EXPECT_TRUE(picturesMatch(cpu, gpu, 0.01f, 0.02f));
    // If the negative scale were ignored, both paths would still agree with each other; they must
    // also differ from the earlier picture.
    EXPECT_FALSE(picturesMatch(cpu, fitted, 0.02f)) << "the texture is shrunk";
}
