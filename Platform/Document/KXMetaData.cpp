/*
 * Reads and changes a photo's metadata, kept as one slot per field that is either empty or holds a
 * text, a list of texts, a number or a date. The generic accessors check a field's kind before
 * they touch its slot; the named ones build on them, or on the small helpers at the top, to
 * combine slots into a size, a flag, a panorama or a position. Setters report an error code, while
 * getters answer a missing value with null, nullopt or false. Some setters depend on earlier ones:
 * a GPS reference or a date's offset needs its value stored first. The last part makes display
 * texts and tidies camera and lens names.
 */
#include "Platform/Document/KXMetaData.h"

#include "Platform/Core/KXErrors.h"
#include "Platform/Foundation/CFData.h"

#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>

namespace {

using Field = KXMetaDataField;

// The type of value that a field's slot may hold. It is derived from the field's position in the
// enumeration, not stored with the value.
enum class Kind { Text, List, Number, Date };

// Relies on the order in which the fields are declared: texts first, then lists, then numbers,
// then dates. A new field has to go inside the block of its kind, and one added at the end of a
// block also moves the bound tested here.
constexpr Kind kindOf(Field field)
{
    if (field <= Field::SidecarForExtension)
        return Kind::Text;
    if (field <= Field::HierarchicalKeywords)
        return Kind::List;
    if (field <= Field::PanoramaCropHeight)
        return Kind::Number;
    return Kind::Date;
}

// The range test comes first because kindOf answers for out-of-range values too: Field::Count
// itself would pass for a date. Callers can therefore hand in a field number cast from an int.
bool isField(Field field, Kind kind)
{
    return field >= Field::Title && field < Field::Count && kindOf(field) == kind;
}

CFStringPtr textOf(const QString& text)
{
    return CFString::make(text);
}

CFStringPtr textOf(const char* text)
{
    return CFString::fromUTF8(text);
}

// Gives nullopt both for null metadata and for a slot without a number, so callers need no null
// check of their own. It doesn't check the field's kind; the public accessors do that.
std::optional<double> number(const __KXMetaData* metadata, Field field)
{
    if (!metadata)
        return std::nullopt;
    if (const double* value = metadata->find<double>(field))
        return *value;
    return std::nullopt;
}

// The result points into the metadata and isn't a copy, so it mustn't be kept beyond the metadata
// or across a change to that field. Use dateCopy for a date that is handed out.
const KXDateComponents* date(const __KXMetaData* metadata, Field field)
{
    return metadata ? metadata->find<KXDateComponents>(field) : nullptr;
}

KXDatePtr dateCopy(const KXDateComponents* components)
{
    return components ? KXAdoptC(KXDateCreate(*components)) : nullptr;
}

/// Degrees, minutes and seconds to degrees; null when a denominator is zero.
std::optional<double> degreesOf(const KXMetaDataGPSAngle& angle)
{
    // Each part counts for a sixtieth of the one before. For 40/1, 26/1 and 4614/100 the sum is 40
    // + 26/60 + 46.14/3600, about 40.44615.
    double degrees = 0;
    double unit = 1;
    for (const KXRational& part : angle) {
        // Tested before the division, so one bad part rejects the whole angle rather than giving a
        // partial sum.
        if (part.denominator == 0)
            return std::nullopt;
        degrees += double(part.numerator) / part.denominator / unit;
        unit *= 60;
    }
    return degrees;
}

// An angle comes without its hemisphere, which lives only in the sign of the stored number. The
// old sign is therefore carried over: with -40.4 stored, setting 41 degrees gives -41. With
// nothing stored, the angle goes in as it is, and setReference can give it a sign later.
int setAngle(__KXMetaData* metadata, Field field, const KXMetaDataGPSAngle& angle)
{
    KX_REQUIRE(metadata, kKXErrBadParam);
    const std::optional<double> degrees = degreesOf(angle);
    KX_REQUIRE(degrees, kKXErrBadParam);
    const std::optional<double> old = number(metadata, field);
    (*metadata)[field] = old && *old < 0 ? -*degrees : *degrees;
    return kKXNoError;
}

// Stores the hemisphere as the sign of an existing coordinate. Beware the argument order: the
// negative letter comes first here, but second in degreesMinutes.
int setReference(__KXMetaData* metadata, Field field, CFStringRef reference, QChar negative, QChar positive)
{
    KX_REQUIRE(metadata && reference, kKXErrBadParam);
    // Blanks and case don't matter, so " s " counts as "S", but a spelled-out word such as "South"
    // fails the length test below.
    const QString text = CFStringToQString(reference).trimmed().toUpper();
    KX_REQUIRE(text.size() == 1 && (text[0] == negative || text[0] == positive), kKXErrBadParam);
    const std::optional<double> old = number(metadata, field);
    // There is no separate place to remember a reference, so the angle has to be set before it.
    // Taking the absolute value when storing makes a repeated call harmless: "S" twice leaves
    // -40.4 and doesn't flip it back.
    KX_REQUIRE(old, kKXErrNoObject);
    (*metadata)[field] = text[0] == negative ? -std::abs(*old) : std::abs(*old);
    return kKXNoError;
}

// Writes a coordinate as degrees, minutes and seconds to one decimal, with a letter in place of
// the sign. Degrees and minutes are cut off, not rounded, as their remainder goes on to the next
// smaller unit.
QString degreesMinutes(double value, QChar positive, QChar negative)
{
    const double magnitude = std::abs(value);
    int degrees = int(magnitude);
    int minutes = int((magnitude - degrees) * 60);
    double seconds = std::round(((magnitude - degrees) * 60 - minutes) * 600) / 10;
    // Rounding can lift the seconds to 60.0, which has to be carried. 12.99999 splits into 12, 59
    // and 59.964 seconds, which rounds to 60.0; the carry turns that into 13°0'0.0" instead of
    // 12°59'60.0".
    if (seconds >= 60) {
        seconds -= 60;
        if (++minutes == 60) {
            minutes = 0;
            ++degrees;
        }
    }
    return QString::fromUtf8("%1°%2'%3\" %4")
        .arg(degrees)
        .arg(minutes)
        .arg(seconds, 0, 'f', 1)
        .arg(value < 0 ? negative : positive);
}

// One row of a table that maps a numeric code to its text.
struct NamedCode {
    int code;
    const char* name;
};

// Looks for the exact code and gives null when the table lacks it, so a caller can tell an unknown
// code from one whose text is "Unknown".
CFStringPtr nameOf(std::span<const NamedCode> table, int code)
{
    for (const NamedCode& entry : table)
        if (entry.code == code)
            return textOf(entry.name);
    return nullptr;
}

// A label name with the colour shown for it. The one table serves both directions, from name to
// colour and back.
struct NamedColor {
    const char* name;
    KXMetaDataColor color;
};

constexpr NamedColor kLabelColors[] = {
    {"Red", {255, 0, 0, 255}},  {"Yellow", {255, 255, 0, 255}}, {"Green", {0, 255, 0, 255}},
    {"Blue", {0, 0, 255, 255}}, {"Purple", {128, 0, 128, 255}},
};

/// A date as its clock read, in UTC when it has an offset.
QDateTime utcOf(const KXDateComponents& c)
{
    // The components are first taken as if they were UTC, then the offset is subtracted: 14:00
    // with an offset of 7200 becomes 12:00. Qt's time holds milliseconds, so finer fractions are
    // dropped.
    const QDateTime local(QDate(c.year, c.month, c.day), QTime(c.hour, c.minute, c.second, c.nanosecond / 1000000),
                          Qt::UTC);
    return c.hasUTCOffset ? local.addSecs(-c.utcOffset) : local;
}

// The counterpart of utcOf. It expects a time that is already UTC and marks the result as having
// an offset, while utcOffset keeps its default.
KXDateComponents componentsOf(const QDateTime& utc)
{
    KXDateComponents c;
    const QDate day = utc.date();
    const QTime time = utc.time();
    c.year = day.year();
    c.month = day.month();
    c.day = day.day();
    c.hour = time.hour();
    c.minute = time.minute();
    c.second = time.second();
    c.nanosecond = time.msec() * 1000000;
    c.hasUTCOffset = true;
    return c;
}

} // namespace

