/*
 * Writes a document's settings as XML archives, reads presets, styles and photo settings back, and
 * reports what such settings contain and what image area results from them. Calls for one layer
 * find its image stack and leave the work to it. Crop and text belong to the document's own stack,
 * so createPresetArchive stores them under an extra key, and applyArchive gets them back through
 * presetDocStackCopy. The usage of a preset decides how its data is read.
 */
#include "Common/KXCoreEdit/Controllers/PCStackDocCtrlr.h"

#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlrDoc.h"
#include "Common/KXCoreEdit/Controllers/PCStackLayer.h"
#include "Common/KXCoreEdit/Controllers/PCStackSettings.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackMips.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackArchiveDelegates.h"
#include "Common/KXServices/NDService/KXNDPresetWrapper.h"
#include "Platform/Core/KXDictionary.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXUtils.h"
#include "Platform/Document/KXImageFormat.h"
#include "Platform/Document/KXMetaData.h"
#include "Platform/Foundation/CFDictionary.h"

#include <cstring>

// The settings archives of a document: what they hold, presets and filters read into a layer, and the questions a
// host asks of a document's settings.

namespace {

// Key of the document stack's entry inside a preset, next to the entries of the layer; the writer
// and the reader below both depend on it.
constexpr CFStringRef kPresetDocStack = CFSTR("preset_doc_stack");

/// Answers like the default writer, but for comparing photo settings and without the segment map.
class ComparisonDelegate final : public IKXCoreStackCreateArchiveDelegate {
public:
    bool saveSegmentMap() override { return false; }
    KXCoreStackArchiveContext context() override { return kKXCoreStackArchiveContextPhotoSettingsCompare; }
};

} // namespace

// A document without a path gets a null name.
QString PCStackDocCtrlr::layerNameFromPath() const
{
    return docPath().isEmpty() ? QString() : docPath().filename();
}

int PCStackDocCtrlr::createArchiveForComparison(const __CFData*& archive)
{
    archive = nullptr;
    // loadWrappers reads photo settings under the same comparison context.
    const auto delegate = KXMakeShared<ComparisonDelegate>();
    KX_TRY(createArchiveImpl(delegate.get(), archive));
    return kKXNoError;
}

int PCStackDocCtrlr::createCompletePresetArchive(const __CFData*& archive)
{
    archive = nullptr;
    PCStackSettings settings;
    // Collects what the first layer has to offer; the same object then selects what is written, so
    // the preset takes in all of it.
    KX_TRY(availableSettings2(false, 0, settings));
    KX_TRY(createPresetArchive(0, settings, archive));
    return kKXNoError;
}

int PCStackDocCtrlr::createPresetArchive(int layerIndex, PCStackSettings& settings, const __CFData*& archive)
{
    archive = nullptr;
    KX_REQUIRE(validLayerIndex(layerIndex), kKXErrBadParam);
    PCStackCtrlr* stack = localImageStackCtrlr(layerIndex);
    KX_REQUIRE(stack, kKXErrNotFound);
    // This changes the caller's object, whose context remains that of a preset after the call.
    settings.setContext(kKXCoreStackArchiveContextPreset);
    __CFDictionary* rawInfo = nullptr;
    const int written = stack->createPresetInfo(settings, rawInfo);
    const CFMutableDictionaryPtr info = CFMutableDictionaryPtr::adopt(rawInfo);
    if (written != kKXNoError)
        return KX_LOGGED(written);
    KX_REQUIRE(info, kKXErrMemory);
    // The entry is written only if crop or text is selected. For other presets the key is absent,
    // and applying them leaves the document's stack alone.
    if (settings.crop() || settings.text()) {
        PCStackCtrlrDoc* doc = localStackCtrlr();
        CFMutableDictionaryRef rawDoc = nullptr;
        const int docWritten = doc->createPresetInfo(settings, rawDoc);
        const CFMutableDictionaryPtr docInfo = CFMutableDictionaryPtr::adopt(rawDoc);
        if (docWritten != kKXNoError)
            return KX_LOGGED(docWritten);
        CFDictionarySetValue(info.get(), kPresetDocStack, docInfo.get());
    }
    CFDataRef xml = KXUtilsCreateXMLData(info.get());
    KX_REQUIRE(xml, kKXErrMemory);
    // Ownership passes to the caller, who has to release the data, as mergeSelected does by
    // adopting it.
    archive = xml;
    return kKXNoError;
}

