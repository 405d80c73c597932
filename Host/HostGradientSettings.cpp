/*
 * Turns the text of a gradient mask's settings into typed values and describes those settings for
 * a listing. Both jobs work from entries of one static table, so that the ranges listed are the
 * ranges enforced. A caller looks a key up first, then passes the entry on. Shape codes are
 * checked against a list of their own instead of a range.
 */
#include "Host/HostGradientSettings.h"

#include "Common/KXCoreImage/Filters/Mask/KXPreviewBugModel.h"
#include "Host/HostCommand.h"
#include "Host/HostFilterChain.h"

#include <cmath>
#include <optional>

namespace {

/// The shapes that a model evaluates, by the four letters of their codes.
constexpr uint32_t kShapes[] = {
    kKXBugShapeNone,
    kKXBugShapeRadial,
    kKXBugShapeRadialInverted,
    kKXBugShapeGradient,
    kKXBugShapeGradientInverted,
    kKXBugShapeReflected,
    kKXBugShapeReflectedInverted,
};

// Takes the bytes from the highest to the lowest, so 0x6273524F gives "bsRO"; the length is passed
// because the array has no closing zero.
QString lettersOf(uint32_t code)
{
    const char letters[] = {char(code >> 24), char(code >> 16 & 0xFF), char(code >> 8 & 0xFF), char(code & 0xFF)};
    return QString::fromLatin1(letters, 4);
}

} // namespace

uint32_t hostGradientShapeOf(const QString& kind)
{
    // Spaces go first, so "Radial Gradient" and "radialgradient" name the same kind.
    const QString name = QString(kind).remove(' ');
    if (name.compare("RadialGradient", Qt::CaseInsensitive) == 0)
        return kKXBugShapeRadial;
    if (name.compare("LinearGradient", Qt::CaseInsensitive) == 0)
        return kKXBugShapeGradient;
    return kKXBugShapeNone;
}

const std::vector<HostGradientSetting>& hostGradientSettings()
{
    // A centre is a fraction of the picture's width or height; the model's setters keep radii between 0.01 and 2 of
    // half the picture, and a feather of its units is held to the same, for a feather of 0 divides by 0. An angle is
    // in radians, less than a whole turn either way.
    static const std::vector<HostGradientSetting> settings {
        {"bugModelVersion", "int", 1, 2},
        {"bugCenterRIx", "float", 0, 1},
        {"bugCenterRIy", "float", 0, 1},
        {"bugShape", "shape"},
        {"bugHorzRadiusPercent", "float", 0.01, 2},
        {"bugVertRadiusPercent", "float", 0.01, 2},
        {"bugVertTopRadiusPercent", "float", 0.01, 2},
        {"bugVertBotRadiusPercent", "float", 0.01, 2},
        {"bugRotationAngle", "float", -2 * M_PI, 2 * M_PI},
        {"bugMaskOpacity", "float", 0, 1},
        {"bugFeatherAmountPercent", "float", 0.01, 2},
        {"bugRefGradTopFeatherPercent", "float", 0.01, 2},
        {"bugRefGradBotFeatherPercent", "float", 0.01, 2},
        {"bugIsInverted", "bool"},
    };
    return settings;
}

// The pointer leads into the static table, so the caller never frees it; the key must match
// exactly, case included.
const HostGradientSetting* hostGradientSetting(const QString& key)
{
    for (const HostGradientSetting& setting : hostGradientSettings())
        if (key == QLatin1String(setting.key))
            return &setting;
    return nullptr;
}

CFValue hostGradientValue(const HostGradientSetting& setting, const QString& text)
{
    const QString type = QString::fromLatin1(setting.type);
    if (type == "bool") {
        if (text != "true" && text != "false" && text != "1" && text != "0")
            throw HostError {QString("%1 is true or false, not \"%2\"").arg(setting.key, text)};
        return CFValue(text == "true" || text == "1");
    }
    if (type == "shape") {
        bool number = false;
        // Four characters that don't start with a digit are packed as letters, the first into the
        // top byte; "1234" is thus read as a number.
        const uint32_t code = text.size() == 4 && !text[0].isDigit()
                                ? uint32_t(text[0].unicode()) << 24 | uint32_t(text[1].unicode()) << 16
                                      | uint32_t(text[2].unicode()) << 8 | uint32_t(text[3].unicode())
                                : text.toUInt(&number);
        // Letters must also match as text: a character above 0xFF spills into its neighbour's
        // byte, so "bs", U+7352 and "O" would pack to the code of "bsRO". The same test refuses
        // text that toUInt could only turn into 0.
        for (const uint32_t shape : kShapes)
            if (code == shape && (number || text == lettersOf(shape)))
                return CFValue(int32_t(shape));
        QStringList names;
        for (const uint32_t shape : kShapes)
            names << lettersOf(shape);
        throw HostError {QString("%1 is one of %2, not \"%3\"").arg(setting.key, names.join(", "), text)};
    }
    bool number = false;
    const double value = text.toDouble(&number);
    if (!number)
        throw HostError {QString("%1: \"%2\" is not a number").arg(setting.key, text)};
    if (!std::isfinite(value))
        throw HostError {QString("%1: \"%2\" is not a finite number").arg(setting.key, text)};
    // "2.0" passes as an int, "1.5" doesn't.
    if (type == "int" && value != std::trunc(value))
        throw HostError {QString("%1: \"%2\" is no whole number").arg(setting.key, text)};
    if (value < setting.minimum || value > setting.maximum)
        throw HostError {
            QString("%1 is %2, outside its range %3 to %4")
                .arg(setting.key, text, QString::number(setting.minimum), QString::number(setting.maximum))};
    return type == "int" ? CFValue(int32_t(value)) : CFValue(value);
}

QString hostGradientDescription(const HostGradientSetting& setting, CFTypeRef initial)
{
    const QString type = QString::fromLatin1(setting.type);
    if (type == "shape") {
        QStringList names;
        for (const uint32_t shape : kShapes)
            names << lettersOf(shape);
        // A double holds every 32-bit code exactly, so the letters come back unchanged; a null or
        // unreadable value goes to hostTextOf instead.
        const std::optional<double> code = initial ? CFRead<double>(initial) : std::nullopt;
        return QString("shape  default %1  one of %2")
            .arg(code ? lettersOf(uint32_t(*code)) : hostTextOf(initial), names.join(", "));
    }
    QString line = QString("%1  default %2").arg(type, hostTextOf(initial));
    if (type != "bool")
        line += QString("  range %1 to %2").arg(QString::number(setting.minimum), QString::number(setting.maximum));
    return line;
}
