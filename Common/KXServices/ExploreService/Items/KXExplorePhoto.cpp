#include "Common/KXServices/ExploreService/Items/KXExplorePhoto.h"

#include "Common/KXCoreImage/Filters/Raw/Develop/KXQtCoreRawCalibration.h"
#include "Common/KXServices/ExploreService/Items/KXExploreBinaryJson.h"
#include "Common/KXServices/ExploreService/Items/KXExploreFace.h"
#include "Common/KXServices/ExploreService/Items/KXExplorePersistableStream.h"
#include "Common/KXServices/ExploreService/Items/KXExploreRecordFields.h"
#include "Common/KXServices/ExploreService/Items/KXExploreSubject.h"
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
    : KXExploreMediaItem(type, kMetadataFilesAttrID, kMetadataFilesV2AttrID)
{
}

KXExplorePhoto::~KXExplorePhoto() = default;

template <typename Self, typename Visitor>
void KXExplorePhoto::visitStateFields(Self& self, Visitor& field)
{
    field(kAlbumMembershipAttrID, self.mAlbumKeys);
    field(kCorruptAttrID, self.mCorrupt);
    field(kAlbumGuidMembershipAttrID, self.mAlbumGuids);
    field(kSidecarConflictAttrID, self.mSidecarConflict);
    field(kSupportedAttrID, self.mSupported);
    field(kProcessingErrorsAttrID, self.mProcessingErrors);
    field(kColorProfileAttrID, self.mColorProfile);
    field(kLastDateProcessedAttrID, self.mLastDateProcessed);
    field(kChildrenAttrID, self.mVersions, !self.mVersions.empty());
    field(kLrDataScoreAttrID, self.mMatchScore);
    field(kLrDataGenerationsAttrID, self.mMatchGenerations);
}

template <typename Self, typename Visitor>
void KXExplorePhoto::visitFileFields(Self& self, Visitor& field)
{
    field(kLayerCountAttrID, self.mLayerCount);
    field(kMeetsCatalogSizeAttrID, self.mMeetsCatalogSize);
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
    field(kFacesScanTimestampAttrID, self.mFaceScanTimestamp, !self.mFaceScanTimestamp.isNull());
    field(kSubjectsScanTimestampAttrID, self.mSubjectScanTimestamp, !self.mSubjectScanTimestamp.isNull());
}

// Kinds of photo.

bool KXExplorePhoto::isRaw() const
{
    const KXQtPath file = path();
    return !file.isEmpty() && KXImageFormatIsRawFile(file.url().get());
}

void KXExplorePhoto::setRawTier(RawTier tier)
{
    if (mRawTier.value == tier && mRawTier.isSet == (tier != kRawTierUnknown))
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
    if (tier != mRawTier.value || !mRawTier.isSet) {
        mRawTier.assign(tier);
        markChanged();
    }
    return kKXNoError;
}

bool KXExplorePhoto::isMultiLayerVyn() const
{
    return (path().isKXPhoto() && mLayerCount.value >= kMultiLayerCount) || getPhotoType() == kPhotoTypeSmartPhoto;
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
    if (mLastEditDate.value == date && mLastEditDate.isSet == !date.isNull())
        return kKXNoError;
    mLastEditDate.value = date;
    mLastEditDate.isSet = !date.isNull();
    markChanged();
    return kKXNoError;
}

void KXExplorePhoto::setLrMatchData(const _LrMatchData& match)
{
    mMatchScore.assign(match.score);
    mMatchGenerations.assign(match.generations);
}

bool KXExplorePhoto::getLrMatchData(_LrMatchData& match) const
{
    if (!mMatchScore.isSet && !mMatchGenerations.isSet)
        return false;
    match = {mMatchScore.value, mMatchGenerations.value};
    return true;
}

void KXExplorePhoto::getLrMatchDataJson(QJsonObject& json) const
{
    _LrMatchData match;
    if (getLrMatchData(match))
        json["LrMatch"] = QJsonObject {{"Score", match.score}, {"Generations", match.generations}};
}

// Versions.

