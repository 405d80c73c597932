/*
 * Renders a stacked document and reshapes it: it turns an image request into an image, resizes or
 * crops the canvas, and exports the document with its layers. A request enters at createImage,
 * which copies the parameters, picks a path by image type and, if asked, scales the result last.
 * The layers are composed by mDocModel and the document-wide step runs in mDocStackCtrlr. Canvas
 * changes read the old rectangle first, since text and layers are moved relative to it. Images and
 * documents go out as raw pointers detached from their smart pointers, so the caller owns them.
 */
#include "Common/KXCoreEdit/Controllers/KXCoreStackDocCtrlr.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleCrop.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleText.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackBroadcaster.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackChangeMsg.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackColorProfile.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackCtrlrDoc.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackDocModel.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackLayer.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackLayerGroup.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Engine/KXCoreImageUtils.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterBilinearScaleTransform.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterBlendMasks.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterBlend.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterBlendingOptions.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterModulate.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterSetAlphaTo1.h"
#include "Common/KXCoreImage/Filters/Text/KXCoreStackTextElement.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterDesaturate.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterGamma.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterSpotColor.h"
#include "Common/KXServices/ExploreService/Items/KXExploreBaseItem.h"
#include "Common/KXServices/ExploreService/Items/KXExplorePhoto.h"
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataProperties.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Common/KXServices/ExploreService/Service/KXExploreUpdateFlags.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreReadFlags.h"
#include "Platform/Core/KXColorProfile.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Document/KXDoc.h"
#include "Platform/Document/KXMetaData.h"
#include "Platform/Effects/KXEffectsBlendMode.h"

#include <limits>

namespace {

/// The image types of a request, as the canvas and the services name them.
const QLatin1String kImageTypeFullStack("full_stack");
const QLatin1String kImageTypeOriginal("original_image");
const QLatin1String kImageTypeOriginalUncropped("original_image_uncropped");
const QLatin1String kImageTypeGrayscaleMask("current_grayscale_mask");

/// A crop rectangle that covers everything: a crop bundle with it crops nothing.
constexpr _KXRectF kUncroppedRect {-500000, -500000, 1000000, 1000000};

KXSharedPtrCpp<KXCoreImage> colorFill(_KXRectF extent, _KXVec4F color)
{
    const auto fill = KXMakeShared<KXCoreFilterSpotColor>();
    fill->setExtent(extent);
    fill->setColor(color);
    return fill->outputImage();
}

// Makes a single-channel image, where colorFill takes a colour of four components. The black
// backgrounds and the fills behind masks are built from it.
KXSharedPtrCpp<KXCoreImage> greyFill(_KXRectF extent, float grey)
{
    const auto fill = KXMakeShared<KXCoreFilterSpotColor>();
    fill->setExtent(extent);
    fill->setSingleChannelColor(grey);
    return fill->outputImage();
}

KXSharedPtrCpp<KXCoreImage> inverted(KXCoreImage* image)
{
    const auto invert = KXMakeShared<KXCoreFilterInvert>();
    invert->setInputImage(image);
    return invert->outputImage();
}

} // namespace

// Wraps the raw-pointer overload so that the reference it detaches lands in the caller's smart
// pointer. An image held there from an earlier call is dropped first, so a failed request cannot
// leave a stale one behind.
int KXCoreStackDocCtrlr::createImage(KXCoreStackCreateImageParams& params, KXSharedPtrCpp<KXCoreImage>& image)
{
    image.reset();
    return createImage(params, image.outRef());
}

// Works on a copy, so that changes made for rendering, including those createTargetLayerGrayImage
// makes to its parameters, do not reach the caller's request. Upsampling is switched off in the
// copy and done here at the end from the original request. An unknown image type fails with
// kKXErrBadData, and a failed build leaves the output null.
int KXCoreStackDocCtrlr::createImage(KXCoreStackCreateImageParams& params, KXCoreImage*& image)
{
    image = nullptr;
    KXCoreStackCreateImageParams p(params);
    p.setUpSample(false);
    p.setStackDocCtrlr(this);

    const QString type = params.imageType();
    KXSharedPtrCpp<KXCoreImage> built;
    if (type.isEmpty() || type == kImageTypeFullStack) {
        if (mDocKey.isValid()) {
            // The document ID is optional: without the service, or without a guid for the key,
            // rendering goes on with whatever ID the parameters came with.
            if (const auto explore = KXExploreService::sharedInstanceAddRef()) {
                QString guid;
                if (explore->guidForKey(mDocKey, guid) == kKXNoError)
                    p.setDocID(guid);
            }
        }
        KX_TRY(createFullStackImage(p, built.outRef()));
    } else if (type == kImageTypeOriginal || type == kImageTypeOriginalUncropped) {
        // Both original types share this path. The copied parameters still carry the type, which
        // is how the difference between the two travels on to the stacks.
        KX_TRY(createOriginalImage(p, built.outRef()));
    } else if (type == kImageTypeGrayscaleMask) {
        KX_TRY(createTargetLayerGrayImage(p, built.outRef()));
    } else {
        return KX_LOGGED(kKXErrBadData);
    }

    if (params.upSample() && built) {
        KXSharedPtrCpp<KXCoreImage> scaled;
        // A failed scaling is the one error here that still hands out an image: the unscaled one
        // is detached to the caller together with the error status, so the caller has to release
        // it in that case too.
        if (const int status = KXCoreImageUtils::createScaledImage(built, params.downSampleScale(), scaled);
            status != kKXNoError) {
            image = built.detach();
            return KX_LOGGED(status);
        }
        built = scaled;
    }
    image = built.detach();
    return kKXNoError;
}

