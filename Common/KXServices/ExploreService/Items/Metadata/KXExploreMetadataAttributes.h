/*
 * Gives the attributes of a metadata record constant names for their JSON keys and stream tags, so
 * that readers and writers needn't spell either out. Most constants are drawn from the field
 * table: `keyOf` and `tagOf` look up a field's row and take one column each, and the class binds
 * the results to `k...Attr` and `k...AttrID`. A change to a row therefore reaches these constants
 * with no edit here. The tags are fixed at compile time, while the `QString` keys are built during
 * static initialization. The group at the end spells its values out, so nothing here keeps its
 * tags from clashing with those of the table.
 */
#pragma once

#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataFieldTable.h"

#include <QString>

namespace KXExploreMetadataFieldTable {

// Hands out the row's own C string, not a copy. The constants below pass it to
// `QString::fromLatin1`, which makes their own copy and reads each byte as one Latin-1 character,
// so a key in UTF-8 with characters outside ASCII would come out garbled.
constexpr const char* keyOf(Field field)
{
    return rowOf(field).jsonKey;
}
// Reads the same row as `keyOf`, so the key and the tag of one enumerator can't drift apart. It
// has to be `constexpr` because the `k...AttrID` members are: a lookup that isn't a constant
// expression stops the build instead of failing at run time.
constexpr int tagOf(Field field)
{
    return rowOf(field).tag;
}

} // namespace KXExploreMetadataFieldTable

