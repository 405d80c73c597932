#pragma once

/// The flags of the catalog's reads. The catalog service, its model and cloud sync each read the bits that concern
/// them and pass the others on.
enum KXExploreReadFlags : int {
    kExploreReadDefault = 0,
    kExploreReadCompleteMetadata = 0x10,      ///< The catalog service reads a photo's missing metadata from its file.
    kExploreReadLocalOnly = 0x20,             ///< A read by guid doesn't ask cloud sync.
    kExploreReadNoServer = 0x40,              ///< Cloud sync answers from what it holds, without asking its server.
    kExploreReadCompleteDimensions = 0x80000, ///< As the metadata completion, also when only the dimensions are empty.
    kExploreReadNoCache = 0x100000,           ///< The item is a private one, fresh from the database.
};
