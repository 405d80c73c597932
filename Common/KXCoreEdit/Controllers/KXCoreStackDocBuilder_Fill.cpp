/*
 * Turns the held document, with or without a settings archive, into a filled document controller.
 * fillInDocCtrlr drops an archive that does not fit, then either passes the archive on to
 * fillInDocCtrlrImpl or fills without it and merges it into the target layer afterwards.
 * fillInDocCtrlrImpl copies the document's properties and picks a road, and the roads build their
 * layers through addLayer or addSingleLayer. mNeedsReset carries the news of a dropped archive to
 * addSingleLayer, which acts on it and clears it.
 */
#include "Common/KXCoreEdit/Controllers/KXCoreStackDocBuilder.h"

#include "Common/KXCoreEdit/Controllers/KXCoreStackConfig.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackCtrlrDoc.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackDocCtrlr.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackQuietBroadcasts.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"
#include "Common/KXCoreEdit/Controllers/PCStackDocCtrlr.h"
#include "Common/KXCoreEdit/Controllers/PCStackLayer.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackLayer.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackLayerGroup.h"
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataProperties.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Document/KXDoc.h"
#include "Platform/Document/KXImageFormat.h"
#include "Platform/Document/KXMetaData.h"
#include "Platform/Foundation/CFString.h"
#include "Platform/Foundation/CFURL.h"

// Filling a document controller from the held document and its settings archive: whether the archive fits the
// document, whether it rebuilds the document or is merged into its target layer, and which road builds the layers
// (the plug-in conduit, one layer per document layer, one layer from the composite, a single-photo document, or a
// plain photo). One configuration run readies the whole document for editing at the end.

bool KXCoreStackDocBuilder::isLayered() const
{
    // mForceLoadLayers sends a file that is not a Photoshop file down the layered roads too.
    return mPath.isPhotoshop() || mForceLoadLayers;
}

bool KXCoreStackDocBuilder::isSingleFileDoc() const
{
    // Either sign is enough, the path or what the document holds; without a document the path
    // alone decides.
    return mPath.isKXPhoto() || (mDoc && KXDocGetKXPhoto(mDoc.get()));
}

// Goes by the format recorded in the document, while isLayered goes by the path, so
// mForceLoadLayers has no say here.
bool KXCoreStackDocBuilder::isPhotoshopFormat(__KXDoc* doc)
{
    const KXImageFormatType format = KXDocGetImageFormat(doc);
    return format == kKXImageFormatPSD || format == kKXImageFormatPSB;
}

_KXSize KXCoreStackDocBuilder::fullSize(__KXDoc* doc)
{
    _KXSize size {};
    if (const __KXMetaData* metadata = KXDocGetMetaData(doc); metadata && KXMetaDataGetDimensions(metadata, &size))
        return size;
    const _KXRect bounds = KXDocGetBounds(doc);
    return {bounds.width, bounds.height};
}

// Gives the number of layers that an archive must hold to be loaded as it stands; -1 accepts any
// number. The tests mirror the choice of road in fillInDocCtrlrImpl, so a change to one needs the
// same change in the other. A layered document with three layers, no smart photo and no composite
// expects 3; with a composite and an archive it expects 1, since that road builds a single layer.
int KXCoreStackDocBuilder::expectedSettingsLayerCountForDoc(CFDataRef settings) const
{
    __KXDoc* doc = mDoc.get();
    if (!doc)
        return 1;
    // The conduit merges the archive into the target layer once the layers are built, so the two
    // counts need not agree.
    if (isPhotoshopConduit())
        return -1;
    if (!isLayered() && !isSingleFileDoc())
        return 1;
    const int count = KXDocGetLayerCount(doc);
    if (isLayered() && !KXDocGetSmartPhoto(doc) && KXDocGetCompositeImage(doc) && (settings || count == 0))
        return 1;
    // A single-file document that lists no layers still gets one from addSingleLayer, hence the
    // floor of 1.
    return count > 0 ? count : 1;
}

// Loads the archive into a throwaway controller to count its layers, so an archive that fails
// leaves the real controller untouched. A missing archive or document counts as valid, as there is
// nothing to compare.
bool KXCoreStackDocBuilder::photoSettingsValidForDoc(CFDataRef settings) const
{
    if (!settings || !mDoc)
        return true;
    const auto scratch = KXMakeShared<PCStackDocCtrlr>();
    if (scratch->loadArchive(settings) != kKXNoError)
        return false;
    const int expected = expectedSettingsLayerCountForDoc(settings);
    return expected < 0 || scratch->numLayers() == expected;
}

