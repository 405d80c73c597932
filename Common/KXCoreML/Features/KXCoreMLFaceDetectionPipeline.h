#pragma once

#include "Common/KXCoreML/Features/KXCoreMLFace.h"

#include <cstdint>
#include <vector>

struct __KXColorProfile;
struct __KXImage;
struct __KXProgress;

/// The stages that run after face detection.
enum KXCoreMLFaceDetectionPipelineFeature : uint32_t {
    kKXFaceDetectionPipelineNone = 0,
    kKXFaceDetectionPipelineLandmarks = 1,
    /// Needs the landmarks, which run as well.
    kKXFaceDetectionPipelineEyeState = 2,
};

/// Finds the faces of each image with the newest models of "face-detection", then "face-landmarker" (faces whose
/// mean landmark score is below 0.25 are dropped) and "eye-state-detection", as `features` asks. `faces` gets one list
/// per image. A cancel noticed between stages ends the pipeline with 0 and the faces found so far. Blocks the caller,
/// which must not be the inference worker.
int KXCoreMLFaceDetectionPipeline(const std::vector<__KXImage*>& images, __KXColorProfile* profile, int maxThreads,
                                  __KXProgress* progress, KXCoreMLFaceDetectionPipelineFeature features,
                                  std::vector<std::vector<KXCoreMLFace>>& faces);
