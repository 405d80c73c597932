/*
 * Runs a chain of child filters to produce a mask image, and keeps the settings, archive form and
 * pixels that go with it. A render enters at `createImage`, which makes a cache entry for the
 * render ID, lets `createBrushImage` build the picture and files the result. The steps that
 * invert, refine and combine a mask are separate methods, which the base chain doesn't call. Edits
 * travel the other way: a setter changes its member, then `childChanged` tells the parent.
 * Settings and pixels are copied separately, so `createCopy` sends the first through the archive
 * and then calls `copyPixels`.
 */
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundle.h"

#include "Common/KXCoreEdit/Controllers/KXCoreStackCopyParams.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskDB.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackCache.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackCachedItem.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackItem.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackMips.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Engine/KXCorePixelCreator.h"
#include "Common/KXCoreImage/Engine/KXCorePixelJob.h"
#include "Common/KXCoreImage/Engine/KXCorePixelPair.h"
#include "Common/KXCoreImage/Engine/KXCoreResourceInfo.h"
#include "Common/KXCoreImage/Filters/Base/IKXCoreStackCtrlr.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterBlendMasks.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterRadialGradientStroke.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterGamma.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterSpotColor.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Foundation/CFDictionary.h"
#include "Platform/Foundation/CFString.h"

namespace {

constexpr CFStringRef kKeyStroke = CFSTR("stroke");
constexpr CFStringRef kKeyInvert = CFSTR("invert");
constexpr CFStringRef kKeyCompositeOp = CFSTR("composite_op");
constexpr CFStringRef kKeyCompositeOpacity = CFSTR("composite_opacity");
constexpr CFStringRef kKeyInitialPaintMode = CFSTR("initial_paint_mode");
constexpr CFStringRef kKeyMaskOptions = CFSTR("mask_options");
constexpr CFStringRef kMaskOptionsFilterClass = CFSTR("KXCoreFilterMaskOptions");

} // namespace

KXCoreStackMaskBundle::KXCoreStackMaskBundle()
    : KXCoreStackNode(kKXCoreStackNodeTypeMaskBundle, kKXCoreStackKeyItems, kKXCoreStackNodeTypeItem)
{
    const auto cache = KXMakeShared<KXCoreStackCache>();
    setStackCache(cache);
    // This item is held beside the children, not among them, so loops over `children()` pass it
    // by. Archiving, comparison and lookup by class ID each have to handle it by name.
    mMaskOptionsItem = KXMakeShared<KXCoreStackItem>();
    // The item needs the filter registry; a library without the mask-options filter logs it and keeps a bare item.
    (void)KX_LOGGED(mMaskOptionsItem->initialize(kMaskOptionsFilterClass, nullptr));
    mMaskOptionsItem->setParent(this);
}

KXCoreStackMaskBundle::~KXCoreStackMaskBundle()
{
    mStackMips.reset();
    mStrokeFilter.reset();
    // The item is shared and may outlive this node if someone else holds it, so its link back is
    // cleared before the reference goes. Otherwise it would point at a destroyed parent.
    if (mMaskOptionsItem)
        mMaskOptionsItem->setParent(nullptr);
    mMaskOptionsItem.reset();
}

int KXCoreStackMaskBundle::createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info)
{
    KX_TRY(KXCoreStackNode::createInfo(delegate, info));
    // The node's own call may leave the dictionary null; the keys below need one to write to.
    if (!info)
        info = CFDictionary::make();
    // The stroke key is written only when there is a filter, and its absence is what tells
    // `loadInfo` that there is no stroke to read.
    if (mStrokeFilter) {
        CFMutableDictionaryPtr stroke;
        KX_TRY(mStrokeFilter->createInfo(stroke));
        info->set(kKeyStroke, stroke.get());
    }
    info->set(kKeyInvert, mInvert);
    info->set(kKeyCompositeOp, int(mCompositeOp));
    info->set(kKeyCompositeOpacity, mCompositeOpacity);
    info->set(kKeyInitialPaintMode, int(mInitialPaintMode));
    if (mMaskOptionsItem) {
        CFMutableDictionaryPtr options;
        KX_TRY(mMaskOptionsItem->createInfo(delegate, options));
        info->set(kKeyMaskOptions, options.get());
    }
    return kKXNoError;
}

