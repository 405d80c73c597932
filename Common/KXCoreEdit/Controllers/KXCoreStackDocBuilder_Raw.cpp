/*
 * Collects what a stack controller needs from a document's metadata, RAW data and lens sources,
 * and passes it on through the controller's setters. createProxyDoc decides whether a reduced copy
 * is needed and sends RAW documents to createProxyDocRaw, which develops the pixels, scales them
 * and attaches the record filled by createLinearImageInfo. Objects handed back through an out
 * reference belong to the caller. applyLensData and applyCameraMetadata treat missing metadata as
 * nothing to do, not as an error.
 */
#include "Common/KXCoreEdit/Controllers/KXCoreStackDocBuilder.h"

#include "Common/Config/IKXHostConfig.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackCtrlr.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackPixels.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackRawPackage.h"
#include "Common/KXCoreImage/Engine/KXCorePixelPair.h"
#include "Common/KXCoreImage/Filters/Raw/Develop/KXLensData.h"
#include "Common/KXCoreImage/Filters/Raw/Develop/KXLensMgr.h"
#include "Platform/Core/KXColorProfile.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXProcess.h"
#include "Platform/Core/KXRawImageInfo.h"
#include "Platform/Document/KXDoc.h"
#include "Platform/Document/KXMetaData.h"
#include "Platform/Foundation/CFData.h"
#include "Platform/Foundation/CFString.h"
#include "Platform/Foundation/CFURL.h"
#include "Platform/Rawlix/IKXRawlixData.h"
#include "Platform/Rawlix/KXDocRawData.h"
#include "Platform/Rawlix/KXRawLinearImageInfo.h"
#include "Platform/Rawlix/KXRawlix.h"

#include <memory>

// What RAW photos need before their stacks can be edited (linear and CFA image information, lens correction, camera)
// and the smaller stand-ins of large documents.

bool KXCoreStackDocBuilder::KXDocIsRaw(__KXDoc* doc)
{
    __KXDocRawData* rawData = nullptr;
    const int status = KXDocGetRawData(doc, &rawData);
    // Cancellation is an ordinary outcome and stays out of the log. Either way a failed lookup
    // gives false, the same answer as for a document that has no RAW data.
    if (status != kKXNoError && status != kKXErrCancelled)
        KX_LOGGED(status);
    return status == kKXNoError && rawData;
}

// Fills a plain record from the RAW data, the optional lens and the DNG flag, then stores its
// serialized form in the new info object. Because out is set before the first step that can fail,
// callers must adopt it before they look at the status.
int KXCoreStackDocBuilder::createLinearImageInfo(__KXDocRawData* rawData, KXLensData* lens, bool isDNG,
                                                 __KXLinearImageInfo*& out)
{
    out = KXLinearImageInfoCreate().detach(); // The caller owns it whatever the result.
    IKXRawlixData* data = nullptr;
    KX_TRY(KXDocRawDataGetRawlixData(rawData, &data));
    KXRawLinearImageInfo record;
    if (const KXRawProxyBuilder* proxy = data->rawProxy()) {
        KXLinearImageInfoSetVersionFromProcessVersion(out, proxy->basePixelsProcessVersion());
        proxy->createLinearImageInfo(record);
        record.setCalibrateInfo(proxy->calibration());
    }
    // Read back from out, so the record carries the version set from the proxy builder above, or
    // the one a new info object starts with when there is no builder.
    record.version = KXLinearImageInfoGetVersion(out);
    record.hasFileSupport = data->rawSupport() != nullptr;
    record.isDNG = isDNG && data->rawSupport() != nullptr;
    // Without a lens the record keeps its initial lens fields; createProxyDocRaw calls it this
    // way.
    if (lens) {
        record.lensMaker = lens->lensMaker;
        record.lensModel = lens->lensModel;
        record.aperture = lens->aperture;
        record.focalLength = lens->focalLength;
        record.focalLengthIn35mm = lens->focalLengthIn35mm;
    }
    KXLinearImageInfoSetProxyData(out, CFData::make(record.createInfo()).get());
    return kKXNoError;
}

int KXCoreStackDocBuilder::createProxyDoc(__KXDoc* doc, bool isDNG, __KXDoc*& out)
{
    out = nullptr;
    const _KXRect bounds = KXDocGetBounds(doc);
    const int longEdge = std::max(bounds.width, bounds.height);
    // A stand-in, or a document small enough, is its own.
    if (KXDocGetScaledProxy(doc) || longEdge <= sLongEdgeMax) {
        // Retained, so the caller releases the result in the same way whether it is the document
        // itself or a new one.
        out = KXRetainC(doc).detach();
        return kKXNoError;
    }
    // A copy is never larger than half size. With a limit of 2000, a long edge of 8000 gives 0.25,
    // while 3000 would give 0.67 and is held at 0.5, which leaves 1500.
    const float scale = std::min(float(sLongEdgeMax) / float(longEdge), 0.5f);
    __KXDocRawData* rawData = nullptr;
    KX_TRY(KXDocGetRawData(doc, &rawData));
    if (rawData)
        KX_TRY(createProxyDocRaw(doc, isDNG, scale, out));
    else
        KX_TRY(KXDocCreateProxyDoc(doc, scale, &out));
    return kKXNoError;
}