// Has two routes. With a usable document preview it rescales that preview and converts its
// colours. Otherwise the model composes the layers, the document stack processes the result, and
// the colours are converted at the end. The preview route does not look at the image type.
int KXCoreStackDocCtrlr::createFullStackImage(KXCoreStackCreateImageParams& params, KXCoreImage*& image)
{
    image = nullptr;
    // A preview of no size has the scale 0: scaled by 1 / 0 it would leave nothing to render.
    if (mDocPreview && params.useDocPreview() && mDocPreviewScale > 0) {
        const auto scale = KXMakeShared<KXCoreFilterBilinearScaleTransform>();
        // The preview already is at mDocPreviewScale, so only the remaining ratio is applied: a
        // request at 0.5 with a preview at 0.25 scales by 0.5 / 0.25 = 2.
        scale->setScale(params.scaleFactor() / mDocPreviewScale);
        scale->setInputImage(mDocPreview);
        const KXSharedPtrCpp<KXCoreImage> scaled = scale->outputImage();
        KX_TRY(createColorProfileForImage(params, scaled, image));
        return kKXNoError;
    }
    KXCoreStackCreateImageParams composite(params);
    // Soft proof and display profile are kept out of the composition because
    // createColorProfileForImage gets the unchanged params below. Left on here, they could take
    // effect on the layers and then again on the finished document.
    composite.setSoftProof(nullptr);
    composite.setApplyDisplayProfile(false);
    KXSharedPtrCpp<KXCoreImage> layers;
    KX_TRY(mDocModel->createImage(composite, layers.outRef()));
    KXSharedPtrCpp<KXCoreImage> document;
    KX_TRY(mDocStackCtrlr->createDocImage(composite, layers, document.outRef()));
    KX_TRY(createColorProfileForImage(params, document, image));
    return kKXNoError;
}

int KXCoreStackDocCtrlr::createOriginalImage(KXCoreStackCreateImageParams& params, KXCoreImage*& image)
{
    // The stacks read the request's image type and leave their edits out.
    KXCoreStackCreateImageParams composite(params);
    // The preview has to be off: its route in createFullStackImage returns before the model is
    // asked, so the stacks would never see the image type and the result would be the preview.
    composite.setUseDocPreview(false);
    return createFullStackImage(composite, image);
}

// Composes the list from its last index down to 0, each enabled layer taking the result so far as
// its input, so the layer at index 0 is applied last. With three layers the order is 2, 1, 0. An
// empty list is an error, but a list whose layers are all disabled yields the bare fill.
int KXCoreStackDocCtrlr::createImageForLayers(KXCoreStackCreateImageParams& params, KXCoreStackLayerList& list,
                                              KXCoreImage*& image)
{
    image = nullptr;
    KX_REQUIRE(list.numLayers() > 0, kKXErrBadData);
    // The fill lies everywhere: each layer blends over it within the canvas.
    KXSharedPtrCpp<KXCoreImage> result
        = list.anyLayerNeedsTransparency() ? colorFill(kKXRectFInfinite, {0, 0, 0, 0}) : greyFill(kKXRectFInfinite, 0);
    // Stays true until a layer has really been composed, so skipped layers do not use it up: if
    // layer 2 of three is disabled, layer 1 is still told that it is the first.
    bool first = true;
    for (int index = list.numLayers() - 1; index >= 0; --index) {
        KXCoreStackLayerInfo* info = list.layerAtIndex(index);
        KXCoreStackLayer* layer = info ? info->layer() : nullptr;
        if (!layer || !layer->enabled())
            continue;
        KXSharedPtrCpp<KXCoreImage> composed;
        const int status = layer->createImage(params, result, first, composed.outRef());
        KX_TRY(status);
        result = composed;
        first = false;
    }
    image = result.detach();
    return kKXNoError;
}