KXMetaDataPtr KXMetaDataCreate()
{
    return KXAdoptC(new __KXMetaData());
}

// The copy is a separate object that the caller owns and gives back through KXMetaDataRelease.
int KXMetaDataCreateCopy(const __KXMetaData* metadata, __KXMetaData** out)
{
    KX_REQUIRE(metadata && out, kKXErrBadParam);
    *out = new __KXMetaData(*metadata);
    return kKXNoError;
}

// Takes over the caller's ownership and drops it at once, so the pointer mustn't be used
// afterwards.
void KXMetaDataRelease(__KXMetaData* metadata)
{
    KXAdoptC(metadata).reset();
}

// Lays the filled slots of changes over those of metadata. An empty slot means "no change", so a
// merge can replace a value but can't erase one; to clear a field, set it to null. Lists are
// replaced whole, not joined.
int KXMetaDataMerge(__KXMetaData* metadata, const __KXMetaData* changes)
{
    KX_REQUIRE(metadata && changes, kKXErrBadParam);
    for (size_t i = 0; i < changes->values.size(); ++i)
        if (!std::holds_alternative<std::monostate>(changes->values[i]))
            metadata->values[i] = changes->values[i];
    if (changes->smartResource)
        metadata->smartResource = changes->smartResource;
    return kKXNoError;
}

// Fills gaps that can be worked out from other fields, and never overwrites a value that is
// present.
int KXMetaDataReconcile(__KXMetaData* metadata)
{
    KX_REQUIRE(metadata, kKXErrBadParam);
    const std::optional<double> focal = number(metadata, Field::FocalLength);
    const std::optional<double> focal35 = number(metadata, Field::FocalLengthIn35mm);
    const std::optional<double> scale = number(metadata, Field::ScaleFactorTo35mm);
    // Of focal length, 35 mm equivalent and scale factor, two give the third. 50 and 75 yield a
    // factor of 1.5; 24 with a factor of 1.53 yields 36.72, stored as 37. The tests for more than
    // zero keep out a division by zero and meaningless results. A factor that is present but zero
    // still counts as present.
    if (focal && *focal > 0 && focal35 && *focal35 > 0 && !scale)
        (*metadata)[Field::ScaleFactorTo35mm] = *focal35 / *focal;
    else if (focal && *focal > 0 && scale && *scale > 0 && !focal35)
        (*metadata)[Field::FocalLengthIn35mm] = std::round(*focal * *scale);
    if (!metadata->find<KXDateComponents>(Field::DateTimeOriginal)) {
        if (const KXDateComponents* digitized = date(metadata, Field::DateTimeDigitized))
            (*metadata)[Field::DateTimeOriginal] = *digitized;
    }
    // A negative rating also means rejected, as in KXMetaDataGetFlag. It is copied to Pick only
    // when Pick is empty, so an explicit pick, even 0, wins. The rating itself stays.
    const std::optional<double> rating = number(metadata, Field::Rating);
    if (rating && !number(metadata, Field::Pick) && *rating < 0)
        (*metadata)[Field::Pick] = -1.0;
    return kKXNoError;
}

