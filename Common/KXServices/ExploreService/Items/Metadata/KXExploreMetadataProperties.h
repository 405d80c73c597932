#pragma once

#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataAttributes.h"
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataMutex.h"
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataValues.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreSearchOperator.h"
#include "Platform/Core/KXOrientation.h"
#include "Platform/Foundation/CFBase.h"

#include <QJsonObject>

#include <bitset>

class KXExplorePersistableStream;
struct __KXMetaData;
struct KXMetaDataColor;
struct KXRational;
enum KXColorProfileStandardProfile : int32_t;
enum KXDensityUnits : int32_t;
enum KXMetaDataUserFlags : int32_t;

/// The catalog's record of the metadata of one photo or video.
///
/// A record may lack a field, which is not the same as holding an empty value: the accessors whose names end in "Empty"
/// tell that it lacks one. A setter returns true when it stored the value, which it does when the value differs or
/// `force` is given; the record then counts as changed and stamps `changedDate`.
///
/// Hold the record's lock around every use, through `KXExploreMetadataLocker` or the lock of the item that owns it. The
/// lock is not recursive, and the holder must not call what locks the record itself: `fromJson`, `equalTo`,
/// `contentEmpty`, `toJson` asked to lock, and `createCopy`. An operation that reads a second record locks that one, so
/// two threads must not merge the same two records in opposite directions.
class KXExploreMetadataProperties : public CBaseCore, protected KXExploreMetadataAttributes {
public:
    using Field = KXExploreMetadataField;

    static constexpr int kInvalidRating = -1;

    void lock() const { mMutex.lock(); }
    void unlock() const { mMutex.unlock(); }

    bool has(Field field) const { return mPresent[static_cast<size_t>(field)]; }
    /// True until something is stored through a setter, JSON or an import.
    bool empty() const { return !mHasContent; }
    /// True when the JSON form would hold no more than the change date and the template.
    bool contentEmpty() const;
    /// Empties the record without counting that as a change. A few fields stay: see the field table.
    void clear();

    // What the user thinks of the photo.
    int rating() const { return mValues.rating; }
    bool ratingEmpty() const { return !has(Field::rating); }
    /// 0 and `kInvalidRating` both mean no stars, which is stored as 0.
    bool setRating(int rating);
    void clearRating();
    KXMetaDataUserFlags userFlag() const { return KXMetaDataUserFlags(mValues.userFlag); }
    bool userFlagEmpty() const { return !has(Field::userFlag); }
    bool setUserFlag(KXMetaDataUserFlags value, bool force = false) { return set<int>(Field::userFlag, value, force); }
    QString label() const { return mValues.label; }
    bool labelEmpty() const { return !has(Field::label); }
    bool setLabel(const QString& text) { return set(Field::label, text); }
    void setLabelToNull();
    /// The label as a colour; opaque black when it names none.
    KXMetaDataColor color() const;
    /// Names the label after a colour, without counting that as a change.
    bool setColor(const KXMetaDataColor& color);

