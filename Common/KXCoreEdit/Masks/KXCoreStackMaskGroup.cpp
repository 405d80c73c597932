/*
 * Keeps an ordered stack of mask bundles, topmost first and base colour last, and renders it from
 * the base up into one image. Each bundle receives the composite of what lies beneath it and
 * returns a new one, which can be cached per render ID. The group's own invert and options are
 * applied afterwards, so changing them leaves the cached images valid, while a change to a mask
 * drops its images and those above it before the parent is told. Copying, resetting and loading
 * depend on the last child being a colour bundle. Methods with an out parameter hand the caller
 * one reference.
 */
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskGroup.h"

#include "Common/KXCoreEdit/Controllers/KXCoreStackCtrlrLayer.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundle.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleColor.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackCachedItem.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackFallbackNodes.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackItem.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Engine/KXCoreImageDesc.h"
#include "Common/KXCoreImage/Filters/Base/IKXCoreStackCtrlr.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterBlendMasks.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterMaskOptions.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterBlend.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterGamma.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Foundation/CFDictionary.h"

namespace {

// createInfo writes these keys and loadInfo reads them, so the strings are part of the archive
// format. Renaming one makes existing archives fall back to that value's default; renaming
// "maskVersion" would make them read as version 0 and go through the legacy conversion.
constexpr CFStringRef kKeyMaskVersion = CFSTR("maskVersion");
constexpr CFStringRef kKeyMaskInvert = CFSTR("maskInvert");
constexpr CFStringRef kKeyTargetIndex = CFSTR("target_index");
constexpr CFStringRef kKeyMaskOptions = CFSTR("mask_options");
// loadInfo compares for equality, so any other number, higher or lower, takes the legacy path. The
// header initialises mMaskVersion with its own literal 2, which has to change together with this
// constant.
constexpr int kCurrentMaskVersion = 2;

const KXCoreStackFallbackNode sFallback(kKXCoreStackNodeTypeMaskGroup,
                                        [] { return static_cast<KXCoreStackNode*>(new KXCoreStackMaskGroup); });

// Without a descriptor the filter keeps its own choice of output format; the intersect case passes
// one to hold its intermediate images in the same one-channel format as the blend.
KXSharedPtrCpp<KXCoreImage> inverted(KXCoreImage* image, const KXCoreImageDesc* desc = nullptr)
{
    auto invert = KXMakeShared<KXCoreFilterInvert>();
    if (desc)
        invert->setOutputImageDesc(*desc);
    invert->setInputImage(image);
    return invert->outputImage();
}

} // namespace

int KXCoreStackMaskPlaceLikeTheLayer(IKXCoreStackCtrlr* ctrlr, KXCoreStackCreateImageParams& params,
                                     KXSharedPtrCpp<KXCoreImage>& image)
{
    // Nothing to place counts as success: no transform requested, no image, or a controller that
    // isn't a layer's or has no image stack controller. The image is then left exactly as it came
    // in.
    if (!params.transformImage() || !image)
        return kKXNoError;
    auto* layer = dynamic_cast<KXCoreStackCtrlrLayer*>(ctrlr);
    KXCoreStackCtrlr* imageCtrlr = layer ? layer->imageStackCtrlr() : nullptr;
    if (!imageCtrlr)
        return kKXNoError;
    KXCoreImage* transformed = nullptr;
    // On failure the untransformed image stays the result, and the failure is reported.
    KX_TRY(imageCtrlr->createImageWithTransform(params, image, transformed));
    // Replaced only after the transform has succeeded; adopting takes over the reference that the
    // call handed back, without adding another.
    image = KXAdopt(transformed);
    return kKXNoError;
}

KXCoreStackMaskInitialPaintMode KXCoreStackMaskInitialPaintModeFromCompositeOp(KXCoreStackMaskCompositeOp op)
{
    switch (op) {
    case kKXCoreStackMaskCompositeOpAdd: return kKXCoreStackMaskInitialPaintMode2;
    case kKXCoreStackMaskCompositeOpSubtract: return kKXCoreStackMaskInitialPaintMode1;
    default: return kKXCoreStackMaskInitialPaintMode0;
    }
}

