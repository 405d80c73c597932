/*
 * Labels one photo with the classes a multi-label model finds in it. Before the run it checks the
 * model's input shape, takes the class mapping and threshold from the manifest and resizes the
 * photo to that shape. The pixels then go in as floats and the logits come out as probabilities,
 * filtered by threshold and mapping. The shape stored before the run drives both the resize and
 * the tensor, so `willEvaluate` must come first.
 */
#include "Common/KXCoreML/Features/KXCoreMLImageClassifier.h"

#include "Common/KXCoreML/Store/KXCoreMLModel.h"
#include "Common/KXCoreML/Tensor/KXCoreMLTensor.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Foundation/CFArray.h"
#include "Platform/Foundation/CFDictionary.h"
#include "Platform/Foundation/CFNumber.h"

#include <cmath>

namespace {

constexpr CFStringRef kClasses = CFSTR("classes");
constexpr CFStringRef kThreshold = CFSTR("threshold");
// Maps a byte to 0 to 1: 0 gives 0, 51 gives 0.2 and 255 gives 1.
constexpr float kByteScale = 1.0f / 255.0f;

} // namespace

KXCoreMLImageClassifier::~KXCoreMLImageClassifier() = default;

// A null image is accepted here and reported as kKXErrNoObject when the job starts, by
// `createResizedImage`.
int KXCoreMLImageClassifier::setInputImage(__KXImage* image)
{
    mInputImage = KXSharedPtrC<__KXImage>::retain(image);
    return kKXNoError;
}

void KXCoreMLImageClassifier::setClassMapping(const __CFArray* mapping)
{
    mClassMapping = KXSharedPtrC<const __CFArray>::retain(mapping);
}

// The caller owns `out`, which stays null on failure. Width and height are scaled independently,
// so the aspect ratio is not kept.
int KXCoreMLImageClassifier::createResizedImage(__KXImage* image, __KXProgress* progress, __KXImage*& out) const
{
    out = nullptr;
    KX_REQUIRE(image, kKXErrNoObject);
    KXImageCreateParams params;
    KX_TRY(KXImageGetCreateParams(image, &params));
    // The shape is (batch, channels, rows, columns): {1, 3, 224, 448} gives an image 448 wide and
    // 224 high.
    params.bounds = {0, 0, int(mInputShape[3]), int(mInputShape[2])};
    // A transparent RGB format with three planes gets a fourth for its alpha. The tensor copy
    // steps by the plane count and reads only the first three.
    if (params.colorSpace == kKXColorSpaceTypeRGB && params.planes == 3 && params.transparency)
        params.planes = 4;
    params.dataSourceType = kKXImageDataSourceDefault;
    KXImagePtr resized;
    KX_TRY(KXImageCreateWithParams3(params, resized.out()));
    KX_TRY(KXImageBlit2(image, image->bounds(), resized.get(), resized->bounds(), kKXBlitModeBilinear, progress));
    out = resized.detach();
    return kKXNoError;
}

int KXCoreMLImageClassifier::willEvaluate(const KXCoreMLEvaluateParams&, KXCoreMLModel* model, __KXProgress* progress)
{
    const CFDictionaryRef manifest = model->manifest();
    KX_REQUIRE(manifest, kKXErrNotFound);
    KX_REQUIRE(model->inputCount() == 1, kKXErrBadData);
    const KXCoreMLShape shape = model->inputInfoAtIndex(0).shape();
    KX_REQUIRE(shape.size() == 4 && shape[1] == 3, kKXErrBadData);
    mInputShape = shape;
    // Without a threshold in the manifest the current one stays: the default, or what an earlier
    // run on this object set.
    if (const auto threshold = manifest->find<double>(kThreshold))
        mThreshold = float(*threshold);
    const auto mapping = manifest->find<CFArrayRef>(kClasses);
    KX_REQUIRE(mapping && *mapping, kKXErrNotFound);
    setClassMapping(*mapping);
    __KXImage* resized = nullptr;
    KX_TRY(createResizedImage(mInputImage.get(), progress, resized));
    // The resized copy takes the photo's place, so another run starts from this copy unless
    // `setInputImage` is called again.
    mInputImage = KXAdoptC(resized);
    return kKXNoError;
}

int KXCoreMLImageClassifier::shapeForTensor(const KXCoreMLEvaluateParams&, CFStringRef, int64_t, KXCoreMLShape& shape)
{
    shape = mInputShape;
    return kKXNoError;
}

int KXCoreMLImageClassifier::inputDataToTensor(const KXCoreMLEvaluateParams&, CFStringRef, int64_t,
                                               KXCoreMLTensor& tensor)
{
    // Each pixel is written as three floats: a tensor of smaller elements, or smaller than the image, would be written
    // past its end.
    KX_REQUIRE(tensor.dtype() == kKXCoreMLTensorFloat32, kKXErrBadFormat);
    const KXCoreMLShape shape = tensor.shape();
    KX_REQUIRE(shape.size() == 4 && shape[1] == 3 && shape[2] == mInputImage->height()
                   && shape[3] == mInputImage->width(),
               kKXErrSizeMismatch);
    const KXCoreMLStrides strides = tensor.strides();
    float* elements = tensor.data<float>();
    const int planes = mInputImage->planes();
    const _KXRect bounds = mInputImage->bounds();
    for (int y = 0; y < bounds.height; ++y) {
        const uint8_t* row = mInputImage->row<uint8_t>(bounds.y + y);
        for (int x = 0; x < bounds.width; ++x)
            for (int c = 0; c < 3; ++c)
                elements[c * strides[1] + y * strides[2] + x * strides[3]] = float(row[x * planes + c]) * kByteScale;
    }
    return kKXNoError;
}

int KXCoreMLImageClassifier::outputDataFromTensor(const KXCoreMLEvaluateParams&, CFStringRef, int64_t,
                                                  const KXCoreMLTensor& tensor)
{
    const KXCoreMLShape shape = tensor.shape();
    // The logits are read as floats: smaller elements would be read past their end.
    KX_REQUIRE(shape.size() == 2 && tensor.dtype() == kKXCoreMLTensorFloat32, kKXErrGeneric);
    const float* logits = tensor.data<float>();
    const int64_t step = tensor.strides()[1];
    const CFIndex mapped = mClassMapping ? mClassMapping->count() : 0;
    // Drops the results of an earlier run, which would otherwise mix with the new ones.
    mClasses.clear();
    for (int64_t i = 0; i < shape[1]; ++i) {
        // Sigmoid of one logit, independent of the other classes: 0 gives 0.5 and 3 gives about
        // 0.953, which passes a threshold of 0.9.
        const float probability = 1.0f / (1.0f + std::exp(-logits[i * step]));
        // Written as a negated comparison so that a NaN probability is skipped too. Outputs beyond
        // the end of the mapping have no class number and are skipped.
        if (!(probability >= mThreshold) || i >= mapped)
            continue;
        // An entry that can't be read as a number is passed over like a negative one. Results keep
        // the order of the model's outputs, not that of their probabilities.
        const std::optional<int32_t> classID = CFRead<int32_t>(mClassMapping->at(CFIndex(i)));
        if (classID && *classID >= 0)
            mClasses.push_back({probability, *classID, QString()});
    }
    return kKXNoError;
}
