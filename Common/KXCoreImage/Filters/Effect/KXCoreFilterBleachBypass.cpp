/*
 * Builds the bleach bypass as a chain in which the output of one stage becomes the input of the
 * next: detail, this filter's own pass, the hard-light desaturation, then the tint. A stage whose
 * parameter does nothing is left out, so with all of them idle the input image itself comes back.
 * The kernel and the CPU path cover just the middle pass of contrast, brightness and saturation;
 * the rest belongs to the held filters, which outputImage sets up again on each use.
 */
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterBleachBypass.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreFilterStage.h"
#include "Platform/Effects/KXEffectsBlendMode.h"
#include "Platform/Effects/KXEffectsLooks.h"

// Only the amount starts away from its identity value, so a fresh filter runs the desaturation
// stage at 0.5 and nothing else. The tint colour, about (0.58, 0.32, 0), shows once the tint
// amount rises above 0.
const KXFilterDefinition KXCoreFilterBleachBypass::kDefinition {
    .className = "KXCoreFilterBleachBypass",
    .displayName = "Bleach Bypass",
    .name = "KXCoreFilterBleachBypass",
    .params =
        {
            floatParam(kKXBleachBypassAmount, "Amount", {.initial = 0.5f, .identity = 0, .min = 0, .max = 1}),
            floatParam(kKXBleachBypassBrightness, "Brightness", {.initial = 0, .identity = 0, .min = -1, .max = 1}),
            floatParam(kKXBleachBypassContrast, "Contrast", {.initial = 0, .identity = 0, .min = -1, .max = 1}),
            floatParam(kKXBleachBypassDetail, "Detail", {.initial = 0, .identity = 0, .min = -1, .max = 1}),
            floatParam(kKXBleachBypassSaturation, "Saturation", {.initial = 0, .identity = 0, .min = -1, .max = 1}),
            typedParam<_KXVec3F>(kKXBleachBypassTintColor, "Tint Color", "KXVec3F",
                                 {.initial = _KXVec3F {148 / 255.0f, 82 / 255.0f, 0}}),
            floatParam(kKXBleachBypassTintAmount, "Tint", {.initial = 0, .identity = 0, .min = 0, .max = 1}),
        },
    .fragment = KX_KERNEL(BleachBypass_frag),
};

KX_REGISTER_FILTER(KXCoreFilterBleachBypass);

KXSharedPtrCpp<KXCoreImage> KXCoreFilterBleachBypass::outputImage()
{
    KXSharedPtrCpp<KXCoreImage> current = inputImageAtIndexShared(0);
    if (!current) {
        KX_LOGGED(kKXErrNoObject);
        return nullptr;
    }
    // Taken before any stage runs, so the filter's own pass covers the original input's area
    // whatever extent the detail stage gives its result.
    const _KXRectF extent = current->extent();
    // Written as a negated comparison so that NaN counts as acting. The amount and the tint amount
    // are tested with > 0 instead, which leaves their stages out for NaN and for negative values.
    const auto acts = [](float value) { return !(value == 0); };
    // Advances the chain by one stage. The stage must have its settings before this call, since
    // its output is requested here.
    const auto chain = [&](KXCoreFilter& next) {
        next.setInputImage(current.get());
        current = next.outputImage();
    };
    if (acts(detail())) {
        KXCoreFilterDetail* enhance = KXHeldStage(mDetail);
        // Without the stage the chain stops and hands back what it has so far, so the caller gets
        // a less processed image and not null.
        if (!enhance) {
            KX_LOGGED(kKXErrUnexpected);
            return current;
        }
        enhance->setAmount(detail());
        chain(*enhance);
    }
    if (acts(contrast()) || acts(brightness()) || acts(saturation())) {
        // This pass draws the filter itself, which reads its own input slot, so the slot must hold
        // the detail stage's result or that step would drop out of the picture.
        setInputImage(current.get());
        current = KXCoreImage::imageFromKXCoreFilter(this, extent);
    }
    if (amount() > 0) {
        KXCoreFilterDesaturate* desaturate = KXHeldStage(mDesaturate);
        if (!desaturate) {
            KX_LOGGED(kKXErrUnexpected);
            return current;
        }
        desaturate->setAmount(amount());
        desaturate->setBlendMode(kKXBlendModeHardLight);
        chain(*desaturate);
    }
    if (tintAmount() > 0) {
        KXCoreFilterSplitTone* tint = KXHeldStage(mTint);
        if (!tint) {
            KX_LOGGED(kKXErrUnexpected);
            return current;
        }
        tint->setShadowAmount(tintAmount());
        tint->setHiliteAmount(tintAmount());
        // Shadows and highlights get the same colour and amount, which turns the two-colour split
        // tone into a single tint.
        tint->setBalance(0.5f);
        tint->setShadowColor(tintColor());
        tint->setHiliteColor(tintColor());
        chain(*tint);
    }
    return current;
}

std::string KXCoreFilterBleachBypass::description() const
{
    const _KXRectF e = inputExtent();
    return KXUtilsFormat("BleachBypass filter<%p, amount:%.2f, brightness:%.2f, contrast:%.2f, detail:%.2f, "
                         "saturation:%.2f, tint:%.2f, inputImage:<%p, extent:(l:%.2f t:%.2f w:%.2f h:%.2f)>>",
                         this, amount(), brightness(), contrast(), detail(), saturation(), tintAmount(),
                         static_cast<void*>(inputImage()), e.x, e.y, e.width, e.height);
}

void KXCoreFilterBleachBypass::setUniforms(KXFilterUniforms& uniforms) const
{
    uniforms.set("u_contrast", contrast());
    uniforms.set("u_brightness", brightness());
    uniforms.set("u_saturation", saturation());
}

// Runs the middle pass alone, with the same three values as setUniforms. A change to one must be
// made in the other, or CPU and GPU renders drift apart.
int KXCoreFilterBleachBypass::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    if (!inputPixels())
        return kKXErrGeneric;
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    return KX_LOGGED(KXEffectsBleachBypass(inputPixels(), destination, &integerRect, contrast(), brightness(),
                                           saturation(), nullptr));
}
