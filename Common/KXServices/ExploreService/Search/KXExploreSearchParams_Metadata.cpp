/*
 * Tests the metadata record of an item against the criteria in d. metadataCriteriaSatisifed is the
 * way in: under one lock it runs the group tests for size, rating, dates, keywords, texts, camera
 * and location, stops at the first that fails, then releases the lock and checks for changed
 * metadata. The group tests skip criteria that are unset and lean on the helpers in the first
 * half, which compare labels, keyword paths, seasons, hours and flash values without touching the
 * record themselves. Values stored as text lose their units before they are compared as numbers.
 */
#include "Common/KXServices/ExploreService/Items/KXExplorePhoto.h"
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataFile.h"
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataProperties.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchParams.h"

#include <cmath>
#include <optional>

using Params = KXExploreSearchParams;

namespace {

// Bit 0 of the flash value records whether it fired, whatever the other bits say of its mode and return light;
// 120 is counted as fired too.
bool flashFired(int flash)
{
    // 9 is binary 1001, so bit 0 is set and it counts as fired; 16 has the bit clear and doesn't.
    // 120 is even, so the bit test alone would miss it.
    return (flash & 1) != 0 || flash == 120;
}

} // namespace

// Turns German and French colour names into English ones so that labels written in different
// languages can be compared. The lookup is exact in case and spacing, and a label not in the table
// comes back unchanged, which lets English and custom labels pass through.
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

// Both sides are translated first, so "Grün" and "Vert" are equal because each becomes "Green".
bool Params::labelEqual(const QString& a, const QString& b)
{
    return labelToEnglish(a) == labelToEnglish(b);
}

// One label that meets the operator is enough to pass. For operators other than "is" and "is not"
// the loop finds nothing, so callers handle the emptiness operators beforehand.
bool Params::compareLabels(const QStringList& labels, const QString& photoLabel, KXExploreSearchOperator op)
{
    QStringList remaining = labels;
    // The marker for "no label" isn't a colour, so it is taken out before the comparison and
    // remembered for the unlabelled photo at the end.
    const bool none = remaining.removeAll(kLabelNone) > 0;
    for (const auto& label : remaining) {
        const bool equal = labelEqual(photoLabel, label);
        if ((equal && op == kSearchOpIs) || (!equal && op == kSearchOpIsNot))
            return true;
    }
    return none && photoLabel.isEmpty();
}

