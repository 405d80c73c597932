// Documents and layers that don't come from a photo file: a new document after a template, a layer of an image, and
// a pixel layer.

#include "Common/KXCoreEdit/Controllers/KXCoreStackDocBuilder.h"

#include "Common/KXCoreEdit/Controllers/KXCoreStackBasePixelTexturePolicy.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackCtrlrDoc.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"
#include "Common/KXCoreEdit/Controllers/PCStackDocCtrlr.h"
#include "Common/KXCoreEdit/Controllers/PCStackLayer.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackImageParams.h"
#include "Platform/Core/KXColorProfile.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXProcess.h"
#include "Platform/Document/KXDoc.h"
#include "Platform/Effects/KXEffectsBlendMode.h"

#include <algorithm>

namespace {

const QString kFirstLayerName = QStringLiteral("Layer 0");

/// A layer's pixel content, as the document library names it.
constexpr int32_t kLayerContentPixels = 1;

/// The stack's record of its own base pixels, without lens data, as for a photo that isn't a DNG file.
int setOwnLinearImageInfo(KXCoreStackCtrlr* stack)
{
    __KXLinearImageInfo* info = nullptr;
    const int status = stack->createLinearImageInfo(nullptr, false, info);
    const KXSharedPtrC<__KXLinearImageInfo> owned = KXAdoptC(info);
    KX_TRY(status);
    stack->setLinearImageInfo(owned.get());
    return kKXNoError;
}

} // namespace

// Builds the controller with a temporary builder, then gives it the template's canvas and takes
// out its first layer. The template must have a path. Once createDocCtrlr has succeeded, out stays
// set even if removing the layer fails, so it can be non-null alongside an error.
int KXCoreStackDocBuilder::createNewFileDocCtrlr(__KXDoc* doc, PCStackDocCtrlr*& out)
{
    out = nullptr;
    KX_REQUIRE(doc, kKXErrBadParam);
    KX_REQUIRE(KXDocGetPath(doc), kKXErrNotFound);
    // Only the template's canvas, resolution and properties are wanted: its pixels are neither read nor configured.
    KXCoreStackDocBuilder builder;
    KX_TRY(builder.loadDoc(doc, nullptr, KXProcessGetNumProcessors(), false, false, true, nullptr));
    builder.setLoadPixels(false);
    builder.setUseGPU(false);
    builder.setEdit(true);
    builder.setDisableNoiseAndSharpen(true);
    builder.setLoadArchiveSettingsOnly(true);
    KX_TRY(builder.createDocCtrlr(out));
    PCStackDocCtrlr* made = out;
    KX_REQUIRE(made, kKXErrMemory);
    _KXRect canvas = KXDocGetOrigRect100(doc);
    // One empty side is enough to fall back on the full size: an original rectangle of 4000 by 0
    // is replaced as a whole, and the canvas then starts at 0, 0.
    if (canvas.width <= 0 || canvas.height <= 0) {
        const _KXSize size = fullSize(doc);
        canvas = {0, 0, size.width, size.height};
    }
    made->setCanvasRect100(canvas);
    if (KXCoreStackLayer* first = made->layerAtIndex(0))
        KX_TRY(made->removeLayer(first));
    return kKXNoError;
}

// Adds one first layer to the new document, chosen in this order: a fill if there is a real
// colour, in which case the image is ignored; otherwise the image as a pixel layer; otherwise a
// fill at zero opacity, so that the document still gets a layer. The profile matters only for the
// image, and there it is required: createPixelLayer refuses a null one.
int KXCoreStackDocBuilder::createNewFileDocCtrlr(__KXDoc* doc, const QColor& color, __KXImage* image,
                                                 __KXColorProfile*& profile, PCStackDocCtrlr*& out)
{
    KX_TRY(createNewFileDocCtrlr(doc, out));
    PCStackDocCtrlr* docCtrlr = out;
    KX_REQUIRE(docCtrlr, kKXErrMemory);
    // Qt::transparent is black with zero alpha and the comparison is exact, so white with zero
    // alpha counts as a real colour and takes this branch.
    if (color.isValid() && color != QColor(Qt::transparent)) {
        KXCoreStackLayer* filled = nullptr;
        KX_TRY(docCtrlr->createColorFillLayer(kFirstLayerName, color, filled));
        const KXSharedPtrCpp<KXCoreStackLayer> layer = KXAdopt(filled);
        KX_TRY(docCtrlr->insertLayerAtIndex(layer, -1));
        return kKXNoError;
    }
    if (image) {
        KXCoreStackBuilderParams params;
        params.maxCPUs = KXProcessGetNumProcessors();
        KXCoreStackLayer* made = nullptr;
        KX_TRY(createPixelLayer(params, kFirstLayerName, image, profile, made));
        // createPixelLayer hands over a reference of its own; adopting it here releases it on
        // every way out, including a failed insert.
        const KXSharedPtrCpp<KXCoreStackLayer> layer = KXAdopt(made);
        // Centred on the canvas; a layer larger than the canvas lies partly outside it.
        const _KXSize canvas = docCtrlr->canvasSize();
        const _KXRectF size = layer->imageStackCtrlr()->origImageRectAt100();
        KXOrientation centred = KXOrientationIdentity();
        // On a canvas of 3000 by 2000, an image of 1000 by 1000 gets the origin 1000, 500. One
        // that is 4000 wide gets -500 across, so 500 units stick out on either side.
        centred.origin = KXPointFToKXPointFISQ(
            {(float(canvas.width) - size.width) * 0.5f, (float(canvas.height) - size.height) * 0.5f});
        layer->setTransform(centred);
        KX_TRY(docCtrlr->insertLayerAtIndex(layer, -1));
        return kKXNoError;
    }
    KXCoreStackLayer* filled = nullptr;
    KX_TRY(docCtrlr->createColorFillLayer(kFirstLayerName, color, filled));
    const KXSharedPtrCpp<KXCoreStackLayer> layer = KXAdopt(filled);
    layer->setOpacity(0.0f);
    KX_TRY(docCtrlr->insertLayerAtIndex(layer, -1));
    return kKXNoError;
}

