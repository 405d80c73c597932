/*
 * Fills the masked part of an image by one of three methods and pastes the fill over a copy of the
 * image. A render enters through applyToCPUImage, which gets a window from searchBounds, settles
 * on a reference, runs the chosen method and blits what comes back. roiForRect requests input
 * pixels by the same searchBounds, so the two have to stay in step. Methods 1 and 2 work on a
 * window around the hole, optionally on cube roots that are cubed again afterwards. PatchMatch
 * holds a process-wide lock for its whole run.
 */
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterInpaint.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/PatchMatch/Inpainting.h"
#include "Common/StructureShift/KXStructureShiftPipeline.h"
#include "Platform/Effects/KXEffectsBlend.h"
#include "Platform/Effects/KXEffectsInpaint.h"
#include "Platform/Effects/KXEffectsTone.h"

#include <opencv2/core.hpp>

#include <cstring>
#include <mutex>

const KXFilterDefinition KXCoreFilterInpaint::kDefinition {
    .className = "KXCoreFilterInpaint",
    .displayName = "Inpaint",
    .title = "INPAINT",
    .params = {hiddenParam<int>(kKXInpaintFilterType, kKXInpaintMethodPatchMatch),
               hiddenParam<bool>(kKXInpaintUseGPUReconstruction, true)},
    .inputs = {"the image", "the mask of what is filled", "the reference image"},
};

KX_REGISTER_FILTER(KXCoreFilterInpaint);

namespace {

/// The fill's random seed: the same photo and hole give the same fill every time.
constexpr uint32_t kInpaintSeed = 1212;

/// Only one PatchMatch fill runs at a time: its similarity table and GPU context are process-wide.
std::mutex& patchMatchRunLock()
{
    // Created on first use and never deleted, so a fill still running while the process shuts down
    // can't meet a destroyed mutex.
    static std::mutex* lock = new std::mutex;
    return *lock;
}

/// The analysed picture of PatchMatch: the colour planes scaled to 8 bits (the matching reads 8-bit pictures of four
/// channels; a deeper sample taken at scale 1 would clip) with a constant fourth channel, whatever the alpha.
int analysisMatrix(const __KXImage* image, cv::Mat& matrix)
{
    KXImagePtr colour;
    KX_TRY(KXImageCreateConverted(image, 8, 3, colour.out()));
    // The matrix counts from 0, whereas image rows start at the image's own bounds, hence the
    // offset on y below.
    matrix.create(colour->height(), colour->width(), CV_8UC4);
    for (int y = 0; y < colour->height(); ++y) {
        const uint8_t* row = colour->row<uint8_t>(colour->bounds().y + y);
        for (int x = 0; x < colour->width(); ++x)
            matrix.at<cv::Vec4b>(y, x) = {row[3 * x], row[3 * x + 1], row[3 * x + 2], 255};
    }
    return kKXNoError;
}

/// The hole of a grey mask: 255 where its first sample is not 0.
cv::Mat holeMatrix(const __KXImage* mask)
{
    cv::Mat hole(mask->height(), mask->width(), CV_8UC1);
    // Every byte of the sample is tested, because a deep sample can be set while one of its bytes
    // is 0: the 16-bit value 0x0100 belongs to the hole.
    const int bytes = mask->planeBytes();
    for (int y = 0; y < mask->height(); ++y) {
        for (int x = 0; x < mask->width(); ++x) {
            const uint8_t* sample = mask->pixel<uint8_t>(mask->bounds().x + x, mask->bounds().y + y);
            bool set = false;
            for (int b = 0; b < bytes; ++b)
                set = set || sample[b] != 0;
            hole.at<uint8_t>(y, x) = set ? 255 : 0;
        }
    }
    return hole;
}

int applyGammaInPlace(__KXImage* image, float exponent)
{
    const _KXRect bounds = image->bounds();
    return KXEffectsGamma(image, image, &bounds, exponent);
}

} // namespace

void KXCoreFilterInpaint::copy(const KXCoreFilter* from)
{
    // The gamma flag is a plain member and not one of the definition's parameters, so it has to be
    // carried over by hand.
    if (const KXCoreFilterInpaint* source = copyBase(from))
        mApplyGamma = source->mApplyGamma;
}

std::string KXCoreFilterInpaint::description() const
{
    return describe();
}

KXCoreImageDesc KXCoreFilterInpaint::outputImageDesc() const
{
    if (const KXCoreImage* image = inputImage(); image && image->rootDesc())
        return *image->rootDesc();
    return KXCoreFilter::outputImageDesc();
}

