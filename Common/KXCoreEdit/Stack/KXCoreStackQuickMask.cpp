/*
 * Turns brush strokes into pixels, then into a mask of the photo, and sharpens a rough mask along
 * its edge. Strokes are drawn at a limited scale over an empty base and rendered as a keep image
 * and a drop image. Set as members together with the photo, these are merged into one map of keep,
 * drop and unknown, from which the mask builder decides the unknown pixels. Refinement is a
 * separate step that works at half size on a finished mask and takes its inputs as arguments, not
 * from the members.
 */
#include "Common/KXCoreEdit/Stack/KXCoreStackQuickMask.h"

#include "Common/KXCoreImage/Engine/KXCoreContext.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Engine/KXCorePixelCreator.h"
#include "Common/KXCoreImage/Engine/KXCorePixelJob.h"
#include "Common/KXCoreImage/Engine/KXCorePixelPair.h"
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterGaussianBlur.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterBilinearScaleTransform.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterCrop.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterBrushMask.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterClippingMask.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterRefineMask.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterSpotColor.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Effects/KXEffectsBlendMode.h"
#include "Platform/Effects/KXEffectsShift.h"
#include "Platform/Effects/KXEffectsTrimap.h"
#include "Platform/Rawlix/KXRawExMask.h"

#include <vector>

KXCoreStackQuickMask::KXCoreStackQuickMask() = default;
KXCoreStackQuickMask::~KXCoreStackQuickMask() = default;

void KXCoreStackQuickMask::setKeepPixels(__KXImage* pixels)
{
    // The member takes its own reference, so the caller may release the image after the call. Null
    // is accepted here, but createMaskPixels then fails with kKXErrNoObject.
    mKeepPixels = KXRetainC(pixels);
}

void KXCoreStackQuickMask::setDropPixels(__KXImage* pixels)
{
    mDropPixels = KXRetainC(pixels);
}

void KXCoreStackQuickMask::setImagePixels(__KXImage* pixels)
{
    mImagePixels = KXRetainC(pixels);
}

float KXCoreStackQuickMask::calcScale(_KXRectF rect, float scale)
{
    if (scale * rect.width <= kMaxWorkingWidth)
        return scale;
    // The test looks at the width alone, but the fit bounds both sides. A 6000 x 4000 rect at
    // scale 0.5 would be 3000 wide, so it is fitted to 2000 x 1333 and the scale becomes about
    // 0.33; at scale 0.25 it is 1500 wide and the scale stays.
    const _KXRectF fitted = KXRectFFitInRectProportional(rect, {0, 0, kMaxWorkingWidth, kMaxWorkingWidth});
    return KXRectFCalcScaleFactor(rect, fitted);
}

int KXCoreStackQuickMask::createBrushImage(KXCoreFilterBrushMask* mask, float scale, _KXRectF rect, KXCoreImage*& out)
{
    out = nullptr;
    KX_REQUIRE(mask, kKXErrNoObject);
    // The scale and the base mask are set on a copy, so the caller's filter keeps its own
    // settings.
    KXSharedPtrCpp<KXCoreFilter> copy = mask->makeCopy();
    auto* brush = static_cast<KXCoreFilterBrushMask*>(copy.get());
    brush->setScaleFactor(scale);
    // A single-channel image of value 0 that covers the rect, for the strokes to be painted on.
    auto empty = KXMakeShared<KXCoreFilterSpotColor>();
    empty->setSingleChannelColor(0);
    empty->setExtent(rect);
    const KXSharedPtrCpp<KXCoreImage> base = empty->outputImage();
    brush->setMaskImage(base);
    const KXSharedPtrCpp<KXCoreImage> strokes = brush->outputImage();
    // The crop pins the result to the rect wherever the strokes run, so that the keep and drop
    // images made from one rect line up pixel for pixel.
    auto crop = KXMakeShared<KXCoreFilterCrop>();
    crop->setCropRect(rect);
    crop->setInputImage(strokes);
    out = crop->outputImage().detach();
    return kKXNoError;
}