// Reads what `createInfo` wrote, but treats missing keys unevenly. Without its key, invert goes
// back to false, while the stroke, composite operation, opacity and initial paint mode keep the
// values they already have. An error returns at once, so settings read before it stay changed.
int KXCoreStackMaskBundle::loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info)
{
    KX_TRY(KXCoreStackNode::loadInfo(delegate, info));
    if (const auto stroke = info->find<CFDictionaryRef>(kKeyStroke)) {
        // The new filter is loaded in full before it replaces the member, so a stroke that fails
        // to load leaves the former one in place.
        auto filter = KXMakeShared<KXCoreFilterRadialGradientStroke>();
        KX_TRY(filter->loadInfo(*stroke));
        mStrokeFilter = std::move(filter);
    }
    mInvert = info->get(kKeyInvert, false);
    // Opacity is read only along with an operation. An archive with an operation but no opacity
    // gives 1; one with an opacity but no operation changes neither.
    if (const auto op = info->find<int>(kKeyCompositeOp)) {
        mCompositeOp = KXCoreStackMaskCompositeOp(*op);
        mCompositeOpacity = info->get(kKeyCompositeOpacity, 1.0f);
    }
    if (const auto mode = info->find<int>(kKeyInitialPaintMode))
        mInitialPaintMode = KXCoreStackMaskInitialPaintMode(*mode);
    if (const auto options = info->find<CFDictionaryRef>(kKeyMaskOptions); options && mMaskOptionsItem)
        KX_TRY(mMaskOptionsItem->loadInfo(delegate, *options));
    return kKXNoError;
}

// Both arguments are dropped: the parent is told that this mask changed, with no key, whichever
// child or setting caused it. Without a parent the call does nothing, so a mask can be set up
// before it joins a group.
void KXCoreStackMaskBundle::childChanged(KXCoreStackNode*, CFStringRef)
{
    if (KXCoreStackNode* parent = this->parent())
        parent->childChanged(this, nullptr);
}

void KXCoreStackMaskBundle::setEnabled(bool enabled)
{
    KXCoreStackNode::setEnabled(enabled);
    childChanged(this, nullptr);
}

// Notifies even when the value is the same as before. `setInvertQuietly` is the way to set the
// flag without telling the parent.
void KXCoreStackMaskBundle::setInvert(bool invert)
{
    mInvert = invert;
    childChanged(this, nullptr);
}

void KXCoreStackMaskBundle::toggleInvert()
{
    setInvert(!mInvert);
}

void KXCoreStackMaskBundle::setCompositeOp(KXCoreStackMaskCompositeOp op)
{
    mCompositeOp = op;
    childChanged(this, nullptr);
}

KXCoreStackMaskCompositeOps KXCoreStackMaskBundle::supportedCompositeOps() const
{
    return kKXCoreStackMaskCompositeOpAdd | kKXCoreStackMaskCompositeOpSubtract | kKXCoreStackMaskCompositeOpIntersect;
}

// Not a full inverse of `paintModeToCompositeOp`: only subtract maps to erase, and everything else
// to paint. Intersect therefore becomes paint, and converting that back gives add.
KXCorePaintMode KXCoreStackMaskBundle::compositeOpToPaintMode(KXCoreStackMaskCompositeOp op)
{
    return op == kKXCoreStackMaskCompositeOpSubtract ? kKXCorePaintModeErase : kKXCorePaintModePaint;
}

KXCoreStackMaskCompositeOp KXCoreStackMaskBundle::paintModeToCompositeOp(KXCorePaintMode mode)
{
    switch (mode) {
    case kKXCorePaintModeErase: return kKXCoreStackMaskCompositeOpSubtract;
    case kKXCorePaintModePaint: return kKXCoreStackMaskCompositeOpAdd;
    default: return kKXCoreStackMaskCompositeOpNone;
    }
}

KXCoreStackMaskID KXCoreStackMaskBundle::resourceMaskID() const
{
    return KXCoreStackMaskDB::sharedInstance()->classIDToMaskID(classID());
}

void KXCoreStackMaskBundle::resourceInfo(KXCoreResourceInfo& info) const
{
    KXCoreStackNode::resourceInfo(info);
    if (mStackMips)
        mStackMips->resourcedInfo(info);
    addCachedResources(info);
    info.addMaskBundle(this);
}

