/*
 * Retouches lips, eyes or teeth with one template, instantiated for the feature numbers 0 to 6.
 * outputImage() settles the work first: a zero amount hands the input through, and features 4 to 6
 * get a blurred or sharpened helper image as a further input. The render then runs the GPU kernel
 * with the values of setUniforms(), or applyToCPUImage() with the effects library. The feature
 * number picks the name, the parameters, the kernels and the library's effect, so it must mean the
 * same in all of them.
 */
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterEnhanceFeatures.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterSharpenHighPass.h"
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterSurfaceBlur.h"
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterPortraitEnhancerBase.h"
#include "Common/KXCoreImage/GPU/KXGPUDeviceMgr.h"
#include "Platform/Effects/KXEffectsCopy.h"
#include "Platform/Effects/KXEffectsPortrait.h"

namespace {

struct FeatureName {
    const char* className;
    const char* displayName;
};

// Indexed by the feature number, so the order is fixed: entry 2 takes three amounts, and entries 4
// to 6 use a helper image.
constexpr FeatureName kFeatureNames[] {
    {"KXCoreFilterLipVibrance", "Lip Vibrance"},       {"KXCoreFilterLipBrightness", "Lip Brigntness"},
    {"KXCoreFilterLipAdjustment", "Lip Adjustment"},   {"KXCoreFilterEyeVibrance", "Eye Vibrance"},
    {"KXCoreFilterTeethWhitening", "Teeth Whitening"}, {"KXCoreFilterEyeWhitening", "Eye Whitening"},
    {"KXCoreFilterEyeClarity", "Eye Clarity"},
};

KXFilterDefinition featureDefinition(int feature)
{
    KXFilterDefinition definition {
        .className = kFeatureNames[feature].className,
        .displayName = kFeatureNames[feature].displayName,
        .name = kFeatureNames[feature].className,
        .title = "ENHANCE FEATURES",
        .vertex = feature >= 4 ? KX_KERNEL(ThreeInputs_vert) : KX_KERNEL(TwoInputs_vert),
        .fragment = feature >= 4 ? KX_KERNEL(EnhanceFeaturesTemp_frag) : KX_KERNEL(EnhanceFeatures_frag),
    };
    // Feature 2 starts with three zeros, which hasSettings() counts as nothing to do; the others
    // start at full strength.
    if (feature == 2)
        definition.params.push_back(typedParam<_KXVec3F>(
            kKXEnhanceFeaturesAmount, "Amount", "KXVec3F",
            {.initial = _KXVec3F {0, 0, 0}, .min = _KXVec3F {0, 0, 0}, .max = _KXVec3F {1, 1, 1}}));
    else
        definition.params.push_back(
            floatParam(kKXEnhanceFeaturesAmount, "Amount", {.initial = 1, .identity = 0, .min = 0, .max = 1}));
    if (feature >= 4)
        definition.params.push_back(intParam(kKXEnhanceFeaturesFaceWidth, "Face Width",
                                             {.initial = 1348, .identity = 0, .min = 0, .max = 2000}));
    return definition;
}

} // namespace

template <int N>
const KXFilterDefinition KXCoreFilterEnhanceFeatures<N>::kDefinition = featureDefinition(N);

template <int N>
KXCoreFilterEnhanceFeatures<N>::KXCoreFilterEnhanceFeatures() = default;

template <int N>
bool KXCoreFilterEnhanceFeatures<N>::hasSettings() const
{
    if constexpr (N == 2) {
        const _KXVec3F v = amountV3();
        return v.x != 0 || v.y != 0 || v.z != 0;
    } else {
        return amount() != 0;
    }
}

template <int N>
KXSharedPtrCpp<KXCoreImage> KXCoreFilterEnhanceFeatures<N>::outputImage()
{
    KXCoreImage* input = this->inputImage();
    if (!input) {
        KX_LOGGED(kKXErrNoObject);
        return nullptr;
    }
    if (!hasSettings())
        return this->inputImageAtIndexShared(0);
    const _KXRectF extent = input->extent();
    if constexpr (N >= 4) {
        // The radius follows the face: 2 % of its width for the teeth, 1 % for the eyes.
        const int radius = int(float(faceWidth()) * (N == 4 ? 0.02f : 0.01f));
        // The cast drops the fraction: the initial face width of 1348 gives a radius of 26 for the
        // teeth and 13 for the eyes, and a width of 40 gives 0 for both.
        KXSharedPtrCpp<KXCoreImage> temp;
        if constexpr (N == 6) {
            KXCoreFilterSharpenHighPass sharpen;
            sharpen.setInputImage(input);
            sharpen.setScaleFactor(this->scaleFactor());
            sharpen.setRadius(radius);
            sharpen.setAmount(5);
            temp = sharpen.outputImage();
        } else {
            KXCoreFilterSurfaceBlur blur(1);
            blur.setInputImage(input);
            blur.setScaleFactor(this->scaleFactor());
            blur.setRadius(radius);
            blur.setThreshold(N == 4 ? 0.1f : 0.2f);
            blur.setAmount(1);
            blur.setQuality(0.25f);
            temp = blur.outputImage();
        }
        // The helper must be in place before the output image is made from this filter. It is
        // rebuilt on each call that gets here, so a new face width or scale factor takes effect.
        setTempImage(temp.get());
    }
    return KXCoreImage::imageFromKXCoreFilter(this, extent);
}

