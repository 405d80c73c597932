#pragma once

#include <QDateTime>
#include <QString>

struct __KXDate;

/// Converts dates between Qt, photo metadata and text. Stateless. The caller releases a returned `__KXDate`.
class KXQtDateUtils {
public:
    KXQtDateUtils() = delete;

    static __KXDate* createKXDateRefFromQDate(const QDate& date);
    static __KXDate* createKXDateRefFromQTime(const QTime& time);
    /// The fields as they stand, with the date-time's own offset from UTC.
    static __KXDate* createKXDateRefFromQDateTime2(const QDateTime& dateTime);
    /// A date-time in UTC is first moved on by `seconds`. `offset`, in seconds, is stored when it isn't null.
    static __KXDate* createKXDateRefFromQDateTime(const QDateTime& dateTime, int seconds, const int* offset);
    /// A date without an offset is read as UTC.
    static QDateTime createQDateTimeFromKXDateRef(__KXDate* date);

    /// The locale's short date with a four-digit year, and its long time without the zone.
    static QString getLocaleDateTimeFormatMedium();
    /// In local time and the locale's short form. The flag has no effect.
    static QString toLocaleDateTimeString(const QDateTime& dateTime, bool = false);
    static QString toLocaleDateTimeStringMedium(const QDateTime& dateTime);

    /// The stored form, the same in every locale: "Thur Mar 07 13:05:09 2024".
    static QString safeDateToString(const QDateTime& dateTime);
    /// Reads the stored form, and "Thursday, March 7, 2024 1:05:09 PM PST", as local time. Invalid for any other text.
    static QDateTime multiformatStringToDate(const QString& text);

private:
    static QString getLocalDateFormat();
};
