#include "Common/KXServices/ExploreService/Items/KXExplorePhoto.h"

#include "Common/KXCoreImage/Filters/Raw/Develop/KXQtCoreRawCalibration.h"
#include "Common/KXServices/ExploreService/Items/KXExploreBinaryJson.h"
#include "Common/KXServices/ExploreService/Items/KXExploreFace.h"
#include "Common/KXServices/ExploreService/Items/KXExplorePersistableStream.h"
#include "Common/KXServices/ExploreService/Items/KXExploreRecordFields.h"
#include "Common/KXServices/ExploreService/Items/KXExploreSubject.h"
#include "Common/Utilities/KXQtPathUtils.h"
#include "Common/Utilities/KXQtStringUtils.h"
#include "Platform/Document/KXImageFormat.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

/// The number of layers from which a single-photo document counts as layered.
constexpr int kMultiLayerCount = 2;

template <typename Element>
QJsonArray elementsToJson(const std::vector<KXSharedPtrCpp<Element>>& elements)
{
    QJsonArray array;
    for (const auto& element : elements)
        array.append(element->toJson());
    return array;
}

template <typename Element>
int elementsFromJson(const QJsonArray& array, std::vector<KXSharedPtrCpp<Element>>& elements)
{
    int status = kKXNoError;
    for (const QJsonValue& value : array) {
        auto element = KXMakeShared<Element>();
        status = element->fromJson(value.toObject());
        if (status != kKXNoError)
            KX_LOGGED(status);
        elements.push_back(std::move(element));
    }
    return status;
}

} // namespace

KXExplorePhoto::KXExplorePhoto()
    : KXExplorePhoto(kExploreItemTypePhoto)
{
}

KXExplorePhoto::KXExplorePhoto(ExploreItemType type)
    : KXExploreBaseItem(type)
    , mMedia(kMetadataFilesV2AttrID)
{
}

KXExplorePhoto::~KXExplorePhoto() = default;

// What the photo shares with the video is written once, in `KXExploreMediaFieldsOf` and `KXExploreAlbumSetsOf`.

void KXExplorePhoto::lock() const
{
    Media::lock(*this);
}

void KXExplorePhoto::unlock() const
{
    Media::unlock(*this);
}

KXExploreMetadataProperties* KXExplorePhoto::metadataCopy() const
{
    return Media::metadataCopy(*this);
}

int KXExplorePhoto::setMetadata(KXExploreMetadataProperties* metadata)
{
    return Media::setMetadata(*this, metadata);
}

int KXExplorePhoto::setSuported(bool supported)
{
    return Media::setSuported(*this, supported);
}

int KXExplorePhoto::setCorrupt(int state)
{
    return Media::setCorrupt(*this, state);
}

int KXExplorePhoto::setLastDateProcessed(const QDateTime& date)
{
    return Media::setLastDateProcessed(*this, date);
}

int KXExplorePhoto::metadataFiles(QList<KXExploreMetadataFile>& files) const
{
    return Media::metadataFiles(*this, files);
}

int KXExplorePhoto::updateMetadataFile(const KXExploreMetadataFile* file)
{
    return Media::updateMetadataFile(*this, file);
}

void KXExplorePhoto::removeMetadataFile(int type)
{
    Media::removeMetadataFile(*this, type);
}

void KXExplorePhoto::clearMetadataFiles()
{
    Media::clearMetadataFiles(*this);
}

int KXExplorePhoto::albumMembership(std::vector<KXExploreKey>& albums) const
{
    mAlbums.keyList(albums);
    return kKXNoError;
}

int KXExplorePhoto::addAlbumMembership(const KXExploreKey& album, const QString& guid)
{
    return Albums::add(*this, album, guid);
}

void KXExplorePhoto::removeAlbumMembership(const KXExploreKey& album, const QString& guid)
{
    Albums::remove(*this, album, guid);
}

void KXExplorePhoto::clearAlbumMembership()
{
    Albums::clear(*this);
}

void KXExplorePhoto::setAlbumMemberships(const std::vector<KXExploreKey>& albums)
{
    Albums::setKeys(*this, albums);
}

