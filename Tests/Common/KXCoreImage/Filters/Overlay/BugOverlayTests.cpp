#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreImage/Engine/KXCoreStackMaskTypes.h"
#include "Common/KXCoreImage/Filters/Base/IKXCoreStackCtrlr.h"
#include "Common/KXCoreImage/Filters/Overlay/IKXCoreOverlayLayer.h"
#include "Common/KXCoreImage/Filters/Overlay/KXCoreFilterGradientLensOverlay.h"
#include "Platform/Core/KXImageAccess.h"
#include "Tests/Support/FilterTest.h"
#include "Tests/Support/StackTestModel.h"

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <numbers>

namespace {

struct ModelDeleter {
    void operator()(__KXPreviewBugModel* model) const { KXPreviewBugModelRelease(model); }
};
using Model = std::unique_ptr<__KXPreviewBugModel, ModelDeleter>;

/// A bug at a place of the image, turned by `radians`.
Model bugAt(_KXPointF centre, uint32_t shape, float radians = 0)
{
    Model model(KXPreviewBugModelCreate());
    KXPreviewBugModelSetBugShape(model.get(), shape);
    KXPreviewBugModelSetBugCenterRI(model.get(), centre);
    KXPreviewBugModelSetRotationAngle(model.get(), radians);
    KXPreviewBugModelSetFeatherAmountPercent(model.get(), 0.25f);
    KXPreviewBugModelSetHorzRadiusPercent(model.get(), 0.5f);
    KXPreviewBugModelSetVertExtentPercent(model.get(), 0.3f);
    return model;
}

/// A stack that maps nothing.
class IdentityCtrlr : public IKXCoreStackCtrlr {};

/// A stack that shows the image at no size.
class VanishingCtrlr : public IKXCoreStackCtrlr {
public:
    float scalingFactorForward(KXCoreStackMapPointLevel) override { return 0; }
};

/// A bundle under a stack that maps nothing; the bundle is released before the nodes it points to.
template <class Ctrlr = IdentityCtrlr>
struct StackOf {
    StackOf() { bundle->setParent(model.get()); }
    ~StackOf() { bundle->setParent(nullptr); }

    Ctrlr ctrlr;
    KXSharedPtrCpp<TestModel> model = KXMakeShared<TestModel>(&ctrlr);
    KXSharedPtrCpp<KXCoreStackBundle> bundle = KXMakeShared<KXCoreStackBundle>();
};
using Stack = StackOf<>;

/// A model as an archive may hold it, with a radius of 0.
Model reloadedWith(const __KXPreviewBugModel* model, CFStringRef key, float value)
{
    const CFMutableDictionaryPtr archive
        = CFDictionaryPtr::adopt(KXPreviewBugModelCreateDictionaryFromModel(model))->copy();
    archive->set(key, value);
    Model reloaded(KXPreviewBugModelCreate());
    EXPECT_OK(KXPreviewBugModelInitWithDictionary(reloaded.get(), archive.get()));
    return reloaded;
}

bool isFinite(_KXPointF point)
{
    return std::isfinite(point.x) && std::isfinite(point.y);
}

/// A mask-bug overlay that lists whatever bugs a test gives it.
class ListingBugOverlay final : public KXCoreFilterOf<ListingBugOverlay, KXCoreFilterBugOverlayBase> {
public:
    static inline const KXFilterDefinition kDefinition = [] {
        KXFilterDefinition definition = KXCoreFilterMaskBugOverlay::kDefinition;
        definition.className = "ListingBugOverlay";
        return definition;
    }();
    std::vector<__KXPreviewBugModel*> bugs;
    IKXCoreStackCtrlr* ctrlr = nullptr;

