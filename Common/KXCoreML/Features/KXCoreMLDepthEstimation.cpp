/*
 * Runs photos through a depth model and stores a 16-bit grey image for each. addImage queues the
 * photos, and a photo's position in that queue is the batch index under which its input is packed
 * and its output decoded. willEvaluate has to come first, since it loads the preprocessing
 * settings from the model's manifest that inputDataToTensor then uses. Results stay in the entries
 * and are read with depthImageAtIndex.
 */
#include "Common/KXCoreML/Features/KXCoreMLDepthEstimation.h"

#include "Common/KXCoreML/Inference/KXCoreMLInferenceJob.h"
#include "Common/KXCoreML/Store/KXCoreMLModel.h"
#include "Common/KXCoreML/Tensor/KXCoreMLTensor.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXGeometry.h"
#include "Platform/Document/KXImageFormat.h"
#include "Platform/Foundation/CFDictionary.h"
#include "Platform/Foundation/CFString.h"

#include <limits>

KXCoreMLDepthEstimation::KXCoreMLDepthEstimation()
{
    // Starting values, in place before willEvaluate reads the manifest. The fourth channel's mean
    // of 0 and deviation of 1 leave it unchanged.
    mPreprocessor.setImageMean(0.48145466f, 0.4578275f, 0.40821073f, 0.0f);
    mPreprocessor.setImageStd(0.26862954f, 0.26130258f, 0.27577711f, 1.0f);
}

void KXCoreMLDepthEstimation::addImage(__KXImage* image, __KXColorProfile* profile)
{
    addImage(image, profile, KXImageGetBounds(image));
}

// Takes references to the image and the profile, so both live as long as the entry. The region
// sets the place and size of the depth image, not a crop of the input.
void KXCoreMLDepthEstimation::addImage(__KXImage* image, __KXColorProfile* profile, _KXRect region)
{
    mEntries.push_back({KXRetainC(image), KXRetainC(profile), {}, region});
}

__KXImage* KXCoreMLDepthEstimation::depthImageAtIndex(int64_t index) const
{
    // An index out of range gives null, just like an entry that has no result yet.
    return index >= 0 && index < imageCount() ? mEntries[size_t(index)].depthImage.get() : nullptr;
}

// Writes the input or the depth image of each entry under a name of job, index, model and kind,
// such as 7-0-name.depth for the first photo of job 7.
void KXCoreMLDepthEstimation::dump(const KXCoreMLEvaluateParams& params, KXCoreMLModel* model, bool depth) const
{
    const QString modelName = model && model->name() ? model->name()->toQString() : QString();
    for (size_t i = 0; i < mEntries.size(); ++i) {
        const QString name = QStringLiteral("%1-%2-%3.%4")
                                 .arg(int32_t(params.jobID()))
                                 .arg(i)
                                 .arg(modelName, depth ? QStringLiteral("depth") : QStringLiteral("input"));
        const __KXImage* const image = depth ? mEntries[i].depthImage.get() : mEntries[i].image.get();
        KXImageFormatDumpImage(image, CFString::make(name).get(), nullptr);
    }
}

int KXCoreMLDepthEstimation::willEvaluate(const KXCoreMLEvaluateParams& params, KXCoreMLModel* model, __KXProgress*)
{
    const CFDictionaryRef manifest = model ? model->manifest() : nullptr;
    const CFDictionaryRef preprocessing = manifest ? manifest->get<CFDictionaryRef>(CFSTR("preprocessing")) : nullptr;
    // The manifest must have this section. The constructor's values don't stand in for it.
    KX_REQUIRE(preprocessing, kKXErrBadParam);
    (void)mPreprocessor.fromConfig(preprocessing);
    if (params.debugDump())
        dump(params, model, false);
    return kKXNoError;
}

int KXCoreMLDepthEstimation::didEvaluate(const KXCoreMLEvaluateParams& params, KXCoreMLModel* model, int status,
                                         __KXProgress*)
{
    // After a failure some entries may have no depth image, so results are dumped on success only.
    if (status == kKXNoError && params.debugDump())
        dump(params, model, true);
    return status;
}

