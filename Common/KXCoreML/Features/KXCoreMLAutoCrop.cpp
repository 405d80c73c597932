/*
 * Turns queued photos into model inputs, and the model's box for each back into a crop. `addImage`
 * appends an entry, and the batch index picks that entry in both tensor callbacks. `willEvaluate`
 * configures the shared preprocessor before any photo goes through it. `inputDataToTensor` then
 * records in the entry where the photo landed in the model input, and `outputDataFromTensor` needs
 * those rectangles to map the box back.
 */
#include "Common/KXCoreML/Features/KXCoreMLAutoCrop.h"

#include "Common/KXCoreML/Inference/KXCoreMLInferenceJob.h"
#include "Common/KXCoreML/Store/KXCoreMLModel.h"
#include "Common/KXCoreML/Tensor/KXCoreMLTensor.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Document/KXImageFormat.h"
#include "Platform/Foundation/CFDictionary.h"
#include "Platform/Foundation/CFString.h"

#include <algorithm>
#include <cmath>

namespace {

// A null name matches nothing, so the callbacks pass over it.
bool named(CFStringRef name, CFStringRef expected)
{
    return name && name->isEqualTo(*expected);
}

// Checks the size in bytes, so three floats need at least 12, and also refuses a tensor without
// data.
bool holdsFloats(const KXCoreMLTensor& tensor, size_t count)
{
    return tensor.byteCount() >= count * sizeof(float) && tensor.data();
}

} // namespace

KXCoreMLAutoCrop::KXCoreMLAutoCrop()
{
    mPreprocessor.setImageMean(0.48145466f, 0.4578275f, 0.40821073f, 0.0f);
    mPreprocessor.setImageStd(0.26862954f, 0.26130258f, 0.27577711f, 1.0f);
}

void KXCoreMLAutoCrop::addImage(__KXImage* image, __KXColorProfile* profile, float angle, _KXSizeF imageSize,
                                const KXRational& aspectRatio, float conditionValue)
{
    // The entry takes its own references to image and profile, as the job reads them long after
    // this call.
    KXCoreMLAutoCropImageEntry entry;
    entry.image = KXRetainC(image);
    entry.colorProfile = KXRetainC(profile);
    entry.angle = angle;
    entry.imageSize = imageSize;
    entry.aspectRatio = aspectRatio;
    entry.conditionValue = conditionValue;
    mEntries.push_back(std::move(entry));
}

float KXCoreMLAutoCrop::targetAspectRatio(const KXCoreMLAutoCropImageEntry& entry)
{
    // The order of the requested numbers does not matter, only the photo's orientation. Both 2:3
    // and 3:2 give 1.5 for a 6000 by 4000 photo and about 0.67 for a 4000 by 6000 one; a square
    // photo takes the upright form.
    const KXRational aspect = entry.aspectRatio;
    if (aspect.numerator != 0 && aspect.denominator != 0) {
        const float small = float(std::min(aspect.numerator, aspect.denominator));
        const float large = float(std::max(aspect.numerator, aspect.denominator));
        return entry.imageSize.width > entry.imageSize.height ? large / small : small / large;
    }
    return entry.imageSize.width / entry.imageSize.height;
}

_KXRectF KXCoreMLAutoCrop::aspectFit(_KXRectF rect, float ratio, _KXRectF bounds)
{
    // Only the side that is too short grows. A 100 by 100 rectangle at ratio 1.5 becomes 150 wide
    // and moves 25 to the left; at ratio 0.5 it becomes 200 high and moves up by 50.
    if (rect.height * ratio > rect.width) {
        const float width = rect.height * ratio;
        rect.x -= (width - rect.width) * 0.5f;
        rect.width = width;
    } else {
        const float height = rect.width / ratio;
        rect.y -= (height - rect.height) * 0.5f;
        rect.height = height;
    }
    const bool outside
        = rect.x < bounds.x || rect.y < bounds.y || rect.right() > bounds.right() || rect.bottom() > bounds.bottom();
    if (outside) {
        const float w = rect.width;
        const float h = rect.height;
        // Ends as 1 less the largest overshoot, each measured as a fraction of the rectangle's own
        // side. One factor serves both axes, which keeps the ratio.
        float s = 1;
        if (rect.x < bounds.x)
            s = std::min(s, 1 - (bounds.x - rect.x) / w);
        if (rect.right() > bounds.right())
            s = std::min(s, 1 - (rect.right() - bounds.right()) / w);
        if (rect.y < bounds.y)
            s = std::min(s, 1 - (bounds.y - rect.y) / h);
        if (rect.bottom() > bounds.bottom())
            s = std::min(s, 1 - (rect.bottom() - bounds.bottom()) / h);
        // Moves all four edges inwards by the share 1 - s, so the centre stays put. With x at -10,
        // a width of 100 and bounds from 0, s is 0.9: x becomes 0 and the width 80, because the
        // right edge gives up 10 as well.
        rect = {rect.x + w * (1 - s), rect.y + h * (1 - s), w - 2 * w * (1 - s), h - 2 * h * (1 - s)};
    }
    return KXRectFIntersect(rect, bounds);
}