// Builds the preview of the target layer's mask in stages. The grey image, made opaque and colour
// converted, becomes the mask; the preview mode decides how it is shown; the result is blended
// with a transparent canvas and passed through the document stack. Without an enabled target, a
// black image the size of the filtered canvas takes the place of all this.
int KXCoreStackDocCtrlr::createTargetLayerGrayImage(KXCoreStackCreateImageParams& params, KXCoreImage*& image)
{
    image = nullptr;
    KXCoreStackLayer* target = mTargetLayer.get();
    if (!target || !target->enabled()) {
        const KXSharedPtrCpp<KXCoreImage> black
            = greyFill(KXRectFScale(filteredCanvasRectAt100(), params.completeScaleFactor()), 0);
        KXSharedPtrCpp<KXCoreImage> converted;
        KX_TRY(createColorProfileForImage(params, black, converted.outRef()));
        KX_TRY(mDocStackCtrlr->createDocImage(params, converted, image));
        return kKXNoError;
    }

    // The layer's grey image is made with the soft proof; the blending below runs without it.
    KXCoreStackCreateImageParams withProof(params);
    // This clears the soft proof in the caller's own object, since params comes in by reference.
    // withProof has to be copied before this line to keep the proof for the layer. createImage
    // passes its private copy, so the original request is unaffected.
    params.setSoftProof(nullptr);
    KXSharedPtrCpp<KXCoreImage> grey;
    KX_TRY(target->createTargetGrayImage(withProof, grey.outRef()));
    const auto opaque = KXMakeShared<KXCoreFilterSetAlphaTo1>();
    opaque->setSingleChannel(true);
    opaque->setInputImage(grey);
    const KXSharedPtrCpp<KXCoreImage> opaqueGrey = opaque->outputImage();
    KXSharedPtrCpp<KXCoreImage> mask;
    KX_TRY(createColorProfileForImage(params, opaqueGrey, mask.outRef()));

    KXSharedPtrCpp<KXCoreImage> shown;
    // The overlay modes lay the overlay colour over the layer under its mask, the desaturated one desaturates what the
    // mask leaves out; every other mode shows the mask itself.
    const KXCoreViewMaskPreviewMode mode = params.maskPreview().mode();
    if (mode == kKXCoreViewMaskPreviewOverlay || mode == kKXCoreViewMaskPreviewOverlayWhileInteracting
        || mode == kKXCoreViewMaskPreviewDesaturated) {
        // The layer is rendered without the image type, soft proof and display profile of the mask
        // request. The colour step that follows uses params, as it did for the mask, so base and
        // mask have gone through the same conversion before they are blended.
        KXCoreStackCreateImageParams plain(params);
        plain.setImageType(QString());
        plain.setSoftProof(nullptr);
        plain.setApplyDisplayProfile(false);
        KXSharedPtrCpp<KXCoreImage> layerImage;
        KX_TRY(target->createLayerImage(plain, layerImage.outRef()));
        KXSharedPtrCpp<KXCoreImage> base;
        KX_TRY(createColorProfileForImage(params, layerImage, base.outRef()));
        if (mode == kKXCoreViewMaskPreviewDesaturated)
            KX_TRY(createBlendedDesaturatedImage(mask, base, shown.outRef()));
        else
            KX_TRY(createBlendedRedImage(params, mask, base, shown.outRef()));
    } else {
        KX_TRY(createBlendedMaskImage(1.0f, mask, shown.outRef()));
    }
    KXSharedPtrCpp<KXCoreImage> canvas;
    KX_TRY(createBlendedCanvasImage(params.completeScaleFactor(), {0, 0, 0, 0}, shown, canvas.outRef()));
    KX_TRY(mDocStackCtrlr->createDocImage(params, canvas, image));
    return kKXNoError;
}

// Renders one layer, without text, on a transparent canvas. applyDisplayProfile governs the layer
// and document steps through the copy, while the final colour conversion reads the caller's params
// and so follows the setting found there.
int KXCoreStackDocCtrlr::createSingleLayerImage(KXCoreStackCreateImageParams& params, KXCoreStackLayer* layer,
                                                bool applyDisplayProfile, KXCoreImage*& image)
{
    image = nullptr;
    KXCoreStackCreateImageParams p(params);
    p.setShowText(false);
    p.setApplyDisplayProfile(applyDisplayProfile);
    KX_REQUIRE(layer, kKXErrNoObject);
    KXSharedPtrCpp<KXCoreImage> layerImage;
    KX_TRY(layer->createLayerImage(p, layerImage.outRef()));
    KXSharedPtrCpp<KXCoreImage> canvas;
    KX_TRY(createBlendedCanvasImage(p.completeScaleFactor(), {0, 0, 0, 0}, layerImage, canvas.outRef()));
    // Has to come before createDocImage, which runs with the same render ID in p.
    mDocStackCtrlr->invalidateRenderID(p.renderID());
    KXSharedPtrCpp<KXCoreImage> document;
    KX_TRY(mDocStackCtrlr->createDocImage(p, canvas, document.outRef()));
    KX_TRY(createColorProfileForImage(params, document, image));
    return kKXNoError;
}

