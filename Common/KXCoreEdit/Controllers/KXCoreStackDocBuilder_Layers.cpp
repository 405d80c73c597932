/*
 * Builds the controller's layers and their stacks from the pixels, masks and saved settings of the
 * held document. addLayer completes a layer that the archive made, or gets a new one from
 * makeLayerFromDocLayer, and fills its stack through loadLayerPixels. addSingleLayer reaches the
 * same point through prepareSingleLayerStackCtrlr, which takes its image from
 * createImageParamsForDoc. When pixels are loaded, both finish with configureLayerForEditing. The
 * mLayerStage members and mStageOpen tie the progress of these steps together, and mNeedsReset
 * passes a change of size from the stack on to the canvas.
 */
#include "Common/KXCoreEdit/Controllers/KXCoreStackDocBuilder.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleChild.h"
#include "Common/KXCoreEdit/Bundles/PCDocViewInfos.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackBasePixelTexturePolicy.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackConfig.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackCtrlrDoc.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackDocCtrlr.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"
#include "Common/KXCoreEdit/Controllers/PCStackDocCtrlr.h"
#include "Common/KXCoreEdit/Controllers/PCStackLayer.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackImageParams.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackLayer.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Common/KXCoreImage/Filters/Raw/Develop/KXLensData.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Document/KXDoc.h"
#include "Platform/Document/KXMetaData.h"
#include "Platform/Foundation/CFArray.h"
#include "Platform/Foundation/CFString.h"

#include <QColor>

#include <algorithm>

// The layers' stacks: `addLayer` for each layer of a layered document, `addSingleLayer` for the one layer of a photo,
// and the mips primed for the host's views. On each stack the pixels are loaded before it is configured, the linear
// and CFA image information follows the configuration, and the run that readies it for editing comes last.

namespace {

/// The layer's rectangle at 100 %, or its image's bounds, always at (0, 0): where it lies is the layer's origin.
_KXRect layerRect(__KXLayer* layer)
{
    _KXRect rect = KXLayerGetOrigRect100(layer);
    if (rect.width <= 0 || rect.height <= 0)
        rect = KXImageGetBounds(KXLayerGetImage(layer));
    rect.x = 0;
    rect.y = 0;
    return rect;
}

// Falls back to the normal orientation without metadata, and sets it again after a failed lookup
// so that nothing the call may have written is used.
KXMetaDataOrientation docOrientation(__KXDoc* doc)
{
    KXMetaDataOrientation orientation = kKXMetaDataOrientationNormal;
    const __KXMetaData* metadata = KXDocGetMetaData(doc);
    if (!metadata || !KXMetaDataGetOrientation(metadata, &orientation))
        orientation = kKXMetaDataOrientationNormal;
    return orientation;
}

// The item is borrowed: CFArrayGetValueAtIndex does not retain it, so it must not be released here
// or outlive the array that holds it. Further items are ignored.
CFTypeRef firstSmartItem(__KXLayer* layer)
{
    const CFArrayRef items = KXLayerGetSmartItems(layer);
    return items && CFArrayGetCount(items) > 0 ? CFArrayGetValueAtIndex(items, 0) : nullptr;
}

/// The document library keeps a fill colour as 8-bit components, as the layer writes it back.
QColor colorOf(const _KXVec4& color)
{
    // QColor turns invalid if a component lies outside 0 to 255, so 300 becomes 255 and -5 becomes
    // 0 first.
    const auto component = [](int32_t value) { return std::clamp(value, 0, 255); };
    return QColor(component(color.x), component(color.y), component(color.z), component(color.w));
}

} // namespace

// The new layer is not in the document yet; inserting it is left to the caller. KXAdopt takes over
// the reference that makeNewLayer returns, while the stack is retained because the layer holds it
// as well.
int KXCoreStackDocBuilder::makeLayerWithStack(KXCoreStackDocCtrlr* docCtrlr, KXSharedPtrCpp<KXCoreStackLayer>& layer,
                                              KXSharedPtrCpp<KXCoreStackCtrlr>& stack)
{
    layer = KXAdopt(docCtrlr->makeNewLayer());
    layer->setCachePixels(mCachePixels);
    layer->setEdit(mEdit);
    // A new layer comes with its own stack.
    stack = KXSharedPtrCpp<KXCoreStackCtrlr>::retain(layer->imageStackCtrlr());
    return kKXNoError;
}

