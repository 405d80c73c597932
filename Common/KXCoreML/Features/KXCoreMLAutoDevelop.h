#pragma once

#include "Common/KXCoreML/Inference/KXCoreMLFeatureProvider.h"
#include "Platform/Core/KXString.h"

#include <map>

struct __KXColorProfile;
struct __KXImage;

/// The feature provider of the automatic development model: from a photo's image, and optionally its white balance,
/// the model predicts develop settings (exposure, contrast, highlights, shadows, whites, blacks, midtones,
/// structure, haze, saturation, vibrance and white balance). The model's manifest says which setting each output
/// element is, and the ranges that -1 and +1 stand for.
///
/// One provider serves one evaluation: set up, evaluated once, read, released. The inference worker calls it while the
/// caller waits; the results are read afterwards.
class KXCoreMLAutoDevelop : public KXCoreMLFeatureProvider {
public:
    /// One predicted setting as the manifest describes it.
    struct ValueInfo {
        int index = -1;
        float conversionMin = -1; ///< The setting value that the model's -1 stands for.
        float conversionMax = 1;
        float valueMin = -1; ///< The least value handed out.
        float valueMax = 1;
    };

    ~KXCoreMLAutoDevelop() override;

    void setInputImage(__KXImage* image);
    void setInputColorProfile(__KXColorProfile* profile);
    void setInputValue(CFStringRef key, float value);
    void setInputTemperature(float temperature) { setInputValue(CFSTR("temperature"), temperature); }
    void setInputTint(float tint) { setInputValue(CFSTR("tint"), tint); }
    bool hasInputValue(CFStringRef key) const;

    /// The decoded value, else the input value of the key, else 0.
    float outputValue(CFStringRef key) const;
    bool hasOutputValue(CFStringRef key) const;
    float exposure() const { return outputValue(CFSTR("exposure")); }
    float contrast() const { return outputValue(CFSTR("contrast")); }
    float highlights() const { return outputValue(CFSTR("highlights")); }
    float shadows() const { return outputValue(CFSTR("shadows")); }
    float whites() const { return outputValue(CFSTR("whites")); }
    float blacks() const { return outputValue(CFSTR("blacks")); }
    float midtones() const { return outputValue(CFSTR("midtones")); }
    float structure() const { return outputValue(CFSTR("structure")); }
    float haze() const { return outputValue(CFSTR("haze")); }
    float saturation() const { return outputValue(CFSTR("saturation")); }
    float vibrance() const { return outputValue(CFSTR("vibrance")); }
    float temperatureRelative() const { return outputValue(CFSTR("temperature_relative")); }
    float tintRelative() const { return outputValue(CFSTR("tint_relative")); }
    /// The white balance in Kelvin and tint: the input moved by the predicted chromaticity shift, else the predicted
    /// one, else the input; false, leaving both alone, when there is none.
    bool temperatureAndTint(float& temperature, float& tint) const;
    /// The same on the relative scale from -4 to 4; always true.
    bool temperatureAndTintRelative(float& temperature, float& tint) const;
    void print() const;

    int willEvaluate(const KXCoreMLEvaluateParams& params, KXCoreMLModel* model, __KXProgress* progress) override;
    int64_t batchCount() const override { return 1; }
    int inputDataToTensor(const KXCoreMLEvaluateParams& params, CFStringRef name, int64_t batchIndex,
                          KXCoreMLTensor& tensor) override;
    int outputDataFromTensor(const KXCoreMLEvaluateParams& params, CFStringRef name, int64_t batchIndex,
                             const KXCoreMLTensor& tensor) override;

    const std::map<KXString, ValueInfo>& valueInfos() const { return mValueInfos; }

private:
    int loadSettings(CFDictionaryRef manifest);
    static float normalize(const ValueInfo& info, float value);
    static float denormalize(const ValueInfo& info, float value);

    KXSharedPtrC<__KXImage> mInputImage;
    KXSharedPtrC<__KXColorProfile> mInputProfile;
    std::map<KXString, ValueInfo> mValueInfos;
    std::map<KXString, float> mInputValues;
    std::map<KXString, float> mOutputValues;
};
