#pragma once

#include "Common/KXServices/ExploreService/Items/KXExploreKey.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSortParams.h"
#include "Platform/Core/CBaseCore.h"

#include <QList>
#include <QMap>
#include <QString>

#include <functional>

class KXExploreBaseItem;

/// The ordered form of a search result.
///
/// The ordering of catalog items lives here: a sort type becomes a list of item data columns, and two items compare
/// column by column. Within a column a missing value sorts first, numbers compare as numbers, dates in time and
/// everything else as text (through the host's string comparer when one is installed), so that the order is a strict
/// weak order whatever the items hold. The comparers read each item under its own lock, one lock at a time.
class KXExploreResultView : public CBaseCore {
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

protected:
    int sortTypeToColumn(KXExploreSortParams::SortType type) const;
    /// The sort type's column, then the name as the tie-breaker (the custom order stands alone).
    QList<int> buildSortColumns(const KXExploreSortParams& sort) const;
};
