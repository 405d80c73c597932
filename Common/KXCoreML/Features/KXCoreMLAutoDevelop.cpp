/*
 * Feeds a photo and its known settings to a model, and turns the output row back into settings.
 * `willEvaluate` must run first: it loads the value ranges from the manifest and resizes the
 * photo, and the tensor callbacks use both. `normalize` and `denormalize` convert between settings
 * and the model's scale. The temperature and tint readers then pick the best source at hand, from
 * predicted shifts down to the values given as input.
 */
#include "Common/KXCoreML/Features/KXCoreMLAutoDevelop.h"

#include "Common/KXCoreML/Store/KXCoreMLModel.h"
#include "Common/KXCoreML/Tensor/KXCoreMLTensor.h"
#include "Platform/Core/KXColorProfile.h"
#include "Platform/Core/KXDictionary.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Document/KXImageFormat.h"
#include "Platform/Foundation/CFArray.h"
#include "Platform/Foundation/CFDictionary.h"
#include "Platform/Rawlix/Color/KXRawTemperature.h"

#include <QString>

#include <algorithm>

namespace {

/// The normalisation of the image input: the statistics of the photos that such models learn from.
constexpr _KXVec4F kImageMean {0.485f, 0.456f, 0.406f, 1.0f};
constexpr _KXVec4F kImageDeviation {0.229f, 0.224f, 0.225f, 1.0f};

// These must equal the "key" texts of the manifest, as predictions are stored under those.
const KXString kTemperature("temperature");
const KXString kTint("tint");
const KXString kDeltaX("white_balance_delta_x");
const KXString kDeltaY("white_balance_delta_y");

/// Maps a Kelvin temperature onto the relative scale: 3150 K is -1, 6500 K is 0 and 100000 K is 1.
float relativeTemperature(float kelvin)
{
    // The two branches have different slopes and meet at 6500 K. For example, 4825 K gives -0.5
    // and 53250 K gives 0.5.
    return kelvin > 6500 ? (kelvin - 6500) / 93500 : (kelvin - 3150) / 3350 - 1;
}

} // namespace

KXCoreMLAutoDevelop::~KXCoreMLAutoDevelop() = default;

void KXCoreMLAutoDevelop::setInputImage(__KXImage* image)
{
    mInputImage = KXRetainC(image);
}

void KXCoreMLAutoDevelop::setInputColorProfile(__KXColorProfile* profile)
{
    mInputProfile = KXRetainC(profile);
}

void KXCoreMLAutoDevelop::setInputValue(CFStringRef key, float value)
{
    mInputValues[KXString(key)] = value;
}

bool KXCoreMLAutoDevelop::hasInputValue(CFStringRef key) const
{
    return mInputValues.count(KXString(key)) > 0;
}

// A prediction wins over the input value of the same key. A key with neither gives 0, so ask
// `hasOutputValue` or `hasInputValue` where 0 could be a real setting.
float KXCoreMLAutoDevelop::outputValue(CFStringRef key) const
{
    const KXString name(key);
    if (const auto found = mOutputValues.find(name); found != mOutputValues.end())
        return found->second;
    if (const auto found = mInputValues.find(name); found != mInputValues.end())
        return found->second;
    return 0;
}

bool KXCoreMLAutoDevelop::hasOutputValue(CFStringRef key) const
{
    return mOutputValues.count(KXString(key)) > 0;
}

// Maps the conversion range onto -1 to 1 after clamping to the value bounds. With a conversion
// range of -100 to 100, 50 becomes 0.5; if the value minimum is 0, then -20 is first raised to 0
// and also gives 0.
float KXCoreMLAutoDevelop::normalize(const ValueInfo& info, float value)
{
    const float clamped = std::clamp(value, info.valueMin, info.valueMax);
    return 2 * (clamped - info.conversionMin) / (info.conversionMax - info.conversionMin) - 1;
}

// The inverse of `normalize`, but clamped last, since a model may answer beyond -1 to 1. With a
// range of -100 to 100, 0.5 gives 50 and 1.2 is held to 100 by the default bounds.
float KXCoreMLAutoDevelop::denormalize(const ValueInfo& info, float value)
{
    const float setting = (value + 1) / 2 * (info.conversionMax - info.conversionMin) + info.conversionMin;
    return std::clamp(setting, info.valueMin, info.valueMax);
}