// Fields by number

CFStringPtr KXMetaDataGetTextCopy(const __KXMetaData* metadata, KXMetaDataField field)
{
    if (!metadata || !isField(field, Kind::Text))
        return nullptr;
    const QString* text = metadata->find<QString>(field);
    return text ? textOf(*text) : nullptr;
}

// Null empties the slot, whereas an empty string is stored as a value and so counts as present.
int KXMetaDataSetText(__KXMetaData* metadata, KXMetaDataField field, CFStringRef text)
{
    KX_REQUIRE(metadata && isField(field, Kind::Text), kKXErrBadParam);
    if (text)
        (*metadata)[field] = CFStringToQString(text);
    else
        (*metadata)[field] = std::monostate();
    return kKXNoError;
}

// Null means that the field is empty; a stored list without entries gives an empty array instead.
CFArrayPtr KXMetaDataGetListCopy(const __KXMetaData* metadata, KXMetaDataField field)
{
    if (!metadata || !isField(field, Kind::List))
        return nullptr;
    const QStringList* list = metadata->find<QStringList>(field);
    if (!list)
        return nullptr;
    CFMutableArrayPtr array = CFArray::make();
    for (const QString& text : *list)
        array->append(textOf(text));
    return array;
}

int KXMetaDataSetList(__KXMetaData* metadata, KXMetaDataField field, CFArrayRef texts)
{
    KX_REQUIRE(metadata && isField(field, Kind::List), kKXErrBadParam);
    if (!texts) {
        (*metadata)[field] = std::monostate();
        return kKXNoError;
    }
    // The list is built to the end before the slot is touched, so an entry that isn't a string
    // fails the call and leaves the old list in place. Order and duplicates are kept.
    QStringList list;
    for (const CFTypePtr& value : *texts) {
        const CFStringRef text = CFCast<CFString>(value.get());
        KX_REQUIRE(text, kKXErrBadParam);
        list.append(CFStringToQString(text));
    }
    (*metadata)[field] = std::move(list);
    return kKXNoError;
}

std::optional<double> KXMetaDataGetNumber(const __KXMetaData* metadata, KXMetaDataField field)
{
    if (!isField(field, Kind::Number))
        return std::nullopt;
    return number(metadata, field);
}

// NaN and the infinities are refused here, so the getters and the rounding in the display texts
// needn't expect them from this setter. As a double can't say "none", this call can't empty a
// slot.
int KXMetaDataSetNumber(__KXMetaData* metadata, KXMetaDataField field, double value)
{
    KX_REQUIRE(metadata && isField(field, Kind::Number) && std::isfinite(value), kKXErrBadParam);
    (*metadata)[field] = value;
    return kKXNoError;
}

KXDatePtr KXMetaDataGetDateCopy(const __KXMetaData* metadata, KXMetaDataField field)
{
    if (!isField(field, Kind::Date))
        return nullptr;
    return dateCopy(date(metadata, field));
}

// Null empties the slot. A month or day of 0, as in a date that is only partly known, is refused.
int KXMetaDataSetDate(__KXMetaData* metadata, KXMetaDataField field, const __KXDate* value)
{
    KX_REQUIRE(metadata && isField(field, Kind::Date), kKXErrBadParam);
    if (!value) {
        (*metadata)[field] = std::monostate();
        return kKXNoError;
    }
    const KXDateComponents& c = value->components;
    KX_REQUIRE(c.month >= 1 && c.month <= 12 && c.day >= 1 && c.day <= 31, kKXErrBadParam);
    (*metadata)[field] = c;
    return kKXNoError;
}

// Values that span several fields

bool KXMetaDataGetDimensions(const __KXMetaData* metadata, _KXSize* size)
{
    // Both numbers must be present; otherwise size is left as it was. They are stored as doubles
    // and rounded to the nearest integer on the way out.
    const std::optional<double> width = number(metadata, Field::Width);
    const std::optional<double> height = number(metadata, Field::Height);
    if (!width || !height || !size)
        return false;
    *size = {int(std::lround(*width)), int(std::lround(*height))};
    return true;
}

int KXMetaDataSetDimensions(__KXMetaData* metadata, _KXSize size)
{
    KX_REQUIRE(metadata && size.width >= 0 && size.height >= 0, kKXErrBadParam);
    (*metadata)[Field::Width] = double(size.width);
    (*metadata)[Field::Height] = double(size.height);
    return kKXNoError;
}

// Only the quotients are stored, so the rationals are computed anew, by way of float. They needn't
// have the same numerator and denominator as those given to KXMetaDataSetResolution.
bool KXMetaDataGetResolution(const __KXMetaData* metadata, KXRational* horizontal, KXRational* vertical)
{
    const std::optional<double> x = number(metadata, Field::XResolution);
    const std::optional<double> y = number(metadata, Field::YResolution);
    if (!x || !y || !horizontal || !vertical)
        return false;
    *horizontal = KXUtilsFloatToRational(float(*x));
    *vertical = KXUtilsFloatToRational(float(*y));
    return true;
}

int KXMetaDataSetResolution(__KXMetaData* metadata, KXRational horizontal, KXRational vertical)
{
    // A zero denominator has to be caught in either value before the first one is stored, so that
    // a failing call changes nothing.
    KX_REQUIRE(metadata && horizontal.denominator != 0 && vertical.denominator != 0, kKXErrBadParam);
    (*metadata)[Field::XResolution] = KXMetaDataNumberFrom(horizontal);
    (*metadata)[Field::YResolution] = KXMetaDataNumberFrom(vertical);
    return kKXNoError;
}

