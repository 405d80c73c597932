/*
 * Checks what the portrait filters compute without comparing rendered pixels: eye, mouth and brow
 * points, the face warp's point mapping, and how parameters are loaded, reset, compared, rotated
 * and described. Most tests set geometry through a rectangle or points and read back the derived
 * points, with expected values that can be worked out by hand. The warp tests call remapCoordinate
 * after the geometry is set and before any point is mapped; where an eye filter takes part, it is
 * remapped first. Tests on images compare pointers, since a filter with nothing to do has to
 * return the very image it was given.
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
#include "Common/KXCoreImage/GPU/KXGPUDeviceMgr.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXString.h"
#include "Platform/Foundation/CFData.h"

#include "Tests/Support/TestSupport.h"

#include <cmath>

namespace {

// Checks the coordinates separately, so a failure tells which one is off. It is reported at these
// lines, not at the caller's.
void expectNear(_KXPointF actual, _KXPointF expected, float tolerance = 1e-4f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
}

} // namespace

TEST(PortraitBase, LoadingMergesIntoTheParameters)
{
    KXCoreFilterEyeEnhancer eyes;
    eyes.setWhitening(0.7f);
    // The qualified name calls the base's version and skips the eye filter's own loadInfo, which
    // also fills in feathers. An empty dictionary must leave what was set before.
    ASSERT_OK(eyes.KXCoreFilterPortraitEnhancerBase::loadInfo(CFDictionary::make().get()));
    EXPECT_EQ(eyes.whitening(), 0.7f);
    ASSERT_OK(eyes.KXCoreFilterPortraitEnhancerBase::loadInfo(
        CFDictionary::make({{kKXEyeEnhancerDetail, 0.9f}, {CFSTR("SomeLaterKey"), 3}}).get()));
    EXPECT_EQ(eyes.detail(), 0.9f);
    EXPECT_EQ(eyes.whitening(), 0.7f);
    // A key the filter has no accessor for is kept and can be read back by name.
    EXPECT_EQ(eyes.paramInt(CFSTR("SomeLaterKey")), 3);
}

// Without a photo the skin smoother makes no picture, whatever its amounts.
TEST(SmoothSkin, WithoutAPhotoGivesNoPicture)
{
    KXCoreFilterSmoothSkin filter;
    // With amounts of zero an empty result might just mean that there was nothing to do, so both
    // are set.
    filter.setBlemishes(0.5f);
    filter.setSmoothing(0.5f);
    EXPECT_FALSE(filter.outputImage());
}

// rfind with position 0 can match at the very start alone, which makes it a test for a prefix;
// what follows the bracket is left open. The skin enhancer shares the portrait enhancer's line, as
// it shares its name.
TEST(PortraitBase, EachFilterDescribesItself)
{
    const std::pair<std::string, std::string> lines[] {
        {KXCoreFilterLipVibrance().description(), "ENHANCE FEATURES filter type = 0 <"},
        {KXCoreFilterEyeClarity().description(), "ENHANCE FEATURES filter type = 6 <"},
        {KXCoreFilterFillSkinColor().description(), "FILL SKIN COLOR filter<"},
        {KXCoreFilterReduceShine().description(), "REDUCE SHINE filter<"},
        {KXCoreFilterRemoveBlemishes().description(), "REMOVE BLEMISHES filter<"},
        {KXCoreFilterRemoveEyeColor().description(), "REMOVE EYE COLOR filter<"},
        {KXCoreFilterSmoothSkin().description(), "SMOOTH SKIN filter<"},
        {KXCoreFilterEyeEnhancer().description(), "EyeEnhancer filter<"},
        {KXCoreFilterMouthEnhancer().description(), "MouthEnhancer filter<"},
        {KXCoreFilterFaceEnhancer().description(), "FaceEnhancer filter<"},
        {KXCoreFilterPortraitEnhancer().description(), "PortraitEnhancer filter<"},
        {KXCoreFilterSkinEnhancer().description(), "PortraitEnhancer filter<"},
    };
    for (const auto& [line, start] : lines)
        EXPECT_EQ(line.rfind(start, 0), 0u) << line;
}

// The feature filters' switches are listed by the numbers 0 and 1, not by booleans, as their sliders are.
TEST(PortraitBase, SwitchesAreDescribedByNumbers)
{
    // A row pairs a filter's attributes with one switch and the values its entry must hold.
    // Red-eye removal is the one row that also lists an identity.
    const struct {
        CFMutableDictionaryPtr attributes;
        CFStringRef key;
        std::vector<std::pair<CFStringRef, double>> values;
    } rows[] {
        {KXCoreFilterFaceEnhancer().attributes(),
         kKXFaceEnhancerEnabled,
         {{kKXFilterParameterDefault, 0}, {kKXFilterParameterMinimum, 0}, {kKXFilterParameterMaximum, 1}}},
        {KXCoreFilterEyeEnhancer().attributes(),
         kKXEyeEnhancerEnabled,
         {{kKXFilterParameterDefault, 0}, {kKXFilterParameterMinimum, 0}, {kKXFilterParameterMaximum, 1}}},
        {KXCoreFilterEyeEnhancer().attributes(),
         kKXEyeEnhancerRedEyeRemoval,
         {{kKXFilterParameterDefault, 0},
          {kKXFilterParameterIdentity, 0},
          {kKXFilterParameterMinimum, 0},
          {kKXFilterParameterMaximum, 1}}},
        {KXCoreFilterMouthEnhancer().attributes(),
         kKXMouthEnhancerEnabled,
         {{kKXFilterParameterDefault, 0}, {kKXFilterParameterMinimum, 0}, {kKXFilterParameterMaximum, 1}}},
        {KXCoreFilterSkinEnhancer().attributes(),
         kKXPortraitEnhancerEnabled,
         {{kKXFilterParameterDefault, 0}, {kKXFilterParameterMinimum, 0}, {kKXFilterParameterMaximum, 1}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(KXString(row.key).toStdString());
        // A borrowed pointer into row.attributes, which lives as long as the rows do. It stays
        // null if no entry has the key.
        CFDictionaryRef found = nullptr;
        for (const CFDictionaryRef entry : row.attributes->get<std::vector<CFDictionaryRef>>(kKXFilterParams)) {
            if (CFEqual(entry->get<CFStringRef>(kKXFilterParameterName), row.key))
                found = entry;
        }
        // Ends the test here, as the lines below go through the pointer.
        ASSERT_TRUE(found);
        EXPECT_EQ(found->get<QString>(kKXFilterParameterType), "bool");
        for (const auto& [name, expected] : row.values) {
            // The cast gives null for a value of another type, so a switch described by a boolean
            // fails at the next line instead of being converted.
            const CFNumberRef number = CFCast<CFNumber>(found->value(name));
            ASSERT_TRUE(number) << KXString(name).toStdString() << " is a number";
            EXPECT_EQ(number->toReal(), expected) << KXString(name).toStdString();
        }
        // Four values means that the row lists the identity, three that the entry must not have
        // one. A row with any other set of values would need a different check.
        EXPECT_EQ(found->contains(kKXFilterParameterIdentity), row.values.size() == 4);
    }
}

TEST(EyeEnhancer, SetEyesPlacesDefaultEyesAroundTheCentres)
{
    KXCoreFilterEyeEnhancer eyes;
    eyes.setFaceWidth(100);
    eyes.setFaceCenter({50, 50});
    const _KXPointF a {60, 40};
    const _KXPointF b {20, 40};
    eyes.setEyes(&a, &b);
    // The one farther along the face's horizontal is the left eye (the person's); the corners lie a quarter of the
    // spacing away along the line to the other eye, the opening half as high.
    EXPECT_TRUE(eyes.leftEnabled() && eyes.rightEnabled());
    // The centres are 40 apart, so the corners lie 10 from their eye, at x 70 and 50 for the left
    // one, and the lids 5 from it, at y 45 and 35.
    expectNear(eyes.leftCenter(), a);
    expectNear(eyes.rightCenter(), b);
    expectNear(eyes.leftLeft(), {70, 40});
    expectNear(eyes.leftRight(), {50, 40});
    expectNear(eyes.leftTop(), {60, 45});
    expectNear(eyes.leftBottom(), {60, 35});
    expectNear(eyes.rightRight(), {10, 40});

    // Enabled eyes are never rewritten; one point alone spaces its eye from the face width.
    const _KXPointF c {70, 40};
    // Both eyes are enabled by now, so the new point must leave them alone.
    eyes.setEyes(&c, nullptr);
    expectNear(eyes.rightCenter(), b);
    KXCoreFilterEyeEnhancer single;
    single.setFaceWidth(100);
    single.setFaceCenter({50, 50});
    // Has the face centre's x, so its position favours neither side and the argument decides:
    // passed first it becomes the left eye, passed second the right one.
    const _KXPointF onCentre {50, 10};
    single.setEyes(&onCentre, nullptr);
    EXPECT_TRUE(single.leftEnabled());
    EXPECT_FALSE(single.rightEnabled());
    // The spacing is 39 for a face width of 100, and a quarter of it is 9.75, which puts the
    // corner at x 59.75.
    expectNear(single.leftRight(), {50 + 0.25f * 39, 10});
    // The left eye is switched off again, or it would still be enabled at the check below.
    single.setLeftEnabled(false);
    single.setEyes(nullptr, &onCentre);
    EXPECT_TRUE(single.rightEnabled());
    EXPECT_FALSE(single.leftEnabled());
}

TEST(EyeEnhancer, AnEyeRectangleGivesAnOpeningHalfAsHighAsWide)
{
    KXCoreFilterEyeEnhancer eyes;
    // Scaled by 0.5 the rectangle becomes {5, 10, 20, 15}, with its centre at (15, 17.5). The
    // corners lie 10 to either side and the lids 5, a total opening of 10 for a width of 20. The
    // height of 15 does no more than place the centre. The last argument chooses the right eye.
    eyes.setEyeRect({10, 20, 40, 30}, 0, 0.5f, true);
    EXPECT_TRUE(eyes.rightEnabled());
    expectNear(eyes.rightCenter(), {15, 17.5f});
    expectNear(eyes.rightLeft(), {5, 17.5f});
    expectNear(eyes.rightRight(), {25, 17.5f});
    expectNear(eyes.rightTop(), {15, 12.5f});
    expectNear(eyes.rightBottom(), {15, 22.5f});
    // An empty rectangle takes the eye away: it is disabled and its points go back to zero.
    eyes.setEyeRect({}, 0, 1, true);
    EXPECT_FALSE(eyes.rightEnabled());
    expectNear(eyes.rightTop(), {0, 0});
}

TEST(EyeEnhancer, AShortStoredBrowGivesItsWholePointsOnly)
{
    KXCoreFilterEyeEnhancer eyes;
    _KXPointF brow[5];
    // No brow has been stored yet, and the five points must still be written, as zeros.
    eyes.getRightBrow(brow);
    for (const _KXPointF& p : brow)
        expectNear(p, {0, 0});
    // Twelve bytes: one point and half of another. Nothing past the value is read.
    const float stored[] {3, 4, 5};
    eyes.setParam(kKXEyeEnhancerRightBrow, QByteArray(reinterpret_cast<const char*>(stored), sizeof stored));
    eyes.getRightBrow(brow);
    // 12 bytes / 8 per point gives one whole point. The leftover 5 must not turn up as the x of
    // the second.
    expectNear(brow[0], {3, 4});
    for (int i = 1; i < 5; ++i)
        expectNear(brow[i], {0, 0});
    const _KXPointF full[] {{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}};
    eyes.setLeftBrow(full);
    eyes.getLeftBrow(brow);
    expectNear(brow[4], {9, 10});
    // Five points of two 4-byte floats each.
    EXPECT_EQ(eyes.paramCFData(kKXEyeEnhancerLeftBrow)->length(), 40);
}

TEST(EyeEnhancer, RotationMovesTheGeometryAndGeometryIsNotCompared)
{
    KXCoreFilterEyeEnhancer eyes;
    eyes.setFaceWidth(10);
    // The centre is (10 + 8 / 2, 10 + 4 / 2) = (14, 12), which the turn then has to move like any
    // other point of the picture.
    eyes.setEyeRect({10, 10, 8, 4}, 0, 1, false);
    KXCoreRotateParams turn;
    turn.initialize(kKXCoreRotate90CW, {0, 0, 100, 50});
    ASSERT_OK(eyes.rotate(turn));
    expectNear(eyes.leftCenter(), turn.mapPoint({14, 12}));
    // A quarter turn doesn't scale, so lengths stay as they are.
    EXPECT_NEAR(eyes.faceWidth(), 10, 1e-4);
    // Without brows each brow becomes five copies of the turned origin.
    _KXPointF brow[5];
    eyes.getLeftBrow(brow);
    expectNear(brow[3], turn.mapPoint({0, 0}));

    KXCoreFilterEyeEnhancer other;
    // One filter has an eye and a face width, the other has neither, and they still count as
    // equal. Whitening, a setting of the user's, does make a difference.
    EXPECT_TRUE(other == eyes);
    other.setWhitening(0.5f);
    EXPECT_FALSE(other == eyes);
    // Works on a copy, so the filter keeps its eyes. Whitening was never set on it, so the key
    // found below comes from the filter's defaults.
    CFMutableDictionaryPtr params = eyes.parameters()->copy();
    KXCoreFilterEyeEnhancer::removeEyes(params.get());
    EXPECT_FALSE(params->contains(kKXEyeEnhancerLeftCenter));
    EXPECT_FALSE(params->contains(kKXEyeEnhancerFaceWidth));
    EXPECT_TRUE(params->contains(kKXEyeEnhancerWhitening));
}

TEST(EyeEnhancer, OldArchivesGetTheirFeathersAndResetLeavesGeometry)
{
    KXCoreFilterEyeEnhancer eyes;
    // The dictionary names no feather, and loadInfo supplies 0.2 for the iris and 0.01 for the
    // eye.
    ASSERT_OK(eyes.loadInfo(CFDictionary::make({{kKXEyeEnhancerWhitening, 0.4f}}).get()));
    EXPECT_EQ(eyes.irisFeather(), 0.2f);
    EXPECT_EQ(eyes.eyeFeather(), 0.01f);
    EXPECT_FALSE(eyes.isReset());
    eyes.setEyeRect({0, 0, 10, 10}, 0, 1, false);
    // Reset clears the whitening loaded above but leaves the eye just placed, and isReset doesn't
    // count that eye as a change.
    eyes.reset();
    EXPECT_TRUE(eyes.isReset());
    EXPECT_TRUE(eyes.leftEnabled());
}

TEST(MouthEnhancer, PointsFromARectangleAndFromTheCorners)
{
    KXCoreFilterMouthEnhancer mouth;
    EXPECT_FALSE(mouth.mouthEnabled());
    // The rectangle's centre is (10, 7) and half its width is 10, so the turned corners lie at y
    // 17 and -3.
    mouth.setMouthRect({0, 0, 20, 14}, 90, 1);
    EXPECT_TRUE(mouth.mouthEnabled());
    // At 90 degrees the corners lie on the vertical through the centre, the left one below it.
    expectNear(mouth.left(), {10, 17});
    expectNear(mouth.right(), {10, -3});
    // The mouth is 10 wide with its middle at (5, 0), and the lip points are shares of that width:
    // 0.175 and 0.05 for the upper lip, 0.05 and 0.15 for the lower. The inner points stay one
    // pixel apart even though the mouth is closed.
    mouth.setMouth({0, 0}, {10, 0}, true);
    EXPECT_TRUE(mouth.mouthClosed());
    expectNear(mouth.upperTop(), {5, -1.75f});
    expectNear(mouth.upperBottom(), {5, -0.5f});
    expectNear(mouth.lowerTop(), {5, 0.5f});
    expectNear(mouth.lowerBottom(), {5, 1.5f});
    // An empty rectangle clears the closed flag along with the mouth.
    mouth.setMouthRect({}, 0, 1);
    EXPECT_FALSE(mouth.mouthEnabled());
    EXPECT_FALSE(mouth.mouthClosed());
    // Null is accepted and nothing is done.
    KXCoreFilterMouthEnhancer::removeMouth(nullptr);
    ASSERT_OK(mouth.loadInfo(CFDictionary::make({{kKXMouthEnhancerWhitening, 0.5f}}).get()));
    // The dictionary lacks a feather here too, but the filter still holds its default of 0.025,
    // and that one stays.
    EXPECT_EQ(mouth.feather(), 0.025f);
    KXCoreFilterMouthEnhancer old;
    // With the key gone before loading, there is nothing left to keep and loadInfo falls back to
    // 0.01.
    old.parameters()->remove(kKXMouthEnhancerFeather);
    ASSERT_OK(old.loadInfo(CFDictionary::make().get()));
    EXPECT_EQ(old.feather(), 0.01f);
}

// The mapping backward tells where a point of the result is sampled from: a sample farther out
// than the point pulls the picture inward. The filter is never enabled here, as mapping points
// doesn't depend on that switch.
TEST(FaceEnhancer, SlimmingAndEyeBulgeMoveWhereTheyShould)
{
    KXCoreFilterFaceEnhancer face;
    face.setFace({100, 100}, 100, 0);
    face.setSlimFace(1);
    face.remapCoordinate(nullptr);
    // Half a face width from the axis, level with the centre, samples from 0.55 widths; the axis and one width stay.
    expectNear(face.mapPointBackward(0, {150, 100}), {155, 100});
    expectNear(face.mapPointBackward(0, {100, 100}), {100, 100});
    expectNear(face.mapPointBackward(0, {200, 100}), {200, 100});
    // Mapping back and then forward has to return to the start. The tolerance is wider because the
    // errors of two mappings add up.
    expectNear(face.mapPointForward(0, face.mapPointBackward(0, {140, 110})), {140, 110}, 1e-3f);

    auto eyes = KXMakeShared<KXCoreFilterEyeEnhancer>();
    // The eye's centre is (80, 75). The first point below is 5 pixels or 0.05 face widths away and
    // samples from 84.5; the second is 20 pixels or 0.2 widths away.
    eyes->setEyeRect({70, 70, 20, 10}, 0, 1, false);
    // The eyes are remapped before the face that uses them.
    eyes->remapCoordinate(nullptr);
    KXCoreFilterFaceEnhancer bulge;
    bulge.setFace({100, 100}, 100, 0);
    bulge.setLeftEyeSize(1);
    bulge.setEyeEnhancerFilter(eyes.get());
    bulge.remapCoordinate(nullptr);
    // Inside 0.1 face widths the eye is magnified by 1 / 0.9; at 0.2 nothing moves.
    expectNear(bulge.mapPointBackward(0, {85, 75}), {80 + 5 * 0.9f, 75});
    expectNear(bulge.mapPointBackward(0, {100, 75}), {100, 75});
    // Far from the face the edges reach one pixel beyond.
    const _KXRectF far = bulge.mapRectBackward(0, {1000, 1000, 10, 5});
    EXPECT_NEAR(far.width, 11, 1e-3);
    EXPECT_NEAR(far.height, 6, 1e-3);
}

// What a face filter leaves as it is, it maps onto itself: a rectangle far from the face keeps its size going forward
// (the stack maps a box drawn on the canvas through every filter, which would otherwise grow a pixel at each face).
TEST(FaceEnhancer, MapsWhatItLeavesAloneOntoItselfAndAPixelBeyond)
{
    KXCoreFilterFaceEnhancer face;
    face.setFace({100, 100}, 100, 0);
    face.setSlimFace(1);
    face.remapCoordinate(nullptr);
    // Far from the face every factor is 1, and the edge samples reach one pixel beyond the right and bottom edges.
    const _KXRectF far {1000, 1000, 10, 5};
    for (const _KXRectF mapped : {face.mapRectForward(0, far), face.mapRectBackward(0, far)}) {
        EXPECT_NEAR(mapped.x, far.x, 1e-3);
        EXPECT_NEAR(mapped.y, far.y, 1e-3);
        EXPECT_NEAR(mapped.width, far.width + 1, 1e-3);
        EXPECT_NEAR(mapped.height, far.height + 1, 1e-3);
    }
}

TEST(FaceEnhancer, RotationKeepsTheAngleInRange)
{
    KXCoreFilterFaceEnhancer face;
    face.setFace({10, 20}, 30, 90);
    KXCoreRotateParams turn;
    turn.initialize(kKXCoreRotate90CCW, {0, 0, 100, 50});
    ASSERT_OK(face.rotate(turn));
    // The turn adds 90 degrees, and 180 itself is kept.
    EXPECT_EQ(face.faceAngle(), 180);
    face.setFaceAngle(110);
    ASSERT_OK(face.rotate(turn));
    // 110 + 90 = 200 passes 180 and wraps to 200 - 360 = -160.
    EXPECT_EQ(face.faceAngle(), -160);
    EXPECT_NEAR(face.faceWidth(), 30, 1e-4);
}

TEST(FaceEnhancer, NothingToDoGivesTheImageItself)
{
    const KXSharedPtrCpp<KXCoreImage> image = KXCoreImage::imageFromKXImage(KXImageMake({0, 0, 8, 8}, 16, 4).get());
    KXCoreFilterFaceEnhancer face;
    face.setSlimFace(1);
    face.setInputImage(image.get());
    const KXCoreStackCreateImageParams params(QStringLiteral("test"));
    // Slimming is set, but the filter is still disabled. Opacity 0 has the same effect once it is
    // enabled, so a new image needs both the switch and some opacity.
    EXPECT_EQ(face.createTransformedImage(params, image.get()), image);
    face.setEnabled(true);
    face.setOpacity(0);
    EXPECT_EQ(face.createTransformedImage(params, image.get()), image);
    face.setOpacity(1);
    EXPECT_NE(face.createTransformedImage(params, image.get()), image);
    // outputImage still hands the input through although the warp is now active; the warped
    // picture comes from createTransformedImage.
    EXPECT_EQ(face.outputImage(), image);
}

TEST(PortraitEnhancer, RangeLegacyValuesAndResets)
{
    KXCoreFilterPortraitEnhancer portrait;
    // At 2 the range is used as it stands, and beyond that the mapped value climbs steeply.
    portrait.setSkinRange(2);
    EXPECT_EQ(portrait.skinRangeMapped(), 2);
    portrait.setSkinRange(3);
    EXPECT_EQ(portrait.skinRangeMapped(), 252);
    portrait.setSkinRange(4);
    EXPECT_EQ(portrait.skinRangeMapped(), 1000);
    EXPECT_TRUE(portrait.enabled());
    EXPECT_EQ(portrait.faceWidth(), 0);

    KXCoreFilterSkinEnhancer skin;
    // Starts disabled with an amount of 0, unlike the portrait filter above, which is enabled from
    // the start.
    EXPECT_FALSE(skin.enabled());
    EXPECT_EQ(skin.amount(), 0);
    EXPECT_EQ(skin.method(), 1);
    EXPECT_TRUE(skin.isReset());
    EXPECT_EQ(skin.name(), "KXCoreFilterPortraitEnhancer");
    // Settings from before the method existed use the first method at full strength.
    ASSERT_OK(skin.loadInfo(CFDictionary::make({{kKXPortraitEnhancerSmoothing, 0.5f}}).get()));
    EXPECT_EQ(skin.method(), 0);
    EXPECT_EQ(skin.amount(), 1);
    EXPECT_EQ(skin.smoothing(), 0.5f);
    skin.setSkinColor({1, 0, 0});
    skin.setShowSkin(true);
    skin.reset();
    EXPECT_TRUE(skin.isReset());
    // Showing the skin survives a reset and doesn't keep isReset from being true.
    EXPECT_TRUE(skin.showSkin());

    KXCoreFilterSkinEnhancer other;
    other.reset();
    // Turned off again, so that the two filters differ in nothing but face width and skin colour.
    skin.setShowSkin(false);
    skin.setFaceWidth(300);
    EXPECT_TRUE(skin == other) << "face width and skin colour belong to the face";
    other.setEnabled(true);
    EXPECT_FALSE(skin == other);
    CFMutableDictionaryPtr params = skin.parameters()->copy();
    KXCoreFilterSkinEnhancer::removeFace(params.get());
    EXPECT_FALSE(params->contains(kKXPortraitEnhancerSkinColor));
    EXPECT_FALSE(params->contains(kKXPortraitEnhancerFaceWidth));
    KXCoreFilterSkinEnhancer::removeFace(nullptr);

    // The switch's entry describes it by numbers, as the face width is.
    const CFMutableDictionaryPtr attributes = skin.attributes();
    // Without this flag the test would pass if the switch had no entry at all.
    bool found = false;
    for (const CFDictionaryRef entry : attributes->get<std::vector<CFDictionaryRef>>(kKXFilterParams)) {
        if (!CFEqual(entry->get<CFStringRef>(kKXFilterParameterName), kKXPortraitEnhancerEnabled))
            continue;
        found = true;
        EXPECT_EQ(entry->find<float>(kKXFilterParameterDefault), 0.0f);
        EXPECT_EQ(entry->find<float>(kKXFilterParameterMinimum), 0.0f);
        EXPECT_EQ(entry->find<float>(kKXFilterParameterMaximum), 1.0f);
        EXPECT_EQ(entry->get<QString>(kKXFilterParameterType), "bool");
    }
    EXPECT_TRUE(found);
    EXPECT_TRUE(KXCoreFilterSkinEnhancer().isReset());
}

TEST(EnhanceFeatures, NoAmountIsTheInputItself)
{
    const KXSharedPtrCpp<KXCoreImage> image = KXCoreImage::imageFromKXImage(KXImageMake({0, 0, 8, 8}, 16, 4).get());
    KXCoreFilterTeethWhitening teeth;
    teeth.setInputImage(image.get());
    // With no amount the filter returns early, before it would add a blurred copy of the photo as
    // a second input.
    teeth.setAmount(0);
    EXPECT_EQ(teeth.outputImage(), image);
    EXPECT_EQ(teeth.inputImageCount(), 1) << "no blur was made";
    KXCoreFilterLipAdjustment lips;
    // The amounts were never set, and their default is no change either.
    lips.setInputImage(image.get());
    EXPECT_EQ(lips.outputImage(), image);
    // One component other than zero is enough to make a new picture.
    lips.setAmountV3({0, 0, 0.1f});
    EXPECT_NE(lips.outputImage(), image);
    // Eye clarity has its mask one place later than lip vibrance. The counts below, 3 and 2, are
    // these indices plus one.
    EXPECT_EQ(KXCoreFilterEyeClarity::maskImageIndex(), 2);
    EXPECT_EQ(KXCoreFilterLipVibrance::maskImageIndex(), 1);

    // A device that binds only what there is isn't found here: without a mask the kernel's every sampler is bound, the
    // photo in the mask's place.
    ASSERT_FALSE(KXGPUDeviceMgr::supportsDynamicInputImages(KXGPUDeviceType::Vulkan));
    EXPECT_EQ(lips.inputImageCountForRender(KXGPUDeviceType::Vulkan), 2);
    EXPECT_EQ(lips.inputImageAtIndexForRender(1, KXGPUDeviceType::Vulkan), image.get());
    KXCoreFilterEyeClarity eyes;
    // outputImage isn't called, yet the count already includes every sampler, and the mask's place
    // answers with the photo.
    eyes.setInputImage(image.get());
    EXPECT_EQ(eyes.inputImageCountForRender(KXGPUDeviceType::Vulkan), 3);
    EXPECT_EQ(eyes.inputImageAtIndexForRender(2, KXGPUDeviceType::Vulkan), image.get());
}