// Develops the RAW data at full scale, reduces the result and wraps it in a one-layer document.
// out stays null until everything has succeeded; on an earlier return the smart pointers release
// what was made.
int KXCoreStackDocBuilder::createProxyDocRaw(__KXDoc* doc, bool isDNG, float scale, __KXDoc*& out)
{
    out = nullptr;
    const KXColorProfilePtr profile = KXColorProfileCreateStandard(kKXColorProfileProPhoto22);
    __KXDocRawData* rawData = nullptr;
    KX_TRY(KXDocGetRawData(doc, &rawData));
    KXMetaDataOrientation orientation = kKXMetaDataOrientationNormal;
    const __KXMetaData* metadata = KXDocGetMetaData(doc);
    // Normal is assigned again after a failed read, so the result does not depend on what the
    // getter left in the variable.
    if (!metadata || !KXMetaDataGetOrientation(metadata, &orientation))
        orientation = kKXMetaDataOrientationNormal;

    KXCoreStackPixels pixels;
    pixels.setRawData(rawData);
    pixels.setFixHotPixels(true);
    pixels.setNumThreads(KXProcessGetNumProcessors());
    pixels.setDataSourceType(KXImageDataSourceType {});
    pixels.setUseGPU(true);
    KXCoreStackRawPackage package;
    KX_TRY(pixels.createChromaPixels(1.0f, orientation, package));
    KXImagePtr scaled;
    KX_TRY(KXImageCreateScaledImage2(package.chromaPixels()->cpuPixels(), scale, KXProcessGetNumProcessors(),
                                     kKXBlitModeBilinear, scaled.out()));
    KXDocPtr proxy
        = KXDocCreateWithParams(scaled->bounds(), kKXColorSpaceTypeRGB, 16, 3, kKXDensityUnitsPerInch, 72.0, 72.0);
    KX_REQUIRE(proxy, kKXErrMemory);
    KXDocSetMetaData(proxy.get(), const_cast<__KXMetaData*>(metadata));
    KXDocSetColorProfile(proxy.get(), profile.get());
    // The document and its layer both record the source's full bounds, so the relation between the
    // reduced pixels and the original size is not lost.
    KXDocSetOrigRect100(proxy.get(), KXDocGetBounds(doc));
    KXDocSetScaledProxy(proxy.get(), true);
    KXLayerPtr layer = KXLayerCreateWithParams(CFSTR(""), kKXColorSpaceTypeRGB, 16, scaled->bounds(), false);
    __KXLinearImageInfo* info = nullptr;
    const int status = createLinearImageInfo(rawData, nullptr, isDNG, info);
    // Adopted before the status is tested, because createLinearImageInfo hands over an object even
    // when it fails and returning first would leak it.
    const KXSharedPtrC<__KXLinearImageInfo> owned = KXAdoptC(info);
    KX_TRY(status);
    KXLayerSetLinearImageInfo(layer.get(), owned.get());
    KXLayerSetOrigRect100(layer.get(), KXDocGetBounds(doc));
    KXLayerSetImage(layer.get(), scaled.get());
    KX_TRY(KXDocAddLayer(proxy.get(), layer.get(), -1));
    out = proxy.detach();
    return kKXNoError;
}

// Metadata that cannot be turned into lens data is not an error here: out stays null and the
// status is still success, so callers test the pointer.
int KXCoreStackDocBuilder::createLensData(const __KXMetaData* metadata, KXLensData*& out)
{
    out = nullptr;
    if (!metadata)
        return kKXNoError;
    auto lens = std::make_unique<KXLensData>();
    if (lens->initialize(metadata) == kKXNoError)
        out = lens.release();
    return kKXNoError;
}

int KXCoreStackDocBuilder::setupLinearImageInfo(PCStackCtrlr* stack)
{
    KXLensData* made = nullptr;
    // The status can be ignored because it is success in every case; a null lens simply means that
    // the stack gets no lens details.
    createLensData(mDoc ? KXDocGetMetaData(mDoc.get()) : nullptr, made);
    const std::unique_ptr<KXLensData> lens(made);
    __KXLinearImageInfo* info = nullptr;
    const int status = stack->createLinearImageInfo(lens.get(), mPath.isDNG(), info);
    const KXSharedPtrC<__KXLinearImageInfo> owned = KXAdoptC(info);
    KX_TRY(status);
    stack->setLinearImageInfo(owned.get());
    return kKXNoError;
}

