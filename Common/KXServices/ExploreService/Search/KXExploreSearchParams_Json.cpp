/*
 * Turns the criteria of a search into a JSON object and restores them from one. Writing is mostly
 * driven by table rows: each row gives a criterion its key and the rule for when it is written,
 * and createJson adds what lies outside the table. Reading is spelled out group by group under
 * loadJson, because defaults, older keys and the treatment of missing keys differ between
 * criteria. Both sides share the criteria in d and the key names, so a change to how a criterion
 * is written needs a matching change where it is read.
 */
#include "Common/KXServices/ExploreService/Search/KXExploreSearchParams.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchParamsTable.h"
#include "Platform/Core/KXErrors.h"

#include <QJsonArray>

#include <limits>

using Table = KXExploreSearchParamsTable;
using Value = KXExploreSearchParams::_Value;

namespace {

// These suffixes are part of the saved format. Some readers below spell out the full key, such as
// "iso_end", so those literals have to change together with them.
const QString kEnd = QStringLiteral("_end");
const QString kOp = QStringLiteral("_op");

QString key(const char* text)
{
    return QString::fromLatin1(text);
}

// The shortest form still reads back as the same double, whereas the default six digits of
// QString::number would turn 1234567.5 into 1.23457e+06. Dates lose their milliseconds in ISO
// form.
QString valueText(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Double: return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QMetaType::Float: return QString::number(value.toFloat(), 'g', QLocale::FloatingPointShortest);
    case QMetaType::QDateTime: return value.toDateTime().toString(Qt::ISODate);
    default: return value.toString();
    }
}

// An invalid date becomes empty text, which QDateTime::fromString turns back into an invalid date
// on loading.
QString dateText(const QDateTime& date)
{
    return date.isValid() ? date.toString(Qt::ISODate) : QString();
}

// A number that holds no integer of 32 bits reads as the default.
int jsonNumber(const QJsonObject& json, const QString& name, int fallback)
{
    const QJsonValue value = json.value(name);
    if (!value.isDouble())
        return fallback;
    const double d = value.toDouble();
    // The range has to be checked before the cast, as converting a double that does not fit an int
    // is undefined in C++. Both 3.5 and 3000000000 give the fallback.
    if (d != std::floor(d) || d < std::numeric_limits<int>::min() || d > std::numeric_limits<int>::max())
        return fallback;
    return int(d);
}

// Operators are saved as plain numbers, so the values of the enum belong to the format:
// renumbering them would change what saved searches mean.
KXExploreSearchOperator jsonOp(const QJsonObject& json, const QString& name, int fallback)
{
    return KXExploreSearchOperator(jsonNumber(json, name, fallback));
}

QString jsonText(const QJsonObject& json, const QString& name)
{
    return json.value(name).toString();
}

bool jsonFlag(const QJsonObject& json, const QString& name)
{
    return json.value(name).toBool();
}

} // namespace

// Numbers are written as text too, so 5 becomes "5". The end gets a key when it is not null, which
// marks the criterion as a range.
void Value::toJson(const QString& name, QJsonObject& json) const
{
    json.insert(name, valueText(value));
    if (!endValue.isNull())
        json.insert(name + kEnd, valueText(endValue));
}

// Without the main key nothing changes, and callers use the false result to leave the operator
// alone as well. With it, both ends are replaced: a missing "_end" key clears an earlier end. The
// values come back as text, which the comparisons parse later.
bool Value::fromJson(const QString& name, const QJsonObject& json)
{
    if (!json.contains(name))
        return false;
    value = json.value(name).toString();
    endValue = json.value(name + kEnd).toString();
    return true;
}