int KXCoreMLAutoCrop::willEvaluate(const KXCoreMLEvaluateParams& params, KXCoreMLModel* model, __KXProgress*)
{
    const CFDictionaryRef manifest = model ? model->manifest() : nullptr;
    const CFDictionaryRef preprocessing = manifest ? manifest->get<CFDictionaryRef>(CFSTR("preprocessing")) : nullptr;
    // A null model, a missing manifest and a missing "preprocessing" dictionary all end here.
    KX_REQUIRE(preprocessing, kKXErrBadParam);
    (void)mPreprocessor.fromConfig(preprocessing);
    if (params.debugDump()) {
        const QString modelName = model->name() ? model->name()->toQString() : QString();
        for (size_t i = 0; i < mEntries.size(); ++i) {
            // Job 7 dumps its first photo as "7-0-" and the model's name. These are the photos as
            // added, before preprocessing.
            const QString name = QStringLiteral("%1-%2-%3").arg(int32_t(params.jobID())).arg(i).arg(modelName);
            KXImageFormatDumpImage(mEntries[i].image.get(), CFString::make(name).get(), nullptr);
        }
    }
    return kKXNoError;
}

int KXCoreMLAutoCrop::inputDataToTensor(const KXCoreMLEvaluateParams&, CFStringRef name, int64_t batchIndex,
                                        KXCoreMLTensor& tensor)
{
    // Any other input name succeeds with its tensor left as it was.
    const bool input = named(name, CFSTR("input"));
    if (!input && !named(name, CFSTR("condition")))
        return kKXNoError;
    // The index is not checked, so it must stay below `batchCount`.
    KXCoreMLAutoCropImageEntry& entry = mEntries[size_t(batchIndex)];
    KXCoreMLTensor first = tensor[0];
    if (!input) {
        // Three floats are written: a smaller element 0 would be written past its end.
        if (!holdsFloats(first, 3))
            return KX_LOGGED(kKXErrBadFormat);
        const float ratio = targetAspectRatio(entry);
        float* values = first.data<float>();
        // A 3:2 landscape photo with no requested ratio and a condition value of 0.5 gives 0.5,
        // 1.5 and about 0.67.
        values[0] = entry.conditionValue;
        values[1] = ratio;
        values[2] = 1 / ratio;
        return kKXNoError;
    }
    const KXCoreMLShape shape = tensor.shape();
    // Kept for `outputDataFromTensor`, which scales the box by it.
    entry.tensorRect = {0, 0, int32_t(shape.cols()), int32_t(shape.rows())};
    __KXImage* made = nullptr;
    // Besides the pixels, this fills `sourceRect` and `destRect`, so the input must be prepared
    // before the box is decoded.
    if (const int status = mPreprocessor.createPreprocessdPixels(entry.image.get(), entry.colorProfile.get(),
                                                                 {entry.tensorRect.width, entry.tensorRect.height},
                                                                 nullptr, &made, entry.sourceRect, entry.destRect);
        status != kKXNoError)
        return KX_LOGGED(status);
    const KXImagePtr pixels = KXAdoptC(made);
    return KX_LOGGED(first.copyFromImage(pixels.get(), mPreprocessor.imageMean(), mPreprocessor.imageStd()));
}

int KXCoreMLAutoCrop::outputDataFromTensor(const KXCoreMLEvaluateParams&, CFStringRef name, int64_t batchIndex,
                                           const KXCoreMLTensor& tensor)
{
    if (!named(name, CFSTR("box")))
        return kKXNoError;
    const KXCoreMLTensor first = tensor[0];
    // Four floats are read: a smaller element 0 would be read past its end.
    if (!holdsFloats(first, 4))
        return KX_LOGGED(kKXErrBadFormat);
    KXCoreMLAutoCropImageEntry& entry = mEntries[size_t(batchIndex)];
    const float* box = first.data<float>();
    const _KXRectF tensorRect = KXRectToKXRectF(entry.tensorRect);
    const _KXRectF destRect = KXRectToKXRectF(entry.destRect);
    const _KXRectF sourceRect = KXRectToKXRectF(entry.sourceRect);
    // The box holds left, top, right and bottom as fractions of the whole model input, so the
    // extents are differences.
    _KXRectF inInput = KXRectFFromResIndependent(tensorRect, {box[0], box[1], box[2] - box[0], box[3] - box[1]});
    // Cuts off whatever the model placed on the area around the photo.
    inInput = KXRectFIntersect(inInput, destRect);
    // Goes by way of fractions of `destRect`. With a 200 by 200 input, a photo at {0, 0, 200, 150}
    // and a source of 4000 by 3000, the box 0.1, 0.25, 0.9, 0.75 is {20, 50, 160, 100} in the
    // input and {400, 1000, 3200, 2000} in the source.
    _KXRectF crop = KXRectFFromResIndependent(sourceRect, KXRectFCreateResIndependent(destRect, inInput));
    const _KXSizeF valid = KXSizeFRotatedSizeWithMaxArea(entry.imageSize, entry.angle);
    // The area that the rotation leaves usable, centred in the rotated photo.
    const _KXRectF validRect {(sourceRect.width - valid.width) * 0.5f, (sourceRect.height - valid.height) * 0.5f,
                              valid.width, valid.height};
    // Without a requested ratio the model is still told the photo's own, but the crop keeps the
    // shape the model chose.
    if (entry.aspectRatio.numerator != 0 && entry.aspectRatio.denominator != 0)
        crop = aspectFit(crop, targetAspectRatio(entry), validRect);
    // Needed even after `aspectFit`, since a crop without a requested ratio has not met
    // `validRect` yet.
    crop = KXRectFIntersect(KXRectFIntersect(crop, validRect), sourceRect);
    entry.cropRI = KXRectFCreateResIndependent(sourceRect, crop);
    return kKXNoError;
}
