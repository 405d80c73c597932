#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

inline constexpr CFStringRef kKXEnhanceFeaturesAmount = CFSTR("EnhanceFeaturesAmount");
inline constexpr CFStringRef kKXEnhanceFeaturesFaceWidth = CFSTR("EnhanceFeaturesFaceWidth");

/// Retouches one facial feature inside an optional region mask (its first channel; 1 is full effect), weighted by a
/// colour term of the pixel itself: 0 lip vibrance, 1 lip brightness, 2 lip hue, saturation and brightness, 3 eye
/// vibrance (reddish pixels for the lips, non-red ones for the eyes), 4 teeth whitening, 5 eye whitening (white,
/// unsaturated pixels of a surface-blurred copy) and 6 eye clarity (toward a high-pass-sharpened copy). 4 to 6 make
/// that copy themselves as input 1, with a radius from the face width; the mask is the input after it.
template <int N>
class KXCoreFilterEnhanceFeatures final : public KXCoreFilterOf<KXCoreFilterEnhanceFeatures<N>> {
public:
    static_assert(N >= 0 && N <= 6);
    static const KXFilterDefinition kDefinition;

    KXCoreFilterEnhanceFeatures();

    float amount() const { return this->paramFloat(kKXEnhanceFeaturesAmount); }
    void setAmount(float amount) { this->setParamFloat(kKXEnhanceFeaturesAmount, amount); }
    /// (hue shift, saturation change, brightness) of the lip adjustment.
    _KXVec3F amountV3() const { return this->paramKXVec3F(kKXEnhanceFeaturesAmount); }
    void setAmountV3(_KXVec3F amount) { this->setParamKXVec3F(kKXEnhanceFeaturesAmount, amount); }
    /// In image pixels; only 4 to 6 read it.
    int faceWidth() const { return this->paramInt(kKXEnhanceFeaturesFaceWidth); }
    void setFaceWidth(int width) { this->setParamInt(kKXEnhanceFeaturesFaceWidth, width); }
    void setMaskImage(KXCoreImage* mask) { this->setInputImageAtIndex(maskImageIndex(), mask); }

    static constexpr int needTempImage() { return N >= 4 ? 1 : 0; }
    static constexpr int maskImageIndex() { return needTempImage() + 1; }

    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    std::string description() const override;
    /// The inputs held where the device binds what there is; else every sampler's, input 0 in a missing one's place.
    int inputImageCountForRender(KXGPUDeviceType engine) const override;
    KXCoreImage* inputImageAtIndexForRender(int index, KXGPUDeviceType engine) const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

protected:
    void setTempImage(KXCoreImage* image) { this->setInputImageAtIndex(1, image); }
    bool hasSettings() const;

private:
    void setUniforms(KXFilterUniforms& uniforms) const override;
};

using KXCoreFilterLipVibrance = KXCoreFilterEnhanceFeatures<0>;
using KXCoreFilterLipBrightness = KXCoreFilterEnhanceFeatures<1>;
using KXCoreFilterLipAdjustment = KXCoreFilterEnhanceFeatures<2>;
using KXCoreFilterEyeVibrance = KXCoreFilterEnhanceFeatures<3>;
using KXCoreFilterTeethWhitening = KXCoreFilterEnhanceFeatures<4>;
using KXCoreFilterEyeWhitening = KXCoreFilterEnhanceFeatures<5>;
using KXCoreFilterEyeClarity = KXCoreFilterEnhanceFeatures<6>;

extern template class KXCoreFilterEnhanceFeatures<0>;
extern template class KXCoreFilterEnhanceFeatures<1>;
extern template class KXCoreFilterEnhanceFeatures<2>;
extern template class KXCoreFilterEnhanceFeatures<3>;
extern template class KXCoreFilterEnhanceFeatures<4>;
extern template class KXCoreFilterEnhanceFeatures<5>;
extern template class KXCoreFilterEnhanceFeatures<6>;
