#pragma once

#include <QCoreApplication>
#include <QString>

class QGeoCoordinate;
class QRegularExpression;
class QRegularExpressionMatch;
struct _KXGPSCoordinate;

/// Reads and writes the texts of a photo's location: its position, the camera's direction and the altitude. Stateless.
///
/// A position comes in three forms: decimal degrees ("45.5, -122.25"), degrees and decimal minutes
/// ("45 30 N 122 15 W"), and degrees, minutes and seconds (45°30'0" N 122°15'0" W), which is the normalised one.
class KXQtLocationUtils {
    Q_DECLARE_TR_FUNCTIONS(KXQtLocationUtils)

public:
    enum EGpsCoordinateType {
        kGpsTypeInvalid = 0,
        kGpsTypeEmpty = 1,
        kGpsTypeDms = 2,
        kGpsTypeDmm = 3,
        kGpsTypeDd = 4
    };

    KXQtLocationUtils() = delete;

    /// Whether the text is blank or has one of the three forms.
    static bool isValidGpsValue(const QString& text);
    /// A text that is blank or of no known form gives an empty result.
    static int getNormalizedGpsString(const QString& text, QString& normalized);

    // These fail with `kKXErrLocation`, and leave the coordinate alone, for another form or a value out of range.
    static int gpsDdToCoordinates(const QString& text, QGeoCoordinate* coordinate);
    static int gpsDmmToCoordinates(const QString& text, QGeoCoordinate* coordinate);
    /// Ignores what surrounds the position.
    static int gpsDmsToCoordinates(const QString& text, QGeoCoordinate* coordinate);

    static int gpsCoordinatesToDms(const QGeoCoordinate* coordinate, QString& text);

    /// Accepts degrees or a compass point ("SW", "south-west"), and gives degrees.
    static bool directionTextToValue(const QString& text, QString& value);
    /// 0 for an unknown label.
    static float directionLabelToValue(const QString& label);
    /// The nearest compass point; empty beyond 360 degrees.
    static QString directionValueToLabel(float angle);

    /// Accepts metres or feet, as the locale has it, and gives metres.
    static bool altitudeTextToValue(const QString& text, QString& metres);

private:
    static EGpsCoordinateType getFormatTypeOfGpsString(const QString& text);
    /// Whether the whole text, blanks included, has the form.
    static bool isValidGpsDdValue(const QString& text);
    static bool isValidGpsDmmValue(const QString& text);
    static bool isValidGpsDmsValue(const QString& text);

    /// One axis of a coordinate as whole degrees, whole minutes and seconds, and its hemisphere's letter ("N" or
    /// "S" for a latitude, "E" or "W"). A value that is not finite gives zeros and leaves the letter alone.
    static void decimalToDms(float value, bool isLatitude, _KXGPSCoordinate& dms, QString& hemisphere);
    /// The number that the text starts with, in single precision; 0 when it starts with none.
    static double trimNonNumRight(const QString& text);
    /// -1 for a southern or western hemisphere letter, else +1.
    static double getCompassSign(const QString& text);

    /// One axis of a match in degrees; false when it is out of range.
    static bool readAxis(const QRegularExpressionMatch& match, const QString& axis, double limit, double& degrees);
    /// False when the pattern finds no position, or one out of range.
    static bool readPosition(const QRegularExpression& pattern, const QString& text, QGeoCoordinate& position);
    static int readCoordinates(const QRegularExpression& pattern, const QString& text, QGeoCoordinate* coordinate);
};
