#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleColorTone.h"
#include "Common/KXCoreEdit/Bundles/PCModel.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackConfig.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackDocBuilder.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackDocCtrlr.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"
#include "Common/KXCoreEdit/Controllers/PCStackDocCtrlr.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackImageParams.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackLayer.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackMips.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackModel.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Common/KXCoreImage/Filters/Raw/Develop/KXCoreFilterRAWDecodeStage2.h"
#include "Common/KXCoreImage/Filters/Raw/Develop/KXLensData.h"
#include "Platform/Core/KXColorProfile.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXProduct.h"
#include "Platform/Core/KXRawImageInfo.h"
#include "Platform/Document/KXDoc.h"
#include "Platform/Document/KXImageFormat.h"
#include "Platform/Document/KXMetaData.h"
#include "Platform/Foundation/CFURL.h"
#include "Platform/Rawlix/IKXRawlixData.h"
#include "Platform/Rawlix/KXDocRawData.h"
#include "Platform/Rawlix/KXRawMaps.h"
#include "Platform/Rawlix/KXRawProxyBuilder.h"
#include "Tests/Common/KXCoreEdit/Controllers/SensorDocSupport.h"
#include "Tests/Support/HostRun.h"
#include "Tests/Support/PCModelTest.h"
#include "Tests/Support/RenderTest.h"
#include "Tests/Support/SyntheticDNG.h"
#include "Tests/Support/TestPictures.h"
#include "Tests/Support/TestSupport.h"

#include <QTemporaryDir>

#include <algorithm>
#include <limits>
#include <vector>

namespace {

/// RAW photos opened as application documents, as the editor opens them.
class RawDoc : public RenderTest {
protected:
    static void SetUpTestSuite()
    {
        // As at start-up: the develop filter knows the product's camera profiles.
        KXCoreFilterRAWDecodeStage2::initialize(KXProductGetProduct(kKXProductPriskLayers));
        ASSERT_OK(registerPCModel());
    }

    KXSharedPtrC<__KXDoc> openDoc(const QString& path) { return openDocWithSensorData(path); }

    int build(__KXDoc* doc, __KXProgress* progress, KXSharedPtrCpp<KXCoreStackDocCtrlr>& docCtrlr)
    {
        return buildPCDocCtrlr(doc, 4, docCtrlr, progress);
    }

    /// The document's image at the scale, rendered on the CPU and converted from the working space to sRGB.
    KXImagePtr renderSRGB(KXCoreStackDocCtrlr* docCtrlr, float scale)
    {
        KXCoreStackCreateImageParams request("fit");
        request.setScaleFactor(scale);
        KXSharedPtrCpp<KXCoreImage> image;
        EXPECT_OK(docCtrlr->createImage(request, image.outRef()));
        if (!image)
            return nullptr;
        const KXImagePtr rendered = renderImage(image, kOnCPU);
        if (!rendered)
            return nullptr;
        KXImagePtr colors;
        EXPECT_OK(KXImageCreateConverted(rendered.get(), 16, 3, colors.out()));
        KXImagePtr sRGB = KXImageMake(colors->bounds(), 16, 3);
        const KXColorProfilePtr working = KXColorProfileCreateStandard(kKXColorProfileProPhoto22);
        const KXColorProfilePtr display = KXColorProfileCreateStandard(kKXColorProfileSRGB);
        EXPECT_OK(KXColorProfileConvertProfile2(working.get(), display.get(), colors.get(), sRGB.get(),
                                                colors->bounds(), kKXAllThreads, kKXRenderingIntentRelativeColorimetric,
                                                nullptr));
        return sRGB;
    }

    /// The size of the DNGs that the orientation tests write.
    static constexpr int kWidth = 240, kHeight = 160;

