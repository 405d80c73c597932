/*
 * Builds documents out of layers, masks and images, edits their layer lists and makes scaled-down
 * copies. A document holds its layers, and a layer its masks and pixels, through counted pointers;
 * a getter that returns a raw pointer only lends it, so a caller must retain what it wants to keep
 * longer. The functions that take a depth turn down anything but 8, 16 and 32.
 * `KXDocCreateProxyDoc` brings most of this together: it duplicates layers and masks, so that
 * scaling them leaves the source document as it was.
 */
#include "Platform/Document/KXDoc.h"

#include "Platform/Core/KXErrors.h"

#include <cmath>

KXMaskPtr KXMaskCreate(_KXRect bounds, int depth)
{
    if (KXRectEmpty(bounds) || (depth != 8 && depth != 16 && depth != 32))
        return nullptr;
    KXMaskPtr mask = KXAdoptC(new __KXMask());
    mask->bounds = bounds;
    mask->depth = depth;
    // `KXLayerGetLayerMask` finds a mask by this type. The mask has bounds but is given no pixels
    // here.
    mask->type = kKXMaskTypeLayer;
    return mask;
}

void KXMaskRelease(__KXMask* mask)
{
    KXAdoptC(mask).reset();
}

KXLayerPtr KXLayerCreateWithParams(CFStringRef name, KXColorSpaceType colorSpace, int depth, _KXRect bounds,
                                   bool hasTransparency)
{
    if (depth != 8 && depth != 16 && depth != 32)
        return nullptr;
    KXLayerPtr layer = KXAdoptC(new __KXLayer());
    layer->name = KXRetainC(name);
    layer->colorSpace = colorSpace;
    layer->depth = depth;
    layer->bounds = bounds;
    // Equal to `bounds` at first. When a proxy is made, `bounds` shrinks and this keeps the size
    // before scaling.
    layer->origRect100 = bounds;
    layer->hasTransparency = hasTransparency;
    return layer;
}

// Makes the layer's size, depth, transparency and colour space follow the image. The layer's
// position stays, as does `origRect100`. A null image takes the pixels away and leaves the other
// fields alone.
void KXLayerSetImage(__KXLayer* layer, __KXImage* image)
{
    layer->image = KXRetainC(image);
    if (!image)
        return;
    const _KXRect imageBounds = image->bounds();
    layer->bounds.width = imageBounds.width;
    layer->bounds.height = imageBounds.height;
    layer->depth = image->depth();
    layer->hasTransparency = image->hasAlpha();
    layer->colorSpace = KXImageGetColorSpaceType(image);
}

__KXMask* KXLayerGetLayerMask(const __KXLayer* layer)
{
    for (const KXMaskPtr& mask : layer->masks)
        if (mask->type == kKXMaskTypeLayer)
            return mask;
    return nullptr;
}

KXDocPtr KXDocCreate()
{
    return KXAdoptC(new __KXDoc());
}

KXDocPtr KXDocCreateWithParams(_KXRect bounds, KXColorSpaceType colorSpace, int depth, int planes,
                               KXDensityUnits densityUnit, double densityX, double densityY)
{
    if (depth != 8 && depth != 16 && depth != 32)
        return nullptr;
    if (planes < 1 || planes > kKXImageMaxPlanes)
        return nullptr;
    KXDocPtr doc = KXDocCreate();
    doc->bounds = bounds;
    doc->origRect100 = bounds;
    doc->colorSpace = colorSpace;
    doc->depth = depth;
    doc->planes = planes;
    doc->densityUnit = densityUnit;
    // The comparison also fails for NaN, so that gets the default like zero and negative
    // densities.
    doc->densityX = densityX > 0 ? densityX : __KXDoc::kDefaultDensity;
    doc->densityY = densityY > 0 ? densityY : __KXDoc::kDefaultDensity;
    return doc;
}

KXDocPtr KXDocCreateWithImage(__KXImage* image, __KXColorProfile* profile)
{
    if (!image)
        return nullptr;
    const _KXRect bounds {0, 0, image->width(), image->height()};
    KXDocPtr doc = KXDocCreateWithParams(bounds, KXImageGetColorSpaceType(image), image->depth(), image->planes(),
                                         kKXDensityUnitsNone, __KXDoc::kDefaultDensity, __KXDoc::kDefaultDensity);
    if (!doc)
        return nullptr;
    doc->colorProfile = KXRetainC(profile);
    // The depth has passed the document's check by now, so this can't return null, which
    // `KXLayerSetImage` wouldn't survive.
    KXLayerPtr layer = KXLayerCreateWithParams(nullptr, doc->colorSpace, doc->depth, bounds, image->hasAlpha());
    KXLayerSetImage(layer, image);
    doc->layers.push_back(std::move(layer));
    return doc;
}

__KXDoc* KXDocRetain(__KXDoc* doc)
{
    if (doc)
        doc->AddRef();
    return doc;
}

void KXDocRelease(__KXDoc* doc)
{
    KXAdoptC(doc).reset();
}

int KXDocGetRawData(const __KXDoc* doc, __KXDocRawData** rawData)
{
    // The raw data is lent, not retained for the caller. A document without any still succeeds and
    // gives null.
    KX_REQUIRE(doc && rawData, kKXErrBadParam);
    *rawData = doc->rawData.get();
    return kKXNoError;
}

__KXLayer* KXDocGetLayerAtIndex(const __KXDoc* doc, int index)
{
    if (index < 0 || index >= KXDocGetLayerCount(doc))
        return nullptr;
    return doc->layers[size_t(index)];
}