void KXCoreStackMaskBundle::removeUnusedCPUPixels()
{
    KXCoreStackNode::removeUnusedCPUPixels();
    if (mStackMips)
        mStackMips->purgeCPUPixels();
}

void KXCoreStackMaskBundle::visit(IKXCoreStackTraversalDelegate* delegate)
{
    if (delegate)
        delegate->willVisitMaskBundle(this);
    for (KXCoreStackNode* child : children())
        child->visit(delegate);
    if (delegate)
        delegate->didVisitMaskBundle(this);
}

// Pixels are replaced only when the source is a mask bundle that has mips. From any other source
// this mask keeps the mips it had, and the call still succeeds.
int KXCoreStackMaskBundle::copyPixels(KXCoreStackNode* source, const KXCoreStackCopyParams& params)
{
    KX_TRY(KXCoreStackNode::copyPixels(source, params));
    const auto* bundle = dynamic_cast<const KXCoreStackMaskBundle*>(source);
    if (bundle && bundle->mStackMips) {
        // `createCopy` hands over one reference, which is adopted rather than retained again. The
        // two masks then hold separate mips objects.
        KXCoreStackMips* copy = nullptr;
        KX_TRY(bundle->mStackMips->createCopy(copy));
        replaceStackMips(KXAdopt(copy));
    }
    return kKXNoError;
}

int KXCoreStackMaskBundle::createImage(KXCoreStackCreateImageParams& params, KXCoreImage* input, KXCoreImage*& out)
{
    out = nullptr;
    KXCoreStackCacheEntry* entry = stackCache()->makeEntry(params.renderID());
    // Starting from a retained `input` gives a disabled mask its pass-through result, and gives
    // `createBrushImage` the value it expects to find in `out`.
    KXSharedPtrCpp<KXCoreImage> image = KXRetain(input);
    if (enabled())
        KX_TRY(createBrushImage(params, input, image));
    else
        entry->reset(input);
    entry->setBrushImage(image);
    entry->setOutputImage(image);
    // Passes the local reference to the caller, who must release it; the entry was given the image
    // separately.
    out = image.detach();
    return kKXNoError;
}

// Chains the enabled child items from the first up, each one's output becoming the next one's
// input. With no enabled items the result is `input` itself. Kinds that draw their own mask
// override this.
int KXCoreStackMaskBundle::createBrushImage(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                                            KXSharedPtrCpp<KXCoreImage>& out)
{
    KXSharedPtrCpp<KXCoreImage> previous = KXRetain(input);
    for (KXCoreStackNode* child : children()) {
        auto* item = dynamic_cast<KXCoreStackItem*>(child);
        if (!item || !item->enabled())
            continue;
        KXCoreFilter* filter = item->filter();
        // A filter that needs no input starts the chain afresh: given A, which generates an image,
        // then B, which needs one, the result is B applied to A, and `input` plays no part.
        if (filter->needsInputImage())
            filter->setInputImageAtIndex(0, previous);
        // Set on each render, since the filter belongs to the item and may still carry the scale
        // of an earlier request.
        filter->setScaleFactor(params.completeScaleFactor());
        previous = filter->outputImage();
    }
    out = std::move(previous);
    return kKXNoError;
}

// Refines the mask, then joins it to what lies below. The opacity is the caller's argument, not
// `mCompositeOpacity`, while the operation comes from the virtual `compositeOp()`, so a kind can
// substitute its own.
int KXCoreStackMaskBundle::createCompositeImage(KXCoreStackCreateImageParams& params, KXCoreImage* below,
                                                KXCoreImage* source, float opacity, KXSharedPtrCpp<KXCoreImage>& out)
{
    out.reset();
    // A request for a single mask gets the refined mask alone: `below`, the operation and the
    // opacity are ignored. With no source the result is null, and that counts as success.
    if (params.singleLayerMask()) {
        if (!source)
            return kKXNoError;
        return createImageWithRefineOptions(params, source, out);
    }
    KXSharedPtrCpp<KXCoreImage> refined;
    KX_TRY(createImageWithRefineOptions(params, source, refined));
    KXCoreImage* combined = nullptr;
    // A null source leaves `refined` null, and it is still passed on, so the combining step
    // decides what an absent mask means for the operation and default mask type.
    KX_TRY(KXCoreStackMaskCombineImages(below, refined, compositeOp(), opacity, params.defaultMaskType(), combined));
    out = KXAdopt(combined);
    return kKXNoError;
}

