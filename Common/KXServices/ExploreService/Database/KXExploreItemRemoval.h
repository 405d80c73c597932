#pragma once

#include "Common/KXServices/ExploreService/Vocabulary/IKXExploreOperations.h"

#include <vector>

class KXExploreVersion;

// These keep the links between items current. They lock one item at a time, so call them with no item locked.
namespace KXExplorePrivateUtils {

/// Unlinks an item, and for a folder everything below it, from the folders, stacks, albums and photos that refer to
/// it. The items are appended to `items`, breadth first and also after a failure; the caller deletes their records and
/// releases them. `flag` only appears in the log.
int removeImpl(const KXExploreKey& key, const QString& client, bool flag, IKXExploreOperations* operations,
               std::vector<KXExploreBaseItem*>& items);
int removePhotoVersions(KXExplorePhoto* photo, const QString& client, IKXExploreOperations* operations);
/// Adds the item to its folder's children, or takes it out.
int updateFolderChildren(KXExploreBaseItem* item, bool add, const QString& client, IKXExploreOperations* operations);
/// Adds the version to its original's versions, or takes it out.
int updatePhotoChildren(KXExploreVersion* version, bool add, const QString& client, IKXExploreOperations* operations);

} // namespace KXExplorePrivateUtils
