#pragma once

#include "Common/KXServices/ExploreService/Items/KXExploreBaseItem.h"

#include <QVarLengthArray>

/// Keeps catalog items alive and locked for its lifetime.
///
/// Several items are locked in the order given, so give the same items in the same order every time.
class KXExploreItemLocker {
public:
    /// A null item makes a locker that does nothing.
    explicit KXExploreItemLocker(const KXExploreBaseItem* item);
    explicit KXExploreItemLocker(const std::vector<KXExploreBaseItem*>& items);
    ~KXExploreItemLocker() { unlock(); }
    Q_DISABLE_COPY_MOVE(KXExploreItemLocker)

    /// Each does nothing when the locker is in that state already.
    void lock();
    void unlock();

private:
    void add(const KXExploreBaseItem* item);

    QVarLengthArray<KXSharedPtrCpp<const KXExploreBaseItem>, 1> mItems;
    bool mIsLocked = false;
};
