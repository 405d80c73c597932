/*
 * Renders the stack and its mask thumbnails by chaining image steps, and keeps the caches and
 * point mappings that go with them. createImage runs from a base image through the stack model,
 * the crop and the color profile; createBundleMaskImage has a longer chain that ends on a
 * checkerboard. Each step hands its result out through a reference parameter, and the shared
 * pointers in between release the intermediate images, also on an early return. The mapping
 * methods delegate to one of two map points, and resetMapPoint resets both.
 */
#include "Common/KXCoreEdit/Controllers/KXCoreStackCtrlr.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/Controllers/IKXCoreStackDocCtrlr.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackColorProfile.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskGroup.h"
#include "Common/KXCoreEdit/Stack/IKXCoreStackLayer.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackCache.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackMapPoint.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackModel.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Engine/KXCoreImageUtils.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterCrop.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterBlend.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterSetAlphaTo1.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterSpotColor.h"
#include "Platform/Core/KXErrors.h"

namespace {

constexpr const char* kBundleMaskRenderID = "KXCoreStackCtrlr::createBundleMaskImage";

} // namespace

// On success the caller receives a reference it must release; on failure image stays null.
int KXCoreStackCtrlr::createImage(KXCoreStackCreateImageParams& params, KXCoreImage*& image)
{
    image = nullptr;
    // The base image is fetched for the same complete scale factor that createCroppedImage later
    // applies to the crop rectangle, so pixels and crop agree in size.
    const float scale = params.completeScaleFactor();
    KXCoreImage* base = nullptr;
    KX_TRY(baseImageForMag(params.renderID(), scale, base));
    KX_REQUIRE(base, kKXErrNotFound);

    KXSharedPtrCpp<KXCoreImage> stack;
    KX_TRY(mStackModel->createImage(params, base, stack.outRef()));
    KXSharedPtrCpp<KXCoreImage> cropped;
    // The crop works on the finished stack image, and the color profile comes last, so only the
    // cropped result is converted.
    KX_TRY(createCroppedImage(params, stack, {}, cropped.outRef()));
    KXSharedPtrCpp<KXCoreImage> managed;
    KX_TRY(createColorProfileForImage(params, cropped, managed.outRef()));
    image = managed.detach();
    return kKXNoError;
}

// The profile object is made on first use and then kept for later renders.
int KXCoreStackCtrlr::createColorProfileForImage(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                                                 KXCoreImage*& image)
{
    image = nullptr;
    if (!mStackColorProfile)
        mStackColorProfile = KXMakeShared<KXCoreStackColorProfile>();
    KX_TRY(mStackColorProfile->createColorProfileForImage(params, input, image));
    return kKXNoError;
}

int KXCoreStackCtrlr::createCroppedImage(KXCoreStackCreateImageParams& params, KXCoreImage* input, _KXRectF rect,
                                         KXCoreImage*& image)
{
    (void)rect;
    // The rectangle is known at 100 percent and has to be brought to the render's scale. At a
    // factor of 0.25, a filtered image of 4000 by 3000 is cropped to 1000 by 750.
    const _KXRectF cropRect = KXRectFToKXRectFISQ(KXRectFScale(filteredImageRectAt100(), params.completeScaleFactor()));
    const auto crop = KXMakeShared<KXCoreFilterCrop>();
    crop->setInputImage(input);
    crop->setCropRect(cropRect);
    // detach gives up the smart pointer's reference without releasing it, so the image outlives
    // the filter and belongs to the caller.
    image = crop->outputImage().detach();
    return kKXNoError;
}

// Unlike createCroppedImage, takes rect as it is, with a scale factor of 1, so the caller must
// have scaled it to the input already.
int KXCoreStackCtrlr::createImageWithCrop(const _KXRectF& rect, KXCoreImage* input, KXCoreImage*& image)
{
    const auto crop = KXMakeShared<KXCoreFilterCrop>();
    crop->setCropRect(rect);
    crop->setScaleFactor(1.0f);
    crop->setInputImage(input);
    image = crop->outputImage().detach();
    return kKXNoError;
}