int KXCoreStackMaskCombineImages(KXCoreImage* below, KXCoreImage* mask, KXCoreStackMaskCompositeOp op, float amount,
                                 KXCoreStackDefaultMaskType type, KXCoreImage*& out)
{
    // The lowest mask has nothing beneath it, so it passes through whatever its op is, and
    // `amount` plays no part. The extra reference matches what the other cases hand out, so the
    // caller releases the result the same way each time.
    if (!below || op == kKXCoreStackMaskCompositeOpNone) {
        out = KXRetain(mask).detach();
        return kKXNoError;
    }
    switch (op) {
    case kKXCoreStackMaskCompositeOpAdd:
    case kKXCoreStackMaskCompositeOpSubtract: {
        auto blend = KXMakeShared<KXCoreFilterBlendMasks>();
        blend->setInputMask1(below);
        blend->setMask1Opacity(1);
        blend->setInputMask2(mask);
        blend->setMask2Opacity(amount);
        // Add keeps the larger value and subtract the smaller one. The mask below always enters at
        // full opacity; only the new mask is weakened by `amount`.
        blend->setBlendMode(op == kKXCoreStackMaskCompositeOpAdd ? kKXBlendModeMaskMax : kKXBlendModeMaskMin);
        out = blend->outputImage().detach();
        return kKXNoError;
    }
    case kKXCoreStackMaskCompositeOpIntersect: {
        KXCoreImageDesc desc;
        desc.setToOneChannel16();
        auto blend = KXMakeShared<KXCoreFilterBlend>();
        blend->setOutputImageDesc(desc);
        blend->setBlendMode(kKXBlendModeMultiply);
        blend->setAmount(amount);
        // On a white base the product is taken of the inverted images and inverted back. With both
        // inputs at 0.5 and an amount of 1, the inverted values are 0.5 and 0.5, their product
        // 0.25 and the result 0.75; on a black base the same inputs are multiplied directly and
        // give 0.25.
        if (type == kKXCoreStackDefaultMaskWhite) {
            const KXSharedPtrCpp<KXCoreImage> invertedBelow = inverted(below, &desc);
            const KXSharedPtrCpp<KXCoreImage> invertedMask = inverted(mask, &desc);
            blend->setInputBelowImage(invertedBelow);
            blend->setInputAboveImage(invertedMask);
            const KXSharedPtrCpp<KXCoreImage> product = blend->outputImage();
            out = inverted(product, &desc).detach();
        } else {
            blend->setInputBelowImage(below);
            blend->setInputAboveImage(mask);
            out = blend->outputImage().detach();
        }
        return kKXNoError;
    }
    default: return kKXNoError;
    }
}

// Leaves the group without children: callers add a base through makeBaseGroupBundle, or fill the
// group by copying or loading. A constructor has no status to return, so a failure to initialise
// the options item is only logged.
KXCoreStackMaskGroup::KXCoreStackMaskGroup()
    : KXCoreStackNode(kKXCoreStackNodeTypeMaskGroup, kKXCoreStackKeyItems, kKXCoreStackNodeTypeMaskBundle)
{
    mMaskOptionsItem = KXMakeShared<KXCoreStackItem>();
    (void)KX_LOGGED(mMaskOptionsItem->initialize(CFSTR("KXCoreFilterMaskOptions"), nullptr));
    mMaskOptionsItem->setParent(this);
}

// The options item is shared and maskOptionsItem() hands it out, so it can outlive the group.
// Clearing its parent keeps it from pointing at a destroyed group.
KXCoreStackMaskGroup::~KXCoreStackMaskGroup()
{
    if (mMaskOptionsItem)
        mMaskOptionsItem->setParent(nullptr);
}

// `group` stays null on failure, and the half-made group is released by its shared pointer. On
// success the caller owns the one reference that detach() gives up.
int KXCoreStackMaskGroup::createMaskGroup(KXCoreStackDefaultMaskType type, KXCoreStackMaskGroup*& group)
{
    group = nullptr;
    auto made = KXMakeShared<KXCoreStackMaskGroup>();
    KX_REQUIRE(made, kKXErrMemory);
    KX_TRY(made->makeBaseGroupBundle(type));
    group = made.detach();
    return kKXNoError;
}

int KXCoreStackMaskGroup::makeBaseGroupBundle(KXCoreStackDefaultMaskType type)
{
    // Any existing child makes this a successful no-op, so a second call neither adds another base
    // nor changes the colour of the present one.
    if (childCount() > 0)
        return kKXNoError;
    auto base = KXMakeShared<KXCoreStackMaskBundleColor>();
    KX_REQUIRE(base, kKXErrMemory);
    if (type == kKXCoreStackDefaultMaskWhite)
        base->setColorWhite();
    else if (type == kKXCoreStackDefaultMaskBlack)
        base->setColorBlack();
    KX_TRY(insertNodeAtIndex(base, 0));
    return kKXNoError;
}

