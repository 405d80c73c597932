#pragma once

#include "Platform/Core/KXColorProfile.h"
#include "Platform/Core/KXDate.h"
#include "Platform/Core/KXOrientation.h"
#include "Platform/Core/KXUtils.h"
#include "Platform/Foundation/CFArray.h"
#include "Platform/Foundation/CFString.h"

#include <QStringList>

#include <array>
#include <memory>
#include <optional>
#include <variant>

// What EXIF, IPTC and XMP say about a photo. Each field has one value, whichever of the three it came from, and
// KXMetaDataSchema.cpp says where each is stored. A record also carries every property that has no field, so that
// saving loses nothing. Any number of threads may read a record; changing it needs it to oneself.

enum class KXMetaDataField {
    // Texts
    Title,
    Description,
    DescriptionWriter,
    Headline,
    UserComments,
    Label,
    JobTitle,
    JobIdentifier,
    Instructions,
    CreditLine,
    Source,
    SubjectCode,
    SceneCode,
    IntellectualGenre,
    Sublocation,
    City,
    State,
    Country,
    ISOCountryCode,
    Copyright,
    CopyrightStatus,
    CopyrightURL,
    WebStatementRights,
    LicensorURL,
    RightsUsage,
    ContactAddress,
    ContactCity,
    ContactState,
    ContactPostalCode,
    ContactCountry,
    ContactPhone,
    ContactEmail,
    ContactWebsite,
    Make,
    Model,
    CameraSerialNumber,
    LensMake,
    LensModel,
    LensID,
    GPSVersion,
    PanoramaType,
    IsMergedPanorama,
    PhotoReference, ///< The catalog GUID of the photo that a rendition was made from.
    SettingsGUID,   ///< The develop settings that a rendition was made with.
    SidecarForExtension,
    // Lists of texts
    Artists,
    Keywords,
    HierarchicalKeywords,
    // Numbers
    Rating,
    Pick,
    RightsMarked,
    Orientation,
    CameraOrientation,
    Width,
    Height,
    ColorSpace,
    BitsPerSample,
    SamplesPerPixel,
    CompressedBitsPerPixel,
    ResolutionUnits,
    XResolution,
    YResolution,
    ISO,
    ShutterSpeed,
    Aperture,
    ExposureBias,
    FocalLength,
    FocalLengthIn35mm,
    ScaleFactorTo35mm,
    FocusDistance,
    MeteringMode,
    WhiteBalance,
    ExposureProgram,
    Flash,
    Duration,
    GPSLatitude,  ///< Degrees, negative in the south.
    GPSLongitude, ///< Degrees, negative in the west.
    GPSAltitude,
    GPSAltitudeRef,
    GPSDirection,
    PanoramaFullWidth,
    PanoramaFullHeight,
    PanoramaCropLeft,
    PanoramaCropTop,
    PanoramaCropWidth,
    PanoramaCropHeight,
    // Dates
    DateTime,
    DateTimeOriginal,
    DateTimeDigitized,
    MetaDataModifiedDateTime,
    GPSDateTime,
    Count
};

using KXMetaDataValue = std::variant<std::monostate, QString, QStringList, double, KXDateComponents>;

using KXDatePtr = KXSharedPtrC<__KXDate>;

struct KXMetaDataBlocks;

struct __KXMetaData final : public CBaseCore {
    KXMetaDataValue& operator[](KXMetaDataField field) { return values[size_t(field)]; }
    const KXMetaDataValue& operator[](KXMetaDataField field) const { return values[size_t(field)]; }

    /// Null when the field has no value of that type.
    template <class T>
    const T* find(KXMetaDataField field) const
    {
        return std::get_if<T>(&(*this)[field]);
    }

    std::array<KXMetaDataValue, size_t(KXMetaDataField::Count)> values;
    /// The EXIF, IPTC and XMP that were read; null for a record that was made from nothing.
    std::shared_ptr<const KXMetaDataBlocks> blocks;
    /// The edits that a smart photo's file carries.
    CFDataPtr smartResource;
};
using KXMetaDataPtr = KXSharedPtrC<__KXMetaData>;

enum KXMetaDataUserFlags : int32_t {
    kKXMetaDataUserFlagNone = 0,
    kKXMetaDataUserFlagPicked = 1,
    kKXMetaDataUserFlagRejected = 2,
};

enum KXDensityUnits : int32_t {
    kKXDensityUnitsNone = 0,
    kKXDensityUnitsPerInch = 1,
    kKXDensityUnitsPerCentimeter = 2,
};

