/*
 * Keeps one item's metadata as typed values, each described by a row of a shared field table and
 * paired with a flag for whether the record has it. A setter compares, stores and then ends in
 * `noteChangeOf`, which stamps the record, raises the flag and, for some fields, remakes the
 * lower-case text that searches read. Merging, filling and block copying walk fixed field orders
 * and pass values through `take`, so they reach the same setters; merging and filling hold back
 * the stamps with `mSuppressStamp` and settle the date at the end. The byte stream and JSON forms
 * follow the same rows, but reading bytes writes the values straight in, while reading JSON goes
 * mostly through the setters. Locking differs by method: `mergeLocked` and `populateEmptyFields`,
 * for instance, lock only the source and leave this record to the caller.
 */
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataProperties.h"

#include "Common/KXServices/ExploreService/Items/KXExploreLowerCase.h"
#include "Common/KXServices/ExploreService/Items/KXExplorePersistableStream.h"
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataFieldTable.h"
#include "Common/Utilities/KXQtDateUtils.h"
#include "Common/Utilities/KXQtStringUtils.h"
#include "Platform/Core/KXColorProfile.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXUtils.h"
#include "Platform/Foundation/CFArray.h"

#include <cmath>

#include <QJsonArray>
#include <QSet>

using namespace KXExploreMetadataFieldTable;

