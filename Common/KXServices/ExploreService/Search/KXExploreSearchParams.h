#pragma once

#include "Common/KXServices/ExploreService/Items/ExploreItemType.h"
#include "Common/KXServices/ExploreService/Items/KXExploreKey.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreSearchOperator.h"
#include "Common/Utilities/KXQtPath.h"
#include "Platform/Core/CBaseCore.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <array>
#include <vector>

/// One set of catalog search criteria and the settings of where and how a search runs.
///
/// Every criterion holds a value, an operator, the value it had before its last change and whether it was set; they
/// live in one array per kind of value, described by one table each (in the source file), so that clearing,
/// copying and comparing walk the same list. A setter takes effect only on a change: it keeps the replaced value as
/// the previous one, raises the criterion's set flag and the object's modified flag.
///
/// Built on one thread and then read by several search threads at once; takes no locks.
class IKXExploreToolsForFilter;
class KXExploreBaseItem;
class KXExploreMetadataProperties;
struct _KXSize;

class KXExploreSearchParams : public CBaseCore {
public:
    enum FileType : int {
        kFileTypeNone = 0,
        kFileTypeRaw = 1,
        kFileTypeTiff = 2,
        kFileTypePng = 3,
        kFileTypeJpeg = 4,
        kFileTypePsb = 5,
        kFileTypePsd = 6,
        kFileTypeDng = 7,
        kFileTypeDocument = 8,
        kFileTypeM4v = 9,
        kFileTypeMov = 10,
        kFileTypeAvi = 11,
        kFileTypeWmv = 12,
        kFileTypeMpeg = 13,
        kFileTypeMts = 14,
        kFileTypeHeic = 15,
    };
    enum OrientationType : int { kOrientationNone = 0, kLandscape = 1, kPortrait = 2, kSquare = 3 };
    enum TimeOfDay : int { kTimeOfDayNone = 0, kMorning = 1, kAfternoon = 2, kEvening = 3, kNight = 4 };
    enum Season : int {
        kSeasonNone = 0,
        kNorthWinter = 1,
        kNorthSpring = 2,
        kNorthSummer = 3,
        kNorthAutumn = 4,
        kSouthWinter = 5,
        kSouthSpring = 6,
        kSouthSummer = 7,
        kSouthAutumn = 8,
    };
    enum FlashValue : int { kFlashNone = -1, kFlashNoInformation = 0, kFlashFired = 1, kFlashNotFired = 2 };
    enum MetadataChanged : int {
        kMetadataChangedNone = -1,
        kMetadataChangeDatesExist = 0,
        kMetadataUnchanged = 1,
        kMetadataChangedAfter = 2,
    };
    enum SyncState : int { kSyncNone = -1, kSyncNotConnected = 0, kSyncSynced = 1, kSyncSyncedCloudObject = 2 };
    enum CompareCast : int { kCastText = 1, kCastInteger = 2, kCastFloat = 3 };
    enum PrimaryKeySource : int { kPrimaryKeyDefault = 0 };

    /// A criterion value and the upper end of a range (operator between); empty when both are null.
    struct _Value {
        QVariant value;
        QVariant endValue;

        _Value() = default;
        _Value(QVariant v, QVariant end = {})
            : value(std::move(v))
            , endValue(std::move(end))
        {
        }
        bool isEmpty() const { return value.isNull() && endValue.isNull(); }
        void clear() { value.clear(), endValue.clear(); }
        bool operator==(const _Value& other) const { return value == other.value && endValue == other.endValue; }
        bool operator!=(const _Value& other) const { return !(*this == other); }

        /// The value's text form under `key` and, when the end value is set, the end's under `key` + "_end".
        void toJson(const QString& key, QJsonObject& json) const;
        /// Reads both parts as texts when `key` is present (an absent end gives an empty text); false otherwise.
        bool fromJson(const QString& key, const QJsonObject& json);
        bool convertToFeet();
        bool convertToMeters();
    };

    struct _NameEntry {
        QString name;
        KXExploreSearchOperator op = kSearchOpIs;
        bool operator==(const _NameEntry& other) const { return name == other.name && op == other.op; }
    };

    template <class T>
    struct Criterion {
        T value {};
        KXExploreSearchOperator op = kSearchOpNone;
        T previous {};
        bool set = false;
    };

