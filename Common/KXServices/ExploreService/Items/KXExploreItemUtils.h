#pragma once

#include "Common/KXServices/ExploreService/Items/KXExploreMLClassification.h"
#include "Platform/Core/KXGeometry.h"

#include <QJsonObject>
#include <QList>
#include <QMap>

class KXExploreBaseItem;

/// Helpers that work on catalog items and plain values: the keywords of an item's classifications, positions kept in
/// maps, and geometry in JSON. The photo analyses of the catalog pipeline, which store their results through the
/// catalog service, are in KXExploreUtils.h.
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
