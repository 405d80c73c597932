#include "Common/KXCoreEdit/Stack/KXCoreStackRawPackage.h"
#include "Common/KXCoreImage/Engine/KXCorePixelPair.h"
#include "Common/KXCoreImage/GPU/KXCoreRotateParams.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Document/KXDoc.h"
#include "Platform/Rawlix/IKXRawlixData.h"
#include "Platform/Rawlix/KXDocRawData.h"
#include "Platform/Rawlix/KXRawlix.h"
#include "Tests/Support/TestPictures.h"

#include <gtest/gtest.h>

namespace {

/// A package of an ordinary photo: its base pixels, maps at half their size and RAW data with measured maps.
struct RawFixture : ::testing::Test {
    void SetUp() override
    {
        KXImagePtr photo = makeTestPicture({0, 0, 120, 80}, {.depth = 16, .planes = 3});
        KXSharedPtrCpp<IKXRawlixData> data;
        ASSERT_EQ(KXRawlixDecodeForGPUFromKXImage(photo.get(), nullptr, 2, 1, nullptr, data.out()), kKXNoError);
        ASSERT_EQ(data->finishSetup(), kKXNoError);
        ASSERT_TRUE(data->isReady());
        rawlix = data;
        package.setRawData(KXDocRawDataCreate(data).get());
        package.setChromaPixels(photo.get(), nullptr);
        package.setMapPixels(makeTestPicture({0, 0, 60, 40}, {.depth = 16, .planes = 1}).get(), nullptr);
        package.setEdgeMapPixels(makeTestPicture({0, 0, 60, 40}, {.depth = 16, .planes = 1, .variant = 1}).get(),
                                 nullptr);
        package.setOrigRect100({0, 0, 120, 80});
    }

    KXCoreStackRawPackage package;
    KXSharedPtrCpp<IKXRawlixData> rawlix;
};

KXImagePtr copyOf(const __KXImage* image)
{
    KXImagePtr copy;
    EXPECT_EQ(KXImageCreateCopy(image, copy.out()), kKXNoError);
    return copy;
}

KXCoreRotateParams quarterTurn(_KXRectF rect, KXCoreRotateDirection direction = kKXCoreRotate90CW)
{
    KXCoreRotateParams params;
    params.initialize(direction, rect);
    return params;
}

} // namespace

TEST(StackRawPackage, StartsEmptyAndScalesEdgeSamples)
{
    KXCoreStackRawPackage package;
    EXPECT_FALSE(package.chromaPixels() || package.mapPixels() || package.edgeMapPixels() || package.hrMapPixels());
    EXPECT_FALSE(package.rawData() || package.doc() || package.cfaImageInfo() || package.linearImageInfo());
    EXPECT_TRUE(KXRectFEmpty(package.origRect100()));
    EXPECT_EQ(KXCoreStackRawPackage::edgeSample(1.0f), 65535);
    EXPECT_EQ(KXCoreStackRawPackage::edgeSample(0.5f), 32768);
    KXCoreStackRawPackage target;
    EXPECT_EQ(package.createCopyScaled(0.5f, target), kKXErrBadData);
}

TEST_F(RawFixture, ACopySharesOrCopiesThePixels)
{
    KXCoreStackRawPackage shallow;
    ASSERT_EQ(package.createCopy(false, shallow), kKXNoError);
    EXPECT_EQ(shallow.mapPixels(), package.mapPixels());
    EXPECT_EQ(shallow.chromaPixels(), package.chromaPixels());
    EXPECT_NE(shallow.rawData(), package.rawData());
    EXPECT_EQ(KXDocGetBounds(shallow.doc()).width, 120);

    KXCoreStackRawPackage deep;
    ASSERT_EQ(package.createCopy(true, deep), kKXNoError);
    EXPECT_NE(deep.mapPixels(), package.mapPixels());
    EXPECT_TRUE(picturesMatch(deep.mapPixels()->cpuPixels(), package.mapPixels()->cpuPixels()));

    const KXCoreStackRawPackage copied(package);
    EXPECT_EQ(copied.edgeMapPixels(), package.edgeMapPixels());
    EXPECT_TRUE(KXRectFEmpty(copied.origRect100()));
}

TEST_F(RawFixture, MovesOnlyTheMapsItHas)
{
    package.adjustMapOrigins({3, 4});
    EXPECT_EQ(package.mapPixels()->bounds().x, 3);
    EXPECT_EQ(package.edgeMapPixels()->bounds().y, 4);
    EXPECT_EQ(package.chromaPixels()->bounds().x, 0);
}

