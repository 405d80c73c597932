#pragma once

#include "Common/KXCoreML/Inference/KXCoreMLFeatureProvider.h"
#include "Common/KXCoreML/Inference/KXCoreMLImageProcessor.h"
#include "Common/KXCoreML/Tensor/KXCoreMLTensor.h"
#include "Platform/Core/KXSharedPtr.h"

class KXCoreImage;
struct __KXColorProfile;
struct __KXImage;

/// The feature provider of models that take one RGB image and give one tensor, such as the image embeddings of
/// photos: it prepares the image as the model's manifest says ("preprocessing": size, resize mode, mean and
/// deviation; 256 × 256 when nothing sets a size), and keeps the model's output for the caller to read after the job.
/// One job at a time uses it, on the inference worker.
class KXCoreMLImageEncoder : public KXCoreMLFeatureProvider {
public:
    KXCoreMLImageEncoder();
    ~KXCoreMLImageEncoder() override;

    /// The image to encode, in the colour space of `profile`.
    int initializeWithColorProfile(__KXImage* image, __KXColorProfile* profile);
    int initializeWithColorProfile(KXCoreImage* image, __KXColorProfile* profile);
    void setImageMean(const _KXVec4F& mean) { mPreprocessor.setImageMean(mean); }
    void setImageStd(const _KXVec4F& deviation) { mPreprocessor.setImageStd(deviation); }
    /// A square of `size` × `size`; the manifest's size is then not taken.
    void setImageSize(int64_t size) { mPreprocessor.setImageSize(size); }
    void setResizeMode(KXCoreMLImageProcessor::ResizeMode mode) { mPreprocessor.setResizeMode(mode); }
    /// The model's output, once a job has run.
    const KXCoreMLTensor& latents() const { return mLatents; }
    /// The latents as an image of the input's kind, of their columns × rows; the caller owns it.
    int createImageFromLatents(__KXImage*& image) const;

    int willEvaluate(const KXCoreMLEvaluateParams& params, KXCoreMLModel* model, __KXProgress* progress) override;
    int64_t batchCount() const override { return 1; }
    int shapeForTensor(const KXCoreMLEvaluateParams& params, CFStringRef name, int64_t batchIndex,
                       KXCoreMLShape& shape) override;
    int inputDataToTensor(const KXCoreMLEvaluateParams& params, CFStringRef name, int64_t batchIndex,
                          KXCoreMLTensor& tensor) override;
    int outputDataFromTensor(const KXCoreMLEvaluateParams& params, CFStringRef name, int64_t batchIndex,
                             const KXCoreMLTensor& tensor) override;

protected:
    /// The preprocessed input, after `willEvaluate`; borrowed.
    __KXImage* inputPixels() const { return mInputPixels.get(); }
    const KXCoreMLImagePreprocessor& preprocessor() const { return mPreprocessor; }

private:
    void setInputImage(KXCoreImage* image);
    void setInputPixels(__KXImage* pixels);
    void setInputColorProfile(__KXColorProfile* profile);

    KXCoreMLImagePreprocessor mPreprocessor;
    KXSharedPtrCpp<KXCoreImage> mInputImage;
    KXSharedPtrC<__KXImage> mInputPixels;
    KXSharedPtrC<__KXColorProfile> mColorProfile;
    KXCoreMLTensor mLatents;
};
