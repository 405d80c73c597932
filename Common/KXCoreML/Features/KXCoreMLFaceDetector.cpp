/*
 * Prepares photos for the face-detection model and turns its candidate rows back into faces.
 * `inputDataToTensor` records the photo's bounds and its place in the model's input, and
 * `outputDataFromTensor` needs both to undo the scaling, so for each photo the input call has to
 * come first. Batch index and photo index are the same number.
 */
#include "Common/KXCoreML/Features/KXCoreMLFaceDetector.h"

#include "Common/KXCoreML/Tensor/KXCoreMLTensor.h"
#include "Platform/Core/KXErrors.h"

#include <cmath>

namespace {

/// The number of values of a candidate row: the box's corners and the score.
constexpr int64_t kCandidateValues = 5;

} // namespace

// The photo and its profile are retained, so they stay alive until the provider is gone.
void KXCoreMLFaceDetector::addImage(__KXImage* image, __KXColorProfile* profile)
{
    Photo photo;
    photo.image = KXImagePtr::retain(image);
    photo.colorProfile = KXColorProfilePtr::retain(profile);
    mImages.push_back(std::move(photo));
}

// Neither the tensor's name nor the batch index matters: the shape is the same for all.
int KXCoreMLFaceDetector::shapeForTensor(const KXCoreMLEvaluateParams&, CFStringRef, int64_t, KXCoreMLShape& shape)
{
    shape = KXCoreMLShape {0, 3, kInputSize, kInputSize};
    return kKXNoError;
}

int KXCoreMLFaceDetector::inputDataToTensor(const KXCoreMLEvaluateParams&, CFStringRef, int64_t batchIndex,
                                            KXCoreMLTensor& tensor)
{
    Photo& photo = mImages[size_t(batchIndex)];
    KXImageCreateParams params;
    KX_TRY(KXImageGetCreateParams(photo.image.get(), &params));
    photo.sourceBounds = params.bounds;
    // The photo keeps its shape; the odd pixel of margin goes to the left and the top.
    _KXRect fitted = KXRectFitInRectProportional(params.bounds, {0, 0, kInputSize, kInputSize});
    // A fitted height of 427 leaves 213 rows, so 106 + 1 = 107 go above the photo and 106 below.
    fitted.x = (kInputSize - fitted.width) / 2 + (kInputSize - fitted.width) % 2;
    fitted.y = (kInputSize - fitted.height) / 2 + (kInputSize - fitted.height) % 2;
    photo.letterboxRect = fitted;
    params.bounds = {0, 0, kInputSize, kInputSize};
    params.dataSourceType = kKXImageDataSourceDefault;
    KXImagePtr input;
    KX_TRY(KXImageCreateWithParams3(params, input.out()));
    KX_TRY(KXImageBlit(photo.image.get(), photo.sourceBounds, input.get(), fitted, kKXBlitModeDefault));
    // A photo without a profile goes in with its values as they are. The conversion runs in place
    // and covers the fitted part alone, not the margins.
    if (photo.colorProfile) {
        const KXColorProfilePtr working = KXColorProfileCreateStandard(kKXColorProfileProPhoto22);
        KX_TRY(KXColorProfileConvertProfile(photo.colorProfile.get(), working.get(), input.get(), input.get(), fitted,
                                            kKXRenderingIntentRelativeColorimetric));
    }
    KXCoreMLTensor first = tensor[0];
    KX_TRY(first.copyFromImage(input.get(), {0.5f, 0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f, 0.5f}));
    return kKXNoError;
}

// Rows are walked by the tensor's strides, so they needn't be packed, and values after the fifth
// are ignored. A count of 0 is valid even without data and leaves the photo with no faces.
int KXCoreMLFaceDetector::outputDataFromTensor(const KXCoreMLEvaluateParams&, CFStringRef, int64_t batchIndex,
                                               const KXCoreMLTensor& tensor)
{
    Photo& photo = mImages[size_t(batchIndex)];
    const KXCoreMLShape shape = tensor.shape();
    const KXCoreMLStrides strides = tensor.strides();
    // (n, k) or (1, n, k), with at least the box and the score in a row.
    KX_REQUIRE((shape.size() == 2 || shape.size() == 3) && tensor.dtype() == kKXCoreMLTensorFloat32, kKXErrBadData);
    const int64_t rowDimension = shape.size() == 3 ? 1 : 0;
    const int64_t count = shape[size_t(rowDimension)];
    const int64_t rowStride = strides[size_t(rowDimension)];
    const int64_t valueStride = strides[shape.size() - 1];
    KX_REQUIRE(shape[shape.size() - 1] >= kCandidateValues || count == 0, kKXErrBadData);
    const float* values = tensor.data<float>();
    KX_REQUIRE(values || count == 0, kKXErrBadData);
    const _KXRectF letterbox = KXRectToKXRectF(photo.letterboxRect);
    const _KXRectF source = KXRectToKXRectF(photo.sourceBounds);
    std::vector<KXCoreMLFace> candidates;
    for (int64_t i = 0; i < count; ++i) {
        const float* row = values + i * rowStride;
        const float x1 = row[0];
        const float y1 = row[valueStride];
        const float x2 = row[2 * valueStride];
        const float y2 = row[3 * valueStride];
        const float score = row[4 * valueStride];
        // Written as a negation so that a NaN score is dropped as well.
        if (!(score >= kScoreThreshold))
            continue;
        // The box goes from input pixels to fractions of the letterbox, then to photo pixels. With
        // a 4000 × 3000 photo at (0, 80, 640, 480), the box from (64, 128) to (128, 224) becomes
        // (0.1, 0.1, 0.1, 0.2) and then (400, 300, 400, 600).
        const _KXRectF relative = KXRectFCreateResIndependent(letterbox, {x1, y1, x2 - x1, y2 - y1});
        candidates.emplace_back(score, KXRectFFromResIndependent(source, relative));
    }
    // Replaces the photo's list, so preparing and reading a batch again doesn't add faces twice.
    KXCoreMLFaceNonMaxSuppression(candidates, kIoUThreshold, photo.faces);
    return kKXNoError;
}
