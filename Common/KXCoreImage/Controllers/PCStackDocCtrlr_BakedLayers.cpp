/*
 * Both public entry points run createBakedLayer, and whether its outpaint pointer is null picks
 * the path. Settings and pixels travel separately. The settings go from the source layer through a
 * temporary layer, where an outpaint moves them to the new canvas. The pixels are rendered from
 * the source stack, replaced by the generated picture when outpainting, decoded to linear data and
 * loaded into the new layer's stack. The settings are applied only after that image is loaded, and
 * configuration, sky masks and the layer mask come last.
 */
#include "Common/KXCoreImage/Controllers/PCStackDocCtrlr.h"

#include "Common/KXCoreImage/Bundles/KXCoreStackBundleSky.h"
#include "Common/KXCoreImage/Controllers/KXCoreStackConfig.h"
#include "Common/KXCoreImage/Controllers/KXCoreStackCtrlrLayer.h"
#include "Common/KXCoreImage/Controllers/KXCoreStackUtils.h"
#include "Common/KXCoreImage/Controllers/PCStackCtrlr.h"
#include "Common/KXCoreImage/Controllers/PCStackLayer.h"
#include "Common/KXCoreImage/Controllers/PCStackSettings.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Engine/KXCorePixelCreator.h"
#include "Common/KXCoreImage/Engine/KXCorePixelJob.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterRasterImage.h"
#include "Common/KXCoreImage/Masks/KXCoreStackMaskBundleRasterBase.h"
#include "Common/KXCoreImage/Stack/KXCoreStackGroup.h"
#include "Common/KXCoreImage/Stack/KXCoreStackImageParams.h"
#include "Common/KXCoreImage/Stack/KXCoreStackModel.h"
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

// The static is built on the first call and lives until the program ends, so the returned
// reference stays valid.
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
    // setAll has to come first, since it would switch the excluded parts back on if it ran after
    // them.
    settings.setAll();
    settings.setHushlet(false);
    settings.setRetouch(false);
    settings.setCrop(false);
    settings.setModelSettings(true);
}

} // namespace

// Null parameters and a null result select the path without canvas change or generation.
int PCStackDocCtrlr::createLayerWithChromaModificationsApplied(int index, __KXProgress* progress,
                                                               KXCoreStackLayer*& layer)
{
    return createBakedLayer(nullptr, index, progress, layer, nullptr);
}

// Parameters and result are passed together, which createBakedLayer relies on: it dereferences the
// result whenever it has outpaint parameters.
int PCStackDocCtrlr::createOutpaintedLayer(const KXCoreMLImageOutpaintParams& params, int index, __KXProgress* progress,
                                           KXCoreStackLayer*& layer, KXCoreMLImageGenerationResult& result)
{
    return createBakedLayer(&params, index, progress, layer, &result);
}

