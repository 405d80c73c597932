/*
 * Decodes a small synthetic DNG, has a KXCoreStackPixels builder make chroma, map and edge map
 * pixels from it, and checks them against the sensor's own samples or against filter graphs put
 * together by hand. The fixture joins one IKXRawlixData to the builder through a KXDocRawData, so
 * maps made by the builder show up in mData->rawProxy() and orientation changes are seen from both
 * sides. Results come back in a KXCoreStackRawPackage. Comparisons with a hand-built graph need
 * the same raw data, scale and render mode on both sides, since several of them accept no
 * difference at all.
 */
#include "Common/KXCoreEdit/Stack/KXCoreStackPixels.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackRawPackage.h"
#include "Common/KXCoreImage/Engine/KXCoreBandPlan.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Engine/KXCorePixelPair.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterCrop.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWBilateral.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWDecodeStage1.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWEdge.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWProxyFromChroma.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXMutex.h"
#include "Platform/Foundation/CFURL.h"
#include "Platform/Rawlix/IKXRawlixData.h"
#include "Platform/Rawlix/KXDocRawData.h"
#include "Platform/Rawlix/KXRawFileSupport.h"
#include "Platform/Rawlix/KXRawProxyBuilder.h"
#include "Platform/Rawlix/KXRawSource.h"
#include "Platform/Rawlix/KXRawlix.h"
#include "Tests/Support/RenderTest.h"
#include "Tests/Support/SyntheticDNG.h"
#include "Tests/Support/TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

namespace {

/// A builder that hands its mosaic out, to look at.
class OpenPixels : public KXCoreStackPixels {
public:
    using KXCoreStackPixels::createProxyImage;
    using KXCoreStackPixels::createRawImage;
    using KXCoreStackPixels::createScaledImage;
    using KXCoreStackPixels::resetMapOrientation;
};

// Gives each test a new folder, decode and builder, so switches such as setUseGPU or
// setOutputTexture and turned maps don't carry over into the next test.
class StackPixels : public RenderTest {
protected:
    // A failed ASSERT here makes gtest skip the test body, so the tests use mData and its raw
    // source without checking them again. The sides differ, 96 by 64, so that a quarter turn shows
    // in the sizes.
    void SetUp() override
    {
        RenderTest::SetUp();
        SyntheticDNG dng;
        dng.width = 96;
        dng.height = 64;
        ASSERT_TRUE(dng.write(mFolder.filePath("photo.dng")));
        ASSERT_EQ(KXRawlixDecodeForGPU(CFURL::fromPath(mFolder.filePath("photo.dng")).get(), mData.out()), kKXNoError);
        ASSERT_TRUE(mData->rawSource());
        mRawData = KXDocRawDataCreate(mData);
        // From here the builder reaches the same raw data that the tests hold as mData, which is
        // why they can read its maps and sizes after a build.
        mBuilder->setRawData(mRawData);
    }

    // Declared first and so destroyed last: the DNG files stay on disk until the builder and the
    // raw data are gone.
    QTemporaryDir mFolder;
    KXSharedPtrCpp<IKXRawlixData> mData;
    KXDocRawDataPtr mRawData;
    KXSharedPtrCpp<OpenPixels> mBuilder = KXMakeShared<OpenPixels>();
};

} // namespace