    /// A DNG of the scene (the chart where there is none), written as `name` at the tests' size and opened with its
    /// photo's orientation set to `orientation`. Null, with a failure, where that fails.
    KXSharedPtrC<__KXDoc> openOriented(const QString& name, int orientation, SyntheticDNG::Scene scene = {})
    {
        SyntheticDNG dng;
        dng.width = kWidth;
        dng.height = kHeight;
        dng.scene = std::move(scene);
        const QString photo = folder.filePath(name);
        EXPECT_TRUE(dng.write(photo));
        KXSharedPtrC<__KXDoc> doc = openDoc(photo);
        EXPECT_TRUE(doc && KXDocGetMetaData(doc.get()));
        if (!doc || !KXDocGetMetaData(doc.get()))
            return nullptr;
        EXPECT_OK(KXMetaDataSetOrientation(KXDocGetMetaData(doc.get()), KXMetaDataOrientation(orientation)));
        return doc;
    }

    /// The sensor data that the document holds; null, with a failure, where it holds none.
    static IKXRawlixData* sensorDataOf(__KXDoc* doc)
    {
        __KXDocRawData* rawData = nullptr;
        EXPECT_OK(KXDocGetRawData(doc, &rawData));
        EXPECT_TRUE(rawData);
        IKXRawlixData* data = nullptr;
        if (rawData)
            EXPECT_OK(KXDocRawDataGetRawlixData(rawData, &data));
        return data;
    }

    /// A stack loaded from the document and configured as the editor does, on two threads, its pixels turned to the
    /// photo (as they are by default).
    static int configureStackOn(__KXDoc* doc, KXSharedPtrCpp<PCStackCtrlr>& stack)
    {
        stack = KXMakeShared<PCStackCtrlr>();
        stack->setMaxCPUs(2);
        const auto params = KXMakeShared<KXCoreStackImageParams>();
        params->setDoc(doc);
        params->setEdit(true);
        params->setOrigRectAt100(KXDocGetBounds(doc));
        EXPECT_OK(stack->loadImage(params.get()));
        return stack->configure2(nullptr);
    }

    QTemporaryDir folder;
};

KXImagePtr readPicture(const QString& path)
{
    KXDocPtr doc;
    EXPECT_OK(KXImageFormatCreateDocFromFile(CFURL::fromPath(path).get(), nullptr, nullptr, doc.out()));
    if (!doc || doc->layers.empty())
        return nullptr;
    return KXRetainC(KXLayerGetImage(doc->layers.front().get()));
}

} // namespace