// Pick and Rating both have a say. A positive pick wins over everything; after that, a negative
// value in either one means rejected, so a pick of 0 with a rating of -1 still reads as rejected.
// With no pick and no negative rating there is no flag: the answer is false and flag stays
// untouched.
bool KXMetaDataGetFlag(const __KXMetaData* metadata, KXMetaDataUserFlags* flag)
{
    if (!flag)
        return false;
    const std::optional<double> pick = number(metadata, Field::Pick);
    const std::optional<double> rating = number(metadata, Field::Rating);
    if (pick && *pick > 0)
        *flag = kKXMetaDataUserFlagPicked;
    else if ((pick && *pick < 0) || (rating && *rating < 0))
        *flag = kKXMetaDataUserFlagRejected;
    else if (pick)
        *flag = kKXMetaDataUserFlagNone;
    else
        return false;
    return true;
}

int KXMetaDataSetFlag(__KXMetaData* metadata, KXMetaDataUserFlags flag)
{
    KX_REQUIRE(metadata, kKXErrBadParam);
    // An unknown flag returns from within the switch, before either field has changed.
    switch (flag) {
    case kKXMetaDataUserFlagNone: (*metadata)[Field::Pick] = 0.0; break;
    case kKXMetaDataUserFlagPicked: (*metadata)[Field::Pick] = 1.0; break;
    case kKXMetaDataUserFlagRejected: (*metadata)[Field::Pick] = -1.0; break;
    default: return KX_LOGGED(kKXErrBadParam);
    }
    // A rejection kept in the rating would outlast the new flag.
    const std::optional<double> rating = number(metadata, Field::Rating);
    // Needed because KXMetaDataGetFlag reads a negative rating as a rejection even when Pick is 0.
    // Ratings of zero or more are kept.
    if (flag != kKXMetaDataUserFlagRejected && rating && *rating < 0)
        (*metadata)[Field::Rating] = 0.0;
    return kKXNoError;
}

// Works only for labels named in kLabelColors; another label text gives false, although the label
// itself is present.
bool KXMetaDataGetColor(const __KXMetaData* metadata, KXMetaDataColor* color)
{
    const QString* label = metadata ? metadata->find<QString>(Field::Label) : nullptr;
    if (!label || !color)
        return false;
    const CFStringPtr text = textOf(*label);
    return KXMetaDataGetColorFromString(text, color);
}

bool KXMetaDataGetCreatorsContactInfoCopy(const __KXMetaData* metadata, KXMetaDataContactInfo* info)
{
    if (!metadata || !info)
        return false;
    // The order must match the fields that follow ContactAddress, as the loop pairs entry i with
    // field ContactAddress + i. All eight have to be consecutive text fields. The setter below
    // uses the same order.
    CFStringPtr* targets[] = {&info->address, &info->city,  &info->state, &info->postalCode,
                              &info->country, &info->phone, &info->email, &info->website};
    bool any = false;
    // Every member is assigned, so one whose field is empty becomes null even if the caller had
    // filled it. The result is true when at least one was found.
    for (int i = 0; i < 8; ++i) {
        *targets[i] = KXMetaDataGetTextCopy(metadata, Field(int(Field::ContactAddress) + i));
        any = any || *targets[i];
    }
    return any;
}

// Replaces the contact as a whole: a null member empties its field rather than leaving the old
// text.
int KXMetaDataSetCreatorsContactInfo(__KXMetaData* metadata, const KXMetaDataContactInfo& info)
{
    KX_REQUIRE(metadata, kKXErrBadParam);
    const CFStringPtr* targets[] = {&info.address, &info.city,  &info.state, &info.postalCode,
                                    &info.country, &info.phone, &info.email, &info.website};
    for (int i = 0; i < 8; ++i)
        KX_TRY(KXMetaDataSetText(metadata, Field(int(Field::ContactAddress) + i), targets[i]->get()));
    return kKXNoError;
}

// The data is reset first, so after a false result it holds defaults, not values from an earlier
// call. A missing or unrecognised type gives false even if the sizes are present.
bool KXMetaDataGetPanoramaData(const __KXMetaData* metadata, KXMetaDataPanoramaData* data)
{
    if (!data)
        return false;
    *data = {};
    const QString* type = metadata ? metadata->find<QString>(Field::PanoramaType) : nullptr;
    if (!type)
        return false;
    if (type->compare(CFStringToQString(kKXMetaDataPanoramaType_Equirectangular), Qt::CaseInsensitive) == 0)
        data->type = kKXMetaDataPanoramaEquirectangular;
    else if (type->compare(CFStringToQString(kKXMetaDataPanoramaType_Cylindrical), Qt::CaseInsensitive) == 0)
        data->type = kKXMetaDataPanoramaCylindrical;
    else
        return false;
    // Same order as the six number fields from PanoramaFullWidth on, which the loop reaches by
    // adding i. KXMetaDataSetPanoramaData depends on that order too.
    int32_t* targets[]
        = {&data->fullWidth, &data->fullHeight, &data->cropLeft, &data->cropTop, &data->cropWidth, &data->cropHeight};
    for (int i = 0; i < 6; ++i)
        KXMetaDataNumberTo(number(metadata, Field(int(Field::PanoramaFullWidth) + i)), targets[i]);
    return true;
}

