/*
 * Feeds a list of photos to a model, one per batch, and turns each mask it gives back into a mask
 * image laid over that photo's region. An image's place in the list is its batch number in the
 * later calls. willEvaluate() has to run before inputs are asked for, since it applies the
 * manifest to the preprocessor and makes the prompt image. For each batch the input step has to
 * come before the output step, because both work with the entry's canvasRect.
 */
#include "Common/KXCoreML/Features/KXCoreMLSubjectSelect.h"

#include "Common/KXCoreML/Store/KXCoreMLModel.h"
#include "Common/KXCoreML/Tensor/KXCoreMLTensor.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Document/KXImageFormat.h"
#include "Platform/Foundation/CFDictionary.h"
#include "Platform/Foundation/CFString.h"

namespace {

constexpr CFStringRef kPreprocessing = CFSTR("preprocessing");
constexpr CFStringRef kInput = CFSTR("input");
constexpr CFStringRef kPrompt = CFSTR("prompt");
// Passed where the photo's mean and deviation go, so that the prompt and the mask are copied
// without normalization.
constexpr _KXVec4F kNoOffset {0, 0, 0, 0};
constexpr _KXVec4F kUnitScale {1, 1, 1, 1};

bool named(CFStringRef name, CFStringRef wanted)
{
    // A null name matches nothing; the flags of 0 make the comparison case-sensitive.
    return name && CFStringCompare(name, wanted, 0) == kCFCompareEqualTo;
}

/// The [channels, rows, cols] part of a tensor that may have a leading batch dimension.
KXCoreMLTensor pixelsOf(const KXCoreMLTensor& tensor)
{
    return tensor.shape().size() == 3 ? tensor : tensor[0];
}

} // namespace

KXCoreMLSubjectSelect::KXCoreMLSubjectSelect()
{
    // The fourth channel gets a mean of 0 and a deviation of 1, which leaves its values as they
    // are.
    mPreprocessor.setImageMean(0.48145467f, 0.4578275f, 0.40821072f, 0.0f);
    mPreprocessor.setImageStd(0.26862955f, 0.26130259f, 0.2757771f, 1.0f);
    mPreprocessor.setResizeMode(KXCoreMLImageProcessor::Squash);
}

void KXCoreMLSubjectSelect::addImage(KXSharedPtrC<__KXImage> image, __KXColorProfile* profile, _KXRect region)
{
    Entry entry;
    entry.image = std::move(image);
    entry.colorProfile = KXColorProfilePtr::retain(profile);
    entry.region = region;
    mImages.push_back(std::move(entry));
}

void KXCoreMLSubjectSelect::addImage(KXSharedPtrC<__KXImage> image, __KXColorProfile* profile)
{
    // The bounds are read before the image is moved from; inside the call the order of the two
    // arguments would be open.
    const _KXRect bounds = KXImageGetBounds(image.get());
    addImage(std::move(image), profile, bounds);
}

int KXCoreMLSubjectSelect::willEvaluate(const KXCoreMLEvaluateParams& params, KXCoreMLModel* model, __KXProgress*)
{
    const CFDictionaryRef manifest = model ? model->manifest() : nullptr;
    const auto preprocessing = manifest ? manifest->find<CFDictionaryRef>(kPreprocessing) : std::nullopt;
    // Without a model, a manifest or its preprocessing dictionary there is no job: the call ends
    // here with kKXErrBadParam.
    KX_REQUIRE(preprocessing && *preprocessing, kKXErrBadParam);
    KX_TRY(mPreprocessor.fromConfig(*preprocessing));
    // The new prompt replaces the member only once it has been made, so a failure leaves the
    // earlier one in place.
    KXImagePtr prompt;
    KX_TRY(KXImageCreateWithParams2({0, 0, kPromptSize, kPromptSize}, 16, 1, kKXColorSpaceTypeGray, 0,
                                    kKXImageDataSourceMemory, prompt.out()));
    mPromptImage = std::move(prompt);
    if (params.debugDump()) {
        for (size_t i = 0; i < mImages.size(); ++i) {
            const QString name = QStringLiteral("%1-%2-%3.input")
                                     .arg(params.jobID())
                                     .arg(i)
                                     .arg(model ? CFStringToQString(model->name()) : QString());
            KX_LOGGED(KXImageFormatDumpImage(mImages[i].image.get(), CFString::make(name).get()));
        }
    }
    return kKXNoError;
}

