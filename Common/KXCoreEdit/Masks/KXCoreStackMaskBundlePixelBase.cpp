/*
 * Keeps masks as pixels that are built from their source, held as mips and read at the scale of
 * each render. Two bases carry the flow. The pixel base looks in the cache, calls createMaskPixels
 * for full and preview requests, lets a step change the image and passes it to
 * createCompositeImage. The pixel-composite base builds for any request and mixes the result in
 * with its own expand and blend items. The bundles supply createMaskPixels from brushes,
 * categories or prompts and archive those sources. Setting a new source leaves the pixels alone,
 * so they must be dropped before the mask is built again.
 */
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundlePixelBase.h"

#include "Common/KXCoreEdit/Masks/KXAIQuickMask.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskSegmentAnything.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskToolStrokes.h"
#include "Common/KXCoreML/Features/KXCoreMLImageMatting.h"
#include "Common/KXCoreML/Features/KXCoreMLSegmentAnythingMaskState.h"

#include "Common/KXCoreEdit/Stack/KXCoreStackCachedItem.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackItem.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackMips.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Engine/KXCorePixelPair.h"
#include "Common/KXCoreImage/Filters/Base/IKXCoreStackCtrlr.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterBlendMasks.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterBrushMask.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterMaskExpand.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterGamma.h"
#include "Common/KXCoreImage/GPU/KXCoreRotateParams.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Foundation/CFArray.h"
#include "Platform/Foundation/CFDictionary.h"

#include <QCoreApplication>

namespace {

constexpr CFStringRef kKeyBlendingOptions = CFSTR("blending_options");
constexpr CFStringRef kKeyMaskExpand = CFSTR("mask_expand");
constexpr CFStringRef kKeyKeepBrush = CFSTR("keep_brush");
constexpr CFStringRef kKeyDropBrush = CFSTR("drop_brush");
constexpr CFStringRef kKeyRefineEdge = CFSTR("refine_edge");
constexpr CFStringRef kKeyVersion = CFSTR("version");
constexpr CFStringRef kKeyCategories = CFSTR("ai_quickmask_categories");
constexpr CFStringRef kKeySelection = CFSTR("ai_quickmask_selection");
constexpr CFStringRef kKeyMattingVersion = CFSTR("ai_quickmask_matting_version");
constexpr CFStringRef kKeyPaintOut = CFSTR("ai_quickmask_paint_out");
constexpr CFStringRef kKeyState = CFSTR("segment_anything_mask_state");
constexpr CFStringRef kKeyFirstCategories = CFSTR("categories");
constexpr CFStringRef kKeyFirstMattingVersion = CFSTR("matting_version");

// Build and store requests both count as full ones: they may create pixels even when they aren't
// previews.
bool cachingRequest(const KXCoreStackCreateImageParams& params)
{
    return params.cachePixels() == kKXCoreStackCachePixelsBuild || params.cachePixels() == kKXCoreStackCachePixelsStore;
}

// The set is sorted, so equal sets give equal arrays whatever order the categories were added in.
CFMutableArrayPtr categoriesArray(const std::set<unsigned int>& categories)
{
    CFMutableArrayPtr array = CFArray::make();
    for (unsigned int category : categories)
        array->append(int32_t(category));
    return array;
}

// A missing array gives an empty set, repeated entries collapse into one, and an entry that can't
// be read as a number becomes category 0.
std::set<unsigned int> categoriesFrom(CFDictionaryRef info, CFStringRef key)
{
    std::set<unsigned int> categories;
    if (const auto array = info->find<CFArrayRef>(key)) {
        for (CFIndex i = 0; i < (*array)->count(); ++i) {
            categories.insert(unsigned(CFRead<int>((*array)->at(i)).value_or(0)));
        }
    }
    return categories;
}

// A missing key means no brush and is no error. The brush is handed over only after its data has
// loaded, so a failure leaves null and not a half-read brush.
int loadBrush(CFDictionaryRef info, CFStringRef key, KXSharedPtrCpp<KXCoreFilterBrushMask>& brush)
{
    brush.reset();
    const auto dictionary = info->find<CFDictionaryRef>(key);
    if (!dictionary)
        return kKXNoError;
    auto filter = KXMakeShared<KXCoreFilterBrushMask>();
    KX_TRY(filter->loadInfo(*dictionary));
    brush = std::move(filter);
    return kKXNoError;
}

KXSharedPtrCpp<KXCoreImage> inverted(const KXSharedPtrCpp<KXCoreImage>& image)
{
    auto inverter = KXMakeShared<KXCoreFilterInvert>();
    inverter->setInputImage(image);
    return inverter->outputImage();
}

} // namespace

// The pixel base.

