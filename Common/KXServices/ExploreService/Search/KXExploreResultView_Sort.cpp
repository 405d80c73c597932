#include "Common/KXServices/ExploreService/Items/KXExploreBaseItem.h"
#include "Common/KXServices/ExploreService/Items/KXExploreInParts.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemLocker.h"
#include "Common/KXServices/ExploreService/Items/KXExploreStack.h"
#include "Common/KXServices/ExploreService/Search/IKXExploreModel.h"
#include "Common/KXServices/ExploreService/Search/KXExploreResultView.h"
#include "Common/KXServices/ExploreService/Vocabulary/IKXExploreItemLookup.h"

#include <QTimeZone>

#include <algorithm>
#include <array>
#include <deque>
#include <future>
#include <memory>
#include <unordered_map>

using View = KXExploreResultView;

namespace {

using ItemPtr = KXSharedPtrCpp<KXExploreBaseItem>;

/// The item whose values sort `item`: for a stack, its top photo as the running catalog reads it; otherwise, or when
/// the stack has no top photo that the catalog can read, the item itself (null then). The photo is held by the caller,
/// who lets it go once the comparison or the reading of keys is done.
ItemPtr topPhotoOf(KXExploreBaseItem* item)
{
    const auto* stack = dynamic_cast<const KXExploreStack*>(item);
    if (!stack)
        return {};
    QString top;
    {
        const KXExploreItemLocker locker(stack);
        top = stack->getTop();
    }
    const std::shared_ptr<IKXExploreItemLookup> catalog = top.isEmpty() ? nullptr : IKXExploreItemLookup::running();
    KXExploreKey key;
    if (!catalog || catalog->keyForGuid(top, key) != kKXNoError || !key.isValid())
        return {};
    KXExploreBaseItem* raw = nullptr;
    const int status = catalog->readCopy(key, kExploreReadDefault, raw);
    ItemPtr photo = ItemPtr::adopt(raw);
    return status == kKXNoError ? photo : ItemPtr();
}

/// An item's value in a column, read under its lock.
QVariant columnValue(KXExploreBaseItem* item, int column)
{
    KXExploreItemLocker locker(item);
    return item->data(column, 1);
}

/// The item that a comparison reads for one side, its stack's top photo read at most once.
class SortedItem {
public:
    explicit SortedItem(KXExploreBaseItem* item)
        : mItem(item)
    {
    }
    QVariant value(int column)
    {
        if (!mResolved) {
            mTop = topPhotoOf(mItem);
            mResolved = true;
        }
        return columnValue(mTop ? mTop.get() : mItem, column);
    }

private:
    KXExploreBaseItem* mItem;
    ItemPtr mTop;
    bool mResolved = false;
};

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
    SortedItem sa(a), sb(b);
    for (const int column : columns) {
        if (column == View::kColumnOrder) {
            const int pa = order.value(a->id(), -1), pb = order.value(b->id(), -1);
            if (pa != pb)
                return pa < pb ? -1 : 1;
            continue;
        }
        const QVariant va = sa.value(column);
        const QVariant vb = sb.value(column);
        if (va == vb)
            continue;
        if (const int c = compareValues(va, vb, column, comparer))
            return c;
    }
    return 0;
}

/// Below this many items a merge runs on one thread.
constexpr std::ptrdiff_t kParallelMergeMinimum = 20'000;

/// How many of the merged [first, middle) and [middle, last) come from the first run among the first `count` of the
/// output, when the first run goes first on ties, as `std::merge` takes them.
template <typename Iterator, typename Compare>
std::ptrdiff_t takenFromFirst(Iterator first, Iterator middle, Iterator last, std::ptrdiff_t count,
                              const Compare& comparator)
{
    const std::ptrdiff_t sizeA = middle - first, sizeB = last - middle;
    std::ptrdiff_t low = std::max<std::ptrdiff_t>(0, count - sizeB), high = std::min(count, sizeA);
    while (low < high) {
        const std::ptrdiff_t i = low + (high - low) / 2;
        const std::ptrdiff_t j = count - i;
        if (i > 0 && j < sizeB && comparator(*(middle + j), *(first + (i - 1))))
            high = i - 1;
        else if (j > 0 && i < sizeA && !comparator(*(middle + (j - 1)), *(first + i)))
            low = i + 1;
        else
            return i;
    }
    return low;
}