    void copy(const KXCoreFilter* from) override
    {
        if (const ListingBugOverlay* source = copyBase(from)) {
            copyOverlay(*source);
            bugs = source->bugs;
            ctrlr = source->ctrlr;
        }
    }

private:
    bool isGradientLens() const override { return false; }
    __KXPreviewBugModel* listedBug(int index) const override { return bugs[size_t(index)]; }
    Selection select() const override
    {
        Selection selection;
        selection.ctrlr = ctrlr;
        selection.listed = bugs;
        return selection;
    }
};

KXSharedPtrCpp<KXCoreImage> blackCanvas(_KXRect bounds = {0, 0, 200, 200})
{
    const KXImagePtr black = KXImageMake(bounds, 16, 4);
    EXPECT_OK(KXImageFillColor(black, {0, 0, 0, 1}, 0, 3));
    return KXCoreImage::imageFromKXImage(black.get());
}

float green(const __KXImage* image, int x, int y)
{
    return KXImageGetPixel(image, x, y).y;
}

/// A stack and bugs that outlive the table's filters.
Stack& tableStack()
{
    static Stack* const stack = new Stack;
    return *stack;
}

__KXPreviewBugModel* tableBug(uint32_t shape)
{
    static std::map<uint32_t, Model>* const bugs = new std::map<uint32_t, Model>;
    Model& bug = (*bugs)[shape];
    if (!bug)
        bug = bugAt({0.6f, 0.4f}, shape, 0.3f);
    return bug.get();
}

} // namespace

INSTANTIATE_FILTER_TESTS(
    BugOverlays,
    filterCase<KXCoreFilterGradientLensOverlay>("GradientLens", {}, {.inertParams = {kKXMaskBugExtent}},
                                                [](KXCoreFilterGradientLensOverlay& lens) {
                                                    lens.setTargetBundle(tableStack().bundle.get());
                                                    lens.setTargetBug(tableBug(kKXBugShapeGradient));
                                                    lens.setImageBounds({37, -21, 96, 72});
                                                }),
    filterCase<KXCoreFilterMaskBugOverlay>("MaskBugReflected", {}, {.inertParams = {kKXMaskBugExtent}},
                                           [](KXCoreFilterMaskBugOverlay& overlay) {
                                               overlay.setTargetBundle(tableStack().bundle.get());
                                               overlay.setTargetBugModel(tableBug(kKXBugShapeReflected), true);
                                               overlay.setImageBounds({37, -21, 96, 72});
                                           }));

using BugOverlay = RenderTest;

TEST_F(BugOverlay, TheGradientLensDrawsTheCentreLineFeatherLinesAndHandlesOfAGradientWhateverTheShape)
{
    Stack stack;
    const Model bug = bugAt({0.5f, 0.5f}, kKXBugShapeRadial, std::numbers::pi_v<float> / 2);
    KXCoreFilterGradientLensOverlay lens;
    lens.setTargetBundle(stack.bundle.get());
    lens.setTargetBug(bug.get());
    lens.setImageBounds({0, 0, 200, 200});
    lens.setInputImage(blackCanvas().get());
    const KXImagePtr drawn = renderImage(lens.outputImage(), kOnGPU);
    ASSERT_TRUE(drawn);
    keepTestPicture(drawn, "gradient-lens");
    const auto& params = lens.overlayParams();
    EXPECT_TRUE(params.hasBug);
    EXPECT_EQ(params.shape, kKXBugShapeGradient);
    // A quarter turn in the model is no turn on the canvas: the centre line runs across, the rotation handle 68 to the
    // right, the feather lines a quarter of the half height (25) above and below.
    EXPECT_NEAR(params.direction.x, 1, 1e-5);
    EXPECT_NEAR(params.rotationHandle.x, 168, 1e-3);
    EXPECT_NEAR(params.extentPoints[0].y, 75, 1e-3);
    EXPECT_NEAR(params.extentPoints[1].y, 125, 1e-3);
    EXPECT_GT(green(drawn, 20, 100), 0.8f);
    EXPECT_GT(green(drawn, 100, 115), 0.9f); // the centre ring, radius 15
    EXPECT_LT(green(drawn, 50, 90), 0.1f);
    // The dashed feather line at y = 75 has gaps.
    int lit = 0;
    for (int x = 0; x < 200; ++x)
        lit += green(drawn, x, 75) > 0.5f;
    EXPECT_GT(lit, 40);
    EXPECT_LT(lit, 160);

    // Without a bug, or a stack, the canvas passes through.
    KXCoreFilterGradientLensOverlay empty;
    empty.setTargetBundle(stack.bundle.get());
    empty.setInputImage(blackCanvas().get());
    const KXImagePtr plain = renderImage(empty.outputImage(), kOnGPU);
    ASSERT_TRUE(plain);
    EXPECT_LT(green(plain, 100, 100), 0.01f);
}

