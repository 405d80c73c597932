/*
 * Checks how a stack controller turns a source, either a plain image or a synthetic raw file, into
 * base pixels and maps. The source goes in through image params, then loadImage and configure2 run
 * in that order, and the tests read the resulting geometry, flags and mips. Raw cases write a
 * SyntheticDNG into the fixture's folder and open it with its sensor data. The last test skips
 * configuration and calls createRawImage on a mosaic built by hand.
 */
#include "Common/KXCoreEdit/Stack/KXCoreStackImageParams.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackMips.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackModel.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Common/KXCoreImage/GPU/KXCoreRotateParams.h"
#include "Common/Utilities/KXQtTemporaryDir.h"
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Document/KXDoc.h"
#include "Platform/Document/KXImageFormat.h"
#include "Platform/Foundation/CFURL.h"
#include "Platform/Rawlix/IKXRawlixData.h"
#include "Tests/Common/KXCoreEdit/Controllers/SensorDocSupport.h"
#include "Tests/Common/KXCoreEdit/Controllers/StackCtrlrTestKind.h"
#include "Tests/Support/RenderTest.h"
#include "Tests/Support/SyntheticDNG.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

class SourceConfig : public RenderTest {
protected:
    /// The document of a file that the test wrote.
    KXSharedPtrC<__KXDoc> openDoc(const QString& path) { return openDocWithSensorData(path); }

    // Removed with its files when the fixture is destroyed, and since each test gets its own
    // fixture, each starts with an empty folder.
    QTemporaryDir folder;
};

} // namespace

TEST_F(SourceConfig, AnImageBecomesBasePixelsAndMaps)
{
    for (const int depth : {8, 16}) {
        SCOPED_TRACE(depth);
        auto ctrlr = KXMakeShared<StackCtrlrTestKind>();
        const KXImagePtr picture = makeTestPicture({0, 0, 96, 64}, {.depth = depth});
        auto params = KXMakeShared<KXCoreStackImageParams>();
        params->setBaseImage(picture);
        params->setEdit(true);
        ASSERT_EQ(ctrlr->loadImage(params), kKXNoError);
        ASSERT_EQ(ctrlr->configure2(nullptr), kKXNoError);
        EXPECT_TRUE(ctrlr->hasPixels());
        EXPECT_TRUE(ctrlr->rawEngineEnabled());
        EXPECT_EQ(ctrlr->origImageRectAt100(), (_KXRectF {0, 0, 96, 64}));
        EXPECT_EQ(ctrlr->settingsDimension(), (_KXSize {96, 64}));
        // The chroma is 16 bits deep for the 8-bit picture too, so the depth of the source doesn't
        // carry over.
        EXPECT_EQ(KXImageGetDepth(ctrlr->chromaMips()->cpuPixels()), 16);
        EXPECT_NE(ctrlr->rawData(), nullptr);
        EXPECT_EQ(ctrlr->processVersion(), 2);

        // Configured again, it keeps its pixels and reads nothing.
        KXCoreStackCreateImageParams request("fit");
        // The scale factor applies to the extent: 96 by 64 at 0.5 gives the 48 by 32 expected
        // below.
        request.setScaleFactor(0.5f);
        KXSharedPtrCpp<KXCoreImage> image;
        ASSERT_EQ(ctrlr->createImage(request, image.outRef()), kKXNoError);
        EXPECT_EQ(image->extent(), (_KXRectF {0, 0, 48, 32}));
        EXPECT_NE(renderImage(image, kOnCPU), nullptr);
    }
    // With no source loaded, null params are a bad parameter, and configuring fails with the
    // generic error.
    auto empty = KXMakeShared<StackCtrlrTestKind>();
    EXPECT_EQ(empty->loadImage(nullptr), kKXErrBadParam);
    EXPECT_EQ(empty->configure2(nullptr), kKXErrGeneric);
}

TEST_F(SourceConfig, ARawFileTurnedAQuarterSwapsItsSides)
{
    for (const int orientation : {1, 6, 8}) {
        SCOPED_TRACE(orientation);
        SyntheticDNG dng;
        dng.orientation = orientation;
        const QString path = folder.filePath(QString("turned%1.dng").arg(orientation));
        ASSERT_TRUE(dng.write(path));
        const auto doc = openDoc(path);
        ASSERT_NE(doc, nullptr);
        auto ctrlr = KXMakeShared<StackCtrlrTestKind>();
        auto params = KXMakeShared<KXCoreStackImageParams>();
        params->setDoc(doc);
        params->setEdit(true);
        ASSERT_EQ(ctrlr->loadImage(params), kKXNoError);
        ASSERT_EQ(ctrlr->configure2(nullptr), kKXNoError);
        EXPECT_TRUE(ctrlr->isRaw());
        EXPECT_TRUE(ctrlr->supportsHotPixel());
        EXPECT_TRUE(ctrlr->photosettingRawData());
        EXPECT_EQ(ctrlr->originalOrientation(), orientation);
        // In the EXIF numbering 1 is upright, 6 and 8 are quarter turns, and the values from 5 up
        // swap width and height. For 6 the expected rectangle is therefore dng.height wide and
        // dng.width high.
        const bool quarter = orientation >= 5;
        const _KXRectF expected {0, 0, float(quarter ? dng.height : dng.width),
                                 float(quarter ? dng.width : dng.height)};
        EXPECT_EQ(ctrlr->origImageRectAt100(), expected);
        EXPECT_EQ(ctrlr->chromaMips()->boundsF().width, expected.width);
        EXPECT_EQ(ctrlr->doc(), nullptr) << "the source is dropped once configured";
        EXPECT_TRUE(ctrlr->settingsSanityCheck(KXMetaDataOrientation(orientation),
                                               {int(expected.width), int(expected.height)}));
        // A half turn is not among the orientations of the loop, so on each pass both the
        // orientation and the 1 by 1 size disagree with the file.
        EXPECT_FALSE(ctrlr->settingsSanityCheck(kKXMetaDataOrientationRotate180, {1, 1}));
    }
}