void KXExplorePhoto::addVersion(const KXExploreKey& key)
{
    if (mVersions.contains(key))
        return;
    mVersions.insert(key);
    setHintKey(key);
    markChanged();
}

void KXExplorePhoto::removeVersion(const KXExploreKey& key)
{
    if (!mVersions.erase(key))
        return;
    setHintKey(key);
    markChanged();
}

void KXExplorePhoto::setChildren(const std::vector<KXExploreKey>& keys)
{
    mVersions = KXExploreKeySet(keys.begin(), keys.end());
    markChanged();
}

int KXExplorePhoto::getChildren(std::vector<KXExploreKey>& keys) const
{
    keys.assign(mVersions.begin(), mVersions.end());
    return kKXNoError;
}

// Faces and subjects.

void KXExplorePhoto::addFace(KXExploreFace* face)
{
    if (!face)
        return;
    mFaces.push_back(KXRetain(face));
    markChanged(kExploreHintFacesChanged);
}

void KXExplorePhoto::clearFaces()
{
    mFaces.clear();
    markChanged(kExploreHintFacesChanged);
}

void KXExplorePhoto::setFaces(const std::vector<KXExploreFace*>& faces)
{
    std::vector<KXSharedPtrCpp<KXExploreFace>> held;
    for (KXExploreFace* face : faces)
        held.push_back(KXRetain(face));
    mFaces = std::move(held);
}

void KXExplorePhoto::getFacesCopy(std::vector<KXExploreFace*>& faces) const
{
    for (const auto& face : mFaces)
        faces.push_back(KXRetain(face.get()).detach());
}

QJsonArray KXExplorePhoto::facesToJson() const
{
    return elementsToJson(mFaces);
}

int KXExplorePhoto::facesFromJson(const QJsonArray& json)
{
    return elementsFromJson(json, mFaces);
}

bool KXExplorePhoto::getFaceScanTimestamp(QDateTime& timestamp) const
{
    timestamp = mFaceScanTimestamp;
    return !timestamp.isNull();
}

void KXExplorePhoto::addSubject(KXExploreSubject* subject)
{
    if (!subject)
        return;
    mSubjects.push_back(KXRetain(subject));
    markChanged();
}

void KXExplorePhoto::clearSubjects()
{
    mSubjects.clear();
    markChanged();
}

void KXExplorePhoto::setSubjects(const std::vector<KXExploreSubject*>& subjects)
{
    std::vector<KXSharedPtrCpp<KXExploreSubject>> held;
    for (KXExploreSubject* subject : subjects)
        held.push_back(KXRetain(subject));
    mSubjects = std::move(held);
}

void KXExplorePhoto::getSubjectsCopy(std::vector<KXExploreSubject*>& subjects) const
{
    for (const auto& subject : mSubjects)
        subjects.push_back(KXRetain(subject.get()).detach());
}

QJsonArray KXExplorePhoto::subjectsToJson() const
{
    return elementsToJson(mSubjects);
}

int KXExplorePhoto::subjectsFromJson(const QJsonArray& json)
{
    return elementsFromJson(json, mSubjects);
}

bool KXExplorePhoto::getSubjectScanTimestamp(QDateTime& timestamp) const
{
    timestamp = mSubjectScanTimestamp;
    return !timestamp.isNull();
}

// Histogram and calibration.

void KXExplorePhoto::setHistogram(const KXExplorePhotoHistogram& histogram)
{
    mHistogram = std::make_unique<KXExplorePhotoHistogram>(histogram);
    markChanged();
}

bool KXExplorePhoto::getHistogram(KXExplorePhotoHistogram& histogram) const
{
    if (!mHistogram)
        return false;
    histogram = *mHistogram;
    return true;
}

void KXExplorePhoto::clearHistogram()
{
    mHistogram.reset();
    markChanged();
}

void KXExplorePhoto::setCalibration(KXQtCoreRawCalibration* calibration)
{
    if (calibration == mCalibration.get())
        return;
    mCalibration = KXRetain(calibration);
    markChanged();
}

