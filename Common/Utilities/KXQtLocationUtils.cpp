#include "Common/Utilities/KXQtLocationUtils.h"

#include "Common/Utilities/KXQtLocale.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXUtils.h"

#include <QDoubleValidator>
#include <QGeoCoordinate>
#include <QRegularExpression>

#include <cmath>

namespace {

constexpr double kMaxLatitude = 90;
constexpr double kMaxLongitude = 180;
constexpr double kRangeTolerance = 0.000001;
constexpr int kMinutesPerDegree = 60;
constexpr int kSecondsPerMinute = 60;
constexpr int kSecondsPerDegree = kMinutesPerDegree * kSecondsPerMinute;
constexpr double kFeetPerMetre = 3.28084;
constexpr double kMaxAltitude = 99999;
constexpr int kFullCircle = 360;

/// Below this, six significant digits of a second show an exponent, or round up to a full minute.
constexpr double kSecondsResolution = 0.0001;

struct CompassPoint {
    int angle;
    const char* label;
    const char* shortLabel;
};

constexpr CompassPoint kCompass[] = {
    {0, QT_TRANSLATE_NOOP("KXQtLocationUtils", "North"), QT_TRANSLATE_NOOP("KXQtLocationUtils", "N")},
    {45, QT_TRANSLATE_NOOP("KXQtLocationUtils", "North-East"), QT_TRANSLATE_NOOP("KXQtLocationUtils", "NE")},
    {90, QT_TRANSLATE_NOOP("KXQtLocationUtils", "East"), QT_TRANSLATE_NOOP("KXQtLocationUtils", "E")},
    {135, QT_TRANSLATE_NOOP("KXQtLocationUtils", "South-East"), QT_TRANSLATE_NOOP("KXQtLocationUtils", "SE")},
    {180, QT_TRANSLATE_NOOP("KXQtLocationUtils", "South"), QT_TRANSLATE_NOOP("KXQtLocationUtils", "S")},
    {225, QT_TRANSLATE_NOOP("KXQtLocationUtils", "South-West"), QT_TRANSLATE_NOOP("KXQtLocationUtils", "SW")},
    {270, QT_TRANSLATE_NOOP("KXQtLocationUtils", "West"), QT_TRANSLATE_NOOP("KXQtLocationUtils", "W")},
    {315, QT_TRANSLATE_NOOP("KXQtLocationUtils", "North-West"), QT_TRANSLATE_NOOP("KXQtLocationUtils", "NW")},
};

/// One way of writing a position. Its groups are named "Lat" or "Long", and then "Deg", "Min", "Sec" or "Com" (the
/// hemisphere's letter).
struct GpsForm {
    explicit GpsForm(const char* pattern)
        : anywhere(QString::fromUtf8(pattern))
        , whole(QRegularExpression::anchoredPattern(anywhere.pattern()))
    {
    }