namespace {

// Both ends belong to the range. The unused tag lies inside it but is refused by `ownsTag`, so
// `readBytesSelf` reports it as not handled.
constexpr int kFirstTag = 5001;
constexpr int kLastTag = 5089;
constexpr int kUnusedTag = 5044;

/// A byte string read as UTF-8, as the stored and JSON forms carry it.
QString utf8Text(const std::string& bytes)
{
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

// The document library's names of the two projections.
const QString kEquirectangular = QStringLiteral("equirectangular");
const QString kCylindrical = QStringLiteral("cylindrical");

/// The order in which `fromJson` takes its keys. It is seen where a field whose setter leaves the searchable text
/// alone comes after one that recomputes it: a scene code read after the user comments reaches the text only at its
/// next recomputation.
constexpr Field kJsonReadOrder[] = {
    Field::rating,
    Field::captureDate,
    Field::userFlag,
    Field::label,
    Field::orientation,
    Field::cameraOrientation,
    Field::make,
    Field::model,
    Field::iso,
    Field::apertureString,
    Field::shutterSpeed,
    Field::exposureBias,
    Field::focalLengthString,
    Field::lens,
    Field::lensMake,
    Field::lensModel,
    Field::sublocation,
    Field::dimensions,
    Field::description,
    Field::artists,
    Field::jobTitle,
    Field::contactAddress,
    Field::contactCity,
    Field::contactState,
    Field::contactCountry,
    Field::contactPostalCode,
    Field::contactPhone,
    Field::contactEmail,
    Field::contactWebsite,
    Field::headline,
    Field::subjectCode,
    Field::descriptionWriter,
    Field::intellectualGenre,
    Field::locationCity,
    Field::locationState,
    Field::locationCountry,
    Field::locationISOCountryCode,
    Field::userComments,
    Field::sceneCode,
    Field::gps,
    Field::copyright,
    Field::webstatementOfRights,
    Field::licensorURL,
    Field::gpsAltitude,
    Field::gpsAltitudeRef,
    Field::gpsDirection,
    Field::keywords,
    Field::hierarchicalKeywords,
    Field::colorProfileEnum,
    Field::resolutionUnits,
    Field::resolution,
    Field::depth,
    Field::channels,
    Field::jobIdentifier,
    Field::instructions,
    Field::creditLine,
    Field::source,
    Field::usageTerms,
    Field::copyrightURL,
    Field::smart,
    Field::title,
    Field::whiteBalance,
    Field::meteringMode,
    Field::flash,
    Field::exposureProgram,
    Field::cameraSN,
    Field::focalLengthIn35mm,
    Field::cameraScaleFactor,
    Field::aperture,
    Field::focalLength,
    Field::duration,
    Field::metadataTemplateGUID,
    Field::metadataTemplateChecksum,
    Field::captureDateOffset,
    Field::focusDistance,
    Field::copyrightStatus,
    Field::rightsMarked,
    Field::lensID,
};
// Together with the next check this makes the list exactly the fields that have a JSON key: equal
// counts and no keyed row missing leave no room for a repeat or a keyless field. `fromJson` relies
// on it, since it builds a key from each listed row without testing for null. A new keyed row must
// therefore be added to the list as well.
static_assert(std::size(kJsonReadOrder)
              == static_cast<size_t>(std::ranges::count_if(kRows, [](const Row& row) { return row.jsonKey; })));
static_assert(std::ranges::all_of(kRows, [](const Row& row) {
    return !row.jsonKey || std::ranges::find(kJsonReadOrder, row.field) != std::end(kJsonReadOrder);
}));

/// The smallest side that a photo's size can have; anything smaller is no real size.
constexpr int kMinimumDimension = 3;

// The orders in which merging, filling and copying take the fields. They are seen in the searchable text, which the
// setters of some fields recompute and others leave for the next recomputation, and so in the text a record had
// before its latest change.

/// How a merge takes a field: only from a source that has it, or also, when it overwrites, from one that lacks it;
/// and whether taking the same value counts as a change.
enum MergeRule : unsigned {
    kFromSourceThatHasIt = 0,
    kAlsoOnOverwrite = 1 << 0,
    kChangesEvenWhenSame = 1 << 1,
};

struct MergeStep {
    Field field;
    // Without a rule, a step copies nothing from a source that lacks the field, even when the
    // merge overwrites.
    unsigned rule = kFromSourceThatHasIt;
};

// A short name that keeps the table below readable. Some fields stand in that table twice; the
// second step finds the value already equal and does nothing, unless its rule is wider. The focal
// length text is such a case: its first step needs a source that has it, its later one also acts
// on an overwrite.
constexpr unsigned kO = kAlsoOnOverwrite;

/// What a merge takes before the searchable text is made. The capture date is taken with the caller's clock, the
/// size only when it is a real one, the GPS date and time whenever the source holds one.
constexpr MergeStep kMergeOrder[] = {
    {Field::copyrightStatus, kO},
    {Field::rightsMarked, kO},
    {Field::lensID, kO},
    {Field::focusDistance},
    {Field::dimensions},
    {Field::rating, kO},
    {Field::userFlag, kO},
    {Field::label, kO},
    {Field::orientation},
    {Field::dimensions},
    {Field::make},
    {Field::model},
    {Field::iso},
    {Field::shutterSpeed},
    {Field::sublocation, kO},
    {Field::description, kO},
    {Field::keywords, kO},
    {Field::hierarchicalKeywords, kO},
    {Field::captureDate},
    {Field::captureDateOffset, kO},
    {Field::colorProfileEnum, kO},
    {Field::resolution},
    // The units belong to the resolution: without them it can't be read.
    {Field::resolutionUnits},
    {Field::depth},
    {Field::channels},
    {Field::apertureString},
    {Field::aperture},
    {Field::shutterSpeed},
    {Field::focalLengthString},
    {Field::focalLength},
    {Field::iso},
    {Field::gps},
    {Field::gpsTimeStamp},
    {Field::gpsDateStamp},
    {Field::gpsAltitude, kChangesEvenWhenSame},
    {Field::gpsAltitudeRef},
    {Field::gpsDirection, kChangesEvenWhenSame},
    {Field::userComments, kO},
    {Field::artists, kO},
    {Field::jobTitle, kO},
    {Field::contactAddress, kO},
    {Field::contactCity, kO},
    {Field::contactState, kO},
    {Field::contactCountry, kO},
    {Field::contactPostalCode, kO},
    {Field::contactPhone, kO},
    {Field::contactEmail, kO},
    {Field::contactWebsite, kO},
    {Field::headline, kO},
    {Field::subjectCode, kO},
    {Field::descriptionWriter, kO},
    {Field::intellectualGenre, kO},
    {Field::sceneCode, kO},
    {Field::locationCity, kO},
    {Field::locationState, kO},
    {Field::locationCountry, kO},
    {Field::locationISOCountryCode, kO},
    {Field::jobIdentifier, kO},
    {Field::instructions, kO},
    {Field::creditLine, kO},
    {Field::source, kO},
    {Field::copyright, kO},
    {Field::webstatementOfRights, kO},
    {Field::licensorURL, kO},
    {Field::usageTerms, kO},
    {Field::copyrightURL, kO},
    {Field::smart, kO},
    {Field::title, kO},
    {Field::exposureBias, kO},
    {Field::lens, kO},
    {Field::lensMake, kO},
    {Field::lensModel, kO},
    {Field::focalLengthString, kO},
    {Field::exposureProgram, kO},
    {Field::flash, kO},
    {Field::meteringMode, kO},
    {Field::whiteBalance, kO},
    {Field::colorProfileEnum, kO},
};

/// What a merge takes after the searchable text is made, before the panorama values.
constexpr MergeStep kMergeCameraOrder[] = {
    {Field::cameraSN},
    {Field::cameraOrientation},
    {Field::focalLengthIn35mm},
    {Field::cameraScaleFactor},
};

/// When filling takes a field that the source has.
enum class FillTest {
    kThisLacksIt,     ///< This record doesn't have it.
    kThisIsBlank,     ///< The source's value isn't blank and this record's is, whatever either flags.
    kSourceIsntBlank, ///< The source's value isn't blank and this record doesn't have it, whatever the source flags.
};

struct FillStep {
    Field field;
    FillTest test = FillTest::kThisLacksIt;
};

// Blankness is judged on the stored value, so a field that is flagged but blank here can still be
// filled, which the default test would refuse.
constexpr FillTest kBlank = FillTest::kThisIsBlank;

/// What filling takes, in its order. The size is taken as a real one in place of none, and again as the source's real
/// one with the orientation; the capture date in place of a null one.
constexpr FillStep kFillOrder[] = {
    {Field::copyrightStatus},
    {Field::rightsMarked},
    {Field::lensID},
    {Field::duration},
    {Field::dimensions},
    {Field::rating},
    {Field::userFlag},
    {Field::label},
    {Field::orientation},
    {Field::cameraOrientation, kBlank},
    {Field::focusDistance},
    {Field::make, kBlank},
    {Field::model, kBlank},
    {Field::iso},
    {Field::shutterSpeed, kBlank},
    {Field::sublocation},
    {Field::description, kBlank},
    {Field::keywords, FillTest::kSourceIsntBlank},
    {Field::hierarchicalKeywords, FillTest::kSourceIsntBlank},
    {Field::captureDate},
    {Field::captureDateOffset},
    {Field::colorProfileEnum},
    {Field::resolution},
    // The units belong to the resolution: without them it can't be read.
    {Field::resolutionUnits},
    {Field::depth},
    {Field::channels},
    {Field::apertureString, kBlank},
    {Field::shutterSpeed, kBlank},
    {Field::focalLengthString, kBlank},
    {Field::aperture},
    {Field::focalLength},
    {Field::iso},
    {Field::gps},
    {Field::gpsTimeStamp, kBlank},
    {Field::gpsDateStamp, kBlank},
    {Field::gpsAltitude},
    {Field::gpsAltitudeRef},
    {Field::gpsDirection},
    {Field::userComments, kBlank},
    {Field::artists, kBlank},
    {Field::jobTitle},
    {Field::contactAddress},
    {Field::contactCity},
    {Field::contactState},
    {Field::contactCountry},
    {Field::contactPostalCode},
    {Field::contactPhone},
    {Field::contactEmail},
    {Field::contactWebsite},
    {Field::headline},
    {Field::subjectCode},
    {Field::descriptionWriter},
    {Field::intellectualGenre},
    {Field::sceneCode},
    {Field::locationCity},
    {Field::locationState},
    {Field::locationCountry},
    {Field::locationISOCountryCode},
    {Field::jobIdentifier},
    {Field::instructions},
    {Field::creditLine},
    {Field::source},
    {Field::copyright, kBlank},
    {Field::webstatementOfRights, kBlank},
    {Field::licensorURL, kBlank},
    {Field::usageTerms},
    {Field::copyrightURL},
    {Field::smart},
    {Field::title, kBlank},
    {Field::exposureBias, kBlank},
    {Field::lens},
    {Field::lensMake},
    {Field::lensModel, kBlank},
    {Field::focalLengthString},
    {Field::exposureProgram},
    {Field::flash},
    {Field::meteringMode},
    {Field::whiteBalance},
    {Field::colorProfileEnum},
    {Field::cameraSN},
    {Field::focalLengthIn35mm},
    {Field::cameraScaleFactor},
};

/// The fields that `copyBlocks` copies, block by block, in their order.
constexpr Field kBlockCopyOrder[] = {
    Field::keywords,
    Field::hierarchicalKeywords,
    Field::description,
    Field::label,
    Field::rating,
    Field::userFlag,
    Field::userComments,
    Field::gps,
    Field::artists,
    Field::jobTitle,
    Field::contactAddress,
    Field::contactCity,
    Field::contactState,
    Field::contactPostalCode,
    Field::contactCountry,
    Field::contactPhone,
    Field::contactEmail,
    Field::contactWebsite,
    Field::headline,
    Field::subjectCode,
    Field::descriptionWriter,
    Field::intellectualGenre,
    Field::sceneCode,
    Field::sublocation,
    Field::locationCity,
    Field::locationState,
    Field::locationCountry,
    Field::title,
    Field::jobIdentifier,
    Field::instructions,
    Field::creditLine,
    Field::source,
    Field::copyright,
    Field::copyrightURL,
    Field::usageTerms,
    Field::webstatementOfRights,
    Field::licensorURL,
    Field::copyrightStatus,
    Field::rightsMarked,
};
// As with the JSON order, the two checks force the list to hold each field that belongs to a block
// once and nothing else. A row given a block without a place here stops the build instead of being
// silently left out of `copyBlocks`.
static_assert(std::size(kBlockCopyOrder)
              == static_cast<size_t>(std::ranges::count_if(kRows, [](const Row& row) { return row.block; })));
static_assert(std::ranges::all_of(kRows, [](const Row& row) {
    return !row.block || std::ranges::find(kBlockCopyOrder, row.field) != std::end(kBlockCopyOrder);
}));

// A linear search, giving null for a tag that no row carries. `readBytesSelf` depends on that null
// to pass the tag back to its caller.
const Row* rowForTag(int tag)
{
    for (const Row& row : kRows)
        if (row.tag == tag)
            return &row;
    return nullptr;
}

bool isSearchable(Field field)
{
    return std::ranges::find(kSearchableFields, field) != std::end(kSearchableFields);
}

/// Whether a change of the field through its setter or a clear recomputes the searchable text.
bool recomputesText(Field field)
{
    // Fields in `kSearchableLater` do belong to the text, but a change to one of them shows there
    // only after some other field or a merge triggers the next recomputation.
    return isSearchable(field) && std::ranges::find(kSearchableLater, field) == std::end(kSearchableLater);
}

// Gives numbered access to the six measures, for an index from 0 to 5. The order is shared with
// the consecutive stream tags that start at `kPanoramaFullWidthAttrID` and with the key arrays in
// `toJson` and `fromJson`; changing it here alone would swap measures in stored records. It needs
// a panorama that can be written to, which is why the const writers pass a copy.
int* panoramaMeasure(KXExploreMetadataPanorama& panorama, int index)
{
    int* const measures[] = {&panorama.fullWidth, &panorama.fullHeight, &panorama.cropLeft,
                             &panorama.cropTop,   &panorama.cropWidth,  &panorama.cropHeight};
    return measures[index];
}

QString projectionName(KXExploreMetadataPanorama::Projection projection)
{
    switch (projection) {
    case KXExploreMetadataPanorama::kProjectionEquirectangular: return kEquirectangular;
    case KXExploreMetadataPanorama::kProjectionCylindrical: return kCylindrical;
    // An empty name tells both writers to leave the type out while still writing the measures.
    default: return {};
    }
}

// The match is exact, case included. Any other text, an empty one too, reads as no projection, and
// a record without a projection writes no panorama at all.
KXExploreMetadataPanorama::Projection projectionFromName(const QString& name)
{
    if (name == kEquirectangular)
        return KXExploreMetadataPanorama::kProjectionEquirectangular;
    if (name == kCylindrical)
        return KXExploreMetadataPanorama::kProjectionCylindrical;
    return KXExploreMetadataPanorama::kProjectionNone;
}

/// The whole hours by which local time is ahead at `date`, truncated toward zero.
int hourOffsetAt(const QDateTime& date)
{
    // The clock digits of a UTC date are read again as local time, and the distance to the true
    // local time is the offset. With local time 5 h 30 min ahead, 12:00 UTC becomes 12:00 local
    // against a true 17:30, so 19800 s / 3600 gives 5. At 3 h 30 min behind, -12600 / 3600 gives
    // -3.
    const QDateTime relabelled(date.date(), date.time(), Qt::LocalTime);
    return static_cast<int>(relabelled.secsTo(date.toLocalTime()) / 3600);
}

QJsonArray toJsonArray(const QStringList& list)
{
    return QJsonArray::fromStringList(list);
}

QStringList fromJsonArray(const QJsonValue& value)
{
    // A value that is no array gives an empty list, and an element that is no string becomes an
    // empty text, which `setKeywords` later drops.
    QStringList list;
    for (const QJsonValue& element : value.toArray())
        list.append(element.toString());
    return list;
}

/// Reads a JSON number as an unsigned 32-bit value, which is how it was written; what is no whole number reads as an
/// integer reads it.
quint32 toUInt32(const QJsonValue& value)
{
    // `toInt` gives 0 for a number beyond the signed range, so a checksum such as 4000000000 would
    // be lost; read as a double it is kept whole. Negative or fractional numbers take the integer
    // path instead: -1 becomes 4294967295 and 1.5 becomes 0. The negated comparison sends a NaN
    // that way too.
    const double number = value.toDouble();
    if (!(number >= 0) || number > double(std::numeric_limits<quint32>::max()) || number != std::floor(number))
        return static_cast<quint32>(value.toInt());
    return static_cast<quint32>(number);
}

/// A lens identifier is written as a text, but older writers gave a number.
QString lensIDFrom(const QJsonValue& value)
{
    // A stored number 176 comes back as the text "176"; a value that is neither text nor number
    // ends as "0".
    if (value.isString())
        return value.toString();
    return QString::number(value.toInt());
}

} // namespace

// The setters.

template <typename Value>
void KXExploreMetadataProperties::store(Field field, const Value& value)
{
    // Writes the value and raises the flag, and nothing more: no stamp, no changed mark, no
    // previous value and no new searchable text. `applyJson` uses it for fields whose loading
    // shouldn't count as an edit. `Value` must be the type of the field's row.
    const Row& row = rowOf(field);
    Value& stored = row.memberOf<Value>().of(mValues);
    stored = value;
    setPresent(field);
}

// The common setter behind most fields. It returns false and leaves the record as it was when the
// value is the same and not forced, or when a camera setting code is refused. The order matters:
// `current` refers to the stored value itself, so each test of the old value and the saving of the
// previous one must come before the new value is written.
template <typename Value>
bool KXExploreMetadataProperties::set(Field field, const Value& value, bool force)
{
    const Row& row = rowOf(field);
    const MemberOf<Value>& member = row.memberOf<Value>();
    const Value& current = member.of(std::as_const(mValues));
    // Where zero is a real value, a record lacking the field already holds a default that can
    // equal the new value. Setting 0 must then still count as a change, or the field would never
    // be flagged as present.
    bool same = current == value;
    if (row.is(kZeroIsAValue) && !has(field))
        same = false;
    if (same && !force)
        return false;
    if constexpr (std::is_same_v<Value, int>) {
        // A null description means that the code isn't known for this setting, and the old value
        // stays even under `force`. An empty description is different: that code is stored, but
        // the flag is taken down again below.
        if (row.is(kCameraSetting) && describeCameraSetting(field, value).isNull())
            return false;
        // Giving an orientation to a record that had none, stored as 0, doesn't count as turning
        // it; going from 1 to 6 does.
        if (field == Field::orientation && current != 0)
            mValues.orientationChanged = true;
    }
    rememberPreviousValue(field);
    Value& stored = member.of(mValues);
    stored = value;
    noteChangeOf(field);
    if constexpr (std::is_same_v<Value, int>) {
        // This must follow `noteChangeOf`, which raises the flag for whatever field it is given.
        if (row.is(kCameraSetting) && describeCameraSetting(field, value).isEmpty())
            setPresent(field, false);
    }
    return true;
}

// The template bodies live in this source file, so a setter defined elsewhere links only for the
// types listed here. A field of a new value type that is set from outside needs a line of its own.
template void KXExploreMetadataProperties::store(Field, const QString&);
template void KXExploreMetadataProperties::store(Field, const int&);
template void KXExploreMetadataProperties::store(Field, const float&);
template void KXExploreMetadataProperties::store(Field, const bool&);
template void KXExploreMetadataProperties::store(Field, const QDate&);
template void KXExploreMetadataProperties::store(Field, const QTime&);

template bool KXExploreMetadataProperties::set(Field, const QString&, bool);
template bool KXExploreMetadataProperties::set(Field, const std::string&, bool);
template bool KXExploreMetadataProperties::set(Field, const QStringList&, bool);
template bool KXExploreMetadataProperties::set(Field, const int&, bool);
template bool KXExploreMetadataProperties::set(Field, const quint32&, bool);
template bool KXExploreMetadataProperties::set(Field, const float&, bool);
template bool KXExploreMetadataProperties::set(Field, const bool&, bool);
template bool KXExploreMetadataProperties::set(Field, const QDate&, bool);
template bool KXExploreMetadataProperties::set(Field, const QTime&, bool);
template bool KXExploreMetadataProperties::set(Field, const _KXSize&, bool);

// Must run before the new value is stored. It keeps one step back, so a second change replaces
// what the first one saved. `makeOldValuePropertiesNoLock` reads these values; the other fields
// keep no history.
void KXExploreMetadataProperties::rememberPreviousValue(Field field)
{
    switch (field) {
    case Field::rating: mValues.previousRating = mValues.rating; break;
    case Field::userFlag:
        // A user flag is remembered only if the record had one. The separate mark is what later
        // tells a real previous flag from the zero that `clearChangedValues` leaves.
        if (has(Field::userFlag)) {
            mValues.previousUserFlag = mValues.userFlag;
            mValues.previousUserFlagPresent = true;
        }
        break;
    case Field::label: mValues.previousLabel = mValues.label; break;
    case Field::description: mValues.previousDescription = mValues.description; break;
    case Field::artists: mValues.previousArtists = mValues.artists; break;
    case Field::keywords: mValues.previousKeywords = mValues.keywords; break;
    default: break;
    }
}

// Keeps the date and its hour offset in step. The offset comes from the local zone's rule for that
// date, so dates in summer and winter can get different offsets.
void KXExploreMetadataProperties::setStamp(const QDateTime& date)
{
    mValues.changedDate = date;
    mValues.changedDateOffset = hourOffsetAt(date);
}

// The shared ending of the setters. The new value must already be stored, because the searchable
// text is built from the values as they stand. `mSuppressStamp` holds back only the date; the
// changed mark, the presence flag and the text are handled regardless.
void KXExploreMetadataProperties::noteChangeOf(Field field)
{
    if (!mSuppressStamp)
        setStamp(QDateTime::currentDateTimeUtc());
    mHasContent = true;
    mValues.changed = true;
    setPresent(field);
    if (rowOf(field).is(kGps))
        mValues.gpsChanged = true;
    if (recomputesText(field))
        computeSearchableText();
}

// Puts the default value back and lowers the flag without stamping or marking a change. Callers
// such as `forget` and `clearGPS` do that once for a whole group.
void KXExploreMetadataProperties::reset(Field field)
{
    rowOf(field).visit([&]<typename Value>(const MemberOf<Value>& member) { member.of(mValues) = Value(); });
    if (field == Field::rating)
        mValues.rating = 0;
    setPresent(field, false);
}

// Clears those of the given fields that the record has. If it has none of them, nothing is stamped
// or marked, so clearing what isn't there is no edit. The text is remade inside the loop, once for
// each cleared field that calls for it.
void KXExploreMetadataProperties::forget(std::initializer_list<Field> fields)
{
    bool acted = false;
    for (const Field field : fields) {
        if (!has(field))
            continue;
        reset(field);
        acted = true;
        if (recomputesText(field))
            computeSearchableText();
    }
    if (!acted)
        return;
    if (!mSuppressStamp)
        setStamp(QDateTime::currentDateTimeUtc());
    mValues.changed = true;
    mHasContent = true;
}

bool KXExploreMetadataProperties::setRating(int rating)
{
    // Zero and `kInvalidRating` both stand for no rating. A record flagged with 0 that is given
    // `kInvalidRating` therefore reports no change, and the invalid value is never stored here: it
    // is turned into 0 first.
    const auto isNone = [](int value) { return value == 0 || value == kInvalidRating; };
    if (mValues.rating == rating || (has(Field::rating) && isNone(mValues.rating) && isNone(rating)))
        return false;
    mValues.previousRating = mValues.rating;
    mValues.rating = rating == kInvalidRating ? 0 : rating;
    noteChangeOf(Field::rating);
    return true;
}

void KXExploreMetadataProperties::clearRating()
{
    forget({Field::rating});
}

// Leaves the label empty but still flagged as present, which differs from a record that lacks it:
// a merge takes the empty label from such a source and replaces the target's. It stamps the record
// even if the label was already empty.
void KXExploreMetadataProperties::setLabelToNull()
{
    if (!mValues.label.isEmpty())
        mValues.label.clear();
    noteChangeOf(Field::label);
}

// Cleans the list, then compares it with the stored one without regard to order or repeats. With
// "sea" and "sun" stored, a list of "sun", "sea", "sea" changes nothing unless forced, and the
// stored order stays.
bool KXExploreMetadataProperties::setKeywords(const QStringList& keywords, bool force)
{
    QStringList clean;
    for (QString keyword : keywords) {
        // Empty entries are dropped and one closing bar is cut, so "sea|", "" and "sun" become
        // "sea" and "sun".
        if (keyword.isEmpty())
            continue;
        if (keyword.endsWith(u'|'))
            keyword.chop(1);
        clean.append(keyword);
    }
    const auto missingFrom = [](const QStringList& from, const QStringList& in) {
        return std::ranges::any_of(from, [&](const QString& keyword) {
            const QString trimmed = keyword.trimmed();
            return !trimmed.isEmpty() && !in.contains(trimmed);
        });
    };
    // Both directions are needed: the first finds keywords that were removed, the second those
    // that were added.
    const bool differ = missingFrom(mValues.keywords, clean) || missingFrom(clean, mValues.keywords);
    if (!differ && !force)
        return false;
    mValues.previousKeywords = mValues.keywords;
    mValues.keywords = clean;
    noteChangeOf(Field::keywords);
    return true;
}

// Unlike the flat keywords, the paths are compared in order and exactly as given, before their
// closing bars are cut.
bool KXExploreMetadataProperties::setHierarchicalKeywords(const QStringList& paths, bool force)
{
    if (paths == mValues.hierarchicalKeywords && !force)
        return false;
    QStringList clean;
    for (QString path : paths) {
        if (path.endsWith(u'|'))
            path.chop(1);
        clean.append(path);
    }
    mValues.hierarchicalKeywords = clean;
    // Each level of a path also becomes a flat keyword: "Places|France|Paris" adds "Places",
    // "France" and "Paris" where they are missing. The flat list only grows here; replacing a path
    // doesn't take its old levels away. It is written directly, so the previous keywords aren't
    // saved.
    for (const QString& path : clean) {
        for (const QString& level : path.split(u'|')) {
            if (!mValues.keywords.contains(level)) {
                mValues.keywords.append(level);
                // Flagged by hand, since `noteChangeOf` below flags only the field of the paths.
                setPresent(Field::keywords);
            }
        }
    }
    noteChangeOf(Field::hierarchicalKeywords);
    return true;
}

// This record's keywords keep their places and new ones follow. The comparison respects case, so
// "Sea" is added beside "sea".
bool KXExploreMetadataProperties::mergeKeywords(const QStringList& keywords)
{
    QStringList merged = mValues.keywords;
    for (const QString& keyword : keywords)
        if (!keyword.isEmpty() && !mValues.keywords.contains(keyword))
            merged.append(keyword);
    return setKeywords(merged);
}

// If every given path is already here, the joined list equals the stored one and the setter
// returns false without stamping.
bool KXExploreMetadataProperties::mergeHierarchicalKeywords(const QStringList& paths)
{
    QStringList merged = mValues.hierarchicalKeywords;
    for (const QString& path : paths)
        if (!mValues.hierarchicalKeywords.contains(path))
            merged.append(path);
    return setHierarchicalKeywords(merged);
}

// Artists are matched without regard to case, and this record's spelling wins: with "Studio North"
// stored, "studio north" isn't added. The lower-case list is made once, so that it isn't rebuilt
// for each new artist.
bool KXExploreMetadataProperties::mergeArtists(const QStringList& artists)
{
    QStringList merged = mValues.artists;
    QStringList known;
    known.reserve(mValues.artists.size());
    for (const QString& mine : mValues.artists)
        known.append(mine.toLower());
    for (const QString& artist : artists)
        if (!known.contains(artist.toLower()))
            merged.append(artist);
    return setArtists(merged);
}

// An empty list counts as contained. Case matters.
bool KXExploreMetadataProperties::containsKeywords(const QStringList& keywords) const
{
    const QSet<QString> mine(mValues.keywords.begin(), mValues.keywords.end());
    return std::ranges::all_of(keywords, [&](const QString& keyword) { return mine.contains(keyword); });
}

// Order doesn't count. The sizes are compared first, then the sets, so two lists of equal length
// that repeat different keywords, such as a, a, b and a, b, b, are equal.
bool KXExploreMetadataProperties::keywordsEqual(const QStringList& keywords) const
{
    if (keywords.size() != mValues.keywords.size())
        return false;
    return QSet<QString>(keywords.begin(), keywords.end())
        == QSet<QString>(mValues.keywords.begin(), mValues.keywords.end());
}

// With `wallClock` the date and time digits are compared and the zone is ignored; otherwise the
// instants are. 10:00 UTC and 10:00 at two hours ahead are the same by the first rule and differ
// by the second, while 10:00 UTC and 12:00 at two hours ahead are the reverse.
bool KXExploreMetadataProperties::setCaptureDate(const QDateTime& date, bool wallClock)
{
    const QDateTime& current = mValues.captureDate;
    const bool same = wallClock ? (current.date() == date.date() && current.time() == date.time()) : current == date;
    if (same)
        return false;
    mValues.captureDate = date;
    noteChangeOf(Field::captureDate);
    return true;
}

// Resets the whole group, so that no altitude or direction outlives its position. Unlike `forget`
// it doesn't look at what the record has: the GPS change mark and the stamp are set even if there
// was nothing to clear.
void KXExploreMetadataProperties::clearGPS()
{
    for (const Field field : {Field::gps, Field::gpsAltitude, Field::gpsDirection, Field::gpsAltitudeRef,
                              Field::gpsDateStamp, Field::gpsTimeStamp})
        reset(field);
    mValues.gpsChanged = true;
    if (!mSuppressStamp)
        setStamp(QDateTime::currentDateTimeUtc());
    mValues.changed = true;
    mHasContent = true;
}

// The number decides: a record that holds only the text of the focal length keeps it.
void KXExploreMetadataProperties::clearFocalLength()
{
    if (has(Field::focalLength))
        forget({Field::focalLength, Field::focalLengthString});
}

// The stored number is handed out even when the record has no such value, so the return value must
// be looked at. `resolution` differs: it leaves its outputs alone when it returns false.
bool KXExploreMetadataProperties::focusDistance(float& distance) const
{
    distance = mValues.focusDistance;
    return has(Field::focusDistance);
}

// A size needs the flag and both sides of at least 3: 2 by 4000 is empty, 3 by 3 is not. Merging
// and filling ask this on the source, so a placeholder size isn't passed on.
bool KXExploreMetadataProperties::dimensionsEmpty() const
{
    const _KXSize& size = mValues.dimensions;
    return size.width < kMinimumDimension || size.height < kMinimumDimension || !has(Field::dimensions);
}

bool KXExploreMetadataProperties::resolution(float& horizontal, float& vertical) const
{
    if (!has(Field::resolution))
        return false;
    horizontal = mValues.resolution.first;
    vertical = mValues.resolution.second;
    return true;
}

bool KXExploreMetadataProperties::setResolution(float horizontal, float vertical)
{
    const std::pair<float, float> value(horizontal, vertical);
    if (mValues.resolution == value)
        return false;
    mValues.resolution = value;
    noteChangeOf(Field::resolution);
    return true;
}

// A zero denominator means that the numerator is taken as it is, which avoids a division by zero:
// 720000/10000 gives 72, and 72/0 gives 72 as well.
bool KXExploreMetadataProperties::setResolution(const KXRational& horizontal, const KXRational& vertical)
{
    const auto toFloat = [](const KXRational& value) {
        return value.denominator == 0 ? float(value.numerator) : float(value.numerator) / float(value.denominator);
    };
    return setResolution(toFloat(horizontal), toFloat(vertical));
}

float KXExploreMetadataProperties::ppi() const
{
    float value = mValues.resolution.first;
    // A record may carry only the vertical value, which then stands in for the horizontal one.
    if (value == 0.0f)
        value = mValues.resolution.second;
    if (mValues.resolutionUnits == 2)
        value /= 2.54f;
    return value;
}

QString KXExploreMetadataProperties::formatDuration() const
{
    if (!has(Field::duration))
        return {};
    const int total = mValues.duration;
    // 3725 seconds make 1 hour, 62 % 60 = 2 minutes and 3725 - 62 * 60 = 5 seconds, shown as
    // 01:02:05. Below one hour the hours are left out: 125 seconds give 02:05.
    const int hours = total / 3600;
    const int minutes = (total / 60) % 60;
    const int seconds = total - (total / 60) * 60;
    const auto two = [](int value) { return QStringLiteral("%1").arg(value, 2, 10, QChar(u'0')); };
    if (hours < 1)
        return QStringLiteral("%1:%2").arg(two(minutes), two(seconds));
    return QStringLiteral("%1:%2:%3").arg(two(hours), two(minutes), two(seconds));
}

bool KXExploreMetadataProperties::setMetadataTemplateGUID(const std::string& guid, bool force)
{
    return set(Field::metadataTemplateGUID, guid, force);
}

// Tracking.

void KXExploreMetadataProperties::setChanged(bool changed)
{
    // Taking the mark back leaves the date and the previous values alone; `clearChangedValues` is
    // the call that drops the latter.
    if (!changed) {
        mValues.changed = false;
        mValues.gpsChanged = false;
        return;
    }
    if (!mSuppressStamp)
        setStamp(QDateTime::currentDateTimeUtc());
    mHasContent = true;
    mValues.changed = true;
}

// Sets a given date, not the present one, and does so even while stamping is suppressed. An
// invalid date is ignored, so it can't wipe the one already there.
void KXExploreMetadataProperties::setChangedDate(const QDateTime& date)
{
    if (!date.isValid())
        return;
    mValues.changed = true;
    setStamp(date);
}

// Forgets the state before the last changes. The previous rating goes to `kInvalidRating` and not
// to 0, because 0 is a rating that a record can really have had.
void KXExploreMetadataProperties::clearChangedValues()
{
    mValues.previousArtists.clear();
    mValues.previousDescription.clear();
    mPreviousSearchableText.clear();
    mValues.previousKeywords.clear();
    mValues.previousRating = kInvalidRating;
    mValues.previousLabel.clear();
    mValues.previousUserFlag = 0;
    mValues.previousUserFlagPresent = false;
    mValues.orientationChanged = false;
}

// Empties the record except for the rows marked `kSurvivesClear` and the values restored below.
// Values and flags are both copied first, since both are wiped before anything is put back. The
// panorama isn't among what returns.
void KXExploreMetadataProperties::clear()
{
    const Values kept = mValues;
    const auto keptPresent = mPresent;
    mValues = Values();
    mPresent.reset();
    for (const Row& row : kRows) {
        if (!row.is(kSurvivesClear))
            continue;
        row.visit([&](const auto& member) { member.of(mValues) = member.of(kept); });
        setPresent(row.field, keptPresent[static_cast<size_t>(row.field)]);
    }
    // The texts of the user comments and the GPS direction stay, though no longer flagged as values.
    mValues.userComments = kept.userComments;
    mValues.gpsDirection = kept.gpsDirection;
    // The change marks and the date are carried over as they were, so clearing neither counts as
    // an edit nor hides an earlier one.
    mValues.changed = kept.changed;
    mValues.changedDate = kept.changedDate;
    mValues.changedDateOffset = kept.changedDateOffset;
    mValues.gpsChanged = kept.gpsChanged;
    mSearchableText.clear();
    mHasContent = false;
    clearChangedValues();
}

// Judges by what would be written as JSON, apart from the date and the template. A record that has
// only been stamped or given a template is thus still empty, and so is one whose only values
// aren't written to JSON. `toJson` is told to take the lock here.
bool KXExploreMetadataProperties::contentEmpty() const
{
    QJsonObject json = toJson(true);
    for (const char* key : {"MetadataDate", "MetadataDateOffset", "MetadataTemplate", "MetadataTemplateChecksum"})
        json.remove(QLatin1String(key));
    return json.isEmpty();
}

// Fills the target with the values from before the last change, or with the current ones where
// none were kept. An empty previous text or list counts as none kept. It takes no lock, so the
// caller must hold it, and it returns whether the target ended up changed.
bool KXExploreMetadataProperties::makeOldValuePropertiesNoLock(KXExploreMetadataProperties& target) const
{
    target.setArtists(!mValues.previousArtists.isEmpty() ? mValues.previousArtists : mValues.artists);
    target.setDescription(!mValues.previousDescription.isEmpty() ? mValues.previousDescription : mValues.description);
    target.setKeywords(!mValues.previousKeywords.isEmpty() ? mValues.previousKeywords : mValues.keywords);
    // A previous rating of 0 is passed on as a real one; only `kInvalidRating` means that none was
    // kept.
    if (mValues.previousRating != kInvalidRating)
        target.setRating(mValues.previousRating);
    else if (has(Field::rating))
        target.setRating(mValues.rating);
    if (!mValues.previousLabel.isEmpty())
        target.setLabel(mValues.previousLabel);
    else if (has(Field::label))
        target.setLabel(mValues.label);
    if (mValues.previousUserFlagPresent)
        target.setUserFlag(KXMetaDataUserFlags(mValues.previousUserFlag));
    else if (has(Field::userFlag))
        target.setUserFlag(userFlag());
    // The text is written last because the setters above have already remade the target's text
    // from its own few fields.
    if (!mPreviousSearchableText.isEmpty()) {
        target.mSearchableText = mPreviousSearchableText;
        target.setChanged(true);
    } else {
        target.mSearchableText = mSearchableText;
    }
    // The panorama has no previous state, so the current one goes along, without marking the
    // target as changed.
    target.mValues.panorama = mValues.panorama;
    return target.isChanged();
}

// Searching.

void KXExploreMetadataProperties::computeSearchableText()
{
    // Measured first, so that a million records each make their text in one block.
    qsizetype length = 0;
    for (const Field field : kSearchableFields) {
        rowOf(field).visit([&]<typename Value>(const MemberOf<Value>& member) {
            if constexpr (std::is_same_v<Value, QString>) {
                // The extra 1 is for the space after each piece and must match the loop below: a
                // title "sea" and the keywords "sun" and "bay" need 4 + 4 + 4 = 12. The values are
                // read whether or not they are flagged, and fields that are neither a text nor a
                // list add nothing.
                length += member.of(std::as_const(mValues)).size() + 1;
            } else if constexpr (std::is_same_v<Value, QStringList>) {
                for (const QString& entry : member.of(std::as_const(mValues)))
                    length += entry.size() + 1;
            }
        });
    }
    QString text;
    text.reserve(length);
    for (const Field field : kSearchableFields) {
        rowOf(field).visit([&]<typename Value>(const MemberOf<Value>& member) {
            if constexpr (std::is_same_v<Value, QString>) {
                text += member.of(std::as_const(mValues));
                text += u' ';
            } else if constexpr (std::is_same_v<Value, QStringList>) {
                for (const QString& entry : member.of(std::as_const(mValues))) {
                    text += entry;
                    text += u' ';
                }
            }
        });
    }
    // The old text moves aside at each recomputation, whether or not the new one differs.
    // Recomputing twice without a change in between thus leaves both texts the same, which is why
    // the number and order of recomputations matter to callers.
    mPreviousSearchableText = mSearchableText;
    mSearchableText = KXExploreLowerCase(std::move(text));
}

// The stored text is already lower case, so only the term is converted and callers may pass it in
// any case.
bool KXExploreMetadataProperties::searchText(const QString& term, KXExploreSearchOperator op) const
{
    return KXExploreCompareText(term.toLower(), mSearchableText, op);
}

// Merging and copying.

void KXExploreMetadataProperties::take(Field field, const KXExploreMetadataProperties& source, bool force)
{
    // A field where zero is a value is not made up from the default of a source that lacks it.
    if (rowOf(field).is(kZeroIsAValue) && !source.has(field) && !has(field))
        return;
    // Fields whose setters do more than compare and store go to those setters; the rest go through
    // `set`. The rating, the capture date and the resolution take no notice of `force`.
    switch (field) {
    case Field::rating: setRating(source.mValues.rating); break;
    case Field::keywords: setKeywords(source.mValues.keywords, force); break;
    case Field::hierarchicalKeywords: setHierarchicalKeywords(source.mValues.hierarchicalKeywords, force); break;
    case Field::captureDate: setCaptureDate(source.mValues.captureDate); break;
    case Field::resolution: setResolution(source.mValues.resolution.first, source.mValues.resolution.second); break;
    default:
        // The lambda is compiled for each value type that a row can have, so the types that `set`
        // doesn't serve have to be ruled out at compile time. Their fields have cases of their own
        // above.
        rowOf(field).visit([&]<typename Value>(const MemberOf<Value>& member) {
            if constexpr (!std::is_same_v<Value, QDateTime> && !std::is_same_v<Value, std::pair<float, float>>)
                set(field, member.of(source.mValues), force);
        });
        break;
    }
    // A field that the source has is taken even when it holds this record's value, so that no copy loses it. That is
    // a change, stamped as a setter's is.
    if (source.has(field) && !has(field) && !(rowOf(field).is(kCameraSetting))) {
        // Camera settings are kept out of this because `set` may have refused the code or lowered
        // the flag on purpose, and raising it here would undo that.
        if (!mSuppressStamp)
            setStamp(QDateTime::currentDateTimeUtc());
        setPresent(field);
        mHasContent = true;
        mValues.changed = true;
    }
}

// Identifier and checksum travel together, so that the record never pairs one template's
// identifier with another's checksum. Blank values are copied too.
void KXExploreMetadataProperties::takeTemplate(const KXExploreMetadataProperties& source)
{
    set(Field::metadataTemplateGUID, source.mValues.metadataTemplateGUID);
    // The checksum is taken inline, whether or not the source flags it: stored, stamped and flagged when it differs.
    if (mValues.metadataTemplateChecksum != source.mValues.metadataTemplateChecksum) {
        mValues.metadataTemplateChecksum = source.mValues.metadataTemplateChecksum;
        noteChangeOf(Field::metadataTemplateChecksum);
    }
}

// A source without a panorama never removes this record's, not even in a merge that overwrites.
// The panorama has no field flag and no setter, so the change is noted by hand.
void KXExploreMetadataProperties::takePanorama(const KXExploreMetadataProperties& source)
{
    if (!source.mValues.panorama.exists() || mValues.panorama == source.mValues.panorama)
        return;
    mValues.panorama = source.mValues.panorama;
    if (!mSuppressStamp)
        setStamp(QDateTime::currentDateTimeUtc());
    mHasContent = true;
    mValues.changed = true;
}

// Replaces the stamp made during a merge with the later of the two dates from before it, so that
// merging alone doesn't make a record look newer than its sources. Nothing happens unless the
// record is marked as changed.
void KXExploreMetadataProperties::settleMergedDate(const KXExploreMetadataProperties& source,
                                                   const QDateTime& dateBefore)
{
    if (!mValues.changed)
        return;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // With 10:00 here, 12:00 in the source and 11:00 now, the source's date is taken and then cut
    // to 11:00 below, so no date lies in the future. With 09:00 in the source, 10:00 comes back.
    if (source.mValues.changedDate.isValid() && (!dateBefore.isValid() || source.mValues.changedDate > dateBefore)) {
        mValues.changedDate = source.mValues.changedDate;
        mValues.changedDateOffset = source.mValues.changedDateOffset;
    } else {
        mValues.changedDate = dateBefore;
    }
    if (mValues.changedDate > now)
        mValues.changedDate = now;
}

// Takes the source's values into this record, whose lock the caller must already hold; the source
// is locked here. Without `overwrite` a field is taken only from a source that has it. With it,
// the steps that allow it also take the stored value of a source lacking the field, which can
// blank this record's.
void KXExploreMetadataProperties::mergeLocked(const KXExploreMetadataProperties* source, bool overwrite, bool wallClock)
{
    if (!source)
        return;
    KXExploreMetadataLocker sourceLock(source);
    // Saved first, because the stamp further down replaces it and `settleMergedDate` needs the old
    // one.
    const QDateTime dateBefore = mValues.changedDate;
    const auto takeStep = [&](const MergeStep& step) {
        switch (step.field) {
        case Field::dimensions:
            // A size that isn't real is skipped even when the merge overwrites.
            if (!source->dimensionsEmpty())
                take(step.field, *source);
            return;
        case Field::captureDate:
            // An overwriting merge also accepts a date that the source holds without flagging it,
            // but a null date never replaces this record's.
            if (source->has(Field::captureDate) || (overwrite && !source->mValues.captureDate.isNull()))
                setCaptureDate(source->mValues.captureDate, wallClock);
            return;
        // The GPS date and time come whenever the source holds one: a blank one never replaces this record's.
        case Field::gpsTimeStamp:
            if (!source->mValues.gpsTimeStamp.isNull())
                set(step.field, source->mValues.gpsTimeStamp);
            return;
        case Field::gpsDateStamp:
            if (source->mValues.gpsDateStamp.isValid())
                set(step.field, source->mValues.gpsDateStamp);
            return;
        default:
            if (source->has(step.field) || (overwrite && (step.rule & kAlsoOnOverwrite)))
                take(step.field, *source, (step.rule & kChangesEvenWhenSame) != 0);
            return;
        }
    };
    // The setters would otherwise read the clock for each field. The earlier setting is saved and
    // put back, so a caller that already suppresses stamps keeps doing so.
    const bool suppressed = std::exchange(mSuppressStamp, true);
    for (const MergeStep& step : kMergeOrder)
        takeStep(step);
    mSuppressStamp = suppressed;
    // A changed record is stamped now, suppressed or not.
    if (mValues.changed) {
        // Needed even though many setters remake the text, since the fields of `kSearchableLater`
        // reach it only now.
        computeSearchableText();
        setStamp(QDateTime::currentDateTimeUtc());
    }
    for (const MergeStep& step : kMergeCameraOrder)
        takeStep(step);
    takePanorama(*source);
    takeStep({Field::duration});
    if (source->has(Field::metadataTemplateGUID) || overwrite)
        takeTemplate(*source);
    // The date settles, the offset of the last stamp staying unless the source's date is the later.
    settleMergedDate(*source, dateBefore);
}

void KXExploreMetadataProperties::fillCaptureDate(const KXExploreMetadataProperties& source)
{
    // A date that is flagged but null counts as missing here, so the source's date can still
    // replace it.
    if (!source.has(Field::captureDate) || (has(Field::captureDate) && !mValues.captureDate.isNull()))
        return;
    setCaptureDate(source.mValues.captureDate);
}

// Takes from the source what this record lacks and otherwise leaves its values alone, except that
// a newly taken orientation brings the source's size with it. Only the source is locked here.
void KXExploreMetadataProperties::populateEmptyFields(const KXExploreMetadataProperties* source)
{
    if (!source)
        return;
    KXExploreMetadataLocker sourceLock(source);
    const bool suppressed = std::exchange(mSuppressStamp, true);
    for (const FillStep& step : kFillOrder) {
        if (step.field == Field::dimensions) {
            if (!source->dimensionsEmpty() && dimensionsEmpty())
                take(step.field, *source);
            continue;
        }
        if (step.field == Field::captureDate) {
            fillCaptureDate(*source);
            continue;
        }
        const Row& row = rowOf(step.field);
        bool wanted = false;
        // The two tests on blankness ignore the source's flag, so a value that it holds unflagged
        // is still used. `take` then goes through the setter, which flags it here.
        switch (step.test) {
        case FillTest::kThisLacksIt: wanted = source->has(step.field) && !has(step.field); break;
        case FillTest::kThisIsBlank: wanted = !row.isBlank(source->mValues) && row.isBlank(mValues); break;
        case FillTest::kSourceIsntBlank: wanted = !row.isBlank(source->mValues) && !has(step.field); break;
        }
        if (!wanted)
            continue;
        take(step.field, *source);
        // The orientation brings the source's size along, unless the source has no real one to give.
        if (step.field == Field::orientation && !source->dimensionsEmpty())
            setDimensions(source->mValues.dimensions);
    }
    takePanorama(*source);
    if (source->has(Field::metadataTemplateGUID) && !has(Field::metadataTemplateGUID))
        takeTemplate(*source);
    // Restored only after the panorama and the template, so that their changes aren't stamped one
    // by one either.
    mSuppressStamp = suppressed;
    if (!mValues.changed)
        return;
    computeSearchableText();
    // A filled record takes over the source's date without comparing it with its own, unlike
    // `settleMergedDate`. Only if the source has no valid date does the present time count.
    if (source->mValues.changedDate.isValid()) {
        mValues.changedDate = source->mValues.changedDate;
        mValues.changedDateOffset = source->mValues.changedDateOffset;
    } else {
        setStamp(QDateTime::currentDateTimeUtc());
    }
}

// Builds the copy as an overwriting merge into a new record, so the values pass through the
// setters and the copy gets its own searchable text. The caller owns the returned object.
KXExploreMetadataProperties* KXExploreMetadataProperties::createCopy() const
{
    auto* copy = new KXExploreMetadataProperties;
    KXExploreMetadataLocker copyLock(copy);
    copy->mergeLocked(this, true, false);
    // The merge can have settled on a different date, such as one cut to the present. This sets
    // the original's date again, works out its offset anew and marks the copy as changed.
    if (mValues.changedDate.isValid())
        copy->setChangedDate(mValues.changedDate);
    return copy;
}

int KXExploreMetadataProperties::copyBlocks(const KXExploreMetadataProperties* source,
                                            const KXExploreMetadataBlocks& blocks)
{
    KX_REQUIRE(source, kKXErrBadParam);
    KXExploreMetadataLocker sourceLock(source);
    // The source's flags aren't asked: choosing a block copies its blank fields as well and so can
    // empty this record's. `take` makes one exception, for fields where zero is a value and which
    // both records lack.
    for (const Field field : kBlockCopyOrder)
        if (rowOf(field).isIn(blocks))
            take(field, *source);
    return kKXNoError;
}

// Compares the chosen blocks by value and not by flag: a field that one record lacks equals the
// same field holding its default in the other. Rows marked `kNotCompared` are passed over, and a
// null record equals nothing.
bool KXExploreMetadataProperties::equalTo(const KXExploreMetadataProperties* other,
                                          const KXExploreMetadataBlocks& blocks) const
{
    if (!other)
        return false;
    KXExploreMetadataLocker lock(this);
    for (const Row& row : kRows) {
        if (!row.isIn(blocks) || row.is(kNotCompared))
            continue;
        // Keywords go by content, so a different order alone doesn't make two records unequal.
        if (row.field == Field::keywords) {
            if (!keywordsEqual(other->mValues.keywords))
                return false;
            continue;
        }
        const bool equal = row.visit(
            [&](const auto& member) { return member.of(std::as_const(mValues)) == member.of(other->mValues); });
        if (!equal)
            return false;
    }
    return true;
}

int KXExploreMetadataProperties::mergeMetadata(const KXExploreMetadataProperties* base,
                                               const KXExploreMetadataProperties* overlay,
                                               KXExploreMetadataProperties*& result)
{
    KX_REQUIRE(base && overlay, kKXErrNoObject);
    // The pointer owns the new record until `detach` gives it to the caller through `result`,
    // which is assigned only at the end.
    auto made = KXSharedPtrCpp<KXExploreMetadataProperties>::adopt(new KXExploreMetadataProperties);
    made->takeTemplate(*overlay);
    // The overlay's paths come before its flat keywords, which aren't taken separately when it has
    // paths. With "A|B" in the base and "A|C" in the overlay the result gets both paths, and
    // `setHierarchicalKeywords` adds A, B and C as flat keywords. The base contributes nothing but
    // these lists; if the overlay has neither kind, the result gets no keywords at all.
    if (!overlay->mValues.hierarchicalKeywords.isEmpty()) {
        KXExploreMetadataLocker lock(made.get());
        made->setHierarchicalKeywords(base->mValues.hierarchicalKeywords);
        made->mergeHierarchicalKeywords(overlay->mValues.hierarchicalKeywords);
    } else if (overlay->has(Field::keywords)) {
        KXExploreMetadataLocker lock(made.get());
        made->setKeywords(base->mValues.keywords);
        made->mergeKeywords(overlay->mValues.keywords);
    }
    static constexpr Field kTemplateFields[] = {
        Field::description,
        Field::rating,
        Field::label,
        Field::userFlag,
        Field::gps,
        Field::userComments,
        Field::artists,
        Field::jobTitle,
        Field::contactAddress,
        Field::contactCity,
        Field::contactState,
        Field::contactPostalCode,
        Field::contactCountry,
        Field::contactPhone,
        Field::contactEmail,
        Field::contactWebsite,
        Field::headline,
        Field::subjectCode,
        Field::descriptionWriter,
        Field::intellectualGenre,
        Field::sceneCode,
        Field::sublocation,
        Field::locationCity,
        Field::locationState,
        Field::locationCountry,
        Field::title,
        Field::jobIdentifier,
        Field::instructions,
        Field::creditLine,
        Field::source,
        Field::copyright,
        Field::copyrightURL,
        Field::usageTerms,
        Field::copyrightStatus,
        Field::webstatementOfRights,
        Field::licensorURL,
    };
    // Unlike `copyBlocks`, this asks for the overlay's flag, so fields that it lacks stay unset in
    // the result and don't show up as blanks.
    for (const Field field : kTemplateFields)
        if (overlay->has(field))
            made->take(field, *overlay);
    result = made.detach();
    return kKXNoError;
}

// The stored form.

bool KXExploreMetadataProperties::ownsTag(int tag)
{
    return tag >= kFirstTag && tag <= kLastTag && tag != kUnusedTag;
}

int KXExploreMetadataProperties::writeBytes(KXExplorePersistableStream& stream) const
{
    // The date is written first and without a test, even when it is null.
    stream.write(kModDateAttrID, mValues.changedDate);
    const auto writePanorama = [&] {
        if (mValues.panorama.projection == KXExploreMetadataPanorama::kProjectionNone)
            return;
        const QString name = projectionName(mValues.panorama.projection);
        // The name may be missing, but the six measures follow in any case.
        if (!name.isEmpty())
            stream.write(kPanoramaTypeAttrID, name);
        KXExploreMetadataPanorama measures = mValues.panorama;
        // The bound is the distance between the first and the last tag, 5 for six measures in a
        // row, and the index is added to the first tag. The tags must stay consecutive and in the
        // order of `panoramaMeasure`.
        for (int index = 0; index <= kPanoramaCropHeightAttrID - kPanoramaFullWidthAttrID; ++index)
            stream.write(kPanoramaFullWidthAttrID + index, qint32(*panoramaMeasure(measures, index)));
    };
    for (const Row& row : kRows) {
        // The flag decides what is stored, except that some rows also drop a value that is present
        // but blank; such a field reads back as absent.
        if (has(row.field) && !(row.is(kNotStoredBlank) && row.isBlank(mValues)))
            row.visit([&]<typename Value>(const MemberOf<Value>& member) {
                const Value& value = member.of(std::as_const(mValues));
                if constexpr (std::is_same_v<Value, std::string>)
                    stream.write(row.tag, utf8Text(value));
                else
                    stream.write(row.tag, value);
            });
        // This comes after the duration's place in the table, whether or not a duration was
        // written, which gives the panorama a fixed position in the stream.
        if (row.field == Field::duration)
            writePanorama();
    }
    return kKXNoError;
}

int KXExploreMetadataProperties::readBytesSelf(KXExplorePersistableStream& stream, int tag, bool& handled)
{
    // A value cut short by the record's end is left to the stream, whose failure ends the record's read.
    handled = true;
    if (tag == kModDateAttrID) {
        stream.readDateTimeUtc(mValues.changedDate);
        return kKXNoError;
    }
    if (tag == kPanoramaTypeAttrID) {
        QString name;
        stream.read(name);
        mValues.panorama.projection = projectionFromName(name);
        return kKXNoError;
    }
    if (tag >= kPanoramaFullWidthAttrID && tag <= kPanoramaCropHeightAttrID) {
        qint32 value = 0;
        stream.read(value);
        *panoramaMeasure(mValues.panorama, tag - kPanoramaFullWidthAttrID) = value;
        return kKXNoError;
    }
    // A tag outside the range, the unused one and one without a row all end here with `handled`
    // false and nothing read from the stream, leaving the value to the caller.
    const Row* row = ownsTag(tag) ? rowForTag(tag) : nullptr;
    if (!row) {
        handled = false;
        return kKXNoError;
    }
    // Values go straight into their members, so reading marks no change, stamps nothing, saves no
    // previous value and doesn't remake the searchable text.
    row->visit([&]<typename Value>(const MemberOf<Value>& member) {
        Value& value = member.of(mValues);
        if constexpr (std::is_same_v<Value, QDateTime>) {
            return stream.readDateTimeUtc(value);
        } else if constexpr (std::is_same_v<Value, std::string>) {
            QString text;
            const int status = stream.read(text);
            value = text.toStdString();
            return status;
        } else {
            return stream.read(value);
        }
    });
    setPresent(row->field);
    // Brings a stored invalid rating to the same 0 that `setRating` keeps. The field stays flagged
    // as present.
    if (row->field == Field::rating && mValues.rating == kInvalidRating)
        mValues.rating = 0;
    return kKXNoError;
}

// The JSON form.

QJsonObject KXExploreMetadataProperties::toJson(bool lock) const
{
    // A caller that already holds the lock passes false, and the locker is then given no record.
    KXExploreMetadataLocker locker(lock ? this : nullptr);
    QJsonObject json;
    if (!mValues.changedDate.isNull()) {
        json["MetadataDate"] = KXQtDateUtils::safeDateToString(mValues.changedDate);
        // The offset goes along only with a date marked as UTC, as it is the distance from UTC to
        // local time.
        if (mValues.changedDate.timeSpec() == Qt::UTC)
            json["MetadataDateOffset"] = mValues.changedDateOffset;
    }
    for (const Row& row : kRows) {
        if (!row.jsonKey || row.is(kNotWrittenToJson) || !has(row.field))
            continue;
        const QString key = QString::fromLatin1(row.jsonKey);
        if (row.field == Field::colorProfileEnum) {
            // The profile is written by name, and 0 is left out even if flagged. A value without a
            // name of its own becomes "Unknown", which `colorProfileFromString` reads back as no
            // profile.
            if (mValues.colorProfileEnum != 0)
                json[key] = colorProfileToString(colorProfileEnum());
            continue;
        }
        row.visit([&]<typename Value>(const MemberOf<Value>& member) {
            // The types differ only in how JSON can hold them. The unsigned checksum is widened to
            // 64 bits first, so that 4000000000 stays positive and `toUInt32` can read it back.
            const Value& value = member.of(mValues);
            if constexpr (std::is_same_v<Value, QString>)
                json[key] = value;
            else if constexpr (std::is_same_v<Value, std::string>)
                json[key] = utf8Text(value);
            else if constexpr (std::is_same_v<Value, QStringList>)
                json[key] = toJsonArray(value);
            else if constexpr (std::is_same_v<Value, int> || std::is_same_v<Value, bool>)
                json[key] = value;
            else if constexpr (std::is_same_v<Value, quint32>)
                json[key] = qint64(value);
            else if constexpr (std::is_same_v<Value, float>)
                json[key] = double(value);
            else if constexpr (std::is_same_v<Value, QDateTime>)
                // The instant, in UTC: with `CaptureDateOffset` it also gives the clock time.
                json[key] = KXQtDateUtils::safeDateToString(value.toUTC());
            else if constexpr (std::is_same_v<Value, _KXSize>)
                json[key] = QJsonObject {{"Width", value.width}, {"Height", value.height}};
            else if constexpr (std::is_same_v<Value, std::pair<float, float>>)
                json[key] = QJsonObject {{"h", double(value.first)}, {"v", double(value.second)}};
        });
    }
    if (mValues.panorama.projection != KXExploreMetadataPanorama::kProjectionNone) {
        QJsonObject panorama;
        const QString name = projectionName(mValues.panorama.projection);
        if (!name.isEmpty())
            panorama[kPanoramaTypeAttr] = name;
        // Copied because `panoramaMeasure` needs a panorama it may write to, which this const
        // method can't offer.
        KXExploreMetadataPanorama measures = mValues.panorama;
        // The keys stand in the index order of `panoramaMeasure`. All six measures are written,
        // zeros included.
        const QString measureKeys[] = {kPanoramaFullWidthAttr, kPanoramaFullHeightAttr, kPanoramaCropLeftAttr,
                                       kPanoramaCropTopAttr,   kPanoramaCropWidthAttr,  kPanoramaCropHeightAttr};
        for (int index = 0; index < static_cast<int>(std::size(measureKeys)); ++index)
            panorama[measureKeys[index]] = *panoramaMeasure(measures, index);
        json[kPanoramaAttr] = panorama;
    }
    return json;
}

// Reads one value and returns whether the record changed. A value of the wrong JSON kind is read
// as that type's default, an empty text or 0, and is then set like any other.
bool KXExploreMetadataProperties::applyJson(Field field, const QJsonValue& value)
{
    switch (field) {
    case Field::rating: return setRating(value.toInt());
    case Field::captureDate: {
        QDateTime date = KXQtDateUtils::multiformatStringToDate(value.toString());
        // A text that gives no date leaves the stored one in place.
        if (date.isNull())
            return false;
        // Labels the clock digits as UTC without shifting them, which fits `toJson`, where the
        // instant is written in UTC: a text with 10:00 and no zone becomes 10:00 UTC.
        date.setTimeSpec(Qt::UTC);
        return setCaptureDate(date);
    }
    case Field::keywords: return setKeywords(fromJsonArray(value));
    case Field::hierarchicalKeywords: return setHierarchicalKeywords(fromJsonArray(value));
    case Field::artists: return setArtists(fromJsonArray(value));
    case Field::colorProfileEnum: return set<int>(Field::colorProfileEnum, colorProfileFromString(value.toString()));
    case Field::resolution: {
        const QJsonObject pair = value.toObject();
        return setResolution(float(pair["h"].toDouble()), float(pair["v"].toDouble()));
    }
    case Field::dimensions: {
        const QJsonObject size = value.toObject();
        return setDimensions({size["Width"].toInt(), size["Height"].toInt()});
    }
    case Field::metadataTemplateChecksum: return set(field, toUInt32(value));
    // This field and the next two are stored without being counted as a change, so a JSON object
    // holding only them makes `fromJson` return false.
    case Field::copyrightStatus: store(field, value.toString()); return false;
    case Field::rightsMarked: store(field, value.toBool()); return false;
    case Field::lensID: store(field, lensIDFrom(value)); return false;
    default:
        // The row is visited only to learn its value type, which picks the conversion. The types
        // that end in the last branch have their fields handled by the cases above.
        return rowOf(field).visit([&]<typename Value>(const MemberOf<Value>&) {
            if constexpr (std::is_same_v<Value, QString>)
                return set(field, value.toString());
            else if constexpr (std::is_same_v<Value, std::string>)
                return set(field, value.toString().toStdString());
            else if constexpr (std::is_same_v<Value, int>)
                return set(field, value.toInt());
            else if constexpr (std::is_same_v<Value, bool>)
                return set(field, value.toBool());
            else if constexpr (std::is_same_v<Value, float>)
                return set(field, float(value.toDouble()));
            else
                return false;
        });
    }
}

// Reads the object into this record under its own lock. Keys that are missing leave their fields
// alone, so this updates the record without emptying it first. Stamps are held back, but setters
// that find a difference still mark the record as changed.
bool KXExploreMetadataProperties::fromJson(const QJsonObject& json)
{
    KXExploreMetadataLocker lock(this);
    mSuppressStamp = true;
    bool changed = false;
    for (const Field field : kJsonReadOrder) {
        const QString key = QString::fromLatin1(rowOf(field).jsonKey);
        if (json.contains(key))
            changed |= applyJson(field, json[key]);
    }
    if (json.contains(kPanoramaAttr)) {
        const QJsonObject panorama = json[kPanoramaAttr].toObject();
        // The parts are read one by one, so an incomplete panorama keeps this record's other
        // measures. None of this counts in the returned value.
        if (panorama.contains(kPanoramaTypeAttr))
            mValues.panorama.projection = projectionFromName(panorama[kPanoramaTypeAttr].toString());
        const QString measureKeys[] = {kPanoramaFullWidthAttr, kPanoramaFullHeightAttr, kPanoramaCropLeftAttr,
                                       kPanoramaCropTopAttr,   kPanoramaCropWidthAttr,  kPanoramaCropHeightAttr};
        for (int index = 0; index < static_cast<int>(std::size(measureKeys)); ++index) {
            const QString& key = measureKeys[index];
            if (panorama.contains(key))
                *panoramaMeasure(mValues.panorama, index) = panorama[key].toInt();
        }
    }
    if (json.contains("MetadataDate")) {
        // The date from the JSON is set directly, with the offset that was stored beside it and
        // not one worked out for the local zone.
        mValues.changedDate = KXQtDateUtils::multiformatStringToDate(json["MetadataDate"].toString());
        if (json.contains("MetadataDateOffset"))
            mValues.changedDateOffset = json["MetadataDateOffset"].toInt();
        mValues.changedDate.setTimeSpec(Qt::UTC);
    }
    mSuppressStamp = false;
    // `set` marks an orientation that replaces another one as changed. A value that is merely
    // loaded isn't a turn of the picture, so the mark is taken back.
    mValues.orientationChanged = false;
    return changed;
}

// Conversions.

int KXExploreMetadataProperties::CFArrayToQList(CFArrayRef array, QStringList& list, bool& ok)
{
    // Copies the texts in order, skipping null entries and repeats. For a null array the list
    // comes back empty and `ok` keeps the caller's value, so it should be set beforehand.
    list.clear();
    if (!array)
        return kKXNoError;
    const CFIndex count = CFArrayGetCount(array);
    for (CFIndex index = 0; index < count; ++index) {
        // The array keeps ownership of the entry; the Get call gives no reference that would have
        // to be released here.
        const auto* text = static_cast<CFStringRef>(CFArrayGetValueAtIndex(array, index));
        if (!text)
            continue;
        const QString value = KXQtStringUtils::createQStringFromCFStringRef(text);
        if (!list.contains(value))
            list.append(value);
    }
    ok = true;
    return kKXNoError;
}

KXColorProfileStandardProfile KXExploreMetadataProperties::colorProfileFromString(const QString& name) const
{
    // The names must match those of `colorProfileToString` to the letter, or a written profile
    // would come back as none.
    if (name == "sRGB")
        return kKXColorProfileSRGB;
    if (name == "Adobe RGB 1998")
        return kKXColorProfileAdobeRGB;
    if (name == "ProPhoto")
        return kKXColorProfileProPhoto;
    if (name == "ProPhoto 2.2")
        return kKXColorProfileProPhoto22;
    return kKXColorProfileNone;
}

QString KXExploreMetadataProperties::colorProfileToString(KXColorProfileStandardProfile profile) const
{
    switch (profile) {
    case kKXColorProfileSRGB: return QStringLiteral("sRGB");
    case kKXColorProfileAdobeRGB: return QStringLiteral("Adobe RGB 1998");
    case kKXColorProfileProPhoto: return QStringLiteral("ProPhoto");
    case kKXColorProfileProPhoto22: return QStringLiteral("ProPhoto 2.2");
    default: return QStringLiteral("Unknown");
    }
}

QString KXExploreMetadataProperties::cameraSettingText(Field field) const
{
    // Null means that the record lacks the setting. Otherwise the stored code is described by the
    // same function that `set` uses to accept it.
    if (!has(field))
        return {};
    int code = 0;
    rowOf(field).visit([&]<typename Value>(const MemberOf<Value>& member) {
        if constexpr (std::is_same_v<Value, int>)
            code = member.of(mValues);
    });
    return describeCameraSetting(field, code);
}
