#pragma once

#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataValues.h"

#include <algorithm>
#include <variant>

/// The one description of the metadata fields, which reading, writing, merging, copying and comparing all walk.
/// A new field needs an enumerator, a value, a row here and its accessors.
namespace KXExploreMetadataFieldTable {

using Field = KXExploreMetadataField;
using Values = KXExploreMetadataValues;
using Rare = KXExploreMetadataRareValues;
using Exposure = KXExploreMetadataExposureValues;
using Blocks = KXExploreMetadataBlocks;

enum Trait : unsigned {
    /// A merge that overwrites takes the field even from a source that lacks it.
    kOverwritten = 1 << 0,
    /// A merge counts as a change even when the value is the same.
    kMergeIsForced = 1 << 1,
    /// Merging and filling treat the field together with another.
    kOwnMerge = 1 << 2,
    /// Filling goes by whether the values are blank, not by whether the records have the field.
    kFilledWhenBlank = 1 << 3,
    /// Filling passes over a blank value.
    kNotFilledWithBlank = 1 << 4,
    /// Zero means something, so it is not the same as having no value.
    kZeroIsAValue = 1 << 5,
    /// Holds a code for which the document library has a text.
    kCameraSetting = 1 << 6,
    /// Changing it raises `gpsChanged`.
    kGps = 1 << 7,
    /// Copied with its block, but not compared with it.
    kNotCompared = 1 << 8,
    kNotStoredBlank = 1 << 9,
    kNotWrittenToJson = 1 << 10,
    kSurvivesClear = 1 << 11,
};

/// Where a field lives: a member of the common values, of the exposure's block or of the rare block.
template <typename Value>
struct MemberOf {
    using Type = Value;

    Value Values::*common = nullptr;
    Value Exposure::*exposure = nullptr;
    Value Rare::*rare = nullptr;

    constexpr MemberOf(Value KXExploreMetadataCommonValues::*member)
        : common(member)
    {
    }
    constexpr MemberOf(Value Exposure::*member)
        : exposure(member)
    {
    }
    constexpr MemberOf(Value Rare::*member)
        : rare(member)
    {
    }

    /// A field of a block that the record hasn't made reads as empty.
    const Value& of(const Values& values) const
    {
        return common ? values.*common : exposure ? values.exposure().*exposure : values.rare().*rare;
    }
    /// Makes the field's block when the record has none.
    Value& of(Values& values) const
    {
        return common ? values.*common : exposure ? values.exposureForWrite().*exposure : values.rareForWrite().*rare;
    }
    /// Whether the field's value is held, rather than read from the empty block.
    bool heldIn(const Values& values) const { return common || (exposure ? values.hasExposure() : values.hasRare()); }
};

template <typename... Types>
using MembersOf = std::variant<MemberOf<Types>...>;
using Member = MembersOf<QString, QStringList, int, quint32, float, bool, QDateTime, QDate, QTime, _KXSize,
                         std::pair<float, float>>;

struct Row {
    Field field;
    Member member;
    int tag;             ///< In an item's record.
    const char* jsonKey; ///< Null for a field that JSON doesn't carry.
    unsigned traits = 0;
    bool Blocks::*block = nullptr;

    constexpr bool is(Trait trait) const { return (traits & trait) != 0; }
    bool isIn(const Blocks& blocks) const { return block && blocks.*block; }

    /// Calls `visit` with the field's `MemberOf<Value>`; `member.of(values)` is the field of a record's values.
    template <typename Visitor>
    auto visit(Visitor visit) const
    {
        return std::visit(visit, member);
    }

    /// The member of a field whose type is known.
    template <typename Value>
    const MemberOf<Value>& memberOf() const
    {
        return std::get<MemberOf<Value>>(member);
    }

