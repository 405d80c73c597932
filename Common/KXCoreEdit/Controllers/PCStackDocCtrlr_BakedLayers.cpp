/*
 * Builds a new layer from the rendered pixels of an existing one, through a single path that
 * serves both entry points; the presence of outpainting parameters decides which. The source's
 * settings are collected first, then its picture is rendered and, if asked, extended. The pixels
 * are loaded into a fresh layer as a document of their own, the settings are put on top, and the
 * sky masks are rebuilt to match. A layer that needs more configuration joins the document
 * briefly, and the caller finally receives it with a reference of its own.
 */
#include "Common/KXCoreEdit/Controllers/PCStackDocCtrlr.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleSky.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackConfig.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackCtrlrLayer.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackUtils.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"
#include "Common/KXCoreEdit/Controllers/PCStackLayer.h"
#include "Common/KXCoreEdit/Controllers/PCStackSettings.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleRasterBase.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackImageParams.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackModel.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Engine/KXCorePixelCreator.h"
#include "Common/KXCoreImage/Engine/KXCorePixelJob.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterRasterImage.h"
#include "Common/KXCoreML/Features/KXCoreMLImageGeneration.h"
#include "Common/KXCoreML/Features/KXSkyMask.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Document/KXDoc.h"
#include "Platform/Document/KXMetaData.h"
#include "Platform/Effects/KXEffectsBlendMode.h"
#include "Platform/Rawlix/IKXRawlixData.h"
#include "Platform/Rawlix/KXDocRawData.h"
#include "Platform/Rawlix/KXRawlix.h"

// New layers made by baking pixels of a layer: its retouching and healing applied, or its picture extended onto a
// larger canvas by the outpainting model. The new layer takes the layer's settings, without the retouching and crop
// that the pixels now carry, and is handed to the caller without being inserted.

namespace {

const QString& healedLayerName()
{
    static const QString name = QStringLiteral("PCStackDocCtrlr::createHealedLayer");
    return name;
}

const QString& outpaintedLayerName()
{
    static const QString name = QStringLiteral("PCStackDocCtrlr::createOutpaintedLayer");
    return name;
}

/// What the new layer's settings carry: all but the retouching and the crop.
void selectSettings(PCStackSettings& settings)
{
    // Everything is switched on first and the exceptions switched off after it; in the reverse
    // order setAll would bring them back. Retouching left on would be applied a second time to
    // pixels that already contain it.
    settings.setAll();
    settings.setHushlet(false);
    settings.setRetouch(false);
    settings.setCrop(false);
    settings.setModelSettings(true);
}

} // namespace

int PCStackDocCtrlr::createLayerWithChromaModificationsApplied(int index, __KXProgress* progress,
                                                               KXCoreStackLayer*& layer)
{
    // A null parameter pointer selects plain healing. The result may be null as well, since it is
    // dereferenced only when outpainting.
    return createBakedLayer(nullptr, index, progress, layer, nullptr);
}

int PCStackDocCtrlr::createOutpaintedLayer(const KXCoreMLImageOutpaintParams& params, int index, __KXProgress* progress,
                                           KXCoreStackLayer*& layer, KXCoreMLImageGenerationResult& result)
{
    // Parameters and result are passed together; renderBakedPixels relies on a result being there
    // whenever there are parameters.
    return createBakedLayer(&params, index, progress, layer, &result);
}