    enum TextId : int {
        kFilePath,
        kAlbumName,
        kEverything,
        kLabelText,
        kStatusTitle,
        kDescription,
        kJobIdentifier,
        kCopyrightStatus,
        kAuthor,
        kCountry,
        kState,
        kCity,
        kSublocation,
        kGPS,
        kCameraModel,
        kCameraMake,
        kCameraSerialNumber,
        kLens,
        kAIClass,
        kTextCount
    };
    enum ValueId : int {
        kCaptureDate,
        kEditDate,
        kFileCreationDate,
        kFileModificationDate,
        kWidth,
        kHeight,
        kLongEdge,
        kShortEdge,
        kMegapixels,
        kFileSize,
        kRating,
        kGPSAltitude,
        kFocalLength,
        kAperture,
        kShutterSpeed,
        kExposureBias,
        kISO,
        kFaceCount,
        kFaceGender,
        kLayerCount,
        kValueCount
    };
    enum NumberId : int {
        kTimeOfDayId,
        kOrientationId,
        kFileTypeId,
        kFaceAge,
        kNdeSettings,
        kMetadataChangedId,
        kFlash,
        kExposureProgram,
        kSeasonId,
        kSync,
        kCloudConnectState,
        kNumberCount
    };
    enum FlagId : int {
        kPublished,
        kExists,
        kSourceOnline,
        kFurther,
        kSearchRootWatchedContent,
        kRecursive,
        kMetadataLoaded,
        kFavorite,
        kCataloged,
        kCatalogRoot,
        kVirtual,
        kCloudConnectRoot,
        kCloudConnectObject,
        kFlagCount
    };

    KXExploreSearchParams();
    KXExploreSearchParams(const KXExploreSearchParams& other);
    KXExploreSearchParams& operator=(const KXExploreSearchParams& other);
    ~KXExploreSearchParams() override;

    void copy(const KXExploreSearchParams& other);
    bool operator==(const KXExploreSearchParams& other) const;
    bool operator!=(const KXExploreSearchParams& other) const { return !(*this == other); }

    void clear();
    void clearCriteria();
    void clearOldCriteria();

    /// The stored form: sparse, a criterion that is not set writes no key.
    QJsonObject createJson() const;
    /// Reads the keys it knows, older forms included, into the set as it is; never fails.
    int loadJson(const QJsonObject& json);

    /// Fills `target` with this set as it was before its unsaved changes; answers whether there were any.
    bool makeOldCriteria(KXExploreSearchParams& target) const;

    bool isModified() const { return d.mModified; }
    void setModified(bool modified);

    // Generic access, by criterion.
    const Criterion<QString>& text(TextId id) const { return d.mTexts[id]; }
    const Criterion<_Value>& valueCriterion(ValueId id) const { return d.mValues[id]; }
    const Criterion<int>& number(NumberId id) const { return d.mNumbers[id]; }
    const Criterion<bool>& flag(FlagId id) const { return d.mFlags[id]; }
    void setText(TextId id, const QString& value, KXExploreSearchOperator op);
    void setValue(ValueId id, const _Value& value, KXExploreSearchOperator op);
    void setNumber(NumberId id, int value, KXExploreSearchOperator op);
    /// Whether a criterion is present, as its reader answers; a present criterion fills both outputs.
    bool readText(TextId id, QString& value, KXExploreSearchOperator& op) const;
    bool readValue(ValueId id, _Value& value, KXExploreSearchOperator& op) const;
    bool readNumber(NumberId id, int& value, KXExploreSearchOperator& op) const;

    // Settings.
    int version() const { return d.mVersion; }
    void setVersion(int version) { d.mVersion = version; }
    const QSet<KXExploreKey>& parents() const { return d.mParents; }
    void setParent(const KXExploreKey& key) { d.mParents = {key}; }
    void addParent(const KXExploreKey& key) { d.mParents.insert(key), d.mModified = true; }
    void setParents(const std::vector<KXExploreKey>& keys);
    void clearParents() { d.mParents.clear(); }
    const KXQtPath& path() const { return d.mPath; }
    void setPath(const KXQtPath& path) { d.mPath = path, d.mModified = true; }
    const KXExploreKey& album() const { return d.mAlbum; }
    void setAlbum(const KXExploreKey& key) { d.mAlbum = key, d.mModified = true; }
    const QString& getGuid() const { return d.mGuid; }
    void setGuid(const QString& guid) { d.mGuid = guid, d.mModified = true; }
    const QString& smartAlbumGuid() const { return d.mSmartAlbumGuid; }
    const KXExploreKey& catalogToSearch() const { return d.mCatalogToSearch; }
    void setCatalogToSearch(const KXExploreKey& key) { d.mCatalogToSearch = key; }
    bool ignoreOfflineStatus() const { return d.mIgnoreOfflineStatus; }
    void setIgnoreOfflineStatus(bool ignore) { d.mIgnoreOfflineStatus = ignore; }
    bool groupRawPlusJpg() const { return d.mGroupRawPlusJpg; }
    void setGroupRawPlusJpg(bool group) { d.mGroupRawPlusJpg = group; }
    bool persistSearch() const { return d.mPersistSearch; }
    void setPersistSearch(bool persist) { d.mPersistSearch = persist; }
    int timeLimit() const { return d.mTimeLimit; }
    void setTimeLimit(int limit) { d.mTimeLimit = limit; }
    int resultLimit() const { return d.mResultLimit; }
    bool resultLimitEmpty() const { return !d.mResultLimitSet; }
    void setResultLimit(int limit) { d.mResultLimit = limit, d.mResultLimitSet = true, d.mModified = true; }
    PrimaryKeySource primaryKeySource() const { return d.mPrimaryKeySource; }
    void setPrimaryKeySource(PrimaryKeySource source) { d.mPrimaryKeySource = source; }
    const QString& syncClient() const { return d.mSyncClient; }
    void setSyncClient(const QString& client) { d.mSyncClient = client; }
    const QString& debugName() const { return d.mDebugName; }
    void setDebugName(const QString& name) { d.mDebugName = name; }
    int publishedToService() const { return d.mPublishedToService; }
    void setPublishedToService(int service) { d.mPublishedToService = service, d.mModified = true; }
    const QDateTime& modifiedDate() const { return d.mModifiedDate; }
    bool modifiedDateEmpty() const { return !d.mModifiedDateSet; }
    void setModifiedDate(const QDateTime& date)
    {
        d.mModifiedDate = date, d.mModifiedDateSet = true, d.mModified = true;
    }

