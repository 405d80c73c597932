/*
 * Turns a photo's classifications into a flat list of proposed keywords, and converts small
 * geometry values to and from JSON. `createKeywordList` visits the classifications in a fixed
 * order, resolves class IDs to names through shared tables, and has `addParentClasses` append the
 * ancestors of object classes to the same list. Removing duplicates is a separate call that
 * `createKeywordList` does not make, so a parent shared by two objects stands in its result twice.
 * Nothing is kept between calls: the results go into the caller's list or the return value.
 */
#include "Common/KXServices/ExploreService/Items/KXExploreItemUtils.h"

#include "Common/KXCoreML/Features/KXCoreMLClassModel.h"
#include "Common/KXCoreML/Features/KXCoreMLClassNames.h"
#include "Common/KXServices/ExploreService/Items/KXExploreBaseItem.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreMLFaceModel.h"
#include "Common/Utilities/KXQtStringUtils.h"
#include "Common/Utilities/NaturalStringCompare.h"
#include "Platform/Core/KXErrors.h"

#include <QJsonObject>

namespace {

/// The most ancestors that one class may add, against a hierarchy that loops.
constexpr int kMaxParentClasses = 100;

/// The name of a class in the product's vocabulary, from the table that the host loads.
bool lookupClassName(int classID, QString& name)
{
    // Emptied first, so that a name left from an earlier lookup cannot pass for this class's name.
    name.clear();
    return KXCoreMLClassNames::sharedInstance()->lookup(classID, name);
}

/// The parent of a class in the product's class hierarchy.
bool parentClass(int classID, int& parentID)
{
    // Zeroed first, so that the ID of the previous step cannot pass for this class's parent;
    // `addParentClasses` stops at 0.
    parentID = 0;
    return KXCoreMLClassModel::sharedInstance()->parent(classID, parentID);
}

} // namespace

void KXExploreUtils::createKeywordList(const KXExploreBaseItem* item, const KXExploreMLClassification* classification,
                                       bool addFolderName, bool sort, QList<t_AIKeywordEntry>& keywords)
{
    // Cleared before either input is looked at, so a call with neither an item nor a
    // classification gives an empty list, not the caller's old one.
    keywords.clear();
    // An item without analysis records comes with no classification (the service passes what the item casts to), and
    // a list may be asked for without an item: the missing part is skipped (ExploreUtils.RefusesWhatItCannotTake).
    if (classification) {
        if (const auto* faces = classification->getClassification(KXExploreMLFaceModel::kModelV1)) {
            for (const auto& entry : faces->entries) {
                QString label;
                if (entry.visible && KXExploreMLFaceModel::getLabel(entry.labelId, label))
                    keywords.append({label, entry.labelId, KXExploreMLFaceModel::kModelV1});
            }
        }
        // Places carry their text in the entry itself, so no table is asked and the class ID stays
        // 0.
        if (const auto* places = classification->getClassification(kAIKeywords_MapBoxClasses)) {
            for (const auto& entry : places->entries)
                if (entry.visible)
                    keywords.append({entry.value, 0, kAIKeywords_MapBoxClasses});
        }
        if (const auto* tones = classification->getClassification(kAIKeywords_HistogramClasses)) {
            for (const auto& entry : tones->entries) {
                if (!entry.visible)
                    continue;
                QString name;
                // A tone class that the table does not name falls back to the text stored in the
                // entry. The object classes below have no such fallback.
                if (!lookupClassName(entry.labelId, name))
                    name = entry.value;
                keywords.append({name, entry.labelId, kAIKeywords_HistogramClasses});
            }
        }
        // Both classifications use the same class table and hierarchy. An object found by both is
        // listed once for each, told apart by `source`.
        for (const QString& source : {kAIKeywords_ObjectClasses, kAIKeywords_PanopticClasses}) {
            const auto* objects = classification->getClassification(source);
            if (!objects)
                continue;
            for (const auto& entry : objects->entries) {
                if (!entry.visible)
                    continue;
                QString name;
                if (lookupClassName(entry.labelId, name))
                    keywords.append({name, entry.labelId, source});
                // Outside the name test on purpose of reach: a class without a name adds no
                // keyword itself, but its named ancestors are still added.
                addParentClasses(keywords, entry, source);
            }
        }
    }
    // Needs only the item, so a photo without a classification can still get its folder's name.
    if (addFolderName && item) {
        const KXQtPath path = item->path();
        if (!path.isEmpty())
            keywords.append({path.pathOnly().baseName(), 0, kMetadataDerivedClasses});
    }
    if (sort) {
        // The sort is stable: keywords that the comparison ranks as equal keep the order in which
        // they were appended, from faces down to the folder name.
        std::stable_sort(keywords.begin(), keywords.end(), [](const t_AIKeywordEntry& a, const t_AIKeywordEntry& b) {
            return NaturalStringCaseInsensitiveCompareLessThan(a.keyword, b.keyword);
        });
    }
}

