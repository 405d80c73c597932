#include "Common/KXCoreImage/Controllers/KXCoreStackDocBuilder.h"
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataProperties.h"

#include "Common/KXCoreImage/Controllers/KXCoreStackBasePixelTexturePolicy.h"
#include "Common/KXCoreImage/Controllers/KXCoreStackBroadcaster.h"
#include "Common/KXCoreImage/Controllers/KXCoreStackConfig.h"
#include "Common/KXCoreImage/Controllers/KXCoreStackCtrlrDoc.h"
#include "Common/KXCoreImage/Controllers/KXCoreStackDocCtrlr.h"
#include "Common/KXCoreImage/Controllers/PCStackCtrlr.h"
#include "Common/KXCoreImage/Controllers/PCStackDocCtrlr.h"
#include "Common/KXCoreImage/Engine/KXCorePixelPair.h"
#include "Common/KXCoreImage/Filters/Raw/Develop/KXLensData.h"
#include "Common/KXCoreImage/Stack/KXCoreStackImageParams.h"
#include "Common/KXCoreImage/Stack/KXCoreStackLayer.h"
#include "Common/KXCoreImage/Stack/KXCoreStackPixels.h"
#include "Common/KXCoreImage/Stack/KXCoreStackRawPackage.h"
#include "Common/KXServices/NDService/KXNDPresetWrapper.h"
#include "Common/KXServices/NDService/KXNDService.h"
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

#include <QCoreApplication>

#include <memory>

KXCoreStackDocBuilder::KXCoreStackDocBuilder() = default;
KXCoreStackDocBuilder::~KXCoreStackDocBuilder() = default;

void KXCoreStackDocBuilder::setMaxCPUs(int count)
{
    // A thread count of 0 would leave the work to no thread at all.
    mParams.maxCPUs = std::max(count, 1);
}

// The builder holds its own references to the document, settings and progress, so they outlive the
// caller's. Only a missing document is an error.
int KXCoreStackDocBuilder::loadDoc(__KXDoc* doc, const __CFData* settings, int maxCPUs, bool forceLoadLayers,
                                   bool applyLensCorrectionByDefault, bool removeLayers, __KXProgress* progress)
{
    KX_REQUIRE(doc, kKXErrBadParam);
    mDoc = KXRetainC(doc);
    mSettings = KXSharedPtrC<CFDataRef>::retain(settings);
    mProgress = KXRetainC(progress);
    setMaxCPUs(maxCPUs);
    // Settings switch off the forced layers, so a document with one layer is then built as a flat
    // photo.
    mParams.forceLoadLayers = settings ? false : forceLoadLayers;
    mParams.applyLensCorrectionByDefault = applyLensCorrectionByDefault;
    mParams.removeLayers = removeLayers;
    return kKXNoError;
}

int KXCoreStackDocBuilder::makeDocCtrlr(__KXDoc* doc, const __CFData* settings, const KXCoreStackBuilderParams& params,
                                        __KXProgress* progress, KXCoreStackDocCtrlr*& docCtrlr)
{
    docCtrlr = nullptr;
    KXCoreStackDocBuilder builder;
    KX_TRY(builder.loadDoc(doc, settings, params.maxCPUs, params.forceLoadLayers, params.applyLensCorrectionByDefault,
                           params.removeLayers, progress));
    // These options must be set before createDocCtrlr, which reads them while it builds the
    // stacks.
    builder.setUseGPU(params.useGPU);
    builder.setUseBasePixelTextures(params.useBasePixelTextures);
    builder.setEdit(params.edit);
    builder.setCachePixels(params.cachePixels);
    KX_TRY(builder.createDocCtrlr(docCtrlr));
    return kKXNoError;
}

int KXCoreStackDocBuilder::createDocCtrlr(KXCoreStackDocCtrlr*& docCtrlr)
{
    // The out parameter is set before the filling, so it holds the new controller even when an
    // error is returned.
    docCtrlr = new KXCoreStackDocCtrlr;
    KX_TRY(fillInDocCtrlr(docCtrlr));
    return kKXNoError;
}

