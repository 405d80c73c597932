#pragma once

#include "Common/KXCoreML/Inference/KXCoreMLFeatureProvider.h"
#include "Common/KXCoreML/Tensor/KXCoreMLTensor.h"
#include "Platform/Core/KXSharedPtr.h"

struct __KXColorProfile;
struct __KXImage;

/// The feature provider of the latent decoder: feeds its latents to every model input and turns the model's output,
/// (channels, rows, cols) or (1, channels, rows, cols) with 1, 3 or 4 channels, into a 16-bit grey, RGB or RGBA image
/// (pixel = value × deviation + mean). The manifest's "postprocessing" may set "image_mean" and "image_std".
/// One job at a time uses it, on the inference worker.
class KXCoreMLImageDecoder : public KXCoreMLFeatureProvider {
public:
    KXCoreMLImageDecoder();
    ~KXCoreMLImageDecoder() override;

    /// Keeps a copy of `latents` and drops any earlier output; the profile is not kept.
    int initializeWithColorProfile(const KXCoreMLTensor& latents, __KXColorProfile* profile);
    void setImageMean(const _KXVec4F& mean) { mImageMean = mean; }
    void setImageStd(const _KXVec4F& deviation) { mImageStd = deviation; }
    const _KXVec4F& imageMean() const { return mImageMean; }
    const _KXVec4F& imageStd() const { return mImageStd; }
    /// The decoded image, once a job has run; borrowed.
    __KXImage* outputPixels() const { return mOutputPixels.get(); }

    int willEvaluate(const KXCoreMLEvaluateParams& params, KXCoreMLModel* model, __KXProgress* progress) override;
    int64_t batchCount() const override { return 1; }
    int didEvaluate(const KXCoreMLEvaluateParams& params, KXCoreMLModel* model, int status,
                    __KXProgress* progress) override;
    int shapeForTensor(const KXCoreMLEvaluateParams& params, CFStringRef name, int64_t batchIndex,
                       KXCoreMLShape& shape) override;
    int inputDataToTensor(const KXCoreMLEvaluateParams& params, CFStringRef name, int64_t batchIndex,
                          KXCoreMLTensor& tensor) override;
    int outputDataFromTensor(const KXCoreMLEvaluateParams& params, CFStringRef name, int64_t batchIndex,
                             const KXCoreMLTensor& tensor) override;

private:
    int configurePostprocessing(CFDictionaryRef postprocessing);
    void setOutputPixels(__KXImage* pixels);

    _KXVec4F mImageMean;
    _KXVec4F mImageStd;
    KXCoreMLTensor mLatents;
    KXSharedPtrC<__KXImage> mOutputPixels;
};