// Prefers the CFA information the layer already carries and builds it from the stack's RAW data
// otherwise. A stack without RAW data is given null, which replaces whatever it held before.
int KXCoreStackDocBuilder::setupCFAImageInfo(__KXLayer* layer, KXCoreStackCtrlr* stack)
{
    if (layer)
        if (__KXCFAImageInfo* info = KXLayerGetCFAImageInfo(layer)) {
            stack->setCFAImageInfo(info);
            return kKXNoError;
        }
    __KXCFAImageInfo* made = nullptr;
    if (stack->rawData())
        KX_TRY(stack->createCFAImageInfo(made));
    const KXSharedPtrC<__KXCFAImageInfo> owned = KXAdoptC(made);
    stack->setCFAImageInfo(owned.get());
    return kKXNoError;
}

int KXCoreStackDocBuilder::createDocFromLinearImageInfo(__KXImage* image, _KXRect rect, __KXLinearImageInfo* linearInfo,
                                                        __KXDocRawData* rawData, int orientation, bool scaledProxy,
                                                        __KXDoc*& out)
{
    out = nullptr;
    KXDocPtr made = KXDocCreate();
    KX_REQUIRE(image && linearInfo, kKXErrNoObject);
    KXDocRawDataPtr raw = KXRetainC(rawData);
    // RAW data from the caller is used as it is. Decoding, the one step that reads linearInfo,
    // runs only when none was passed, yet linearInfo is required in both cases.
    if (!raw) {
        IKXRawlixData* linear = nullptr;
        KX_TRY(KXRawlixDecodeForGPULinearRGB(image, mCancelProgress.get(), linearInfo, &linear));
        const KXSharedPtrCpp<IKXRawlixData> held = KXAdopt(linear);
        raw = KXDocRawDataCreate(held.get());
        KX_REQUIRE(raw, kKXErrMemory);
    }
    // An empty or negative rect means that the caller has no bounds of its own, so those of the
    // image are taken.
    KXDocSetBounds(made.get(), rect.width > 0 && rect.height > 0 ? rect : KXImageGetBounds(image));
    KXDocSetScaledProxy(made.get(), scaledProxy);
    KXDocSetRawData(made.get(), raw.get());
    KXDocSetColorProfile(made.get(), mDoc ? KXDocGetColorProfile(mDoc.get()) : nullptr);
    KXMetaDataSetOrientation(KXDocGetMetaData(made.get()), KXMetaDataOrientation(orientation));
    out = made.detach();
    return kKXNoError;
}

bool KXCoreStackDocBuilder::supportsNeedToApplyLensCorrectionData() const
{
    return !mHostConfig || mHostConfig->supportsNeedToApplyLensCorrectionData();
}

// Tries three lens sources in turn: mLensData, then the metadata, then the lens manager by
// document key. The first that succeeds goes to the stack; if none does, the stack keeps its lens
// settings and the call still succeeds.
int KXCoreStackDocBuilder::applyLensData(PCStackCtrlr* stack)
{
    const __KXMetaData* metadata = mDoc ? KXDocGetMetaData(mDoc.get()) : nullptr;
    if (!metadata)
        return kKXNoError;
    const bool burned = KXDocGetLensCorrectionBurned(mDoc.get());
    stack->setLensCorrectionBurned(burned);
    // Pixels that already have the correction burned in must not be corrected a second time, so
    // the default is off for them whatever the builder's setting says.
    stack->setApplyLensCorrectionRawDefault(burned ? false : mApplyLensCorrectionByDefault);
    // A merged panorama's pixels come from several shots: no one lens describes them.
    if (const CFStringPtr merged = KXMetaDataGetTextCopy(metadata, kKXMetaDataIsMergedPanorama);
        merged && CFStringToQString(merged.get()).compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return kKXNoError;
    KXLensData lens;
    bool found = mLensData && lens.initialize(static_cast<const void*>(mLensData)) == kKXNoError;
    if (!found) {
        // Starts again from an empty object, since a failed initialize may have filled some of the
        // fields.
        lens = KXLensData();
        if (const CFStringPtr make = KXMetaDataGetLensMakeCopy(metadata); make && CFStringGetLength(make.get()) > 0)
            found = lens.initialize(metadata) == kKXNoError;
    }
    if (!found && mDocKey.isValid()) {
        lens = KXLensData();
        // Unlike the two sources before it, a failure here ends the method and reaches the caller.
        KX_TRY(KXLensMgr::sharedInstance()->getLensData(mDocKey, lens));
        found = true;
    }
    if (!found)
        return kKXNoError;
    KX_TRY(stack->setUpLensCorrectionData(lens));
    return kKXNoError;
}

int KXCoreStackDocBuilder::applyCameraMetadata(PCStackCtrlr* stack)
{
    const __KXMetaData* metadata = mDoc ? KXDocGetMetaData(mDoc.get()) : nullptr;
    if (!metadata)
        return kKXNoError;
    const CFStringPtr make = KXMetaDataGetMakeCopy(metadata);
    const CFStringPtr model = KXMetaDataGetModelCopy(metadata);
    // Make and model are set as a pair; with one of them missing the stack is left as it was.
    if (!make || !model)
        return kKXNoError;
    KX_TRY(stack->setCameraMakeModel(make.get(), model.get()));
    return kKXNoError;
}