// A negative index stands for a flat photo, whose pixels come from the document rather than from
// one of its layers. Both -1 and 0 use slot 0, while 2 uses slot 2. A new layer joins the
// controller as the last step, so an error or a cancel on the way leaves the controller's layer
// list as it was.
int KXCoreStackDocBuilder::addLayer(KXCoreStackDocCtrlr* docCtrlr, int index)
{
    __KXDoc* doc = mDoc.get();
    // A layer that the settings archive made already is completed: it keeps its stack, and its name unless empty.
    const int slot = std::max(index, 0);
    KXSharedPtrCpp<KXCoreStackLayer> existing;
    if (slot < docCtrlr->numLayers() && docCtrlr->layerAtIndex(slot)->imageStackCtrlr())
        existing = KXSharedPtrCpp<KXCoreStackLayer>::retain(docCtrlr->layerAtIndex(slot));
    KXSharedPtrCpp<KXCoreStackCtrlr> image;
    if (existing)
        image = KXSharedPtrCpp<KXCoreStackCtrlr>::retain(existing->imageStackCtrlr());
    else
        KX_TRY(KXCoreStackCtrlr::createInstance(mImageStackKind, image.outRef()));
    image->setMaxCPUs(mParams.maxCPUs);
    image->setPreferGPU(mParams.useGPU);
    // A flat photo is layer 0 of its file, which its pixels can be read from again.
    image->setOriginalLayerIndex(std::max(index, 0));
    if (const CFURLRef url = KXDocGetPath(doc))
        image->setOriginalFilePath(KXQtPath(CFURLToPath(url)));
    // An application stack gets its develop group before its pixels, and its effects group after them.
    auto* application = dynamic_cast<PCStackCtrlr*>(image.get());
    // Other kinds of stack leave this null and skip both groups.
    if (application) {
        KXCoreStackGroup* group = nullptr;
        KX_TRY(application->makeDevelopGroup(group));
    }
    auto params = KXMakeShared<KXCoreStackImageParams>();
    params->setEdit(mParams.edit);
    params->setCachePixels(mParams.cachePixels);
    if (index >= 0) {
        // A layer of a layered document is its own picture.
        __KXLayer* layer = KXDocGetLayerAtIndex(doc, index);
        KX_REQUIRE(layer && KXLayerGetImage(layer), kKXErrNotFound);
        params->setBaseImage(KXLayerGetImage(layer));
        params->setColorProfile(KXDocGetColorProfile(doc));
        // The layer's rectangle at 100% starts at (0, 0); where it lies on the canvas is the layer's origin.
        _KXRect rect = KXLayerGetBounds(layer);
        rect.x = 0;
        rect.y = 0;
        params->setOrigRectAt100(rect);
    } else {
        params->setDoc(doc);
        params->setOrigRectAt100(KXDocGetBounds(doc));
    }
    // Within the document's budget each stack still decides for itself: its base pixels, the layer's mask and the
    // whole-layer pixel masks of its tree must fit.
    KXCoreStackBasePixelTexturePolicy policy;
    // The decision is made for this stack before its image loads. A request that the document-wide
    // budget already turned down arrives here as false.
    policy.setRequested(mParams.useBasePixelTextures);
    const _KXRectF rect = params->origRectAt100();
    policy.setBaseBounds(rect, KXDocGetDepth(doc), KXDocGetImagePlanes(doc));
    if (index >= 0)
        if (__KXMask* mask = KXLayerGetLayerMask(KXDocGetLayerAtIndex(doc, index)))
            policy.addAdditionalImage(KXMaskGetImage(mask));
    policy.setStackCtrlr(image);
    image->setUseBasePixelTextures(policy.shouldUseBasePixelTextures());
    KX_TRY(image->loadImage(params));
    KX_TRY(image->configure2(mProgress.get()));
    KX_TRY(setupLinearImageInfo(image));
    // A flat photo takes the CFA information of its document's layer when there is exactly one.
    // Otherwise null goes in, and setupCFAImageInfo falls back on the stack's raw data.
    KX_TRY(setupCFAImageInfo(index >= 0 ? KXDocGetLayerAtIndex(doc, index)
                                        : (KXDocGetLayerCount(doc) == 1 ? KXDocGetLayerAtIndex(doc, 0) : nullptr),
                             image));
    KX_TRY(KXProgressCheckCancel(mProgress.get()));
    if (application) {
        KXCoreStackGroup* group = nullptr;
        KX_TRY(application->makeEffectsGroup(group));
    }

    // A layer from the archive keeps its own origin, visibility and opacity; the document's values
    // below are for new layers only.
    if (existing) {
        if (existing->name().isEmpty() && index >= 0)
            if (const CFStringRef name = KXDocGetLayerAtIndex(doc, index)->name.get())
                existing->setName(CFStringToQString(name));
        return kKXNoError;
    }
    // Adopting takes over the reference that makeNewLayer returns, so the layer is released if a
    // later step fails.
    const KXSharedPtrCpp<KXCoreStackLayer> added = KXAdopt(docCtrlr->makeNewLayer());
    KX_REQUIRE(added, kKXErrMemory);
    added->setImageStackCtrlr(image);
    if (index >= 0) {
        __KXLayer* layer = KXDocGetLayerAtIndex(doc, index);
        if (const CFStringRef name = layer->name.get())
            added->setName(CFStringToQString(name));
        const _KXRect bounds = KXLayerGetBounds(layer);
        added->setEnabled(KXLayerGetVisible(layer));
        added->setOrigin({float(bounds.x), float(bounds.y)});
        // Maps the document's 0 to 255 onto 0 to 1: 255 becomes 1.0 and 51 becomes 0.2.
        added->setOpacity(float(KXLayerGetOpacity(layer)) / 255.0f);
    }
    // Appending keeps the document's order, because fillInDocCtrlr adds the layers by rising
    // index.
    KX_TRY(docCtrlr->insertLayerAtIndex(added, docCtrlr->numLayers()));
    return kKXNoError;
}

