/*
 * Ties each metadata field to its member in a record's values, its tag, JSON key, traits and
 * block, so that generic code can loop over `kRows` without naming fields. `rowOf` uses the
 * enumerator itself as the index, so the rows must stand in enumerator order; the assertions below
 * the table check this at compile time. A row's `member` is a variant over the value types:
 * `visit` reaches the field when its type isn't known, `memberOf` when it is. Of the two lists of
 * searchable fields at the end, the second is a subset of the first.
 */
#pragma once

#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataValues.h"

#include <algorithm>
#include <variant>

/// The one description of the metadata fields, which reading, writing, merging, copying and comparing all walk.
/// A new field needs an enumerator, a value, a row here and its accessors.
namespace KXExploreMetadataFieldTable {

using Field = KXExploreMetadataField;
using Values = KXExploreMetadataValues;
using Blocks = KXExploreMetadataBlocks;

// One bit each, so a row can combine them: `kGps | kNotStoredBlank | kSurvivesClear` is 4 + 16 +
// 64 = 84. The enum is unscoped so that the result is a plain unsigned number, which is what
// `Row::traits` holds.
enum Trait : unsigned {
    /// Zero means something, so it is not the same as having no value.
    kZeroIsAValue = 1 << 0,
    /// Holds a code for which the document library has a text.
    kCameraSetting = 1 << 1,
    /// Changing it raises `gpsChanged`.
    kGps = 1 << 2,
    /// Copied with its block, but not compared with it.
    kNotCompared = 1 << 3,
    kNotStoredBlank = 1 << 4,
    // Not the same as a null key: `aperture` and `focalLength` have this trait and a key, while
    // the GPS date and time stamps have a null key and lack the trait. Code that writes JSON has
    // to heed both.
    kNotWrittenToJson = 1 << 5,
    // Set for single fields, not for whole blocks: `hierarchicalKeywords` has it and `keywords` in
    // the same block doesn't, just as `gpsAltitude` has it and `gps` doesn't.
    kSurvivesClear = 1 << 6,
};

/// Where a field lives: its member of a record's values.
template <typename Value>
struct MemberOf {
    using Type = Value;

    Value Values::*member = nullptr;

    // Deliberately not explicit: a row gives just `&Values::rating`, and the variant converts that
    // to the one alternative with the same value type. A field of a type missing from `Member`
    // doesn't compile.
    constexpr MemberOf(Value Values::*field)
        : member(field)
    {
    }

    const Value& of(const Values& values) const { return values.*member; }
    // Whether the field can be changed depends on the `values` passed in, not on the row, so the
    // constant table serves for writing as well as reading.
    Value& of(Values& values) const { return values.*member; }
};

// Each value type may be listed only once, because `memberOf` picks the alternative by its type
// and `std::get` rejects a type that occurs twice.
template <typename... Types>
using MembersOf = std::variant<MemberOf<Types>...>;
using Member = MembersOf<QString, std::string, QStringList, int, quint32, float, bool, QDateTime, QDate, QTime, _KXSize,
                         std::pair<float, float>>;

// An aggregate whose last two members have defaults, so a plain field such as `captureDate` stops
// after its JSON key. A row with a block but no traits has to write the 0 between them.
struct Row {
    Field field;
    Member member;
    int tag;             ///< In an item's record.
    const char* jsonKey; ///< Null for a field that JSON doesn't carry.
    unsigned traits = 0;
    // Points to a flag in `Blocks` and not to a value, so several rows can share it: `rating`,
    // `userFlag` and `label` all name `ratingLabel`. Null for a field outside any block.
    bool Blocks::*block = nullptr;

    constexpr bool is(Trait trait) const { return (traits & trait) != 0; }
    // The null test must come first, since applying a null member pointer is undefined. A field
    // without a block is therefore in no selection, whatever flags are set.
    bool isIn(const Blocks& blocks) const { return block && blocks.*block; }