int KXCoreMLDepthEstimation::inputDataToTensor(const KXCoreMLEvaluateParams&, CFStringRef, int64_t batchIndex,
                                               KXCoreMLTensor& tensor)
{
    // batchIndex must lie below batchCount(). The tensor's name is ignored, so a model with
    // several inputs gets the same photo in each.
    const KXCoreMLDepthEstimationImageEntry& entry = mEntries[size_t(batchIndex)];
    return mPreprocessor.copyIntoTensor(entry.image.get(), entry.colorProfile.get(), tensor);
}

// Finds the smallest and largest prediction, stretches that range over the grey scale in an image
// of the model's own size, and resamples it to the entry's region. The normalisation is per photo,
// so grey values of two photos can't be compared with each other.
int KXCoreMLDepthEstimation::outputDataFromTensor(const KXCoreMLEvaluateParams&, CFStringRef, int64_t batchIndex,
                                                  const KXCoreMLTensor& tensor)
{
    const KXCoreMLShape shape = tensor.shape();
    const KXCoreMLStrides strides = tensor.strides();
    // The scan reads 32-bit floats before the copy looks at the type: an output of smaller elements would be read
    // past its end.
    if (shape.size() < 2 || tensor.dtype() != kKXCoreMLTensorFloat32)
        return KX_LOGGED(kKXErrBadFormat);
    const int64_t rows = shape[shape.size() - 2];
    const int64_t cols = shape[shape.size() - 1];
    // Rows may be padded, so they are stepped by their stride. Values within a row are taken as
    // adjacent.
    const int64_t rowStride = strides[strides.size() - 2];
    const float* const values = tensor.data<float>();
    // Both start at the opposite end of the float range, so the first ordinary value replaces
    // both. NaN fails both comparisons and has no influence.
    float maximum = std::numeric_limits<float>::lowest();
    float minimum = std::numeric_limits<float>::max();
    for (int64_t y = 0; y < rows; ++y) {
        for (int64_t x = 0; x < cols; ++x) {
            const float value = values[y * rowStride + x];
            if (value > maximum)
                maximum = value;
            if (value < minimum)
                minimum = value;
        }
    }
    float range = maximum - minimum;
    // A nearly flat result would otherwise be divided by almost zero. With a range of 1, a
    // constant 5 is mapped to 5 - 5 = 0.
    if (KXFloatsEqual(range, 0, 0.001f))
        range = 1;
    const _KXRect extent {0, 0, int32_t(cols), int32_t(rows)};
    __KXImage* made = nullptr;
    if (const int status
        = KXImageCreateWithParams2(extent, 16, 1, kKXColorSpaceTypeGray, 0, kKXImageDataSourceDefault, &made);
        status != kKXNoError)
        return KX_LOGGED(status);
    const KXImagePtr plane = KXAdoptC(made);
    // A tensor of rank 3 is passed whole. Of a batched one only the first entry is used, which is
    // also the part the scan above has read.
    const KXCoreMLTensor source = shape.size() == 3 ? tensor : tensor[0];
    // The offset is -minimum / range and the factor 1 / range. For values from 2 to 10 these are
    // -0.25 and 0.125, so 2 becomes 0, 6 becomes 0.5 and 10 becomes 1.
    if (const int status = source.copyToImage(plane.get(), {-minimum / range, 0, 0, 0}, {1 / range, 1, 1, 1});
        status != kKXNoError)
        return KX_LOGGED(status);
    KXCoreMLDepthEstimationImageEntry& entry = mEntries[size_t(batchIndex)];
    made = nullptr;
    if (const int status
        = KXImageCreateWithParams2(entry.region, 16, 1, kKXColorSpaceTypeGray, 0, kKXImageDataSourceDefault, &made);
        status != kKXNoError)
        return KX_LOGGED(status);
    // Adopting takes over the reference from the create call, so the image is released on the
    // error return below as well.
    const KXImagePtr depth = KXAdoptC(made);
    if (const int status = KXImageBlit(plane.get(), extent, depth.get(), entry.region, kKXBlitModeDefault);
        status != kKXNoError)
        return KX_LOGGED(status);
    // Stored last, so a failure on the way leaves the entry's earlier value in place.
    entry.depthImage = depth;
    return kKXNoError;
}