// Does nothing for a stack that reports no need, so it can be called without checking first. Its
// progress fills the stretch from mLayerStageStart to mLayerStageMid, and configureLayerForEditing
// continues from there to mLayerStageEnd.
int KXCoreStackDocBuilder::configureStackForEditing(KXCoreStackCtrlr* stack)
{
    auto* application = static_cast<PCStackCtrlr*>(stack);
    if (!application->needsEditConfiguration())
        return kKXNoError;
    KXCoreStackConfig run;
    run.setProgress(mCancelProgress.get());
    setConfigDisplayProgress(run, mLayerStageStart, mLayerStageMid);
    run.setDenoiseAIAdjustable(mDenoiseAIAdjustable);
    application->setDisableNoiseAndSharpen(mDisableNoiseAndSharpen);
    return application->configureForEditing(run, application->relative100Scale());
}

// Runs after the stack's own configuration, since it reads the scale from that stack. The texture
// choice is a parameter because addLayer passes the decision made for one stack, which can differ
// from mUseBasePixelTextures.
int KXCoreStackDocBuilder::configureLayerForEditing(KXCoreStackLayer* layer, bool useBasePixelTextures)
{
    auto* application = static_cast<PCStackLayer*>(layer);
    if (!application->needsEditConfiguration())
        return kKXNoError;
    KXCoreStackConfig run;
    run.setProgress(mCancelProgress.get());
    setConfigDisplayProgress(run, mLayerStageMid, mLayerStageEnd);
    application->setUseGPU(mUseGPU);
    application->setUseBasePixelTextures(useBasePixelTextures);
    return application->configureForEditing(run, application->imageStackCtrlr()->relative100Scale());
}

// Copies what the document says about the layer's look and place, then loads the smart item's
// archive into the stack. A failed load is tolerated, but a loaded archive whose settings cannot
// be migrated ends the build.
int KXCoreStackDocBuilder::makeLayerFromDocLayer(KXCoreStackDocCtrlr* docCtrlr, __KXLayer* source, CFTypeRef smartItem,
                                                 KXSharedPtrCpp<KXCoreStackLayer>& layer,
                                                 KXSharedPtrCpp<KXCoreStackCtrlr>& stack)
{
    KX_TRY(makeLayerWithStack(docCtrlr, layer, stack));
    if (source->name)
        layer->setName(CFStringToQString(source->name.get()));
    const _KXRect bounds = KXLayerGetBounds(source);
    layer->setEnabled(KXLayerGetVisible(source));
    // The position is kept here because layerRect sets x and y to 0; the stack works from (0, 0)
    // and the origin places the result.
    layer->setOrigin({float(bounds.x), float(bounds.y)});
    layer->setBlendMode(KXBlendMode(KXLayerGetBlend(source)));
    // Maps 0 to 255 onto 0 to 1: 255 gives 1.0 and 128 gives about 0.502.
    layer->setOpacity(float(KXLayerGetOpacity(source)) / 255.0f);
    if (CFDataRef data = smartItem ? KXLayerSmartItemGetData(smartItem) : nullptr) {
        // A smart item whose archive doesn't load leaves the layer with default settings.
        if (stack->loadArchive(data) == kKXNoError)
            KX_TRY(static_cast<PCStackDocCtrlr*>(docCtrlr)->migrateSettings(static_cast<PCStackCtrlr*>(stack.get())));
    }
    return kKXNoError;
}

