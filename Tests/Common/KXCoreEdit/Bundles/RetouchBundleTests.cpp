#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleRetouch.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleRetouchFill.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackCopyParams.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackCachedItem.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackItem.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Engine/KXCorePixelPair.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterRadialGradientStroke.h"
#include "Common/KXCoreImage/GPU/KXCoreRotateParams.h"
#include "Common/KXServices/ImageCache/KXPhotoSettingsCacheMgr.h"
#include "Common/Utilities/KXQtStringUtils.h"
#include "Tests/Common/KXCoreEdit/Bundles/BundleTestSupport.h"
#include "Tests/Support/RenderTest.h"
#include "Tests/Support/TestPictures.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>

namespace {

class RetouchCtrlr : public TestStackCtrlr {
public:
    QString modelID() override { return QStringLiteral("photo-7"); }
    _KXRectF filteredImageRectAt100() override { return {0, 0, 64, 48}; }
};

// The repairs render their masks through the pixel creator, which must be running.
class EraseRetouch : public RenderTest {
protected:
    static void SetUpTestSuite()
    {
        static QTemporaryDir folder;
        static const int opened = openPhotoSettingsCacheBelow(folder.filePath("cache"));
        ASSERT_EQ(opened, kKXNoError);
    }

    KXSharedPtrCpp<KXCoreStackBundleRetouchErase> place()
    {
        auto erase
            = KXDynamicCast<KXCoreStackBundleRetouchErase>(makeBundle("bundle_retouch_erase", {"KXCoreFilterInpaint"}));
        EXPECT_TRUE(erase);
        auto stroke = KXMakeShared<KXCoreFilterRadialGradientStroke>();
        stroke->setStrokeMode(kKXCorePaintModePaint);
        for (float x = 20; x < 40; x += 4)
            stroke->addToStroke({.center = {x, 24}, .innerRadius = 3, .outerRadius = 5});
        erase->setStrokeFilter(stroke);
        // The smooth fill runs on the CPU alone.
        erase->stackItemErase()->setParamInt(CFSTR("kInpaintFilterType"), 0);
        group->insertNodeAtIndex(erase, -1);
        return erase;
    }

    /// A retouch bundle of the kind and filters given, with one dab of a stroke at (30, 24), placed in the group.
    KXSharedPtrCpp<KXCoreStackBundleRetouch> strokedRetouch(const char* classID, const QList<QString>& filters)
    {
        auto bundle = KXDynamicCast<KXCoreStackBundleRetouch>(makeBundle(classID, filters));
        EXPECT_TRUE(bundle) << classID;
        auto stroke = KXMakeShared<KXCoreFilterRadialGradientStroke>();
        stroke->setStrokeMode(kKXCorePaintModePaint);
        stroke->addToStroke({.center = {30, 24}, .innerRadius = 3, .outerRadius = 5});
        bundle->setStrokeFilter(stroke);
        group->insertNodeAtIndex(bundle, -1);
        return bundle;
    }

    KXCoreStackRetouchApplyParams record(KXCorePixelPair* pixels)
    {
        KXCoreStackRetouchApplyParams params;
        params.setPixels(pixels);
        params.setPhotoID(ctrlr.modelID());
        params.setApply(true);
        params.setScaleFactor(1);
        params.setCache(true);
        return params;
    }

    RetouchCtrlr ctrlr;
    TestModel model {&ctrlr};
    KXSharedPtrCpp<TestGroup> group = [this] {
        auto made = KXMakeShared<TestGroup>("group_retouch");
        model.insertNodeAtIndex(made, -1);
        return made;
    }();
};

} // namespace

