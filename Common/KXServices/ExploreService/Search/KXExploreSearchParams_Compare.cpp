/*
 * Decides whether one value of an item satisfies one search criterion, and finds the kind of a
 * file from its name. Numbers end in compareNumbers, so the rules for ranges and order live in one
 * place. Dates go through dateCriterionSatisfied, which takes a range from the clock or from the
 * stored value. Criterion values may hold text read from JSON, so asFloat and asDate parse it at
 * each comparison. File kinds come from one table that the calls share.
 */
#include "Common/KXServices/ExploreService/Search/KXExploreSearchParams.h"

#include "Common/Utilities/KXQtPathUtils.h"

#include <QSet>

#include <cmath>
#include <optional>
#include <unordered_map>

using Params = KXExploreSearchParams;

namespace {

// The end e counts for the between operator alone, which includes both ends: with v 100 and e 400,
// items 100 and 400 both match. Ends in the wrong order match nothing, and an operator not listed
// here rejects the item.
template <class T>
bool compareNumbers(T v, T e, T item, KXExploreSearchOperator op)
{
    switch (op) {
    case kSearchOpIs: return item == v;
    case kSearchOpIsNot: return item != v;
    case kSearchOpGreaterThan: return item > v;
    case kSearchOpGreaterOrEqual: return item >= v;
    case kSearchOpLessThan: return item < v;
    case kSearchOpLessOrEqual: return item <= v;
    case kSearchOpBetween: return v <= item && item <= e;
    default: return false;
    }
}

float asFloat(const QVariant& value)
{
    if (value.typeId() == QMetaType::QString)
        return Params::parseRational(value.toString()).toFloat();
    return value.toFloat();
}

QDateTime asDate(const QVariant& value)
{
    if (value.typeId() == QMetaType::QString)
        return QDateTime::fromString(value.toString(), Qt::ISODate);
    return value.toDateTime();
}

QDateTime localNow()
{
    return QDateTime::currentDateTimeUtc().toLocalTime();
}

// Day ranges include their end, so it has to be the last millisecond of the day; with 23:59:00 a
// photo taken at 23:59:30 would fall out.
const QTime kEndOfDay(23, 59, 59, 999);

} // namespace

bool Params::compareValueInteger(const _Value& criterion, qint64 item, KXExploreSearchOperator op)
{
    return compareNumbers<qint64>(criterion.value.toLongLong(), criterion.endValue.toLongLong(), item, op);
}

bool Params::compareValueInteger(const _Value& criterion, const QString& item, KXExploreSearchOperator op)
{
    return compareValueInteger(criterion, item.toLongLong(), op);
}

bool Params::compareValueFloat(const _Value& criterion, float item, KXExploreSearchOperator op)
{
    return compareNumbers<float>(asFloat(criterion.value), asFloat(criterion.endValue), item, op);
}

bool Params::compareValueFloat(const _Value& criterion, const QString& item, KXExploreSearchOperator op)
{
    return compareValueFloat(criterion, item.toFloat(), op);
}

// Questions about an empty list are settled first, since the loop below would have nothing to test
// and would answer false. Otherwise the first item that satisfies the operator decides.
bool Params::compareValueList(const QString& criterion, const QStringList& items, KXExploreSearchOperator op)
{
    if (op == kSearchOpIsEmpty && items.isEmpty())
        return true;
    if (op == kSearchOpIsNotEmpty)
        return !items.isEmpty();
    if ((op == kSearchOpIsNot || op == kSearchOpDoesNotContain) && items.isEmpty())
        return true;
    for (const auto& item : items)
        if (compareValue(criterion, item.trimmed(), op))
            return true;
    return false;
}

bool Params::compareValue(const _Value& criterion, CompareCast cast, const QString& item, KXExploreSearchOperator op)
{
    // These two operators work on the text whatever the cast says, so a numeric criterion with
    // kSearchOpIsNot never reaches compareNumbers from here.
    if (op == kSearchOpContains || op == kSearchOpIsNot)
        return compareValue(criterion.value.toString(), item, op);
    switch (cast) {
    case kCastInteger: return compareValueInteger(criterion, item, op);
    case kCastFloat: return compareValueFloat(criterion, item, op);
    default: return compareValue(criterion.value.toString(), item, op);
    }
}

// Turns "1/250" into "0.004", with six significant digits, so "1/3" becomes "0.333333". Text
// without a slash, with more than one, or with a denominator that is zero, negative or unreadable
// comes back unchanged.
QString Params::parseRational(const QString& text)
{
    if (!text.contains(QLatin1Char('/')))
        return text;
    const QStringList parts = text.split(QLatin1Char('/'));
    if (parts.size() == 2) {
        const qint64 numerator = parts[0].toLongLong();
        const qint64 denominator = parts[1].toLongLong();
        if (denominator > 0)
            return QString::number(double(numerator) / double(denominator), 'g', 6);
    }
    return text;
}

