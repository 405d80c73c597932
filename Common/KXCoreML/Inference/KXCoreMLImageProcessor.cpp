/*
 * Converts between images and model tensors, with resizing, padding and normalization by mean and
 * standard deviation. One path moves a region of an image into a tensor and a tensor back into a
 * region, using the same placement rule both ways so that padding is left out on return. The other
 * renders or scales a whole image to a requested size in sRGB, and can then copy it into the first
 * item of a batch. Settings come from a configuration dictionary, often the preprocessing section
 * of a model's manifest, and should be read before converting.
 */
#include "Common/KXCoreML/Inference/KXCoreMLImageProcessor.h"

#include "Common/KXCoreImage/Engine/KXCorePixelCreator.h"
#include "Common/KXCoreImage/Engine/KXCorePixelJob.h"
#include "Common/KXCoreML/Store/KXCoreMLModel.h"
#include "Platform/Core/KXColorProfile.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXGeometry.h"
#include "Platform/Core/KXUtils.h"

namespace {

bool sameRect(const _KXRect& a, const _KXRect& b)
{
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

/// Where the content lies in a tensor of size `tensor` for a region `region`, by resize mode.
_KXRect contentRect(KXCoreMLImageProcessor::ResizeMode mode, const _KXRect& region, const _KXRect& tensor)
{
    // Squash ignores the proportions and fills the whole tensor.
    if (mode != KXCoreMLImageProcessor::CenterPad && mode != KXCoreMLImageProcessor::BottomRightPad)
        return tensor;
    const _KXRect fitted = KXRectFitInRectProportional(region, tensor);
    if (mode == KXCoreMLImageProcessor::BottomRightPad)
        return {0, 0, fitted.width, fitted.height};
    // A 400 by 200 region in a 100 by 100 tensor fits as 100 by 50, so CenterPad places it at y =
    // 25 and BottomRightPad at y = 0. Integer division puts an odd spare pixel after the content:
    // a spare of 49 gives 24 before and 25 after.
    return {(tensor.width - fitted.width) / 2, (tensor.height - fitted.height) / 2, fitted.width, fitted.height};
}

_KXRect tensorRect(const KXCoreMLTensor& tensor)
{
    const KXCoreMLShape shape = tensor.shape();
    return {0, 0, int32_t(shape.cols()), int32_t(shape.rows())};
}

} // namespace

int KXCoreMLImageProcessor::fromConfig(CFDictionaryRef config)
{
    // A missing dictionary is no error, and keys that are absent leave the current values alone.
    if (!config)
        return kKXNoError;
    KXUtilsCFDictionaryGetValueKXVec4FIfPresent(config, CFSTR("image_mean"), mImageMean);
    KXUtilsCFDictionaryGetValueKXVec4FIfPresent(config, CFSTR("image_std"), mImageStd);
    if (const CFStringRef mode = CFCast<CFString>(config->value(CFSTR("resize_mode")))) {
        constexpr std::pair<CFStringRef, ResizeMode> kModes[]
            = {{CFSTR("Squash"), Squash}, {CFSTR("CenterPad"), CenterPad}, {CFSTR("BottomRightPad"), BottomRightPad}};
        // Names are compared without regard to case; an unknown name leaves the mode unchanged.
        for (const auto& [name, value] : kModes) {
            if (CFStringCompare(mode, name, kCFCompareCaseInsensitive) == kCFCompareEqualTo)
                mResizeMode = value;
        }
    }
    return kKXNoError;
}

int KXCoreMLImagePreprocessor::fromConfig(CFDictionaryRef config)
{
    // A size that is already set in both dimensions takes precedence over the one in the
    // configuration.
    if (config && (mImageSize.width == 0 || mImageSize.height == 0)) {
        if (int size = 0; KXUtilsCFDictionaryGetValueIntIfPresent(config, CFSTR("image_size"), size))
            setImageSize(size);
    }
    return KXCoreMLImageProcessor::fromConfig(config);
}

int KXCoreMLImagePreprocessor::fromModel(KXCoreMLModel* model)
{
    const CFDictionaryRef manifest = model ? model->manifest() : nullptr;
    const CFDictionaryRef preprocessing = manifest ? manifest->get<CFDictionaryRef>(CFSTR("preprocessing")) : nullptr;
    // Unlike a null configuration, a model without a preprocessing section is an error here,
    // because the caller asked for that model's settings.
    KX_REQUIRE(preprocessing, kKXErrBadParam);
    return fromConfig(preprocessing);
}

int KXCoreMLImagePreprocessor::copyIntoTensor(__KXImage* image, __KXColorProfile* profile, KXCoreMLTensor& tensor) const
{
    const KXCoreMLShape shape = tensor.shape();
    KX_REQUIRE(shape.size() >= 2, kKXErrBadParam);
    // The last two dimensions are height and then width: a shape of 1, 3, 480, 640 asks for pixels
    // 640 wide and 480 high.
    const _KXSize size {int32_t(shape[shape.size() - 1]), int32_t(shape[shape.size() - 2])};
    __KXImage* made = nullptr;
    KX_TRY(createPreprocessdPixels(image, profile, size, nullptr, &made));
    // The created image is owned by the caller, so it is adopted at once and released on every
    // return from here on.
    const KXImagePtr pixels = KXAdoptC(made);
    KXCoreMLTensor first = tensor[0];
    return KX_LOGGED(first.copyFromImage(pixels.get(), imageMean(), imageStd()));
}

int KXCoreMLImageProcessor::inputDataToTensor(__KXImage* image, _KXRect rect, KXCoreMLTensor tensor,
                                              KXBlitMode mode) const
{
    KX_REQUIRE(image && tensor.data(), kKXErrBadParam);
    const _KXRect target = tensorRect(tensor);
    const _KXRect content = contentRect(mResizeMode, rect, target);
    // When the region already has the tensor's size and no padding is needed, the pixels are
    // copied directly, wherever the region lies in the image. A 512 by 512 region for a 512 by 512
    // tensor takes this path; a 256 by 256 one is scaled through a scratch image.
    if (sameRect(content, target) && rect.width == target.width && rect.height == target.height)
        return KX_LOGGED(tensor.copyFromImage(image, rect, target, mImageMean, mImageStd));

    KXImageCreateParams params;
    KX_TRY(KXImageGetCreateParams(image, &params));
    // The scratch image takes its other creation parameters from the source image and only its
    // bounds from the tensor.
    params.bounds = target;
    KXImagePtr scratch;
    KX_TRY(KXImageCreateWithParams3(params, scratch.out()));
    // Clearing first gives the padding a defined value, since the blit writes just the content
    // rectangle. The padding then passes through the same mean and standard deviation as the
    // content.
    KX_TRY(KXImageFill(scratch, 0));
    KX_TRY(KXImageBlit(image, rect, scratch, content, mode));
    return KX_LOGGED(tensor.copyFromImage(scratch, target, target, mImageMean, mImageStd));
}

int KXCoreMLImageProcessor::outputDataFromTensor(KXCoreMLTensor tensor, __KXImage* image, _KXRect rect,
                                                 KXBlitMode mode) const
{
    KX_REQUIRE(image && tensor.data(), kKXErrBadParam);
    const _KXRect content = contentRect(mResizeMode, rect, tensorRect(tensor));
    // The content has the region's size, so no scaling is needed and the tensor is written
    // straight into the image.
    if (content.width == rect.width && content.height == rect.height)
        return KX_LOGGED(tensor.copyToImage(content, image, rect, mImageMean, mImageStd));

    KXImageCreateParams params;
    KX_TRY(KXImageGetCreateParams(image, &params));
    // The scratch image covers only the content, at its position in the tensor, so one rectangle
    // serves for both steps and the padding never reaches the image.
    params.bounds = content;
    KXImagePtr scratch;
    KX_TRY(KXImageCreateWithParams3(params, scratch.out()));
    KX_TRY(tensor.copyToImage(content, scratch, content, mImageMean, mImageStd));
    return KX_LOGGED(KXImageBlit(scratch, content, image, rect, mode));
}

int KXCoreMLImagePreprocessor::createPreprocessdPixels(__KXImage* image, __KXColorProfile* profile, _KXSize size,
                                                       __KXProgress* progress, __KXImage** pixels) const
{
    _KXRect source {};
    _KXRect destination {};
    return KX_LOGGED(createPreprocessdPixels(image, profile, size, progress, pixels, source, destination));
}

int KXCoreMLImagePreprocessor::createPreprocessdPixels(__KXImage* image, __KXColorProfile* profile, _KXSize size,
                                                       __KXProgress* progress, __KXImage** pixels, _KXRect& sourceRect,
                                                       _KXRect& destinationRect) const
{
    // The output is cleared before the image is checked, so a caller that passes a valid pointer
    // finds null there after a failure.
    KX_REQUIRE(pixels, kKXErrBadParam);
    *pixels = nullptr;
    KX_REQUIRE(image, kKXErrBadParam);
    const _KXRect target {0, 0, size.width, size.height};
    const KXColorProfilePtr srgb = KXColorProfileCreateStandard(kKXColorProfileSRGB);

    KXImageCreateParams params;
    KX_TRY(KXImageGetCreateParams(image, &params));
    const _KXRect source = params.bounds;
    params.bounds = target;
    KXImagePtr result;
    KX_TRY(KXImageCreateWithParams3(params, result.out()));

    _KXRect destination = target;
    if (mResizeMode == CenterPad || mResizeMode == BottomRightPad) {
        // The longer side is scaled to the target width. A 400 by 200 source for a 100 by 100
        // target has a scale of 0.25 and becomes 100 by 50, centred at y = 25 with CenterPad.
        const float scale = float(size.width) / float(std::max(source.width, source.height));
        _KXRectF scaled = KXRectFScale(KXRectToKXRectF(source), scale);
        if (mResizeMode == CenterPad) {
            scaled.x = (float(size.width) - scaled.width) * 0.5f;
            scaled.y = (float(size.height) - scaled.height) * 0.5f;
        }
        destination = KXRectFToKXRectISQ(scaled);
        // The scale is based on the width alone, which suits square targets only, so padded modes
        // refuse others before drawing.
        KX_REQUIRE(size.width == size.height, kKXErrNotImplemented);
    }
    // Only a destination smaller than the target leaves pixels that the blit doesn't write; these
    // must be zero.
    if (!sameRect(destination, target))
        KX_TRY(KXImageFill(result, 0));
    KX_TRY(KXImageBlit2(image, source, result, destination, kKXBlitModeDefault, progress));
    // Colours are converted in place after scaling, so the work depends on the target size and not
    // on the source. A null profile means no conversion.
    if (profile && profile != srgb.get())
        KX_TRY(KXColorProfileConvertProfile(profile, srgb, result, result, KXImageGetBounds(result),
                                            kKXRenderingIntentPerceptual));
    // The rectangles are set only on success. Together they let a caller map positions in the
    // prepared pixels back to the source image.
    sourceRect = source;
    destinationRect = destination;
    *pixels = result.detach();
    return kKXNoError;
}

int KXCoreMLImagePreprocessor::createPreprocessdPixels(KXCoreImage* image, __KXColorProfile* profile, _KXSize size,
                                                       __KXProgress* progress, __KXImage** pixels) const
{
    _KXRect source {};
    _KXRect destination {};
    return KX_LOGGED(createPreprocessdPixels(image, profile, size, progress, pixels, source, destination));
}

int KXCoreMLImagePreprocessor::createPreprocessdPixels(KXCoreImage* image, __KXColorProfile* profile, _KXSize size,
                                                       __KXProgress* progress, __KXImage** pixels, _KXRect& sourceRect,
                                                       _KXRect& destinationRect) const
{
    KX_REQUIRE(pixels, kKXErrBadParam);
    *pixels = nullptr;
    KX_REQUIRE(image, kKXErrBadParam);
    // The image is rendered synchronously first, and the overload for pixel images does the rest.
    // The local reference keeps the job, and with it the rendered pixels, in place until that call
    // returns.
    const auto job = KXMakeShared<KXCorePixelJob>(image, KXCorePixelJob::kRenderModeAuto);
    job->setProgress(progress);
    KX_TRY(KXCorePixelCreator::sharedInstance()->renderJobSync(job));
    return KX_LOGGED(
        createPreprocessdPixels(job->pixels(), profile, size, progress, pixels, sourceRect, destinationRect));
}