int KXMetaDataSetPanoramaData(__KXMetaData* metadata, const KXMetaDataPanoramaData& data)
{
    KX_REQUIRE(metadata, kKXErrBadParam);
    const int32_t values[]
        = {data.fullWidth, data.fullHeight, data.cropLeft, data.cropTop, data.cropWidth, data.cropHeight};
    switch (data.type) {
    // Having no panorama is stored as empty slots, not zeros, so the type and the six numbers
    // vanish together.
    case kKXMetaDataPanoramaNone:
        (*metadata)[Field::PanoramaType] = std::monostate();
        for (int i = 0; i < 6; ++i)
            (*metadata)[Field(int(Field::PanoramaFullWidth) + i)] = std::monostate();
        return kKXNoError;
    case kKXMetaDataPanoramaEquirectangular:
        (*metadata)[Field::PanoramaType] = CFStringToQString(kKXMetaDataPanoramaType_Equirectangular);
        break;
    case kKXMetaDataPanoramaCylindrical:
        (*metadata)[Field::PanoramaType] = CFStringToQString(kKXMetaDataPanoramaType_Cylindrical);
        break;
    // Returns before the numbers are written, so an unknown type leaves the metadata unchanged.
    default: return KX_LOGGED(kKXErrBadParam);
    }
    for (int i = 0; i < 6; ++i)
        (*metadata)[Field(int(Field::PanoramaFullWidth) + i)] = double(values[i]);
    return kKXNoError;
}

// Unlike the getters named Copy, this lends out the pointer that the metadata holds. It is null
// when there is no resource, and a merge may replace it.
CFDataRef KXMetaDataGetSmartRSRC(const __KXMetaData* metadata)
{
    return metadata ? metadata->smartResource.get() : nullptr;
}

// Dates

namespace {

// Picks the date that best tells when the picture was taken: the original, then the digitized,
// then the general one. Field::Count stands for none, and callers must test for it before they use
// the result as a field.
Field takenField(const __KXMetaData* metadata)
{
    for (const Field field : {Field::DateTimeOriginal, Field::DateTimeDigitized, Field::DateTime})
        if (date(metadata, field))
            return field;
    return Field::Count;
}

// False covers a missing date as well as a date without an offset; an offset of zero is a real
// answer and gives true.
bool offsetOf(const __KXMetaData* metadata, Field field, int32_t* seconds)
{
    const KXDateComponents* components = field == Field::Count ? nullptr : date(metadata, field);
    if (!components || !components->hasUTCOffset || !seconds)
        return false;
    *seconds = components->utcOffset;
    return true;
}

// Changes how the stored clock reading is to be understood, not the reading itself. 10:00 stays
// 10:00, but with 3600 it means 09:00 UTC. Offsets up to 18 hours, or 64800 seconds, either way
// are accepted, and the date has to be there first.
int setOffset(__KXMetaData* metadata, Field field, int32_t seconds)
{
    KX_REQUIRE(metadata, kKXErrBadParam);
    constexpr int32_t kLargestOffset = 18 * 3600;
    KX_REQUIRE(std::abs(seconds) <= kLargestOffset, kKXErrBadParam);
    KXDateComponents* components = std::get_if<KXDateComponents>(&(*metadata)[field]);
    KX_REQUIRE(components, kKXErrNoObject);
    components->utcOffset = seconds;
    components->hasUTCOffset = true;
    return kKXNoError;
}

} // namespace

KXDatePtr KXMetaDataGetDateTimeCopy(const __KXMetaData* metadata)
{
    const Field field = takenField(metadata);
    return field == Field::Count ? nullptr : dateCopy(date(metadata, field));
}

bool KXMetaDataGetDateTimeOffset(const __KXMetaData* metadata, int32_t* seconds)
{
    return offsetOf(metadata, takenField(metadata), seconds);
}

bool KXMetaDataGetDateTimeOriginalOffset(const __KXMetaData* metadata, int32_t* seconds)
{
    return offsetOf(metadata, Field::DateTimeOriginal, seconds);
}

// Writes the general date only. KXMetaDataGetDateTimeCopy prefers the original and digitized
// dates, so it returns this one only when those two are empty.
int KXMetaDataSetDateTime(__KXMetaData* metadata, const __KXDate* value)
{
    return KXMetaDataSetDate(metadata, Field::DateTime, value);
}

int KXMetaDataSetDateTimeOriginal(__KXMetaData* metadata, const __KXDate* value)
{
    return KXMetaDataSetDate(metadata, Field::DateTimeOriginal, value);
}

// Like KXMetaDataSetDateTime, this acts on the general date, while KXMetaDataGetDateTimeOffset
// reads the offset of whichever date takenField picks.
int KXMetaDataSetDateTimeOffset(__KXMetaData* metadata, int32_t seconds)
{
    return setOffset(metadata, Field::DateTime, seconds);
}

int KXMetaDataSetDateTimeOriginalOffset(__KXMetaData* metadata, int32_t seconds)
{
    return setOffset(metadata, Field::DateTimeOriginal, seconds);
}

KXDatePtr KXMetaDataGetMetaDataModifiedDateTimeCopy(const __KXMetaData* metadata)
{
    return dateCopy(date(metadata, Field::MetaDataModifiedDateTime));
}

int KXMetaDataSetMetaDataModifiedDateTime(__KXMetaData* metadata, const __KXDate* value)
{
    return KXMetaDataSetDate(metadata, Field::MetaDataModifiedDateTime, value);
}

// The position