// Inverts first and refines second, so the mask options work on the mask as the user sees it after
// inversion. A null source skips both steps and gives a null result without an error.
int KXCoreStackMaskBundle::createImageWithRefineOptions(KXCoreStackCreateImageParams& params, KXCoreImage* source,
                                                        KXSharedPtrCpp<KXCoreImage>& out)
{
    KXSharedPtrCpp<KXCoreImage> image = KXRetain(source);
    if (mInvert && image) {
        auto invert = KXMakeShared<KXCoreFilterInvert>();
        invert->setInputImage(image);
        image = invert->outputImage();
    }
    if (image) {
        // One filter serves every render of this mask, so input, scale and picture rectangle are
        // all set again before its output is taken.
        KXCoreFilter* options = mMaskOptionsItem->filter();
        options->setInputImageAtIndex(0, image);
        options->setScaleFactor(params.completeScaleFactor());
        options->setOrigImageRectAt100(stackCtrlr()->origImageRectAt100());
        image = options->outputImage();
        // Must follow `outputImage()`. Clearing the inputs keeps the long-lived filter from
        // holding on to this render's image.
        options->clearInputImages();
    }
    out = std::move(image);
    return kKXNoError;
}

// Lays the mask over a plain base the size of the whole picture. The base is chosen to be neutral:
// white with minimum or black with maximum, so a mask value of 0.3 gives min(1, 0.3) or max(0,
// 0.3), which is 0.3 either way.
int KXCoreStackMaskBundle::createImageBlendedWithBaseColor(KXCoreStackCreateImageParams& params, KXCoreImage* source,
                                                           KXSharedPtrCpp<KXCoreImage>& out)
{
    out.reset();
    if (!source)
        return kKXNoError;
    // With default options and no inversion the base isn't needed, and the source is returned as
    // it is.
    if ((!mMaskOptionsItem || mMaskOptionsItem->isDefault()) && !mInvert) {
        out = KXRetain(source);
        return kKXNoError;
    }
    const bool white = params.defaultMaskType() == kKXCoreStackDefaultMaskWhite;
    IKXCoreStackCtrlr* ctrlr = stackCtrlr();
    auto color = KXMakeShared<KXCoreFilterSpotColor>();
    color->setSingleChannelColor(white ? 1 : 0);
    // The rectangle is kept at 100% and must be brought to the render's scale: a picture 4000 wide
    // at a complete scale of 0.25 needs a base 1000 wide.
    color->setExtent(KXRectFScale(ctrlr->origImageRectAt100(), params.completeScaleFactor()));
    auto blend = KXMakeShared<KXCoreFilterBlendMasks>();
    const KXSharedPtrCpp<KXCoreImage> base = color->outputImage();
    blend->setInputMask1(base);
    blend->setMask1Opacity(1);
    blend->setInputMask2(source);
    blend->setMask2Opacity(1);
    blend->setBlendMode(white ? kKXBlendModeMaskMin : kKXBlendModeMaskMax);
    out = blend->outputImage();
    return kKXNoError;
}

int KXCoreStackMaskBundle::createCopy(KXCoreStackMaskBundle*& copy)
{
    copy = nullptr;
    // Building the node from the class ID makes the copy the same kind as this mask, even when
    // called through the base class.
    KXSharedPtrCpp<KXCoreStackNode> node = KXAdopt(createNodeOfType(kKXCoreStackNodeTypeMaskBundle, classID()));
    auto* bundle = dynamic_cast<KXCoreStackMaskBundle*>(node.get());
    KX_REQUIRE(bundle, kKXErrMemory);
    CFMutableDictionaryPtr info;
    KX_TRY(createInfo(nullptr, info));
    KX_TRY(bundle->loadInfo(nullptr, info));
    // This class's archive holds settings but no pixels, so the mips are copied in a step of their
    // own. On any failure above or here the local node is released and `copy` stays null.
    KX_TRY(bundle->copyPixels(this, KXCoreStackCopyParams()));
    copy = static_cast<KXCoreStackMaskBundle*>(node.detach());
    return kKXNoError;
}

