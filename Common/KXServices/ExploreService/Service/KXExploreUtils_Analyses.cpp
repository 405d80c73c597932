/*
 * Runs the photo analyses for faces, image classes, panoptic segments and places, and stores what
 * they find as classification records on the item. The key forms read the item from the service
 * and pass it to the item forms, which compute first, then replace the record under the item lock,
 * and last hand the item to the service's update. The two asynchronous forms only schedule a job,
 * and its completion reads the item again before storing. Things and segments are stored through
 * updateClassification, while faces and places write their own records. Since the computing comes
 * first, a failed analysis returns before the old record is touched.
 */
#include "Common/KXServices/ExploreService/Service/KXExploreUtils.h"

#include "Common/KXCoreML/Features/KXCoreMLImageClassifier.h"
#include "Common/KXCoreML/Features/KXPanopticSegmenter.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceService.h"
#include "Common/KXServices/ExploreService/Items/KXExploreFace.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemLocker.h"
#include "Common/KXServices/ExploreService/Items/KXExplorePhoto.h"
#include "Common/KXServices/ExploreService/Items/Location/KXMappingService.h"
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataProperties.h"
#include "Common/KXServices/ExploreService/Search/IKXExploreModel.h"
#include "Common/KXServices/ExploreService/Service/IKXQuickMaskStore.h"
#include "Common/KXServices/ExploreService/Service/KXExploreAnalysisSupport.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreMLFaceModel.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreParams.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreServiceErrors.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXLog.h"
#include "Platform/Core/KXProgress.h"
#include "Platform/Document/KXImageFormat.h"
#include "Platform/Effects/KXEffectsFace.h"

#include <QElapsedTimer>
#include <QGeoCoordinate>

