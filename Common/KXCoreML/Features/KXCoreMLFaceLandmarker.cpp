/*
 * Finds face landmarks by running a heatmap model on one square crop per face. Adding photos
 * flattens their faces into a single list of batches and fixes the crops. For a batch, the input
 * step scales its crop into the tensor, and the output step finds the heatmap peaks and maps them
 * back through the same stored crop.
 */
#include "Common/KXCoreML/Features/KXCoreMLFaceLandmarker.h"

#include "Common/KXCoreML/Tensor/KXCoreMLTensor.h"
#include "Platform/Core/KXErrors.h"

#include <limits>

// Batches follow the order of calls: photos with two faces and one face give (0,0), (0,1), (1,0).
// A photo without faces adds no batch but still takes an index, so `facesForImage` matches the
// calls. `crops` stays parallel to `faces`.
void KXCoreMLFaceLandmarker::addImage(__KXImage* image, const std::vector<KXCoreMLFace>& faces)
{
    const auto index = int64_t(mImages.size());
    Photo photo;
    photo.image = KXImagePtr::retain(image);
    photo.faces = faces;
    for (size_t face = 0; face < faces.size(); ++face) {
        mBatches.emplace_back(index, int64_t(face));
        photo.crops.push_back(cropForFace(faces[face].rect()));
    }
    mImages.push_back(std::move(photo));
}

// A 100 × 95 box at (0, 0) gives side 195 × 200 / 195 = 200 and centre (50, 36.1), so the crop
// starts at (-50, -63.9). It may reach outside the photo.
_KXRectF KXCoreMLFaceLandmarker::cropForFace(const _KXRectF& box)
{
    // A square a little larger than the box, centred a little above its centre.
    const double x = box.x;
    const double y = box.y;
    const double w = box.width;
    const double h = box.height;
    const double cx = (x + w) - 0.5 * w;
    const double cy = (y + h) - 0.5 * h - 0.12 * h;
    const double side = (w + h) * 200.0 / 195.0;
    return {float(cx - 0.5 * side), float(cy - 0.5 * side), float(side), float(side)};
}

int KXCoreMLFaceLandmarker::shapeForTensor(const KXCoreMLEvaluateParams&, CFStringRef, int64_t, KXCoreMLShape& shape)
{
    shape = KXCoreMLShape {0, 3, kInputSize, kInputSize};
    return kKXNoError;
}

int KXCoreMLFaceLandmarker::inputDataToTensor(const KXCoreMLEvaluateParams&, CFStringRef, int64_t batchIndex,
                                              KXCoreMLTensor& tensor)
{
    const auto [photoIndex, faceIndex] = mBatches[size_t(batchIndex)];
    const Photo& photo = mImages[size_t(photoIndex)];
    const _KXRectF crop = photo.crops[size_t(faceIndex)];
    KXImageCreateParams params;
    KX_TRY(KXImageGetCreateParams(photo.image.get(), &params));
    // Needs the photo's own bounds, so it must come before `params.bounds` is replaced by the
    // input size.
    const _KXRectF visible = KXRectFIntersect(crop, KXRectToKXRectF(params.bounds));
    params.bounds = {0, 0, kInputSize, kInputSize};
    params.dataSourceType = kKXImageDataSourceDefault;
    KXImagePtr input;
    KX_TRY(KXImageCreateWithParams3(params, input.out()));
    // Places the visible part where it lies within the whole crop, which keeps the scale at the
    // photo's edges. With a crop from x = -50 of width 200, a photo starting at 0 lands at 50 /
    // 200 × 256 = 64.
    const _KXRectF relative = KXRectFCreateResIndependent(crop, visible);
    const _KXRectF destination = KXRectFFromResIndependent({0, 0, float(kInputSize), float(kInputSize)}, relative);
    KX_TRY(KXImageBlit(photo.image.get(), KXRectFToKXRectISQ(visible), input.get(), KXRectFToKXRectISQ(destination),
                       kKXBlitModeBilinear));
    KXCoreMLTensor first = tensor[0];
    KX_TRY(first.copyFromImage(input.get(), {0, 0, 0, 0}, {1, 1, 1, 1}));
    return kKXNoError;
}

int KXCoreMLFaceLandmarker::outputDataFromTensor(const KXCoreMLEvaluateParams&, CFStringRef, int64_t batchIndex,
                                                 const KXCoreMLTensor& tensor)
{
    const auto [photoIndex, faceIndex] = mBatches[size_t(batchIndex)];
    Photo& photo = mImages[size_t(photoIndex)];
    const _KXRectF crop = photo.crops[size_t(faceIndex)];
    const KXCoreMLShape shape = tensor.shape();
    // The last three dimensions are taken as heatmap, row and column, so a leading batch dimension
    // may be present or absent.
    KX_REQUIRE(shape.size() >= 3 && tensor.dtype() == kKXCoreMLTensorFloat32, kKXErrBadData);
    const KXCoreMLStrides strides = tensor.strides();
    const size_t rank = size_t(shape.size());
    const int64_t channels = shape[rank - 3];
    const int64_t rows = shape[rank - 2];
    const int64_t columns = shape[rank - 1];
    const float* values = tensor.data<float>();
    KX_REQUIRE(values || channels * rows * columns == 0, kKXErrBadData);
    KXCoreMLFace::Landmarks landmarks {};
    KXCoreMLFace::LandmarkScores scores {};
    // A model of more heatmaps than the face has landmarks gives only the first 68.
    for (int64_t c = 0; c < std::min<int64_t>(channels, KXCoreMLFace::kLandmarkCount); ++c) {
        float best = std::numeric_limits<float>::min();
        _KXPointF place {};
        for (int64_t r = 0; r < rows; ++r)
            for (int64_t k = 0; k < columns; ++k) {
                const float v = values[c * strides[rank - 3] + r * strides[rank - 2] + k * strides[rank - 1]];
                // Among equal peaks the last one in row order wins.
                if (v >= best) {
                    best = v;
                    place = {float(k) / float(columns), float(r) / float(rows)};
                }
            }
        // Column 16 of 64 is 0.25 of the crop: with x = -50 and width 200 the landmark lies at
        // photo x = 0.
        landmarks[size_t(c)] = {crop.x + place.x * crop.width, crop.y + place.y * crop.height};
        scores[size_t(c)] = best;
    }
    KXCoreMLFace& face = photo.faces[size_t(faceIndex)];
    face.setLandmarks(landmarks);
    face.setLandmarkScores(scores);
    return kKXNoError;
}
