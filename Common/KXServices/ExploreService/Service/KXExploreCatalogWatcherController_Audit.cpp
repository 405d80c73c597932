/*
 * Works out which analyses and previews the catalog's photos still need and hands that work to the
 * pipeline and the preview bridge. `makeAnalysisRequest` fills a request from the folder's
 * settings and the global parameters; a single changed photo is queued with it at once, while the
 * audit first strikes out what the photo already has. The audit walks a search over photos and
 * versions, records what it finds in the status model and queues analyses only if asked to. Its
 * options travel through members that are set before the thread is woken.
 */
#include "Common/KXServices/ExploreService/Service/KXExploreCatalogWatcherController.h"

#include "Common/KXServices/ExploreService/Items/KXExploreFolder.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemLocker.h"
#include "Common/KXServices/ExploreService/Items/KXExplorePhoto.h"
#include "Common/KXServices/ExploreService/Items/Location/KXPhotoLocation.h"
#include "Common/KXServices/ExploreService/Search/IKXExploreModel.h"
#include "Common/KXServices/ExploreService/Search/KXExploreResultView.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchNode.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchParams.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSortParams.h"
#include "Common/KXServices/ExploreService/Service/IExplorePreviewBridge.h"
#include "Common/KXServices/ExploreService/Service/KXExploreCatalogPipeline.h"
#include "Common/KXServices/ExploreService/Service/KXExploreCatalogPipelineRequest.h"
#include "Common/KXServices/ExploreService/Service/KXExploreCatalogStatusModel.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreParams.h"
#include "Common/KXServices/NDService/KXCoreMLRecommendedPresetDatabase.h"
#include "Platform/Core/KXErrors.h"

#include <QElapsedTimer>

namespace {

/// The kind of preview data from which a photo's feature vector can be computed.
constexpr int kFeatureVectorPreviewData = 2;

/// A change notice with this flag never asks for the photo's place to be found again.
constexpr int kChangeKeepsLocation = 4;

/// The classification groups that the object labelling and the panoptic segmentation leave in a photo.
const QString kObjectLabelsGroup = QStringLiteral("PartialLabelingCSL");
const QString kPanopticGroup = QStringLiteral("KXPanopticSegmenterV0");

/// What a folder's analysis setting asks for.
enum CatalogAnalysis : int {
    kAnalysisDefault = 0,
    kAnalysisNone = 1,
    // Treated just like the default setting when a request is filled.
    kAnalysisKeywords = 2,
    // Asks for labels and histogram even where the Keylume parameters are switched off.
    kAnalysisLabelsAndHistogram = 3,
};

// False both when the lookup fails and when the stored value is false, so an unreadable setting
// never switches an analysis on.
bool boolParam(const QString& name)
{
    bool value = false;
    return KXExploreParams::globalInstance()->getBoolParam(name, value) && value;
}

// Leaves out `identifyLocation`: with only that flag set the audit marks the photo as analyzed and
// doesn't queue it.
bool anyAnalysis(const KXExploreCatalogPipelineRequest& request)
{
    return request.detectFaces || request.analyzeHistogram || request.detectThings || request.runPanoptic
        || request.computeFeatureVector;
}

} // namespace

void KXExploreCatalogWatcherController::queueCatalogAudit(bool queueAnalysis, bool queuePreviews)
{
    mAuditNow = true;
    mAuditQueueAnalysis = queueAnalysis;
    mAuditQueuePreviews = queuePreviews;
    // Raised after the two options, so whoever sees the request finds the options that belong to
    // it.
    mAuditRequested = true;
    wake();
}

