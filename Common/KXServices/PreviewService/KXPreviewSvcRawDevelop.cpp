/*
 * Turns a RAW file into a document that carries finished previews. `develop` decodes the file,
 * chains two development stages into one image description, and has `render` compute its pixels on
 * the CPU in horizontal bands. The result is then turned upright, converted to sRGB and scaled
 * once for each preview kind asked for. Every step depends on the one before it, and an error
 * leaves the caller's document empty, because it is filled in only at the very end.
 */
#include "Common/KXServices/PreviewService/KXPreviewSvcRawDevelop.h"

#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Engine/KXCorePixelCreator.h"
#include "Common/KXCoreImage/Engine/KXCorePixelJob.h"
#include "Common/KXCoreImage/Filters/Raw/Develop/KXCoreFilterRAWDecodeStage2.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWDecodeStage1.h"
#include "Platform/Core/KXColorProfile.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Document/KXImageFormat.h"
#include "Platform/Rawlix/IKXRawlixData.h"
#include "Platform/Rawlix/KXDocRawData.h"
#include "Platform/Rawlix/KXRawlix.h"

namespace {

/// The CPU keeps every stage's pixels of what it renders at once, so a photo goes in bands of about four megapixels.
constexpr int kBandPixels = 4 << 20;

// Wraps what one of the first stage's factory functions makes. A factory that succeeds without
// giving an image leaves `image` null and still counts as success, so a null image is passed on to
// the stage.
int imageOf(int (*create)(const IKXRawlixData*, __KXImage**), const IKXRawlixData& data,
            KXSharedPtrCpp<KXCoreImage>& image)
{
    KXImagePtr pixels;
    KX_TRY(create(&data, pixels.out()));
    image = pixels ? KXCoreImage::imageFromKXImage(pixels.get()) : nullptr;
    return kKXNoError;
}

// `whole` must come in empty: when several bands are needed, the first one allocates it and the
// others are copied into it.
int render(const KXSharedPtrCpp<KXCoreImage>& image, __KXProgress* progress, KXImagePtr& whole)
{
    const _KXRect bounds = KXRectFToKXRectISQ(image->extent());
    KX_REQUIRE(bounds.width > 0 && bounds.height > 0, kKXErrBadData);
    // At 6000 pixels wide this gives 4194304 / 6000 = 699 rows, so a photo 4000 high takes five
    // bands of 699 and a last one of 505. The floor of 256 rows takes over above 16384 pixels of
    // width, where a band then exceeds the budget.
    const int rows = std::max(256, kBandPixels / std::max(bounds.width, 1));
    for (int top = bounds.y; top < bounds.bottom(); top += rows) {
        const _KXRect band {bounds.x, top, bounds.width, std::min(rows, bounds.bottom() - top)};
        KXCorePixelJob job(image, KXCorePixelJob::kRenderModeCPU);
        job.setProgress(progress);
        job.setDrawR(KXRectToKXRectF(band));
        // Keeps each band's pixels at their place in the photo, which is why the copy below can
        // use the same rectangle for source and target.
        job.setPixelOriginToZero(false);
        KX_TRY(KXCorePixelCreator::sharedInstance()->renderJobSync(&job));
        const KXImagePtr pixels = job.pixelsShared();
        KX_REQUIRE(pixels, kKXErrFailed);
        // One band covers the photo, so its pixels are the result and no second buffer is needed.
        if (band.height == bounds.height) {
            whole = pixels;
            return kKXNoError;
        }
        if (!whole)
            whole = KXImageMake(bounds, pixels->depth(), pixels->planes());
        KX_REQUIRE(whole, kKXErrMemory);
        KX_TRY(KXImageBlit(pixels.get(), band, whole.get(), band));
    }
    return kKXNoError;
}

} // namespace

