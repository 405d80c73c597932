/*
 * Tests the gradient mask model and the selector that combines several models, mostly through
 * their C-style interface. A model holds a shape in fractions of its target, and applying it
 * multiplies the image's colours by the mask; a selector multiplies the masks of its models and
 * keeps one of them selected. Handles are counted references that have to be released, so smart
 * pointers own them here. Setters bring values into range as they store them, while values from a
 * dictionary are stored as read and limited when the mask is evaluated, which is why the two
 * routes have separate tests.
 */
#include "Common/KXCoreImage/Filters/Mask/KXPreviewBugModel.h"
#include "Common/KXCoreImage/Filters/Mask/TelarBugModel.h"
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Core/KXTile.h"
#include "Platform/Foundation/CFDictionary.h"
#include "Platform/Foundation/CFPropertyList.h"

#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <thread>

namespace {

// Lets a unique_ptr give back a handle with the interface's release call, where `delete` would
// destroy a model that a selector may still refer to.
struct ModelDeleter {
    void operator()(__KXPreviewBugModel* model) const { KXPreviewBugModelRelease(model); }
};
using Model = std::unique_ptr<__KXPreviewBugModel, ModelDeleter>;

// Does the same for a selector's handle.
struct SelectorDeleter {
    void operator()(__KXImagingBugModelSelector* selector) const { KXImagingBugModelSelectorRelease(selector); }
};
using Selector = std::unique_ptr<__KXImagingBugModelSelector, SelectorDeleter>;

// A straight gradient with the remaining settings at their defaults: the centre in the middle and
// a feather of 0.5.
Model linearGradient()
{
    Model model(KXPreviewBugModelCreate());
    KXPreviewBugModelSetBugShape(model.get(), kKXBugShapeGradient);
    return model;
}

// The value goes into all of the channels, alpha too. The 32-bit default depth is what makes the
// tolerances of 1e-5 and 1e-6 in these tests possible, as 8-bit samples are 1/255 apart.
KXImagePtr grey(_KXRect bounds, float value, int depth = 32, int planes = 1)
{
    const KXImagePtr image = KXImageMake(bounds, depth, planes);
    KXImageFillColor(image, {value, value, value, value}, 0, planes - 1);
    return image;
}

// Reads the first channel, which is enough for a grey image.
float valueAt(const KXImagePtr& image, int x, int y)
{
    return KXImageGetPixel(image, x, y).x;
}

// Writes a dictionary as XML and reads it back. The parsed list is a temporary, so the result
// takes its own reference to the dictionary before the list goes away.
CFDictionaryPtr throughXML(CFDictionaryRef dictionary)
{
    const CFDataPtr archive = CFPropertyListWrite(dictionary, kCFPropertyListXMLFormat_v1_0);
    return CFDictionaryPtr::retain(CFCast<CFDictionary>(CFPropertyListRead(archive).get()));
}

} // namespace

TEST(GradientMaskModel, StartsAsNoShapeThatLeavesEveryPixel)
{
    const Model model(KXPreviewBugModelCreate());
    EXPECT_EQ(KXPreviewBugModelGetBugShape(model.get()), kKXBugShapeNone);
    EXPECT_EQ(KXPreviewBugModelGetBugCenterRI(model.get()), (_KXPointF {0.5f, 0.5f}));
    EXPECT_FLOAT_EQ(KXPreviewBugModelGetFeatherAmountPercent(model.get()), 0.5f);
    const KXImagePtr image = grey({0, 0, 8, 8}, 0.3f);
    // Without a shape the mask is 1 everywhere, so applying it succeeds and changes nothing.
    ASSERT_OK(KXPreviewBugModelApplyToImage(model.get(), image));
    EXPECT_NEAR(valueAt(image, 3, 3), 0.3f, 1e-6);
    ASSERT_OK(KXPreviewBugModelDumpToLog(model.get()));
}