// Differs from createSingleLayerImage in its canvas, which is single-channel black instead of
// transparent colour, and in ending with the document step: the mask gets no colour conversion
// here.
int KXCoreStackDocCtrlr::createSingleLayerMaskImage(KXCoreStackCreateImageParams& params, KXCoreStackLayer* layer,
                                                    KXCoreImage*& image)
{
    image = nullptr;
    KXCoreStackCreateImageParams p(params);
    p.setShowText(false);
    KX_REQUIRE(layer, kKXErrNoObject);
    KXSharedPtrCpp<KXCoreImage> mask;
    KX_TRY(layer->createLayerMaskImage(p, mask.outRef()));
    KXSharedPtrCpp<KXCoreImage> canvas;
    KX_TRY(createBlendedCanvasImageMask(p.completeScaleFactor(), 0.0f, mask, canvas.outRef()));
    mDocStackCtrlr->invalidateRenderID(p.renderID());
    KX_TRY(mDocStackCtrlr->createDocImage(p, canvas, image));
    return kKXNoError;
}

// Blends the input with a fill of the given colour. While a crop really cuts something, the extent
// is the input's own; otherwise it is the canvas scaled to the request, so a canvas 4000 wide at
// scale 0.25 gives 1000. The crop record itself is not used, just the answer of cropInfo.
int KXCoreStackDocCtrlr::createBlendedCanvasImage(float scale, const _KXVec4F& color, KXCoreImage* input,
                                                  KXCoreImage*& image)
{
    image = nullptr;
    KXCoreStackCropInfo crop;
    const _KXRectF extent = cropInfo(crop) ? input->extent() : KXRectFScale(canvasRectAt100(), scale);
    const KXSharedPtrCpp<KXCoreImage> fill = colorFill(extent, color);
    const auto blend = KXMakeShared<KXCoreFilterBlendingOptions>();
    blend->setBlendMode(kKXBlendModeNormal);
    blend->setInputImageAtIndex(0, input);
    blend->setInputImageAtIndex(1, fill);
    blend->setExtent(extent);
    image = blend->outputImage().detach();
    return kKXNoError;
}

int KXCoreStackDocCtrlr::createBlendedCanvasImageMask(float scale, float grey, KXCoreImage* mask, KXCoreImage*& image)
{
    image = nullptr;
    // The extent is the scaled canvas whether or not there is a crop, unlike in
    // createBlendedCanvasImage.
    const _KXRectF extent = KXRectFScale(canvasRectAt100(), scale);
    const KXSharedPtrCpp<KXCoreImage> fill = greyFill(extent, grey);
    const auto blend = KXMakeShared<KXCoreFilterBlendingOptions>();
    blend->setBlendMode(kKXBlendModeNormal);
    blend->setInputImageAtIndex(0, mask);
    blend->setInputImageAtIndex(1, fill);
    blend->setExtent(extent);
    // Gives the blend the image description of the grey fill, so that the output has the format of
    // the fill. If the fill has no description, the filter's own choice stands.
    if (const KXCoreImageDesc* desc = fill->rootDesc())
        blend->setOutputImageDesc(*desc);
    image = blend->outputImage().detach();
    return kKXNoError;
}

// Combines the mask with a zero fill of the same extent by taking the larger value, so values that
// are not negative come through unchanged: the larger of 0.3 and 0 is 0.3.
int KXCoreStackDocCtrlr::createBlendedMaskImage(float /*scale*/, KXCoreImage* mask, KXCoreImage*& image)
{
    image = nullptr;
    const KXSharedPtrCpp<KXCoreImage> fill = greyFill(mask->extent(), 0);
    const auto blend = KXMakeShared<KXCoreFilterBlendMasks>();
    blend->setInputMask1(mask);
    blend->setInputMask2(fill);
    blend->setBlendMode(kKXBlendModeMaskMax);
    image = blend->outputImage().detach();
    return kKXNoError;
}