void KXCoreStackMaskBundlePixelBase::setPixels(KXCorePixelPair* pixels)
{
    KXCoreStackMaskBundle::setPixels(pixels);
    // Clearing the flag lets the next render look in the cache or build again. Setting real pixels
    // leaves the flag as it is.
    if (!pixels)
        mPixelsLoaded = false;
}

void KXCoreStackMaskBundlePixelBase::unloadCachedPixels()
{
    mPixelsLoaded = false;
    KXCoreStackMaskBundle::unloadCachedPixels();
}

int KXCoreStackMaskBundlePixelBase::createBrushImage(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                                                     KXSharedPtrCpp<KXCoreImage>& out)
{
    return createBrushImageWith(params, input, nullptr, out);
}

// Runs pixels, step and composite in that order, each only if the one before succeeded and there
// is a mask. The step sees the mask before it meets input, which is where the subclasses invert
// it. A failure is returned as status, and out still falls back to input when no composite was
// made, so the caller has an image to go on with.
int KXCoreStackMaskBundlePixelBase::createBrushImageWith(
    KXCoreStackCreateImageParams& params, KXCoreImage* input,
    const std::function<int(KXCoreStackCreateImageParams&, KXSharedPtrCpp<KXCoreImage>&)>& step,
    KXSharedPtrCpp<KXCoreImage>& out)
{
    out.reset();
    int status = kKXNoError;
    KXSharedPtrCpp<KXCoreImage> mask;
    if (usesPixels() || hasPixels())
        status = KX_LOGGED(createBrushImagePixels(params, mask));
    if (mask && status == kKXNoError && step)
        status = KX_LOGGED(step(params, mask));
    if (mask && status == kKXNoError)
        status = KX_LOGGED(createCompositeImage(params, input, mask, 1, out));
    // A pixel mask without pixels leaves the composite below as it is.
    if (!out)
        out = KXRetain(input);
    return status;
}

// Tries the path that can load or build first. If that isn't used or yields no image, the mips are
// read at the controller's current relative scale, which also serves a mask that has pixels but no
// source to build them from.
int KXCoreStackMaskBundlePixelBase::createBrushImagePixels(KXCoreStackCreateImageParams& params,
                                                           KXSharedPtrCpp<KXCoreImage>& out)
{
    out.reset();
    if (usesPixels())
        KX_TRY(createBrushImagePixels2(params, out));
    if (!out) {
        KX_TRY(mipsImageForRender(params, stackCtrlr()->relative100Scale(), out));
    }
    return kKXNoError;
}

int KXCoreStackMaskBundlePixelBase::createBrushImagePixels2(KXCoreStackCreateImageParams& params,
                                                            KXSharedPtrCpp<KXCoreImage>& out)
{
    out.reset();
    IKXCoreStackCtrlr* ctrlr = stackCtrlr();
    const bool full = cachingRequest(params);
    // The flag alone is not enough: without mips the load is tried again on each request, so a
    // failed or empty build doesn't block later ones.
    if (!mPixelsLoaded || !stackMips()) {
        mPixelsLoaded = true;
        // The cache comes first, and only a full or preview request may go on to build. An
        // ordinary render makes do with what is already there, which keeps the costly build out of
        // it.
        if (!loadCachedItem(ctrlr->modelID()) && (full || params.preview())) {
            // With a relative scale of 1 the mask is built at full size whatever the request asks
            // for: a preview at 0.25 still builds at 1. With any other relative scale the
            // request's own scale is used, so 0.5 builds at 0.5.
            const float scale = ctrlr->relative100Scale() == 1.0f ? 1.0f : params.scaleFactor();
            KXSharedPtrCpp<KXCorePixelPair> pixels;
            KX_TRY(createMaskPixels(scale, pixels));
            setPixels(pixels);
            mPixelsScale = ctrlr->relative100Scale();
            // Only pixels from a full request at scale 1 are saved, so previews and reduced builds
            // don't end up in the cache under the model ID. A failed save ends the call with its
            // error, but the pixels are already set and serve the next request.
            if (full && params.scaleFactor() == 1.0f)
                KX_TRY(savePixels(ctrlr->modelID()));
        }
    }
    return mipsImageForRender(params, mPixelsScale, out);
}

int KXCoreStackMaskBundlePixelBase::savePixels(const QString& key)
{
    return saveMipsPixels(key);
}

int KXCoreStackMaskBundlePixelBase::rotate(const KXCoreRotateParams& params)
{
    IKXCoreStackCtrlr* ctrlr = stackCtrlr();
    // Read before the base class rotates, so the cached item is looked up under the ID it had when
    // the call began.
    const QString modelID = ctrlr->modelID();
    KX_TRY(KXCoreStackMaskBundle::rotate(params));
    if (stackMips() && stackMips()->isValid())
        KX_TRY(stackMips()->rotate(params, ctrlr->preferGPU(), ctrlr->maxCPUs(), false));
    // The mips in memory turn whenever they are valid, the cached copy only if the caller asks for
    // it.
    if (cachedItem() && params.rotateCachedItems) {
        KXCoreStackCachedItemReadParams read;
        read.photoID = modelID;
        read.threadCount = cacheThreadCount();
        KX_TRY(cachedItem()->rotate(read, params, nullptr));
    }
    return kKXNoError;
}