namespace {

/// Faces are looked for in a thumbnail of at most this size.
constexpr int kFaceThumbnailSize = 900;

/// The record name of the photo classifier's classes.
const QString kThingsRecord = QStringLiteral("PartialLabelingCSL");

/// The face classes, in the product's class numbers.
enum FaceClass : int {
    // These numbers are stored in the face record as class IDs, so changing one would change what
    // records already written mean.
    kOneFace = 300000,
    kTwoFaces = 300002,
    kSeveralFaces = 300004,
    kMale = 300006,
    kFemale = 300008,
    kBabyToddler = 300010,
    kChild = 300012,
    kTeenagerYoungAdult = 300014,
    kAdult = 300016,
    kElderly = 300018,
};

/// A gender value at or above this is female.
constexpr float kFemaleFrom = 1.5f;

/// The age classes by their lower bounds, youngest first.
constexpr std::pair<float, FaceClass> kAgeClasses[]
    = {{0, kBabyToddler}, {4, kChild}, {14, kTeenagerYoungAdult}, {25, kAdult}, {60, kElderly}};

// The last bound that the age reaches wins, which needs the table to be in ascending order. An age
// of 30 passes 0, 4, 14 and 25 but not 60, so the result is 3, kAdult. A bound belongs to the
// older class: exactly 14 gives kTeenagerYoungAdult.
int ageClassIndex(float age)
{
    // A negative age reaches no bound and stays in the youngest class, so the result is a valid
    // index for any input.
    int index = 0;
    for (int i = 0; i < int(std::size(kAgeClasses)); ++i)
        if (age >= kAgeClasses[i].first)
            index = i;
    return index;
}

// Null when the item is null or holds no classifications; callers turn that into
// kKXErrNoClassifications before they start any costly work.
KXExploreMLClassification* classificationHolder(KXExploreBaseItem* item)
{
    return dynamic_cast<KXExploreMLClassification*>(item);
}

/// Reads the item of a key form. A missing item is `missing`, which may be success.
int readItem(KXExploreService* service, const KXExploreKey& key, int flags, int missing,
             KXSharedPtrCpp<KXExploreBaseItem>& item)
{
    KX_TRY(service->readCopy(key, flags, item.outRef()));
    // The read can succeed and still leave no item. A caller that passes kKXNoError as `missing`
    // gets success with an empty `item`, so it must test the item before use.
    if (!item)
        return missing == kKXNoError ? kKXNoError : KX_LOGGED(missing);
    return kKXNoError;
}

/// Where a job that ran on its own leaves its results: the service of the moment, and the key's item read afresh, for
/// the photo may have changed meanwhile. False, with the failure logged, after a failed job or without either.
bool resultsTarget(int status, const KXExploreKey& key, KXSharedPtrCpp<KXExploreService>& service,
                   KXSharedPtrCpp<KXExploreBaseItem>& item)
{
    if (KX_LOGGED(status) != kKXNoError)
        return false;
    // The completions do not capture the caller's service, which may be gone by the time a job
    // ends. The reference in `service` keeps the current one alive while the results are stored.
    service = KXExploreService::sharedInstanceAddRef();
    if (!service) {
        KX_LOGGED(kKXErrNoObject);
        return false;
    }
    // A photo that vanished while the job ran is a logged failure here, even for the analyses
    // whose key forms accept a missing item.
    return readItem(service.get(), key, kExploreReadNoServer, kKXErrNotFound, item) == kKXNoError;
}

/// The entries of a model's classes: visible, in the order given.
std::vector<KXExploreMLClassification::Entry> entriesOf(const std::vector<KXCoreMLClass>& classes)
{
    // The class name is not carried over: both text fields stay empty and the class ID alone
    // identifies the entry.
    std::vector<KXExploreMLClassification::Entry> entries;
    entries.reserve(size_t(classes.size()));
    for (const KXCoreMLClass& found : classes)
        entries.push_back({QString(), found.classID, QString(), found.score, true});
    return entries;
}

// The setup shared by the synchronous and asynchronous classification. The results are read from
// the same classifier after the run, and the asynchronous form adds cancelling and a completion of
// its own.
KXCoreMLInferenceJob thingsJob(KXCoreMLImageClassifier* classifier, __KXProgress* progress)
{
    KXCoreMLInferenceJob job;
    job.setModelID(KXCoreMLThingClassifier::kPartialLabelingCSLModelID);
    job.setProvider(classifier);
    job.setProgress(progress);
    job.setPriority(0);
    return job;
}

/// A segmenter with the quick mask's settings, given the image. The quick mask store registers itself when the
/// library is loaded.
KXSharedPtrCpp<KXPanopticSegmenter> makeSegmenter(__KXImage* preview, __KXColorProfile* profile)
{
    auto segmenter = KXSharedPtrCpp<KXPanopticSegmenter>::adopt(new KXPanopticSegmenter);
    segmenter->setInputImage(preview);
    IKXQuickMaskStore* masks = IKXQuickMaskStore::instance();
    // The store that supplies these settings is also the one that receives the segment image when
    // runPanopticAsync completes.
    segmenter->setRefineSegments(masks->refineSegments());
    segmenter->setBreakThingSegments(masks->breakThingSegments());
    segmenter->setColorProfile(profile);
    return segmenter;
}

// Sets no progress object; runPanopticAsync adds one itself, and the synchronous form runs
// without.
KXCoreMLInferenceJob panopticJob(KXPanopticSegmenter* segmenter)
{
    KXCoreMLInferenceJob job;
    job.setModelID(KXPanopticSegmenter::kKXPanopticSegmenterModelID);
    job.setProvider(segmenter);
    job.setCancellable(true);
    return job;
}

/// Before the inference worker has been started a job run here would wait for ever; any other job call answers its own
/// status.
int inferenceAnswers()
{
    // Callers ask this directly before scheduleJobSync. The asynchronous forms do without it, as
    // they do not wait for the job.
    if (KXCoreMLInferenceService::sharedInstance().answersJobs())
        return kKXNoError;
    return KX_LOGGED(kKXErrNotImplemented);
}

// The status of the lookup is dropped on purpose of the default: a parameter that leaves `value`
// untouched counts as switched off.
bool catalogSwitch(const QString& name)
{
    bool value = false;
    KXExploreParams::globalInstance()->getBoolParam(name, value);
    return value;
}

} // namespace

