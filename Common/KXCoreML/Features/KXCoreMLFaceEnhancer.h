#pragma once

#include "Common/KXCoreML/Features/KXCoreMLFace.h"
#include "Common/KXCoreML/Inference/KXCoreMLFeatureProvider.h"
#include "Platform/Core/KXColorProfile.h"
#include "Platform/Core/KXImage.h"

#include <utility>
#include <vector>

/// One face to enhance: the face, the transform from its 512 × 512 aligned crop to the photo, the crop and the model's
/// enhanced crop (both with an alpha that fades out around the face), and the user's amount and choice. The face, the
/// amount and the choice are archived. A value; copies share the crops.
class KXCoreMLEnhancedFace {
public:
    bool enabled() const { return mEnabled; }
    void setEnabled(bool enabled) { mEnabled = enabled; }
    float amount() const { return mAmount; }
    void setAmount(float amount) { mAmount = amount; }
    const KXCoreMLFace& face() const { return mFace; }
    void setFace(KXCoreMLFace face) { mFace = std::move(face); }
    /// Takes crop coordinates (0 to 512) to the photo's.
    const _KXMatrix4x4F& transform() const { return mTransform; }
    void setTransform(const _KXMatrix4x4F& transform) { mTransform = transform; }
    KXImagePtr originalImage() const { return mOriginalImage; }
    void setOriginalImage(KXImagePtr image) { mOriginalImage = std::move(image); }
    KXImagePtr enhancedImage() const { return mEnhancedImage; }
    void setEnhancedImage(KXImagePtr image) { mEnhancedImage = std::move(image); }

    /// Faces up to the crop's size are enhanced unless the user says otherwise.
    bool defaultEnabled() const;
    void reset();
    /// A new dictionary that the caller owns.
    int createInfo(CFDictionaryRef& out) const;
    int loadInfo(CFDictionaryRef info);

private:
    bool mEnabled = true;
    float mAmount = 1;
    KXCoreMLFace mFace;
    _KXMatrix4x4F mTransform;
    KXImagePtr mOriginalImage;
    KXImagePtr mEnhancedImage;
};

/// The face-restoration model's feature provider: each face is one batch, its aligned 512 × 512 crop in ("lq"), the
/// enhanced crop out ("hq"); after the run both crops get the fading alpha and the photo's colour space back. Fill it
/// with `addImage` before the job and read `enhancedFacesForImage` after; in between only the inference worker
/// touches it.
class KXCoreMLFaceEnhancer : public KXCoreMLFeatureProvider {
public:
    static constexpr int kCropSize = 512;

    void addImage(__KXImage* image, __KXColorProfile* profile, const std::vector<KXCoreMLEnhancedFace>& faces);
    int64_t imageCount() const { return int64_t(mImages.size()); }
    const std::vector<KXCoreMLEnhancedFace>& enhancedFacesForImage(int64_t index) const
    {
        return mImages.at(size_t(index)).faces;
    }
    int64_t batchCount() const override { return int64_t(mBatches.size()); }

protected:
    int willEvaluate(const KXCoreMLEvaluateParams& params, KXCoreMLModel* model, __KXProgress* progress) override;
    int shapeForTensor(const KXCoreMLEvaluateParams& params, CFStringRef name, int64_t batchIndex,
                       KXCoreMLShape& shape) override;
    int inputDataToTensor(const KXCoreMLEvaluateParams& params, CFStringRef name, int64_t batchIndex,
                          KXCoreMLTensor& tensor) override;
    int outputDataFromTensor(const KXCoreMLEvaluateParams& params, CFStringRef name, int64_t batchIndex,
                             const KXCoreMLTensor& tensor) override;
    int didEvaluate(const KXCoreMLEvaluateParams& params, KXCoreMLModel* model, int status,
                    __KXProgress* progress) override;

private:
    struct Photo {
        KXImagePtr image;
        KXColorProfilePtr colorProfile;
        std::vector<KXCoreMLEnhancedFace> faces;
    };
    std::vector<Photo> mImages;
    std::vector<std::pair<int64_t, int64_t>> mBatches;
};

/// Writes the fading alpha of a face's crop into its fourth plane: opaque inside the ellipse through the farthest
/// landmarks, falling to nothing at one and a half times it, and fading over the crop's outer 16 pixels.
int KXCoreMLFaceEnhancerApplyAlpha(__KXImage* crop, const KXCoreMLFace& face);
