/*
 * Saves the bundles of edit stack groups and keeps them alive for a later restore. A snapshot
 * shares ownership of its groups, a group holds items by value, and each item holds its bundle
 * through a pair of references that holdBundle takes and dropBundle gives back.
 * PCStackSnapShotGroup::load fills a group by walking a live one and making an item for each
 * child. The target bundle is held by the same pair, so a stored bundle pointer must be replaced
 * only through these two helpers.
 */
#include "Common/KXCoreEdit/Controllers/PCStackSnapShot.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackChangeMsg.h"
#include "Common/KXCoreEdit/Masks/KXAIQuickMask.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroup.h"
#include "Platform/Core/KXErrors.h"

#include <algorithm>

namespace {

/// Takes a reference and a snapshot reference on the bundle.
KXCoreStackBundle* holdBundle(KXCoreStackBundle* bundle)
{
    if (bundle) {
        bundle->AddRef();
        bundle->addSnapShotReference();
    }
    return bundle;
}

void dropBundle(KXCoreStackBundle* bundle)
{
    if (bundle) {
        // The snapshot reference goes first, while the plain reference still keeps the bundle
        // alive. Release may destroy the bundle, so nothing may use it afterwards.
        bundle->removeSnapShotReference();
        bundle->Release();
    }
}

} // namespace

// A group's vector copies its items when it grows, so each copy needs a pair of references of its
// own; sharing one pair would drop it twice.
PCStackSnapShotItem::PCStackSnapShotItem(const PCStackSnapShotItem& other)
    : mBundle(holdBundle(other.mBundle))
    , mIndex(other.mIndex)
    , mInfo(other.mInfo)
{
}

PCStackSnapShotItem& PCStackSnapShotItem::operator=(const PCStackSnapShotItem& other)
{
    if (this != &other) {
        KXCoreStackBundle* old = mBundle;
        // The new bundle is held before the old one is dropped, so a bundle that both items share
        // can't lose its last reference in between.
        mBundle = holdBundle(other.mBundle);
        dropBundle(old);
        mIndex = other.mIndex;
        mInfo = other.mInfo;
    }
    return *this;
}

PCStackSnapShotItem::~PCStackSnapShotItem()
{
    dropBundle(mBundle);
}

void PCStackSnapShotItem::setBundle(KXCoreStackBundle* bundle)
{
    KXCoreStackBundle* old = mBundle;
    // Setting the bundle already held is harmless in this order, and null just lets the old one
    // go.
    mBundle = holdBundle(bundle);
    dropBundle(old);
}

void PCStackSnapShotItem::setInfo(KXCoreStackSnapShotInfo* info)
{
    mInfo = KXSharedPtrC<KXCoreStackSnapShotInfo>::retain(info);
}

QString PCStackSnapShotItem::classID() const
{
    return mBundle ? mBundle->classID() : QString();
}

bool PCStackSnapShotItem::permanent() const
{
    return mBundle && mBundle->permanent();
}

int PCStackSnapShotGroup::load(KXCoreStackGroup* group)
{
    mClassID = group->classID();
    mEnabled = group->KXCoreStackNode::enabled();
    for (int i = 0; i < group->childCount(); ++i) {
        auto* bundle = static_cast<KXCoreStackBundle*>(group->nodeAtIndex(i));
        KXCoreStackSnapShotInfo* raw = nullptr;
        // A failure leaves the earlier items in place: if the child at index 2 can't save, those
        // for 0 and 1 stay in mItems.
        KX_TRY(bundle->createInfoSnapShot(raw));
        // The call hands over a reference, which this pointer gives back at the end of the pass;
        // setInfo retains another for the item.
        const KXSharedPtrC<KXCoreStackSnapShotInfo> info = KXAdoptC(raw);
        PCStackSnapShotItem item;
        item.setBundle(bundle);
        item.setIndex(i);
        item.setInfo(info.get());
        mItems.push_back(item);
    }
    return kKXNoError;
}

PCStackSnapShot::~PCStackSnapShot()
{
    dropBundle(mTargetBundle);
}

void PCStackSnapShot::addGroup(PCStackSnapShotGroup* group)
{
    if (group)
        mGroups.push_back(KXRetain(group));
}

void PCStackSnapShot::addEmptyGroup(const QString& classID)
{
    if (groupWithID(classID))
        return;
    const auto group = KXMakeShared<PCStackSnapShotGroup>();
    group->setClassID(classID);
    mGroups.push_back(group);
}

PCStackSnapShotGroup* PCStackSnapShot::groupWithID(const QString& classID) const
{
    for (const KXSharedPtrCpp<PCStackSnapShotGroup>& group : mGroups)
        if (group->classID() == classID)
            return group.get();
    return nullptr;
}

void PCStackSnapShot::removeGroup(const QString& classID)
{
    // addGroup doesn't check for a class ID already present; with two alike, this removes the
    // earlier one, the same that groupWithID finds.
    const auto found
        = std::find_if(mGroups.begin(), mGroups.end(), [&](const auto& group) { return group->classID() == classID; });
    if (found != mGroups.end())
        mGroups.erase(found);
}

void PCStackSnapShot::setTargetBundle(KXCoreStackBundle* bundle)
{
    KXCoreStackBundle* old = mTargetBundle;
    mTargetBundle = holdBundle(bundle);
    dropBundle(old);
}

_KXRectF PCStackSnapShot::loadedPixelsRect100() const
{
    // An empty rectangle means that nothing was recorded, so empty loaded pixels can't be told
    // apart from unset ones.
    return KXRectFEmpty(mLoadedPixelsRect100) ? mOriginalRect100 : mLoadedPixelsRect100;
}

void PCStackSnapShot::setAIQuickMask(KXAIQuickMask* mask)
{
    mAIQuickMask = KXSharedPtrC<KXAIQuickMask>::retain(mask);
}