TEST_F(BugOverlay, TheMaskBugOverlayDrawsAModelAloneInItsOwnShape)
{
    Stack stack;
    const Model bug = bugAt({0.5f, 0.5f}, kKXBugShapeRadial);
    KXCoreFilterMaskBugOverlay overlay;
    overlay.setTargetBundle(stack.bundle.get());
    overlay.setTargetBugModel(bug.get(), true);
    overlay.setImageBounds({0, 0, 200, 200});
    overlay.setInputImage(blackCanvas().get());
    const KXImagePtr drawn = renderImage(overlay.outputImage(), kOnGPU);
    ASSERT_TRUE(drawn);
    keepTestPicture(drawn, "mask-bug");
    const auto& params = overlay.overlayParams();
    EXPECT_EQ(params.selectedIndex, 0);
    EXPECT_NEAR(params.radii[0], 50, 1e-3);
    EXPECT_NEAR(params.radii[1], 30, 1e-3);
    // The inner ellipse reaches 50 to the right of the centre, white over a black halo.
    EXPECT_GT(KXImageGetPixel(drawn, 150, 100).x, 0.9f);
    EXPECT_LT(KXImageGetPixel(drawn, 130, 110).x, 0.1f);
}

TEST_F(BugOverlay, MoreBugsThanTheKernelHoldsShowOnlyTheirFirstSixRings)
{
    IdentityCtrlr ctrlr;
    std::vector<Model> models;
    ListingBugOverlay overlay;
    overlay.ctrlr = &ctrlr;
    for (int i = 0; i < 8; ++i) {
        models.push_back(bugAt({0.1f + 0.11f * float(i), 0.5f}, kKXBugShapeGradient));
        overlay.bugs.push_back(models.back().get());
    }
    overlay.setImageBounds({0, 0, 400, 100});
    overlay.setInputImage(blackCanvas({0, 0, 400, 100}).get());
    const KXImagePtr drawn = renderImage(overlay.outputImage(), kOnGPU);
    ASSERT_TRUE(drawn);
    EXPECT_EQ(overlay.overlayParams().handleCount, 8);
    // Ring i is centred at x = 40 + 44 i, radius 15: its left edge shows for the first six only.
    for (int i = 0; i < 8; ++i) {
        const int x = 40 + 44 * i - 15;
        EXPECT_EQ(KXImageGetPixel(drawn, x, 50).x > 0.3f, i < 6) << i;
    }
}

// A copy takes the bundle, image bounds and handle geometry from an overlay of its own class only; from the other
// bug overlay it logs and keeps its own.
TEST_F(BugOverlay, ACopyTakesTheOverlayStateFromItsOwnClassOnly)
{
    Stack stack;
    const Model bug = bugAt({0.5f, 0.5f}, kKXBugShapeGradient);
    KXCoreFilterMaskBugOverlay mask;
    mask.setTargetBundle(stack.bundle.get());
    mask.setTargetBugModel(bug.get(), true);
    mask.setImageBounds({37, -21, 96, 72});
    mask.setInputImage(blackCanvas().get());
    ASSERT_TRUE(mask.outputImage());
    ASSERT_TRUE(mask.overlayParams().hasBug);

    const auto twin = mask.makeCopy();
    const auto& sameClass = static_cast<const KXCoreFilterMaskBugOverlay&>(*twin);
    EXPECT_EQ(sameClass.targetBundle(), stack.bundle.get());
    EXPECT_TRUE(sameClass.overlayParams().hasBug);
    EXPECT_EQ(sameClass.overlayParams().center, mask.overlayParams().center);

    KXCoreFilterGradientLensOverlay lens;
    lens.setImageBounds({0, 0, 200, 200});
    {
        const LogCapture log;
        lens.copy(&mask);
        EXPECT_THAT(log.text(), testing::HasSubstr("1005"));
    }
    EXPECT_EQ(lens.inputImage(), mask.inputImage());
    EXPECT_FALSE(lens.targetBundle());
    EXPECT_FALSE(lens.overlayParams().hasBug);
    // Its own bounds still place a bug at the image's middle.
    lens.setTargetBundle(stack.bundle.get());
    lens.setTargetBug(bug.get());
    ASSERT_TRUE(lens.outputImage());
    EXPECT_NEAR(lens.overlayParams().center.x, 100, 1e-3);
    EXPECT_NEAR(lens.overlayParams().center.y, 100, 1e-3);
}

