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

const KXExplorePhoto::Extras& KXExplorePhoto::extras() const
{
    return mExtras.get();
}

int KXExplorePhoto::numChildren() const
{
    return static_cast<int>(extras().versions.size());
}

int KXExplorePhoto::faceCount() const
{
    return static_cast<int>(extras().faces.size());
}

int KXExplorePhoto::subjectCount() const
{
    return static_cast<int>(extras().subjects.size());
}

void KXExplorePhoto::setFaceScanTimestamp(const QDateTime& timestamp)
{
    if (extras().faceScanTimestamp != timestamp)
        change(mExtras.make().faceScanTimestamp, timestamp);
}

void KXExplorePhoto::setSubjectScanTimestamp(const QDateTime& timestamp)
{
    if (extras().subjectScanTimestamp != timestamp)
        change(mExtras.make().subjectScanTimestamp, timestamp);
}

template <typename Self, typename Visitor>
void KXExplorePhoto::visitStateFields(Self& self, Visitor& field)
{
    field(kAlbumMembershipAttrID, albumKeysField(self));
    field(kCorruptAttrID, self.mCorrupt);
    field(kAlbumGuidMembershipAttrID, albumGuidsField(self));
    field(kSidecarConflictAttrID, lazyField([&self]() -> auto& { return extrasOf(self).sidecarConflict; }));
    field(kSupportedAttrID, self.mSupported);
    field(kProcessingErrorsAttrID, lazyField([&self]() -> auto& { return extrasOf(self).processingErrors; }));
    field(kColorProfileAttrID, self.mColorProfile);
    field(kLastDateProcessedAttrID, self.mLastDateProcessed);
    field(kChildrenAttrID, lazyField([&self]() -> auto& { return extrasOf(self).versions; }),
          !self.extras().versions.empty());
    field(kLrDataScoreAttrID, lazyField([&self]() -> auto& { return extrasOf(self).matchScore; }));
    field(kLrDataGenerationsAttrID, lazyField([&self]() -> auto& { return extrasOf(self).matchGenerations; }));
}

template <typename Self, typename Visitor>
void KXExplorePhoto::visitFileFields(Self& self, Visitor& field)
{
    field(kLayerCountAttrID, self.mLayerCount);
    field(kMeetsCatalogSizeAttrID, self.mMeetsCatalogSize);
    field(kPhotoTypeAttrID, self.mPhotoType);
    field(kTierTypeAttrID, self.mRawTier);
    field(kLastEditDateAttrID, lazyField([&self]() -> auto& { return extrasOf(self).lastEditDate; }));
    field(kPostCropSizeAttrID, lazyField([&self]() -> auto& { return extrasOf(self).postCropSize; }));
    field(kCullGroupIndexAttrID, lazyField([&self]() -> auto& { return extrasOf(self).cullGroupIndex; }));
    field(kCullReviewStatusAttrID, lazyField([&self]() -> auto& { return extrasOf(self).cullReviewStatus; }));
    field(kCullAnalysisTraitsAttrID, lazyField([&self]() -> auto& { return extrasOf(self).cullAnalysisTraits; }));
}