// Goes through the limits, the wrapping and the constraints of the setters in turn. The order
// counts: once the constraints are set, the rotation and the centre no longer take arbitrary
// values.
TEST(GradientMaskModel, FollowsItsSettersRules)
{
    const Model model(KXPreviewBugModelCreate());
    // The radius is kept between 0.01 and 2. The lower limit matters because the evaluation
    // divides by the square of the radius.
    KXPreviewBugModelSetHorzRadiusPercent(model.get(), 5);
    EXPECT_FLOAT_EQ(KXPreviewBugModelGetHorzRadiusPercent(model.get()), 2);
    KXPreviewBugModelSetHorzRadiusPercent(model.get(), 0);
    EXPECT_FLOAT_EQ(KXPreviewBugModelGetHorzRadiusPercent(model.get()), 0.01f);
    // One full turn is taken off: 7 - 6.283 is about 0.717.
    KXPreviewBugModelSetRotationAngle(model.get(), 7);
    EXPECT_FLOAT_EQ(KXPreviewBugModelGetRotationAngle(model.get()), 7 - 2 * std::numbers::pi_v<float>);
    // At 1e30 neighbouring floats are much further apart than a full turn, so taking off 2 pi
    // again and again would never change the value, and infinity has no remainder at all. The
    // setter must still return and store a usable angle.
    for (const float wild : {1e30f, INFINITY, NAN}) {
        ASSERT_OK(KXPreviewBugModelSetRotationAngle(model.get(), wild)) << "returns for any angle";
        const float stored = KXPreviewBugModelGetRotationAngle(model.get());
        // Written as two comparisons that must both be true, so a stored NaN fails as well.
        EXPECT_TRUE(stored >= 0 && stored < 2 * std::numbers::pi_v<float>) << wild;
    }
    KXPreviewBugModelSetConstraintBitfield(model.get(), kKXBugConstraintRotation | kKXBugConstraintCenter);
    KXPreviewBugModelSetRotationAngle(model.get(), 0.5f);
    // The constrained angle moves in steps of pi / 4. 0.5 is 0.64 of a step and becomes one step.
    EXPECT_FLOAT_EQ(KXPreviewBugModelGetRotationAngle(model.get()), std::numbers::pi_v<float> / 4);
    KXPreviewBugModelSetRotationAngle(model.get(), -2);
    // -2 is -2.55 steps and is stored as -2 steps, which fits adding one half and cutting towards
    // zero. Under the constraint a negative angle isn't wrapped into the range from 0 to 2 pi.
    EXPECT_FLOAT_EQ(KXPreviewBugModelGetRotationAngle(model.get()), -std::numbers::pi_v<float> / 2);
    ASSERT_OK(KXPreviewBugModelSetBugCenterRI(model.get(), {0.1f, 0.9f}));
    // The setter reports success although the constraint holds the centre at the middle, so a
    // caller can't tell from the status that its point was not used.
    EXPECT_EQ(KXPreviewBugModelGetBugCenterRI(model.get()), (_KXPointF {0.5f, 0.5f}));

    // The class itself can be used without a handle. Its feather calls refuse the name of a
    // radius, and the getter answers -1, which no valid feather would be.
    TelarBugModel direct;
    EXPECT_EQ(direct.setFeather(kKXBugRadiusTop, 1), kKXErrBadParam);
    EXPECT_FLOAT_EQ(direct.feather(kKXBugRadiusTop), -1);
    // Calls without a model give a neutral answer: no shape, and not equal.
    EXPECT_EQ(KXPreviewBugModelGetBugShape(nullptr), kKXBugShapeNone);
    EXPECT_FALSE(KXPreviewBugModelEqual(model.get(), nullptr));
    EXPECT_EQ(KXPreviewMaskFillMaskImage(nullptr, 1, true), -1);
}

