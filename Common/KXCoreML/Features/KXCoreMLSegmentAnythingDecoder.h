#pragma once

#include "Common/KXCoreML/Features/KXCoreMLSegmentAnythingMaskState.h"
#include "Common/KXCoreML/Inference/KXCoreMLFeatureProvider.h"
#include "Common/KXCoreML/Tensor/KXCoreMLTensor.h"
#include "Platform/Core/KXImage.h"

/// The feature provider of the segment-anything prompt decoder. It evaluates the prompts of its mask state that
/// follow the longest prefix with a mask, one prompt per batch, and merges their masks in pixel space: a prompt
/// writes its value (65535, or 0 when negative) where its logits are above 0, so later prompts win where masks
/// overlap. After a successful run the state holds the mask of all its prompts. Lives for one job; its callbacks run
/// on the inference worker.
class KXCoreMLSegmentAnythingDecoder : public KXCoreMLFeatureProvider {
public:
    /// The decoder's mask value for a selected pixel.
    static constexpr uint16_t kSelected = 65535;

    const KXCoreMLSegmentAnythingMaskState& maskState() const { return mMaskState; }
    void setMaskState(const KXCoreMLSegmentAnythingMaskState& state) { mMaskState = state; }
    /// The photo in the model's space.
    void setImageRect(_KXRectF rect) { mImageRect = rect; }
    void setScaleFactor(float scale) { mScaleFactor = scale; }
    void setImageFeatures(const KXCoreMLTensor& features) { mImageFeatures = features; }
    /// The first prompt that this run evaluates, after `willEvaluate`.
    int64_t promptOffset() const { return mPromptOffset; }

    int willEvaluate(const KXCoreMLEvaluateParams& params, KXCoreMLModel* model, __KXProgress* progress) override;
    int64_t batchCount() const override;
    int didEvaluate(const KXCoreMLEvaluateParams& params, KXCoreMLModel* model, int status,
                    __KXProgress* progress) override;
    int shapeForTensor(const KXCoreMLEvaluateParams& params, CFStringRef name, int64_t batchIndex,
                       KXCoreMLShape& shape) override;
    int inputDataToTensor(const KXCoreMLEvaluateParams& params, CFStringRef name, int64_t batchIndex,
                          KXCoreMLTensor& tensor) override;
    int outputDataFromTensor(const KXCoreMLEvaluateParams& params, CFStringRef name, int64_t batchIndex,
                             const KXCoreMLTensor& tensor) override;

private:
    /// Prompt `promptOffset` + `index`, in the model's space.
    KXCoreMLSegmentAnythingPrompt promptAt(int64_t index) const;
    static int numPointsForPrompt(const KXCoreMLSegmentAnythingPrompt& prompt);
    void setMaskPixels(__KXImage* pixels) { mMaskPixels = KXImagePtr::retain(pixels); }
    int writeMask(int64_t batchIndex, const KXCoreMLTensor& tensor);

    KXCoreMLSegmentAnythingMaskState mMaskState;
    float mScaleFactor = 1.0f;
    _KXRectF mImageRect {};
    KXCoreMLTensor mImageFeatures;
    KXImagePtr mMaskPixels;
    int64_t mPromptOffset = 0;
};