// An error counts as not raw. A cancelled read is an expected outcome and is the one failure that
// is not logged.
bool KXCoreStackDocBuilder::KXDocIsRaw(__KXDoc* doc)
{
    __KXDocRawData* rawData = nullptr;
    const int status = KXDocGetRawData(doc, &rawData);
    if (status != kKXNoError && status != kKXErrCancelled)
        KX_LOGGED(status);
    return status == kKXNoError && rawData;
}

int KXCoreStackDocBuilder::createLinearImageInfo(__KXDocRawData* rawData, KXLensData* lens, bool isDNG,
                                                 __KXLinearImageInfo*& out)
{
    out = KXLinearImageInfoCreate().detach(); // The caller owns it whatever the result.
    IKXRawlixData* data = nullptr;
    KX_TRY(KXDocRawDataGetRawlixData(rawData, &data));
    KX_REQUIRE(data, kKXErrNoObject);
    KXRawLinearImageInfo record;
    {
        // The lock covers the reads of the shared raw data. The lens values below touch only the
        // caller's lens and the local record, so they need none.
        const StMutexLocker lock(data->mutex());
        if (const KXRawProxyBuilder* proxy = data->rawProxy()) {
            // The version goes into the new object first and is read back into the record below.
            // Without a proxy, the record gets the version that the object was created with.
            KXLinearImageInfoSetVersionFromProcessVersion(out, proxy->basePixelsProcessVersion());
            proxy->createLinearImageInfo(record);
            record.setCalibrateInfo(proxy->calibration());
        }
        record.version = KXLinearImageInfoGetVersion(out);
        record.hasFileSupport = data->rawSupport() != nullptr;
        // The DNG flag needs raw support as well: a document called a DNG without it is recorded
        // as not being one.
        record.isDNG = isDNG && data->rawSupport() != nullptr;
    }
    if (lens) {
        record.lensMaker = lens->lensMaker;
        record.lensModel = lens->lensModel;
        record.aperture = lens->aperture;
        record.focalLength = lens->focalLength;
        record.focalLengthIn35mm = lens->focalLengthIn35mm;
    }
    // The record is serialized last, once the proxy, version and lens values are all in it; later
    // changes to the record would not reach the object.
    KXLinearImageInfoSetProxyData(out, CFData::make(record.createInfo()).get());
    return kKXNoError;
}

int KXCoreStackDocBuilder::createProxyDoc(__KXDoc* doc, bool isDNG, __KXDoc*& out)
{
    out = nullptr;
    KX_REQUIRE(doc, kKXErrBadParam);
    const _KXRect bounds = KXDocGetBounds(doc);
    const int longEdge = std::max(bounds.width, bounds.height);
    // A stand-in, or a document small enough, is its own.
    if (KXDocGetScaledProxy(doc) || longEdge <= sLongEdgeMax || longEdge <= 0) {
        // The extra reference lets the caller release the result in the same way whether it is the
        // document itself or a new one.
        out = KXRetainC(doc).detach();
        return kKXNoError;
    }
    const float scale = std::min(float(sLongEdgeMax) / float(longEdge), 0.5f);
    __KXDocRawData* rawData = nullptr;
    KX_TRY(KXDocGetRawData(doc, &rawData));
    if (rawData)
        KX_TRY(createProxyDocRaw(doc, isDNG, scale, out));
    else
        KX_TRY(KXDocCreateProxyDoc(doc, scale, &out));
    return kKXNoError;
}

