#pragma once

#include "Platform/Core/KXGeometry.h"

#include <QDateTime>
#include <QStringList>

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

/// The values of those fields. Enumerations and camera settings are held as their numbers.
struct KXExploreMetadataValues {
    QDateTime captureDate;
    QString label;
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
    QStringList artists;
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
    QDate gpsDateStamp;
    QString gpsAltitude;
    QStringList keywords;
    QStringList hierarchicalKeywords;
    std::pair<float, float> resolution;
    QString jobIdentifier;
    QString instructions;
    QString creditLine;
    QString source;
    QString copyright;
    QString usageTerms;
    QString copyrightURL;
    QString title;
    QString cameraSN;
    QString metadataTemplateGUID;
    QString gpsDirection;
    QString webstatementOfRights;
    QString licensorURL;
    QString copyrightStatus;
    QString lensID;
    int rating = -1;
    int userFlag = 0;
    int orientation = 0;
    QTime gpsTimeStamp;
    int gpsAltitudeRef = 0;
    int colorProfileEnum = 0;
    int resolutionUnits = 0;
    int depth = 0;
    int channels = 0;
    bool smart = false;
    int whiteBalance = 0;
    int meteringMode = 0;
    int flash = 0;
    int exposureProgram = 0;
    int cameraOrientation = 0;
    float focalLengthIn35mm = 0;
    float cameraScaleFactor = 0;
    float aperture = 0;
    float focalLength = 0;
    int duration = 0;
    quint32 metadataTemplateChecksum = 0;
    float focusDistance = 0;
    int captureDateOffset = 0;
    bool rightsMarked = false;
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
