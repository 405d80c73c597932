/*
 * Encodes one picture, given either as an engine image or as CPU pixels, into latents. Before the
 * run the source is preprocessed into pixels of the model's input size, and those pixels then
 * determine the tensor's shape and contents. The model's output is kept as the latents, which can
 * be turned back into an image for viewing. The source must be set before the run, and the shape
 * and input steps rely on the preprocessed pixels.
 */
#include "Common/KXCoreML/Features/KXCoreMLImageEncoder.h"

#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreML/Store/KXCoreMLModel.h"
#include "Platform/Core/KXColorProfile.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Document/KXImageFormat.h"
#include "Platform/Foundation/CFString.h"

namespace {

constexpr CFStringRef kPreprocessing = CFSTR("preprocessing");
/// The side of the square that the model sees when neither the caller nor the manifest sets one.
constexpr int64_t kDefaultImageSize = 256;

} // namespace

// Starting values; a manifest's preprocessing section is applied over them in `willEvaluate`. The
// fourth entries, mean 0 and deviation 1, are neutral.
KXCoreMLImageEncoder::KXCoreMLImageEncoder()
{
    mPreprocessor.setImageMean(0.48145467f, 0.4578275f, 0.40821073f, 0.0f);
    mPreprocessor.setImageStd(0.26862955f, 0.2613026f, 0.2757771f, 1.0f);
    mPreprocessor.setResizeMode(KXCoreMLImageProcessor::Squash);
}

KXCoreMLImageEncoder::~KXCoreMLImageEncoder() = default;

void KXCoreMLImageEncoder::setInputImage(KXCoreImage* image)
{
    mInputImage = KXSharedPtrCpp<KXCoreImage>::retain(image);
}

void KXCoreMLImageEncoder::setInputPixels(__KXImage* pixels)
{
    mInputPixels = KXSharedPtrC<__KXImage>::retain(pixels);
}

void KXCoreMLImageEncoder::setInputColorProfile(__KXColorProfile* profile)
{
    mColorProfile = KXSharedPtrC<__KXColorProfile>::retain(profile);
}

int KXCoreMLImageEncoder::initializeWithColorProfile(__KXImage* image, __KXColorProfile* profile)
{
    // CPU pixels are preprocessed as they are, without a render: the catalog computes feature vectors with no
    // engine running, and an engine image made of them would fail there with 1006.
    setInputImage(nullptr);
    setInputPixels(image);
    setInputColorProfile(profile);
    return kKXNoError;
}

// Clears the CPU pixels, as the other overload clears the engine image, so only one source is set.
// `willEvaluate` tries the engine image first, and a leftover one would hide newly given pixels.
int KXCoreMLImageEncoder::initializeWithColorProfile(KXCoreImage* image, __KXColorProfile* profile)
{
    setInputImage(image);
    setInputPixels(nullptr);
    setInputColorProfile(profile);
    return kKXNoError;
}

int KXCoreMLImageEncoder::willEvaluate(const KXCoreMLEvaluateParams& params, KXCoreMLModel* model,
                                       __KXProgress* progress)
{
    const CFDictionaryRef manifest = model ? model->manifest() : nullptr;
    if (const auto preprocessing = manifest ? manifest->find<CFDictionaryRef>(kPreprocessing) : std::nullopt;
        preprocessing && *preprocessing)
        KX_TRY(mPreprocessor.fromConfig(*preprocessing));
    // Runs after the manifest has been read, so the default fills in only when no usable size was
    // set. One side of zero or less is enough to replace both.
    if (mPreprocessor.imageSize().width <= 0 || mPreprocessor.imageSize().height <= 0)
        mPreprocessor.setImageSize(kDefaultImageSize);
    __KXImage* made = nullptr;
    if (mInputImage)
        KX_TRY(mPreprocessor.createPreprocessdPixels(mInputImage.get(), mColorProfile.get(), mPreprocessor.imageSize(),
                                                     progress, &made));
    else if (mInputPixels)
        KX_TRY(mPreprocessor.createPreprocessdPixels(mInputPixels.get(), mColorProfile.get(), mPreprocessor.imageSize(),
                                                     progress, &made));
    else
        return KX_LOGGED(kKXErrBadParam);
    // Adopts the new image without another retain. It replaces the source pixels only now because
    // preprocessing was still reading them. A second run from CPU pixels would therefore start
    // from the preprocessed copy, while an engine image is kept and processed afresh.
    mInputPixels = KXAdoptC(made);
    if (params.debugDump()) {
        const QString name
            = QStringLiteral("%1-%2").arg(params.jobID()).arg(model ? CFStringToQString(model->name()) : QString());
        // A failed dump is logged and the job goes on.
        KX_LOGGED(KXImageFormatDumpImage(mInputPixels.get(), CFString::make(name).get()));
    }
    return kKXNoError;
}

int KXCoreMLImageEncoder::shapeForTensor(const KXCoreMLEvaluateParams&, CFStringRef, int64_t, KXCoreMLShape& shape)
{
    // Fails if no pixels are present, as when `willEvaluate` has not run for an engine image. With
    // the default size the result is {0, 3, 256, 256}.
    KX_REQUIRE(mInputPixels, kKXErrBadParam);
    // The leading 0 leaves the batch dimension to the call.
    shape = KXCoreMLShape {0, 3, mInputPixels->height(), mInputPixels->width()};
    return kKXNoError;
}

int KXCoreMLImageEncoder::inputDataToTensor(const KXCoreMLEvaluateParams&, CFStringRef, int64_t, KXCoreMLTensor& tensor)
{
    // Fills the first batch entry only, using the mean and deviation that the manifest may have
    // changed.
    KX_TRY(tensor[0].copyFromImage(mInputPixels.get(), mPreprocessor.imageMean(), mPreprocessor.imageStd()));
    return kKXNoError;
}

int KXCoreMLImageEncoder::outputDataFromTensor(const KXCoreMLEvaluateParams&, CFStringRef, int64_t,
                                               const KXCoreMLTensor& tensor)
{
    KX_REQUIRE(tensor.shape().size() >= 2, kKXErrGeneric);
    mLatents = tensor;
    return kKXNoError;
}

// Needs a finished run: the pixel format comes from the preprocessed input and the size from the
// latents. Only the first batch entry is converted. The caller owns `image`, which stays null on
// failure.
int KXCoreMLImageEncoder::createImageFromLatents(__KXImage*& image) const
{
    image = nullptr;
    KXImageCreateParams params;
    KX_TRY(KXImageGetCreateParams(mInputPixels.get(), &params));
    const KXCoreMLShape shape = mLatents.shape();
    params.bounds = {0, 0, int(shape.cols()), int(shape.rows())};
    KXImagePtr made;
    KX_TRY(KXImageCreateWithParams3(params, made.out()));
    // Passes the same mean and deviation as the input step, so both directions use one scale.
    KX_TRY(mLatents[0].copyToImage(made.get(), mPreprocessor.imageMean(), mPreprocessor.imageStd()));
    image = made.detach();
    return kKXNoError;
}