int KXCoreStackMaskBundlePixelBase::copyPixels(KXCoreStackNode* source, const KXCoreStackCopyParams& params)
{
    const auto* pixel = dynamic_cast<const KXCoreStackMaskBundlePixelBase*>(source);
    // The source must be a pixel mask too: another node type, or null, fails here before anything
    // is copied.
    KX_REQUIRE(pixel, kKXErrBadData);
    KX_TRY(KXCoreStackMaskBundle::copyPixels(source, params));
    // The flag and scale describe the pixels and have to travel with them. Without the flag the
    // copy would go back to the cache or build again, and with a wrong scale it would read the
    // mips at the wrong size.
    mPixelsLoaded = pixel->mPixelsLoaded;
    mPixelsScale = pixel->mPixelsScale;
    return kKXNoError;
}

// The pixel-composite base.

KXCoreStackMaskBundlePixelComposite::KXCoreStackMaskBundlePixelComposite()
{
    // A new mask starts with the maximum blend, which keeps the larger of the two mask values, and
    // with no expansion. If a filter can't be set up, the failure is logged and the item is
    // installed all the same.
    auto blend = KXMakeShared<KXCoreStackItem>();
    if (KX_LOGGED(blend->initialize(CFSTR("KXCoreFilterBlendMasks"), nullptr)) == kKXNoError)
        blend->setParamInt(kKXBlendMasksBlendMode, int(kKXBlendModeMaskMax));
    setStackItemBlendingOptions(blend);
    auto expand = KXMakeShared<KXCoreStackItem>();
    if (KX_LOGGED(expand->initialize(CFSTR("KXCoreFilterMaskExpand"), nullptr)) == kKXNoError)
        expand->setParamFloat(kKXExpandAmount, 0);
    setStackItemMaskExpand(expand);
}

// The items are shared, so one may outlive the bundle; taking the parent away keeps it from
// pointing at a destroyed object.
KXCoreStackMaskBundlePixelComposite::~KXCoreStackMaskBundlePixelComposite()
{
    setStackItemBlendingOptions(nullptr);
    setStackItemMaskExpand(nullptr);
}

void KXCoreStackMaskBundlePixelComposite::setStackItemBlendingOptions(const KXSharedPtrCpp<KXCoreStackItem>& item)
{
    setItem(mBlendItem, item);
}

void KXCoreStackMaskBundlePixelComposite::setStackItemMaskExpand(const KXSharedPtrCpp<KXCoreStackItem>& item)
{
    setItem(mExpandItem, item);
}

// The old item is released before the new one is attached. The order matters when both are the
// same item: the other way round it would end up without a parent.
void KXCoreStackMaskBundlePixelComposite::setItem(KXSharedPtrCpp<KXCoreStackItem>& slot,
                                                  const KXSharedPtrCpp<KXCoreStackItem>& item)
{
    if (slot)
        slot->setParent(nullptr);
    slot = item;
    if (slot)
        slot->setParent(this);
}

// Null when there is no item or when it holds another kind of filter, which an archive can bring
// in. The setters below then do nothing.
KXCoreFilterBlendMasks* KXCoreStackMaskBundlePixelComposite::blendFilter() const
{
    return mBlendItem ? dynamic_cast<KXCoreFilterBlendMasks*>(mBlendItem->filter()) : nullptr;
}

KXCoreFilterMaskExpand* KXCoreStackMaskBundlePixelComposite::expandFilter() const
{
    return mExpandItem ? dynamic_cast<KXCoreFilterMaskExpand*>(mExpandItem->filter()) : nullptr;
}

void KXCoreStackMaskBundlePixelComposite::setBlendMode(KXBlendMode mode)
{
    if (KXCoreFilterBlendMasks* blend = blendFilter())
        blend->setBlendMode(mode);
}

void KXCoreStackMaskBundlePixelComposite::setExpandAmount(float amount)
{
    if (KXCoreFilterMaskExpand* expand = expandFilter())
        expand->setAmount(amount);
}

void KXCoreStackMaskBundlePixelComposite::setExpandType(int type)
{
    // The number is cast without a range check, so the caller must pass a valid type.
    if (KXCoreFilterMaskExpand* expand = expandFilter())
        expand->setType(KXCoreFilterMaskExpand::ExpandType(type));
}