    /// Whether the value is an empty text or list, a null date or zero.
    bool isBlank(const Values& values) const
    {
        return visit([&]<typename Value>(const MemberOf<Value>& value) { return value.of(values) == Value(); });
    }
};

inline constexpr Row kRows[] = {
    {Field::rating, &Values::rating, 5001, "Rating", kOverwritten, &Blocks::ratingLabel},
    {Field::captureDate, &Values::captureDate, 5002, "CaptureDate", kOwnMerge},
    {Field::userFlag, &Values::userFlag, 5003, "UserFlag", kOverwritten | kNotCompared, &Blocks::ratingLabel},
    {Field::label, &Values::label, 5004, "Label", kOverwritten, &Blocks::ratingLabel},
    {Field::orientation, &Values::orientation, 5005, "Orientation"},
    {Field::make, &Values::make, 5006, "CameraMake", kFilledWhenBlank},
    {Field::model, &Values::model, 5007, "CameraModel", kFilledWhenBlank},
    {Field::iso, &Exposure::iso, 5008, "ISO"},
    {Field::shutterSpeed, &Exposure::shutterSpeed, 5009, "ShutterSpeed", kFilledWhenBlank},
    {Field::apertureString, &Exposure::apertureString, 5010, "Aperture", kFilledWhenBlank},
    {Field::exposureBias, &Exposure::exposureBias, 5011, "ExposureBias", kOverwritten | kFilledWhenBlank},
    {Field::focalLengthString, &Exposure::focalLengthString, 5012, "FocalLength", kOverwritten | kFilledWhenBlank},
    {Field::lens, &Exposure::lens, 5013, "Lens", kOverwritten},
    {Field::lensMake, &Exposure::lensMake, 5014, "LensMake", kOverwritten},
    {Field::lensModel, &Exposure::lensModel, 5015, "LensModel", kOverwritten | kFilledWhenBlank},
    {Field::sublocation, &Rare::sublocation, 5016, "Sublocation", kOverwritten, &Blocks::image},
    {Field::dimensions, &Values::dimensions, 5017, "Dimensions", kOwnMerge},
    {Field::description, &Rare::description, 5018, "Description", kOverwritten | kFilledWhenBlank,
     &Blocks::description},
    {Field::artists, &Rare::artists, 5019, "Artists", kOverwritten | kFilledWhenBlank, &Blocks::contact},
    {Field::jobTitle, &Rare::jobTitle, 5020, "JobTitle", kOverwritten, &Blocks::contact},
    {Field::contactAddress, &Rare::contactAddress, 5021, "ContactAddress", kOverwritten, &Blocks::contact},
    {Field::contactCity, &Rare::contactCity, 5022, "ContactCity", kOverwritten, &Blocks::contact},
    {Field::contactState, &Rare::contactState, 5023, "ContactState", kOverwritten, &Blocks::contact},
    {Field::contactCountry, &Rare::contactCountry, 5024, "ContactCountry", kOverwritten, &Blocks::contact},
    {Field::contactPostalCode, &Rare::contactPostalCode, 5025, "ContactPostalCode", kOverwritten, &Blocks::contact},
    {Field::contactPhone, &Rare::contactPhone, 5026, "ContactPhone", kOverwritten, &Blocks::contact},
    {Field::contactEmail, &Rare::contactEmail, 5027, "ContactEmail", kOverwritten, &Blocks::contact},
    {Field::contactWebsite, &Rare::contactWebsite, 5028, "ContactWebsite", kOverwritten, &Blocks::contact},
    {Field::headline, &Rare::headline, 5029, "Headline", kOverwritten, &Blocks::content},
    {Field::subjectCode, &Rare::subjectCode, 5030, "SubjectCode", kOverwritten, &Blocks::content},
    {Field::descriptionWriter, &Rare::descriptionWriter, 5031, "DescriptionWriter", kOverwritten, &Blocks::content},
    {Field::intellectualGenre, &Rare::intellectualGenre, 5032, "IntellectualGenre", kOverwritten, &Blocks::image},
    {Field::sceneCode, &Rare::sceneCode, 5033, "SceneCode", kOverwritten, &Blocks::image},
    {Field::locationCity, &Rare::locationCity, 5034, "LocationCity", kOverwritten, &Blocks::image},
    {Field::locationState, &Rare::locationState, 5035, "LocationState", kOverwritten, &Blocks::image},
    {Field::locationCountry, &Rare::locationCountry, 5036, "LocationCountry", kOverwritten, &Blocks::image},
    {Field::locationISOCountryCode, &Rare::locationISOCountryCode, 5037, "ISOCountryCode", kOverwritten},
    {Field::userComments, &Rare::userComments, 5038, "UserComments", kOverwritten | kFilledWhenBlank,
     &Blocks::userComments},
    {Field::gps, &Exposure::gps, 5039, "GPS", kGps, &Blocks::gps},
    {Field::gpsDateStamp, &Exposure::gpsDateStamp, 5079, nullptr,
     kGps | kFilledWhenBlank | kNotStoredBlank | kSurvivesClear},
    {Field::gpsTimeStamp, &Exposure::gpsTimeStamp, 5080, nullptr,
     kGps | kFilledWhenBlank | kNotStoredBlank | kSurvivesClear},
    {Field::gpsAltitude, &Rare::gpsAltitude, 5081, "GPSAltitude", kGps | kMergeIsForced | kSurvivesClear},
    {Field::gpsAltitudeRef, &Exposure::gpsAltitudeRef, 5082, "GPSAltitudeRef", kGps | kZeroIsAValue | kSurvivesClear},
    {Field::keywords, &Values::keywords, 5040, "Keywords", kOverwritten | kNotFilledWithBlank, &Blocks::keywords},
    {Field::hierarchicalKeywords, &Values::hierarchicalKeywords, 5083, "HierarchicalKeywords",
     kOverwritten | kNotFilledWithBlank | kNotCompared | kSurvivesClear, &Blocks::keywords},
    {Field::colorProfileEnum, &Values::colorProfileEnum, 5041, "ColorProfile", kOverwritten},
    {Field::resolutionUnits, &Values::resolutionUnits, 5042, "ResolutionUnits"},
    {Field::resolution, &Values::resolution, 5043, "Resolution"},
    {Field::depth, &Values::depth, 5045, "Depth"},
    {Field::channels, &Values::channels, 5046, "Channels"},
    {Field::jobIdentifier, &Rare::jobIdentifier, 5047, "JobIdentifier", kOverwritten, &Blocks::status},
    {Field::instructions, &Rare::instructions, 5048, "Instructions", kOverwritten, &Blocks::status},
    {Field::creditLine, &Rare::creditLine, 5049, "CreditLine", kOverwritten, &Blocks::status},
    {Field::source, &Rare::source, 5050, "Source", kOverwritten, &Blocks::status},
    {Field::copyright, &Rare::copyright, 5051, "Copyright", kOverwritten | kFilledWhenBlank, &Blocks::copyright},
    {Field::usageTerms, &Rare::usageTerms, 5052, "UsageTerms", kOverwritten, &Blocks::copyright},
    {Field::copyrightURL, &Rare::copyrightURL, 5053, "CopyrightURL", kOverwritten, &Blocks::copyright},
    {Field::smart, &Values::smart, 5054, "Smart", kOverwritten},
    {Field::title, &Rare::title, 5055, "Title", kOverwritten | kFilledWhenBlank, &Blocks::status},
    {Field::whiteBalance, &Exposure::whiteBalance, 5056, "WhiteBalance", kOverwritten | kZeroIsAValue | kCameraSetting},
    {Field::meteringMode, &Exposure::meteringMode, 5057, "MeteringMode", kOverwritten | kZeroIsAValue | kCameraSetting},
    {Field::flash, &Exposure::flash, 5058, "Flash", kOverwritten | kZeroIsAValue | kCameraSetting},
    {Field::exposureProgram, &Exposure::exposureProgram, 5059, "ExposureProgram",
     kOverwritten | kZeroIsAValue | kCameraSetting},
    {Field::cameraSN, &Exposure::cameraSN, 5061, "CameraSN", 0},
    {Field::cameraOrientation, &Values::cameraOrientation, 5062, "CameraOrientation", kFilledWhenBlank},
    {Field::focalLengthIn35mm, &Exposure::focalLengthIn35mm, 5063, "FocalLengthIn35mm"},
    {Field::cameraScaleFactor, &Exposure::cameraScaleFactor, 5064, "CameraScaleFactor"},
    {Field::aperture, &Exposure::aperture, 5065, "Aperture2", kNotWrittenToJson | kSurvivesClear},
    {Field::focalLength, &Exposure::focalLength, 5066, "FocalLength2", kNotWrittenToJson | kSurvivesClear},
    {Field::duration, &Values::duration, 5074, "Duration"},
    {Field::metadataTemplateGUID, &Rare::metadataTemplateGUID, 5075, "MetadataTemplate", kOwnMerge | kNotStoredBlank},
    {Field::metadataTemplateChecksum, &Rare::metadataTemplateChecksum, 5076, "MetadataTemplateChecksum", kOwnMerge},
    {Field::focusDistance, &Exposure::focusDistance, 5077, "FocusDistance", kSurvivesClear},
    {Field::captureDateOffset, &Values::captureDateOffset, 5078, "CaptureDateOffset", kOwnMerge | kZeroIsAValue},
    {Field::gpsDirection, &Rare::gpsDirection, 5084, "GPSDirection", kGps | kMergeIsForced},
    {Field::webstatementOfRights, &Rare::webstatementOfRights, 5085, "WebStatement",
     kOverwritten | kFilledWhenBlank | kNotCompared, &Blocks::copyright},
    {Field::licensorURL, &Rare::licensorURL, 5086, "LicensorURL", kOverwritten | kFilledWhenBlank | kNotCompared,
     &Blocks::copyright},
    {Field::copyrightStatus, &Rare::copyrightStatus, 5087, "CopyrightStatus", kOverwritten | kNotCompared,
     &Blocks::copyright},
    {Field::rightsMarked, &Rare::rightsMarked, 5088, "RightsMarked", kOverwritten | kNotCompared, &Blocks::copyright},
    {Field::lensID, &Exposure::lensID, 5089, "LensID", kOverwritten},
};

constexpr const Row& rowOf(Field field)
{
    return kRows[static_cast<size_t>(field)];
}

static_assert(std::size(kRows) == static_cast<size_t>(Field::count));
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