CFStringPtr KXMetaDataGetGPSCopy(const __KXMetaData* metadata, KXMetaDataGPSFormat format)
{
    const std::optional<double> latitude = number(metadata, Field::GPSLatitude);
    const std::optional<double> longitude = number(metadata, Field::GPSLongitude);
    if (!latitude || !longitude)
        return nullptr;
    if (format == kKXMetaDataGPSDecimal)
        return textOf(QString("%1, %2").arg(*latitude, 0, 'f', 6).arg(*longitude, 0, 'f', 6));
    return textOf(degreesMinutes(*latitude, 'N', 'S') + ' ' + degreesMinutes(*longitude, 'E', 'W'));
}

int KXMetaDataSetGPSLatitude(__KXMetaData* metadata, const KXMetaDataGPSAngle& angle)
{
    return setAngle(metadata, Field::GPSLatitude, angle);
}

int KXMetaDataSetGPSLongitude(__KXMetaData* metadata, const KXMetaDataGPSAngle& angle)
{
    return setAngle(metadata, Field::GPSLongitude, angle);
}

int KXMetaDataSetGPSLatitudeRef(__KXMetaData* metadata, CFStringRef reference)
{
    return setReference(metadata, Field::GPSLatitude, reference, 'S', 'N');
}

int KXMetaDataSetGPSLongitudeRef(__KXMetaData* metadata, CFStringRef reference)
{
    return setReference(metadata, Field::GPSLongitude, reference, 'W', 'E');
}

// Gives the position's time in UTC whatever offset was stored. A stamp without an offset is taken
// as UTC already.
KXDatePtr KXMetaDataGetGPSTimeStamp(const __KXMetaData* metadata)
{
    const KXDateComponents* stamp = date(metadata, Field::GPSDateTime);
    if (!stamp)
        return nullptr;
    KXDateComponents whole = componentsOf(utcOf(*stamp));
    return KXAdoptC(KXDateCreate(whole));
}

KXDatePtr KXMetaDataGetGPSDateStamp(const __KXMetaData* metadata)
{
    return KXMetaDataGetGPSTimeStamp(metadata);
}

// Date and time of the position share one slot, so each of the two setters replaces its half and
// keeps the other. They can be called in either order.
int KXMetaDataSetGPSTimeStamp(__KXMetaData* metadata, const __KXDate* time)
{
    KX_REQUIRE(metadata && time, kKXErrBadParam);
    const KXDateComponents& t = time->components;
    KX_REQUIRE(QTime::isValid(t.hour, t.minute, t.second, 0), kKXErrBadParam);
    KXDateComponents stamp;
    // Without an earlier stamp the slot still needs a full date, so 1 January 1970 fills in until
    // KXMetaDataSetGPSDateStamp replaces it.
    if (const KXDateComponents* old = date(metadata, Field::GPSDateTime))
        stamp = *old;
    else
        stamp = {1970, 1, 1};
    stamp.hour = t.hour;
    stamp.minute = t.minute;
    stamp.second = t.second;
    stamp.nanosecond = t.nanosecond;
    // The clock reading is taken as UTC as it stands; an offset in the given date is ignored, not
    // converted.
    stamp.utcOffset = 0;
    stamp.hasUTCOffset = true;
    (*metadata)[Field::GPSDateTime] = stamp;
    return kKXNoError;
}

int KXMetaDataSetGPSDateStamp(__KXMetaData* metadata, const __KXDate* day)
{
    KX_REQUIRE(metadata && day, kKXErrBadParam);
    const KXDateComponents& d = day->components;
    // Qt checks against the calendar, so 29 February passes only in a leap year.
    KX_REQUIRE(QDate::isValid(d.year, d.month, d.day), kKXErrBadParam);
    KXDateComponents stamp;
    if (const KXDateComponents* old = date(metadata, Field::GPSDateTime))
        stamp = *old;
    stamp.year = d.year;
    stamp.month = d.month;
    stamp.day = d.day;
    stamp.utcOffset = 0;
    stamp.hasUTCOffset = true;
    (*metadata)[Field::GPSDateTime] = stamp;
    return kKXNoError;
}

// Texts for people

CFStringPtr KXMetaDataGetISOCopy(const __KXMetaData* metadata)
{
    const std::optional<double> iso = number(metadata, Field::ISO);
    if (!iso || *iso <= 0)
        return nullptr;
    return textOf(QString("ISO %1").arg(std::lround(*iso)));
}

// 0.004 gives "1/250" and 2 gives "2.0 s". Zero and negative times give null, which also keeps the
// division below from failing.
CFStringPtr KXMetaDataGetShutterSpeedCopy(const __KXMetaData* metadata)
{
    const std::optional<double> seconds = number(metadata, Field::ShutterSpeed);
    if (!seconds || *seconds <= 0)
        return nullptr;
    // Below 0.4 s a camera's steps are fractions, from 1/3 down.
    if (*seconds < 0.4)
        return textOf(QString("1/%1").arg(std::lround(1 / *seconds)));
    return textOf(QString("%1 s").arg(*seconds, 0, 'f', 1));
}

CFStringPtr KXMetaDataGetApertureCopy(const __KXMetaData* metadata)
{
    const std::optional<double> fNumber = number(metadata, Field::Aperture);
    if (!fNumber || *fNumber <= 0)
        return nullptr;
    // Rounded before the choice of format, so that the test sees what will be printed. 9.96
    // becomes 10 and prints as "f/10", 4 prints as "f/4.0", and 10.5 keeps its decimal.
    const double rounded = std::round(*fNumber * 10) / 10;
    if (rounded >= 10 && rounded == std::round(rounded))
        return textOf(QString("f/%1").arg(std::lround(rounded)));
    return textOf(QString("f/%1").arg(rounded, 0, 'f', 1));
}