int KXCoreStackMaskBundlePixelComposite::createInfo(IKXCoreStackCreateArchiveDelegate* delegate,
                                                    CFMutableDictionaryPtr& info)
{
    KX_TRY(KXCoreStackMaskBundle::createInfo(delegate, info));
    CFMutableDictionaryPtr blend, expand;
    KX_TRY(mBlendItem->createInfo(delegate, blend));
    KX_TRY(mExpandItem->createInfo(delegate, expand));
    info->set(kKeyBlendingOptions, blend.get());
    info->set(kKeyMaskExpand, expand.get());
    return kKXNoError;
}

// Each item is loaded into a fresh object and replaces the old one only on success. They go one
// after the other, so if the expand item fails, the blend item has already been replaced. A
// missing dictionary reaches the item's loadInfo as null.
int KXCoreStackMaskBundlePixelComposite::loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info)
{
    const CFDictionaryRef blendInfo = info ? info->get<CFDictionaryRef>(kKeyBlendingOptions, nullptr) : nullptr;
    const CFDictionaryRef expandInfo = info ? info->get<CFDictionaryRef>(kKeyMaskExpand, nullptr) : nullptr;
    KX_TRY(KXCoreStackMaskBundle::loadInfo(delegate, info));
    auto blend = KXMakeShared<KXCoreStackItem>();
    KX_TRY(blend->loadInfo(delegate, blendInfo));
    setStackItemBlendingOptions(blend);
    auto expand = KXMakeShared<KXCoreStackItem>();
    KX_TRY(expand->loadInfo(delegate, expandInfo));
    setStackItemMaskExpand(expand);
    return kKXNoError;
}

int KXCoreStackMaskBundlePixelComposite::createBrushImage(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                                                          KXSharedPtrCpp<KXCoreImage>& out)
{
    if (hasPixels())
        KX_TRY(createCompositeBrushImage(params, input, out));
    else
        KX_TRY(cachePixels(params, input, out));
    return kKXNoError;
}

// Unlike the pixel base, this builds for any kind of request once memory and cache have nothing.
// The build may succeed without pixels; the mips are then missing and the composite returns input
// unchanged.
int KXCoreStackMaskBundlePixelComposite::cachePixels(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                                                     KXSharedPtrCpp<KXCoreImage>& out)
{
    IKXCoreStackCtrlr* ctrlr = stackCtrlr();
    if (hasPixels() || loadCachedItem(ctrlr->modelID()))
        return createCompositeBrushImage(params, input, out);
    KXSharedPtrCpp<KXCorePixelPair> pixels;
    KX_TRY(createMaskPixels(ctrlr->relative100Scale(), params.progress(), pixels));
    setPixels(pixels);
    // A failed save is only logged, since the pixels are already set and can be drawn.
    if (pixels && params.cachePixels() == kKXCoreStackCachePixelsStore) {
        // Under the request's photo ID; lookups go by the model ID, so they find them when the two are the same.
        (void)KX_LOGGED(saveCachedItem(params.photoID(), pixels.get(), ctrlr->relative100Scale()));
    }
    return createCompositeBrushImage(params, input, out);
}

// Reads the mask from the mips, expands it and blends it with input. The blend happens in this
// bundle's own filter, not in createCompositeImage, so blend mode and expansion come from the two
// items.
int KXCoreStackMaskBundlePixelComposite::createCompositeBrushImage(KXCoreStackCreateImageParams& params,
                                                                   KXCoreImage* input, KXSharedPtrCpp<KXCoreImage>& out)
{
    out.reset();
    KXCoreStackMips* mips = stackMips();
    if (!mips) {
        out = KXRetain(input);
        return kKXNoError;
    }
    IKXCoreStackCtrlr* ctrlr = stackCtrlr();
    // Worked out once, from the first pixels, and kept.
    if (mPixelsScale == 0)
        mPixelsScale = KXRectFCalcScaleFactor(ctrlr->origImageRectAt100(), mips->boundsF());
    KXSharedPtrCpp<KXCoreImage> image;
    bool changed = false;
    // The request is relative to the full photo and the mips to their own size, so one is divided
    // by the other: with pixels at 0.5, a request for 0.25 reads the mips at 0.25 / 0.5 = 0.5.
    KX_TRY(mips->imageForMagCopy(params.renderID(), params.completeScaleFactor() / mPixelsScale, image, changed));
    KXCoreFilterMaskExpand* expand = expandFilter();
    KXCoreFilterBlendMasks* blend = blendFilter();
    // Expansion comes first, so it changes only this mask and not the composite below. Both
    // filters live on in their items, so their inputs are cleared after use or they would hold the
    // images between renders.
    expand->setInputImage(image);
    const KXSharedPtrCpp<KXCoreImage> expanded = expand->outputImage();
    expand->clearInputImages();
    blend->setInputMask1(input);
    blend->setInputMask2(expanded);
    out = blend->outputImage();
    blend->clearInputImages();
    return kKXNoError;
}

// The quick mask.