TEST(GradientMaskModel, FallsOffLinearlyAcrossTheCentreLine)
{
    struct Case {
        float opacity;
        bool inverted;
        float top, middle, bottom;
    };
    // The expected values are max(v, 1 - opacity) for a ramp value v, and inverting then takes
    // them from 1. An opacity of 0.25 lifts both 0 and 0.5 to 0.75 and leaves 1 alone; inverted,
    // that is 0.25, 0.25 and 0.
    const Case cases[] = {{1, false, 0, 0.5f, 1}, {0.25f, false, 0.75f, 0.75f, 1}, {0.25f, true, 0.25f, 0.25f, 0}};
    for (const Case& c : cases) {
        const Model model = linearGradient();
        KXPreviewBugModelSetMaskOpacityPercent(model.get(), c.opacity);
        KXPreviewBugModelSetInverted(model.get(), c.inverted);
        const KXImagePtr image = grey({0, 0, 100, 100}, 1);
        ASSERT_OK(KXPreviewBugModelApplyToImage(model.get(), image));
        // The feather of 0.5 spans 50 of the 100 rows around row 50, so the ramp runs from 25 to
        // 75 and is flat on both sides, the end rows included.
        for (int row = 0; row <= 25; ++row)
            EXPECT_NEAR(valueAt(image, 40, row), c.top, 1e-5) << row;
        // Exactly one half at row 50 means that a row is evaluated at its whole number. At its
        // middle, 50.5, the ramp would give 0.51 and miss the tolerance.
        EXPECT_NEAR(valueAt(image, 40, 50), c.middle, 1e-5);
        for (int row = 75; row < 100; ++row)
            EXPECT_NEAR(valueAt(image, 40, row), c.bottom, 1e-5) << row;
    }
}

TEST(GradientMaskModel, RampsARadialShapeAlongItsVerticalAxisAsAnyOtherWay)
{
    const Model model(KXPreviewBugModelCreate());
    KXPreviewBugModelSetBugShape(model.get(), kKXBugShapeRadial);
    KXPreviewBugModelSetFeatherAmountPercent(model.get(), 0.25f);
    // The handle is the class object itself, so single points can be evaluated without drawing an
    // image.
    TelarBugModel& m = *model;
    const _KXRect bounds {0, 0, 100, 100};
    // Radius 0.25 and feather 0.25 of the half side: inside up to 12.5 pixels, outside from 25.
    EXPECT_FLOAT_EQ(m.valueAt(50, 50, bounds), 0);
    // Runs once down and once across. A slip in the vertical axis would leave the horizontal one
    // right, so both are measured with the same distances.
    for (const auto& [dx, dy] : {std::pair {0, 1}, std::pair {1, 0}}) {
        EXPECT_FLOAT_EQ(m.valueAt(50 + 10 * dx, 50 + 10 * dy, bounds), 0);
        // 18 pixels lie 5.5 into the ramp of 12.5, or 0.44 of the way. The wide limits accept a
        // curved ramp as well as a straight one.
        const float between = m.valueAt(50 + 18 * dx, 50 + 18 * dy, bounds);
        EXPECT_GT(between, 0.2f);
        EXPECT_LT(between, 0.8f);
        EXPECT_NEAR(between, m.valueAt(50 - 18 * dx, 50 - 18 * dy, bounds), 1e-5);
        EXPECT_FLOAT_EQ(m.valueAt(50 + 26 * dx, 50 + 26 * dy, bounds), 1);
    }
    // On square bounds the shape is a circle, so equal distances down and across give equal
    // values.
    EXPECT_NEAR(m.valueAt(50, 68, bounds), m.valueAt(68, 50, bounds), 1e-5);
}

TEST(GradientMaskModel, MultipliesEightBitColoursAndMakesAlphaOpaque)
{
    const Model model = linearGradient();
    const KXImagePtr image = KXImageMake({0, 0, 4, 100}, 8, 4);
    // Row 50 has a mask of one half, so the colours 200, 100 and 50 are halved. Alpha, 0.2 or 51,
    // isn't halved to 25 but becomes 255.
    KXImageFillColor(image, {200 / 255.0f, 100 / 255.0f, 50 / 255.0f, 0.2f}, 0, 3);
    ASSERT_OK(KXPreviewBugModelApplyToImage(model.get(), image));
    const uint8_t* middle = image->pixel<uint8_t>(1, 50);
    EXPECT_EQ(middle[0], 100);
    EXPECT_EQ(middle[1], 50);
    EXPECT_EQ(middle[2], 25);
    EXPECT_EQ(middle[3], 255);
}