// Lays the overlay colour of the preview settings, whatever its hue, over base through the mask.
// The colour is first converted by mColorProfile, which is created on first use and kept for later
// calls.
int KXCoreStackDocCtrlr::createBlendedRedImage(KXCoreStackCreateImageParams& params, KXCoreImage* mask,
                                               KXCoreImage* base, KXCoreImage*& image)
{
    image = nullptr;
    if (!mColorProfile)
        mColorProfile = KXMakeShared<KXCoreStackColorProfile>();
    const KXCoreViewMaskPreview& preview = params.maskPreview();
    const _KXVec4F color = mColorProfile->maskOverlayColorDisplay(params, preview.overlayColor());
    const KXSharedPtrCpp<KXCoreImage> fill = colorFill(mask->extent(), color);
    // The fill covers base where the blend mask is high. To mark the affected area the mask is
    // used as it is, with a reference of its own because the caller owns it. To mark the rest it
    // is inverted, so that 0.75 becomes 0.25.
    const KXSharedPtrCpp<KXCoreImage> blendMask
        = preview.overlayShowAffected() ? KXSharedPtrCpp<KXCoreImage>::retain(mask) : inverted(mask);
    const auto blend = KXMakeShared<KXCoreFilterBlend>();
    blend->setBlendMode(kKXBlendModeNormal);
    blend->setInputBelowImage(base);
    blend->setInputAboveImage(fill);
    blend->setMaskImage(blendMask);
    blend->setAmount(preview.overlayAmount());
    image = blend->outputImage().detach();
    return kKXNoError;
}

// Mixes base with a fully desaturated copy, steered by the inverted mask. Where the mask is 1 the
// inverse is 0 and base keeps its colour; where it is 0 the grey copy shows; values between give a
// mix.
int KXCoreStackDocCtrlr::createBlendedDesaturatedImage(KXCoreImage* mask, KXCoreImage* base, KXCoreImage*& image)
{
    image = nullptr;
    const auto desaturate = KXMakeShared<KXCoreFilterDesaturate>();
    desaturate->setAmount(1.0f);
    desaturate->setInputImage(base);
    const KXSharedPtrCpp<KXCoreImage> grey = desaturate->outputImage();
    const KXSharedPtrCpp<KXCoreImage> outside = inverted(mask);
    const auto modulate = KXMakeShared<KXCoreFilterModulate>();
    modulate->setInputImage(base);
    modulate->setInputImage2(grey);
    modulate->setInputMaskImage(outside);
    image = modulate->outputImage().detach();
    return kKXNoError;
}

// Canvas.

void KXCoreStackDocCtrlr::setCanvasRect100(const _KXRectF& rect)
{
    if (mDocStackCtrlr)
        mDocStackCtrlr->setCanvasRect100(rect);
}

_KXSize KXCoreStackDocCtrlr::canvasSize()
{
    // Truncated to whole pixels; a side beyond what an int holds (or not a number) has no integer: it gives 0.
    const _KXRectF canvas = canvasRectAt100();
    // The upper bound is exclusive because the largest int, 2147483647, becomes 2147483648 as a
    // float, which no longer fits an int. Not a number fails both comparisons. A side of 99.9
    // becomes 99.
    const auto side = [](float value) {
        return value >= float(std::numeric_limits<int>::min()) && value < float(std::numeric_limits<int>::max())
                 ? int(value)
                 : 0;
    };
    return {side(canvas.width), side(canvas.height)};
}

bool KXCoreStackDocCtrlr::canvasChanged()
{
    return mDocStackCtrlr && mDocStackCtrlr->canvasChanged();
}

void KXCoreStackDocCtrlr::setCanvasChanged(bool changed)
{
    if (mDocStackCtrlr)
        mDocStackCtrlr->setCanvasChanged(changed);
}

// Adds the offset to the origin of each layer's transform and leaves the rest of it alone. The
// transform is edited in a local copy, so setTransform is what puts the move into effect.
void KXCoreStackDocCtrlr::moveLayers(_KXPointF offset)
{
    for (int index = 0; index < numLayers(); ++index) {
        KXCoreStackLayer* layer = layerAtIndex(index);
        if (!layer)
            continue;
        KXOrientation transform = layer->transform();
        transform.origin.x += offset.x;
        transform.origin.y += offset.y;
        layer->setTransform(transform);
    }
}