KXCoreStackMaskBundleQuickMask::KXCoreStackMaskBundleQuickMask()
{
    setClassID(kClassID);
    setDefaultName(QCoreApplication::translate("KXCoreStackMaskBundleQuickMask", "Legacy Quick Mask AI"));
}

KXCoreStackMaskBundleQuickMask::~KXCoreStackMaskBundleQuickMask() = default;

void KXCoreStackMaskBundleQuickMask::setKeepBrushMask(KXCoreFilterBrushMask* brush)
{
    // Only the brush changes here. Pixels built from the old one stay in use until
    // setPixels(nullptr) drops them.
    mKeepBrush = KXRetain(brush);
}

void KXCoreStackMaskBundleQuickMask::setDropBrushMask(KXCoreFilterBrushMask* brush)
{
    mDropBrush = KXRetain(brush);
}

int KXCoreStackMaskBundleQuickMask::createInfo(IKXCoreStackCreateArchiveDelegate* delegate,
                                               CFMutableDictionaryPtr& info)
{
    KX_TRY(KXCoreStackMaskBundlePixelBase::createInfo(delegate, info));
    for (auto [key, brush] :
         {std::pair {kKeyKeepBrush, mKeepBrush.get()}, std::pair {kKeyDropBrush, mDropBrush.get()}}) {
        // A missing brush writes no key, and loadBrush reads that back as null.
        if (!brush)
            continue;
        CFMutableDictionaryPtr brushInfo;
        KX_TRY(brush->createInfo(brushInfo));
        info->set(key, brushInfo.get());
    }
    info->set(kKeyRefineEdge, mRefineEdge);
    info->set(kKeyVersion, mVersion);
    return kKXNoError;
}

int KXCoreStackMaskBundleQuickMask::loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info)
{
    KX_TRY(KXCoreStackMaskBundlePixelBase::loadInfo(delegate, info));
    // An archive without a version counts as version 0, which invertMask leaves uninverted.
    mVersion = info->get(kKeyVersion, 0);
    // Both brushes are read into locals first, so if either fails the mask keeps its old pair and
    // not one new and one old brush.
    KXSharedPtrCpp<KXCoreFilterBrushMask> keep, drop;
    KX_TRY(loadBrush(info, kKeyKeepBrush, keep));
    KX_TRY(loadBrush(info, kKeyDropBrush, drop));
    mKeepBrush = std::move(keep);
    mDropBrush = std::move(drop);
    mRefineEdge = info->get(kKeyRefineEdge, false);
    return kKXNoError;
}

// Strokes and pixels have to turn together: a later build starts from the strokes and would
// otherwise come out in the old orientation. The brushes go first, and an error in one stops the
// call before the pixels are touched.
int KXCoreStackMaskBundleQuickMask::rotate(const KXCoreRotateParams& params)
{
    for (KXCoreFilterBrushMask* brush : {mKeepBrush.get(), mDropBrush.get()}) {
        if (brush)
            KX_TRY(brush->applyTransform(params.matrix));
    }
    return KXCoreStackMaskBundlePixelBase::rotate(params);
}

int KXCoreStackMaskBundleQuickMask::containerRectChanged(_KXRectF& oldRect, _KXRectF& newRect)
{
    // This calls the node's version directly, not the one of the pixel base. The brushes then
    // receive the same two rectangles by reference, so a change made by one call is seen by the
    // next.
    KX_TRY(KXCoreStackNode::containerRectChanged(oldRect, newRect));
    for (KXCoreFilterBrushMask* brush : {mKeepBrush.get(), mDropBrush.get()}) {
        if (brush)
            KX_TRY(brush->containerRectChanged(oldRect, newRect));
    }
    return kKXNoError;
}

int KXCoreStackMaskBundleQuickMask::createMaskPixels(float scale, KXSharedPtrCpp<KXCorePixelPair>& pixels)
{
    return KXCoreStackMaskBuildQuickMask(*this, mKeepBrush, mDropBrush, mRefineEdge, scale, pixels);
}

// The inversion is the step between reading the pixels and the composite, so it acts on each
// render's image and the stored pixels stay as built. Changing the composite operation or the
// default mask therefore needs no rebuild.
int KXCoreStackMaskBundleQuickMask::createBrushImage(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                                                     KXSharedPtrCpp<KXCoreImage>& out)
{
    return createBrushImageWith(
        params, input, [this](auto& request, auto& image) { return invertMask(request, image); }, out);
}

int KXCoreStackMaskBundleQuickMask::invertMask(KXCoreStackCreateImageParams& params, KXSharedPtrCpp<KXCoreImage>& image)
{
    // All three must hold: version 1, a black default and a subtracting mask. An older mask, or
    // one that adds, passes through unchanged.
    if (mVersion == 1 && params.defaultMaskType() == kKXCoreStackDefaultMaskBlack
        && compositeOp() == kKXCoreStackMaskCompositeOpSubtract)
        image = inverted(image);
    return kKXNoError;
}