// Loads one document layer into its stack. A layer with linear image information is first wrapped
// in a document of its own, together with its raw data; another layer hands over its image
// directly, or its smart image if it has a smart item, whose archive may already be on the same
// stack.
int KXCoreStackDocBuilder::loadLayerPixels(__KXDoc* doc, __KXLayer* source, CFTypeRef smartItem,
                                           KXCoreStackCtrlr* stack)
{
    const _KXRect rect = layerRect(source);
    const KXMetaDataOrientation orientation = docOrientation(doc);
    __KXLinearImageInfo* linearInfo = KXLayerGetLinearImageInfo(source);
    auto* application = static_cast<PCStackCtrlr*>(stack);
    const auto params = KXMakeShared<KXCoreStackImageParams>();
    KXSharedPtrC<__KXDoc> proxy;
    if (linearInfo) {
        KX_TRY(
            KX_LOGGED(createDocFromLinearImageInfo(KXLayerGetImage(source), rect, linearInfo, KXLayerGetRawData(source),
                                                   orientation, KXDocGetScaledProxy(doc), proxy.outRef())));
        params->setDoc(proxy.get());
    } else {
        params->setBaseImage(smartItem ? KXLayerGetSmartImage(source) : KXLayerGetImage(source));
    }
    params->setEdit(mEdit);
    params->setCachePixels(mCachePixels);
    params->setColorProfile(KXDocGetColorProfile(doc));
    params->setOrigRectAt100(rect);
    params->setScaledProxy(KXDocGetScaledProxy(doc));
    params->setOrientPixels(mOrientPixels);
    params->setOrientationHint(orientation);
    // The GPU and texture choices are made before loadImage, so they are in place when the pixels
    // arrive.
    stack->setPreferGPU(mUseGPU);
    // Within the document's budget each stack still decides for itself: its base pixels, the layer's mask and the
    // whole-layer pixel masks of its tree must fit.
    KXCoreStackBasePixelTexturePolicy policy;
    policy.setRequested(mUseBasePixelTextures);
    policy.setBaseBounds(KXRectToKXRectF(rect), KXDocGetDepth(doc), KXDocGetImagePlanes(doc));
    __KXMask* mask = KXLayerGetLayerMask(source);
    policy.addAdditionalImage(mask ? KXMaskGetImage(mask) : nullptr);
    policy.setStackCtrlr(stack);
    stack->setUseBasePixelTextures(policy.shouldUseBasePixelTextures());
    KX_TRY(stack->loadImage(params));
    KX_TRY(stack->configure2(mCancelProgress.get()));
    if (linearInfo) {
        stack->setLinearImageInfo(linearInfo);
        KXLensData lens;
        stack->originalLensData(lens);
        KXCoreStackBundleChildLensCorrection* lensBundle = application->lensCorrectionBundle();
        // Lens data from the image is used when the stack names no lens maker yet, so a lens
        // already in the settings is not overwritten. If the image names no maker either, nothing
        // is set up.
        if (lensBundle->lensMaker().isEmpty() && !lens.lensMaker.isEmpty()) {
            stack->setApplyLensCorrectionRawDefault(mApplyLensCorrectionByDefault);
            KX_TRY(application->setUpLensCorrectionData(lens));
        }
    } else {
        KX_TRY(setupLinearImageInfo(application));
    }
    KX_TRY(setupCFAImageInfo(source, stack));
    return kKXNoError;
}

