/*
 * Refines a painted mask edge against the photo, live or from stored pixels. createBrushImage
 * directs each request: existing mips go to createPixelImage, caching requests to cachePixels and
 * other final renders to createRealBrushImage. The caching path and the second brush's live path
 * meet in refine, which works at half resolution. The mips and mPixelsMag are the state shared
 * between requests; cachePixels must set them before createPixelImage can lay the result over the
 * mask below. The filter type decides at compile time where the two brushes differ.
 */
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleRefineBase.h"

#include "Common/KXCoreEdit/Masks/KXCoreStackMaskToolStrokes.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackCachedItem.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackMips.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Engine/KXCorePixelCreator.h"
#include "Common/KXCoreImage/Engine/KXCorePixelJob.h"
#include "Common/KXCoreImage/Filters/Base/IKXCoreStackCtrlr.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterBilinearScaleTransform.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterRadialGradientStroke.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterRefineMask.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterDecal.h"
#include "Common/KXCoreImage/GPU/KXCoreRotateParams.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Effects/KXEffectsTrimap.h"
#include "Platform/Foundation/CFDictionary.h"

#include <QCoreApplication>

#include <type_traits>

namespace {

// The live path and createOriginalImage both ask for this name, so live and layer stack
// refinements follow the same picture.
const QString kPhotoName = QStringLiteral("original_image_with_heal");

// The output must be taken before the inputs are cleared. Clearing lets refine use one scaler for
// several images without it holding on to the last one.
KXSharedPtrCpp<KXCoreImage> scaled(KXCoreFilterBilinearScaleTransform& scaler, KXCoreImage* image)
{
    scaler.setInputImage(image);
    KXSharedPtrCpp<KXCoreImage> out = scaler.outputImage();
    scaler.clearInputImages();
    return out;
}

// Build and store requests both need rendered pixels. They part only at the end of cachePixels,
// where a store request also saves the result.
bool cachingRequest(const KXCoreStackCreateImageParams& params)
{
    return params.cachePixels() == kKXCoreStackCachePixelsBuild || params.cachePixels() == kKXCoreStackCachePixelsStore;
}

/// The second refine brush draws a single-layer request as its stroke and refines live at half size, over the
/// photo's rectangle at the stack's own scale, as its cached pixels are made; the first refines live at full size.
template <class Filter>
constexpr bool kRefinesAtHalfSize = std::is_same_v<Filter, KXCoreFilterRefineMaskV2>;

} // namespace

// The name is translated in the subclass's context, because the template has none of its own. A
// constructor can't return an error, so a filter that can't be inserted is only logged.
template <class Filter>
KXCoreStackMaskBundleRefineBase<Filter>::KXCoreStackMaskBundleRefineBase(const char* classID, CFStringRef filterClass,
                                                                         const char* nameContext, QString mipsName)
    : mMipsName(std::move(mipsName))
{
    setClassID(classID);
    setDefaultName(QCoreApplication::translate(nameContext, "Refine Mask"));
    (void)KX_LOGGED(insertFilterWithClassNameAtIndex(filterClass, nullptr, -1));
}

template <class Filter>
Filter* KXCoreStackMaskBundleRefineBase<Filter>::refineMaskFilter() const
{
    // Expects at index 0 the filter that the constructor inserts; putting another filter before it
    // would break this lookup.
    return KXCoreStackMaskItemFilter<Filter>(*this, 0);
}

template <class Filter>
int KXCoreStackMaskBundleRefineBase<Filter>::createBrushImage(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                                                              KXSharedPtrCpp<KXCoreImage>& out)
{
    out.reset();
    if constexpr (kRefinesAtHalfSize<Filter>) {
        // Tested ahead of the mips, so a single-layer request gets the plain stroke even when
        // refined pixels exist.
        if (params.singleLayerMask()) {
            KXCoreFilterRadialGradientStroke* stroke = strokeFilter();
            KX_REQUIRE(stroke, kKXErrNoObject);
            stroke->setScaleFactor(params.completeScaleFactor());
            out = stroke->outputImage();
            return kKXNoError;
        }
    }
    // Existing pixels win over the request type: a preview shows them too, and a caching request
    // doesn't refine again.
    if (stackMips())
        return createPixelImage(params, input, out);
    if (cachingRequest(params))
        return cachePixels(params, input, out);
    // Without pixels a preview passes the mask below through unrefined, which spares it the cost
    // of the live refinement. The retain gives `out` its own reference to the borrowed input.
    if (params.preview()) {
        out = KXRetain(input);
        return kKXNoError;
    }
    return createRealBrushImage(params, input, out);
}