template <typename Self, typename Visitor>
void KXExplorePhoto::visitScanFields(Self& self, Visitor& field)
{
    field(kFacesScanTimestampAttrID, lazyField([&self]() -> auto& { return extrasOf(self).faceScanTimestamp; }),
          !self.extras().faceScanTimestamp.isNull());
    field(kSubjectsScanTimestampAttrID, lazyField([&self]() -> auto& { return extrasOf(self).subjectScanTimestamp; }),
          !self.extras().subjectScanTimestamp.isNull());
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

void KXExplorePhoto::setColorProfile(const QString& name)
{
    change(mColorProfile, name);
}

void KXExplorePhoto::setSidecarConflict(int bits)
{
    if (extras().sidecarConflict.value != bits)
        change(mExtras.make().sidecarConflict, bits, kExploreHintSidecarConflictChanged);
}

void KXExplorePhoto::incrementProcessingErrors()
{
    const int errors = extras().processingErrors.value + 1;
    change(mExtras.make().processingErrors, errors);
}

void KXExplorePhoto::setPostCropSize(const _KXSize& size)
{
    if (!(extras().postCropSize.value == size))
        change(mExtras.make().postCropSize, size);
}

void KXExplorePhoto::setCullGroupIndex(int index)
{
    if (extras().cullGroupIndex.value != index)
        change(mExtras.make().cullGroupIndex, index);
}

void KXExplorePhoto::setCullReviewStatus(int status)
{
    if (extras().cullReviewStatus.value != status)
        change(mExtras.make().cullReviewStatus, status);
}

void KXExplorePhoto::setCullAnalysisTraits(int traits)
{
    if (extras().cullAnalysisTraits.value != traits)
        change(mExtras.make().cullAnalysisTraits, traits);
}

void KXExplorePhoto::clearProcessingErrors()
{
    if (!extras().processingErrors.isSet && extras().processingErrors.value <= 0)
        return;
    mExtras.make().processingErrors = {};
    markChanged();
}

int KXExplorePhoto::setLastEditDate(const QDateTime& date)
{
    if (extras().lastEditDate.value == date && extras().lastEditDate.isSet == !date.isNull())
        return kKXNoError;
    KXExploreAttribute<QDateTime>& lastEdit = mExtras.make().lastEditDate;
    lastEdit.value = date;
    lastEdit.isSet = !date.isNull();
    markChanged();
    return kKXNoError;
}

void KXExplorePhoto::setLrMatchData(const _LrMatchData& match)
{
    Extras& extras = mExtras.make();
    extras.matchScore.assign(match.score);
    extras.matchGenerations.assign(match.generations);
}

bool KXExplorePhoto::getLrMatchData(_LrMatchData& match) const
{
    if (!extras().matchScore.isSet && !extras().matchGenerations.isSet)
        return false;
    match = {extras().matchScore.value, extras().matchGenerations.value};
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
    if (extras().versions.contains(key))
        return;
    mExtras.make().versions.insert(key);
    setHintKey(key);
    markChanged();
}

void KXExplorePhoto::removeVersion(const KXExploreKey& key)
{
    if (!extras().versions.contains(key) || !mExtras.make().versions.erase(key))
        return;
    setHintKey(key);
    markChanged();
}

void KXExplorePhoto::setChildren(const std::vector<KXExploreKey>& keys)
{
    mExtras.make().versions = KXExploreKeySet(keys.begin(), keys.end());
    markChanged();
}

int KXExplorePhoto::getChildren(std::vector<KXExploreKey>& keys) const
{
    keys.assign(extras().versions.begin(), extras().versions.end());
    return kKXNoError;
}

// Faces and subjects.

void KXExplorePhoto::addFace(KXExploreFace* face)
{
    if (!face)
        return;
    mExtras.make().faces.push_back(KXRetain(face));
    markChanged(kExploreHintFacesChanged);
}

void KXExplorePhoto::clearFaces()
{
    if (mExtras.exists())
        mExtras.make().faces.clear();
    markChanged(kExploreHintFacesChanged);
}

void KXExplorePhoto::setFaces(const std::vector<KXExploreFace*>& faces)
{
    std::vector<KXSharedPtrCpp<KXExploreFace>> held;
    for (KXExploreFace* face : faces)
        held.push_back(KXRetain(face));
    if (!held.empty() || mExtras.exists())
        mExtras.make().faces = std::move(held);
}

void KXExplorePhoto::getFacesCopy(std::vector<KXExploreFace*>& faces) const
{
    for (const auto& face : extras().faces)
        faces.push_back(KXRetain(face.get()).detach());
}

QJsonArray KXExplorePhoto::facesToJson() const
{
    return elementsToJson(extras().faces);
}

int KXExplorePhoto::facesFromJson(const QJsonArray& json)
{
    return elementsFromJson(json, mExtras.make().faces);
}

bool KXExplorePhoto::getFaceScanTimestamp(QDateTime& timestamp) const
{
    timestamp = extras().faceScanTimestamp;
    return !timestamp.isNull();
}

void KXExplorePhoto::addSubject(KXExploreSubject* subject)
{
    if (!subject)
        return;
    mExtras.make().subjects.push_back(KXRetain(subject));
    markChanged();
}

void KXExplorePhoto::clearSubjects()
{
    if (mExtras.exists())
        mExtras.make().subjects.clear();
    markChanged();
}

void KXExplorePhoto::setSubjects(const std::vector<KXExploreSubject*>& subjects)
{
    std::vector<KXSharedPtrCpp<KXExploreSubject>> held;
    for (KXExploreSubject* subject : subjects)
        held.push_back(KXRetain(subject));
    if (!held.empty() || mExtras.exists())
        mExtras.make().subjects = std::move(held);
}

void KXExplorePhoto::getSubjectsCopy(std::vector<KXExploreSubject*>& subjects) const
{
    for (const auto& subject : extras().subjects)
        subjects.push_back(KXRetain(subject.get()).detach());
}

QJsonArray KXExplorePhoto::subjectsToJson() const
{
    return elementsToJson(extras().subjects);
}

int KXExplorePhoto::subjectsFromJson(const QJsonArray& json)
{
    return elementsFromJson(json, mExtras.make().subjects);
}

bool KXExplorePhoto::getSubjectScanTimestamp(QDateTime& timestamp) const
{
    timestamp = extras().subjectScanTimestamp;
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
    if (calibration == extras().calibration.get())
        return;
    mExtras.make().calibration = KXRetain(calibration);
    markChanged();
}

bool KXExplorePhoto::getCalibration(KXRAWCALIBRATION& calibration) const
{
    if (!extras().calibration)
        return false;
    extras().calibration->getCalibration(calibration);
    return extras().calibration->isValid();
}

KXQtCoreRawCalibration* KXExplorePhoto::getCalibrationCopy() const
{
    return KXRetain(extras().calibration.get()).detach();
}

// Sorting.

QVariant KXExplorePhoto::data(int column, int flags) const
{
    const bool useDefault = flags & kExploreDataUseDefault;
    switch (column) {
    case kExploreColumnLastEditDate: return extras().lastEditDate.value;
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
    if (source.extras().matchScore.isSet || source.extras().matchGenerations.isSet) {
        mExtras.make().matchScore = source.extras().matchScore;
        mExtras.make().matchGenerations = source.extras().matchGenerations;
    }
    // The block is made only for what the source has.
    const Extras& from = source.extras();
    if (from.sidecarConflict.isSet)
        take(mExtras.make().sidecarConflict, from.sidecarConflict, kExploreHintSidecarConflictChanged);
    take(mPhotoType, source.mPhotoType);
    if (source.mRawTier.isSet)
        setRawTier(source.mRawTier.value);
    // The count alone: the target's flag and change state stay as they are.
    if (from.processingErrors.value > 0)
        mExtras.make().processingErrors.value = from.processingErrors.value;
    if (source.mLayerCount.value != mLayerCount.value || source.mLayerCount.isSet)
        take(mLayerCount, KXExploreAttribute<int> {source.mLayerCount.value, true});
    take(mColorProfile, source.mColorProfile);
    if (source.mHistogram)
        setHistogram(*source.mHistogram);
    change(mMeetsCatalogSize, source.mMeetsCatalogSize);
    if (from.lastEditDate.isSet)
        setLastEditDate(from.lastEditDate.value);
    if (from.postCropSize.isSet)
        take(mExtras.make().postCropSize, from.postCropSize);
    if (from.cullGroupIndex.isSet)
        take(mExtras.make().cullGroupIndex, from.cullGroupIndex);
    if (from.cullReviewStatus.isSet)
        take(mExtras.make().cullReviewStatus, from.cullReviewStatus);
    if (from.cullAnalysisTraits.isSet)
        take(mExtras.make().cullAnalysisTraits, from.cullAnalysisTraits);
    if (&source != this && extras().versions != source.extras().versions)
        change(mExtras.make().versions, source.extras().versions);
    for (const auto& face : source.extras().faces)
        mExtras.make().faces.push_back(KXSharedPtrCpp<KXExploreFace>::adopt(face->copy()));
    for (const auto& subject : source.extras().subjects)
        mExtras.make().subjects.push_back(KXSharedPtrCpp<KXExploreSubject>::adopt(subject->copy()));
    copyClassifications(&source);
    // "PhotoSupported", the calibration and the two scan timestamps stay with the photo they were found on.
}

int KXExplorePhoto::copy(KXExploreBaseItem* target) const
{
    KX_TRY(KXExploreBaseItem::copy(target));
    auto* photo = dynamic_cast<KXExplorePhoto*>(target);
    KX_REQUIRE(photo, kKXErrWrongItemType);
    photo->takeMediaAttributes(*this, false);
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
        calibration->fromJson(document.object());
        mExtras.make().calibration = std::move(calibration);
        return kKXNoError;
    }
    const QJsonArray array = document.array();
    if (tag == kFacesAttrID)
        return facesFromJson(array);
    return subjectsFromJson(array);
}

int KXExplorePhoto::readBytes(KXExplorePersistableStream& stream, bool flag)
{
    if (const int status = KXExploreMediaItem::readBytes(stream, flag); status != kKXNoError)
        return status == kKXErrCancelled ? status : KX_LOGGED(status);
    return type() == kExploreItemTypePhoto ? kKXNoError : KX_LOGGED(kKXErrRecordShort);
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
    case kFacesScanTimestampAttrID: return stream.read(mExtras.make().faceScanTimestamp);
    case kSubjectsScanTimestampAttrID: return stream.read(mExtras.make().subjectScanTimestamp);
    case kLastEditDateAttrID: {
        KXExploreAttribute<QDateTime>& lastEdit = mExtras.make().lastEditDate;
        KX_TRY(stream.readDateTimeUtc(lastEdit.value));
        lastEdit.isSet = lastEdit.value.isValid();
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
    if (extras().calibration && extras().calibration->isValid())
        stream.write(kCalibrationTypeAttrID,
                     KXExploreBinaryJson::toBinary(QJsonDocument(extras().calibration->toJson())));
    if (!extras().faces.empty())
        stream.write(kFacesAttrID, KXExploreBinaryJson::toBinary(QJsonDocument(facesToJson())));
    if (!extras().subjects.empty())
        stream.write(kSubjectsAttrID, KXExploreBinaryJson::toBinary(QJsonDocument(subjectsToJson())));
    visitScanFields(*this, writer);
    KX_TRY(KXExploreMLClassification::writeBytes(stream));
    return kKXNoError;
}

void KXExplorePhoto::showJsonSelf(QJsonObject& json) const
{
    json["Corrupt"] = mCorrupt.value;
    if (extras().sidecarConflict.isSet)
        json["SidecarConflict"] = extras().sidecarConflict.value;
    json["PhotoSupported"] = mSupported;
    json["MeetsCatalogSize"] = mMeetsCatalogSize;
    if (extras().processingErrors.isSet)
        json["ProcessingErrors"] = extras().processingErrors.value;
    if (mColorProfile.isSet)
        json["ColorProfile"] = mColorProfile.value;
    if (mPhotoType.isSet)
        json["RawType"] = static_cast<int>(mPhotoType.value);
    if (mRawTier.isSet)
        json["RawTier"] = static_cast<int>(mRawTier.value);
    if (extras().lastEditDate.isSet)
        json["LastEditDate"] = extras().lastEditDate.value.toString(Qt::ISODate);
    QJsonArray children;
    for (const KXExploreKey& child : extras().versions)
        children.append(getJsonFromKey(child));
    json["Children"] = children;
    if (mLayerCount.isSet)
        json["LayerCount"] = mLayerCount.value;
    if (extras().calibration && extras().calibration->isValid())
        json["Calibration"] = extras().calibration->toJson();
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