// Mask AI.

KXCoreStackMaskBundleMaskAI2::KXCoreStackMaskBundleMaskAI2()
{
    setClassID(kClassID);
    setDefaultName(QCoreApplication::translate("KXCoreStackMaskBundleMaskAI2", "Mask AI"));
}

int KXCoreStackMaskBundleMaskAI2::createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info)
{
    KX_TRY(KXCoreStackMaskBundlePixelBase::createInfo(delegate, info));
    // Categories win over a selection, and only one of them is written. A selection set by hand is
    // therefore archived only while the categories are empty.
    if (!mCategories.empty()) {
        info->set(kKeyCategories, categoriesArray(mCategories).get());
    } else if (mSelection) {
        CFMutableDictionaryPtr selection;
        KX_TRY(mSelection->createInfo(selection));
        info->set(kKeySelection, selection.get());
    }
    const KXCoreStackArchiveContext context = delegate ? delegate->context() : kKXCoreStackArchiveContextPhotoSettings;
    // The version is stored only without a delegate or for a comparison. Other archives omit it,
    // and loadInfo then takes the latest one.
    if (!delegate || context == kKXCoreStackArchiveContextPhotoSettingsCompare)
        info->set(kKeyMattingVersion, mattingVersion());
    info->set(kKeyPaintOut, mPaintOut);
    info->set(kKeyVersion, mVersion);
    return kKXNoError;
}

int KXCoreStackMaskBundleMaskAI2::loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info)
{
    KX_TRY(KXCoreStackMaskBundlePixelBase::loadInfo(delegate, info));
    mVersion = info->get(kKeyVersion, 0);
    if (const auto stored = info->find<CFDictionaryRef>(kKeySelection); stored && *stored) {
        const auto selection = KXMakeShared<KXAIQuickMaskSelection>();
        KX_TRY(selection->loadInfo(*stored));
        mSelection = selection;
    }
    mCategories = categoriesFrom(info, kKeyCategories);
    // Without a matting model the version stays unresolved and the mask opens all the same.
    if (info->contains(kKeyMattingVersion))
        mMattingVersion = info->get(kKeyMattingVersion, -1);
    else
        KX_TRY(KXCoreStackMaskLatestMattingVersion(mMattingVersion));
    // Version 1 ignores the stored value: an archive with version 1 and paint out set loads as
    // false, while the same value in version 0 is kept. Without the key the current value stays.
    if (info->contains(kKeyPaintOut))
        mPaintOut = mVersion == 1 ? false : info->get(kKeyPaintOut, false);
    return kKXNoError;
}

// Builds nothing itself: it drops the pixels and detaches the cached item, and the next full or
// preview request that finds nothing cached runs createMaskPixels.
int KXCoreStackMaskBundleMaskAI2::rebuildAIQuickMask()
{
    setPixels(nullptr);
    mPixelsLoaded = false;
    if (KXCoreStackCachedItem* item = cachedItem())
        item->makeUniqueNoCopy();
    return kKXNoError;
}

void KXCoreStackMaskBundleMaskAI2::setCategories(const std::set<unsigned int>& categories)
{
    // A new set makes the old selection stale, and makeSelection derives another from the
    // categories. An empty set keeps it: going from {1, 2} to {1} drops the selection, going from
    // {1, 2} to {} leaves it as the only source. The comparison must come before the assignment.
    if (categories != mCategories && !categories.empty())
        mSelection.reset();
    mCategories = categories;
}

int KXCoreStackMaskBundleMaskAI2::setSelection(KXAIQuickMaskSelection* selection)
{
    mSelection = KXRetain(selection);
    return kKXNoError;
}

// Returns the kept selection, or derives one from the categories on first use and keeps it. The
// pointer is borrowed: it is valid only while mSelection holds that object, so setCategories,
// setSelection and clear can end its life.
int KXCoreStackMaskBundleMaskAI2::makeSelection(KXAIQuickMaskSelection*& selection)
{
    selection = mSelection.get();
    if (selection)
        return kKXNoError;
    IKXCoreStackCtrlr* ctrlr = stackCtrlr();
    KXAIQuickMask* made = nullptr;
    const int status = ctrlr->makeAIQuickMask(nullptr, made);
    const auto quickMask = KXSharedPtrCpp<KXAIQuickMask>::adopt(made);
    // A cancelled request is passed on without a log entry, since it is no failure; other errors
    // are logged.
    KX_TRY(status == kKXErrCancelled ? status : KX_LOGGED(status));
    mSelection = KXMakeShared<KXAIQuickMaskSelection>(quickMask->selectionForCategories(mCategories));
    selection = mSelection.get();
    return kKXNoError;
}