// Builds or completes the controller's layer for document layer `index`. A layer from the archive
// keeps its own opacity, blend mode, origin and visibility, because makeLayerFromDocLayer is
// skipped for it; content, fill colour and mask come from the document in both cases.
int KXCoreStackDocBuilder::addLayer(KXCoreStackDocCtrlr* docCtrlr, __KXDoc* doc, int index)
{
    __KXLayer* source = KXDocGetLayerAtIndex(doc, index);
    CFTypeRef smartItem = firstSmartItem(source);
    beginLayerDisplayProgress(index, KXDocGetLayerCount(doc));
    // Remembered so that the stage is ended at the bottom only if it was open here, is still open
    // and the layer succeeded.
    const bool stageWasOpen = mStageOpen;

    // The document lists its layers from the bottom, and the controller from the top: document layer `index` is the
    // controller's layer `position`. Layers that the settings archive made already, one for each document layer, are
    // completed: each keeps its stack and, unless empty, its name.
    const int count = KXDocGetLayerCount(doc);
    // With three layers, document layer 0 is position 2 and document layer 2 is position 0.
    const int position = count - 1 - index;
    // In a controller that starts empty, the call for `index` finds `index` layers, fewer than
    // `count`, so layers added by earlier calls are not mistaken for ones from the archive.
    const bool existing = docCtrlr->numLayers() >= count && docCtrlr->hasLayerAtIndex(position);
    KXSharedPtrCpp<KXCoreStackLayer> layer;
    KXSharedPtrCpp<KXCoreStackCtrlr> stack;
    if (existing) {
        layer = KXSharedPtrCpp<KXCoreStackLayer>::retain(docCtrlr->layerAtIndex(position));
        if (layer->name().isEmpty() && source->name)
            layer->setName(CFStringToQString(source->name.get()));
        stack = KXSharedPtrCpp<KXCoreStackCtrlr>::retain(layer->imageStackCtrlr());
    } else {
        KX_TRY(makeLayerFromDocLayer(docCtrlr, source, smartItem, layer, stack));
    }
    stack->setMaxCPUs(mMaxCPUs);
    stack->setDataSourceType(KXImageDataSourceType(mDataSourceType));
    stack->setOriginalFilePath(docCtrlr->docPath());
    stack->setOriginalLayerIndex(index);
    auto* application = static_cast<PCStackCtrlr*>(stack.get());
    {
        // The call is made for its effect on the stack; the returned group is not used.
        KXCoreStackGroup* group = nullptr;
        KX_TRY(application->makeDevelopGroup(group));
    }
    if (mLoadPixels)
        KX_TRY(loadLayerPixels(doc, source, smartItem, stack));
    else
        stack->setOrigRectAt100(KXRectToKXRectF(layerRect(source)));
    {
        KXCoreStackGroup* group = nullptr;
        KX_TRY(application->makeEffectsGroup(group));
    }
    if (mLoadPixels) {
        // A stack whose edit configuration fails is still usable: the layer is built without it.
        KX_LOGGED(configureStackForEditing(stack));
        // Follows the edit configuration, and unlike it a failure here ends the layer.
        KX_TRY(buildMips(stack));
    }

    layer->setContent(KXLayerGetContent(source));
    KX_LOGGED(layer->setFillColor(colorOf(KXLayerGetContentColor(source)), false));
    layer->setImageStackCtrlr(stack);
    layer->setUseGPU(mUseGPU);
    // Takes the stack's decision and not the builder's wish, as the texture policy may have
    // refused it for this layer.
    layer->setUseBasePixelTextures(stack->useBasePixelTextures());
    if (!existing) {
        // Each document layer lies above those before it.
        KX_TRY(docCtrlr->insertLayerAtIndex(layer, 0));
        if (KXLayerGetTarget(source))
            docCtrlr->setTargetLayerNoMessage(layer);
    }
    if (__KXMask* mask = KXLayerGetLayerMask(source))
        layer->setLayerMask(mask);
    int result = kKXNoError;
    if (mLoadPixels)
        result = configureLayerForEditing(layer, stack->useBasePixelTextures());
    if (stageWasOpen && mStageOpen && result == kKXNoError)
        endLayerDisplayProgress(true);
    return KX_LOGGED(result);
}

// Takes one of three ways: completes the one layer the controller already has, loads the archive
// and completes its first layer, or makes a new layer. mNeedsReset is cleared on success and on
// failure alike, so it does not leak into the next build.
int KXCoreStackDocBuilder::addSingleLayer(KXCoreStackDocCtrlr* docCtrlr, CFDataRef settings, int layerIndex)
{
    if (!mDoc) {
        mNeedsReset = false;
        return KX_LOGGED(kKXErrNoObject);
    }
    beginLayerDisplayProgress(0, 1);
    const bool stageWasOpen = mStageOpen;
    const auto status = [&]() -> int {
        KXSharedPtrCpp<KXCoreStackLayer> layer;
        KXSharedPtrCpp<KXCoreStackCtrlr> stack;
        // Uses `layer`, captured by reference, so `layer` must be set before the call.
        const auto prepare = [&] {
            stack = KXSharedPtrCpp<KXCoreStackCtrlr>::retain(layer->imageStackCtrlr());
            stack->setOriginalFilePath(docCtrlr->docPath());
            stack->setOriginalLayerIndex(layerIndex);
            if (layer->name().isEmpty())
                layer->setName(mPath.filename());
            stack->setMaxCPUs(mMaxCPUs);
            KX_TRY(prepareSingleLayerStackCtrlr(stack, settings));
            // A canvas that came with the archive is kept here; an empty one takes the size of the
            // photo.
            if (KXRectFEmpty(docCtrlr->canvasRect100()))
                docCtrlr->setCanvasRect100(stack->origImageRectAt100());
            return int(kKXNoError);
        };
        if (docCtrlr->numLayers() == 1) {
            layer = KXSharedPtrCpp<KXCoreStackLayer>::retain(docCtrlr->layerAtIndex(0));
            KX_TRY(prepare());
        } else if (settings) {
            KX_TRY(static_cast<PCStackDocCtrlr*>(docCtrlr)->loadArchiveParts(
                settings, PCStackArchivePart(archivePart()), nullptr));
            // fillInDocCtrlr has already compared the archive's layer count with the one expected
            // for the document.
            layer = KXSharedPtrCpp<KXCoreStackLayer>::retain(docCtrlr->layerAtIndex(0));
            KX_TRY(prepare());
            docCtrlr->setTargetLayer(layer);
        } else {
            KX_TRY(makeLayerWithStack(docCtrlr, layer, stack));
            stack->setOriginalFilePath(docCtrlr->docPath());
            stack->setOriginalLayerIndex(layerIndex);
            stack->setApplyLensCorrectionRawDefault(mApplyLensCorrectionByDefault);
            stack->setMaxCPUs(mMaxCPUs);
            KX_TRY(prepareSingleLayerStackCtrlr(stack, nullptr));
            docCtrlr->setCanvasRect100(stack->origImageRectAt100());
            layer->setName(mPath.filename());
            KX_TRY(docCtrlr->insertLayerAtIndex(layer, -1));
            docCtrlr->setTargetLayer(layer);
        }
        _KXRectF canvas = docCtrlr->canvasRect100();
        _KXRectF rect = stack->origImageRectAt100();
        // Unless the canvas was changed, it follows the photo. If it is 4000 x 3000 and the photo
        // measures 6000 x 4000, the canvas takes the photo's size and the document's stack is told
        // both rectangles; `canvas` was copied beforehand so that the old one is still known.
        // mNeedsReset forces this even for equal rectangles.
        if (!docCtrlr->canvasChanged() && (mNeedsReset || !(rect == canvas))) {
            docCtrlr->setCanvasRect100(rect);
            KX_TRY(docCtrlr->docStackCtrlr()->containerRectChanged(canvas, rect));
        }
        if (mLoadPixels)
            KX_TRY(configureLayerForEditing(layer, mUseBasePixelTextures));
        return int(kKXNoError);
    }();
    if (stageWasOpen && mStageOpen && status == kKXNoError)
        endLayerDisplayProgress(true);
    mNeedsReset = false;
    return KX_LOGGED(status);
}