void KXExplorePhoto::addClassification(Data* group)
{
    Media::addClassification(*this, group);
}

bool KXExplorePhoto::setLabelVisibleByID(const QString& type, int labelId, bool visible)
{
    return Media::setLabelVisibleByID(*this, type, labelId, visible);
}

bool KXExplorePhoto::setLabelVisibleByValue(const QString& type, const QString& value, bool visible)
{
    return Media::setLabelVisibleByValue(*this, type, value, visible);
}

void KXExplorePhoto::setChanged(bool changed)
{
    Media::setChanged(*this, changed);
}

bool KXExplorePhoto::isChanged() const
{
    return Media::isChanged(*this);
}

void KXExplorePhoto::getChangeHints(std::vector<KXExploreServiceChangeHint>& hints)
{
    Media::getChangeHints(*this, hints);
}

void KXExplorePhoto::getModificationDate(QDateTime& date) const
{
    Media::getModificationDate(*this, date);
}

bool KXExplorePhoto::searchText(const QString& term, KXExploreSearchOperator op, bool& stop) const
{
    return Media::searchText(*this, term, op, stop);
}

QString KXExplorePhoto::show(ShowType type) const
{
    return type == kShowJson ? showJson() : Media::show(*this, type, {});
}

QString KXExplorePhoto::showJson() const
{
    QJsonObject json;
    json[mMedia.corrupt.name()] = mMedia.corrupt.value;
    if (mSidecarConflict.isSet)
        json[mSidecarConflict.name()] = mSidecarConflict.value;
    json[mMedia.supported.name()] = mMedia.supported.value;
    json[mMeetsCatalogSize.name()] = mMeetsCatalogSize.value;
    if (mProcessingErrors.isSet)
        json[mProcessingErrors.name()] = mProcessingErrors.value;
    if (mColorProfile.isSet)
        json[mColorProfile.name()] = mColorProfile.value;
    if (mPhotoType.isSet)
        json[mPhotoType.name()] = static_cast<int>(mPhotoType.value);
    if (mRawTier.isSet)
        json[mRawTier.name()] = static_cast<int>(mRawTier.value);
    if (mLastEditDate.isSet)
        json[mLastEditDate.name()] = mLastEditDate.value.toString(Qt::ISODate);
    QJsonArray children;
    for (const KXExploreKey& child : mChildren.value)
        children.append(getJsonFromKey(child));
    json[mChildren.name()] = children;
    if (mLayerCount.isSet)
        json[mLayerCount.name()] = mLayerCount.value;
    if (mCalibration.isSet)
        json[mCalibration.name()] = mCalibration.value->toJson();
    getLrMatchDataJson(json);
    if (mHistogram.isSet) {
        const KXExplorePhotoHistogram& histogram = *mHistogram.value;
        const int bins = histogram.binsInUse();
        QJsonArray red, green, blue;
        for (int bin = 0; bin < bins; ++bin) {
            red.append(double(histogram.red[bin]));
            green.append(double(histogram.green[bin]));
            blue.append(double(histogram.blue[bin]));
        }
        json[mHistogram.name()] = QJsonObject {
            {"HistogramType", int(histogram.type)}, {"Size", bins}, {"Red", red}, {"Green", green}, {"Blue", blue}};
    }
    return Media::show(*this, kShowJson, json);
}

int KXExplorePhoto::numChildren() const
{
    return static_cast<int>(mChildren.value.size());
}

int KXExplorePhoto::faceCount() const
{
    return static_cast<int>(mFaces.value.size());
}

int KXExplorePhoto::subjectCount() const
{
    return static_cast<int>(mSubjects.value.size());
}

void KXExplorePhoto::setFaceScanTimestamp(const QDateTime& timestamp)
{
    if (mFacesTimestamp.value == timestamp)
        return;
    mFacesTimestamp.value = timestamp;
    markChanged();
}

void KXExplorePhoto::setSubjectScanTimestamp(const QDateTime& timestamp)
{
    if (mSubjectsTimestamp.value == timestamp)
        return;
    mSubjectsTimestamp.value = timestamp;
    markChanged();
}