/// Merges two sorted runs as `std::inplace_merge` does, with a large merge cut into `threads` pieces of the output that
/// are merged side by side.
template <typename Iterator, typename Compare>
void mergeRuns(Iterator first, Iterator middle, Iterator last, const Compare& comparator, int threads)
{
    const std::ptrdiff_t total = last - first;
    if (threads < 2 || total < kParallelMergeMinimum) {
        std::inplace_merge(first, middle, last, comparator);
        return;
    }
    using Value = typename std::iterator_traits<Iterator>::value_type;
    std::vector<Value> merged(static_cast<size_t>(total));
    const auto mergePiece = [&](int piece) {
        const std::ptrdiff_t from = total * piece / threads, to = total * (piece + 1) / threads;
        const std::ptrdiff_t fromA = takenFromFirst(first, middle, last, from, comparator);
        const std::ptrdiff_t toA = takenFromFirst(first, middle, last, to, comparator);
        std::merge(first + fromA, first + toA, middle + (from - fromA), middle + (to - toA), merged.begin() + from,
                   comparator);
    };
    std::vector<std::future<void>> pieces;
    for (int piece = 1; piece < threads; ++piece)
        pieces.push_back(std::async(std::launch::async, mergePiece, piece));
    mergePiece(0);
    for (auto& piece : pieces)
        piece.get();
    std::move(merged.begin(), merged.end(), first);
}

/// Splits the range over up to `threads` threads while five items per thread remain, sorts each part and merges them,
/// each merge on as many threads as sorted its two parts.
template <typename Iterator, typename Compare>
void splitSort(Iterator begin, Iterator end, const Compare& comparator, int threads)
{
    const auto n = end - begin;
    if (threads > 1 && n >= 5 * decltype(n)(threads)) {
        const auto middle = begin + n / 2;
        auto firstHalf = std::async(std::launch::async, [begin, middle, &comparator, threads] {
            splitSort(begin, middle, comparator, threads / 2);
        });
        splitSort(middle, end, comparator, threads / 2);
        firstHalf.get();
        mergeRuns(begin, middle, end, comparator, threads);
    } else {
        std::sort(begin, end, comparator);
    }
}

/// Below this many items the sort keys are read on the calling thread.
constexpr size_t kParallelKeyMinimum = 4096;

/// One column's value of one item, read once. A date keeps only its instant, so that comparing it needs no time zone,
/// and a string only its text. What comparing reads most sits in the key itself; the text, or a value of another
/// kind, lies in the store of the thread that read it. Trivial, so that a table of them needs no setting up.
struct SortKey {
    /// The text's first eight UTF-16 units, four to a word and the first in the highest bits, nothing counting as 0:
    /// two texts whose prefixes differ compare, case-sensitively, as their prefixes do, which spares most comparisons a
    /// visit to the texts themselves. Eight, since names often share a start such as "IMG_".
    std::array<quint64, 2> prefix;
    qint64 number;         ///< A date's milliseconds since the epoch, or the custom order's position.
    const QString* text;   ///< A string's text, when `isString`.
    const QVariant* value; ///< Kept for the values that are neither dates nor strings, else null.
    Kind kind;
    bool valid;
    bool isString;
};
static_assert(std::is_trivial_v<SortKey>);

std::array<quint64, 2> prefixOf(const QString& text)
{
    std::array<quint64, 2> prefix {};
    for (qsizetype index = 0; index < 8; ++index)
        prefix[size_t(index / 4)]
            = (prefix[size_t(index / 4)] << 16) | (index < text.size() ? text[index].unicode() : 0u);
    return prefix;
}

constexpr qint64 kMSecsPerDay = 24 * 60 * 60 * 1000;
constexpr qint64 kLatestRememberedDay = qint64(1) << 33;

/// Turns local clock readings into instants through the system zone's own table (the C library's conversion takes a
/// lock and looks the zone file up again on every call), remembering the readings already turned: a library's photos
/// share many (an import's, a burst's). One for each thread that reads keys.
class LocalInstants {
public:
    explicit LocalInstants(const QTimeZone& zone)
        : mZone(zone)
        , mValid(zone.isValid())
    {
    }