// Puts input over a plain fill that covers extent. The fill is single channel: only color.x is
// read, and the other components have no effect.
int KXCoreStackCtrlr::createImageWithColor(const _KXRectF& extent, const _KXVec4F& color, KXCoreImage* input,
                                           KXCoreImage*& image)
{
    const auto fill = KXMakeShared<KXCoreFilterSpotColor>();
    fill->setExtent(extent);
    fill->setSingleChannelColor(color.x);
    const auto blend = KXMakeShared<KXCoreFilterBlend>();
    const KXSharedPtrCpp<KXCoreImage> below = fill->outputImage();
    blend->setInputBelowImage(below);
    blend->setInputAboveImage(input);
    image = blend->outputImage().detach();
    return kKXNoError;
}

int KXCoreStackCtrlr::createImageWithTransform(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                                               KXCoreImage*& image)
{
    (void)params;
    // The result is the input itself, not a copy. The extra reference lets the caller release it
    // like the output of any other step while still holding its own input.
    input->AddRef();
    image = input;
    return kKXNoError;
}

// Passes the input through with an added reference, under the same ownership rule as
// createImageWithTransform.
int KXCoreStackCtrlr::createMapPointImage(KXCoreStackCreateImageParams& params, KXCoreImage* input, KXCoreImage*& image)
{
    (void)params;
    input->AddRef();
    image = input;
    return kKXNoError;
}

// Renders a bundle's mask, or one part of it, as a thumbnail that fits in targetRect. A bundle
// without a mask returns no error but leaves image null, so callers must check the image as well
// as the result.
int KXCoreStackCtrlr::createBundleMaskImage(KXCoreStackBundle* bundle, const _KXRectF& targetRect, int maskIndex,
                                            KXCoreImage*& image)
{
    image = nullptr;
    const QString renderID(kBundleMaskRenderID);
    const _KXRectF canvas = mDocCtrlr ? mDocCtrlr->filteredCanvasRectAt100() : _KXRectF {};
    // The canvas keeps its proportions inside the target. A canvas of 4000 by 3000 fitted into 200
    // by 200 becomes 200 by 150, which makes the scale 0.05 and the extent 200 by 150.
    const _KXRectF fitted = KXRectFFitInRectProportional({0, 0, canvas.width, canvas.height}, targetRect);
    const float scale = KXRectFCalcScaleFactor(canvas, fitted);
    const _KXRectF extent = KXRectFScale(canvas, scale);

    KXCoreStackMaskGroup* maskGroup = bundle->mask();
    // The fill behind the mask is the opposite of a white default mask: its x is 0 there and 1 for
    // the other mask types. createImageWithColor uses just that x.
    const _KXVec4F background = maskGroup && maskGroup->defaultMaskType() == kKXCoreStackDefaultMaskWhite
                                  ? _KXVec4F {0, 0, 0, 1}
                                  : _KXVec4F {1, 1, 1, 1};
    KXCoreStackCreateImageParams params(renderID);
    params.setScaleFactor(scale);
    params.setPreview(true);
    params.setStackDocCtrlr(mDocCtrlr);
    if (!maskGroup)
        return kKXNoError;

    KXSharedPtrCpp<KXCoreImage> mask;
    // An index of -1 asks for the bundle's whole mask; other values pick a single mask by index.
    if (maskIndex == -1)
        KX_TRY(bundle->createMaskImage(params, mask.outRef()));
    else
        KX_TRY(bundle->createSingleMaskImage(params, maskIndex, mask.outRef()));
    KXSharedPtrCpp<KXCoreImage> cropped;
    // The filtered image rectangle is scaled here because createImageWithCrop does no scaling of
    // its own.
    KX_TRY(createImageWithCrop(KXRectFScale(filteredImageRectAt100(), scale), mask, cropped.outRef()));
    KXSharedPtrCpp<KXCoreImage> colored;
    // The fill takes the extent of the cropped mask, so it does not reach past the image area into
    // the rest of the canvas.
    KX_TRY(createImageWithColor(cropped->extent(), background, cropped, colored.outRef()));

    // The transforms of this stack, its layer and its document, in that order: the thumbnail shows the mask where it
    // lies on the document.
    // A stack outside a document has neither: its mask has no place to be shown (a mask thumbnail of such a stack
    // fails rather than crash).
    KX_REQUIRE(mDocCtrlr && mDocLayer, kKXErrBadData);
    KXSharedPtrCpp<KXCoreImage> placed;
    KX_TRY(createImageWithTransform(params, colored, placed.outRef()));
    KXSharedPtrCpp<KXCoreImage> onLayer;
    KX_TRY(mDocLayer->createImageWithTransform(params, placed, onLayer.outRef()));
    KXSharedPtrCpp<KXCoreImage> onDocument;
    KX_TRY(mDocCtrlr->createImageWithTransform(params, onLayer, onDocument.outRef()));

    const auto opaque = KXMakeShared<KXCoreFilterSetAlphaTo1>();
    opaque->setInputImage(onDocument);
    opaque->setSingleChannel(true);
    KXSharedPtrCpp<KXCoreImage> checkered;
    const KXSharedPtrCpp<KXCoreImage> opaqueImage = opaque->outputImage();
    KX_TRY(KXCoreImageUtils::createImageWithCheckerBoard(extent, opaqueImage, checkered));
    KXSharedPtrCpp<KXCoreImage> result;
    // Cut to the scaled canvas last, because the layer and document transforms may have moved the
    // image beyond it.
    KX_TRY(createImageWithCrop(extent, checkered, result.outRef()));
    // The render ID is a fixed string shared by these thumbnails, so what the bundle holds under
    // it is dropped once the result is built and is not met by the next one.
    bundle->invalidateKey(renderID);
    image = result.detach();
    return kKXNoError;
}