/// The names of a metadata record's attributes: `k...Attr` is the key of its JSON form, `k...AttrID` its tag in the
/// catalog stream. Those of the field table are its values; the rest belong to the record's own readers and writers.
/// They are the record's own: `KXExploreMetadataProperties` and the classes derived from it reach them, others read the
/// field table.
class KXExploreMetadataAttributes {
protected:
    // `static inline` gives the whole program one object and needs no definition in a source file.
    // The string is built during static initialization, so code that runs that early, say a
    // function called from another file's initializer, can meet it before it is built.
    static inline const QString kRatingAttr
        = QString::fromLatin1(KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::rating));
    // Being a compile-time constant, a tag can serve as a `case` label. Two attributes with the
    // same tag in one `switch` would then fail to compile, which is a cheap check that the tags
    // used there are distinct.
    static constexpr int kRatingAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::rating);
    // The constant's name is shorter than the field's: it is bound to `captureDate`. A search for
    // `kCaptureDate` finds `kCaptureDateOffsetAttr` further down, which belongs to another row,
    // and misses this one.
    static inline const QString kCaptureAttr
        = QString::fromLatin1(KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::captureDate));
    static constexpr int kCaptureAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::captureDate);
    // Each pair names its enumerator twice, once for the key and once for the tag, and nothing
    // compares the two. When a pair is copied to make a new one, both must be changed. A missed
    // one still compiles, and joins one field's key to another field's tag.
    static inline const QString kUserFlagAttr
        = QString::fromLatin1(KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::userFlag));
    static constexpr int kUserFlagAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::userFlag);
    static inline const QString kLabelAttr
        = QString::fromLatin1(KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::label));
    static constexpr int kLabelAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::label);
    // Bound to `orientation`. `kCameraOrientationAttr` below comes from a row of its own,
    // `cameraOrientation`, so the two aren't interchangeable.
    static inline const QString kOrientationAttr
        = QString::fromLatin1(KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::orientation));
    static constexpr int kOrientationAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::orientation);
    // `make` and `model` have counterparts in `lensMake` and `lensModel` below. The short names
    // without a prefix are not the lens ones.
    static inline const QString kMakeAttr
        = QString::fromLatin1(KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::make));
    static constexpr int kMakeAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::make);
    static inline const QString kModelAttr
        = QString::fromLatin1(KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::model));
    static constexpr int kModelAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::model);
    // The spelling of a constant doesn't tell the spelling of its key, which comes from the row
    // alone. Here the constant has capitals and the enumerator has none. Qt compares JSON object
    // keys with case, so use the constant and don't retype the text.
    static inline const QString kISOAttr
        = QString::fromLatin1(KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::iso));
    static constexpr int kISOAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::iso);
    static inline const QString kShutterSpeedAttr
        = QString::fromLatin1(KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::shutterSpeed));
    static constexpr int kShutterSpeedAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::shutterSpeed);
    // Bound to `apertureString`, whereas `kApertureAttr` further down is bound to `aperture`. They
    // are separate attributes: a value written under one isn't found by a reader that asks for the
    // other.
    static inline const QString kApertureStringAttr
        = QString::fromLatin1(KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::apertureString));
    static constexpr int kApertureStringAttrID
        = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::apertureString);
    static inline const QString kExposureBiasAttr
        = QString::fromLatin1(KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::exposureBias));
    static constexpr int kExposureBiasAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::exposureBias);
    // One of three focal length attributes. The others, `kFocalLengthAttr` and
    // `kFocalLengthIn35mmAttr`, stand further down with their own rows, so code that clears or
    // copies the focal length has to consider all three.
    static inline const QString kFocalLengthStringAttr
        = QString::fromLatin1(KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::focalLengthString));
    static constexpr int kFocalLengthStringAttrID
        = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::focalLengthString);
    // The lens is described by several rows: this one, `lensMake` and `lensModel` next to it, and
    // `lensID` at the end of the table's constants. Nothing here derives one from another.
    static inline const QString kLensAttr
        = QString::fromLatin1(KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::lens));
    static constexpr int kLensAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::lens);
    static inline const QString kLensMakeAttr
        = QString::fromLatin1(KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::lensMake));
    static constexpr int kLensMakeAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::lensMake);
    static inline const QString kLensModelAttr
        = QString::fromLatin1(KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::lensModel));
    static constexpr int kLensModelAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::lensModel);
    // Lacks the `Location` prefix that the city, state and country constants further down have, so
    // a search for `kLocation` passes over it.
    static inline const QString kSublocationAttr
        = QString::fromLatin1(KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::sublocation));
    static constexpr int kSublocationAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::sublocation);
    // A key and a tag identify a value but say nothing of its type or format. Whoever writes the
    // attribute and whoever reads it must agree on that outside this class, here as for the other
    // constants.
    static inline const QString kDimensionsAttr
        = QString::fromLatin1(KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::dimensions));
    static constexpr int kDimensionsAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::dimensions);
    static inline const QString kDescriptionAttr
        = QString::fromLatin1(KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::description));
    static constexpr int kDescriptionAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::description);
    static inline const QString kArtistsAttr
        = QString::fromLatin1(KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::artists));
    static constexpr int kArtistsAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::artists);
    static inline const QString kJobTitleAttr
        = QString::fromLatin1(KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::jobTitle));
    static constexpr int kJobTitleAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::jobTitle);
    // The contact constants share their endings with the location ones below: `kContactCityAttr`
    // and `kLocationCityAttr` differ in the prefix alone but name different rows. A mix-up
    // compiles without a warning, since both are plain strings.
    static inline const QString kContactAddressAttr
        = QString::fromLatin1(KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::contactAddress));
    static constexpr int kContactAddressAttrID
        = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::contactAddress);
    static inline const QString kContactCityAttr
        = QString::fromLatin1(KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::contactCity));
    static constexpr int kContactCityAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::contactCity);
    static inline const QString kContactStateAttr
        = QString::fromLatin1(KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::contactState));
    static constexpr int kContactStateAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::contactState);
    static inline const QString kContactCountryAttr
        = QString::fromLatin1(KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::contactCountry));
    static constexpr int kContactCountryAttrID
        = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::contactCountry);
    static inline const QString kContactPostalCodeAttr
        = QString::fromLatin1(KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::contactPostalCode));
    static constexpr int kContactPostalCodeAttrID
        = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::contactPostalCode);
    static inline const QString kContactPhoneAttr
        = QString::fromLatin1(KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::contactPhone));
    static constexpr int kContactPhoneAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::contactPhone);
    static inline const QString kContactEmailAttr
        = QString::fromLatin1(KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::contactEmail));
    static constexpr int kContactEmailAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::contactEmail);
    static inline const QString kContactWebsiteAttr
        = QString::fromLatin1(KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::contactWebsite));
    static constexpr int kContactWebsiteAttrID
        = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::contactWebsite);
    static inline const QString kHeadlineAttr
        = QString::fromLatin1(KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::headline));
    static constexpr int kHeadlineAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::headline);
    // Not to be confused with `kSceneCodeAttr` below, which is bound to the row `sceneCode`.
    static inline const QString kSubjectCodeAttr
        = QString::fromLatin1(KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::subjectCode));
    static constexpr int kSubjectCodeAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::subjectCode);
    static inline const QString kDescriptionWriterAttr
        = QString::fromLatin1(KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::descriptionWriter));
    static constexpr int kDescriptionWriterAttrID
        = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::descriptionWriter);
    static inline const QString kIntellectualGenreAttr
        = QString::fromLatin1(KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::intellectualGenre));
    static constexpr int kIntellectualGenreAttrID
        = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::intellectualGenre);
    static inline const QString kSceneCodeAttr
        = QString::fromLatin1(KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::sceneCode));
    static constexpr int kSceneCodeAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::sceneCode);
    // Start of the location constants, whose endings City, State and Country repeat those of the
    // contact group above. Check the prefix when editing either group.
    static inline const QString kLocationCityAttr
        = QString::fromLatin1(KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::locationCity));
    static constexpr int kLocationCityAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::locationCity);
    static inline const QString kLocationStateAttr
        = QString::fromLatin1(KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::locationState));
    static constexpr int kLocationStateAttrID
        = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::locationState);
    static inline const QString kLocationCountryAttr
        = QString::fromLatin1(KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::locationCountry));
    static constexpr int kLocationCountryAttrID
        = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::locationCountry);
    // The country code has a row apart from `locationCountry`. Nothing here keeps the two in step,
    // so code that changes the country has to deal with the code as well.
    static inline const QString kLocationISOCountryCodeAttr
        = QString::fromLatin1(KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::locationISOCountryCode));
    static constexpr int kLocationISOCountryCodeAttrID
        = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::locationISOCountryCode);
    static inline const QString kUserCommentsAttr
        = QString::fromLatin1(KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::userComments));
    static constexpr int kUserCommentsAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::userComments);
    // The altitude, its reference, the direction and the two stamps have rows of their own further
    // down. Handling this attribute alone doesn't cover them.
    static inline const QString kGpsAttr
        = QString::fromLatin1(KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::gps));
    static constexpr int kGpsAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::gps);
    // Separate from `kHierarchicalKeywordsAttr` below. The two are looked up as different fields,
    // so an edit to one list doesn't reach the other through these constants.
    static inline const QString kKeywordsAttr
        = QString::fromLatin1(KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::keywords));
    static constexpr int kKeywordsAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::keywords);
    static inline const QString kColorProfileEnumAttr
        = QString::fromLatin1(KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::colorProfileEnum));
    static constexpr int kColorProfileEnumAttrID
        = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::colorProfileEnum);
    // The unit is an attribute apart from the number that follows it, and a resolution means
    // little without its unit: 300 per inch and about 118 per centimetre (300 / 2.54) are the same
    // density. Carry both over together.
    static inline const QString kResolutionUnitsAttr
        = QString::fromLatin1(KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::resolutionUnits));
    static constexpr int kResolutionUnitsAttrID
        = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::resolutionUnits);
    static inline const QString kResolutionAttr
        = QString::fromLatin1(KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::resolution));
    static constexpr int kResolutionAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::resolution);
    static inline const QString kDepthAttr
        = QString::fromLatin1(KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::depth));
    static constexpr int kDepthAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::depth);
    static inline const QString kChannelsAttr
        = QString::fromLatin1(KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::channels));
    static constexpr int kChannelsAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::channels);
    static inline const QString kJobIdentifierAttr
        = QString::fromLatin1(KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::jobIdentifier));
    static constexpr int kJobIdentifierAttrID
        = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::jobIdentifier);
    static inline const QString kInstructionsAttr
        = QString::fromLatin1(KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::instructions));
    static constexpr int kInstructionsAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::instructions);
    static inline const QString kCreditLineAttr
        = QString::fromLatin1(KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::creditLine));
    static constexpr int kCreditLineAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::creditLine);
    static inline const QString kSourceAttr
        = QString::fromLatin1(KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::source));
    static constexpr int kSourceAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::source);
    static inline const QString kCopyrightAttr
        = QString::fromLatin1(KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::copyright));
    static constexpr int kCopyrightAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::copyright);
    static inline const QString kUsageTermsAttr
        = QString::fromLatin1(KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::usageTerms));
    static constexpr int kUsageTermsAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::usageTerms);
    static inline const QString kCopyrightURLAttr
        = QString::fromLatin1(KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::copyrightURL));
    static constexpr int kCopyrightURLAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::copyrightURL);
    static inline const QString kSmartAttr
        = QString::fromLatin1(KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::smart));
    static constexpr int kSmartAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::smart);
    static inline const QString kTitleAttr
        = QString::fromLatin1(KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::title));
    static constexpr int kTitleAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::title);
    static inline const QString kWhiteBalanceAttr
        = QString::fromLatin1(KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::whiteBalance));
    static constexpr int kWhiteBalanceAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::whiteBalance);
    static inline const QString kMeteringModeAttr
        = QString::fromLatin1(KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::meteringMode));
    static constexpr int kMeteringModeAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::meteringMode);
    static inline const QString kFlashAttr
        = QString::fromLatin1(KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::flash));
    static constexpr int kFlashAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::flash);
    static inline const QString kExposureProgramAttr
        = QString::fromLatin1(KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::exposureProgram));
    static constexpr int kExposureProgramAttrID
        = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::exposureProgram);
    static inline const QString kCameraSNAttr
        = QString::fromLatin1(KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::cameraSN));
    static constexpr int kCameraSNAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::cameraSN);
    static inline const QString kCameraOrientationAttr
        = QString::fromLatin1(KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::cameraOrientation));
    static constexpr int kCameraOrientationAttrID
        = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::cameraOrientation);
    // A 35 mm equivalent is a different measure from the focal length itself: a 50 mm lens on a
    // sensor with a crop factor of 1.5 has an equivalent of 75 mm. It can't stand in for
    // `kFocalLengthAttr`.
    static inline const QString kFocalLengthIn35mmAttr
        = QString::fromLatin1(KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::focalLengthIn35mm));
    static constexpr int kFocalLengthIn35mmAttrID
        = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::focalLengthIn35mm);
    static inline const QString kCameraScaleFactorAttr
        = QString::fromLatin1(KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::cameraScaleFactor));
    static constexpr int kCameraScaleFactorAttrID
        = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::cameraScaleFactor);
    // The counterpart of `kApertureStringAttr` above, bound to the row `aperture`.
    static inline const QString kApertureAttr
        = QString::fromLatin1(KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::aperture));
    static constexpr int kApertureAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::aperture);
    static inline const QString kFocalLengthAttr
        = QString::fromLatin1(KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::focalLength));
    static constexpr int kFocalLengthAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::focalLength);
    static inline const QString kDurationAttr
        = QString::fromLatin1(KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::duration));
    static constexpr int kDurationAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::duration);
    // The template's GUID and its checksum are two attributes with a row each. A writer that
    // stores one has to store the other by itself.
    static inline const QString kMetadataTemplateGUIDAttr
        = QString::fromLatin1(KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::metadataTemplateGUID));
    static constexpr int kMetadataTemplateGUIDAttrID
        = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::metadataTemplateGUID);
    static inline const QString kMetadataTemplateChecksumAttr
        = QString::fromLatin1(KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::metadataTemplateChecksum));
    static constexpr int kMetadataTemplateChecksumAttrID
        = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::metadataTemplateChecksum);
    static inline const QString kFocusDistanceAttr
        = QString::fromLatin1(KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::focusDistance));
    static constexpr int kFocusDistanceAttrID
        = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::focusDistance);
    // Held apart from the capture date, whose constant is `kCaptureAttr`. Code that moves the date
    // to another record must move this one too, or the offset is left behind.
    static inline const QString kCaptureDateOffsetAttr
        = QString::fromLatin1(KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::captureDateOffset));
    static constexpr int kCaptureDateOffsetAttrID
        = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::captureDateOffset);
    // The two stamps have tags but no `k...Attr` constant, so code that relies on this class can
    // name them in the stream and not in JSON. Before adding a key, look at what the row holds:
    // `fromLatin1` turns a null pointer into a null string without complaint.
    static constexpr int kGpsDateStampAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::gpsDateStamp);
    static constexpr int kGpsTimeStampAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::gpsTimeStamp);
    static inline const QString kGpsAltitudeAttr
        = QString::fromLatin1(KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::gpsAltitude));
    static constexpr int kGpsAltitudeAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::gpsAltitude);
    // Separate from the altitude, as in Exif, where the altitude is unsigned and the reference
    // gives the side of sea level: an altitude of 25 with reference 1 lies 25 metres below it.
    // Losing the reference would lose the sign.
    static inline const QString kGpsAltitudeRefAttr
        = QString::fromLatin1(KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::gpsAltitudeRef));
    static constexpr int kGpsAltitudeRefAttrID
        = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::gpsAltitudeRef);
    // The plain list is `kKeywordsAttr` above, and this constant names the row
    // `hierarchicalKeywords`.
    static inline const QString kHierarchicalKeywordsAttr
        = QString::fromLatin1(KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::hierarchicalKeywords));
    static constexpr int kHierarchicalKeywordsAttrID
        = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::hierarchicalKeywords);
    static inline const QString kGpsDirectionAttr
        = QString::fromLatin1(KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::gpsDirection));
    static constexpr int kGpsDirectionAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::gpsDirection);
    // Spelt with a small "s" in "statement", like its enumerator, so a search that respects case
    // for "WebStatement" misses it.
    static inline const QString kWebstatementOfRightsAttr
        = QString::fromLatin1(KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::webstatementOfRights));
    static constexpr int kWebstatementOfRightsAttrID
        = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::webstatementOfRights);
    static inline const QString kLicensorURLAttr
        = QString::fromLatin1(KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::licensorURL));
    static constexpr int kLicensorURLAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::licensorURL);
    static inline const QString kCopyrightStatusAttr
        = QString::fromLatin1(KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::copyrightStatus));
    static constexpr int kCopyrightStatusAttrID
        = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::copyrightStatus);
    static inline const QString kRightsMarkedAttr
        = QString::fromLatin1(KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::rightsMarked));
    static constexpr int kRightsMarkedAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::rightsMarked);
    static inline const QString kLensIDAttr
        = QString::fromLatin1(KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::lensID));
    static constexpr int kLensIDAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::lensID);

    // The change date and the panorama have no row of the table.
    static inline const QString kModDateAttr = QString::fromLatin1("MetadataDate");
    // Written as a literal, so the compiler can't tell when a row of the field table takes the
    // same number. Since the tag is part of the stream, changing it would leave values already
    // stored under 5060 without a reader.
    static constexpr int kModDateAttrID = 5060;
    // Has a key but no tag, the reverse of the GPS stamps: through this class it can be named in
    // JSON and not in the stream.
    static inline const QString kModDateOffsetAttr = QString::fromLatin1("MetadataDateOffset");
    /// The object that holds the projection and its measures.
    static inline const QString kPanoramaAttr = QString::fromLatin1("Panorama");
    // This key and the six measures below are looked up inside the "Panorama" object, not at the
    // top of the record. That object has no tag; the projection and the measures each have one.
    static inline const QString kPanoramaTypeAttr = QString::fromLatin1("ProjectionType");
    // The panorama's tags run from 5067 to 5073 in the order of declaration: type, full width and
    // height, crop left and top, crop width and height. Each is its own literal, so lines may be
    // moved as long as the numbers stay with their names.
    static constexpr int kPanoramaTypeAttrID = 5067;
    // The key names are those of the Photo Sphere XMP metadata. The full size is that of the whole
    // panorama, including any part that the image doesn't cover.
    static inline const QString kPanoramaFullWidthAttr = QString::fromLatin1("FullPanoWidthPixels");
    static constexpr int kPanoramaFullWidthAttrID = 5068;
    static inline const QString kPanoramaFullHeightAttr = QString::fromLatin1("FullPanoHeightPixels");
    static constexpr int kPanoramaFullHeightAttrID = 5069;
    // Left and top place the image within the full panorama, measured from its top left corner. An
    // image of 6000 by 3000 centred in a panorama of 8000 by 4000 has left (8000 - 6000) / 2 =
    // 1000 and top (4000 - 3000) / 2 = 500.
    static inline const QString kPanoramaCropLeftAttr = QString::fromLatin1("CroppedAreaLeftPixels");
    static constexpr int kPanoramaCropLeftAttrID = 5070;
    static inline const QString kPanoramaCropTopAttr = QString::fromLatin1("CroppedAreaTopPixels");
    static constexpr int kPanoramaCropTopAttrID = 5071;
    // The size keys contain "AreaImage" where the offset keys have just "Area", a difference that
    // the constants' names don't show. For an image that lies within the panorama, left plus width
    // doesn't exceed the full width, as in 1000 + 6000 = 7000 of 8000. Nothing here checks that.
    static inline const QString kPanoramaCropWidthAttr = QString::fromLatin1("CroppedAreaImageWidthPixels");
    static constexpr int kPanoramaCropWidthAttrID = 5072;
    static inline const QString kPanoramaCropHeightAttr = QString::fromLatin1("CroppedAreaImageHeightPixels");
    // The highest of the literal tags. Before giving a new attribute the next number, make sure
    // that no row of the field table uses it.
    static constexpr int kPanoramaCropHeightAttrID = 5073;
};