// Replaces mDoc with the document read from the backup file. An unset path or a missing file is no
// error and leaves mDoc as it is; a failed read returns before mDoc is touched.
int KXCoreStackDocBuilder::loadBackupPixels(__KXProgress* progress)
{
    if (mBackupPath.isEmpty() || !mBackupPath.exists())
        return kKXNoError;
    const auto options = KXImageFormatOptionsCreate();
    KXImageFormatOptionsSetLoadGPUData(options.get(), true);
    options->alwaysLoadComposite = false;
    KXSharedPtrC<__KXDoc> backup;
    KX_TRY(KXImageFormatCreateDocFromFile(CFURL::fromPath(mBackupPath.toString()).get(), progress, options.get(),
                                          backup.out()));
    mDoc = std::move(backup);
    return kKXNoError;
}

// Readies the target after a merge, first its stack and then the layer. A stack failure goes into
// `result` and the layer is still configured, while a layer failure is the return value. When the
// stack needs no configuration, `result` keeps the caller's value.
int KXCoreStackDocBuilder::configureMergedTarget(KXCoreStackDocCtrlr* docCtrlr, int& result)
{
    auto* layer = dynamic_cast<PCStackLayer*>(docCtrlr->targetLayer());
    if (!layer)
        return kKXNoError;
    auto* stack = static_cast<PCStackCtrlr*>(layer->imageStackCtrlr());
    if (stack->needsEditConfiguration()) {
        KXCoreStackConfig run;
        run.setProgress(mCancelProgress.get());
        run.setDenoiseAIAdjustable(mDenoiseAIAdjustable);
        stack->setDisableNoiseAndSharpen(mDisableNoiseAndSharpen);
        result = stack->configureForEditing(run, stack->relative100Scale());
    }
    if (layer->needsEditConfiguration()) {
        KXCoreStackConfig run;
        run.setProgress(mCancelProgress.get());
        layer->setUseGPU(mUseGPU);
        layer->setUseBasePixelTextures(mUseBasePixelTextures);
        KX_TRY(layer->configureForEditing(run, layer->imageStackCtrlr()->relative100Scale()));
    }
    return kKXNoError;
}

// An archive that does not fit is no error: the document is then filled without settings. In the
// merging case the layers are built first, since the archive needs a target layer to go into. A
// stack failure after the merge is returned at the very end, so the controller has been filled
// even though the caller gets an error.
int KXCoreStackDocBuilder::fillInDocCtrlr(PCStackDocCtrlr* docCtrlr)
{
    if (mPhotoSettings && !photoSettingsValidForDoc(mPhotoSettings.get())) {
        mPhotoSettings.reset();
        // Makes addSingleLayer report a canvas change even if the old and new rectangles are
        // equal.
        mNeedsReset = true;
    }
    int result = kKXNoError;
    if (mPhotoSettings && (mMergePhotoSettings || isMergeHost())) {
        KX_TRY(fillInDocCtrlrImpl(nullptr, docCtrlr));
        // Read after the fill, because the target is chosen while the layers are added.
        const int target = docCtrlr->targetLayerIndex();
        if (auto* layer = dynamic_cast<PCStackLayer*>(docCtrlr->targetLayer())) {
            KX_TRY(docCtrlr->mergeArchive(target, mPhotoSettings.get(), nullptr));
            KX_TRY(configureMergedTarget(docCtrlr, result));
        }
    } else {
        KX_TRY(fillInDocCtrlrImpl(mPhotoSettings.get(), docCtrlr));
    }
    setBaseLayerState(docCtrlr);
    return KX_LOGGED(result);
}