TEST_F(EraseRetouch, AppliesOnceKeepsBothTilesAndReplaysFromTheCache)
{
    auto erase = place();
    const KXImagePtr picture = makeTestPicture({0, 0, 64, 48}, {.depth = 8, .planes = 4});
    KXImagePtr original;
    ASSERT_EQ(KXImageCreateCopy(picture.get(), original.out()), kKXNoError);
    auto pixels = KXMakeShared<KXCorePixelPair>(picture.get(), nullptr);
    EXPECT_TRUE(erase->needsToBuildPixels());
    KXCoreStackRetouchApplyParams params = record(pixels);
    ASSERT_TRUE(erase->canApply(params));
    ASSERT_EQ(erase->apply(params), kKXNoError);
    ASSERT_TRUE(erase->beforeTile() && erase->afterTile());
    EXPECT_FALSE(erase->needsToBuildPixels());
    const _KXRect area = KXImageGetBounds(erase->afterTile());
    EXPECT_EQ(KXImageGetBounds(erase->beforeTile()), area);
    EXPECT_TRUE(area.width > 0 && area.x >= 10 && area.x + area.width <= 50) << area.x << " " << area.width;
    EXPECT_TRUE(erase->cachedItemExists(ctrlr.modelID()));
    // The pixels outside the area are untouched, and the before tile is what was there.
    KXImagePtr under;
    ASSERT_EQ(KXImageCreateSubImageFromImage(original.get(), area, under.out()), kKXNoError);
    EXPECT_EQ(maxDifference(erase->beforeTile(), under.get()), 0);
    EXPECT_GT(maxDifference(erase->afterTile(), under.get()), 0);

    // An archive read again has no tiles; the replay loads the after tile from the cache without repairing.
    CFMutableDictionaryPtr info;
    ASSERT_EQ(erase->createInfo(nullptr, info), kKXNoError);
    ASSERT_TRUE(info->get<CFDictionaryRef>(CFSTR("stroke")));
    KXCoreStackNode* node = nullptr;
    ASSERT_EQ(KXCoreStackNode::createNodeWithInfo(kKXCoreStackNodeTypeBundle, nullptr, info, node), kKXNoError);
    const auto loaded = KXDynamicCast<KXCoreStackBundleRetouchErase>(KXAdopt(node));
    ASSERT_TRUE(loaded && loaded->strokeFilter());
    group->insertNodeAtIndex(loaded, -1);
    EXPECT_FALSE(loaded->retouchTileForReplay(false, pixels, true));
    auto fresh = KXMakeShared<KXCorePixelPair>(original.get(), nullptr);
    __KXImage* const replayed = loaded->retouchTileForReplay(true, fresh, true);
    ASSERT_TRUE(replayed);
    EXPECT_EQ(KXImageGetBounds(replayed), area);
    EXPECT_EQ(maxDifference(replayed, erase->afterTile()), 0);
}

TEST_F(EraseRetouch, AQuarterTurnTurnsBothTiles)
{
    auto erase = place();
    const KXImagePtr picture = makeTestPicture({0, 0, 64, 48}, {.depth = 8, .planes = 4});
    auto pixels = KXMakeShared<KXCorePixelPair>(picture.get(), nullptr);
    KXCoreStackRetouchApplyParams params = record(pixels);
    params.setCache(false);
    ASSERT_EQ(erase->apply(params), kKXNoError);
    const _KXRect before = KXImageGetBounds(erase->afterTile());
    KXCoreRotateParams turn;
    turn.initialize(kKXCoreRotate90CW, {0, 0, 64, 48});
    ASSERT_EQ(erase->rotate(turn), kKXNoError);
    const _KXRect after = KXImageGetBounds(erase->afterTile());
    EXPECT_EQ(after.width, before.height);
    EXPECT_EQ(after.height, before.width);
    EXPECT_EQ(KXImageGetBounds(erase->beforeTile()), after);

    // A cached item that holds nothing for the photo stops nothing: both tiles turn themselves, so they stay in step.
    erase->makeCachedItem();
    KXCoreRotateParams back;
    back.initialize(kKXCoreRotate90CCW, {0, 0, 48, 64});
    back.rotateCachedItems = true;
    ASSERT_EQ(erase->rotate(back), kKXNoError);
    EXPECT_EQ(KXImageGetBounds(erase->afterTile()), before);
    EXPECT_EQ(KXImageGetBounds(erase->beforeTile()), before);
}

