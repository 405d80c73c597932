/*
 * Builds a group of masks below a root node that supplies a small controller, and draws the
 * group's mask through a CPU context into an image of 16 bits and one plane. Both cases of the
 * benchmark use the same construction and differ in what a render may reuse: one takes a new
 * context for each iteration, the other keeps a single context and alters the top mask between
 * renders. That context has to be warmed up before the timed loop starts.
 */
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleBrush.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleBug.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleInvert.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleLine.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskDB.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskGroup.h"
#include "Common/KXCoreImage/Engine/KXCoreContext.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Base/IKXCoreStackCtrlr.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Common/KXCoreImage/Filters/Mask/KXLineMaskShape.h"
#include "Common/KXCoreImage/Filters/Mask/KXPreviewBugModel.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterSpotColor.h"
#include "Tests/Support/RenderTest.h"

#include <benchmark/benchmark.h>

// Ten masks of one adjustment over a photo of 24 megapixels, rendered on the CPU: once from nothing, and again after
// each change of the top mask, which leaves the masks below it as they were.

namespace {

// The controller's rectangles, the pixel buffer and the drawn area all come from this one, so they
// agree with each other.
constexpr _KXRectF kPhoto {0, 0, 6000, 4000};

// The controller of an uncropped photo: the original and the filtered rectangle are the same. It
// makes one named image itself and leaves other names to the base class.
class BenchCtrlr final : public IKXCoreStackCtrlr {
public:
    _KXRectF origImageRectAt100() override { return kPhoto; }
    _KXRectF filteredImageRectAt100() override { return kPhoto; }
    int settingsVersion() override { return 1; }
    QString modelID() override { return QStringLiteral("bench"); }
    /// A flat grey over the photo as the chroma image that brush masks ask for.
    int createNamedImage(const QString& name, KXCoreStackCreateImageParams& params, KXCoreImage*& out) override
    {
        out = nullptr;
        if (name != QLatin1String("chroma_image"))
            return IKXCoreStackCtrlr::createNamedImage(name, params, out);
        const auto grey = KXMakeShared<KXCoreFilterSpotColor>();
        grey->setColor({0.5f, 0.5f, 0.5f, 1});
        // The extent follows the scale of the request, so that the grey still covers the whole
        // photo: a factor of 0.5 gives 3000 by 2000.
        grey->setExtent(KXRectFScale(kPhoto, params.completeScaleFactor()));
        // The smart pointer gives up its reference here, and the caller has to release it.
        out = grey->outputImage().detach();
        return kKXNoError;
    }
};

// The parent of the mask group, there to give out the controller. It holds a plain pointer and
// doesn't own the controller, which therefore has to outlive it; the benchmark declares the
// controller first for that.
class BenchRoot final : public KXCoreStackNode {
public:
    explicit BenchRoot(IKXCoreStackCtrlr* ctrlr)
        : KXCoreStackNode(kKXCoreStackNodeTypeNode, kKXCoreStackKeyItems, kKXCoreStackNodeTypeMaskGroup)
        , mCtrlr(ctrlr)
    {
    }
    IKXCoreStackCtrlr* stackCtrlr() const override { return mCtrlr; }
    void visit(IKXCoreStackTraversalDelegate*) override {}

private:
    IKXCoreStackCtrlr* mCtrlr;
};

// Makes a model that differs from call to call only in shape and centre. The returned pointer owns
// the reference from the create call. The feather of 0.5 is also the value from which the
// benchmark's changes start.
KXSharedPtrC<__KXPreviewBugModel*> gradient(uint32_t shape, _KXPointF center)
{
    KXSharedPtrC<__KXPreviewBugModel*> model = KXAdoptC(KXPreviewBugModelCreate());
    KXPreviewBugModelSetBugShape(model, shape);
    KXPreviewBugModelSetBugCenterRI(model, center);
    KXPreviewBugModelSetHorzRadiusPercent(model, 0.3f);
    KXPreviewBugModelSetVertExtentPercent(model, 0.3f);
    KXPreviewBugModelSetFeatherAmountPercent(model, 0.5f);
    return model;
}

/// A white base under four gradients, three brushes, a line and an invert mask: ten masks.
KXSharedPtrCpp<KXCoreStackMaskGroup> makeTenMasks(BenchRoot& root, KXCoreStackMaskBundleBug*& top)
{
    KXCoreStackMaskGroup* made = nullptr;
    KXCoreStackMaskGroup::createMaskGroup(kKXCoreStackDefaultMaskWhite, made);
    // The group arrives with a reference that belongs to this function, so it is adopted and not
    // retained once more.
    KXSharedPtrCpp<KXCoreStackMaskGroup> group = KXAdopt(made);
    root.insertNodeAtIndex(group, -1);
    for (int i = 0; i < 3; ++i) {
        KXCoreStackMaskBundleBrush* brush = nullptr;
        group->makeBrushMask(brush, true, {.compositeOp = kKXCoreStackMaskCompositeOpSubtract});
        KXCoreFilterBrushMaskParams params;
        params.paintMode = kKXCorePaintModeErase;
        // The three strokes lie at y = 800, 1800 and 2800. Each begins at x = 500 and goes on from
        // 600 to 5400 in steps of 100, which makes 50 elements; with an outer radius of 160
        // neighbours overlap into an unbroken band.
        StrokeElement element {.center = {500, 800.0f + 1000 * i}, .innerRadius = 80, .outerRadius = 160};
        brush->beginStroke(params, element);
        for (float x = 600; x < 5500; x += 100) {
            element.center.x = x;
            brush->addToStroke(element);
        }
        brush->endStroke();
    }
    // A closed triangle. Unlike the other masks, this one is set up first and then handed to the
    // group.
    auto line = KXMakeShared<KXCoreStackMaskBundleLine>();
    KXLineMaskShape shape;
    shape.moveTo({1000, 1000});
    shape.lineTo({5000, 1200});
    shape.lineTo({4000, 3500});
    shape.close();
    line->setShape(shape);
    line->setFeather(10);
    line->setCompositeOp(kKXCoreStackMaskCompositeOpAdd);
    group->makeLineMask(line);
    KXCoreStackMaskBundleInvert* invert = nullptr;
    group->makeInvertMask(invert, {});
    // Even passes subtract a gradient shape and odd ones add a radial shape, with centres at 0.2,
    // 0.4, 0.6 and 0.8 across. The last pass leaves its mask in `top`, the one that the benchmark
    // changes.
    for (int i = 0; i < 4; ++i) {
        KXCoreStackMaskBundleBug* bug = nullptr;
        const KXSharedPtrC<__KXPreviewBugModel*> model
            = gradient(i % 2 ? kKXBugShapeRadial : kKXBugShapeGradient, {0.2f + 0.2f * i, 0.5f});
        group->makeBugMask(
            bug, model.get(),
            {.compositeOp = i % 2 ? kKXCoreStackMaskCompositeOpAdd : kKXCoreStackMaskCompositeOpSubtract});
        top = bug;
    }
    return group;
}

/// Draws the group's mask into `pixels` on the CPU through `context`, which keeps what it expects to need again.
int render(KXCoreStackMaskGroup& group, KXCoreContext& context)
{
    KXCoreStackCreateImageParams params(QStringLiteral("bench"));
    params.setDefaultMaskType(kKXCoreStackDefaultMaskBlack);
    KXCoreImage* image = nullptr;
    KX_TRY(group.createImage(params, image));
    // Takes over the reference from createImage, so that it is released whether or not the drawing
    // succeeds.
    const KXSharedPtrCpp<KXCoreImage> held = KXAdopt(image);
    // Source and destination are the same rectangle, so the mask is drawn at its full size.
    return context.drawImageFromRectToRect(held, kPhoto, kPhoto);
}

// Gives an empty pointer when the context can't be set up. The context draws into the caller's
// `pixels`, which each context of a run shares.
KXSharedPtrCpp<KXCoreContext> makeContext(__KXImage* pixels)
{
    auto context = KXMakeShared<KXCoreContext>();
    if (context->initializeWithKXImage(pixels) != kKXNoError)
        return {};
    context->setFilterPathHint(kKXCoreFilterPathCPU);
    return context;
}

void Masks_TenMasks24MP(benchmark::State& state)
{
    if (startEngine(false) != kKXNoError)
        return state.SkipWithError("no engine");
    BenchCtrlr ctrlr;
    auto root = KXMakeShared<BenchRoot>(&ctrlr);
    KXCoreStackMaskBundleBug* top = nullptr;
    KXSharedPtrCpp<KXCoreStackMaskGroup> group = makeTenMasks(*root, top);
    // The base that comes with the group counts too: 1 base, 3 brushes, 1 line, 1 invert and 4
    // gradients.
    if (group->childCount() != 10)
        return state.SkipWithError("the masks weren't made");
    const KXImagePtr pixels = KXImageMake(KXRectFToKXRectISQ(kPhoto), 16, 1);
    const bool afterChange = state.range(0) != 0;
    KXSharedPtrCpp<KXCoreContext> warm = makeContext(pixels);
    float feather = 0.5f;
    // Swaps the feather between 0.5 and 0.4, so that each call differs from the state last
    // rendered. Setting the same value again would leave nothing new to draw.
    const auto changeTheTopMask = [&] {
        feather = feather == 0.5f ? 0.4f : 0.5f;
        KXPreviewBugModelSetFeatherAmountPercent(top->bugModel(), feather);
        top->setCompositeOp(top->compositeOp());
    };
    // A context keeps what two renders share: after an unchanged render, the whole picture. The first change shows
    // it where the edit lies, and it renders everything once more, keeping the composite below the top mask; the
    // changes that follow (as while a slider is dragged) are what this measures.
    if (afterChange) {
        if (render(*group, *warm) != kKXNoError || render(*group, *warm) != kKXNoError)
            return state.SkipWithError("the render failed");
        changeTheTopMask();
        if (render(*group, *warm) != kKXNoError)
            return state.SkipWithError("the render failed");
    }
    for (auto _ : state) {
        KXSharedPtrCpp<KXCoreContext> context = warm;
        if (afterChange) {
            // The edit itself stays out of the measured time; only the render after it counts.
            state.PauseTiming();
            changeTheTopMask();
            state.ResumeTiming();
        } else {
            // Starting from nothing takes both steps: the group is invalidated, and the new
            // context has no earlier render to draw on. Making the context is part of the measured
            // time.
            group->invalidate();
            context = makeContext(pixels);
        }
        if (!context || render(*group, *context) != kKXNoError)
            return state.SkipWithError("the render failed");
    }
    state.SetLabel(afterChange ? "target: at most 450 ms" : "target: at most 1500 ms");
}
BENCHMARK(Masks_TenMasks24MP)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