int KXCoreStackQuickMask::renderImage(KXCoreImage* image, bool gpu, int threads, __KXImage*& out)
{
    out = nullptr;
    KXSharedPtrC<__KXImage> pixels;
    // Both ways block until the pixels exist: the GPU way goes through the shared pixel creator,
    // the CPU way renders the image's whole extent through the context.
    const int status
        = gpu ? KXCorePixelCreator::sharedInstance()->createRenderedImageSync(image, true, threads, nullptr, pixels)
              : KXCoreContext::createKXImageFromRect(image, image->extent(), kKXCoreFilterPathCPU, threads, nullptr,
                                                     pixels);
    if (status != kKXNoError)
        return KX_LOGGED(status);
    out = pixels.detach();
    return kKXNoError;
}

int KXCoreStackQuickMask::createBrushPixels(KXCoreFilterBrushMask* keep, KXCoreFilterBrushMask* drop, float scale,
                                            _KXRectF rect, bool gpu, int threads, __KXImage*& keepOut,
                                            __KXImage*& dropOut)
{
    keepOut = dropOut = nullptr;
    KXSharedPtrCpp<KXCoreImage> keepImage;
    KXSharedPtrCpp<KXCoreImage> dropImage;
    KX_TRY(createBrushImage(keep, scale, rect, keepImage.outRef()));
    KX_TRY(createBrushImage(drop, scale, rect, dropImage.outRef()));
    // Both renders are held in locals and handed over together at the end. If the second one
    // fails, the first is released here and both outputs stay null.
    KXSharedPtrC<__KXImage> keepPixels;
    KXSharedPtrC<__KXImage> dropPixels;
    KX_TRY(renderImage(keepImage, gpu, threads, keepPixels.outRef()));
    KX_TRY(renderImage(dropImage, gpu, threads, dropPixels.outRef()));
    keepOut = keepPixels.detach();
    dropOut = dropPixels.detach();
    return kKXNoError;
}

int KXCoreStackQuickMask::createMaskSourcePixels(__KXImage* keep, __KXImage* drop, __KXImage*& out)
{
    out = nullptr;
    KX_REQUIRE(keep && drop, kKXErrNoObject);
    // The keep image sets the area; the drop image is read at the same coordinates, so the two are
    // expected to cover the same rect.
    const _KXRect bounds = KXImageGetBounds(keep);
    KXImagePtr trimap = KXImageMake(bounds, 8, 1);
    KX_REQUIRE(trimap, kKXErrMemory);
    // Plane 0 of each row, as 16-bit values.
    const KXImageLayout layout = KXImageLayout::interleaved(16, kKXImageDataTypeUnsigned, 1, bounds.width);
    std::vector<uint16_t> keepRow(size_t(bounds.width));
    std::vector<uint16_t> dropRow(size_t(bounds.width));
    for (int y = bounds.y; y < bounds.y + bounds.height; ++y) {
        KX_TRY(KXImageReadWithConversion(keep, {bounds.x, y, bounds.width, 1}, layout, 1, keepRow.data()));
        KX_TRY(KXImageReadWithConversion(drop, {bounds.x, y, bounds.width, 1}, layout, 1, dropRow.data()));
        uint8_t* to = trimap->row<uint8_t>(y);
        // Any sample above zero counts as a stroke, so even the faint edge of a brush marks its
        // pixel fully. Keep is tested first and wins where strokes overlap: keep 300 with drop
        // 65535 gives kKeep, keep 0 with drop 1 gives kDrop, and zero in both gives kUnknown.
        for (int x = 0; x < bounds.width; ++x)
            to[x] = keepRow[size_t(x)] != 0 ? KXRawExMask<unsigned short>::kKeep
                  : dropRow[size_t(x)] != 0 ? KXRawExMask<unsigned short>::kDrop
                                            : KXRawExMask<unsigned short>::kUnknown;
    }
    out = trimap.detach();
    return kKXNoError;
}

int KXCoreStackQuickMask::createImagePixels(__KXImage* image, __KXImage*& out)
{
    out = nullptr;
    KX_REQUIRE(image, kKXErrNoObject);
    KXImageCreateParams params;
    KX_TRY(KXImageGetCreateParams(image, &params));
    // An image that already fits is passed on with one more reference instead of being copied. The
    // result can therefore be the caller's own image and must not be written to.
    if (!params.transparency && params.dataSourceType == KXImageDataSourceType(1)) {
        out = KXImageRetain(image);
        return kKXNoError;
    }
    params.transparency = 0;
    params.dataSourceType = KXImageDataSourceType(1);
    // With four planes, planes 0 to 2 are read below and the last one is left out. Other plane
    // counts stay as they are.
    if (params.planes == 4)
        params.planes = 3;
    KXImagePtr prepared;
    KX_TRY(KXImageCreateWithParams3(params, prepared.out()));
    KX_TRY(KXImageRead2(image, params.bounds, 0, params.planes - 1, KXImageLockBuffer(prepared)));
    out = prepared.detach();
    return kKXNoError;
}

