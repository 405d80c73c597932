#pragma once

#include "Common/KXCoreML/Inference/KXCoreMLFeatureProvider.h"
#include "Common/KXCoreML/Inference/KXCoreMLImageProcessor.h"
#include "Platform/Core/KXColorProfile.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXUtils.h"

#include <vector>

/// One photo of an automatic-crop job: the photo as rotated by the level angle, what the crop must keep to, and the
/// result.
struct KXCoreMLAutoCropImageEntry {
    KXImagePtr image;
    KXColorProfilePtr colorProfile;
    float angle = 0;           ///< Degrees, the rotation applied to `image`.
    _KXSizeF imageSize {};     ///< The photo before that rotation.
    KXRational aspectRatio {}; ///< A zero component: no ratio requested.
    float conditionValue = 0.5f;
    _KXRect sourceRect {}; ///< The photo's bounds, as the preprocessor gives them.
    _KXRect destRect {};   ///< Where the resized photo lies in the model input.
    _KXRect tensorRect {}; ///< The model input's extent.
    _KXRectF cropRI {};    ///< The crop as fractions of `sourceRect`; zero until decoded.
};

/// The automatic-crop model's feature provider: its "input" receives each photo, preprocessed as the manifest says,
/// its "condition" the condition value, the target aspect ratio and its inverse, and its "box" output becomes a crop
/// relative to the photo, fitted to the requested ratio and kept inside the area that the level rotation leaves
/// covered. One instance serves one job, one photo per batch.
class KXCoreMLAutoCrop : public KXCoreMLFeatureProvider {
public:
    KXCoreMLAutoCrop();

    /// Either of image and profile may be null. A ratio with a zero component asks for none.
    void addImage(__KXImage* image, __KXColorProfile* profile, float angle, _KXSizeF imageSize,
                  const KXRational& aspectRatio, float conditionValue);
    int64_t imageCount() const { return int64_t(mEntries.size()); }
    /// The index must be below `imageCount`.
    _KXRectF cropRIForImage(int64_t index) const { return mEntries[size_t(index)].cropRI; }

    int willEvaluate(const KXCoreMLEvaluateParams& params, KXCoreMLModel* model, __KXProgress* progress) override;
    int64_t batchCount() const override { return imageCount(); }
    /// A "condition" of fewer than three float32 is refused with kKXErrBadFormat.
    int inputDataToTensor(const KXCoreMLEvaluateParams& params, CFStringRef name, int64_t batchIndex,
                          KXCoreMLTensor& tensor) override;
    /// A "box" of fewer than four float32 is refused with kKXErrBadFormat, and the crop stays zero.
    int outputDataFromTensor(const KXCoreMLEvaluateParams& params, CFStringRef name, int64_t batchIndex,
                             const KXCoreMLTensor& tensor) override;

    /// Width over height that the entry's crop must have: the requested ratio turned the photo's way, or the photo's
    /// own; 1 for a photo without a height or width.
    static float targetAspectRatio(const KXCoreMLAutoCropImageEntry& entry);
    /// Grows `rect` about its centre to the ratio, then shrinks it about the edge that overshoots `bounds` most, and
    /// clips it to `bounds`.
    static _KXRectF aspectFit(_KXRectF rect, float ratio, _KXRectF bounds);

private:
    KXCoreMLImagePreprocessor mPreprocessor;
    std::vector<KXCoreMLAutoCropImageEntry> mEntries;
};