// A fill's after tile turns with the canvas to where the turned new rectangle begins, also where that rectangle ends
// between two pixels: read back from its cached pixels, so that a tile read from the cache later lies where the one in
// memory does, or, where the cached item holds none, turned from the stored tile (left as it was, it would lie across
// the turned bounds in the shape of the old ones).
TEST_F(EraseRetouch, AFillsAfterTileTurnsToTheTurnedCanvas)
{
    enum Case { kCached, kCachedOnly, kNotCached };
    for (const Case which : {kCached, kCachedOnly, kNotCached}) {
        const bool cachedPixels = which != kNotCached;
        SCOPED_TRACE(which == kCached       ? "cached pixels"
                     : which == kCachedOnly ? "cached pixels and no after tile in memory"
                                            : "a cached item without pixels");
        auto fill
            = KXDynamicCast<KXCoreStackBundleRetouchFill>(makeBundle("bundle_retouch_fill", {"KXCoreFilterInpaint"}));
        ASSERT_TRUE(fill);
        group->insertNodeAtIndex(fill, -1);
        fill->setOldBounds({0, 0, 64, 48});
        fill->setNewBounds({8, 4.5f, 40, 30});
        const KXImagePtr picture = makeTestPicture({0, 0, 64, 48}, {.depth = 8, .planes = 4});
        auto pixels = KXMakeShared<KXCorePixelPair>(picture.get(), nullptr);
        KXCoreStackRetouchApplyParams params;
        params.setPixels(pixels.get());
        params.setScaleFactor(1);
        ASSERT_EQ(fill->apply(params), kKXNoError);
        KXCoreStackCachedItem* const cached = fill->makeCachedItem();
        ASSERT_TRUE(cached);
        if (cachedPixels)
            ASSERT_EQ(cached->save({.photoID = ctrlr.modelID()}, fill->afterTile(), 1.0f, true), kKXNoError);
        const _KXRect before = KXImageGetBounds(fill->afterTile());
        if (which == kCachedOnly)
            fill->setAfterTile(nullptr);

        KXCoreRotateParams turn;
        turn.initialize(kKXCoreRotate90CW, {0, 0, 64, 48});
        turn.rotateCachedItems = true;
        ASSERT_EQ(fill->rotate(turn), kKXNoError);
        const _KXRectF turned = fill->newBounds();
        ASSERT_TRUE(fill->afterTile());
        const _KXRect tile = KXImageGetBounds(fill->afterTile());
        EXPECT_EQ(tile.x, int(std::floor(turned.x)));
        EXPECT_EQ(tile.y, int(std::floor(turned.y)));
        EXPECT_EQ(tile.width, before.height);
        EXPECT_EQ(tile.height, before.width);
        if (cachedPixels) {
            // The origin that the item archives, and gives the pixels of a later read.
            EXPECT_EQ(cached->cachePixelsOrigin().x, tile.x);
            EXPECT_EQ(cached->cachePixelsOrigin().y, tile.y);
        }
        ASSERT_EQ(group->removeNode(fill.get()), kKXNoError);
    }
}

TEST_F(EraseRetouch, BlemishAndCloneRepairTheAreaAndKeepTheirFullSizeDistances)
{
    const KXImagePtr picture = makeTestPicture({0, 0, 64, 48}, {.depth = 8, .planes = 4});
    auto blemish = strokedRetouch("bundle_retouch_blemish", {"KXCoreFilterBlemish"});
    blemish->stackItemAtIndex(0)->setParamInt(CFSTR("kBlemishFilterTextureSize"), 6);
    auto pixels = KXMakeShared<KXCorePixelPair>(picture.get(), nullptr);
    KXCoreStackRetouchApplyParams params = record(pixels);
    params.setCache(false);
    ASSERT_TRUE(blemish->canApply(params));
    ASSERT_EQ(blemish->apply(params), kKXNoError);
    ASSERT_TRUE(blemish->beforeTile() && blemish->afterTile());
    EXPECT_GT(maxDifference(blemish->beforeTile(), blemish->afterTile()), 0);

    // A blemish bundle made from its definition, whose filter gets no starting values, repairs with the filter's
    // declared texture size and opacity: with neither parameter written the brush would repair nothing.
    auto fresh = strokedRetouch("bundle_retouch_blemish", {"KXCoreFilterBlemish"});
    KXCoreStackRetouchApplyParams freshParams = record(pixels);
    freshParams.setCache(false);
    ASSERT_EQ(fresh->apply(freshParams), kKXNoError);
    ASSERT_TRUE(fresh->beforeTile() && fresh->afterTile());
    EXPECT_GT(maxDifference(fresh->beforeTile(), fresh->afterTile()), 0);

    // A preview at half size renders with half the distance and keeps the stored one.
    KXCoreStackCreateImageParams preview("preview");
    preview.setScaleFactor(0.5f);
    KXSharedPtrCpp<KXCoreImage> out;
    ASSERT_EQ(blemish->createFiltersImage(preview, makeGreyImage().get(), out.outRef()), kKXNoError);
    EXPECT_EQ(blemish->stackItemAtIndex(0)->paramInt(CFSTR("kBlemishFilterTextureSize")), 6);

    auto clone
        = KXDynamicCast<KXCoreStackBundleRetouchClone>(strokedRetouch("bundle_retouch_clone", {"KXCoreFilterClone"}));
    ASSERT_TRUE(clone);
    clone->setOffset({12, 0});
    clone->setOpacity(1);
    // The offset needs the layer's controller for its scale and its mapping.
    EXPECT_EQ(clone->apply(params), kKXErrNoObject);
    params.setStackCtrlr(&ctrlr);
    ASSERT_EQ(clone->apply(params), kKXNoError);
    EXPECT_GT(maxDifference(clone->beforeTile(), clone->afterTile()), 0);

    // A stored bundle may come without its filter item: there is nothing to repair with.
    for (const char* classID : {"bundle_retouch_blemish", "bundle_retouch_clone"})
        EXPECT_EQ(strokedRetouch(classID, {})->apply(params), kKXErrNoObject) << classID;
    // Such a clone bundle turns its shape and moves with its canvas, with no filter to turn or move.
    KXCoreRotateParams turn;
    turn.initialize(kKXCoreRotate90CW, {0, 0, 64, 48});
    EXPECT_EQ(strokedRetouch("bundle_retouch_clone", {})->rotate(turn), kKXNoError);
    _KXRectF from {0, 0, 64, 48};
    _KXRectF to {0, 0, 128, 96};
    EXPECT_EQ(strokedRetouch("bundle_retouch_clone", {})->containerRectChanged(from, to), kKXNoError);
}