// Fills the request from the settings of a photo or folder and returns false if no analysis is
// wanted; the request is then left as it came in. Settings that can't be read count as the
// default. Flags that the chosen case doesn't name keep the caller's value.
bool KXExploreCatalogWatcherController::makeAnalysisRequest(const KXExploreKey& key, bool lockItems,
                                                            KXExploreCatalogPipelineRequest& request)
{
    EKXExploreCatalogPreviewPolicy policy = kKXExploreCatalogPreviewPolicyDefault;
    int scanFrequency = 3, analysis = kAnalysisDefault;
    if (const int status = mService->getCatalogSettings(key, lockItems, policy, scanFrequency, analysis);
        status != kKXNoError)
        analysis = kAnalysisDefault;

    switch (analysis) {
    case kAnalysisDefault:
    case kAnalysisKeywords:
        if (!boolParam(KXExploreParams::kKeylume_Enabled))
            return false;
        request.identifyLocation = boolParam(KXExploreParams::kKeylume_UseGPS);
        request.detectFaces = boolParam(KXExploreParams::kKeylume_ScanFaces);
        request.analyzeHistogram = boolParam(KXExploreParams::kKeylume_ScanHistogramProperties);
        // One parameter drives both, so object labelling and panoptic segmentation are asked for
        // together.
        request.runPanoptic = request.detectThings = boolParam(KXExploreParams::kKeylume_ScanObjects);
        break;
    case kAnalysisNone: return false;
    case kAnalysisLabelsAndHistogram:
        request.detectThings = true;
        request.identifyLocation = false;
        request.detectFaces = false;
        request.analyzeHistogram = true;
        break;
    // An unknown setting changes no flag here but still returns true, so the feature vector can be
    // added below.
    default: break;
    }

    GeneratorUse bridge(this);
    if (bridge) {
        // Stays false unless the bridge reports the data, because a vector can't be computed
        // without it.
        bool canCompute = false;
        bridge.get()->hasPreviewData(key, kFeatureVectorPreviewData, canCompute);
        if (canCompute)
            request.computeFeatureVector = true;
    }
    return true;
}

void KXExploreCatalogWatcherController::catalogPhotoChanged(const KXExploreKey& key, int changeFlags, int callerValue,
                                                            bool lockItems)
{
    KXExploreCatalogPipelineRequest request;
    request.callerValue = callerValue;
    if (!makeAnalysisRequest(key, lockItems, request))
        return;
    // Must follow `makeAnalysisRequest`, which may set the flag from the parameters. The test is
    // on one bit: change flags of 5 contain 4 and drop the location, flags of 3 leave it alone.
    if (changeFlags & kChangeKeepsLocation)
        request.identifyLocation = false;
    mPipeline->queuePhoto(key, request);
}

int KXExploreCatalogWatcherController::setCatalogSettings(const KXExploreKey& folder)
{
    // The request stands for the folder's new settings even when they ask for nothing.
    KXExploreCatalogPipelineRequest request;
    makeAnalysisRequest(folder, true, request);
    mPipeline->catalogPropertiesChanged(folder, request);
    return kKXNoError;
}

// Takes a folder's key and removes its direct children from the pipeline, without descending into
// subfolders. A key that can't be read, or that isn't a folder's, changes nothing.
void KXExploreCatalogWatcherController::stopProcessingPhoto(const KXExploreKey& folderKey)
{
    KXExploreBaseItem* read = nullptr;
    KX_LOGGED(mService->readCopy(folderKey, kExploreReadNoServer, read));
    auto item = KXSharedPtrCpp<KXExploreBaseItem>::adopt(read);
    auto* folder = dynamic_cast<KXExploreFolder*>(item.get());
    if (!folder)
        return;
    std::vector<KXExploreKey> children;
    {
        // Only the child list is copied under the lock, so the folder isn't locked while the
        // pipeline removes the photos.
        KXExploreItemLocker locker(folder);
        KX_LOGGED(folder->getChildren(children));
    }
    for (const KXExploreKey& child : children)
        mPipeline->removePhoto(child);
}

// Clears the flag of each analysis whose result already exists and never sets one, so what stays
// set is the work still to do. A request for faces and histogram on a photo with a face scan
// timestamp but no histogram keeps just the histogram.
void KXExploreCatalogWatcherController::clearFinishedAnalyses(KXExploreBaseItem* item,
                                                              KXExploreCatalogPipelineRequest& request)
{
    const KXExploreKey key = item->id();
    {
        KXExploreItemLocker locker(item);
        mStatusModel->addPhotoEntry(key);
        auto* photo = dynamic_cast<KXExplorePhoto*>(item);
        // Anything but a photo leaves with its request untouched, the feature vector included.
        if (!photo)
            return;
        QDateTime faceScan;
        if (photo->getFaceScanTimestamp(faceScan))
            request.detectFaces = false;
        KXExplorePhotoHistogram histogram;
        if (photo->getHistogram(histogram))
            request.analyzeHistogram = false;
        if (photo->getClassification(kObjectLabelsGroup))
            request.detectThings = false;
        if (photo->getClassification(kPanopticGroup))
            request.runPanoptic = false;
    }
    // A feature vector needs preview data, which `makeAnalysisRequest` asked for; one that was learnt stays.
    if (request.computeFeatureVector) {
        bool contained = false;
        const int status = KXCoreMLRecommendedPresetDatabase::sharedInstance()->contains(
            KXCoreMLRecommendedPresetDatabase::userDatabase(), item->guid(), contained);
        KX_LOGGED(status);
        // A failed lookup leaves the flag set, so the vector is asked for again rather than
        // missed.
        if (status == kKXNoError && contained)
            request.computeFeatureVector = false;
    }
}