bool KXExploreUtils::addParentClasses(QList<t_AIKeywordEntry>& keywords, const KXExploreMLClassification::Entry& entry,
                                      const QString& source)
{
    int added = 0;
    int current = entry.labelId;
    int parent = 0;
    // Climbs one level per turn until the table has no parent or gives one that is not positive.
    // An ancestor without a name is stepped over, not a stop: with 12 under 7 under 3 and no name
    // for 7, class 12 adds only the name of 3, and the result is true.
    while (added < kMaxParentClasses && parentClass(current, parent) && parent > 0) {
        current = parent;
        QString name;
        if (lookupClassName(parent, name)) {
            keywords.append({name, parent, source});
            ++added;
        }
    }
    return added > 0;
}

void KXExploreUtils::dedupKeylume(QList<t_AIKeywordEntry>& keywords)
{
    // The current entry removes the first other entry, searched from the list's start, whose keyword differs from its
    // own in case only; the entry that then stands in that place becomes the current one.
    qsizetype current = 0;
    while (current < keywords.size()) {
        qsizetype found = -1;
        for (qsizetype index = 0; index < keywords.size(); ++index) {
            // Only the keyword is compared, so entries of different classes or sources match too,
            // and the removed one's `classID` and `source` go with it.
            if (index != current
                && keywords[index].keyword.compare(keywords[current].keyword, Qt::CaseInsensitive) == 0) {
                found = index;
                break;
            }
        }
        if (found < 0) {
            ++current;
            continue;
        }
        keywords.removeAt(found);
        current = found;
    }
}

QJsonObject KXExploreUtils::pointToJson(const _KXPointF& point)
{
    return {{"x", double(point.x)}, {"y", double(point.y)}};
}

_KXPointF KXExploreUtils::pointFromJson(const QJsonObject& json)
{
    // JSON numbers are doubles, and a list in braces does not allow narrowing, hence the casts. A
    // finite float that was widened by `pointToJson` comes back equal.
    return {float(json["x"].toDouble()), float(json["y"].toDouble())};
}

QJsonObject KXExploreUtils::rectToJson(const _KXRectF& rect)
{
    return {
        {"x", double(rect.x)}, {"y", double(rect.y)}, {"width", double(rect.width)}, {"height", double(rect.height)}};
}

_KXRectF KXExploreUtils::rectFromJson(const QJsonObject& json)
{
    return {float(json["x"].toDouble()), float(json["y"].toDouble()), float(json["width"].toDouble()),
            float(json["height"].toDouble())};
}

QJsonObject KXExploreUtils::intRectToJson(const _KXRect& rect)
{
    return {{"x", rect.x}, {"y", rect.y}, {"width", rect.width}, {"height", rect.height}};
}

_KXRect KXExploreUtils::intRectFromJson(const QJsonObject& json)
{
    // `toInt` gives 0 for a number that is not whole, rather than rounding it: a width of 12.5
    // written by `rectToJson` would read here as 0, not 12.
    return {json["x"].toInt(), json["y"].toInt(), json["width"].toInt(), json["height"].toInt()};
}

QJsonObject KXExploreUtils::vec3ToJson(const _KXVec3F& vector)
{
    return {{"x", double(vector.x)}, {"y", double(vector.y)}, {"z", double(vector.z)}};
}

_KXVec3F KXExploreUtils::vec3FromJson(const QJsonObject& json)
{
    return {float(json["x"].toDouble()), float(json["y"].toDouble()), float(json["z"].toDouble())};
}