// Needs stackMips() to be set. createBrushImage tests for it, and cachePixels gets here after
// setting the mips or after a successful loadCachedItem.
template <class Filter>
int KXCoreStackMaskBundleRefineBase<Filter>::createPixelImage(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                                                              KXSharedPtrCpp<KXCoreImage>& out)
{
    IKXCoreStackCtrlr* ctrlr = stackCtrlr();
    float mag = params.completeScaleFactor();
    // Pixels made at the stack's relative scale need a magnification measured against that scale.
    // With a relative scale of 0.5, a request at 0.25 gives 0.25 / 0.5 = 0.5, half the size of the
    // stored pixels. While mPixelsMag is 1 the request's scale is used as it stands.
    if (mPixelsMag != 1.0f)
        mag /= ctrlr->relative100Scale();
    KXSharedPtrCpp<KXCoreImage> refined;
    bool changed = false;
    KX_TRY(stackMips()->imageForMagCopy(params.renderID(), mag, refined, changed));
    auto decal = KXMakeShared<KXCoreFilterDecal>();
    decal->setAboveImage(refined);
    decal->setBelowImage(input);
    out = decal->outputImage();
    return kKXNoError;
}

template <class Filter>
int KXCoreStackMaskBundleRefineBase<Filter>::refine(Filter& filter, float scale, KXCoreImage* mask, KXCoreImage* stroke,
                                                    KXCoreImage* trimap, KXCoreImage* photo, _KXRectF strokeRect,
                                                    KXSharedPtrCpp<KXCoreImage>& out) const
{
    auto scaler = KXMakeShared<KXCoreFilterBilinearScaleTransform>();
    scaler->setScale(0.5f);
    const KXSharedPtrCpp<KXCoreImage> halfMask = scaled(*scaler, mask);
    const KXSharedPtrCpp<KXCoreImage> halfStroke = scaled(*scaler, stroke);
    const KXSharedPtrCpp<KXCoreImage> halfPhoto = scaled(*scaler, photo);
    // A trimap marks regions rather than shades, so blending neighbours would produce values that
    // belong to no region. The mask, stroke and photo are scaled before this switch and keep the
    // scaler's initial sampling.
    scaler->setSamplerMagFilter(KXGPUSamplerDesc::Filter::Nearest);
    scaler->setSamplerMinFilter(KXGPUSamplerDesc::Filter::Nearest);
    const KXSharedPtrCpp<KXCoreImage> halfTrimap = scaled(*scaler, trimap);
    // The first refine brush's cached refinement keeps the filter's own scale.
    if constexpr (kRefinesAtHalfSize<Filter>)
        filter.setScaleFactor(scale);
    filter.setImage(halfPhoto);
    filter.setMaskImage(halfMask);
    filter.setStrokeImage(halfStroke);
    filter.setTrimapImage(halfTrimap);
    // The rectangle has to follow the halved images: one that starts at 100 and is 40 wide becomes
    // 50 and 20.
    filter.setStrokeRect(KXRectFScale(strokeRect, 0.5f));
    // Setters change only the bundle's fields, so the settings are handed over for each
    // refinement. The new filter that cachePixels makes gets them here as well.
    applySettings(filter);
    const KXSharedPtrCpp<KXCoreImage> halfRefined = filter.outputImage();
    // On the live path this is the bundle's own filter, which outlives the render; clearing it
    // releases the images of this request.
    filter.clearInputImages();
    // Undoes the halving, so a width of 1000 goes to 500 and back to 1000. Sampling must return to
    // linear first, since nearest is still set from the trimap and would leave the enlarged edge
    // in blocks.
    scaler->setScale(2.0f);
    scaler->setSamplerMagFilter(KXGPUSamplerDesc::Filter::Linear);
    scaler->setSamplerMinFilter(KXGPUSamplerDesc::Filter::Linear);
    out = scaled(*scaler, halfRefined);
    return kKXNoError;
}