// A missing item is an error here, while detectThings and runPanoptic treat it as nothing to do.
int KXExploreUtils::detectPeople(KXExploreService* service, const KXExploreKey& key, __KXImage* preview,
                                 __KXProgress* progress, int logLevel)
{
    KXSharedPtrCpp<KXExploreBaseItem> item;
    KX_TRY(readItem(service, key, kExploreReadNoServer, kKXErrNotFound, item));
    return detectPeople(service, item.get(), preview, progress, logLevel);
}

// Searches a thumbnail without holding the item lock, then replaces faces and record together
// under the lock, then updates the service. Without a preview it succeeds and changes nothing, but
// an item that cannot hold classifications is reported even then.
int KXExploreUtils::detectPeople(KXExploreService* service, KXExploreBaseItem* item, __KXImage* preview,
                                 __KXProgress* progress, int logLevel)
{
    KXExploreMLClassification* holder = classificationHolder(item);
    KX_REQUIRE(holder, kKXErrNoClassifications);
    if (!preview)
        return kKXNoError;
    KXImagePtr thumbnail;
    KX_TRY(KXImageFormatCreateThumbnailFromImage(preview, kFaceThumbnailSize, kFaceThumbnailSize, thumbnail.out()));

    QString guid;
    {
        // The lock is held only to copy the guid, so the item stays available to others during the
        // search.
        KXExploreItemLocker locker(item);
        guid = item->guid();
    }
    if (logLevel > 0)
        KXLogUTF8("Starting face detection for %s.\n", qUtf8Printable(guid));
    // The switches decide only which classes are entered in the record. Gender and age are
    // counted, and the face data kept, whatever they say.
    const bool estimateGender = catalogSwitch(KXExploreParams::kKeylume_EstimateGender);
    const bool estimateAge = catalogSwitch(KXExploreParams::kKeylume_EstimateAge);

    QElapsedTimer timer;
    timer.start();
    int count = 0;
    std::vector<KXEffectsFace> found;
    // Without a progress object this always answers false, so the search runs to its end.
    const auto cancelled = [progress] { return progress && KXProgressGetCancel(progress); };
    // A search that fails tells nothing about the faces, so the photo keeps those that it had.
    KX_TRY(KXEffectsFindFaces2(thumbnail.get(), 0, 1, count, found, cancelled));
    if (logLevel > 0)
        KXLogUTF8("Face detection done for %s (%ld ms).\n", qUtf8Printable(guid), long(timer.elapsed()));
    // One time, in UTC, is shared by the faces, the face record and the photo's scan timestamp, so
    // all three can be matched to the same scan.
    const QDateTime scanTime = QDateTime::currentDateTimeUtc();
    if (logLevel >= 2)
        KXLogUTF8("Catalog photo %s detected %d faces.\n", qUtf8Printable(item->name()), count);

    // The face data come from the search in the thumbnail, so the rectangle passed along with them
    // must be the thumbnail's and not the preview's.
    const _KXRect bounds = KXImageGetBounds(thumbnail.get());
    const _KXRectF imageRect {float(bounds.x), float(bounds.y), float(bounds.width), float(bounds.height)};
    // Null for an item that holds classifications but is no photo. Its faces are still counted and
    // classified, but no face objects are attached to it.
    auto* photo = dynamic_cast<KXExplorePhoto*>(item);
    int male = 0;
    int female = 0;
    // One counter for each entry of kAgeClasses, at the same index, so ageClassIndex can be used
    // directly as a subscript.
    std::array<int, std::size(kAgeClasses)> ages {};
    {
        // Clearing, adding and replacing the record share one lock, so nobody else who takes it
        // sees new faces beside an old record.
        KXExploreItemLocker locker(item);
        // Old faces go even when the new search found none; otherwise repeated scans would pile up
        // duplicates.
        if (photo)
            photo->clearFaces();
        std::vector<KXExploreMLClassification::Entry> entries;
        for (int index = 0; index < count; ++index) {
            const KXEffectsFace& data = found[size_t(index)];
            auto face = KXSharedPtrCpp<KXExploreFace>::adopt(new KXExploreFace);
            face->setEffectsData(data, imageRect);
            face->setTimestamp(scanTime);
            if (photo)
                photo->addFace(face.get());
            // A value of 1.4 counts as male, while 1.5 and above counts as female.
            ++(data.gender < kFemaleFrom ? male : female);
            ++ages[size_t(ageClassIndex(data.age))];
        }
        // Score 0 because these classes state that something is present; they carry no confidence
        // from a model.
        const auto add = [&](int classId) { entries.push_back({QString(), classId, QString(), 0.0f, true}); };
        if (estimateGender) {
            if (male > 0)
                add(kMale);
            if (female > 0)
                add(kFemale);
        }
        // Each age class is entered once however many faces fall in it. Faces aged 2, 30 and 35
        // give kBabyToddler and kAdult, and the count below adds kSeveralFaces.
        if (estimateAge) {
            for (size_t i = 0; i < ages.size(); ++i)
                if (ages[i] > 0)
                    add(kAgeClasses[i].second);
        }
        // With no faces nothing is added here or above, so the record is stored empty but with its
        // scan time, which shows that the photo was scanned.
        if (count == 1)
            add(kOneFace);
        else if (count == 2)
            add(kTwoFaces);
        else if (count >= 3)
            add(kSeveralFaces);
        // The face record carries the time of the scan, and no build number.
        KXExploreAnalysis::replaceRecordAt(*holder, KXExploreMLFaceModel::kModelV1, std::move(entries), scanTime);
    }
    // Reached only after a successful search, so a failed one does not mark the photo as scanned.
    // A scan that found no faces does count.
    if (photo)
        photo->setFaceScanTimestamp(scanTime);
    KX_TRY(service->update(item, KXExploreAnalysis::updateFlags(item), QStringLiteral("detectPeople")));
    return kKXNoError;
}