    // What the photo shows.
    QString title() const { return mValues.title; }
    bool titleEmpty() const { return !has(Field::title); }
    bool setTitle(const QString& text, bool force = false) { return set(Field::title, text, force); }
    QString headline() const { return mValues.headline; }
    bool headlineEmpty() const { return !has(Field::headline); }
    bool setHeadline(const QString& text, bool force = false) { return set(Field::headline, text, force); }
    QString description() const { return mValues.description; }
    bool descriptionEmpty() const { return !has(Field::description); }
    bool setDescription(const QString& text, bool force = false) { return set(Field::description, text, force); }
    QString descriptionWriter() const { return mValues.descriptionWriter; }
    bool descriptionWriterEmpty() const { return !has(Field::descriptionWriter); }
    bool setDescriptionWriter(const QString& text, bool force = false)
    {
        return set(Field::descriptionWriter, text, force);
    }
    QString userComments() const { return mValues.userComments; }
    bool userCommentsEmpty() const { return !has(Field::userComments); }
    bool setUserComments(const QString& text, bool force = false) { return set(Field::userComments, text, force); }
    void clearUserComments() { forget({Field::userComments}); }
    QString subjectCode() const { return mValues.subjectCode; }
    bool subjectCodeEmpty() const { return !has(Field::subjectCode); }
    bool setSubjectCode(const QString& text, bool force = false) { return set(Field::subjectCode, text, force); }
    QString intellectualGenre() const { return mValues.intellectualGenre; }
    bool intellectualGenreEmpty() const { return !has(Field::intellectualGenre); }
    bool setIntellectualGenre(const QString& text, bool force = false)
    {
        return set(Field::intellectualGenre, text, force);
    }
    QString sceneCode() const { return mValues.sceneCode; }
    bool sceneCodeEmpty() const { return !has(Field::sceneCode); }
    bool setSceneCode(const QString& text, bool force = false) { return set(Field::sceneCode, text, force); }

    QStringList keywords() const { return mValues.keywords; }
    bool keywordsEmpty() const { return !has(Field::keywords); }
    /// Drops empty entries and a final "|". The same keywords in another order are no change.
    bool setKeywords(const QStringList& keywords, bool force = false);
    bool mergeKeywords(const QStringList& keywords);
    bool containsKeywords(const QStringList& keywords) const;
    bool keywordsEqual(const QStringList& keywords) const;
    /// Paths of keywords, their levels joined by "|".
    QStringList hierarchicalKeywords() const { return mValues.hierarchicalKeywords; }
    bool hierarchicalKeywordsEmpty() const { return !has(Field::hierarchicalKeywords); }
    /// Also adds each level to the plain keywords.
    bool setHierarchicalKeywords(const QStringList& paths, bool force = false);
    bool mergeHierarchicalKeywords(const QStringList& paths);

    // When it was taken: the date-time as it was given, in its own zone; a reading of local time, whose zone is
    // unknown, is the camera's clock held as UTC. With an offset, the offset gives the camera's clock time.
    QDateTime captureDate() const { return mValues.captureDate; }
    bool captureDateEmpty() const { return !has(Field::captureDate); }
    /// With `wallClock`, only the calendar dates and clock times are compared, whatever zones they carry.
    bool setCaptureDate(const QDateTime& date, bool wallClock = false);
    /// Seconds ahead of UTC.
    int captureDateOffset() const { return mValues.captureDateOffset; }
    bool captureDateOffsetEmpty() const { return !has(Field::captureDateOffset); }
    bool setCaptureDateOffset(int value) { return set(Field::captureDateOffset, value); }

