#pragma once

#include "Common/KXCoreML/Features/IKXSegmentMap.h"
#include "Common/KXCoreML/Inference/KXCoreMLFeatureProvider.h"
#include "Common/KXCoreML/Inference/KXCoreMLImageProcessor.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXSharedPtr.h"

#include <cstdint>
#include <utility>
#include <vector>

class KXConfig;
struct __KXColorProfile;
struct __KXProgress;

/// What the image-matting model is run on: the photo, its selection (16-bit, 0 unselected to 65535 selected) and the
/// model version. Each setter retains the new object and releases the old; copies retain the objects of the source.
class KXCoreMLImageMattingParams {
public:
    KXCoreMLImageMattingParams() = default;
    KXCoreMLImageMattingParams(const KXCoreMLImageMattingParams&) = default;
    KXCoreMLImageMattingParams& operator=(const KXCoreMLImageMattingParams&) = default;
    KXCoreMLImageMattingParams(KXCoreMLImageMattingParams&&) noexcept = default;
    /// Exchanges the four objects with `other` and copies the numbers.
    KXCoreMLImageMattingParams& operator=(KXCoreMLImageMattingParams&& other) noexcept
    {
        std::swap(mInputImage, other.mInputImage);
        std::swap(mInputMask, other.mInputMask);
        std::swap(mColorProfile, other.mColorProfile);
        std::swap(mAIQuickMask, other.mAIQuickMask);
        mUnknownSize = other.mUnknownSize;
        mMaskSize = other.mMaskSize;
        mMattingVersion = other.mMattingVersion;
        return *this;
    }

    __KXImage* inputImage() const { return mInputImage.get(); }
    __KXImage* inputMask() const { return mInputMask.get(); }
    __KXColorProfile* colorProfile() const { return mColorProfile.get(); }
    void setColorProfile(__KXColorProfile* profile) { mColorProfile = KXSharedPtrC<__KXColorProfile>::retain(profile); }
    IKXSegmentMap* aiQuickMask() const { return mAIQuickMask.get(); }
    void setAIQuickMask(IKXSegmentMap* quickMask);
    /// The width of the trimap's uncertain band, a fraction of the mask's shorter side.
    float unknownSize() const { return mUnknownSize; }
    void setUnknownSize(float size) { mUnknownSize = size; }
    int maskSize() const { return mMaskSize; }
    void setMaskSize(int size) { mMaskSize = size; }
    int mattingVersion() const { return mMattingVersion; }
    void setMattingVersion(int version) { mMattingVersion = version; }

private:
    friend class KXCoreMLImageMatting;
    friend struct KXCoreMLImageMattingParamsTestAccess;
    void setInputImage(__KXImage* image) { mInputImage = KXImagePtr::retain(image); }
    void setInputMask(__KXImage* mask) { mInputMask = KXImagePtr::retain(mask); }

    KXImagePtr mInputImage;
    KXImagePtr mInputMask;
    KXSharedPtrC<__KXColorProfile> mColorProfile;
    KXSharedPtrCpp<IKXSegmentMap> mAIQuickMask;
    float mUnknownSize = 0.04f;
    int mMaskSize = 800;
    int mMattingVersion = -1;
};

/// The image-matting model's feature provider, which gives a selection soft, accurate edges from the photo. Versions 0
/// and 1 ("VynImageMattingV0") are given a trimap (background, foreground and an unknown band along the selection's
/// edge) and run on 512 × 512 tiles (version 0) or on the tiles of the unknown band (version 1); the model's alpha
/// counts only in the unknown band. Versions 2 and above run the newest "image-matting" model of their version on the
/// whole photo and are then refined edge-aware by the joint bilateral upsampler. One object serves one job; the
/// provider calls come on the inference worker.
class KXCoreMLImageMatting : public KXCoreMLFeatureProvider {
public:
    static constexpr int kTileSize = 512;

    /// The version that new masks use: 3 for a model of version 2, 1 when there is none newer than 0.
    static int latestVersion(int& version);
    /// The selection `mask` refined from `image`; the caller owns `out`.
    static int createRefinedMaskPixels(__KXImage* image, IKXSegmentMap* quickMask, __KXImage* mask, int mattingVersion,
                                       int priority, uint64_t threads, __KXProgress* progress, __KXImage*& out);
    static void registerConfig();
    static void loadConfig(KXConfig* config);

    KXCoreMLImageMatting();

    /// Makes this object the job's provider and names the model.
    int initialize(const KXCoreMLImageMattingParams& params, KXCoreMLInferenceJob& job);
    /// Borrowed; null before a run.
    __KXImage* outputMask() const { return mOutputMask.get(); }
    bool emptyMask() const { return mEmptyMask; }
    const std::vector<_KXRect>& tiles() const { return mTiles; }

    int willEvaluate(const KXCoreMLEvaluateParams& params, KXCoreMLModel* model, __KXProgress* progress) override;
    int64_t batchCount() const override { return int64_t(mTiles.size()); }
    int inputDataToTensor(const KXCoreMLEvaluateParams& params, CFStringRef name, int64_t batchIndex,
                          KXCoreMLTensor& tensor) override;
    int outputDataFromTensor(const KXCoreMLEvaluateParams& params, CFStringRef name, int64_t batchIndex,
                             const KXCoreMLTensor& tensor) override;
    int didEvaluate(const KXCoreMLEvaluateParams& params, KXCoreMLModel* model, int status,
                    __KXProgress* progress) override;

private:
    int prepareMask();
    /// Brings the output mask's edges to the photo's with the joint bilateral upsampler.
    int refineWithGuide(const KXCoreMLEvaluateParams& evaluate, __KXProgress* progress);
    int prepareTrimapVersion0();
    int prepareTrimapVersion1(int threads, __KXProgress* progress);

    KXCoreMLImageMattingParams mParams;
    KXImagePtr mPreparedImage;
    KXImagePtr mPreparedMask;
    KXImagePtr mTrimap;
    KXImagePtr mOutputMask;
    std::vector<_KXRect> mTiles;
    KXCoreMLImageProcessor mInputProcessor;
    KXCoreMLImageProcessor mOutputProcessor;
    bool mEmptyMask = false;
    bool mMaskInverted = false;
};