TEST_F(StackPixels, ReadsTheMosaicFromTheSiteAboveAndLeftOfTheSensorWithAMargin)
{
    KXSharedPtrCpp<KXCoreImage> raw;
    ASSERT_EQ(mBuilder->createRawImage(mData, KXCoreStackPixels::kRawMargin, nullptr, raw.outRef()), kKXNoError);
    const int m = KXCoreStackPixels::kRawMargin;
    // The margin is added once to each side's length, not at both ends: one row and column of it
    // lie before the sensor and the rest after it.
    EXPECT_EQ(raw->extent(), (_KXRectF {0, 0, float(96 + m), float(64 + m)}));
    // Pixel (x, y) is the sensor's site (x - 1, y - 1); the sites beyond the edges repeat those of their colour.
    const __KXImage* mosaic = raw->rootImage();
    const KXImagePtr& sensor = mData->rawSource()->mosaic();
    ASSERT_TRUE(mosaic && sensor);
    // The last site, (95, 63), is read at pixel (96, 64), which exists only because of the margin.
    for (const _KXPoint site : {_KXPoint {0, 0}, _KXPoint {5, 3}, _KXPoint {95, 63}})
        EXPECT_EQ(mosaic->pixel<uint16_t>(site.x + 1, site.y + 1)[0], sensor->pixel<uint16_t>(site.x, site.y)[0]);
    // Pixel (0, 0) stands for site (-1, -1). Reflecting about the edge gives (1, 1), two sites
    // away both ways, so the colour of the mosaic is kept; repeating site (0, 0) would give
    // another colour.
    EXPECT_EQ(mosaic->pixel<uint16_t>(0, 0)[0], sensor->pixel<uint16_t>(1, 1)[0]);
    // Pixel column 97 is site 96, one past the last column, 95. It reflects to 94, again an even
    // step, while row 63 is still on the sensor.
    EXPECT_EQ(mosaic->pixel<uint16_t>(96 + 1, 63 + 1)[0], sensor->pixel<uint16_t>(94, 63)[0]);
}

TEST_F(StackPixels, BuildsChromaOfExactlyTheSensorAndLikeTheMosaicAlone)
{
    KXCoreStackRawPackage package;
    ASSERT_EQ(mBuilder->createChromaPixels(1.0f, kKXMetaDataOrientationNormal, package), kKXNoError);
    ASSERT_TRUE(package.chromaPixels() && package.chromaPixels()->cpuPixels());
    // Texture output was not asked for, so the result must be in CPU memory alone.
    EXPECT_FALSE(package.chromaPixels()->hasTexture());
    // The margin serves the filters only and must be trimmed from the result, or the chroma would
    // be larger than the sensor and shifted against it.
    const _KXRect bounds = package.chromaPixels()->bounds();
    EXPECT_EQ(bounds.x, 0);
    EXPECT_EQ(bounds.y, 0);
    EXPECT_EQ(bounds.width, 96);
    EXPECT_EQ(bounds.height, 64);

    // The same stage fed the mosaic without a margin folds the edges as the raw source does.
    KXSharedPtrCpp<KXCoreImage> sensor;
    // With a margin of 0 the stage itself has to supply what lies beyond the edges, so a match
    // shows that the margin brings in no colours of its own there.
    ASSERT_EQ(mBuilder->createRawImage(mData, 0, nullptr, sensor.outRef()), kKXNoError);
    auto stage = KXMakeShared<KXCoreFilterRAWDecodeStage1>();
    stage->setRawDataRef(mRawData);
    stage->setRawImage(sensor.get());
    KXImagePtr plain = renderImage(stage->outputImage(), kOnCPU);
    ASSERT_TRUE(plain);
    EXPECT_TRUE(picturesMatch(package.chromaPixels()->cpuPixels(), plain.get(), 2.0f / 255, 0, 3));

    KXCoreStackRawPackage turned;
    // Scale and turn together: 96 by 64 halves to 48 by 32, and the quarter turn swaps that to 32
    // by 48.
    ASSERT_EQ(mBuilder->createChromaPixels(0.5f, kKXMetaDataOrientationRotate90CW, turned), kKXNoError);
    EXPECT_EQ(turned.chromaPixels()->bounds().width, 32);
    EXPECT_EQ(turned.chromaPixels()->bounds().height, 48);
}