int KXCoreMLAutoDevelop::loadSettings(CFDictionaryRef manifest)
{
    const CFArrayRef settings = CFCast<CFArray>(CFDictionaryGetValue(manifest, CFSTR("settings")));
    KX_REQUIRE(settings, kKXErrBadParam);
    for (CFIndex i = 0; i < settings->count(); ++i) {
        const CFDictionaryRef setting = CFCast<CFDictionary>(settings->at(i));
        // Settings that the model does not predict get no entry, so both tensor callbacks pass
        // over them.
        if (!setting || !KXUtilsCFDictionaryGetValueBool(setting, CFSTR("predicts")))
            continue;
        ValueInfo& info = mValueInfos[KXString(KXUtilsCFDictionaryGetValueCFStringRef(setting, CFSTR("key")))];
        // The position among all settings, skipped ones included, since it is the column in the
        // output row. If only the first and third are predicted, they read columns 0 and 2.
        info.index = int(i);
        // Both conversion ends are required; the value bounds default to them.
        KX_REQUIRE(KXUtilsCFDictionaryGetValueFloatIfPresent(setting, CFSTR("conversion_min"), &info.conversionMin),
                   kKXErrBadParam);
        info.valueMin = info.conversionMin;
        KX_REQUIRE(KXUtilsCFDictionaryGetValueFloatIfPresent(setting, CFSTR("conversion_max"), &info.conversionMax),
                   kKXErrBadParam);
        info.valueMax = info.conversionMax;
        // Optional bounds that limit the setting without changing the scale; when absent, the
        // conversion ends set above remain.
        KXUtilsCFDictionaryGetValueFloatIfPresent(setting, CFSTR("value_min"), &info.valueMin);
        KXUtilsCFDictionaryGetValueFloatIfPresent(setting, CFSTR("value_max"), &info.valueMax);
    }
    return kKXNoError;
}

int KXCoreMLAutoDevelop::willEvaluate(const KXCoreMLEvaluateParams& params, KXCoreMLModel* model,
                                      __KXProgress* progress)
{
    KX_REQUIRE(model && model->manifest(), kKXErrBadParam);
    KX_TRY(loadSettings(model->manifest()));

    KXCoreMLValueInfo input;
    // A model without an "image" input needs no photo, so this succeeds before the photo is asked
    // for.
    if (!model->inputInfoByName(CFSTR("image"), input))
        return kKXNoError;
    KX_REQUIRE(mInputImage, kKXErrNoObject);
    const KXImageCreateParams& from = mInputImage->params();
    const _KXRect bounds {0, 0, int(input.shape().cols()), int(input.shape().rows())};
    __KXImage* raw = nullptr;
    // Only the size changes here; depth, planes, colour space and transparency follow the photo.
    KX_TRY(KXImageCreateWithParams2(bounds, from.depth, from.planes, from.colorSpace, from.transparency,
                                    kKXImageDataSourceMemory, &raw));
    const KXImagePtr sized = KXAdoptC(raw);
    // Stretches the whole photo over the input, so its proportions are not kept: 6000 by 4000 fits
    // a square input squeezed in width.
    KX_TRY(KXImageBlit2(mInputImage, mInputImage->bounds(), sized, bounds, kKXBlitModeBilinear, progress));
    if (mInputProfile) {
        // Converts in place after resizing, so only the small image is worked on. Without a
        // profile the pixels stay as they are.
        const KXColorProfilePtr srgb = KXColorProfileCreateStandard(kKXColorProfileSRGB);
        KX_TRY(KXColorProfileConvertProfile(mInputProfile, srgb, sized, sized, bounds));
    }
    // From here on the member holds the resized image, which is what `inputDataToTensor` copies.
    mInputImage = sized;
    if (params.debugDump())
        KXImageFormatDumpImage(
            sized, KXString(QStringLiteral("%1-%2").arg(params.jobID()).arg(KXString(model->name()).toQString()))
                       .toCFString());
    return kKXNoError;
}