// Writes the layer's stack without a delegate, so no settings narrow it down as in
// createPresetArchive, and the document's stack isn't included.
int PCStackDocCtrlr::createPhotoshopSmartObjectArchive(int layerIndex, const __CFData*& archive)
{
    archive = nullptr;
    KX_REQUIRE(validLayerIndex(layerIndex), kKXErrBadParam);
    PCStackCtrlr* stack = localImageStackCtrlr(layerIndex);
    KX_REQUIRE(stack, kKXErrNotFound);
    __CFDictionary* rawInfo = nullptr;
    const int written = stack->createInfo(nullptr, rawInfo);
    const CFMutableDictionaryPtr info = CFMutableDictionaryPtr::adopt(rawInfo);
    if (written != kKXNoError)
        return KX_LOGGED(written);
    CFDataRef xml = info ? KXUtilsCreateXMLData(info.get()) : nullptr;
    KX_REQUIRE(xml, kKXErrMemory);
    archive = xml;
    return kKXNoError;
}

// Goes through a temporary document: the archive is loaded, made unique and written out again,
// while the data passed in stays as it is.
int PCStackDocCtrlr::createUniqueArchive(CFDataRef data, const __CFData*& archive)
{
    archive = nullptr;
    KX_REQUIRE(data, kKXErrBadParam);
    const auto doc = KXMakeShared<PCStackDocCtrlr>();
    KX_TRY(doc->loadArchive(data));
    KX_TRY(doc->makeUnique());
    KX_TRY(doc->createArchive(nullptr, archive));
    return kKXNoError;
}

int PCStackDocCtrlr::loadArchiveWithUsage(CFDataRef data, KXNDUsage usage)
{
    KX_REQUIRE(data, kKXErrBadParam);
    KXCoreStackLoadArchiveContextDelegate delegate(PCStackCtrlr::archiveContextOfUsage(usage));
    // A style holds filters only and is read into a stack of its own; for other usages the data is
    // read as a full document archive.
    if (usage == kKXNDUsageStyle)
        KX_TRY(loadFilterArchive(data, &delegate));
    else
        KX_TRY(loadArchiveParts(data, kPCStackArchivePartAll, &delegate));
    return kKXNoError;
}

// Doesn't touch existing layers: the filters are read into a new stack, which is then added to the
// document as a further layer. Nothing is added if reading fails.
int PCStackDocCtrlr::loadFilterArchive(CFDataRef data, IKXCoreStackLoadArchiveDelete* delegate)
{
    KX_REQUIRE(data, kKXErrBadParam);
    const auto stack = KXMakeShared<PCStackCtrlr>();
    KX_TRY(stack->loadFilterArchive(data, delegate));
    KX_TRY(addLayer(layerNameFromPath(), stack.get()));
    return kKXNoError;
}

// With a photo, its settings become the document and the preset is applied on top, to the target
// layer. Without one the preset itself is loaded as the document, so at least one of the two is
// required.
int PCStackDocCtrlr::loadWrappers(KXNDPresetWrapper* preset, KXNDPresetWrapper* photo)
{
    if (photo) {
        KX_REQUIRE(photo->data(), kKXErrBadParam);
        KXCoreStackLoadArchiveContextDelegate delegate(kKXCoreStackArchiveContextPhotoSettingsCompare);
        KX_TRY(loadArchiveParts(photo->data(), kPCStackArchivePartAll, &delegate));
        if (preset)
            KX_TRY(applyArchive(targetLayerIndex(), preset->data(), preset->usage()));
    } else {
        KX_REQUIRE(preset, kKXErrBadParam);
        KX_TRY(loadArchiveWithUsage(preset->data(), preset->usage()));
    }
    // Loading may leave the document without a target layer, so the first one is chosen; a target
    // that is already set is kept.
    if (!targetLayer() && numLayers() > 0)
        setTargetLayer(layerAtIndex(0));
    return kKXNoError;
}