template <typename Self, typename Visitor>
void KXExplorePhoto::visitStateFields(Self& self, Visitor& field)
{
    field(kAlbumMembershipAttrID, self.mAlbums.keys);
    field(kCorruptAttrID, self.mMedia.corrupt);
    field(kAlbumGuidMembershipAttrID, self.mAlbums.guids);
    field(kSidecarConflictAttrID, self.mSidecarConflict);
    field(kSupportedAttrID, self.mMedia.supported);
    field(kProcessingErrorsAttrID, self.mProcessingErrors);
    field(kColorProfileAttrID, self.mColorProfile);
    field(kLastDateProcessedAttrID, self.mMedia.lastDateProcessed);
    field(kChildrenAttrID, self.mChildren.value, !self.mChildren.value.empty());
    field(kLrDataScoreAttrID, self.mLrMatch.value.score, self.mLrMatch.isSet);
    field(kLrDataGenerationsAttrID, self.mLrMatch.value.generations, self.mLrMatch.isSet);
}

template <typename Self, typename Visitor>
void KXExplorePhoto::visitFileFields(Self& self, Visitor& field)
{
    field(kLayerCountAttrID, self.mLayerCount);
    field(kMeetsCatalogSizeAttrID, self.mMeetsCatalogSize.value);
    field(kPhotoTypeAttrID, self.mPhotoType);
    field(kTierTypeAttrID, self.mRawTier);
    field(kLastEditDateAttrID, self.mLastEditDate);
    field(kPostCropSizeAttrID, self.mPostCropSize);
    field(kCullGroupIndexAttrID, self.mCullGroupIndex);
    field(kCullReviewStatusAttrID, self.mCullReviewStatus);
    field(kCullAnalysisTraitsAttrID, self.mCullAnalysisTraits);
}

template <typename Self, typename Visitor>
void KXExplorePhoto::visitScanFields(Self& self, Visitor& field)
{
    field(kFacesScanTimestampAttrID, self.mFacesTimestamp.value, !self.mFacesTimestamp.value.isNull());
    field(kSubjectsScanTimestampAttrID, self.mSubjectsTimestamp.value, !self.mSubjectsTimestamp.value.isNull());
}

// Kinds of photo.

bool KXExplorePhoto::isRaw() const
{
    return KXQtPathUtils::getRAWExtensions().contains(path().suffix().toLower());
}

void KXExplorePhoto::setRawTier(RawTier tier)
{
    if (mRawTier.value == tier)
        return;
    mRawTier.value = tier;
    mRawTier.isSet = tier != kRawTierUnknown;
    markChanged();
}

int KXExplorePhoto::setRawTier(const KXExploreMetadataProperties* metadata, bool force)
{
    if (!metadata || (mRawTier.isSet && !force))
        return kKXNoError;
    const CFStringPtr make = KXQtStringUtils::createCFStringSharedFromQString(metadata->make());
    const CFStringPtr model = KXQtStringUtils::createCFStringSharedFromQString(metadata->model());
    if (!make || !model)
        return kKXNoError;
    bool isTier1 = false;
    KX_TRY(KXImageFormatIsTier1(make.get(), model.get(), &isTier1));
    const RawTier tier = isTier1 ? kRawTier1 : kRawTier2;
    if (tier != mRawTier.value) {
        mRawTier.assign(tier);
        markChanged();
    }
    return kKXNoError;
}

bool KXExplorePhoto::isMultiLayerVyn() const
{
    return (path().isKXPhoto() && mLayerCount.value >= kMultiLayerCount) || getPhotoType() == kPhotoTypeSmartPhoto;
}

void KXExplorePhoto::setColorProfile(const QString& name)
{
    change(mColorProfile, name);
}

void KXExplorePhoto::setSidecarConflict(int bits)
{
    change(mSidecarConflict, bits, kExploreHintSidecarConflictChanged);
}

void KXExplorePhoto::incrementProcessingErrors()
{
    mProcessingErrors.assign(mProcessingErrors.value + 1);
    markChanged();
}