int KXCoreStackCtrlr::makeNamedImageCacheEntry(const QString& cacheName, const QString& key,
                                               KXCoreStackCacheEntry*& entry)
{
    // The reference matters: indexing the map adds an empty slot for a new name, and the
    // assignment below fills that very slot. Later calls with the same name reach the same cache.
    KXSharedPtrCpp<KXCoreStackCache>& cache = mNamedImageCaches[cacheName];
    if (!cache)
        cache = KXMakeShared<KXCoreStackCache>();
    entry = cache->makeEntry(key);
    return kKXNoError;
}

// An empty key resets every named cache entirely; another key resets just that key in each of
// them. The caches themselves stay in the map.
void KXCoreStackCtrlr::invalidateNamedImageCacheEntries(const QString& key)
{
    for (auto& [name, cache] : mNamedImageCaches) {
        if (key.isEmpty())
            cache->reset();
        else
            cache->resetKey(key);
    }
}

// The model drops its renders for the ID before childChanged passes the change on, so a listener
// that redraws at once does not meet the old ones.
void KXCoreStackCtrlr::invalidateRenderID(const QString& renderID)
{
    mStackModel->invalidateRenderID(renderID, nullptr);
    childChanged(renderID);
}

_KXPointF KXCoreStackCtrlr::mapPointBackward(_KXPointF point)
{
    return mMapPoint->mapPointBackward(point);
}

// The local level uses mLocalMapPoint and any other level uses mMapPoint. The backward mappings
// take no level and go through mMapPoint, so a point mapped forward at the local level is not
// undone by mapPointBackward.
_KXPointF KXCoreStackCtrlr::mapPointForward(_KXPointF point, KXCoreStackMapPointLevel level)
{
    return (level == kKXCoreStackMapPointLevelLocal ? mLocalMapPoint : mMapPoint)->mapPointForward(point);
}

int KXCoreStackCtrlr::mapPointsBackward(int count, _KXPointF* points)
{
    return mMapPoint->mapPointsBackward(count, points);
}

int KXCoreStackCtrlr::mapPointsForward(int count, _KXPointF* points)
{
    return mMapPoint->mapPointsForward(count, points);
}

_KXRectF KXCoreStackCtrlr::mapRectBackward(_KXRectF rect)
{
    return mMapPoint->mapRectBackward(rect);
}

_KXRectF KXCoreStackCtrlr::mapRectForward(_KXRectF rect)
{
    return mMapPoint->mapRectForward(rect);
}

// Chooses the map point by level in the same way as mapPointForward, so angles and points mapped
// at one level belong together.
float KXCoreStackCtrlr::mapAngleForward(float angle, KXCoreStackMapPointLevel level)
{
    return (level == kKXCoreStackMapPointLevelLocal ? mLocalMapPoint : mMapPoint)->mapAngleForward(angle);
}

float KXCoreStackCtrlr::mapAngleBackward(float angle)
{
    return mMapPoint->mapAngleBackward(angle);
}

float KXCoreStackCtrlr::scalingFactorForward(KXCoreStackMapPointLevel level)
{
    return (level == kKXCoreStackMapPointLevelLocal ? mLocalMapPoint : mMapPoint)->scalingFactorForward();
}

// Both map points are reset together, since forward mappings may read either one and would
// otherwise mix old and new geometry.
void KXCoreStackCtrlr::resetMapPoint()
{
    mMapPoint->reset();
    mLocalMapPoint->reset();
}
