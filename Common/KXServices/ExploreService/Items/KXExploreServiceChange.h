#pragma once

#include "Common/KXServices/ExploreService/Items/KXExploreChangeHint.h"
#include "Common/Utilities/KXQtPath.h"

/// The kinds of message on the catalog's bus. Cloud sync adds kinds of its own.
enum KXExploreMessage : int {
    kExploreMessageUnknown = 0,
    kExploreChangeAdd = 1,
    kExploreChangeUpdate = 2,
    kExploreChangeRemove = 3,
    kExploreStartProcessingWatchedFolder = 4,
    kExploreProcessingWatchedFolder = 5,
    kExploreStopProcessingWatchedFolder = 6,
    kExploreDataSourceOnline = 7,
    kExploreDataSourceOffline = 8,
    kExploreUpdatedFromSidecar = 9,
    kExploreCatalogRootBegin = 10,
    kExploreCatalogRootEnd = 11,
    kExploreKeywordsChanged = 12,
    kExploreStartupFinished = 13,
    kExploreCatalogPauseChanged = 14,
};

/// One message on the catalog's bus. Each kind fills the members that it needs.
struct _KXExploreServiceChange {
    KXExploreMessage message = kExploreMessageUnknown;
    int hasHint = 0;
    float progress = 0;
    ExploreItemType itemType = kExploreItemTypeUnknown;
    KXExploreKey key {};
    QString guid {};
    KXExploreKey lastKey {};     ///< The key that the item had before this change, if it was another.
    int hint = kExploreHintNone; ///< `KXExploreChangeHintBits`
    KXExploreKey hintKey {};     ///< The other item that the hint concerns, such as an album.
    QString hintGuid {};
    bool metadataChange = false;
    bool analysisChange = false;
    QString reason {}; ///< What the writer gave as the origin of the change.
    bool cloudSynced = false;
    QString text {};
    KXQtPath path {};
};

using KXExploreServiceChange = _KXExploreServiceChange;