template <class Filter>
int KXCoreStackMaskBundleRefineBase<Filter>::createRealBrushImage(KXCoreStackCreateImageParams& params,
                                                                  KXCoreImage* input, KXSharedPtrCpp<KXCoreImage>& out)
{
    IKXCoreStackCtrlr* ctrlr = stackCtrlr();
    KXCoreFilterRadialGradientStroke* strokeFilter = this->strokeFilter();
    Filter* filter = refineMaskFilter();
    if (KXCoreStackCachedItem* item = cachedItem()) {
        KXCoreStackCachedItemReadParams read;
        read.photoID = params.photoID();
        read.threadCount = cacheThreadCount();
        KXCoreImage* cached = nullptr;
        // A cached item that fails or gives no image doesn't fail the render; the code goes on to
        // refine live.
        if (item->createImage(read, params.completeScaleFactor(), input, cached) == kKXNoError && cached) {
            out = KXAdopt(cached);
            return kKXNoError;
        }
    }
    const float scale = params.completeScaleFactor();
    const _KXRectF work
        = KXRectFScale(ctrlr->origImageRectAt100(), kRefinesAtHalfSize<Filter> ? ctrlr->relative100Scale() : scale);
    strokeFilter->setScaleFactor(scale);
    const KXSharedPtrCpp<KXCoreImage> stroke = strokeFilter->outputImage();
    // Only the part of the stroke on the photo is refined; a stroke beside it refines nothing.
    const _KXRectF strokeRect = KXRectFIntersect(stroke->extent(), work);
    if (KXRectFEmpty(strokeRect)) {
        out = KXRetain(input);
        return kKXNoError;
    }
    auto trimap = KXMakeShared<KXCoreFilterTrimap>();
    if constexpr (kRefinesAtHalfSize<Filter>)
        trimap->setScaleFactor(scale);
    trimap->setStrokeImage(stroke);
    trimap->setMaskImage(input);
    const KXSharedPtrCpp<KXCoreImage> trimapImage = trimap->outputImage();
    KXCoreImage* photo = nullptr;
    // The controller hands over a reference, so the photo is adopted right after the call
    // succeeds.
    KX_TRY(ctrlr->createNamedImage(kPhotoName, params, photo));
    const KXSharedPtrCpp<KXCoreImage> photoHeld = KXAdopt(photo);
    if constexpr (kRefinesAtHalfSize<Filter>) {
        KX_TRY(refine(*filter, scale, input, stroke, trimapImage, photoHeld, strokeRect, out));
        return kKXNoError;
    }
    // The first refine brush refines live on the images at the render's own size, at the filter's own scale.
    filter->setImage(photoHeld);
    filter->setMaskImage(input);
    filter->setStrokeImage(stroke);
    filter->setTrimapImage(trimapImage);
    applySettings(*filter);
    out = filter->outputImage();
    filter->clearInputImages();
    return kKXNoError;
}

