/*
 * Checks text that depends on language or notation: dates, metadata time stamps, GPS positions,
 * directions, altitudes and colour labels. Date and position tests convert in both directions,
 * since stored text has to be readable again whatever the user's locale. Tables pair each input
 * with its result, and an invalid date marks text that must be refused. Tests that depend on a
 * locale set it through useLocale, whose returned guard puts the previous one back.
 */
#include "Common/Utilities/KXQtBrowseUtils.h"
#include "Common/Utilities/KXQtDateUtils.h"
#include "Common/Utilities/KXQtLocale.h"
#include "Common/Utilities/KXQtLocationUtils.h"
#include "Platform/Core/KXDate.h"
#include "Tests/Support/TestSupport.h"

#include <QGeoCoordinate>

#include <limits>

namespace {

using Location = KXQtLocationUtils;

auto useLocale(QLocale::Language language, QLocale::Country country)
{
    // Captures the former default before it is changed. The caller has to keep the returned guard
    // in a named variable; if the result is dropped, the old locale returns at once.
    auto restore = qScopeGuard([previous = QLocale()] { QLocale::setDefault(previous); });
    QLocale::setDefault(QLocale(language, country));
    return restore;
}

} // namespace

TEST(Dates, KeepTheirStoredTextInEveryLocale)
{
    const auto german = useLocale(QLocale::German, QLocale::Germany);
    const QDate day(2024, 3, 7);
    // The stored form keeps its English day and month names under a German locale, while the form
    // for display in the next check follows the locale.
    EXPECT_EQ(KXQtDateUtils::safeDateToString({day, {13, 5, 9}}), "Thur Mar 07 13:05:09 2024");
    EXPECT_EQ(KXQtDateUtils::toLocaleDateTimeStringMedium({day, {13, 5, 9}}), "07.03.2024 13:05:09");
    EXPECT_EQ(KXQtLocale::convertDecimalChar("1.5"), "1,5");
    // Unlike German formatting, which would give 12.345, the program's own locale writes no group
    // separators.
    EXPECT_EQ(KXQtLocale().toString(12345), "12345");

    // 12 AM becomes hour 0 and 12 PM stays 12, while an hour of 13 beside PM is taken as it stands
    // instead of becoming 25. The zone's name doesn't shift the time. Refused are the long form
    // without AM or PM, the short form without seconds, and a day that April doesn't have.
    const std::pair<const char*, QDateTime> cases[] = {
        {"Thur Mar 07 13:05:09 2024", {day, {13, 5, 9}}},
        {"Thursday, March 7, 2024 1:05:09 PM PST", {day, {13, 5, 9}}},
        {"Thursday, March 7, 2024 13:05:09 PM PST", {day, {13, 5, 9}}},
        {"Thursday, March 7, 2024 12:05:09 AM Pacific Standard Time", {day, {0, 5, 9}}},
        {"Thursday, March 7, 2024 12:05:09 PM PST", {day, {12, 5, 9}}},
        {"Thursday, March 7, 2024 13:05:09", {}},
        {"Thur Mar 07 13:05 2024", {}},
        {"Wed Apr 31 13:05:09 2024", {}},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(KXQtDateUtils::multiformatStringToDate(text), expected) << text;
    }
    EXPECT_FALSE(KXQtDateUtils::multiformatStringToDate(KXQtDateUtils::safeDateToString({})).isValid());
}