    // Where it was taken.
    QString sublocation() const { return mValues.sublocation; }
    bool sublocationEmpty() const { return !has(Field::sublocation); }
    bool setSublocation(const QString& text, bool force = false) { return set(Field::sublocation, text, force); }
    QString locationCity() const { return mValues.locationCity; }
    bool locationCityEmpty() const { return !has(Field::locationCity); }
    bool setLocationCity(const QString& text, bool force = false) { return set(Field::locationCity, text, force); }
    QString locationState() const { return mValues.locationState; }
    bool locationStateEmpty() const { return !has(Field::locationState); }
    bool setLocationState(const QString& text, bool force = false) { return set(Field::locationState, text, force); }
    QString locationCountry() const { return mValues.locationCountry; }
    bool locationCountryEmpty() const { return !has(Field::locationCountry); }
    bool setLocationCountry(const QString& text, bool force = false)
    {
        return set(Field::locationCountry, text, force);
    }
    QString locationISOCountryCode() const { return mValues.locationISOCountryCode; }
    bool locationISOCountryCodeEmpty() const { return !has(Field::locationISOCountryCode); }
    bool setLocationISOCountryCode(const QString& text, bool force = false)
    {
        return set(Field::locationISOCountryCode, text, force);
    }
    /// Degrees, minutes and seconds of latitude and longitude.
    QString gps() const { return mValues.gps; }
    bool gpsEmpty() const { return !has(Field::gps); }
    bool setGPS(const QString& text, bool force = false) { return set(Field::gps, text, force); }
    QDate gpsDateStamp() const { return mValues.gpsDateStamp; }
    bool gpsDateStampEmpty() const { return !has(Field::gpsDateStamp); }
    bool setGPSDateStamp(const QDate& value) { return set(Field::gpsDateStamp, value); }
    QTime gpsTimeStamp() const { return mValues.gpsTimeStamp; }
    bool gpsTimeStampEmpty() const { return !has(Field::gpsTimeStamp); }
    bool setGPSTimeStamp(const QTime& value) { return set(Field::gpsTimeStamp, value); }
    QString gpsAltitude() const { return mValues.gpsAltitude; }
    bool gpsAltitudeEmpty() const { return !has(Field::gpsAltitude); }
    bool setGPSAltitude(const QString& text, bool force = false) { return set(Field::gpsAltitude, text, force); }
    int gpsAltitudeRef() const { return mValues.gpsAltitudeRef; }
    bool gpsAltitudeRefEmpty() const { return !has(Field::gpsAltitudeRef); }
    bool setGPSAltitudeRef(int value) { return set(Field::gpsAltitudeRef, value); }
    QString gpsDirection() const { return mValues.gpsDirection; }
    bool gpsDirectionEmpty() const { return !has(Field::gpsDirection); }
    bool setGPSDirection(const QString& text, bool force = false) { return set(Field::gpsDirection, text, force); }
    /// Clears the position and all that goes with it.
    void clearGPS();

