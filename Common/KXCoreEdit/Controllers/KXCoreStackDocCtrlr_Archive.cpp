/*
 * Turns a layered document into a property-list dictionary or XML data and rebuilds the document
 * from either. Saving nests the stack's and the model's own dictionaries under fixed keys, then
 * walks the model's dictionary for user brushes and embeds their pixels. Loading runs in the other
 * direction and puts embedded brushes in mBrushes. Brush lookup tries that per-document list
 * first, then a process-wide cache behind a mutex, then the brush file on disk. So a document can
 * show and save again a user brush whose file is absent on this machine.
 */
#include "Common/KXCoreEdit/Controllers/KXCoreStackDocCtrlr.h"

#include "Common/Components/KXComponentMgr.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackCtrlrDoc.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackDocModel.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackLayer.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackLayerGroup.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Engine/KXCoreImageUtils.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackArchiveDelegates.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterRasterImageData.h"
#include "Platform/Core/KXDictionary.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXProduct.h"
#include "Platform/Core/KXUtils.h"
#include "Platform/Effects/KXEffectsColor.h"
#include "Platform/Effects/KXEffectsTone.h"
#include "Platform/Foundation/CFArray.h"
#include "Platform/Foundation/CFDictionary.h"
#include "Platform/Foundation/CFNumber.h"
#include "Platform/Foundation/CFString.h"
#include "Platform/Foundation/CFURL.h"

#include <QMutex>

namespace {

// These strings are the stored format: createInfo writes them and loadInfo reads them back, so
// changing one makes existing archives lose that value or fail to load.
const CFStringRef kCanvasWidth = CFSTR("doc_canvas_width");
const CFStringRef kCanvasHeight = CFSTR("doc_canvas_height");
const CFStringRef kDocStack = CFSTR("doc_stack");
const CFStringRef kDocModel = CFSTR("doc_model");
const CFStringRef kDocVersion = CFSTR("doc_version");
const CFStringRef kTargetLayerIndex = CFSTR("doc_target_layer_index");
const CFStringRef kCanvasChanged = CFSTR("doc_canvas_changed");
const CFStringRef kCustomBrushes = CFSTR("doc_custom_brushes");
// The category and name keys serve twice: they are looked up in the model's dictionaries to find
// brushes in use, and they label the entries of the embedded brush list.
const CFStringRef kBrushCategory = CFSTR("RadialGradientStrokeBrushCategory");
const CFStringRef kBrushName = CFSTR("RadialGradientStrokeBrushName");
// Read from the model's dictionaries alone. Embedded entries do not carry it, because
// findCustomBrushes stores just user brushes and loadCustomBrushes marks what it reads as user
// brushes.
const CFStringRef kBrushIsUser = CFSTR("RadialGradientStrokeBrushIsUser");

/// The brushes this process has loaded, also those that failed (they are not tried again until flushed).
struct BrushCache {
    QMutex mutex;
    std::vector<CustomBrushRec> brushes; ///< Guarded by `mutex`.
};

// One cache for the whole process, built on the first call. Callers must lock its mutex before
// touching the list.
BrushCache& brushCache()
{
    static BrushCache sCustomBrushes;
    return sCustomBrushes;
}

/// The brush file made into a square, one-plane, inverted tip image.
int loadBrushImage(const KXQtPath& path, KXSharedPtrCpp<KXCoreImage>& brush)
{
    // `brush` is assigned in the last step, so any failure on the way leaves the caller's pointer
    // as it was.
    KXImagePtr image;
    KXSharedPtrC<__KXColorProfile> profile;
    KX_TRY(KXCoreImageUtils::createImageFromFile(path, false, false, image, profile));
    KXImagePtr opaque;
    KX_TRY(KXImageCreateCopyRemoveTransparency(image, opaque.out()));
    KXImagePtr eight;
    KX_TRY(KXImageConvertToDepth(opaque, 8, eight.out()));
    // Colour is reduced to one plane in two steps: desaturate in place, then take a mask image
    // from the result. An image that already has one plane skips both.
    if (KXImageGetNumPlanes(eight) > 1) {
        const _KXRect bounds = KXImageGetBounds(eight);
        KX_TRY(KXEffectsDesaturate(eight, eight, &bounds, 'norm', 1.0f));
        KXImagePtr mask;
        KX_TRY(KXImageCreateMaskImageFromImage(eight, mask.out()));
        eight = std::move(mask);
    }
    const int width = KXImageGetWidth(eight);
    const int height = KXImageGetHeight(eight);
    // The shorter side is padded and the image centred, not scaled. A 300 x 200 file gives side
    // 300 and lands at x = 0, y = (300 - 200) / 2 = 50, with its size unchanged.
    if (width != height) {
        const int side = std::max(width, height);
        KXImageCreateParams params;
        KX_TRY(KXImageGetCreateParams(eight, &params));
        params.bounds = {0, 0, side, side};
        KXImagePtr square;
        KX_TRY(KXImageCreateWithParams3(params, square.out()));
        // The padding must be 255 before the inversion below, which turns it into 0, the same
        // value that white parts of the file get. Filling with 0 would end as solid bars beside
        // the tip.
        KX_TRY(KXImageFill(square, 255));
        KX_TRY(KXImageBlit(eight, KXImageGetBounds(eight), square,
                           {(side - width) / 2, (side - height) / 2, width, height}));
        eight = std::move(square);
    }
    KXImagePtr memory;
    KX_TRY(KXImageCreateMemImageFromImage(eight, memory.out()));
    const _KXRect memoryBounds = KXImageGetBounds(memory);
    // Inverts in place, so black in the file (0) becomes 255 and white (255) becomes 0.
    KX_TRY(KXEffectsInvert(memory, memory, &memoryBounds));
    brush = KXCoreImage::imageFromKXImage(memory);
    return kKXNoError;
}

} // namespace

