#pragma once

#include "Common/KXCoreImage/Filters/Base/IKXCoreStackCtrlr.h"
#include "Common/KXCoreML/Features/KXPanopticSegmenter.h"
#include "Common/KXCoreML/Inference/KXCoreMLFeatureProvider.h"
#include "Platform/Core/KXImage.h"

struct __KXProgress;

/// The method of `KXCoreMLSegmentSkyMask`: the panoptic segmentation model, else the sky segmentation model.
inline constexpr SkyMaskMethod kKXSkyMaskMethodPanoptic = SkyMaskMethod(1);
inline constexpr SkyMaskMethod kKXSkyMaskMethodSkyModel = SkyMaskMethod(0);

/// The sky of a photo (16-bit RGB in ProPhoto 2.2) at its full resolution, as an 8-bit grey mask, and a coarse mask
/// of where water may mirror it, at the model's resolution: the model's evidence for sky, water and trees, refined by
/// the photo's colours. Both are new images that the caller owns, at the photo's origin. Blocks the caller, which must
/// not be the inference worker; the photo's origin is moved during the call.
int KXCoreMLSegmentSkyMask(__KXImage* image, SkyMaskMethod method, __KXImage*& mask, __KXImage*& reflectionMask,
                           int priority, __KXProgress* progress);

/// The share of an 8- or 16-bit mask's height that lies below its lowest row of sky.
int FindHorizon(__KXImage* mask, float& horizon);

/// The sky segmentation model's provider: a 625 × 468 sRGB photo in, four channels of evidence (other, sky, water,
/// trees) out.
class KXCoreMLModelSegmentSky : public KXCoreMLFeatureProvider {
public:
    static constexpr CFStringRef kModelID = CFSTR("VynSegmentSky");
    static constexpr int kWidth = 625;
    static constexpr int kHeight = 468;

    /// 16-bit RGB of 625 × 468; retained.
    void setInputImage(__KXImage* image) { mInputImage = KXImagePtr::retain(image); }
    /// 32-bit float, a plane for each channel; null before a run.
    __KXImage* outputImage() const { return mOutputImage.get(); }

    int64_t batchCount() const override { return 1; }
    int shapeForTensor(const KXCoreMLEvaluateParams& params, CFStringRef name, int64_t batchIndex,
                       KXCoreMLShape& shape) override;
    int inputDataToTensor(const KXCoreMLEvaluateParams& params, CFStringRef name, int64_t batchIndex,
                          KXCoreMLTensor& tensor) override;
    int outputDataFromTensor(const KXCoreMLEvaluateParams& params, CFStringRef name, int64_t batchIndex,
                             const KXCoreMLTensor& tensor) override;

private:
    KXImagePtr mInputImage;
    KXImagePtr mOutputImage;
};

/// The panoptic segmentation model read for the sky: its semantic scores become the four channels of evidence over
/// the segment map's bounds; no segments or classes are made.
class KXPanopticSegmenterSky : public KXPanopticSegmenter {
public:
    /// 32-bit float, four planes; null before a run.
    __KXImage* skyEvidence() const { return mSkyEvidence.get(); }

protected:
    int willEvaluate(const KXCoreMLEvaluateParams& params, KXCoreMLModel* model, __KXProgress* progress) override;
    int outputBatchTensors(const KXCoreMLEvaluateParams& params, const KXCoreMLFeatureValue* values, uint64_t count,
                           int64_t batchIndex) override;

private:
    KXImagePtr mSkyEvidence;
};