    // Who took it, and the rights to it.
    QStringList artists() const { return mValues.artists; }
    bool artistsEmpty() const { return !has(Field::artists); }
    bool setArtists(const QStringList& value, bool force = false) { return set(Field::artists, value, force); }
    /// Leaves the record knowing that there are none.
    /// Empties the list and keeps it known to be empty; the previous list stays as it was.
    void clearArtists()
    {
        mValues.artists.clear();
        noteChangeOf(Field::artists);
    }
    /// Names that differ in case only count as the same.
    bool mergeArtists(const QStringList& artists);
    QString jobTitle() const { return mValues.jobTitle; }
    bool jobTitleEmpty() const { return !has(Field::jobTitle); }
    bool setJobTitle(const QString& text, bool force = false) { return set(Field::jobTitle, text, force); }
    QString contactAddress() const { return mValues.contactAddress; }
    bool contactAddressEmpty() const { return !has(Field::contactAddress); }
    bool setContactAddress(const QString& text, bool force = false) { return set(Field::contactAddress, text, force); }
    QString contactCity() const { return mValues.contactCity; }
    bool contactCityEmpty() const { return !has(Field::contactCity); }
    bool setContactCity(const QString& text, bool force = false) { return set(Field::contactCity, text, force); }
    QString contactState() const { return mValues.contactState; }
    bool contactStateEmpty() const { return !has(Field::contactState); }
    bool setContactState(const QString& text, bool force = false) { return set(Field::contactState, text, force); }
    QString contactPostalCode() const { return mValues.contactPostalCode; }
    bool contactPostalCodeEmpty() const { return !has(Field::contactPostalCode); }
    bool setContactPostalCode(const QString& text, bool force = false)
    {
        return set(Field::contactPostalCode, text, force);
    }
    QString contactCountry() const { return mValues.contactCountry; }
    bool contactCountryEmpty() const { return !has(Field::contactCountry); }
    bool setContactCountry(const QString& text, bool force = false) { return set(Field::contactCountry, text, force); }
    QString contactPhone() const { return mValues.contactPhone; }
    bool contactPhoneEmpty() const { return !has(Field::contactPhone); }
    bool setContactPhone(const QString& text, bool force = false) { return set(Field::contactPhone, text, force); }
    QString contactEmail() const { return mValues.contactEmail; }
    bool contactEmailEmpty() const { return !has(Field::contactEmail); }
    bool setContactEmail(const QString& text, bool force = false) { return set(Field::contactEmail, text, force); }
    QString contactWebsite() const { return mValues.contactWebsite; }
    bool contactWebsiteEmpty() const { return !has(Field::contactWebsite); }
    bool setContactWebsite(const QString& text, bool force = false) { return set(Field::contactWebsite, text, force); }
    QString jobIdentifier() const { return mValues.jobIdentifier; }
    bool jobIdentifierEmpty() const { return !has(Field::jobIdentifier); }
    bool setJobIdentifier(const QString& text, bool force = false) { return set(Field::jobIdentifier, text, force); }
    QString instructions() const { return mValues.instructions; }
    bool instructionsEmpty() const { return !has(Field::instructions); }
    bool setInstructions(const QString& text, bool force = false) { return set(Field::instructions, text, force); }
    QString creditLine() const { return mValues.creditLine; }
    bool creditLineEmpty() const { return !has(Field::creditLine); }
    bool setCreditLine(const QString& text, bool force = false) { return set(Field::creditLine, text, force); }
    QString source() const { return mValues.source; }
    bool sourceEmpty() const { return !has(Field::source); }
    bool setSource(const QString& text, bool force = false) { return set(Field::source, text, force); }
    QString copyright() const { return mValues.copyright; }
    bool copyrightEmpty() const { return !has(Field::copyright); }
    bool setCopyright(const QString& text, bool force = false) { return set(Field::copyright, text, force); }
    QString copyrightURL() const { return mValues.copyrightURL; }
    bool copyrightURLEmpty() const { return !has(Field::copyrightURL); }
    bool setCopyrightURL(const QString& text, bool force = false) { return set(Field::copyrightURL, text, force); }
    QString copyrightStatus() const { return mValues.copyrightStatus; }
    bool copyrightStatusEmpty() const { return !has(Field::copyrightStatus); }
    bool setCopyrightStatus(const QString& text, bool force = false)
    {
        return set(Field::copyrightStatus, text, force);
    }
    QString usageTerms() const { return mValues.usageTerms; }
    bool usageTermsEmpty() const { return !has(Field::usageTerms); }
    bool setUsageTerms(const QString& text, bool force = false) { return set(Field::usageTerms, text, force); }
    QString webstatementOfRights() const { return mValues.webstatementOfRights; }
    bool webstatementOfRightsEmpty() const { return !has(Field::webstatementOfRights); }
    bool setWebstatementOfRights(const QString& text, bool force = false)
    {
        return set(Field::webstatementOfRights, text, force);
    }
    QString licensorURL() const { return mValues.licensorURL; }
    bool licensorURLEmpty() const { return !has(Field::licensorURL); }
    bool setLicensorURL(const QString& text, bool force = false) { return set(Field::licensorURL, text, force); }
    bool rightsMarked() const { return mValues.rightsMarked; }
    bool rightsMarkedEmpty() const { return !has(Field::rightsMarked); }
    bool setRightsMarked(bool value, bool force = false) { return set(Field::rightsMarked, value, force); }
    void clearRightsMarked() { forget({Field::rightsMarked}); }