/// The colour of a label, with components from 0 to 255.
struct KXMetaDataColor {
    float red = 0;
    float green = 0;
    float blue = 0;
    float alpha = 255;

    friend bool operator==(const KXMetaDataColor&, const KXMetaDataColor&) = default;
};

/// Each text is null where there is none.
struct KXMetaDataContactInfo {
    CFStringPtr address;
    CFStringPtr city;
    CFStringPtr state;
    CFStringPtr postalCode;
    CFStringPtr country;
    CFStringPtr phone;
    CFStringPtr email;
    CFStringPtr website;
};

enum KXMetaDataPanoramaType : int32_t {
    kKXMetaDataPanoramaNone = 0,
    kKXMetaDataPanoramaEquirectangular = 1,
    kKXMetaDataPanoramaCylindrical = 2,
};
inline constexpr CFStringRef kKXMetaDataPanoramaType_Equirectangular = CFSTR("equirectangular");
inline constexpr CFStringRef kKXMetaDataPanoramaType_Cylindrical = CFSTR("cylindrical");
inline constexpr KXMetaDataField kKXMetaDataIsMergedPanorama = KXMetaDataField::IsMergedPanorama;

struct KXMetaDataPanoramaData {
    KXMetaDataPanoramaType type = kKXMetaDataPanoramaNone;
    int32_t fullWidth = 0;
    int32_t fullHeight = 0;
    int32_t cropLeft = 0;
    int32_t cropTop = 0;
    int32_t cropWidth = 0;
    int32_t cropHeight = 0;

    friend bool operator==(const KXMetaDataPanoramaData&, const KXMetaDataPanoramaData&) = default;
};

KXMetaDataPtr KXMetaDataCreate();
int KXMetaDataCreateCopy(const __KXMetaData* metadata, __KXMetaData** out);
void KXMetaDataRelease(__KXMetaData* metadata);
/// Gives `metadata` every value that `changes` has.
int KXMetaDataMerge(__KXMetaData* metadata, const __KXMetaData* changes);
/// Fills in the values that follow from others, such as the 35 mm scale factor from the two focal lengths.
int KXMetaDataReconcile(__KXMetaData* metadata);

// Sidecars

/// What KXMetaDataReadXMPSidecar returns when there is no such file. It is no failure.
inline constexpr int kKXMetaDataNoSidecar = 2;

enum KXMetaDataSidecarMode : int {
    kKXMetaDataSidecarAdd = 1,     ///< A field that the record lacks stays as the sidecar has it.
    kKXMetaDataSidecarReplace = 2, ///< Such a field is removed, unless it is one of the facts that a camera records.
};

/// Lays the sidecar's values over the record's. `found` tells whether the file held any property.
int KXMetaDataReadXMPSidecar(__KXMetaData* metadata, CFURLRef sidecar, bool* found);
/// The same, in the form that the catalog calls. No options or flags are defined yet: both must be 0.
int KXMetaDataReadXMPSidecar(__KXMetaData* metadata, CFURLRef sidecar, int options, int flags, bool& found);
/// Replaces the file in one step, and keeps every property in it that has no field. A sidecar that is there but can't
/// be read is left alone, and is a failure. `size`, which may be null, receives the length of the file.
int KXMetaDataWriteXMPSidecar2(const __KXMetaData* metadata, CFURLRef sidecar, CFStringRef imageExtension,
                               KXMetaDataSidecarMode mode, uint64_t* size);

// Fields by number. A getter takes a null record, and gives null or false when there is no value. A setter takes null
// for "no value", and returns a status.

CFStringPtr KXMetaDataGetTextCopy(const __KXMetaData* metadata, KXMetaDataField field);
int KXMetaDataSetText(__KXMetaData* metadata, KXMetaDataField field, CFStringRef text);
CFArrayPtr KXMetaDataGetListCopy(const __KXMetaData* metadata, KXMetaDataField field);
int KXMetaDataSetList(__KXMetaData* metadata, KXMetaDataField field, CFArrayRef texts);
std::optional<double> KXMetaDataGetNumber(const __KXMetaData* metadata, KXMetaDataField field);
int KXMetaDataSetNumber(__KXMetaData* metadata, KXMetaDataField field, double number);
KXDatePtr KXMetaDataGetDateCopy(const __KXMetaData* metadata, KXMetaDataField field);
int KXMetaDataSetDate(__KXMetaData* metadata, KXMetaDataField field, const __KXDate* date);