template <class Filter>
int KXCoreStackMaskBundleRefineBase<Filter>::cachePixels(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                                                         KXSharedPtrCpp<KXCoreImage>& out)
{
    IKXCoreStackCtrlr* ctrlr = stackCtrlr();
    auto mips = KXMakeShared<KXCoreStackMips>(mMipsName, ctrlr->useBasePixelTextures());
    // The pixels are found under the stack model's ID and stored under the request's photo ID: the two are one when
    // the group caches its images.
    if (!stackMips() && !loadCachedItem(ctrlr->modelID())) {
        const float relative = ctrlr->relative100Scale();
        _KXRect work = KXRectFToKXRectISQ(KXRectFScale(ctrlr->origImageRectAt100(), relative));
        // Records the scale of the pixels about to be made, which createPixelImage needs to
        // convert later requests.
        mPixelsMag = relative;
        KXImagePtr stroke;
        KX_TRY(createStrokePixels(relative, ctrlr->preferGPU(), stroke));
        // With a photo from 0 to 1000 and a stroke from 900 to 1200, the work area is 900 to 1000.
        // The first brush uses this only to test for an overlap and then goes back to 900 to 1200.
        work = KXRectIntersect(work, KXImageGetBounds(stroke));
        // No mips are set on this way out, so a later caching request checks the stroke again.
        if (KXRectEmpty(work)) {
            out = KXRetain(input);
            return kKXNoError;
        }
        // The first refine brush trimaps, refines and keeps the whole stroke; the second only its part on the photo.
        if constexpr (!kRefinesAtHalfSize<Filter>)
            work = KXImageGetBounds(stroke);
        KXImagePtr mask;
        KX_TRY(createMaskPixels(input, ctrlr->preferGPU(), mask));
        __KXImage* trimapPixels = nullptr;
        KX_TRY(createTrimapPixels(mask, stroke, trimapPixels));
        const KXImagePtr trimap = KXAdoptC(trimapPixels);
        KXImagePtr photo;
        KX_TRY(createOriginalImagePixels(params, photo));
        // The caching path uses a filter of its own and leaves the bundle's filter, which the live
        // path uses, untouched.
        auto filter = KXMakeShared<Filter>();
        KXSharedPtrCpp<KXCoreImage> enlarged;
        const KXSharedPtrCpp<KXCoreImage> maskImage = KXCoreImage::imageFromKXImage(mask);
        const KXSharedPtrCpp<KXCoreImage> strokeImage = KXCoreImage::imageFromKXImage(stroke);
        const KXSharedPtrCpp<KXCoreImage> trimapImage = KXCoreImage::imageFromKXImage(trimap);
        const KXSharedPtrCpp<KXCoreImage> photoImage = KXCoreImage::imageFromKXImage(photo);
        KX_TRY(refine(*filter, relative, maskImage, strokeImage, trimapImage, photoImage, KXRectToKXRectF(work),
                      enlarged));
        auto job = KXMakeShared<KXCorePixelJob>(enlarged, KXCorePixelJob::kRenderModeCPU);
        job->setThreads(0);
        job->setProgress(params.progress());
        job->setConvertToMask(true);
        // The pixels keep their place in the photo's coordinates. The cut below is given in those
        // coordinates and would take the wrong area if the origin moved to zero.
        job->setPixelOriginToZero(false);
        KX_TRY(KXCorePixelCreator::sharedInstance()->renderJobSync(job));
        KXImagePtr cut;
        KX_TRY(KXImageCreateSubImageFromImage(job->pixels(), work, cut.out()));
        KX_TRY(mips->load(cut.get()));
        // Set only after the mips have loaded, so a failure up to here leaves the bundle without
        // half-made pixels. A failed save further down leaves them in place for later requests.
        setStackMips(mips);
        if (params.cachePixels() == kKXCoreStackCachePixelsStore) {
            // The second refine brush keeps its refinement when the store fails; the first answers the failure.
            const int saved = saveCachedItem(params.photoID(), cut.get(), params.completeScaleFactor());
            if constexpr (kRefinesAtHalfSize<Filter>)
                (void)KX_LOGGED(saved);
            else
                KX_TRY(saved);
        }
    }
    return createPixelImage(params, input, out);
}

// Renders the stroke over its whole extent, not clipped to the photo, because cachePixels reads
// the stroke's position from the bounds of these pixels.
template <class Filter>
int KXCoreStackMaskBundleRefineBase<Filter>::createStrokePixels(float scale, bool useGPU, KXImagePtr& out)
{
    out.reset();
    KXCoreFilterRadialGradientStroke* stroke = strokeFilter();
    stroke->setScaleFactor(scale);
    const KXSharedPtrCpp<KXCoreImage> image = stroke->outputImage();
    return renderPixels(image, image->extent(), useGPU, nullptr, out);
}

template <class Filter>
int KXCoreStackMaskBundleRefineBase<Filter>::createTrimapPixels(__KXImage* mask, __KXImage* stroke, __KXImage*& trimap)
{
    trimap = nullptr;
    KXImagePtr copy;
    // The trimap is built in a copy, since refine still needs the mask itself as an input. On
    // failure the copy is released and `trimap` stays null; on success detach passes ownership to
    // the caller.
    KX_TRY(KXImageCreateCopy(mask, copy.out()));
    KX_TRY(KXEffectsSetTrimap(mask, copy, stroke, KXImageGetBounds(stroke), 0));
    trimap = copy.detach();
    return kKXNoError;
}