    // The camera and the lens.
    QString make() const { return mValues.make; }
    bool makeEmpty() const { return !has(Field::make); }
    bool setMake(const QString& text) { return set(Field::make, text); }
    QString model() const { return mValues.model; }
    bool modelEmpty() const { return !has(Field::model); }
    bool setModel(const QString& text) { return set(Field::model, text); }
    QString cameraSN() const { return mValues.cameraSN; }
    bool cameraSNEmpty() const { return !has(Field::cameraSN); }
    bool setCameraSN(const QString& text) { return set(Field::cameraSN, text); }
    KXMetaDataOrientation cameraOrientation() const { return KXMetaDataOrientation(mValues.cameraOrientation); }
    bool cameraOrientationEmpty() const { return !has(Field::cameraOrientation); }
    bool setCameraOrientation(KXMetaDataOrientation value) { return set<int>(Field::cameraOrientation, value); }
    float cameraScaleFactor() const { return mValues.cameraScaleFactor; }
    bool cameraScaleFactorEmpty() const { return !has(Field::cameraScaleFactor); }
    bool setCameraScaleFactor(float value) { return set(Field::cameraScaleFactor, value); }
    QString lens() const { return mValues.lens; }
    bool lensEmpty() const { return !has(Field::lens); }
    bool setLens(const QString& text) { return set(Field::lens, text); }
    QString lensMake() const { return mValues.lensMake; }
    bool lensMakeEmpty() const { return !has(Field::lensMake); }
    bool setLensMake(const QString& text) { return set(Field::lensMake, text); }
    QString lensModel() const { return mValues.lensModel; }
    bool lensModelEmpty() const { return !has(Field::lensModel); }
    bool setLensModel(const QString& text) { return set(Field::lensModel, text); }
    QString lensID() const { return mValues.lensID; }
    bool lensIDEmpty() const { return !has(Field::lensID); }
    bool setLensID(const QString& text, bool force = false) { return set(Field::lensID, text, force); }

    // The exposure. The texts are for display.
    QString iso() const { return mValues.iso; }
    bool isoEmpty() const { return !has(Field::iso); }
    bool setISO(const QString& text) { return set(Field::iso, text); }
    void clearISO() { forget({Field::iso}); }
    QString shutterSpeed() const { return mValues.shutterSpeed; }
    bool shutterSpeedEmpty() const { return !has(Field::shutterSpeed); }
    bool setShutterSpeed(const QString& text) { return set(Field::shutterSpeed, text); }
    void clearShutterSpeed() { forget({Field::shutterSpeed}); }
    float aperture() const { return mValues.aperture; }
    bool apertureEmpty() const { return !has(Field::aperture); }
    bool setAperture(float value) { return set(Field::aperture, value); }
    QString apertureString() const { return mValues.apertureString; }
    bool apertureStringEmpty() const { return !has(Field::apertureString); }
    bool setApertureString(const QString& text) { return set(Field::apertureString, text); }
    void clearAperture() { forget({Field::aperture, Field::apertureString}); }
    QString exposureBias() const { return mValues.exposureBias; }
    bool exposureBiasEmpty() const { return !has(Field::exposureBias); }
    bool setExposureBias(const QString& text) { return set(Field::exposureBias, text); }
    void clearExposureBias() { forget({Field::exposureBias}); }
    float focalLength() const { return mValues.focalLength; }
    bool focalLengthEmpty() const { return !has(Field::focalLength); }
    bool setFocalLength(float value) { return set(Field::focalLength, value); }
    QString focalLengthString() const { return mValues.focalLengthString; }
    bool focalLengthStringEmpty() const { return !has(Field::focalLengthString); }
    bool setFocalLengthString(const QString& text) { return set(Field::focalLengthString, text); }
    void clearFocalLength();
    float focalLengthIn35mm() const { return mValues.focalLengthIn35mm; }
    bool focalLengthIn35mmEmpty() const { return !has(Field::focalLengthIn35mm); }
    bool setFocalLengthIn35mm(float value) { return set(Field::focalLengthIn35mm, value); }
    /// Returns whether the record has one.
    bool focusDistance(float& distance) const;
    bool focusDistanceEmpty() const { return !has(Field::focusDistance); }
    bool setFocusDistance(float value) { return set(Field::focusDistance, value); }
    void clearFocusDistance() { forget({Field::focusDistance}); }