    qint64 of(const QDateTime& date)
    {
        if (date.timeSpec() != Qt::LocalTime || !mValid)
            return date.toMSecsSinceEpoch();
        const qint64 day = date.date().toJulianDay();
        // A reading is remembered by its milliseconds counted from the first Julian day, which fit in 64 bits for
        // some twenty million years either side; a date beyond that is simply turned each time.
        if (day > kLatestRememberedDay || day < -kLatestRememberedDay)
            return QDateTime(date.date(), date.time(), mZone).toMSecsSinceEpoch();
        const qint64 reading = day * kMSecsPerDay + date.time().msecsSinceStartOfDay();
        const auto [known, added] = mKnown.try_emplace(reading, 0);
        if (added)
            known->second = QDateTime(date.date(), date.time(), mZone).toMSecsSinceEpoch();
        return known->second;
    }

private:
    QTimeZone mZone;
    bool mValid;
    std::unordered_map<qint64, qint64> mKnown;
};

/// What one reading thread keeps for its keys: texts and other values, in lists that never move them.
struct KeyStore {
    std::deque<QString> texts;
    std::deque<QVariant> values;
};

/// `item`'s key in a column; `valued` is the item whose values it takes (a stack's top photo, else the item).
SortKey keyOf(KXExploreBaseItem* item, KXExploreBaseItem* valued, int column, const QMap<KXExploreKey, int>& order,
              LocalInstants& local, KeyStore& store)
{
    SortKey key {};
    if (column == View::kColumnOrder) {
        key.number = order.value(item->id(), -1);
        return key;
    }
    QVariant value = columnValue(valued, column);
    key.kind = kindOf(value);
    if (key.kind == kDate) {
        const QDateTime date = value.toDateTime();
        key.valid = date.isValid();
        if (key.valid)
            key.number = local.of(date);
    } else if (key.kind == kText && value.typeId() == QMetaType::QString) {
        const QString& text = store.texts.emplace_back(value.toString());
        key.text = &text;
        key.prefix = prefixOf(text);
        key.isString = true;
    } else {
        key.value = &store.values.emplace_back(std::move(value));
    }
    return key;
}

/// What `compareItems` answers for one column, from keys.
int compareKeys(const SortKey& a, const SortKey& b, int column, const View::StringComparer& comparer)
{
    if (column == View::kColumnOrder)
        return a.number == b.number ? 0 : a.number < b.number ? -1 : 1;
    if (a.kind != b.kind)
        return a.kind < b.kind ? -1 : 1;
    switch (a.kind) {
    case kNull: return 0;
    case kDate:
        if (a.valid != b.valid)
            return a.valid ? 1 : -1;
        return a.number == b.number ? 0 : a.number < b.number ? -1 : 1;
    case kText:
        if (a.isString && b.isString) {
            if (!comparer && a.prefix != b.prefix)
                return a.prefix < b.prefix ? -1 : 1;
            if (*a.text == *b.text)
                return 0;
            const int c = comparer ? comparer(*a.text, *b.text, Qt::CaseInsensitive)
                                   : a.text->compare(*b.text, Qt::CaseSensitive);
            return c < 0 ? -1 : c > 0 ? 1 : 0;
        }
        break;
    case kNumber: break;
    }
    const QVariant x = a.isString ? QVariant(*a.text) : *a.value;
    const QVariant y = b.isString ? QVariant(*b.text) : *b.value;
    if (x == y)
        return 0;
    return compareValues(x, y, column, comparer);
}

/// The first columns are also summed up in ranks, which keep their order: a key of a lower rank sorts first in
/// ascending order, so that most comparisons read two words side by side instead of two keys in a large table.
constexpr size_t kRankedColumns = 2;

/// A rank's layout: the kind in its two highest bits, and below them, for a date, whether it is valid, then its
/// milliseconds from `-kDateReach`; for a text, `kTextRankUnits` units a byte each. A custom order's position fills
/// all 64 bits, its sign bit flipped so that the order of the words is that of the numbers.
constexpr int kKindShift = 62;
constexpr quint64 kValidDateBit = quint64(1) << 61;
constexpr qint64 kDateReach = qint64(1) << 60;
constexpr quint64 kSignBit = quint64(1) << 63;
constexpr qsizetype kTextRankUnits = 7;
/// The highest unit a byte of a text's rank tells apart; a unit at or beyond it ends what the rank says.
constexpr unsigned kLastRankedUnit = 255;