// Copies the bundles from the top down and appends each, which keeps the base last. Children that
// aren't mask bundles are left out. The target index isn't carried over, so the copy starts at 0.
// Until detach() the copy is held by a shared pointer, so an early return releases it and leaves
// `copy` null.
int KXCoreStackMaskGroup::createCopy(KXCoreStackMaskGroup*& copy)
{
    copy = nullptr;
    auto group = KXMakeShared<KXCoreStackMaskGroup>();
    for (KXCoreStackNode* child : children()) {
        auto* bundle = dynamic_cast<KXCoreStackMaskBundle*>(child);
        if (!bundle)
            continue;
        KXCoreStackMaskBundle* bundleCopy = nullptr;
        KX_TRY(bundle->createCopy(bundleCopy));
        KXSharedPtrCpp<KXCoreStackMaskBundle> held = KXAdopt(bundleCopy);
        KX_TRY(group->insertNodeAtIndex(held, -1));
    }
    // The options travel through the same dictionary form as in an archive, but without a
    // delegate, so the two items share no state afterwards.
    if (mMaskOptionsItem && group->mMaskOptionsItem) {
        CFMutableDictionaryPtr options;
        KX_TRY(mMaskOptionsItem->createInfo(nullptr, options));
        KX_TRY(group->mMaskOptionsItem->loadInfo(nullptr, options));
    }
    group->mMaskVersion = mMaskVersion;
    group->mInvert = mInvert;
    group->setEnabled(enabled());
    copy = group.detach();
    return kKXNoError;
}

// Works on a full copy, so this group is not touched. Index 0 keeps the whole stack and the last
// index keeps just the base.
int KXCoreStackMaskGroup::createCopyMaskBundleAndBelow(int index, KXCoreStackMaskGroup*& copy)
{
    copy = nullptr;
    KX_REQUIRE(index >= 0 && index < childCount(), kKXErrBadData);
    KXCoreStackMaskGroup* made = nullptr;
    KX_TRY(createCopy(made));
    KXSharedPtrCpp<KXCoreStackMaskGroup> group = KXAdopt(made);
    group->mInvert = false;
    if (group->mMaskOptionsItem)
        (void)KX_LOGGED(group->mMaskOptionsItem->reset());
    // Removing child 0 shifts the rest up, so the same index is removed each time. With four masks
    // and index 2, two removals leave the former masks 2 and 3 as children 0 and 1.
    for (int i = 0; i < index; ++i)
        KX_TRY(group->removeNodeAtIndex(0));
    for (KXCoreStackNode* child : group->children())
        child->setEnabled(true);
    copy = group.detach();
    return kKXNoError;
}

// The fresh base takes this group's default mask type, so the copied mask is combined on the same
// colour as here. Group invert and options start at their defaults, since only the bundle is
// copied. Asking for the base's own index gives a copy of it above another base.
int KXCoreStackMaskGroup::createCopyOneMaskBundle(int index, KXCoreStackMaskGroup*& copy)
{
    copy = nullptr;
    KX_REQUIRE(index >= 0 && index < childCount(), kKXErrBadData);
    KXCoreStackMaskGroup* made = nullptr;
    KX_TRY(createMaskGroup(defaultMaskType(), made));
    KXSharedPtrCpp<KXCoreStackMaskGroup> group = KXAdopt(made);
    auto* bundle = dynamic_cast<KXCoreStackMaskBundle*>(children()[index]);
    KX_REQUIRE(bundle, kKXErrBadData);
    KXCoreStackMaskBundle* bundleCopy = nullptr;
    KX_TRY(bundle->createCopy(bundleCopy));
    KXSharedPtrCpp<KXCoreStackMaskBundle> held = KXAdopt(bundleCopy);
    // A mask that is switched off in the original is still wanted here, as it was asked for by
    // index.
    held->setEnabled(true);
    KX_TRY(group->insertNodeAtIndex(held, 0));
    copy = group.detach();
    return kKXNoError;
}

// Invalidation has to follow the insertion, because invalidateBundle finds the node by its index
// among the children. Masks above the new one were rendered without it, so their cached images go
// as well.
int KXCoreStackMaskGroup::insertNodeAtIndex(KXCoreStackNode* node, int index)
{
    KX_TRY(KXCoreStackNode::insertNodeAtIndex(node, index));
    invalidateBundle(dynamic_cast<KXCoreStackMaskBundle*>(node));
    return kKXNoError;
}