// An id indexes both the stored criterion and its table row, so the rows must stay in the order of
// the ids. The json kind of a row decides what makes a criterion worth writing and whether its
// operator may stand alone.
void KXExploreSearchParams::writeTableCriteria(QJsonObject& json) const
{
    const auto writeOp = [&json](const QString& name, int op) { json.insert(name + kOp, op); };
    for (int id = 0; id < kTextCount; ++id) {
        const auto& c = d.mTexts[id];
        const Table::TextRow& row = Table::kTexts[id];
        const QString name = key(row.key);
        switch (row.json) {
        case Table::kJsonText:
        case Table::kJsonTextOrOperator:
            // kJsonText needs text, while kJsonTextOrOperator is also written for a nonzero
            // operator alone, then with empty text under the main key.
            if (c.value.isEmpty() && (row.json == Table::kJsonText || c.op == 0))
                break;
            json.insert(name, c.value);
            writeOp(name, c.op);
            break;
        default:
            if (!c.value.isEmpty())
                json.insert(name, c.value);
            if (c.op != 0)
                writeOp(name, c.op);
            break;
        }
    }
    for (int id = 0; id < kValueCount; ++id) {
        const auto& c = d.mValues[id];
        const Table::ValueRow& row = Table::kValues[id];
        const QString name = key(row.key);
        switch (row.json) {
        case Table::kJsonWholeNumber:
            if (c.value.isEmpty())
                break;
            // This kind is written as JSON numbers, not as text. A range without a start gets 0,
            // so that the main key is there for the reader to find.
            json.insert(name, c.value.value.isNull() ? 0 : c.value.value.toInt());
            if (!c.value.endValue.isNull())
                json.insert(name + kEnd, c.value.endValue.toInt());
            writeOp(name, c.op);
            break;
        case Table::kJsonDate:
            if (!c.set)
                break;
            // Here the value is a count of days. Passing it through toDateRange would store dates
            // fixed at the moment of saving, and the search would no longer move along with the
            // clock.
            if (c.op == kSearchOpWithinLastDays || c.op == kSearchOpNotWithinLastDays) {
                json.insert(name, c.value.value.toInt());
            } else {
                QDateTime start, end;
                toDateRange(c.value, c.op, start, end);
                // The key is written even when start is invalid, as with kSearchOpToday, which may
                // hold no date. loadRatingAndDates looks for this key before it reads the
                // operator, so leaving it out would lose the whole criterion.
                json.insert(name, dateText(start));
                if (end.isValid())
                    json.insert(name + kEnd, dateText(end));
            }
            writeOp(name, c.op);
            break;
        case Table::kJsonValueWhenSet:
            if (!c.set)
                break;
            c.value.toJson(name, json);
            writeOp(name, c.op);
            break;
        case Table::kJsonValueAndOperator:
            if (!c.value.isEmpty())
                c.value.toJson(name, json);
            if (c.op != 0)
                writeOp(name, c.op);
            break;
        default:
            if (c.value.isEmpty())
                break;
            c.value.toJson(name, json);
            writeOp(name, c.op);
            break;
        }
    }
    for (int id = 0; id < kNumberCount; ++id) {
        const auto& c = d.mNumbers[id];
        const Table::NumberRow& row = Table::kNumbers[id];
        const QString name = key(row.key);
        // A plain number has no null state, so the row names the value that stands for no
        // criterion. That leaves other values, 0 among them where it is not the cleared one, free
        // to be searched for.
        const bool cleared = c.value == row.cleared;
        switch (row.json) {
        case Table::kJsonNumberWhenSet:
            if (!c.set)
                break;
            json.insert(name, c.value);
            writeOp(name, c.op);
            break;
        case Table::kJsonNumberThenOperator:
            if (cleared)
                break;
            json.insert(name, c.value);
            if (c.op != 0)
                writeOp(name, c.op);
            break;
        case Table::kJsonNumberWithOp:
            if (!c.set)
                break;
            json.insert(name, c.value);
            // The operator key of this kind ends in "Op" without an underscore, as in
            // "cloudConnectStateOp", so the writeOp helper does not fit.
            json.insert(name + QStringLiteral("Op"), c.op);
            break;
        default:
            if (cleared)
                break;
            json.insert(name, c.value);
            writeOp(name, c.op);
            break;
        }
    }
}