/// A text's first seven UTF-16 units, a byte each: a unit beyond 254 counts as 255 and ends the text, and nothing as
/// 0, so that a text that sorts after another never ranks below it.
quint64 textRank(const QString& text)
{
    quint64 rank = 0;
    bool cut = false;
    for (qsizetype index = 0; index < kTextRankUnits; ++index) {
        const unsigned unit
            = cut || index >= text.size() ? 0u : std::min(kLastRankedUnit, unsigned(text[index].unicode()));
        cut = cut || unit == kLastRankedUnit;
        rank = (rank << 8) | unit;
    }
    return rank;
}

/// What a key ranks as in its column; `exact` falls when keys of the same rank may still differ, `odd` when a text is
/// no string, which compares through its conversion only.
quint64 rankOf(const SortKey& key, int column, bool& exact, bool& odd)
{
    if (column == View::kColumnOrder)
        return quint64(key.number) ^ kSignBit;
    const quint64 kind = quint64(key.kind) << kKindShift;
    switch (key.kind) {
    case kNull: return kind;
    case kDate: {
        if (!key.valid)
            return kind;
        // Valid dates rank above invalid ones; those beyond some 36 million years of the epoch share the end ranks.
        const qint64 number = std::clamp(key.number, -kDateReach, kDateReach - 1);
        exact = exact && number == key.number;
        return kind | kValidDateBit | quint64(number + kDateReach);
    }
    case kText:
        exact = false;
        if (!key.isString) {
            odd = true;
            return kind;
        }
        return kind | textRank(*key.text);
    case kNumber: exact = false; return kind;
    }
    return kind;
}

/// One item's ranks in the first columns, as the ascending or descending order sorts them, and its position.
struct Ranked {
    std::array<quint64, kRankedColumns> rank;
    uint32_t position;
};
static_assert(std::is_trivial_v<Ranked>);

} // namespace

