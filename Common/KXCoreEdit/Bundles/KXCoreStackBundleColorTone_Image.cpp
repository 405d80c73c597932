/*
 * Renders the develop stage by setting up one shared decoder filter and then letting the base
 * bundle do the image work. createImage sets two of the filter's switches for the length of a
 * render, and createFiltersImage brings the input to the filter's process version before the base
 * class filters it. prepareToCreateImage loads the filter with a reference map, an edge map and,
 * where there is one, an HR map, taken from the controller's pyramids or built from the healed
 * base image. All of this is state on the filter, so whatever one render sets stays there until it
 * is set again or put back.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleColorTone.h"

#include "Common/KXCoreEdit/Bundles/PCModel.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackAutoDevelop.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroupHeal.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackMips.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Base/IKXCoreStackCtrlr.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterBilinearScaleTransform.h"
#include "Common/KXCoreImage/Filters/Raw/Develop/KXCoreFilterRAWDecodeStage2.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWBasePixelConvert.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWBilateral.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWEdge.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWProxyFromChroma.h"
#include "Platform/Rawlix/KXRawProxyBuilder.h"

// The development bundle's image road: the decoder gets the stack's maps at the render's magnification, and base
// pixels of another process version are converted first.

int KXCoreStackBundleColorTone::createImage(KXCoreStackCreateImageParams& params, KXCoreImage* input, KXCoreImage*& out)
{
    KXCoreFilterRAWDecodeStage2* const filter = rawFilter();
    if (!filter)
        return KXCoreStackBundle::createImage(params, input, out);
    // A disabled develop group still decodes the photo, without lens correction; while the document's AI denoise is
    // on, the decoder leaves out its own noise reduction and sharpening. Both switches are put back however the
    // render ends.
    const bool lensCorrect = filter->enableLensCorrect();
    const bool denoiseAI = filter->disableClassicNoiseAndSharpen();
    auto* const document = dynamic_cast<PCStackCtrlr*>(stackCtrlr());
    // With no controller, or one that isn't a PCStackCtrlr, the cast gives null and the switch
    // goes to false, so the decoder's own noise reduction and sharpening stay in. Whatever the
    // filter held before is overridden for this render.
    filter->setDisableClassicNoiseAndSharpen(document && document->denoiseAIEnabled());
    // Correction is only ever turned off here; with the group enabled the filter's own setting
    // stands.
    if (!parentGroupEnabled())
        filter->setEnableLensCorrect(false);
    // The status is kept instead of being passed to KX_TRY at once, because an early return would
    // skip the two restores below.
    const int status = KXCoreStackBundle::createImage(params, input, out);
    filter->setEnableLensCorrect(lensCorrect);
    filter->setDisableClassicNoiseAndSharpen(denoiseAI);
    KX_TRY(status);
    return kKXNoError;
}

// Without a filter or an input, the input goes on to the base class as it came. The local
// reference keeps the converted image alive until the base call is done.
int KXCoreStackBundleColorTone::createFiltersImage(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                                                   KXCoreImage*& out)
{
    out = nullptr;
    KXCoreFilterRAWDecodeStage2* const filter = rawFilter();
    KXSharedPtrCpp<KXCoreImage> converted = KXRetain(input);
    if (filter && input) {
        const KXRawProxyBuilder* const proxy = filter->rawProxy();
        // The proxy's base pixel version counts only for a non-RAW photo that has a proxy.
        // Otherwise the flag is false and the version is 0, which also keeps a null proxy from
        // being dereferenced.
        const bool basePixels = proxy && filter->isNonRaw();
        converted = KXCoreFilterRAWBasePixelConvert::createConvertedImage(
            input, basePixels, basePixels ? proxy->basePixelsProcessVersion() : 0, filter->processVersion());
    }
    KX_TRY(KXCoreStackBundle::createFiltersImage(params, converted, out));
    return kKXNoError;
}

int KXCoreStackBundleColorTone::prepareToCreateImage(KXCoreStackCreateImageParams& params)
{
    KXCoreFilterRAWDecodeStage2* const filter = rawFilter();
    IKXCoreStackCtrlr* const ctrlr = stackCtrlr();
    KX_REQUIRE(filter && ctrlr, kKXErrNoObject);
    const QString renderID = params.renderID();
    // Both conditions must hold, so renders under other IDs keep to the pyramids even when dynamic
    // maps are switched on.
    const bool dynamic = mCreateMapsDynamically && renderID.contains(QLatin1String("Previewer"));
    KXCoreStackMips* const mapMips = ctrlr->mapRefMips();
    KXCoreStackMips* const edgeMips = ctrlr->edgeMapMips();
    KXCoreStackMips* const hrMips = ctrlr->HRMapMips();
    // The HR pyramid is left out of this check because it is optional; each use below tests for
    // it.
    KX_REQUIRE(mapMips && edgeMips, kKXErrNoObject);

    KXSharedPtrCpp<KXCoreImage> map;
    KXSharedPtrCpp<KXCoreImage> edgeMap;
    KXSharedPtrCpp<KXCoreImage> hrMap;
    // A Navigator render takes maps at its own magnification even when down-sampling is off.
    if (mDownSampleMap || renderID.contains(QLatin1String("Navigator"))) {
        const float mag = ctrlr->calcMipMag(params.completeScaleFactor());
        bool changed = false;
        // Every pyramid is asked, so that each records the render's magnification. The first failing look-up is the
        // answer: codes don't combine (a cancel and a failure together would name a third error, or a cancel).
        int status = mapMips->imageForMagCopy(renderID, mag, map, changed);
        const int edgeStatus = edgeMips->imageForMagCopy(renderID, mag, edgeMap, changed);
        const int hrStatus = hrMips ? hrMips->imageForMagCopy(renderID, mag, hrMap, changed) : kKXNoError;
        // For example, if the map look-up succeeds and both the edge and HR look-ups fail, status
        // takes the edge code on the first turn and keeps it on the second.
        for (const int later : {edgeStatus, hrStatus})
            status = status != kKXNoError ? status : later;
        KX_TRY(status);
    } else {
        // These are the pyramids' own images, not scaled to the render. They are retained so that
        // both branches leave owned references behind.
        map = KXRetain(mapMips->coreImage());
        edgeMap = KXRetain(edgeMips->coreImage());
        if (hrMips)
            hrMap = KXRetain(hrMips->coreImage());
    }
    filter->setFilteredImageRectAt100(ctrlr->filteredImageRectAt100());
    filter->setOrigImageRectAt100(ctrlr->origImageRectAt100());

    KXSharedPtrCpp<KXCoreImage> dynamicMap;
    KXSharedPtrCpp<KXCoreImage> dynamicEdgeMap;
    if (mDownSampleMap && dynamic)
        KX_TRY(createMapAndEdgeMapDynamically(params, dynamicMap.outRef(), dynamicEdgeMap.outRef()));
    // The two maps are taken as a pair: if either is missing, both come from the pyramids, so a
    // map never meets an edge map of another source.
    const bool built = dynamicMap && dynamicEdgeMap;
    // When neither source has an image, the setter isn't called and the filter keeps the map it
    // already had.
    if (KXCoreImage* const image = built ? dynamicMap.get() : map.get())
        filter->setMapImage(image);
    if (KXCoreImage* const image = built ? dynamicEdgeMap.get() : edgeMap.get())
        filter->setEdgeMapImage(image);
    if (hrMap)
        filter->setHRMapImage(hrMap);
    // The automatic values take effect while the develop group is on; off, the values from before them do.
    if (autoDevelopEnabled()) {
        // applyBefore's result is dropped on purpose, so it can't fail the render.
        if (parentGroupEnabled())
            autoDevelop()->applyInfo();
        else
            (void)autoDevelop()->applyBefore();
    }
    return kKXNoError;
}

// The chain runs from healed base to half size, chroma proxy, two bilateral passes and finally
// edge detection.
int KXCoreStackBundleColorTone::createMapAndEdgeMapDynamically(KXCoreStackCreateImageParams& params, KXCoreImage*& map,
                                                               KXCoreImage*& edgeMap)
{
    KXCoreFilterRAWDecodeStage2* const filter = rawFilter();
    KX_REQUIRE(filter, kKXErrNoObject);
    // Only a photo document heals its base pixels; without its healing group there is nothing to build.
    auto* const ctrlr = dynamic_cast<PCStackCtrlr*>(stackCtrlr());
    KXCoreStackGroupHeal* const heal = ctrlr ? ctrlr->healingBrushGroup() : nullptr;
    const KXRawProxyBuilder* const proxy = filter->rawProxy();
    // The proxy is checked before the healing group, so a missing proxy is an error even where
    // there is nothing to heal.
    KX_REQUIRE(proxy, kKXErrBadData);
    // This counts as success. prepareToCreateImage passes in empty pointers, finds them still
    // empty and falls back to the pyramids.
    if (!heal)
        return kKXNoError;
    // From here on a failing step leaves both outputs null, since they are filled only at the very
    // end.
    map = nullptr;
    edgeMap = nullptr;
    KXCoreImage* base = nullptr; // Borrowed from the controller's mips.
    KX_TRY(ctrlr->baseImageForMag(params.renderID(), params.scaleFactor(), base));
    KXSharedPtrCpp<KXCoreImage> healed;
    KX_TRY(heal->createImage(params, base, healed.outRef()));

    const auto scale = KXMakeShared<KXCoreFilterBilinearScaleTransform>();
    scale->setInputImage(healed);
    // Halves each side: 4000 by 3000 pixels become 2000 by 1500.
    scale->setScale(0.5f);
    const auto proxyFromChroma = KXMakeShared<KXCoreFilterRAWProxyFromChroma>();
    const KXSharedPtrCpp<KXCoreImage> half = scale->outputImage();
    proxyFromChroma->setInputImage(half);
    const KXRawVec3 coefficients = proxy->cameraWhiteBalance();
    proxyFromChroma->setWBCoef({coefficients[0], coefficients[1], coefficients[2]});
    const KXSharedPtrCpp<KXCoreImage> chromaProxy = proxyFromChroma->outputImage();

    const auto first = KXMakeShared<KXCoreFilterRAWBilateral>(false);
    const auto second = KXMakeShared<KXCoreFilterRAWBilateral>(true);
    first->setRawDataRef(ctrlr->rawData());
    first->setInputImage(chromaProxy);
    first->setScaleFactor(params.scaleFactor());
    second->setRawDataRef(ctrlr->rawData());
    const KXSharedPtrCpp<KXCoreImage> once = first->outputImage();
    // The second pass works on the first one's result, so their order matters.
    second->setInputImage(once);
    second->setScaleFactor(params.scaleFactor());
    KXSharedPtrCpp<KXCoreImage> bilateral = second->outputImage();

    const auto edge = KXMakeShared<KXCoreFilterRAWEdge>();
    edge->setRawDataRef(ctrlr->rawData());
    edge->setInputImage(bilateral);
    // Detaching hands the reference to the caller and empties the local pointer, so the edge
    // filter must have been given its input before this.
    map = bilateral.detach();
    edgeMap = edge->outputImage().detach();
    return kKXNoError;
}

// The output is cleared first and filled only on success, so a failure leaves it null; on success
// the caller owns the image.
int KXCoreStackBundleColorTone::createTransformedImage(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                                                       KXCoreImage*& out)
{
    out = nullptr;
    KXCoreFilterRAWDecodeStage2* const filter = rawFilter();
    KX_REQUIRE(filter, kKXErrNoObject);
    KXSharedPtrCpp<KXCoreImage> transformed;
    KX_TRY(filter->createTransformedImage(params.completeScaleFactor(), input, transformed));
    out = transformed.detach();
    return kKXNoError;
}
