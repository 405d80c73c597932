/*
 * Sharpens a picture with blurs of four widths, split on the GPU into a horizontal and a vertical
 * pass. The second filter derives from the first and owns an instance of it: `outputImage` runs
 * that instance on the picture, stores the result as input 1 and then draws itself with both
 * inputs. The two share the uniform code and the reach of the blur, so that the region each one
 * asks for matches the taps its kernel makes. On the CPU the second filter works from the picture
 * alone and leaves input 1 unread.
 */
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterSharpenProgressive.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Platform/Effects/KXEffectsDetail.h"

// This pass has no parameters and isn't registered; the sharpening filter creates it directly and
// hands it its radius.
const KXFilterDefinition KXCoreFilterSharpenProgressivePass1::kDefinition {
    .className = "KXCoreFilterSharpenProgressivePass1",
    .name = "KXCoreFilterSharpenProgressivePass1",
    .title = "SHARPEN PROGRESSIVE PASS1",
    .fragment = KX_KERNEL(SharpenProgressivePass1_frag),
};

const KXFilterDefinition KXCoreFilterSharpenProgressive::kDefinition {
    .className = "KXCoreFilterSharpenProgressive",
    .displayName = "Sharpen Progressive",
    .name = "KXCoreFilterSharpenProgressive",
    .title = "SHARPEN PROGRESSIVE",
    .params = {
        floatParam(kKXSharpenProgressiveAmount, "Amount",
                   {.initial = kDefaultAmount, .identity = 0, .min = 0, .max = 1}),
        floatParam(kKXSharpenProgressiveDetail, "Detail",
                   {.initial = kDefaultDetail, .identity = 0, .min = 0, .max = 1}),
        floatParam(kKXSharpenProgressiveSmoothing, "Smoothing",
                   {.initial = kDefaultSmoothing, .identity = 0, .min = 0, .max = 64}),
    },
    .vertex = KX_KERNEL(TwoInputs_vert),
    .fragment = KX_KERNEL(SharpenProgressive_frag),
};

KX_REGISTER_FILTER(KXCoreFilterSharpenProgressive);

KXCoreFilterSharpenProgressivePass1::KXCoreFilterSharpenProgressivePass1()
{
    // Each tap reads one texel.
    setSamplerMagFilter(KXGPUSamplerDesc::Filter::Nearest);
    setSamplerMinFilter(KXGPUSamplerDesc::Filter::Nearest);
    // Taps beyond the picture repeat its edge pixels. The sharpening filter derives from this
    // class, so its sampler starts from these settings too.
    setSamplerAddressMode(KXGPUSamplerDesc::AddressMode::ClampToEdge);
    setSamplerBorderColor({});
}

KXCoreFilterSharpenProgressivePass1::~KXCoreFilterSharpenProgressivePass1() = default;

void KXCoreFilterSharpenProgressivePass1::copy(const KXCoreFilter* from)
{
    // The radius is a plain member and not a parameter, so it is taken over separately. The cast
    // also succeeds for the derived sharpening filter; from a filter of another type the present
    // radius stays.
    KXCoreFilter::copy(from);
    if (const auto* source = dynamic_cast<const KXCoreFilterSharpenProgressivePass1*>(from))
        mRadius = source->mRadius;
}

int KXCoreFilterSharpenProgressivePass1::maxRadius() const
{
    // The reach comes from the same setup function that fills `uRadius`, so the region asked for
    // follows the taps. The widest Gaussian is 4 times the radius and the reach 2.5 times that:
    // radius 1 gives 10 pixels at scale 1 and 20 at scale 2.
    return KXEffectsSharpenProgressiveSetup(radius() * scaleFactor(), 0).reach;
}

std::string KXCoreFilterSharpenProgressivePass1::description() const
{
    return describe(KXUtilsFormat("radius:%.2f, ", double(radius())));
}

_KXRectF KXCoreFilterSharpenProgressivePass1::roiForRect(int, _KXRectF rect) const
{
    // This pass blurs across, so the region grows to the left and right but not up or down.
    return KXRectFIntersect(KXRectFInset(rect, -float(maxRadius()), 0), inputExtent(0));
}

int KXCoreFilterSharpenProgressivePass1::applyToCPUImage(__KXImage* destination, _KXRectF rect,
                                                         __KXProgress* progress) const
{
    // The second pass sharpens both ways from the picture itself on the CPU; this one draws what its kernel draws.
    KX_REQUIRE(inputPixels(0), kKXErrNoObject);
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    return KX_LOGGED(KXEffectsSharpenProgressiveAcross(inputPixels(0), destination, &integerRect, progress,
                                                       radius() * scaleFactor(), detail()));
}

KXCoreImageDesc KXCoreFilterSharpenProgressivePass1::outputImageDesc() const
{
    // The four channels carry four blurs and no colours, so the format is fixed here and doesn't
    // follow the picture: an 8-bit input still gets a 16-bit first pass.
    KXCoreImageDesc desc;
    desc.setToRGBA16();
    return desc;
}