// Requires a colour bundle as the last child and returns kKXErrNotFound before changing anything
// if there is none. Besides the masks it clears the group's invert, options and target index.
int KXCoreStackMaskGroup::reset()
{
    auto* base = dynamic_cast<KXCoreStackMaskBundleColor*>(lastChild());
    KX_REQUIRE(base, kKXErrNotFound);
    KXCoreStackMaskBundle* baseCopy = nullptr;
    // The copy is made before the children are removed, since removal can release the group's hold
    // on the original base. It carries the colour over, while its invert and contents are cleared.
    KX_TRY(base->createCopy(baseCopy));
    KXSharedPtrCpp<KXCoreStackMaskBundle> held = KXAdopt(baseCopy);
    auto* color = static_cast<KXCoreStackMaskBundleColor*>(held.get());
    color->setInvert(false);
    color->clear();
    KX_TRY(removeAllChildren());
    KX_TRY(insertNodeAtIndex(held, 0));
    mMaskVersion = kCurrentMaskVersion;
    if (mMaskOptionsItem)
        (void)KX_LOGGED(mMaskOptionsItem->reset());
    mInvert = false;
    if (KXCoreStackNode* parent = this->parent())
        parent->childChanged(this, nullptr);
    mTargetIndex = 0;
    return kKXNoError;
}

int KXCoreStackMaskGroup::createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info)
{
    // A group without even a base is refused, so no archive is written that would load as an empty
    // stack.
    KX_REQUIRE(childCount() > 0, kKXErrBadData);
    KX_TRY(KXCoreStackNode::createInfo(delegate, info));
    // The base class may leave `info` unset, and the group's own values need a dictionary to go
    // into.
    if (!info)
        info = CFDictionary::make();
    info->set(kKeyMaskVersion, mMaskVersion);
    info->set(kKeyMaskInvert, int(mInvert));
    info->set(kKeyTargetIndex, mTargetIndex);
    if (mMaskOptionsItem) {
        CFMutableDictionaryPtr options;
        KX_TRY(mMaskOptionsItem->createInfo(delegate, options));
        info->set(kKeyMaskOptions, options.get());
    }
    return kKXNoError;
}

int KXCoreStackMaskGroup::loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info)
{
    // A missing version reads as 0 and therefore counts as the older format. In the current format
    // a missing invert reads as false and a missing target index as 0, while missing options leave
    // the item as it is.
    if (info->get(kKeyMaskVersion, 0) == kCurrentMaskVersion) {
        KX_TRY(KXCoreStackNode::loadInfo(delegate, info));
        mMaskVersion = kCurrentMaskVersion;
        mInvert = info->get(kKeyMaskInvert, false);
        mTargetIndex = info->get(kKeyTargetIndex, 0);
        if (const auto options = info->find<CFDictionaryRef>(kKeyMaskOptions); options && mMaskOptionsItem)
            KX_TRY(mMaskOptionsItem->loadInfo(delegate, *options));
        return kKXNoError;
    }
    // The conversion starts from a clean group, and reset() needs a colour base to be there
    // already. The type begins as white, makeLegacyMask may change it through the reference, and
    // the base is coloured last to match.
    KX_TRY(reset());
    KXCoreStackDefaultMaskType type = kKXCoreStackDefaultMaskWhite;
    KX_TRY(makeLegacyMask(delegate, info, type));
    setDefaultMaskType(type);
    return kKXNoError;
}

// Cached images are dropped before the parent hears of the change, so a parent that renders at
// once doesn't get old ones. The parent sees the group as the changed child, with the original
// key. A change from something other than a mask bundle drops no images.
void KXCoreStackMaskGroup::childChanged(KXCoreStackNode* child, CFStringRef key)
{
    if (auto* bundle = dynamic_cast<KXCoreStackMaskBundle*>(child))
        invalidateBundle(bundle);
    if (KXCoreStackNode* parent = this->parent())
        parent->childChanged(this, key);
}

// The first child that fails ends the loop and its status is returned; children before it stay
// rotated. After full success the cached images of the whole stack are out of date and are
// dropped. crop and containerRectChanged follow the same pattern.
int KXCoreStackMaskGroup::rotate(const KXCoreRotateParams& params)
{
    for (KXCoreStackNode* child : children())
        KX_TRY(child->rotate(params));
    invalidate();
    return kKXNoError;
}

int KXCoreStackMaskGroup::crop(const KXCoreCropParams& params)
{
    for (KXCoreStackNode* child : children())
        KX_TRY(child->crop(params));
    invalidate();
    return kKXNoError;
}

int KXCoreStackMaskGroup::makeUnique(const QString& fromID, const QString& toID)
{
    KX_TRY(KXCoreStackNode::makeUnique(fromID, toID));
    for (KXCoreStackNode* child : children())
        KX_TRY(child->makeUnique(fromID, toID));
    return kKXNoError;
}