CFStringPtr KXMetaDataGetExposureBiasCopy(const __KXMetaData* metadata)
{
    const std::optional<double> bias = number(metadata, Field::ExposureBias);
    if (!bias)
        return nullptr;
    // Values that would print as zero are set to zero, or -0.003 would come out as "EV -0.00". The
    // limit is half of the last decimal shown.
    const double value = std::abs(*bias) < 0.005 ? 0 : *bias;
    return textOf(QString("EV %1").arg(value, 0, 'f', 2));
}

CFStringPtr KXMetaDataGetFocalLengthCopy(const __KXMetaData* metadata)
{
    const std::optional<double> focal = number(metadata, Field::FocalLength);
    if (!focal || *focal <= 0)
        return nullptr;
    // Rounding first lets 50.04 print as "50 mm" and not "50.0 mm", while 4.25 becomes "4.3 mm".
    const double rounded = std::round(*focal * 10) / 10;
    if (rounded == std::round(rounded))
        return textOf(QString("%1 mm").arg(std::lround(rounded)));
    return textOf(QString("%1 mm").arg(rounded, 0, 'f', 1));
}

CFStringPtr KXMetaDataCreateExposureProgramString(int16_t code)
{
    static constexpr NamedCode kNames[] = {
        {0, "Not defined"},       {1, "Manual"},           {2, "Normal program"},
        {3, "Aperture priority"}, {4, "Shutter priority"}, {5, "Creative program"},
        {6, "Action program"},    {7, "Portrait mode"},    {8, "Landscape mode"},
    };
    return nameOf(kNames, code);
}

// The code combines several flags, for instance 0x19 is 0x18 (auto) plus 0x01 (fired), but it is
// looked up as a whole. A combination that isn't listed, such as 0x03, gives null and not a
// partial text.
CFStringPtr KXMetaDataCreateFlashString(int16_t code)
{
    static constexpr NamedCode kNames[] = {
        {0x00, "No Flash"},
        {0x01, "Fired"},
        {0x05, "Fired, Return not detected"},
        {0x07, "Fired, Return detected"},
        {0x08, "On, Did not fire"},
        {0x09, "On, Fired"},
        {0x0d, "On, Return not detected"},
        {0x0f, "On, Return detected"},
        {0x10, "Off, Did not fire"},
        {0x14, "Off, Did not fire, Return not detected"},
        {0x18, "Auto, Did not fire"},
        {0x19, "Auto, Fired"},
        {0x1d, "Auto, Fired, Return not detected"},
        {0x1f, "Auto, Fired, Return detected"},
        {0x20, "No flash function"},
        {0x30, "Off, No flash function"},
        {0x41, "Fired, Red-eye reduction"},
        {0x45, "Fired, Red-eye reduction, Return not detected"},
        {0x47, "Fired, Red-eye reduction, Return detected"},
        {0x49, "On, Red-eye reduction"},
        {0x4d, "On, Red-eye reduction, Return not detected"},
        {0x4f, "On, Red-eye reduction, Return detected"},
        {0x50, "Off, Red-eye reduction"},
        {0x58, "Auto, Did not fire, Red-eye reduction"},
        {0x59, "Auto, Fired, Red-eye reduction"},
        {0x5d, "Auto, Fired, Red-eye reduction, Return not detected"},
        {0x5f, "Auto, Fired, Red-eye reduction, Return detected"},
    };
    return nameOf(kNames, code);
}

CFStringPtr KXMetaDataCreateMeteringModeString(int16_t code)
{
    static constexpr NamedCode kNames[] = {
        {0, "Unknown"}, {1, "Average"},    {2, "Center-weighted average"},
        {3, "Spot"},    {4, "Multi-spot"}, {5, "Multi-segment"},
        {6, "Partial"}, {255, "Other"},
    };
    return nameOf(kNames, code);
}

CFStringPtr KXMetaDataCreateWhiteBalanceString(int16_t code)
{
    static constexpr NamedCode kNames[] = {{0, "Auto"}, {1, "Manual"}};
    return nameOf(kNames, code);
}

// Ignores case and outer blanks, so " red " finds Red, but the rest must match the whole name. On
// false, color is left as it was.
bool KXMetaDataGetColorFromString(CFStringRef label, KXMetaDataColor* color)
{
    if (!label || !color)
        return false;
    const QString text = CFStringToQString(label).trimmed();
    for (const NamedColor& entry : kLabelColors)
        if (text.compare(QLatin1String(entry.name), Qt::CaseInsensitive) == 0) {
            *color = entry.color;
            return true;
        }
    return false;
}

// The match on red, green and blue is exact, with no nearest colour, and alpha is ignored: 128, 0,
// 128 gives "Purple" at whatever opacity.
CFStringPtr KXMetaDataGetStringFromColorCopy(KXMetaDataColor color)
{
    for (const NamedColor& entry : kLabelColors)
        if (entry.color.red == color.red && entry.color.green == color.green && entry.color.blue == color.blue)
            return textOf(entry.name);
    return nullptr;
}

// Camera and lens names

