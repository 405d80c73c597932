/*
 * Holds a row of bundles and draws them as a chain, from the last child to the first, each bundle
 * taking the image of the one before as its input. When flattened pixels of the group are at hand
 * as mips, createImage takes its image from those instead and leaves the bundles alone. The mips
 * come from the cached item, which is read when first needed, or from a pixel pair that is set
 * directly. Inserting or removing a child drops loaded mips, since they show the old row, and
 * invalidates the last bundle, where the chain starts.
 */
#include "Common/KXCoreEdit/Stack/KXCoreStackGroup.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackChangeMsg.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackCachedItem.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackFallbackNodes.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackMips.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Engine/KXCorePixelPair.h"
#include "Common/KXCoreImage/Filters/Base/IKXCoreStackCtrlr.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterBlit.h"
#include "Common/KXCoreImage/GPU/KXCoreRotateParams.h"
#include "Platform/Core/KXErrors.h"

namespace {

// Runs at load time and only files the function; a group is made when the function is called.
const KXCoreStackFallbackNode sFallback(kKXCoreStackNodeTypeGroup,
                                        []() -> KXCoreStackNode* { return new KXCoreStackGroup; });

// Null for a null node and for a node of another class, so callers test the result only once.
KXCoreStackBundle* asBundle(KXCoreStackNode* node)
{
    return dynamic_cast<KXCoreStackBundle*>(node);
}

} // namespace

KXCoreStackGroup::KXCoreStackGroup()
    : KXCoreStackNode(kKXCoreStackNodeTypeGroup, kKXCoreStackKeyBundles, kKXCoreStackNodeTypeBundle)
{
}

KXCoreStackGroup::~KXCoreStackGroup() = default;

int KXCoreStackGroup::insertNodeAtIndex(KXCoreStackNode* node, int index)
{
    if (const int status = KXCoreStackNode::insertNodeAtIndex(node, index); status != kKXNoError)
        return KX_LOGGED(status);
    // Invalidated after the insertion, when the bundle already has its place in the group.
    if (KXCoreStackBundle* bundle = asBundle(node))
        bundle->invalidateEntireImage();
    // Loaded mips stand in for the whole row of children, so they no longer match once the row
    // changes.
    resetCachePixels();
    return kKXNoError;
}

int KXCoreStackGroup::removeNodeAtIndex(int index)
{
    // The bundle is invalidated while it is still a child: afterwards the group's reference is
    // gone and the pointer may dangle. An index out of range is left for the base class to judge.
    if (index >= 0 && index < childCount())
        if (KXCoreStackBundle* bundle = asBundle(children()[size_t(index)]))
            bundle->invalidateEntireImage();
    if (const int status = KXCoreStackNode::removeNodeAtIndex(index); status != kKXNoError)
        return KX_LOGGED(status);
    resetCachePixels();
    return kKXNoError;
}

int KXCoreStackGroup::removeNode(KXCoreStackNode* node)
{
    if (KXCoreStackBundle* bundle = asBundle(node))
        bundle->invalidateEntireImage();
    if (const int status = KXCoreStackNode::removeNode(node); status != kKXNoError)
        return KX_LOGGED(status);
    resetCachePixels();
    return kKXNoError;
}

void KXCoreStackGroup::childChanged(KXCoreStackNode* child, CFStringRef key)
{
    // Passed up with the original child and key, so the receiver learns which node changed and not
    // just which group. Without a parent the message ends here.
    if (parent())
        parent()->childChanged(child, key);
}

int KXCoreStackGroup::rotate(const KXCoreRotateParams& params)
{
    IKXCoreStackCtrlr* ctrlr = stackCtrlr();
    // The group's pixels can exist twice, stored in the cache and loaded as mips, and each copy is
    // turned by itself. The stored one needs the controller for its photo ID and is turned only
    // when the parameters ask for it.
    if (cachedItem() && params.rotateCachedItems && ctrlr) {
        const KXCoreStackCachedItemReadParams read {.photoID = ctrlr->modelID(), .threadCount = cacheThreadCount()};
        // With no origin given, the rotated image keeps the position that the rotation gave it.
        if (const int status = cachedItem()->rotate(read, params, nullptr); status != kKXNoError)
            return KX_LOGGED(status);
    }
    if (mStackMips) {
        const int status = mStackMips->rotate(params, ctrlr && ctrlr->preferGPU(), ctrlr ? ctrlr->maxCPUs() : 0, false);
        if (status != kKXNoError)
            return KX_LOGGED(status);
    }
    return kKXNoError;
}