QJsonObject KXExploreSearchParams::createJson() const
{
    QJsonObject json;
    json.insert(QStringLiteral("version"), d.mVersion);
    writeTableCriteria(json);

    // The criteria outside the table: lists, names, flags and the search's own settings.
    const auto writeOp = [&json](const QString& name, KXExploreSearchOperator op) { json.insert(name + kOp, op); };
    if (!d.mUserFlags.value.isEmpty()) {
        QJsonArray flags;
        for (int f : d.mUserFlags.value)
            flags.append(f);
        json.insert(QStringLiteral("user_flags"), flags);
        writeOp(QStringLiteral("user_flags"), d.mUserFlags.op);
    }
    if (!d.mLabels.value.isEmpty())
        json.insert(QStringLiteral("labels"), QJsonArray::fromStringList(d.mLabels.value));
    if (d.mLabels.op != 0)
        writeOp(QStringLiteral("labels"), d.mLabels.op);
    if (!d.mTypes.value.isEmpty()) {
        QJsonArray types;
        for (int type : d.mTypes.value)
            types.append(type);
        json.insert(QStringLiteral("types"), types);
        writeOp(QStringLiteral("types"), d.mTypes.op);
    }
    if (!d.mNames.isEmpty()) {
        QJsonArray names;
        for (const auto& entry : d.mNames)
            names.append(QJsonObject {{QStringLiteral("name"), entry.name}, {QStringLiteral("name_op"), entry.op}});
        json.insert(QStringLiteral("names"), names);
    }
    if (!d.mHierarchicalKeywords.isEmpty())
        json.insert(QStringLiteral("keywords"), QJsonArray::fromStringList(d.mHierarchicalKeywords.values()));
    // This has a key of its own because "keywords_op" carries a different numbering, which
    // loadListCriteria translates.
    if (d.mKeywords.op != 0)
        json.insert(QStringLiteral("keywords_op2"), d.mKeywords.op);

    // Flags written once set, with their value.
    for (const auto& [flag, name] :
         {std::pair {kCataloged, "cataloged"}, std::pair {kCatalogRoot, "cataloged_root"},
          std::pair {kFavorite, "favorite"}, std::pair {kCloudConnectRoot, "cloudConnectRoot"},
          std::pair {kExists, "mExists"}}) {
        // The set flag decides, not the value, so a search for items that are not favorites stays
        // distinct from one that does not ask.
        if (d.mFlags[flag].set)
            json.insert(key(name), d.mFlags[flag].value);
    }
    if (d.mFlags[kCloudConnectObject].set) {
        json.insert(QStringLiteral("cloudConnectObject"), d.mFlags[kCloudConnectObject].value);
        json.insert(QStringLiteral("cloudConnectObjectOp"), d.mFlags[kCloudConnectObject].op);
    }
    // Flags written only when true.
    for (const auto& [flag, name] : {std::pair {kRecursive, "mRecursive"}, std::pair {kSourceOnline, "mSourceOnline"},
                                     std::pair {kVirtual, "mVirtual"}}) {
        if (d.mFlags[flag].value)
            json.insert(key(name), true);
    }
    // -1 stands for no service, so 0 is a real value and is written.
    if (d.mPublishedToService != -1)
        json.insert(QStringLiteral("published"), d.mPublishedToService);
    if (!d.mCatalogToSearch.isEmpty())
        json.insert(QStringLiteral("catalogedToSearch"), d.mCatalogToSearch.toJsonObject());
    if (!d.mSyncClient.isEmpty())
        json.insert(QStringLiteral("cloudConnectClient"), d.mSyncClient);
    if (d.mIgnoreOfflineStatus)
        json.insert(QStringLiteral("mIgnoreOfflineStatus"), true);
    if (d.mTimeLimit != 0)
        json.insert(QStringLiteral("mTimeLimit"), d.mTimeLimit);
    if (d.mResultLimit != 0)
        json.insert(QStringLiteral("mResultLimit"), d.mResultLimit);
    if (d.mResultLimitSet)
        json.insert(QStringLiteral("mResultLimitSet"), true);
    if (d.mGroupRawPlusJpg)
        json.insert(QStringLiteral("mGroupRawPlusJpg"), true);
    if (!d.mSmartAlbumGuid.isEmpty())
        json.insert(QStringLiteral("mSmartAlbumGuid"), d.mSmartAlbumGuid);
    return json;
}