namespace {

/// Where outpainting puts a layer's pixels: where they were loaded, where they lie on the larger canvas, and the
/// canvas.
struct OutpaintFrame {
    _KXRectF loaded {};
    _KXRectF shifted {};
    _KXRectF canvas {};
};

OutpaintFrame outpaintFrame(PCStackCtrlr& sourceCtrlr, const KXCoreMLImageOutpaintParams& outpaint)
{
    OutpaintFrame frame;
    frame.loaded = sourceCtrlr.loadedPixelsRectAt100();
    // The offset moves the rectangle without resizing it. Pixels loaded at (0, 0) sized 4000 by
    // 3000, with offset (500, 0) and a 5000 by 3000 canvas, end up at (500, 0) with the same size,
    // inside a canvas starting at (0, 0).
    frame.shifted = {frame.loaded.x + outpaint.canvasOffset().x, frame.loaded.y + outpaint.canvasOffset().y,
                     frame.loaded.width, frame.loaded.height};
    frame.canvas = {0, 0, outpaint.canvasSize().width, outpaint.canvasSize().height};
    return frame;
}

/// The source layer's settings for the new layer, moved onto the outpainting's canvas when there is one.
int bakedLayerSettings(PCStackLayer& source, const KXCoreMLImageOutpaintParams* outpaint, const OutpaintFrame& frame,
                       CFMutableDictionaryPtr& out)
{
    PCStackSettings settings;
    selectSettings(settings);
    CFMutableDictionaryPtr first;
    KX_TRY(source.createInfo(&settings, first));
    // The settings pass through a throwaway layer so that geometry can be moved there. The source
    // layer is only read, and a failure part way leaves it as it was.
    const auto temporary = KXMakeShared<PCStackLayer>();
    KXCoreStackCtrlr* tempImage = temporary->imageStackCtrlr();
    KXCoreStackCtrlrLayer* tempLayer = temporary->layerStackCtrlr();
    KX_REQUIRE(tempImage && tempLayer, kKXErrBadParam);
    KX_TRY(temporary->loadInfo(nullptr, first.get()));
    KX_TRY(temporary->makeUnique());
    if (outpaint) {
        // The cast gives both list entries one type, which the braced list needs. Image and layer
        // controllers hold separate stacks, so each must be moved.
        for (KXCoreStackCtrlr* ctrlr : {tempImage, static_cast<KXCoreStackCtrlr*>(tempLayer)}) {
            // Fresh copies for each controller keep the shared frame unchanged, whatever the call
            // does with its arguments.
            _KXRectF from = frame.loaded;
            _KXRectF to = frame.shifted;
            KX_TRY(ctrlr->containerRectChanged(from, to));
        }
        // The new dimensions are set only after both controllers have been moved from the old
        // rectangle to the shifted one.
        for (KXCoreStackCtrlr* ctrlr : {tempImage, static_cast<KXCoreStackCtrlr*>(tempLayer)}) {
            ctrlr->stackModel()->setDimensions(outpaint->canvasSize());
            ctrlr->setOrigRectAt100(frame.canvas);
        }
    }
    // The same selection is used for writing as for reading, so retouching and crop stay out of
    // the final dictionary too.
    KX_TRY(temporary->createInfo(&settings, out));
    return kKXNoError;
}

/// The source's picture with its retouching and healing, rendered; with outpainting, extended onto the canvas.
int renderBakedPixels(PCStackCtrlr& sourceCtrlr, const KXCoreMLImageOutpaintParams* outpaint,
                      const OutpaintFrame& frame, __KXProgress* progress, KXCoreMLImageGenerationResult* result,
                      KXSharedPtrC<__KXImage>& out)
{
    const QString& name = outpaint ? outpaintedLayerName() : healedLayerName();
    KXCoreImage* made = nullptr;
    KX_TRY(sourceCtrlr.createHealedImage(name, 1.0f, made));
    // The image comes back through a raw pointer carrying a reference; adopting it releases that
    // reference on every way out.
    const KXSharedPtrCpp<KXCoreImage> healed = KXAdopt(made);
    const auto job = KXMakeShared<KXCorePixelJob>();
    job->setImage(healed.get());
    job->setKXImageDataSourceType(sourceCtrlr.dataSourceType());
    job->setThreads(sourceCtrlr.maxCPUs());
    job->setProgress(progress);
    job->setPixelOriginToZero(false);
    job->setUseGPU(sourceCtrlr.preferGPU(), false);
    // When outpainting, only the part inside the loaded rectangle is drawn, the same rectangle the
    // canvas offset was applied to. If that is 4000 wide and the healed image covers 3990 of it,
    // 3990 are drawn. Plain healing draws the whole extent.
    job->setDrawR(outpaint ? KXRectFIntersect(frame.loaded, healed->extent()) : healed->extent());
    KX_TRY(KXCorePixelCreator::sharedInstance()->renderJobSync(job.get()));
    KXSharedPtrC<__KXImage> pixels = KXSharedPtrC<__KXImage>::retain(job->pixels());
    if (outpaint) {
        KXCoreMLImageGeneration generation;
        KX_TRY(generation.createOutpaint(*outpaint, sourceCtrlr.rawData(), pixels, sourceCtrlr.preferGPU(),
                                         sourceCtrlr.maxCPUs(), progress, *result));
        // The model's output replaces the rendered source pixels, so the caller handles both kinds
        // of baking alike.
        pixels = result->pixels();
    }
    out = std::move(pixels);
    return kKXNoError;
}

/// A new layer of pixels named `name`, rendered as the source layer renders.
KXSharedPtrCpp<PCStackLayer> newBakedLayer(const QString& name, PCStackCtrlr& sourceCtrlr, _KXRectF pixelsRect)
{
    const auto layer = KXMakeShared<PCStackLayer>();
    layer->setCachePixels(true);
    layer->setEdit(true);
    layer->setName(name);
    layer->setEnabled(true);
    layer->setOrigin({0, 0});
    layer->setBlendMode(kKXBlendModeNormal);
    layer->setOpacity(1.0f);
    layer->setContent(kKXLayerContentPixels);
    layer->setDisableNoiseAndSharpen(sourceCtrlr.disableNoiseAndSharpen());
    layer->setMaxCPUs(sourceCtrlr.maxCPUs());
    layer->setUseGPU(sourceCtrlr.preferGPU());
    // Decided anew from the new layer's rectangle, since an outpainted canvas can be larger than
    // the source and the source's own choice may not fit it.
    layer->setUseBasePixelTextures(
        KXCoreStackUtils::canUseBasePixelTextures(sourceCtrlr.useBasePixelTextures(), pixelsRect));
    PCStackCtrlr* ctrlr = layer->pcStackCtrlr();
    ctrlr->setApplyLensCorrectionRawDefault(sourceCtrlr.applyLensCorrectionRawDefault());
    ctrlr->setDataSourceType(sourceCtrlr.dataSourceType());
    return layer;
}

/// Loads the baked pixels into the new layer's stack as a linear document of the source's colours and orientation.
int loadBakedPixels(PCStackCtrlr& ctrlr, PCStackCtrlr& sourceCtrlr, __KXImage* pixels, __KXProgress* progress)
{
    const KXDocPtr doc = KXDocCreate();
    // The metadata has to be in place before the orientation is written into it further down.
    KXDocSetMetaData(doc.get(), KXMetaDataCreate().get());
    IKXRawlixData* linear = nullptr;
    // Decoding uses the source's linear image information, so the baked values are interpreted as
    // the source's were.
    KX_TRY(KXRawlixDecodeForGPULinearRGB(pixels, progress, sourceCtrlr.linearImageInfo(), &linear));
    const KXSharedPtrCpp<IKXRawlixData> linearData = KXAdopt(linear);
    const KXDocRawDataPtr rawData = KXDocRawDataCreate(linearData.get());
    KX_REQUIRE(rawData, kKXErrMemory);
    KXDocSetBounds(doc.get(), KXImageGetBounds(pixels));
    KXDocSetRawData(doc.get(), rawData.get());
    KXDocSetColorProfile(doc.get(), sourceCtrlr.colorProfile());
    KX_TRY(KXMetaDataSetOrientation(KXDocGetMetaData(doc.get()), sourceCtrlr.orientation()));
    const auto image = KXMakeShared<KXCoreStackImageParams>();
    image->setDoc(doc.get());
    // The document must be complete by now: bounds, raw data, profile and orientation are all set
    // before the stack loads it.
    KX_TRY(ctrlr.loadImage(image.get()));
    return kKXNoError;
}

/// Gives the sky bundle on top of the new layer's sky group the masks and horizon of its own pixels.
int remakeSkyMasks(PCStackCtrlr& ctrlr)
{
    KXCoreStackGroup* sky = ctrlr.skyGroup();
    if (!sky || sky->childCount() == 0)
        return kKXNoError;
    // The last child is the top one: with three bundles, index 2.
    auto* bundle = dynamic_cast<KXCoreStackBundleSky*>(sky->bundleAtIndex(sky->childCount() - 1));
    KX_REQUIRE(bundle, kKXErrBadParam);
    KXCoreStackBundle* replaced = nullptr;
    KX_TRY(KXSkyMask::createReplaceSkyBundle(&ctrlr, bundle->maskMethod(), nullptr, replaced));
    const KXSharedPtrCpp<KXCoreStackBundle> replacement = KXAdopt(replaced);
    auto* fresh = static_cast<KXCoreStackBundleSky*>(replacement.get());
    // Only the masks and the horizon are taken from the replacement, which is then dropped. The
    // existing bundle stays in the group and keeps its other sky settings.
    bundle->setSkyMask(fresh->skyMask());
    bundle->setReflectionMask(fresh->reflectionMask());
    bundle->setHorizon(fresh->horizon());
    return kKXNoError;
}

} // namespace

