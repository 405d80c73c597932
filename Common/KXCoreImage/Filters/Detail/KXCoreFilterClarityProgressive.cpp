/*
 * Chains up to three blurs that fill one image of maps, then draws the picture from its input and
 * those maps. `outputImage` reduces the input, runs the blurs one after another on the small copy,
 * enlarges the maps and stores them as input 1, which both the GPU and the CPU drawing need. The
 * index of a scale ties together its amount, its entry in the table, its blur filter and its
 * channel, so their order must stay the same everywhere.
 */
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterClarityProgressive.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterClarityProgressiveBlur.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterBilinearScaleTransform.h"
#include "Platform/Effects/KXEffectsDetail.h"

namespace {

struct Scale {
    // Blur radius as a share of the picture's shorter side.
    float radiusFactor;
    // Distance between samples in texels, set on the blur in one-pass mode. Larger steps let a
    // wide blur cover its radius with fewer samples.
    float sampleStep;
};

/// Small, medium and large, each writing its own channel of the maps.
constexpr std::array<Scale, 3> kScales {{{0.005f, 1.0f}, {0.02f, 1.5f}, {0.05f, 2.5f}}};

} // namespace

const KXFilterDefinition KXCoreFilterClarityProgressive::kDefinition {
    .className = "KXCoreFilterClarityProgressive",
    .displayName = "Clarity Progressive",
    .name = "ClarityProgressive",
    .title = "CLARITY PROGRESSIVE",
    .params = {
        floatParam(kKXClarityProgressiveSmall, "Small", {.initial = 0, .identity = 0, .min = -1, .max = 1}),
        floatParam(kKXClarityProgressiveMedium, "Medium", {.initial = 0, .identity = 0, .min = -1, .max = 1}),
        floatParam(kKXClarityProgressiveLarge, "Large", {.initial = 0, .identity = 0, .min = -1, .max = 1}),
        floatParam(kKXClarityProgressiveRenderQuality, "Render Quality",
                   {.initial = 0.5f, .identity = 0, .min = 0.05f, .max = 0.5f}),
    },
    .vertex = KX_KERNEL(TwoInputs_vert),
    .fragment = KX_KERNEL(ClarityProgressive_frag),
};

KX_REGISTER_FILTER(KXCoreFilterClarityProgressive);

KXCoreFilterClarityProgressive::KXCoreFilterClarityProgressive()
{
    setSamplerAddressMode(KXGPUSamplerDesc::AddressMode::ClampToEdge);
    setSamplerBorderColor({});
}

KXCoreFilterClarityProgressive::~KXCoreFilterClarityProgressive() = default;

void KXCoreFilterClarityProgressive::copy(const KXCoreFilter* from)
{
    // The base part goes first, then the mode. The scale and blur filters aren't carried over, so
    // the copy doesn't share nodes whose inputs this filter keeps changing.
    KXCoreFilter::copy(from);
    if (const auto* source = dynamic_cast<const KXCoreFilterClarityProgressive*>(from))
        mTwoPass = source->mTwoPass;
    else
        KX_LOGGED(kKXErrBadParam);
}

