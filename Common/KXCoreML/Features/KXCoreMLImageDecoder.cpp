/*
 * Decodes latents into a picture. The latents given at initialization set both the shape and the
 * contents of the model's input; the output tensor is checked, converted with the mean and
 * deviation and kept as an image. A manifest may replace those two vectors before the run, and the
 * image stays available until the next initialization or a later successful decode.
 */
#include "Common/KXCoreML/Features/KXCoreMLImageDecoder.h"

#include "Common/KXCoreML/Store/KXCoreMLModel.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXUtils.h"
#include "Platform/Document/KXImageFormat.h"
#include "Platform/Foundation/CFDictionary.h"
#include "Platform/Foundation/CFString.h"

// The fourth entries, mean 0 and deviation 1, leave an alpha channel as the model gave it. In the
// first channel a value of 1 becomes 0.2686 + 0.4815 = 0.7501.
KXCoreMLImageDecoder::KXCoreMLImageDecoder()
    : mImageMean {0.48145467f, 0.4578275f, 0.40821073f, 0.0f}
    , mImageStd {0.26862955f, 0.2613026f, 0.2757771f, 1.0f}
{
}

KXCoreMLImageDecoder::~KXCoreMLImageDecoder() = default;

void KXCoreMLImageDecoder::setOutputPixels(__KXImage* pixels)
{
    mOutputPixels = KXSharedPtrC<__KXImage>::retain(pixels);
}

int KXCoreMLImageDecoder::initializeWithColorProfile(const KXCoreMLTensor& latents, __KXColorProfile*)
{
    mLatents = latents;
    // Clears the earlier picture, so that after a failed job `outputPixels` gives null and not the
    // previous result.
    setOutputPixels(nullptr);
    return kKXNoError;
}

// A missing key leaves its vector unchanged. Values set here stay on the object for later jobs.
int KXCoreMLImageDecoder::configurePostprocessing(CFDictionaryRef postprocessing)
{
    KX_REQUIRE(postprocessing, kKXErrBadParam);
    KXUtilsCFDictionaryGetValueKXVec4FIfPresent(postprocessing, CFSTR("image_mean"), mImageMean);
    KXUtilsCFDictionaryGetValueKXVec4FIfPresent(postprocessing, CFSTR("image_std"), mImageStd);
    return kKXNoError;
}

int KXCoreMLImageDecoder::willEvaluate(const KXCoreMLEvaluateParams&, KXCoreMLModel* model, __KXProgress*)
{
    const CFDictionaryRef manifest = model ? model->manifest() : nullptr;
    if (const CFDictionaryRef postprocessing
        = manifest ? manifest->get<CFDictionaryRef>(CFSTR("postprocessing")) : nullptr)
        KX_TRY(configurePostprocessing(postprocessing));
    return kKXNoError;
}

int KXCoreMLImageDecoder::didEvaluate(const KXCoreMLEvaluateParams& params, KXCoreMLModel* model, int status,
                                      __KXProgress*)
{
    // Only a successful job has pixels to dump. A failed dump is logged and does not change the
    // job's status.
    if (status == kKXNoError && params.debugDump()) {
        const QString name
            = QStringLiteral("%1-%2").arg(params.jobID()).arg(model ? CFStringToQString(model->name()) : QString());
        KX_LOGGED(KXImageFormatDumpImage(mOutputPixels.get(), CFString::make(name).get()));
    }
    return status;
}

int KXCoreMLImageDecoder::shapeForTensor(const KXCoreMLEvaluateParams&, CFStringRef, int64_t, KXCoreMLShape& shape)
{
    shape = mLatents.shape();
    return kKXNoError;
}

// The input's name is ignored, so a model with several inputs gets the same latents in each.
int KXCoreMLImageDecoder::inputDataToTensor(const KXCoreMLEvaluateParams&, CFStringRef, int64_t, KXCoreMLTensor& tensor)
{
    KX_TRY(tensor.copy(mLatents));
    return kKXNoError;
}

int KXCoreMLImageDecoder::outputDataFromTensor(const KXCoreMLEvaluateParams&, CFStringRef, int64_t,
                                               const KXCoreMLTensor& tensor)
{
    const KXCoreMLShape shape = tensor.shape();
    KX_REQUIRE(shape.size() == 3 || shape.size() == 4, kKXErrBadParam);
    const int64_t channels = shape.channels();
    KX_REQUIRE(channels == 1 || channels == 3 || channels == 4, kKXErrBadParam);
    // One image is kept per job, so a batch of more than one is refused.
    if (shape.size() == 4)
        KX_REQUIRE(shape[0] == 1, kKXErrNotImplemented);
    KXImageCreateParams create;
    // An output of {1, 4, 512, 768} makes an RGBA image 768 wide and 512 high.
    create.bounds = {0, 0, int32_t(shape.cols()), int32_t(shape.rows())};
    create.depth = 16;
    create.planes = int32_t(channels);
    create.colorSpace = channels == 1 ? kKXColorSpaceTypeGray : kKXColorSpaceTypeRGB;
    create.transparency = channels == 4 ? 1 : 0;
    KXSharedPtrC<__KXImage> made;
    KX_TRY(KXImageCreateWithParams3(create, made.out()));
    // Indexing removes the batch dimension, so both accepted ranks reach the copy as (channels,
    // rows, columns).
    const KXCoreMLTensor pixels = shape.size() == 4 ? tensor[0] : tensor;
    KX_TRY(pixels.copyToImage(made.get(), mImageMean, mImageStd));
    // Stored only after the copy has succeeded, so a partly filled image is never published. The
    // member takes its own reference, and `made` releases its one on return.
    setOutputPixels(made.get());
    return kKXNoError;
}