// Text rectangles are stored as fractions of the canvas, so a new canvas would stretch and shift
// them. This turns them into absolute rectangles on the old canvas, adds the offset and divides by
// the new canvas, so that the text keeps its size and moves with the layers. old must be the
// rectangle from before the change.
void KXCoreStackDocCtrlr::keepDocTextInPlace(const _KXRectF& old, _KXPointF offset, const _KXRectF& canvas)
{
    // Only the first bundle of the text group is looked at. A missing group, an empty one or a
    // bundle of another class leaves nothing to do.
    KXCoreStackGroup* group = mDocStackCtrlr->groupWithClassID(QLatin1String(KXCoreStackSchema::kGroupText));
    auto* bundle
        = group && group->childCount() > 0 ? dynamic_cast<KXCoreStackBundleText*>(group->bundleAtIndex(0)) : nullptr;
    // A canvas of no width or height has no place to express the text against: the text keeps its rectangles rather
    // than take infinite ones.
    if (!bundle || canvas.width == 0 || canvas.height == 0)
        return;
    const KXSharedPtrCpp<KXCoreStackTextElements> elements = bundle->textInfo();
    if (!elements)
        return;
    for (const KXSharedPtrCpp<KXCoreStackTextElement>& element : elements->textElements()) {
        if (!element)
            continue;
        const _KXRectF relative = element->oRelativeRectAt100();
        // Example: on an old canvas of 100 by 100 at the origin, a text at x 0.5 with width 0.2
        // and an offset of 50 is placed at x 100 with width 20. On a new canvas 200 wide that is
        // stored as x 0.5 and width 0.1.
        const _KXRectF placed {old.x + offset.x + relative.x * old.width, old.y + offset.y + relative.y * old.height,
                               relative.width * old.width, relative.height * old.height};
        element->setoRelativeRectAt100({(placed.x - canvas.x) / canvas.width, (placed.y - canvas.y) / canvas.height,
                                        placed.width / canvas.width, placed.height / canvas.height});
    }
    bundle->setTextInfo(elements.get());
}

// Without a broadcaster the canvas change goes through with no message. The size is converted from
// float to the integer size type that the message takes.
void KXCoreStackDocCtrlr::announceNewDimensions(_KXSizeF size)
{
    if (!mBroadcaster)
        return;
    const auto message = KXMakeShared<KXCoreStackChangeMsg>();
    message->setNewDimensions(KXSizeFToKXSize(size));
    mBroadcaster->sendDocChangeMsg(message);
}

// Writes the resolution into the document's catalogue entry. Having no entry is no error: an empty
// mDocKey is replaced by a lookup by path, and a failed lookup or an invalid key returns success
// with nothing written. The key found stays local and mDocKey is not updated. The edit is made on
// copies, so it needs setMetadata and then update to reach the catalogue.
int KXCoreStackDocCtrlr::updateCatalogResolution(KXExploreService* explore, float resolution, int32_t units)
{
    KXExploreKey key = mDocKey;
    if (key.isEmpty() && explore->keyFromPath(docPath(), key) != kKXNoError)
        return kKXNoError;
    if (!key.isValid())
        return kKXNoError;
    KXSharedPtrCpp<KXExploreBaseItem> item;
    KX_TRY(explore->readCopy(key, kExploreReadCompleteMetadata, item.outRef()));
    const KXSharedPtrCpp<KXExploreMetadataProperties> metadata = KXAdopt(item->metadataCopy());
    metadata->setResolution(resolution, resolution);
    metadata->setResolutionUnits(KXDensityUnits(units));
    KX_TRY(item->setMetadata(metadata));
    KX_TRY(explore->update(item, kExploreUpdateEdited, QString()));
    return kKXNoError;
}

// Keeps the old content centred when moveLayersToo is set: each side gets half of the growth, so
// going from 400 to 600 wide moves layers and text by 100, and shrinking gives a negative offset.
// Rectangles equal within 0.001 return at once, with nothing changed or announced.
int KXCoreStackDocCtrlr::resizeCanvas(_KXRectF rect, bool moveLayersToo, double resolution, int32_t units)
{
    // Read before the new canvas is set, because both the offset and the placing of the text need
    // the old rectangle.
    const _KXRectF old = mDocStackCtrlr->canvasRect100();
    const _KXPointF offset {(rect.width - old.width) * 0.5f, (rect.height - old.height) * 0.5f};
    if (KXRectFEqual2(old, rect, 0.001f))
        return kKXNoError;
    mDocStackCtrlr->setCanvasRect100(rect);
    if (moveLayersToo) {
        moveLayers(offset);
        keepDocTextInPlace(old, offset, rect);
    }

    // It takes both a positive resolution and non-zero units to change the resolution; otherwise
    // just the dimensions in the metadata are updated.
    const bool newResolution = resolution > 0 && units != 0;
    if (__KXMetaData* metadata = docMetaData()) {
        if (newResolution) {
            KXMetaDataSetResolutionUnits(metadata, KXDensityUnits(units));
            // The metadata takes a fraction, here with the denominator 1, so the value is rounded
            // to the nearest whole number: 71.6 becomes 72/1. The document's own fields below keep
            // the unrounded value.
            const int value = int(resolution + 0.5);
            KXMetaDataSetResolution(metadata, {uint32_t(value), 1}, {uint32_t(value), 1});
            setDocResolutionX(float(resolution));
            setDocResolutionY(float(resolution));
            setDocDensityUnits(units);
        }
        const _KXRect bounds = KXRectFToKXRectISQ(rect);
        KXMetaDataSetDimensions(metadata, {bounds.width, bounds.height});
    }
    if (newResolution) {
        const auto explore = KXExploreService::sharedInstanceAddRef();
        if (!explore)
            return kKXErrNotReady;
        // With units 2 the catalogue gets the resolution times 2.54, so 100 is passed as 254; with
        // other units it is passed as given. The announcement below is reached only once this has
        // succeeded.
        KX_TRY(updateCatalogResolution(explore, float(units == 2 ? resolution * 2.54 : resolution), units));
    }
    announceNewDimensions({rect.width, rect.height});
    return kKXNoError;
}