// Loads the image, then the settings, then configures the stack. Whether to apply lens data is
// decided early, while the saved settings are at hand, but the data is applied after
// configuration. Lens and camera data are applied without pixels too.
int KXCoreStackDocBuilder::prepareSingleLayerStackCtrlr(KXCoreStackCtrlr* stack, CFDataRef settings)
{
    __KXDoc* doc = mDoc.get();
    KXSharedPtrCpp<KXCoreStackImageParams> params;
    KX_TRY(createImageParamsForDoc(doc, false, params.outRef()));
    stack->setMaxCPUs(mMaxCPUs);
    stack->setDataSourceType(KXImageDataSourceType(mDataSourceType));
    auto* application = static_cast<PCStackCtrlr*>(stack);
    {
        KXCoreStackGroup* group = nullptr;
        KX_TRY(application->makeDevelopGroup(group));
        KX_TRY(application->makeEffectsGroup(group));
    }
    KX_TRY(stack->loadImage(params));
    stack->setExploreGuid(exploreGuid());

    bool applyLens = false;
    if (!stack->hasArchive() && !settings) {
        applyLens = supportsNeedToApplyLensCorrectionData();
    } else {
        // The archive may have reached this stack through loadArchiveParts before; it is then not
        // loaded a second time. Lens data is added just where the settings have no active lens
        // correction, so a saved correction stays.
        if (!stack->hasArchive())
            KX_TRY(stack->loadArchive(settings));
        applyLens = !application->lensCorrectionActive() && supportsNeedToApplyLensCorrectionData();
    }
    // Taken before configure2, so that the size belonging to the settings can be compared with the
    // one found after it.
    const _KXSize dimension = stack->settingsDimension();

    if (mLoadPixels) {
        // The CFA information is tied to a layer when the document has exactly one; otherwise null
        // is passed on.
        __KXLayer* only = KXDocGetLayerCount(doc) == 1 ? KXDocGetLayerAtIndex(doc, 0) : nullptr;
        KXCoreStackBasePixelTexturePolicy policy;
        policy.setRequested(mUseBasePixelTextures);
        policy.setBaseBounds(stack->origImageRectAt100(), KXDocGetDepth(doc), KXDocGetImagePlanes(doc));
        policy.setStackCtrlr(stack);
        stack->setPreferGPU(mUseGPU);
        stack->setUseBasePixelTextures(policy.shouldUseBasePixelTextures());
        KX_TRY(stack->configure2(mCancelProgress.get()));
        KX_TRY(setupLinearImageInfo(application));
        KX_TRY(setupCFAImageInfo(only, stack));
        KX_TRY(cancelStatus());
        // Configuring a raw photo can change its size. If the settings were made for 6000 x 4000
        // and the stack now reports 6020 x 4010, containerRectChanged gets both sizes, and
        // mNeedsReset makes addSingleLayer do the same for the canvas. A width of 0 means there is
        // no earlier size to compare.
        if (KXDocIsRaw(doc) && dimension.width != 0) {
            const _KXSize now = stack->settingsDimension();
            if (now.width != dimension.width || now.height != dimension.height) {
                _KXRectF before {0, 0, float(dimension.width), float(dimension.height)};
                _KXRectF after {0, 0, float(now.width), float(now.height)};
                KX_TRY(stack->containerRectChanged(before, after));
                mNeedsReset = true;
            }
        }
        // As for the layers of a layered document, a stack whose edit configuration fails (an automatic
        // development or a retouch without its models, a retouch saved before its stroke was painted) still opens,
        // without that configuration, rather than leave the photo that its saved settings belong to unopenable; a
        // cancel ends the build.
        if (const int status = configureStackForEditing(stack); status == kKXErrCancelled)
            return status;
        else
            KX_LOGGED(status);
    }
    if (applyLens)
        KX_TRY(applyLensData(application));
    KX_TRY(applyCameraMetadata(application));
    return kKXNoError;
}