int KXCoreStackMaskBundle::beginStroke(KXCoreFilterBrushMaskParams&, const StrokeElement&)
{
    return kKXNoError;
}

int KXCoreStackMaskBundle::addToStroke(const StrokeElement&)
{
    return kKXNoError;
}

int KXCoreStackMaskBundle::endStroke()
{
    return kKXNoError;
}

// Forgets one render ID in both places that keep images by it, the stack cache and the mips.
void KXCoreStackMaskBundle::invalidateKey(const QString& renderID)
{
    stackCache()->resetKey(renderID);
    if (mStackMips)
        mStackMips->invalidateKey(renderID);
}

// Drops the cached images of all render IDs but leaves the mips alone, so the mask's pixels
// survive.
void KXCoreStackMaskBundle::invalidateEntireImage()
{
    stackCache()->reset();
}

// Compares children by position, so the same filters in another order are unequal. Initial paint
// mode isn't compared either.
bool KXCoreStackMaskBundle::operator==(const KXCoreStackMaskBundle& other) const
{
    if (childCount() != other.childCount())
        return false;
    for (int i = 0; i < childCount(); ++i) {
        const auto* item = dynamic_cast<const KXCoreStackItem*>(children()[i]);
        const auto* otherItem = dynamic_cast<const KXCoreStackItem*>(other.children()[i]);
        // Reached when at least one of the pair isn't a stack item. One item against one non-item
        // makes the masks unequal; two non-items are passed over without comparing their contents.
        if (!item || !otherItem) {
            if (item != otherItem)
                return false;
            continue;
        }
        if (!(*item == *otherItem))
            return false;
    }
    if (bool(mMaskOptionsItem) != bool(other.mMaskOptionsItem)
        || (mMaskOptionsItem && !(*mMaskOptionsItem == *other.mMaskOptionsItem)))
        return false;
    return mInvert == other.mInvert && mCompositeOp == other.mCompositeOp
        && mCompositeOpacity == other.mCompositeOpacity;
}

QString KXCoreStackMaskBundle::displayName() const
{
    if (!mOverrideName.isEmpty())
        return mOverrideName;
    if (!mDefaultName.isEmpty())
        return mDefaultName;
    return classID();
}

int KXCoreStackMaskBundle::addCachedItems(KXCoreStackCachedItemGroup& group) const
{
    if (KXCoreStackCachedItem* item = cachedItem())
        (void)KX_LOGGED(group.add(item));
    return kKXNoError;
}

// Null removes the stroke. The parent isn't notified, unlike with the other setters, so a caller
// that needs a redraw has to ask for one.
void KXCoreStackMaskBundle::setStrokeFilter(KXCoreFilterRadialGradientStroke* filter)
{
    mStrokeFilter = KXRetain(filter);
}

KXCorePixelPair* KXCoreStackMaskBundle::pixels() const
{
    return mStackMips ? mStackMips->pixelPair() : nullptr;
}

// The counter goes up on every call, even for null or the same mips, so a holder of pixels made
// earlier can compare generations to see that they are out of date.
void KXCoreStackMaskBundle::replaceStackMips(KXSharedPtrCpp<KXCoreStackMips> mips)
{
    mStackMips = std::move(mips);
    ++mPixelsGeneration;
}

void KXCoreStackMaskBundle::setStackMips(KXCoreStackMips* mips)
{
    replaceStackMips(KXRetain(mips));
}

int KXCoreStackMaskBundle::insertFilterWithClassNameAtIndex(const QString& className, CFDictionaryRef params, int index)
{
    const CFStringPtr name = CFString::make(className);
    return insertFilterWithClassNameAtIndex(name.get(), params, index);
}

int KXCoreStackMaskBundle::insertFilterWithClassNameAtIndex(CFStringRef className, CFDictionaryRef params, int index)
{
    auto item = KXMakeShared<KXCoreStackItem>();
    // Initialised before it is inserted, so a class name or parameters that fail never leave a
    // half-made item among the children.
    KX_TRY(item->initialize(className, params));
    KX_TRY(insertNodeAtIndex(item, index));
    return kKXNoError;
}