    // Flags.
    bool isVirtual() const { return d.mFlags[kVirtual].value; }
    void setVirtual(bool value) { storeFlag(kVirtual, value); }
    bool published() const { return d.mFlags[kPublished].value; }
    bool publishedEmpty() const { return !d.mFlags[kPublished].set; }
    bool publishedChanged() const { return d.mPublishedChanged; }
    void setPublished(bool value);
    bool exists() const { return d.mFlags[kExists].value; }
    bool existsEmpty() const { return !d.mFlags[kExists].set; }
    void setExists(int value) { storeFlag(kExists, value != 0), d.mModified = true; }
    bool sourceOnline() const { return d.mFlags[kSourceOnline].value; }
    bool sourceOnlineEmpty() const { return !d.mFlags[kSourceOnline].set; }
    void setSourceOnline(bool value) { storeFlag(kSourceOnline, value), d.mModified = true; }
    bool searchRootWatchedContent() const { return d.mFlags[kSearchRootWatchedContent].value; }
    bool searchRootWatchedContentEmpty() const { return !d.mFlags[kSearchRootWatchedContent].set; }
    void setSearchRootWatchedContent(bool value) { storeFlag(kSearchRootWatchedContent, value), d.mModified = true; }
    bool recursive() const { return d.mFlags[kRecursive].value; }
    bool recursiveEmpty() const { return !d.mFlags[kRecursive].set; }
    void setRecursive(bool value);
    bool metadataLoaded() const { return d.mFlags[kMetadataLoaded].value; }
    bool metadataLoadedEmpty() const { return !d.mFlags[kMetadataLoaded].set; }
    void setMetadataLoaded(bool value) { storeFlag(kMetadataLoaded, value), d.mModified = true; }
    bool favorite() const { return d.mFlags[kFavorite].value; }
    bool favoriteEmpty() const { return !d.mFlags[kFavorite].set; }
    void setFavorite(bool value) { storeFlag(kFavorite, value), d.mModified = true; }
    bool catalog() const { return d.mFlags[kCataloged].value; }
    bool catalogEmpty() const { return !d.mFlags[kCataloged].set; }
    void setCatalog(bool value) { storeFlag(kCataloged, value), d.mModified = true; }
    void clearCatalog() { d.mFlags[kCataloged].value = false, d.mCatalogToSearch = {}; }
    bool catalogRoot() const { return d.mFlags[kCatalogRoot].value; }
    bool catalogRootEmpty() const { return !d.mFlags[kCatalogRoot].set; }
    void setCatalogRoot(bool value) { storeFlag(kCatalogRoot, value), d.mModified = true; }
    bool cloudConnectRoot() const { return d.mFlags[kCloudConnectRoot].value; }
    bool cloudConnectRootSet() const { return d.mFlags[kCloudConnectRoot].set; }
    void setCloudConnectRoot(bool value) { storeFlag(kCloudConnectRoot, value); }
    bool cloudConnectObject() const { return d.mFlags[kCloudConnectObject].value; }
    KXExploreSearchOperator cloudConnectObjectOperator() const { return d.mFlags[kCloudConnectObject].op; }
    bool cloudConnectObjectSet() const { return d.mFlags[kCloudConnectObject].set; }
    void setCloudConnectObject(bool value, KXExploreSearchOperator op);
    bool furtherFlag() const { return d.mFlags[kFurther].value; }

