#pragma once

/// The kind of a catalog item. The numbers are stored in records, keys and sync messages.
enum ExploreItemType : int {
    kExploreItemTypeUnknown = 0,
    kExploreItemTypeFolder = 1,
    kExploreItemTypePhoto = 2,
    kExploreItemTypeAlbum = 3,
    kExploreItemTypeFile = 4,
    kExploreItemTypeSmartAlbum = 5,
    kExploreItemTypeVersion = 6,
    kExploreItemTypeVideo = 7,
    kExploreItemTypeSmartAlbum2 = 8,
    kExploreItemTypeStack = 9,
};