// An item that no longer exists is not an error: there is nothing to label, and the call succeeds.
int KXExploreUtils::detectThings(KXExploreService* service, const KXExploreKey& key, __KXImage* preview,
                                 __KXProgress* progress, int logLevel)
{
    KXSharedPtrCpp<KXExploreBaseItem> item;
    KX_TRY(readItem(service, key, kExploreReadDefault, kKXNoError, item));
    if (!item)
        return kKXNoError;
    return detectThings(service, item.get(), preview, progress, logLevel);
}

// The holder is checked before the inference, so an unsuitable item does not cost a model run
// whose result could not be stored.
int KXExploreUtils::detectThings(KXExploreService* service, KXExploreBaseItem* item, __KXImage* preview,
                                 __KXProgress* progress, int logLevel)
{
    KX_REQUIRE(classificationHolder(item), kKXErrNoClassifications);
    const auto classifier = KXSharedPtrCpp<KXCoreMLImageClassifier>::adopt(new KXCoreMLImageClassifier);
    KX_TRY(classifier->setInputImage(preview));
    const KXCoreMLInferenceJob job = thingsJob(classifier.get(), progress);
    KX_TRY(inferenceAnswers());
    // A failed run says nothing of what the photo shows, so the photo keeps the labels that it had.
    KX_TRY(KXCoreMLInferenceService::sharedInstance().scheduleJobSync(job));
    return updateClassification(service, item, kThingsRecord, classifier->classes(), logLevel);
}

