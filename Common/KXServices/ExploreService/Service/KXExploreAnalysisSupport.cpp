/*
 * Helps analyses store their results: it picks the update flags for an item, replaces a named
 * classification record, and marks the item's metadata as changed. The two replace functions share
 * `storeRecord` and differ in the build number and time they stamp. Neither marks the metadata, so
 * that is a separate call.
 */
#include "Common/KXServices/ExploreService/Service/KXExploreAnalysisSupport.h"

#include "Common/KXServices/ExploreService/Items/KXExploreMediaFields.h"
#include "Common/KXServices/ExploreService/Items/KXExplorePhoto.h"
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataProperties.h"
#include "Common/KXServices/ExploreService/Service/KXExploreUpdateFlags.h"
#include "Platform/Core/KXProcess.h"

// A null item or one that isn't a photo fails the cast and gets the analysis flag alone; a raw
// photo also gets the sidecar flag.
int KXExploreAnalysis::updateFlags(const KXExploreBaseItem* item)
{
    const auto* photo = dynamic_cast<const KXExplorePhoto*>(item);
    return photo && photo->isRaw() ? kExploreUpdateAnalysis | kExploreUpdateWriteSidecar : kExploreUpdateAnalysis;
}

namespace {

/// The build number of a record that no build stamped.
constexpr int kUnstampedBuild = 0;

void storeRecord(KXExploreMLClassification& holder, const QString& name,
                 std::vector<KXExploreMLClassification::Entry> entries, int build, const QDateTime& timestamp)
{
    // Deletion goes by name, so it must come before the add, or it would hit the new record too.
    holder.deleteClassification(name);
    auto record = KXSharedPtrCpp<KXExploreMLClassification::Data>::adopt(new KXExploreMLClassification::Data);
    record->type = name;
    record->build = build;
    record->timestamp = timestamp;
    record->entries = std::move(entries);
    holder.addClassification(record.get());
}

} // namespace

void KXExploreAnalysis::replaceRecord(KXExploreMLClassification& holder, const QString& name,
                                      std::vector<KXExploreMLClassification::Entry> entries)
{
    storeRecord(holder, name, std::move(entries), KXProcessGetBuildNumber(), QDateTime::currentDateTimeUtc());
}

// Stamps build 0 and the caller's time, where `replaceRecord` stamps the running build and the
// current UTC time.
void KXExploreAnalysis::replaceRecordAt(KXExploreMLClassification& holder, const QString& name,
                                        std::vector<KXExploreMLClassification::Entry> entries,
                                        const QDateTime& timestamp)
{
    storeRecord(holder, name, std::move(entries), kUnstampedBuild, timestamp);
}

void KXExploreAnalysis::markMetadataChanged(KXExploreBaseItem* item)
{
    KXSharedPtrCpp<KXExploreMetadataProperties> metadata
        = KXSharedPtrCpp<KXExploreMetadataProperties>::adopt(item->metadataCopy());
    if (!metadata)
        return;
    // Declared after `metadata`, so the lock is released before the reference to the locked object
    // is dropped.
    KXExploreMetadataLocker locker(metadata.get());
    metadata->setChanged(true);
}