TEST(BugHitTest, FindsTheHandleUnderThePointAndItsAngle)
{
    Stack stack;
    const Model bug = bugAt({0.5f, 0.5f}, kKXBugShapeGradient, std::numbers::pi_v<float> / 2);
    KXPreviewBugModelSetFeatherAmountPercent(bug.get(), 1);
    KXCoreFilterGradientLensOverlay lens;
    lens.setTargetBundle(stack.bundle.get());
    lens.setTargetBug(bug.get());
    lens.setImageBounds({0, 0, 200, 200});
    // The centre at (100, 100), the centre line across, the feather lines 100 above and below.
    KXBugHitRec hit = lens.hitTest({100, 100});
    EXPECT_EQ(hit.bug, bug.get());
    EXPECT_EQ(hit.part, kKXBugPartOtherCenter);
    hit = lens.hitTest({100, 120});
    EXPECT_EQ(hit.part, kKXBugPartBody);
    EXPECT_EQ(hit.angle, 90);
    EXPECT_EQ(lens.hitTest({60, 197}).part, kKXBugPartFeather);
    EXPECT_EQ(lens.hitTest({168, 100}).part, kKXBugPartRotation);
    EXPECT_EQ(lens.hitTest({60, 260}).part, kKXBugPartNone);
    EXPECT_FALSE(lens.hitTest({60, 260}).bug);

    // Dragging a feather line down by 20 widens the feather by 2 * 20 / 200 of the image.
    _KXPointF current {60, 220};
    EXPECT_OK(lens.drag(current, {60, 200}, {bug.get(), kKXBugPartFeather, 0}));
    EXPECT_NEAR(KXPreviewBugModelGetFeatherAmountPercent(bug.get()), 1.2f, 1e-4);
    // Moving the body moves the centre.
    current = {110, 130};
    EXPECT_OK(lens.drag(current, {100, 120}, {bug.get(), kKXBugPartBody, 0}));
    EXPECT_NEAR(KXPreviewBugModelGetBugCenterRI(bug.get()).x, 0.55f, 1e-4);
    EXPECT_NEAR(KXPreviewBugModelGetBugCenterRI(bug.get()).y, 0.55f, 1e-4);
}

// Without the single-model flag the overlay shows the bundle's selected bug, so a hit on its handles answers that bug,
// whatever target model was set: a drag then changes the model whose handles were grabbed.
TEST(BugHitTest, TheBundlesHandlesAnswerTheBugTheyBelongTo)
{
    Stack stack;
    const Model first = bugAt({0.25f, 0.5f}, kKXBugShapeGradient);
    const Model second = bugAt({0.75f, 0.5f}, kKXBugShapeGradient);
    ASSERT_OK(stack.bundle->addBug(first.get(), {}));
    ASSERT_OK(stack.bundle->addBug(second.get(), {}));
    ASSERT_EQ(stack.bundle->selectedBug(), second.get());
    KXCoreFilterMaskBugOverlay overlay;
    overlay.setTargetBundle(stack.bundle.get());
    overlay.setTargetBugModel(first.get(), false);
    overlay.setImageBounds({0, 0, 200, 200});
    overlay.setInputImage(blackCanvas().get());
    ASSERT_TRUE(overlay.outputImage());
    const auto& params = overlay.overlayParams();
    ASSERT_EQ(params.selectedIndex, stack.bundle->indexOfBug(second.get()));
    EXPECT_NEAR(params.center.x, 150, 1e-3);

    KXBugHitRec hit = overlay.hitTest(params.rotationHandle);
    EXPECT_EQ(hit.part, kKXBugPartRotation);
    EXPECT_EQ(hit.bug, second.get());
    hit = overlay.hitTest({150, 100});
    EXPECT_EQ(hit.part, kKXBugPartBody);
    EXPECT_EQ(hit.bug, second.get());
    hit = overlay.hitTest({50, 100});
    EXPECT_EQ(hit.part, kKXBugPartOtherCenter);
    EXPECT_EQ(hit.bug, first.get());
}

// Shown alone, a missing model draws no handles, so none of them answers, not even where an empty model's would lie.
TEST(BugHitTest, AnOverlayWithoutItsModelHasNothingToHit)
{
    Stack stack;
    KXCoreFilterMaskBugOverlay overlay;
    overlay.setTargetBundle(stack.bundle.get());
    overlay.setTargetBugModel(nullptr, true);
    overlay.setImageBounds({0, 0, 200, 200});
    for (const _KXPointF point : {_KXPointF {0, 0}, _KXPointF {100, 100}}) {
        const KXBugHitRec hit = overlay.hitTest(point);
        EXPECT_FALSE(hit.bug);
        EXPECT_EQ(hit.part, kKXBugPartNone);
    }
}