    // Item and file criteria.
    QList<_NameEntry> names() const { return d.mNames; }
    const QString& previousName() const { return d.mPreviousName; }
    KXExploreSearchOperator previousNameOperator() const { return d.mPreviousNameOp; }
    void setName(const QString& name, KXExploreSearchOperator op);
    void addName(const QString& name, KXExploreSearchOperator op) { d.mNames.append({name, op}), d.mModified = true; }
    QString filePath() const { return d.mTexts[kFilePath].value; }
    KXExploreSearchOperator filePathOperator() const { return d.mTexts[kFilePath].op; }
    void setFilePath(const QString& path, KXExploreSearchOperator op) { setText(kFilePath, path, op); }
    bool album(QString& name, KXExploreSearchOperator& op) const { return readText(kAlbumName, name, op); }
    void setAlbum(const QString& name, KXExploreSearchOperator op) { setText(kAlbumName, name, op); }
    QSet<int> types() const { return d.mTypes.value; }
    KXExploreSearchOperator typeOperator() const { return d.mTypes.op; }
    bool typeEmpty() const { return d.mTypes.value.isEmpty(); }
    void setTypes(const QSet<int>& types, KXExploreSearchOperator op);
    void clearTypes();
    bool everything(QString& text, KXExploreSearchOperator& op) const { return readText(kEverything, text, op); }
    bool everythingEmpty() const { return d.mTexts[kEverything].value.isEmpty(); }
    void setEverything(const QString& text, KXExploreSearchOperator op) { setText(kEverything, text, op); }
    FileType fileType() const { return FileType(d.mNumbers[kFileTypeId].value); }
    KXExploreSearchOperator fileTypeOperator() const { return d.mNumbers[kFileTypeId].op; }
    void setFileType(FileType type, KXExploreSearchOperator op) { setNumber(kFileTypeId, type, op); }

    // Dates and sizes.
    bool captureDate(_Value& v, KXExploreSearchOperator& op) const { return readValue(kCaptureDate, v, op); }
    void setCaptureDate(const _Value& v, KXExploreSearchOperator op) { setValue(kCaptureDate, v, op); }
    bool editDate(_Value& v, KXExploreSearchOperator& op) const { return readValue(kEditDate, v, op); }
    void setEditDate(const _Value& v, KXExploreSearchOperator op) { setValue(kEditDate, v, op); }
    bool fileCreationDate(_Value& v, KXExploreSearchOperator& op) const { return readValue(kFileCreationDate, v, op); }
    void setFileCreationDate(const _Value& v, KXExploreSearchOperator op) { setValue(kFileCreationDate, v, op); }
    bool fileModificationDate(_Value& v, KXExploreSearchOperator& op) const
    {
        return readValue(kFileModificationDate, v, op);
    }
    void setFileModificationDate(const _Value& v, KXExploreSearchOperator op)
    {
        setValue(kFileModificationDate, v, op);
    }
    TimeOfDay getTimeOfDay() const { return TimeOfDay(d.mNumbers[kTimeOfDayId].value); }
    KXExploreSearchOperator timeOfDayOperator() const { return d.mNumbers[kTimeOfDayId].op; }
    void setTimeOfDay(TimeOfDay time, KXExploreSearchOperator op) { setNumber(kTimeOfDayId, time, op); }
    _Value width() const { return d.mValues[kWidth].value; }
    bool width(_Value& v, KXExploreSearchOperator& op) const { return readValue(kWidth, v, op); }
    KXExploreSearchOperator widthOperator() const { return d.mValues[kWidth].op; }
    void setWidth(const _Value& v, KXExploreSearchOperator op) { setValue(kWidth, v, op); }
    _Value height() const { return d.mValues[kHeight].value; }
    bool height(_Value& v, KXExploreSearchOperator& op) const { return readValue(kHeight, v, op); }
    KXExploreSearchOperator heightOperator() const { return d.mValues[kHeight].op; }
    void setHeight(const _Value& v, KXExploreSearchOperator op) { setValue(kHeight, v, op); }
    bool longEdge(_Value& v, KXExploreSearchOperator& op) const { return readValue(kLongEdge, v, op); }
    void setLongEdge(const _Value& v, KXExploreSearchOperator op) { setValue(kLongEdge, v, op); }
    bool shortEdge(_Value& v, KXExploreSearchOperator& op) const { return readValue(kShortEdge, v, op); }
    void setShortEdge(const _Value& v, KXExploreSearchOperator op) { setValue(kShortEdge, v, op); }
    bool megapixels(_Value& v, KXExploreSearchOperator& op) const { return readValue(kMegapixels, v, op); }
    void setMegapixels(const _Value& v, KXExploreSearchOperator op) { setValue(kMegapixels, v, op); }
    bool fileSize(_Value& v, KXExploreSearchOperator& op) const { return readValue(kFileSize, v, op); }
    void setFileSize(const _Value& v, KXExploreSearchOperator op) { setValue(kFileSize, v, op); }
    OrientationType orientation() const { return OrientationType(d.mNumbers[kOrientationId].value); }
    bool orientation(int& v, KXExploreSearchOperator& op) const { return readNumber(kOrientationId, v, op); }
    void setOrientation(OrientationType o, KXExploreSearchOperator op) { setNumber(kOrientationId, o, op); }

