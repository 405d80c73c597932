#pragma once

#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataFieldTable.h"

namespace KXExploreMetadataFieldTable {

constexpr const char* keyOf(Field field)
{
    return rowOf(field).jsonKey;
}
constexpr int tagOf(Field field)
{
    return rowOf(field).tag;
}

} // namespace KXExploreMetadataFieldTable

/// The names of a metadata record's attributes: `k...Attr` is the key of its JSON form, `k...AttrID` its tag in the
/// catalog stream. Those of the field table are its values; the rest belong to the record's own readers and writers.
struct KXExploreMetadataAttributes {
    static constexpr const char* kRatingAttr = KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::rating);
    static constexpr int kRatingAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::rating);
    static constexpr const char* kCaptureAttr = KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::captureDate);
    static constexpr int kCaptureAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::captureDate);
    static constexpr const char* kUserFlagAttr = KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::userFlag);
    static constexpr int kUserFlagAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::userFlag);
    static constexpr const char* kLabelAttr = KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::label);
    static constexpr int kLabelAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::label);
    static constexpr const char* kOrientationAttr
        = KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::orientation);
    static constexpr int kOrientationAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::orientation);
    static constexpr const char* kMakeAttr = KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::make);
    static constexpr int kMakeAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::make);
    static constexpr const char* kModelAttr = KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::model);
    static constexpr int kModelAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::model);
    static constexpr const char* kISOAttr = KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::iso);
    static constexpr int kISOAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::iso);
    static constexpr const char* kShutterSpeedAttr
        = KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::shutterSpeed);
    static constexpr int kShutterSpeedAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::shutterSpeed);
    static constexpr const char* kApertureStringAttr
        = KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::apertureString);
    static constexpr int kApertureStringAttrID
        = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::apertureString);
    static constexpr const char* kExposureBiasAttr
        = KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::exposureBias);
    static constexpr int kExposureBiasAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::exposureBias);
    static constexpr const char* kFocalLengthStringAttr
        = KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::focalLengthString);
    static constexpr int kFocalLengthStringAttrID
        = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::focalLengthString);
    static constexpr const char* kLensAttr = KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::lens);
    static constexpr int kLensAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::lens);
    static constexpr const char* kLensMakeAttr = KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::lensMake);
    static constexpr int kLensMakeAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::lensMake);
    static constexpr const char* kLensModelAttr = KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::lensModel);
    static constexpr int kLensModelAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::lensModel);
    static constexpr const char* kSublocationAttr
        = KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::sublocation);
    static constexpr int kSublocationAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::sublocation);
    static constexpr const char* kDimensionsAttr
        = KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::dimensions);
    static constexpr int kDimensionsAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::dimensions);
    static constexpr const char* kDescriptionAttr
        = KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::description);
    static constexpr int kDescriptionAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::description);
    static constexpr const char* kArtistsAttr = KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::artists);
    static constexpr int kArtistsAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::artists);
    static constexpr const char* kJobTitleAttr = KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::jobTitle);
    static constexpr int kJobTitleAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::jobTitle);
    static constexpr const char* kContactAddressAttr
        = KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::contactAddress);
    static constexpr int kContactAddressAttrID
        = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::contactAddress);
    static constexpr const char* kContactCityAttr
        = KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::contactCity);
    static constexpr int kContactCityAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::contactCity);
    static constexpr const char* kContactStateAttr
        = KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::contactState);
    static constexpr int kContactStateAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::contactState);
    static constexpr const char* kContactCountryAttr
        = KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::contactCountry);
    static constexpr int kContactCountryAttrID
        = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::contactCountry);
    static constexpr const char* kContactPostalCodeAttr
        = KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::contactPostalCode);
    static constexpr int kContactPostalCodeAttrID
        = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::contactPostalCode);
    static constexpr const char* kContactPhoneAttr
        = KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::contactPhone);
    static constexpr int kContactPhoneAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::contactPhone);
    static constexpr const char* kContactEmailAttr
        = KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::contactEmail);
    static constexpr int kContactEmailAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::contactEmail);
    static constexpr const char* kContactWebsiteAttr
        = KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::contactWebsite);
    static constexpr int kContactWebsiteAttrID
        = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::contactWebsite);
    static constexpr const char* kHeadlineAttr = KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::headline);
    static constexpr int kHeadlineAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::headline);
    static constexpr const char* kSubjectCodeAttr
        = KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::subjectCode);
    static constexpr int kSubjectCodeAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::subjectCode);
    static constexpr const char* kDescriptionWriterAttr
        = KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::descriptionWriter);
    static constexpr int kDescriptionWriterAttrID
        = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::descriptionWriter);
    static constexpr const char* kIntellectualGenreAttr
        = KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::intellectualGenre);
    static constexpr int kIntellectualGenreAttrID
        = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::intellectualGenre);
    static constexpr const char* kSceneCodeAttr = KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::sceneCode);
    static constexpr int kSceneCodeAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::sceneCode);
    static constexpr const char* kLocationCityAttr
        = KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::locationCity);
    static constexpr int kLocationCityAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::locationCity);
    static constexpr const char* kLocationStateAttr
        = KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::locationState);
    static constexpr int kLocationStateAttrID
        = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::locationState);
    static constexpr const char* kLocationCountryAttr
        = KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::locationCountry);
    static constexpr int kLocationCountryAttrID
        = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::locationCountry);
    static constexpr const char* kLocationISOCountryCodeAttr
        = KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::locationISOCountryCode);
    static constexpr int kLocationISOCountryCodeAttrID
        = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::locationISOCountryCode);
    static constexpr const char* kUserCommentsAttr
        = KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::userComments);
    static constexpr int kUserCommentsAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::userComments);
    static constexpr const char* kGpsAttr = KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::gps);
    static constexpr int kGpsAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::gps);
    static constexpr const char* kKeywordsAttr = KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::keywords);
    static constexpr int kKeywordsAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::keywords);
    static constexpr const char* kColorProfileEnumAttr
        = KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::colorProfileEnum);
    static constexpr int kColorProfileEnumAttrID
        = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::colorProfileEnum);
    static constexpr const char* kResolutionUnitsAttr
        = KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::resolutionUnits);
    static constexpr int kResolutionUnitsAttrID
        = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::resolutionUnits);
    static constexpr const char* kResolutionAttr
        = KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::resolution);
    static constexpr int kResolutionAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::resolution);
    static constexpr const char* kDepthAttr = KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::depth);
    static constexpr int kDepthAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::depth);
    static constexpr const char* kChannelsAttr = KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::channels);
    static constexpr int kChannelsAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::channels);
    static constexpr const char* kJobIdentifierAttr
        = KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::jobIdentifier);
    static constexpr int kJobIdentifierAttrID
        = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::jobIdentifier);
    static constexpr const char* kInstructionsAttr
        = KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::instructions);
    static constexpr int kInstructionsAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::instructions);
    static constexpr const char* kCreditLineAttr
        = KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::creditLine);
    static constexpr int kCreditLineAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::creditLine);
    static constexpr const char* kSourceAttr = KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::source);
    static constexpr int kSourceAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::source);
    static constexpr const char* kCopyrightAttr = KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::copyright);
    static constexpr int kCopyrightAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::copyright);
    static constexpr const char* kUsageTermsAttr
        = KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::usageTerms);
    static constexpr int kUsageTermsAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::usageTerms);
    static constexpr const char* kCopyrightURLAttr
        = KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::copyrightURL);
    static constexpr int kCopyrightURLAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::copyrightURL);
    static constexpr const char* kSmartAttr = KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::smart);
    static constexpr int kSmartAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::smart);
    static constexpr const char* kTitleAttr = KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::title);
    static constexpr int kTitleAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::title);
    static constexpr const char* kWhiteBalanceAttr
        = KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::whiteBalance);
    static constexpr int kWhiteBalanceAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::whiteBalance);
    static constexpr const char* kMeteringModeAttr
        = KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::meteringMode);
    static constexpr int kMeteringModeAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::meteringMode);
    static constexpr const char* kFlashAttr = KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::flash);
    static constexpr int kFlashAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::flash);
    static constexpr const char* kExposureProgramAttr
        = KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::exposureProgram);
    static constexpr int kExposureProgramAttrID
        = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::exposureProgram);
    static constexpr const char* kCameraSNAttr = KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::cameraSN);
    static constexpr int kCameraSNAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::cameraSN);
    static constexpr const char* kCameraOrientationAttr
        = KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::cameraOrientation);
    static constexpr int kCameraOrientationAttrID
        = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::cameraOrientation);
    static constexpr const char* kFocalLengthIn35mmAttr
        = KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::focalLengthIn35mm);
    static constexpr int kFocalLengthIn35mmAttrID
        = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::focalLengthIn35mm);
    static constexpr const char* kCameraScaleFactorAttr
        = KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::cameraScaleFactor);
    static constexpr int kCameraScaleFactorAttrID
        = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::cameraScaleFactor);
    static constexpr const char* kApertureAttr = KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::aperture);
    static constexpr int kApertureAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::aperture);
    static constexpr const char* kFocalLengthAttr
        = KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::focalLength);
    static constexpr int kFocalLengthAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::focalLength);
    static constexpr const char* kDurationAttr = KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::duration);
    static constexpr int kDurationAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::duration);
    static constexpr const char* kMetadataTemplateGUIDAttr
        = KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::metadataTemplateGUID);
    static constexpr int kMetadataTemplateGUIDAttrID
        = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::metadataTemplateGUID);
    static constexpr const char* kMetadataTemplateChecksumAttr
        = KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::metadataTemplateChecksum);
    static constexpr int kMetadataTemplateChecksumAttrID
        = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::metadataTemplateChecksum);
    static constexpr const char* kFocusDistanceAttr
        = KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::focusDistance);
    static constexpr int kFocusDistanceAttrID
        = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::focusDistance);
    static constexpr const char* kCaptureDateOffsetAttr
        = KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::captureDateOffset);
    static constexpr int kCaptureDateOffsetAttrID
        = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::captureDateOffset);
    static constexpr int kGpsDateStampAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::gpsDateStamp);
    static constexpr int kGpsTimeStampAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::gpsTimeStamp);
    static constexpr const char* kGpsAltitudeAttr
        = KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::gpsAltitude);
    static constexpr int kGpsAltitudeAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::gpsAltitude);
    static constexpr const char* kGpsAltitudeRefAttr
        = KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::gpsAltitudeRef);
    static constexpr int kGpsAltitudeRefAttrID
        = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::gpsAltitudeRef);
    static constexpr const char* kHierarchicalKeywordsAttr
        = KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::hierarchicalKeywords);
    static constexpr int kHierarchicalKeywordsAttrID
        = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::hierarchicalKeywords);
    static constexpr const char* kGpsDirectionAttr
        = KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::gpsDirection);
    static constexpr int kGpsDirectionAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::gpsDirection);
    static constexpr const char* kWebstatementOfRightsAttr
        = KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::webstatementOfRights);
    static constexpr int kWebstatementOfRightsAttrID
        = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::webstatementOfRights);
    static constexpr const char* kLicensorURLAttr
        = KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::licensorURL);
    static constexpr int kLicensorURLAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::licensorURL);
    static constexpr const char* kCopyrightStatusAttr
        = KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::copyrightStatus);
    static constexpr int kCopyrightStatusAttrID
        = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::copyrightStatus);
    static constexpr const char* kRightsMarkedAttr
        = KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::rightsMarked);
    static constexpr int kRightsMarkedAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::rightsMarked);
    static constexpr const char* kLensIDAttr = KXExploreMetadataFieldTable::keyOf(KXExploreMetadataField::lensID);
    static constexpr int kLensIDAttrID = KXExploreMetadataFieldTable::tagOf(KXExploreMetadataField::lensID);

    // The change date and the panorama have no row of the table.
    static constexpr const char* kModDateAttr = "MetadataDate";
    static constexpr int kModDateAttrID = 5060;
    static constexpr const char* kModDateOffsetAttr = "MetadataDateOffset";
    /// The object that holds the projection and its measures.
    static constexpr const char* kPanoramaAttr = "Panorama";
    static constexpr const char* kPanoramaTypeAttr = "ProjectionType";
    static constexpr int kPanoramaTypeAttrID = 5067;
    static constexpr const char* kPanoramaFullWidthAttr = "FullPanoWidthPixels";
    static constexpr int kPanoramaFullWidthAttrID = 5068;
    static constexpr const char* kPanoramaFullHeightAttr = "FullPanoHeightPixels";
    static constexpr int kPanoramaFullHeightAttrID = 5069;
    static constexpr const char* kPanoramaCropLeftAttr = "CroppedAreaLeftPixels";
    static constexpr int kPanoramaCropLeftAttrID = 5070;
    static constexpr const char* kPanoramaCropTopAttr = "CroppedAreaTopPixels";
    static constexpr int kPanoramaCropTopAttrID = 5071;
    static constexpr const char* kPanoramaCropWidthAttr = "CroppedAreaImageWidthPixels";
    static constexpr int kPanoramaCropWidthAttrID = 5072;
    static constexpr const char* kPanoramaCropHeightAttr = "CroppedAreaImageHeightPixels";
    static constexpr int kPanoramaCropHeightAttrID = 5073;
};
