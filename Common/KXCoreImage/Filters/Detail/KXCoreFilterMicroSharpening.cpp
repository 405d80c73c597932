/*
 * Builds a small graph for sharpening fine texture: the input is blurred, the blur's gradients are
 * taken, and the filter then draws from all three images. The blur must come first because the
 * edge filter reads it. The threshold is kept in 8-bit levels and divided by 255 wherever it is
 * used, so the early exit, the kernel and the CPU path agree.
 */
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterMicroSharpening.h"

#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterCorrectedGaussianBlur2D.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterSobel5x5.h"
#include "Platform/Effects/KXEffectsDetail.h"

const KXFilterDefinition KXCoreFilterMicroSharpening::kDefinition {
    .className = "KXCoreFilterMicroSharpening",
    .displayName = "MicroSharpening",
    .name = "MicroSharpening",
    .title = "MICRO SHARPENING",
    .params = {
        hiddenParam(kKXMicroSharpeningRadius, 1.0f),
        floatParam(kKXMicroSharpeningAmount, "Amount", {.initial = 1, .min = 0, .max = 5, .uniform = "uAmount"}),
        floatParam(kKXMicroSharpeningThreshold, "Threshold", {.initial = 192, .min = 0, .max = 255}),
    },
    .vertex = KX_KERNEL(ThreeInputs_vert),
    .fragment = KX_KERNEL(MicroSharpening_frag),
};

KXCoreFilterMicroSharpening::KXCoreFilterMicroSharpening()
    : mEdges(KXMakeShared<KXCoreFilterSobel5x5>())
    , mBlur(KXMakeShared<KXCoreFilterCorrectedGaussianBlur2D>())
{
    // Each output pixel reads the same pixel of its three inputs. Filtered sampling would blend a neighbour in
    // wherever an input's coordinate falls a rounding error short of a texel's centre, which depends on the tile.
    setSamplerMagFilter(KXGPUSamplerDesc::Filter::Nearest);
    setSamplerMinFilter(KXGPUSamplerDesc::Filter::Nearest);
}

// Defined here, where both helper filters are complete types; the header only declares their
// names.
KXCoreFilterMicroSharpening::~KXCoreFilterMicroSharpening() = default;

KXSharedPtrCpp<KXCoreImage> KXCoreFilterMicroSharpening::outputImage()
{
    KXSharedPtrCpp<KXCoreImage> input = inputImageAtIndexShared(0);
    // Each of these settings turns the effect off, and the input is handed back with no filters
    // run. A threshold of 255 gives 255 / 255 = 1 and so counts as off, while the initial 192
    // gives about 0.75.
    if (!input || radius() <= 0 || amount() <= 0 || threshold() / 255 >= 1)
        return input;
    if (!mEdges || !mBlur) {
        KX_LOGGED(kKXErrUnexpected);
        return nullptr;
    }
    mBlur->setInputImage(input.get());
    mBlur->setRadius(radius());
    // Both helpers take this filter's scale factor before their output is asked for, so that the
    // blur and its gradients are made for the same scale.
    mBlur->setScaleFactor(scaleFactor());
    const KXSharedPtrCpp<KXCoreImage> blurred = mBlur->outputImage();
    if (!blurred)
        return nullptr;
    mEdges->setInputImage(blurred.get());
    mEdges->setScaleFactor(scaleFactor());
    const KXSharedPtrCpp<KXCoreImage> edges = mEdges->outputImage();
    if (!edges)
        return nullptr;
    // The order is fixed: the CPU path passes inputs 1 and 2 on as blur and edges by position.
    setInputImageAtIndex(1, blurred.get());
    setInputImageAtIndex(2, edges.get());
    return KXCoreImage::imageFromKXCoreFilter(this, input->extent());
}

void KXCoreFilterMicroSharpening::setUniforms(KXFilterUniforms& uniforms) const
{
    // The amount isn't set here because its definition names its uniform; the threshold needs the
    // division first.
    uniforms.set("uThreshold", threshold() / 255);
}

int KXCoreFilterMicroSharpening::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    // Unlike the other sharpening filters, a missing input reports success with nothing drawn.
    if (!inputPixels(0) || !inputPixels(1) || !inputPixels(2))
        return 0;
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    return KX_LOGGED(KXEffectsMicroSharpening(inputPixels(0), inputPixels(1), inputPixels(2), destination, &integerRect,
                                              nullptr, amount(), threshold() / 255));
}