// An engine without dynamic inputs gets a fixed count that reaches up to the mask's slot, whether
// or not a mask is set.
template <int N>
int KXCoreFilterEnhanceFeatures<N>::inputImageCountForRender(KXGPUDeviceType engine) const
{
    return KXGPUDeviceMgr::supportsDynamicInputImages(engine) ? this->inputImageCount() : maskImageIndex() + 1;
}

template <int N>
KXCoreImage* KXCoreFilterEnhanceFeatures<N>::inputImageAtIndexForRender(int index, KXGPUDeviceType engine) const
{
    KXCoreImage* input = this->inputImageAtIndex(index);
    // Such an engine needs an image in each slot, so the picture itself stands in for one that
    // isn't set.
    if (!input && !KXGPUDeviceMgr::supportsDynamicInputImages(engine))
        return this->inputImageAtIndex(0);
    return input;
}

template <int N>
void KXCoreFilterEnhanceFeatures<N>::setUniforms(KXFilterUniforms& uniforms) const
{
    // This asks for the input as it was set, not as inputImageAtIndexForRender() gives it, so a
    // picture standing in for the mask isn't reported as one.
    uniforms.set("uHasMask", this->inputImageAtIndex(maskImageIndex()) ? 1.0f : 0.0f);
    uniforms.set("uFeature", N);
    if constexpr (N == 2)
        uniforms.set("uHSB", amountV3());
    else
        uniforms.set("uAmount", amount());
}

template <int N>
std::string KXCoreFilterEnhanceFeatures<N>::description() const
{
    const _KXRectF e = this->inputExtent();
    // Of the three lip amounts only the first is shown.
    const float shown = N == 2 ? amountV3().x : amount();
    return KXUtilsFormat(
        "ENHANCE FEATURES filter type = %d <%p, amount:%.2f, inputImage:<%p, extent:(l:%.2f t:%.2f w:%.2f h:%.2f)>>", N,
        this, shown, this->inputImage(), e.x, e.y, e.width, e.height);
}

template <int N>
int KXCoreFilterEnhanceFeatures<N>::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    __KXImage* source = this->inputPixels(0);
    if (!source)
        return kKXErrGeneric;
    // The mask is optional: its pixels are asked for only when an image is set, and otherwise the
    // library gets null.
    const __KXImage* mask = this->inputImageAtIndex(maskImageIndex()) ? this->inputPixels(maskImageIndex()) : nullptr;
    const _KXRect r = KXRectFToKXRectISQ(rect);
    // The copy comes first, so pixels the effect doesn't touch still hold the picture.
    KX_TRY(KXEffectsCopyImage(source, destination, &r));
    if constexpr (N == 2)
        return KX_LOGGED(KXEffectsLipAdjustment(source, destination, mask, &r, {0, 0}, amountV3(), 0.0f));
    const __KXImage* temp = needTempImage() ? this->inputPixels(1) : nullptr;
    return KX_LOGGED(KXEffectsEnhanceFeature(N, source, temp, destination, mask, &r, amount()));
}

// The member bodies are in this source, so other sources link against these instantiations. A
// further feature number needs a line here as well as a name in the table and a registration.
template class KXCoreFilterEnhanceFeatures<0>;
template class KXCoreFilterEnhanceFeatures<1>;
template class KXCoreFilterEnhanceFeatures<2>;
template class KXCoreFilterEnhanceFeatures<3>;
template class KXCoreFilterEnhanceFeatures<4>;
template class KXCoreFilterEnhanceFeatures<5>;
template class KXCoreFilterEnhanceFeatures<6>;

KX_REGISTER_FILTER(KXCoreFilterLipVibrance);
KX_REGISTER_FILTER(KXCoreFilterLipBrightness);
KX_REGISTER_FILTER(KXCoreFilterLipAdjustment);
KX_REGISTER_FILTER(KXCoreFilterEyeVibrance);
KX_REGISTER_FILTER(KXCoreFilterTeethWhitening);
KX_REGISTER_FILTER(KXCoreFilterEyeWhitening);
KX_REGISTER_FILTER(KXCoreFilterEyeClarity);