template <class Filter>
int KXCoreStackMaskBundleRefineBase<Filter>::createOriginalImagePixels(KXCoreStackCreateImageParams& params,
                                                                       KXImagePtr& pixels)
{
    pixels.reset();
    IKXCoreStackCtrlr* ctrlr = stackCtrlr();
    // A layer stack has its photo rendered from the named image. Any other stack hands over a copy
    // of its pixels, which is adopted without a render.
    if (ctrlr->isLayerStack()) {
        KXCoreImage* photo = nullptr;
        KX_TRY(createOriginalImage(params, photo));
        const KXSharedPtrCpp<KXCoreImage> held = KXAdopt(photo);
        return renderPixels(held, held->extent(), ctrlr->preferGPU(), nullptr, pixels, false);
    }
    __KXImage* copy = nullptr;
    KX_TRY(ctrlr->imagePixelsAt100Copy(copy));
    pixels = KXAdoptC(copy);
    return kKXNoError;
}

template <class Filter>
int KXCoreStackMaskBundleRefineBase<Filter>::createOriginalImage(KXCoreStackCreateImageParams& params,
                                                                 KXCoreImage*& image)
{
    image = nullptr;
    IKXCoreStackCtrlr* ctrlr = stackCtrlr();
    return ctrlr->createNamedImage(kPhotoName, params, image);
}

// Renders nothing itself: it resets the pixels and the cached item and leaves new refinement to
// later requests.
template <class Filter>
int KXCoreStackMaskBundleRefineBase<Filter>::rebuildAIQuickMask()
{
    setPixels(nullptr);
    if (KXCoreStackCachedItem* item = cachedItem())
        item->makeUniqueNoCopy();
    return kKXNoError;
}

template <class Filter>
int KXCoreStackMaskBundleRefineBase<Filter>::rotate(const KXCoreRotateParams& params)
{
    IKXCoreStackCtrlr* ctrlr = stackCtrlr();
    // Taken before the base class turns, so the cached item below is read under the ID it had
    // before the rotation.
    const QString modelID = ctrlr->modelID();
    KX_TRY(KXCoreStackMaskBundle::rotate(params));
    if (KXCoreFilterRadialGradientStroke* stroke = strokeFilter())
        KX_TRY(stroke->applyTransform(params.matrix));
    // The stroke, the mips and the cached item describe the same refinement, so all of them have
    // to turn. Mips left behind would be laid over the wrong part of the mask.
    if (stackMips() && stackMips()->isValid())
        KX_TRY(stackMips()->rotate(params, ctrlr->preferGPU(), ctrlr->maxCPUs(), false));
    if (cachedItem() && params.rotateCachedItems) {
        KXCoreStackCachedItemReadParams read;
        read.photoID = modelID;
        read.threadCount = cacheThreadCount();
        // The first refine brush only logs a cached item that doesn't turn; the second fails with it.
        if constexpr (kRefinesAtHalfSize<Filter>)
            KX_TRY(cachedItem()->rotate(read, params, nullptr));
        else
            (void)KX_LOGGED(cachedItem()->rotate(read, params, nullptr));
    }
    return kKXNoError;
}

template <class Filter>
int KXCoreStackMaskBundleRefineBase<Filter>::containerRectChanged(_KXRectF& oldRect, _KXRectF& newRect)
{
    // The rectangles are passed by reference, so the stroke receives them as the base class leaves
    // them. Keep this order.
    KX_TRY(KXCoreStackMaskBundle::containerRectChanged(oldRect, newRect));
    if (KXCoreFilterRadialGradientStroke* stroke = strokeFilter())
        KX_TRY(stroke->containerRectChanged(oldRect, newRect));
    return kKXNoError;
}

// The template's bodies are in this source file, so the subclasses link only against the
// instantiations named here. Another filter type needs its own line, and takes the first brush's
// branches unless kRefinesAtHalfSize is extended.
template class KXCoreStackMaskBundleRefineBase<KXCoreFilterRefineMask>;
template class KXCoreStackMaskBundleRefineBase<KXCoreFilterRefineMaskV2>;