TEST(GradientMaskModel, BringsArchivedValuesIntoRangeBeforeEvaluating)
{
    const Model model(KXPreviewBugModelCreate());
    // These values bypass the setters, which would have limited the radius of 5 to 2 and dealt
    // with the infinite angle.
    const auto wild = CFDictionary::make({{kKXBugModelVersion, 2},
                                          {kKXBugShapeKey, int(kKXBugShapeRadial)},
                                          {kKXBugHorzRadiusPercent, 5.0f},
                                          {kKXBugVertRadiusPercent, 0.0f},
                                          {kKXBugFeatherAmountPercent, 0.0f},
                                          {kKXBugMaskOpacity, 7.0f},
                                          {kKXBugRotationAngle, INFINITY}});
    ASSERT_OK(KXPreviewBugModelInitWithDictionary(model.get(), wild.get()));
    EXPECT_FLOAT_EQ(KXPreviewBugModelGetHorzRadiusPercent(model.get()), 5) << "stored as read";
    // The uniforms are the numbers the evaluation works with, so they show the limiting that the
    // getters don't.
    KXBugModelUniforms uniforms;
    ASSERT_OK(KXPreviewBugModelGetUniforms(model.get(), &uniforms));
    EXPECT_FLOAT_EQ(uniforms.hExtent, 5) << "a finite radius is evaluated as it was stored";
    EXPECT_FLOAT_EQ(uniforms.oneOverRadiusSquared.x, 1 / 25.0f);
    EXPECT_FLOAT_EQ(uniforms.oneOverRadiusSquared.y, 1 / (0.01f * 0.01f)) << "a radius of 0 can't be divided by";
    // A feather of 0 has to become a little more than 0, as the ramp's slope is one over its
    // width.
    EXPECT_GT(uniforms.feather.x, 0);
    EXPECT_FLOAT_EQ(uniforms.opacity, 1);
    EXPECT_TRUE(std::isfinite(uniforms.angle.x));
    const KXImagePtr image = grey({0, 0, 16, 16}, 1);
    ASSERT_OK(KXPreviewBugModelApplyToImage(model.get(), image));
    for (int y = 0; y < 16; ++y) {
        // A division by zero or an infinite angle would appear as NaN or infinity in some pixel,
        // so the whole image is searched.
        for (int x = 0; x < 16; ++x)
            ASSERT_TRUE(std::isfinite(valueAt(image, x, y)));
    }

    // An opacity below 0 masks nothing, rather than making a mask above 1 that brightens the photo.
    const Model negative(KXPreviewBugModelCreate());
    const auto below = CFDictionary::make({{kKXBugModelVersion, 2},
                                           {kKXBugShapeKey, int(kKXBugShapeGradient)},
                                           {kKXBugFeatherAmountPercent, 0.5f},
                                           {kKXBugMaskOpacity, -3.0f}});
    ASSERT_OK(KXPreviewBugModelInitWithDictionary(negative.get(), below.get()));
    const KXImagePtr photo = grey({0, 0, 16, 16}, 0.25f);
    // By the rule max(v, 1 - opacity), an opacity held at 0 gives a mask of 1 and leaves the photo
    // alone. An opacity of -3 used as it is would give 4 and turn 0.25 into 1.
    ASSERT_OK(KXPreviewBugModelApplyToImage(negative.get(), photo));
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x)
            ASSERT_NEAR(valueAt(photo, x, y), 0.25f, 1e-6f) << x << "," << y;
    }
}