int KXCoreStackGroup::containerRectChanged(_KXRectF& oldRect, _KXRectF& newRect)
{
    KXCoreStackNode::containerRectChanged(oldRect, newRect);
    // Both rectangles go by reference, so what one child writes into them reaches the next child
    // and the caller.
    for (KXCoreStackNode* child : children())
        if (const int status = child->containerRectChanged(oldRect, newRect); status != kKXNoError)
            return KX_LOGGED(status);
    return kKXNoError;
}

void KXCoreStackGroup::visit(IKXCoreStackTraversalDelegate* delegate)
{
    // The two group calls bracket the children, which are visited from index 0 up, the reverse of
    // the order in which they are drawn.
    delegate->willVisitGroup(this);
    for (KXCoreStackNode* child : children())
        child->visit(delegate);
    delegate->didVisitGroup(this);
}

int KXCoreStackGroup::copyPixels(KXCoreStackNode* source, const KXCoreStackCopyParams&)
{
    const auto* group = dynamic_cast<KXCoreStackGroup*>(source);
    // A source without loaded mips is no error, and this group then keeps the mips it has.
    if (!group || !group->mStackMips)
        return kKXNoError;
    KXSharedPtrCpp<KXCoreStackMips> copy;
    if (const int status = group->mStackMips->createCopy(copy.outRef()); status != kKXNoError)
        return KX_LOGGED(status);
    setStackMips(copy);
    return kKXNoError;
}

int KXCoreStackGroup::createImage(KXCoreStackCreateImageParams& params, KXCoreImage* input, KXCoreImage*& out)
{
    out = nullptr;
    // An empty group still returns an image of its own, made by a blit of the input.
    if (childCount() == 0) {
        auto blit = KXMakeShared<KXCoreFilterBlit>();
        if (input)
            blit->setInputImage(input);
        out = blit->outputImage().detach();
        return kKXNoError;
    }
    int status = kKXNoError;
    // A disabled group isn't skipped altogether: bundles that can't be disabled are still drawn.
    if (!enabled()) {
        status = createGroupImageMustDraw(params, input, out);
    } else {
        IKXCoreStackCtrlr* ctrlr = stackCtrlr();
        // The result isn't needed, because mStackMips tells whether the load worked. After a miss
        // the bundles are drawn, and the next call tries the load again.
        if (cachedItem() && !mStackMips && ctrlr)
            loadCachedItem(ctrlr->modelID());
        if (mStackMips) {
            // Zero means "not worked out yet", the state that setStackMips leaves. Without a
            // controller it stays zero and a scale of 1 is used.
            if (mMipsScale == 0 && ctrlr)
                mMipsScale = KXRectFCalcScaleFactor(ctrlr->origImageRectAt100(), mStackMips->boundsF());
            const float scale = mMipsScale > 0 ? mMipsScale : 1.0f;
            KXCoreImage* image = nullptr;
            bool changed = false;
            // Converts a scale of the original into one of the mips: with mMipsScale 0.5 and a
            // complete scale of 0.25, the mips are asked for 0.25 / 0.5 = 0.5. `input` plays no
            // part on this path.
            status = mStackMips->imageForMag(params.renderID(), params.completeScaleFactor() / scale, image, changed);
            if (status == kKXNoError && image) {
                // The mips keep their own hold on the image, so the caller's reference is added
                // here.
                image->AddRef();
                out = image;
            }
        } else {
            status = createGroupImage(params, input, out);
        }
    }
    if (status != kKXNoError)
        return KX_LOGGED(status);
    // When no bundle gave an image, the group is transparent and passes its input on, with a
    // reference for the caller. If the input is null as well, the call succeeds with a null image.
    if (!out && input) {
        input->AddRef();
        out = input;
    }
    return kKXNoError;
}

// Draws the bundles as a chain. With children A, B and C, C works on `input`, B on C's image and A
// on B's, so A's image is the result. Children that aren't bundles are left out, and the result is
// null when no bundle gave an image.
int KXCoreStackGroup::createGroupImage(KXCoreStackCreateImageParams& params, KXCoreImage* input, KXCoreImage*& out)
{
    out = nullptr;
    KXSharedPtrCpp<KXCoreImage> current;
    for (int i = childCount() - 1; i >= 0; --i) {
        KXCoreStackBundle* bundle = bundleAtIndex(i);
        if (!bundle)
            continue;
        // An output already cached for this render replaces the running image, and the bundle
        // isn't built again.
        if (KXCoreImage* cached = bundle->outputImage(params.renderID())) {
            current = KXRetain(cached);
        } else {
            KXSharedPtrCpp<KXCoreImage> output;
            // If the bundles so far gave nothing, this one starts from the group's input.
            const int status = bundle->createImage(params, current ? current.get() : input, output.outRef());
            if (status != kKXNoError)
                return KX_LOGGED(status);
            current = std::move(output);
        }
        // Ends the chain early at the bundle that the parameters name, but only once there is an
        // image to return.
        if (current && params.shouldEndImageCreationHere(bundle))
            break;
    }
    out = current.detach();
    return kKXNoError;
}

