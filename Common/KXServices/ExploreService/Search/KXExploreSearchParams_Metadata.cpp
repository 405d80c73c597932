#include "Common/KXServices/ExploreService/Search/KXExploreSearchParams.h"

using Params = KXExploreSearchParams;

QString Params::labelToEnglish(const QString& label)
{
    static const QHash<QString, QString> kEnglish = {
        {QStringLiteral("Gelb"), QStringLiteral("Yellow")}, {QStringLiteral("Grün"), QStringLiteral("Green")},
        {QStringLiteral("Vert"), QStringLiteral("Green")},  {QStringLiteral("Jaune "), QStringLiteral("Yellow")},
        {QStringLiteral("Blau"), QStringLiteral("Blue")},   {QStringLiteral("Bleu"), QStringLiteral("Blue")},
        {QStringLiteral("Lila"), QStringLiteral("Purple")}, {QStringLiteral("Violet"), QStringLiteral("Purple")},
        {QStringLiteral("Rot"), QStringLiteral("Red")},     {QStringLiteral("Rouge"), QStringLiteral("Red")},
    };
    return kEnglish.value(label, label);
}

bool Params::labelEqual(const QString& a, const QString& b)
{
    return labelToEnglish(a) == labelToEnglish(b);
}

bool Params::compareLabels(const QStringList& labels, const QString& photoLabel, KXExploreSearchOperator op)
{
    QStringList remaining = labels;
    const bool none = remaining.removeAll(kLabelNone) > 0;
    for (const auto& label : remaining) {
        const bool equal = labelEqual(photoLabel, label);
        if ((equal && op == kSearchOpIs) || (!equal && op == kSearchOpIsNot))
            return true;
    }
    return none && photoLabel.isEmpty();
}

bool Params::hierarchicalKeywordMatch(const QStringList& keywords) const
{
    const auto op = d.mKeywords.op;
    if (op == kSearchOpIsEmpty)
        return keywords.isEmpty();
    if (op == kSearchOpIsNotEmpty)
        return !keywords.isEmpty();
    if (op == kSearchOpIsNot && keywords.isEmpty())
        return true;
    const auto stripped = [](QString text) {
        if (text.endsWith(QLatin1Char('|')))
            text.chop(1);
        return text;
    };
    qsizetype count = 0;
    for (const auto& criterionText : d.mHierarchicalKeywords) {
        const QString c = stripped(criterionText);
        for (const auto& keywordText : keywords) {
            const QString h = stripped(keywordText);
            switch (op) {
            case kSearchOpIs: count += h.compare(c, Qt::CaseInsensitive) == 0; break;
            case kSearchOpIsMatchingCase: count += h == c; break;
            case kSearchOpIsNot: count += h != c; break;
            case kSearchOpContains: count += h.contains(c, Qt::CaseInsensitive); break;
            case kSearchOpDoesNotContain:
                if (h.contains(c, Qt::CaseInsensitive))
                    return false;
                break;
            case kSearchOpStartsWith: {
                const bool hBar = h.contains(QLatin1Char('|')), cBar = c.contains(QLatin1Char('|'));
                if (!hBar && !cBar)
                    count += h.startsWith(c);
                else if (hBar)
                    count += h.count(QLatin1Char('|')) != c.count(QLatin1Char('|')) ? h.startsWith(c) : h == c;
                break;
            }
            case kSearchOpEndsWith: count += h.endsWith(c); break;
            default: break;
            }
        }
    }
    return count >= d.mHierarchicalKeywords.size() || op == kSearchOpDoesNotContain;
}

bool Params::orientationSatisfied(int width, int height, KXExploreSearchOperator op) const
{
    bool answer;
    switch (d.mNumbers[kOrientationId].value) {
    case kLandscape: answer = width > height; break;
    case kPortrait: answer = width < height; break;
    case kSquare: answer = width == height; break;
    default: answer = true; break;
    }
    return op == kSearchOpIsNot ? !answer : answer;
}

void Params::getSeason(int season, int year, int month, QDate& start, QDate& end)
{
    const auto endOfFebruary = [](int y) { return QDate(y, 3, 1).addDays(-1); };
    switch (season) {
    case kNorthWinter:
    case kSouthSummer:
        if (month == 12)
            start = QDate(year, 12, 1), end = endOfFebruary(year + 1);
        else
            start = QDate(year - 1, 12, 1), end = endOfFebruary(year);
        break;
    case kNorthSpring:
    case kSouthAutumn: start = QDate(year, 3, 1), end = QDate(year, 5, 31); break;
    case kNorthSummer:
    case kSouthWinter: start = QDate(year, 6, 1), end = QDate(year, 8, 31); break;
    case kNorthAutumn:
    case kSouthSpring: start = QDate(year, 9, 1), end = QDate(year, 11, 30); break;
    default: break;
    }
}

bool Params::seasonSatisfied(int season, const QDateTime& date, KXExploreSearchOperator op)
{
    if (season == kSeasonNone)
        return false;
    const QDate day = date.date();
    QDate start, end;
    getSeason(season, day.year(), day.month(), start, end);
    const bool inside = start.isValid() && end.isValid() && start <= day && day <= end;
    if (op == kSearchOpIs)
        return inside;
    if (op == kSearchOpIsNot)
        return !inside;
    return false;
}

bool Params::timeOfDateSatisfied(const QDateTime& date) const
{
    if (!date.isValid())
        return false;
    const int hour = date.toLocalTime().time().hour();
    bool answer;
    switch (d.mNumbers[kTimeOfDayId].value) {
    case kMorning: answer = hour >= 6 && hour <= 11; break;
    case kAfternoon: answer = hour >= 12 && hour <= 17; break;
    case kEvening: answer = hour >= 18 && hour <= 23; break;
    case kNight: answer = hour >= 0 && hour <= 5; break;
    default: answer = true; break;
    }
    return d.mNumbers[kTimeOfDayId].op == kSearchOpIsNot ? !answer : answer;
}

// Bit 0 of the flash value records whether it fired, whatever the other bits say of its mode and return light.
bool Params::flashFired(int flash)
{
    return (flash & 1) != 0;
}

bool Params::compareFlash(int criterion, int flash, KXExploreSearchOperator op)
{
    const bool fired = flashFired(flash);
    if (criterion == kFlashFired)
        return op == kSearchOpIs ? fired : op == kSearchOpIsNot && !fired;
    if (criterion == kFlashNotFired)
        return op == kSearchOpIs ? !fired : op == kSearchOpIsNot && fired;
    return false;
}

bool Params::parseShutterSpeed(const QString& text, double& seconds)
{
    const qsizetype slash = text.indexOf(QLatin1Char('/'));
    bool ok = false;
    if (slash < 0) {
        seconds = text.section(QLatin1Char(' '), 0, 0).toDouble(&ok);
        return ok;
    }
    bool denominatorOk = false;
    const qint64 numerator = text.left(slash).toLongLong(&ok);
    const qint64 denominator = text.mid(slash + 1).toLongLong(&denominatorOk);
    if (!ok || !denominatorOk)
        return false;
    seconds = double(numerator) / double(denominator);
    return true;
}

int Params::editTypeToSearchEnum(int editKind)
{
    switch (editKind) {
    case 4: return 49;
    case 8: return 52;
    case 16: return 53;
    case 32: return 54;
    case 64: return 50;
    case 128: return 56;
    case 256: return 55;
    case 512: return 51;
    case 1024: return 57;
    case 2048: return 58;
    case 8192: return 59;
    default: return 0;
    }
}