// On success the caller owns the reference left in `out`; on failure `out` is not written. Asking
// for a composite that the document lacks gives kKXErrNotFound.
int KXCoreStackDocBuilder::createImageParamsForDoc(__KXDoc* doc, bool useComposite, KXCoreStackImageParams*& out)
{
    KX_REQUIRE(doc, kKXErrNoObject);
    auto params = KXMakeShared<KXCoreStackImageParams>();
    const _KXSize size = fullSize(doc);
    params->setOrigRectAt100(_KXRect {0, 0, size.width, size.height});
    if (useComposite) {
        __KXImage* composite = KXDocGetCompositeImage(doc);
        KX_REQUIRE(composite, kKXErrNotFound);
        params->setBaseImage(composite);
    } else {
        params->setDoc(doc);
    }
    params->setEdit(mEdit);
    params->setCachePixels(mCachePixels);
    params->setColorProfile(KXDocGetColorProfile(doc));
    params->setOrientPixels(mOrientPixels);
    __KXDocRawData* rawData = nullptr;
    KX_TRY(KXDocGetRawData(doc, &rawData));
    // The hint is set for documents without raw data whose metadata has an orientation; otherwise
    // the parameters keep their own default.
    KXMetaDataOrientation orientation = kKXMetaDataOrientationUnknown;
    if (const __KXMetaData* metadata = KXDocGetMetaData(doc);
        !rawData && metadata && KXMetaDataGetOrientation(metadata, &orientation))
        params->setOrientationHint(orientation);
    out = params.detach();
    return kKXNoError;
}

// Primes the base images at the scale that fits each of the host's views, under the view's name as
// render ID. Without view information there is nothing to do, and the first failure stops the
// loop.
int KXCoreStackDocBuilder::buildMips(KXCoreStackCtrlr* stack)
{
    if (!mViewInfos)
        return kKXNoError;
    for (int i = 0; i < mViewInfos->numInfos(); ++i) {
        PCDocViewInfo* info = mViewInfos->infoAtIndex(i);
        const float mag = stack->calcFitMag(info->capAtOne(), info->viewSize(), stack->filteredImageRectAt100());
        // Written as a negation so that NaN is skipped along with zero and negative scales.
        if (!(mag > 0))
            continue;
        KXCoreStackCreateImageParams params;
        params.setRenderID(info->name());
        params.setScaleFactor(mag);
        KX_TRY(stack->primeBaseImages(params));
    }
    return kKXNoError;
}

// An invalid key, an absent service and a failed lookup all give an empty string, so a photo opens
// without a GUID instead of failing. The string is cleared after an error in case the call wrote
// part of it.
QString KXCoreStackDocBuilder::exploreGuid()
{
    QString guid;
    if (!mDocKey.isValid())
        return guid;
    const KXSharedPtrCpp<KXExploreService> explore = KXExploreService::sharedInstanceAddRef();
    if (!explore)
        return guid;
    if (const int status = explore->guidForKey(mDocKey, guid); status != kKXNoError) {
        KX_LOGGED(status);
        guid.clear();
    }
    return guid;
}
