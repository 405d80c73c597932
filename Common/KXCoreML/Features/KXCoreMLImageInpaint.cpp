/*
 * Feeds one photo and its mask to an on-device inpainting model as a single batch and collects the
 * filled picture. `initialize` has to succeed first, since it makes the three images that the
 * callbacks read and write. The callbacks then copy image and mask into tensors and the answer
 * over the output image, with dumps before and after if asked for. Apart from that, a static
 * function lists the suitable models as choices for the user.
 */
#include "Common/KXCoreML/Features/KXCoreMLImageInpaint.h"

#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Engine/KXCorePixelCreator.h"
#include "Common/KXCoreImage/Engine/KXCorePixelJob.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterDilateErode.h"
#include "Common/KXCoreML/Features/KXCoreMLImageGeneration.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceService.h"
#include "Common/KXCoreML/Store/KXCoreMLManifest.h"
#include "Common/KXCoreML/Store/KXCoreMLModel.h"
#include "Common/KXCoreML/Tensor/KXCoreMLTensor.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXLog.h"
#include "Platform/Document/KXImageFormat.h"
#include "Platform/Effects/KXEffectsShift.h"
#include "Platform/Foundation/CFString.h"

#include <algorithm>

namespace {

constexpr int kDilateRadius = 3;
constexpr float kMaskThreshold = 0.1f;

void dump(__KXImage* image, const KXCoreMLEvaluateParams& params, const QString& model, const char* suffix)
{
    // Job 12 with model M and suffix "-mask" gives "12-M-mask". Model and suffix go in with one
    // call, so a "%3" inside a model's name isn't taken for a placeholder.
    const QString name = QStringLiteral("%1-%2%3").arg(int32_t(params.jobID())).arg(model, QString::fromLatin1(suffix));
    KXImageFormatDumpImage(image, CFString::make(name).get(), nullptr);
}

} // namespace

std::vector<KXCoreMLImageGenerationMethod> KXCoreMLImageInpaint::methods()
{
    std::vector<KXCoreMLImageGenerationMethod> list;
    const CFStringPtr problem = CFString::make(QString::fromLatin1(KXCoreMLImageGeneration::kInpaintProblem));
    for (const auto& [modelID, manifest] : KXCoreMLInferenceService::sharedInstance().manifests()) {
        int version = 0;
        KXString name;
        // A model that solves other problems besides inpainting is left out. For the rest,
        // `problemInfo` supplies the version and the name used below.
        if (manifest.problemCount() != 1 || !manifest.problemInfo(problem.get(), version, name))
            continue;
        KXCoreMLImageGenerationMethod method;
        // Version 3 gives (3 << 8) | 4 = 0x304, and `generationMode()` gets the family 4 back from
        // the low byte.
        method.generationID
            = KXCoreMLImageGenerationID((uint32_t(version) << 8) | kKXCoreMLImageGenerationModeLocalInpaint);
        method.name = name;
        method.modelID = modelID;
        method.available = true;
        list.push_back(std::move(method));
    }
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
        return KXCoreMLImageGeneration::precedes(a.generationID, b.generationID);
    });
    return list;
}

int KXCoreMLImageInpaint::initialize(__KXImage* image, __KXImage* mask)
{
    const auto dilate = KXMakeShared<KXCoreFilterDilateErode>();
    dilate->setMode(KXCoreFilterDilateErode::Dilate);
    dilate->setRadius(kDilateRadius);
    dilate->setInputImage(KXCoreImage::imageFromKXImage(mask).get());
    const KXSharedPtrCpp<KXCoreImage> dilated = dilate->outputImage();
    const auto job = KXMakeShared<KXCorePixelJob>(dilated, KXCorePixelJob::kRenderModeCPU);
    job->setUseGPU(false, false);
    job->setThreads(1);
    job->setPixelOriginToZero(false);
    // Drawing is limited to the mask's own bounds, so growth past its edge is cut off and the mask
    // keeps its size.
    job->setDrawR(KXRectToKXRectF(KXImageGetBounds(mask)));
    KX_TRY(KXCorePixelCreator::sharedInstance()->renderJobSync(job));
    KXSharedPtrC<__KXImage> binary = KXRetainC(job->pixels());
    const _KXRect bounds = KXImageGetBounds(binary);
    // Works in place and after the dilation, so the area grows first and is then cut to two
    // levels.
    KX_TRY(KXEffectsBinaryMask2(binary, binary, kMaskThreshold, &bounds));
    KXSharedPtrC<__KXImage> output;
    // The copy gives the output the photo's size and format. It is made before the fields are set,
    // so a failure here leaves an earlier preparation whole.
    KX_TRY(KXImageCreateCopy(image, output.out()));
    setInputPixels(image);
    setMaskPixels(binary);
    setOutputPixels(output);
    return kKXNoError;
}

int KXCoreMLImageInpaint::willEvaluate(const KXCoreMLEvaluateParams& params, KXCoreMLModel* model, __KXProgress*)
{
    // Kept because `didEvaluate` names its dump from this field; without a model or a name it is
    // empty.
    mModelName = model && model->name() ? model->name()->toQString() : QString();
    if (params.debugDump()) {
        dump(mInputPixels, params, mModelName, "-input");
        dump(mMaskPixels, params, mModelName, "-mask");
    }
    return kKXNoError;
}

int KXCoreMLImageInpaint::didEvaluate(const KXCoreMLEvaluateParams& params, KXCoreMLModel*, int status, __KXProgress*)
{
    // After a failure the output may still be the plain copy of the photo, so it is dumped on
    // success only.
    if (params.debugDump() && status == kKXNoError)
        dump(mOutputPixels, params, mModelName, "");
    return status;
}

int KXCoreMLImageInpaint::shapeForTensor(const KXCoreMLEvaluateParams&, CFStringRef, int64_t, KXCoreMLShape&)
{
    // Leaves the shape as it came in.
    return kKXNoError;
}

int KXCoreMLImageInpaint::inputDataToTensor(const KXCoreMLEvaluateParams&, CFStringRef name, int64_t,
                                            KXCoreMLTensor& tensor)
{
    __KXImage* source = nullptr;
    if (name && name->isEqualTo(*CFSTR("image")))
        source = mInputPixels.get();
    else if (name && name->isEqualTo(*CFSTR("mask")))
        source = mMaskPixels.get();
    else
        return KX_LOGGED(kKXErrBadParam);
    // With a batch count of 1, item 0 is the whole batch.
    KXCoreMLTensor first = tensor[0];
    return KX_LOGGED(first.copyFromImage(source, {0, 0, 0, 0}, {1, 1, 1, 1}));
}

int KXCoreMLImageInpaint::outputDataFromTensor(const KXCoreMLEvaluateParams&, CFStringRef, int64_t,
                                               const KXCoreMLTensor& tensor)
{
    // Scales the model's 0 to 255 down to 0 to 1: 51 becomes 0.2.
    constexpr float kByte = 1.0f / 255.0f;
    return KX_LOGGED(tensor[0].copyToImage(mOutputPixels, {0, 0, 0, 0}, {kByte, kByte, kByte, kByte}));
}
