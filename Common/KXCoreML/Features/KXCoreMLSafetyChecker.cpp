/*
 * Runs an image through a model that gives a yes-or-no verdict. The caller sets the pixels and
 * their profile, then willEvaluate replaces the pixels with a version prepared from the model's
 * manifest. shapeForTensor and inputDataToTensor read that prepared image, so they depend on
 * willEvaluate having succeeded. outputDataFromTensor turns the result into the flag that the
 * caller asks for afterwards.
 */
#include "Common/KXCoreML/Features/KXCoreMLSafetyChecker.h"

#include "Common/KXCoreML/Store/KXCoreMLModel.h"
#include "Platform/Core/KXColorProfile.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Document/KXImageFormat.h"
#include "Platform/Foundation/CFDictionary.h"
#include "Platform/Foundation/CFString.h"

#include <cstring>

KXCoreMLSafetyChecker::KXCoreMLSafetyChecker()
{
    // Starting values, in place before willEvaluate hands the preprocessor the manifest's
    // settings. A mean of 0 and a deviation of 1 leave the fourth channel as it is.
    mPreprocessor.setImageMean(0.48145467f, 0.4578275f, 0.40821073f, 0.0f);
    mPreprocessor.setImageStd(0.26862955f, 0.2613026f, 0.2757771f, 1.0f);
}

KXCoreMLSafetyChecker::~KXCoreMLSafetyChecker() = default;

void KXCoreMLSafetyChecker::setInputPixels(__KXImage* pixels)
{
    mInputPixels = KXSharedPtrC<__KXImage>::retain(pixels);
}

void KXCoreMLSafetyChecker::setInputColorProfile(__KXColorProfile* profile)
{
    mColorProfile = KXSharedPtrC<__KXColorProfile>::retain(profile);
}

int KXCoreMLSafetyChecker::willEvaluate(const KXCoreMLEvaluateParams& params, KXCoreMLModel* model,
                                        __KXProgress* progress)
{
    const CFDictionaryRef manifest = model ? model->manifest() : nullptr;
    const CFDictionaryRef preprocessing = manifest ? manifest->get<CFDictionaryRef>(CFSTR("preprocessing")) : nullptr;
    KX_REQUIRE(preprocessing, kKXErrBadParam);
    KX_TRY(mPreprocessor.fromConfig(preprocessing));
    KX_REQUIRE(mInputPixels, kKXErrBadParam);
    __KXImage* made = nullptr;
    // Cancelling is an ordinary outcome, so it is returned unlogged, while other failures are
    // logged.
    if (const int status = mPreprocessor.createPreprocessdPixels(mInputPixels.get(), mColorProfile.get(),
                                                                 mPreprocessor.imageSize(), progress, &made);
        status != kKXNoError)
        return status == kKXErrCancelled ? status : KX_LOGGED(status);
    // The prepared image takes the source's place, so another run needs setInputPixels first, or
    // it would prepare the prepared image again.
    mInputPixels = KXAdoptC(made);
    if (params.debugDump()) {
        const QString name
            = QStringLiteral("%1-%2").arg(params.jobID()).arg(model ? CFStringToQString(model->name()) : QString());
        // The result is logged and dropped: a failed dump doesn't stop the evaluation.
        KX_LOGGED(KXImageFormatDumpImage(mInputPixels.get(), CFString::make(name).get()));
    }
    return kKXNoError;
}

int KXCoreMLSafetyChecker::shapeForTensor(const KXCoreMLEvaluateParams&, CFStringRef, int64_t, KXCoreMLShape& shape)
{
    KX_REQUIRE(mInputPixels, kKXErrBadParam);
    // The leading 0 leaves the batch dimension to the call.
    shape = KXCoreMLShape {0, 3, mInputPixels->height(), mInputPixels->width()};
    return kKXNoError;
}

int KXCoreMLSafetyChecker::inputDataToTensor(const KXCoreMLEvaluateParams&, CFStringRef, int64_t,
                                             KXCoreMLTensor& tensor)
{
    KXCoreMLTensor first = tensor[0];
    KX_TRY(first.copyFromImage(mInputPixels.get(), mPreprocessor.imageMean(), mPreprocessor.imageStd()));
    return kKXNoError;
}

int KXCoreMLSafetyChecker::outputDataFromTensor(const KXCoreMLEvaluateParams&, CFStringRef, int64_t,
                                                const KXCoreMLTensor& tensor)
{
    // The first element is read as a 32-bit float: an output of fewer bytes would be read past its end.
    KX_REQUIRE(tensor.data() && tensor.byteCount() >= sizeof(float), kKXErrBadParam);
    float first = 0;
    // Copying the bytes puts no demand on the buffer's alignment. A value of 0.2 flags the image,
    // exactly 0 doesn't.
    std::memcpy(&first, tensor.data(), sizeof first);
    mHasNSFWConcepts = first > 0.0f;
    return kKXNoError;
}
