/*
 * Covers mask edits made through a stack controller: brush strokes, gradients, a line mask and a
 * luminosity mask. The fixture puts a black-and-white bundle with a black mask over an orange
 * photo, so a painted part of the mask shows up as lost colour in a render. Most calls act on the
 * controller's target bundle, which SetUp chooses, and fail once it is cleared. A listener counts
 * announced modifications, so the tests check when the host is told as well as what changes. The
 * adjustment test works on a bundle directly and reads the mask's own pixels.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/Bundles/PCModel.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackListener.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleBrush.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleLine.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskGroup.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskSettings.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackImageParams.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackMips.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreStrokeElement.h"
#include "Common/KXCoreImage/Filters/Mask/KXPreviewBugModel.h"
#include "Platform/Core/KXImageAccess.h"
#include "Tests/Common/KXCoreEdit/Controllers/StackCtrlrTestKind.h"
#include "Tests/Support/PCModelTest.h"
#include "Tests/Support/RenderTest.h"
#include "Tests/Support/TestSupport.h"

#include <cmath>

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;

/// Counts the modifications announced for each bundle.
class ModifyCount final : public KXCoreStackListener {
public:
    void stackModelDidChange(KXCoreStackChangeMsg* message) override
    {
        // One message can carry several changes, so this counts modify changes and not messages;
        // changes of other types are passed over.
        for (const auto& change : message->changes())
            if (change->type() == kKXCoreStackChangeModify)
                ++count;
    }
    int count = 0;
};

/// An orange photo whose stack holds a black-and-white bundle with a black mask, the target; the host edits the
/// bundle's mask only through the controller.
class StackCtrlrMasks : public RenderTest {
protected:
    static void SetUpTestSuite() { ASSERT_OK(registerPCModel()); }

    void SetUp() override
    {
        RenderTest::SetUp();
        photo = KXImageMake({0, 0, kWidth, kHeight}, 16, 3);
        // Red minus blue is 0.8 in this colour and 0 in any grey. The limits used on renders,
        // above 0.3 for untouched and below 0.02 for converted, lie well apart between the two.
        KXImageFillColor(photo, {0.9f, 0.5f, 0.1f, 1}, 0, 2);
        const auto params = KXMakeShared<KXCoreStackImageParams>();
        params->setBaseImage(photo.get());
        params->setEdit(true);
        ASSERT_OK(stack->loadImage(params.get()));
        ASSERT_OK(stack->configure());
        KXCoreStackGroup* effects = nullptr;
        ASSERT_OK(stack->makeEffectsGroup(effects));
        KXCoreStackBundle* made = nullptr;
        ASSERT_OK(stack->createBundleInstanceWithBlackMask(QLatin1String(PCModel::kGroupEffects),
                                                           QStringLiteral("bundle_effects_black_and_white"), made));
        bundle = KXAdopt(made);
        // The typed null names the overload that takes a change message; another overload takes a
        // string in that place.
        ASSERT_OK(stack->insertBundleAtIndex(effects, -1, bundle, static_cast<KXCoreStackChangeMsg*>(nullptr)));
        stack->setTargetBundleNoMessage(bundle);
        // The listener joins last, so inserting the bundle and choosing the target aren't counted
        // and each test starts from 0.
        ASSERT_OK(stack->addListener(&journal));
    }
    // Members are destroyed in reverse order, so journal goes before stack. Removing it here keeps
    // the controller from holding a pointer to a listener that no longer exists.
    void TearDown() override { stack->removeListener(&journal); }

    /// The stack rendered on the CPU at `scale`, under the render identifier "canvas".
    KXImagePtr render(float scale = 1)
    {
        KXCoreStackCreateImageParams params("canvas");
        params.setScaleFactor(scale);
        KXSharedPtrCpp<KXCoreImage> image;
        EXPECT_OK(stack->createImage(params, image.outRef()));
        // A failed creation gives an empty picture, which the callers must test before they read
        // pixels.
        return image ? renderImage(image, KXCorePixelJob::kRenderModeCPU) : KXImagePtr();
    }
    /// How far the pixel is from grey: 0 where the black-and-white bundle acts.
    static float colourfulness(const KXImagePtr& image, int x, int y)
    {
        const _KXVec4F pixel = KXImageGetPixel(image.get(), x, y);
        return std::abs(pixel.x - pixel.z);
    }

    const KXSharedPtrCpp<PCStackCtrlr> stack = KXMakeShared<PCStackCtrlr>();
    KXImagePtr photo;
    KXSharedPtrCpp<KXCoreStackBundle> bundle;
    ModifyCount journal;
};

} // namespace

TEST_F(StackCtrlrMasks, AStrokeThroughTheControllerPaintsTheTargetsMaskAtTheMipsMagnification)
{
    const KXImagePtr before = render();
    ASSERT_TRUE(before);
    EXPECT_GT(colourfulness(before, 16, 24), 0.3f) << "a black mask hides the bundle";

    render(0.5f); // The mips now know the canvas at half size.
    KXCoreFilterBrushMaskParams brush;
    brush.size = 20;
    // This is the identifier that render() uses, so the stroke finds the canvas at its last
    // rendered scale. beginStroke writes that scale, 0.5, over the 7 set below, which is there
    // only to make the change visible.
    brush.mipKey = QStringLiteral("canvas");
    brush.mipMagnification = 7;
    // The stroke runs from x = 12 to x = 20 at height 24. The pixel at x = 16 is 4 from either
    // centre, inside the inner radius of 8, while the one at x = 56 is 36 from the nearer centre,
    // far beyond the outer radius of 10.
    StrokeElement element {.center = {12, 24}, .innerRadius = 8, .outerRadius = 10};
    ASSERT_OK(stack->beginStroke(brush, element));
    EXPECT_FLOAT_EQ(brush.mipMagnification, 0.5f);
    element.center = {20, 24};
    ASSERT_OK(stack->addToStroke(element));
    EXPECT_EQ(journal.count, 0) << "a stroke is announced when it ends";
    ASSERT_OK(stack->endStroke());
    EXPECT_EQ(journal.count, 1);

    const KXImagePtr after = render();
    ASSERT_TRUE(after);
    EXPECT_LT(colourfulness(after, 16, 24), 0.02f) << "the painted part shows the bundle";
    EXPECT_GT(colourfulness(after, 56, 24), 0.3f) << "the rest of the mask stays black";

    // The overload that names a bundle succeeds and announces a modification even though the
    // stroke has already ended.
    ASSERT_OK(stack->endStroke(bundle));
    EXPECT_EQ(journal.count, 2);
}

TEST_F(StackCtrlrMasks, WithoutATargetOrMipsNothingIsPaintedAndTheQueriesAreNeutral)
{
    KXCoreFilterBrushMaskParams brush;
    brush.mipMagnification = 7;
    const StrokeElement element {.center = {12, 24}, .innerRadius = 8, .outerRadius = 10};
    const auto bare = KXMakeShared<PCStackCtrlr>();
    // This controller has loaded no image but does get a target, so the missing mips are what the
    // refusal is about. The refused call must leave the caller's 7 and the number of masks as they
    // were.
    bare->setTargetBundleNoMessage(bundle);
    const int masks = bundle->mask()->childCount();
    EXPECT_EQ(bare->beginStroke(brush, element), kKXErrBadData) << "no chroma mips";
    EXPECT_EQ(brush.mipMagnification, 7);
    EXPECT_EQ(bundle->mask()->childCount(), masks);
    bare->setTargetBundleNoMessage(nullptr);

    stack->setTargetBundleNoMessage(nullptr);
    const KXSharedPtrC<__KXPreviewBugModel*> model = KXAdoptC(KXPreviewBugModelCreate());
    // With no target the codes differ by call: strokes and gradient edits answer kKXErrBadData,
    // startBug kKXErrNoObject and endBug kKXErrGeneric. The queries report no error but 0, null or
    // -1.
    EXPECT_EQ(stack->beginStroke(brush, element), kKXErrBadData);
    EXPECT_EQ(stack->addToStroke(element), kKXErrBadData);
    EXPECT_EQ(stack->endStroke(), kKXErrBadData);
    EXPECT_EQ(stack->endStroke(nullptr), kKXErrBadData);
    EXPECT_EQ(stack->addBug(model.get(), {}), kKXErrBadData);
    EXPECT_EQ(stack->deleteBug(model.get()), kKXErrBadData);
    EXPECT_EQ(stack->invalidateBug(model.get(), true), kKXErrBadData);
    EXPECT_EQ(stack->startBug(), kKXErrNoObject);
    EXPECT_EQ(stack->endBug(), kKXErrGeneric);
    EXPECT_EQ(stack->bugCount(), 0);
    EXPECT_EQ(stack->bugModelAtIndex(0), nullptr);
    EXPECT_EQ(stack->indexOfBug(model.get()), -1);
    EXPECT_EQ(stack->selectedBug(), nullptr);
    // The call returns no code; with no bundle to select in, it must simply come back, and the
    // final count shows that it announced nothing.
    stack->setSelectedBug(model.get());
    // Target and line are both missing here, and the code reported is the one for the bad
    // argument.
    EXPECT_EQ(stack->addLineMask(nullptr), kKXErrBadParam);
    EXPECT_EQ(journal.count, 0);
}

TEST_F(StackCtrlrMasks, GradientMasksArePlacedSelectedAndRemovedThroughTheController)
{
    const KXSharedPtrC<__KXPreviewBugModel*> first = KXAdoptC(KXPreviewBugModelCreate());
    const KXSharedPtrC<__KXPreviewBugModel*> second = KXAdoptC(KXPreviewBugModelCreate());
    EXPECT_EQ(stack->addBug(nullptr, {}), kKXErrBadParam);
    ASSERT_OK(stack->startBug());
    ASSERT_OK(stack->addBug(first.get(), {}));
    ASSERT_OK(stack->addBug(second.get(), {}));
    ASSERT_OK(stack->endBug());
    // Two additions give two announcements in total: the refused null, startBug and endBug leave
    // no extra one, and the pair doesn't merge the two into one.
    EXPECT_EQ(journal.count, 2);
    EXPECT_EQ(stack->bugCount(), 2);
    EXPECT_EQ(stack->bugCount(), bundle->bugCount());
    EXPECT_GE(stack->indexOfBug(first.get()), 0);
    // The exact positions aren't fixed by the test, only that index and model lead back to each
    // other and that the bundle keeps the same model object.
    EXPECT_EQ(stack->bugModelAtIndex(stack->indexOfBug(second.get())), second.get());
    stack->setSelectedBug(first.get());
    EXPECT_EQ(stack->selectedBug(), first.get());

    ASSERT_OK(stack->invalidateBug(first.get(), false));
    EXPECT_EQ(journal.count, 2) << "a quiet invalidation sends nothing";
    ASSERT_OK(stack->invalidateBug(first.get(), true));
    EXPECT_EQ(journal.count, 3);

    ASSERT_OK(stack->deleteBug(first.get()));
    // The running count is two additions, one announced invalidation and this deletion, 4 in all.
    // The second gradient must survive the deletion of the first, which was still selected.
    EXPECT_EQ(journal.count, 4);
    EXPECT_EQ(stack->bugCount(), 1);
    EXPECT_EQ(stack->indexOfBug(first.get()), -1);
}

// A local adjustment's first gradient goes on its reset black mask and shows the adjustment where the gradient is, and
// a reload rebuilds it the same way; the gradient never turns into a mask that is white everywhere.
TEST_F(StackCtrlrMasks, AnAdjustmentsGradientShowsItOnlyWhereTheGradientIs)
{
    KXCoreStackGroup* adjustments = nullptr;
    ASSERT_OK(stack->makeAdjustmentGroup(adjustments));
    KXCoreStackBundle* made = nullptr;
    ASSERT_OK(stack->createBundleInstanceWithBlackMask(QLatin1String(PCModel::kGroupAdjustment),
                                                       QLatin1String(PCModel::kBundleAdjustment), made));
    const KXSharedPtrCpp<KXCoreStackBundle> adjustment = KXAdopt(made);
    ASSERT_OK(stack->insertBundleAtIndex(adjustments, -1, adjustment, static_cast<KXCoreStackChangeMsg*>(nullptr)));
    // Renders the adjustment's mask alone and returns its first channel at the centre, (32, 24),
    // and near a corner, (1, 1). If the render fails both are -1, so their difference is 0 and the
    // check for a difference near 1 fails too.
    const auto maskValues = [&] {
        KXCoreStackCreateImageParams params("canvas");
        params.setScaleFactor(1);
        KXCoreImage* created = nullptr;
        EXPECT_OK(adjustment->mask()->createImage(params, created));
        const KXSharedPtrCpp<KXCoreImage> image = KXAdopt(created);
        const KXImagePtr pixels = image ? renderImage(image, KXCorePixelJob::kRenderModeCPU) : KXImagePtr();
        EXPECT_TRUE(pixels);
        return pixels ? std::pair {KXImageGetPixel(pixels.get(), kWidth / 2, kHeight / 2).x,
                                   KXImageGetPixel(pixels.get(), 1, 1).x}
                      : std::pair {-1.0f, -1.0f};
    };

    const KXSharedPtrC<__KXPreviewBugModel*> model = KXAdoptC(KXPreviewBugModelCreate());
    ASSERT_OK(KXPreviewBugModelSetBugShape(model.get(), kKXBugShapeRadial));
    ASSERT_OK(adjustment->addBug(model.get(), {}));
    const auto [centre, corner] = maskValues();
    // The absolute difference accepts either end as the white one. A mask with the same value
    // everywhere would give 0.
    EXPECT_NEAR(std::abs(centre - corner), 1, 0.05f) << centre << " in the centre, " << corner << " in a corner";

    CFMutableDictionaryPtr info;
    ASSERT_OK(adjustment->createInfo(nullptr, info));
    // The bundle reloads its own archive. A count of 1 afterwards shows that the stored gradient
    // replaces the present one and isn't added to it.
    ASSERT_OK(adjustment->reloadInfo(info));
    EXPECT_EQ(adjustment->bugCount(), 1);
    const auto [reloadedCentre, reloadedCorner] = maskValues();
    // Each value is compared with its own earlier one, since an inverted mask would keep the same
    // difference between centre and corner.
    EXPECT_NEAR(reloadedCentre, centre, 0.05f);
    EXPECT_NEAR(reloadedCorner, corner, 0.05f);
}

TEST_F(StackCtrlrMasks, ALineBecomesTheTargetMaskAndALuminosityMaskIsAnnounced)
{
    const auto line = KXMakeShared<KXCoreStackMaskBundleLine>();
    ASSERT_OK(stack->addLineMask(line));
    KXCoreStackMaskGroup* mask = bundle->mask();
    ASSERT_TRUE(mask);
    ASSERT_GE(mask->indexOfNode(line.get()), 0);
    // The new line is also made the mask's target, so the controller's targetMaskBundle leads to
    // the same object.
    EXPECT_EQ(mask->targetIndex(), mask->indexOfNode(line.get()));
    EXPECT_EQ(stack->targetMaskBundle(), line.get());
    EXPECT_EQ(journal.count, 1);

    const int masks = mask->childCount();
    EXPECT_EQ(stack->makeLuminosityMask(nullptr, false, {}), kKXErrBadParam);
    // This call is told its bundle and doesn't fall back on the target: the null before it was
    // refused although a target is set, and it announced nothing, so the count goes from 1 to 2.
    ASSERT_OK(stack->makeLuminosityMask(bundle, false, {}));
    EXPECT_GT(bundle->mask()->childCount(), masks);
    EXPECT_EQ(journal.count, 2);
}