    // Camera settings are EXIF codes. A setter refuses a code for which the document library has no text.
    QString whiteBalance() const { return cameraSettingText(Field::whiteBalance); }
    int whiteBalanceEnum() const { return mValues.whiteBalance; }
    bool whiteBalanceEmpty() const { return !has(Field::whiteBalance); }
    bool setWhiteBalance(int value) { return set(Field::whiteBalance, value); }
    void clearWhiteBalance() { forget({Field::whiteBalance}); }
    QString meteringMode() const { return cameraSettingText(Field::meteringMode); }
    int meteringModeEnum() const { return mValues.meteringMode; }
    bool meteringModeEmpty() const { return !has(Field::meteringMode); }
    bool setMeteringMode(int value) { return set(Field::meteringMode, value); }
    void clearMeteringMode() { forget({Field::meteringMode}); }
    QString flash() const { return cameraSettingText(Field::flash); }
    int flashEnum() const { return mValues.flash; }
    bool flashEmpty() const { return !has(Field::flash); }
    bool setFlash(int value) { return set(Field::flash, value); }
    void clearFlash() { forget({Field::flash}); }
    QString exposureProgram() const { return cameraSettingText(Field::exposureProgram); }
    int exposureProgramEnum() const { return mValues.exposureProgram; }
    bool exposureProgramEmpty() const { return !has(Field::exposureProgram); }
    bool setExposureProgram(int value) { return set(Field::exposureProgram, value); }
    void clearExposureProgram() { forget({Field::exposureProgram}); }

    // The image.
    _KXSize dimensions() const { return mValues.dimensions; }
    bool setDimensions(const _KXSize& value) { return set(Field::dimensions, value); }
    /// Also true for a size too small to be a photo's.
    bool dimensionsEmpty() const;
    KXMetaDataOrientation orientation() const { return KXMetaDataOrientation(mValues.orientation); }
    bool orientationEmpty() const { return !has(Field::orientation); }
    bool setOrientation(KXMetaDataOrientation value) { return set<int>(Field::orientation, value); }
    KXColorProfileStandardProfile colorProfileEnum() const
    {
        return KXColorProfileStandardProfile(mValues.colorProfileEnum);
    }
    bool colorProfileEnumEmpty() const { return !has(Field::colorProfileEnum); }
    bool setColorProfileEnum(KXColorProfileStandardProfile value) { return set<int>(Field::colorProfileEnum, value); }
    int depth() const { return mValues.depth; }
    bool depthEmpty() const { return !has(Field::depth); }
    bool setDepth(int value) { return set(Field::depth, value); }
    int channels() const { return mValues.channels; }
    bool channelsEmpty() const { return !has(Field::channels); }
    bool setChannels(int value) { return set(Field::channels, value); }
    /// False, with both untouched, when the record has none.
    bool resolution(float& horizontal, float& vertical) const;
    bool resolutionEmpty() const { return !has(Field::resolution); }
    bool setResolution(float horizontal, float vertical);
    bool setResolution(const KXRational& horizontal, const KXRational& vertical);
    KXDensityUnits resolutionUnits() const { return KXDensityUnits(mValues.resolutionUnits); }
    bool resolutionUnitsEmpty() const { return !has(Field::resolutionUnits); }
    bool setResolutionUnits(KXDensityUnits value) { return set<int>(Field::resolutionUnits, value); }
    /// The resolution in pixels per inch.
    float ppi() const;
    bool smart() const { return mValues.smart; }
    bool smartEmpty() const { return !has(Field::smart); }
    bool setSmart(bool value) { return set(Field::smart, value); }
    /// The length of a video, in seconds.
    int duration() const { return mValues.duration; }
    bool durationEmpty() const { return !has(Field::duration); }
    bool setDuration(int value) { return set(Field::duration, value); }
    /// "mm:ss" or "hh:mm:ss"; empty without a duration.
    QString formatDuration() const;

