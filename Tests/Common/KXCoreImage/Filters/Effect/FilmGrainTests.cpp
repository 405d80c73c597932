/*
 * Tests a filter that overlays a tile of grain on a photo and can add a coloured haze. The tile is
 * either handed to the filter directly, as most tests do, or read by name from the grain folder,
 * and a tile read from there is shared through an asset cache for the whole process. Without a
 * usable tile or with an amount of 0, and with no haze set, the filter returns its input image
 * itself. The expected pixels follow from the overlay formula.
 */
#include "Common/Components/KXAssetCache.h"
#include "Common/Components/KXComponentAssetPath.h"
#include "Common/Components/KXCoreStackAsset.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterFilmGrain.h"
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Core/KXProduct.h"
#include "Platform/Document/KXImageFormat.h"
#include "Platform/Foundation/CFURL.h"

#include "Tests/Support/FilterTest.h"
#include <QFile>

namespace {

/// A grey tile of noise that repeats without seams, as grain tiles do.
KXSharedPtrCpp<KXCoreImage> grainTile(float value = -1)
{
    // Width and height differ, so a mix-up of the two would show in how the tile repeats.
    const KXImagePtr pixels = KXImageMake({0, 0, 16, 12}, 16, 1);
    // A fixed start gives the same noise in each run, so a failure can be repeated.
    uint32_t state = 12345;
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 16; ++x) {
            // The unsigned product wraps at 32 bits, which is well defined and part of the
            // generator.
            state = state * 1664525u + 1013904223u;
            // A value of 0 or more makes a flat tile; the default of -1 asks for noise. The shift
            // drops the weak low bits and leaves 24, which a float holds exactly, so the noise
            // lies from 0 up to but not including 1.
            const float v = value >= 0 ? value : float(state >> 8) / float(1 << 24);
            KXImageSetPixel(pixels, x, y, {v, v, v, 1});
        }
    }
    return KXCoreImage::imageFromKXImage(pixels);
}

/// Gives the filter a tile of its own under its grain name, as a caller that decoded one does.
void holdTile(KXCoreFilterFilmGrain& filter, float value = -1)
{
    // The picture is dropped; asking for it makes the filter look up its grain name, and the tile
    // given next is held under that name. The order of the two calls matters.
    filter.outputImage();
    filter.setGrainTile(grainTile(value).get());
}

} // namespace

// Haze without a tile lists the amount and the size as inert, because there is no grain for them
// to change.
INSTANTIATE_FILTER_TESTS(FilmGrain,
                         filterCase<KXCoreFilterFilmGrain>(
                             "Grain", {{kKXFilmGrainAmount, 0.8f}, {kKXFilmGrainSize, 1.5f}},
                             {.translucent = true, .inertParams = {kKXFilmGrainColor, kKXFilmGrainColorOpacity}},
                             [](KXCoreFilterFilmGrain& filter) { holdTile(filter); }),
                         filterCase<KXCoreFilterFilmGrain>("GrainAndHaze",
                                                           {{kKXFilmGrainAmount, 0.5f},
                                                            {kKXFilmGrainColor, _KXVec4F {1, 0.5f, 0, 1}},
                                                            {kKXFilmGrainColorOpacity, 0.3f}},
                                                           {}, [](KXCoreFilterFilmGrain& filter) { holdTile(filter); }),
                         filterCase<KXCoreFilterFilmGrain>("HazeWithoutATile",
                                                           {{kKXFilmGrainColor, _KXVec4F {0.2f, 0.4f, 1, 1}},
                                                            {kKXFilmGrainColorOpacity, 0.5f}},
                                                           {.inertParams = {kKXFilmGrainAmount, kKXFilmGrainSize}}));

using FilmGrain = RenderTest;

TEST_F(FilmGrain, OverlaysTheTileAndLeavesMidGreyAlone)
{
    // One pixel below mid grey and one above, because overlay uses a different formula on each
    // side.
    const KXImagePtr pixels = KXImageMake({0, 0, 2, 1}, 32, 4);
    KXImageSetPixel(pixels, 0, 0, {0.3f, 0.3f, 0.3f, 1});
    KXImageSetPixel(pixels, 1, 0, {0.8f, 0.8f, 0.8f, 1});
    // With photo p and tile t, overlay is 2pt below mid grey and 1 - 2(1 - p)(1 - t) above. A tile
    // of 0.5 gives back 0.3 and 0.8; a tile of 0 gives 0 and 1 - 2 * 0.2 * 1 = 0.6.
    for (const auto& [tile, low, high] : {std::tuple {0.5f, 0.3f, 0.8f}, std::tuple {0.0f, 0.0f, 0.6f}}) {
        KXCoreFilterFilmGrain filter;
        filter.setInputImage(KXCoreImage::imageFromKXImage(pixels).get());
        filter.setGrainAmount(1);
        holdTile(filter, tile);
        for (const auto path : {kOnCPU, kOnGPU}) {
            const KXImagePtr result = renderImage(filter.outputImage(), path);
            ASSERT_TRUE(result);
            EXPECT_NEAR(KXImageGetPixel(result, 0, 0).x, low, 2e-3) << tile;
            EXPECT_NEAR(KXImageGetPixel(result, 1, 0).x, high, 2e-3) << tile;
        }
    }
}