// The chain for a disabled group: the same order and the same reuse of cached outputs, but only
// bundles whose canDisable() is false take part, and there is no early end.
int KXCoreStackGroup::createGroupImageMustDraw(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                                               KXCoreImage*& out)
{
    out = nullptr;
    KXSharedPtrCpp<KXCoreImage> current;
    for (int i = childCount() - 1; i >= 0; --i) {
        KXCoreStackBundle* bundle = bundleAtIndex(i);
        if (!bundle || bundle->canDisable())
            continue;
        if (KXCoreImage* cached = bundle->outputImage(params.renderID())) {
            current = KXRetain(cached);
            continue;
        }
        KXSharedPtrCpp<KXCoreImage> output;
        if (const int status = bundle->createImage(params, current ? current.get() : input, output.outRef());
            status != kKXNoError)
            return KX_LOGGED(status);
        current = std::move(output);
    }
    out = current.detach();
    return kKXNoError;
}

int KXCoreStackGroup::setEnabledExt(bool enabled, KXCoreStackChangeMsg* msg)
{
    setEnabled(enabled);
    // An empty group has nothing to redraw or to report, so only its flag changes.
    if (childCount() == 0)
        return kKXNoError;
    // The last bundle is drawn first, and the images of the others build on its output, so the
    // redraw has to start there.
    if (KXCoreStackBundle* last = lastBundle())
        last->invalidateEntireImage();
    if (!msg)
        return kKXNoError;
    for (int i = 0; i < childCount(); ++i)
        if (const int status = msg->addChange(kKXCoreStackChangeModify, classID(), bundleAtIndex(i));
            status != kKXNoError)
            return KX_LOGGED(status);
    return kKXNoError;
}

bool KXCoreStackGroup::canDraw() const
{
    // mustDraw() lets a disabled group through, in line with createImage, which still draws part
    // of such a group.
    return childCount() > 0 && (enabled() || mustDraw());
}

bool KXCoreStackGroup::operator==(const KXCoreStackGroup& other) const
{
    if (childCount() != other.childCount())
        return false;
    for (int i = 0; i < childCount(); ++i) {
        const KXCoreStackBundle* a = bundleAtIndex(i);
        const KXCoreStackBundle* b = other.bundleAtIndex(i);
        // Children that aren't bundles show up as null. Two of them at the same index count as
        // equal without being compared; one against a bundle makes the groups differ.
        if (!a || !b) {
            if (a != b)
                return false;
            continue;
        }
        if (*a != *b)
            return false;
    }
    return true;
}

bool KXCoreStackGroup::isEqual(KXCoreStackGroup* other, bool withMasks) const
{
    if (!other || childCount() != other->childCount())
        return false;
    for (int i = 0; i < childCount(); ++i) {
        KXCoreStackBundle* a = bundleAtIndex(i);
        KXCoreStackBundle* b = other->bundleAtIndex(i);
        // Stricter than operator==: a child that isn't a bundle makes the groups unequal, even if
        // the other group has one at the same index.
        if (!a || !b || !a->isEqual(b, withMasks))
            return false;
    }
    return true;
}

KXCoreStackBundle* KXCoreStackGroup::bundleAtIndex(int index) const
{
    // An index out of range gives null, the same answer as for a child of another class.
    if (index < 0 || index >= childCount())
        return nullptr;
    return asBundle(children()[size_t(index)]);
}

KXCoreStackBundle* KXCoreStackGroup::lastBundle() const
{
    return asBundle(lastChild());
}

KXCoreImage* KXCoreStackGroup::outputImage(const QString& renderID) const
{
    // The first child is drawn last, so its output includes the work of the bundles after it.
    const KXCoreStackNode* first = childCount() > 0 ? children().front() : nullptr;
    return first ? first->outputImage(renderID) : nullptr;
}

bool KXCoreStackGroup::hasMasks() const
{
    for (int i = 0; i < childCount(); ++i)
        if (const KXCoreStackBundle* bundle = bundleAtIndex(i); bundle && bundle->mask())
            return true;
    return false;
}

bool KXCoreStackGroup::hasGradientMasks() const
{
    for (int i = 0; i < childCount(); ++i)
        if (const KXCoreStackBundle* bundle = bundleAtIndex(i);
            bundle && bundle->mask() && bundle->mask()->hasGradientMasks())
            return true;
    return false;
}

KXCoreStackPath KXCoreStackGroup::path() const
{
    KXCoreStackPath path;
    path.setGroupID(classID());
    return path;
}