// What the retouch steps would read through a null: a record without pixels, a bundle without its filter item, a
// reference to render through a controller that is not a stack's, and a bundle outside a stack, which has no
// controller for its cache's scale or key: it turns its tiles and reads its cached tile at full size.
TEST_F(EraseRetouch, TheRetouchKindsRefuseWhatTheyCannotTake)
{
    const struct {
        const char* classID;
        const char* filter;
    } kinds[] = {{"bundle_retouch_blemish", "KXCoreFilterBlemish"},
                 {"bundle_retouch_clone", "KXCoreFilterClone"},
                 {"bundle_retouch_erase", "KXCoreFilterInpaint"}};
    const KXSharedPtrCpp<KXCoreImage> grey = makeGreyImage();
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.classID);
        KXCoreStackRetouchApplyParams noPixels = record(nullptr);
        noPixels.setStackCtrlr(&ctrlr);
        EXPECT_EQ(strokedRetouch(kind.classID, {kind.filter})->apply(noPixels), kKXErrBadParam) << "no pixels";
        KXCoreStackCreateImageParams preview("preview");
        KXSharedPtrCpp<KXCoreImage> out;
        EXPECT_EQ(strokedRetouch(kind.classID, {})->createFiltersImage(preview, grey.get(), out.outRef()), kKXNoError);
        EXPECT_EQ(out.get(), grey.get()) << "no filter item: the preview is the input";
    }
    auto bare = strokedRetouch("bundle_retouch_erase", {});
    const KXImagePtr picture = makeTestPicture({0, 0, 64, 48}, {.depth = 8, .planes = 4});
    auto pixels = KXMakeShared<KXCorePixelPair>(picture.get(), nullptr);
    KXCoreStackRetouchApplyParams bareRecord = record(pixels);
    EXPECT_EQ(bare->apply(bareRecord), kKXErrNoObject) << "an erase bundle without its inpaint item";
    auto unstroked
        = KXDynamicCast<KXCoreStackBundleRetouchErase>(makeBundle("bundle_retouch_erase", {"KXCoreFilterInpaint"}));
    ASSERT_TRUE(unstroked);
    group->insertNodeAtIndex(unstroked, -1);
    KXCoreStackRetouchApplyParams unstrokedRecord = record(pixels);
    unstrokedRecord.setCache(false);
    EXPECT_EQ(unstroked->apply(unstrokedRecord), kKXErrNoObject) << "an erase bundle without a stroke to mask with";
    ASSERT_EQ(group->removeNode(unstroked.get()), kKXNoError);
    // A blemish or clone bundle without its filter item, a clone without a controller to scale its offset by, and a
    // brush kind without a stroke have nothing to repair with; nor does a retouch take the tiles of another kind.
    const auto refused = [&](KXCoreStackBundleRetouch* bundle, bool withController) {
        auto layer = KXMakeShared<KXCorePixelPair>(picture.get(), nullptr);
        KXCoreStackRetouchApplyParams params = record(layer);
        params.setCache(false);
        if (withController)
            params.setStackCtrlr(&ctrlr);
        return bundle->apply(params);
    };
    for (const auto& kind : {kinds[0], kinds[1]}) {
        EXPECT_EQ(refused(strokedRetouch(kind.classID, {}).get(), true), kKXErrNoObject) << kind.classID << ", no item";
        auto plain = KXDynamicCast<KXCoreStackBundleRetouch>(makeBundle(kind.classID, {kind.filter}));
        ASSERT_TRUE(plain);
        EXPECT_EQ(refused(plain.get(), true), kKXErrNoObject) << kind.classID << ", no stroke";
        EXPECT_EQ(strokedRetouch(kind.classID, {kind.filter})->copyPixels(makeCountingBundle().get(), {}),
                  kKXErrBadParam)
            << kind.classID << ", the pixels of another kind";
    }
    EXPECT_EQ(refused(strokedRetouch("bundle_retouch_clone", {"KXCoreFilterClone"}).get(), false), kKXErrNoObject)
        << "a clone without a controller";
    KXImagePtr reference;
    EXPECT_EQ(KXCoreStackBundleRetouchErase::createRefPixels(&ctrlr, 1, {0, 0, 16, 16}, reference), kKXErrNoObject)
        << "a controller that is no stack's";
    EXPECT_FALSE(reference);

    auto erase = place();
    KXCoreStackRetouchApplyParams first = record(pixels);
    ASSERT_EQ(erase->apply(first), kKXNoError);
    ASSERT_TRUE(erase->cachedItemExists(ctrlr.modelID()));
    const _KXRect area = KXImageGetBounds(erase->afterTile());
    ASSERT_EQ(group->removeNode(erase.get()), kKXNoError);
    KXCoreRotateParams turn;
    turn.initialize(kKXCoreRotate90CW, {0, 0, 64, 48});
    EXPECT_EQ(erase->rotate(turn), kKXNoError) << "outside a stack";
    EXPECT_EQ(KXImageGetBounds(erase->afterTile()).width, area.height);
    EXPECT_EQ(KXImageGetBounds(erase->beforeTile()).width, area.height);
    auto fill = KXDynamicCast<KXCoreStackBundleRetouchFill>(makeBundle("bundle_retouch_fill", {"KXCoreFilterInpaint"}));
    ASSERT_TRUE(fill);
    fill->setOldBounds({0, 0, 64, 48});
    fill->setNewBounds({8, 4, 40, 30});
    EXPECT_EQ(fill->rotate(turn), kKXNoError) << "a fill outside a stack";
    EXPECT_EQ(fill->newBounds().width, 30);
    // A growing canvas renders its reference through the stack's own controller, which this one (keeping no chroma
    // pyramid either) is not; a replay
    // without a controller changes the pixels' bounds itself.
    auto growing
        = KXDynamicCast<KXCoreStackBundleRetouchFill>(makeBundle("bundle_retouch_fill", {"KXCoreFilterInpaint"}));
    ASSERT_TRUE(growing);
    growing->setOldBounds({0, 0, 64, 48});
    growing->setNewBounds({-8, 0, 72, 48});
    auto grown = KXMakeShared<KXCorePixelPair>(picture.get(), nullptr);
    KXCoreStackRetouchApplyParams grow = record(grown);
    grow.setStackCtrlr(&ctrlr);
    EXPECT_EQ(growing->apply(grow), kKXErrNoObject) << "a reference through a controller that is no stack's";
    const KXImagePtr replayed = makeTestPicture({0, 0, 64, 48}, {.depth = 8, .planes = 4});
    auto replay = KXMakeShared<KXCorePixelPair>(replayed.get(), nullptr);
    EXPECT_EQ(growing->applyRetouchToImage(nullptr, replay, nullptr), kKXNoError) << "a replay without a controller";
    EXPECT_EQ(KXImageGetBounds(replay->cpuPixels()), (_KXRect {-8, 0, 72, 48}));
    erase->setAfterTile(nullptr);
    auto fresh = KXMakeShared<KXCorePixelPair>(picture.get(), nullptr);
    KXCoreStackRetouchApplyParams again = record(fresh);
    EXPECT_EQ(erase->apply(again), kKXNoError) << "the cached tile read outside a stack";
    ASSERT_TRUE(erase->afterTile());
    EXPECT_EQ(KXImageGetBounds(erase->afterTile()), area);
}