TEST(Dates, KeepTheirWallClockAndOffsetInMetadata)
{
    const QDateTime utc({2024, 3, 7}, {23, 30, 0}, Qt::UTC);
    const int offset = 3600;
    // The offset is passed twice: by value it shifts the clock, and by pointer it is stored in the
    // record. Adding 3600 seconds to 23:30 UTC gives 00:30 on the next day, so the date has to
    // move along.
    const auto shifted = KXAdoptC(KXQtDateUtils::createKXDateRefFromQDateTime(utc, offset, &offset));
    EXPECT_EQ(shifted->components, (KXDateComponents {2024, 3, 8, 0, 30, 0, 0, offset, true}));

    const QDateTime read = KXQtDateUtils::createQDateTimeFromKXDateRef(shifted);
    // QDateTime compares instants, so this alone wouldn't notice a lost offset; the conversion
    // back in the next check does.
    EXPECT_EQ(read, utc);
    EXPECT_EQ(KXAdoptC(KXQtDateUtils::createKXDateRefFromQDateTime2(read))->components, shifted->components);
    EXPECT_FALSE(KXQtDateUtils::createQDateTimeFromKXDateRef(nullptr).isValid());

    // A date alone has a time of 0; a date-time or time without a value keeps the fields that it holds.
    const QDate day(2024, 3, 7);
    EXPECT_EQ(KXAdoptC(KXQtDateUtils::createKXDateRefFromQDate(day))->components,
              (KXDateComponents {2024, 3, 7, 0, 0, 0, 0, 0, false}));
    // The zeros and the -1s are what Qt's invalid QDate and QTime return for their fields.
    EXPECT_EQ(KXAdoptC(KXQtDateUtils::createKXDateRefFromQDateTime2({}))->components,
              (KXDateComponents {0, 0, 0, -1, -1, -1, 0, 0, true}));
    EXPECT_EQ(KXAdoptC(KXQtDateUtils::createKXDateRefFromQDateTime({}, 0, nullptr))->components,
              (KXDateComponents {0, 0, 0, -1, -1, -1, 0, 0, false}));
    EXPECT_EQ(KXAdoptC(KXQtDateUtils::createKXDateRefFromQTime({}))->components,
              (KXDateComponents {0, 0, 0, -1, -1, -1, 0, 0, false}));
}

TEST(Gps, ReadsEveryFormWithItsSigns)
{
    // Two bare numbers are degrees of latitude and longitude, so "45 22.2555" is not degrees and
    // minutes. Four numbers are degrees and minutes per axis: 122 15 is 122.25. A minus counts
    // even on zero degrees, as in -0 30 for -0.5, and it outweighs a letter N or E. With seconds,
    // 45°30'18" is 45 + 30 / 60 + 18 / 3600 = 45.505.
    const struct {
        const char* text;
        double latitude, longitude;
    } cases[] = {
        {"45.5 -122.25", 45.5, -122.25},
        {"45.5 S, 122.25 W", -45.5, -122.25},
        {"45 22.2555", 45, 22.2555},
        {"45 30 N 122 15 W", 45.5, -122.25},
        {"-0 30 -0 15", -0.5, -0.25},
        {"45°30'18\" N 122°15'0.9\" W", 45.505, -122.25025},
        {"-45°30'0\" N -0°15'0\" E", -45.5, -0.25},
        {"90 180", 90, 180},
        // Within the tolerance past a pole or the date line the value is the limit, which a coordinate can hold.
        {"90°0'0.001\" N 180°0'0.001\" W", 90, -180},
        {"0.35 0.00000001", 0.35, 0},
    };
    for (const auto& expected : cases) {
        SCOPED_TRACE(expected.text);
        QString normalized;
        ASSERT_OK(Location::getNormalizedGpsString(expected.text, normalized));
        QGeoCoordinate position;
        // The words around the position make sure that the parser finds it inside other text.
        ASSERT_OK(Location::gpsDmsToCoordinates("taken at " + normalized + " by me", &position))
            << normalized.toStdString();
        // 1e-5 degrees is 0.036 seconds of arc, which leaves room for rounding in the written
        // seconds.
        EXPECT_NEAR(position.latitude(), expected.latitude, 1e-5);
        EXPECT_NEAR(position.longitude(), expected.longitude, 1e-5);
    }
    QGeoCoordinate infinite;
    infinite.setLatitude(std::numeric_limits<double>::infinity());
    infinite.setLongitude(-std::numeric_limits<double>::infinity());
    // Float error leaves a hair below a full minute, which must not read as 60 seconds, nor a tiny second as an
    // exponent.
    const struct {
        QGeoCoordinate position;
        const char* text;
    } written[] = {
        {{45.5, -122.25}, "45°30'0\" N 122°15'0\" W"},
        {{0.35, 122.25}, "0°21'0\" N 122°15'0\" E"},
        {{-0.00000001, 0.00000001}, "0°0'0\" S 0°0'0\" E"},
        // An axis that is not a number has no letter, and one that is infinite no degrees to count.
        {{}, "0°0'0\"  0°0'0\" "},
        {infinite, "0°0'0\" N 0°0'0\" W"},
    };
    for (const auto& expected : written) {
        QString text;
        ASSERT_OK(Location::gpsCoordinatesToDms(&expected.position, text));
        EXPECT_EQ(text, expected.text);
    }
}