// Every orientation, the mirrored ones too, turns the chroma as the photo is shown and the maps with it, and the maps
// turn back.
TEST_F(StackPixels, KeepsTheMapsInStepWithTheChromaInEveryOrientation)
{
    KXCoreStackRawPackage maps;
    // The maps have to be built before their size is read and before the loop, which expects each
    // turn of the chroma to turn them as well.
    ASSERT_OK(mBuilder->createMapPixels({}, kKXMetaDataOrientationNormal, maps));
    const int mapWidth = mData->rawProxy()->mapWidth();
    const int mapHeight = mData->rawProxy()->mapHeight();
    // With equal sides the swapped sizes expected below would also fit a map that was never
    // turned.
    ASSERT_NE(mapWidth, mapHeight);
    KXCoreStackRawPackage upright;
    ASSERT_OK(mBuilder->createChromaPixels(1.0f, kKXMetaDataOrientationNormal, upright));
    const __KXImage* source = upright.chromaPixels()->cpuPixels();
    ASSERT_TRUE(source);
    const int w = 96;
    const int h = 64;
    // Where the sensor's site (x, y) is shown.
    const auto shown = [&](int orientation, int x, int y) -> std::pair<int, int> {
        // Orientations 5 to 8 swap the axes, so x is then bounded by h and y by w. For 6, site
        // (10, 5) is shown at column 64 - 1 - 5 = 58, row 10.
        switch (orientation) {
        case 2: return {w - 1 - x, y};
        case 3: return {w - 1 - x, h - 1 - y};
        case 4: return {x, h - 1 - y};
        case 5: return {y, x};
        case 6: return {h - 1 - y, x};
        case 7: return {h - 1 - y, w - 1 - x};
        case 8: return {y, w - 1 - x};
        default: return {x, y};
        }
    };
    // The upright picture is the reference itself, so the loop begins with the first orientation
    // that changes anything.
    for (int orientation = 2; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        const bool turned = orientation >= 5;
        KXCoreStackRawPackage package;
        ASSERT_OK(mBuilder->recreateChromaPixels(KXMetaDataOrientation(orientation), package));
        const __KXImage* chroma = package.chromaPixels()->cpuPixels();
        ASSERT_TRUE(chroma);
        EXPECT_EQ(chroma->width(), turned ? h : w);
        EXPECT_EQ(chroma->height(), turned ? w : h);
        // The raw data must report the turned size as well, or later steps would lay the chroma
        // out with its sides swapped.
        EXPECT_EQ(mData->width(), chroma->width());
        EXPECT_EQ(mData->height(), chroma->height());
        EXPECT_EQ(mData->rawProxy()->mapWidth(), turned ? mapHeight : mapWidth);
        EXPECT_EQ(mData->rawProxy()->mapHeight(), turned ? mapWidth : mapHeight);
        for (const _KXPoint site : {_KXPoint {10, 5}, _KXPoint {70, 40}, _KXPoint {33, 58}}) {
            const auto [x, y] = shown(orientation, site.x, site.y);
            // Whole pixels are compared byte for byte, as a turn only moves samples and never
            // blends them. The turned picture is addressed from its own origin, the upright one
            // from zero.
            EXPECT_EQ(std::memcmp(chroma->pixel(chroma->bounds().x + x, chroma->bounds().y + y),
                                  source->pixel(site.x, site.y), size_t(source->colBytes())),
                      0)
                << site.x << ", " << site.y;
        }

        // The raw data now carries the orientation, as the package's own turn leaves it.
        mData->setOrientation(KXMetaDataOrientation(orientation));
        // The maps are turned back by the orientation mData carries, so it has to be set before
        // this call and put back to normal only afterwards.
        ASSERT_OK(mBuilder->resetMapOrientation(mData));
        // Each pass must begin with upright data and maps; otherwise the next orientation would be
        // applied on top of this one.
        mData->setOrientation(kKXMetaDataOrientationNormal);
        EXPECT_EQ(mData->rawProxy()->mapWidth(), mapWidth);
        EXPECT_EQ(mData->rawProxy()->mapHeight(), mapHeight);
        EXPECT_EQ(mData->width(), w);
    }
}