    QRegularExpression anywhere;
    QRegularExpression whole;
};

const GpsForm& decimalDegreesForm()
{
    static const GpsForm kForm(R"re((?<LatDeg>[+-]?([0-9]*[.])?[0-9]+)[ :°d]*(?<LatCom>(N|n|S|s)?)[ ,]*)re"
                               R"re((?<LongDeg>[+-]?([0-9]*[.])?[0-9]+)[ :°d]*(?<LongCom>(E|e|W|w)?)$)re");
    return kForm;
}

const GpsForm& decimalMinutesForm()
{
    static const GpsForm kForm(
        R"re((?<LatDeg>-?(90[ :°d]*00[ :´\''m]*00(\.0+)?|(([0-8][0-9])|([0-9]))))[ :°d]*)re"
        R"re((?<LatMin>[0-5]?[0-9][0-5]?[0-9](\.\d+)?)[ :´\'\'m]*(?<LatCom>(N|n|S|s)?)[ ,]*)re"
        R"re((?<LongDeg>-?(180[ :°d]*00[ :´\'\'m]*00(\.0+)?|(1[0-7][0-9]|[0-9][0-9]|[0-9])))[ :°d]*)re"
        R"re((?<LongMin>[0-5]?[0-9][0-5]?[0-9](\.\d+)?)[ :´\'\'m]*(?<LongCom>(E|e|W|w)?)$)re");
    return kForm;
}

/// The degrees group runs on over the minutes and seconds; the degrees are the number at its start. Ninety and 180
/// degrees take their minutes and seconds like any other degrees, so that a pole or the date line written out reads
/// back; what lies past them is refused by the range test.
const GpsForm& secondsForm()
{
    static const GpsForm kForm(
        R"re(((?<LatDeg>-?(90[ :°d]*|(([0-8][0-9])|([0-9]))[ :°d]*)(?<LatMin>[0-5]?[0-9][ :´\'\'m]*))re"
        R"re((?<LatSec>[0-5]?[0-9](\.\d+)?)[ :\?("|\'\')s]*)(?<LatCom>(N|n|S|s)))[ ,]*)re"
        R"re(((?<LongDeg>-?(180[ :°d]*|(1[0-7][0-9]|[0-9][0-9]|[0-9])[ :°d]*)(?<LongMin>[0-5]?[0-9][ :´\'\'m]*))re"
        R"re((?<LongSec>[0-5]?[0-9](\.\d+)?)[ :\?("|\'\')s]*)(?<LongCom>(E|e|W|w))))re");
    return kForm;
}

/// Whether a search has skipped the real degrees because what follows them is out of range, as in 45°99'0".
bool startsInsideAxis(const QString& text, const QRegularExpressionMatch& match)
{
    static const QRegularExpression kNumberOrDegrees(QStringLiteral("[0-9](\\.|[°:d] *)?$"));
    static const QRegularExpression kNumberAndBlank("[0-9] +$");
    const QString before = text.first(match.capturedStart());
    const bool splitsNumber = match.capturedEnd("LatDeg") == match.capturedStart("LatMin");
    return before.contains(kNumberOrDegrees) || (splitsNumber && before.contains(kNumberAndBlank));
}

double rationalValue(KXRational value)
{
    return value.denominator == 0 ? 0 : static_cast<double>(value.numerator) / value.denominator;
}

/// Whether the text is a number in the user's locale, in range and with at most two decimals.
bool isAcceptableNumber(QString text, double bottom, double top)
{
    int cursor = 0;
    return QDoubleValidator(bottom, top, 2).validate(text, cursor) == QValidator::Acceptable;
}

} // namespace

KXQtLocationUtils::EGpsCoordinateType KXQtLocationUtils::getFormatTypeOfGpsString(const QString& text)
{
    if (text.trimmed().isEmpty()) {
        return kGpsTypeEmpty;
    }
    if (isValidGpsDmmValue(text)) {
        // Minutes that are out of range must not pass as minutes and seconds, "45 99" as 45°9'9".
        QGeoCoordinate position;
        return readPosition(decimalMinutesForm().whole, text, position) ? kGpsTypeDmm : kGpsTypeInvalid;
    }
    if (isValidGpsDdValue(text)) {
        return kGpsTypeDd;
    }
    return isValidGpsDmsValue(text) ? kGpsTypeDms : kGpsTypeInvalid;
}

bool KXQtLocationUtils::isValidGpsDdValue(const QString& text)
{
    return text.contains(decimalDegreesForm().whole);
}

bool KXQtLocationUtils::isValidGpsDmmValue(const QString& text)
{
    // The pattern would also cut the one number of "45 22.2555" into minutes, degrees and minutes.
    const QRegularExpressionMatch minutes = decimalMinutesForm().whole.match(text);
    return minutes.hasMatch() && minutes.capturedEnd("LatMin") < minutes.capturedStart("LongDeg");
}

bool KXQtLocationUtils::isValidGpsDmsValue(const QString& text)
{
    QGeoCoordinate position;
    return readPosition(secondsForm().whole, text, position);
}

bool KXQtLocationUtils::isValidGpsValue(const QString& text)
{
    return getFormatTypeOfGpsString(text) != kGpsTypeInvalid;
}

int KXQtLocationUtils::getNormalizedGpsString(const QString& text, QString& normalized)
{
    const QString original = text;
    normalized.clear();
    QGeoCoordinate coordinate;
    switch (getFormatTypeOfGpsString(original)) {
    case kGpsTypeDms: normalized = original; return kKXNoError;
    case kGpsTypeDmm:
        KX_TRY(gpsDmmToCoordinates(original, &coordinate));
        return gpsCoordinatesToDms(&coordinate, normalized);
    case kGpsTypeDd:
        KX_TRY(gpsDdToCoordinates(original, &coordinate));
        return gpsCoordinatesToDms(&coordinate, normalized);
    default: return kKXNoError;
    }
}

double KXQtLocationUtils::trimNonNumRight(const QString& text)
{
    qsizetype length = 0;
    while (length < text.size()
           && (text[length].isNumber() || text[length] == '-' || text[length] == '+' || text[length] == '.')) {
        ++length;
    }
    return text.first(length).toFloat();
}

double KXQtLocationUtils::getCompassSign(const QString& text)
{
    const QChar letter = text.isEmpty() ? QChar() : text.front();
    return letter == 'W' || letter == 'w' || letter == 'S' || letter == 's' ? -1 : 1;
}

bool KXQtLocationUtils::readAxis(const QRegularExpressionMatch& match, const QString& axis, double limit,
                                 double& degrees)
{
    const QString degreesText = match.captured(axis + "Deg");
    const double minutes = trimNonNumRight(match.captured(axis + "Min"));
    const double seconds = trimNonNumRight(match.captured(axis + "Sec"));
    // The degrees' sign applies to the whole sum, and is taken from the text because "-0" has none as a number.
    const double magnitude
        = std::abs(trimNonNumRight(degreesText)) + minutes / kMinutesPerDegree + seconds / kSecondsPerDegree;
    if (minutes >= kMinutesPerDegree || magnitude > limit + kRangeTolerance) {
        return false;
    }
    const double sign = getCompassSign(match.captured(axis + "Com")) * (degreesText.startsWith('-') ? -1 : 1);
    degrees = sign * std::min(magnitude, limit);
    return true;
}

bool KXQtLocationUtils::readPosition(const QRegularExpression& pattern, const QString& text, QGeoCoordinate& position)
{
    const QRegularExpressionMatch match = pattern.match(text);
    double latitude = 0;
    double longitude = 0;
    if (!match.hasMatch() || startsInsideAxis(text, match) || !readAxis(match, "Lat", kMaxLatitude, latitude)
        || !readAxis(match, "Long", kMaxLongitude, longitude)) {
        return false;
    }
    position = QGeoCoordinate(latitude, longitude);
    return true;
}

int KXQtLocationUtils::readCoordinates(const QRegularExpression& pattern, const QString& text,
                                       QGeoCoordinate* coordinate)
{
    KX_REQUIRE(coordinate, kKXErrBadParam);
    QGeoCoordinate position;
    KX_REQUIRE(readPosition(pattern, text, position), kKXErrLocation);
    *coordinate = position;
    return kKXNoError;
}

int KXQtLocationUtils::gpsDdToCoordinates(const QString& text, QGeoCoordinate* coordinate)
{
    return readCoordinates(decimalDegreesForm().whole, text.trimmed(), coordinate);
}

int KXQtLocationUtils::gpsDmmToCoordinates(const QString& text, QGeoCoordinate* coordinate)
{
    return readCoordinates(decimalMinutesForm().anywhere, text.trimmed(), coordinate);
}

int KXQtLocationUtils::gpsDmsToCoordinates(const QString& text, QGeoCoordinate* coordinate)
{
    return readCoordinates(secondsForm().anywhere, text, coordinate);
}

void KXQtLocationUtils::decimalToDms(float value, bool isLatitude, _KXGPSCoordinate& dms, QString& hemisphere)
{
    dms = {{0, 1}, {0, 1}, {0, 1}};
    if (std::isnan(value)) {
        return;
    }
    hemisphere = isLatitude ? (value < 0 ? "S" : "N") : (value < 0 ? "W" : "E");
    if (!std::isfinite(value)) {
        return;
    }
    const float magnitude = std::abs(value);
    auto degrees = static_cast<uint32_t>(magnitude);
    const double fraction = static_cast<double>(magnitude) - degrees;
    auto minutes = static_cast<uint32_t>(fraction * kMinutesPerDegree);
    KXRational seconds = KXUtilsFloatToRational(
        static_cast<float>((fraction - static_cast<double>(minutes) / kMinutesPerDegree) * kSecondsPerDegree));
    // Float error can leave a hair below a full minute, which would read 59.9999 seconds.
    if (rationalValue(seconds) > kSecondsPerMinute - kSecondsResolution) {
        seconds = {0, 1};
        if (++minutes == kMinutesPerDegree) {
            minutes = 0;
            ++degrees;
        }
    }
    dms = {{degrees, 1}, {minutes, 1}, seconds};
}

int KXQtLocationUtils::gpsCoordinatesToDms(const QGeoCoordinate* coordinate, QString& text)
{
    if (!coordinate) {
        return kKXErrBadParam;
    }
    const auto axisText = [](float value, bool isLatitude) {
        _KXGPSCoordinate dms;
        QString hemisphere;
        decimalToDms(value, isLatitude, dms, hemisphere);
        const double seconds = rationalValue(dms.seconds);
        // Six significant digits would write a tiny second with an exponent.
        return QStringLiteral("%1°%2'%3\" %4")
            .arg(dms.degrees.numerator)
            .arg(dms.minutes.numerator)
            .arg(seconds < kSecondsResolution ? 0 : seconds)
            .arg(hemisphere);
    };
    text = axisText(static_cast<float>(coordinate->latitude()), true) + ' '
         + axisText(static_cast<float>(coordinate->longitude()), false);
    return kKXNoError;
}

bool KXQtLocationUtils::directionTextToValue(const QString& text, QString& value)
{
    const QString word = text.trimmed().toLower();
    if (word.isEmpty() || isAcceptableNumber(word, 0, kFullCircle)) {
        value = text;
        return true;
    }
    value.clear();
    for (const auto label : {&CompassPoint::shortLabel, &CompassPoint::label}) {
        for (const CompassPoint& point : kCompass) {
            if (word.compare(tr(point.*label), Qt::CaseInsensitive) == 0) {
                value = QString::number(point.angle);
                return true;
            }
        }
    }
    return false;
}

float KXQtLocationUtils::directionLabelToValue(const QString& label)
{
    for (const CompassPoint& point : kCompass) {
        if (label == tr(point.label)) {
            return static_cast<float>(point.angle);
        }
    }
    return 0;
}

QString KXQtLocationUtils::directionValueToLabel(float angle)
{
    if (!(angle <= kFullCircle)) {
        return {};
    }
    constexpr int kPoints = std::size(kCompass);
    constexpr int kStep = kFullCircle / kPoints;
    const int degrees = static_cast<int>(std::ceil(std::max(angle, 0.0f)));
    return tr(kCompass[(degrees + kStep / 2) / kStep % kPoints].label);
}

bool KXQtLocationUtils::altitudeTextToValue(const QString& text, QString& metres)
{
    const QString number = text.trimmed().toLower();
    metres.clear();
    if (number.isEmpty()) {
        return true;
    }
    if (!isAcceptableNumber(number, -kMaxAltitude, kMaxAltitude)) {
        return false;
    }
    // The validator lets the locale's group separators pass, so the locale must read the number too.
    const QLocale locale;
    metres = KXQtLocale::usesMetric() ? number : locale.toString(locale.toDouble(number) / kFeetPerMetre, 'f', 1);
    return true;
}