void KXExploreSearchParams::loadValueCriteria(const QJsonObject& json)
{
    // Width, height: only a positive value restores the criterion.
    for (ValueId id : {kWidth, kHeight}) {
        const QString name = key(Table::kValues[id].key);
        const int value = jsonNumber(json, name, 0);
        // Zero is also what jsonNumber gives for a missing or unreadable value, so this one test
        // covers those cases too.
        if (value <= 0)
            continue;
        auto& c = d.mValues[id];
        c.value.value = value;
        if (json.contains(name + kEnd))
            c.value.endValue = jsonNumber(json, name + kEnd, 0);
        c.op = jsonOp(json, name + kOp, kSearchOpIs);
    }
    for (ValueId id : {kLongEdge, kShortEdge, kMegapixels, kFileSize, kExposureBias, kLayerCount}) {
        const QString name = key(Table::kValues[id].key);
        auto& c = d.mValues[id];
        if (c.value.fromJson(name, json))
            c.op = jsonOp(json, name + kOp, 0);
    }
    for (ValueId id : {kFocalLength, kAperture, kShutterSpeed}) {
        const QString name = key(Table::kValues[id].key);
        if (!json.contains(name))
            continue;
        auto& c = d.mValues[id];
        QString value = jsonText(json, name);
        // The prefix has to go before the value is compared: parseRational would leave "f/2.8"
        // unchanged because "2.8" is no whole denominator, and it would then read as 0. Shutter
        // speeds such as "1/250" stay as they are, since asFloat understands them.
        if (id == kAperture)
            value.remove(QStringLiteral("f/"));
        c.value.value = value;
        if (json.contains(name + kEnd))
            c.value.endValue = jsonText(json, name + kEnd);
        c.op = jsonOp(json, name + kOp, 0);
    }
    if (json.contains(QStringLiteral("iso"))) {
        auto& c = d.mValues[kISO];
        const QJsonValue iso = json.value(QStringLiteral("iso"));
        // Both "400" and 400 are accepted and become the integer 400; text that holds no integer
        // gives 0.
        c.value.value = iso.isString() ? iso.toString().toInt() : jsonNumber(json, QStringLiteral("iso"), 0);
        if (json.contains(QStringLiteral("iso_end")))
            c.value.endValue = jsonNumber(json, QStringLiteral("iso_end"), 0);
        c.op = jsonOp(json, QStringLiteral("iso_op"), kSearchOpIs);
    }
    for (ValueId id : {kFaceCount, kFaceGender}) {
        const QString name = key(Table::kValues[id].key);
        auto& c = d.mValues[id];
        c.value.fromJson(name, json);
        // The operator is read even when the value is missing, so one that was saved alone is
        // restored.
        if (json.contains(name + kOp))
            c.op = jsonOp(json, name + kOp, 0);
    }
    if (json.contains(QStringLiteral("gps_altitude")) || json.contains(QStringLiteral("gps_altitude_op"))) {
        auto& c = d.mValues[kGPSAltitude];
        c.value.fromJson(QStringLiteral("gps_altitude"), json);
        c.op = jsonOp(json, QStringLiteral("gps_altitude_op"), 0);
    }
}

