#pragma once

#include "Platform/Core/KXGeometry.h"

#include <QDateTime>
#include <QStringList>

#include <string>

/// The fields of a metadata record, in the order in which they are stored.
enum class KXExploreMetadataField {
    rating,
    captureDate,
    userFlag,
    label,
    orientation,
    make,
    model,
    iso,
    shutterSpeed,
    apertureString,
    exposureBias,
    focalLengthString,
    lens,
    lensMake,
    lensModel,
    sublocation,
    dimensions,
    description,
    artists,
    jobTitle,
    contactAddress,
    contactCity,
    contactState,
    contactCountry,
    contactPostalCode,
    contactPhone,
    contactEmail,
    contactWebsite,
    headline,
    subjectCode,
    descriptionWriter,
    intellectualGenre,
    sceneCode,
    locationCity,
    locationState,
    locationCountry,
    locationISOCountryCode,
    userComments,
    gps,
    gpsDateStamp,
    gpsTimeStamp,
    gpsAltitude,
    gpsAltitudeRef,
    keywords,
    hierarchicalKeywords,
    colorProfileEnum,
    resolutionUnits,
    resolution,
    depth,
    channels,
    jobIdentifier,
    instructions,
    creditLine,
    source,
    copyright,
    usageTerms,
    copyrightURL,
    smart,
    title,
    whiteBalance,
    meteringMode,
    flash,
    exposureProgram,
    cameraSN,
    cameraOrientation,
    focalLengthIn35mm,
    cameraScaleFactor,
    aperture,
    focalLength,
    duration,
    metadataTemplateGUID,
    metadataTemplateChecksum,
    focusDistance,
    captureDateOffset,
    gpsDirection,
    webstatementOfRights,
    licensorURL,
    copyrightStatus,
    rightsMarked,
    lensID,
    count
};

/// Where a photo lies in a panorama. Without a projection it is no panorama.
struct KXExploreMetadataPanorama {
    enum Projection : int {
        kProjectionNone = 0,
        kProjectionEquirectangular = 1,
        kProjectionCylindrical = 2,
    };

    Projection projection = kProjectionNone;
    int fullWidth = 0;
    int fullHeight = 0;
    int cropLeft = 0;
    int cropTop = 0;
    int cropWidth = 0;
    int cropHeight = 0;

    bool exists() const { return projection != kProjectionNone; }
    bool operator==(const KXExploreMetadataPanorama&) const = default;
};

/// The values of those fields, in the record's order of declaration, with what tracks their changes: the values from
/// before the last change of the fields that keep one, and when the record changed. Enumerations and camera settings
/// are held as their numbers.
struct KXExploreMetadataValues {
    int rating = -1;
    int previousRating = -1;
    QDateTime captureDate;
    int userFlag = 0;
    int previousUserFlag = 0;
    bool previousUserFlagPresent = false;
    QString label;
    QString previousLabel;
    int orientation = 0;
    bool orientationChanged = false;
    QString make;
    QString model;
    QString iso;
    QString shutterSpeed;
    QString apertureString;
    QString exposureBias;
    QString focalLengthString;
    QString lens;
    QString lensMake;
    QString lensModel;
    QString sublocation;
    _KXSize dimensions;
    QString description;
    QString previousDescription;
    QStringList artists;
    QStringList previousArtists;
    QString jobTitle;
    QString contactAddress;
    QString contactCity;
    QString contactState;
    QString contactCountry;
    QString contactPostalCode;
    QString contactPhone;
    QString contactEmail;
    QString contactWebsite;
    QString headline;
    QString subjectCode;
    QString descriptionWriter;
    QString intellectualGenre;
    QString sceneCode;
    QString locationCity;
    QString locationState;
    QString locationCountry;
    QString locationISOCountryCode;
    QString userComments;
    QString gps;
    bool gpsChanged = false;
    QDate gpsDateStamp;
    QTime gpsTimeStamp;
    QString gpsAltitude;
    int gpsAltitudeRef = 0;
    QString gpsDirection;
    QStringList keywords;
    QStringList previousKeywords;
    QStringList hierarchicalKeywords;
    int colorProfileEnum = 0;
    int resolutionUnits = 0;
    std::pair<float, float> resolution;
    int depth = 0;
    int channels = 0;
    QString jobIdentifier;
    QString instructions;
    QString creditLine;
    QString source;
    QString copyright;
    QString usageTerms;
    QString copyrightURL;
    bool smart = false;
    QString title;
    int whiteBalance = 0;
    int meteringMode = 0;
    int flash = 0;
    int exposureProgram = 0;
    /// In UTC once stamped.
    QDateTime changedDate;
    bool changed = false;
    /// Whole hours.
    int changedDateOffset = 0;
    QString cameraSN;
    int cameraOrientation = 0;
    float focalLengthIn35mm = 0;
    float cameraScaleFactor = 0;
    float aperture = 0;
    float focalLength = 0;
    KXExploreMetadataPanorama panorama;
    int duration = 0;
    /// Bytes, kept as they were given; the stored and JSON forms read them as UTF-8.
    std::string metadataTemplateGUID;
    quint32 metadataTemplateChecksum = 0;
    float focusDistance = 0;
    int captureDateOffset = 0;
    QString webstatementOfRights;
    QString licensorURL;
    QString copyrightStatus;
    bool rightsMarked = false;
    QString lensID;
};

/// Selects groups of fields to copy between records, or to compare.
struct KXExploreMetadataBlocks {
    bool keywords = false;
    bool description = false;
    bool ratingLabel = false;
    bool userComments = false;
    bool gps = false;
    bool contact = false;
    bool content = false;
    bool image = false;
    bool status = false;
    bool copyright = false;
};