// The exits before `quiet` exists switch broadcasting on by hand, so a failed fill does not leave
// the controller silent. From there on the lifetime of `quiet` spans the remaining returns,
// failures included.
int KXCoreStackDocBuilder::fillInDocCtrlrImpl(CFDataRef settings, PCStackDocCtrlr* docCtrlr)
{
    if (!mDoc || !docCtrlr) {
        if (docCtrlr)
            docCtrlr->setMsgBroadcastingEnabled(true);
        return KX_LOGGED(kKXErrNoObject);
    }
    KXSharedPtrCpp<KXCoreStackLayerList> stashed;
    if (const int status = docCtrlr->createStashedNewlyCreatedTextLayerList(stashed.outRef()); status != kKXNoError) {
        docCtrlr->setMsgBroadcastingEnabled(true);
        return KX_LOGGED(status);
    }
    if (const int status = loadBackupPixels(nullptr); status != kKXNoError) {
        docCtrlr->setMsgBroadcastingEnabled(true);
        return KX_LOGGED(status);
    }
    // Fetched after loadBackupPixels, which may have replaced mDoc; a pointer taken earlier would
    // refer to the old document.
    __KXDoc* doc = mDoc.get();
    const int count = KXDocGetLayerCount(doc);
    // The textures of the whole document must fit, or no stack of it keeps its base pixels as textures.
    applyLoadTimeBasePixelTextureBudgetPolicy(settings);

    const KXCoreStackQuietBroadcasts quiet(docCtrlr);
    docCtrlr->setDocPath(mPath);
    docCtrlr->setDocKey(mDocKey);
    if (const CFStringRef name = KXDocGetName(doc))
        docCtrlr->setDocName(CFStringToQString(name));
    docCtrlr->setDocMetaData(KXDocGetMetaData(doc));
    docCtrlr->setDocColorProfile(KXDocGetColorProfile(doc));
    docCtrlr->setDocBitDepth(KXDocGetDepth(doc));
    // A resolution from mMetaData overrides the document's density on both axes: 300 ppi sets X
    // and Y to 300 per inch, whatever the document says.
    if (mMetaData) {
        const float ppi = float(mMetaData->ppi());
        docCtrlr->setDocResolutionX(ppi);
        docCtrlr->setDocResolutionY(ppi);
        docCtrlr->setDocDensityUnits(kKXDensityUnitsPerInch);
    } else {
        docCtrlr->setDocResolutionX(float(KXDocGetDensityX(doc)));
        docCtrlr->setDocResolutionY(float(KXDocGetDensityY(doc)));
        docCtrlr->setDocDensityUnits(KXDocGetDensityUnit(doc));
    }
    docCtrlr->setCachePixels(mCachePixels);
    docCtrlr->setEdit(mEdit);
    docCtrlr->setMaxCPUs(mMaxCPUs);
    docCtrlr->setSmartPhoto(KXDocGetSmartPhoto(doc));
    if (mCachePixels)
        docCtrlr->updateModelIDs();

    const auto eachLayer = [&] {
        for (int i = 0; i < count; ++i)
            KX_TRY(addLayer(docCtrlr, doc, i));
        return int(kKXNoError);
    };
    int status = kKXNoError;
    // The first match decides, so the order matters: a layered document can have a smart photo and
    // a composite as well.
    if (isPhotoshopConduit()) {
        status = fillInDocCtrlrPhotoshopConduit(doc, settings, docCtrlr);
    } else if (isLayered() && KXDocGetSmartPhoto(doc)) {
        // The archive goes into an empty controller; addLayer then finds the layers it made and
        // completes them instead of adding more.
        if (settings && docCtrlr->numLayers() == 0)
            status = docCtrlr->loadArchiveParts(settings, PCStackArchivePart(archivePart()), nullptr);
        if (status == kKXNoError)
            status = eachLayer();
    } else if (isLayered() && KXDocGetCompositeImage(doc) && (settings || count == 0)) {
        // This changes the held document itself, so setBaseLayerState later finds a layer count of
        // zero.
        if (mRemoveLayers)
            KXDocRemoveAllLayers(doc);
        status = addSingleLayer(docCtrlr, settings, -2);
    } else if (isLayered()) {
        status = fillInLayers(doc, docCtrlr);
    } else if (isSingleFileDoc()) {
        _KXRect canvas = KXDocGetOrigRect100(doc);
        if (canvas.width <= 0 || canvas.height <= 0) {
            const _KXSize size = fullSize(doc);
            canvas = {0, 0, size.width, size.height};
        }
        if (!settings)
            docCtrlr->setCanvasRect100(canvas);
        else if (docCtrlr->numLayers() == 0)
            status = docCtrlr->loadArchiveParts(settings, PCStackArchivePart(archivePart()), nullptr);
        if (status == kKXNoError && count > 0) {
            // The layers supply the pixels on this road; the held document loses its composite.
            KXDocSetCompositeImage(doc, nullptr);
            status = eachLayer();
        } else if (status == kKXNoError) {
            status = addSingleLayer(docCtrlr, settings, 0);
        }
    } else if (docCtrlr->numLayers() > 1) {
        status = KX_LOGGED(kKXErrBadData);
    } else {
        status = addSingleLayer(docCtrlr, settings, 0);
    }
    KX_TRY(status);

    docCtrlr->setScaledProxy(KXDocGetScaledProxy(doc));
    docCtrlr->finalize();
    docCtrlr->setUseGPU(mUseGPU);
    docCtrlr->setUseBasePixelTextures(mUseBasePixelTextures);
    // The list stashed at the start goes in after the roads above, whose choices and index sums
    // depend on how many layers the controller holds.
    KX_TRY(docCtrlr->insertConfigureNewlyCreatedTextLayers(stashed.get()));
    if (mMigrateTextToLayers)
        KX_TRY(docCtrlr->migrateTextToLayers(true, mCancelProgress.get()));
    // What the whole document needs before it is edited (an automatic crop, for one) runs once it is complete.
    KXCoreStackConfig run;
    run.setProgress(mCancelProgress.get());
    KX_TRY(docCtrlr->configureForEditing(run));
    KX_TRY(run.apply());
    return kKXNoError;
}