void KXExploreSearchParams::loadRatingAndDates(const QJsonObject& json)
{
    // Rating, the older form first.
    auto& rating = d.mValues[kRating];
    // When both forms are present, "rating" wins and "rating2" is not looked at.
    if (json.contains(QStringLiteral("rating"))) {
        rating.value.value = jsonNumber(json, QStringLiteral("rating"), 0);
        // The older form numbers its operators in its own way, so they are translated here instead
        // of being cast. An unknown number keeps the operator the criterion had.
        switch (jsonNumber(json, QStringLiteral("rating_operator"), 0)) {
        case 0: rating.op = kSearchOpIs; break;
        case 2: rating.op = kSearchOpLessThan; break;
        case 4: rating.op = kSearchOpGreaterThan; break;
        default: break;
        }
        rating.set = true;
    } else if (rating.value.fromJson(QStringLiteral("rating2"), json)) {
        rating.op = jsonOp(json, QStringLiteral("rating2_op"), 0);
        rating.set = true;
    }

    // Dates; the capture date also in its older forms.
    auto& capture = d.mValues[kCaptureDate];
    if (json.contains(QStringLiteral("date_range_type"))) {
        switch (jsonNumber(json, QStringLiteral("date_range_type"), 0)) {
        case 0: capture.op = kSearchOpToday; break;
        case 1: capture.op = kSearchOpLast7Days; break;
        case 2: capture.op = kSearchOpLast30Days; break;
        case 3: capture.op = kSearchOpThisYear; break;
        default: break;
        }
        // An unknown range type leaves the operator alone, so the criterion counts as set only if
        // it holds a nonzero operator.
        capture.set = capture.op != 0;
    }
    // "capture_date_end" belongs to the older form and, with the "_end" suffix, also to
    // "capture_date". Found without a start, it is taken as the older form only when
    // "capture_date" is absent.
    if (json.contains(QStringLiteral("capture_date_start"))
        || (!json.contains(QStringLiteral("capture_date")) && json.contains(QStringLiteral("capture_date_end")))) {
        if (json.contains(QStringLiteral("capture_date_start")))
            capture.value.value = jsonText(json, QStringLiteral("capture_date_start"));
        if (json.contains(QStringLiteral("capture_date_end")))
            capture.value.endValue = jsonText(json, QStringLiteral("capture_date_end"));
        // A start alone means that one day, as dateRangeCompare matches the calendar day for
        // kSearchOpIs; with an end it becomes a range.
        capture.op = capture.value.endValue.isNull() ? kSearchOpIs : kSearchOpBetween;
        capture.set = !capture.value.isEmpty();
    }
    for (ValueId id : {kEditDate, kFileCreationDate, kFileModificationDate, kCaptureDate}) {
        const QString name = key(Table::kValues[id].key);
        if (!json.contains(name))
            continue;
        auto& c = d.mValues[id];
        // The operator must be read before the value, because it tells whether the key holds a
        // count of days or an ISO date.
        c.op = jsonOp(json, name + kOp, 0);
        if (c.op == kSearchOpWithinLastDays || c.op == kSearchOpNotWithinLastDays) {
            c.value.value = jsonNumber(json, name, 0);
        } else {
            c.value.value = QDateTime::fromString(jsonText(json, name), Qt::ISODate);
            if (json.contains(name + kEnd))
                c.value.endValue = QDateTime::fromString(jsonText(json, name + kEnd), Qt::ISODate);
        }
        // Set even if the date came back invalid: a relative operator takes its range from the
        // clock and needs no stored date. Running after the older forms, this loop also has the
        // last word on the capture date.
        c.set = true;
    }
}

void KXExploreSearchParams::loadNumberCriteria(const QJsonObject& json)
{
    // Returns whether the key was there and does not touch the set flag, so a criterion that
    // depends on that flag has to set it itself, as the season does below.
    const auto readNumberCriterion = [&](NumberId id, int valueDefault, int opDefault) {
        const QString name = key(Table::kNumbers[id].key);
        if (!json.contains(name))
            return false;
        d.mNumbers[id].value = jsonNumber(json, name, valueDefault);
        d.mNumbers[id].op = jsonOp(json, name + kOp, opDefault);
        return true;
    };
    readNumberCriterion(kOrientationId, 0, 0);
    readNumberCriterion(kTimeOfDayId, 0, kSearchOpIs);
    readNumberCriterion(kFileTypeId, 0, kSearchOpIs);
    if (readNumberCriterion(kSeasonId, 0, 0))
        d.mNumbers[kSeasonId].set = true;
    readNumberCriterion(kFlash, 0, 0);
    readNumberCriterion(kExposureProgram, 0, 0);
    readNumberCriterion(kNdeSettings, 0, kSearchOpIs);
    readNumberCriterion(kSync, 0, 0);
    readNumberCriterion(kFaceAge, 0, 0);
    // Read by hand because its operator key has no underscore and its set flag is needed for
    // writing it again.
    if (json.contains(QStringLiteral("cloudConnectState"))) {
        auto& c = d.mNumbers[kCloudConnectState];
        c.value = jsonNumber(json, QStringLiteral("cloudConnectState"), 0);
        c.op = jsonOp(json, QStringLiteral("cloudConnectStateOp"), kSearchOpIs);
        c.set = true;
    }
    if (json.contains(QStringLiteral("metadata_changed")))
        d.mNumbers[kMetadataChangedId].value = jsonNumber(json, QStringLiteral("metadata_changed"), -1);
    if (json.contains(QStringLiteral("metadata_changed_op")))
        d.mNumbers[kMetadataChangedId].op = jsonOp(json, QStringLiteral("metadata_changed_op"), 0);
}

