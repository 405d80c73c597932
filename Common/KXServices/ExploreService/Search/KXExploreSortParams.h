#pragma once

#include "Common/KXServices/ExploreService/Items/KXExploreKey.h"

/// What a result is sorted by and how. A plain value, copied whole.
class KXExploreSortParams {
public:
    enum SortType : int {
        kSortTypeLabel = 0,
        kSortTypeCreationDate = 1,
        kSortTypeModificationDate = 2,
        kSortTypeCaptureDate = 3,
        kSortTypeName = 4,
        kSortTypeSize = 5,
        kSortTypeFileType = 6,
        kSortTypeRating = 7,
        kSortTypeCustom = 8,
        kSortTypeUnsortable9 = 9, ///< No sort of its own; a result view refuses it.
        kSortTypeUnsortable10 = 10,
        kSortTypeUserFlag = 11,
        kSortTypeLastEditDate = 12,
        kSortTypeNdeSettings = 13,
    };

    virtual ~KXExploreSortParams() = default;

    SortType sortType() const { return mSortType; }
    void setSortType(SortType type) { mSortType = type, mIsSet = true; }
    bool ascending() const { return mAscending; }
    void setAscending(bool ascending) { mAscending = ascending, mIsSet = true; }
    /// True: folders sort among the other items; false: all folders come first.
    bool macStyle() const { return mMacStyle; }
    void setMacStyle(bool macStyle) { mMacStyle = macStyle, mIsSet = true; }
    /// The folder or album whose custom order the custom sort follows.
    KXExploreKey parentView() const { return mParentView; }
    void setParentView(const KXExploreKey& key) { mParentView = key, mIsSet = true; }
    int threads() const { return mThreads; }
    void setThreads(int threads) { mThreads = threads; }

    /// True while no setter but `setThreads` was called.
    bool empty() const { return !mIsSet; }
    /// Whether the sort's column comes from a photo's metadata record.
    bool requiresMetadata() const
    {
        return mSortType == kSortTypeLabel || mSortType == kSortTypeCaptureDate || mSortType == kSortTypeRating
            || mSortType == kSortTypeUserFlag;
    }

private:
    bool mIsSet = false;
    SortType mSortType = kSortTypeName;
    bool mAscending = true;
    bool mMacStyle = true;
    KXExploreKey mParentView;
    int mThreads = 1;
};