int KXCoreStackMaskGroup::containerRectChanged(_KXRectF& oldRect, _KXRectF& newRect)
{
    for (KXCoreStackNode* child : children())
        KX_TRY(child->containerRectChanged(oldRect, newRect));
    invalidate();
    return kKXNoError;
}

// The children are visited from the top down, between the two group calls, so a delegate can open
// state in the first and close it in the second.
void KXCoreStackMaskGroup::visit(IKXCoreStackTraversalDelegate* delegate)
{
    delegate->willVisitMaskGroup(this);
    for (KXCoreStackNode* child : children())
        child->visit(delegate);
    delegate->didVisitMaskGroup(this);
}

// Runs from the base at the last index up to child 0, feeding each result into the next mask. Then
// come the group invert, the options filter and the placement, in that order, so the options work
// on the already inverted mask.
int KXCoreStackMaskGroup::createImage(KXCoreStackCreateImageParams& params, KXCoreImage*& out)
{
    out = nullptr;
    // The default mask type is set on a copy, so the caller's own parameters keep theirs.
    KXCoreStackCreateImageParams request(params);
    request.setDefaultMaskType(defaultMaskType());
    int total = 0;
    // Progress counts only masks that use pixels. With two of them the reports are 0 of 2, 1 of 2
    // and, after the loop, 2 of 2 under the name of the last one rendered.
    for (KXCoreStackNode* child : children()) {
        if (auto* bundle = dynamic_cast<KXCoreStackMaskBundle*>(child); bundle && bundle->usesPixels())
            ++total;
    }
    KXSharedPtrCpp<KXCoreImage> composite;
    int done = 0;
    bool metPixelMask = false;
    QString name;
    for (int i = childCount() - 1; i >= 0; --i) {
        auto* bundle = dynamic_cast<KXCoreStackMaskBundle*>(children()[i]);
        if (!bundle)
            continue;
        const bool pixelMask = bundle->usesPixels();
        if (pixelMask) {
            metPixelMask = true;
            name = bundle->displayName();
            // A non-zero answer from the progress callback ends the render; it is returned as the
            // status, and `out` stays null.
            if (const int stop = request.updateDisplayProgress(name, done, total))
                return KX_LOGGED(stop);
        }
        // A cached image already contains the masks beneath it, so it replaces the composite
        // instead of being combined with it. This is why invalidation has to reach upwards.
        if (KXCoreImage* cached = bundle->outputImage(request.renderID())) {
            composite = KXRetain(cached);
        } else {
            KXCoreImage* image = nullptr;
            KX_TRY(bundle->createImage(request, composite, image));
            composite = KXAdopt(image);
        }
        if (pixelMask)
            ++done;
    }
    if (metPixelMask) {
        if (const int stop = request.updateDisplayProgress(name, done, total))
            return KX_LOGGED(stop);
    }
    // An empty result is an error except for a single-layer-mask request, which succeeds with a
    // null `out`; callers making such a request must be ready for null.
    if (!composite && !request.singleLayerMask())
        return KX_LOGGED(kKXErrBadData);
    if (mInvert && composite)
        composite = inverted(composite);
    if (composite) {
        KXCoreFilter* options = mMaskOptionsItem->filter();
        options->setInputImageAtIndex(0, composite);
        options->setScaleFactor(request.completeScaleFactor());
        IKXCoreStackCtrlr* ctrlr = stackCtrlr();
        options->setOrigImageRectAt100(ctrlr->origImageRectAt100());
        composite = options->outputImage();
        // The filter belongs to the options item and outlives this render, so its inputs are
        // cleared to stop it from holding on to the images.
        options->clearInputImages();
    }
    // Here `out` receives the unplaced image together with the error status, unlike the earlier
    // failures, which leave it null.
    if (const int status = KXCoreStackMaskPlaceLikeTheLayer(stackCtrlr(), request, composite); status != kKXNoError) {
        out = composite.detach();
        return KX_LOGGED(status);
    }
    out = composite.detach();
    return kKXNoError;
}

// Renders a temporary group that holds the one mask over a fresh base, so this group's invert and
// options don't affect the result, nor do its other masks.
int KXCoreStackMaskGroup::createSingleMaskImage(KXCoreStackCreateImageParams& params, int index, KXCoreImage*& out)
{
    out = nullptr;
    KX_REQUIRE(maskAtIndex(index), kKXErrBadData);
    KXCoreStackMaskGroup* made = nullptr;
    KX_TRY(createCopyOneMaskBundle(index, made));
    KXSharedPtrCpp<KXCoreStackMaskGroup> group = KXAdopt(made);
    // createImage uses stackCtrlr(), and the temporary group has no place in a stack, so it
    // borrows this group as parent for the render. The link is cut before the status is checked,
    // so that it's gone on failure too.
    group->setParent(this);
    KXCoreStackCreateImageParams request(params);
    const int status = group->createImage(request, out);
    group->setParent(nullptr);
    KX_TRY(status);
    return kKXNoError;
}