/// Declares the getter and the setter of a text field.
#define KX_METADATA_TEXT(field, getter, setter)                                                                        \
    inline CFStringPtr getter(const __KXMetaData* metadata)                                                            \
    {                                                                                                                  \
        return KXMetaDataGetTextCopy(metadata, KXMetaDataField::field);                                                \
    }                                                                                                                  \
    inline int setter(__KXMetaData* metadata, CFStringRef text)                                                        \
    {                                                                                                                  \
        return KXMetaDataSetText(metadata, KXMetaDataField::field, text);                                              \
    }

/// The same for a list of texts.
#define KX_METADATA_LIST(field, getter, setter)                                                                        \
    inline CFArrayPtr getter(const __KXMetaData* metadata)                                                             \
    {                                                                                                                  \
        return KXMetaDataGetListCopy(metadata, KXMetaDataField::field);                                                \
    }                                                                                                                  \
    inline int setter(__KXMetaData* metadata, CFArrayRef texts)                                                        \
    {                                                                                                                  \
        return KXMetaDataSetList(metadata, KXMetaDataField::field, texts);                                             \
    }

/// The same for a number, which callers see as a `Type`.
#define KX_METADATA_NUMBER(Type, field, getter, setter)                                                                \
    inline bool getter(const __KXMetaData* metadata, Type* value)                                                      \
    {                                                                                                                  \
        return KXMetaDataNumberTo(KXMetaDataGetNumber(metadata, KXMetaDataField::field), value);                       \
    }                                                                                                                  \
    inline int setter(__KXMetaData* metadata, Type value)                                                              \
    {                                                                                                                  \
        return KXMetaDataSetNumber(metadata, KXMetaDataField::field, KXMetaDataNumberFrom(value));                     \
    }

template <class Type>
bool KXMetaDataNumberTo(std::optional<double> number, Type* value)
{
    if (!number)
        return false;
    if constexpr (std::is_same_v<Type, KXRational>)
        *value = KXUtilsFloatToRational(float(*number));
    else if constexpr (std::is_floating_point_v<Type>)
        *value = Type(*number);
    else
        *value = Type(std::lround(std::clamp<double>(*number, INT32_MIN, INT32_MAX)));
    return true;
}

template <class Type>
double KXMetaDataNumberFrom(Type value)
{
    if constexpr (std::is_same_v<Type, KXRational>)
        return value.denominator != 0 ? double(value.numerator) / value.denominator : 0;
    else
        return double(value);
}

