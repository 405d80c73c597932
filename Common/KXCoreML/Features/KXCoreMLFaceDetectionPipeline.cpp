/*
 * Runs up to three models one after another over a list of images, each stage refining the face
 * lists that the one before left in `faces`. A stage fills a provider, blocks in `runStage` until
 * the job is done, and copies the provider's faces back by image index. Cancelling is looked at
 * before each stage, and a failing stage returns its status at once, leaving the lists as the
 * previous stage wrote them.
 */
#include "Common/KXCoreML/Features/KXCoreMLFaceDetectionPipeline.h"

#include "Common/KXCoreML/Features/KXCoreMLEyeStateDetector.h"
#include "Common/KXCoreML/Features/KXCoreMLFaceDetector.h"
#include "Common/KXCoreML/Features/KXCoreMLFaceLandmarker.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceJob.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceService.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXProgress.h"
#include "Platform/Core/KXString.h"

#include <algorithm>
#include <unordered_map>

namespace {

/// Faces whose landmarks are this unsure on average are not faces.
constexpr float kLeastLandmarkScore = 0.25f;

// The job gets a bare pointer to the provider, which the caller has to keep alive until this
// returns.
int runStage(CFStringRef problem, IKXCoreMLFeatureProvider* provider, int maxThreads, __KXProgress* progress)
{
    KXCoreMLInferenceService& service = KXCoreMLInferenceService::sharedInstance();
    int version = 0;
    KXString modelID;
    KX_TRY(service.latestModelIDForProblem(problem, version, modelID));
    KXCoreMLInferenceJob job;
    job.setModelID(modelID.toCFString());
    job.setProvider(provider);
    // `KXCoreMLFaceDetector` fills just the first item of its input tensor and reads one photo per
    // batch index, so it relies on this size.
    job.setMaxBatchSize(1);
    job.setMaxThreads(maxThreads);
    job.setProgress(progress);
    // Before the inference worker has been started the job would wait for ever; any other job call answers its own
    // status.
    if (!service.answersJobs())
        return KX_LOGGED(kKXErrNotImplemented);
    KX_TRY(service.scheduleJobSync(job));
    return kKXNoError;
}

// Without a progress object nothing counts as cancelled.
bool cancelled(__KXProgress* progress)
{
    return progress && KXProgressGetCancel(progress);
}

/// Hands each image that has faces to a provider, and its faces back to the result after the stage.
template <class Provider>
int facesStage(CFStringRef problem, const std::vector<__KXImage*>& images, int maxThreads, __KXProgress* progress,
               std::vector<std::vector<KXCoreMLFace>>& faces)
{
    const auto provider = KXMakeShared<Provider>();
    // From the image's index to its index in the provider; they differ once an image without faces
    // is skipped. If image 1 of three has none, the map holds 0 → 0 and 2 → 1.
    std::unordered_map<uint64_t, uint64_t> providerIndex;
    for (size_t i = 0; i < images.size(); ++i) {
        if (faces[i].empty())
            continue;
        // The count before adding is the index that the new image gets.
        providerIndex[i] = uint64_t(provider->imageCount());
        provider->addImage(images[i], faces[i]);
    }
    KX_TRY(runStage(problem, provider.get(), maxThreads, progress));
    for (const auto& [image, index] : providerIndex)
        faces[size_t(image)] = provider->facesForImage(int64_t(index));
    return kKXNoError;
}

} // namespace

int KXCoreMLFaceDetectionPipeline(const std::vector<__KXImage*>& images, __KXColorProfile* profile, int maxThreads,
                                  __KXProgress* progress, KXCoreMLFaceDetectionPipelineFeature features,
                                  std::vector<std::vector<KXCoreMLFace>>& faces)
{
    // Even an early cancel leaves one empty list per image. It also returns success, so a caller
    // that needs to know has to ask `progress`.
    faces.clear();
    faces.resize(images.size());
    if (cancelled(progress))
        return kKXNoError;
    {
        // The block lets go of the detector, and of the images it retains, before the next stage
        // starts.
        const auto detector = KXMakeShared<KXCoreMLFaceDetector>();
        std::unordered_map<uint64_t, uint64_t> providerIndex;
        for (size_t i = 0; i < images.size(); ++i) {
            providerIndex[i] = uint64_t(detector->imageCount());
            detector->addImage(images[i], profile);
        }
        KX_TRY(runStage(CFSTR("face-detection"), detector.get(), maxThreads, progress));
        for (const auto& [image, index] : providerIndex)
            faces[size_t(image)] = detector->facesForImage(int64_t(index));
    }
    // Either flag needs landmarks, so eye state alone gets past this test too.
    if (!(features & (kKXFaceDetectionPipelineLandmarks | kKXFaceDetectionPipelineEyeState)) || cancelled(progress))
        return kKXNoError;
    KX_TRY(facesStage<KXCoreMLFaceLandmarker>(CFSTR("face-landmarker"), images, maxThreads, progress, faces));
    // This has to follow the landmark stage, which supplies the scores. An image that loses its
    // last face here is skipped by the eye stage.
    for (std::vector<KXCoreMLFace>& list : faces)
        std::erase_if(list, [](const KXCoreMLFace& face) { return face.landmarkScore() < kLeastLandmarkScore; });
    if (!(features & kKXFaceDetectionPipelineEyeState) || cancelled(progress))
        return kKXNoError;
    KX_TRY(facesStage<KXCoreMLEyeStateDetector>(CFSTR("eye-state-detection"), images, maxThreads, progress, faces));
    return kKXNoError;
}
