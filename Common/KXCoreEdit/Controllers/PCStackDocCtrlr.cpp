/*
 * Builds a document's layers, finds them by index, and moves the whole document to and from its
 * binary archive. Each document pairs one document stack, made in the constructor, with a list of
 * layers that have image stacks of their own. Loading takes one of two roads, depending on whether
 * the archive describes a document or a single photo's stack; the second goes through addLayer and
 * then sets canvas and orientation. Writing gathers a settings summary, the info dictionary and
 * the snapshot managers, and hands them to PCStackArchive together. Snapshot managers are matched
 * to layers by index alone, so their order must follow the layers.
 */
#include "Common/KXCoreEdit/Controllers/PCStackDocCtrlr.h"

#include "Common/KXCoreEdit/Controllers/KXCoreStackUtils.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlrDoc.h"
#include "Common/KXCoreEdit/Controllers/PCStackLayer.h"
#include "Common/KXCoreEdit/Controllers/PCStackSettings.h"
#include "Common/KXCoreEdit/Controllers/PCStackUserSnapshotMgrCollection.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackImageParams.h"
#include "Platform/Core/KXColorProfile.h"
#include "Platform/Core/KXDictionary.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXProcess.h"
#include "Platform/Document/KXDoc.h"
#include "Platform/Effects/KXEffectsBlendMode.h"
#include "Platform/Foundation/CFDictionary.h"

PCStackDocCtrlr::PCStackDocCtrlr()
{
    // This is the type that localStackCtrlr casts back to; with a document stack of another class
    // that accessor would return null.
    const auto stack = KXMakeShared<PCStackCtrlrDoc>();
    setStackCtrlr(stack.get());
}

PCStackDocCtrlr::~PCStackDocCtrlr() = default;

KXCoreStackDocCtrlr* PCStackDocCtrlr::makeNewInstance()
{
    // The nothrow form gives null when the memory can't be had, so the caller has to check the
    // result.
    return new (std::nothrow) PCStackDocCtrlr;
}

KXCoreStackLayer* PCStackDocCtrlr::makeNewLayer()
{
    return new (std::nothrow) PCStackLayer;
}

PCStackCtrlrDoc* PCStackDocCtrlr::localStackCtrlr() const
{
    return dynamic_cast<PCStackCtrlrDoc*>(docStackCtrlr());
}

PCStackLayer* PCStackDocCtrlr::localLayerAtIndex(int index)
{
    // The range is checked before the lookup, so any index may be passed; a bad one gives null, as
    // does a layer of another class.
    return validLayerIndex(index) ? dynamic_cast<PCStackLayer*>(layerAtIndex(index)) : nullptr;
}

PCStackCtrlr* PCStackDocCtrlr::localImageStackCtrlr(int index)
{
    // The layer's own class doesn't matter here, only its stack's: a layer that localLayerAtIndex
    // rejects can still yield a stack.
    KXCoreStackLayer* layer = validLayerIndex(index) ? layerAtIndex(index) : nullptr;
    return layer ? dynamic_cast<PCStackCtrlr*>(layer->imageStackCtrlr()) : nullptr;
}

int PCStackDocCtrlr::addLayer(const QString& name, PCStackCtrlr* loadedStack)
{
    // Counted before the insertion, because afterwards the document is no longer empty and the
    // first layer couldn't be told apart.
    const int before = numLayers();
    const KXSharedPtrCpp<PCStackLayer> layer = KXMakeShared<PCStackLayer>();
    KX_REQUIRE(layer, kKXErrNoObject);
    layer->setName(name);
    if (loadedStack) {
        // Older settings are migrated before the layer goes in, so a failed migration leaves the
        // layer list as it was.
        if (const int migrated = migrateSettings(loadedStack); migrated != kKXNoError)
            return KX_LOGGED(migrated);
        layer->setImageStackCtrlr(loadedStack);
    }
    const int status = insertLayerAtIndex(layer.get(), -1);
    if (status != kKXNoError)
        return KX_LOGGED(status);
    // Only an empty canvas takes the layer's rectangle; a canvas that is already set keeps its
    // size whatever layer is added.
    if (PCStackCtrlrDoc* doc = localStackCtrlr(); doc && KXRectFEmpty(doc->canvasRect100()))
        doc->setCanvasRect100(layer->imageStackCtrlr()->origImageRectAt100());
    if (before == 0)
        setTargetLayer(layer.get());
    return kKXNoError;
}

int PCStackDocCtrlr::createEmptyLayer()
{
    const auto layer = KXMakeShared<PCStackLayer>();
    return KX_LOGGED(insertLayerAtIndex(layer.get(), 0));
}