// The RAW data's lock is held only while the mosaic is read: the render waits on the engine's threads, which take the
// lock too, so a build that kept it across the render would wait for ever.
TEST_F(StackPixels, RendersTheChromaWithTheRawDataUnlocked)
{
    // The package and the promise are shared with the thread, and the builder is captured by
    // reference count, so a build that never ends still writes to live objects after the test has
    // given up on it.
    const auto package = std::make_shared<KXCoreStackRawPackage>();
    const auto built = std::make_shared<std::promise<int>>();
    std::future<int> status = built->get_future();
    std::thread build([builder = mBuilder, package, built] {
        built->set_value(builder->createChromaPixels(1.0f, kKXMetaDataOrientationNormal, *package));
    });
    // The wait has a limit because a deadlocked build would otherwise hang the whole run without
    // naming the test.
    if (status.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "the chroma build still waits after a minute: the RAW data stays locked while it renders";
        // A joinable std::thread must be detached before it is destroyed. The process then exits
        // at once, because tearing down the fixture would run while the stuck thread still uses
        // its data.
        build.detach();
        std::_Exit(1);
    }
    build.join();
    ASSERT_OK(status.get());
    EXPECT_TRUE(package->chromaPixels());
    // Taken on the test's thread, not the build's, so a lock that the build left behind would
    // block here.
    const StMutexLocker free(mData->mutex());
}

TEST_F(StackPixels, BuildsTheMapsAtHalfSize)
{
    KXCoreStackRawPackage package;
    // The maps go to two places: the package receives pixels to draw from, and the raw proxy keeps
    // the stored map, whose width must agree with them.
    ASSERT_EQ(mBuilder->createMapPixels({}, kKXMetaDataOrientationNormal, package), kKXNoError);
    ASSERT_TRUE(package.mapPixels() && package.edgeMapPixels());
    EXPECT_EQ(package.mapPixels()->bounds().width, mData->rawProxy()->mapWidth());
    EXPECT_TRUE(mData->isMapBuilt());

    _KXRect bounds {};
    KXMetaDataOrientation orientation = kKXMetaDataOrientationUnknown;
    ASSERT_EQ(KXCoreStackPixels::calculateRawBounds(mData, nullptr, bounds, orientation), kKXNoError);
    // The bounds are those of the raw picture, not of the half-size map that has just been built.
    EXPECT_EQ(bounds.width, mData->rawProxy()->rawWidth());

    // The edge map, drawn from the stored map, equals the edge map of the map and edges developed in one graph.
    KXSharedPtrCpp<KXCoreImage> proxy;
    ASSERT_EQ(mBuilder->createProxyImage(mData->rawProxy(), proxy.outRef()), kKXNoError);
    const auto decode = KXMakeShared<KXCoreFilterRAWDecodeStage1>();
    decode->setRawDataRef(mRawData);
    // Here the stage is fed the finished proxy image in place of a mosaic, so it develops the map
    // and its edges in a single graph.
    decode->setProxyImage(proxy.get());
    ASSERT_TRUE(decode->outputImage());
    for (const auto mode : {KXCorePixelJob::kRenderModeGPU, KXCorePixelJob::kRenderModeCPU}) {
        KXCoreStackRawPackage built;
        // The builder is switched to the mode of the direct render. The comparison allows no
        // difference, so both sides have to run on the same kind of device.
        mBuilder->setUseGPU(mode == KXCorePixelJob::kRenderModeGPU);
        ASSERT_EQ(mBuilder->createMapPixels({}, kKXMetaDataOrientationNormal, built), kKXNoError);
        ASSERT_TRUE(built.edgeMapPixels());
        // A GPU build may leave its result on a texture, so the samples are brought to the CPU
        // before cpuPixels() is read.
        ASSERT_OK(built.edgeMapPixels()->downloadPixels());
        const KXImagePtr direct = renderImage(KXSharedPtrCpp<KXCoreImage>::retain(decode->edgeMapImage()), mode);
        ASSERT_TRUE(direct);
        EXPECT_EQ(maxDifference(built.edgeMapPixels()->cpuPixels(), direct.get()), 0) << int(mode);
    }
}