int KXCoreFilterInpaint::loadInfo(CFDictionaryRef info)
{
    const int status = KXCoreFilter::loadInfo(info);
    // Runs after the base class has loaded, so that a missing key ends as these values and not as
    // the definition's defaults, which are PatchMatch and GPU reconstruction. A null dictionary
    // counts as lacking both keys.
    if (!(info && CFDictionaryContainsKey(info, kKXInpaintFilterType)))
        setMethod(kKXInpaintMethodMembrane);
    if (!(info && CFDictionaryContainsKey(info, kKXInpaintUseGPUReconstruction)))
        setUseGPUReconstruction(false);
    return status;
}

_KXRect KXCoreFilterInpaint::GetPatchBounds(_KXRect imageBounds, _KXRect holeBounds)
{
    // For a 4000 pixel wide image and a hole of 300 x 200 at (1000, 500), grow is min(4000, 200) /
    // 2 = 100, and the window is 500 x 400 at (900, 400). Near an edge the intersection cuts it to
    // the image.
    const int grow = std::min(imageBounds.width, holeBounds.height) / 2;
    return KXRectIntersect(KXRectOutset(holeBounds, grow), imageBounds);
}

_KXRect KXCoreFilterInpaint::searchBounds() const
{
    const _KXRect image = KXRectFToKXRectISQ(inputExtent(0));
    const _KXRect mask = KXRectFToKXRectISQ(inputExtent(1));
    switch (method()) {
    case kKXInpaintMethodPatchMatch: return GetPatchBounds(image, mask);
    case kKXInpaintMethodStructureShift:
        return KXStructureShiftCalculateProcessingBounds(image, mask, KXStructureShiftPipelineParams());
    default: return image;
    }
}

_KXRectF KXCoreFilterInpaint::roiForRect(int index, _KXRectF rect) const
{
    // The membrane fill never reads the reference, so no pixels of it are requested.
    if (index == 2 && method() == kKXInpaintMethodMembrane)
        return {};
    if (method() != kKXInpaintMethodMembrane && inputImageAtIndex(0) && inputImageAtIndex(1)) {
        // The fill is computed from the whole window whichever rectangle is rendered, so the
        // image's region takes in all of it. The mask is requested at its full extent because
        // PatchMatch derives its window from the bounds of the mask pixels it receives; a partial
        // mask would shift the window.
        const _KXRectF search = KXRectToKXRectF(searchBounds());
        switch (index) {
        case 0: return KXRectFSupersect(KXCoreFilter::roiForRect(0, rect), search);
        case 1: return inputExtent(1);
        case 2: return inputImageAtIndex(2) ? KXRectFSupersect(KXCoreFilter::roiForRect(2, rect), search) : search;
        default: break;
        }
    }
    return KXCoreFilter::roiForRect(index, rect);
}

int KXCoreFilterInpaint::CreateCrop(const __KXImage* image, _KXRect bounds, __KXImage** out)
{
    KX_REQUIRE(image && out, kKXErrBadParam);
    KXImageCreateParams params;
    KX_TRY(KXImageGetCreateParams(image, &params));
    params.bounds = bounds;
    KXImagePtr crop;
    KX_TRY(KXImageCreateWithParams3(params, crop.out()));
    // The bounds may reach past the source, and the blit writes only the common part. The rest has
    // to be 0: in a padded mask that means "not in the hole".
    KX_TRY(KXImageFill(crop.get(), 0));
    const _KXRect common = KXRectIntersect(bounds, image->bounds());
    if (!KXRectEmpty(common))
        KX_TRY(KXImageBlit(image, common, crop.get(), common));
    *out = crop.detach();
    return kKXNoError;
}

int KXCoreFilterInpaint::CreateMaskFromPicture(const __KXImage* picture, __KXImage** out)
{
    KX_REQUIRE(picture && out, kKXErrBadParam);
    KXImagePtr grey;
    KX_TRY(KXImageCreateConverted(picture, 8, 1, grey.out()));
    const _KXRect bounds = grey->bounds();
    // The box starts inverted, so right stays at or below left until a painted pixel is found.
    // With x = 10 and width 5 it starts as left 15, right 10; one painted pixel at x = 12 makes it
    // 12 and 13.
    int left = bounds.right(), top = bounds.bottom(), right = bounds.x, bottom = bounds.y;
    for (int y = bounds.y; y < bounds.bottom(); ++y) {
        uint8_t* row = grey->row<uint8_t>(y);
        for (int x = 0; x < bounds.width; ++x) {
            row[x] = row[x] >= 128 ? 255 : 0;
            if (row[x]) {
                left = std::min(left, bounds.x + x);
                right = std::max(right, bounds.x + x + 1);
                top = std::min(top, y);
                bottom = std::max(bottom, y + 1);
            }
        }
    }
    *out = nullptr;
    // An unpainted picture is a success with a null mask, so callers have to test the pointer as
    // well as the status.
    if (right <= left)
        return kKXNoError;
    *out = grey.detach();
    return kKXNoError;
}