    // Metadata criteria.
    _Value rating() const { return d.mValues[kRating].value; }
    bool rating(_Value& v, KXExploreSearchOperator& op) const { return readValue(kRating, v, op); }
    KXExploreSearchOperator ratingOperator() const { return d.mValues[kRating].op; }
    bool ratingEmpty() const { return !d.mValues[kRating].set; }
    void setRating(const _Value& v, KXExploreSearchOperator op) { setValue(kRating, v, op); }
    void clearRating();
    QList<int> userFlags() const { return d.mUserFlags.value; }
    KXExploreSearchOperator userFlagsOperator() const { return d.mUserFlags.op; }
    bool userFlagsEmpty() const { return d.mUserFlags.value.isEmpty(); }
    void setUserFlags(const QList<int>& flags, KXExploreSearchOperator op);
    void clearUserFlags();
    QStringList labels() const { return d.mLabels.value; }
    bool labels(QStringList& v, KXExploreSearchOperator& op) const;
    KXExploreSearchOperator labelsOperator() const { return d.mLabels.op; }
    bool labelsEmpty() const { return d.mLabels.value.isEmpty(); }
    void setLabels(const QStringList& labels, KXExploreSearchOperator op);
    void clearLabels();
    bool getLabelText(QString& v, KXExploreSearchOperator& op) const { return readText(kLabelText, v, op); }
    void setLabelText(const QString& v, KXExploreSearchOperator op) { setText(kLabelText, v, op); }
    QStringList keywords() const { return d.mKeywords.value.values(); }
    void addKeyword(const QString& keyword);
    void removeKeyword(const QString& keyword);
    void clearKeywords();
    QStringList hierarchicalKeywords() const { return d.mHierarchicalKeywords.values(); }
    bool hierarchicalKeywords(QStringList& v, KXExploreSearchOperator& op) const;
    KXExploreSearchOperator hierarchicalKeywordsOperator() const { return d.mKeywords.op; }
    void addHierarchicalKeyword(const QString& keyword, KXExploreSearchOperator op);
    void setHierarchicalKeywordOperator(KXExploreSearchOperator op);
    void clearHierarchicalKeywords() { d.mHierarchicalKeywords.clear(), d.mModified = true; }
    bool getStatusTitle(QString& v, KXExploreSearchOperator& op) const { return readText(kStatusTitle, v, op); }
    void setStatusTitle(const QString& v, KXExploreSearchOperator op) { setText(kStatusTitle, v, op); }
    QString description() const { return d.mTexts[kDescription].value; }
    bool description(QString& v, KXExploreSearchOperator& op) const { return readText(kDescription, v, op); }
    KXExploreSearchOperator descriptionOperator() const { return d.mTexts[kDescription].op; }
    void setDescription(const QString& v, KXExploreSearchOperator op) { setText(kDescription, v, op); }
    bool getJobIdentifier(QString& v, KXExploreSearchOperator& op) const { return readText(kJobIdentifier, v, op); }
    void setJobIdentifier(const QString& v, KXExploreSearchOperator op) { setText(kJobIdentifier, v, op); }
    bool getCopyrightStatus(QString& v, KXExploreSearchOperator& op) const { return readText(kCopyrightStatus, v, op); }
    void setCopyrightStatus(const QString& v, KXExploreSearchOperator op) { setText(kCopyrightStatus, v, op); }
    QString author() const { return d.mTexts[kAuthor].value; }
    bool author(QString& v, KXExploreSearchOperator& op) const { return readText(kAuthor, v, op); }
    KXExploreSearchOperator authorOp() const { return d.mTexts[kAuthor].op; }
    void setAuthor(const QString& v, KXExploreSearchOperator op) { setText(kAuthor, v, op); }
    bool country(QString& v, KXExploreSearchOperator& op) const { return readText(kCountry, v, op); }
    void setCountry(const QString& v, KXExploreSearchOperator op) { setText(kCountry, v, op); }
    bool state(QString& v, KXExploreSearchOperator& op) const { return readText(kState, v, op); }
    void setState(const QString& v, KXExploreSearchOperator op) { setText(kState, v, op); }
    bool city(QString& v, KXExploreSearchOperator& op) const { return readText(kCity, v, op); }
    void setCity(const QString& v, KXExploreSearchOperator op) { setText(kCity, v, op); }
    bool sublocation(QString& v, KXExploreSearchOperator& op) const { return readText(kSublocation, v, op); }
    void setSublocation(const QString& v, KXExploreSearchOperator op) { setText(kSublocation, v, op); }
    bool gps(QString& v, KXExploreSearchOperator& op) const { return readText(kGPS, v, op); }
    void setGPS(const QString& v, KXExploreSearchOperator op) { setText(kGPS, v, op); }
    bool GPSaltitude(_Value& v, KXExploreSearchOperator& op) const { return readValue(kGPSAltitude, v, op); }
    void setGPSAltitude(const _Value& v, KXExploreSearchOperator op) { setValue(kGPSAltitude, v, op); }
    bool cameraModel(QString& v, KXExploreSearchOperator& op) const { return readText(kCameraModel, v, op); }
    void setCameraModel(const QString& v, KXExploreSearchOperator op) { setText(kCameraModel, v, op); }
    bool cameraMake(QString& v, KXExploreSearchOperator& op) const { return readText(kCameraMake, v, op); }
    void setCameraMake(const QString& v, KXExploreSearchOperator op) { setText(kCameraMake, v, op); }
    bool cameraSerialNumber(QString& v, KXExploreSearchOperator& op) const
    {
        return readText(kCameraSerialNumber, v, op);
    }
    void setCameraSerialNumber(const QString& v, KXExploreSearchOperator op) { setText(kCameraSerialNumber, v, op); }
    bool lens(QString& v, KXExploreSearchOperator& op) const { return readText(kLens, v, op); }
    void setLens(const QString& v, KXExploreSearchOperator op) { setText(kLens, v, op); }
    _Value focalLength() const { return d.mValues[kFocalLength].value; }
    KXExploreSearchOperator focalLengthOperator() const { return d.mValues[kFocalLength].op; }
    void setFocalLength(const _Value& v, KXExploreSearchOperator op) { setValue(kFocalLength, v, op); }
    _Value aperture() const { return d.mValues[kAperture].value; }
    KXExploreSearchOperator apertureOperator() const { return d.mValues[kAperture].op; }
    void setAperture(const _Value& v, KXExploreSearchOperator op) { setValue(kAperture, v, op); }
    _Value shutterSpeed() const { return d.mValues[kShutterSpeed].value; }
    KXExploreSearchOperator shutterSpeedOperator() const { return d.mValues[kShutterSpeed].op; }
    void setShutterSpeed(const _Value& v, KXExploreSearchOperator op) { setValue(kShutterSpeed, v, op); }
    _Value exposureBias() const { return d.mValues[kExposureBias].value; }
    bool exposureBias(_Value& v, KXExploreSearchOperator& op) const { return readValue(kExposureBias, v, op); }
    KXExploreSearchOperator exposureBiasOperator() const { return d.mValues[kExposureBias].op; }
    void setExposureBias(const _Value& v, KXExploreSearchOperator op) { setValue(kExposureBias, v, op); }
    _Value ISO() const { return d.mValues[kISO].value; }
    KXExploreSearchOperator ISOOperator() const { return d.mValues[kISO].op; }
    void setISO(const _Value& v, KXExploreSearchOperator op) { setValue(kISO, v, op); }
    bool flash(int& v, KXExploreSearchOperator& op) const { return readNumber(kFlash, v, op); }
    void setFlash(FlashValue v, KXExploreSearchOperator op) { setNumber(kFlash, v, op); }
    bool exposureProgram(int& v, KXExploreSearchOperator& op) const { return readNumber(kExposureProgram, v, op); }
    void setExposureProgram(int v, KXExploreSearchOperator op) { setNumber(kExposureProgram, v, op); }
    bool season(int& v, KXExploreSearchOperator& op) const { return readNumber(kSeasonId, v, op); }
    void setSeason(Season v, KXExploreSearchOperator op) { setNumber(kSeasonId, v, op); }
    bool faceCount(_Value& v, KXExploreSearchOperator& op) const { return readValue(kFaceCount, v, op); }
    void setFaceCount(const _Value& v, KXExploreSearchOperator op) { setValue(kFaceCount, v, op); }
    bool faceGender(_Value& v, KXExploreSearchOperator& op) const { return readValue(kFaceGender, v, op); }
    void setFaceGender(const _Value& v, KXExploreSearchOperator op) { setValue(kFaceGender, v, op); }
    bool faceAge(int& v, KXExploreSearchOperator& op) const { return readNumber(kFaceAge, v, op); }
    void setFaceAge(int v, KXExploreSearchOperator op) { setNumber(kFaceAge, v, op); }
    bool aiClass(QString& v, KXExploreSearchOperator& op) const { return readText(kAIClass, v, op); }
    void setAIClass(const QString& v, KXExploreSearchOperator op) { setText(kAIClass, v, op); }
    bool metadataChanged(int& v, KXExploreSearchOperator& op) const { return readNumber(kMetadataChangedId, v, op); }
    void setMetadataChanged(int v, KXExploreSearchOperator op) { setNumber(kMetadataChangedId, v, op); }