TEST(BugHitTest, ARadialGripTakesOnlyWhatFitsAndPullsThePointBack)
{
    Stack stack;
    const Model bug = bugAt({0.5f, 0.5f}, kKXBugShapeRadial);
    KXPreviewBugModelSetHorzRadiusPercent(bug.get(), 1.9f);
    KXCoreFilterMaskBugOverlay overlay;
    overlay.setTargetBundle(stack.bundle.get());
    overlay.setTargetBugModel(bug.get(), true);
    overlay.setImageBounds({0, 0, 200, 200});
    // The right grip lies 1.9 * 100 to the right of the centre.
    EXPECT_EQ(overlay.hitTest({290, 100}).part, kKXBugPartGripRight);
    EXPECT_EQ(overlay.hitTest({100, 100}).part, kKXBugPartBody);
    // Asking 0.4 more of a radius that stops at 2 takes a quarter of the move.
    _KXPointF current {330, 100};
    EXPECT_OK(overlay.drag(current, {290, 100}, {bug.get(), kKXBugPartGripRight, 0}));
    EXPECT_NEAR(KXPreviewBugModelGetHorzRadiusPercent(bug.get()), 2, 1e-4);
    EXPECT_NEAR(current.x, 300, 0.01f);
    // No move writes nothing.
    current = {300, 100};
    EXPECT_OK(overlay.drag(current, {300, 100}, {bug.get(), kKXBugPartGripTop, 0}));
    EXPECT_NEAR(KXPreviewBugModelGetVertExtentPercent(bug.get()), 0.3f, 1e-4);
}

// A drag is measured in fractions of the image's bounds on screen and of the ellipse's radii. Where one of them has no
// size the drag changes nothing, rather than writing infinities or NaN into the model.
TEST(BugHitTest, ADragWithNothingToMeasureByLeavesTheModel)
{
    const Model radial = bugAt({0.5f, 0.5f}, kKXBugShapeRadial);
    const struct {
        const char* name;
        _KXRectF bounds;
        Model bug;
        uint32_t part;
        _KXPointF previous;
    } cases[] = {
        {"bounds of no width", {0, 0, 0, 200}, bugAt({0.5f, 0.5f}, kKXBugShapeRadial), kKXBugPartBody, {100, 100}},
        {"bounds of no height", {0, 0, 200, 0}, bugAt({0.5f, 0.5f}, kKXBugShapeRadial), kKXBugPartBody, {100, 100}},
        {"no radius",
         {0, 0, 200, 200},
         reloadedWith(radial.get(), kKXBugHorzRadiusPercent, 0),
         kKXBugPartEllipse,
         {130, 100}},
        {"no extent",
         {0, 0, 200, 200},
         reloadedWith(radial.get(), kKXBugVertRadiusPercent, 0),
         kKXBugPartEllipse,
         {130, 100}},
        {"from the centre", {0, 0, 200, 200}, bugAt({0.5f, 0.5f}, kKXBugShapeRadial), kKXBugPartEllipse, {100, 100}},
    };
    for (const auto& [name, bounds, bug, part, previous] : cases) {
        SCOPED_TRACE(name);
        Stack stack;
        KXCoreFilterMaskBugOverlay overlay;
        overlay.setTargetBundle(stack.bundle.get());
        overlay.setTargetBugModel(bug.get(), true);
        overlay.setImageBounds(bounds);
        const float h = KXPreviewBugModelGetHorzRadiusPercent(bug.get());
        const float e = KXPreviewBugModelGetVertExtentPercent(bug.get());
        for (const _KXPointF current : {previous, _KXPointF {previous.x + 10, previous.y + 10}}) {
            _KXPointF moved = current;
            EXPECT_OK(overlay.drag(moved, previous, {bug.get(), part, 0}));
            EXPECT_TRUE(isFinite(moved));
            EXPECT_EQ(KXPreviewBugModelGetBugCenterRI(bug.get()).x, 0.5f);
            EXPECT_EQ(KXPreviewBugModelGetBugCenterRI(bug.get()).y, 0.5f);
            EXPECT_EQ(KXPreviewBugModelGetHorzRadiusPercent(bug.get()), h);
            EXPECT_EQ(KXPreviewBugModelGetVertExtentPercent(bug.get()), e);
        }
    }
}