int KXCoreFilterInpaint::PatchMatch(const __KXImage* reference, const __KXImage* image, const __KXImage* mask,
                                    __KXImage** out, __KXProgress* progress, bool useGPU)
{
    KX_REQUIRE(reference && image && mask && out, kKXErrBadParam);
    const std::lock_guard hold(patchMatchRunLock());
    KXImagePtr hole;
    KX_TRY(KXImageCreateMaskImageFromImage(mask, hole.out()));
    const _KXRect holeBounds = hole->bounds();
    const _KXRect window = GetPatchBounds(image->bounds(), holeBounds);

    KXImagePtr source = KXRetainC(const_cast<__KXImage*>(reference));
    // The analysed picture and the hole must both cover exactly the window, since their matrices
    // are matched up by position from 0.
    if (!KXRectEqual(source->bounds(), window)) {
        KXImagePtr crop;
        KX_TRY(CreateCrop(source.get(), window, crop.out()));
        source = std::move(crop);
    }
    if (!KXRectEqual(holeBounds, window)) {
        KXImagePtr padded;
        KX_TRY(CreateCrop(hole.get(), window, padded.out()));
        hole = std::move(padded);
    }
    cv::Mat analysed;
    KX_TRY(analysisMatrix(source.get(), analysed));
    // Passed by address, so it is declared before the Inpainting object and outlives it.
    const PatchSSDDistanceMetric metric(3);
    Inpainting inpainting(analysed.clone(), holeMatrix(hole.get()), &metric);
    KX_TRY(inpainting.build_pyramid());

    KXImagePtr crop, full;
    KX_TRY(CreateCrop(image, window, crop.out()));
    // The matching sees 8-bit colours of the reference, but the reconstruction is handed the
    // image's own pixels at their full depth. They get four planes and an origin of 0 to line up
    // with the matrices.
    KX_TRY(KXImageCreateConverted(crop.get(), crop->depth(), 4, full.out()));
    KX_TRY(KXImageAdjustOrigin(full.get(), {0, 0}));
    KXImagePtr filled;
    const int status = inpainting.inpaint(progress, full.get(), useGPU, filled.out(), false, false, kInpaintSeed);
    // Cancelling is an ordinary outcome and is passed on without being logged as an error.
    if (status != kKXNoError)
        return status == kKXErrCancelled ? status : KX_LOGGED(status);
    KXImagePtr converted;
    KX_TRY(KXImageCreateConverted(filled.get(), image->depth(), image->planes(), converted.out()));
    KX_TRY(KXImageAdjustOrigin(converted.get(), window.origin()));
    // The reconstruction votes on every pixel of the window; outside the hole the image's own pixels stay.
    const cv::Mat holePixels = holeMatrix(hole.get());
    // One pixel size serves both images: the crop has the image's parameters, and the result was
    // converted back to the image's depth and planes.
    const size_t pixelBytes = size_t(converted->colBytes());
    for (int y = 0; y < window.height; ++y)
        for (int x = 0; x < window.width; ++x)
            if (!holePixels.at<uint8_t>(y, x))
                std::memcpy(converted->pixel<uint8_t>(window.x + x, window.y + y),
                            crop->pixel<uint8_t>(window.x + x, window.y + y), pixelBytes);
    return CreateCrop(converted.get(), holeBounds, out);
}

int KXCoreFilterInpaint::PatchMatchChroma(const __KXImage* reference, const __KXImage* image, const __KXImage* mask,
                                          bool applyGamma, __KXImage** out, __KXProgress* progress, bool useGPU)
{
    KX_REQUIRE(image, kKXErrBadParam);
    KXImagePtr working = KXRetainC(const_cast<__KXImage*>(image));
    // Works on a copy, because the gamma is applied in place and the caller's image must not
    // change. A value of 0.125 becomes 0.5 here and is cubed back to 0.125 after the fill.
    if (applyGamma) {
        KXImagePtr raised;
        KX_TRY(KXImageCreateCopy(image, raised.out()));
        KX_TRY(applyGammaInPlace(raised.get(), 1 / 3.0f));
        working = std::move(raised);
    }
    KXImagePtr result;
    const int status = PatchMatch(reference, working.get(), mask, result.out(), progress, useGPU);
    if (status != kKXNoError)
        return status;
    if (applyGamma)
        KX_TRY(applyGammaInPlace(result.get(), 3));
    *out = result.detach();
    return kKXNoError;
}

