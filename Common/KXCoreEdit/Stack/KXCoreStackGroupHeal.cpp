/*
 * Keeps healing strokes working as one chain while they are edited, archived and rendered. An edit
 * at child 0 invalidates the stroke that gains or loses the end of the chain, and a render sets
 * the gamma flags on the two end strokes for its own duration. Loading converts version-0 archives
 * once the node's own data is in. Live editing drops the flattened pixels and holds off flattening
 * until it ends.
 */
#include "Common/KXCoreEdit/Stack/KXCoreStackGroupHeal.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/Bundles/PCModel.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackChangeMsg.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackCtrlr.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Platform/Core/KXDictionary.h"
#include "Platform/Core/KXErrors.h"

#include <map>

namespace {

IKXCoreStackHealingStroke* strokeOf(KXCoreStackNode* node)
{
    return dynamic_cast<IKXCoreStackHealingStroke*>(node);
}

} // namespace

// Runs after a removal has moved another stroke to child 0: what that stroke rendered before still
// has the gamma curve on it.
void KXCoreStackGroupHeal::invalidateTop()
{
    if (KXCoreStackBundle* top = bundleAtIndex(0))
        top->invalidateEntireImage();
}

int KXCoreStackGroupHeal::insertNodeAtIndex(KXCoreStackNode* node, int index)
{
    // The base inserts first, so the indexes below are the new ones: putting C on top of [A, B]
    // gives [C, A, B], and A, now at index 1, is invalidated. An insert further down leaves the
    // top stroke as it was.
    if (const int status = KXCoreStackGroup::insertNodeAtIndex(node, index); status != kKXNoError)
        return KX_LOGGED(status);
    // Child 0 removes the chain's gamma: the stroke that was on top no longer does.
    if (childCount() > 1 && children().front() == node)
        if (KXCoreStackBundle* previous = bundleAtIndex(1))
            previous->invalidateEntireImage();
    return kKXNoError;
}

int KXCoreStackGroupHeal::removeNodeAtIndex(int index)
{
    if (const int status = KXCoreStackGroup::removeNodeAtIndex(index); status != kKXNoError)
        return KX_LOGGED(status);
    if (index == 0 && childCount() > 0)
        invalidateTop();
    return kKXNoError;
}

int KXCoreStackGroupHeal::removeNode(KXCoreStackNode* node)
{
    // Must be read before the base call, after which the node is no longer a child. A sole stroke
    // does not count, as its removal leaves no new top.
    const bool wasTop = childCount() > 1 && node && children().front() == node;
    if (const int status = KXCoreStackGroup::removeNode(node); status != kKXNoError)
        return KX_LOGGED(status);
    if (wasTop)
        invalidateTop();
    return kKXNoError;
}

int KXCoreStackGroupHeal::createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info)
{
    if (const int status = KXCoreStackNode::createInfo(delegate, info); status != kKXNoError)
        return KX_LOGGED(status);
    KXUtilsCFDictionarySetValueInt(info, kKXCoreStackKeyHealVersion, kHealVersion);
    return kKXNoError;
}

int KXCoreStackGroupHeal::loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info)
{
    const int version = KXUtilsCFDictionaryGetValueInt(info, kKXCoreStackKeyHealVersion);
    if (const int status = KXCoreStackNode::loadInfo(delegate, info); status != kKXNoError)
        return KX_LOGGED(status);
    // The upgrade reads and changes the children's enabled flags, so it has to follow the base
    // load.
    if (version == 0)
        upgradeVersion0To1();
    return kKXNoError;
}

