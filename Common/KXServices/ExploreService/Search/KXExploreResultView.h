#pragma once

#include "Common/KXServices/ExploreService/Items/KXExploreKey.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSortParams.h"
#include "Platform/Core/CBaseCore.h"
#include "Platform/Core/KXSharedPtr.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QReadWriteLock>
#include <QString>
#include <QVariant>

#include <functional>
#include <vector>

class KXExploreBaseItem;
class KXExploreRawJpgGroupingHelper;
class KXExploreResultSet;
class KXExploreSearchNode;
struct __KXProgress;

/// The ordered form of a search result: the keys in the order the host shows them, over a result set that holds
/// the items. Several threads may use a view at once; every operation on the key list takes the view's lock, before
/// the set's lock and before any item's.
///
/// The ordering of catalog items lives here: a sort type becomes a list of item data columns, and two items compare
/// column by column. Within a column a missing value sorts first, numbers compare as numbers, dates in time and
/// everything else as text (through the host's string comparer when one is installed), so that the order is a strict
/// weak order whatever the items hold. The comparers read each item under its own lock, one lock at a time.
class KXExploreResultView : public QObject, public CBaseCore {
    Q_OBJECT

public:
    using StringComparer = std::function<int(const QString&, const QString&, Qt::CaseSensitivity)>;
    using ItemComparer = std::function<bool(KXExploreBaseItem*, KXExploreBaseItem*)>;

    /// Item data columns that the sort reads.
    enum Column : int {
        kColumnName = 3,
        kColumnCreationDate = 5,
        kColumnModificationDate = 7,
        kColumnSize = 9,
        kColumnSuffix = 10,
        kColumnOrder = 11,
        kColumnLastEditDate = 12,
        kColumnSettingsState = 13,
        kColumnCaptureDate = 1000,
        kColumnRating = 1001,
        kColumnLabel = 1002,
        kColumnUserFlag = 1003,
    };

    /// Takes a reference on the set; the keys start in the set's own order.
    explicit KXExploreResultView(KXExploreResultSet* set);
    ~KXExploreResultView() override;

    /// Borrowed.
    KXExploreResultSet* resultSet() const { return mResultSet.get(); }
    int offlineMatches() const;
    int count() const;
    bool contains(const KXExploreKey& key) const;
    bool keyAt(int index, KXExploreKey& key) const;
    std::vector<KXExploreKey> keys() const;
    /// The item at `index` with a reference for the caller, or null; returns 0.
    int itemAtCopy(int index, KXExploreBaseItem*& item) const;
    /// `itemAtCopy` of each index of the view from `first` to before `last`, under one lock, into `items` (emptied
    /// first): a reference each, or null. Returns 0.
    int itemsAtCopy(int first, int last, std::vector<KXExploreBaseItem*>& items) const;
    int indexOfKey(const KXExploreKey& key, int& index) const;
    /// The first position whose item reports `value` for the data column, or -1.
    int indexOf(int column, const QVariant& value, int& index) const;
    int indexOfPath(const QString& path, int& index) const;
    /// Adds the item to the set and its key at its sorted place; `added` is false when the key was there already.
    int add(KXExploreBaseItem* item, const KXExploreSortParams& sort, bool& added, KXExploreKey& removedJpegKey);
    bool remove(const KXExploreKey& key);
    /// The key keeps its place.
    bool rekey(const KXExploreKey& oldKey, const KXExploreKey& newKey);
    /// The caller vouches that the keys are in the set.
    void setSortedResultList(std::vector<KXExploreKey> keys);
    /// Items that satisfy the predicate first, each group in its order.
    int stablePartition(std::function<bool(KXExploreBaseItem*)> predicate);
    /// Does nothing once sorted unless forced; 1025 for the sort types that have no sort.
    int sort(const KXExploreSortParams& sort, bool force);
    /// A new view, the caller's, over the items of both; a key of both takes the other view's item.
    int combine(const KXExploreResultView* other, const KXExploreSortParams& sort, KXExploreResultView*& view) const;
    /// A new, unsorted view, the caller's, over those of the keys that this view's set holds.
    KXExploreResultView* makeSubset(const std::vector<KXExploreKey>& keys) const;
    /// The RAW+JPEG grouping helper, borrowed, or null.
    KXExploreRawJpgGroupingHelper* rawJpgGroupedInfo() const;
    /// Takes a reference on the new helper (which may be null) and gives up the one on the old.
    void setRawJpgGroupingHelper(KXExploreRawJpgGroupingHelper* helper);
    /// The pair questions go to the helper; without one they answer false or an empty key.
    bool photoHasGroupedJpg(const KXExploreKey& rawKey) const;
    bool photoIsGroupedJpg(const KXExploreKey& jpgKey) const;
    KXExploreKey groupedJpgKeyForRawKey(const KXExploreKey& rawKey) const;
    KXExploreKey groupedRawKeyForJpgKey(const KXExploreKey& jpgKey) const;
    int searchAdvanced(KXExploreSearchNode* node, const KXExploreSortParams& sort, KXExploreResultView*& view,
                       __KXProgress* progress) const;

