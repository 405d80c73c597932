#pragma once

#include "Common/KXServices/ExploreService/Items/KXExploreKey.h"
#include "Common/Utilities/KXQtLog.h"

#include <QString>

#include <vector>

class IKXExploreOperations;
class IKXExploreToolsForFilter;
class KXExploreBaseItem;
class KXExploreRawJpgGroupingHelper;
class KXExploreResultSet;
class KXExploreSearchNode;
class KXExplorePhoto;
class KXExploreVersion;

/// The catalog's own helpers: its log settings, the parallel search, the folders that the data sources were still
/// listing, and the walk that unlinks items before their records go.
class KXExplorePrivateUtils {
public:
    /// The address of the catalog's log level, which `KXExploreParams::setLogLevel` sets; a line is written when the
    /// level is at least the line's own. Makes sure that the global parameters exist first.
    static const int32_t* logLevel();
    /// The catalog's log settings, as `KXExploreParams::logParams`.
    static KXQtLog::LogParams logParams();

    /// The folders that the data sources were still listing when they stopped, kept in the catalog's data store
    /// folder. Both fail with `kKXErrDatastoreSettings` while the global parameters name no data store folder.
    static int readDataSourceState(std::vector<KXQtPath>& folders);
    static int writeDataSourceState(const std::vector<KXQtPath>& folders);

    /// Matches the candidates on a private pool of the node's thread count and enters the matches in `results`, in
    /// the candidates' order.
    static int searchMultiThreaded(KXExploreSearchNode* node, const std::vector<KXExploreBaseItem*>& candidates,
                                   KXExploreRawJpgGroupingHelper* grouping, IKXExploreToolsForFilter* tools,
                                   KXExploreResultSet* results);
    /// 1 when a RAW photo of the same base name is among the candidates, in any folder. The caller holds the item's
    /// lock.
    static int hasRawTwin(KXExploreBaseItem* item, const std::vector<KXExploreBaseItem*>& candidates);
    /// 1 when the node or one of its chain of right nodes asks for JPEG files.
    static int searchesForJpgFileType(KXExploreSearchNode* node);

    /// Unlinks the item from its folder, stacks, albums, versions and original photo and, for a folder, does the same
    /// for everything below it. Appends every item read to `removed`, which the caller owns even after a failure, and
    /// whose records it then removes. Each item is walked once, also where the catalog's links form a loop.
    static int removeImpl(const KXExploreKey& key, const QString& client, bool flag, IKXExploreOperations* operations,
                          std::vector<KXExploreBaseItem*>& removed);
    static int removePhotoVersions(KXExplorePhoto* photo, const QString& client, IKXExploreOperations* operations);
    static int updateFolderChildren(KXExploreBaseItem* item, bool add, const QString& client,
                                    IKXExploreOperations* operations);
    static int updatePhotoChildren(KXExploreVersion* version, bool add, const QString& client,
                                   IKXExploreOperations* operations);
};