    // The metadata template that was applied.
    std::string metadataTemplateGUID() const { return mValues.metadataTemplateGUID; }
    bool metadataTemplateGUIDEmpty() const { return !has(Field::metadataTemplateGUID); }
    bool setMetadataTemplateGUID(const std::string& guid, bool force = false);
    quint32 metadataTemplateChecksum() const { return mValues.metadataTemplateChecksum; }
    bool metadataTemplateChecksumEmpty() const { return !has(Field::metadataTemplateChecksum); }
    bool setMetadataTemplateChecksum(quint32 value, bool force = false)
    {
        return set(Field::metadataTemplateChecksum, value, force);
    }

    bool isChanged() const { return mValues.changed; }
    /// False also lowers `gpsChanged`.
    void setChanged(bool changed);
    QDateTime changedDate() const { return mValues.changedDate; }
    /// Ignores an invalid date.
    void setChangedDate(const QDateTime& date);
    /// The whole hours by which local time was ahead of UTC at `changedDate`.
    int changedDateOffset() const { return mValues.changedDateOffset; }
    bool gpsChanged() const { return mValues.gpsChanged; }
    bool orientationChanged() const { return mValues.orientationChanged; }
    /// Forgets the values from before the latest changes, and lowers `orientationChanged`.
    void clearChangedValues();
    /// Gives `target` the user's fields as they were before the latest changes. Returns `target.isChanged()`.
    bool makeOldValuePropertiesNoLock(KXExploreMetadataProperties& target) const;

    /// The descriptive fields in lower case, each followed by a space.
    QString searchableText() const { return mSearchableText; }
    void computeSearchableText();
    bool searchText(const QString& term, KXExploreSearchOperator op) const;

    /// A record with the same content, which the caller releases.
    KXExploreMetadataProperties* createCopy() const;
    /// Takes every field that `source` has. With `overwrite`, what the user can edit is also taken where `source` lacks
    /// it. With `wallClock`, capture dates that show the same clock time count as equal.
    void mergeLocked(const KXExploreMetadataProperties* source, bool overwrite, bool wallClock);
    /// Takes the fields of `source` that this record lacks.
    void populateEmptyFields(const KXExploreMetadataProperties* source);
    int copyBlocks(const KXExploreMetadataProperties* source, const KXExploreMetadataBlocks& blocks);
    bool equalTo(const KXExploreMetadataProperties* other, const KXExploreMetadataBlocks& blocks) const;
    /// Makes a record, which the caller releases, of a template's fields and the keywords of both. Locks neither.
    static int mergeMetadata(const KXExploreMetadataProperties* base, const KXExploreMetadataProperties* overlay,
                             KXExploreMetadataProperties*& result);

    /// The form that settings sidecars and sync messages carry.
    QJsonObject toJson(bool lock) const;
    /// Applies the keys that `json` has, without stamping `changedDate`. True when a field changed. Takes the lock.
    bool fromJson(const QJsonObject& json);

    /// Whether a tag of an item's record lies in the metadata's range.
    static bool ownsTag(int tag);
    int writeBytes(KXExplorePersistableStream& stream) const;
    /// Reads the value of one field, which doesn't count as a change. Nothing is read for an unknown tag.
    int readBytesSelf(KXExplorePersistableStream& stream, int tag, bool& handled);

    /// Fills the record from the metadata of a file.
    int fromKXMetadata(__KXMetaData* metadata);
    /// Makes metadata to write to a file. The caller releases it, also after a failure. `keepUTCCaptureDate` keeps a
    /// capture date in UTC as it is, unless it has an offset: then it goes out as the clock time at that offset.
    int makeKXMetadataCopy(__KXMetaData*& metadata, bool keepUTCCaptureDate) const;
    /// The lens-correction data for the RAW pipeline, which the caller owns. Null when the record tells too little.
    int createLensCorrectionData(void*& data);

