#pragma once

#include "Platform/Core/KXGeometry.h"

#include <QDateTime>
#include <QStringList>

#include <memory>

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

/// The fields that every record holds: the camera, the keywords, the label and the image's numbers.
struct KXExploreMetadataCommonValues {
    QString label;
    QString make;
    QString model;
    QStringList keywords;
    QStringList hierarchicalKeywords;
    QDateTime captureDate;
    _KXSize dimensions;
    std::pair<float, float> resolution;
    int rating = -1;
    int userFlag = 0;
    int orientation = 0;
    int colorProfileEnum = 0;
    int resolutionUnits = 0;
    int depth = 0;
    int channels = 0;
    bool smart = false;
    int cameraOrientation = 0;
    int duration = 0;
    int captureDateOffset = 0;
};

/// The exposure, the lens, the camera's settings and the position, which a camera writes and other pictures lack. A
/// record makes them on the first write of one; until then they read as empty.
struct KXExploreMetadataExposureValues {
    QString iso;
    QString shutterSpeed;
    QString apertureString;
    QString exposureBias;
    QString focalLengthString;
    QString lens;
    QString lensMake;
    QString lensModel;
    QString gps;
    QString cameraSN;
    QString lensID;
    QDate gpsDateStamp;
    QTime gpsTimeStamp;
    int gpsAltitudeRef = 0;
    int whiteBalance = 0;
    int meteringMode = 0;
    int flash = 0;
    int exposureProgram = 0;
    float focalLengthIn35mm = 0;
    float cameraScaleFactor = 0;
    float aperture = 0;
    float focalLength = 0;
    float focusDistance = 0;
};

/// The fields that few photos have: contact, rights and descriptive texts. A record makes them on the first write of
/// one; until then they read as empty.
struct KXExploreMetadataRareValues {
    QString sublocation;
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
    QString gpsAltitude;
    QString jobIdentifier;
    QString instructions;
    QString creditLine;
    QString source;
    QString copyright;
    QString usageTerms;
    QString copyrightURL;
    QString title;
    QString metadataTemplateGUID;
    QString gpsDirection;
    QString webstatementOfRights;
    QString licensorURL;
    QString copyrightStatus;
    quint32 metadataTemplateChecksum = 0;
    bool rightsMarked = false;
};

/// The values of those fields. Enumerations and camera settings are held as their numbers. The rare fields and the
/// exposure's texts live in blocks of their own, each made when one of its fields is written, which keeps the record of
/// a photo that has none of them small. Copies are deep.
struct KXExploreMetadataValues : KXExploreMetadataCommonValues {
    using Rare = KXExploreMetadataRareValues;
    using Exposure = KXExploreMetadataExposureValues;

    KXExploreMetadataValues() = default;
    KXExploreMetadataValues(const KXExploreMetadataValues& other)
        : KXExploreMetadataCommonValues(other)
        , mRare(other.mRare ? std::make_unique<Rare>(*other.mRare) : nullptr)
        , mExposure(other.mExposure ? std::make_unique<Exposure>(*other.mExposure) : nullptr)
    {
    }
    KXExploreMetadataValues(KXExploreMetadataValues&&) noexcept = default;
    KXExploreMetadataValues& operator=(const KXExploreMetadataValues& other)
    {
        if (this != &other)
            *this = KXExploreMetadataValues(other);
        return *this;
    }
    KXExploreMetadataValues& operator=(KXExploreMetadataValues&&) noexcept = default;

    /// The rare fields, or a block of empty ones when the record has none.
    const Rare& rare() const { return mRare ? *mRare : kNoRare; }
    /// The rare fields to write, made on first use.
    Rare& rareForWrite()
    {
        if (!mRare)
            mRare = std::make_unique<Rare>();
        return *mRare;
    }
    bool hasRare() const { return mRare != nullptr; }

    /// The same for the exposure's texts.
    const Exposure& exposure() const { return mExposure ? *mExposure : kNoExposure; }
    Exposure& exposureForWrite()
    {
        if (!mExposure)
            mExposure = std::make_unique<Exposure>();
        return *mExposure;
    }
    bool hasExposure() const { return mExposure != nullptr; }

private:
    static inline const Rare kNoRare {};
    static inline const Exposure kNoExposure {};
    std::unique_ptr<Rare> mRare;
    std::unique_ptr<Exposure> mExposure;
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