int KXCoreStackGroup::addCachedItems(KXCoreStackCachedItemGroup& items) const
{
    for (int i = 0; i < childCount(); ++i)
        if (const KXCoreStackBundle* bundle = bundleAtIndex(i))
            if (const int status = bundle->addCachedItems(items); status != kKXNoError)
                return KX_LOGGED(status);
    if (cachedItem())
        items.add(cachedItem());
    return kKXNoError;
}

int KXCoreStackGroup::newMips(KXCorePixelPair* pair, KXSharedPtrCpp<KXCoreStackMips>& mips) const
{
    IKXCoreStackCtrlr* ctrlr = stackCtrlr();
    // `mips` is set before the load can fail, so callers may use it only when the status is good.
    // Without a controller no base textures are asked for.
    mips = KXMakeShared<KXCoreStackMips>(classID(), ctrlr && ctrlr->useBasePixelTextures());
    KX_TRY(mips->load(pair));
    return kKXNoError;
}

int KXCoreStackGroup::cache(bool& loaded)
{
    IKXCoreStackCtrlr* ctrlr = stackCtrlr();
    KX_REQUIRE(ctrlr, kKXErrNoObject);
    // Pixels that can't be loaded are told through `loaded` alone; the call itself fails only
    // without a controller.
    loaded = loadCachedItem(ctrlr->modelID());
    return kKXNoError;
}

KXCorePixelPair* KXCoreStackGroup::cachePixelPair() const
{
    return mStackMips ? mStackMips->pixelPair() : nullptr;
}

void KXCoreStackGroup::setCachePixelPair(KXCorePixelPair* pair)
{
    // The old item and mips go first, so a pair that can't be loaded leaves the group without
    // either. Nothing is stored here: the new mips live only in memory, unlike those of
    // updateCachePixels.
    setCachedItem(nullptr);
    setStackMips(nullptr);
    if (!pair)
        return;
    KXSharedPtrCpp<KXCoreStackMips> mips;
    if (const int status = newMips(pair, mips); status != kKXNoError) {
        KX_LOGGED(status);
        return;
    }
    setStackMips(mips);
}

int KXCoreStackGroup::updateCachePixels(KXCorePixelPair* pair)
{
    setCachedItem(nullptr);
    setStackMips(nullptr);
    if (!pair)
        return kKXNoError;
    IKXCoreStackCtrlr* ctrlr = stackCtrlr();
    KX_REQUIRE(ctrlr, kKXErrNoObject);
    KXSharedPtrCpp<KXCoreStackMips> mips;
    KX_TRY(newMips(pair, mips));
    // saveCachedItem takes CPU pixels, which a pair that lives on the GPU may not have yet.
    KX_TRY(pair->downloadPixels());
    KX_TRY(saveCachedItem(ctrlr->modelID(), pair->cpuPixels(), 1.0f));
    // Set only after the save succeeded; a failure before this leaves mStackMips null.
    setStackMips(mips);
    if (KXCoreStackBundle* last = lastBundle())
        last->invalidateEntireImage();
    return kKXNoError;
}

void KXCoreStackGroup::resetCachePixels()
{
    if (!mStackMips)
        return;
    setCachedItem(nullptr);
    setStackMips(nullptr);
    // Without the mips the bundles have to be drawn again, beginning with the last.
    if (KXCoreStackBundle* last = lastBundle())
        last->invalidateEntireImage();
}

// Turns the stored pixels into mips and tells whether that worked. Failures end here: a miss is
// silent, other errors are logged, and both give false, after which createImage draws the bundles.
// Mips that were loaded before are replaced only on success.
bool KXCoreStackGroup::loadCachedItem(const QString& photoID)
{
    if (!cachedItem() || photoID.isEmpty())
        return false;
    IKXCoreStackCtrlr* ctrlr = stackCtrlr();
    const KXCoreStackCachedItemReadParams read {.photoID = photoID,
                                                .threadCount = cacheThreadCount(),
                                                .textures = ctrlr && ctrlr->useBasePixelTextures(),
                                                .mipmap = true};
    KXSharedPtrCpp<KXCorePixelPair> pair;
    const int status = cachedItem()->getCachedPixelPairCopy(read, pair.outRef());
    if (status == kKXErrNotFound)
        return false;
    if (status != kKXNoError) {
        KX_LOGGED(status);
        return false;
    }
    KXSharedPtrCpp<KXCoreStackMips> mips;
    if (const int loaded = newMips(pair, mips); loaded != kKXNoError) {
        KX_LOGGED(loaded);
        return false;
    }
    setStackMips(mips);
    return true;
}

void KXCoreStackGroup::setStackMips(KXCoreStackMips* mips)
{
    mStackMips = KXRetain(mips);
    // New pixels may lie at another scale of the original.
    mMipsScale = 0;
}