// On a stack that shows the image at no size, the moves that are measured in fractions of it change nothing, while a
// body drag, measured in the bounds alone, still moves the centre.
TEST(BugHitTest, ADragAtAScaleOfNothingChangesOnlyWhatTheBoundsMeasure)
{
    StackOf<VanishingCtrlr> stack;
    const Model bug = bugAt({0.5f, 0.5f}, kKXBugShapeRadial);
    KXCoreFilterMaskBugOverlay overlay;
    overlay.setTargetBundle(stack.bundle.get());
    overlay.setTargetBugModel(bug.get(), true);
    overlay.setImageBounds({0, 0, 200, 200});
    for (const uint32_t part : {kKXBugPartGripRight, kKXBugPartGripTop, kKXBugPartFeather, kKXBugPartInitialDrag}) {
        _KXPointF current {150, 100};
        EXPECT_OK(overlay.drag(current, {150, 110}, {bug.get(), part, 0}));
        EXPECT_EQ(KXPreviewBugModelGetHorzRadiusPercent(bug.get()), 0.5f) << part;
        EXPECT_EQ(KXPreviewBugModelGetVertExtentPercent(bug.get()), 0.3f) << part;
        EXPECT_EQ(KXPreviewBugModelGetFeatherAmountPercent(bug.get()), 0.25f) << part;
        EXPECT_TRUE(isFinite(current)) << part;
    }
    _KXPointF current {110, 100};
    EXPECT_OK(overlay.drag(current, {100, 100}, {bug.get(), kKXBugPartBody, 0}));
    EXPECT_NEAR(KXPreviewBugModelGetBugCenterRI(bug.get()).x, 0.55f, 1e-4);
}

// Where the bounds have no size or the screen no scale, a turn still follows the pointer wherever it is measured by
// neither: the mask bug's turn about its own centre and a first drag's turn; the lens's turn, which takes the bug's
// place relative to the bounds, and the first drag's feather, measured in fractions of the image on screen, are left.
TEST(BugHitTest, ATurnThatNeedsNoMeasureIsStillTaken)
{
    constexpr float kEighth = std::numbers::pi_v<float> / 4;
    constexpr float kStart = 0.3f;
    const struct {
        const char* what;
        bool atNoScale;
        _KXRectF bounds;
        bool lens;
        uint32_t shape;
        uint32_t part;
        float turned; ///< The model's rotation after the drag, from kStart.
    } rows[] = {
        {"a turn in bounds of no width",
         false,
         {0, 0, 0, 200},
         false,
         kKXBugShapeGradient,
         kKXBugPartRotation,
         kStart - kEighth},
        {"a turn in bounds of no height",
         false,
         {0, 0, 200, 0},
         false,
         kKXBugShapeRadial,
         kKXBugPartRotation,
         kStart - kEighth},
        {"a first drag in bounds of no width",
         false,
         {0, 0, 0, 200},
         false,
         kKXBugShapeGradient,
         kKXBugPartInitialDrag,
         kEighth},
        {"a gradient's first drag at a scale of 0",
         true,
         {0, 0, 200, 200},
         false,
         kKXBugShapeGradient,
         kKXBugPartInitialDrag,
         kEighth},
        {"a reflection's first drag at a scale of 0",
         true,
         {0, 0, 200, 200},
         false,
         kKXBugShapeReflected,
         kKXBugPartInitialDrag,
         kEighth},
        {"the lens's turn in bounds of no width",
         false,
         {0, 0, 0, 200},
         true,
         kKXBugShapeGradient,
         kKXBugPartRotation,
         kStart},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Stack stack;
        StackOf<VanishingCtrlr> vanishing;
        KXCoreStackBundle* bundle = row.atNoScale ? vanishing.bundle.get() : stack.bundle.get();
        const Model bug = bugAt({0.5f, 0.5f}, row.shape, kStart);
        const Model expected = bugAt({0.5f, 0.5f}, row.shape, row.turned);
        KXCoreFilterGradientLensOverlay lens;
        KXCoreFilterMaskBugOverlay mask;
        KXCoreFilterBugOverlayBase& overlay = row.lens ? static_cast<KXCoreFilterBugOverlayBase&>(lens) : mask;
        overlay.setTargetBundle(bundle);
        if (row.lens)
            lens.setTargetBug(bug.get());
        else
            mask.setTargetBugModel(bug.get(), true);
        overlay.setImageBounds(row.bounds);
        const float top = KXPreviewBugModelGetTopFeatherPercent(bug.get());
        const float bottom = KXPreviewBugModelGetBotFeatherPercent(bug.get());
        // From right of the bug's centre to below right of it, an eighth of a turn.
        const _KXPointF centre {row.bounds.x + row.bounds.width / 2, row.bounds.y + row.bounds.height / 2};
        const _KXPointF previous {centre.x + 100, centre.y};
        const _KXPointF reached {centre.x + 100, centre.y + 100};
        _KXPointF current = reached;
        EXPECT_OK(overlay.drag(current, previous, {bug.get(), row.part, 0}));
        EXPECT_NEAR(KXPreviewBugModelGetRotationAngle(bug.get()), KXPreviewBugModelGetRotationAngle(expected.get()),
                    1e-6f);
        EXPECT_EQ(KXPreviewBugModelGetFeatherAmountPercent(bug.get()), 0.25f);
        EXPECT_EQ(KXPreviewBugModelGetTopFeatherPercent(bug.get()), top);
        EXPECT_EQ(KXPreviewBugModelGetBotFeatherPercent(bug.get()), bottom);
        EXPECT_EQ(current.x, reached.x);
        EXPECT_EQ(current.y, reached.y);
    }
}