int PCStackDocCtrlr::createBakedLayer(const KXCoreMLImageOutpaintParams* outpaint, int index, __KXProgress* progress,
                                      KXCoreStackLayer*& out, KXCoreMLImageGenerationResult* result)
{
    // Cleared before anything can fail, so the caller gets null with every error.
    out = nullptr;
    auto* source = dynamic_cast<PCStackLayer*>(layerAtIndex(index));
    PCStackCtrlr* sourceCtrlr = source ? source->pcStackCtrlr() : nullptr;
    // A layer of another kind, or one without an image controller, is refused before any rendering
    // starts.
    KX_REQUIRE(source && sourceCtrlr, kKXErrBadParam);
    if (result)
        result->clear();
    const OutpaintFrame frame = outpaint ? outpaintFrame(*sourceCtrlr, *outpaint) : OutpaintFrame {};
    CFMutableDictionaryPtr settings;
    KX_TRY(bakedLayerSettings(*source, outpaint, frame, settings));
    KXSharedPtrC<__KXImage> pixels;
    KX_TRY(renderBakedPixels(*sourceCtrlr, outpaint, frame, progress, result, pixels));

    const KXSharedPtrCpp<PCStackLayer> layer
        = newBakedLayer(createUniqueLayerName(source->name()), *sourceCtrlr,
                        outpaint ? frame.canvas : KXRectToKXRectF(KXImageGetBounds(pixels.get())));
    PCStackCtrlr* ctrlr = layer->pcStackCtrlr();
    KX_TRY(loadBakedPixels(*ctrlr, *sourceCtrlr, pixels.get(), progress));
    // The settings go on after the pixels are loaded and before configure2, so the stack is
    // configured with both in place.
    KX_TRY(layer->loadInfo(nullptr, settings.get()));
    // The settings carry the source layer's name; the new layer keeps its own.
    layer->setName(createUniqueLayerName(source->name()));
    ctrlr->setLinearImageInfo(sourceCtrlr->linearImageInfo());
    KX_TRY(ctrlr->configure2(progress));
    if (ctrlr->needsEditConfiguration()) {
        KXCoreStackConfig config;
        KX_TRY(ctrlr->configureForEditing(config, ctrlr->relative100Scale()));
    }
    // The loaded settings bring masks made for the source's picture; after outpainting in
    // particular, the new pixels have a different frame.
    KX_TRY(remakeSkyMasks(*ctrlr));
    if (layer->needsEditConfiguration()) {
        // The layer's mask is built in the context of the document.
        KX_TRY(insertLayerAtIndex(layer.get(), targetLayerIndex()));
        KXCoreStackConfig config;
        // The status is kept rather than returned at once, so the layer is taken out of the
        // document again even when its configuration fails.
        const int status = layer->configureForEditing(config, ctrlr->relative100Scale());
        KX_TRY(removeLayer(layer.get()));
        KX_TRY(status);
    }
    // Detaching a copy leaves one reference alive after the local pointer goes away. That
    // reference belongs to the caller, who must release it or adopt it.
    out = KXSharedPtrCpp<PCStackLayer>(layer).detach();
    return kKXNoError;
}