// clang-format off
KX_METADATA_TEXT(Title, KXMetaDataGetTitleCopy, KXMetaDataSetTitle)
KX_METADATA_TEXT(Description, KXMetaDataGetDescriptionCopy, KXMetaDataSetDescription)
KX_METADATA_TEXT(DescriptionWriter, KXMetaDataGetDescriptionWriterCopy, KXMetaDataSetDescriptionWriter)
KX_METADATA_TEXT(Headline, KXMetaDataGetHeadlineCopy, KXMetaDataSetHeadline)
KX_METADATA_TEXT(UserComments, KXMetaDataGetUserCommentsCopy, KXMetaDataSetUserComments)
KX_METADATA_TEXT(Label, KXMetaDataGetLabelCopy, KXMetaDataSetLabel)
KX_METADATA_TEXT(JobTitle, KXMetaDataGetJobTitleCopy, KXMetaDataSetJobTitle)
KX_METADATA_TEXT(JobIdentifier, KXMetaDataGetJobIdentifierCopy, KXMetaDataSetJobIdentifier)
KX_METADATA_TEXT(Instructions, KXMetaDataGetInstructionsCopy, KXMetaDataSetInstructions)
KX_METADATA_TEXT(CreditLine, KXMetaDataGetCreditLineCopy, KXMetaDataSetCreditLine)
KX_METADATA_TEXT(Source, KXMetaDataGetSourceCopy, KXMetaDataSetSource)
KX_METADATA_TEXT(SubjectCode, KXMetaDataGetSubjectCodeCopy, KXMetaDataSetSubjectCode)
KX_METADATA_TEXT(SceneCode, KXMetaDataGetSceneCodeCopy, KXMetaDataSetSceneCode)
KX_METADATA_TEXT(IntellectualGenre, KXMetaDataGetIntellectualGenreCopy, KXMetaDataSetIntellectualGenre)
KX_METADATA_TEXT(Sublocation, KXMetaDataGetSublocationCopy, KXMetaDataSetSublocation)
KX_METADATA_TEXT(City, KXMetaDataGetCityCopy, KXMetaDataSetCity)
KX_METADATA_TEXT(State, KXMetaDataGetStateCopy, KXMetaDataSetState)
KX_METADATA_TEXT(Country, KXMetaDataGetCountryCopy, KXMetaDataSetCountry)
KX_METADATA_TEXT(ISOCountryCode, KXMetaDataGetISOCountryCodeCopy, KXMetaDataSetISOCountryCode)
KX_METADATA_TEXT(Copyright, KXMetaDataGetCopyrightCopy, KXMetaDataSetCopyright)
KX_METADATA_TEXT(CopyrightStatus, KXMetaDataGetCopyrightStatusCopy, KXMetaDataSetCopyrightStatus)
KX_METADATA_TEXT(CopyrightURL, KXMetaDataGetCopyrightURLCopy, KXMetaDataSetCopyrightURL)
KX_METADATA_TEXT(WebStatementRights, KXMetaDataGetWebStatementRightsCopy, KXMetaDataSetWebStatementRights)
KX_METADATA_TEXT(LicensorURL, KXMetaDataGetLicensorURLCopy, KXMetaDataSetLicensorURL)
KX_METADATA_TEXT(RightsUsage, KXMetaDataGetRightsUsageCopy, KXMetaDataSetRightsUsage)
KX_METADATA_TEXT(Make, KXMetaDataGetMakeCopy, KXMetaDataSetMake)
KX_METADATA_TEXT(Model, KXMetaDataGetModelCopy, KXMetaDataSetModel)
KX_METADATA_TEXT(CameraSerialNumber, KXMetaDataGetCameraSerialNumberCopy, KXMetaDataSetCameraSerialNumber)
KX_METADATA_TEXT(LensMake, KXMetaDataGetLensMakeCopy, KXMetaDataSetLensMake)
KX_METADATA_TEXT(LensModel, KXMetaDataGetLensModelCopy, KXMetaDataSetLensModel)
KX_METADATA_TEXT(LensID, KXMetaDataGetLensIDCopy, KXMetaDataSetLensID)
KX_METADATA_TEXT(GPSVersion, KXMetaDataGetGPSVersionCopy, KXMetaDataSetGPSVersion)
KX_METADATA_TEXT(SidecarForExtension, KXMetaDataGetSidecarForExtension, KXMetaDataSetSidecarForExtension)
KX_METADATA_TEXT(PhotoReference, KXMetaDataGetPhotoReference, KXMetaDataSetPhotoReference)
KX_METADATA_TEXT(SettingsGUID, KXMetaDataGetSettingsGUID, KXMetaDataSetSettingsGUID)

KX_METADATA_LIST(Artists, KXMetaDataGetArtistsCopy, KXMetaDataSetArtists)
KX_METADATA_LIST(Keywords, KXMetaDataGetKeywordsCopy, KXMetaDataSetKeywords)
KX_METADATA_LIST(HierarchicalKeywords, KXMetaDataGetHierarchicalKeywordsCopy, KXMetaDataSetHierarchicalKeywords)

KX_METADATA_NUMBER(int32_t, Rating, KXMetaDataGetRating, KXMetaDataSetRating)
KX_METADATA_NUMBER(bool, RightsMarked, KXMetaDataGetRightsMarked, KXMetaDataSetRightsMarked)
KX_METADATA_NUMBER(KXMetaDataOrientation, Orientation, KXMetaDataGetOrientation, KXMetaDataSetOrientation)
KX_METADATA_NUMBER(KXMetaDataOrientation, CameraOrientation, KXMetaDataGetCameraOrientation,
                   KXMetaDataSetCameraOrientation)
KX_METADATA_NUMBER(KXColorProfileStandardProfile, ColorSpace, KXMetaDataGetColorSpace, KXMetaDataSetColorSpace)
KX_METADATA_NUMBER(int32_t, BitsPerSample, KXMetaDataGetBitsPerSample, KXMetaDataSetBitsPerSample)
KX_METADATA_NUMBER(int32_t, SamplesPerPixel, KXMetaDataGetSamplesPerPixel, KXMetaDataSetSamplesPerPixel)
KX_METADATA_NUMBER(float, CompressedBitsPerPixel, KXMetaDataGetCompressedBitsPerPixel,
                   KXMetaDataSetCompressedBitsPerPixel)
