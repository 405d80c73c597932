#pragma once

#include "Common/KXServices/ExploreService/Items/KXExploreKey.h"

/// What changed about an item. A hint holds one or more of these bits.
enum KXExploreChangeHintBits : int {
    kExploreHintNone = 0,
    kExploreHintMetadataChanged = 0x2,
    kExploreHintAddedToAlbum = 0x4,
    kExploreHintRemovedFromAlbum = 0x8,
    kExploreHintAddedToFolder = 0x10,
    kExploreHintRemovedFromFolder = 0x20,
    kExploreHintPublishedChanged = 0x40,
    kExploreHintWatchedChanged = 0x80,
    kExploreHintFolderPreviewChanged = 0x100,
    kExploreHintFileSystemChanged = 0x200,
    kExploreHintCatalogChanged = 0x400,
    kExploreHintNameChanged = 0x800,
    kExploreHintGuidChanged = 0x1000,
    kExploreHintMetadataFilesChanged = 0x2000,
    kExploreHintSidecarConflictChanged = 0x4000,
    kExploreHintOrientationChanged = 0x8000,
    kExploreHintVersionChanged = 0x10000,
    kExploreHintChildAdded = 0x20000,
    kExploreHintChildRemoved = 0x40000,
    kExploreHintKeywordAdded = 0x100000,
    kExploreHintDisplayLabelChanged = 0x200000,
    kExploreHintCloudRootAdded = 0x400000,
    kExploreHintKeywordRemoved = 0x800000,
    kExploreHintCloudRootRemoved = 0x1000000,
    kExploreHintCatalogRemoved = 0x2000000,
    kExploreHintSyncFlagChanged = 0x4000000,
    kExploreHintFavoriteChanged = 0x8000000,
    kExploreHintSortOrderChanged = 0x10000000,
    kExploreHintFacesChanged = 0x20000000,
    kExploreHintChildOrderChanged = 0x40000000,
};

/// One change of an item since it was last saved, with the other item that the change concerns, if any.
struct _tagKXExploreServiceChangeHint {
    int hint = kExploreHintNone; ///< `KXExploreChangeHintBits`
    KXExploreKey key {};
    QString guid {};
};

using KXExploreServiceChangeHint = _tagKXExploreServiceChangeHint;