// A negative value means not resolved yet. It is looked up on first use and kept; if the lookup
// fails it stays negative and the next call tries again.
int KXCoreStackMaskBundleMaskAI2::mattingVersion()
{
    if (mMattingVersion < 0) {
        int latest = -1;
        if (KXCoreMLImageMatting::latestVersion(latest) == kKXNoError)
            mMattingVersion = latest;
    }
    return mMattingVersion;
}

// Removes the pixels and their sources, but leaves the paint-out setting, the version and the
// matting version alone.
void KXCoreStackMaskBundleMaskAI2::clear()
{
    setCachedItem(nullptr);
    setPixels(nullptr);
    mCategories.clear();
    mSelection.reset();
}

int KXCoreStackMaskBundleMaskAI2::createMaskPixels(float scale, KXSharedPtrCpp<KXCorePixelPair>& pixels)
{
    pixels.reset();
    KXAIQuickMaskSelection* selection = nullptr;
    KX_TRY(makeSelection(selection));
    // A selection of no segment is an empty mask: the composite below passes through.
    if (selection->empty())
        return kKXNoError;
    // Asked for here as well, because makeSelection returns early with a kept selection and then
    // has no quick mask to share.
    IKXCoreStackCtrlr* ctrlr = stackCtrlr();
    KXAIQuickMask* made = nullptr;
    KX_TRY(ctrlr->makeAIQuickMask(nullptr, made));
    const auto quickMask = KXSharedPtrCpp<KXAIQuickMask>::adopt(made);
    return KXAIQuickMaskCreateBundlePixels(ctrlr, quickMask.get(), *selection, scale, mPaintOut, mattingVersion(),
                                           nullptr, pixels);
}

int KXCoreStackMaskBundleMaskAI2::createBrushImage(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                                                   KXSharedPtrCpp<KXCoreImage>& out)
{
    return createBrushImageWith(
        params, input, [this](auto& request, auto& image) { return invertMask(request, image); }, out);
}

int KXCoreStackMaskBundleMaskAI2::invertMask(KXCoreStackCreateImageParams& params, KXSharedPtrCpp<KXCoreImage>& image)
{
    if (mVersion == 1 && params.defaultMaskType() == kKXCoreStackDefaultMaskBlack
        && compositeOp() == kKXCoreStackMaskCompositeOpSubtract)
        image = inverted(image);
    return kKXNoError;
}

// Quick Mask AI.

KXCoreStackMaskBundleQuickMaskAI::KXCoreStackMaskBundleQuickMaskAI()
{
    setClassID(kClassID);
    setDefaultName(QCoreApplication::translate("KXCoreStackMaskBundleQuickMaskAI", "Quick Mask AI"));
}

int KXCoreStackMaskBundleQuickMaskAI::createInfo(IKXCoreStackCreateArchiveDelegate* delegate,
                                                 CFMutableDictionaryPtr& info)
{
    KX_TRY(KXCoreStackMaskBundlePixelBase::createInfo(delegate, info));
    // A state without prompts is left out, which matches loadInfo, where a missing key and an
    // empty state both end as no state.
    if (mState && mState->size() > 0) {
        CFMutableDictionaryPtr state;
        KX_TRY(mState->createInfo(delegate, state));
        info->set(kKeyState, state.get());
    }
    return kKXNoError;
}

int KXCoreStackMaskBundleQuickMaskAI::loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info)
{
    KX_TRY(KXCoreStackMaskBundlePixelBase::loadInfo(delegate, info));
    const auto stored = info->find<CFDictionaryRef>(kKeyState);
    if (!stored || !*stored) {
        mState.reset();
        return kKXNoError;
    }
    const auto loaded = KXMakeShared<KXCoreMLSegmentAnythingMaskState>();
    KX_TRY(loaded->loadInfo(delegate, *stored));
    // A state without prompts selects nothing and isn't kept.
    if (loaded->size() == 0) {
        mState.reset();
        return kKXNoError;
    }
    // Only the prompts are kept; createMaskPixels builds the pixels again from them.
    loaded->clearMaskPixels();
    mState = loaded;
    return kKXNoError;
}

void KXCoreStackMaskBundleQuickMaskAI::setSegmentAnythingMaskState(const KXCoreMLSegmentAnythingMaskState* state)
{
    if (!state) {
        mState.reset();
        return;
    }
    // The bundle takes its own copy, so the caller can go on editing its state, and clearing the
    // pixels here doesn't touch the caller's.
    const auto copy = KXMakeShared<KXCoreMLSegmentAnythingMaskState>(*state);
    copy->clearMaskPixels();
    mState = copy;
}