int KXDocAddLayer(__KXDoc* doc, __KXLayer* layer, int index)
{
    KX_REQUIRE(doc && layer, kKXErrBadParam);
    KXLayerPtr held = KXRetainC(layer);
    // An index outside the list appends. With three layers, 1 inserts before the second, while -1
    // and 3 both add at the end.
    if (index < 0 || index >= KXDocGetLayerCount(doc))
        doc->layers.push_back(std::move(held));
    else
        doc->layers.insert(doc->layers.begin() + index, std::move(held));
    return kKXNoError;
}

__KXLayer* KXDocAddLayerParams(__KXDoc* doc, CFStringRef name, _KXRect bounds, bool hasTransparency, int index)
{
    KXLayerPtr layer = KXLayerCreateWithParams(name, doc->colorSpace, doc->depth, bounds, hasTransparency);
    if (!layer || KXDocAddLayer(doc, layer, index) != kKXNoError)
        return nullptr;
    // The local pointer lets go here, but the document has taken its own reference, so the
    // borrowed result stays valid while the layer is in the document.
    return layer;
}

__KXImage* KXDocGetCompositeOrFirstLayerImage(const __KXDoc* doc)
{
    if (doc->composite)
        return doc->composite;
    for (const KXLayerPtr& layer : doc->layers)
        if (layer->image)
            return layer->image;
    return nullptr;
}

__KXImage* KXDocGetBestPreview(const __KXDoc* doc)
{
    // Real pixels win over the previews, even when a preview is larger.
    if (__KXImage* pixels = KXDocGetCompositeOrFirstLayerImage(doc))
        return pixels;
    __KXImage* best = nullptr;
    for (__KXImage* image : {doc->fullSizePreview.get(), doc->intermediatePreview.get(), doc->thumbnail.get()})
        if (image && (!best || int64_t(image->width()) * image->height() > int64_t(best->width()) * best->height()))
            best = image;
    return best;
}

namespace {

int scaledCopy(const __KXImage* image, double scale, KXImagePtr& copy)
{
    if (!image) {
        copy = nullptr;
        return kKXNoError;
    }
    return KXImageCreateScaledImage2(image, scale, kKXAllThreads, kKXBlitModeDefault, copy.out());
}

/// As the images are scaled: to the nearest pixel, and at least one.
_KXRect scaledRect(_KXRect rect, double scale)
{
    // Without this, the minimum of one pixel below would turn an empty rectangle into a visible
    // one.
    if (KXRectEmpty(rect))
        return rect;
    // At a scale of 0.25, x 10, y -6, width 1 and height 101 become 3, -2, 1 and 25: halves round
    // away from zero, and the width is raised from 0 to 1.
    return {int(std::lround(rect.x * scale)), int(std::lround(rect.y * scale)),
            std::max(1, int(std::lround(rect.width * scale))), std::max(1, int(std::lround(rect.height * scale)))};
}

} // namespace

int KXDocCreateProxyDoc(const __KXDoc* doc, double scale, __KXDoc** proxy)
{
    // NaN fails these comparisons too. Once past them, a failing step leaves `*proxy` null, and
    // the unfinished copy is freed on return.
    KX_REQUIRE(doc && proxy && scale > 0 && scale <= 1, kKXErrBadParam);
    *proxy = nullptr;
    KXDocPtr copy = KXAdoptC(new __KXDoc(*doc));
    copy->bounds = scaledRect(doc->bounds, scale);
    // A proxy of a proxy keeps the first document's rectangle. A width of 4000 halved twice gives
    // `bounds` 2000 and then 1000, with 4000 here both times.
    copy->origRect100 = doc->scaledProxy ? doc->origRect100 : doc->bounds;
    copy->scaledProxy = true;
    // The proxy gets a metadata object of its own instead of sharing the document's.
    KX_TRY(KXMetaDataCreateCopy(doc->metadata, copy->metadata.out()));
    KX_TRY(scaledCopy(doc->composite, scale, copy->composite));
    // The previews are already small; only the full-size one follows the pixels.
    KX_TRY(scaledCopy(doc->fullSizePreview, scale, copy->fullSizePreview));
    // The copied list points at the source's own layers, so it is emptied and refilled with
    // duplicates. Changing those layers in place would shrink the original.
    copy->layers.clear();
    for (const KXLayerPtr& layer : doc->layers) {
        KXLayerPtr scaled = KXAdoptC(new __KXLayer(*layer));
        scaled->bounds = scaledRect(layer->bounds, scale);
        scaled->origRect100 = layer->origRect100;
        KX_TRY(scaledCopy(layer->image, scale, scaled->image));
        // The masks are shared after the copy in the same way, and are replaced for the same
        // reason.
        scaled->masks.clear();
        for (const KXMaskPtr& mask : layer->masks) {
            KXMaskPtr scaledMask = KXAdoptC(new __KXMask(*mask));
            scaledMask->bounds = scaledRect(mask->bounds, scale);
            KX_TRY(scaledCopy(mask->image, scale, scaledMask->image));
            scaled->masks.push_back(std::move(scaledMask));
        }
        copy->layers.push_back(std::move(scaled));
    }
    *proxy = copy.detach();
    return kKXNoError;
}

// Changes what the document records about itself and converts no pixels. Existing layers and the
// composite keep their own mode, while layers made afterwards by `KXDocAddLayerParams` take the
// new one.
int KXDocSetImageMode2(__KXDoc* doc, KXColorSpaceType colorSpace, int depth)
{
    KX_REQUIRE(doc && (depth == 8 || depth == 16 || depth == 32), kKXErrBadParam);
    doc->colorSpace = colorSpace;
    doc->depth = depth;
    return kKXNoError;
}