    // Edit state and sync criteria.
    int ndeSettings() const { return d.mNumbers[kNdeSettings].value; }
    bool ndeSettings(int& v, KXExploreSearchOperator& op) const { return readNumber(kNdeSettings, v, op); }
    void setNdeSettings(int v, KXExploreSearchOperator op) { setNumber(kNdeSettings, v, op); }
    bool layerCount(_Value& v, KXExploreSearchOperator& op) const { return readValue(kLayerCount, v, op); }
    void setLayerCount(const _Value& v, KXExploreSearchOperator op) { setValue(kLayerCount, v, op); }
    int cloudConnectState() const { return d.mNumbers[kCloudConnectState].value; }
    KXExploreSearchOperator cloudConnectStateOperator() const { return d.mNumbers[kCloudConnectState].op; }
    bool isCloudConnectEmpty() const { return !d.mNumbers[kCloudConnectState].set; }
    bool isCloudConnectStateSynced() const { return d.mNumbers[kCloudConnectState].value == 4; }
    void setCloudConnectState(int state, KXExploreSearchOperator op);
    bool sync(int& v, KXExploreSearchOperator& op) const { return readNumber(kSync, v, op); }
    void setSync(SyncState state, KXExploreSearchOperator op);

    /// The criterion's value and end as dates; for operators 18 and 19 the last N days up to the end of today. True
    /// when a range came out.
    static bool toDateRange(const _Value& value, KXExploreSearchOperator op, QDateTime& start, QDateTime& end);