// The layer handed out is borrowed, since the document holds it after the insertion; it stays null
// when a step fails. Its stack gets the canvas as original rectangle but no pixels.
int PCStackDocCtrlr::initializeWithEmptyLayer(const _KXRect& canvas, KXMetaDataOrientation orientation,
                                              PCStackLayer*& layer)
{
    layer = nullptr;
    localStackCtrlr()->setCanvasRect100(KXRectToKXRectF(canvas));
    const auto made = KXMakeShared<PCStackLayer>();
    KX_TRY(insertLayerAtIndex(made.get(), 0));
    PCStackCtrlr* ctrlr = made->pcStackCtrlr();
    ctrlr->setOrigRectAt100(KXRectToKXRectF(canvas));
    KXCoreStackGroup* develop = nullptr;
    KX_TRY(ctrlr->makeDevelopGroup(develop));
    setSettingsOrientation(orientation);
    setOriginalOrientation(orientation);
    layer = made.get();
    return kKXNoError;
}

int PCStackDocCtrlr::initializeAllLayers(bool lensCorrectionOnByDefault)
{
    // The document stack comes first, then the layers by index. The first failure ends the run,
    // and groups made up to then remain.
    KX_TRY(localStackCtrlr()->makeGroups());
    for (int i = 0; i < numLayers(); ++i) {
        // A layer over a stack of another kind has none of these groups to make.
        PCStackCtrlr* stack = localImageStackCtrlr(i);
        KX_REQUIRE(stack, kKXErrNoObject);
        KX_TRY(stack->makeGroups(lensCorrectionOnByDefault));
    }
    return kKXNoError;
}

int PCStackDocCtrlr::createColorFillLayer(const QString& name, const QColor& color, KXCoreStackLayer*& layer)
{
    const _KXRectF bounds = origImageRectAt100();
    // Only exact equality with Qt's transparent, black with alpha 0, counts. A red with alpha 0 is
    // a different colour and gets three planes and opacity 1.0.
    const bool transparent = color == QColor(Qt::transparent);
    const auto made = KXMakeShared<PCStackLayer>();
    made->setCachePixels(true);
    made->setEdit(true);
    made->setName(name);
    made->setEnabled(true);
    made->setOrigin(bounds.origin());
    made->setBlendMode(kKXBlendModeNormal);
    made->setOpacity(transparent ? 0.0f : 1.0f);
    made->setContent(kKXLayerContentColorFill);
    KX_TRY(made->setFillColor(color, false));

    PCStackCtrlr* ctrlr = made->pcStackCtrlr();
    ctrlr->setMaxCPUs(KXProcessGetNumProcessors());
    KXCoreStackGroup* develop = nullptr;
    KX_TRY(ctrlr->makeDevelopGroup(develop));

    KXImageCreateParams create;
    create.bounds = KXRectFToKXRectISQ(bounds);
    create.depth = 16;
    create.planes = transparent ? 4 : 3;
    create.colorSpace = kKXColorSpaceTypeRGB;
    create.transparency = transparent ? 1 : 0;
    create.dataSourceType = kKXImageDataSourceDefault;
    __KXImage* raw = nullptr;
    KX_TRY(KXImageCreateWithParams3(create, &raw));
    const KXImagePtr pixels = KXAdoptC(raw);
    // The channels are fractions from 0 to 1, so pure red goes in as {1, 0, 0, 1}. The colour's
    // own alpha isn't used, and the values are labelled sRGB by the profile below.
    KX_TRY(
        KXImageFillColor(pixels.get(), {float(color.redF()), float(color.greenF()), float(color.blueF()), 1.0f}, 0, 2));
    const KXColorProfilePtr srgb = KXColorProfileCreateStandard(kKXColorProfileSRGB);
    const auto params = KXMakeShared<KXCoreStackImageParams>();
    params->setBaseImage(pixels.get());
    params->setColorProfile(srgb.get());
    params->setOrigRectAt100(bounds);
    params->setScaledProxy(false);
    params->setOrientPixels(false);
    params->setOrientationHint(KXMetaDataOrientation(1));
    KX_TRY(ctrlr->loadImage(params.get()));
    // Both preferences are set before configure2 runs on the loaded image.
    ctrlr->setPreferGPU(useGPU());
    ctrlr->setUseBasePixelTextures(KXCoreStackUtils::canUseBasePixelTextures(useBasePixelTextures(), bounds));
    KX_TRY(ctrlr->configure2(nullptr));
    __KXLinearImageInfo* linear = nullptr;
    const int status = ctrlr->createLinearImageInfo(nullptr, false, linear);
    // Adopted before the status is tested, so anything the call made is released on the failing
    // path too.
    const KXSharedPtrC<__KXLinearImageInfo> linearInfo = KXAdoptC(linear);
    KX_TRY(status);
    ctrlr->setLinearImageInfo(linearInfo.get());
    // The copy takes a second reference and detach gives that one to the caller; the local pointer
    // then drops its own.
    layer = KXSharedPtrCpp<PCStackLayer>(made).detach();
    return kKXNoError;
}