TEST(GradientMaskModel, ReadsAndWritesItsDictionary)
{
    const Model model(KXPreviewBugModelCreate());
    KXPreviewBugModelSetBugShape(model.get(), kKXBugShapeReflected);
    KXPreviewBugModelSetVertTopExtentPercent(model.get(), 0.4f);
    KXPreviewBugModelSetBotFeatherPercent(model.get(), 0.2f);
    KXPreviewBugModelSetRotationAngle(model.get(), 1.2f);
    KXPreviewBugModelSetInverted(model.get(), true);
    // The call creates a dictionary and hands its reference to the caller, so the pointer adopts
    // it without adding another.
    const CFDictionaryPtr written = CFDictionaryPtr::adopt(KXPreviewBugModelCreateDictionaryFromModel(model.get()));
    // The number of entries is fixed here, so a key that is added or dropped has to be noticed and
    // its reading considered.
    ASSERT_EQ(written->count(), 14);
    const Model reread(KXPreviewBugModelCreate());
    ASSERT_OK(KXPreviewBugModelInitWithDictionary(reread.get(), throughXML(written.get()).get()));
    EXPECT_TRUE(KXPreviewBugModelEqual(model.get(), reread.get()));

    // The first version has no top and bottom radii, and a missing shape is a reflected gradient.
    const auto old = CFDictionary::make({{kKXBugVertTopRadiusPercent, 0.9f}});
    ASSERT_OK(KXPreviewBugModelInitWithDictionary(reread.get(), old.get()));
    EXPECT_FLOAT_EQ(KXPreviewBugModelGetVertTopExtentPercent(reread.get()), 0.25f);
    EXPECT_EQ(KXPreviewBugModelGetBugShape(reread.get()), kKXBugShapeReflected);
    // A version above 2 is refused, not read as far as it is understood.
    EXPECT_EQ(KXPreviewBugModelInitWithDictionary(reread.get(), CFDictionary::make({{kKXBugModelVersion, 3}}).get()),
              kKXErrBadParam);
}

// If a copy locked its first model and then its second, the two threads could each hold one lock
// and wait for the other. The many rounds make such a meeting likely, and a deadlock would show as
// a test that never ends.
TEST(GradientMaskModel, CopiesBothWaysAtOnceWithoutDeadlock)
{
    const Model a = linearGradient();
    const Model b(KXPreviewBugModelCreate());
    std::thread forth([&] {
        for (int i = 0; i < 2000; ++i)
            KXPreviewBugModelCopy(a.get(), b.get());
    });
    std::thread back([&] {
        for (int i = 0; i < 2000; ++i)
            KXPreviewBugModelCopy(b.get(), a.get());
    });
    // Both threads use the models by reference, so they have to finish before the comparison and
    // before the models are released.
    forth.join();
    back.join();
    // Whichever direction ran last, a finished copy leaves the two equal, and copying equal models
    // back and forth keeps them so.
    EXPECT_TRUE(KXPreviewBugModelEqual(a.get(), b.get()));
}

TEST(GradientMaskModel, BoundsTheAffectedPartOfItsTarget)
{
    const Model model(KXPreviewBugModelCreate());
    // The bounds are in pixels, so the model has to know its target's size before it is asked.
    KXPreviewBugModelSetTargetSizeInPixels(model.get(), {200, 100});
    EXPECT_TRUE(KXRectEmpty(KXPreviewBugModelGetBugBoundsInImageCoords(model.get())));
    KXPreviewBugModelSetBugShape(model.get(), kKXBugShapeRadial);
    // The radius 0.25 and the feather 0.5 reach 0.75 of each half side: 75 pixels across from x =
    // 100 and 37.5 down from y = 50. The rows from 12.5 to 87.5 are widened outwards to 12 and 88,
    // a height of 76.
    EXPECT_EQ(KXPreviewBugModelGetBugBoundsInImageCoords(model.get()), (_KXRect {25, 12, 150, 76}));
    KXPreviewBugModelSetBugShape(model.get(), kKXBugShapeGradient);
    // The ramp ends at row 75. Below it the mask is 1 and changes nothing, so those rows are left
    // out.
    EXPECT_EQ(KXPreviewBugModelGetBugBoundsInImageCoords(model.get()), (_KXRect {0, 0, 200, 75}));
}