// Returns a reference the caller must release, or null. Missing data and unreadable XML are
// logged, while an absent entry is not, as it is normal for a preset without crop or text.
CFDictionaryRef PCStackDocCtrlr::presetDocStackCopy(CFDataRef data)
{
    if (!data) {
        KX_LOGGED(kKXErrNoObject);
        return nullptr;
    }
    const CFDictionaryPtr info = CFDictionaryPtr::adopt(KXUtilsCreateDictionaryFromXMLData(data));
    if (!info) {
        KX_LOGGED(kKXErrMemory);
        return nullptr;
    }
    const CFDictionaryRef docStack = KXUtilsCFDictionaryGetCFDictionary(info.get(), kPresetDocStack);
    // The entry belongs to the dictionary that is released on return, so it needs a reference of
    // its own to outlive it.
    return docStack ? CFDictionaryRef(CFRetain(docStack)) : nullptr;
}

int PCStackDocCtrlr::applyArchive(int layerIndex, CFDataRef data, KXNDUsage usage)
{
    KX_REQUIRE(validLayerIndex(layerIndex), kKXErrBadParam);
    PCStackCtrlr* stack = localImageStackCtrlr(layerIndex);
    KX_REQUIRE(stack, kKXErrNotFound);
    // The layer comes first; if the document's part fails afterwards, the layer keeps what was
    // applied and the caller gets the error.
    KX_TRY(stack->applyArchive(data, usage));
    const CFDictionaryPtr docStack = CFDictionaryPtr::adopt(presetDocStackCopy(data));
    if (docStack)
        if (PCStackCtrlrDoc* doc = localStackCtrlr())
            KX_TRY(doc->applyInfo(docStack.get(), int(usage)));
    return kKXNoError;
}

int PCStackDocCtrlr::insertFilter(int layerIndex, const QString& groupID, const QString& bundleID, int index,
                                  KXCoreStackBundle*& bundle)
{
    bundle = nullptr;
    KX_REQUIRE(validLayerIndex(layerIndex), kKXErrBadParam);
    PCStackCtrlr* stack = localImageStackCtrlr(layerIndex);
    KX_REQUIRE(stack, kKXErrNotFound);
    KX_TRY(stack->insertFilter(groupID, bundleID, index, bundle));
    return kKXNoError;
}

int PCStackDocCtrlr::insertFilterArchive(int layerIndex, CFDataRef data, int index,
                                         IKXCoreStackLoadArchiveDelete* delegate)
{
    KX_REQUIRE(validLayerIndex(layerIndex), kKXErrBadParam);
    PCStackCtrlr* stack = localImageStackCtrlr(layerIndex);
    KX_REQUIRE(stack, kKXErrNotFound);
    KX_TRY(stack->insertFilterArchive(data, index, delegate));
    return kKXNoError;
}

int PCStackDocCtrlr::insertFilterArchiveAtIndex(int layerIndex, CFDataRef data, int index, KXCoreStackBundle*& bundle)
{
    bundle = nullptr;
    KX_REQUIRE(data, kKXErrNoObject);
    PCStackCtrlr* stack = localImageStackCtrlr(layerIndex);
    KX_REQUIRE(stack, kKXErrNotFound);
    KX_TRY(stack->insertFilterArchiveAtIndex(data, index, bundle));
    return kKXNoError;
}

int PCStackDocCtrlr::insertAdjustmentFilterArchive(int layerIndex, CFDataRef data, int index)
{
    KX_REQUIRE(validLayerIndex(layerIndex), kKXErrBadParam);
    PCStackCtrlr* stack = localImageStackCtrlr(layerIndex);
    KX_REQUIRE(stack, kKXErrNotFound);
    KX_TRY(stack->insertAdjustmentFilterArchive(data, index));
    return kKXNoError;
}

int PCStackDocCtrlr::availableSettings(int layerIndex, PCStackSettings& settings)
{
    return availableSettings2(false, layerIndex, settings);
}

int PCStackDocCtrlr::availableSettingsArchive(CFDataRef data, const _KXRectF& canvasRect100, PCStackSettings& settings)
{
    return availableSettingsArchive(data, canvasRect100, false, settings);
}

