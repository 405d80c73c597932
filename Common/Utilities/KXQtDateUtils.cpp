/*
 * Turns date-times into the library's date records and back, formats them for display, and writes
 * and reads a stored text form. The record makers all end in one helper that takes the fields as
 * given, so a shift in time has to happen before it. Display texts are in local time and follow
 * KXQtLocale, whereas the stored text uses the fixed English names below, which the parser looks
 * up again.
 */
#include "Common/Utilities/KXQtDateUtils.h"

#include "Common/Utilities/KXQtLocale.h"
#include "Platform/Core/KXDate.h"

#include <QRegularExpression>

namespace {

// Index 0 is January, so a position in either list plus one is the month number.
const QStringList& fullMonthNames()
{
    static const QStringList kNames = {"January", "February", "March",     "April",   "May",      "June",
                                       "July",    "August",   "September", "October", "November", "December"};
    return kNames;
}

// Written by safeDateToString and looked up by multiformatStringToDate, so a changed spelling
// would make texts already stored unreadable.
const QStringList& shortMonthNames()
{
    static const QStringList kNames
        = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    return kNames;
}

/// -1, which no field of a date or time can be, for a text that isn't a number.
int fieldFrom(const QString& text)
{
    bool isNumber = false;
    const int value = text.toInt(&isNumber);
    return isNumber ? value : -1;
}

// "1:05:09" with PM gives 13:05:09, 12 with PM stays 12, and 12 with AM becomes 0. A missing or
// unreadable part becomes -1, which makes the QTime invalid.
QTime timeFrom(const QString& text, const QString& dayHalf)
{
    constexpr int kNoon = 12;
    const QStringList fields = text.split(':');
    int hour = fieldFrom(fields.value(0));
    if (hour >= 1 && hour < kNoon && dayHalf.toUpper() == u"PM") {
        hour += kNoon;
    } else if (hour == kNoon && dayHalf.toUpper() == u"AM") {
        hour = 0;
    }
    return QTime(hour, fieldFrom(fields.value(1)), fieldFrom(fields.value(2)));
}

QDateTime dateTimeFrom(const QString& year, qsizetype monthIndex, const QString& day, const QTime& time)
{
    // An unknown month arrives as index -1 and becomes month 0, which QDate rejects. A year that
    // isn't a number becomes 0, which is rejected too, while the -1 of fieldFrom would count as a
    // real year.
    const QDate date(year.toInt(), int(monthIndex) + 1, fieldFrom(day));
    return date.isValid() && time.isValid() ? QDateTime(date, time) : QDateTime();
}

/// The fields as the date and time hold them: those of a null date or time read 0 and -1.
__KXDate* createDate(const QDate& date, const QTime& time, const int* utcOffset)
{
    return KXDateCreate({.year = date.year(),
                         .month = date.month(),
                         .day = date.day(),
                         .hour = time.hour(),
                         .minute = time.minute(),
                         .second = time.second(),
                         .utcOffset = utcOffset ? *utcOffset : 0,
                         .hasUTCOffset = utcOffset != nullptr});
}

} // namespace

__KXDate* KXQtDateUtils::createKXDateRefFromQDate(const QDate& date)
{
    return createDate(date, QTime(0, 0), nullptr);
}

__KXDate* KXQtDateUtils::createKXDateRefFromQTime(const QTime& time)
{
    return createDate({}, time, nullptr);
}

__KXDate* KXQtDateUtils::createKXDateRefFromQDateTime2(const QDateTime& dateTime)
{
    const int offset = dateTime.offsetFromUtc();
    return createDate(dateTime.date(), dateTime.time(), &offset);
}

__KXDate* KXQtDateUtils::createKXDateRefFromQDateTime(const QDateTime& dateTime, int seconds, const int* offset)
{
    // Noon UTC with 3600 seconds is stored as 13:00. The offset is only recorded, not added to the
    // fields.
    const QDateTime shifted = dateTime.timeSpec() == Qt::UTC ? dateTime.addSecs(seconds) : dateTime;
    return createDate(shifted.date(), shifted.time(), offset);
}

QDateTime KXQtDateUtils::createQDateTimeFromKXDateRef(__KXDate* date)
{
    const KXDateComponents fields = KXDateGetComponents(date);
    // Qt takes an offset of 0 as UTC.
    return QDateTime(QDate(fields.year, fields.month, fields.day), QTime(fields.hour, fields.minute, fields.second),
                     Qt::OffsetFromUTC, fields.utcOffset);
}

QString KXQtDateUtils::getLocaleDateTimeFormatMedium()
{
    // The word boundaries keep a pattern that already has yyyy from matching.
    static const QRegularExpression kShortYear("\\byy\\b");
    const KXQtLocale locale;
    return locale.dateFormat(QLocale::ShortFormat).replace(kShortYear, "yyyy") + ' '
         + locale.timeFormat(QLocale::LongFormat).remove('t');
}

QString KXQtDateUtils::getLocalDateFormat()
{
    const KXQtLocale locale;
    return QLocale(locale.language(), locale.territory()).dateTimeFormat(QLocale::ShortFormat);
}

QString KXQtDateUtils::toLocaleDateTimeString(const QDateTime& dateTime, bool)
{
    return KXQtLocale().toString(dateTime.toLocalTime(), getLocalDateFormat());
}

QString KXQtDateUtils::toLocaleDateTimeStringMedium(const QDateTime& dateTime)
{
    // Removing the zone from the pattern can leave a space at its end, hence the trim.
    return KXQtLocale().toString(dateTime.toLocalTime(), getLocaleDateTimeFormatMedium()).trimmed().toUpper();
}

QString KXQtDateUtils::safeDateToString(const QDateTime& dateTime)
{
    static const QStringList kDayNames = {"Mon", "Tue", "Wed", "Thur", "Fri", "Sat", "Sun"};
    const auto twoDigits = [](int value) { return QString::number(value).rightJustified(2, '0'); };
    const QDate date = dateTime.date();
    const QTime time = dateTime.time();
    // A null date-time gives an empty month name, which multiformatStringToDate can't find, so it
    // reads back as invalid.
    return QStringLiteral("%1 %2 %3 %4:%5:%6 %7")
        .arg(kDayNames.value(date.dayOfWeek() - 1), shortMonthNames().value(date.month() - 1), twoDigits(date.day()),
             twoDigits(time.hour()), twoDigits(time.minute()), twoDigits(time.second()), QString::number(date.year()));
}

QDateTime KXQtDateUtils::multiformatStringToDate(const QString& text)
{
    // Two spaces in a row give an empty word, which changes the count that picks the format.
    const QStringList words = QString(text).remove(',').split(' ');
    switch (words.size()) {
    case 5: // weekday, month, day, time, year
        return dateTimeFrom(words[4], shortMonthNames().indexOf(words[1]), words[2], timeFrom(words[3], {}));
    case 7: // weekday, month, day, year, time, day half, and a zone of one word or three
    case 9: return dateTimeFrom(words[3], fullMonthNames().indexOf(words[1]), words[2], timeFrom(words[4], words[5]));
    default: return {};
    }
}