TEST(GradientMaskSelector, MultipliesItsModelsAndKeepsASelection)
{
    const Selector selector(KXImagingBugModelSelectorCreate());
    const KXImagePtr image = grey({0, 0, 10, 100}, 0.2f);
    ASSERT_OK(KXImagingBugModelSelectorApplyToImage(selector.get(), image));
    EXPECT_FLOAT_EQ(valueAt(image, 0, 0), 1) << "no models fill with white";
    EXPECT_EQ(KXImagingBugModelSelectorSelectedBugModelIndex(selector.get()), kKXBugModelNoIndex);
    // An index past the end is refused, while kKXBugModelNoIndex is accepted and means that
    // nothing is selected.
    EXPECT_EQ(KXImagingBugModelSelectorSetSelectedBugModelIndex(selector.get(), 0), kKXErrBadParam);
    ASSERT_OK(KXImagingBugModelSelectorSetSelectedBugModelIndex(selector.get(), kKXBugModelNoIndex));

    Model top = linearGradient();
    Model bottom = linearGradient();
    KXPreviewBugModelSetInverted(bottom.get(), true);
    Model third(KXPreviewBugModelCreate());
    ASSERT_OK(KXImagingBugModelSelectorInsertBugModel(selector.get(), top.get(), 0));
    // A position beyond the end appends, so 10 puts the model second.
    ASSERT_OK(KXImagingBugModelSelectorInsertBugModel(selector.get(), bottom.get(), 10));
    // A model can be in the selector once only, so looking up its index has a single answer.
    EXPECT_EQ(KXImagingBugModelSelectorInsertBugModel(selector.get(), top.get(), 0), kKXErrBadParam);
    // Goes between the other two and pushes `bottom` from 1 to 2.
    ASSERT_OK(KXImagingBugModelSelectorInsertBugModel(selector.get(), third.get(), 1));
    EXPECT_EQ(KXImagingBugModelSelectorIndexOfBugModel(selector.get(), bottom.get()), 2u);
    // The selector keeps the models alive.
    __KXPreviewBugModel* kept = third.release();
    KXPreviewBugModelRelease(kept);

    // The third model has no shape and multiplies by 1. At row 90 the first mask is 1 and the
    // inverted one 0, so the product is 0.
    ASSERT_OK(KXImagingBugModelSelectorApplyToImage(selector.get(), image));
    EXPECT_NEAR(valueAt(image, 5, 50), 0.25f, 1e-5) << "0.5 times 0.5";
    EXPECT_NEAR(valueAt(image, 5, 90), 0, 1e-5);

    ASSERT_OK(KXImagingBugModelSelectorSetSelectedBugModel(selector.get(), bottom.get()));
    // Removing the selected model doesn't leave the selection empty or pointing at a removed
    // model: it moves to `top`, the first in the list.
    ASSERT_OK(KXImagingBugModelSelectorRemoveBugModel(selector.get(), bottom.get()));
    EXPECT_EQ(KXImagingBugModelSelectorSelectedBugModel(selector.get()), top.get());
    // The model at index 1 isn't the selected one, so its removal leaves the selection as it was.
    ASSERT_OK(KXImagingBugModelSelectorRemoveBugModelAtIndex(selector.get(), 1));
    EXPECT_EQ(KXImagingBugModelSelectorSelectedBugModel(selector.get()), top.get());
    EXPECT_EQ(KXImagingBugModelSelectorSize(selector.get()), 1u);

    int visited = 0;
    __KXImagingBugModelIterator* it = nullptr;
    ASSERT_OK(KXImagingBugModelSelectorCreateBeginIterator(selector.get(), &it));
    // The iterator is advanced in place, so one handle serves the whole walk and is released once
    // afterwards.
    for (; !KXImagingBugModelSelectorIsEndIterator(selector.get(), it);
         KXImagingBugModelSelectorGetNextIterator(selector.get(), it))
        visited += KXImagingBugModelSelectorGetModelFromIterator(selector.get(), it) == top.get();
    KXImagingBugModelIteratorRelease(it);
    EXPECT_EQ(visited, 1);
    // A missing iterator counts as being at the end, so a loop over it stops at once.
    EXPECT_TRUE(KXImagingBugModelSelectorIsEndIterator(selector.get(), nullptr));
    EXPECT_TRUE(KXImagingBugModelSelectorEqual(nullptr, nullptr));
}