// The maps rebuilt from chroma pixels on textures, as after a retouch: the edge map, drawn from the stored map, equals
// the edge map of the map and edges developed in one graph.
TEST_F(StackPixels, RebuildsTheMapsFromChromaWithTheEdgesOfTheStoredMap)
{
    KXCoreStackRawPackage chroma;
    ASSERT_OK(mBuilder->createChromaPixels(1.0f, kKXMetaDataOrientationNormal, chroma));
    ASSERT_TRUE(chroma.chromaPixels());
    mBuilder->setOutputTexture(true);
    const auto mode = KXCorePixelJob::kRenderModeGPU;
    mBuilder->setUseGPU(true);
    KXCoreStackRawPackage built;
    // Set up before the build, so that a failure can print what was logged during it.
    const LogCapture log;
    ASSERT_OK(mBuilder->createMapPixelsFromChroma(chroma.chromaPixels(), kKXMetaDataOrientationNormal, built))
        << log.text();
    ASSERT_TRUE(built.mapPixels() && built.edgeMapPixels());
    ASSERT_OK(built.edgeMapPixels()->downloadPixels());

    KXSharedPtrCpp<KXCoreImage> half;
    const KXSharedPtrCpp<KXCoreImage> preferred = chroma.chromaPixels()->createPreferredImage();
    // The maps are half the size of the chroma, so the expected graph starts from the same
    // reduction.
    ASSERT_OK(mBuilder->createScaledImage(preferred, 0.5f, half.outRef()));
    const auto proxy = KXMakeShared<KXCoreFilterRAWProxyFromChroma>();
    proxy->setInputImage(half);
    // The proxy filter needs the white balance that the raw data was developed with; other
    // coefficients would change the map and with it every edge.
    const KXRawVec3 whiteBalance = mData->rawProxy()->tone().whiteBalance;
    proxy->setWBCoef({whiteBalance[0], whiteBalance[1], whiteBalance[2]});
    // The smoothing takes two passes, told apart by the constructor's flag. The second reads the
    // first one's output, and the edges are found only after both.
    const auto first = KXMakeShared<KXCoreFilterRAWBilateral>(false);
    first->setRawDataRef(mRawData);
    const KXSharedPtrCpp<KXCoreImage> fromChroma = proxy->outputImage();
    first->setInputImage(fromChroma);
    const auto second = KXMakeShared<KXCoreFilterRAWBilateral>(true);
    second->setRawDataRef(mRawData);
    const KXSharedPtrCpp<KXCoreImage> horizontal = first->outputImage();
    second->setInputImage(horizontal);
    const auto edge = KXMakeShared<KXCoreFilterRAWEdge>();
    edge->setRawDataRef(mRawData);
    const KXSharedPtrCpp<KXCoreImage> bilateral = second->outputImage();
    edge->setInputImage(bilateral);
    const KXImagePtr direct = renderImage(edge->outputImage(), mode);
    ASSERT_TRUE(direct);
    // The two pictures may lie at different origins, so their sizes are compared first and their
    // positions are evened out below.
    const _KXRect bounds = built.edgeMapPixels()->bounds();
    EXPECT_EQ(bounds.width, KXImageGetBounds(direct).width);
    EXPECT_EQ(bounds.height, KXImageGetBounds(direct).height);
    KXImagePtr moved;
    // A copy is moved, which leaves the package's own pixels where the builder put them.
    ASSERT_OK(KXImageCreateCopy(built.edgeMapPixels()->cpuPixels(), moved.out()));
    moved->setOrigin({KXImageGetBounds(direct).x, KXImageGetBounds(direct).y});
    EXPECT_EQ(maxDifference(moved.get(), direct.get()), 0);
}

