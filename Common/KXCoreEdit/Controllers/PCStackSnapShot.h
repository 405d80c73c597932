#pragma once

#include "Platform/Core/KXGeometry.h"
#include "Platform/Core/KXOrientation.h"
#include "Platform/Core/KXSharedPtr.h"

#include <QString>

#include <vector>

class KXAIQuickMask;
class KXCoreStackBundle;
class KXCoreStackGroup;
class KXCoreStackSnapShotInfo;

/// One saved bundle of a stack snapshot: the bundle itself, held with a reference and a snapshot reference so that it
/// stays alive out of its group, its place in the group and its saved state. A value.
class PCStackSnapShotItem {
public:
    PCStackSnapShotItem() = default;
    PCStackSnapShotItem(const PCStackSnapShotItem& other);
    PCStackSnapShotItem& operator=(const PCStackSnapShotItem& other);
    ~PCStackSnapShotItem();

    KXCoreStackBundle* bundle() const { return mBundle; }
    void setBundle(KXCoreStackBundle* bundle);
    int index() const { return mIndex; }
    void setIndex(int index) { mIndex = index; }
    KXCoreStackSnapShotInfo* info() const { return mInfo.get(); }
    void setInfo(KXCoreStackSnapShotInfo* info);
    /// Empty without a bundle.
    QString classID() const;
    /// A permanent bundle is reloaded in place; another one is inserted again.
    bool permanent() const;

private:
    KXCoreStackBundle* mBundle = nullptr; ///< One reference and one snapshot reference.
    int mIndex = -1;
    KXSharedPtrC<KXCoreStackSnapShotInfo> mInfo;
};

/// One saved group: its class, whether it was on, and its bundles in group order.
class PCStackSnapShotGroup : public CBaseCore {
public:
    const QString& classID() const { return mClassID; }
    void setClassID(const QString& classID) { mClassID = classID; }
    bool enabled() const { return mEnabled; }
    void setEnabled(bool enabled) { mEnabled = enabled; }
    std::vector<PCStackSnapShotItem>& items() { return mItems; }
    const std::vector<PCStackSnapShotItem>& items() const { return mItems; }
    /// Saves the group and the state of each of its bundles; stops at the first bundle that can't save.
    int load(KXCoreStackGroup* group);

private:
    QString mClassID;
    bool mEnabled = false;
    std::vector<PCStackSnapShotItem> mItems;
};

/// The state of chosen groups of one edit stack, to be put back later: the bundle objects themselves and their saved
/// states. Taken from and applied to a layer's stack or a document's stack, on the document's thread.
class PCStackSnapShot : public CBaseCore {
public:
    ~PCStackSnapShot() override;

    const std::vector<KXSharedPtrCpp<PCStackSnapShotGroup>>& groups() const { return mGroups; }
    void addGroup(PCStackSnapShotGroup* group);
    /// A new empty group of the class, unless there is one.
    void addEmptyGroup(const QString& classID);
    /// Borrowed; null when none.
    PCStackSnapShotGroup* groupWithID(const QString& classID) const;
    void removeGroup(const QString& classID);

    KXCoreStackBundle* targetBundle() const { return mTargetBundle; }
    void setTargetBundle(KXCoreStackBundle* bundle);
    const _KXRectF& originalRect100() const { return mOriginalRect100; }
    void setOriginalRect100(const _KXRectF& rect) { mOriginalRect100 = rect; }
    /// The loaded pixels, or the original rectangle when none was recorded.
    _KXRectF loadedPixelsRect100() const;
    void setLoadedPixelsRect100(const _KXRectF& rect) { mLoadedPixelsRect100 = rect; }
    KXMetaDataOrientation orientation() const { return mOrientation; }
    void setOrientation(KXMetaDataOrientation orientation) { mOrientation = orientation; }
    bool merge() const { return mMerge; }
    void setMerge(bool merge) { mMerge = merge; }
    bool reset() const { return mReset; }
    void setReset(bool reset) { mReset = reset; }
    KXAIQuickMask* aiQuickMask() const { return mAIQuickMask.get(); }
    void setAIQuickMask(KXAIQuickMask* mask);

private:
    std::vector<KXSharedPtrCpp<PCStackSnapShotGroup>> mGroups;
    KXCoreStackBundle* mTargetBundle = nullptr; ///< One reference and one snapshot reference.
    _KXRectF mOriginalRect100;
    _KXRectF mLoadedPixelsRect100;
    KXMetaDataOrientation mOrientation = KXMetaDataOrientation(0);
    bool mMerge = false;
    bool mReset = false;
    KXSharedPtrC<KXAIQuickMask> mAIQuickMask;
};

using PCStackSnapShotPtr = KXSharedPtrCpp<PCStackSnapShot>;
