#include "Common/KXServices/ExploreService/Items/KXExploreBaseItem.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemLocker.h"
#include "Common/KXServices/ExploreService/Search/KXExploreResultView.h"

#include <algorithm>
#include <future>

using View = KXExploreResultView;

namespace {

QVariant columnValue(KXExploreBaseItem* item, int column)
{
    // A stack is sorted by its top photo, which only the catalog service knows; without it the stack's own value
    // counts.
    KXExploreItemLocker locker(item);
    return item->data(column, 1);
}

enum Kind { kNull, kNumber, kDate, kText };

Kind kindOf(const QVariant& v)
{
    if (v.isNull())
        return kNull;
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Bool: return kNumber;
    case QMetaType::QDateTime:
    case QMetaType::QDate: return kDate;
    default: return kText;
    }
}

/// A three-way comparison of two values of one column.
int compareValues(const QVariant& a, const QVariant& b, int column, const View::StringComparer& comparer)
{
    const Kind ka = kindOf(a), kb = kindOf(b);
    if (ka != kb)
        return ka < kb ? -1 : 1;
    switch (ka) {
    case kNull: return 0;
    case kNumber: {
        if (column == View::kColumnRating) {
            const int x = a.toInt(), y = b.toInt();
            return x < y ? -1 : x > y ? 1 : 0;
        }
        if (a.typeId() == QMetaType::Double || a.typeId() == QMetaType::Float || b.typeId() == QMetaType::Double
            || b.typeId() == QMetaType::Float) {
            const double x = a.toDouble(), y = b.toDouble();
            return x < y ? -1 : x > y ? 1 : 0;
        }
        const qint64 x = a.toLongLong(), y = b.toLongLong();
        return x < y ? -1 : x > y ? 1 : 0;
    }
    case kDate: {
        const QDateTime x = a.toDateTime(), y = b.toDateTime();
        // A date that isn't set comes before every date.
        if (x.isValid() != y.isValid())
            return x.isValid() ? 1 : -1;
        if (!x.isValid())
            return 0;
        return x < y ? -1 : y < x ? 1 : 0;
    }
    case kText: {
        const QString x = a.toString(), y = b.toString();
        const int c = comparer ? comparer(x, y, Qt::CaseInsensitive) : x.compare(y, Qt::CaseSensitive);
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    }
    return 0;
}

/// The first column that tells `a` and `b` apart decides; negative when `a` sorts first in ascending order.
int compareItems(KXExploreBaseItem* a, KXExploreBaseItem* b, const QList<int>& columns,
                 const View::StringComparer& comparer, const QMap<KXExploreKey, int>& order)
{
    for (const int column : columns) {
        if (column == View::kColumnOrder) {
            const int pa = order.value(a->id(), -1), pb = order.value(b->id(), -1);
            if (pa != pb)
                return pa < pb ? -1 : 1;
            continue;
        }
        const QVariant va = columnValue(a, column);
        const QVariant vb = columnValue(b, column);
        if (va == vb)
            continue;
        if (const int c = compareValues(va, vb, column, comparer))
            return c;
    }
    return 0;
}

} // namespace

bool View::itemComparerLessThan(KXExploreBaseItem* a, KXExploreBaseItem* b, const QList<int>& columns,
                                StringComparer comparer, const QMap<KXExploreKey, int>& order)
{
    return compareItems(a, b, columns, comparer, order) < 0;
}

bool View::itemComparerGreaterThan(KXExploreBaseItem* a, KXExploreBaseItem* b, const QList<int>& columns,
                                   StringComparer comparer, const QMap<KXExploreKey, int>& order)
{
    return compareItems(a, b, columns, comparer, order) > 0;
}

int View::parallelSort(QList<KXExploreBaseItem*>::iterator begin, QList<KXExploreBaseItem*>::iterator end,
                       const ItemComparer& comparator, int threads)
{
    const auto n = end - begin;
    if (threads > 1 && n >= 5 * qsizetype(threads)) {
        const auto middle = begin + n / 2;
        auto firstHalf = std::async(std::launch::async, [begin, middle, comparator, threads] {
            return parallelSort(begin, middle, comparator, threads / 2);
        });
        parallelSort(middle, end, comparator, threads / 2);
        firstHalf.get();
        std::inplace_merge(begin, middle, end, comparator);
    } else {
        std::sort(begin, end, comparator);
    }
    return 0;
}

int View::sortTypeToColumn(KXExploreSortParams::SortType type) const
{
    switch (type) {
    case KXExploreSortParams::kSortTypeLabel: return kColumnLabel;
    case KXExploreSortParams::kSortTypeCreationDate: return kColumnCreationDate;
    case KXExploreSortParams::kSortTypeModificationDate: return kColumnModificationDate;
    case KXExploreSortParams::kSortTypeCaptureDate: return kColumnCaptureDate;
    case KXExploreSortParams::kSortTypeSize: return kColumnSize;
    case KXExploreSortParams::kSortTypeFileType: return kColumnSuffix;
    case KXExploreSortParams::kSortTypeRating: return kColumnRating;
    case KXExploreSortParams::kSortTypeCustom: return kColumnOrder;
    case KXExploreSortParams::kSortTypeUserFlag: return kColumnUserFlag;
    case KXExploreSortParams::kSortTypeLastEditDate: return kColumnLastEditDate;
    case KXExploreSortParams::kSortTypeNdeSettings: return kColumnSettingsState;
    default: return kColumnName;
    }
}

QList<int> View::buildSortColumns(const KXExploreSortParams& sort) const
{
    QList<int> columns {sortTypeToColumn(sort.sortType())};
    if (columns.first() != kColumnName && sort.sortType() != KXExploreSortParams::kSortTypeCustom)
        columns.append(kColumnName);
    return columns;
}
