/*
 * Implements the photo item of the catalog: its getters and setters, its copy onto another photo,
 * its JSON view and its stored record. What it shares with other media goes through the static
 * helpers `Media` and `Albums`, which take the photo as their first argument. Fields such as
 * children, faces, cull results and calibration sit in a separate `Rare` block, read through
 * `rare()` and made by `rareToWrite()`. Many fields pair a value with an `isSet` flag, and the
 * flag decides whether the field is shown or copied. `writeBytes` and `readBytesSelf` run the same
 * field visitors, so a tag and its field are paired in one place for both directions.
 */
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

// Each held element is called without a null test, so the list must hold no null pointers.
template <typename Element>
QJsonArray elementsToJson(const std::vector<KXSharedPtrCpp<Element>>& elements)
{
    QJsonArray array;
    for (const auto& element : elements)
        array.append(element->toJson());
    return array;
}

// Appends to `elements` and doesn't clear it first. An entry that isn't a JSON object reaches
// `fromJson` as an empty object, which is what `toObject` gives for it. An element that fails to
// load is logged and still kept.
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

// For photo types that pass their own item type. `readBytes` accepts only `kExploreItemTypePhoto`,
// so an item of another type can't be read through it.
KXExplorePhoto::KXExplorePhoto(ExploreItemType type)
    : KXExploreBaseItem(type)
    , mMedia(kMetadataFilesV2AttrID)
{
}

// Releases the held faces, subjects and calibration here, where the headers of their types are
// included.
KXExplorePhoto::~KXExplorePhoto() = default;

// For reading only. Code that may have nothing to store should look here first, so that it doesn't
// make the block just to find that out.
const KXExplorePhoto::Rare& KXExplorePhoto::rare() const
{
    return mRare.get();
}

// Makes the block when the photo has none, so the setters below compare through `rare()` before
// they call this. A setter that called it at once would give a block to photos that have nothing
// to keep in it.
KXExplorePhoto::Rare& KXExplorePhoto::rareToWrite()
{
    return mRare.make();
}

int KXExplorePhoto::sidecarConflict() const
{
    return rare().sidecarConflict.value;
}

int KXExplorePhoto::processingErrors() const
{
    return rare().processingErrors.value;
}

QString KXExplorePhoto::colorProfile() const
{
    return rare().colorProfile.value;
}

QDateTime KXExplorePhoto::lastEditDate() const
{
    return rare().lastEditDate.value;
}

_KXSize KXExplorePhoto::postCropSize() const
{
    return rare().postCropSize.value;
}

// The flag alone isn't enough: both sides must also be at least 1. A flagged size of 0 x 3000, as
// a record may hold, gives false.
bool KXExplorePhoto::postCropSizeSet() const
{
    const auto& size = rare().postCropSize;
    return size.isSet && size.value.width >= 1 && size.value.height >= 1;
}

int KXExplorePhoto::cullGroupIndex() const
{
    return rare().cullGroupIndex.value;
}

int KXExplorePhoto::cullReviewStatus() const
{
    return rare().cullReviewStatus.value;
}

int KXExplorePhoto::cullAnalysisTraits() const
{
    return rare().cullAnalysisTraits.value;
}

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