TEST_F(SourceConfig, ARawFileDevelopsItsChromaAgainAndTurnsItsFirstStageTogether)
{
    SyntheticDNG dng;
    const QString path = folder.filePath("photo.dng");
    ASSERT_TRUE(dng.write(path));
    const auto doc = openDoc(path);
    ASSERT_NE(doc, nullptr);
    auto ctrlr = KXMakeShared<StackCtrlrTestKind>();
    auto params = KXMakeShared<KXCoreStackImageParams>();
    params->setDoc(doc);
    params->setEdit(true);
    ASSERT_EQ(ctrlr->loadImage(params), kKXNoError);
    ASSERT_EQ(ctrlr->configure2(nullptr), kKXNoError);
    KXImagePtr before;
    // Copied, because after the rebuild the controller's own pixels could turn out to be the very
    // picture they are compared with.
    ASSERT_EQ(KXImageCreateCopy(ctrlr->chromaMips()->cpuPixels(), before.out()), kKXNoError);

    ASSERT_EQ(ctrlr->rebuildChroma(), kKXNoError);
    ASSERT_NE(ctrlr->chromaMips()->cpuPixels(), nullptr);
    EXPECT_TRUE(picturesMatch(ctrlr->chromaMips()->cpuPixels(), before.get(), 1.0f / 65535))
        << "the same RAW data with the same hot-pixel choice develops the same chroma";

    KXCoreRotateParams quarter;
    // fillRotateParams has to come first: it fills in the quarter turn that orientStage1 then
    // applies to the controller already configured.
    ASSERT_EQ(ctrlr->fillRotateParams(kKXMetaDataOrientationRotate90CW, quarter), kKXNoError);
    ASSERT_EQ(ctrlr->orientStage1(quarter), kKXNoError);
    const _KXRectF turned {0, 0, float(dng.height), float(dng.width)};
    EXPECT_EQ(ctrlr->origImageRectAt100(), turned);
    EXPECT_EQ(ctrlr->chromaMips()->boundsF().width, turned.width);
    // The maps are half as wide as the chroma, so their expected width is half the turned width.
    EXPECT_EQ(ctrlr->mapRefMips()->boundsF().width, turned.width / 2) << "the maps turn with the chroma";
    EXPECT_FLOAT_EQ(ctrlr->relative100Scale(), 1.0f);

    auto plain = KXMakeShared<StackCtrlrTestKind>();
    EXPECT_EQ(plain->rebuildChroma(), kKXErrBadParam) << "the builder has no RAW data to develop";
}

TEST_F(SourceConfig, TheUndevelopedSensorSamplesBecomeAGreyImageWithTheirPadding)
{
    // A mosaic whose every site holds its own value.
    const KXImagePtr mosaic = KXImageMake({0, 0, 8, 6}, 16, 1);
    // Values run from 0 to 5070 and none repeats, as a full row adds at most 70 and the next row
    // starts 1000 higher. Site (3, 2) holds 2030.
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            mosaic->pixel<uint16_t>(x, y)[0] = uint16_t(1000 * y + 10 * x);
    const auto data = KXMakeShared<IKXRawlixData>();
    data->setRawSource(KXMakeShared<KXRawSource>(mosaic, true).get());
    data->setSize(8, 6);

    const auto stack = KXMakeShared<StackCtrlrTestKind>();
    KXCoreImage* made = nullptr;
    // The padding of 2 makes 8 by 6 into 10 by 8.
    ASSERT_EQ(stack->createRawImage(data.get(), made, 2), kKXNoError);
    const KXSharedPtrCpp<KXCoreImage> image = KXAdopt(made);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->extent(), (_KXRectF {0, 0, 10, 8}));
    const KXImagePtr pixels = renderImage(image, kOnCPU);
    ASSERT_TRUE(pixels);
    // The tolerance of 1e-4 is about 6.6 steps of 16 bits, less than the 10 between neighbouring
    // sites, so samples shifted by even one column would fail here.
    EXPECT_NEAR(KXImageGetPixel(pixels.get(), 3, 2).x, (2000 + 30) / 65535.0f, 1e-4f);
}