TEST_F(RawDoc, ARawFileRendersDevelopedAsTheHostDevelopsIt)
{
    SyntheticDNG dng;
    dng.width = 240;
    dng.height = 160;
    const QString photo = folder.filePath("photo.dng");
    ASSERT_TRUE(dng.write(photo));
    const QString developed = folder.filePath("developed.tif");
    const HostRun run = kxhost({"develop", photo, developed, "--cpu", "--depth", "16"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const KXImagePtr expected = readPicture(developed);
    ASSERT_TRUE(expected);

    const auto doc = openDoc(photo);
    ASSERT_TRUE(doc);
    KXSharedPtrCpp<KXCoreStackDocCtrlr> docCtrlr;
    ASSERT_OK(build(doc.get(), nullptr, docCtrlr));
    ASSERT_EQ(docCtrlr->numLayers(), 1);
    auto* stack = dynamic_cast<PCStackCtrlr*>(docCtrlr->layerAtIndex(0)->imageStackCtrlr());
    ASSERT_TRUE(stack);
    EXPECT_TRUE(stack->developGroup()) << "a RAW stack has its develop group";
    EXPECT_TRUE(stack->colorBundle());
    // The RAW information records follow the configuration: the Bayer mosaic, and base pixels that can be developed
    // again, whose record reads back.
    ASSERT_TRUE(stack->cfaImageInfo());
    EXPECT_EQ(KXCFAImageInfoGetPattern(stack->cfaImageInfo()), kKXCFAPatternBayer);
    ASSERT_TRUE(stack->linearImageInfo());
    EXPECT_TRUE(KXLinearImageInfoGetProxyData(stack->linearImageInfo()));
    KXLensData lens;
    EXPECT_OK(stack->originalLensData(lens));
    const KXImagePtr image = renderSRGB(docCtrlr.get(), 1.0f);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->bounds(), expected->bounds());
    // Inside the patches the two roads agree within a level. Along the patch edges a few pixels (under 0.5 %) differ
    // by up to 4 levels: the stack's denoise bundle is on and micro-sharpens the base pixels, which the develop chain
    // of kxhost doesn't. With it off, the document is the host's development.
    EXPECT_TRUE(picturesMatch(image.get(), expected.get(), 1.0f / 255.0f, 0.005f));
    EXPECT_LE(maxDifference(image.get(), expected.get()) * 255.0f, 4.0f);
    KXCoreStackGroup* denoise = stack->groupWithClassID(QStringLiteral("group_denoise_ai"));
    ASSERT_TRUE(denoise);
    for (KXCoreStackNode* bundle : denoise->children())
        bundle->setEnabled(false);
    stack->invalidateAll();
    const KXImagePtr unsharpened = renderSRGB(docCtrlr.get(), 1.0f);
    ASSERT_TRUE(unsharpened);
    EXPECT_TRUE(picturesMatch(unsharpened.get(), expected.get(), 1.0f / 255.0f));
}

TEST(RawProxy, EdgeValuesBecomeSixteenBitSamples)
{
    for (const auto& [value, sample] : {std::pair {1.0f, 65535}, {0.5f, 32768}, {0.0f, 0}, {0.25f, 16384}})
        EXPECT_EQ(KXCoreStackCtrlr::edgeSample(value), sample) << value;
}

TEST_F(RawDoc, ARawProxyIsConfiguredFromItsProxyPixelsAndItsImagesAreUsedAgain)
{
    SyntheticDNG dng;
    dng.width = 240;
    dng.height = 160;
    dng.orientation = 6;
    const QString photo = folder.filePath("proxy.dng");
    ASSERT_TRUE(dng.write(photo));
    const auto doc = openDoc(photo);
    ASSERT_TRUE(doc);
    IKXRawlixData* data = sensorDataOf(doc.get());
    ASSERT_TRUE(data);
    ASSERT_OK(data->finishSetup());
    // The stand-in's pixels: developed RGB at the size of its maps.
    ASSERT_TRUE(data->rawProxy());
    const int mapWidth = data->rawProxy()->mapWidth();
    const int mapHeight = data->rawProxy()->mapHeight();
    const KXImagePtr picture = makeTestPicture({0, 0, mapWidth, mapHeight}, {.depth = 16});
    KXImagePtr proxyPixels;
    ASSERT_OK(KXImageCreateConverted(picture.get(), 16, 3, proxyPixels.out()));
    data->setProxyImage(proxyPixels.get());
    ASSERT_TRUE(data->isRawProxy());

    const auto configureStack = [&](KXSharedPtrCpp<PCStackCtrlr>& stack) { return configureStackOn(doc.get(), stack); };
    KXSharedPtrCpp<PCStackCtrlr> first;
    ASSERT_OK(configureStack(first));
    EXPECT_TRUE(first->chromaMips() && first->mapRefMips() && first->edgeMapMips());
    EXPECT_EQ(data->orientation(), kKXMetaDataOrientationRotate90CW);
    EXPECT_EQ(data->proxyImage(), nullptr) << "the proxy pixels are let go";
    __KXImage* chroma = data->auxiliaryImage(IKXRawlixData::kChromaImage);
    ASSERT_TRUE(chroma);
    // The chroma pixels are turned upright: a quarter turn exchanges width and height.
    EXPECT_EQ(chroma->width(), proxyPixels->height());
    EXPECT_EQ(chroma->height(), proxyPixels->width());

    // Opened again with the same orientation, the images are used as they are.
    KXSharedPtrCpp<PCStackCtrlr> second;
    ASSERT_OK(configureStack(second));
    EXPECT_EQ(data->auxiliaryImage(IKXRawlixData::kChromaImage), chroma);
    EXPECT_TRUE(second->chromaMips() && second->mapRefMips() && second->edgeMapMips());

    // Rebuilt from proxy pixels that are not the maps' size: refused, nothing is read past them.
    data->setAuxiliaryImage(IKXRawlixData::kChromaImage, nullptr);
    KXImagePtr small = KXImageMake({0, 0, 8, 8}, 16, 3);
    data->setProxyImage(small.get());
    KXSharedPtrCpp<PCStackCtrlr> third;
    EXPECT_EQ(configureStack(third), kKXErrBadData);
}

// A stand-in of a picture in a mirrored orientation is rebuilt from its proxy pixels once its images are gone: its
// maps, last turned for that orientation, are turned back upright first, so that they fit the pixels, and come out as
// before. The maps are measured on the stack's threads, and the builder keeps its own count.
TEST_F(RawDoc, AMirroredRawProxyIsRebuiltLikeTheFirstTime)
{
    for (const int orientation : {4, 5, 7}) {
        SCOPED_TRACE(orientation);
        // Sensor data knows no mirrored orientation; a stand-in made for a mirrored layer carries one.
        const auto doc = openOriented(QString("mirrored-%1.dng").arg(orientation), orientation);
        ASSERT_TRUE(doc);
        IKXRawlixData* data = sensorDataOf(doc.get());
        ASSERT_TRUE(data);
        ASSERT_OK(data->finishSetup());
        ASSERT_TRUE(data->rawProxy());
        data->rawProxy()->setThreadCount(3);
        const KXImagePtr picture
            = makeTestPicture({0, 0, data->rawProxy()->mapWidth(), data->rawProxy()->mapHeight()}, {.depth = 16});
        KXImagePtr proxyPixels;
        ASSERT_OK(KXImageCreateConverted(picture.get(), 16, 3, proxyPixels.out()));

        const auto configureStack = [&] {
            data->setAuxiliaryImage(IKXRawlixData::kChromaImage, nullptr);
            data->setProxyImage(proxyPixels.get());
            KXSharedPtrCpp<PCStackCtrlr> stack;
            return configureStackOn(doc.get(), stack);
        };
        // The sensor data stands as the photo does, and its chroma image is half of it each way.
        const auto expectTurnedSizes = [&] {
            const _KXSize turned = KXMetaDataOrientSize(KXMetaDataOrientation(orientation), {kWidth, kHeight});
            EXPECT_EQ(data->width(), turned.width);
            EXPECT_EQ(data->height(), turned.height);
            const __KXImage* chroma = data->auxiliaryImage(IKXRawlixData::kChromaImage);
            ASSERT_TRUE(chroma);
            EXPECT_EQ(2 * KXImageGetBounds(chroma).width, turned.width);
            EXPECT_EQ(2 * KXImageGetBounds(chroma).height, turned.height);
        };
        ASSERT_OK(configureStack());
        EXPECT_EQ(data->orientation(), orientation);
        EXPECT_EQ(data->rawProxy()->threadCount(), 3);
        expectTurnedSizes();
        const KXImagePtr firstMap = KXRetainC(data->auxiliaryImage(IKXRawlixData::kMapImage));
        ASSERT_TRUE(firstMap);

        ASSERT_OK(configureStack());
        EXPECT_EQ(data->orientation(), orientation);
        expectTurnedSizes();
        __KXImage* againMap = data->auxiliaryImage(IKXRawlixData::kMapImage);
        ASSERT_TRUE(againMap);
        ASSERT_NE(againMap, firstMap.get()) << "made again";
        EXPECT_EQ(maxDifference(againMap, firstMap.get()), 0.0f);
    }
}

// Sensor data whose photo says it is mirrored: a second stack configured on the same RAW data first turns the maps
// that the first one left mirrored back upright, and makes the same maps.
TEST_F(RawDoc, ASecondStackOnMirroredSensorDataMakesTheSameMaps)
{
    for (const int orientation : {2, 5}) {
        SCOPED_TRACE(orientation);
        const auto doc = openOriented(QString("mirrored-sensor-%1.dng").arg(orientation), orientation);
        ASSERT_TRUE(doc);
        IKXRawlixData* data = sensorDataOf(doc.get());
        ASSERT_TRUE(data);
        ASSERT_FALSE(data->isRawProxy());

        KXSharedPtrCpp<PCStackCtrlr> first;
        ASSERT_OK(configureStackOn(doc.get(), first));
        EXPECT_EQ(data->orientation(), orientation);
        ASSERT_TRUE(first->mapRefMips() && first->mapRefMips()->cpuPixels());
        KXSharedPtrCpp<PCStackCtrlr> second;
        ASSERT_OK(configureStackOn(doc.get(), second));
        EXPECT_EQ(data->orientation(), orientation);
        ASSERT_TRUE(second->mapRefMips() && second->mapRefMips()->cpuPixels());
        __KXImage* firstMap = first->mapRefMips()->cpuPixels();
        __KXImage* secondMap = second->mapRefMips()->cpuPixels();
        ASSERT_EQ(secondMap->bounds(), firstMap->bounds());
        EXPECT_EQ(maxDifference(secondMap, firstMap), 0.0f);
    }
}

// Sensor data turned to the photo's orientation, mirrored or not: the chroma pixels are the upright picture, and the
// stack's size, its rectangle at 100 % and its settings' size are that picture's.
TEST_F(RawDoc, SensorDataTurnedToThePhotoIsAsLargeAsTheStackSays)
{
    // A bright mark near the top left of the sensor, away from both diagonals; the rest is dark.
    constexpr _KXRect kMark {16, 8, 32, 16};
    struct Case {
        int orientation;
        _KXPointF markCenter; // where the mark's centre lies in the upright picture
    };
    for (const Case& c : {Case {5, {16, 32}}, Case {6, {144, 32}}, Case {7, {144, 208}}}) {
        SCOPED_TRACE(c.orientation);
        const auto doc = openOriented(QString("turned-%1.dng").arg(c.orientation), c.orientation, [&](int x, int y) {
            const bool marked = x >= kMark.x && x < kMark.x + kMark.width && y >= kMark.y && y < kMark.y + kMark.height;
            return marked ? _KXVec3F {0.9f, 0.9f, 0.9f} : _KXVec3F {0.05f, 0.05f, 0.05f};
        });
        ASSERT_TRUE(doc);
        KXSharedPtrCpp<PCStackCtrlr> stack;
        ASSERT_OK(configureStackOn(doc.get(), stack));

        ASSERT_TRUE(stack->chromaMips() && stack->chromaMips()->cpuPixels());
        __KXImage* chroma = stack->chromaMips()->cpuPixels();
        const _KXSize upright {kHeight, kWidth};
        ASSERT_EQ(chroma->bounds().size(), upright);
        EXPECT_EQ(stack->stackModel()->dimensions(), upright);
        EXPECT_EQ(stack->origImageRectAt100(), (_KXRectF {0, 0, float(kHeight), float(kWidth)}));
        EXPECT_TRUE(stack->settingsSanityCheck(KXMetaDataOrientation(c.orientation), upright));

        std::vector<uint16_t> green(size_t(upright.width) * size_t(upright.height));
        ASSERT_OK(KXImageRead2(chroma, {0, 0, upright.width, upright.height}, 1, 1, green.data()));
        const uint16_t threshold = *std::ranges::max_element(green) / 2;
        double sumX = 0, sumY = 0, count = 0;
        for (int y = 0; y < upright.height; ++y) {
            for (int x = 0; x < upright.width; ++x) {
                if (green[size_t(y) * size_t(upright.width) + size_t(x)] > threshold) {
                    sumX += x + 0.5;
                    sumY += y + 0.5;
                    ++count;
                }
            }
        }
        ASSERT_GT(count, 0);
        EXPECT_NEAR(sumX / count, c.markCenter.x, 1.5);
        EXPECT_NEAR(sumY / count, c.markCenter.y, 1.5);
    }
}

TEST_F(RawDoc, ALargeDocumentGetsAStandInAndASmallOneIsItsOwn)
{
    const KXDocPtr small
        = KXDocCreateWithParams({0, 0, 3264, 2000}, kKXColorSpaceTypeRGB, 16, 3, kKXDensityUnitsPerInch, 72.0, 72.0);
    __KXDoc* proxy = nullptr;
    ASSERT_OK(KXCoreStackDocBuilder::createProxyDoc(small.get(), false, proxy));
    EXPECT_EQ(KXAdoptC(proxy).get(), small.get());
    const KXDocPtr marked
        = KXDocCreateWithParams({0, 0, 9000, 6000}, kKXColorSpaceTypeRGB, 16, 3, kKXDensityUnitsPerInch, 72.0, 72.0);
    KXDocSetScaledProxy(marked.get(), true);
    ASSERT_OK(KXCoreStackDocBuilder::createProxyDoc(marked.get(), false, proxy));
    EXPECT_EQ(KXAdoptC(proxy).get(), marked.get()) << "a stand-in is its own, whatever its size";

    // A RAW photo above the limit: developed pixels at the scale (at most a half), as one layer that knows its RAW
    // data's record and the photo's size.
    SyntheticDNG dng;
    dng.width = 240;
    dng.height = 160;
    ASSERT_TRUE(dng.write(folder.filePath("large.dng")));
    const auto doc = openDoc(folder.filePath("large.dng"));
    ASSERT_TRUE(doc);
    ASSERT_TRUE(KXCoreStackDocBuilder::KXDocIsRaw(doc.get()));
    const int edge = KXCoreStackDocBuilder::longEdgeMax();
    KXCoreStackDocBuilder::setLongEdgeMax(96);
    const int status = KXCoreStackDocBuilder::createProxyDoc(doc.get(), true, proxy);
    KXCoreStackDocBuilder::setLongEdgeMax(edge);
    ASSERT_OK(status);
    const KXDocPtr made = KXAdoptC(proxy);
    ASSERT_NE(made.get(), doc.get());
    EXPECT_TRUE(KXDocGetScaledProxy(made.get()));
    EXPECT_EQ(KXDocGetBounds(made.get()).width, 96); // 240 × 0.4
    EXPECT_EQ(KXDocGetOrigRect100(made.get()), KXDocGetBounds(doc.get()));
    ASSERT_EQ(KXDocGetLayerCount(made.get()), 1);
    __KXLayer* layer = KXDocGetLayerAtIndex(made.get(), 0);
    EXPECT_TRUE(KXLayerGetImage(layer));
    ASSERT_TRUE(KXLayerGetLinearImageInfo(layer));
    EXPECT_TRUE(KXLinearImageInfoGetProxyData(KXLayerGetLinearImageInfo(layer)));

    // Built as layers, the stand-in's layer becomes a RAW stack of its developed pixels and their linear image
    // information, in the layer's rectangle at 100 %.
    KXCoreStackDocBuilder builder;
    builder.setUseGPU(false);
    ASSERT_OK(builder.loadDoc(made.get(), nullptr, 2, true, false, false, nullptr));
    KXSharedPtrCpp<PCStackDocCtrlr> docCtrlr;
    ASSERT_OK(builder.createDocCtrlr(docCtrlr.outRef()));
    ASSERT_EQ(docCtrlr->numLayers(), 1);
    KXCoreStackCtrlr* stack = docCtrlr->layerAtIndex(0)->imageStackCtrlr();
    EXPECT_TRUE(stack->hasPixels());
    EXPECT_TRUE(stack->isRaw());
    EXPECT_EQ(stack->linearImageInfo(), KXLayerGetLinearImageInfo(layer));
    EXPECT_EQ(stack->origImageRectAt100().size(), (_KXSizeF {240, 160}));
}

TEST_F(RawDoc, APhotoThatIsNotRawIsDevelopedAlikeInEveryTile)
{
    // Fine detail everywhere: the develop road's sharpening reads neighbours, where tiles would show.
    const KXImagePtr picture = makeTestPicture({0, 0, 640, 480}, {.depth = 16, .planes = 3});
    CFDataRef data = nullptr;
    ASSERT_OK(KXImageFormatSaveImageToData(picture, kKXImageFormatTIFF, &data));
    const auto bytes = KXSharedPtrC<CFDataRef>::adopt(data);
    const QString photo = folder.filePath("photo.tif");
    writeFile(photo, QByteArray(reinterpret_cast<const char*>(CFDataGetBytePtr(data)), int(CFDataGetLength(data))));
    const auto doc = openDoc(photo);
    ASSERT_TRUE(doc);
    KXSharedPtrCpp<KXCoreStackDocCtrlr> docCtrlr;
    ASSERT_OK(build(doc.get(), nullptr, docCtrlr));
    auto* stack = dynamic_cast<PCStackCtrlr*>(docCtrlr->layerAtIndex(0)->imageStackCtrlr());
    ASSERT_TRUE(stack);
    EXPECT_TRUE(stack->developGroup()) << "every application stack has its develop group";
    EXPECT_TRUE(stack->colorBundle());

    for (const float scale : {1.0f, 0.37f}) {
        KXCoreStackCreateImageParams request("fit");
        request.setScaleFactor(scale);
        KXSharedPtrCpp<KXCoreImage> image;
        ASSERT_OK(docCtrlr->createImage(request, image.outRef()));
        for (const auto mode : {kOnCPU, kOnGPU}) {
            const KXImagePtr whole = renderImage(image, mode);
            ASSERT_TRUE(whole);
            // Tiles of any size and origin give the same pixels, as the canvas's tiles at any pan position must.
            for (const _KXSize tile : {_KXSize {128, 128}, _KXSize {137, 153}}) {
                const KXImagePtr tiled = renderInTiles(image, mode, tile);
                ASSERT_TRUE(tiled);
                // The GPU's linear samplers may land a step of a half float apart where a tile begins; a seam is
                // levels apart.
                const float tolerance = mode == kOnGPU ? 0.5f / 255 : 0;
                EXPECT_TRUE(picturesMatch(tiled.get(), whole.get(), tolerance))
                    << "scale " << scale << (mode == kOnCPU ? " on the CPU, " : " on the GPU, ") << tile.width;
            }
        }
    }
}

TEST_F(RawDoc, TheAnalysesGetASmallImageOfTheUneditedPhoto)
{
    for (const int width : {600, 2100}) {
        SCOPED_TRACE(width);
        const auto stack = KXMakeShared<PCStackCtrlr>();
        const auto params = KXMakeShared<KXCoreStackImageParams>();
        const KXImagePtr picture = makeTestPicture({0, 0, width, width * 2 / 3});
        params->setBaseImage(picture.get());
        params->setEdit(true);
        ASSERT_OK(stack->loadImage(params.get()));
        ASSERT_OK(stack->configure());
        __KXImage* made = nullptr;
        ASSERT_OK(stack->createGammaCorrectedAutoMip(made));
        const KXImagePtr mip = KXAdoptC(made);
        ASSERT_TRUE(mip);
        // At most a quarter of a megapixel's worth: the short side comes down to 256 pixels, the aspect stays.
        EXPECT_EQ(KXImageGetHeight(mip), 256);
        EXPECT_NEAR(double(KXImageGetWidth(mip)) / KXImageGetHeight(mip), 1.5, 0.01);
    }
}

TEST_F(RawDoc, TurningHotPixelRemovalOffDevelopsTheSensorDataAgainAndShowsTheHotPixel)
{
    SyntheticDNG dng;
    dng.width = 96;
    dng.height = 64;
    // A flat grey field with one red site that is far brighter than its neighbours.
    constexpr int kHotX = 48, kHotY = 32;
    dng.scene = [](int x, int y) {
        return x == kHotX && y == kHotY ? _KXVec3F {0.95f, 0.95f, 0.95f} : _KXVec3F {0.18f, 0.18f, 0.18f};
    };
    const QString photo = folder.filePath("hot.dng");
    ASSERT_TRUE(dng.write(photo));
    const auto doc = openDoc(photo);
    ASSERT_TRUE(doc);
    KXSharedPtrCpp<KXCoreStackDocCtrlr> docCtrlr;
    ASSERT_OK(build(doc.get(), nullptr, docCtrlr));
    auto* stack = dynamic_cast<PCStackCtrlr*>(docCtrlr->layerAtIndex(0)->imageStackCtrlr());
    ASSERT_TRUE(stack);
    EXPECT_TRUE(stack->supportsHotPixel()) << "a photo opened with its sensor data";
    auto* colorTone = dynamic_cast<KXCoreStackBundleColorTone*>(stack->colorBundle());
    ASSERT_TRUE(colorTone);
    KXCoreFilterRAWDecodeStage2* develop = colorTone->rawFilter();
    ASSERT_TRUE(develop);
    ASSERT_TRUE(develop->removeHotPiels()) << "hot pixels are removed by default";
    const KXImagePtr removed = renderSRGB(docCtrlr.get(), 1.0f);
    ASSERT_TRUE(removed);

    develop->setRemoveHotPixels(false);
    KXCoreStackConfig config;
    ASSERT_OK(stack->hotPixelsChanged(config));
    const KXImagePtr kept = renderSRGB(docCtrlr.get(), 1.0f);
    ASSERT_TRUE(kept);
    ASSERT_EQ(kept->bounds(), removed->bounds());
    // The hot site shows now, and the picture changes only around it.
    constexpr int kWindow = 9;
    const _KXRect around {kHotX - kWindow / 2, kHotY - kWindow / 2, kWindow, kWindow};
    KXImagePtr keptThere, removedThere;
    ASSERT_OK(KXImageCreateSubImageFromImage(kept.get(), around, keptThere.out()));
    ASSERT_OK(KXImageCreateSubImageFromImage(removed.get(), around, removedThere.out()));
    EXPECT_GT(maxDifference(keptThere.get(), removedThere.get()) * 255.0f, 20.0f);
    EXPECT_TRUE(picturesMatch(kept.get(), removed.get(), 1.0f / 255.0f,
                              float(kWindow * kWindow) / float(dng.width * dng.height)));

    // Turned on again, the hot site is gone as before.
    develop->setRemoveHotPixels(true);
    KXCoreStackConfig again;
    ASSERT_OK(stack->hotPixelsChanged(again));
    const KXImagePtr removedAgain = renderSRGB(docCtrlr.get(), 1.0f);
    ASSERT_TRUE(removedAgain);
    EXPECT_TRUE(picturesMatch(removedAgain.get(), removed.get(), 1.0f / 255.0f));
}

// The chroma pixels of turned sensor data developed again, as a change of hot-pixel removal does: the RAW data's maps,
// turned back upright and then to the photo again, are the maps they were, and the sizes still agree.
TEST_F(RawDoc, TurnedSensorDataDevelopedAgainKeepsItsMaps)
{
    for (const int orientation : {4, 5, 6, 7}) {
        SCOPED_TRACE(orientation);
        const auto doc = openOriented(QString("again-%1.dng").arg(orientation), orientation);
        ASSERT_TRUE(doc);
        IKXRawlixData* data = sensorDataOf(doc.get());
        ASSERT_TRUE(data);
        KXSharedPtrCpp<PCStackCtrlr> stack;
        ASSERT_OK(configureStackOn(doc.get(), stack));
        ASSERT_TRUE(data->rawProxy() && data->rawProxy()->maps());
        // Turning makes new maps; these stay as they are.
        const std::shared_ptr<const KXRawMaps> maps = data->rawProxy()->maps();
        const KXRawPlane16& before = maps->proxy();
        const _KXSize size {data->width(), data->height()};

        ASSERT_OK(stack->rebuildChroma());
        EXPECT_EQ(data->orientation(), orientation);
        EXPECT_EQ((_KXSize {data->width(), data->height()}), size);
        ASSERT_TRUE(stack->chromaMips() && stack->chromaMips()->cpuPixels());
        EXPECT_EQ(stack->chromaMips()->cpuPixels()->bounds().size(), stack->stackModel()->dimensions());
        const KXRawPlane16& after = data->rawProxy()->maps()->proxy();
        ASSERT_EQ(after.area(), before.area());
        EXPECT_TRUE(std::equal(before.data(), before.data() + before.size(), after.data()));
    }
}