bool Params::toDateRange(const _Value& value, KXExploreSearchOperator op, QDateTime& start, QDateTime& end)
{
    start = QDateTime();
    end = QDateTime();
    if (op == kSearchOpWithinLastDays || op == kSearchOpNotWithinLastDays) {
        // The value is a number of days here, not a date. The start keeps the time of day: with 7
        // at 15:00 on 10 March it is 15:00 on 3 March.
        const QDateTime now = localNow();
        end = QDateTime(now.date(), kEndOfDay);
        start = now.addDays(-value.value.toLongLong());
        return true;
    }
    if (!value.value.isNull())
        start = asDate(value.value);
    if (!value.endValue.isNull())
        end = asDate(value.endValue);
    return start.isValid() || end.isValid();
}

// Returns false for an operator that names no period relative to today, and then leaves start and
// end as they were.
bool Params::searchOperatorToDateRange(KXExploreSearchOperator op, QDateTime& start, QDateTime& end)
{
    const QDate today = localNow().date();
    switch (op) {
    case kSearchOpToday: start = QDateTime(today, QTime(0, 0)), end = QDateTime(today, kEndOfDay); return true;
    case kSearchOpYesterday:
        start = QDateTime(today.addDays(-1), QTime(0, 0)), end = QDateTime(today, QTime(0, 0));
        return true;
    case kSearchOpLast7Days:
        start = QDateTime(today.addDays(-7), QTime(0, 0)), end = QDateTime(today, kEndOfDay);
        return true;
    case kSearchOpLast30Days:
        start = QDateTime(today.addDays(-30), QTime(0, 0)), end = QDateTime(today, kEndOfDay);
        return true;
    case kSearchOpThisYear: {
        const int year = QDateTime::currentDateTimeUtc().date().year();
        start = QDateTime(QDate(year, 1, 1), QTime(0, 0));
        end = QDateTime(QDate(year, 12, 31), kEndOfDay);
        return true;
    }
    default: return false;
    }
}

// The two equality operators look at the calendar day of start and ignore the time, so 08:00 and
// 20:00 on one day are equal. Greater and less compare the full time with start; the end matters
// for between alone.
bool Params::dateRangeCompare(const QDateTime& start, const QDateTime& end, const QDateTime& date,
                              KXExploreSearchOperator op)
{
    switch (op) {
    case kSearchOpIs: return date.date() == start.date();
    case kSearchOpIsNot: return date.date() != start.date();
    case kSearchOpIsEmpty: return date.isNull();
    case kSearchOpIsNotEmpty: return !date.isNull();
    case kSearchOpAny: return date.isValid();
    case kSearchOpGreaterThan: return date > start;
    case kSearchOpLessThan: return date < start;
    case kSearchOpBetween: return start <= date && date <= end;
    default: return false;
    }
}

// The relative ranges (today ... this year) are taken from the clock whatever the criterion holds: a saved search
// stores no date for them, and reads back an invalid one.
bool Params::dateCriterionSatisfied(const _Value& value, KXExploreSearchOperator op, const QDateTime& date)
{
    QDateTime start, end;
    // This relies on the relative operators being neighbours in the enum. A new one must lie
    // between kSearchOpToday and kSearchOpThisYear and get a case in searchOperatorToDateRange.
    if (value.isEmpty() || (op >= kSearchOpToday && op <= kSearchOpThisYear)) {
        if (!searchOperatorToDateRange(op, start, end))
            return true;
        return start <= date && date <= end;
    }
    toDateRange(value, op, start, end);
    // For the two operators that count days, toDateRange has set start to that many days before
    // now, so they come down to a date after or before start.
    const auto compareOp = op == kSearchOpWithinLastDays    ? kSearchOpGreaterThan
                         : op == kSearchOpNotWithinLastDays ? kSearchOpLessThan
                                                            : op;
    return dateRangeCompare(start, end, date, compareOp);
}

// The outputs are filled even when the criterion is not set; the returned flag tells whether they
// apply. A relative operator such as kSearchOpToday is not resolved to dates here.
bool Params::captureDate(QDateTime& start, QDateTime& end, KXExploreSearchOperator& op) const
{
    const auto& criterion = d.mValues[kCaptureDate];
    op = criterion.op;
    toDateRange(criterion.value, criterion.op, start, end);
    return criterion.set;
}