// What the bug overlays take in place of what they lack: a draw without a parent view is at magnification 1 in the
// canvas image's own pixels.
TEST_F(BugOverlay, RefusesWhatItCannotTake)
{
    Stack stack;
    const Model bug = bugAt({0.5f, 0.5f}, kKXBugShapeGradient);
    const struct {
        const char* what;
        std::function<int()> call;
        int code;
    } rows[] = {
        {"a gradient lens without a parent view",
         [&] {
             KXCoreFilterGradientLensOverlay lens;
             lens.setInputImage(blackCanvas().get());
             lens.setTargetBundle(stack.bundle.get());
             lens.setTargetBug(bug.get());
             lens.setImageBounds({0, 0, 200, 200});
             const KXImagePtr drawn = renderImage(lens.outputImage(), kOnCPU);
             // The ring about the centre, 15 pixels out from (100, 100).
             return drawn && green(drawn, 115, 100) > 0.5f ? kKXNoError : kKXErrFailed;
         },
         kKXNoError},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.call(), row.code);
    }
}

// Over a view panned so that the canvas image it shows, and its local pixels, begin at (40, 30), the lens's handles
// land on the bug's place in the canvas image, on both paths and in every tile.
TEST_F(BugOverlay, TheLensOfAPannedViewLandsOnItsBugInEveryTile)
{
    class PannedView final : public IKXCoreOverlayLayer {
        _KXRectF frame() const override { return {0, 0, 160, 90}; }
        _KXRectF overlayImageROI() const override { return {40, 30, 160, 90}; }
        float overlayImageMag() const override { return 1; }
        float devicePixelRatio() const override { return 1; }
        _KXPointF worldToLocal(_KXPointF p) const override { return {p.x - 40, p.y - 30}; }
    } view;
    Stack stack;
    const Model bug = bugAt({0.5f, 0.5f}, kKXBugShapeGradient);
    KXCoreFilterGradientLensOverlay lens;
    lens.setInputImage(blackCanvas({40, 30, 160, 90}).get());
    lens.setTargetBundle(stack.bundle.get());
    lens.setTargetBug(bug.get());
    lens.setImageBounds({0, 0, 200, 200});
    lens.setParentView(&view);
    const KXSharedPtrCpp<KXCoreImage> image = lens.outputImage();
    ASSERT_TRUE(image);
    for (const auto path : {kOnGPU, kOnCPU}) {
        SCOPED_TRACE(path == kOnCPU ? "CPU" : "GPU");
        const KXImagePtr whole = renderImage(image, path);
        ASSERT_TRUE(whole);
        // The ring about the bug's centre, (100, 100) of the canvas image, 15 pixels out.
        EXPECT_GT(green(whole, 115, 100), 0.5f);
        // Where the ring would lie were the view's local pixels taken for the canvas image's own.
        EXPECT_LT(green(whole, 60, 55), 0.5f);
        const KXImagePtr tiled = renderInTiles(image, path, {37, 23});
        EXPECT_TRUE(picturesMatch(tiled, whole, 0.01f)) << "in tiles";
    }
}