// Develops the raw data at full scale, shrinks the result in main memory and wraps it in a new
// 16-bit RGB document with a single layer. The out parameter is set only at the very end, so it
// stays null on failure.
int KXCoreStackDocBuilder::createProxyDocRaw(__KXDoc* doc, bool isDNG, float scale, __KXDoc*& out)
{
    out = nullptr;
    KX_REQUIRE(doc, kKXErrBadParam);
    const KXColorProfilePtr profile = KXColorProfileCreateStandard(kKXColorProfileProPhoto22);
    __KXDocRawData* rawData = nullptr;
    KX_TRY(KXDocGetRawData(doc, &rawData));
    KX_REQUIRE(rawData, kKXErrNoObject);
    KXMetaDataOrientation orientation = kKXMetaDataOrientationNormal;
    const __KXMetaData* metadata = KXDocGetMetaData(doc);
    // The value is set again because the getter may have written an orientation that is not valid.
    if (!metadata || !KXMetaDataGetOrientation(metadata, &orientation) || !KXMetaDataOrientationIsValid(orientation))
        orientation = kKXMetaDataOrientationNormal;

    KXCoreStackPixels pixels;
    pixels.setRawData(rawData);
    pixels.setFixHotPixels(true);
    pixels.setNumThreads(KXProcessGetNumProcessors());
    pixels.setDataSourceType(KXImageDataSourceType {});
    pixels.setUseGPU(true);
    KXCoreStackRawPackage package;
    KX_TRY(pixels.createChromaPixels(1.0f, orientation, package));
    KXCorePixelPair* chroma = package.chromaPixels();
    KX_REQUIRE(chroma, kKXErrNoObject);
    // The scaling below reads CPU pixels, so the developed pixels must be downloaded before it.
    KX_TRY(chroma->downloadPixels());
    KX_REQUIRE(chroma->cpuPixels(), kKXErrNoObject);
    KXImagePtr scaled;
    KX_TRY(KXImageCreateScaledImage2(chroma->cpuPixels(), scale, KXProcessGetNumProcessors(), kKXBlitModeBilinear,
                                     scaled.out()));
    KXDocPtr proxy
        = KXDocCreateWithParams(scaled->bounds(), kKXColorSpaceTypeRGB, 16, 3, kKXDensityUnitsPerInch, 72.0, 72.0);
    KX_REQUIRE(proxy, kKXErrMemory);
    KXDocSetMetaData(proxy.get(), const_cast<__KXMetaData*>(metadata));
    KXDocSetColorProfile(proxy.get(), profile.get());
    KXDocSetOrigRect100(proxy.get(), KXDocGetBounds(doc));
    KXDocSetScaledProxy(proxy.get(), true);
    KXLayerPtr layer = KXLayerCreateWithParams(CFSTR(""), kKXColorSpaceTypeRGB, 16, scaled->bounds(), false);
    KX_REQUIRE(layer, kKXErrMemory);
    __KXLinearImageInfo* info = nullptr;
    const int status = createLinearImageInfo(rawData, nullptr, isDNG, info);
    // Ownership is taken before the status is tested, because createLinearImageInfo hands over an
    // object even when it fails. Returning first would leak it.
    const KXSharedPtrC<__KXLinearImageInfo> owned = KXAdoptC(info);
    KX_TRY(status);
    KXLayerSetLinearImageInfo(layer.get(), owned.get());
    KXLayerSetOrigRect100(layer.get(), KXDocGetBounds(doc));
    KXLayerSetImage(layer.get(), scaled.get());
    KX_TRY(KXDocAddLayer(proxy.get(), layer.get(), -1));
    out = proxy.detach();
    return kKXNoError;
}

// Missing or unusable lens metadata is no error: the result is success with a null lens. A lens
// that is returned belongs to the caller.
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