void KXExplorePhoto::setPostCropSize(const _KXSize& size)
{
    if (mPostCropSize.value == size)
        return;
    mPostCropSize.value = size;
    mPostCropSize.isSet = size.width > 0 && size.height >= 1;
    markChanged();
}

void KXExplorePhoto::setCullGroupIndex(int index)
{
    change(mCullGroupIndex, index);
}

void KXExplorePhoto::setCullReviewStatus(int status)
{
    change(mCullReviewStatus, status);
}

void KXExplorePhoto::setCullAnalysisTraits(int traits)
{
    change(mCullAnalysisTraits, traits);
}

void KXExplorePhoto::clearProcessingErrors()
{
    if (!mProcessingErrors.isSet && mProcessingErrors.value <= 0)
        return;
    mProcessingErrors = {};
    markChanged();
}

int KXExplorePhoto::setLastEditDate(const QDateTime& date)
{
    if (mLastEditDate.value == date)
        return kKXNoError;
    mLastEditDate.value = date;
    mLastEditDate.isSet = !date.isNull();
    markChanged();
    return kKXNoError;
}

void KXExplorePhoto::setLrMatchData(const _LrMatchData& match)
{
    mLrMatch.assign(match);
}

bool KXExplorePhoto::getLrMatchData(_LrMatchData& match) const
{
    if (mLrMatch.isSet)
        match = mLrMatch.value;
    return mLrMatch.isSet;
}

void KXExplorePhoto::getLrMatchDataJson(QJsonObject& json) const
{
    _LrMatchData match;
    if (getLrMatchData(match))
        json[mLrMatch.name()] = QJsonObject {{"Score", match.score}, {"Generations", match.generations}};
}

// Versions.

void KXExplorePhoto::addVersion(const KXExploreKey& key)
{
    if (mChildren.value.contains(key))
        return;
    mChildren.value.insert(key);
    setHintKey(key);
    markChanged();
}

void KXExplorePhoto::removeVersion(const KXExploreKey& key)
{
    if (!mChildren.value.erase(key))
        return;
    setHintKey(key);
    markChanged();
}

void KXExplorePhoto::setChildren(const std::vector<KXExploreKey>& keys)
{
    mChildren.value = KXExploreKeySet(keys.begin(), keys.end());
    markChanged();
}

int KXExplorePhoto::getChildren(std::vector<KXExploreKey>& keys) const
{
    keys.assign(mChildren.value.begin(), mChildren.value.end());
    return kKXNoError;
}

// Faces and subjects.

void KXExplorePhoto::addFace(KXExploreFace* face)
{
    if (!face)
        return;
    mFaces.value.push_back(KXRetain(face));
    markChanged(kExploreHintFacesChanged);
}

void KXExplorePhoto::clearFaces()
{
    mFaces.value.clear();
    markChanged(kExploreHintFacesChanged);
}

void KXExplorePhoto::setFaces(const std::vector<KXExploreFace*>& faces)
{
    std::vector<KXSharedPtrCpp<KXExploreFace>> held;
    for (KXExploreFace* face : faces)
        held.push_back(KXRetain(face));
    mFaces.value = std::move(held);
}

void KXExplorePhoto::getFacesCopy(std::vector<KXExploreFace*>& faces) const
{
    for (const auto& face : mFaces.value)
        faces.push_back(KXRetain(face.get()).detach());
}

QJsonArray KXExplorePhoto::facesToJson() const
{
    return elementsToJson(mFaces.value);
}

int KXExplorePhoto::facesFromJson(const QJsonArray& json)
{
    return elementsFromJson(json, mFaces.value);
}

bool KXExplorePhoto::getFaceScanTimestamp(QDateTime& timestamp) const
{
    timestamp = mFacesTimestamp.value;
    return !timestamp.isNull();
}

void KXExplorePhoto::addSubject(KXExploreSubject* subject)
{
    if (!subject)
        return;
    mSubjects.value.push_back(KXRetain(subject));
    markChanged();
}

void KXExplorePhoto::clearSubjects()
{
    mSubjects.value.clear();
    markChanged();
}