namespace {

/// The kinds of the known extensions, in lower case.
struct FileTypeTable {
    QHash<QString, Params::FileType> kinds;
    /// The RAW extensions, a fixed table.
    QSet<QString> raw;
    /// Every extension of up to eight ASCII characters other than null, by `asciiWord`, which is what nearly every
    /// file name has: looking them up needs no text made.
    std::unordered_map<quint64, Params::FileType> byWord;
};

/// The units of an extension that fit in a word, a byte each, and the last ASCII character.
constexpr qsizetype kWordUnits = 8;
constexpr char16_t kLastAscii = 0x7f;

/// The characters of an extension of at most eight ASCII characters other than null, in lower case, a byte each, or
/// nothing for another extension. Distinct extensions of that kind get distinct words, as no byte is zero.
std::optional<quint64> asciiWord(QStringView extension)
{
    if (extension.size() > kWordUnits)
        return std::nullopt;
    quint64 word = 0;
    for (const QChar character : extension) {
        char16_t unit = character.unicode();
        // A zero unit must be refused, or a null before "jpg" would give the same word as "jpg"
        // itself.
        if (unit == 0 || unit > kLastAscii)
            return std::nullopt;
        if (unit >= u'A' && unit <= u'Z')
            unit = char16_t(unit - u'A' + u'a');
        // The units shift in from the right: "jpg" gives 0x6a7067. Eight of them fill the 64 bits,
        // so a ninth would push out the first.
        word = (word << 8) | unit;
    }
    return word;
}

// Built once, on the first call; C++ makes other threads wait while a local static is initialised.
// The table is const from then on, so calls read it without a lock.
const FileTypeTable& fileTypes()
{
    static const FileTypeTable table = [] {
        FileTypeTable made;
        made.kinds = {
            {QStringLiteral("jpg"), Params::kFileTypeJpeg},         {QStringLiteral("jpeg"), Params::kFileTypeJpeg},
            {QStringLiteral("psd"), Params::kFileTypePsd},          {QStringLiteral("tif"), Params::kFileTypeTiff},
            {QStringLiteral("tiff"), Params::kFileTypeTiff},        {QStringLiteral("png"), Params::kFileTypePng},
            {QStringLiteral("psb"), Params::kFileTypePsb},          {QStringLiteral("dng"), Params::kFileTypeDng},
            {QStringLiteral("kxphoto"), Params::kFileTypeDocument}, {QStringLiteral("m4v"), Params::kFileTypeM4v},
            {QStringLiteral("mov"), Params::kFileTypeMov},          {QStringLiteral("avi"), Params::kFileTypeAvi},
            {QStringLiteral("wmv"), Params::kFileTypeWmv},          {QStringLiteral("mpg"), Params::kFileTypeMpeg},
            {QStringLiteral("mpeg"), Params::kFileTypeMpeg},        {QStringLiteral("mp4"), Params::kFileTypeMpeg},
            {QStringLiteral("mts"), Params::kFileTypeMts},          {QStringLiteral("heic"), Params::kFileTypeHeic},
        };
        for (const QString& known : KXQtPathUtils::getRAWExtensions())
            made.raw.insert(known.toLower());
        // The named kinds come before RAW, as they are looked at first.
        for (auto it = made.kinds.constBegin(); it != made.kinds.constEnd(); ++it)
            if (const auto word = asciiWord(it.key()))
                made.byWord.emplace(*word, it.value());
        // emplace keeps an entry that is already there, so an extension in both lists stays with
        // its named kind. The slower path in getFileType keeps the same order.
        for (const QString& extension : made.raw)
            if (const auto word = asciiWord(extension))
                made.byWord.emplace(*word, Params::kFileTypeRaw);
        return made;
    }();
    return table;
}

} // namespace

Params::FileType Params::getFileType(const QString& fileName)
{
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return kFileTypeNone;
    const FileTypeTable& table = fileTypes();
    const QStringView trimmed = QStringView(fileName).mid(dot + 1).trimmed();
    // A miss here is final: byWord holds each table extension that can be written as a word, so
    // kinds and raw could not add a match.
    if (const auto word = asciiWord(trimmed)) {
        const auto it = table.byWord.find(*word);
        return it == table.byWord.end() ? kFileTypeNone : it->second;
    }
    // Lower-casing may turn other characters into ASCII ones, so such an extension is lowered as a whole first.
    const QString extension = trimmed.toString().toLower();
    if (const auto it = table.kinds.find(extension); it != table.kinds.end())
        return *it;
    return table.raw.contains(extension) ? kFileTypeRaw : kFileTypeNone;
}

// Changes the criterion in place, so a second call would convert again; 100 becomes 328.084. A
// null end stays null, which keeps an open range open.
bool Params::_Value::convertToFeet()
{
    if (!value.isNull())
        value = double(value.toFloat()) * 3.28084;
    if (!endValue.isNull())
        endValue = double(endValue.toFloat()) * 3.28084;
    return true;
}

bool Params::_Value::convertToMeters()
{
    if (!value.isNull())
        value = double(value.toFloat()) / 3.28084;
    if (!endValue.isNull())
        endValue = double(endValue.toFloat()) / 3.28084;
    return true;
}