// On success the caller owns `info` and must release it; on failure it stays null, as it is set in
// the last step.
int KXCoreStackDocCtrlr::createInfo(IKXCoreStackCreateArchiveDelegate* delegate, __CFDictionary*& info)
{
    info = nullptr;
    const _KXRect canvas = KXRectFToKXRectISQ(canvasRectAt100());
    // Without a target layer, index 0 is stored, which loadInfo cannot tell from a real choice of
    // the first layer.
    const int target = mTargetLayer ? indexOfLayer(mTargetLayer.get()) : 0;
    KXSharedPtrC<__CFDictionary> docStack;
    KX_TRY(mDocStackCtrlr->createInfo(delegate, docStack.outRef()));
    CFMutableDictionaryPtr model;
    KX_TRY(mDocModel->createInfo(delegate, model));
    auto dictionary = KXSharedPtrC<CFMutableDictionaryRef>::adopt(CFDictionaryCreateMutable());
    KXUtilsCFDictionarySetValueInt(dictionary.get(), kCanvasWidth, canvas.width);
    KXUtilsCFDictionarySetValueInt(dictionary.get(), kCanvasHeight, canvas.height);
    KXUtilsCFDictionarySetCFDictionary(dictionary.get(), kDocStack, docStack.get());
    KXUtilsCFDictionarySetCFDictionary(dictionary.get(), kDocModel, model.get());
    // loadInfo accepts no version but 0, so the two places have to change together.
    KXUtilsCFDictionarySetValueInt(dictionary.get(), kDocVersion, 0);
    KXUtilsCFDictionarySetValueInt(dictionary.get(), kTargetLayerIndex, target);
    KXUtilsCFDictionarySetValueBool(dictionary.get(), kCanvasChanged, mDocStackCtrlr->canvasChanged());
    const __CFArray* found = nullptr;
    // Needs the finished model dictionary, since brushes are found by searching it and not by
    // asking the layers. The result is an array even when no brush is found.
    createCustomBrushInfoFromModel(found, model.get());
    const auto brushes = KXSharedPtrC<CFArrayRef>::adopt(found);
    CFDictionarySetValue(dictionary.get(), kCustomBrushes, brushes.get());
    info = const_cast<__CFDictionary*>(dictionary.detach());
    return kKXNoError;
}