void KXExploreSearchParams::loadTextCriteria(const QJsonObject& json)
{
    // Overwrites the criterion even when its key is missing, so old text is cleared and the
    // operator falls back to the given default.
    const auto readAlways = [&](TextId id, int opDefault) {
        const QString name = key(Table::kTexts[id].key);
        d.mTexts[id].value = jsonText(json, name);
        d.mTexts[id].op = jsonOp(json, name + kOp, opDefault);
    };
    // With neither key present the criterion is kept. With just one of them, the other part is
    // reset: an operator alone clears the text.
    const auto readEither = [&](TextId id) {
        const QString name = key(Table::kTexts[id].key);
        if (json.contains(name) || json.contains(name + kOp))
            readAlways(id, 0);
    };
    // Text and operator are independent here, so a missing key leaves its own part as it was.
    const auto readEach = [&](TextId id) {
        const QString name = key(Table::kTexts[id].key);
        if (json.contains(name))
            d.mTexts[id].value = jsonText(json, name);
        if (json.contains(name + kOp))
            d.mTexts[id].op = jsonOp(json, name + kOp, 0);
    };
    readAlways(kEverything, 0);
    readAlways(kDescription, 0);
    // Without a saved operator the camera model is matched as part of the text, so "D8" would also
    // find "D850".
    readAlways(kCameraModel, kSearchOpContains);
    readAlways(kCameraSerialNumber, kSearchOpContains);
    readAlways(kLens, 0);
    for (TextId id :
         {kStatusTitle, kJobIdentifier, kCopyrightStatus, kAuthor, kCountry, kState, kCity, kSublocation, kGPS})
        readEither(id);
    for (TextId id : {kLabelText, kAlbumName, kAIClass})
        readEach(id);
    if (json.contains(QStringLiteral("path"))) {
        d.mTexts[kFilePath].value = jsonText(json, QStringLiteral("path"));
        d.mTexts[kFilePath].op = jsonOp(json, QStringLiteral("path_op"), kSearchOpIs);
    }
    if (json.contains(QStringLiteral("camera_make"))) {
        d.mTexts[kCameraMake].value = jsonText(json, QStringLiteral("camera_make"));
        d.mTexts[kCameraMake].op = jsonOp(json, QStringLiteral("camera_make_op"), 0);
    }
}