KX_METADATA_NUMBER(KXDensityUnits, ResolutionUnits, KXMetaDataGetResolutionUnits, KXMetaDataSetResolutionUnits)
KX_METADATA_NUMBER(int32_t, ISO, KXMetaDataGetISO, KXMetaDataSetISO)
KX_METADATA_NUMBER(KXRational, ShutterSpeed, KXMetaDataGetShutterSpeed, KXMetaDataSetShutterSpeed)
KX_METADATA_NUMBER(KXRational, Aperture, KXMetaDataGetAperture, KXMetaDataSetAperture)
KX_METADATA_NUMBER(float, Aperture, KXMetaDataGetAperture, KXMetaDataSetAperture)
KX_METADATA_NUMBER(float, ExposureBias, KXMetaDataGetExposureBias, KXMetaDataSetExposureBias)
KX_METADATA_NUMBER(KXRational, FocalLength, KXMetaDataGetFocalLength, KXMetaDataSetFocalLength)
KX_METADATA_NUMBER(float, FocalLengthIn35mm, KXMetaDataGet35mmFocalLengthEquivalent,
                   KXMetaDataSet35mmFocalLengthEquivalent)
KX_METADATA_NUMBER(float, ScaleFactorTo35mm, KXMetaDataGet35mmScaleFactor, KXMetaDataSet35mmScaleFactor)
KX_METADATA_NUMBER(float, FocusDistance, KXMetaDataGetFocusDistance, KXMetaDataSetFocusDistance)
KX_METADATA_NUMBER(int16_t, MeteringMode, KXMetaDataGetMeteringMode, KXMetaDataSetMeteringMode)
KX_METADATA_NUMBER(int16_t, WhiteBalance, KXMetaDataGetWhiteBalance, KXMetaDataSetWhiteBalance)
KX_METADATA_NUMBER(int16_t, ExposureProgram, KXMetaDataGetExposureProgram, KXMetaDataSetExposureProgram)
KX_METADATA_NUMBER(int16_t, Flash, KXMetaDataGetFlash, KXMetaDataSetFlash)
KX_METADATA_NUMBER(int32_t, Duration, KXMetaDataGetDuration, KXMetaDataSetDuration)
KX_METADATA_NUMBER(KXRational, GPSAltitude, KXMetaDataGetGPSAltitude, KXMetaDataSetGPSAltitude)
KX_METADATA_NUMBER(int32_t, GPSAltitudeRef, KXMetaDataGetGPSAltitudeRef, KXMetaDataSetGPSAltitudeRef)
KX_METADATA_NUMBER(KXRational, GPSDirection, KXMetaDataGetGPSDirection, KXMetaDataSetGPSDirection)
// clang-format on

#undef KX_METADATA_TEXT
#undef KX_METADATA_LIST
#undef KX_METADATA_NUMBER

// Values that span several fields

/// The size of the stored pixels, before any orientation.
bool KXMetaDataGetDimensions(const __KXMetaData* metadata, _KXSize* size);
int KXMetaDataSetDimensions(__KXMetaData* metadata, _KXSize size);
bool KXMetaDataGetResolution(const __KXMetaData* metadata, KXRational* horizontal, KXRational* vertical);
int KXMetaDataSetResolution(__KXMetaData* metadata, KXRational horizontal, KXRational vertical);
/// A rating of -1, with which many programs reject a photo, counts as that flag.
bool KXMetaDataGetFlag(const __KXMetaData* metadata, KXMetaDataUserFlags* flag);
int KXMetaDataSetFlag(__KXMetaData* metadata, KXMetaDataUserFlags flag);
/// The colour that the label names.
bool KXMetaDataGetColor(const __KXMetaData* metadata, KXMetaDataColor* color);
bool KXMetaDataGetCreatorsContactInfoCopy(const __KXMetaData* metadata, KXMetaDataContactInfo* info);
int KXMetaDataSetCreatorsContactInfo(__KXMetaData* metadata, const KXMetaDataContactInfo& info);
/// Without a panorama, `data` becomes all zeros.
bool KXMetaDataGetPanoramaData(const __KXMetaData* metadata, KXMetaDataPanoramaData* data);
int KXMetaDataSetPanoramaData(__KXMetaData* metadata, const KXMetaDataPanoramaData& data);
CFDataRef KXMetaDataGetSmartRSRC(const __KXMetaData* metadata);

// Dates. An offset is the seconds ahead of UTC, and belongs to a date that is already set.