// A photo of several bands on the CPU: its chroma, made a band at a time, is the one render of the whole, pixel for
// pixel, at every band's edge too.
TEST_F(StackPixels, BuildsTheChromaOfATallPhotoAsOneRenderOfItWould)
{
    SyntheticDNG dng;
    dng.width = 2048;
    // Three full bands and a short last one of 37 rows: were bandRows 256, the height would be
    // 805. This covers the seams between bands as well as a remainder smaller than a band.
    dng.height = 3 * KXCoreBandPlan::bandRows(dng.width, 1600) + 37;
    dng.noise = 0.02f;
    // Texture and noise make neighbouring rows differ, so a band shifted by a row or filtered
    // without its neighbours would show.
    dng.scene = SyntheticDNG::texturedScene;
    ASSERT_TRUE(dng.write(mFolder.filePath("tall.dng")));
    KXSharedPtrCpp<IKXRawlixData> data;
    ASSERT_OK(KXRawlixDecodeForGPU(CFURL::fromPath(mFolder.filePath("tall.dng")).get(), data.out()));
    const KXDocRawDataPtr rawData = KXDocRawDataCreate(data);
    // A builder of its own, since the fixture's is tied to the small photo.
    const auto builder = KXMakeShared<OpenPixels>();
    builder->setRawData(rawData);
    KXCoreStackRawPackage package;
    ASSERT_OK(builder->createChromaPixels(1.0f, kKXMetaDataOrientationNormal, package));
    ASSERT_TRUE(package.chromaPixels() && package.chromaPixels()->cpuPixels());

    KXSharedPtrCpp<KXCoreImage> raw;
    // The reference reads the mosaic with the builder's own margin, so that only the banding can
    // make a difference.
    ASSERT_OK(builder->createRawImage(data, KXCoreStackPixels::kRawMargin, nullptr, raw.outRef()));
    auto stage = KXMakeShared<KXCoreFilterRAWDecodeStage1>();
    stage->setRawDataRef(rawData);
    stage->setRawImage(raw.get());
    const KXSharedPtrCpp<KXCoreImage> decoded = stage->outputImage();
    const _KXRectF extent = decoded->extent();
    auto crop = KXMakeShared<KXCoreFilterCrop>();
    const int margin = KXCoreStackPixels::kRawMargin;
    // The margin is taken off the right and bottom, leaving the sensor's 2048 columns of the 2048
    // plus margin that were decoded.
    crop->setCropRect({extent.x, extent.y, extent.width - margin, extent.height - margin});
    crop->setInputImage(decoded.get());
    const KXImagePtr whole = renderImage(crop->outputImage(), kOnCPU);
    ASSERT_TRUE(whole);
    const __KXImage* chroma = package.chromaPixels()->cpuPixels();
    EXPECT_EQ(chroma->bounds(), (_KXRect {0, 0, dng.width, dng.height}));
    EXPECT_TRUE(picturesMatch(chroma, whole.get()));
}

// A full-size decode outside any stack builds the chroma at the sensor's size, and neither the builder nor the file
// keeps the caller's flag once the decode has ended.
TEST_F(StackPixels, AFullSizeDecodeBuildsTheWholeSensorAndLetsGoOfTheCancelFlag)
{
    // Declared before the proxy builder and the file, so it outlives both of them.
    std::atomic<bool> flag {false};
    KXRawProxyBuilder proxy;
    KXRawFileSupport file(mFolder.filePath("photo.dng"));
    KXCoreStackRawPackage package;
    ASSERT_OK(KXCoreStackPixels::createFullSizeLinearData(&proxy, &file, &flag, package));
    ASSERT_TRUE(package.chromaPixels());
    EXPECT_EQ(package.chromaPixels()->bounds().width, 96);
    EXPECT_EQ(package.chromaPixels()->bounds().height, 64);
    // Raised only after the decode has ended: if either object still held the pointer, its
    // cancelled() would now turn true.
    flag = true;
    EXPECT_FALSE(proxy.cancelled());
    EXPECT_FALSE(file.cancelled());
}