int KXCoreStackDocBuilder::setupLinearImageInfo(KXCoreStackCtrlr* stack)
{
    KX_REQUIRE(stack, kKXErrNoObject);
    KXLensData* made = nullptr;
    createLensData(mDoc ? KXDocGetMetaData(mDoc.get()) : nullptr, made);
    const std::unique_ptr<KXLensData> lens(made);
    bool isDNG = false;
    // The file's extension decides, in any letter case, so "a.DNG" counts. A document without a
    // path is not treated as a DNG.
    if (const CFURLRef url = mDoc ? KXDocGetPath(mDoc.get()) : nullptr)
        isDNG = CFURLToPath(url).endsWith(QLatin1String(".dng"), Qt::CaseInsensitive);
    __KXLinearImageInfo* info = nullptr;
    const int status = stack->createLinearImageInfo(lens.get(), isDNG, info);
    // Adopted before the status test, so an object handed over along with an error is still
    // released.
    const KXSharedPtrC<__KXLinearImageInfo> owned = KXAdoptC(info);
    KX_TRY(status);
    stack->setLinearImageInfo(owned.get());
    return kKXNoError;
}

// Information that the layer already carries wins over making it from raw data. With neither, the
// stack is given null, which replaces whatever it held.
int KXCoreStackDocBuilder::setupCFAImageInfo(__KXLayer* layer, KXCoreStackCtrlr* stack)
{
    KX_REQUIRE(stack, kKXErrNoObject);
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

int KXCoreStackDocBuilder::loadSettings(KXNDPresetWrapper* record)
{
    KX_REQUIRE(record, kKXErrBadParam);
    // Retains the record's data, so the settings stay valid after the record is gone, and replaces
    // any settings loaded before.
    mSettings = KXSharedPtrC<CFDataRef>::retain(record->data());
    return kKXNoError;
}

int KXCoreStackDocBuilder::loadPhotoSettings(QString guid, const std::string& type)
{
    KX_REQUIRE(!guid.isEmpty(), kKXErrBadParam);
    const KXSharedPtrCpp<KXNDService> service = KXNDService::sharedInstanceAddRef();
    KX_REQUIRE(service, kKXErrNoObject);
    KXSharedPtrCpp<KXNDPresetWrapper> record;
    KX_TRY(service->getSettingForPhotoCopy2(guid, record, type, false, true));
    // A photo without a settings record is a success and leaves the current settings in place.
    return record ? loadSettings(record.get()) : kKXNoError;
}

bool KXCoreStackDocBuilder::settingsValidForDoc(KXCoreStackDocCtrlr* docCtrlr) const
{
    // Without settings or a document there is nothing that could conflict.
    if (!mSettings || !mDoc)
        return true;
    // The archive must load into a controller of the kind being built (whose archive format it reads), and give a
    // layered document as many layers as it has, or a flat photo one.
    auto scratch = docCtrlr ? KXAdopt(docCtrlr->makeNewInstance()) : KXMakeShared<KXCoreStackDocCtrlr>();
    // Loading into a scratch controller means that an archive which fails or does not fit leaves
    // the real one unchanged.
    if (scratch->loadArchive(mSettings.get()) != kKXNoError)
        return false;
    const int layers = KXDocGetLayerCount(mDoc.get());
    const bool layered = layers > 1 || (layers == 1 && mParams.forceLoadLayers);
    // A document with three layers needs an archive with three. A document with one layer or none
    // needs exactly one, whether or not layers are forced.
    return scratch->numLayers() == (layered ? layers : 1);
}

uint64_t KXCoreStackDocBuilder::projectedDocBasePixelTextureBytes() const
{
    if (!mDoc)
        return 0;
    KXCoreStackBasePixelTexturePolicy policy;
    policy.setDoc(mDoc.get());
    return policy.projectedBytes();
}

void KXCoreStackDocBuilder::applyLoadTimeBasePixelTextureBudgetPolicy()
{
    // This can only turn the textures off. The projection is skipped when they were not requested,
    // and the changed parameter then holds for each layer's policy and for the finished
    // controller.
    if (mParams.useBasePixelTextures
        && KXCoreStackBasePixelTexturePolicy::projectedTextureBytesOverBudget(projectedDocBasePixelTextureBytes()))
        mParams.useBasePixelTextures = false;
}

// Expects loadDoc to have run, since the document comes from the builder. On an error the
// controller can be left partly filled, but its broadcasting state is put back.
int KXCoreStackDocBuilder::fillInDocCtrlr(KXCoreStackDocCtrlr* docCtrlr)
{
    __KXDoc* doc = mDoc.get();
    KX_REQUIRE(doc && docCtrlr, kKXErrNoObject);
    const int layers = KXDocGetLayerCount(doc);
    // The textures of the whole document must fit, or no stack of it keeps its base pixels as textures.
    applyLoadTimeBasePixelTextureBudgetPolicy();

    // Messages are held back while the controller is incomplete, and the former state is restored
    // at the end rather than simply turned on.
    const bool broadcasting = docCtrlr->msgBroadcastingEnabled();
    docCtrlr->setMsgBroadcastingEnabled(false);
    // The steps run in a lambda so that an early return on an error leaves only the lambda, and
    // the broadcasting state below is still restored.
    const int status = [&] {
        if (const CFURLRef url = KXDocGetPath(doc))
            docCtrlr->setDocPath(KXQtPath(CFURLToPath(url)));
        if (const CFStringRef name = KXDocGetName(doc))
            docCtrlr->setDocName(CFStringToQString(name));
        docCtrlr->setDocMetaData(KXDocGetMetaData(doc));
        docCtrlr->setDocColorProfile(KXDocGetColorProfile(doc));
        docCtrlr->setDocBitDepth(KXDocGetDepth(doc));
        docCtrlr->setCachePixels(mParams.cachePixels);
        docCtrlr->setEdit(mParams.edit);
        docCtrlr->setMaxCPUs(mParams.maxCPUs);
        _KXRect canvas = KXDocGetOrigRect100(doc);
        // A document without a usable full-size rectangle takes its own bounds as the canvas.
        if (canvas.width <= 0 || canvas.height <= 0)
            canvas = KXDocGetBounds(doc);
        docCtrlr->docStackCtrlr()->setCanvasRect100(KXRectToKXRectF(canvas));

        // One displayed stage for the layers: it only moves forward, and a cancel ends the build with 1007.
        const int steps = std::max(layers, 1);
        KX_TRY(KXProgressDoProgressBeginStage(mProgress.get(), 0,
                                              QCoreApplication::translate("KXCoreStackDocBuilder", "Loading"), steps));
        int result = kKXNoError;
        // Settings that don't fit the document are dropped; those that do make its layers first, which the pixels
        // then complete.
        if (mSettings && !settingsValidForDoc(docCtrlr))
            mSettings.reset();
        // The archive is loaded only into a controller without layers, so layers that are there
        // already are not replaced.
        if (mSettings && docCtrlr->numLayers() == 0)
            result = docCtrlr->loadArchive(mSettings.get());
        const bool layered = layers > 1 || (layers == 1 && mParams.forceLoadLayers);
        // Three layers give the indexes 0, 1 and 2. A flat photo gives one pass with -1, and the
        // first failure ends the loop.
        for (int index = layered ? 0 : -1; result == kKXNoError && index < (layered ? layers : 0); ++index) {
            result = addLayer(docCtrlr, index);
            // The count starts at 1 for both forms: a flat photo reports step 1 of 1, and layer
            // index 2 reports step 3.
            if (result == kKXNoError)
                result = KXProgressDoProgressUpdateStage(mProgress.get(), std::max(index, 0) + 1);
        }
        // The stage is closed before the result is tested, so a failed or cancelled build closes
        // it too.
        KXProgressDoProgressEndStage(mProgress.get());
        KX_TRY(result);
        // A target chosen by the archive is kept if it is in range; otherwise the first layer
        // becomes the target.
        if (docCtrlr->targetLayerIndex() < 0 || docCtrlr->targetLayerIndex() >= docCtrlr->numLayers())
            docCtrlr->setTargetLayer(docCtrlr->layerAtIndex(0));
        docCtrlr->finalize();
        docCtrlr->setUseGPU(mParams.useGPU);
        docCtrlr->setUseBasePixelTextures(mParams.useBasePixelTextures);
        // What the whole document needs before it is edited (an automatic crop, for one) runs once it is complete.
        if (auto* editing = dynamic_cast<PCStackDocCtrlr*>(docCtrlr)) {
            KXCoreStackConfig run;
            run.setProgress(mProgress.get());
            KX_TRY(editing->configureForEditing(run));
            KX_TRY(run.apply());
        }
        // The returns of a lambda without a declared type must agree on one, so the constant is
        // converted to int like the status codes.
        return int(kKXNoError);
    }();
    docCtrlr->setMsgBroadcastingEnabled(broadcasting);
    return KX_LOGGED(status);
}
