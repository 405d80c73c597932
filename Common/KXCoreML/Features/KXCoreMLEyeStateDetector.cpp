/*
 * Scores each eye of the detected faces as closed or open. addImage picks the eyes worth testing
 * and queues one batch entry for each, holding the eye, the face's index and the photo's index.
 * inputDataToTensor uses that entry to cut out and scale the eye, and outputDataFromTensor uses it
 * to store the scores on the photo's own copy of the face. willEvaluate must run before the inputs
 * are packed, because it reads the normalisation from the model's manifest.
 */
#include "Common/KXCoreML/Features/KXCoreMLEyeStateDetector.h"

#include "Common/KXCoreML/Store/KXCoreMLModel.h"
#include "Common/KXCoreML/Tensor/KXCoreMLTensor.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Foundation/CFDictionary.h"
#include "Platform/Foundation/CFString.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr CFStringRef kPreprocessing = CFSTR("preprocessing");
/// The output that doesn't hold the eye's state.
constexpr CFStringRef kBlurredSharp = CFSTR("blurred_sharp");
/// Faces smaller than this part of the photo's longer side aren't looked at.
constexpr float kSmallestFace = 0.03f;
/// The eye's crop is this many times its corner-to-corner width.
constexpr float kEyeScale = 2.0f;
// A score of exactly this value is enough, whereas the area below has to be exceeded.
constexpr float kLeastEyeLandmarkScore = 0.7f;
/// Crops of at most this area, in square pixels, are too small to tell.
constexpr float kLeastEyeArea = 256;

// Returns the crop and the score of its landmarks. Eye 0 is the left one and any other value the
// right one, as in outputDataFromTensor.
std::pair<_KXRectF, float> eyeRect(const KXCoreMLFace& face, int64_t eye)
{
    return eye == 0 ? face.leftEyeRect(kEyeScale) : face.rightEyeRect(kEyeScale);
}

} // namespace

KXCoreMLEyeStateDetector::KXCoreMLEyeStateDetector()
{
    mPreprocessor.setImageMean(0.48145466f, 0.4578275f, 0.40821073f, 0.0f);
    mPreprocessor.setImageStd(0.26862954f, 0.26130258f, 0.27577711f, 1.0f);
}

void KXCoreMLEyeStateDetector::addImage(__KXImage* image, const std::vector<KXCoreMLFace>& faces)
{
    // Taken before the photo is appended, so it is the position the photo will have. Batch entries
    // hold indices, not pointers, and stay valid when the vectors grow.
    const auto index = int64_t(mImages.size());
    const _KXRect bounds = KXImageGetBounds(image);
    const float imageSize = float(std::max(bounds.width, bounds.height));
    for (size_t j = 0; j < faces.size(); ++j) {
        const _KXRectF rect = faces[j].rect();
        // In a photo of 6000 × 4000 the limit is 0.03 * 6000 = 180, so a face whose longer side is
        // below 180 pixels is passed over.
        if (std::max(rect.width, rect.height) < kSmallestFace * imageSize)
            continue;
        for (const int64_t eye : {int64_t(0), int64_t(1)}) {
            const auto [crop, score] = eyeRect(faces[j], eye);
            // A crop of 16 × 16 is exactly 256 and is refused. The last condition drops eyes that
            // lie wholly outside the photo, for which inputDataToTensor would have nothing to
            // copy.
            if (score >= kLeastEyeLandmarkScore && KXRectFArea(crop) > kLeastEyeArea
                && !KXRectEmpty(KXRectIntersect(KXRectFToKXRectISQ(crop), bounds)))
                mBatches.push_back({eye, int64_t(j), index});
        }
    }
    Photo photo;
    photo.image = KXImagePtr::retain(image);
    photo.faces = faces;
    // Scores that came with the faces are cleared, so an eye that wasn't queued reads as 0 and 0.
    // Skipped faces are kept too, as the batch entries index the full list.
    for (KXCoreMLFace& face : photo.faces) {
        face.setLeftEyeState({0, 0});
        face.setRightEyeState({0, 0});
    }
    mImages.push_back(std::move(photo));
}

int KXCoreMLEyeStateDetector::willEvaluate(const KXCoreMLEvaluateParams&, KXCoreMLModel* model, __KXProgress*)
{
    const CFDictionaryRef manifest = model ? model->manifest() : nullptr;
    const auto preprocessing = manifest ? manifest->find<CFDictionaryRef>(kPreprocessing) : std::nullopt;
    // Refuses both a missing section and one that is present but null.
    KX_REQUIRE(preprocessing && *preprocessing, kKXErrBadParam);
    mPreprocessor.fromConfig(*preprocessing);
    return kKXNoError;
}

int KXCoreMLEyeStateDetector::inputDataToTensor(const KXCoreMLEvaluateParams&, CFStringRef, int64_t batchIndex,
                                                KXCoreMLTensor& tensor)
{
    const Batch& batch = mBatches[size_t(batchIndex)];
    const Photo& photo = mImages[size_t(batch.photo)];
    const KXCoreMLShape shape = tensor.shape();
    // Repeats the conversion and the cut from addImage, so the eye accepted there gives the same
    // non-empty area here.
    const _KXRect source
        = KXRectIntersect(KXRectFToKXRectISQ(eyeRect(photo.faces[size_t(batch.face)], batch.eye).first),
                          KXImageGetBounds(photo.image.get()));
    KXImageCreateParams params;
    KX_TRY(KXImageGetCreateParams(photo.image.get(), &params));
    // Keeps the photo's other image parameters and changes only the size to what the model
    // expects. The blit then stretches the crop to fill it, so a crop cut at the photo's edge may
    // change its proportions.
    params.bounds = {0, 0, int(shape.cols()), int(shape.rows())};
    KXImagePtr crop;
    KX_TRY(KXImageCreateWithParams3(params, crop.out()));
    KX_TRY(KXImageBlit(photo.image.get(), source, crop.get(), params.bounds, kKXBlitModeBilinear));
    KXCoreMLTensor first = tensor[0];
    KX_TRY(first.copyFromImage(crop.get(), mPreprocessor.imageMean(), mPreprocessor.imageStd()));
    return kKXNoError;
}

int KXCoreMLEyeStateDetector::outputDataFromTensor(const KXCoreMLEvaluateParams&, CFStringRef name, int64_t batchIndex,
                                                   const KXCoreMLTensor& tensor)
{
    // Succeeds without storing anything, because these values would otherwise overwrite the eye's
    // state.
    if (name && CFStringCompare(name, kBlurredSharp, 0) == kCFCompareEqualTo)
        return kKXNoError;
    // The closed and the open score, the first two floats of the output's data: fewer bytes would be read past.
    KX_REQUIRE(tensor.byteCount() >= 2 * sizeof(float) && tensor.data(), kKXErrGeneric);
    float scores[2] {};
    // Copied as bytes, so the tensor's data needs no particular alignment.
    std::memcpy(scores, tensor.data(), sizeof scores);
    const Batch& batch = mBatches[size_t(batchIndex)];
    KXCoreMLFace& face = mImages[size_t(batch.photo)].faces[size_t(batch.face)];
    const KXCoreMLEyeState state {scores[0], scores[1]};
    if (batch.eye == 0)
        face.setLeftEyeState(state);
    else
        face.setRightEyeState(state);
    return kKXNoError;
}
