#pragma once

#include "Common/KXCoreML/Features/KXCoreMLClass.h"
#include "Common/KXCoreML/Inference/KXCoreMLFeatureProvider.h"
#include "Platform/Core/KXGeometry.h"
#include "Platform/Foundation/CFString.h"

#include <vector>

#include <unordered_map>

struct __CFArray;
struct __CFData;
struct __KXColorProfile;
class KXCoreMLTensor;

/// The feature provider of the panoptic segmentation model: it splits a photo into labelled segments. The segment map
/// is a 16-bit grey image of the photo reduced to a shorter side of `maskSize()`; each pixel holds a segment value:
/// the class index in the low byte (below 55 the model's semantic classes, 55 + k its object class k), and in the high
/// byte 0 for semantic classes or the detection's number + 1 for an object. 0 is a pixel no segment claimed.
///
/// One segmenter serves one job: configure it, run it through the inference service, then read it. The provider calls
/// come on the inference worker; the object has no lock and must not be shared between jobs.
class KXPanopticSegmenter : public IKXCoreMLFeatureProvider {
public:
    /// The model, and the name of the classes that it stores on a catalog item.
    static constexpr CFStringRef kKXPanopticSegmenterModelID = CFSTR("KXPanopticSegmenterV0");

    KXPanopticSegmenter() = default;
    ~KXPanopticSegmenter() override;

    /// Retained.
    void setInputImage(__KXImage* image);
    void setRefineSegments(bool refine) { mRefineSegments = refine; }
    bool refineSegments() const { return mRefineSegments; }
    void setBreakThingSegments(bool breakThings) { mBreakThingSegments = breakThings; }
    bool breakThingSegments() const { return mBreakThingSegments; }
    /// Retained.
    void setColorProfile(__KXColorProfile* profile);

    /// The photo, and after the run the model's prepared input; borrowed.
    __KXImage* inputImage() const { return mInputImage; }
    __KXColorProfile* colorProfile() const { return mColorProfile; }
    /// The segment map, borrowed; null until a run has made it.
    __KXImage* segmentImage() const { return mSegmentImage; }
    const std::vector<KXCoreMLClass>& classes() const { return mClasses; }
    /// The length to which the shorter side of a larger photo is reduced.
    int maskSize() const { return 800; }

    /// The segment map as a run-length record; 1026 before a run. The caller owns the data.
    int createCompressedSegmentData(const __CFData*& data);

protected:
    // The provider protocol, which the inference service drives through the provider interface, and its steps.
    int willEvaluate(const KXCoreMLEvaluateParams& params, KXCoreMLModel* model, __KXProgress* progress) override;
    int64_t batchCount() const override { return 1; }
    int shapeForTensors(const KXCoreMLEvaluateParams& params, const KXCoreMLValueInfo* infos, uint64_t count,
                        int64_t batchIndex, KXCoreMLShape* shapes) override;
    int inputBatchTensors(const KXCoreMLEvaluateParams& params, KXCoreMLFeatureValue* values, uint64_t count,
                          int64_t batchIndex) override;
    int outputBatchTensors(const KXCoreMLEvaluateParams& params, const KXCoreMLFeatureValue* values, uint64_t count,
                           int64_t batchIndex) override;
    int didEvaluate(const KXCoreMLEvaluateParams& params, KXCoreMLModel* model, int status,
                    __KXProgress* progress) override;

    int createInputImage(__KXImage* image, __KXColorProfile* profile, __KXProgress* progress, __KXImage*& out);
    int createSegmentImage(__KXImage* input, __KXProgress* progress, __KXImage*& out);
    /// Retained.
    void setSegmentImage(__KXImage* image);
    void setClassMapping(const __CFArray* mapping);
    int outputSemanticMask(const KXCoreMLTensor& semantic);
    int outputDetections(const KXCoreMLFeatureValue* values, __KXImage* scratch);
    /// Assigns every 4-connected region of unassigned pixels to a neighbouring object, or to a value of its own (a
    /// numbered segment with `breakThings`, else left unassigned).
    int refineMask(bool breakThings, __KXProgress* progress);
    /// Adds the classes whose indices occur in the map and that the manifest maps to a class of the system.
    int extractClasses(__KXProgress* progress);

private:
    KXSharedPtrC<const __CFArray> mClassMapping;
    KXSharedPtrC<__KXImage> mInputImage;
    KXSharedPtrC<__KXColorProfile> mColorProfile;
    bool mRefineSegments = false;
    bool mBreakThingSegments = false;
    KXSharedPtrC<__KXImage> mSegmentImage;

protected:
    /// The bounding box of each accepted object, by segment value, in segment-map pixels.
    std::unordered_map<uint16_t, _KXRect> mSegmentBoxes;

private:
    std::vector<KXCoreMLClass> mClasses;
};
