#pragma once

#include "Common/KXServices/ExploreService/Items/KXExploreMLClassification.h"
#include "Common/KXServices/ExploreService/Items/KXExplorePhotoHistogram.h"
#include "Platform/Core/KXGeometry.h"

#include <QList>
#include <QMap>

class KXExploreBaseItem;
class KXExploreKey;
class KXExplorePhoto;
class KXExploreService;
struct KXCoreMLClass;
struct __KXColorProfile;
struct __KXImage;
struct __KXProgress;

/// Helpers that work on catalog items and plain values, and the photo analyses of the catalog pipeline.
///
/// The analyses store their results on the item (under its lock) and save it through `KXExploreService::update`
/// after unlocking. Each takes a log level: 0 is silent. A key form reads the item and hands it to the item form. An
/// analysis that fails, or can't run here, leaves the item's earlier results as they were and returns the failure.
namespace KXExploreUtils {

/// A keyword that an analysis proposes for a photo.
struct t_AIKeywordEntry {
    QString keyword;
    int classID = 0; ///< 0 for a keyword that comes from no class.
    QString source;  ///< The name of the classification that it comes from.
};

inline constexpr int kCityClass = 400000;
inline constexpr int kCountyClass = 400001;
inline constexpr int kStateClass = 400002;
inline constexpr int kCountryClass = 400003;

// The names of the classifications that yield keywords, besides that of the face labels.
inline const QString kAIKeywords_MapBoxClasses = QStringLiteral("mapbox_data");
inline const QString kAIKeywords_HistogramClasses = QStringLiteral("histo_data1");
inline const QString kAIKeywords_ObjectClasses = QStringLiteral("PartialLabelingCSL");
inline const QString kAIKeywords_PanopticClasses = QStringLiteral("KXPanopticSegmenterV0");
inline const QString kMetadataDerivedClasses = QStringLiteral("metadata_derived");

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
                         const QList<KXCoreMLClass>& classes, int logLevel);

/// Replaces `keywords` with the visible labels of `classification`, which the caller has locked, and their parent
/// classes. `addFolderName` adds the name of the item's folder; `sort` puts them in natural order.
void createKeywordList(const KXExploreBaseItem* item, const KXExploreMLClassification* classification,
                       bool addFolderName, bool sort, QList<t_AIKeywordEntry>& keywords);
/// Appends the named ancestors of the entry's class. True when there were any.
bool addParentClasses(QList<t_AIKeywordEntry>& keywords, const KXExploreMLClassification::Entry& entry,
                      const QString& source);
/// Keeps the first of the entries whose keywords differ in case only.
void dedupKeylume(QList<t_AIKeywordEntry>& keywords);

/// The keys by ascending position. Of keys that share a position, only the last remains.
template <typename Key>
QList<Key> createOrderedList(const QMap<Key, int>& order)
{
    QMap<int, Key> byPosition;
    for (const auto [key, position] : order.asKeyValueRange())
        byPosition.insert(position, key);
    return byPosition.values();
}

/// Numbers the keys of `createOrderedList` from 0. The two maps may be the same.
template <typename Key>
void recomputeOrderedMap(const QMap<Key, int>& order, QMap<Key, int>& renumbered)
{
    const QList<Key> keys = createOrderedList(order);
    renumbered.clear();
    for (int index = 0; index < keys.size(); ++index)
        renumbered.insert(keys[index], index);
}

/// The key's index in `createOrderedList`, or -1 when it lost its position. False when the map lacks the key.
template <typename Key>
bool findComputedIndex(const QMap<Key, int>& order, const Key& key, int& index)
{
    if (!order.contains(key))
        return false;
    index = static_cast<int>(createOrderedList(order).indexOf(key));
    return true;
}

// A member that is missing reads as 0.
QJsonObject pointToJson(const _KXPointF& point);
_KXPointF pointFromJson(const QJsonObject& json);
QJsonObject rectToJson(const _KXRectF& rect);
_KXRectF rectFromJson(const QJsonObject& json);
QJsonObject intRectToJson(const _KXRect& rect);
_KXRect intRectFromJson(const QJsonObject& json);
QJsonObject vec3ToJson(const _KXVec3F& vector);
_KXVec3F vec3FromJson(const QJsonObject& json);

} // namespace KXExploreUtils
