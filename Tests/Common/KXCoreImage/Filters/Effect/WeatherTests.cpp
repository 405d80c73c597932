/*
 * Checks the weather filter, which screens a texture over the photo and can add fog. The tests
 * write their textures into the product's small textures folder before they name them to the
 * filter, then render its output on the CPU and the GPU and compare the two pictures, or compare
 * single pixels with values worked out by hand. One test renders nothing: it covers stored
 * settings, the list of required files and the placement of the texture.
 */
#include "Common/Components/KXCoreStackAsset.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCropInfo.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterWeather.h"
#include "Platform/Core/KXImageAccess.h"
#include "Tests/Support/EffectTextures.h"
#include "Tests/Support/FilterTest.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr CFStringRef kRain = CFSTR("Test Rain.png");

/// Opens the texture placement, which only the filter's own paths use.
class PlacedWeather : public KXCoreFilterWeather {
public:
    using KXCoreFilterWeather::textureTransform;
};

// Writes the rain texture on the first call and remembers the outcome, a failure too, so later
// calls neither write again nor retry. A test that names kRain has to call it first.
bool rainInstalled()
{
    static const bool installed = writeEffectTexture(kKXProductSupportTexturesSmall, CFSTR("Weather"), kRain,
                                                     makeSkyPicture(50, 80, 0.3f).get());
    return installed;
}

void installRain(KXCoreFilterWeather&)
{
    // A failed assertion returns from this helper only: the failure is recorded, but the caller
    // goes on.
    ASSERT_TRUE(rainInstalled());
}

/// The photo lies in a stack whose canvas is cropped at an angle, so that the rain fitted to the canvas turns with
/// the crop. The crop holds the whole photo: beyond the texture the GPU repeats its edge, where the CPU leaves the
/// photo bare.
void rainOnACroppedCanvas(KXCoreFilterWeather& weather)
{
    installRain(weather);
    weather.setFilteredImageRectAt100({37, -21, 96, 72});
    weather.setCanvasRectAt100({0, -70, 180, 170});
    KXCoreStackCropInfo crop;
    crop.enabled = true;
    // The crop spans 10 to 170 across and -60 to 90 down, around a photo of 37 to 133 by -21 to
    // 51. That margin keeps the photo inside once the crop is turned by its angle.
    crop.rect = {10, -60, 160, 150};
    crop.angle = 12;
    weather.setCropInfo(crop);
}

KXSharedPtrCpp<KXCoreImage> flat(_KXRect bounds, _KXVec4F color)
{
    const KXImagePtr pixels = KXImageMake(bounds, 32, 4);
    KXImageFillColor(pixels, color, 0, 3);
    return KXCoreImage::imageFromKXImage(pixels);
}

} // namespace

// What one case lists as inert the other exercises: fitting to the canvas needs the crop of the
// second, and the fog's distance, rotation and transition need the fog amount of the first.
INSTANTIATE_FILTER_TESTS(Weather,
                         filterCase<KXCoreFilterWeather>("RainAndFog",
                                                         {{kKXWeatherTextureName, kRain},
                                                          {kKXWeatherOpacity, 0.6f},
                                                          {kKXWeatherScale, 0.3f},
                                                          {kKXWeatherRotation, 1},
                                                          {kKXWeatherFlipVertical, true},
                                                          {kKXWeatherFlipHorizontal, true},
                                                          {kKXWeatherAutoRotate, true},
                                                          {kKXWeatherFogAmount, 0.5f},
                                                          {kKXWeatherFogDistance, 0.2f},
                                                          {kKXWeatherFogRotation, -60.0f},
                                                          {kKXWeatherFogTransition, 0.3f}},
                                                         {.tolerance = 0.01f,
                                                          .outliers = 0.02f,
                                                          // Without a stack the canvas is the photo.
                                                          .inertParams = {kKXWeatherFitToCanvas}},
                                                         installRain),
                         filterCase<KXCoreFilterWeather>("OnACroppedCanvas",
                                                         {{kKXWeatherTextureName, kRain},
                                                          {kKXWeatherOpacity, 0.7f},
                                                          {kKXWeatherRotation, -1},
                                                          {kKXWeatherFitToCanvas, true}},
                                                         {.tolerance = 0.01f,
                                                          .outliers = 0.02f,
                                                          // The fog's own parameters do nothing without fog.
                                                          .inertParams = {kKXWeatherFogDistance, kKXWeatherFogRotation,
                                                                          kKXWeatherFogTransition}},
                                                         rainOnACroppedCanvas));

