#pragma once

#include "Common/KXServices/ExploreService/Items/KXExploreMLClassification.h"

#include <vector>

class KXExploreBaseItem;

/// What the photo analyses share: how they save, and how they replace a model's record.
namespace KXExploreAnalysis {

/// The update flags of every save of analysis results: an analysis, and for a RAW photo also its sidecar.
int updateFlags(const KXExploreBaseItem* item);

/// Replaces the record of `name` with one of this build, stamped now in UTC. The caller holds the item's lock.
void replaceRecord(KXExploreMLClassification& holder, const QString& name,
                   std::vector<KXExploreMLClassification::Entry> entries);

/// Replaces the record of `name` with one stamped with `timestamp` that keeps the record's default build number, as
/// face records are stored. The caller holds the item's lock.
void replaceRecordAt(KXExploreMLClassification& holder, const QString& name,
                     std::vector<KXExploreMLClassification::Entry> entries, const QDateTime& timestamp);

/// Marks the item's metadata changed, under the metadata's lock, so that its keywords are written out again. Nothing
/// for an item without metadata.
void markMetadataChanged(KXExploreBaseItem* item);

} // namespace KXExploreAnalysis