std::vector<uint32_t> View::sortedPositions(const QList<KXExploreBaseItem*>& items, const QList<int>& columns,
                                            const StringComparer& comparer, const QMap<KXExploreKey, int>& order,
                                            bool ascending, int threads)
{
    const size_t count = size_t(items.size());
    const size_t width = size_t(columns.size());
    std::vector<uint32_t> positions(count);
    for (size_t index = 0; index < count; ++index)
        positions[index] = uint32_t(index);
    if (count < 2 || width == 0)
        return positions;
    // Each item's values are read once, under its lock, into a table of count x width keys that each thread fills for
    // its own part.
    const auto keys = std::make_unique_for_overwrite<SortKey[]>(count * width);
    const size_t parts = threads > 1 && count >= kParallelKeyMinimum ? size_t(threads) : 1;
    std::vector<KeyStore> stores(parts);
    const QTimeZone zone = QTimeZone::systemTimeZone();
    // The ranks are taken in the same pass, while the key's text is at hand. Ranks go as far as they tell: two equal
    // ranks of a column that isn't exact leave it to the keys.
    const size_t ranked = std::min(width, kRankedColumns);
    // Left unset, so that the threads that fill it are the first to touch its pages.
    const auto ranks = std::make_unique_for_overwrite<Ranked[]>(count);
    std::vector<std::array<bool, kRankedColumns>> exactParts(parts), oddParts(parts);
    // A stack is sorted by its top photo's values, read once for all columns; the custom order reads no values.
    const bool valuesRead = std::ranges::any_of(columns, [](int column) { return column != kColumnOrder; });
    KXExploreInParts(count, parts, [&](size_t part, size_t first, size_t last) {
        LocalInstants local(zone);
        KeyStore& store = stores[part];
        std::array<bool, kRankedColumns> exact {true, true}, odd {false, false};
        for (size_t index = first; index < last; ++index) {
            KXExploreBaseItem* item = items[qsizetype(index)];
            const ItemPtr top = valuesRead ? topPhotoOf(item) : ItemPtr();
            KXExploreBaseItem* valued = top ? top.get() : item;
            Ranked& entry = ranks[index];
            entry.position = uint32_t(index);
            entry.rank = {};
            for (size_t c = 0; c < width; ++c) {
                const SortKey& key = keys[index * width + c]
                    = keyOf(item, valued, columns[qsizetype(c)], order, local, store);
                if (c < ranked) {
                    const quint64 rank = rankOf(key, columns[qsizetype(c)], exact[c], odd[c]);
                    entry.rank[c] = ascending ? rank : ~rank;
                }
            }
        }
        exactParts[part] = exact;
        oddParts[part] = odd;
    });
    std::array<bool, kRankedColumns> exact {true, true};
    std::array<bool, kRankedColumns> textRanked {true, true};
    for (size_t part = 0; part < parts; ++part)
        for (size_t c = 0; c < ranked; ++c) {
            exact[c] = exact[c] && exactParts[part][c];
            // The host's comparer, or a text that is no string, orders texts otherwise than their units do.
            textRanked[c] = textRanked[c] && !oddParts[part][c] && !comparer;
        }
    for (size_t c = 0; c < ranked; ++c)
        if (!textRanked[c] && columns[qsizetype(c)] != kColumnOrder)
            KXExploreInParts(count, parts, [&](size_t, size_t first, size_t last) {
                for (size_t index = first; index < last; ++index)
                    if (keys[index * width + c].kind == kText) {
                        const quint64 rank = quint64(kText) << kKindShift;
                        ranks[index].rank[c] = ascending ? rank : ~rank;
                    }
            });

    const auto compare = [&](const Ranked& a, const Ranked& b) {
        const SortKey* ka = &keys[a.position * width];
        const SortKey* kb = &keys[b.position * width];
        for (size_t c = 0; c < width; ++c) {
            if (c < ranked) {
                if (a.rank[c] != b.rank[c])
                    return a.rank[c] < b.rank[c];
                if (exact[c])
                    continue;
            }
            if (const int result = compareKeys(ka[c], kb[c], columns[qsizetype(c)], comparer))
                return ascending ? result < 0 : result > 0;
        }
        return false;
    };
    splitSort(ranks.get(), ranks.get() + count, compare, threads);
    for (size_t index = 0; index < count; ++index)
        positions[index] = ranks[index].position;
    // The stores' texts are let go side by side as well.
    KXExploreInParts(parts, parts, [&stores](size_t part, size_t, size_t) { stores[part] = {}; });
    return positions;
}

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
    splitSort(begin, end, comparator, threads);
    return 0;
}

int View::sortByColumns(QList<KXExploreBaseItem*>& items, const QList<int>& columns, const StringComparer& comparer,
                        const QMap<KXExploreKey, int>& order, bool ascending, int threads)
{
    if (items.size() < 2 || columns.isEmpty())
        return 0;
    const std::vector<uint32_t> positions = sortedPositions(items, columns, comparer, order, ascending, threads);
    const QList<KXExploreBaseItem*> unsorted = items;
    for (size_t index = 0; index < positions.size(); ++index)
        items[qsizetype(index)] = unsorted[qsizetype(positions[index])];
    return 0;
}

std::vector<KXExploreKey> View::keysInOrder(std::vector<KXExploreKey>& keys, const std::vector<uint32_t>& sources,
                                            const QList<KXExploreBaseItem*>& items,
                                            const std::vector<uint32_t>& positions, int threads)
{
    // Moving a key spares copying its bytes to the heap and freeing them again, a million times in a large view.
    const auto same = [](const KXExploreKey& a, const KXExploreKey& b) {
        return a.value() == b.value() && a.empty() == b.empty() && a.isRoot() == b.isRoot() && a.isGuid() == b.isGuid()
            && a.origin() == b.origin() && a.itemType() == b.itemType();
    };
    const size_t count = positions.size();
    std::vector<KXExploreKey> sorted(count);
    const size_t parts = threads > 1 && count >= kParallelKeyMinimum ? size_t(threads) : 1;
    KXExploreInParts(count, parts, [&](size_t, size_t first, size_t last) {
        for (size_t index = first; index < last; ++index) {
            const uint32_t position = positions[index];
            KXExploreKey& source = keys[sources[position]];
            const KXExploreKey& own = items[qsizetype(position)]->id();
            if (same(source, own))
                sorted[index] = std::move(source);
            else
                sorted[index] = own;
        }
    });
    return sorted;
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
