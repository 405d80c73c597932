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
#include <bit>
#include <deque>
#include <future>
#include <limits>
#include <memory>
#include <optional>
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

/// What a column's value is compared as: a null never decides, and any value that has a text, numbers and dates
/// included, compares through that text. Numbers are told apart from texts only for the ranks.
enum Kind { kNull, kNumber, kText, kOther };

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
    default: return v.canConvert<QString>() ? kText : kOther;
    }
}

/// A three-way comparison of two values of one column that are not equal and not null: the column decides, and 0 is
/// a tie there (as for two texts that the string comparer finds equal), which no later column breaks.
int compareValues(const QVariant& a, const QVariant& b, int column, const View::StringComparer& comparer)
{
    if (column == View::kColumnRating) {
        const int x = a.toInt(), y = b.toInt();
        return x < y ? -1 : x > y ? 1 : 0;
    }
    // Numbers and dates compare through their text too: the order of digit runs is the string comparer's to decide.
    if (kindOf(a) != kOther || kindOf(b) != kOther) {
        const QString x = a.toString(), y = b.toString();
        const int c = comparer ? comparer(x, y, Qt::CaseInsensitive) : x.compare(y, Qt::CaseSensitive);
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    const QPartialOrdering order = QVariant::compare(a, b);
    return order == QPartialOrdering::Less ? -1 : order == QPartialOrdering::Greater ? 1 : 0;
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
        // Equal values, or a value that only one of the two items has, leave it to the next column.
        if (va == vb || va.isNull() || vb.isNull())
            continue;
        return compareValues(va, vb, column, comparer);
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
/// are merged side by side. A comparator that orders values only in part (a column that some items have no value in
/// passes over to the next) may give cuts that don't follow one another; such a merge runs on one thread.
template <typename Iterator, typename Compare>
void mergeRuns(Iterator first, Iterator middle, Iterator last, const Compare& comparator, int threads)
{
    const std::ptrdiff_t total = last - first;
    if (threads < 2 || total < kParallelMergeMinimum) {
        std::inplace_merge(first, middle, last, comparator);
        return;
    }
    const std::ptrdiff_t sizeA = middle - first;
    std::vector<std::ptrdiff_t> cuts(size_t(threads) + 1);
    for (int piece = 0; piece <= threads; ++piece) {
        const std::ptrdiff_t at = total * piece / threads;
        cuts[size_t(piece)] = takenFromFirst(first, middle, last, at, comparator);
        const std::ptrdiff_t previous = piece ? cuts[size_t(piece) - 1] : 0;
        const std::ptrdiff_t previousAt = piece ? total * (piece - 1) / threads : 0;
        if (cuts[size_t(piece)] < previous || cuts[size_t(piece)] > sizeA
            || at - cuts[size_t(piece)] < previousAt - previous) {
            std::inplace_merge(first, middle, last, comparator);
            return;
        }
    }
    using Value = typename std::iterator_traits<Iterator>::value_type;
    std::vector<Value> merged(static_cast<size_t>(total));
    const auto mergePiece = [&](int piece) {
        const std::ptrdiff_t from = total * piece / threads, to = total * (piece + 1) / threads;
        const std::ptrdiff_t fromA = cuts[size_t(piece)], toA = cuts[size_t(piece) + 1];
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
        // A merge sort, since it keeps to the range whatever the comparator answers: one that passes over missing
        // values orders the items only in part.
        std::stable_sort(begin, end, comparator);
    }
}

/// Below this many items the sort keys are read on the calling thread.
constexpr size_t kParallelKeyMinimum = 4096;

/// One column's value of one item, read once. A date keeps its text, which orders it, and its instant, which tells
/// whether two dates are equal; a string keeps only its text. What comparing reads most sits in the key itself; the
/// text, or a value of another kind, lies in the store of the thread that read it. Trivial, so that a table of them
/// needs no setting up.
struct SortKey {
    /// The text's first eight UTF-16 units, four to a word and the first in the highest bits, nothing counting as 0:
    /// two texts whose prefixes differ compare, case-sensitively, as their prefixes do, which spares most comparisons a
    /// visit to the texts themselves. Eight, since names often share a start such as "IMG_".
    std::array<quint64, 2> prefix;
    qint64 number;         ///< A valid date's milliseconds since the epoch, or the custom order's position.
    qint64 zone;           ///< A date's time spec and offset: dates of one zone are equal exactly when their texts are.
    const QString* text;   ///< The text of a string or a date, else null; a clock date's is made only when needed.
    const QVariant* value; ///< The value itself, for every value that is not a string, else null.
    /// A clock date's reading in milliseconds from the first Julian day, plus one: what its text orders it by.
    quint64 clock;
    Kind kind;
    bool isDate;
    bool valid; ///< A date's validity.
    /// A valid local or UTC date of a four-digit year, whose text (`View::dateSortText`) orders as its clock reading.
    bool isClock;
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

/// Keeps a key's text in the reading thread's store.
void giveText(SortKey& key, QString text, KeyStore& store)
{
    const QString& kept = store.texts.emplace_back(std::move(text));
    key.text = &kept;
    key.prefix = prefixOf(kept);
}

/// `item`'s key in a column; `valued` is the item whose values it takes (a stack's top photo, else the item). A clock
/// date's text is left to be made if the column's ranks don't say all (`giveText`).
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
    if (key.kind == kText && value.typeId() == QMetaType::QDateTime) {
        const QDateTime date = value.toDateTime();
        key.isDate = true;
        key.valid = date.isValid();
        if (key.valid) {
            key.number = local.of(date);
            key.zone = date.timeSpec() == Qt::LocalTime ? std::numeric_limits<qint64>::min()
                                                        : qint64(date.timeSpec()) * 200'000 + date.offsetFromUtc();
        }
    }
    if (key.isDate && key.valid) {
        const QDateTime date = value.toDateTime();
        const Qt::TimeSpec spec = date.timeSpec();
        const int year = date.date().year();
        if ((spec == Qt::LocalTime || spec == Qt::UTC) && year >= 0 && year <= 9999) {
            key.isClock = true;
            key.clock = quint64(date.date().toJulianDay()) * quint64(kMSecsPerDay)
                      + quint64(date.time().msecsSinceStartOfDay()) + 1;
        }
    }
    if (key.kind == kText && !key.isClock && (key.isDate || value.typeId() == QMetaType::QString))
        giveText(key, key.isDate ? View::dateSortText(value.toDateTime()) : value.toString(), store);
    if (value.typeId() != QMetaType::QString)
        key.value = &store.values.emplace_back(std::move(value));
    return key;
}

/// What `compareItems` answers for one column, from keys: nothing when the column leaves it to the next one.
std::optional<int> compareKeys(const SortKey& a, const SortKey& b, int column, const View::StringComparer& comparer)
{
    if (column == View::kColumnOrder) {
        if (a.number == b.number)
            return std::nullopt;
        return a.number < b.number ? -1 : 1;
    }
    if (a.kind == kNull || b.kind == kNull)
        return std::nullopt;
    if (a.text && b.text && a.isDate == b.isDate) {
        if (a.isDate ? a.valid == b.valid && (!a.valid || a.number == b.number) : *a.text == *b.text)
            return std::nullopt;
        if (!comparer && a.prefix != b.prefix)
            return a.prefix < b.prefix ? -1 : 1;
        const int c
            = comparer ? comparer(*a.text, *b.text, Qt::CaseInsensitive) : a.text->compare(*b.text, Qt::CaseSensitive);
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    const QVariant x = a.value ? *a.value : QVariant(*a.text);
    const QVariant y = b.value ? *b.value : QVariant(*b.text);
    if (x == y)
        return std::nullopt;
    return compareValues(x, y, column, comparer);
}

/// The first columns are also summed up in ranks, which keep their order: a key of a lower rank sorts first in
/// ascending order, so that most comparisons read two words side by side instead of two keys in a large table. A
/// column is ranked only where its keys are of one kind: a missing value passes over to the next column and a number
/// meets a text through its text, which no rank can tell.
constexpr size_t kRankedColumns = 2;

/// A rank's layout: for a text, `kTextRankUnits` units a byte each. A custom order's position fills all 64 bits, its
/// sign bit flipped so that the order of the words is that of the numbers.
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

/// What one thread saw of a ranked column's keys: whether its ranks can order it, and whether they say all.
struct ColumnSeen {
    unsigned kinds = 0;
    bool exact = true;
    bool odd = false; ///< A text that is neither a string nor a date, which compares through its value only.
    bool dates = false;
    bool strings = false;
    bool zoneSet = false;
    bool zones = false; ///< Dates of more than one zone, whose texts may differ where their instants are equal.
    qint64 zone = 0;

    void add(const ColumnSeen& other)
    {
        kinds |= other.kinds;
        exact = exact && other.exact;
        odd = odd || other.odd;
        dates = dates || other.dates;
        strings = strings || other.strings;
        zones = zones || other.zones || (zoneSet && other.zoneSet && zone != other.zone);
        if (!zoneSet && other.zoneSet) {
            zoneSet = true;
            zone = other.zone;
        }
    }
    bool rankable(bool comparer) const
    {
        return std::popcount(kinds) <= 1 && !odd && !zones && !(dates && strings) && !comparer;
    }
};

/// What a key ranks as in its column, noting what it saw.
quint64 rankOf(const SortKey& key, int column, ColumnSeen& seen)
{
    if (column == View::kColumnOrder)
        return quint64(key.number) ^ kSignBit;
    seen.kinds |= 1u << key.kind;
    switch (key.kind) {
    case kNull: return 0;
    case kText:
        if (!key.isClock)
            seen.exact = false;
        if (!key.text && !key.isClock) {
            seen.odd = true;
            return 0;
        }
        if (key.isDate) {
            seen.dates = true;
            // A clock date's rank says all that its text would: equal readings of one zone are equal texts.
            if (key.isClock) {
                if (seen.zoneSet && seen.zone != key.zone)
                    seen.zones = true;
                seen.zoneSet = true;
                seen.zone = key.zone;
                return key.clock;
            }
            // Another date's text doesn't follow its reading, and may sit anywhere among the clock dates' ranks.
            seen.odd = true;
            if (key.valid) {
                if (seen.zoneSet && seen.zone != key.zone)
                    seen.zones = true;
                seen.zoneSet = true;
                seen.zone = key.zone;
            }
        } else {
            seen.strings = true;
        }
        return textRank(*key.text);
    case kNumber:
    case kOther: seen.exact = false; return 0;
    }
    return 0;
}

/// One item's ranks in the first columns, as the ascending or descending order sorts them, and its position.
struct Ranked {
    std::array<quint64, kRankedColumns> rank;
    uint32_t position;
};
static_assert(std::is_trivial_v<Ranked>);

} // namespace

QString View::dateSortText(const QDateTime& date)
{
    // The conversion writes a date in its ISO form with milliseconds, which is written here for a clock reading or a
    // UTC date of a four-digit year, most of what a catalog holds, at a small part of the cost; it writes the others.
    const Qt::TimeSpec spec = date.timeSpec();
    if (!date.isValid() || (spec != Qt::LocalTime && spec != Qt::UTC))
        return QVariant(date).toString();
    const QDate day = date.date();
    if (day.year() < 0 || day.year() > 9999)
        return QVariant(date).toString();
    const QTime time = date.time();
    char16_t text[24];
    const auto digits = [&text](int at, int value, int count) {
        for (int index = count - 1; index >= 0; --index, value /= 10)
            text[at + index] = char16_t(u'0' + value % 10);
    };
    digits(0, day.year(), 4);
    text[4] = u'-';
    digits(5, day.month(), 2);
    text[7] = u'-';
    digits(8, day.day(), 2);
    text[10] = u'T';
    digits(11, time.hour(), 2);
    text[13] = u':';
    digits(14, time.minute(), 2);
    text[16] = u':';
    digits(17, time.second(), 2);
    text[19] = u'.';
    digits(20, time.msec(), 3);
    text[23] = u'Z';
    return QString(reinterpret_cast<const QChar*>(text), spec == Qt::UTC ? 24 : 23);
}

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
    std::vector<std::array<ColumnSeen, kRankedColumns>> seenParts(parts);
    // A stack is sorted by its top photo's values, read once for all columns; the custom order reads no values.
    const bool valuesRead = std::ranges::any_of(columns, [](int column) { return column != kColumnOrder; });
    KXExploreInParts(count, parts, [&](size_t part, size_t first, size_t last) {
        LocalInstants local(zone);
        KeyStore& store = stores[part];
        std::array<ColumnSeen, kRankedColumns>& seen = seenParts[part];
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
                    const quint64 rank = rankOf(key, columns[qsizetype(c)], seen[c]);
                    entry.rank[c] = ascending ? rank : ~rank;
                }
            }
        }
    });
    std::array<ColumnSeen, kRankedColumns> seen {};
    for (size_t part = 0; part < parts; ++part)
        for (size_t c = 0; c < ranked; ++c)
            seen[c].add(seenParts[part][c]);
    std::array<bool, kRankedColumns> exact {true, true};
    for (size_t c = 0; c < ranked; ++c) {
        if (columns[qsizetype(c)] == kColumnOrder)
            continue;
        exact[c] = seen[c].exact;
        // The host's comparer orders texts otherwise than their units do; mixed kinds compare only key by key.
        if (!seen[c].rankable(bool(comparer))) {
            exact[c] = false;
            KXExploreInParts(count, parts, [&](size_t, size_t first, size_t last) {
                for (size_t index = first; index < last; ++index)
                    ranks[index].rank[c] = 0;
            });
        }
    }

    // Where a column's ranks don't say all, its clock dates compare through their texts, made now.
    for (size_t c = 0; c < width; ++c) {
        if (columns[qsizetype(c)] == kColumnOrder || (c < ranked && exact[c]))
            continue;
        KXExploreInParts(count, parts, [&](size_t part, size_t first, size_t last) {
            for (size_t index = first; index < last; ++index) {
                SortKey& key = keys[index * width + c];
                if (key.isClock && !key.text)
                    giveText(key, View::dateSortText(key.value->toDateTime()), stores[part]);
            }
        });
    }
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
            if (const std::optional<int> result = compareKeys(ka[c], kb[c], columns[qsizetype(c)], comparer))
                return ascending ? *result < 0 : *result > 0;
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