// The output is cleared first and set only at the very end, so a failure at any step leaves the
// caller with null. On success the caller owns one reference.
int PCStackDocCtrlr::createBakedLayer(const KXCoreMLImageOutpaintParams* outpaint, int index, __KXProgress* progress,
                                      KXCoreStackLayer*& out, KXCoreMLImageGenerationResult* result)
{
    out = nullptr;
    auto* source = dynamic_cast<PCStackLayer*>(layerAtIndex(index));
    PCStackCtrlr* sourceCtrlr = source ? source->pcStackCtrlr() : nullptr;
    KX_REQUIRE(source && sourceCtrlr, kKXErrBadParam);
    PCStackSettings settings;
    selectSettings(settings);
    const KXDocPtr doc = KXDocCreate();
    KX_REQUIRE(doc, kKXErrMemory);
    KXDocSetMetaData(doc.get(), KXMetaDataCreate().get());
    const auto image = KXMakeShared<KXCoreStackImageParams>();
    if (result)
        result->clear();

    // For loaded pixels {0, 0, 4000, 3000}, a canvas offset of (500, 200) and a canvas of 5000 x
    // 3400, shifted becomes {500, 200, 4000, 3000} and canvas {0, 0, 5000, 3400}. Without
    // outpainting all three stay zero and are not used.
    _KXRectF loaded {}, shifted {}, canvas {};
    if (outpaint) {
        loaded = sourceCtrlr->loadedPixelsRectAt100();
        shifted = {loaded.x + outpaint->canvasOffset().x, loaded.y + outpaint->canvasOffset().y, loaded.width,
                   loaded.height};
        canvas = {0, 0, outpaint->canvasSize().width, outpaint->canvasSize().height};
    }

    // The settings pass through a temporary layer so that the canvas change below is made on a
    // copy and the source layer keeps its own geometry.
    CFMutableDictionaryPtr first;
    KX_TRY(source->createInfo(&settings, first));
    const auto temporary = KXMakeShared<PCStackLayer>();
    KXCoreStackCtrlr* tempImage = temporary->imageStackCtrlr();
    KXCoreStackCtrlrLayer* tempLayer = temporary->layerStackCtrlr();
    KX_REQUIRE(tempImage && tempLayer, kKXErrBadParam);
    KX_TRY(temporary->loadInfo(nullptr, first.get()));
    KX_TRY(temporary->makeUnique());
    if (outpaint) {
        // The cast gives both list elements one type, which the braced list needs. Each controller
        // gets its own copies of the rectangles, so one call cannot alter what the next one
        // receives.
        for (KXCoreStackCtrlr* ctrlr : {tempImage, static_cast<KXCoreStackCtrlr*>(tempLayer)}) {
            _KXRectF from = loaded;
            _KXRectF to = shifted;
            KX_TRY(ctrlr->containerRectChanged(from, to));
        }
        // The new dimensions are set in a second loop, after both controllers have been moved from
        // the old rectangle to the shifted one.
        for (KXCoreStackCtrlr* ctrlr : {tempImage, static_cast<KXCoreStackCtrlr*>(tempLayer)}) {
            ctrlr->stackModel()->setDimensions(outpaint->canvasSize());
            ctrlr->setOrigRectAt100(canvas);
        }
    }
    // The same selection is read again, now from the temporary layer, so this dictionary holds the
    // settings as they stand after any canvas change. It is the one that the new layer loads.
    CFMutableDictionaryPtr second;
    KX_TRY(temporary->createInfo(&settings, second));

    const QString& name = outpaint ? outpaintedLayerName() : healedLayerName();
    KXCoreImage* made = nullptr;
    KX_TRY(sourceCtrlr->createHealedImage(name, 1.0f, made));
    const KXSharedPtrCpp<KXCoreImage> healed = KXAdopt(made);
    KX_REQUIRE(healed, kKXErrNoObject);
    const auto job = KXMakeShared<KXCorePixelJob>();
    job->setImage(healed.get());
    job->setKXImageDataSourceType(sourceCtrlr->dataSourceType());
    job->setThreads(sourceCtrlr->maxCPUs());
    job->setProgress(progress);
    job->setPixelOriginToZero(false);
    job->setUseGPU(sourceCtrlr->preferGPU(), false);
    // Outpainting renders just the part of the loaded rectangle that the healed image covers;
    // otherwise the whole extent is rendered. A loaded {0, 0, 4000, 3000} within an extent of
    // {-10, -10, 4020, 3020} gives {0, 0, 4000, 3000}.
    job->setDrawR(outpaint ? KXRectFIntersect(loaded, healed->extent()) : healed->extent());
    KX_TRY(KXCorePixelCreator::sharedInstance()->renderJobSync(job.get()));
    // A reference of its own lets this holder be switched to the generated picture below without
    // touching the job.
    KXSharedPtrC<__KXImage> pixels = KXSharedPtrC<__KXImage>::retain(job->pixels());
    KX_REQUIRE(pixels, kKXErrFailed);
    if (outpaint) {
        KXCoreMLImageGeneration generation;
        KX_TRY(generation.createOutpaint(*outpaint, sourceCtrlr->rawData(), pixels, sourceCtrlr->preferGPU(),
                                         sourceCtrlr->maxCPUs(), progress, *result));
        // From here on the generated picture stands in for the render, so the decode and the
        // document bounds below follow its size.
        pixels = result->pixels();
        // A generation that gave no picture makes no layer.
        KX_REQUIRE(pixels, kKXErrFailed);
    }

    // The layer is built from scratch with neutral placement and blending instead of being copied
    // from the source. Only processing options such as the CPU limit, GPU preference and data
    // source type are taken over from the source stack.
    const auto layer = KXMakeShared<PCStackLayer>();
    layer->setCachePixels(true);
    layer->setEdit(true);
    layer->setName(createUniqueLayerName(source->name()));
    layer->setEnabled(true);
    layer->setOrigin({0, 0});
    layer->setBlendMode(kKXBlendModeNormal);
    layer->setOpacity(1.0f);
    layer->setContent(kKXLayerContentPixels);
    layer->setDisableNoiseAndSharpen(sourceCtrlr->disableNoiseAndSharpen());
    layer->setMaxCPUs(sourceCtrlr->maxCPUs());
    layer->setUseGPU(sourceCtrlr->preferGPU());
    layer->setUseBasePixelTextures(KXCoreStackUtils::canUseBasePixelTextures(
        sourceCtrlr->useBasePixelTextures(), outpaint ? canvas : KXRectToKXRectF(KXImageGetBounds(pixels.get()))));
    PCStackCtrlr* ctrlr = layer->pcStackCtrlr();
    KX_REQUIRE(ctrlr, kKXErrNoObject);
    ctrlr->setApplyLensCorrectionRawDefault(sourceCtrlr->applyLensCorrectionRawDefault());
    ctrlr->setDataSourceType(sourceCtrlr->dataSourceType());

    // The decoder hands back a reference that is adopted at once, so the later early returns
    // release it.
    IKXRawlixData* linear = nullptr;
    KX_TRY(KXRawlixDecodeForGPULinearRGB(pixels.get(), progress, sourceCtrlr->linearImageInfo(), &linear));
    const KXSharedPtrCpp<IKXRawlixData> linearData = KXAdopt(linear);
    const KXDocRawDataPtr rawData = KXDocRawDataCreate(linearData.get());
    KX_REQUIRE(rawData, kKXErrMemory);
    // The document made at the top is filled in completely, with bounds, raw data, colour profile
    // and orientation, before the stack loads it through the image parameters.
    KXDocSetBounds(doc.get(), KXImageGetBounds(pixels.get()));
    KXDocSetRawData(doc.get(), rawData.get());
    KXDocSetColorProfile(doc.get(), sourceCtrlr->colorProfile());
    if (__KXMetaData* metadata = KXDocGetMetaData(doc.get()))
        KX_TRY(KXMetaDataSetOrientation(metadata, sourceCtrlr->orientation()));
    image->setDoc(doc.get());
    KX_TRY(ctrlr->loadImage(image.get()));
    KX_TRY(layer->loadInfo(nullptr, second.get()));
    // The settings carry the source layer's name; the new layer keeps its own.
    layer->setName(createUniqueLayerName(source->name()));
    ctrlr->setLinearImageInfo(sourceCtrlr->linearImageInfo());
    KX_TRY(ctrlr->configure2(progress));
    if (ctrlr->needsEditConfiguration()) {
        KXCoreStackConfig config;
        KX_TRY(ctrlr->configureForEditing(config, ctrlr->relative100Scale()));
    }
    // The last sky bundle needs masks that match the new pixels. With three children that is index
    // 2. A fresh bundle is made with the same mask method, and just its sky mask, reflection mask
    // and horizon are copied over, so the bundle's other settings stay as loaded.
    if (KXCoreStackGroup* sky = ctrlr->skyGroup(); sky && sky->childCount() > 0) {
        auto* bundle = dynamic_cast<KXCoreStackBundleSky*>(sky->bundleAtIndex(sky->childCount() - 1));
        KX_REQUIRE(bundle, kKXErrBadParam);
        KXCoreStackBundle* replaced = nullptr;
        KX_TRY(KXSkyMask::createReplaceSkyBundle(ctrlr, bundle->maskMethod(), nullptr, replaced));
        const KXSharedPtrCpp<KXCoreStackBundle> replacement = KXAdopt(replaced);
        auto* fresh = dynamic_cast<KXCoreStackBundleSky*>(replacement.get());
        KX_REQUIRE(fresh, kKXErrBadParam);
        bundle->setSkyMask(fresh->skyMask());
        bundle->setReflectionMask(fresh->reflectionMask());
        bundle->setHorizon(fresh->horizon());
    }
    if (layer->needsEditConfiguration()) {
        // The layer's mask is built in the context of the document.
        KX_TRY(insertLayerAtIndex(layer.get(), targetLayerIndex()));
        KXCoreStackConfig config;
        // The status is held back so that the layer leaves the document again before a failure is
        // returned; returning at once would leave a half-configured layer inserted. If the removal
        // itself fails, its error is the one returned.
        const int status = layer->configureForEditing(config, ctrlr->relative100Scale());
        KX_TRY(removeLayer(layer.get()));
        KX_TRY(status);
    }
    // The local holder is const and cannot give up its reference, so a copy adds one and detaches
    // it for the caller. The local one is released on return.
    out = KXSharedPtrCpp<PCStackLayer>(layer).detach();
    return kKXNoError;
}