// Wraps the dictionary from createInfo as XML. The caller owns the returned data.
int KXCoreStackDocCtrlr::createArchive(IKXCoreStackCreateArchiveDelegate* delegate, const __CFData*& archive)
{
    archive = nullptr;
    KXSharedPtrC<__CFDictionary> info;
    KX_TRY(createInfo(delegate, info.outRef()));
    archive = KXUtilsCreateXMLData(info.get());
    KX_REQUIRE(archive, kKXErrMemory);
    return kKXNoError;
}

int KXCoreStackDocCtrlr::loadInfo(IKXCoreStackLoadArchiveDelete* delegate, const __CFDictionary* info)
{
    // Everything is read and checked before the controller is touched, so a dictionary without a
    // stack or model, or with another version, changes nothing. A failure after that check leaves
    // the document partly loaded.
    const int version = KXUtilsCFDictionaryGetValueInt(info, kDocVersion);
    const int target = KXUtilsCFDictionaryGetValueInt(info, kTargetLayerIndex);
    const int width = KXUtilsCFDictionaryGetValueInt(info, kCanvasWidth);
    const int height = KXUtilsCFDictionaryGetValueInt(info, kCanvasHeight);
    const bool canvasChanged = KXUtilsCFDictionaryGetValueBool(info, kCanvasChanged);
    const CFDictionaryRef docStack = KXUtilsCFDictionaryGetCFDictionary(info, kDocStack);
    const CFDictionaryRef model = KXUtilsCFDictionaryGetCFDictionary(info, kDocModel);
    KX_REQUIRE(docStack && model && version == 0, kKXErrBadData);
    // A zero width or height counts as no stored canvas, and the current canvas rect is kept.
    if (width != 0 && height != 0)
        mDocStackCtrlr->setCanvasRect100({0, 0, float(width), float(height)});
    KX_TRY(mDocStackCtrlr->loadInfo(delegate, docStack));
    // Set after the canvas rect and the stack, so the stored flag is the last word over anything
    // those two calls do to it.
    mDocStackCtrlr->setCanvasChanged(canvasChanged);
    KX_TRY(mDocModel->loadInfo(delegate, model));
    // Collects the layers that now exist, in index order, so that initializeLayers gets them in a
    // single call.
    auto list = KXSharedPtrCpp<KXCoreStackLayerList>::adopt(new KXCoreStackLayerList);
    for (int index = 0; index < numLayers(); ++index)
        list->addLayer(layerAtIndex(index), index, false);
    KX_TRY(initializeLayers(list));
    // An index past the end falls back to the first layer: with 3 layers, a stored 2 is used as it
    // is, while a stored 5 becomes 0.
    setTargetLayer(layerAtIndex(target < numLayers() ? target : 0));
    // The brush list is optional; an archive without it still loads.
    if (const auto brushes = CFCast<CFArray>(CFDictionaryGetValue(info, kCustomBrushes)))
        loadCustomBrushes(brushes);
    return kKXNoError;
}

// Parses the XML and leaves the rest to loadInfo. Data that does not parse to a dictionary is
// refused before the document is changed.
int KXCoreStackDocCtrlr::loadArchive(IKXCoreStackLoadArchiveDelete* delegate, const __CFData* archive)
{
    KX_REQUIRE(archive, kKXErrBadParam);
    const auto list = KXSharedPtrC<CFPropertyListRef>::adopt(KXUtilsCreatePropertyListFromXMLData(archive));
    const auto info = CFCast<CFDictionary>(list.get());
    KX_REQUIRE(info, kKXErrMemory);
    KX_TRY(loadInfo(delegate, info));
    return kKXNoError;
}

// Parses the whole archive to answer, so it costs about as much as the first step of loadArchive.
bool KXCoreStackDocCtrlr::isDocArchive(const __CFData* archive)
{
    if (!archive) {
        KX_LOGGED(kKXErrBadParam);
        return false;
    }
    const auto list = KXSharedPtrC<CFPropertyListRef>::adopt(KXUtilsCreatePropertyListFromXMLData(archive));
    const auto info = CFCast<CFDictionary>(list.get());
    if (!info) {
        KX_LOGGED(kKXErrMemory);
        return false;
    }
    return isDocInfo(info);
}