// The variant of resizeCanvas for callers that know the shift: if the size differs, layers and
// text both move by the given offset rather than by half the growth. The new canvas starts at 0, 0
// and the resolution is not touched.
int KXCoreStackDocCtrlr::extendCanvas(_KXPointF offset, _KXSizeF size)
{
    const _KXRectF old = mDocStackCtrlr->canvasRect100();
    const _KXRectF extended {0, 0, size.width, size.height};
    if (KXRectFEqual2(old, extended, 0.001f))
        return kKXNoError;
    mDocStackCtrlr->setCanvasRect100(extended);
    moveLayers(offset);
    keepDocTextInPlace(old, offset, extended);
    if (__KXMetaData* metadata = docMetaData()) {
        const _KXRect bounds = KXRectFToKXRectISQ(extended);
        KXMetaDataSetDimensions(metadata, {bounds.width, bounds.height});
    }
    announceNewDimensions(size);
    return kKXNoError;
}

// Crop.

KXCoreStackBundleCrop* KXCoreStackDocCtrlr::cropBundle()
{
    return mDocStackCtrlr ? mDocStackCtrlr->cropBundle() : nullptr;
}

int KXCoreStackDocCtrlr::makeCropBundle(KXCoreStackBundleCrop*& bundle)
{
    bundle = nullptr;
    KX_TRY(mDocStackCtrlr->makeCropBundle(bundle));
    return kKXNoError;
}

int KXCoreStackDocCtrlr::replaceCropBundle(KXCoreStackBundleCrop* bundle)
{
    KX_TRY(mDocStackCtrlr->replaceCropBundle(bundle));
    return kKXNoError;
}

// True means that an enabled crop really cuts something. A missing or disabled bundle, a failed
// read and the rectangle that covers everything all give false.
bool KXCoreStackDocCtrlr::cropInfo(KXCoreStackCropInfo& info)
{
    KXCoreStackBundleCrop* crop = cropBundle();
    if (!crop || !crop->enabled())
        return false;
    if (mDocStackCtrlr->cropInfo(info) != kKXNoError)
        return false;
    // info is already filled here even when the answer is false, and createCropInfoWithAspectRatio
    // relies on that. Clearing it for an uncropped document would lose the straightening there.
    return !KXRectFEqual(info.rect, kUncroppedRect);
}

int KXCoreStackDocCtrlr::setCropInfo(const KXCoreStackCropInfo& info)
{
    KXCoreStackBundleCrop* crop = nullptr;
    // Makes sure that a crop bundle exists before the record is written to the stack controller.
    // crop just receives the output and is not used afterwards.
    KX_TRY(makeCropBundle(crop));
    mDocStackCtrlr->setCropInfo(info);
    return kKXNoError;
}

KXCoreStackCropInfo KXCoreStackDocCtrlr::createCropInfoWithAspectRatio(float /*width*/, float /*height*/)
{
    // The ratio is applied as 1:1 whatever is asked: callers fit the rectangle to their ratio themselves.
    KXCoreStackCropInfo info;
    // cropInfo can return before it writes anything, so the rectangle gets a defined value first.
    info.rect = {0, 0, 0, 0};
    if (cropInfo(info)) {
        info.rect = KXRectFApplyAspectRatio(info.rect, 1.0f, 1.0f);
        return info;
    }
    // A crop that cuts nothing keeps the rest of its record (its straightening) around the whole canvas.
    info.enabled = true;
    info.rect = KXRectFApplyAspectRatio(canvasRectAt100(), 1.0f, 1.0f);
    return info;
}

// Preview.