TEST(Gps, RefusesWhatIsOutOfRange)
{
    // Shared by all the calls below, so the check that it is still invalid covers each refusal at
    // once.
    QGeoCoordinate position;
    EXPECT_EQ(Location::gpsDdToCoordinates("91 0", &position), kKXErrLocation);
    EXPECT_EQ(Location::gpsDmmToCoordinates("45 99 N 122 15 W", &position), kKXErrLocation);
    // Minutes of 99 are refused though the sum would be a legal angle. One second past the pole is
    // too far, whereas a thousandth of a second is accepted as the pole itself.
    for (const char* text :
         {"45°99'0\" N 122°15'0\" W", "45 99 0 N 122 15 0 W", "90°0'1\" N 1°0'0\" W", "95°0'0\" N 1°0'0\" W"}) {
        EXPECT_EQ(Location::gpsDmsToCoordinates(text, &position), kKXErrLocation) << text;
    }
    EXPECT_FALSE(position.isValid());
    EXPECT_FALSE(Location::isValidGpsValue("45 99 N 122 15 W"));
    // Blank text counts as valid, as an entry without a position.
    EXPECT_TRUE(Location::isValidGpsValue("  "));
}

TEST(Gps, ReadsDirectionsAndAltitudes)
{
    // North ends between 22 and 22.1 degrees, not at the even split of 22.5. Slightly negative
    // angles still have a label, but those above 360 have none.
    const std::pair<float, const char*> labels[]
        = {{-5, "North"}, {22, "North"}, {22.1f, "North-East"}, {337, "North-West"}, {360, "North"}, {360.5f, ""}};
    for (const auto& [angle, label] : labels) {
        EXPECT_EQ(Location::directionValueToLabel(angle), label) << angle;
    }
    EXPECT_EQ(Location::directionLabelToValue("South-West"), 225);

    // The comma in "1,000" groups digits in this locale, and altitudes are read as feet: 1000 *
    // 0.3048 = 304.8 metres.
    const auto american = useLocale(QLocale::English, QLocale::UnitedStates);
    QString value;
    // Surrounding space and letter case don't matter here, unlike in the colour labels below.
    EXPECT_TRUE(Location::directionTextToValue(" sW", value));
    EXPECT_EQ(value, "225");
    EXPECT_FALSE(Location::directionTextToValue("400", value));
    for (const char* feet : {"1000", "1,000"}) {
        EXPECT_TRUE(Location::altitudeTextToValue(feet, value));
        EXPECT_EQ(value, "304.8");
    }
}

TEST(ColorLabels, MatchTheirTranslations)
{
    // Labels match across languages without any locale being set, but only in one exact spelling:
    // "blue" is not "Blue", and "ROT" is not accepted for Red.
    EXPECT_TRUE(KXQtBrowseUtils::colorsMatch("GRÜN", "Green"));
    EXPECT_TRUE(KXQtBrowseUtils::colorsMatch("Blue", "Bleu"));
    EXPECT_FALSE(KXQtBrowseUtils::colorsMatch("Red", "ROT"));
    EXPECT_FALSE(KXQtBrowseUtils::colorsMatch("Blue", "blue"));
}