    /// Replaces `list` with the distinct strings of `array`, and raises `ok` unless that is null.
    static int CFArrayToQList(CFArrayRef array, QStringList& list, bool& ok);

protected:
    /// Reads the creator's contact block into the contact fields.
    void loadContactInfo(__KXMetaData* metadata);
    /// The profile whose display name is exactly `name`, none for any other text.
    KXColorProfileStandardProfile colorProfileFromString(const QString& name) const;
    /// The display name of a profile, "Unknown" for one without a name.
    QString colorProfileToString(KXColorProfileStandardProfile profile) const;
    /// Writes a position given as degrees, minutes and seconds with their references; nothing unless it has all eight.
    void convertGPS(__KXMetaData* metadata, const QString& gps) const;

private:
    /// What the field's setter does. `Value` is the type of its member of `KXExploreMetadataValues`.
    template <typename Value>
    bool set(Field field, const Value& value, bool force = false);
    template <typename Value>
    void store(Field field, const Value& value);
    void setPresent(Field field, bool present = true) { mPresent[static_cast<size_t>(field)] = present; }
    void reset(Field field);
    /// Drops those of the fields that the record has, as a change.
    void forget(std::initializer_list<Field> fields);
    void rememberPreviousValue(Field field);
    void noteChangeOf(Field field);
    void setStamp(const QDateTime& date);
    QString cameraSettingText(Field field) const;
    static QString describeCameraSetting(Field field, int code);

    void take(Field field, const KXExploreMetadataProperties& source, bool force = false);
    void takeTemplate(const KXExploreMetadataProperties& source);
    void takePanorama(const KXExploreMetadataProperties& source);
    void fillCaptureDate(const KXExploreMetadataProperties& source);
    void settleMergedDate(const KXExploreMetadataProperties& source, const QDateTime& dateBefore);

    bool applyJson(Field field, const QJsonValue& value);

    void importRatingAndLabel(__KXMetaData* metadata);
    void importTexts(__KXMetaData* metadata);
    void importLists(__KXMetaData* metadata);
    void importCamera(__KXMetaData* metadata);
    void importImage(__KXMetaData* metadata);
    void importCaptureDate(__KXMetaData* metadata);
    void importGPS(__KXMetaData* metadata);
    void importChangedDate(__KXMetaData* metadata);
    void loadText(Field field, const QString& text);

    void exportTexts(__KXMetaData* metadata) const;
    void exportNumbers(__KXMetaData* metadata) const;
    void exportExposure(__KXMetaData* metadata) const;
    void exportCaptureDate(__KXMetaData* metadata, bool keepUTCCaptureDate) const;
    void exportGPS(__KXMetaData* metadata) const;
    int writeContactInfo(__KXMetaData* metadata) const;

    bool mHasContent = false;
    mutable KXExploreMetadataMutex mMutex;
    QString mSearchableText;
    QString mPreviousSearchableText;
    bool mSuppressStamp = false;
    KXExploreMetadataValues mValues;
    std::bitset<static_cast<size_t>(Field::count)> mPresent;
};

/// Keeps a metadata record alive and locked for its lifetime.
class KXExploreMetadataLocker {
public:
    /// A null record makes a locker that does nothing.
    explicit KXExploreMetadataLocker(const KXExploreMetadataProperties* record)
    {
        if (!record)
            return;
        record->AddRef();
        mRecord = record;
        mRecord->lock();
    }
    ~KXExploreMetadataLocker()
    {
        if (!mRecord)
            return;
        if (mLocked)
            mRecord->unlock();
        mRecord->Release();
        mRecord = nullptr;
    }
    /// Releases the record's mutex before the locker ends; the end then only drops the reference.
    void unlock()
    {
        if (!mRecord || !mLocked)
            return;
        mLocked = false;
        mRecord->unlock();
    }
    KXExploreMetadataLocker(const KXExploreMetadataLocker&) = delete;
    KXExploreMetadataLocker& operator=(const KXExploreMetadataLocker&) = delete;

private:
    const KXExploreMetadataProperties* mRecord = nullptr;
    bool mLocked = true;
};