// Null means either an index out of range or a child there that isn't a stack item.
KXCoreStackItem* KXCoreStackMaskBundle::stackItemAtIndex(int index) const
{
    if (index < 0 || index >= childCount())
        return nullptr;
    return dynamic_cast<KXCoreStackItem*>(children()[index]);
}

KXCoreStackItem* KXCoreStackMaskBundle::stackItemWithClassID(const QString& classID) const
{
    if (classID == QLatin1String("mask_options"))
        return mMaskOptionsItem;
    return dynamic_cast<KXCoreStackItem*>(nodeWithClassID(classID));
}

QString KXCoreStackMaskBundle::createGlobalAIModelKey(CFStringRef modelKey, int version)
{
    return QStringLiteral("aimodel-%1-%2").arg(CFStringToQString(modelKey)).arg(version);
}

int KXCoreStackMaskBundle::createMaskPixels(KXCoreImage* image, bool useGPU, KXImagePtr& out)
{
    out.reset();
    IKXCoreStackCtrlr* ctrlr = stackCtrlr();
    return renderPixels(image, KXRectFScale(ctrlr->origImageRectAt100(), ctrlr->relative100Scale()), useGPU, nullptr,
                        out);
}

// Needs a stroke filter to be set. The picture rectangle is at the controller's base scale and the
// stroke's extent follows `scale`, so the two line up when the caller passes that same scale. The
// filter keeps the new scale afterwards.
int KXCoreStackMaskBundle::createStrokePixels(float scale, bool useGPU, KXImagePtr& out)
{
    out.reset();
    IKXCoreStackCtrlr* ctrlr = stackCtrlr();
    mStrokeFilter->setScaleFactor(scale);
    KXSharedPtrCpp<KXCoreImage> stroke = mStrokeFilter->outputImage();
    const _KXRectF rect
        = KXRectFIntersect(KXRectFScale(ctrlr->origImageRectAt100(), ctrlr->relative100Scale()), stroke->extent());
    return renderPixels(stroke, rect, useGPU, nullptr, out);
}

int KXCoreStackMaskBundle::brushPixelsByRequest(const KXCoreStackCreateImageParams& params, KXCoreImage* input,
                                                KXSharedPtrCpp<KXCoreImage>& out,
                                                const std::function<int()>& makePixels,
                                                const std::function<int()>& fromMips)
{
    // The order of the tests matters. A caching request without mips makes pixels even if it is
    // also a preview; once there are mips, a preview shows them, and a caching request that isn't
    // a preview makes the pixels again.
    const bool caching
        = params.cachePixels() == kKXCoreStackCachePixelsBuild || params.cachePixels() == kKXCoreStackCachePixelsStore;
    if (caching && !stackMips())
        return makePixels();
    if (params.preview()) {
        if (!stackMips()) {
            out = KXRetain(input);
            return kKXNoError;
        }
        return fromMips();
    }
    return makePixels();
}

KXSharedPtrCpp<KXCoreImage> KXCoreStackMaskBundle::invertedWhere(bool invert, const KXSharedPtrCpp<KXCoreImage>& image)
{
    if (!invert)
        return image;
    auto inverter = KXMakeShared<KXCoreFilterInvert>();
    inverter->setInputImage(image);
    return inverter->outputImage();
}

// Runs synchronously: when it returns, the pixels are finished and `out` shares them with the job.
// On failure `out` is null.
int KXCoreStackMaskBundle::renderPixels(KXCoreImage* image, _KXRectF rect, bool useGPU, __KXProgress* progress,
                                        KXImagePtr& out, bool convertToMask)
{
    out.reset();
    auto job = KXMakeShared<KXCorePixelJob>();
    job->setImage(image);
    job->setDrawR(rect);
    job->setUseGPU(useGPU, true);
    // Keeps the rectangle's own origin, which matters for a stroke that covers only part of the
    // picture and so may not start at 0, 0.
    job->setPixelOriginToZero(false);
    job->setConvertToMask(convertToMask);
    job->setProgress(progress);
    KX_TRY(KXCorePixelCreator::sharedInstance()->renderJobSync(job));
    out = job->pixelsShared();
    return kKXNoError;
}