using Weather = RenderTest;

TEST_F(Weather, ScreensTheTextureAndLaysTheFogFromTheTop)
{
    const KXImagePtr black = KXImageMake({0, 0, 16, 16}, 8, 3);
    // The texture has three channels, so only channels 0 to 2 are filled and the colour's alpha is
    // not stored.
    KXImageFillColor(black, {0, 0, 0, 1}, 0, 2);
    ASSERT_TRUE(writeEffectTexture(kKXProductSupportTexturesSmall, CFSTR("Weather"), CFSTR("Black.png"), black.get()));
    for (const auto path : {kOnCPU, kOnGPU}) {
        KXCoreFilterWeather weather;
        weather.setInputImage(flat({0, 0, 40, 40}, {0.2f, 0.3f, 0.4f, 1}).get());
        weather.setTextureName(CFSTR("Black.png"));
        weather.setOpacity(1);
        KXImagePtr result = renderImage(weather.outputImage(), path);
        ASSERT_TRUE(result);
        // Screening gives 1 - (1 - a)(1 - b), which is a when the texture's b is 0, so the photo's
        // 0.2 comes through even at full opacity.
        EXPECT_NEAR(KXImageGetPixel(result, 20, 20).x, 0.2f, 2e-3) << "screened black adds nothing, " << path;

        // The fog: full above the band of half-width 0.15 × 40 = 6 about the middle, none below it.
        weather.setFogAmount(0.5f);
        result = renderImage(weather.outputImage(), path);
        ASSERT_TRUE(result);
        // The band runs from row 14 to 26, so rows 5 and 35 lie clear of it on either side. Fog of
        // 0.5 takes 0.2 half way to white: 0.2 + 0.5 × 0.8 = 0.6.
        EXPECT_NEAR(KXImageGetPixel(result, 20, 5).x, 0.6f, 0.01f) << path;
        EXPECT_NEAR(KXImageGetPixel(result, 20, 35).x, 0.2f, 2e-3) << path;
    }
    KXCoreFilterWeather off;
    off.setInputImage(flat({0, 0, 8, 8}, {0.2f, 0.3f, 0.4f, 1}).get());
    off.setOpacity(0);
    // With the texture at no opacity and no fog set, the filter hands back the input image itself.
    EXPECT_EQ(off.outputImage().get(), off.inputImage());
}

TEST_F(Weather, DrawsTheSameTextureLayerOnBothPathsAtEightBits)
{
    ASSERT_TRUE(rainInstalled());
    const KXImagePtr pixels = makeTestPicture({3, -5, 96, 64}, {.depth = 8});
    const KXSharedPtrCpp<KXCoreImage> photo = KXCoreImage::imageFromKXImage(pixels.get());
    KXCoreFilterWeather weather;
    weather.setInputImage(photo.get());
    weather.setTextureName(kRain);
    weather.setOpacity(0.7f);
    weather.setRotation(1);
    weather.setScale(0.4f);
    const KXSharedPtrCpp<KXCoreImage> out = weather.outputImage();
    const KXImagePtr cpu = renderImage(out, kOnCPU);
    const KXImagePtr gpu = renderImage(out, kOnGPU);
    ASSERT_TRUE(cpu && gpu);
    EXPECT_EQ(KXImageGetDepth(cpu), 8);
    EXPECT_TRUE(picturesMatch(cpu, gpu, 2 * kHalfFloatTolerance));
    // Two paths that both dropped the texture would match as well, so the result must also differ
    // from the photo.
    EXPECT_FALSE(picturesMatch(cpu, pixels, 0.02f)) << "the texture is laid over the photo";
}