int KXCoreStackGroupHeal::copyPixels(KXCoreStackNode* source, const KXCoreStackCopyParams& params)
{
    const int status = KXCoreStackGroup::copyPixels(source, params);
    if (status != kKXNoError)
        return KX_LOGGED(status);
    // Strokes are matched by key, not by index, so the two groups may differ in order and number.
    // When strokes of this group share a key, the map keeps the later child. A source that is no
    // healing group adds no meshes.
    std::map<QString, IKXCoreStackHealingStroke*> byKey;
    for (KXCoreStackNode* child : children())
        if (IKXCoreStackHealingStroke* stroke = strokeOf(child))
            byKey[stroke->createUniqueKey()] = stroke;
    if (auto* other = dynamic_cast<KXCoreStackGroupHeal*>(source))
        for (KXCoreStackNode* child : other->children())
            if (const IKXCoreStackHealingStroke* theirs = strokeOf(child))
                if (const auto found = byKey.find(theirs->createUniqueKey()); found != byKey.end())
                    found->second->mergeMesh(dynamic_cast<KXCoreStackBundle*>(child));
    return status;
}

int KXCoreStackGroupHeal::createImage(KXCoreStackCreateImageParams& params, KXCoreImage* input, KXCoreImage*& out)
{
    if (const int status = KXCoreStackGroup::createImage(params, input, out); status != kKXNoError)
        return KX_LOGGED(status);
    return kKXNoError;
}

bool KXCoreStackGroupHeal::needsResorting()
{
    if (weight() == PCModel::kGroupHealingBrushWeight)
        return false;
    setWeight(PCModel::kGroupHealingBrushWeight);
    return true;
}

int KXCoreStackGroupHeal::setEnabledExt(bool enabled, KXCoreStackChangeMsg* msg)
{
    // An empty group reports success and keeps its enabled flag unchanged.
    if (childCount() == 0)
        return kKXNoError;
    if (const int status = KXCoreStackGroup::setEnabledExt(enabled, msg); status != kKXNoError)
        return KX_LOGGED(status);
    if (auto* ctrlr = dynamic_cast<KXCoreStackCtrlr*>(stackCtrlr()))
        ctrlr->invalidateAll();
    if (msg)
        msg->setRebuildMaps(true);
    return kKXNoError;
}

bool KXCoreStackGroupHeal::shouldFlatten() const
{
    // Once the group holds mips the answer is false, so a flattened group is not flattened again.
    return childCount() > 0 && !stackMips() && !mLiveEdit;
}

void KXCoreStackGroupHeal::setLiveEdit(bool live)
{
    mLiveEdit = live;
    // A flattened group draws from its kept pixels, so strokes painted now would not show. Ending
    // live editing needs no reset; it just lets shouldFlatten answer true again.
    if (live)
        resetCachePixels();
}

int KXCoreStackGroupHeal::createGroupImage(KXCoreStackCreateImageParams& params, KXCoreImage* input, KXCoreImage*& out)
{
    IKXCoreStackHealingStroke* first = childCount() > 0 ? strokeOf(lastChild()) : nullptr;
    IKXCoreStackHealingStroke* last = childCount() > 0 ? strokeOf(children().front()) : nullptr;
    // Both ends must be strokes, or neither flag is set, so the curve is not applied without being
    // removed. With three strokes child 2 applies it, child 1 works on curved values and child 0
    // removes it; a single stroke gets both flags.
    if (first && last) {
        first->setApplyGamma(true);
        last->setRemoveGamma(true);
    }
    const int status = KXCoreStackGroup::createGroupImage(params, input, out);
    // The flags belong to this one render, whether it worked or not.
    if (first && last) {
        first->setApplyGamma(false);
        last->setRemoveGamma(false);
    }
    if (status != kKXNoError)
        return KX_LOGGED(status);
    return kKXNoError;
}

bool KXCoreStackGroupHeal::allChildrenEnabledOld() const
{
    return childCount() == 0 || children().front()->enabled();
}

void KXCoreStackGroupHeal::upgradeVersion0To1()
{
    if (allChildrenEnabledOld())
        return;
    // A version-0 archive stored the group's off state as a disabled first stroke.
    setEnabled(false);
    // The group's flag now carries the off state. Strokes left disabled would stay hidden when the
    // user enables the group again.
    for (KXCoreStackNode* child : children())
        if (!child->enabled())
            child->setEnabled(true);
}