std::string KXCoreFilterClarityProgressive::description() const
{
    return describe(KXUtilsFormat("small:%.2f, medium:%.2f, large:%.2f, render quality:%.2f, ", double(ssmall()),
                                  double(medium()), double(large()), double(renderQuality())));
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterClarityProgressive::outputImage()
{
    KXSharedPtrCpp<KXCoreImage> input = inputImageAtIndexShared(0);
    if (!input)
        return nullptr;
    const std::array<float, 3> amounts {ssmall(), medium(), large()};
    // Without this return no blur would run, and the missing maps would be reported as an error
    // below.
    if (amounts[0] == 0 && amounts[1] == 0 && amounts[2] == 0)
        return input;
    const _KXRectF extent = input->extent();
    const float shorter = std::min(extent.width, extent.height);
    const float q = renderQuality();
    // At a quality of 1 or more the blurs run on the input itself and no scaling is done at either
    // end.
    const bool reduce = q < 1;
    KXSharedPtrCpp<KXCoreImage> reduced = input;
    if (reduce) {
        if (!mScaleDown)
            mScaleDown = KXMakeShared<KXCoreFilterBilinearScaleTransform>();
        if (!mScaleDownAgain)
            mScaleDownAgain = KXMakeShared<KXCoreFilterBilinearScaleTransform>();
        if (!mScaleUp)
            mScaleUp = KXMakeShared<KXCoreFilterBilinearScaleTransform>();
        if (!mScaleDown || !mScaleDownAgain || !mScaleUp) {
            KX_LOGGED(kKXErrUnexpected);
            return nullptr;
        }
        mScaleDown->setInputImage(input.get());
        mScaleDown->setScale(0.5f);
        const KXSharedPtrCpp<KXCoreImage> half = mScaleDown->outputImage();
        if (!half)
            return nullptr;
        mScaleDownAgain->setInputImage(half.get());
        // The two reductions multiply to the quality: for 0.3 the copy is halved, then scaled by
        // 0.6. At 0.5 the second scale is 1.
        mScaleDownAgain->setScale(2 * q);
        reduced = mScaleDownAgain->outputImage();
        if (!reduced)
            return nullptr;
    }
    KXSharedPtrCpp<KXCoreImage> maps;
    for (size_t i = 0; i < kScales.size(); ++i) {
        // A skipped scale leaves its channel without a blur, and its amount reaches the kernel as
        // 0.
        if (amounts[i] == 0)
            continue;
        // The blur is given its mode on creation, so the mode has to be settled before the first
        // output image is made.
        if (!mBlurs[i])
            mBlurs[i] = KXMakeShared<KXCoreFilterClarityProgressiveBlur>(mTwoPass);
        if (!mBlurs[i]) {
            KX_LOGGED(kKXErrUnexpected);
            return nullptr;
        }
        KXCoreFilterClarityProgressiveBlur& blur = *mBlurs[i];
        blur.setInputImageAtIndex(0, reduced.get());
        // The first blur that runs starts from the reduced picture; each later one takes the
        // previous result, so the channels already filled are passed along. With small at 0,
        // medium reads the picture and large reads medium's maps.
        blur.setInputImageAtIndex(1, maps ? maps.get() : reduced.get());
        blur.setChannel(int(i));
        // The radius is measured in pixels of the reduced copy: a shorter side of 3000 at quality
        // 0.5 gives the medium blur 3000 * 0.5 * 0.02 = 30.
        blur.setRadius(shorter * q * kScales[i].radiusFactor);
        if (!mTwoPass)
            blur.setSampleStep(kScales[i].sampleStep);
        maps = blur.outputImage();
        if (!maps)
            break;
    }
    if (!maps) {
        KX_LOGGED(kKXErrNoObject);
        return nullptr;
    }
    if (reduce) {
        mScaleUp->setInputImage(maps.get());
        // Undoes both reductions at once, so that the maps line up with the full-size input: a
        // quality of 0.05 enlarges by 20.
        mScaleUp->setScale(float(1.0 / double(q)));
        maps = mScaleUp->outputImage();
        if (!maps)
            return nullptr;
    }
    setInputImageAtIndex(1, maps.get());
    return KXCoreImage::imageFromKXCoreFilter(this, extent);
}

_KXRectF KXCoreFilterClarityProgressive::roiForRect(int index, _KXRectF rect) const
{
    // The maps are needed with a margin of 3 pixels around the rectangle, as the kernel also gets
    // their pixel step; the picture is needed just where it is drawn. Both regions are cut to what
    // the input has.
    return KXRectFIntersect(index == 1 ? KXRectFInset(rect, -3, -3) : rect, inputExtent(index));
}

KXCoreImageDesc KXCoreFilterClarityProgressive::outputImageDesc() const
{
    const KXCoreImage* input = inputImage();
    const KXCoreImageDesc* desc = input ? input->rootDesc() : nullptr;
    return desc ? KXCoreImageDesc(*desc) : KXCoreFilter::outputImageDesc();
}

void KXCoreFilterClarityProgressive::setUniforms(KXFilterUniforms& uniforms) const
{
    // Small, medium and large keep the order of the maps' channels. Amounts of -1 and 1 arrive as
    // -0.5 and 1.5, and the fourth component is filler.
    uniforms.set("uAmounts", _KXVec4F {scaleAmount(ssmall()), scaleAmount(medium()), scaleAmount(large()), 0});
    const _KXPointF step = pixelStepForImageAtIndex(1);
    uniforms.set("uPixStep", _KXVec2F {step.x, step.y});
}

int KXCoreFilterClarityProgressive::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    // Input 1 is set by `outputImage`; without its pixels there are no maps to draw from.
    if (!inputPixels(0) || !inputPixels(1))
        return kKXErrGeneric;
    // Both modes read the maps that their blur nodes drew, so the CPU gives the GPU's picture.
    const float amounts[3] = {scaleAmount(ssmall()), scaleAmount(medium()), scaleAmount(large())};
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    return KX_LOGGED(KXEffectsClarityProgressiveWithMaps(inputPixels(0), inputPixels(1), destination, &integerRect,
                                                         nullptr, amounts));
}