// Without settings, or with a target that is not a PCStackLayer, the layers stay as the document
// gave them and setPSConduit is not called.
int KXCoreStackDocBuilder::fillInDocCtrlrPhotoshopConduit(__KXDoc* /*doc*/, CFDataRef settings,
                                                          PCStackDocCtrlr* docCtrlr)
{
    KX_TRY(fillInLayers(mDoc.get(), docCtrlr));
    if (!settings)
        return kKXNoError;
    const int target = docCtrlr->targetLayerIndex();
    if (!dynamic_cast<PCStackLayer*>(docCtrlr->targetLayer()))
        return kKXNoError;
    docCtrlr->setPSConduit(true);
    KX_TRY(docCtrlr->mergeArchive(target, settings, nullptr));
    int stackResult = kKXNoError;
    KX_TRY(configureMergedTarget(docCtrlr, stackResult));
    return kKXNoError;
}

int KXCoreStackDocBuilder::fillInLayers(__KXDoc* doc, KXCoreStackDocCtrlr* docCtrlr)
{
    _KXRect canvas = KXDocGetOrigRect100(doc);
    if (canvas.width <= 0 || canvas.height <= 0)
        canvas = KXDocGetBounds(doc);
    docCtrlr->setCanvasRect100(KXRectToKXRectF(canvas));
    for (int i = 0; i < KXDocGetLayerCount(doc); ++i)
        KX_TRY(addLayer(docCtrlr, doc, i));
    if (isPhotoshopConduit()) {
        // Locking waits until the loop is done, because addLayer sets the target along the way and
        // a layer locked earlier could turn out to be the target.
        KXCoreStackLayer* target = docCtrlr->targetLayer();
        for (int i = 0; i < docCtrlr->numLayers(); ++i)
            if (KXCoreStackLayer* layer = docCtrlr->layerAtIndex(i); layer != target)
                layer->setAllowEdit(false);
    }
    return kKXNoError;
}

// Applies to a controller with exactly one layer. In a Photoshop document that layer is the base
// if it covers the same rectangle as the composite: with a composite of 4000 x 3000 at (0, 0), a
// layer of that size and place is the base, and one of 1000 x 800 at (200, 100) is not. Other
// formats, and a Photoshop document without layers, get a base layer outright.
void KXCoreStackDocBuilder::setBaseLayerState(KXCoreStackDocCtrlr* docCtrlr)
{
    __KXDoc* doc = mDoc.get();
    if (!doc || !docCtrlr || docCtrlr->numLayers() != 1)
        return;
    KXCoreStackLayer* base = docCtrlr->layerAtIndex(0);
    if (!isPhotoshopFormat(doc)) {
        base->setBaseLayer(true);
        return;
    }
    if (KXDocGetLayerCount(doc) < 1) {
        base->setBaseLayer(true);
        return;
    }
    __KXImage* composite = KXDocGetCompositeImage(doc);
    const _KXRect compositeBounds = composite ? KXImageGetBounds(composite) : _KXRect {};
    base->setBaseLayer(compositeBounds == KXLayerGetBounds(KXDocGetLayerAtIndex(doc, 0)));
}