// Returns only whether the job could be scheduled. Later failures, in the run or in storing, reach
// the log and not the caller. The completion copies the key because the caller's reference may be
// gone by then.
int KXExploreUtils::detectThingsAsync(KXExploreService* /*service*/, const KXExploreKey& key, __KXImage* preview,
                                      __KXProgress* progress, int logLevel)
{
    const auto classifier = KXSharedPtrCpp<KXCoreMLImageClassifier>::adopt(new KXCoreMLImageClassifier);
    KX_TRY(classifier->setInputImage(preview));
    KXCoreMLInferenceJob job = thingsJob(classifier.get(), progress);
    job.setCancellable(true);
    // The job holds the progress object until it is done; the completion takes its own references.
    job.setDoneCallback([key, logLevel](int status, IKXCoreMLFeatureProvider* provider) {
        KXSharedPtrCpp<KXExploreService> current;
        KXSharedPtrCpp<KXExploreBaseItem> item;
        if (!resultsTarget(status, key, current, item))
            return;
        // The cast relies on thingsJob having set a KXCoreMLImageClassifier as the job's provider.
        const auto* results = static_cast<KXCoreMLImageClassifier*>(provider);
        KX_LOGGED(updateClassification(current.get(), item.get(), kThingsRecord, results->classes(), logLevel));
    });
    return KX_LOGGED(KXCoreMLInferenceService::sharedInstance().scheduleJob(job));
}

int KXExploreUtils::runPanoptic(KXExploreService* service, const KXExploreKey& key, __KXImage* preview,
                                __KXColorProfile* profile, __KXProgress* progress, int logLevel)
{
    KXSharedPtrCpp<KXExploreBaseItem> item;
    KX_TRY(readItem(service, key, kExploreReadDefault, kKXNoError, item));
    if (!item)
        return kKXNoError;
    return runPanoptic(service, item.get(), preview, profile, progress, logLevel);
}

// Waits for the segmentation and stores only its classes; the quick mask is saved by the
// asynchronous form alone.
int KXExploreUtils::runPanoptic(KXExploreService* service, KXExploreBaseItem* item, __KXImage* preview,
                                __KXColorProfile* profile, __KXProgress* /*progress*/, int logLevel)
{
    KX_REQUIRE(classificationHolder(item), kKXErrNoClassifications);
    const KXSharedPtrCpp<KXPanopticSegmenter> segmenter = makeSegmenter(preview, profile);
    const KXCoreMLInferenceJob job = panopticJob(segmenter.get());
    KX_TRY(inferenceAnswers());
    // As with things, a failed run leaves the photo's segments as they were.
    KX_TRY(KXCoreMLInferenceService::sharedInstance().scheduleJobSync(job));
    // The model ID doubles as the record name here and in runPanopticAsync, so a run of either
    // form replaces the result of the other.
    return updateClassification(service, item, CFStringToQString(KXPanopticSegmenter::kKXPanopticSegmenterModelID),
                                segmenter->classes(), logLevel);
}

// Stores two results on completion: first the classes as a record, then, for some photos, the
// segment image as a quick mask.
int KXExploreUtils::runPanopticAsync(KXExploreService* /*service*/, const KXExploreKey& key, __KXImage* preview,
                                     __KXColorProfile* profile, __KXProgress* progress, int logLevel)
{
    const KXSharedPtrCpp<KXPanopticSegmenter> segmenter = makeSegmenter(preview, profile);
    KXCoreMLInferenceJob job = panopticJob(segmenter.get());
    job.setProgress(progress);
    job.setDoneCallback([key, logLevel](int status, IKXCoreMLFeatureProvider* provider) {
        KXSharedPtrCpp<KXExploreService> current;
        KXSharedPtrCpp<KXExploreBaseItem> item;
        if (!resultsTarget(status, key, current, item))
            return;
        auto* results = static_cast<KXPanopticSegmenter*>(provider);
        const QString record = CFStringToQString(KXPanopticSegmenter::kKXPanopticSegmenterModelID);
        // The mask is saved only once the classes are stored, so a failed update leaves no new
        // mask behind.
        if (KX_LOGGED(updateClassification(current.get(), item.get(), record, results->classes(), logLevel))
            != kKXNoError)
            return;
        if (!current->isPhotoAnalog(item.get()))
            return;
        QString guid;
        {
            // Only the guid is read under the lock; saving the mask happens after it is released.
            KXExploreItemLocker locker(item.get());
            guid = item->guid();
        }
        // Without a store the mask is skipped and the classes stored above remain.
        if (IKXQuickMaskStore* masks = IKXQuickMaskStore::instance())
            KX_LOGGED(masks->saveFromSegments(guid, results->segmentImage()));
    });
    return KX_LOGGED(KXCoreMLInferenceService::sharedInstance().scheduleJob(job));
}