TEST(GradientMaskSelector, RoundTripsThroughItsDictionaryAndCopies)
{
    const Selector selector(KXImagingBugModelSelectorCreate());
    for (const uint32_t shape : {kKXBugShapeGradient, kKXBugShapeRadial, kKXBugShapeReflectedInverted}) {
        // The model leaves scope after each round, and the selector's own reference keeps it
        // alive.
        Model model(KXPreviewBugModelCreate());
        KXPreviewBugModelSetBugShape(model.get(), shape);
        KXPreviewBugModelSetFeatherAmountPercent(model.get(), 0.3f);
        KXImagingBugModelSelectorInsertBugModel(selector.get(), model.get(), 99);
    }
    ASSERT_OK(KXImagingBugModelSelectorSetSelectedBugModelIndex(selector.get(), 1));
    const CFDictionaryPtr written = CFDictionaryPtr::adopt(KXImagingBugModelSelectorCreateDictionary(selector.get()));
    const Selector reread(KXImagingBugModelSelectorCreate());
    // The reread selector holds new models, so the equality below compares their contents and
    // order, not their handles.
    ASSERT_OK(KXImagingBugModelSelectorInitWithDictionary(reread.get(), throughXML(written.get()).get()));
    EXPECT_TRUE(KXImagingBugModelSelectorEqual(selector.get(), reread.get()));
    EXPECT_EQ(KXImagingBugModelSelectorSelectedBugModelIndex(reread.get()), 1u);
    // A dictionary with a version and nothing else lacks the models, which is reported as
    // something not found.
    EXPECT_EQ(KXImagingBugModelSelectorInitWithDictionary(reread.get(),
                                                          CFDictionary::make({{kKXBugModelSelectorVersion, 1}}).get()),
              kKXErrNotFound);

    const Selector deep(KXImagingBugModelSelectorCreate());
    const Selector shallow(KXImagingBugModelSelectorCreate());
    ASSERT_OK(KXImagingBugModelSelectorCopyDeep(deep.get(), selector.get()));
    ASSERT_OK(KXImagingBugModelSelectorCopyShallow(shallow.get(), selector.get()));
    // Changes a model through the original selector. The shallow copy shares that model and stays
    // equal; the deep copy has its own, still with the old opacity, and differs.
    KXPreviewBugModelSetMaskOpacityPercent(KXImagingBugModelSelectorBugModelAtIndex(selector.get(), 0), 0.5f);
    EXPECT_TRUE(KXImagingBugModelSelectorEqual(selector.get(), shallow.get()));
    EXPECT_FALSE(KXImagingBugModelSelectorEqual(selector.get(), deep.get()));
    EXPECT_EQ(KXImagingBugModelSelectorSelectedBugModelIndex(deep.get()), 1u);

    // Copying a selector from itself, which would first release the models it copies, keeps them.
    ASSERT_OK(KXImagingBugModelSelectorCopyShallow(shallow.get(), shallow.get()));
    ASSERT_OK(KXImagingBugModelSelectorCopyDeep(deep.get(), deep.get()));
    EXPECT_TRUE(KXImagingBugModelSelectorEqual(selector.get(), shallow.get()));
    EXPECT_EQ(KXImagingBugModelSelectorSize(deep.get()), KXImagingBugModelSelectorSize(selector.get()));
}

