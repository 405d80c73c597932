#pragma once

#include "Common/KXServices/ExploreService/Items/KXExploreItemUtils.h"
#include "Common/KXServices/ExploreService/Items/KXExplorePhotoHistogram.h"

#include <vector>

class KXExploreBaseItem;
class KXExploreKey;
class KXExplorePhoto;
class KXExploreService;
struct KXCoreMLClass;
struct __KXColorProfile;
struct __KXImage;
struct __KXProgress;

/// The photo analyses of the catalog pipeline. The helpers that work on catalog items and plain values, which the
/// analyses use too, are in KXExploreItemUtils.h.
///
/// The analyses store their results on the item (under its lock) and save it through `KXExploreService::update`
/// after unlocking. Each takes a log level: 0 is silent. A key form reads the item and hands it to the item form. An
/// analysis that fails, or can't run here, leaves the item's earlier results as they were and returns the failure.
namespace KXExploreUtils {

// Histograms. The image form computes one from a preview; the photo and key forms also store it on the photo.

int computeHistogram(__KXImage* image, KXExplorePhotoHistogram& histogram);
int computeHistogram(KXExploreService* service, const KXExploreKey& key, __KXImage* image,
                     KXExplorePhotoHistogram::HistogramType type);
int computeHistogram(KXExploreService* service, KXExplorePhoto* photo, __KXImage* image,
                     KXExplorePhotoHistogram::HistogramType type);
int storeHistogram(KXExploreService* service, const KXExploreKey& key, const KXExplorePhotoHistogram& histogram);
/// Classifies a histogram into tone, saturation and contrast classes, stored as the "histo_data1" record. Without a
/// histogram, the photo's stored one is classified; a photo without one is left alone.
int histogramAnalysis(KXExploreService* service, const KXExploreKey& key, const KXExplorePhotoHistogram& histogram,
                      __KXProgress* progress, int logLevel);
int histogramAnalysis(KXExploreService* service, KXExploreBaseItem* item, const KXExplorePhotoHistogram& histogram,
                      __KXProgress* progress, int logLevel);
int histogramAnalysis(KXExploreService* service, const KXExploreKey& key, __KXProgress* progress, int logLevel);
int histogramAnalysis(KXExploreService* service, KXExploreBaseItem* item, __KXProgress* progress, int logLevel);

// Analyses of a preview image.

/// Finds faces with their age and gender classes: the faces of a photo and the "kxeffects_faces1" record.
int detectPeople(KXExploreService* service, const KXExploreKey& key, __KXImage* preview, __KXProgress* progress,
                 int logLevel);
int detectPeople(KXExploreService* service, KXExploreBaseItem* item, __KXImage* preview, __KXProgress* progress,
                 int logLevel);
/// Labels the things in the image: the "PartialLabelingCSL" record.
int detectThings(KXExploreService* service, const KXExploreKey& key, __KXImage* preview, __KXProgress* progress,
                 int logLevel);
int detectThings(KXExploreService* service, KXExploreBaseItem* item, __KXImage* preview, __KXProgress* progress,
                 int logLevel);
/// Queues the labelling and returns; the result is stored when the job is done.
int detectThingsAsync(KXExploreService* service, const KXExploreKey& key, __KXImage* preview, __KXProgress* progress,
                      int logLevel);
/// Segments the image into regions of known classes: the "KXPanopticSegmenterV0" record.
int runPanoptic(KXExploreService* service, const KXExploreKey& key, __KXImage* preview, __KXColorProfile* profile,
                __KXProgress* progress, int logLevel);
int runPanoptic(KXExploreService* service, KXExploreBaseItem* item, __KXImage* preview, __KXColorProfile* profile,
                __KXProgress* progress, int logLevel);
/// Queues the segmentation and returns; when it is done the classes are stored and, for a photo or version, its
/// quick mask is kept.
int runPanopticAsync(KXExploreService* service, const KXExploreKey& key, __KXImage* preview, __KXColorProfile* profile,
                     __KXProgress* progress, int logLevel);
/// Names the place of the photo's GPS position: the "mapbox_data" record and the empty location fields of its
/// metadata. A photo without a position is left alone.
int identifyLocations(KXExploreService* service, const KXExploreKey& key, __KXProgress* progress, int logLevel);
int identifyLocations(KXExploreService* service, KXExploreBaseItem* item, __KXProgress* progress, int logLevel);
/// Replaces the item's record of a model with the classes, and saves the item.
int updateClassification(KXExploreService* service, KXExploreBaseItem* item, const QString& modelName,
                         const std::vector<KXCoreMLClass>& classes, int logLevel);

} // namespace KXExploreUtils