TEST_F(RawFixture, AScaledCopyRebuildsTheMapsAtHalfItsSize)
{
    KXCoreStackRawPackage scaled;
    ASSERT_EQ(package.createCopyScaled(0.5f, scaled), kKXNoError);
    ASSERT_TRUE(scaled.chromaPixels() && scaled.mapPixels() && scaled.edgeMapPixels());
    EXPECT_EQ(scaled.chromaPixels()->bounds().width, 60);
    EXPECT_EQ(scaled.chromaPixels()->bounds().height, 40);
    EXPECT_EQ(scaled.mapPixels()->bounds().width, 30);
    EXPECT_EQ(scaled.mapPixels()->bounds().height, 20);
    EXPECT_TRUE(scaled.rawData() && scaled.doc());
    EXPECT_TRUE(KXRectFEmpty(scaled.origRect100()));
    // The source keeps its own maps.
    EXPECT_EQ(package.mapPixels()->bounds().width, 60);
}

// What a package lacks that its steps would reach through: a package without RAW data still turns its pixels and
// its rectangle, with no maps of the RAW data to turn, but has no RAW data to copy.
TEST(StackRawPackage, PassesOverWhatItLacks)
{
    KXCoreStackRawPackage package;
    package.setChromaPixels(makeTestPicture({0, 0, 12, 8}, {.depth = 16, .planes = 3}).get(), nullptr);
    package.setOrigRect100({0, 0, 12, 8});
    EXPECT_EQ(package.orient(quarterTurn({0, 0, 12, 8}), 1, false, 1), kKXNoError) << "orient without RAW data";
    EXPECT_EQ(package.chromaPixels()->bounds().width, 8);
    EXPECT_EQ(package.origRect100().width, 8);
    EXPECT_EQ(package.origRect100().height, 12);
    // A copy needs the RAW data's handle to copy: without one it is refused and the target is left empty.
    KXCoreStackRawPackage copy;
    EXPECT_EQ(package.createCopy(true, copy), kKXErrBadParam) << "createCopy without RAW data";
    EXPECT_FALSE(copy.rawData() || copy.chromaPixels() || copy.doc());
}

// The rebuilt map is written from the builder's 16-bit rows as samples of the chroma's depth, so only a 16-bit
// chroma can be scaled: another depth would read the rows as other samples (or past them) and is refused.
TEST_F(RawFixture, AScaledCopyRefusesAChromaOfAnotherDepth)
{
    for (const int depth : {8, 32}) {
        SCOPED_TRACE(depth);
        package.setChromaPixels(makeTestPicture({0, 0, 120, 80}, {.depth = depth, .planes = 3}).get(), nullptr);
        KXCoreStackRawPackage scaled;
        EXPECT_EQ(package.createCopyScaled(0.5f, scaled), kKXErrBadData);
        EXPECT_FALSE(scaled.mapPixels());
    }
}

TEST_F(RawFixture, FourQuarterTurnsBringEverythingBack)
{
    KXImagePtr chroma = copyOf(package.chromaPixels()->cpuPixels());
    KXImagePtr map = copyOf(package.mapPixels()->cpuPixels());
    KXImagePtr edges = copyOf(package.edgeMapPixels()->cpuPixels());
    const int mapWidth = rawlix->rawProxy()->mapWidth();
    const int mapHeight = rawlix->rawProxy()->mapHeight();
    _KXRectF rect = package.origRect100();
    for (int turn = 0; turn < 4; ++turn) {
        ASSERT_EQ(package.orient(quarterTurn(rect), 1.0f, false, 1), kKXNoError);
        rect = package.origRect100();
        EXPECT_EQ(rawlix->width(), package.chromaPixels()->bounds().width);
        // The RAW data's maps turn with the pixels.
        EXPECT_EQ(rawlix->rawProxy()->mapWidth(), turn % 2 == 0 ? mapHeight : mapWidth);
    }
    EXPECT_EQ(rect.width, 120);
    EXPECT_TRUE(picturesMatch(package.chromaPixels()->cpuPixels(), chroma.get()));
    EXPECT_TRUE(picturesMatch(package.mapPixels()->cpuPixels(), map.get()));
    EXPECT_TRUE(picturesMatch(package.edgeMapPixels()->cpuPixels(), edges.get()));
    EXPECT_EQ(rawlix->rawProxy()->mapWidth(), mapWidth);
}

// The RAW data's maps take the turn that the pixels take, whichever way they turn: a counter-clockwise quarter turn
// and a clockwise one bring the maps back as they were.
TEST_F(RawFixture, TheMapsTurnTheWayThePixelsTurn)
{
    const auto mapSamples = [&] {
        const KXRawPlane16& map = rawlix->rawProxy()->maps()->proxy();
        std::vector<uint16_t> samples;
        for (int y = map.area().y; y < map.area().bottom(); ++y)
            samples.insert(samples.end(), map.at(map.area().x, y), map.at(map.area().x, y) + map.width());
        return samples;
    };
    const std::vector<uint16_t> before = mapSamples();
    ASSERT_EQ(package.orient(quarterTurn(package.origRect100(), kKXCoreRotate90CCW), 1.0f, false, 1), kKXNoError);
    EXPECT_NE(mapSamples(), before);
    ASSERT_EQ(package.orient(quarterTurn(package.origRect100()), 1.0f, false, 1), kKXNoError);
    EXPECT_EQ(mapSamples(), before);
    EXPECT_EQ(package.origRect100().width, 120);
}
