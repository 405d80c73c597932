/*
 * Exercises healing strokes, heal groups, segmented retouches and the fill that follows a canvas
 * change. The stroke tests cover unique keys, feathering, archives, turning and what happens when
 * a part is absent; the group test loads an old archive and saves it again. The fill tests set an
 * old and a new canvas, apply the fill to a pixel pair, and then replay or turn the tiles it
 * recorded. Archive tests often give the loading bundle different values first, so that a value
 * kept can be told from one read.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleHealingStroke.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleRetouchFill.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleRetouchSegmented.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroupHeal.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackItem.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterRadialGradientStroke.h"
#include "Common/KXCoreImage/GPU/KXCoreRotateParams.h"
#include "Platform/Core/KXDictionary.h"
#include "Platform/Core/KXImageAccess.h"
#include "Tests/Common/KXCoreEdit/Bundles/BundleTestSupport.h"
#include "Tests/Support/RenderTest.h"

#include <gtest/gtest.h>

namespace {

// Makes a stroke of a single dab whose inner radius is half the outer one, so the default radius
// of 8 fades from 4 outwards. Calls with the same arguments give strokes with equal keys, which
// the key test relies on.
KXSharedPtrCpp<KXCoreStackBundleHealingStroke> makeStroke(_KXPointF centre = {30, 20}, float radius = 8)
{
    auto bundle = KXDynamicCast<KXCoreStackBundleHealingStroke>(
        makeBundle("bundle_healing_brush_stroke", {"KXCoreFilterHealingStroke"}));
    EXPECT_TRUE(bundle);
    auto stroke = KXMakeShared<KXCoreFilterRadialGradientStroke>();
    stroke->addToStroke({.center = centre, .innerRadius = radius / 2, .outerRadius = radius, .opacity = 1});
    // The local pointer ends with this function while the tests go on reading strokeFilter(), so
    // the bundle has to keep the filter alive itself.
    bundle->setStrokeFilter(stroke.get());
    bundle->setSourceOffset100({-12, 3});
    return bundle;
}

} // namespace

TEST(HealingStrokeBundle, KeysKeepTheirNumbersApart)
{
    auto a = makeStroke();
    auto b = makeStroke();
    a->setSourceOffset100({4, 5});
    a->setDestOffset100({67, 8});
    b->setSourceOffset100({4, 56});
    b->setDestOffset100({7, 8});
    // Run together, the digits of both would read "4 567 8".
    EXPECT_NE(a->createUniqueKey(), b->createUniqueKey());
    const _KXRectF e = a->strokeFilter()->extent();
    // The key is the stroke's extent, then the source offset, then the destination offset, with a
    // bar between the groups and spaces inside them. The extent is read from the filter, so the
    // expected text follows the geometry.
    EXPECT_EQ(a->createUniqueKey(), QStringLiteral("%1 %2 %3 %4|4 5|67 8")
                                        .arg(QString::number(e.x, 'g', -1), QString::number(e.y, 'g', -1),
                                             QString::number(e.width, 'g', -1), QString::number(e.height, 'g', -1)));
    // A stroke built separately with the same values must give the same key, so nothing tied to
    // the object, such as its address, may enter it.
    auto twin = makeStroke();
    twin->setSourceOffset100({4, 5});
    twin->setDestOffset100({67, 8});
    EXPECT_EQ(twin->createUniqueKey(), a->createUniqueKey());
}

TEST(HealingStrokeBundle, TheFeatherIsTheStrokesOrARecordedPercent)
{
    auto stroke = makeStroke();
    EXPECT_FALSE(stroke->hasFeatherPercent());
    EXPECT_NEAR(stroke->feather(), stroke->strokeFilter()->feather(), 1e-6);
    stroke->setBrushSizeAndFeatherPercent(40, 10);
    // With a percent recorded, the feather is held as a whole percent and the fraction is cut off:
    // 0.257 is 25.7 percent, stored as 25 where rounding would give 26, and it reads back as 0.25.
    stroke->setFeather(0.257f);
    EXPECT_EQ(stroke->featherPercent(), 25);
    EXPECT_FLOAT_EQ(stroke->feather(), 0.25f);
}

TEST(HealingStrokeBundle, TheArchiveCarriesTheStrokeAndTheBrush)
{
    auto stroke = makeStroke();
    stroke->setOpacity(0.7f);
    CFMutableDictionaryPtr info;
    ASSERT_EQ(stroke->createInfo(nullptr, info), kKXNoError);
    EXPECT_TRUE(info->contains(CFSTR("stroke")));
    EXPECT_FALSE(info->contains(CFSTR("brush_size"))) << "no brush size was recorded";
    // Once a brush size is recorded, the next archive carries it; before that the key is left out.
    stroke->setBrushSizeAndFeatherPercent(40, 30);
    ASSERT_EQ(stroke->createInfo(nullptr, info), kKXNoError);
    EXPECT_EQ(info->get<int>(CFSTR("brush_size")), 40);

    // Starts with another place, size and brush than the archived stroke, so each check below
    // tells a loaded value from one that was there before.
    auto loaded = makeStroke({0, 0}, 2);
    loaded->setBrushSizeAndFeatherPercent(12, 50);
    // Works on a copy, because the complete archive is loaded afterwards to show that the brush is
    // read when it is present.
    CFMutableDictionaryPtr withoutBrush = info->copy();
    withoutBrush->remove(CFSTR("brush_size"));
    ASSERT_EQ(loaded->loadInfo(nullptr, withoutBrush), kKXNoError);
    EXPECT_EQ(loaded->brushSize(), 12) << "an archive without the brush keeps it";
    EXPECT_EQ(loaded->strokeFilter()->extent(), stroke->strokeFilter()->extent());
    EXPECT_FLOAT_EQ(loaded->opacity(), 0.7f);
    ASSERT_EQ(loaded->loadInfo(nullptr, info), kKXNoError);
    EXPECT_EQ(loaded->featherPercent(), 30);
    EXPECT_EQ(loaded->createUniqueKey(), stroke->createUniqueKey());
}

TEST(HealingStrokeBundle, ATinyStrokeRendersItsInputAndTurningDropsTheMeshes)
{
    TestStackCtrlr ctrlr;
    ctrlr.rect = {0, 0, 64, 48};
    TestModel model(&ctrlr);
    auto group = KXMakeShared<TestGroup>("group_healing_brush");
    model.insertNodeAtIndex(group, -1);
    // With an outer radius of 1.5 the stroke is too small to heal anything, so createImage must
    // hand back its input, compared here by pointer.
    auto stroke = makeStroke({30, 20}, 1.5f);
    group->insertNodeAtIndex(stroke, -1);
    const auto input = makeGreyImage();
    KXCoreStackCreateImageParams params("render");
    KXCoreImage* out = nullptr;
    ASSERT_EQ(stroke->createImage(params, input.get(), out), kKXNoError);
    EXPECT_EQ(KXAdopt(out), input);

    KXCoreRotateParams turn;
    turn.initialize(kKXCoreRotate90CW, ctrlr.rect);
    ASSERT_EQ(stroke->rotate(turn), kKXNoError);
    // Null means that no outline from before the turn is handed out; it would describe the stroke
    // in the old orientation.
    EXPECT_EQ(stroke->strokeBorder(1), nullptr);
}

// What a stroke's steps would reach through a null: a stroke made from its definition, before one is painted or loaded,
// has no stroke filter; one whose archive lost its filter item has no healing filter; and there may be no twin to take
// meshes from. Each turns and moves what it has, and an archive without its stroke is refused, the old stroke kept.
TEST(HealingStrokeBundle, RefusesWhatItCannotTake)
{
    TestStackCtrlr ctrlr;
    TestModel model(&ctrlr);
    auto group = KXMakeShared<TestGroup>("group_healing_brush");
    model.insertNodeAtIndex(group, -1);
    auto unpainted = KXDynamicCast<KXCoreStackBundleHealingStroke>(
        makeBundle("bundle_healing_brush_stroke", {"KXCoreFilterHealingStroke"}));
    // Checks the starting state as well as the class: this bundle has its healing filter but no
    // stroke yet.
    ASSERT_TRUE(unpainted && !unpainted->strokeFilter());
    group->insertNodeAtIndex(unpainted, -1);
    auto noHealing = KXDynamicCast<KXCoreStackBundleHealingStroke>(makeBundle("bundle_healing_brush_stroke", {}));
    ASSERT_TRUE(noHealing);
    // The opposite case, with a stroke but no healing filter. The bundle that lends the stroke is
    // a temporary, gone after this line. This stroke is also never put into the group, so it turns
    // and moves without a parent.
    noHealing->setStrokeFilter(makeStroke()->strokeFilter());
    KXCoreRotateParams turn;
    turn.initialize(kKXCoreRotate90CW, ctrlr.rect);
    _KXRectF from {0, 0, 64, 48};
    _KXRectF to {0, 0, 128, 96};
    for (KXCoreStackBundleHealingStroke* stroke : {unpainted.get(), noHealing.get()}) {
        EXPECT_EQ(stroke->rotate(turn), kKXNoError);
        EXPECT_EQ(stroke->containerRectChanged(from, to), kKXNoError);
    }
    KXCoreStackCreateImageParams params("render");
    KXCoreImage* out = nullptr;
    EXPECT_EQ(unpainted->createBrushImage(params, nullptr, out), kKXErrNoObject) << "no stroke to draw";
    // A failed call must leave the out pointer null, so that a caller doesn't release something it
    // was never given.
    EXPECT_FALSE(out);
    EXPECT_EQ(unpainted->feather(), 0) << "no stroke to take the feather from";
    unpainted->setFeather(0.5f);
    EXPECT_EQ(unpainted->feather(), 0) << "nor one to give it to";

    auto painted = makeStroke();
    // Null is passed under both pointer types. The first call must answer with an error; the
    // second has its result ignored and just has to return.
    KXCoreStackBundle* const none = nullptr;
    EXPECT_EQ(painted->mergeMesh(none), kKXErrBadParam);
    painted->mergeMesh(static_cast<KXCoreStackBundleHealingStroke*>(nullptr));
    CFMutableDictionaryPtr info;
    ASSERT_EQ(painted->createInfo(nullptr, info), kKXNoError);
    info->remove(CFSTR("stroke"));
    // Remembers the filter's address. Both ways of loading must find the stroke missing before
    // they replace anything, so the very same filter is expected afterwards.
    const KXCoreFilterRadialGradientStroke* const kept = painted->strokeFilter();
    EXPECT_EQ(painted->loadInfo(nullptr, info), kKXErrBadParam);
    EXPECT_EQ(painted->reloadInfo(info), kKXErrBadParam);
    EXPECT_EQ(painted->strokeFilter(), kept);
}

TEST(HealingStrokeBundle, AVersionZeroHealGroupLoadsUpgradedAndSavesAgain)
{
    auto group = KXMakeShared<KXCoreStackGroupHeal>();
    group->setClassID("group_healing_brush");
    auto first = makeStroke({20, 20});
    auto second = makeStroke({40, 25});
    group->insertNodeAtIndex(first, -1);
    group->insertNodeAtIndex(second, -1);
    // Version 0 kept the group's off state as a disabled first stroke.
    first->setEnabled(false);
    CFMutableDictionaryPtr info;
    ASSERT_EQ(group->createInfo(nullptr, info), kKXNoError);
    // Without its version key, an archive written by the current code is read as version 0, and
    // the disabled first stroke then stands for the whole group being off.
    info->remove(kKXCoreStackKeyHealVersion);

    auto loaded = KXMakeShared<KXCoreStackGroupHeal>();
    loaded->setClassID("group_healing_brush");
    ASSERT_EQ(loaded->loadInfo(nullptr, info), kKXNoError);
    ASSERT_EQ(loaded->childCount(), 2);
    // Loading moves the off state to where it now belongs: the group becomes disabled and its
    // first stroke enabled. The matching key below shows that the stroke itself came through the
    // upgrade unchanged.
    EXPECT_FALSE(loaded->enabled());
    auto* stroke = dynamic_cast<KXCoreStackBundleHealingStroke*>(loaded->nodeAtIndex(0));
    ASSERT_TRUE(stroke);
    EXPECT_TRUE(stroke->enabled());
    EXPECT_EQ(stroke->createUniqueKey(), first->createUniqueKey());

    CFMutableDictionaryPtr again;
    ASSERT_EQ(loaded->createInfo(nullptr, again), kKXNoError);
    // The upgraded group is saved as version 1, so reading it back must take the flags as they
    // stand, with the group off and the stroke on, and not upgrade a second time.
    EXPECT_EQ(KXUtilsCFDictionaryGetValueInt(again, kKXCoreStackKeyHealVersion), 1);
    auto reread = KXMakeShared<KXCoreStackGroupHeal>();
    reread->setClassID("group_healing_brush");
    ASSERT_EQ(reread->loadInfo(nullptr, again), kKXNoError);
    EXPECT_FALSE(reread->enabled());
    ASSERT_EQ(reread->childCount(), 2);
    EXPECT_TRUE(reread->nodeAtIndex(0)->enabled());
}

TEST(SegmentedRetouchBundle, TheModelVersionTravelsWithEveryArchive)
{
    for (const auto& [classID, kindName] :
         {std::pair {"bundle_retouch_dust", "dust"}, std::pair {"bundle_retouch_power_lines", "power lines"}}) {
        // Both kinds run through the same checks, so the name is added to each failure message to
        // tell them apart.
        SCOPED_TRACE(kindName);
        auto bundle = KXDynamicCast<KXCoreStackBundleRetouchSegmented>(makeBundle(classID, {"KXCoreFilterInpaint"}));
        ASSERT_TRUE(bundle);
        EXPECT_EQ(bundle->modelVersion(), 1);
        KXCoreStackRetouchApplyParams params;
        EXPECT_TRUE(bundle->canApply(params));
        CFMutableDictionaryPtr info;
        ASSERT_EQ(bundle->createInfo(nullptr, info), kKXNoError);
        EXPECT_EQ(info->get<int>(kKXRetouchKeyModelVersion), 1);
        // Versions below 1 are not taken over: after an archive that holds 0 or -2, the bundle
        // still answers 1.
        for (const int stored : {0, -2}) {
            info->set(kKXRetouchKeyModelVersion, stored);
            ASSERT_EQ(bundle->loadInfo(nullptr, info), kKXNoError);
            EXPECT_EQ(bundle->modelVersion(), 1);
        }
        info->set(kKXRetouchKeyModelVersion, 3);
        ASSERT_EQ(bundle->loadInfo(nullptr, info), kKXNoError);
        EXPECT_EQ(bundle->modelVersion(), 3);
        // The bundle holds 3 at this point, not its initial 1, so finding 3 after the load shows
        // that a missing key leaves the version alone.
        info->remove(kKXRetouchKeyModelVersion);
        ASSERT_EQ(bundle->loadInfo(nullptr, info), kKXNoError);
        EXPECT_EQ(bundle->modelVersion(), 3);

        // Without a controller, or without a model of the problem, no mask is made and nothing is touched.
        KXImagePtr mask;
        // Recognisable values, so the check after both failed calls can tell that the bounds were
        // not written to.
        _KXRect bounds {1, 2, 3, 4};
        EXPECT_NE(bundle->createMaskPixels(params, {0, 0, 16, 16}, mask, bounds), kKXNoError);
        TestStackCtrlr ctrlr;
        params.setStackCtrlr(&ctrlr);
        EXPECT_NE(bundle->createMaskPixels(params, {0, 0, 16, 16}, mask, bounds), kKXNoError);
        EXPECT_FALSE(mask);
        EXPECT_EQ(bounds, (_KXRect {1, 2, 3, 4}));
        EXPECT_FALSE(params.refPixels());
    }
}

TEST(RetouchFillBundle, WholePixelsMaskAndArchive)
{
    EXPECT_EQ(KXCoreStackBundleRetouchFill::KXRectFToKXRectISQ2({0.2f, 0.5f, 9.7995f, 3.4999f}),
              (_KXRect {0, 0, 10, 4}));
    // The origin goes down to the next whole number, also below zero, so -1.5 becomes -2. The
    // width stays 3, which puts the right edge at 1 although the input reached 1.5: the result
    // need not cover the whole input. A height of 2.9995 counts as 3.
    EXPECT_EQ(KXCoreStackBundleRetouchFill::KXRectFToKXRectISQ2({-1.5f, 2, 3, 2.9995f}), (_KXRect {-2, 2, 3, 3}));

    auto fill = KXDynamicCast<KXCoreStackBundleRetouchFill>(makeBundle("bundle_retouch_fill", {"KXCoreFilterInpaint"}));
    ASSERT_TRUE(fill);
    EXPECT_FALSE(fill->canDisable());
    KXCoreStackRetouchApplyParams any;
    EXPECT_TRUE(fill->canApply(any));
    fill->setOldBounds({0, 0, 40, 30});
    // The new canvas runs from x = -10 to 40, which adds a band 10 wide to the left of the old one
    // and nothing on the other sides.
    fill->setNewBounds({-10, 0, 50, 30});
    // The mask is set exactly where the new canvas reaches beyond the old one.
    const KXSharedPtrCpp<KXCoreImage> mask = KXAdopt(fill->createStrokeImageWithScale(0.5f));
    ASSERT_TRUE(mask);
    // The mask covers the whole new canvas at the requested scale: -10 and 50 halve to -5 and 25,
    // and 30 to 15.
    EXPECT_EQ(mask->extent(), (_KXRectF {-5, 0, 25, 15}));
    const KXImagePtr pixels = KXImagePtr::retain(mask->rootImage());
    ASSERT_TRUE(pixels);
    // Pixels are addressed in canvas coordinates, so negative ones are valid. At half scale the
    // added band runs from -5 to 0: x = -3 lies in it and is set, while x = 2 lies in the old
    // canvas and is clear.
    EXPECT_EQ(KXImageGetPixel(pixels.get(), -3, 4).x, 1);
    EXPECT_EQ(KXImageGetPixel(pixels.get(), 2, 4).x, 0);

    CFMutableDictionaryPtr info;
    ASSERT_EQ(fill->createInfo(nullptr, info), kKXNoError);
    auto loaded
        = KXDynamicCast<KXCoreStackBundleRetouchFill>(makeBundle("bundle_retouch_fill", {"KXCoreFilterInpaint"}));
    ASSERT_EQ(loaded->loadInfo(nullptr, info), kKXNoError);
    EXPECT_EQ(loaded->newBounds(), (_KXRectF {-10, 0, 50, 30}));
    info->remove(kKXRetouchFillKeyOldBounds);
    // Differs from the archived old canvas, so the load can be seen to leave it alone.
    loaded->setOldBounds({1, 2, 3, 4});
    ASSERT_EQ(loaded->loadInfo(nullptr, info), kKXNoError);
    EXPECT_EQ(loaded->oldBounds(), (_KXRectF {1, 2, 3, 4})) << "a missing rectangle stays";
}

TEST(RetouchFillBundle, ANewCanvasInsideTheOldOneOnlyCrops)
{
    auto fill = KXDynamicCast<KXCoreStackBundleRetouchFill>(makeBundle("bundle_retouch_fill", {"KXCoreFilterInpaint"}));
    ASSERT_TRUE(fill);
    fill->setOldBounds({0, 0, 64, 48});
    fill->setNewBounds({8, 4, 40, 30});
    KXImagePtr photo = KXImageMake({0, 0, 64, 48}, 16, 4);
    KXImageFillColor(photo.get(), {0.2f, 0.4f, 0.6f, 1}, 0, 3);
    // A single red pixel inside the new canvas. Finding it at (10, 6) after the crop shows that
    // pixels keep their canvas coordinates and are not shifted to a new origin.
    KXImageSetPixel(photo.get(), 10, 6, {1, 0, 0, 1});
    const auto pair = KXMakeShared<KXCorePixelPair>(photo.get(), nullptr);
    KXCoreStackRetouchApplyParams params;
    params.setPixels(pair.get());
    params.setScaleFactor(1);
    ASSERT_EQ(fill->apply(params), kKXNoError);
    ASSERT_TRUE(fill->beforeTile() && fill->afterTile());
    EXPECT_EQ(KXImageGetBounds(fill->beforeTile()), (_KXRect {0, 0, 64, 48}));
    // The before tile holds the whole old canvas and the after tile just the new one, which is
    // what turning and replaying work from.
    EXPECT_EQ(KXImageGetBounds(fill->afterTile()), (_KXRect {8, 4, 40, 30}));
    EXPECT_EQ(KXImageGetPixel(fill->afterTile(), 10, 6).x, 1);
    EXPECT_EQ(KXImageGetBounds(photo.get()), (_KXRect {8, 4, 40, 30})) << "the pixels take the new canvas";
    EXPECT_FALSE(params.refPixels());

    // A replay puts the new canvas and its pixels onto other pixels.
    KXImagePtr other = KXImageMake({0, 0, 64, 48}, 16, 4);
    // Cleared to zero, so the red pixel found after the replay can only have come from the
    // recorded after tile.
    KXImageFill(other.get(), 0);
    const auto otherPair = KXMakeShared<KXCorePixelPair>(other.get(), nullptr);
    ASSERT_EQ(fill->applyRetouchToImage(nullptr, otherPair.get(), nullptr), kKXNoError);
    EXPECT_EQ(KXImageGetBounds(other.get()), (_KXRect {8, 4, 40, 30}));
    EXPECT_EQ(KXImageGetPixel(other.get(), 10, 6).x, 1);

    // A quarter turn turns both tiles, also when the cache holds no after pixels to read back.
    ASSERT_TRUE(fill->makeCachedItem());
    KXCoreRotateParams turn;
    turn.initialize(kKXCoreRotate90CW, {0, 0, 64, 48});
    ASSERT_EQ(fill->rotate(turn), kKXNoError);
    // Width and height change places in a quarter turn: the 64 by 48 tile becomes 48 wide, and the
    // 40 by 30 tile becomes 30 by 40.
    EXPECT_EQ(KXImageGetBounds(fill->beforeTile()).width, 48);
    EXPECT_EQ(KXImageGetBounds(fill->afterTile()).width, 30);
    EXPECT_EQ(KXImageGetBounds(fill->afterTile()).height, 40);
}

// A controller whose document has no chroma pixels yet, as before its first configuration, lets a replay cut the
// pixels that it is given.
TEST(RetouchFillBundle, AReplayUnderAControllerWithoutChromaPixelsCutsTheGivenPixels)
{
    auto fill = KXDynamicCast<KXCoreStackBundleRetouchFill>(makeBundle("bundle_retouch_fill", {"KXCoreFilterInpaint"}));
    ASSERT_TRUE(fill);
    fill->setOldBounds({0, 0, 64, 48});
    fill->setNewBounds({8, 4, 40, 30});
    const auto ctrlr = KXMakeShared<PCStackCtrlr>();
    // The test depends on this starting state, so it stops here if a new controller ever comes
    // with chroma pixels.
    ASSERT_FALSE(ctrlr->chromaMips());

    KXImagePtr other = KXImageMake({0, 0, 64, 48}, 16, 4);
    KXImageFill(other.get(), 0);
    const auto otherPair = KXMakeShared<KXCorePixelPair>(other.get(), nullptr);
    // The fill was never applied and so has no recorded tiles; the replay has to crop from the two
    // canvases alone.
    ASSERT_EQ(fill->applyRetouchToImage(nullptr, otherPair.get(), ctrlr.get()), kKXNoError);
    EXPECT_EQ(KXImageGetBounds(other.get()), (_KXRect {8, 4, 40, 30}));
}

/// PatchMatch fills on the GPU.
class RetouchFillRender : public RenderTest {};

TEST_F(RetouchFillRender, AGrowingCanvasIsFilledFromThePhoto)
{
    auto fill = KXDynamicCast<KXCoreStackBundleRetouchFill>(makeBundle("bundle_retouch_fill", {"KXCoreFilterInpaint"}));
    ASSERT_TRUE(fill);
    fill->setOldBounds({0, 0, 48, 32});
    // Adds a band 12 pixels wide on the right, from x = 48 to 60, that the photo has no pixels
    // for.
    fill->setNewBounds({0, 0, 60, 32});
    KXImagePtr photo = KXImageMake({0, 0, 48, 32}, 16, 4);
    KXImageFillColor(photo.get(), {0.2f, 0.4f, 0.6f, 1}, 0, 3);
    const auto pair = KXMakeShared<KXCorePixelPair>(photo.get(), nullptr);
    KXCoreStackRetouchApplyParams params;
    params.setPixels(pair.get());
    params.setScaleFactor(1);
    // What a stack would render as the inpainting's reference.
    KXImagePtr reference;
    // The reference is a copy because applying the fill gives the photo's own pixels the new
    // canvas.
    ASSERT_EQ(KXImageCreateCopy(photo.get(), reference.out()), kKXNoError);
    params.setRefPixels(reference.get());
    params.setApply(true);
    ASSERT_EQ(fill->apply(params), kKXNoError);
    ASSERT_EQ(KXImageGetBounds(photo.get()), (_KXRect {0, 0, 60, 32}));
    ASSERT_TRUE(fill->afterTile());
    // The added band takes the photo's colour, in the tile and in the pixels.
    const _KXVec4F tile = KXImageGetPixel(fill->afterTile(), 56, 16);
    // x = 56 lies 8 pixels past the photo's old edge, so its colour must come from the fill. The
    // photo is one flat colour, so a fill taken from it should match closely wherever it was
    // sampled.
    EXPECT_NEAR(tile.x, 0.2f, 0.02f);
    const _KXVec4F band = KXImageGetPixel(photo.get(), 56, 16);
    EXPECT_NEAR(band.x, 0.2f, 0.02f);
    EXPECT_NEAR(band.z, 0.6f, 0.02f);
    EXPECT_FALSE(fill->beforeTile()) << "the old canvas lies inside the new one";
    ASSERT_TRUE(fill->afterTile());
}