bool KXExplorePhoto::getCalibration(KXRAWCALIBRATION& calibration) const
{
    if (!mCalibration)
        return false;
    mCalibration->getCalibration(calibration);
    return mCalibration->isValid();
}

KXQtCoreRawCalibration* KXExplorePhoto::getCalibrationCopy() const
{
    return KXRetain(mCalibration.get()).detach();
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
    return KXExploreMediaItem::data(column, flags);
}

// Copies.

void KXExplorePhoto::takePhotoAttributes(const KXExplorePhoto& source)
{
    if (source.mMatchScore.isSet || source.mMatchGenerations.isSet) {
        mMatchScore = source.mMatchScore;
        mMatchGenerations = source.mMatchGenerations;
    }
    take(mSidecarConflict, source.mSidecarConflict, kExploreHintSidecarConflictChanged);
    take(mPhotoType, source.mPhotoType);
    if (source.mRawTier.isSet)
        setRawTier(source.mRawTier.value);
    // The count of errors is stored with its flag, so a copy keeps both.
    take(mProcessingErrors, source.mProcessingErrors);
    if (source.mLayerCount.value != mLayerCount.value || source.mLayerCount.isSet)
        take(mLayerCount, KXExploreAttribute<int> {source.mLayerCount.value, true});
    take(mColorProfile, source.mColorProfile);
    if (source.mHistogram)
        setHistogram(*source.mHistogram);
    change(mMeetsCatalogSize, source.mMeetsCatalogSize);
    if (source.mLastEditDate.isSet)
        setLastEditDate(source.mLastEditDate.value);
    take(mPostCropSize, source.mPostCropSize);
    take(mCullGroupIndex, source.mCullGroupIndex);
    take(mCullReviewStatus, source.mCullReviewStatus);
    take(mCullAnalysisTraits, source.mCullAnalysisTraits);
    if (&source != this)
        change(mVersions, source.mVersions);
    for (const auto& face : source.mFaces)
        mFaces.push_back(KXSharedPtrCpp<KXExploreFace>::adopt(face->copy()));
    for (const auto& subject : source.mSubjects)
        mSubjects.push_back(KXSharedPtrCpp<KXExploreSubject>::adopt(subject->copy()));
    copyClassifications(&source);
    // These are stored too, so a copy that is saved must not lose them.
    change(mFaceScanTimestamp, source.mFaceScanTimestamp);
    change(mSubjectScanTimestamp, source.mSubjectScanTimestamp);
    if (source.mCalibration)
        setCalibration(source.mCalibration->createCopy().get());
}

int KXExplorePhoto::copy(KXExploreBaseItem* target) const
{
    KX_TRY(KXExploreBaseItem::copy(target));
    auto* photo = dynamic_cast<KXExplorePhoto*>(target);
    KX_REQUIRE(photo, kKXErrWrongItemType);
    photo->takeMediaAttributes(*this);
    photo->takePhotoAttributes(*this);
    return kKXNoError;
}

// The record.

int KXExplorePhoto::readHistogramField(KXExplorePersistableStream& stream, int tag)
{
    if (!mHistogram)
        mHistogram = std::make_unique<KXExplorePhotoHistogram>();
    KXExplorePhotoHistogram& histogram = *mHistogram;
    switch (tag) {
    case kHistogramTypeAttrID: return stream.read(histogram.type);
    case kHistogramSizeAttrID: {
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
        if (calibration->fromJson(document.object()) == kKXNoError)
            mCalibration = std::move(calibration);
        return kKXNoError;
    }
    const QJsonArray array = document.array();
    if (tag == kFacesAttrID)
        return facesFromJson(array);
    return subjectsFromJson(array);
}

int KXExplorePhoto::readBytesSelf(KXExplorePersistableStream& stream, int tag, bool flag)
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
    case kFacesScanTimestampAttrID: return stream.read(mFaceScanTimestamp);
    case kSubjectsScanTimestampAttrID: return stream.read(mSubjectScanTimestamp);
    case kLastEditDateAttrID: {
        KX_TRY(stream.readDateTimeUtc(mLastEditDate.value));
        mLastEditDate.isSet = mLastEditDate.value.isValid();
        return kKXNoError;
    }
    case kMeetsCatalogSizeAttrID: return stream.read(mMeetsCatalogSize);
    default: break;
    }
    KXExploreFieldReader reader(stream, tag);
    visitStateFields(*this, reader);
    if (!reader.handled())
        visitFileFields(*this, reader);
    if (reader.handled())
        return reader.result();
    return KXExploreMediaItem::readBytesSelf(stream, tag, flag);
}