int KXCoreMLAutoDevelop::inputDataToTensor(const KXCoreMLEvaluateParams&, CFStringRef name, int64_t,
                                           KXCoreMLTensor& tensor)
{
    if (CFEqual(name, CFSTR("image"))) {
        KXCoreMLTensor first = tensor[0];
        return KX_LOGGED(first.copyFromImage(mInputImage, kImageMean, kImageDeviation));
    }
    if (CFEqual(name, CFSTR("defaults"))) {
        const KXCoreMLShape shape = tensor.shape();
        // The second dimension gives the number of columns; with fewer than two dimensions it
        // counts as 0 and nothing is written.
        const int64_t width = shape.size() >= 2 ? shape[1] : 0;
        float* elements = tensor.data<float>();
        for (const auto& [key, value] : mInputValues) {
            // A value can only be scaled with the range that `loadSettings` stored, so one without
            // an entry leaves its column as it was.
            const auto info = mValueInfos.find(key);
            if (info == mValueInfos.end())
                continue;
            // The columns are fixed: temperature in 0 and tint in 1. Other input values do not
            // reach the model.
            if (key == kTemperature && width >= 1)
                elements[0] = normalize(info->second, value);
            else if (key == kTint && width >= 2)
                elements[1] = normalize(info->second, value);
        }
    }
    return kKXNoError;
}

int KXCoreMLAutoDevelop::outputDataFromTensor(const KXCoreMLEvaluateParams&, CFStringRef, int64_t,
                                              const KXCoreMLTensor& tensor)
{
    const KXCoreMLShape shape = tensor.shape();
    // Expects rows by columns and reads the first row only.
    KX_REQUIRE(shape.size() == 2, kKXErrGeneric);
    const float* row = tensor.data<float>();
    for (const auto& [key, info] : mValueInfos)
        if (info.index >= 0 && info.index < shape[1])
            mOutputValues[key] = denormalize(info, row[info.index]);
    return kKXNoError;
}

// Tries three sources in turn: predicted shifts applied to the input white balance, then a
// predicted temperature and tint, then the input values unchanged. When all fail it returns false
// and leaves both arguments untouched.
bool KXCoreMLAutoDevelop::temperatureAndTint(float& temperature, float& tint) const
{
    if (hasInputValue(kTemperature.toCFString()) && hasInputValue(kTint.toCFString())
        && hasOutputValue(kDeltaX.toCFString()) && hasOutputValue(kDeltaY.toCFString())) {
        float x = 0;
        float y = 0;
        // The shifts are in xy chromaticity, so the input values are converted to xy, moved there
        // and converted back. `at` throws on a missing key, which the checks above rule out.
        KXRawlixTempTintToXY(mInputValues.at(kTemperature), mInputValues.at(kTint), x, y);
        KXRawlixTempTintFromXY(x + mOutputValues.at(kDeltaX), y + mOutputValues.at(kDeltaY), temperature, tint);
        return true;
    }
    if (hasOutputValue(kTemperature.toCFString()) && hasOutputValue(kTint.toCFString())) {
        temperature = mOutputValues.at(kTemperature);
        tint = mOutputValues.at(kTint);
        return true;
    }
    if (hasInputValue(kTemperature.toCFString()) && hasInputValue(kTint.toCFString())) {
        temperature = mInputValues.at(kTemperature);
        tint = mInputValues.at(kTint);
        return true;
    }
    return false;
}

// Unlike `temperatureAndTint`, this leaves the input values out and measures from a fixed 6500 K
// with tint 0.
bool KXCoreMLAutoDevelop::temperatureAndTintRelative(float& temperature, float& tint) const
{
    if (hasOutputValue(kDeltaX.toCFString()) && hasOutputValue(kDeltaY.toCFString())) {
        float x = 0;
        float y = 0;
        KXRawlixTempTintToXY(6500, 0, x, y);
        float kelvin = 0;
        float kelvinTint = 0;
        KXRawlixTempTintFromXY(x + mOutputValues.at(kDeltaX), y + mOutputValues.at(kDeltaY), kelvin, kelvinTint);
        // Widens the relative scale fourfold: 100000 K gives 4, 6500 K gives 0 and 3150 K gives
        // -4.
        temperature = 4 * relativeTemperature(kelvin);
        // Brings tint to a like scale, where 150 gives 4 and 75 gives 2.
        tint = 4 * kelvinTint / 150;
        return true;
    }
    if (hasOutputValue(CFSTR("temperature_relative")) && hasOutputValue(CFSTR("tint_relative"))) {
        temperature = temperatureRelative();
        tint = tintRelative();
        return true;
    }
    // No prediction counts as no change, and still returns true, so the result does not tell
    // whether the model predicted anything.
    temperature = 0;
    tint = 0;
    return true;
}

void KXCoreMLAutoDevelop::print() const
{
    // Logs predictions only, without the input values that `outputValue` falls back on.
    for (const auto& [key, value] : mOutputValues)
        KXLog("%s: %f", key.toStdString().c_str(), double(value));
}