    /// The text operators' rule, shared with the items' own text searches.
    static bool compareValue(const QString& criterion, const QString& text, KXExploreSearchOperator op)
    {
        return KXExploreCompareText(criterion, text, op);
    }
    static bool compareValueInteger(const _Value& criterion, qint64 item, KXExploreSearchOperator op);
    static bool compareValueInteger(const _Value& criterion, const QString& item, KXExploreSearchOperator op);
    static bool compareValueFloat(const _Value& criterion, float item, KXExploreSearchOperator op);
    static bool compareValueFloat(const _Value& criterion, const QString& item, KXExploreSearchOperator op);
    /// Satisfied by some element, trimmed; an empty list satisfies "is not", "does not contain" and "is empty".
    static bool compareValueList(const QString& criterion, const QStringList& items, KXExploreSearchOperator op);
    static bool compareValue(const _Value& criterion, CompareCast cast, const QString& item,
                             KXExploreSearchOperator op);
    /// A fraction such as 1/250 as its decimal value; any other text unchanged.
    static QString parseRational(const QString& text);
    /// The range of a relative date operator (today ... this year) in local time; false for other operators.
    static bool searchOperatorToDateRange(KXExploreSearchOperator op, QDateTime& start, QDateTime& end);
    static bool dateRangeCompare(const QDateTime& start, const QDateTime& end, const QDateTime& date,
                                 KXExploreSearchOperator op);
    /// Whether `date` satisfies a date criterion of value `value` and operator `op`.
    static bool dateCriterionSatisfied(const _Value& value, KXExploreSearchOperator op, const QDateTime& date);
    /// The capture date criterion as a range; answers whether the criterion is set.
    bool captureDate(QDateTime& start, QDateTime& end, KXExploreSearchOperator& op) const;
    static FileType getFileType(const QString& fileName);

    // Matching one catalog item. Safe from several threads at once, each with its own item.
    bool isFileTypeSatisified(const KXExploreBaseItem* item) const;
    bool isAlbumNameSatisfied(const KXExploreBaseItem* item, bool lockItem) const;
    // The groups of `rootCriteriaSatisifed`: each holds when its criteria are unset.
    bool isSyncSatisfied(const KXExploreBaseItem* item) const;
    bool isLayerCountSatisfied(const KXExploreBaseItem* item) const;
    bool isFileSizeSatisfied(const KXExploreBaseItem* item) const;
    bool isAIClassSatisfied(const KXExploreBaseItem* item) const;
    bool areFacesSatisfied(const KXExploreBaseItem* item) const;
    /// Flags, states, type, parents, albums, folder properties, file dates and size, sync, layers, AI and faces.
    bool rootCriteriaSatisifed(const KXExploreBaseItem* item, bool lockItem, bool useObjectCache,
                               IKXExploreToolsForFilter* tools) const;
    /// File kind, names, path text and free text.
    bool fileCriteriaSatisifed(const KXExploreBaseItem* item) const;
    bool rootCriteriaEmpty() const;
    bool isUserCriteriaEmpty() const;
    bool isFileCriteriaEmpty() const;
    bool isEmpty() const { return rootCriteriaEmpty() && isUserCriteriaEmpty() && isFileCriteriaEmpty(); }
    /// Whether a criterion reads the photo's metadata record.
    bool requiresMetadata() const;
    bool metadataCriteriaSatisifed(const KXExploreBaseItem* item, const KXExploreMetadataProperties* metadata,
                                   bool lockItem) const;
    /// The edit-state criteria: edit settings and the last edit date.
    bool ndeSatisfied(const KXExploreBaseItem* item, bool lockItem, IKXExploreToolsForFilter* tools) const;
    bool valid() const;
    /// The rating criterion for a bare rating; -1, no rating, counts as 0, and every other rating as itself.
    bool ratingSatisifed(int rating) const
    {
        return compareValueInteger(d.mValues[kRating].value, rating == -1 ? 0 : rating, d.mValues[kRating].op);
    }