bool KXCoreStackDocCtrlr::isDocInfo(const __CFDictionary* info)
{
    // Tests just that the stack key is present. A dictionary with another version or no model
    // still passes here, and loadInfo then rejects it.
    return info && CFDictionaryContainsKey(info, kDocStack);
}

// Hands the caller a new array that it must release.
void KXCoreStackDocCtrlr::createCustomBrushInfoFromModel(const __CFArray*& out, const __CFDictionary* model)
{
    auto brushes = KXSharedPtrC<CFMutableArrayRef>::adopt(CFArrayCreateMutable());
    findCustomBrushes(brushes.get(), model);
    out = brushes.detach();
}

// Walks the dictionary depth first and appends one entry for each user brush it can resolve. A
// brush whose image cannot be found is left out, and saving goes on.
void KXCoreStackDocCtrlr::findCustomBrushes(__CFArray* out, const __CFDictionary* info)
{
    const auto category = CFCast<CFString>(CFDictionaryGetValue(info, kBrushCategory));
    const auto name = CFCast<CFString>(CFDictionaryGetValue(info, kBrushName));
    if (category && name && KXUtilsCFDictionaryGetValueInt(info, kBrushIsUser) != 0) {
        // Many strokes may use the same brush, so a category and name already in the list are not
        // added again: three strokes with one brush give one entry.
        for (CFIndex i = 0; i < CFArrayGetCount(out); ++i) {
            const auto entry = CFCast<CFDictionary>(CFArrayGetValueAtIndex(out, i));
            if (CFEqual(CFDictionaryGetValue(entry, kBrushCategory), category)
                && CFEqual(CFDictionaryGetValue(entry, kBrushName), name))
                return;
        }
        // Goes through this document's own brushes first, so those that came in with an archive
        // are written out again without needing their file.
        KXCoreImage* brush = getBrushImage(this, true, category, name);
        __KXImage* pixels = brush ? brush->rootImage() : nullptr;
        if (!pixels)
            return;
        const auto raster = KXMakeShared<KXCoreFilterRasterImageData>();
        raster->setImage(pixels);
        CFMutableDictionaryPtr entry;
        if (KX_LOGGED(raster->createInfo(entry)) != kKXNoError || !entry)
            return;
        // The names are added to the dictionary that already holds the raster data. That is why
        // loadCustomBrushes can pass the whole entry to the raster's loadInfo.
        CFDictionarySetValue(entry.get(), kBrushCategory, category);
        CFDictionarySetValue(entry.get(), kBrushName, name);
        CFArrayAppendValue(out, entry.get());
        return;
    }
    // Reached when this dictionary does not itself name a user brush. Values that are neither
    // dictionaries nor arrays cannot contain one and are passed over.
    for (const auto& [key, value] : *info) {
        if (const auto dictionary = CFCast<CFDictionary>(value.get()))
            findCustomBrushes(out, dictionary);
        else if (const auto array = CFCast<CFArray>(value.get()))
            findCustomBrushes(out, array);
    }
}

// The array half of the recursion: dictionaries go back to the other overload, so any mix of
// nesting is searched.
void KXCoreStackDocCtrlr::findCustomBrushes(__CFArray* out, const __CFArray* array)
{
    for (CFIndex i = 0; i < CFArrayGetCount(array); ++i) {
        const CFTypeRef element = CFArrayGetValueAtIndex(array, i);
        if (const auto dictionary = CFCast<CFDictionary>(element))
            findCustomBrushes(out, dictionary);
        else if (const auto nested = CFCast<CFArray>(element))
            findCustomBrushes(out, nested);
    }
}