KXExploreMetadataProperties* KXExplorePhoto::metadataPeek() const
{
    return Media::metadataPeek(*this);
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

// Only the JSON form has fields of the photo's own to add; the other forms come straight from
// `Media::show`.
QString KXExplorePhoto::show(ShowType type) const
{
    return type == kShowJson ? showJson() : Media::show(*this, type, {});
}

// Collects the photo's own fields and hands them to `Media::show`, which produces the text. The
// corrupt, supported and catalog-size values and the children are always present, the children as
// an empty array when there are none. The others appear only when their flag is set.
QString KXExplorePhoto::showJson() const
{
    QJsonObject json;
    json[mMedia.corrupt.name()] = mMedia.corrupt.value;
    const Rare& rare = this->rare();
    if (rare.sidecarConflict.isSet)
        json[rare.sidecarConflict.name()] = rare.sidecarConflict.value;
    json[mMedia.supported.name()] = mMedia.supported.value;
    json[mMeetsCatalogSize.name()] = mMeetsCatalogSize.value;
    if (rare.processingErrors.isSet)
        json[rare.processingErrors.name()] = rare.processingErrors.value;
    if (rare.colorProfile.isSet)
        json[rare.colorProfile.name()] = rare.colorProfile.value;
    if (mPhotoType.isSet)
        json[mPhotoType.name()] = static_cast<int>(mPhotoType.value);
    if (mRawTier.isSet)
        json[mRawTier.name()] = static_cast<int>(mRawTier.value);
    if (rare.lastEditDate.isSet)
        json[rare.lastEditDate.name()] = rare.lastEditDate.value.toString(Qt::ISODate);
    QJsonArray children;
    for (const KXExploreKey& child : rare.children.value)
        children.append(getJsonFromKey(child));
    json[rare.children.name()] = children;
    if (mLayerCount.isSet)
        json[mLayerCount.name()] = mLayerCount.value;
    // The flag is raised only where an object has been stored, in `setCalibration` and
    // `readJsonBlock`, so the pointer needs no test here. Code that sets the flag must keep to
    // that.
    if (rare.calibration.isSet)
        json[rare.calibration.name()] = rare.calibration.value->toJson();
    getLrMatchDataJson(json);
    // A set flag means that the histogram block exists. Only the bins in use are listed, so `Size`
    // is always the length of each of the three arrays.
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
    return static_cast<int>(rare().children.value.size());
}

int KXExplorePhoto::faceCount() const
{
    return static_cast<int>(rare().faces.value.size());
}

int KXExplorePhoto::subjectCount() const
{
    return static_cast<int>(rare().subjects.value.size());
}

// An equal timestamp returns before the block is made or a change is marked, so repeating a scan
// time costs no save.
void KXExplorePhoto::setFaceScanTimestamp(const QDateTime& timestamp)
{
    if (rare().facesTimestamp.value == timestamp)
        return;
    rareToWrite().facesTimestamp.value = timestamp;
    markChanged();
}

void KXExplorePhoto::setSubjectScanTimestamp(const QDateTime& timestamp)
{
    if (rare().subjectsTimestamp.value == timestamp)
        return;
    rareToWrite().subjectsTimestamp.value = timestamp;
    markChanged();
}

// One list of tags and fields serves both directions: `writeBytes` passes a writer and a const
// photo, `readBytesSelf` a reader and a photo that can be changed. A field in the `Rare` block is
// given as a lambda, which touches the block only when the visitor calls it; a plain reference
// would need the block for each tag read.
template <typename Self, typename Visitor>
void KXExplorePhoto::visitStateFields(Self& self, Visitor& field)
{
    // The album sets are stored as lists: a stored key or guid, even an empty one, stays in its set.
    field(kAlbumMembershipAttrID, listField<std::vector<KXExploreKey>>(self.mAlbums.keys));
    field(kCorruptAttrID, self.mMedia.corrupt);
    field(kAlbumGuidMembershipAttrID, listField<QStringList>(self.mAlbums.guids));
    field(kSidecarConflictAttrID, lazyField([&self]() -> auto& { return rareOf(self).sidecarConflict; }));
    field(kSupportedAttrID, self.mMedia.supported);
    field(kProcessingErrorsAttrID, lazyField([&self]() -> auto& { return rareOf(self).processingErrors; }));
    field(kColorProfileAttrID, lazyField([&self]() -> auto& { return rareOf(self).colorProfile; }));
    field(kLastDateProcessedAttrID, self.mMedia.lastDateProcessed);
    // The extra argument is the condition for having something to store, here a set that isn't
    // empty. The bare value is passed, so the visitor sees no flag to judge by.
    field(kChildrenAttrID, lazyField([&self]() -> auto& { return rareOf(self).children.value; }),
          !self.rare().children.value.empty());
    // Score and generations are two tags but share the one `lrMatch` flag, so both are present or
    // both absent. `readBytesSelf` takes these tags before the visitor does, because it must raise
    // that shared flag.
    field(kLrDataScoreAttrID, lazyField([&self]() -> auto& { return rareOf(self).lrMatch.value.score; }),
          self.rare().lrMatch.isSet);
    field(kLrDataGenerationsAttrID, lazyField([&self]() -> auto& { return rareOf(self).lrMatch.value.generations; }),
          self.rare().lrMatch.isSet);
}

// Kept apart from the state fields because `writeBytes` puts the histogram and the metadata
// between the two groups. The reader tries this list only when the state fields didn't take the
// tag.
template <typename Self, typename Visitor>
void KXExplorePhoto::visitFileFields(Self& self, Visitor& field)
{
    field(kLayerCountAttrID, self.mLayerCount);
    // Passes the value without its flag, so it doesn't depend on `isSet` here. Reading goes
    // through a case of its own in `readBytesSelf`, which does raise the flag.
    field(kMeetsCatalogSizeAttrID, self.mMeetsCatalogSize.value);
    field(kPhotoTypeAttrID, self.mPhotoType);
    field(kTierTypeAttrID, self.mRawTier);
    field(kLastEditDateAttrID, lazyField([&self]() -> auto& { return rareOf(self).lastEditDate; }));
    field(kPostCropSizeAttrID, lazyField([&self]() -> auto& { return rareOf(self).postCropSize; }));
    field(kCullGroupIndexAttrID, lazyField([&self]() -> auto& { return rareOf(self).cullGroupIndex; }));
    field(kCullReviewStatusAttrID, lazyField([&self]() -> auto& { return rareOf(self).cullReviewStatus; }));
    field(kCullAnalysisTraitsAttrID, lazyField([&self]() -> auto& { return rareOf(self).cullAnalysisTraits; }));
}

// Used for writing only; `readBytesSelf` has its own cases for these two tags. A null timestamp
// stands for a scan that has no date, and takes the place of a flag. A new tag added here needs a
// matching case there.
template <typename Self, typename Visitor>
void KXExplorePhoto::visitScanFields(Self& self, Visitor& field)
{
    field(kFacesScanTimestampAttrID, lazyField([&self]() -> auto& { return rareOf(self).facesTimestamp.value; }),
          !self.rare().facesTimestamp.value.isNull());
    field(kSubjectsScanTimestampAttrID, lazyField([&self]() -> auto& { return rareOf(self).subjectsTimestamp.value; }),
          !self.rare().subjectsTimestamp.value.isNull());
}

// Kinds of photo.

bool KXExplorePhoto::isRaw() const
{
    // Goes by the file suffix alone and doesn't open the file. The suffix is put in lower case
    // first, so `IMG.CR2` is looked up as `cr2`.
    return KXQtPathUtils::getRAWExtensions().contains(path().suffix().toLower());
}

// Setting `kRawTierUnknown` clears the flag, and that lets the overload that takes metadata work
// the tier out again without `force`.
void KXExplorePhoto::setRawTier(RawTier tier)
{
    if (mRawTier.value == tier)
        return;
    mRawTier.value = tier;
    mRawTier.isSet = tier != kRawTierUnknown;
    markChanged();
}

// Works the tier out from the camera make and model. A tier already known stays unless `force` is
// given. With no metadata, or no usable make or model, the photo keeps its tier and the call still
// succeeds.
int KXExplorePhoto::setRawTier(const KXExploreMetadataProperties* metadata, bool force)
{
    if (!metadata || (mRawTier.isSet && !force))
        return kKXNoError;
    const CFStringPtr make = KXQtStringUtils::createCFStringSharedFromQString(metadata->make());
    const CFStringPtr model = KXQtStringUtils::createCFStringSharedFromQString(metadata->model());
    if (!make || !model)
        return kKXNoError;
    bool isTier1 = false;
    // A failed lookup leaves here with its error, before the tier is touched, so a failure is
    // never recorded as tier 2.
    KX_TRY(KXImageFormatIsTier1(make.get(), model.get(), &isTier1));
    const RawTier tier = isTier1 ? kRawTier1 : kRawTier2;
    if (tier != mRawTier.value) {
        mRawTier.assign(tier);
        markChanged();
    }
    return kKXNoError;
}

// Two ways to qualify. A KXPhoto path needs at least two layers, so one with a layer count of 1
// doesn't count and one with 2 does. A smart photo qualifies whatever its path and layer count
// are.
bool KXExplorePhoto::isMultiLayerVyn() const
{
    return (path().isKXPhoto() && mLayerCount.value >= kMultiLayerCount) || getPhotoType() == kPhotoTypeSmartPhoto;
}

void KXExplorePhoto::setColorProfile(const QString& name)
{
    if (rare().colorProfile.value != name)
        change(rareToWrite().colorProfile, name);
}

// Carries its own hint with the change, as `takePhotoAttributes` does when it copies the bits, so
// listeners can tell a conflict change from a general one.
void KXExplorePhoto::setSidecarConflict(int bits)
{
    if (rare().sidecarConflict.value != bits)
        change(rareToWrite().sidecarConflict, bits, kExploreHintSidecarConflictChanged);
}

// Counts on from the held value even when the flag is clear. A count of 3 that
// `takePhotoAttributes` brought over without its flag becomes 4, now with the flag set.
void KXExplorePhoto::incrementProcessingErrors()
{
    auto& errors = rareToWrite().processingErrors;
    errors.assign(errors.value + 1);
    markChanged();
}

// A size with no area, such as 0 x 0, is stored but clears the flag. That is how a crop size is
// withdrawn, and it counts as a change like any other new value.
void KXExplorePhoto::setPostCropSize(const _KXSize& size)
{
    if (rare().postCropSize.value == size)
        return;
    auto& postCropSize = rareToWrite().postCropSize;
    postCropSize.value = size;
    postCropSize.isSet = size.width > 0 && size.height >= 1;
    markChanged();
}

void KXExplorePhoto::setCullGroupIndex(int index)
{
    if (rare().cullGroupIndex.value != index)
        change(rareToWrite().cullGroupIndex, index);
}

void KXExplorePhoto::setCullReviewStatus(int status)
{
    if (rare().cullReviewStatus.value != status)
        change(rareToWrite().cullReviewStatus, status);
}

void KXExplorePhoto::setCullAnalysisTraits(int traits)
{
    if (rare().cullAnalysisTraits.value != traits)
        change(rareToWrite().cullAnalysisTraits, traits);
}

void KXExplorePhoto::clearProcessingErrors()
{
    // Flag and count are tested apart because a count can be above zero with its flag clear, after
    // `takePhotoAttributes`. Testing the flag alone would leave such a count in place.
    if (!rare().processingErrors.isSet && rare().processingErrors.value <= 0)
        return;
    rareToWrite().processingErrors = {};
    markChanged();
}

// A null date clears the flag, which takes the edit date out of the JSON view. The status is
// always success.
int KXExplorePhoto::setLastEditDate(const QDateTime& date)
{
    if (rare().lastEditDate.value == date)
        return kKXNoError;
    auto& lastEditDate = rareToWrite().lastEditDate;
    lastEditDate.value = date;
    lastEditDate.isSet = !date.isNull();
    markChanged();
    return kKXNoError;
}

void KXExplorePhoto::setLrMatchData(const _LrMatchData& match)
{
    rareToWrite().lrMatch.assign(match);
}

// Leaves `match` untouched when no match data is set, so the result must be checked before `match`
// is used.
bool KXExplorePhoto::getLrMatchData(_LrMatchData& match) const
{
    const auto& lrMatch = rare().lrMatch;
    if (lrMatch.isSet)
        match = lrMatch.value;
    return lrMatch.isSet;
}

void KXExplorePhoto::getLrMatchDataJson(QJsonObject& json) const
{
    _LrMatchData match;
    if (getLrMatchData(match))
        json[rare().lrMatch.name()] = QJsonObject {{"Score", match.score}, {"Generations", match.generations}};
}

// Versions.

void KXExplorePhoto::addVersion(const KXExploreKey& key)
{
    if (rare().children.value.contains(key))
        return;
    rareToWrite().children.value.insert(key);
    setHintKey(key);
    markChanged();
}

void KXExplorePhoto::removeVersion(const KXExploreKey& key)
{
    if (!rare().children.value.contains(key))
        return;
    rareToWrite().children.value.erase(key);
    setHintKey(key);
    markChanged();
}

// Replaces the whole set, without comparing it to the old one, so a change is marked every time.
// The children are a set: a key listed twice counts once in `numChildren`, and the order of `keys`
// isn't kept.
void KXExplorePhoto::setChildren(const std::vector<KXExploreKey>& keys)
{
    rareToWrite().children.value = KXExploreKeySet(keys.begin(), keys.end());
    markChanged();
}

// Replaces what `keys` held, unlike `getFacesCopy` and `getSubjectsCopy`, which append.
int KXExplorePhoto::getChildren(std::vector<KXExploreKey>& keys) const
{
    const KXExploreKeySet& children = rare().children.value;
    keys.assign(children.begin(), children.end());
    return kKXNoError;
}

// Faces and subjects.

void KXExplorePhoto::addFace(KXExploreFace* face)
{
    if (!face)
        return;
    rareToWrite().faces.value.push_back(KXRetain(face));
    markChanged(kExploreHintFacesChanged);
}

// An empty list is left alone so that no `Rare` block is made for it, but the change and its hint
// are sent in either case.
void KXExplorePhoto::clearFaces()
{
    if (!rare().faces.value.empty())
        rareToWrite().faces.value.clear();
    markChanged(kExploreHintFacesChanged);
}

void KXExplorePhoto::setFaces(const std::vector<KXExploreFace*>& faces)
{
    // The new references are taken before the old list is let go. A face that is in both lists
    // therefore stays alive while they are exchanged.
    std::vector<KXSharedPtrCpp<KXExploreFace>> held;
    for (KXExploreFace* face : faces)
        held.push_back(KXRetain(face));
    if (!held.empty() || !rare().faces.value.empty())
        rareToWrite().faces.value = std::move(held);
}

// The copy is of the list, not of the faces: the pointers lead to the same objects that the photo
// holds. Each carries a reference of its own, which the caller must release.
void KXExplorePhoto::getFacesCopy(std::vector<KXExploreFace*>& faces) const
{
    for (const auto& face : rare().faces.value)
        faces.push_back(KXRetain(face.get()).detach());
}

QJsonArray KXExplorePhoto::facesToJson() const
{
    return elementsToJson(rare().faces.value);
}

// Adds to the faces already held. An empty array returns before `rareToWrite()`, so a record with
// an empty block doesn't make the photo's `Rare` block.
int KXExplorePhoto::facesFromJson(const QJsonArray& json)
{
    if (json.isEmpty())
        return kKXNoError;
    return elementsFromJson(json, rareToWrite().faces.value);
}

// `timestamp` is overwritten even when the result is false, and is then null.
bool KXExplorePhoto::getFaceScanTimestamp(QDateTime& timestamp) const
{
    timestamp = rare().facesTimestamp.value;
    return !timestamp.isNull();
}

void KXExplorePhoto::addSubject(KXExploreSubject* subject)
{
    if (!subject)
        return;
    rareToWrite().subjects.value.push_back(KXRetain(subject));
    markChanged();
}

void KXExplorePhoto::clearSubjects()
{
    if (!rare().subjects.value.empty())
        rareToWrite().subjects.value.clear();
    markChanged();
}

void KXExplorePhoto::setSubjects(const std::vector<KXExploreSubject*>& subjects)
{
    std::vector<KXSharedPtrCpp<KXExploreSubject>> held;
    for (KXExploreSubject* subject : subjects)
        held.push_back(KXRetain(subject));
    // Nothing new and nothing old means nothing to do, and the `Rare` block isn't made. An empty
    // list still replaces one that has entries.
    if (!held.empty() || !rare().subjects.value.empty())
        rareToWrite().subjects.value = std::move(held);
}

void KXExplorePhoto::getSubjectsCopy(std::vector<KXExploreSubject*>& subjects) const
{
    for (const auto& subject : rare().subjects.value)
        subjects.push_back(KXRetain(subject.get()).detach());
}

QJsonArray KXExplorePhoto::subjectsToJson() const
{
    return elementsToJson(rare().subjects.value);
}

int KXExplorePhoto::subjectsFromJson(const QJsonArray& json)
{
    if (json.isEmpty())
        return kKXNoError;
    return elementsFromJson(json, rareToWrite().subjects.value);
}

bool KXExplorePhoto::getSubjectScanTimestamp(QDateTime& timestamp) const
{
    timestamp = rare().subjectsTimestamp.value;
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

// The block is emptied and kept, and the cleared flag is what hides it from `getHistogram`, the
// JSON view and the record. Code elsewhere must test the flag, not the pointer.
void KXExplorePhoto::clearHistogram()
{
    if (mHistogram.value)
        mHistogram.value->clear();
    mHistogram.isSet = false;
    markChanged();
}

// Compares pointers, not contents: passing the held object again after changing it marks no
// change. Null drops the calibration and clears the flag.
void KXExplorePhoto::setCalibration(KXQtCoreRawCalibration* calibration)
{
    if (calibration == rare().calibration.value.get())
        return;
    auto& held = rareToWrite().calibration;
    held.value = KXRetain(calibration);
    held.isSet = calibration != nullptr;
    markChanged();
}

// The result is the flag, not whether an object is held. After `readJsonBlock` meets a block that
// doesn't load, an object can be held with the flag clear; `calibration` is then filled in but the
// result is false.
bool KXExplorePhoto::getCalibration(KXRAWCALIBRATION& calibration) const
{
    const auto& held = rare().calibration;
    if (held.value)
        held.value->getCalibration(calibration);
    return held.isSet;
}

// Hands out the held object itself with an added reference, which the caller must release. Changes
// made through it are seen by the photo.
KXQtCoreRawCalibration* KXExplorePhoto::getCalibrationCopy() const
{
    return KXRetain(rare().calibration.value.get()).detach();
}

// Sorting.

QVariant KXExplorePhoto::data(int column, int flags) const
{
    const bool useDefault = flags & kExploreDataUseDefault;
    switch (column) {
    case kExploreColumnLastEditDate: return rare().lastEditDate.value;
    // Always one of two numbers, so that the column sorts into two groups: 1 for photos with
    // settings above `kKXExploreSettingsAny`, -1 for the rest.
    case kExploreColumnSettingsState: return ndeSettings() > kKXExploreSettingsAny ? 1 : -1;
    // A photo without metadata gives a default of the column's kind, 0 or an empty string, but
    // only when the caller asks for defaults. Otherwise the shared code answers.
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
    const Rare& from = source.rare();
    if (from.lrMatch.isSet)
        rareToWrite().lrMatch.assign(from.lrMatch.value);
    // The value is compared as well as the flag, so that copying equal bits sends no conflict
    // hint.
    if (from.sidecarConflict.isSet && from.sidecarConflict.value != rare().sidecarConflict.value) {
        rareToWrite().sidecarConflict.assign(from.sidecarConflict.value);
        markChanged(kExploreHintSidecarConflictChanged);
    }
    if (source.mPhotoType.isSet && source.mPhotoType.value != mPhotoType.value) {
        mPhotoType.assign(source.mPhotoType.value);
        markChanged();
    }
    if (source.mRawTier.isSet && source.mRawTier.value != mRawTier.value) {
        mRawTier.value = source.mRawTier.value;
        // The flag is worked out from the value instead of being copied, which keeps the rule of
        // `setRawTier` that an unknown tier is never flagged.
        mRawTier.isSet = mRawTier.value != kRawTierUnknown;
        markChanged();
    }
    if (source.mMedia.corrupt.isSet)
        setCorrupt(source.mMedia.corrupt.value);
    // The count alone: the target's flag and change state stay as they are.
    if (from.processingErrors.value > 0)
        rareToWrite().processingErrors.value = from.processingErrors.value;
    if (!source.mMedia.lastDateProcessed.value.isNull())
        setLastDateProcessed(source.mMedia.lastDateProcessed.value);
    if (source.mLayerCount.value != mLayerCount.value) {
        mLayerCount.assign(source.mLayerCount.value);
        markChanged();
    }
    if (from.colorProfile.isSet)
        setColorProfile(from.colorProfile.value);
    if (source.mHistogram.isSet) {
        // Copies the numbers into a new block, because each photo owns its histogram alone. The
        // copy is complete before the old block is let go, so source and target may be one photo.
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
    // From here to the cull fields, value and flag are copied together and no change is marked.
    if (from.lastEditDate.isSet)
        rareToWrite().lastEditDate = from.lastEditDate;
    if (from.postCropSize.isSet)
        rareToWrite().postCropSize = from.postCropSize;
    if (from.cullGroupIndex.isSet)
        rareToWrite().cullGroupIndex = from.cullGroupIndex;
    if (from.cullReviewStatus.isSet)
        rareToWrite().cullReviewStatus = from.cullReviewStatus;
    if (from.cullAnalysisTraits.isSet)
        rareToWrite().cullAnalysisTraits = from.cullAnalysisTraits;
    // Children are replaced, not merged: an empty source set clears the target's. When both are
    // empty, the `Rare` block isn't made for nothing.
    if (&source != this && (!from.children.value.empty() || !rare().children.value.empty()))
        rareToWrite().children.value = from.children.value;
    // The source's block is read before the target's is made: the two may be one photo.
    std::vector<KXSharedPtrCpp<KXExploreFace>> faces;
    for (const auto& face : from.faces.value)
        faces.push_back(KXSharedPtrCpp<KXExploreFace>::adopt(face->copy()));
    std::vector<KXSharedPtrCpp<KXExploreSubject>> subjects;
    for (const auto& subject : from.subjects.value)
        subjects.push_back(KXSharedPtrCpp<KXExploreSubject>::adopt(subject->copy()));
    // Added after the faces that the target already has: 2 held and 3 copied give 5.
    for (auto& face : faces)
        rareToWrite().faces.value.push_back(std::move(face));
    for (auto& subject : subjects)
        rareToWrite().subjects.value.push_back(std::move(subject));
    copyClassifications(&source);
    // "PhotoSupported", the calibration and the two scan timestamps stay with the photo they were found on.
}

// The base fields are copied before the target's type is tested. With a target that isn't a photo,
// the call fails with `kKXErrWrongItemType` after that first part has been done.
int KXExplorePhoto::copy(KXExploreBaseItem* target) const
{
    KX_TRY(KXExploreBaseItem::copy(target));
    auto* photo = dynamic_cast<KXExplorePhoto*>(target);
    KX_REQUIRE(photo, kKXErrWrongItemType);
    photo->takePhotoAttributes(*this);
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
        // Read into a local, so a failed read returns before the held size is changed.
        KX_TRY(stream.read(size));
        histogram.size = size;
        return kKXNoError;
    }
    // The target is a fixed array, and a stored one that is longer fails with `kKXErrArrayTooLong`
    // instead of running past its end.
    case kRedHistogramAttrID: return stream.readFloatArray(histogram.red);
    case kGreenHistogramAttrID: return stream.readFloatArray(histogram.green);
    case kBlueHistogramAttrID: return stream.readFloatArray(histogram.blue);
    default: return kKXErrTagNotHandled;
    }
}

// Called for three tags only, so what is neither calibration nor faces is taken as subjects. A new
// JSON tag needs a test of its own before the last line.
int KXExplorePhoto::readJsonBlock(KXExplorePersistableStream& stream, int tag)
{
    QByteArray bytes;
    KX_TRY(stream.read(bytes));
    const QJsonDocument document = KXExploreBinaryJson::fromBinary(bytes);
    if (tag == kCalibrationTypeAttrID) {
        auto calibration = KXMakeShared<KXQtCoreRawCalibration>();
        // A calibration that doesn't load isn't an error for the record: reading goes on, and the
        // flag isn't raised. `writeBytes` looks at that flag, so an unflagged object isn't stored
        // again.
        const bool loaded = calibration->fromJson(document.object()) == kKXNoError;
        auto& held = rareToWrite().calibration;
        held.value = std::move(calibration);
        if (loaded)
            held.isSet = true;
        return kKXNoError;
    }
    // A document that isn't an array gives an empty one, and then no faces or subjects are added
    // and no error is returned.
    const QJsonArray array = document.array();
    if (tag == kFacesAttrID)
        return facesFromJson(array);
    return subjectsFromJson(array);
}

int KXExplorePhoto::readBytes(KXExplorePersistableStream& stream, bool flag)
{
    // A cancelled read is passed on without being logged, since it isn't a fault in the record.
    if (const int status = KXExploreBaseItem::readBytes(stream, flag); status != kKXNoError)
        return status == kKXErrCancelled ? status : KX_LOGGED(status);
    // Tested after the base class has read its part. An item that isn't a plain photo is refused,
    // before `finishReadingMetadata` runs.
    if (type() != kExploreItemTypePhoto)
        return KX_LOGGED(kKXErrRecordShort);
    finishReadingMetadata();
    return kKXNoError;
}

// Takes one field by its tag, in three steps: the cases here, then the two visitor lists, then the
// fields shared through `Media`. The cases come first because several of their tags are also in
// the lists, where reading would miss a flag or a conversion.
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
    case kFacesScanTimestampAttrID: return stream.read(rareToWrite().facesTimestamp.value);
    case kSubjectsScanTimestampAttrID: return stream.read(rareToWrite().subjectsTimestamp.value);
    // Read as UTC, so a stored 14:00 at +02:00 is held as 12:00 UTC. An invalid date leaves the
    // flag clear.
    case kLastEditDateAttrID: {
        auto& lastEditDate = rareToWrite().lastEditDate;
        KX_TRY(stream.readDateTimeUtc(lastEditDate.value));
        lastEditDate.isSet = lastEditDate.value.isValid();
        return kKXNoError;
    }
    case kMeetsCatalogSizeAttrID: mMeetsCatalogSize.isSet = true; return stream.read(mMeetsCatalogSize.value);
    // The flag is raised here by either tag, because the visitor is given only the bare number and
    // can't reach the flag.
    case kLrDataScoreAttrID: rareToWrite().lrMatch.isSet = true; return stream.read(rareToWrite().lrMatch.value.score);
    case kLrDataGenerationsAttrID:
        rareToWrite().lrMatch.isSet = true;
        return stream.read(rareToWrite().lrMatch.value.generations);
    default: break;
    }
    KXExploreFieldReader reader(stream, tag);
    visitStateFields(*this, reader);
    if (!reader.handled())
        visitFileFields(*this, reader);
    // The reader's result may be an error for a tag that was found, so it is returned as it is.
    // Only a tag that neither list knows goes on to `Media`.
    if (reader.handled())
        return reader.result();
    return Media::readBytesSelf(*this, stream, tag);
}