    /// Calls `visit` with the field's `MemberOf<Value>`; `member.of(values)` is the field of a record's values.
    template <typename Visitor>
    auto visit(Visitor visit) const
    {
        // The visitor is instantiated for every type in `Member`, not only for this row's, so it
        // must compile for all of them and return the same type from each.
        return std::visit(visit, member);
    }

    /// The member of a field whose type is known.
    template <typename Value>
    const MemberOf<Value>& memberOf() const
    {
        // Asking for another type than the row holds, such as `memberOf<int>()` for a text field,
        // throws `std::bad_variant_access`.
        return std::get<MemberOf<Value>>(member);
    }

    /// Whether the value is an empty text or list, a null date or zero.
    bool isBlank(const Values& values) const
    {
        // Compares with a default-made value of the field's own type, so false is blank too, and a
        // pair only when both halves are 0. Traits aren't looked at: a `whiteBalance` of 0 counts
        // as blank here, and a caller that cares must also test `kZeroIsAValue`.
        return visit([&]<typename Value>(const MemberOf<Value>& value) { return value.of(values) == Value(); });
    }
};

// The rows follow the enumerators, not the tags: 5039 is followed by 5079 to 5082, and only then
// comes 5040. A new row goes where its enumerator stands and takes a tag that no other row has.
inline constexpr Row kRows[] = {
    {Field::rating, &Values::rating, 5001, "Rating", 0, &Blocks::ratingLabel},
    {Field::captureDate, &Values::captureDate, 5002, "CaptureDate"},
    {Field::userFlag, &Values::userFlag, 5003, "UserFlag", kNotCompared, &Blocks::ratingLabel},
    {Field::label, &Values::label, 5004, "Label", 0, &Blocks::ratingLabel},
    {Field::orientation, &Values::orientation, 5005, "Orientation"},
    {Field::make, &Values::make, 5006, "CameraMake"},
    {Field::model, &Values::model, 5007, "CameraModel"},
    {Field::iso, &Values::iso, 5008, "ISO"},
    {Field::shutterSpeed, &Values::shutterSpeed, 5009, "ShutterSpeed"},
    {Field::apertureString, &Values::apertureString, 5010, "Aperture"},
    {Field::exposureBias, &Values::exposureBias, 5011, "ExposureBias"},
    {Field::focalLengthString, &Values::focalLengthString, 5012, "FocalLength"},
    {Field::lens, &Values::lens, 5013, "Lens"},
    {Field::lensMake, &Values::lensMake, 5014, "LensMake"},
    {Field::lensModel, &Values::lensModel, 5015, "LensModel"},
    {Field::sublocation, &Values::sublocation, 5016, "Sublocation", 0, &Blocks::image},
    {Field::dimensions, &Values::dimensions, 5017, "Dimensions"},
    {Field::description, &Values::description, 5018, "Description", 0, &Blocks::description},
    {Field::artists, &Values::artists, 5019, "Artists", 0, &Blocks::contact},
    {Field::jobTitle, &Values::jobTitle, 5020, "JobTitle", 0, &Blocks::contact},
    {Field::contactAddress, &Values::contactAddress, 5021, "ContactAddress", 0, &Blocks::contact},
    {Field::contactCity, &Values::contactCity, 5022, "ContactCity", 0, &Blocks::contact},
    {Field::contactState, &Values::contactState, 5023, "ContactState", 0, &Blocks::contact},
    {Field::contactCountry, &Values::contactCountry, 5024, "ContactCountry", 0, &Blocks::contact},
    {Field::contactPostalCode, &Values::contactPostalCode, 5025, "ContactPostalCode", 0, &Blocks::contact},
    {Field::contactPhone, &Values::contactPhone, 5026, "ContactPhone", 0, &Blocks::contact},
    {Field::contactEmail, &Values::contactEmail, 5027, "ContactEmail", 0, &Blocks::contact},
    {Field::contactWebsite, &Values::contactWebsite, 5028, "ContactWebsite", 0, &Blocks::contact},
    {Field::headline, &Values::headline, 5029, "Headline", 0, &Blocks::content},
    {Field::subjectCode, &Values::subjectCode, 5030, "SubjectCode", 0, &Blocks::content},
    {Field::descriptionWriter, &Values::descriptionWriter, 5031, "DescriptionWriter", 0, &Blocks::content},
    {Field::intellectualGenre, &Values::intellectualGenre, 5032, "IntellectualGenre", 0, &Blocks::image},
    {Field::sceneCode, &Values::sceneCode, 5033, "SceneCode", 0, &Blocks::image},
    {Field::locationCity, &Values::locationCity, 5034, "LocationCity", 0, &Blocks::image},
    {Field::locationState, &Values::locationState, 5035, "LocationState", 0, &Blocks::image},
    {Field::locationCountry, &Values::locationCountry, 5036, "LocationCountry", 0, &Blocks::image},
    {Field::locationISOCountryCode, &Values::locationISOCountryCode, 5037, "ISOCountryCode"},
    {Field::userComments, &Values::userComments, 5038, "UserComments", 0, &Blocks::userComments},
    {Field::gps, &Values::gps, 5039, "GPS", kGps, &Blocks::gps},
    {Field::gpsDateStamp, &Values::gpsDateStamp, 5079, nullptr, kGps | kNotStoredBlank | kSurvivesClear},
    {Field::gpsTimeStamp, &Values::gpsTimeStamp, 5080, nullptr, kGps | kNotStoredBlank | kSurvivesClear},
    {Field::gpsAltitude, &Values::gpsAltitude, 5081, "GPSAltitude", kGps | kSurvivesClear},
    {Field::gpsAltitudeRef, &Values::gpsAltitudeRef, 5082, "GPSAltitudeRef", kGps | kZeroIsAValue | kSurvivesClear},
    {Field::keywords, &Values::keywords, 5040, "Keywords", 0, &Blocks::keywords},
    {Field::hierarchicalKeywords, &Values::hierarchicalKeywords, 5083, "HierarchicalKeywords",
     kNotCompared | kSurvivesClear, &Blocks::keywords},
    {Field::colorProfileEnum, &Values::colorProfileEnum, 5041, "ColorProfile"},
    {Field::resolutionUnits, &Values::resolutionUnits, 5042, "ResolutionUnits"},
    {Field::resolution, &Values::resolution, 5043, "Resolution"},
    {Field::depth, &Values::depth, 5045, "Depth"},
    {Field::channels, &Values::channels, 5046, "Channels"},
    {Field::jobIdentifier, &Values::jobIdentifier, 5047, "JobIdentifier", 0, &Blocks::status},
    {Field::instructions, &Values::instructions, 5048, "Instructions", 0, &Blocks::status},
    {Field::creditLine, &Values::creditLine, 5049, "CreditLine", 0, &Blocks::status},
    {Field::source, &Values::source, 5050, "Source", 0, &Blocks::status},
    {Field::copyright, &Values::copyright, 5051, "Copyright", 0, &Blocks::copyright},
    {Field::usageTerms, &Values::usageTerms, 5052, "UsageTerms", 0, &Blocks::copyright},
    {Field::copyrightURL, &Values::copyrightURL, 5053, "CopyrightURL", 0, &Blocks::copyright},
    {Field::smart, &Values::smart, 5054, "Smart"},
    {Field::title, &Values::title, 5055, "Title", 0, &Blocks::status},
    {Field::whiteBalance, &Values::whiteBalance, 5056, "WhiteBalance", kZeroIsAValue | kCameraSetting},
    {Field::meteringMode, &Values::meteringMode, 5057, "MeteringMode", kZeroIsAValue | kCameraSetting},
    {Field::flash, &Values::flash, 5058, "Flash", kZeroIsAValue | kCameraSetting},
    {Field::exposureProgram, &Values::exposureProgram, 5059, "ExposureProgram", kZeroIsAValue | kCameraSetting},
    {Field::cameraSN, &Values::cameraSN, 5061, "CameraSN"},
    {Field::cameraOrientation, &Values::cameraOrientation, 5062, "CameraOrientation"},
    {Field::focalLengthIn35mm, &Values::focalLengthIn35mm, 5063, "FocalLengthIn35mm"},
    {Field::cameraScaleFactor, &Values::cameraScaleFactor, 5064, "CameraScaleFactor"},
    {Field::aperture, &Values::aperture, 5065, "Aperture2", kNotWrittenToJson | kSurvivesClear},
    {Field::focalLength, &Values::focalLength, 5066, "FocalLength2", kNotWrittenToJson | kSurvivesClear},
    {Field::duration, &Values::duration, 5074, "Duration"},
    {Field::metadataTemplateGUID, &Values::metadataTemplateGUID, 5075, "MetadataTemplate", kNotStoredBlank},
    {Field::metadataTemplateChecksum, &Values::metadataTemplateChecksum, 5076, "MetadataTemplateChecksum"},
    {Field::focusDistance, &Values::focusDistance, 5077, "FocusDistance", kSurvivesClear},
    {Field::captureDateOffset, &Values::captureDateOffset, 5078, "CaptureDateOffset", kZeroIsAValue},
    {Field::gpsDirection, &Values::gpsDirection, 5084, "GPSDirection", kGps},
    {Field::webstatementOfRights, &Values::webstatementOfRights, 5085, "WebStatement", kNotCompared,
     &Blocks::copyright},
    {Field::licensorURL, &Values::licensorURL, 5086, "LicensorURL", kNotCompared, &Blocks::copyright},
    {Field::copyrightStatus, &Values::copyrightStatus, 5087, "CopyrightStatus", kNotCompared, &Blocks::copyright},
    {Field::rightsMarked, &Values::rightsMarked, 5088, "RightsMarked", kNotCompared, &Blocks::copyright},
    {Field::lensID, &Values::lensID, 5089, "LensID"},
};

constexpr const Row& rowOf(Field field)
{
    // No search and no range check: the first row, `rating`, answers to enumerator 0.
    // `Field::count` is not a field and would index one past the end.
    return kRows[static_cast<size_t>(field)];
}

// An enumerator added without its row, or a row without its enumerator, stops the build here.
static_assert(std::size(kRows) == static_cast<size_t>(Field::count));
// Compares the rows by their `field` alone. A row moved out of enumerator order would make `rowOf`
// return another field's member and tag, so it fails to compile instead.
static_assert(std::ranges::is_sorted(kRows, std::less<>(), &Row::field));

/// The fields of the searchable text, in its order.
inline constexpr Field kSearchableFields[] = {
    Field::title,
    Field::usageTerms,
    Field::copyright,
    Field::source,
    Field::creditLine,
    Field::instructions,
    Field::userComments,
    Field::keywords,
    Field::hierarchicalKeywords,
    Field::headline,
    Field::artists,
    Field::description,
    Field::sublocation,
    Field::make,
    Field::model,
    Field::lensModel,
    Field::locationState,
    Field::locationCity,
    Field::locationCountry,
    Field::jobTitle,
    Field::subjectCode,
    Field::intellectualGenre,
    Field::sceneCode,
};

/// The fields of the searchable text whose setters leave the text as it is: it takes them in at its next
/// recomputation.
inline constexpr Field kSearchableLater[]
    = {Field::lensModel, Field::jobTitle,     Field::subjectCode,   Field::intellectualGenre,
       Field::sceneCode, Field::locationCity, Field::locationState, Field::locationCountry};

} // namespace KXExploreMetadataFieldTable