// Wraps an image, and a mask if there is one, in a layer with a stack of its own that isn't set up
// for editing. The image is required, the profile isn't. out is set in the last step only, so it
// is null after any error; on success the caller owns the reference and has to adopt or release
// it.
int KXCoreStackDocBuilder::createLayer(const KXCoreStackBuilderParams& params, __KXImage* image, __KXImage* maskImage,
                                       __KXColorProfile* profile, __KXProgress* progress, KXCoreStackLayer*& out)
{
    out = nullptr;
    KX_REQUIRE(image, kKXErrNoObject);
    const auto layer = KXMakeShared<PCStackLayer>();
    const auto stack = KXMakeShared<PCStackCtrlr>();
    layer->setImageStackCtrlr(stack);
    const auto imageParams = KXMakeShared<KXCoreStackImageParams>();
    imageParams->setBaseImage(image);
    imageParams->setEdit(false);
    imageParams->setCachePixels(false);
    // Filled only when the caller gives no profile; the pixels are then treated as being in the
    // standard ProPhoto profile. The local keeps that profile alive until the image has been
    // loaded.
    KXColorProfilePtr standard;
    if (!profile)
        standard = KXColorProfileCreateStandard(kKXColorProfileProPhoto22);
    imageParams->setColorProfile(profile ? profile : standard.get());
    imageParams->setOrigRectAt100(KXImageGetBounds(image));

    KX_TRY(stack->loadImage(imageParams));
    stack->setPreferGPU(params.useGPU);
    stack->setMaxCPUs(params.maxCPUs);
    // The policy is told about the mask as well as the base image, so the decision covers both. It
    // has to be stored in the stack before configure2 runs.
    KXCoreStackBasePixelTexturePolicy policy;
    policy.setRequested(params.useBasePixelTextures);
    policy.setBaseImage(image);
    policy.addAdditionalImage(maskImage);
    policy.setStackCtrlr(stack);
    stack->setUseBasePixelTextures(policy.shouldUseBasePixelTextures());
    KX_TRY(stack->configure2(progress));
    // Only receives the results: both groups are made for their effect on the stack, and neither
    // pointer is used here.
    KXCoreStackGroup* group = nullptr;
    KX_TRY(stack->makeDevelopGroup(group));
    KX_TRY(stack->makeEffectsGroup(group));
    KX_TRY(setOwnLinearImageInfo(stack));
    if (maskImage)
        layer->setLayerMaskPixels(maskImage);
    // The temporary takes a second reference and detach passes that one to the caller, while the
    // local layer drops its own on return.
    out = KXSharedPtrCpp<KXCoreStackLayer>(layer).detach();
    return kKXNoError;
}

// Makes an editable, named layer at full opacity from an image. Unlike createLayer it insists on a
// profile, takes no mask and makes no effects group. out follows the same rule: null after any
// error, otherwise a reference that the caller owns.
int KXCoreStackDocBuilder::createPixelLayer(const KXCoreStackBuilderParams& params, const QString& name,
                                            __KXImage* image, __KXColorProfile* profile, KXCoreStackLayer*& out)
{
    out = nullptr;
    KX_REQUIRE(image && profile, kKXErrNoObject);
    const _KXRectF rect = KXRectToKXRectF(KXImageGetBounds(image));
    const auto layer = KXMakeShared<PCStackLayer>();
    layer->setCachePixels(true);
    layer->setEdit(true);
    layer->setName(name);
    layer->setEnabled(true);
    // The layer sits where the image's bounds begin: bounds starting at 10, 20 put its origin
    // there, not at 0, 0.
    layer->setOrigin({rect.x, rect.y});
    layer->setBlendMode(kKXBlendModeNormal);
    layer->setOpacity(1.0f);
    layer->setContent(KXLayerContent(kLayerContentPixels));
    const auto stack = KXMakeShared<PCStackCtrlr>();
    layer->setImageStackCtrlr(stack);
    // Applies up to and including loadImage; the caller's own limit replaces it before configure2.
    stack->setMaxCPUs(KXProcessGetNumProcessors());
    KXCoreStackGroup* group = nullptr;
    KX_TRY(stack->makeDevelopGroup(group));

    const auto imageParams = KXMakeShared<KXCoreStackImageParams>();
    imageParams->setBaseImage(image);
    imageParams->setColorProfile(profile);
    imageParams->setOrigRectAt100(rect);
    // The image is taken as full size and upright, so nothing is scaled up from a proxy or turned.
    imageParams->setScaledProxy(false);
    imageParams->setOrientPixels(false);
    imageParams->setOrientationHint(kKXMetaDataOrientationNormal);
    KX_TRY(stack->loadImage(imageParams));
    stack->setPreferGPU(params.useGPU);
    stack->setMaxCPUs(params.maxCPUs);
    stack->setUseBasePixelTextures(
        KXCoreStackBasePixelTexturePolicy::shouldUseBasePixelTexturesForImage(params.useBasePixelTextures, image));
    KX_TRY(stack->configure2(nullptr));
    KX_TRY(setOwnLinearImageInfo(stack));
    out = KXSharedPtrCpp<KXCoreStackLayer>(layer).detach();
    return kKXNoError;
}