int KXCoreStackQuickMask::createMaskPixels(KXCorePixelPair*& out)
{
    out = nullptr;
    KXSharedPtrC<__KXImage> trimap;
    KX_TRY(createMaskSourcePixels(mKeepPixels, mDropPixels, trimap.outRef()));
    KXSharedPtrC<__KXImage> photo;
    KX_TRY(createImagePixels(mImagePixels, photo.outRef()));
    // The builder gets bare buffers and a single width and height, so a trimap of another size
    // than the photo would be read out of step or past its end.
    KX_REQUIRE(KXRectEqual(KXImageGetBounds(trimap), KXImageGetBounds(photo)), kKXErrBadData);
    // The mask builder reads 16-bit colours.
    KXSharedPtrC<__KXImage> colors = photo;
    // The variable starts as a second reference to the photo, so a 16-bit photo is used without a
    // copy.
    if (KXImageGetDepth(photo) != 16)
        KX_TRY(KXImageConvertToDepth(photo, 16, colors.out()));
    const _KXRect bounds = KXImageGetBounds(photo);
    KXImagePtr result = KXImageMake(bounds, 8, 1);
    KX_REQUIRE(result, kKXErrMemory);
    KXRawExMask<unsigned short> builder;
    // The builder is handed pointers into these buffers, so the trimap, the colours and the result
    // have to stay alive until buildMask has returned.
    builder.setMask(static_cast<const uint8_t*>(KXImageLockBuffer(trimap)),
                    static_cast<uint8_t*>(KXImageLockBuffer(result)));
    builder.setImage(static_cast<const unsigned short*>(KXImageLockBuffer(colors)));
    builder.setSize(bounds.width, bounds.height);
    KX_REQUIRE(builder.preProcess(), kKXErrBadData);
    KX_REQUIRE(builder.buildMask(), kKXErrMemory);
    KXSharedPtrC<__KXImage> scaled;
    // The mask is brought back from the working size here: a mask 2000 wide with an apply scale of
    // 3 becomes 6000 wide. Resizing happens at 8 bits, and the depth is raised afterwards.
    KX_TRY(KXImageCreateScaledImage2(result.get(), mApplyScale, 1, KXBlitMode(1), scaled.out()));
    KXSharedPtrC<__KXImage> deep;
    KX_TRY(KXImageConvertToDepth(scaled, 16, deep.out()));
    out = KXMakeShared<KXCorePixelPair>(deep.get(), nullptr).detach();
    return kKXNoError;
}

KXSharedPtrCpp<KXCoreImage> KXCoreStackQuickMask::createImageFromPixels(__KXImage* image, float scale)
{
    const KXSharedPtrCpp<KXCoreImage> wrapped = KXCoreImage::imageFromKXImage(image);
    auto scaled = KXMakeShared<KXCoreFilterBilinearScaleTransform>();
    scaled->setScale(scale);
    scaled->setInputImage(wrapped);
    return scaled->outputImage();
}

int KXCoreStackQuickMask::createStrokeFromBlurredImage(__KXImage* image, __KXImage*& out)
{
    out = nullptr;
    KX_REQUIRE(image, kKXErrNoObject);
    KXImagePtr stroke;
    // The stroke image takes the format and bounds of the blurred one, so the band stays in place
    // over the half-size mask.
    KX_TRY(KXImageCreateLike(image, KXImageGetBounds(image), stroke.out()));
    const _KXRect bounds = KXImageGetBounds(image);
    KX_TRY(KXEffectsBinaryMask(image, stroke.get(), &bounds));
    out = stroke.detach();
    return kKXNoError;
}