int PCStackDocCtrlr::availableSettingsArchive(CFDataRef data, const _KXRectF& canvasRect100, bool detailed,
                                              PCStackSettings& settings)
{
    KX_REQUIRE(data, kKXErrNoObject);
    // The summary is made from the data itself by PCStackArchive, without loading a document here.
    if (const int status = PCStackArchive().createSettingsSummary(data, canvasRect100, detailed, settings);
        status != kKXNoError)
        return KX_LOGGED(status);
    return kKXNoError;
}

// Photo settings are answered from a summary of their archive; other usages are loaded into a
// temporary document that is then asked. The result is an empty rectangle for null settings, an
// empty canvas or a failed read.
_KXRectF PCStackDocCtrlr::getFilteredImageRectAt100InSettings(const _KXRectF& canvasRect100,
                                                              KXNDPresetWrapper* settings)
{
    if (!settings || KXRectFEmpty(canvasRect100))
        return {};
    if (settings->usage() == kKXNDUsagePhotoSettings) {
        PCStackSettings summary;
        if (KX_LOGGED(PCStackArchive().createSettingsSummary(settings->data(), canvasRect100, summary)) != kKXNoError)
            return {};
        return summary.filteredImageRectAt100();
    }
    const auto doc = KXMakeShared<PCStackDocCtrlr>();
    // The temporary document has no photo to take a canvas from, so the given one is set, and
    // before loading, so that it is in place when the archive is read.
    if (PCStackCtrlrDoc* stack = doc->localStackCtrlr())
        stack->setCanvasRect100(canvasRect100);
    if (KX_LOGGED(doc->loadArchiveWithUsage(settings->data(), settings->usage())) != kKXNoError)
        return {};
    return doc->filteredImageRectAt100();
}

// The size is read from the file once and then kept in the member. A failed read leaves the member
// at zero, so the next call tries again.
bool PCStackDocCtrlr::getOriginalInfoFromPath(_KXSize& size)
{
    size = {};
    if (mOriginalImageSize.width == 0 && mOriginalImageSize.height == 0) {
        __KXDoc* raw = nullptr;
        // Asks for no images: only the document with its metadata is needed to learn the
        // dimensions.
        const int status
            = KXImageFormatGetPreviews(docPath().url().get(), kKXImageFormatNoImages, nullptr, nullptr, &raw);
        const KXDocPtr doc = KXAdoptC(raw);
        if (status != kKXNoError || !doc) {
            // Success without a document counts as a failure too, and is logged under a general
            // error code.
            KX_LOGGED(status != kKXNoError ? status : kKXErrFailed);
            return false;
        }
        _KXSize dimensions {};
        if (KXMetaDataGetDimensions(KXDocGetMetaData(doc.get()), &dimensions))
            mOriginalImageSize = dimensions;
    }
    // Both sides must be usable. A stored size of 4000 by 0 isn't read again, as only 0 by 0
    // triggers that, and gives false here.
    if (mOriginalImageSize.width > 0 && mOriginalImageSize.height >= 1) {
        size = mOriginalImageSize;
        return true;
    }
    return false;
}

// Grows the canvas rectangle to take in the filled area of each layer that has content-aware fill;
// a layer without a stack, fill or chroma mips adds nothing.
_KXRectF PCStackDocCtrlr::canvasRectAndContentAwareFillAt100()
{
    _KXRectF rect = canvasRectAt100();
    for (int index = 0; index < numLayers(); ++index) {
        PCStackCtrlr* stack = localImageStackCtrlr(index);
        if (!stack || !stack->hasContentAwareFill() || !stack->chromaMips())
            continue;
        // Brings the bounds from the mips' scale to 100 percent: at a relative scale of 0.5, a
        // width of 2000 becomes 4000.
        const _KXRectF fill = KXRectFScale(stack->chromaMips()->boundsF(), 1.0f / stack->relative100Scale());
        // An empty rectangle is replaced, not joined, so that its position doesn't stretch the
        // result.
        rect = KXRectFEmpty(rect) ? fill : KXRectFSupersect(rect, fill);
    }
    return rect;
}