// Returns false only if the preview generator isn't available, and such an audit isn't counted. A
// search without a result or a stop halfway still ends in true and raises `mAuditCount`.
bool KXExploreCatalogWatcherController::runCatalogAudit()
{
    QElapsedTimer timer;
    timer.start();
    GeneratorUse bridge(this);
    if (!bridge)
        return false;
    // Read once, so a new `queueCatalogAudit` during the walk can't change the options halfway
    // through.
    const bool queueAnalysis = mAuditQueueAnalysis.load();
    const bool queuePreviews = mAuditQueuePreviews.load();

    KXExploreSearchParams params;
    params.setTypes({kExploreItemTypePhoto, kExploreItemTypeVersion}, kSearchOpIs);
    params.setCatalog(true);
    auto node = KXSharedPtrCpp<KXExploreSearchNode>::adopt(new KXExploreSearchNode(params));
    KXExploreResultView* found = nullptr;
    KX_LOGGED(mService->searchAdvancedSync(node.get(), KXExploreSortParams(), found, nullptr));
    auto view = KXSharedPtrCpp<KXExploreResultView>::adopt(found);

    int needPreviews = 0, needAnalysis = 0, corrupt = 0;
    if (view) {
        KXLogUTF8("Catalog audit found %d photos.\n", view->count());
        for (int index = 0; index < view->count() && !stopping(); ++index) {
            KXExploreBaseItem* copy = nullptr;
            view->itemAtCopy(index, copy);
            auto item = KXSharedPtrCpp<KXExploreBaseItem>::adopt(copy);
            if (!item)
                continue;
            const KXExploreKey key = item->id();

            // Stays as constructed for corrupt and unsupported items, which skip the settings
            // below but still reach the check at the end of the loop.
            KXExploreCatalogPipelineRequest request;
            bool isCorrupt = false, supported = true;
            {
                KXExploreItemLocker locker(item.get());
                isCorrupt = item->corrupt() != 0;
                supported = item->supported();
            }
            if (isCorrupt) {
                ++corrupt;
            } else if (supported) {
                if (makeAnalysisRequest(key, true, request))
                    clearFinishedAnalyses(item.get(), request);

                KXPhotoLocation* made = nullptr;
                KX_LOGGED(KXPhotoLocationFactory::initialize(key, made));
                if (auto location = KXSharedPtrCpp<KXPhotoLocation>::adopt(made)) {
                    const bool hasPreview = bridge.get()->hasPreview(key);
                    if (!hasPreview) {
                        // The option only decides whether the preview is invalidated first; a
                        // missing preview is requested either way.
                        if (queuePreviews)
                            KX_LOGGED(bridge.get()->invalidatePreview(location.get()));
                        bool previewNow = hasPreview, valid = false;
                        KX_LOGGED(bridge.get()->requestPreview(location.get(), previewNow, valid));
                        ++needPreviews;
                        if (!valid)
                            mStatusModel->setPhotoExcluded(key, false);
                    }
                    // Records the state found before the request, so a preview that the request
                    // delivers at once isn't noted here.
                    mStatusModel->setPhotoHasPreview(key, hasPreview);
                }
            }

            // Finding the photo's place doesn't count as analysis.
            if (anyAnalysis(request)) {
                // Written before queueing, so it can't overwrite a state recorded once the
                // pipeline has the photo.
                mStatusModel->setPhotoAnalyzed(key, false);
                if (queueAnalysis)
                    mPipeline->queuePhoto(key, request);
                // Counted even if `queueAnalysis` is off, so an audit can also serve as a mere
                // report.
                ++needAnalysis;
            } else {
                mStatusModel->setPhotoAnalyzed(key, true);
            }
        }
    }
    // Released before the timer is read, so the logged time includes freeing the results.
    view.reset();

    KXLogUTF8("Catalog audit took %ld ms.\n", long(timer.elapsed()));
    KXLogUTF8("%d photos needs previews.\n", needPreviews);
    KXLogUTF8("%d photos needs anaylsis.\n", needAnalysis);
    if (corrupt > 0)
        KXLogUTF8("%d corrupt photos.\n", corrupt);
    ++mAuditCount;
    return true;
}