int KXCoreFilterInpaint::InpaintStructureShiftChroma(const __KXImage* reference, const __KXImage* image,
                                                     const __KXImage* mask, _KXRect search, bool applyGamma,
                                                     __KXProgress* progress, __KXImage** out)
{
    KX_REQUIRE(reference && image && mask && out, kKXErrBadParam);
    *out = nullptr;
    KXImagePtr crop;
    KX_TRY(CreateCrop(image, search, crop.out()));
    // The crop itself is kept unraised: it is the backdrop of the final blend, so pixels outside
    // the mask don't go through the cube root and back.
    KXImagePtr working = crop;
    if (applyGamma) {
        KXImagePtr raised;
        KX_TRY(KXImageCreateCopy(crop.get(), raised.out()));
        KX_TRY(applyGammaInPlace(raised.get(), 1 / 3.0f));
        working = std::move(raised);
    }
    KXImagePtr result;
    const int status
        = KXStructureShiftInpaint(const_cast<__KXImage*>(reference), working.get(), const_cast<__KXImage*>(mask),
                                  search, KXStructureShiftPipelineParams(), progress, result);
    if (status != kKXNoError)
        return status == kKXErrCancelled ? status : KX_LOGGED(status);
    if (applyGamma)
        KX_TRY(applyGammaInPlace(result.get(), 3));
    KXImagePtr output;
    KX_TRY(KXImageCreateCopy(crop.get(), output.out()));
    // The blend is limited to where result, window and mask overlap. If they don't, the output is
    // the plain crop. Unlike PatchMatch's result, this one covers the whole search window.
    const _KXRect r = KXRectIntersect(KXRectIntersect(result->bounds(), search), mask->bounds());
    if (r.width > 0 && r.height > 0)
        KX_TRY(KXEffectsBlendImagesWithOpacitiesAndMasks(KXEffectsInput(result.get()), 1.0f, mask,
                                                         KXEffectsInput(crop.get()), 1.0f, nullptr, output.get(), &r,
                                                         kKXBlendModeNormal));
    *out = output.detach();
    return kKXNoError;
}

int KXCoreFilterInpaint::applyToCPUImage(__KXImage* destination, _KXRectF rectF, __KXProgress* progress) const
{
    const _KXRect rect = KXRectFToKXRectISQ(rectF);
    KX_REQUIRE(inputImageAtIndex(0) && inputImageAtIndex(1) && destination, kKXErrBadParam);
    const __KXImage* image = inputPixels(0);
    const __KXImage* mask = inputPixels(1);
    KX_REQUIRE(image && mask, kKXErrBadParam);
    const __KXImage* reference = inputPixels(2) ? inputPixels(2) : image;

    const _KXRect search = searchBounds();
    // A reference is used only if it covers the entire window. With a window from x = 900 to 1400,
    // one that ends at 1200 leaves a 300 pixel wide overlap, and the image takes its place.
    if (method() != kKXInpaintMethodMembrane && reference != image
        && !KXRectEqual(KXRectIntersect(reference->bounds(), search), search))
        reference = image;

    KXImagePtr result;
    int status = kKXNoError;
    switch (method()) {
    case kKXInpaintMethodMembrane:
        // This call is given the gamma flag itself, so nothing is raised or cubed around it.
        status = KXEffectsInpaintChroma(image, mask, mApplyGamma, result.out(), progress);
        break;
    case kKXInpaintMethodPatchMatch:
        status = PatchMatchChroma(reference, image, mask, mApplyGamma, result.out(), progress, useGPUReconstruction());
        break;
    case kKXInpaintMethodStructureShift:
        status = InpaintStructureShiftChroma(reference, image, mask, search, mApplyGamma, progress, result.out());
        break;
    default: return KX_LOGGED(kKXErrBadParam);
    }
    if (status != kKXNoError)
        return status == kKXErrCancelled ? status : KX_LOGGED(status);
    KX_REQUIRE(result, kKXErrMemory);
    // The image goes down first and the fill over it; in the reverse order the image would cover
    // the fill.
    KX_TRY(KXImageBlit(image, rect, destination, rect));
    // The results differ in extent by method and may reach beyond the destination, so only the
    // common part is pasted. A destination that misses the fill simply keeps the image.
    const _KXRect pasted = KXRectIntersect(destination->bounds(), result->bounds());
    if (!KXRectEmpty(pasted))
        KX_TRY(KXImageBlit(result.get(), pasted, destination, pasted));
    return kKXNoError;
}