void KXExploreSearchParams::loadListCriteria(const QJsonObject& json)
{
    // Lists and sets: what is read adds to what the set holds.
    for (const QJsonValue flagValue : json.value(QStringLiteral("user_flags")).toArray())
        d.mUserFlags.value.append(flagValue.isDouble() ? flagValue.toInt() : 0);
    if (json.contains(QStringLiteral("user_flags_op")))
        d.mUserFlags.op = jsonOp(json, QStringLiteral("user_flags_op"), kSearchOpIs);
    for (const QJsonValue label : json.value(QStringLiteral("labels")).toArray())
        d.mLabels.value.append(label.toString());
    if (json.contains(QStringLiteral("labels_op")))
        d.mLabels.op = jsonOp(json, QStringLiteral("labels_op"), kSearchOpIs);
    // The key alone marks the criterion as set, even with an empty array, and the operator is
    // replaced along with it.
    if (json.contains(QStringLiteral("types"))) {
        for (const QJsonValue type : json.value(QStringLiteral("types")).toArray())
            d.mTypes.value.insert(type.isDouble() ? type.toInt() : 0);
        d.mTypes.op = jsonOp(json, QStringLiteral("types_op"), kSearchOpIs);
        d.mTypes.set = true;
    }
    for (const QJsonValue entryValue : json.value(QStringLiteral("names")).toArray()) {
        const QJsonObject entry = entryValue.toObject();
        _NameEntry name {entry.value(QStringLiteral("name")).toString(), jsonOp(entry, QStringLiteral("name_op"), 0)};
        // The older key overrides "name_op" and has its own numbers: 3 becomes kSearchOpStartsWith
        // and 4 kSearchOpIsNot, while 2 and unknown ones become kSearchOpIs.
        if (entry.contains(QStringLiteral("comparison_op"))) {
            switch (jsonNumber(entry, QStringLiteral("comparison_op"), 0)) {
            case 2: name.op = kSearchOpIs; break;
            case 3: name.op = kSearchOpStartsWith; break;
            case 4: name.op = kSearchOpIsNot; break;
            default: name.op = kSearchOpIs; break;
            }
        }
        d.mNames.append(name);
    }
    for (const QJsonValue keyword : json.value(QStringLiteral("keywords")).toArray())
        d.mHierarchicalKeywords.insert(keyword.toString());
    // The newer key wins, as its number is the operator itself and needs no translation.
    if (json.contains(QStringLiteral("keywords_op2"))) {
        d.mKeywords.op = jsonOp(json, QStringLiteral("keywords_op2"), kSearchOpIs);
    } else if (json.contains(QStringLiteral("keywords_op"))) {
        // These codes resemble those of the names above, but 2 means matching case here.
        switch (jsonNumber(json, QStringLiteral("keywords_op"), 0)) {
        case 2: d.mKeywords.op = kSearchOpIsMatchingCase; break;
        case 3: d.mKeywords.op = kSearchOpStartsWith; break;
        case 4: d.mKeywords.op = kSearchOpIsNot; break;
        default: d.mKeywords.op = kSearchOpIs; break;
        }
    }
}

void KXExploreSearchParams::loadFlagsAndSettings(const QJsonObject& json)
{
    for (auto [name, id] : {std::pair {"cataloged", kCataloged}, std::pair {"cataloged_root", kCatalogRoot},
                            std::pair {"favorite", kFavorite}, std::pair {"cloudConnectRoot", kCloudConnectRoot}}) {
        // A missing key leaves the flag untouched, so that a saved false and a flag never asked
        // for do not become the same.
        if (json.contains(key(name)))
            storeFlag(id, jsonFlag(json, key(name)));
    }
    if (json.contains(QStringLiteral("cloudConnectObject"))) {
        storeFlag(kCloudConnectObject, jsonFlag(json, QStringLiteral("cloudConnectObject")));
        d.mFlags[kCloudConnectObject].op = jsonOp(json, QStringLiteral("cloudConnectObjectOp"), 0);
    }
    // The flags that decide which items a saved search matches are read back, so that a smart album finds after a
    // restart what it found before. How a search runs (its limits, RAW and JPEG grouping, offline counting) is the
    // caller's, set for each run, and is not read.
    for (auto [name, id] : {std::pair {"mExists", kExists}, std::pair {"mRecursive", kRecursive},
                            std::pair {"mSourceOnline", kSourceOnline}, std::pair {"mVirtual", kVirtual}}) {
        if (json.contains(key(name)))
            storeFlag(id, jsonFlag(json, key(name)));
    }
    // Unlike the settings around it, this one is assigned even without its key, which resets it to
    // -1.
    d.mPublishedToService = jsonNumber(json, QStringLiteral("published"), -1);
    if (json.contains(QStringLiteral("catalogedToSearch")))
        d.mCatalogToSearch = KXExploreKey::fromJson(json.value(QStringLiteral("catalogedToSearch")).toObject());
    if (json.contains(QStringLiteral("cloudConnectClient")))
        d.mSyncClient = jsonText(json, QStringLiteral("cloudConnectClient"));
}

// Nothing is cleared beforehand: lists grow by what is read, and many criteria keep their old
// state when their key is missing, so the object should be a fresh one. Bad fields fall back to
// defaults without being reported, and the result is kKXNoError in every case.
int KXExploreSearchParams::loadJson(const QJsonObject& json)
{
    d.mVersion = jsonNumber(json, QStringLiteral("version"), 0);
    loadValueCriteria(json);
    loadRatingAndDates(json);
    loadNumberCriteria(json);
    loadTextCriteria(json);
    loadListCriteria(json);
    loadFlagsAndSettings(json);
    return kKXNoError;
}