// Compares keyword paths, whose levels are separated by bars, with the criteria under the keyword
// operator. The emptiness operators are answered first because they need no criterion text.
bool Params::hierarchicalKeywordMatch(const QStringList& keywords) const
{
    const auto op = d.mKeywords.op;
    if (op == kSearchOpIsEmpty)
        return keywords.isEmpty();
    if (op == kSearchOpIsNotEmpty)
        return !keywords.isEmpty();
    // Without keywords nothing could be counted below, and "is not" would fail although no keyword
    // equals the criterion.
    if (op == kSearchOpIsNot && keywords.isEmpty())
        return true;
    // Drops one closing bar, so that "Places|Rome|" and "Places|Rome" compare as equal. It takes
    // the text by value because it shortens it.
    const auto stripped = [](QString text) {
        if (text.endsWith(QLatin1Char('|')))
            text.chop(1);
        return text;
    };
    // Adds up the matching pairs of criterion and keyword, to be measured against the number of
    // criteria at the end.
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
                // One keyword that contains the text settles the matter, so this operator rejects
                // at once and doesn't use the count.
                if (h.contains(c, Qt::CaseInsensitive))
                    return false;
                break;
            case kSearchOpStartsWith: {
                // With equal depth the paths must be the same; with different depth a prefix is
                // enough. Criterion "Places" matches "Places|Rome" (0 bars against 1), but
                // "Places|Rome" doesn't match "Places|Romeo", since both have one bar and differ.
                // A criterion with bars never matches a keyword without them.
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
    // "Does not contain" gets this far only if no keyword contained any criterion, so it passes
    // with a count of 0.
    return count >= d.mHierarchicalKeywords.size() || op == kSearchOpDoesNotContain;
}

// Judges by width against height only, so the caller must pass the size as it is after cropping.
// "Is not" inverts the answer.
bool Params::orientationSatisfied(_KXSize size, KXExploreSearchOperator op) const
{
    bool answer;
    switch (d.mNumbers[kOrientationId].value) {
    case kLandscape: answer = size.width > size.height; break;
    case kPortrait: answer = size.width < size.height; break;
    case kSquare: answer = size.width == size.height; break;
    default: answer = true; break;
    }
    return op == kSearchOpIsNot ? !answer : answer;
}

// Gives the first and last day of the season around the given month, both included. Northern and
// southern seasons that cover the same months share a case. An unknown season leaves start and end
// as they were, which seasonSatisfied recognises by their being invalid.
void Params::getSeason(int season, int year, int month, QDate& start, QDate& end)
{
    // The day before 1 March, which gives 28 or 29 February without a leap year test.
    const auto endOfFebruary = [](int y) { return QDate(y, 3, 1).addDays(-1); };
    switch (season) {
    case kNorthWinter:
    case kSouthSummer:
        // This season crosses the new year, so December belongs to the one that starts in it.
        // December 2023 and January 2024 both give 1 December 2023 to 29 February 2024.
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

// The season is worked out for the year of the date itself, so the criterion holds in any year. No
// season, or an operator other than "is" and "is not", fails.
bool Params::seasonSatisfied(int season, const QDateTime& date, KXExploreSearchOperator op)
{
    if (season == kSeasonNone)
        return false;
    const QDate day = date.date();
    QDate start, end;
    getSeason(season, day.year(), day.month(), start, end);
    // The validity checks come first because an unknown season leaves both dates unset. The day
    // then counts as outside, and "is not" passes.
    const bool inside = start.isValid() && end.isValid() && start <= day && day <= end;
    if (op == kSearchOpIs)
        return inside;
    if (op == kSearchOpIsNot)
        return !inside;
    return false;
}

bool Params::timeOfDateSatisfied(const QDateTime& date) const
{
    // Without a date there is no hour to judge, so "is not" fails as well.
    if (!date.isValid())
        return false;
    // The hour is local time, so the result depends on the time zone of the machine. Only the
    // whole hour counts: 11:59 is still morning and 12:00 is afternoon. The four blocks of six
    // hours cover the day without overlap.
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

bool Params::compareFlash(int criterion, int flash, KXExploreSearchOperator op)
{
    const bool fired = flashFired(flash);
    // "Is" takes the fired state as it stands, "is not" the opposite, and any other operator is
    // false. The next test mirrors this for a flash that didn't fire.
    if (criterion == kFlashFired)
        return op == kSearchOpIs ? fired : op == kSearchOpIsNot && !fired;
    if (criterion == kFlashNotFired)
        return op == kSearchOpIs ? !fired : op == kSearchOpIsNot && fired;
    return false;
}

// Reads a fraction such as "1/250", which gives 0.004, or a plain number whose unit follows a
// space, such as "2 s", which gives 2. The result tells whether seconds can be used.
bool Params::parseShutterSpeed(const QString& text, double& seconds)
{
    const qsizetype slash = text.indexOf(QLatin1Char('/'));
    bool ok = false;
    if (slash < 0) {
        seconds = text.section(QLatin1Char(' '), 0, 0).toDouble(&ok);
        return ok;
    }
    bool denominatorOk = false;
    // Both parts of the fraction must be whole numbers. Text after the denominator, as in "1/250
    // s", makes the conversion fail, and seconds is then left untouched.
    const qint64 numerator = text.left(slash).toLongLong(&ok);
    const qint64 denominator = text.mid(slash + 1).toLongLong(&denominatorOk);
    if (!ok || !denominatorOk)
        return false;
    // Converted before dividing, since whole number division would turn 1/250 into 0.
    seconds = double(numerator) / double(denominator);
    return true;
}

// A fixed table with no formula behind it: 32 gives 54, but 64 gives 50. The kinds are single
// bits, so a combination such as 12 finds no case and gives 0, as does the unlisted 4096.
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

namespace {

/// The copyright status Unknown in the PLUS vocabulary, which an empty status also stands for.
const QString kCopyrightUnknown = QStringLiteral("http://ns.useplus.org/ldf/vocab/CS-UNK");

// Has to hold before an item is cast to KXExplorePhoto; versions are included.
bool isPhotoItem(const KXExploreBaseItem* item)
{
    return item->type() == kExploreItemTypePhoto || item->type() == kExploreItemTypeVersion;
}

bool textPresent(const Params::Criterion<QString>& c)
{
    return !c.value.isEmpty() || c.op != 0;
}

/// A number from a metadata text: compared as text for "contains" and "is not", else as a number.
bool numberText(const Params::Criterion<Params::_Value>& c, const QString& text)
{
    // As text, "50" contains "5", which a comparison of numbers couldn't express. In the numeric
    // case a text that can't be read as a number counts as 0, so callers that must tell a missing
    // value apart check for empty text first.
    if (c.op == kSearchOpContains || c.op == kSearchOpIsNot)
        return Params::compareValue(c.value.value.toString(), text, c.op);
    return Params::compareValueFloat(c.value, text.toFloat(), c.op);
}

} // namespace

bool Params::metadataCriteriaSatisifed(const KXExploreBaseItem* item, const KXExploreMetadataProperties* record,
                                       bool lockItem) const
{
    // Holds the record's lock across the group tests when the caller asks for it. It is optional
    // so that it can be released before the end of the method.
    std::optional<KXExploreMetadataLocker> locker;
    if (lockItem)
        locker.emplace(record);
    if (!sizeAndOrientationSatisfied(item, record) || !ratingAndLabelsSatisfied(record) || !captureDateSatisfied(record)
        || !keywordsSatisfied(record) || !descriptiveTextsSatisfied(record) || !cameraSatisfied(record)
        || !locationSatisfied(record))
        return false;
    if (const auto& c = d.mNumbers[kMetadataChangedId]; c.value != -1 && c.op != 0) {
        // testMetadataChanged takes this lock itself and later locks the photo, so it must be free
        // by now.
        locker.reset();
        return testMetadataChanged(c.value, c.op, item, record, lockItem);
    }
    return true;
}

bool Params::sizeAndOrientationSatisfied(const KXExploreBaseItem* item, const KXExploreMetadataProperties* record) const
{
    const auto& v = d.mValues;
    const auto& n = d.mNumbers;
    const _KXSize size = record->dimensions();
    const bool noSize = record->dimensionsEmpty();
    // An empty criterion passes without looking at the size. One with a value fails when the
    // record has no dimensions, whatever its operator.
    const auto sizeTest = [&](ValueId id, qint64 value) {
        const auto& c = v[id];
        return c.value.isEmpty() || (!noSize && compareValueInteger(c.value, value, c.op));
    };
    // The long and short edge don't depend on how the picture is turned. Megapixels are rounded to
    // whole numbers: 4032 by 3024 is 12,192,768 pixels and compares as 12. The product is formed
    // in double so that large sizes can't overflow an integer.
    if (!sizeTest(kWidth, size.width) || !sizeTest(kHeight, size.height)
        || !sizeTest(kLongEdge, std::max(size.width, size.height))
        || !sizeTest(kShortEdge, std::min(size.width, size.height))
        || !sizeTest(kMegapixels, qint64(std::llround(double(size.width) * double(size.height) / 1e6))))
        return false;
    if (n[kOrientationId].value == 0)
        return true;
    if (!isPhotoItem(item))
        return false;
    const auto* photo = static_cast<const KXExplorePhoto*>(item);
    _KXSize oriented = size;
    // A crop can turn a landscape picture into a portrait, so the size after cropping takes
    // precedence. It also lets a photo without recorded dimensions be judged.
    if (photo->postCropSizeSet())
        oriented = photo->postCropSize();
    else if (noSize)
        return false;
    return orientationSatisfied(oriented, n[kOrientationId].op);
}

bool Params::ratingAndLabelsSatisfied(const KXExploreMetadataProperties* record) const
{
    const auto& t = d.mTexts;
    if (d.mValues[kRating].set && !ratingSatisifed(record->rating()))
        return false;
    if (!d.mLabels.value.isEmpty() || d.mLabels.op != 0) {
        const QString label = record->label();
        // The emptiness operators are answered here, since compareLabels knows only "is" and "is
        // not".
        const bool ok = d.mLabels.op == kSearchOpIsEmpty    ? label.isEmpty()
                      : d.mLabels.op == kSearchOpIsNotEmpty ? !label.isEmpty()
                                                            : compareLabels(d.mLabels.value, label, d.mLabels.op);
        if (!ok)
            return false;
    }
    // A separate criterion from the label list above: it compares the label's text as recorded,
    // without going through labelToEnglish here.
    if (textPresent(t[kLabelText]) && !compareValue(t[kLabelText].value, record->label(), t[kLabelText].op))
        return false;
    if (!d.mUserFlags.value.isEmpty()) {
        // The flag is a single value checked against a set of wanted ones, so "is" means one of
        // them and "is not" means none of them.
        const bool in = d.mUserFlags.value.contains(int(record->userFlag()));
        if ((d.mUserFlags.op == kSearchOpIs && !in) || (d.mUserFlags.op == kSearchOpIsNot && in))
            return false;
    }
    return true;
}

bool Params::captureDateSatisfied(const KXExploreMetadataProperties* record) const
{
    const auto& n = d.mNumbers;
    const QDateTime captured = record->captureDate();
    if (const auto& c = d.mValues[kCaptureDate]; c.set) {
        bool ok;
        // Compares month and day and ignores the year, so a picture taken on 5 May of any year
        // matches a criterion of 5 May. The value may hold a date or its ISO text.
        if (!c.value.isEmpty() && c.op == kSearchOpSameDayOfYear) {
            const QDateTime day = c.value.value.typeId() == QMetaType::QString
                                    ? QDateTime::fromString(c.value.value.toString(), Qt::ISODate)
                                    : c.value.value.toDateTime();
            ok = captured.date().month() == day.date().month() && captured.date().day() == day.date().day();
        } else {
            ok = dateCriterionSatisfied(c.value, c.op, captured);
        }
        if (!ok)
            return false;
    }
    if (n[kTimeOfDayId].value != 0 && !timeOfDateSatisfied(captured))
        return false;
    // A missing capture date fails the season criterion even for "is not", which seasonSatisfied
    // alone would let through.
    return !n[kSeasonId].set || (!captured.isNull() && seasonSatisfied(n[kSeasonId].value, captured, n[kSeasonId].op));
}

bool Params::keywordsSatisfied(const KXExploreMetadataProperties* record) const
{
    if (!d.mKeywords.value.isEmpty()) {
        // Keywords were asked for and the record has none, so no comparison is needed.
        if (record->keywordsEmpty())
            return false;
        const QStringList keywords = record->keywords();
        const qsizetype wanted = d.mKeywords.value.size();
        qsizetype count = 0;
        for (const auto& criterion : d.mKeywords.value)
            for (const auto& keyword : keywords) {
                // Stops once as many matches have been counted as there are wanted keywords, since
                // more can't change the result. Matching ignores case and surrounding blanks.
                if (count == wanted)
                    break;
                count += keyword.trimmed().compare(criterion, Qt::CaseInsensitive) == 0;
            }
        if (count < wanted)
            return false;
    }
    // The emptiness operators have to reach hierarchicalKeywordMatch even with no path criteria,
    // because that is where they are answered.
    const bool hierarchical = !d.mHierarchicalKeywords.isEmpty() || d.mKeywords.op == kSearchOpIsEmpty
                           || d.mKeywords.op == kSearchOpIsNotEmpty;
    return !hierarchical || hierarchicalKeywordMatch(record->hierarchicalKeywords());
}

bool Params::descriptiveTextsSatisfied(const KXExploreMetadataProperties* record) const
{
    const auto& t = d.mTexts;
    for (auto [id, text] : {std::pair {kDescription, record->description()}, std::pair {kStatusTitle, record->title()},
                            std::pair {kJobIdentifier, record->jobIdentifier()}})
        if (textPresent(t[id]) && !compareValue(t[id].value, text.trimmed(), t[id].op))
            return false;
    if (const auto& c = t[kCopyrightStatus]; textPresent(c)) {
        const QString status = record->copyrightStatus();
        bool ok;
        // An empty status is treated as Unknown, so "is Unknown" passes and "is not Unknown"
        // fails. A plain text comparison would see two different strings and give the reverse.
        if (status.isEmpty() && c.value == kCopyrightUnknown && (c.op == kSearchOpIs || c.op == kSearchOpIsNot))
            ok = c.op == kSearchOpIs;
        else
            ok = compareValue(c.value, status, c.op);
        if (!ok)
            return false;
    }
    if (const auto& c = t[kAuthor]; textPresent(c)) {
        // Blank entries are dropped, so a record whose artists are only spaces is compared as one
        // with no artists.
        QStringList artists;
        for (const auto& artist : record->artists())
            if (!artist.trimmed().isEmpty())
                artists.append(artist.trimmed());
        if (!compareValueList(c.value, artists, c.op))
            return false;
    }
    return true;
}

bool Params::cameraSatisfied(const KXExploreMetadataProperties* record) const
{
    const auto& v = d.mValues;
    const auto& t = d.mTexts;
    for (auto [id, text] : {std::pair {kCameraModel, record->model()}, std::pair {kCameraMake, record->make()},
                            std::pair {kCameraSerialNumber, record->cameraSN()}})
        if (!t[id].value.isEmpty() && !compareValue(t[id].value, text, t[id].op))
            return false;
    // The unit is removed so that "50 mm" can be read as the number 50.
    if (!v[kFocalLength].value.isEmpty()
        && !numberText(v[kFocalLength], QString(record->focalLengthString()).remove(QStringLiteral(" mm"))))
        return false;
    if (const auto& c = t[kLens]; !c.value.isEmpty()) {
        // Two fields describe the lens. The first is tested only if the record has it, the second
        // in each case, and both must satisfy the criterion.
        if (!record->lens().isEmpty() && !compareValue(c.value, record->lens(), c.op))
            return false;
        if (!compareValue(c.value, record->lensModel(), c.op))
            return false;
    }
    return exposureSatisfied(record);
}

bool Params::exposureSatisfied(const KXExploreMetadataProperties* record) const
{
    const auto& v = d.mValues;
    const auto& n = d.mNumbers;
    if (const auto& c = v[kAperture]; !c.value.isEmpty()) {
        const QString aperture = record->apertureString();
        // Missing text is rejected before the conversion, which would otherwise turn it into 0 and
        // compare that. With the prefix removed, "f/2.8" becomes 2.8. Shutter speed, exposure bias
        // and ISO follow the same pattern.
        if (aperture.isEmpty() || !numberText(c, QString(aperture).remove(QStringLiteral("f/"))))
            return false;
    }
    if (const auto& c = v[kShutterSpeed]; !c.value.isEmpty()) {
        const QString shutter = record->shutterSpeed();
        if (shutter.isEmpty() || !numberText(c, parseRational(QString(shutter).remove(QLatin1Char('s')))))
            return false;
    }
    if (const auto& c = v[kExposureBias]; !c.value.isEmpty()) {
        const QString bias = record->exposureBias();
        if (bias.isEmpty() || !numberText(c, QString(bias).remove(QStringLiteral("EV"))))
            return false;
    }
    if (const auto& c = v[kISO]; !c.value.isEmpty()) {
        const QString iso = record->iso();
        if (iso.isEmpty()
            || !compareValueInteger(c.value, QString(iso).remove(QStringLiteral("ISO ")).toLongLong(), c.op))
            return false;
    }
    if (const auto& c = n[kFlash]; c.value != kFlashNone) {
        bool ok;
        // Asks whether flash data is missing, so "is" passes for a record without it and "is not"
        // for a record with it. For the other values a record without flash data fails under both
        // operators, since neither fired nor not fired is known.
        if (c.value == kFlashNoInformation)
            ok = record->flashEmpty() ? c.op != kSearchOpIsNot : c.op != kSearchOpIs;
        else
            ok = !record->flashEmpty() && compareFlash(c.value, record->flashEnum(), c.op);
        if (!ok)
            return false;
    }
    if (const auto& c = n[kExposureProgram]; c.value != -1) {
        const int program = record->exposureProgramEnum();
        // A missing program is treated like 0: it fails "is" with another value and "is not 0".
        // The comparison after this still applies to whatever number the record returned.
        if (record->exposureProgramEmpty()
            && ((c.op == kSearchOpIs && c.value != 0) || (c.op == kSearchOpIsNot && c.value == 0)))
            return false;
        if ((c.op == kSearchOpIs && c.value != program) || (c.op == kSearchOpIsNot && c.value == program))
            return false;
    }
    return true;
}

bool Params::locationSatisfied(const KXExploreMetadataProperties* record) const
{
    const auto& t = d.mTexts;
    for (auto [id, text] : {std::pair {kCountry, record->locationCountry()},
                            std::pair {kState, record->locationState()}, std::pair {kCity, record->locationCity()},
                            std::pair {kSublocation, record->sublocation()}, std::pair {kGPS, record->gps()}})
        if (textPresent(t[id]) && !compareValue(t[id].value, text, t[id].op))
            return false;
    const auto& c = d.mValues[kGPSAltitude];
    if (c.value.isEmpty() && c.op == 0)
        return true;
    const QString altitude = record->gpsAltitude();
    // Answered before the test for a missing altitude, which would otherwise reject the record
    // that "is empty" looks for.
    if (c.op == kSearchOpIsEmpty)
        return altitude.isEmpty();
    if (c.op == kSearchOpIsNotEmpty)
        return !altitude.isEmpty();
    if (altitude.isEmpty())
        return false;
    const float metres = altitude.toFloat();
    // In Exif a reference of 1 means below sea level, so 120 with that reference is compared as
    // -120.
    return compareValueFloat(c.value, record->gpsAltitudeRef() == 1 ? -metres : metres, c.op);
}

// Compares the date the metadata was changed with a reference date: the file's own for ordinary
// photos, that of the XMP sidecar for raw ones. The record's lock is released before the photo is
// locked, so the two aren't held together here.
bool Params::testMetadataChanged(int value, KXExploreSearchOperator op, const KXExploreBaseItem* item,
                                 const KXExploreMetadataProperties* record, bool lockItem) const
{
    QDateTime captured, changed;
    {
        std::optional<KXExploreMetadataLocker> locker;
        if (lockItem)
            locker.emplace(record);
        captured = record->captureDate();
        changed = record->changedDate();
    }
    // Only photos have the dates compared, and versions fail. A video passes for value 0 with "is"
    // and in no other case.
    if (item->type() != kExploreItemTypePhoto)
        return item->type() == kExploreItemTypeVideo && value == 0 && op == kSearchOpIs;
    const auto* photo = static_cast<const KXExplorePhoto*>(item);
    QDateTime reference;
    bool isChanged;
    // Unlocked separately in each branch, as soon as the dates have been copied. A return added
    // between here and there would leave the photo locked.
    photo->lockPhoto();
    if (!photo->isRaw()) {
        reference = photo->fileModificationDate();
        photo->unlockPhoto();
        isChanged = changed > reference;
    } else {
        QList<KXExploreMetadataFile> files;
        photo->metadataFiles(files);
        photo->unlockPhoto();
        const int sidecar = KXExploreMetadataFile::metafileTypeForExtension(QStringLiteral("xmp"));
        // The first file of the XMP type supplies the date. If there is none, reference stays
        // invalid, which the first case below takes into account.
        for (const auto& file : files)
            if (file.type() == sidecar) {
                reference = file.modTime();
                break;
            }
        // For raw files the change must also be later than the capture, so a changed date equal to
        // the capture date doesn't count as an edit.
        isChanged = captured < changed && changed > reference;
    }
    switch (value) {
    case kMetadataChangeDatesExist: {
        // "Is" passes when neither date is valid and "is not" when at least one is. In this and
        // the next two cases any other operator passes.
        const bool any = changed.isValid() || reference.isValid();
        return op == kSearchOpIs ? !any : op == kSearchOpIsNot ? any : true;
    }
    case kMetadataUnchanged: return op == kSearchOpIs ? !isChanged : op == kSearchOpIsNot ? isChanged : true;
    case kMetadataChangedAfter: return op == kSearchOpIs ? isChanged : op == kSearchOpIsNot ? !isChanged : true;
    default: return true;
    }
}