void KXExplorePhoto::writeHistogram(KXExplorePersistableStream& stream) const
{
    if (!mHistogram)
        return;
    const int bins = mHistogram->binsInUse();
    stream.write(kHistogramTypeAttrID, mHistogram->type);
    stream.write(kHistogramSizeAttrID, qint32(bins));
    stream.writeFloatArray(kRedHistogramAttrID, std::span(mHistogram->red).first(size_t(bins)));
    stream.writeFloatArray(kGreenHistogramAttrID, std::span(mHistogram->green).first(size_t(bins)));
    stream.writeFloatArray(kBlueHistogramAttrID, std::span(mHistogram->blue).first(size_t(bins)));
}

int KXExplorePhoto::writeBytes(KXExplorePersistableStream& stream) const
{
    KX_TRY(KXExploreMediaItem::writeBytes(stream));
    KXExploreFieldWriter writer(stream);
    visitStateFields(*this, writer);
    writeHistogram(stream);
    if (const KXExploreMetadataProperties* record = metadata())
        KX_TRY(record->writeBytes(stream));
    visitFileFields(*this, writer);
    if (mCalibration && mCalibration->isValid())
        stream.write(kCalibrationTypeAttrID, KXExploreBinaryJson::toBinary(QJsonDocument(mCalibration->toJson())));
    if (!mFaces.empty())
        stream.write(kFacesAttrID, KXExploreBinaryJson::toBinary(QJsonDocument(facesToJson())));
    if (!mSubjects.empty())
        stream.write(kSubjectsAttrID, KXExploreBinaryJson::toBinary(QJsonDocument(subjectsToJson())));
    visitScanFields(*this, writer);
    KX_TRY(KXExploreMLClassification::writeBytes(stream));
    return kKXNoError;
}

void KXExplorePhoto::showJsonSelf(QJsonObject& json) const
{
    json["Corrupt"] = mCorrupt.value;
    if (mSidecarConflict.isSet)
        json["SidecarConflict"] = mSidecarConflict.value;
    json["PhotoSupported"] = mSupported;
    json["MeetsCatalogSize"] = mMeetsCatalogSize;
    if (mProcessingErrors.isSet)
        json["ProcessingErrors"] = mProcessingErrors.value;
    if (mColorProfile.isSet)
        json["ColorProfile"] = mColorProfile.value;
    if (mPhotoType.isSet)
        json["RawType"] = static_cast<int>(mPhotoType.value);
    if (mRawTier.isSet)
        json["RawTier"] = static_cast<int>(mRawTier.value);
    if (mLastEditDate.isSet)
        json["LastEditDate"] = mLastEditDate.value.toString(Qt::ISODate);
    QJsonArray children;
    for (const KXExploreKey& child : mVersions)
        children.append(getJsonFromKey(child));
    json["Children"] = children;
    if (mLayerCount.isSet)
        json["LayerCount"] = mLayerCount.value;
    if (mCalibration && mCalibration->isValid())
        json["Calibration"] = mCalibration->toJson();
    getLrMatchDataJson(json);
    if (mHistogram) {
        const int bins = mHistogram->binsInUse();
        QJsonArray red, green, blue;
        for (int bin = 0; bin < bins; ++bin) {
            red.append(double(mHistogram->red[bin]));
            green.append(double(mHistogram->green[bin]));
            blue.append(double(mHistogram->blue[bin]));
        }
        json["Histogram"] = QJsonObject {
            {"HistogramType", int(mHistogram->type)}, {"Size", bins}, {"Red", red}, {"Green", green}, {"Blue", blue}};
    }
}