int KXExploreUtils::identifyLocations(KXExploreService* service, const KXExploreKey& key, __KXProgress* progress,
                                      int logLevel)
{
    KXSharedPtrCpp<KXExploreBaseItem> item;
    KX_TRY(readItem(service, key, kExploreReadDefault, kKXErrNotFound, item));
    return identifyLocations(service, item.get(), progress, logLevel);
}

// Looks up the place names for the photo's position and stores them as one record. The lookup runs
// before the item lock is taken, so a slow answer does not block other users of the item.
int KXExploreUtils::identifyLocations(KXExploreService* service, KXExploreBaseItem* item, __KXProgress* /*progress*/,
                                      int /*logLevel*/)
{
    KXExploreMLClassification* holder = classificationHolder(item);
    KX_REQUIRE(holder, kKXErrNoClassifications);
    QGeoCoordinate position;
    KX_TRY(KXMappingService::getGpsLocationForPhoto(item, &position));
    // A photo without a usable position is no error, and a place record that it already has stays.
    if (!position.isValid())
        return kKXNoError;
    KXMappingService::MappingData place;
    KX_TRY(KXMappingService::sharedInstance()->getMappingData(position, place));

    const auto metadata = KXSharedPtrCpp<KXExploreMetadataProperties>::adopt(item->metadataCopy());
    if (metadata)
        KX_TRY(KXMappingService::populatePhotoMetadata(metadata.get(), place));
    {
        KXExploreItemLocker locker(item);
        std::vector<KXExploreMLClassification::Entry> entries;
        // Pairs each class with a pointer into `place`, from city to country. Empty names are
        // skipped: with only state and country known, the record gets two entries. Here the
        // entry's second text holds the name, which the model results leave empty.
        const std::pair<int, const QString*> names[] = {{kCityClass, &place.city},
                                                        {kCountyClass, &place.county},
                                                        {kStateClass, &place.state},
                                                        {kCountryClass, &place.country}};
        for (const auto& [classId, name] : names)
            if (!name->isEmpty())
                entries.push_back({QString(), classId, *name, 0.0f, true});
        // Replaces the record even when all four names are empty, so names from an earlier lookup
        // do not linger.
        KXExploreAnalysis::replaceRecord(*holder, kAIKeywords_MapBoxClasses, std::move(entries));
    }
    // Marked before the update, so the item already carries the change when the service receives
    // it.
    KXExploreAnalysis::markMetadataChanged(item);
    KX_TRY(service->update(item, KXExploreAnalysis::updateFlags(item), QStringLiteral("identifyLocations")));
    return kKXNoError;
}

// The common last step of the things and panoptic analyses, synchronous or not. `modelName`
// selects the record to replace, so results of different models stand side by side on one item.
int KXExploreUtils::updateClassification(KXExploreService* service, KXExploreBaseItem* item, const QString& modelName,
                                         const std::vector<KXCoreMLClass>& classes, int logLevel)
{
    KXExploreMLClassification* holder = classificationHolder(item);
    KX_REQUIRE(holder, kKXErrNoClassifications);
    {
        KXExploreItemLocker locker(item);
        // An empty class list still replaces the record: a successful run that found nothing
        // clears the earlier labels.
        KXExploreAnalysis::replaceRecord(*holder, modelName, entriesOf(classes));
        if (logLevel >= 2) {
            KXLogUTF8("Detected these things in photo %s:", qUtf8Printable(item->name()));
            // The class names are used only for this log; a score of 0.876 prints as 0.88.
            for (const KXCoreMLClass& found : classes)
                KXLogUTF8("  %s  %.02f", qUtf8Printable(found.name), double(found.score));
        }
    }
    // An empty result does not mark the metadata as changed, though the item is still updated
    // below.
    if (!classes.empty())
        KXExploreAnalysis::markMetadataChanged(item);
    KX_TRY(service->update(item, KXExploreAnalysis::updateFlags(item), QStringLiteral("detectThings")));
    return kKXNoError;
}
