/*
 * Steps through the children of one group and, when they run out, moves to the nearest sibling
 * group that has children. The position is a group node plus a child index, set by
 * `initializeFromBundle` and moved by the two walking methods. Siblings are sought one level up
 * only, so the walk neither climbs further nor enters groups nested among the children.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleIterator.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroup.h"
#include "Platform/Core/KXErrors.h"

// The walk needs nothing of a group but its place in the tree, so it goes by node type.

namespace {

bool isGroup(const KXCoreStackNode* node)
{
    return node && node->type() == kKXCoreStackNodeTypeGroup;
}

} // namespace

KXCoreStackGroup* KXCoreStackBundleIterator::group() const
{
    return static_cast<KXCoreStackGroup*>(mGroup);
}

// An index out of range or a child of another type gives null, so the cast is reached only for
// bundle nodes.
KXCoreStackBundle* KXCoreStackBundleIterator::bundleAt(int index) const
{
    if (index < 0 || index >= mGroup->childCount())
        return nullptr;
    KXCoreStackNode* const child = mGroup->children()[size_t(index)];
    return child->type() == kKXCoreStackNodeTypeBundle ? static_cast<KXCoreStackBundle*>(child) : nullptr;
}

int KXCoreStackBundleIterator::initializeFromBundle(KXCoreStackBundle* bundle)
{
    if (!bundle || !bundle->parent())
        return kKXNoError;
    KX_REQUIRE(isGroup(bundle->parent()), kKXErrBadData);
    mGroup = bundle->parent();
    // Both fields change only after the type check, so a failed start keeps the earlier position.
    mIndex = mGroup->indexOfNode(bundle);
    return kKXNoError;
}

KXCoreStackBundle* KXCoreStackBundleIterator::previous()
{
    if (!mGroup)
        return nullptr;
    if (mIndex >= 1)
        return bundleAt(--mIndex);
    KXCoreStackNode* const holder = mGroup->parent();
    if (!holder)
        return nullptr;
    int position = holder->indexOfNode(mGroup);
    while (position >= 1) {
        --position;
        KXCoreStackNode* const candidate = holder->children()[size_t(position)];
        if (!isGroup(candidate))
            continue;
        // An empty group becomes current too, with index -1, and the search goes on. With sibling
        // groups of 3, 0 and 2 children, going back from index 0 of the third ends at index 2 of
        // the first.
        mGroup = candidate;
        mIndex = mGroup->childCount() - 1;
        if (mIndex >= 0)
            return bundleAt(mIndex);
    }
    return nullptr;
}

KXCoreStackBundle* KXCoreStackBundleIterator::renderPrevious()
{
    if (!mGroup)
        return nullptr;
    if (mIndex < mGroup->childCount() - 1)
        return bundleAt(++mIndex);
    KXCoreStackNode* const holder = mGroup->parent();
    if (!holder)
        return nullptr;
    int position = holder->indexOfNode(mGroup);
    const int last = holder->childCount() - 1;
    while (position >= 0 && position < last) {
        ++position;
        KXCoreStackNode* const candidate = holder->children()[size_t(position)];
        if (!isGroup(candidate))
            continue;
        mGroup = candidate;
        mIndex = 0;
        if (mGroup->childCount() > 0)
            return bundleAt(0);
    }
    return nullptr;
}