bool PCStackDocCtrlr::hasTextLayers()
{
    for (int i = 0; i < numLayers(); ++i)
        if (KXCoreStackLayer* layer = layerAtIndex(i); layer && layer->supportsLayerText())
            return true;
    return false;
}

// Layers whose stack is of another kind are skipped without an error. The first failing stack ends
// the loop, leaving later layers not updated.
int PCStackDocCtrlr::updateAIQuickMaskMattingVersion()
{
    for (int i = 0; i < numLayers(); ++i)
        if (PCStackCtrlr* ctrlr = localImageStackCtrlr(i))
            KX_TRY(ctrlr->updateAIQuickMaskMattingVersion());
    return kKXNoError;
}

int PCStackDocCtrlr::rebuildAIQuickMask(int index)
{
    PCStackLayer* layer = localLayerAtIndex(index);
    KX_REQUIRE(layer, kKXErrBadParam);
    return KX_LOGGED(layer->rebuildAIQuickMask());
}

int PCStackDocCtrlr::rebuildSegmentAnything(int index)
{
    PCStackLayer* layer = localLayerAtIndex(index);
    KX_REQUIRE(layer, kKXErrBadParam);
    return KX_LOGGED(layer->rebuildSegmentAnything());
}

bool PCStackDocCtrlr::usesAIQuickMask(int index)
{
    // A bad index simply answers false here, whereas the rebuild methods report kKXErrBadParam for
    // it.
    PCStackLayer* layer = localLayerAtIndex(index);
    return layer && layer->usesAIQuickMask();
}

bool PCStackDocCtrlr::usesSegmentAnything(int index)
{
    PCStackLayer* layer = localLayerAtIndex(index);
    return layer && layer->usesSegmentAnything();
}

int PCStackDocCtrlr::loadArchive(const __CFData* archive)
{
    return loadArchiveParts(archive, kPCStackArchivePartAll, nullptr);
}

int PCStackDocCtrlr::loadArchive(IKXCoreStackLoadArchiveDelete* delegate, const __CFData* archive)
{
    return loadArchiveParts(archive, kPCStackArchivePartAll, delegate);
}

int PCStackDocCtrlr::loadArchiveParts(CFDataRef archive, PCStackArchivePart part,
                                      IKXCoreStackLoadArchiveDelete* delegate)
{
    KX_REQUIRE(archive, kKXErrBadParam);
    CFMutableDictionaryRef rawInfo = nullptr;
    PCStackUserSnapshotMgrCollection* rawSnapshots = nullptr;
    const int read = PCStackArchive().createDocInfo(archive, part, rawInfo, rawSnapshots);
    // Both results are adopted before the read status is looked at, so a read that fails halfway
    // leaks neither of them.
    const CFDictionaryPtr info = CFDictionaryPtr::adopt(rawInfo);
    const PCStackUserSnapshotMgrCollectionPtr snapshots = KXAdopt(rawSnapshots);
    if (read != kKXNoError)
        return KX_LOGGED(read);

    const QString photoName = docPath().isEmpty() ? QString() : docPath().filename();
    if (isDocInfo(info.get())) {
        KX_TRY(KXCoreStackDocCtrlr::loadInfo(delegate, info.get()));
        // Only layer 0 can take the photo's file name, and only if its stored name is empty;
        // without a document path it stays empty.
        if (KXCoreStackLayer* first = numLayers() > 0 ? layerAtIndex(0) : nullptr; first && first->name().isEmpty())
            first->setName(photoName);
        // Each layer takes the manager stored for it; a layer that the collection has none for keeps its own.
        if (snapshots)
            for (int i = 0; i < numLayers() && i < snapshots->count(); ++i)
                if (PCStackLayer* layer = localLayerAtIndex(i))
                    layer->setUserSnapshotMgr(snapshots->snapshotMgrAtIndex(i));
        return kKXNoError;
    }

    // The settings of one photo's stack.
    const auto stack = KXMakeShared<PCStackCtrlr>();
    // The stack must be loaded before addLayer, which inspects and migrates the settings it holds.
    KX_TRY(stack->loadInfo(delegate, info.get()));
    KX_TRY(addLayer(photoName, stack.get()));
    // A photo's archive may carry document settings of its own; they go into the document stack,
    // and text bundles that aren't supported are then taken out of its text group.
    if (const CFDictionaryRef docStack = KXUtilsCFDictionaryGetCFDictionary(info.get(), CFSTR("preset_doc_stack")))
        if (PCStackCtrlrDoc* doc = localStackCtrlr()) {
            KX_TRY(doc->loadInfo(docStack));
            KX_TRY(removeUnsupportedBundlesFromGroup(doc->groupWithClassID(QStringLiteral("group_text_doc"))));
        }
    const KXMetaDataOrientation orientation = stack->settingsOrientation();
    setOriginalOrientation(orientation);
    setSettingsOrientation(orientation);
    // Replaces whatever canvas addLayer may have set: a settings dimension of 6000 × 4000 gives
    // the canvas {0, 0, 6000, 4000}.
    const _KXSize dimension = stack->settingsDimension();
    if (PCStackCtrlrDoc* doc = localStackCtrlr())
        doc->setCanvasRect100({0, 0, float(dimension.width), float(dimension.height)});
    return kKXNoError;
}