void KXExplorePhoto::setSubjects(const std::vector<KXExploreSubject*>& subjects)
{
    std::vector<KXSharedPtrCpp<KXExploreSubject>> held;
    for (KXExploreSubject* subject : subjects)
        held.push_back(KXRetain(subject));
    mSubjects.value = std::move(held);
}

void KXExplorePhoto::getSubjectsCopy(std::vector<KXExploreSubject*>& subjects) const
{
    for (const auto& subject : mSubjects.value)
        subjects.push_back(KXRetain(subject.get()).detach());
}

QJsonArray KXExplorePhoto::subjectsToJson() const
{
    return elementsToJson(mSubjects.value);
}

int KXExplorePhoto::subjectsFromJson(const QJsonArray& json)
{
    return elementsFromJson(json, mSubjects.value);
}

bool KXExplorePhoto::getSubjectScanTimestamp(QDateTime& timestamp) const
{
    timestamp = mSubjectsTimestamp.value;
    return !timestamp.isNull();
}

// Histogram and calibration.

void KXExplorePhoto::setHistogram(const KXExplorePhotoHistogram& histogram)
{
    mHistogram.assign(std::make_unique<KXExplorePhotoHistogram>(histogram));
    markChanged();
}

bool KXExplorePhoto::getHistogram(KXExplorePhotoHistogram& histogram) const
{
    if (mHistogram.isSet)
        histogram = *mHistogram.value;
    return mHistogram.isSet;
}

void KXExplorePhoto::clearHistogram()
{
    if (mHistogram.value)
        mHistogram.value->clear();
    mHistogram.isSet = false;
    markChanged();
}

void KXExplorePhoto::setCalibration(KXQtCoreRawCalibration* calibration)
{
    if (calibration == mCalibration.value.get())
        return;
    mCalibration.value = KXRetain(calibration);
    mCalibration.isSet = calibration != nullptr;
    markChanged();
}

bool KXExplorePhoto::getCalibration(KXRAWCALIBRATION& calibration) const
{
    if (mCalibration.value)
        mCalibration.value->getCalibration(calibration);
    return mCalibration.isSet;
}

KXQtCoreRawCalibration* KXExplorePhoto::getCalibrationCopy() const
{
    return KXRetain(mCalibration.value.get()).detach();
}

// Sorting.

QVariant KXExplorePhoto::data(int column, int flags) const
{
    const bool useDefault = flags & kExploreDataUseDefault;
    switch (column) {
    case kExploreColumnLastEditDate: return mLastEditDate.value;
    case kExploreColumnSettingsState: return ndeSettings() > kKXExploreSettingsAny ? 1 : -1;
    case kExploreColumnRating:
        if (!metadata() && useDefault)
            return 0;
        break;
    case kExploreColumnLabel:
    case kExploreColumnUserFlag:
        if (!metadata() && useDefault)
            return QString();
        break;
    default: break;
    }
    return Media::data(*this, column, flags);
}

// Copies.