int KXCoreStackMaskBundleQuickMaskAI::createMaskPixels(float scale, KXSharedPtrCpp<KXCorePixelPair>& pixels)
{
    pixels.reset();
    // Without a state the problem is logged but the call succeeds with no pixels, so the composite
    // below shows through and the render isn't stopped.
    if (!mState) {
        (void)KX_LOGGED(kKXErrBadParam);
        return kKXNoError;
    }
    // Built only for full and preview requests, which can't be cancelled: no progress.
    KXSharedPtrCpp<KXCorePixelPair> built;
    KX_TRY(KXCoreStackMaskBuildSegmentAnything(stackCtrlr(), *mState, scale, nullptr, built,
                                               KXCoreStackMaskWithoutPixels::kEmptyPair));
    pixels = std::move(built);
    return kKXNoError;
}

// The first-generation AI mask.

KXCoreStackMaskBundleMaskAI::KXCoreStackMaskBundleMaskAI()
{
    setClassID(kClassID);
}

int KXCoreStackMaskBundleMaskAI::createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info)
{
    KX_TRY(KXCoreStackMaskBundlePixelComposite::createInfo(delegate, info));
    if (!mCategories.empty())
        info->set(kKeyFirstCategories, categoriesArray(mCategories).get());
    // Written in each archive, unlike in the later AI mask, which stores it only in some contexts.
    // The value goes out as it is, even when it is still unresolved.
    info->set(kKeyFirstMattingVersion, mMattingVersion);
    return kKXNoError;
}

int KXCoreStackMaskBundleMaskAI::loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info)
{
    KX_TRY(KXCoreStackMaskBundlePixelComposite::loadInfo(delegate, info));
    mCategories = categoriesFrom(info, kKeyFirstCategories);
    // Without a matting model the version stays unresolved and the mask opens all the same.
    if (info->contains(kKeyFirstMattingVersion))
        mMattingVersion = info->get(kKeyFirstMattingVersion, -1);
    else
        KX_TRY(KXCoreStackMaskLatestMattingVersion(mMattingVersion));
    return kKXNoError;
}

// Takes the caller's progress through both steps, since this base also builds during ordinary
// requests. The matting version is used as stored and isn't looked up here.
int KXCoreStackMaskBundleMaskAI::createMaskPixels(float scale, __KXProgress* progress,
                                                  KXSharedPtrCpp<KXCorePixelPair>& pixels)
{
    pixels.reset();
    IKXCoreStackCtrlr* ctrlr = stackCtrlr();
    KXAIQuickMask* made = nullptr;
    KX_TRY(ctrlr->makeAIQuickMask(progress, made));
    const auto quickMask = KXSharedPtrCpp<KXAIQuickMask>::adopt(made);
    // The first generation makes its selection afresh each time, and never paints out.
    return KXAIQuickMaskCreateBundlePixels(ctrlr, quickMask.get(), quickMask->selectionForCategories(mCategories),
                                           scale, false, mMattingVersion, progress, pixels);
}

// Segment anything.

int KXCoreStackMaskBundleSegmentAnything::setSegmentAnythingMaskState(const KXCoreMLSegmentAnythingMaskState& state)
{
    // The state is held by value, so this is a copy and there is no null case: a size of 0 stands
    // for no prompts.
    mState = state;
    return kKXNoError;
}

KXCoreStackMaskBundleSegmentAnything::KXCoreStackMaskBundleSegmentAnything()
{
    setClassID(kClassID);
}

int KXCoreStackMaskBundleSegmentAnything::createInfo(IKXCoreStackCreateArchiveDelegate* delegate,
                                                     CFMutableDictionaryPtr& info)
{
    KX_TRY(KXCoreStackMaskBundlePixelComposite::createInfo(delegate, info));
    if (mState.size() > 0) {
        CFMutableDictionaryPtr state;
        KX_TRY(mState.createInfo(delegate, state));
        info->set(kKeyState, state.get());
    }
    return kKXNoError;
}

int KXCoreStackMaskBundleSegmentAnything::loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info)
{
    KX_TRY(KXCoreStackMaskBundlePixelComposite::loadInfo(delegate, info));
    // Cleared first, so an archive without a state leaves the mask empty and doesn't keep the
    // prompts from before the load.
    mState.clear();
    if (const auto state = info->find<CFDictionaryRef>(kKeyState); state && *state)
        KX_TRY(mState.loadInfo(delegate, *state));
    return kKXNoError;
}

int KXCoreStackMaskBundleSegmentAnything::createMaskPixels(float scale, __KXProgress* progress,
                                                           KXSharedPtrCpp<KXCorePixelPair>& pixels)
{
    pixels.reset();
    // No prompts means no pixels and no error; cachePixels then sets null and the composite
    // returns input.
    if (mState.size() == 0)
        return kKXNoError;
    return KXCoreStackMaskBuildSegmentAnything(stackCtrlr(), mState, scale, progress, pixels,
                                               KXCoreStackMaskWithoutPixels::kNoPair);
}