void KXCoreStackDocCtrlr::setDocPreview(KXCoreImage* preview)
{
    // The preview is held with a reference of its own. Its scale relates its extent to the
    // filtered image at 100 percent: 1000 wide for an image of 4000 gives 0.25. A null preview
    // leaves the old scale standing, which has no effect because createFullStackImage tests
    // mDocPreview first.
    mDocPreview = KXSharedPtrCpp<KXCoreImage>::retain(preview);
    // An empty preview gets the scale 0, and a request for the preview then composes the layers.
    if (preview)
        mDocPreviewScale = KXRectFCalcScaleFactor(filteredImageRectAt100(), preview->extent());
}

// Export as a layered document of the document library.

int KXCoreStackDocCtrlr::createNativeMetaData(__KXMetaData*& metadata)
{
    // Looks for metadata in two places: the catalogue photo under mDocKey, then the document's
    // own. Either way the result is a copy, which the export can change without touching the
    // source. The explore service has to be there even if the second place is used, and finding no
    // metadata at all gives kKXErrMemory.
    metadata = nullptr;
    const auto explore = KXExploreService::sharedInstanceAddRef();
    if (!explore)
        return kKXErrNotReady;
    KXSharedPtrC<__KXMetaData> made;
    if (mDocKey.isValid()) {
        KXExplorePhoto* raw = nullptr;
        KX_TRY(explore->readPhotoCopy(mDocKey, raw));
        const KXSharedPtrCpp<KXExplorePhoto> photo = KXAdopt(raw);
        if (photo) {
            const KXSharedPtrCpp<KXExploreMetadataProperties> properties = KXAdopt(photo->metadataCopy());
            if (properties) {
                __KXMetaData* copy = nullptr;
                KX_TRY(properties->makeKXMetadataCopy(copy, false));
                made = KXAdoptC(copy);
            }
        }
    }
    if (!made && docMetaData()) {
        __KXMetaData* copy = nullptr;
        KX_TRY(KXMetaDataCreateCopy(docMetaData(), &copy));
        made = KXAdoptC(copy);
    }
    KX_REQUIRE(made, kKXErrMemory);
    metadata = made.detach();
    return kKXNoError;
}

// Builds the export in a fixed order: container, metadata, colour profile, layers, then size and
// orientation. made holds the document until the end, so an early return releases it and doc stays
// null.
int KXCoreStackDocCtrlr::createNativeDocWith(bool saveLayers, bool layerFlag, KXMetaDataOrientation orientation,
                                             __KXDoc*& doc)
{
    doc = nullptr;
    const _KXRect bounds = KXRectFToKXRectISQ(canvasRectAt100());
    const KXColorProfilePtr profile = KXColorProfileCreateStandard(kKXColorProfileProPhoto22);
    // A document without layers is refused even when saveLayers is false.
    KX_REQUIRE(numLayers() > 0, kKXErrBadData);
    // RGB, 16 bits, four planes, per inch: the document library's parameters for a layered document.
    KXDocPtr made = KXDocCreateWithParams(bounds, kKXColorSpaceTypeRGB, 16, 4, kKXDensityUnitsPerInch,
                                          double(docResolutionX()), double(docResolutionY()));
    KX_REQUIRE(made, kKXErrMemory);
    __KXMetaData* rawMetadata = nullptr;
    KX_TRY(createNativeMetaData(rawMetadata));
    const KXSharedPtrC<__KXMetaData> metadata = KXAdoptC(rawMetadata);
    KXDocSetMetaData(made.get(), metadata.get());
    KXDocSetColorProfile(made.get(), profile.get());
    if (saveLayers)
        KX_TRY(mDocModel->saveToDoc(layerFlag, made.get()));
    // The metadata was copied from the photo or the document and may bring the size and
    // orientation recorded there, so both are overwritten with the values of this export.
    KXMetaDataSetDimensions(metadata.get(), {bounds.width, bounds.height});
    KXMetaDataSetOrientation(metadata.get(), orientation);
    doc = made.detach();
    return kKXNoError;
}

int KXCoreStackDocCtrlr::createNativeDoc(bool saveLayers, bool layerFlag, __KXDoc*& doc)
{
    KX_TRY(createNativeDocWith(saveLayers, layerFlag, kKXMetaDataOrientationNormal, doc));
    return kKXNoError;
}

// Unlike createNativeDoc, this saves the layers in every case and takes the orientation from the
// caller instead of the normal one.
int KXCoreStackDocCtrlr::createNativeDocProxy(bool layerFlag, KXMetaDataOrientation orientation, __KXDoc*& doc)
{
    KX_TRY(createNativeDocWith(true, layerFlag, orientation, doc));
    return kKXNoError;
}