int KXCoreMLSubjectSelect::inputDataToTensor(const KXCoreMLEvaluateParams&, CFStringRef name, int64_t batchIndex,
                                             KXCoreMLTensor& tensor)
{
    // The index isn't checked here: it has to lie between 0 and batchCount() - 1.
    Entry& entry = mImages[size_t(batchIndex)];
    if (named(name, kInput)) {
        // The tensor decides the size of the prepared photo: its columns are the width and its
        // rows the height.
        const KXCoreMLShape shape = tensor.shape();
        __KXImage* made = nullptr;
        KX_TRY(mPreprocessor.createPreprocessdPixels(entry.image.get(), entry.colorProfile.get(),
                                                     {int(shape.cols()), int(shape.rows())}, nullptr, &made,
                                                     entry.sourceRect, entry.canvasRect));
        // Adopted before the next step that can fail, so the pixels are released on each way out.
        const KXImagePtr pixels = KXAdoptC(made);
        KXCoreMLTensor first = tensor[0];
        KX_TRY(first.copyFromImage(pixels.get(), mPreprocessor.imageMean(), mPreprocessor.imageStd()));
    } else if (named(name, kPrompt)) {
        KXCoreMLTensor pixels = pixelsOf(tensor);
        KX_TRY(pixels.copyFromImage(mPromptImage.get(), kNoOffset, kUnitScale));
    }
    return kKXNoError;
}

int KXCoreMLSubjectSelect::outputDataFromTensor(const KXCoreMLEvaluateParams&, CFStringRef, int64_t batchIndex,
                                                const KXCoreMLTensor& tensor)
{
    Entry& entry = mImages[size_t(batchIndex)];
    const KXCoreMLTensor pixels = pixelsOf(tensor);
    const KXCoreMLShape shape = pixels.shape();
    KXImagePtr mask;
    KX_TRY(KXImageCreateWithParams2({0, 0, int(shape.cols()), int(shape.rows())}, 16, 1, kKXColorSpaceTypeGray, 0,
                                    kKXImageDataSourceMemory, mask.out()));
    KX_TRY(pixels.copyToImage(mask.get(), kNoOffset, kUnitScale));
    // With validation off this starts as true, and the loops below don't run at all. Otherwise
    // they stop at the first sample above the limit: 13106 doesn't count, 13107 does, which is
    // 65535 / 5.
    bool subject = !mValidateMask;
    for (int y = 0; y < mask->height() && !subject; ++y) {
        const uint16_t* row = mask->pixel<uint16_t>(0, y);
        for (int x = 0; x < mask->width() && !subject; ++x)
            subject = row[x] > kLeastSubjectSample;
    }
    entry.valid = subject;
    // The result is made even when the mask holds no subject; only the valid flag tells the two
    // apart. The canvasRect part of the mask lands on the whole region.
    KXImagePtr result;
    KX_TRY(KXImageCreateWithParams2(entry.region, 16, 1, kKXColorSpaceTypeGray, 0, kKXImageDataSourceMemory,
                                    result.out()));
    KX_TRY(KXImageBlit(mask.get(), entry.canvasRect, result.get(), entry.region));
    entry.subjectImage = std::move(result);
    return kKXNoError;
}

int KXCoreMLSubjectSelect::didEvaluate(const KXCoreMLEvaluateParams& params, KXCoreMLModel* model, int, __KXProgress*)
{
    if (params.debugDump()) {
        for (size_t i = 0; i < mImages.size(); ++i) {
            const QString name = QStringLiteral("%1-%2-%3.depth")
                                     .arg(params.jobID())
                                     .arg(i)
                                     .arg(model ? CFStringToQString(model->name()) : QString());
            KX_LOGGED(KXImageFormatDumpImage(mImages[i].subjectImage.get(), CFString::make(name).get()));
        }
    }
    return kKXNoError;
}