int KXCoreStackQuickMask::createRefinedMask(KXCorePixelPair* mask, __KXImage* image, bool gpu, int threads,
                                            __KXProgress* progress, KXCorePixelPair*& out)
{
    out = nullptr;
    KX_REQUIRE(mask && mask->cpuPixels() && image, kKXErrNoObject);
    const KXSharedPtrCpp<KXCoreImage> halfMask = createImageFromPixels(mask->cpuPixels(), 0.5f);
    const KXSharedPtrCpp<KXCoreImage> halfPhoto = createImageFromPixels(image, 0.5f);
    auto blur = KXMakeShared<KXCoreFilterGaussianBlur>();
    // The blur widens the mask's edge into a ramp, which the next step turns into the band to
    // refine. A radius of 5 at half size reaches about 10 pixels of the full mask.
    blur->setRadius(5);
    blur->setBlendMode(kKXBlendModeNormal);
    blur->setInputImage(halfMask);
    const KXSharedPtrCpp<KXCoreImage> blurred = blur->outputImage();
    // A blur spreads past the edges of its input; cropping to the half mask's extent keeps the
    // band and the mask the same size.
    auto crop = KXMakeShared<KXCoreFilterCrop>();
    crop->setCropRect(halfMask->extent());
    crop->setInputImage(blurred);
    const KXSharedPtrCpp<KXCoreImage> cropped = crop->outputImage();

    // The band where the mask is neither fully on nor fully off.
    KXSharedPtrC<__KXImage> strokePixels;
    if (gpu) {
        KXCorePixelJob::setGPURender(true);
        auto job = KXMakeShared<KXCorePixelJob>(cropped, KXCorePixelJob::kRenderModeGPU);
        job->setProgress(progress);
        // The pixels keep their place in image coordinates. Moving them to zero would shift the
        // band against the mask and photo if their extent starts elsewhere.
        job->setPixelOriginToZero(false);
        KX_TRY(KXCorePixelCreator::sharedInstance()->renderJobSync(job));
        KX_TRY(createStrokeFromBlurredImage(job->pixels(), strokePixels.outRef()));
    } else {
        // Here the band is found by a filter inside the rendered chain, while the GPU branch
        // renders the blur first and finds the band on the finished pixels.
        auto binary = KXMakeShared<KXCoreFilterBinaryMask>();
        binary->setInputImage(cropped);
        const KXSharedPtrCpp<KXCoreImage> band = binary->outputImage();
        KX_TRY(KXCoreContext::createKXImageFromRect(band, band->extent(), kKXCoreFilterPathCPU, threads, progress,
                                                    strokePixels));
    }
    // The rect that encloses the band is passed to the refine filter along with the band itself.
    _KXRect strokeBounds {};
    KX_TRY(KXEffectsFindMaskBounds(strokePixels, &strokeBounds));
    const KXSharedPtrCpp<KXCoreImage> strokeImage = KXCoreImage::imageFromKXImage(strokePixels);

    auto trimap = KXMakeShared<KXCoreFilterTrimap>();
    trimap->setStrokeImage(strokeImage);
    trimap->setMaskImage(halfMask);
    const KXSharedPtrCpp<KXCoreImage> trimapImage = trimap->outputImage();
    auto refine = KXMakeShared<KXCoreFilterRefineMask>();
    refine->setMaskImage(halfMask);
    refine->setStrokeImage(strokeImage);
    refine->setStrokeRect(strokeBounds);
    refine->setImage(halfPhoto);
    refine->setFlags(0);
    refine->setTrimapImage(trimapImage);
    const KXSharedPtrCpp<KXCoreImage> refined = refine->outputImage();
    auto doubled = KXMakeShared<KXCoreFilterBilinearScaleTransform>();
    // Undoes the scale of 0.5 applied to both inputs: a mask 3000 wide is refined at 1500 and
    // returned at 3000.
    doubled->setScale(2);
    doubled->setInputImage(refined);
    const KXSharedPtrCpp<KXCoreImage> full = doubled->outputImage();
    KXSharedPtrC<__KXImage> pixels;
    // This last render takes the CPU path even when the GPU was asked for, and the pair that comes
    // out holds no texture.
    KX_TRY(KXCoreContext::createKXImageFromRect(full, full->extent(), kKXCoreFilterPathCPU, threads, progress, pixels));
    out = KXMakeShared<KXCorePixelPair>(pixels.get(), nullptr).detach();
    return kKXNoError;
}
