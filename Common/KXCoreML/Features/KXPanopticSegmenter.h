#pragma once

#include "Common/KXCoreML/Features/KXCoreMLClass.h"
#include "Common/KXCoreML/Inference/KXCoreMLFeatureProvider.h"
#include "Platform/Foundation/CFString.h"

#include <QList>

struct __KXColorProfile;

/// The feature provider of the panoptic segmentation model: it splits a photo into labelled segments. This library
/// doesn't have the model, so the segmenter can't be given an image.
class KXPanopticSegmenter : public IKXCoreMLFeatureProvider {
public:
    /// The model, and the name of the classes that it stores on a catalog item.
    static constexpr CFStringRef kKXPanopticSegmenterModelID = CFSTR("KXPanopticSegmenterV0");

    KXPanopticSegmenter() = default;

    /// Borrowed for the segmenter's life.
    int setInputImage(__KXImage* image);
    void setRefineSegments(bool refine) { mRefineSegments = refine; }
    void setBreakThingSegments(bool breakThings) { mBreakThingSegments = breakThings; }
    /// Borrowed for the segmenter's life.
    void setColorProfile(__KXColorProfile* profile) { mColorProfile = profile; }

    __KXImage* inputImage() const { return mInputImage; }
    __KXColorProfile* colorProfile() const { return mColorProfile; }
    /// The segment map, borrowed; null until a run has made it.
    __KXImage* segmentImage() const { return nullptr; }
    const QList<KXCoreMLClass>& classes() const { return mClasses; }

    int64_t batchCount() const override { return 1; }
    int shapeForTensors(const KXCoreMLEvaluateParams& params, const KXCoreMLValueInfo* infos, uint64_t count,
                        int64_t batchIndex, KXCoreMLShape* shapes) override;
    int inputBatchTensors(const KXCoreMLEvaluateParams& params, KXCoreMLFeatureValue* values, uint64_t count,
                          int64_t batchIndex) override;
    int outputBatchTensors(const KXCoreMLEvaluateParams& params, const KXCoreMLFeatureValue* values, uint64_t count,
                           int64_t batchIndex) override;

private:
    __KXImage* mInputImage = nullptr;
    __KXColorProfile* mColorProfile = nullptr;
    bool mRefineSegments = false;
    bool mBreakThingSegments = false;
    QList<KXCoreMLClass> mClasses;
};