    /// True when `a` sorts before `b` in ascending order.
    static bool itemComparerLessThan(KXExploreBaseItem* a, KXExploreBaseItem* b, const QList<int>& columns,
                                     StringComparer comparer, const QMap<KXExploreKey, int>& order);
    /// True when `a` sorts before `b` in descending order; not the ascending one with its arguments swapped, as
    /// both answer false for items that tie on every column.
    static bool itemComparerGreaterThan(KXExploreBaseItem* a, KXExploreBaseItem* b, const QList<int>& columns,
                                        StringComparer comparer, const QMap<KXExploreKey, int>& order);
    /// Sorts the range in place, splitting it over up to `threads` threads while five items per thread remain.
    static int parallelSort(QList<KXExploreBaseItem*>::iterator begin, QList<KXExploreBaseItem*>::iterator end,
                            const ItemComparer& comparator, int threads);
    /// Sorts the items by the columns as `parallelSort` does with `itemComparerLessThan` (or, when not `ascending`,
    /// `itemComparerGreaterThan`), into the same order, but reads each item's values once, on up to `threads` threads.
    static int sortByColumns(QList<KXExploreBaseItem*>& items, const QList<int>& columns,
                             const StringComparer& comparer, const QMap<KXExploreKey, int>& order, bool ascending,
                             int threads);

    /// The text by which a sort orders a date, which is what its conversion to a string gives.
    static QString dateSortText(const QDateTime& date);

protected:
    /// The order that `sortByColumns` gives the items, as their positions in `items`.
    static std::vector<uint32_t> sortedPositions(const QList<KXExploreBaseItem*>& items, const QList<int>& columns,
                                                 const StringComparer& comparer, const QMap<KXExploreKey, int>& order,
                                                 bool ascending, int threads);
    int itemAtCopyNoLock(int index, KXExploreBaseItem*& item) const;
    int sortItem(const KXExploreSortParams& sort);
    int findInsertIndex(KXExploreBaseItem* item, const KXExploreSortParams& sort) const;
    int sortTypeToColumn(KXExploreSortParams::SortType type) const;
    /// The sort type's column, then the name as the tie-breaker (the custom order stands alone).
    QList<int> buildSortColumns(const KXExploreSortParams& sort) const;

private:
    /// The helper takes a paired JPEG out of the key list while the view's lock is held.
    friend class KXExploreRawJpgGroupingHelper;

    /// Holds every item that `keys` names, with a reference each.
    std::vector<KXSharedPtrCpp<KXExploreBaseItem>> collectItems() const;

    KXSharedPtrCpp<KXExploreResultSet> mResultSet; ///< For the view's life.
    std::vector<KXExploreKey> mKeys;               ///< Guarded by mLock.
    mutable QReadWriteLock mLock;
    bool mSorted = false;                                                ///< Guarded by mLock.
    KXSharedPtrCpp<KXExploreRawJpgGroupingHelper> mRawJpgGroupingHelper; ///< Guarded by mLock.
};