// What the interface refuses, and where it logs it: a missing handle is a bad parameter of the half it was given to,
// a tile past its image has no pixels, and an iterator at the end neither moves on nor yields a model.
TEST(GradientMaskInterface, RefusesWhatItCannotTake)
{
    const Model model(KXPreviewBugModelCreate());
    const Selector selector(KXImagingBugModelSelectorCreate());
    const KXImagePtr image = grey({0, 0, 4, 4}, 0.5f);
    // The tile starts at (10, 10), beyond the 4 by 4 image. `adopt` takes over the reference that
    // `new` creates.
    const KXSharedPtrC<__KXTile> outside = KXSharedPtrC<__KXTile>::adopt(new __KXTile(image, {10, 10, 4, 4}));
    ASSERT_OK(KXImagingBugModelSelectorInsertBugModel(selector.get(), model.get(), 0));
    __KXImagingBugModelIterator* end = nullptr;
    ASSERT_OK(KXImagingBugModelSelectorCreateBeginIterator(selector.get(), &end));
    // With one model in the selector, a single step brings the iterator to its end, the state that
    // two rows below need.
    ASSERT_OK(KXImagingBugModelSelectorGetNextIterator(selector.get(), end));

    struct Row {
        const char* what;
        // Wraps lambdas with and without captures in one type. Results of other types are turned
        // into an int, so one comparison serves every row.
        std::function<int()> call;
        int expected;
        int logged;           // the code logged, 0 for nothing
        const char* loggedIn; // the source file named beside it
    };
    const Row rows[] = {
        {"a model's setter without its model", [] { return KXPreviewBugModelSetInverted(nullptr, true); },
         kKXErrBadParam, kKXErrBadParam, "KXPreviewBugModel"},
        {"a model's shape without its model", [] { return int(KXPreviewBugModelGetBugShape(nullptr)); },
         int(kKXBugShapeNone), kKXErrBadParam, "KXPreviewBugModel"},
        {"applying without an image", [&] { return KXPreviewBugModelApplyToImage(model.get(), nullptr); },
         kKXErrBadParam, kKXErrBadParam, "KXPreviewBugModel"},
        {"a tile that lies past its image",
         [&] {
             return KXPreviewBugModelApplyToTile(model.get(), outside.get(), {0, 0, 4, 4});
         },
         kKXErrNotFound, kKXErrNotFound, "TelarBugModel"},
        {"a target orientation from no orientation",
         [&] { return KXPreviewBugModelSetTargetOrientation(model.get(), nullptr); }, kKXErrBadParam, kKXErrBadParam,
         "KXPreviewBugModel"},
        {"a selector's removal without its selector", [] { return KXImagingBugModelSelectorRemoveAll(nullptr); },
         kKXErrBadParam, kKXErrBadParam, "KXImagingBugModelSelector"},
        {"a selector's size without its selector", [] { return int(KXImagingBugModelSelectorSize(nullptr)); },
         int(kKXBugModelNoIndex), kKXErrBadParam, "KXImagingBugModelSelector"},
        {"advancing an iterator at the end",
         [&] {
             const int status = KXImagingBugModelSelectorGetNextIterator(selector.get(), end);
             // A failing status is passed on and breaks the row. After a success the result is 1
             // if the iterator is still at the end, so the row checks both in one number.
             return status ? status : int(KXImagingBugModelSelectorIsEndIterator(selector.get(), end));
         },
         1, 0, nullptr},
        {"the model at the end",
         [&] { return int(KXImagingBugModelSelectorGetModelFromIterator(selector.get(), end) != nullptr); }, 0, 0,
         nullptr},
        {"equality with one model missing", [&] { return int(KXPreviewBugModelEqual(model.get(), nullptr)); }, 0, 0,
         nullptr},
    };
    for (const Row& row : rows) {
        // Made anew for each row, so a row sees just what its own call logged.
        const LogCapture log;
        EXPECT_EQ(row.call(), row.expected) << row.what;
        if (row.logged) {
            EXPECT_THAT(log.text(), testing::HasSubstr(std::string(row.loggedIn) + ".cpp")) << row.what;
            EXPECT_THAT(log.text(), testing::HasSubstr(std::to_string(row.logged))) << row.what;
        } else {
            // Reaching the end and comparing with a missing model are ordinary events and must
            // stay out of the log.
            EXPECT_EQ(log.text(), "") << row.what;
        }
    }
    KXImagingBugModelIteratorRelease(end);
    EXPECT_EQ(KXPreviewMaskFillMaskImage(image, 0.0f, true), -1);
    // The fill was asked for 0, so the unchanged 0.5 shows that the call returns -1 without
    // touching the image.
    EXPECT_FLOAT_EQ(valueAt(image, 1, 1), 0.5f) << "filling a mask does nothing";
}