// Adds to mBrushes without clearing it, so brushes from an earlier load stay. Entries without a
// category or name are skipped.
void KXCoreStackDocCtrlr::loadCustomBrushes(const __CFArray* brushes)
{
    for (CFIndex i = 0; i < CFArrayGetCount(brushes); ++i) {
        const auto entry = CFCast<CFDictionary>(CFArrayGetValueAtIndex(brushes, i));
        const auto category = entry ? CFCast<CFString>(CFDictionaryGetValue(entry, kBrushCategory)) : nullptr;
        const auto name = entry ? CFCast<CFString>(CFDictionaryGetValue(entry, kBrushName)) : nullptr;
        if (!category || !name)
            continue;
        const QString categoryText = CFStringToQString(category);
        const QString nameText = CFStringToQString(name);
        // The first brush under a given category and name wins; a later one with the same names is
        // not even decoded.
        if (std::any_of(mBrushes.begin(), mBrushes.end(),
                        [&](const CustomBrushRec& brush) { return brush.compare(true, categoryText, nameText); }))
            continue;
        const auto raster = KXMakeShared<KXCoreFilterRasterImageData>();
        // A failed load is logged and does not stop the loop. Whether the raster ends up with an
        // image decides if the brush is kept.
        KX_LOGGED(raster->loadInfo(entry));
        if (__KXImage* pixels = raster->image())
            mBrushes.push_back({true, categoryText, nameText, KXCoreImage::imageFromKXImage(pixels)});
    }
}

KXCoreImage* KXCoreStackDocCtrlr::getBrushImage(IKXCoreStackDocCtrlr* docCtrlr, bool isUser, const __CFString* category,
                                                const __CFString* name)
{
    const QString categoryText = category ? CFStringToQString(category) : QString();
    const QString nameText = name ? CFStringToQString(name) : QString();
    // Nothing is cached for a missing or empty name, so the cache holds just names that can be
    // looked up.
    if (categoryText.isEmpty() || nameText.isEmpty())
        return nullptr;
    // A null controller or one of another class skips the document's list and goes straight to the
    // shared cache.
    if (auto* doc = dynamic_cast<KXCoreStackDocCtrlr*>(docCtrlr)) {
        for (const CustomBrushRec& brush : doc->mBrushes) {
            if (brush.compare(isUser, categoryText, nameText))
                return brush.image();
        }
    }
    BrushCache& cache = brushCache();
    // Held through the file load too, so two threads asking for the same new brush load it once.
    // QMutex is not recursive by default: nothing called below may come back here or into
    // flushBrushCache on the same thread.
    const QMutexLocker lock(&cache.mutex);
    for (const CustomBrushRec& brush : cache.brushes) {
        if (brush.compare(isUser, categoryText, nameText))
            return brush.image();
    }
    KXSharedPtrCpp<KXCoreImage> image;
    {
        const __KXProduct* product = KXProductGetProduct(kKXProductPriskLayers);
        KXSharedPtrC<CFURLRef> url;
        KXQtPath path;
        if (KX_LOGGED(KXProductGetSupportFileUrlCopy(product, isUser, kKXProductSupportCustomBrushes, category, name,
                                                     false, url.out()))
                == kKXNoError
            && url) {
            path = KXQtPath(CFURLToPath(url.get()));
            // A missing file is created through the component manager for built-in brushes only.
            // For a user brush it simply means there is no image. The path is tested again
            // afterwards, as creation may fail.
            if (!isUser && !path.exists())
                KX_LOGGED(KXComponentMgr::instance()->createFilePath(product, false, kKXProductSupportCustomBrushes,
                                                                     category, name, false, path));
            if (path.exists())
                KX_LOGGED(loadBrushImage(path, image));
        }
    }
    // Stored even when `image` is null, so a missing or unreadable file is not looked for on each
    // call. A brush file added later is picked up after flushBrushCache.
    cache.brushes.push_back({isUser, categoryText, nameText, image});
    return cache.brushes.back().image();
}

// Empties the shared cache only; brushes held in a document's mBrushes stay. Waits for a load in
// progress to finish.
void KXCoreStackDocCtrlr::flushBrushCache()
{
    BrushCache& cache = brushCache();
    const QMutexLocker lock(&cache.mutex);
    cache.brushes.clear();
}