void KXExplorePhoto::takePhotoAttributes(const KXExplorePhoto& source)
{
    Media::takeMetadataAndFiles(*this, source);
    if (source.mLrMatch.isSet)
        mLrMatch.assign(source.mLrMatch.value);
    if (source.mSidecarConflict.isSet && source.mSidecarConflict.value != mSidecarConflict.value) {
        mSidecarConflict.assign(source.mSidecarConflict.value);
        markChanged(kExploreHintSidecarConflictChanged);
    }
    if (source.mPhotoType.isSet && source.mPhotoType.value != mPhotoType.value) {
        mPhotoType.assign(source.mPhotoType.value);
        markChanged();
    }
    if (source.mRawTier.isSet && source.mRawTier.value != mRawTier.value) {
        mRawTier.value = source.mRawTier.value;
        mRawTier.isSet = mRawTier.value != kRawTierUnknown;
        markChanged();
    }
    if (source.mMedia.corrupt.isSet)
        setCorrupt(source.mMedia.corrupt.value);
    // The count alone: the target's flag and change state stay as they are.
    if (source.mProcessingErrors.value > 0)
        mProcessingErrors.value = source.mProcessingErrors.value;
    if (!source.mMedia.lastDateProcessed.value.isNull())
        setLastDateProcessed(source.mMedia.lastDateProcessed.value);
    if (source.mLayerCount.value != mLayerCount.value) {
        mLayerCount.assign(source.mLayerCount.value);
        markChanged();
    }
    if (source.mColorProfile.isSet)
        setColorProfile(source.mColorProfile.value);
    if (source.mHistogram.isSet) {
        mHistogram.assign(std::make_unique<KXExplorePhotoHistogram>(*source.mHistogram.value));
        markChanged();
    }
    if (source.mMeetsCatalogSize.value != mMeetsCatalogSize.value) {
        mMeetsCatalogSize.assign(source.mMeetsCatalogSize.value);
        markChanged();
    }
    // The album sets come with their flags and mark nothing changed.
    if (source.mAlbums.keys.isSet) {
        if (&source != this)
            mAlbums.keys.value = source.mAlbums.keys.value;
        mAlbums.keys.isSet = true;
    }
    if (source.mAlbums.guids.isSet)
        mAlbums.guids.assign(source.mAlbums.guids.value);
    if (source.mLastEditDate.isSet)
        mLastEditDate = source.mLastEditDate;
    if (source.mPostCropSize.isSet)
        mPostCropSize = source.mPostCropSize;
    if (source.mCullGroupIndex.isSet)
        mCullGroupIndex = source.mCullGroupIndex;
    if (source.mCullReviewStatus.isSet)
        mCullReviewStatus = source.mCullReviewStatus;
    if (source.mCullAnalysisTraits.isSet)
        mCullAnalysisTraits = source.mCullAnalysisTraits;
    if (&source != this)
        mChildren.value = source.mChildren.value;
    for (const auto& face : source.mFaces.value)
        mFaces.value.push_back(KXSharedPtrCpp<KXExploreFace>::adopt(face->copy()));
    for (const auto& subject : source.mSubjects.value)
        mSubjects.value.push_back(KXSharedPtrCpp<KXExploreSubject>::adopt(subject->copy()));
    copyClassifications(&source);
    // "PhotoSupported", the calibration and the two scan timestamps stay with the photo they were found on.
}

int KXExplorePhoto::copy(KXExploreBaseItem* target) const
{
    KX_TRY(KXExploreBaseItem::copy(target));
    static_cast<KXExplorePhoto*>(target)->takePhotoAttributes(*this);
    return kKXNoError;
}

// The record.

int KXExplorePhoto::readHistogramField(KXExplorePersistableStream& stream, int tag)
{
    if (!mHistogram.value)
        mHistogram.value = std::make_unique<KXExplorePhotoHistogram>();
    KXExplorePhotoHistogram& histogram = *mHistogram.value;
    switch (tag) {
    case kHistogramTypeAttrID: mHistogram.isSet = true; return stream.read(histogram.type);
    case kHistogramSizeAttrID: {
        mHistogram.isSet = true;
        qint32 size = 0;
        KX_TRY(stream.read(size));
        histogram.size = size;
        return kKXNoError;
    }
    case kRedHistogramAttrID: return stream.readFloatArray(histogram.red);
    case kGreenHistogramAttrID: return stream.readFloatArray(histogram.green);
    case kBlueHistogramAttrID: return stream.readFloatArray(histogram.blue);
    default: return kKXErrTagNotHandled;
    }
}

int KXExplorePhoto::readJsonBlock(KXExplorePersistableStream& stream, int tag)
{
    QByteArray bytes;
    KX_TRY(stream.read(bytes));
    const QJsonDocument document = KXExploreBinaryJson::fromBinary(bytes);
    if (tag == kCalibrationTypeAttrID) {
        auto calibration = KXMakeShared<KXQtCoreRawCalibration>();
        const bool loaded = calibration->fromJson(document.object()) == kKXNoError;
        mCalibration.value = std::move(calibration);
        if (loaded)
            mCalibration.isSet = true;
        return kKXNoError;
    }
    const QJsonArray array = document.array();
    if (tag == kFacesAttrID)
        return facesFromJson(array);
    return subjectsFromJson(array);
}