/// When the photo was taken: the original date, else that of digitizing, else that of the file.
KXDatePtr KXMetaDataGetDateTimeCopy(const __KXMetaData* metadata);
/// The offset of that same date.
bool KXMetaDataGetDateTimeOffset(const __KXMetaData* metadata, int32_t* seconds);
bool KXMetaDataGetDateTimeOriginalOffset(const __KXMetaData* metadata, int32_t* seconds);
int KXMetaDataSetDateTime(__KXMetaData* metadata, const __KXDate* date);
int KXMetaDataSetDateTimeOriginal(__KXMetaData* metadata, const __KXDate* date);
int KXMetaDataSetDateTimeOffset(__KXMetaData* metadata, int32_t seconds);
int KXMetaDataSetDateTimeOriginalOffset(__KXMetaData* metadata, int32_t seconds);
KXDatePtr KXMetaDataGetMetaDataModifiedDateTimeCopy(const __KXMetaData* metadata);
int KXMetaDataSetMetaDataModifiedDateTime(__KXMetaData* metadata, const __KXDate* date);

// The position

/// Degrees, minutes and seconds.
using KXMetaDataGPSAngle = std::array<KXRational, 3>;

enum KXMetaDataGPSFormat : int {
    kKXMetaDataGPSDecimal = 0,        ///< 40.446194, -79.982361
    kKXMetaDataGPSDegreesMinutes = 1, ///< 40°26'46.3" N 79°58'56.5" W
};

CFStringPtr KXMetaDataGetGPSCopy(const __KXMetaData* metadata, KXMetaDataGPSFormat format);
int KXMetaDataSetGPSLatitude(__KXMetaData* metadata, const KXMetaDataGPSAngle& angle);
int KXMetaDataSetGPSLongitude(__KXMetaData* metadata, const KXMetaDataGPSAngle& angle);
/// "N" or "S".
int KXMetaDataSetGPSLatitudeRef(__KXMetaData* metadata, CFStringRef reference);
/// "E" or "W".
int KXMetaDataSetGPSLongitudeRef(__KXMetaData* metadata, CFStringRef reference);
/// Both getters give the whole moment, in UTC; where only the time is known, on 1 January 1970. Each setter takes its
/// own half.
KXDatePtr KXMetaDataGetGPSTimeStamp(const __KXMetaData* metadata);
KXDatePtr KXMetaDataGetGPSDateStamp(const __KXMetaData* metadata);
int KXMetaDataSetGPSTimeStamp(__KXMetaData* metadata, const __KXDate* time);
int KXMetaDataSetGPSDateStamp(__KXMetaData* metadata, const __KXDate* date);

// Texts for people. The catalog stores them and reads the numbers back, so their forms are fixed.

CFStringPtr KXMetaDataGetISOCopy(const __KXMetaData* metadata);          ///< "ISO 400"
CFStringPtr KXMetaDataGetShutterSpeedCopy(const __KXMetaData* metadata); ///< "1/250", "0.6 s", "2.0 s"
CFStringPtr KXMetaDataGetApertureCopy(const __KXMetaData* metadata);     ///< "f/2.8"
CFStringPtr KXMetaDataGetExposureBiasCopy(const __KXMetaData* metadata); ///< "EV -0.67"
CFStringPtr KXMetaDataGetFocalLengthCopy(const __KXMetaData* metadata);  ///< "50 mm"

/// The names of EXIF's codes; null for a code that has none.
CFStringPtr KXMetaDataCreateExposureProgramString(int16_t code);
CFStringPtr KXMetaDataCreateFlashString(int16_t code);
CFStringPtr KXMetaDataCreateMeteringModeString(int16_t code);
CFStringPtr KXMetaDataCreateWhiteBalanceString(int16_t code);

/// The labels are "Red", "Yellow", "Green", "Blue" and "Purple".
bool KXMetaDataGetColorFromString(CFStringRef label, KXMetaDataColor* color);
CFStringPtr KXMetaDataGetStringFromColorCopy(KXMetaDataColor color);

/// Brings a camera's names to their everyday form: "NIKON CORPORATION", "NIKON D5000" become "Nikon", "D5000". Each of
/// the two results is a new string where that name changed, and otherwise null.
int KXMetaDataCorrectCameraModel(CFStringRef make, CFStringRef model, CFStringRef* correctedMake,
                                 CFStringRef* correctedModel, bool* changed);
/// The same for a lens: "EF24-105mm F4.0L" becomes "EF 24-105mm f/4L".
int KXMetaDataCorrectLensModel(CFStringRef make, CFStringRef model, CFStringRef* correctedModel, bool* changed);