    /// The text that stands for a photo without a label in a label criterion.
    static inline const QString kLabelNone = QStringLiteral("None");
    /// The photo's hierarchical keywords against the criterion's set and keyword operator.
    bool hierarchicalKeywordMatch(const QStringList& keywords) const;
    /// The orientation criterion for an image of that size.
    bool orientationSatisfied(_KXSize size, KXExploreSearchOperator op) const;
    /// The range of the season that holds month `month` of year `year`; nothing for an unknown season.
    static void getSeason(int season, int year, int month, QDate& start, QDate& end);
    /// The time-of-day criterion for a capture time, in local time.
    bool timeOfDateSatisfied(const QDateTime& date) const;
    /// The search value of one edit-kind bit, or 0.
    static int editTypeToSearchEnum(int editKind);

protected:
    /// Whether `key` is the item's parent or an ancestor of it.
    bool isParentOf(const KXExploreKey& key, const KXExploreBaseItem* item) const;
    static bool seasonSatisfied(int season, const QDateTime& date, KXExploreSearchOperator op);
    static bool compareLabels(const QStringList& labels, const QString& photoLabel, KXExploreSearchOperator op);
    static bool labelEqual(const QString& a, const QString& b);
    /// A label's English name; other texts unchanged.
    static QString labelToEnglish(const QString& label);
    static bool compareFlash(int criterion, int flash, KXExploreSearchOperator op);
    /// The metadata-changed criterion: whether the record changed after the photo's file or sidecar.
    bool testMetadataChanged(int value, KXExploreSearchOperator op, const KXExploreBaseItem* item,
                             const KXExploreMetadataProperties* metadata, bool lockItem) const;
    bool ndeSettingsMatch(const KXExploreBaseItem* item, bool lockItem, IKXExploreToolsForFilter* tools) const;
    /// A shutter speed such as 1/250 or "0.5 s" as seconds; false when it holds no number.
    static bool parseShutterSpeed(const QString& text, double& seconds);

private:
    /// Every field, so that a copy takes them all at once.
    struct Fields {
        int mVersion = 13;
        QSet<KXExploreKey> mParents;
        QList<_NameEntry> mNames;
        QString mPreviousName;
        KXExploreSearchOperator mPreviousNameOp = kSearchOpIs;
        KXQtPath mPath;
        KXExploreKey mAlbum;
        QString mGuid;
        QString mSmartAlbumGuid;
        bool mModified = false;
        Criterion<QSet<int>> mTypes;
        QDateTime mModifiedDate;
        bool mModifiedDateSet = false;
        bool mPublishedChanged = false;
        KXExploreKey mCatalogToSearch;
        bool mIgnoreOfflineStatus = false;
        std::array<Criterion<QString>, kTextCount> mTexts;
        std::array<Criterion<_Value>, kValueCount> mValues;
        std::array<Criterion<int>, kNumberCount> mNumbers;
        std::array<Criterion<bool>, kFlagCount> mFlags;
        Criterion<QList<int>> mUserFlags;
        Criterion<QStringList> mLabels;
        Criterion<QSet<QString>> mKeywords; ///< The operator is shared with the hierarchical keywords.
        QSet<QString> mHierarchicalKeywords;
        bool mGroupRawPlusJpg = false;
        bool mPersistSearch = true;
        int mPublishedToService = -1;
        int mTimeLimit = 0;
        int mResultLimit = 0;
        bool mResultLimitSet = false;
        PrimaryKeySource mPrimaryKeySource = kPrimaryKeyDefault;
        QString mSyncClient;
        QString mDebugName;
    };

    void initialState();
    // The steps of `loadJson`.
    /// Writes the criteria that the table describes, each as its row's JSON form says.
    void writeTableCriteria(QJsonObject& json) const;
    /// The measured and exposure values.
    void loadValueCriteria(const QJsonObject& json);
    /// The rating and the dates, with their older forms.
    void loadRatingAndDates(const QJsonObject& json);
    /// The enumerated and whole-number criteria.
    void loadNumberCriteria(const QJsonObject& json);
    /// The text criteria.
    void loadTextCriteria(const QJsonObject& json);
    /// The lists and sets, which add to what they hold.
    void loadListCriteria(const QJsonObject& json);
    /// The flags, and the settings saved with a search.
    void loadFlagsAndSettings(const QJsonObject& json);
    // The steps of `metadataCriteriaSatisifed`: each is true when the record meets the criteria it reads.
    /// The pixel dimensions, megapixels and the orientation (after a crop where the photo has one).
    bool sizeAndOrientationSatisfied(const KXExploreBaseItem* item, const KXExploreMetadataProperties* record) const;
    /// The rating, colour labels, label text and user flag.
    bool ratingAndLabelsSatisfied(const KXExploreMetadataProperties* record) const;
    /// The capture date, the time of day and the season.
    bool captureDateSatisfied(const KXExploreMetadataProperties* record) const;
    /// The plain and the hierarchical keywords.
    bool keywordsSatisfied(const KXExploreMetadataProperties* record) const;
    /// The description, title, job, copyright status and authors.
    bool descriptiveTextsSatisfied(const KXExploreMetadataProperties* record) const;
    /// The camera's make, model and serial number, the focal length and the lens, then the exposure.
    bool cameraSatisfied(const KXExploreMetadataProperties* record) const;
    /// Aperture, shutter speed, exposure bias, ISO, flash and exposure program.
    bool exposureSatisfied(const KXExploreMetadataProperties* record) const;
    /// The place names, GPS text and altitude (below sea level when its reference says so).
    bool locationSatisfied(const KXExploreMetadataProperties* record) const;
    void storeFlag(FlagId id, bool value) { d.mFlags[id].value = value, d.mFlags[id].set = true; }

    Fields d;

    friend class KXExploreSearchParamsJson;
};