// The render has a fixed ID of its own, so its cached images are kept apart from those of other
// renders, and invalidateKey can remove just these afterwards. The stack controller must exist, as
// its model ID is read.
int KXCoreStackMaskGroup::cacheImages(__KXProgress* progress, float scale, KXCoreStackCachePixels cachePixels,
                                      const KXCoreStackDisplayProgressCB& callback)
{
    const QString renderID = QStringLiteral("KXCoreStackMaskGroup::cacheImages");
    KXCoreStackCreateImageParams request(renderID);
    request.setPreview(true);
    request.setCachePixels(cachePixels);
    request.setProgress(progress);
    request.setDisplayProgressCB(callback);
    request.setScaleFactor(scale);
    request.setPhotoID(stackCtrlr()->modelID());
    request.setDefaultMaskType(defaultMaskType());
    KXCoreImage* image = nullptr;
    KX_TRY(createImage(request, image));
    KXSharedPtrCpp<KXCoreImage> discarded = KXAdopt(image);
    invalidateKey(renderID);
    return kKXNoError;
}

// The parent is told even if the value stays the same. No mask images are dropped, because the
// inversion is applied after the cached ones.
void KXCoreStackMaskGroup::setInvert(bool invert)
{
    mInvert = invert;
    if (KXCoreStackNode* parent = this->parent())
        parent->childChanged(this, nullptr);
}

void KXCoreStackMaskGroup::toggleInvert()
{
    if (KXCoreStackMaskBundle* top = topMask())
        top->toggleInvert();
}

// Caps the index only at the upper end: with three masks an index of 5 becomes 2. An empty group
// gives -1, for which targetMaskBundle() returns null.
void KXCoreStackMaskGroup::ensureValidTargetIndex()
{
    if (mTargetIndex >= childCount())
        mTargetIndex = childCount() - 1;
}

KXCoreFilterMaskOptions* KXCoreStackMaskGroup::maskOptionsFilter() const
{
    return mMaskOptionsItem ? dynamic_cast<KXCoreFilterMaskOptions*>(mMaskOptionsItem->filter()) : nullptr;
}

// This and the other option getters read from the options item and answer 0 without one; the
// setters then do nothing.
int KXCoreStackMaskGroup::maskFade() const
{
    return mMaskOptionsItem ? mMaskOptionsItem->paramInt(kKXMaskOptionsFade) : 0;
}

void KXCoreStackMaskGroup::setMaskFade(int fade)
{
    if (mMaskOptionsItem)
        mMaskOptionsItem->setParamInt(kKXMaskOptionsFade, fade);
}

int KXCoreStackMaskGroup::maskFeather() const
{
    return mMaskOptionsItem ? mMaskOptionsItem->paramInt(kKXMaskOptionsFeather) : 0;
}

void KXCoreStackMaskGroup::setMaskFeather(int feather)
{
    if (mMaskOptionsItem)
        mMaskOptionsItem->setParamInt(kKXMaskOptionsFeather, feather);
}

int KXCoreStackMaskGroup::maskShiftEdgeSky() const
{
    return mMaskOptionsItem ? mMaskOptionsItem->paramInt(kKXMaskOptionsShiftEdgeSky) : 0;
}

void KXCoreStackMaskGroup::setMaskShiftEdgeSky(int shift)
{
    if (mMaskOptionsItem)
        mMaskOptionsItem->setParamInt(kKXMaskOptionsShiftEdgeSky, shift);
}

void KXCoreStackMaskGroup::resetMaskShiftEdgeSky()
{
    if (mMaskOptionsItem)
        (void)KX_LOGGED(mMaskOptionsItem->resetKey(kKXMaskOptionsShiftEdgeSky));
}

// The literal is the same text as the archive key but is compared separately, so the two must be
// changed together if lookups are to follow the key.
KXCoreStackItem* KXCoreStackMaskGroup::stackItemWithClassID(const QString& classID) const
{
    return classID == QLatin1String("mask_options") ? mMaskOptionsItem.get() : nullptr;
}

// Read from the base's present colour, not stored, so it can't drift from it. A group whose last
// child is missing or isn't a colour bundle counts as black.
KXCoreStackDefaultMaskType KXCoreStackMaskGroup::defaultMaskType() const
{
    const auto* base = dynamic_cast<const KXCoreStackMaskBundleColor*>(lastChild());
    return base && base->isColorWhite() ? kKXCoreStackDefaultMaskWhite : kKXCoreStackDefaultMaskBlack;
}