TEST_F(FilmGrain, PassesThePhotoWithoutAmountOrTile)
{
    KXCoreFilterFilmGrain filter;
    filter.setInputImage(makeTestImage({0, 0, 8, 8}).get());
    EXPECT_EQ(filter.outputImage().get(), filter.inputImage()) << "the default tile is not installed";
    // With a tile in place, the amount of 0 is the only reason left to pass the photo through.
    holdTile(filter);
    filter.setGrainAmount(0);
    EXPECT_EQ(filter.outputImage().get(), filter.inputImage());
}

TEST(FilmGrainAssets, ListTheTileOnceItsNameWasLookedFor)
{
    KXCoreFilterFilmGrain filter;
    std::vector<t_KXCoreStackAsset> assets;
    filter.requiredAssets(assets);
    EXPECT_TRUE(assets.empty());
    filter.setInputImage(makeTestImage({0, 0, 8, 8}).get());
    // Building the output looks the name up, and the tile is listed from then on even though its
    // file isn't there.
    filter.outputImage();
    filter.requiredAssets(assets);
    ASSERT_EQ(assets.size(), 1u);
    EXPECT_EQ(assets[0].factory, 1);
    EXPECT_EQ(assets[0].type, kKXProductSupportFilmGrain);
    EXPECT_EQ(assets[0].name, QStringLiteral("Kodak® T-Max 100.tif"));
}

TEST_F(FilmGrain, ReadsItsTileFromTheGrainFolder)
{
    // A tile of black: below mid grey, grain of 0 turns the photo black.
    const KXImagePtr tile = KXImageMake({0, 0, 8, 8}, 8, 3);
    KXImageFillColor(tile, {0, 0, 0, 1}, 0, 2);
    CFDataRef encoded = nullptr;
    ASSERT_OK(KXImageFormatSaveImageToData(tile, kKXImageFormatPNG, &encoded));
    // Takes over the reference the save call handed out, so that the data is released with this
    // pointer.
    const CFDataPtr bytes = CFDataPtr::adopt(encoded);
    CFURLRef url = nullptr;
    ASSERT_OK(KXProductGetSupportFileUrlCopy(KXProductGetProduct(kKXProductPriskLayers), false,
                                             kKXProductSupportFilmGrain, nullptr, CFSTR("Black.png"), true, &url));
    const CFURLPtr file = CFURLPtr::adopt(url);
    QFile out(file->path());
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(reinterpret_cast<const char*>(bytes->bytes()), bytes->length());
    // Closing writes out what is still buffered; the filter opens the same file below.
    out.close();

    const KXImagePtr pixels = KXImageMake({0, 0, 4, 4}, 32, 4);
    KXImageFillColor(pixels, {0.3f, 0.3f, 0.3f, 1}, 0, 3);
    KXCoreFilterFilmGrain filter;
    filter.setInputImage(KXCoreImage::imageFromKXImage(pixels).get());
    filter.setGrainName(CFSTR("Black.png"));
    filter.setGrainAmount(1);
    for (const auto path : {kOnCPU, kOnGPU}) {
        const KXImagePtr result = renderImage(filter.outputImage(), path);
        ASSERT_TRUE(result);
        EXPECT_NEAR(KXImageGetPixel(result, 1, 1).x, 0, 2e-3);
    }
    // The tile is decoded once for the process: the asset cache holds it, and a new filter takes it from there.
    KXQtPath tilePath;
    // Built from the same folder and name the filter was given, as the path is the key the cache
    // is asked with.
    ASSERT_OK(KXComponentAssetFilePath(KXProductGetProduct(kKXProductPriskLayers), false, kKXProductSupportFilmGrain,
                                       nullptr, CFSTR("Black.png"), tilePath));
    __KXImage* cached = nullptr;
    __KXColorProfile* cachedProfile = nullptr;
    ASSERT_TRUE(
        KXAssetCache::sharedInstance()->getAssetCopy(kKXProductSupportFilmGrain, tilePath, cached, cachedProfile));
    const KXImagePtr held = KXSharedPtrC<__KXImage>::adopt(cached);
    const KXSharedPtrC<__KXColorProfile> heldProfile = KXSharedPtrC<__KXColorProfile>::adopt(cachedProfile);
    EXPECT_EQ(KXImageGetBounds(held.get()), (_KXRect {0, 0, 8, 8}));
    // The cached black tile is exchanged for a white one while the file stays black. Overlay then
    // gives 2 * 0.3 * 1 = 0.6, where reading the file again would give 0.
    const KXImagePtr white = KXImageMake({0, 0, 8, 8}, 8, 3);
    KXImageFillColor(white, {1, 1, 1, 1}, 0, 2);
    KXAssetCache::sharedInstance()->setAsset(kKXProductSupportFilmGrain, tilePath, white.get(), nullptr);
    KXCoreFilterFilmGrain second;
    second.setInputImage(KXCoreImage::imageFromKXImage(pixels).get());
    second.setGrainName(CFSTR("Black.png"));
    second.setGrainAmount(1);
    EXPECT_GT(KXImageGetPixel(renderImage(second.outputImage(), kOnCPU).get(), 1, 1).x, 0.3f) << "the cached tile";
    // The cache outlives this test, so the white tile has to go before anything else asks for this
    // path.
    KXAssetCache::sharedInstance()->removeAsset(tilePath);

    // A name that climbs out of the folder reads nothing.
    filter.setGrainName(CFSTR("../FilmGrains/Black.png"));
    // This filter drew with the black tile before, so getting the input back also shows that the
    // old tile is not kept under the new name.
    EXPECT_EQ(filter.outputImage().get(), filter.inputImage());
}