void KXExplorePhoto::writeHistogram(KXExplorePersistableStream& stream) const
{
    if (!mHistogram.isSet)
        return;
    const KXExplorePhotoHistogram& histogram = *mHistogram.value;
    // The count in use is stored as the size, and each array is cut to it, so the three arrays and
    // the size always agree in the record. It must lie between 0 and the array length, because
    // `first` doesn't check its argument in ordinary builds.
    const int bins = histogram.binsInUse();
    stream.write(kHistogramTypeAttrID, histogram.type);
    stream.write(kHistogramSizeAttrID, qint32(bins));
    stream.writeFloatArray(kRedHistogramAttrID, std::span(histogram.red).first(size_t(bins)));
    stream.writeFloatArray(kGreenHistogramAttrID, std::span(histogram.green).first(size_t(bins)));
    stream.writeFloatArray(kBlueHistogramAttrID, std::span(histogram.blue).first(size_t(bins)));
}

// The order of the calls is the order of the fields in the record. A new field needs its tag
// handled in `readBytesSelf` too, which adding it to the state or file visitor does for both
// directions.
int KXExplorePhoto::writeBytes(KXExplorePersistableStream& stream) const
{
    KX_TRY(Media::writeBytes(*this, stream));
    KXExploreFieldWriter writer(stream);
    visitStateFields(*this, writer);
    writeHistogram(stream);
    if (const KXExploreMetadataProperties* record = metadata())
        KX_TRY(record->writeBytes(stream));
    visitFileFields(*this, writer);
    // Tests the flag and not the pointer, because an object that failed to load is held without
    // the flag.
    if (rare().calibration.isSet)
        stream.write(kCalibrationTypeAttrID,
                     KXExploreBinaryJson::toBinary(QJsonDocument(rare().calibration.value->toJson())));
    if (!rare().faces.value.empty())
        stream.write(kFacesAttrID, KXExploreBinaryJson::toBinary(QJsonDocument(facesToJson())));
    if (!rare().subjects.value.empty())
        stream.write(kSubjectsAttrID, KXExploreBinaryJson::toBinary(QJsonDocument(subjectsToJson())));
    visitScanFields(*this, writer);
    // The class name is needed: a plain `writeBytes(stream)` would call this method again without
    // end.
    KX_TRY(KXExploreMLClassification::writeBytes(stream));
    return kKXNoError;
}

// Adds nothing, as `showJson` has put the photo's own fields in before it calls `Media::show`.
void KXExplorePhoto::showJsonSelf(QJsonObject& /*json*/) const {}