void KXCoreStackMaskGroup::setDefaultMaskType(KXCoreStackDefaultMaskType type)
{
    auto* base = dynamic_cast<KXCoreStackMaskBundleColor*>(lastChild());
    if (!base)
        return;
    // Any type other than white or black leaves the base's colour as it is.
    if (type == kKXCoreStackDefaultMaskWhite)
        base->setColorWhite();
    else if (type == kKXCoreStackDefaultMaskBlack)
        base->setColorBlack();
}

// Checks the range and the type, so callers such as targetMaskBundle() can pass a stale or
// negative index and get null.
KXCoreStackMaskBundle* KXCoreStackMaskGroup::maskAtIndex(int index) const
{
    if (index < 0 || index >= childCount())
        return nullptr;
    return dynamic_cast<KXCoreStackMaskBundle*>(children()[index]);
}

KXCoreStackMaskBundle* KXCoreStackMaskGroup::topMask() const
{
    return maskAtIndex(0);
}

KXCoreStackMaskBundle* KXCoreStackMaskGroup::lastBundle() const
{
    return dynamic_cast<KXCoreStackMaskBundle*>(lastChild());
}

KXCoreStackMaskBundle* KXCoreStackMaskGroup::targetMaskBundle() const
{
    return maskAtIndex(mTargetIndex);
}

KXCorePixelPair* KXCoreStackMaskGroup::basePixels() const
{
    const KXCoreStackMaskBundle* base = lastBundle();
    return base ? base->pixels() : nullptr;
}

void KXCoreStackMaskGroup::setBasePixels(KXCorePixelPair* pixels)
{
    if (KXCoreStackMaskBundle* base = lastBundle())
        base->setPixels(pixels);
}

int KXCoreStackMaskGroup::updateAIQuickMaskMattingVersion()
{
    auto* base = dynamic_cast<KXCoreStackMaskBundleColor*>(lastChild());
    return base ? base->updateAIQuickMaskMattingVersion() : kKXNoError;
}

namespace {

// Looks at direct children only and compares class IDs exactly, including case; one match with any
// of the IDs is enough.
bool anyChildWithClassID(const KXCoreStackNode& node, std::initializer_list<const char*> classIDs)
{
    for (const KXCoreStackNode* child : node.children()) {
        for (const char* classID : classIDs) {
            if (child->classID() == QLatin1String(classID))
                return true;
        }
    }
    return false;
}

} // namespace

bool KXCoreStackMaskGroup::hasBrushMasks() const
{
    return anyChildWithClassID(*this, {"mask_bundle_id_brush"});
}

bool KXCoreStackMaskGroup::hasBugMasks() const
{
    return anyChildWithClassID(*this, {"mask_bundle_id_bug"});
}

bool KXCoreStackMaskGroup::hasDepthEstimationMask() const
{
    return anyChildWithClassID(*this, {"mask_bundle_id_depth_estimation"});
}

bool KXCoreStackMaskGroup::hasLuminosityMask() const
{
    return anyChildWithClassID(*this, {"mask_bundle_id_luminosity"});
}

bool KXCoreStackMaskGroup::hasGradientMasks() const
{
    return anyChildWithClassID(*this, {"mask_bundle_id_bug", "mask_bundle_id_luminosity"});
}

// The sky mask counts as a raster mask here, and its class ID is plain "Sky", without the prefix
// that the other IDs in these queries have.
bool KXCoreStackMaskGroup::hasRasterMasks() const
{
    return anyChildWithClassID(*this, {"mask_bundle_id_raster", "Sky"});
}

// More than one child is enough. A lone base qualifies if it uses or has pixels or is black, so a
// plain white base gives false, and so does an empty group.
bool KXCoreStackMaskGroup::allowsTransparency() const
{
    if (childCount() > 1)
        return true;
    const auto* base = childCount() == 1 ? dynamic_cast<const KXCoreStackMaskBundleColor*>(lastChild()) : nullptr;
    return base && (base->usesPixels() || base->hasPixels() || base->isColorBlack());
}

// One unsuitable mask decides for the group; an empty group gives true.
bool KXCoreStackMaskGroup::mobileSafe() const
{
    for (KXCoreStackNode* child : children()) {
        if (auto* bundle = dynamic_cast<KXCoreStackMaskBundle*>(child); bundle && !bundle->mobileSafe())
            return false;
    }
    return true;
}

