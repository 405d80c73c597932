/*
 * Feeds a job's photos to the model one batch item at a time and stores one angle for each.
 * `addImage` fills the entry list, `willEvaluate` then configures the preprocessor from the
 * manifest, and the tensor methods take the batch index as a position in that list. The list must
 * therefore stay unchanged while the job runs.
 */
#include "Common/KXCoreML/Features/KXCoreMLAutoLevel.h"

#include "Common/KXCoreML/Inference/KXCoreMLInferenceJob.h"
#include "Common/KXCoreML/Store/KXCoreMLModel.h"
#include "Common/KXCoreML/Tensor/KXCoreMLTensor.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Document/KXImageFormat.h"
#include "Platform/Foundation/CFDictionary.h"
#include "Platform/Foundation/CFString.h"

#include <cstring>

namespace {

// A null `name` matches nothing; `expected` is dereferenced and must not be null.
bool named(CFStringRef name, CFStringRef expected)
{
    return name && name->isEqualTo(*expected);
}

} // namespace

KXCoreMLAutoLevel::KXCoreMLAutoLevel()
{
    // These values are in place before `willEvaluate` passes the manifest's settings to the same
    // preprocessor.
    mPreprocessor.setImageMean(0.48145466f, 0.4578275f, 0.40821073f, 0.0f);
    mPreprocessor.setImageStd(0.26862954f, 0.26130258f, 0.27577711f, 1.0f);
}

void KXCoreMLAutoLevel::addImage(__KXImage* image, __KXColorProfile* profile)
{
    mEntries.push_back({KXRetainC(image), KXRetainC(profile), 0});
}

int KXCoreMLAutoLevel::willEvaluate(const KXCoreMLEvaluateParams& params, KXCoreMLModel* model, __KXProgress*)
{
    // A missing model, manifest or "preprocessing" dictionary each ends as null here, so one check
    // covers all three.
    const CFDictionaryRef manifest = model ? model->manifest() : nullptr;
    const CFDictionaryRef preprocessing = manifest ? manifest->get<CFDictionaryRef>(CFSTR("preprocessing")) : nullptr;
    KX_REQUIRE(preprocessing, kKXErrBadParam);
    (void)mPreprocessor.fromConfig(preprocessing);
    if (params.debugDump()) {
        const QString modelName = model->name() ? model->name()->toQString() : QString();
        for (size_t i = 0; i < mEntries.size(); ++i) {
            // Job 7, the second photo and a model named "level" give "7-1-level": the index counts
            // from 0.
            const QString name = QStringLiteral("%1-%2-%3").arg(int32_t(params.jobID())).arg(i).arg(modelName);
            KXImageFormatDumpImage(mEntries[i].image.get(), CFString::make(name).get(), nullptr);
        }
    }
    return kKXNoError;
}

int KXCoreMLAutoLevel::inputDataToTensor(const KXCoreMLEvaluateParams&, CFStringRef name, int64_t batchIndex,
                                         KXCoreMLTensor& tensor)
{
    // An input of another name is left unfilled, which counts as success.
    if (!named(name, CFSTR("input")))
        return kKXNoError;
    if (batchIndex < 0 || batchIndex >= imageCount())
        return KX_LOGGED(kKXErrBadParam);
    const KXCoreMLAutoLevelImageEntry& entry = mEntries[size_t(batchIndex)];
    return mPreprocessor.copyIntoTensor(entry.image.get(), entry.colorProfile.get(), tensor);
}

int KXCoreMLAutoLevel::outputDataFromTensor(const KXCoreMLEvaluateParams&, CFStringRef name, int64_t batchIndex,
                                            const KXCoreMLTensor& tensor)
{
    if (!named(name, CFSTR("angle")))
        return kKXNoError;
    // The first 32-bit float of the whole tensor's data, as the model gives it: fewer bytes would be read past.
    if (tensor.byteCount() < sizeof(float) || !tensor.data())
        return KX_LOGGED(kKXErrBadFormat);
    float angle = 0;
    // Copying bytes puts no alignment demand on the tensor's data.
    std::memcpy(&angle, tensor.data(), sizeof angle);
    mEntries[size_t(batchIndex)].angle = angle;
    return kKXNoError;
}
