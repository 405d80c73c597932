#pragma once

#include "Common/KXCoreML/Features/KXCoreMLImageGenerationParams.h"
#include "Common/KXCoreML/Inference/KXCoreMLFeatureProvider.h"
#include "Platform/Core/KXImage.h"

#include <vector>

/// The feature provider of the on-device inpainting models: one pass that takes an "image" and a "mask" of the
/// model's own size and returns the image with the masked area filled, in values from 0 to 255. The caller prepares
/// both at the model's size and reads `outputPixels` after the job. The inference worker calls the rest.
class KXCoreMLImageInpaint final : public KXCoreMLFeatureProvider {
public:
    KXCoreMLImageInpaint() = default;
    ~KXCoreMLImageInpaint() override = default;

    /// Dilates the mask by 3 pixels and makes it two-valued at 0.1, and prepares a copy of the image to receive the
    /// model's answer. The fields change only when all of that succeeded.
    int initialize(__KXImage* image, __KXImage* mask);
    /// Borrowed; valid while the provider lives.
    __KXImage* outputPixels() const { return mOutputPixels.get(); }
    __KXImage* maskPixels() const { return mMaskPixels.get(); }

    /// The methods of the models that solve "image-inpaint" alone, newest version first.
    static std::vector<KXCoreMLImageGenerationMethod> methods();

    int willEvaluate(const KXCoreMLEvaluateParams& params, KXCoreMLModel* model, __KXProgress* progress) override;
    int64_t batchCount() const override { return 1; }
    int didEvaluate(const KXCoreMLEvaluateParams& params, KXCoreMLModel* model, int status,
                    __KXProgress* progress) override;
    int shapeForTensor(const KXCoreMLEvaluateParams& params, CFStringRef name, int64_t batch,
                       KXCoreMLShape& shape) override;
    int inputDataToTensor(const KXCoreMLEvaluateParams& params, CFStringRef name, int64_t batch,
                          KXCoreMLTensor& tensor) override;
    int outputDataFromTensor(const KXCoreMLEvaluateParams& params, CFStringRef name, int64_t batch,
                             const KXCoreMLTensor& tensor) override;

private:
    void setInputPixels(__KXImage* image) { mInputPixels = KXRetainC(image); }
    void setMaskPixels(__KXImage* image) { mMaskPixels = KXRetainC(image); }
    void setOutputPixels(__KXImage* image) { mOutputPixels = KXRetainC(image); }

    KXSharedPtrC<__KXImage> mInputPixels;
    KXSharedPtrC<__KXImage> mMaskPixels;
    KXSharedPtrC<__KXImage> mOutputPixels;
    QString mModelName;
};