void KXCoreFilterSharpenProgressivePass1::updateShaderVariablesWithPixStep(float stepX, float stepY,
                                                                           KXFilterUniforms& uniforms) const
{
    // Both passes compute their weights here; the caller chooses the direction by leaving one of
    // the two steps at 0.
    const KXEffectsSharpenProgressiveWeights setup
        = KXEffectsSharpenProgressiveSetup(radius() * scaleFactor(), detail());
    uniforms.set("uRadius", setup.reach);
    uniforms.set("uCoefficients",
                 _KXVec4F {setup.coefficients[0], setup.coefficients[1], setup.coefficients[2], setup.coefficients[3]});
    uniforms.set("uPixStep", _KXVec2F {stepX, stepY});
    // The test is for the exact class. The first pass stops here, while the derived filter goes on
    // to set what its kernel needs to combine the blurs.
    if (typeid(*this) == typeid(KXCoreFilterSharpenProgressivePass1))
        return;
    uniforms.set("uBlurAmounts",
                 _KXVec4F {setup.blurAmounts[0], setup.blurAmounts[1], setup.blurAmounts[2], setup.blurAmounts[3]});
    uniforms.set("uSrcAmount", setup.sourceAmount);
    uniforms.set("uAmount", amount());
    // The smoothing is given in 8-bit levels and the division brings it to 0 to 1: 51 becomes 51 /
    // 255 = 0.2.
    uniforms.set("uSmoothing", smoothing() / smoothingScaleFactor());
}

void KXCoreFilterSharpenProgressivePass1::setUniforms(KXFilterUniforms& uniforms) const
{
    const KXCoreImage* input = inputImage();
    const _KXRectF texture = input ? input->textureExtent() : _KXRectF {0, 0, 1, 1};
    // The step is one texel of the texture being read, which may be smaller than the picture when
    // it is drawn in tiles.
    updateShaderVariablesWithPixStep(float(1.0 / double(texture.width)), 0, uniforms);
}

KXCoreFilterSharpenProgressive::KXCoreFilterSharpenProgressive()
{
    setRadius(kDefaultRadius);
}

KXCoreFilterSharpenProgressive::~KXCoreFilterSharpenProgressive() = default;

std::string KXCoreFilterSharpenProgressive::description() const
{
    return describe(KXUtilsFormat("amount:%.2f, radius:%.2f, detail:%.2f, smoothing:%.2f, scaled smoothing:%.2f, ",
                                  double(amount()), double(radius()), double(detail()), double(smoothing()),
                                  double(smoothing() / smoothingScaleFactor())));
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterSharpenProgressive::outputImage()
{
    KXSharedPtrCpp<KXCoreImage> input = inputImageAtIndexShared(0);
    // A scaled smoothing of 1 stands for 255 levels, the full range, so no change could exceed it.
    // In that case, as with no radius or no amount, the input itself is returned.
    if (!input || radius() <= 0 || amount() <= 0 || smoothing() / smoothingScaleFactor() >= 1)
        return input;
    if (!mAcross)
        mAcross = KXMakeShared<KXCoreFilterSharpenProgressivePass1>();
    mAcross->setInputImage(input.get());
    // The first pass is a separate object that is kept between calls, so the radius and scale
    // factor must be handed on each time. If they differed from this filter's, the two passes
    // would blur by different widths.
    mAcross->setRadius(radius());
    mAcross->setScaleFactor(scaleFactor());
    const KXSharedPtrCpp<KXCoreImage> across = mAcross->outputImage();
    setInputImageAtIndex(1, across.get());
    // The extent is the picture's own: sharpening doesn't enlarge it, although the blurs read
    // around each pixel.
    return KXCoreImage::imageFromKXCoreFilter(this, input->extent());
}

_KXRectF KXCoreFilterSharpenProgressive::roiForRect(int, _KXRectF rect) const
{
    // Grows up and down only; the first pass adds the sides when it is asked for its own region.
    // With a reach of 10, a 100 x 100 tile needs 100 x 120 of the first pass, which in turn needs
    // 120 x 120 of the picture.
    return KXRectFIntersect(KXRectFInset(rect, 0, -float(maxRadius())), inputExtent(0));
}

KXCoreImageDesc KXCoreFilterSharpenProgressive::outputImageDesc() const
{
    // The result takes the format of the picture. Without this override it would inherit the fixed
    // 16-bit format of the first pass, so the fallback also calls the root base class and skips
    // the direct one.
    const KXCoreImage* input = inputImage();
    const KXCoreImageDesc* desc = input ? input->rootDesc() : nullptr;
    return desc ? KXCoreImageDesc(*desc) : KXCoreFilter::outputImageDesc();
}

void KXCoreFilterSharpenProgressive::setUniforms(KXFilterUniforms& uniforms) const
{
    // The vertical taps read the first pass's image, so the step comes from that texture and not
    // from the picture's.
    const KXCoreImage* across = inputImageAtIndex(1);
    const _KXRectF texture = across ? across->textureExtent() : _KXRectF {0, 0, 1, 1};
    updateShaderVariablesWithPixStep(0, float(1.0 / double(texture.height)), uniforms);
}

int KXCoreFilterSharpenProgressive::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    if (!inputPixels(0))
        return kKXErrGeneric;
    // The width follows the radius as on the GPU, not only the scale factor.
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    return KX_LOGGED(KXEffectsSharpenProgressive(inputPixels(0), destination, &integerRect, nullptr, amount(),
                                                 radius() * scaleFactor(), detail(),
                                                 smoothing() / smoothingScaleFactor()));
}