int KXPreviewSvcRawDevelop::develop(const KXQtPath& file, const Request& request, __KXProgress* progress, KXDocPtr& doc)
{
    // Cleared first and assigned last, so the caller never gets a half-filled document or keeps an
    // old one after a failure.
    doc.reset();
    const CFURLPtr url = file.url();
    KX_REQUIRE(url, kKXErrBadPath);
    KXSharedPtrCpp<IKXRawlixData> data;
    const int decoded = KXRawlixDecodeForGPU(url, data.out(), progress, request.calibration);
    if (decoded != kKXNoError)
        return decoded;
    KX_REQUIRE(data, kKXErrBadData);
    const KXDocRawDataPtr handle = KXDocRawDataCreate(data.get());
    const auto first = KXMakeShared<KXCoreFilterRAWDecodeStage1>();
    first->setRawDataRef(handle.get());
    KXSharedPtrCpp<KXCoreImage> raw;
    KXSharedPtrCpp<KXCoreImage> proxy;
    KX_TRY(imageOf(KXCoreFilterRAWDecodeStage1::createRawImage, *data, raw));
    KX_TRY(imageOf(KXCoreFilterRAWDecodeStage1::createProxyImage, *data, proxy));
    first->setRawImage(raw.get());
    first->setProxyImage(proxy.get());
    KXSharedPtrCpp<KXCoreImage> demosaiced = first->outputImage();
    // Chroma data already holds linear RGB, which takes the place of the first stage's output.
    // That stage is still needed, as its map images feed the second one.
    if (data->isChroma())
        demosaiced = KXCoreImage::imageFromKXImage(data->linearRGBImage());
    KX_REQUIRE(demosaiced && first->mapImage(), kKXErrBadData);
    const auto second = KXMakeShared<KXCoreFilterRAWDecodeStage2>();
    second->setRawDataRef(handle.get());
    // Both rectangles are the full extent, so the second stage treats its input as the whole photo
    // at 100 percent.
    second->setFilteredImageRectAt100(demosaiced->extent());
    second->setOrigImageRectAt100(demosaiced->extent());
    second->setInputImage(demosaiced.get());
    second->setMapImage(first->mapImage());
    second->setEdgeMapImage(first->edgeMapImage());
    if (first->HRMapImage())
        second->setHRMapImage(first->HRMapImage());
    const KXSharedPtrCpp<KXCoreImage> developed = second->outputImage();
    KX_REQUIRE(developed, kKXErrFailed);
    KXImagePtr rendered;
    KX_TRY(render(developed, progress, rendered));

    // Upright sRGB from the working space, as the development hands its pictures out.
    KXImagePtr colors;
    KX_TRY(KXImageCreateConverted(rendered.get(), 16, 3, colors.out()));
    // Each intermediate picture is let go once the next exists. A 6000 x 4000 photo at 16 bits and
    // three planes takes about 144 MB, so holding them all would add up.
    rendered = nullptr;
    KXMetaDataOrientation orientation = request.orientation;
    if (!KXMetaDataOrientationIsValid(orientation))
        orientation = data->rawSupport() ? data->rawSupport()->orientation() : kKXMetaDataOrientationNormal;
    KXImagePtr upright;
    KX_TRY(KXImageCreateOrientedImage(colors.get(), orientation, upright.out()));
    colors = nullptr;
    // Read after the turn: a 6000 x 4000 photo turned by a quarter has bounds of 4000 x 6000, and
    // the target, the thumbnail box and the document all rely on that.
    const _KXRect bounds = upright->bounds();
    KXImagePtr sRGB = KXImageMake(bounds, 16, 3);
    KX_REQUIRE(sRGB, kKXErrMemory);
    const KXColorProfilePtr working = KXColorProfileCreateStandard(kKXColorProfileProPhoto22);
    const KXColorProfilePtr display = KXColorProfileCreateStandard(kKXColorProfileSRGB);
    // Zero or a negative count means all threads.
    const int threads = request.threads > 0 ? request.threads : kKXAllThreads;
    KX_TRY(KXColorProfileConvertProfile2(working.get(), display.get(), upright.get(), sRGB.get(), bounds, threads,
                                         kKXRenderingIntentRelativeColorimetric, progress));
    upright = nullptr;

    // Each kind at 8 bits with transparency, fitted into its box (the whole photo without one).
    const auto make = [&](_KXSize box, KXImagePtr& image) -> int {
        // Starts as a second reference to the full picture, so a box with a zero side skips the
        // scaling and just converts it.
        KXImagePtr fitted = sRGB;
        if (box.width > 0 && box.height > 0)
            KX_TRY(KXImageFormatCreateThumbnailFromImage(sRGB.get(), box.width, box.height, fitted.out()));
        return KXImageConvertToDepthWithTransparency(fitted.get(), 8, image.out());
    };
    KXDocPtr made = KXDocCreate();
    KX_REQUIRE(made, kKXErrMemory);
    KXDocSetImageMode2(made, kKXColorSpaceTypeRGB, 8);
    KXDocSetBounds(made, bounds);
    KXDocSetColorProfile(made, display.get());
    KXImagePtr preview;
    KX_TRY(make(request.fit, preview));
    KXDocSetIntermediatePreview(made, preview.get());
    if (request.flags & kKXImageFormatExtractThumbnail) {
        // The thumbnail's box of the document library, turned to the photo's way up, or the job's size.
        _KXSize box = bounds.height > bounds.width ? _KXSize {120, 160} : _KXSize {160, 120};
        // The job's size replaces the standard box only if the flag is set and both sides are
        // positive.
        if ((request.flags & kKXImageFormatHonorThumbnailSize) && request.fit.width > 0 && request.fit.height > 0)
            box = request.fit;
        KXImagePtr thumbnail;
        KX_TRY(make(box, thumbnail));
        KXDocSetThumbnail(made, thumbnail.get());
    }
    // Both kinds are the same full-size picture, so it is converted once and shared.
    if (request.flags & (kKXImageFormatExtractFullSizePreview | kKXImageFormatGetComposite)) {
        KXImagePtr whole;
        KX_TRY(make({0, 0}, whole));
        if (request.flags & kKXImageFormatExtractFullSizePreview)
            KXDocSetFullSizePreview(made, whole.get());
        if (request.flags & kKXImageFormatGetComposite)
            KXDocSetCompositeImage(made, whole.get());
    }
    doc = std::move(made);
    return kKXNoError;
}