bool KXCoreStackMaskGroup::usesPixels() const
{
    for (KXCoreStackNode* child : children()) {
        if (auto* bundle = dynamic_cast<KXCoreStackMaskBundle*>(child); bundle && bundle->usesPixels())
            return true;
    }
    return false;
}

bool KXCoreStackMaskGroup::needsToBuildPixels() const
{
    for (KXCoreStackNode* child : children()) {
        if (auto* bundle = dynamic_cast<KXCoreStackMaskBundle*>(child); bundle && bundle->needsToBuildPixels())
            return true;
    }
    return false;
}

// Asks the base alone, as usesSegmentAnything() does, whereas usesPixels() asks the whole stack.
bool KXCoreStackMaskGroup::usesAIQuickMask() const
{
    const KXCoreStackMaskBundle* base = lastBundle();
    return base && base->usesAIQuickMask();
}

bool KXCoreStackMaskGroup::usesSegmentAnything() const
{
    const KXCoreStackMaskBundle* base = lastBundle();
    return base && base->usesSegmentAnything();
}

// Visits only masks that use pixels. The result of each is discarded, so one that fails doesn't
// keep the rest from being rebuilt, and the return value says nothing about them.
// rebuildSegmentAnything works the same way.
int KXCoreStackMaskGroup::rebuildAIQuickMask()
{
    for (KXCoreStackNode* child : children()) {
        if (auto* bundle = dynamic_cast<KXCoreStackMaskBundle*>(child); bundle && bundle->usesPixels())
            (void)bundle->rebuildAIQuickMask();
    }
    return kKXNoError;
}

int KXCoreStackMaskGroup::rebuildSegmentAnything()
{
    for (KXCoreStackNode* child : children()) {
        if (auto* bundle = dynamic_cast<KXCoreStackMaskBundle*>(child); bundle && bundle->usesPixels())
            (void)bundle->rebuildSegmentAnything();
    }
    return kKXNoError;
}

void KXCoreStackMaskGroup::unloadCachedPixels()
{
    for (KXCoreStackNode* child : children()) {
        if (auto* bundle = dynamic_cast<KXCoreStackMaskBundle*>(child); bundle && bundle->usesPixels())
            bundle->unloadCachedPixels();
    }
}

void KXCoreStackMaskGroup::setUseTextures(bool use)
{
    for (KXCoreStackNode* child : children()) {
        if (auto* bundle = dynamic_cast<KXCoreStackMaskBundle*>(child); bundle && bundle->usesPixels())
            bundle->setUseTextures(use);
    }
}

// A mask that fails is logged and passed over, so the group may end up with the items of the
// remaining masks only.
int KXCoreStackMaskGroup::addCachedItems(KXCoreStackCachedItemGroup& group) const
{
    for (KXCoreStackNode* child : children()) {
        if (auto* bundle = dynamic_cast<KXCoreStackMaskBundle*>(child))
            (void)KX_LOGGED(bundle->addCachedItems(group));
    }
    return kKXNoError;
}

// Order matters: the same two masks in swapped positions compare as different unless they are
// equal to each other. A child that isn't a mask bundle makes the result false.
bool KXCoreStackMaskGroup::operator==(const KXCoreStackMaskGroup& other) const
{
    if (childCount() != other.childCount())
        return false;
    for (int i = 0; i < childCount(); ++i) {
        const KXCoreStackMaskBundle* a = maskAtIndex(i);
        const KXCoreStackMaskBundle* b = other.maskAtIndex(i);
        if (!a || !b || !(*a == *b))
            return false;
    }
    return true;
}

// A lower index is higher in the stack. With four masks, a change to mask 2 drops the images of 2,
// 1 and 0, while the base at 3 keeps its own. A bundle that isn't in this group changes nothing.
void KXCoreStackMaskGroup::invalidateBundle(KXCoreStackMaskBundle* bundle)
{
    const int index = indexOfNode(bundle);
    if (index < 0)
        return;
    // Every mask above holds this one's contribution in its composite.
    for (int i = index; i >= 0; --i) {
        if (KXCoreStackMaskBundle* mask = maskAtIndex(i))
            mask->invalidateEntireImage();
    }
}

// Starting at the base covers the whole stack, since the others all lie above it.
void KXCoreStackMaskGroup::invalidate()
{
    invalidateBundle(lastBundle());
}

// Position plays no part here: the images under this one render ID go from each mask, and those of
// other renders remain.
void KXCoreStackMaskGroup::invalidateKey(const QString& renderID)
{
    for (KXCoreStackNode* child : children()) {
        if (auto* bundle = dynamic_cast<KXCoreStackMaskBundle*>(child))
            bundle->invalidateKey(renderID);
    }
}