namespace {

// Pairs the start of a make, as cameras write it, with its everyday name. Several prefixes may
// lead to the same name.
struct MakeName {
    const char* prefix; ///< How the make begins, in upper case.
    const char* name;
};

constexpr MakeName kMakes[] = {
    {"NIKON", "Nikon"},
    {"CANON", "Canon"},
    {"SONY", "Sony"},
    {"FUJIFILM", "Fujifilm"},
    {"FUJI PHOTO", "Fujifilm"},
    {"OLYMPUS", "Olympus"},
    {"OM DIGITAL", "OM System"},
    {"PANASONIC", "Panasonic"},
    {"PENTAX", "Pentax"},
    {"RICOH", "Ricoh"},
    {"ASAHI", "Pentax"},
    {"LEICA", "Leica"},
    {"SAMSUNG", "Samsung"},
    {"EASTMAN KODAK", "Kodak"},
    {"KODAK", "Kodak"},
    {"HASSELBLAD", "Hasselblad"},
    {"MINOLTA", "Minolta"},
    {"KONICA MINOLTA", "Konica Minolta"},
    {"SIGMA", "Sigma"},
    {"APPLE", "Apple"},
    {"GOOGLE", "Google"},
    {"HUAWEI", "Huawei"},
    {"XIAOMI", "Xiaomi"},
    {"PHASE ONE", "Phase One"},
    {"LEAF", "Leaf"},
    {"DJI", "DJI"},
    {"GOPRO", "GoPro"},
};

// The first entry that matches wins, so should one prefix begin with another, the longer has to
// stand first in the table. The make is put in upper case before the comparison, so prefixes in
// the table must be upper case too. An unlisted make is only trimmed.
QString everydayMake(const QString& make)
{
    const QString upper = make.trimmed().toUpper();
    for (const MakeName& entry : kMakes)
        if (upper.startsWith(QLatin1String(entry.prefix)))
            return QString::fromLatin1(entry.name);
    return make.trimmed();
}

/// The model without a leading make, in any case and with any of its words.
QString everydayModel(const QString& make, const QString& everyday, const QString& model)
{
    QString result = model.simplified();
    const QString firstWord = make.trimmed().section(' ', 0, 0);
    // Tried from the most specific to the least, and only the first hit is removed. With the make
    // "Acme Corp", "ACME CORP Model 7" loses the full make and "Acme Model 7" loses the first
    // word; both become "Model 7".
    for (const QString& prefix : {make.trimmed(), everyday, firstWord}) {
        // The size test keeps a model that consists of the make alone from becoming empty, and
        // makes the index below valid. The blank after the prefix ensures that a whole word is
        // cut: "Acmeton 7" stays as it is.
        if (!prefix.isEmpty() && result.size() > prefix.size() && result.startsWith(prefix, Qt::CaseInsensitive)
            && result[prefix.size()] == ' ') {
            result = result.mid(prefix.size() + 1).trimmed();
            break;
        }
    }
    return result;
}

} // namespace

int KXMetaDataCorrectCameraModel(CFStringRef make, CFStringRef model, CFStringRef* correctedMake,
                                 CFStringRef* correctedModel, bool* changed)
{
    // Each corrected name stays null when it equals the old one, so a caller keeps its own string
    // in that case. A name that did change is detached from its smart pointer and becomes the
    // caller's to release. Differences in blanks alone count as a change.
    KX_REQUIRE(make && model && correctedMake && correctedModel && changed, kKXErrBadParam);
    const QString oldMake = CFStringToQString(make);
    const QString oldModel = CFStringToQString(model);
    const QString newMake = everydayMake(oldMake);
    const QString newModel = everydayModel(oldMake, newMake, oldModel);
    *correctedMake = newMake != oldMake ? textOf(newMake).detach() : nullptr;
    *correctedModel = newModel != oldModel ? textOf(newModel).detach() : nullptr;
    *changed = *correctedMake || *correctedModel;
    return kKXNoError;
}

int KXMetaDataCorrectLensModel(CFStringRef make, CFStringRef model, CFStringRef* correctedModel, bool* changed)
{
    KX_REQUIRE(make && model && correctedModel && changed, kKXErrBadParam);
    const QString old = CFStringToQString(model);
    QString lens = old.simplified();
    // A series name joined to the focal length: "EF24-105mm" becomes "EF 24-105mm".
    static const QRegularExpression kSeries(QStringLiteral("^([A-Za-z]+)(\\d+(?:-\\d+)?mm)"));
    // The pattern is tied to the start and needs "mm" after the digits, so at most one blank is
    // inserted, and other names with digits pass through unchanged.
    lens.replace(kSeries, QStringLiteral("\\1 \\2"));
    // The aperture as "f/4", without a trailing ".0": "F4.0L" becomes "f/4L", "F/2.8" becomes "f/2.8".
    static const QRegularExpression kAperture(QStringLiteral("\\b[Ff]/?(\\d+(?:\\.\\d+)?)(?:-(\\d+(?:\\.\\d+)?))?"));
    QString result;
    // The end of the last match within lens. The result is put together from the text between
    // matches and the rewritten apertures, since tidying the digits is more than a replacement
    // pattern can do.
    qsizetype last = 0;
    auto matches = kAperture.globalMatch(lens);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        const auto tidy = [](QString number) {
            // Zeros are cut only after a decimal point, or "10" would shrink to "1". "4.0" becomes
            // "4." and then "4", while "2.80" becomes "2.8".
            if (number.contains('.')) {
                while (number.endsWith('0'))
                    number.chop(1);
                if (number.endsWith('.'))
                    number.chop(1);
            }
            return number;
        };
        QString aperture = "f/" + tidy(match.captured(1));
        // The second number exists only for a zoom whose aperture varies: "F4.0-5.6" becomes
        // "f/4-5.6".
        if (match.hasCaptured(2))
            aperture += '-' + tidy(match.captured(2));
        result += lens.mid(last, match.capturedStart() - last) + aperture;
        last = match.capturedEnd();
    }
    // Adds what follows the last aperture, or the whole name when there was none.
    result += lens.mid(last);
    *correctedModel = result != old ? textOf(result).detach() : nullptr;
    *changed = *correctedModel != nullptr;
    return kKXNoError;
}
