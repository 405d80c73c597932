#pragma once

#include "Common/KXServices/ExploreService/Vocabulary/KXExploreDatabaseErrors.h"
#include "Platform/Core/KXErrors.h"

// The status codes with a meaning of their own in the catalog service and its data sources. Codes shared with the
// rest of the library (not supported, missing object, wrong item, no database, bad path, not running) keep their
// general names from KXErrors.h.

/// A cataloging job for the key is already queued or running.
inline constexpr int kKXErrCatalogJobPending = 1035;
/// A watcher implementation or observer failed, or nobody watches the path.
inline constexpr int kKXErrWatcher = 1046;
/// There is no cataloger.
inline constexpr int kKXErrNoCataloger = 1047;
/// There is no catalog model.
inline constexpr int kKXErrNoCatalogModel = 1048;
/// The catalog database is unusable.
inline constexpr int kKXErrCatalogUnusable = 1049;
/// The volume that holds a folder is offline.
inline constexpr int kKXErrVolumeOffline = 1050;
/// The item can't carry the results of image analyses.
inline constexpr int kKXErrNoClassifications = 1054;
/// The photo's guid is locked by another operation.
inline constexpr int kKXErrGuidLocked = 1056;
/// The guid is already in use.
inline constexpr int kKXErrGuidInUse = 1057;
/// A version was given without its base photo's guid.
inline constexpr int kKXErrVersionWithoutBase = 1077;
/// A local write of an item whose key comes from another origin.
inline constexpr int kKXErrForeignOrigin = 1088;
/// A cloud item or the cloud catalog was written or removed while no sync facade is set.
inline constexpr int kKXErrNoSyncFacade = 1044;
/// The item that the catalog made for a folder's path is not a folder.
inline constexpr int kKXErrNotAFolder = 1036;
/// A folder being added is in the catalog already.
inline constexpr int kKXErrFolderExists = 1045;
/// A volume's root or the root of every volume may not leave the catalog.
inline constexpr int kKXErrRootRefused = 1051;