int KXExplorePhoto::readBytes(KXExplorePersistableStream& stream, bool flag)
{
    if (const int status = KXExploreBaseItem::readBytes(stream, flag); status != kKXNoError)
        return status == kKXErrCancelled ? status : KX_LOGGED(status);
    if (type() != kExploreItemTypePhoto)
        return KX_LOGGED(kKXErrRecordShort);
    if (mMedia.metadata)
        mMedia.metadata->computeSearchableText();
    return kKXNoError;
}

int KXExplorePhoto::readBytesSelf(KXExplorePersistableStream& stream, int tag, bool /*flag*/)
{
    switch (tag) {
    case kHistogramTypeAttrID:
    case kHistogramSizeAttrID:
    case kRedHistogramAttrID:
    case kGreenHistogramAttrID:
    case kBlueHistogramAttrID: return readHistogramField(stream, tag);
    case kCalibrationTypeAttrID:
    case kFacesAttrID:
    case kSubjectsAttrID: return readJsonBlock(stream, tag);
    case kFacesScanTimestampAttrID: return stream.read(mFacesTimestamp.value);
    case kSubjectsScanTimestampAttrID: return stream.read(mSubjectsTimestamp.value);
    case kLastEditDateAttrID:
        KX_TRY(stream.readDateTimeUtc(mLastEditDate.value));
        mLastEditDate.isSet = mLastEditDate.value.isValid();
        return kKXNoError;
    case kMeetsCatalogSizeAttrID: mMeetsCatalogSize.isSet = true; return stream.read(mMeetsCatalogSize.value);
    case kLrDataScoreAttrID: mLrMatch.isSet = true; return stream.read(mLrMatch.value.score);
    case kLrDataGenerationsAttrID: mLrMatch.isSet = true; return stream.read(mLrMatch.value.generations);
    default: break;
    }
    KXExploreFieldReader reader(stream, tag);
    visitStateFields(*this, reader);
    if (!reader.handled())
        visitFileFields(*this, reader);
    if (reader.handled())
        return reader.result();
    return Media::readBytesSelf(*this, stream, tag);
}

void KXExplorePhoto::writeHistogram(KXExplorePersistableStream& stream) const
{
    if (!mHistogram.isSet)
        return;
    const KXExplorePhotoHistogram& histogram = *mHistogram.value;
    const int bins = histogram.binsInUse();
    stream.write(kHistogramTypeAttrID, histogram.type);
    stream.write(kHistogramSizeAttrID, qint32(bins));
    stream.writeFloatArray(kRedHistogramAttrID, std::span(histogram.red).first(size_t(bins)));
    stream.writeFloatArray(kGreenHistogramAttrID, std::span(histogram.green).first(size_t(bins)));
    stream.writeFloatArray(kBlueHistogramAttrID, std::span(histogram.blue).first(size_t(bins)));
}

int KXExplorePhoto::writeBytes(KXExplorePersistableStream& stream) const
{
    KX_TRY(Media::writeBytes(*this, stream));
    KXExploreFieldWriter writer(stream);
    visitStateFields(*this, writer);
    writeHistogram(stream);
    if (const KXExploreMetadataProperties* record = metadata())
        KX_TRY(record->writeBytes(stream));
    visitFileFields(*this, writer);
    if (mCalibration.isSet)
        stream.write(kCalibrationTypeAttrID,
                     KXExploreBinaryJson::toBinary(QJsonDocument(mCalibration.value->toJson())));
    if (!mFaces.value.empty())
        stream.write(kFacesAttrID, KXExploreBinaryJson::toBinary(QJsonDocument(facesToJson())));
    if (!mSubjects.value.empty())
        stream.write(kSubjectsAttrID, KXExploreBinaryJson::toBinary(QJsonDocument(subjectsToJson())));
    visitScanFields(*this, writer);
    KX_TRY(KXExploreMLClassification::writeBytes(stream));
    return kKXNoError;
}

void KXExplorePhoto::showJsonSelf(QJsonObject& /*json*/) const {}
