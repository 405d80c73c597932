/*
 * Treats a group of masks as one: edits, visits and invalidations are passed to the children, and
 * rendering folds their images into a single one. Both render paths walk from the last child to
 * the first and take each child's image from its cache for the render where there is one. They
 * differ in what a child builds on: the running result in the chain, nothing in the single-layer
 * union.
 */
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskSubGroup.h"

#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundle.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackFallbackNodes.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Platform/Core/KXErrors.h"

namespace {

// Constructed during static initialisation, which is how the node type gets its factory without an
// explicit call.
const KXCoreStackFallbackNode sFallback(kKXCoreStackNodeTypeMaskSubGroup,
                                        [] { return static_cast<KXCoreStackNode*>(new KXCoreStackMaskSubGroup); });

/// The child's image cached for the render, or else the one it builds over `input`.
int childImage(KXCoreStackMaskBundle& mask, KXCoreStackCreateImageParams& params, KXCoreImage* input,
               KXSharedPtrCpp<KXCoreImage>& out)
{
    // A cached image is used without looking at `input`. It is borrowed from the mask and so
    // retained here, while a newly created one already carries the reference that `KXAdopt` takes
    // over.
    if (KXCoreImage* cached = mask.outputImage(params.renderID())) {
        out = KXRetain(cached);
        return kKXNoError;
    }
    KXCoreImage* image = nullptr;
    KX_TRY(mask.createImage(params, input, image));
    out = KXAdopt(image);
    return kKXNoError;
}

} // namespace

KXCoreStackMaskSubGroup::KXCoreStackMaskSubGroup()
    : KXCoreStackNode(kKXCoreStackNodeTypeMaskSubGroup, kKXCoreStackKeyBundles, kKXCoreStackNodeTypeMaskBundle)
{
}

// The first failing child ends the loop; the children before it stay rotated.
int KXCoreStackMaskSubGroup::rotate(const KXCoreRotateParams& params)
{
    for (KXCoreStackNode* child : children())
        KX_TRY(child->rotate(params));
    return kKXNoError;
}

int KXCoreStackMaskSubGroup::containerRectChanged(_KXRectF& oldRect, _KXRectF& newRect)
{
    // Every child gets the same two rectangles by reference, so a change that one child makes to
    // them is seen by the next.
    for (KXCoreStackNode* child : children())
        KX_TRY(child->containerRectChanged(oldRect, newRect));
    return kKXNoError;
}

void KXCoreStackMaskSubGroup::visit(IKXCoreStackTraversalDelegate* delegate)
{
    delegate->willVisitMaskSubGroup(this);
    for (KXCoreStackNode* child : children())
        child->visit(delegate);
    delegate->didVisitMaskSubGroup(this);
}

int KXCoreStackMaskSubGroup::createCopy(KXCoreStackMaskSubGroup*& copy)
{
    copy = nullptr;
    // Held by a smart pointer until the end, so a failure halfway releases the partial group
    // together with the masks already copied.
    auto group = KXMakeShared<KXCoreStackMaskSubGroup>();
    for (KXCoreStackNode* child : children()) {
        auto* mask = static_cast<KXCoreStackMaskBundle*>(child);
        KXCoreStackMaskBundle* maskCopy = nullptr;
        KX_TRY(mask->createCopy(maskCopy));
        // Drops the reference from `createCopy` at the end of the turn.
        const KXSharedPtrCpp<KXCoreStackMaskBundle> held = KXAdopt(maskCopy);
        KX_TRY(group->insertNodeAtIndex(held, -1));
    }
    copy = group.detach();
    return kKXNoError;
}

int KXCoreStackMaskSubGroup::createImage(KXCoreStackCreateImageParams& params, KXCoreImage* input, KXCoreImage*& out)
{
    out = nullptr;
    // Retaining `input` lets `detach` hand the caller a reference of its own even when there is no
    // mask to run.
    KXSharedPtrCpp<KXCoreImage> running = KXRetain(input);
    // With three masks the order is 2, 1, 0: mask 2 works on `input`, mask 1 on its result, and
    // mask 0 gives the final image.
    for (int i = childCount() - 1; i >= 0; --i) {
        auto* mask = dynamic_cast<KXCoreStackMaskBundle*>(children()[i]);
        if (!mask)
            continue;
        KXSharedPtrCpp<KXCoreImage> image;
        KX_TRY(childImage(*mask, params, running, image));
        running = std::move(image);
    }
    out = running.detach();
    return kKXNoError;
}

int KXCoreStackMaskSubGroup::createImageSingleLayer(KXCoreStackCreateImageParams& params, KXCoreImage*& out)
{
    if (childCount() == 0)
        return kKXNoError;
    // Null on the first turn, so the first mask is combined with no image below it.
    KXSharedPtrCpp<KXCoreImage> united;
    for (int i = childCount() - 1; i >= 0; --i) {
        auto* mask = dynamic_cast<KXCoreStackMaskBundle*>(children()[i]);
        if (!mask)
            continue;
        KXSharedPtrCpp<KXCoreImage> image;
        KX_TRY(childImage(*mask, params, nullptr, image));
        KXCoreImage* combined = nullptr;
        KX_TRY(KXCoreStackMaskCombineImages(united, image, kKXCoreStackMaskCompositeOpAdd, 1, params.defaultMaskType(),
                                            combined));
        united = KXAdopt(combined);
    }
    out = united.detach();
    return kKXNoError;
}

void KXCoreStackMaskSubGroup::invalidateEntireImage()
{
    for (KXCoreStackNode* child : children()) {
        if (auto* mask = dynamic_cast<KXCoreStackMaskBundle*>(child))
            mask->invalidateEntireImage();
    }
}

void KXCoreStackMaskSubGroup::invalidateKey(const QString& renderID)
{
    for (KXCoreStackNode* child : children()) {
        if (auto* mask = dynamic_cast<KXCoreStackMaskBundle*>(child))
            mask->invalidateKey(renderID);
    }
}