int PCStackDocCtrlr::createUserSnapshotMgrCollection(PCStackUserSnapshotMgrCollection*& collection)
{
    const auto made = KXMakeShared<PCStackUserSnapshotMgrCollection>();
    for (int i = 0; i < numLayers(); ++i) {
        // A layer without snapshots is given a manager of its own, so that manager i stays layer i's.
        PCStackLayer* layer = localLayerAtIndex(i);
        // KXRetain adds a reference for the local pointer to release, so the layer keeps its own
        // manager. A layer of another class counts as having none and also gets an empty one.
        PCStackUserSnapshotMgrPtr manager = KXRetain(layer ? layer->userSnapshotMgr() : nullptr);
        if (!manager)
            manager = KXMakeShared<PCStackUserSnapshotMgr>();
        made->addSnapshotMgr(manager.get());
    }
    collection = PCStackUserSnapshotMgrCollectionPtr(made).detach();
    return kKXNoError;
}

int PCStackDocCtrlr::availableSettings2(bool detailed, int layerIndex, PCStackSettings& settings)
{
    // The target layer wins over layerIndex, which matters only when there is no target. With no
    // target and an invalid index the settings stay untouched and the call succeeds, so a document
    // without layers passes.
    KXCoreStackLayer* layer = targetLayer();
    if (!layer) {
        if (!validLayerIndex(layerIndex))
            return kKXNoError;
        layer = layerAtIndex(layerIndex);
    }
    auto* stack = layer ? dynamic_cast<PCStackCtrlr*>(layer->imageStackCtrlr()) : nullptr;
    KX_REQUIRE(stack, kKXErrNoObject);
    stack->availableSettings2(detailed, settings);
    // Adds the document stack's part to the settings object that the layer's stack has just
    // filled.
    if (PCStackCtrlrDoc* doc = localStackCtrlr())
        doc->availableSettings(settings);
    settings.setLayerMask(layer->hasMask());
    // The flag can only be cleared here, never set: a layer that is mobile-safe alone loses it in
    // a two-layer document, or through a mask or text.
    if (settings.mobileSafe() && (numLayers() >= 2 || layer->hasMask() || settings.text()))
        settings.setMobileSafe(false);
    // Without an image rectangle there is nothing to compute from, so the field is left alone.
    if (!KXRectFEmpty(origImageRectAt100()))
        settings.setFilteredImageRectAt100(filteredImageRectAt100());
    return kKXNoError;
}

int PCStackDocCtrlr::createArchive(IKXCoreStackCreateArchiveDelegate* delegate, const __CFData*& archive)
{
    archive = nullptr;
    // This public form takes no delegate; createArchiveImpl is the one that can pass a delegate on
    // to createInfo.
    KX_REQUIRE(!delegate, kKXErrBadData);
    return KX_LOGGED(createArchiveImpl(nullptr, archive));
}

int PCStackDocCtrlr::createArchiveImpl(IKXCoreStackCreateArchiveDelegate* delegate, const __CFData*& archive)
{
    archive = nullptr;
    PCStackSettings settings;
    // Index 0 is only the fallback for a document without a target layer; otherwise the summary
    // describes the target.
    KX_TRY(availableSettings2(true, 0, settings));
    __CFDictionary* rawInfo = nullptr;
    const int status = createInfo(delegate, rawInfo);
    const CFDictionaryPtr info = CFDictionaryPtr::adopt(rawInfo);
    if (status != kKXNoError)
        return KX_LOGGED(status);
    PCStackUserSnapshotMgrCollection* rawCollection = nullptr;
    KX_TRY(createUserSnapshotMgrCollection(rawCollection));
    const PCStackUserSnapshotMgrCollectionPtr collection = KXAdopt(rawCollection);
    CFDataRef written = nullptr;
    KX_TRY(PCStackArchive().createDocArchive(settings, true, info.get(), collection.get(), written));
    // The out-argument is filled only after everything has worked, so on failure the caller sees
    // null. The data isn't released here; its reference passes to the caller.
    archive = written;
    return kKXNoError;
}
