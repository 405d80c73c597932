#pragma once

/// Bits of the `flags` of `KXExploreService::update`. The update path reads only these; every other bit travels
/// unchanged to cloud sync.
enum KXExploreUpdateFlags : int {
    kExploreUpdateNone = 0,
    /// The item's metadata was edited, say by a document. Only photos, versions and videos may carry it; it lets the
    /// write of a RAW photo or a video whose metadata changed write the XMP sidecar, and marks the messages as both a
    /// metadata and an analysis change.
    kExploreUpdateEdited = 0x400,
    /// The results of a photo analysis were stored.
    kExploreUpdateAnalysis = 0x4000,
    /// Write the XMP sidecar after the item, whether or not its metadata changed.
    kExploreUpdateWriteSidecar = 0x8000,
    /// A list update writes no sidecar at all.
    kExploreUpdateNoSidecar = 0x20000,
    /// The messages are made but not sent.
    kExploreUpdateSilent = 0x40000,
};

/// The catalog that a list update writes to. Any other value writes nothing.
enum KXExploreClient : int {
    kExploreClientLocal = 1,
    kExploreClientCloud = 2,
};