TEST(WeatherFilter, AutoRotatesOldSettingsAndListsItsTextures)
{
    PlacedWeather weather;
    // A new filter has auto-rotation off, yet settings that lack the key load with it on, so the
    // load can't fall back to the filter's own default.
    EXPECT_FALSE(weather.autoRotate());
    CFMutableDictionaryPtr info;
    ASSERT_OK(weather.createInfo(info));
    info->remove(kKXWeatherAutoRotate);
    ASSERT_OK(weather.loadInfo(info.get()));
    EXPECT_TRUE(weather.autoRotate()) << "settings stored without it turn the texture";

    std::vector<t_KXCoreStackAsset> assets;
    // The files are listed even while the texture is invisible: the full-size one first, then its
    // twin from the Small folder of the same category.
    weather.setOpacity(0);
    weather.requiredAssets(assets);
    ASSERT_EQ(assets.size(), 2u);
    EXPECT_EQ(assets[0].type, kKXProductSupportTextures);
    EXPECT_EQ(assets[0].name, QStringLiteral("Weather/None.jpg"));
    EXPECT_EQ(assets[1].type, kKXProductSupportTexturesSmall);
    EXPECT_EQ(assets[1].name, QStringLiteral("Weather/Small/None.jpg"));
    EXPECT_EQ(assets[0].factory, 1);

    // A texture of the photo's own aspect at scale 0 maps corner to corner.
    weather.setInputImage(flat({0, 0, 120, 60}, {0, 0, 0, 1}).get());
    // The texture is handed over as an input, so no file is needed. At 40 by 20 it has the photo's
    // 2:1 shape, and a factor of 3 takes it to 120 by 60.
    weather.setInputImageAtIndex(1, flat({0, 0, 40, 20}, {0, 0, 0, 1}).get());
    const _KXRectF placed = KXAffineTransformTransformRectF(weather.textureTransform(), {0, 0, 40, 20});
    EXPECT_NEAR(placed.x, 0, 1e-3);
    EXPECT_NEAR(placed.width, 120, 1e-3);
    EXPECT_NEAR(placed.height, 60, 1e-3);
}

// A scale below 0 (the setters and stored settings don't hold it to the range) shrinks the texture from its fit on
// both paths alike. Beyond the shrunk texture the kernel repeats its edge and the CPU leaves the photo bare, so only
// the middle, which the texture covers, is compared.
TEST_F(Weather, ShrinksTheTextureBelowItsFitAlikeOnBothPaths)
{
    ASSERT_TRUE(rainInstalled());
    const _KXRect bounds {3, -5, 96, 64};
    const KXSharedPtrCpp<KXCoreImage> photo = KXCoreImage::imageFromKXImage(makeTestPicture(bounds).get());
    KXCoreFilterWeather weather;
    weather.setInputImage(photo.get());
    weather.setTextureName(kRain);
    weather.setOpacity(0.8f);
    weather.setFlipHorizontal(true);
    // Rendered before the scale changes, this is the reference that the shrunk layer is measured
    // against.
    const KXImagePtr fitted = renderImage(weather.outputImage(), kOnCPU);
    weather.setScale(-0.3f);
    const KXSharedPtrCpp<KXCoreImage> out = weather.outputImage();
    const KXImagePtr cpu = renderImage(out, kOnCPU);
    const KXImagePtr gpu = renderImage(out, kOnGPU);
    ASSERT_TRUE(fitted && cpu && gpu);
    float shrunk = 0;
    // Finds the largest difference in a colour channel over the middle half each way, here x 27 to
    // 74 and y 11 to 42. If the negative scale had no effect, the two pictures would be the same
    // and the result would stay 0.
    for (int y = bounds.y + bounds.height / 4; y < bounds.y + 3 * bounds.height / 4; ++y) {
        for (int x = bounds.x + bounds.width / 4; x < bounds.x + 3 * bounds.width / 4; ++x) {
            const _KXVec4F c = KXImageGetPixel(cpu, x, y);
            const _KXVec4F f = KXImageGetPixel(fitted, x, y);
            shrunk = std::max({shrunk, std::abs(c.x - f.x), std::abs(c.y - f.y), std::abs(c.z - f.z)});
        }
    }
    EXPECT_GT(shrunk, 0.05f) << "the texture is shrunk";
    // Beyond the shrunk texture both paths repeat its edge over the photo.
    EXPECT_TRUE(picturesMatch(cpu, gpu, 0.01f)) << "the two paths lay the texture alike";
}
