#pragma once

#include "Common/KXServices/ExploreService/Items/KXExploreKey.h"

#include <string>
#include <string_view>

// The key space of the catalog's store. Records that share a four-byte prefix lie together, in byte order:
//
//   "FOLD", "PICT", "ALBU", "VERS", "VIDE", "SMRT" + identifier   an item record
//   the guid's UTF-8 text                                       the database key of the item with that guid
//   "WFLD" / "WFRT" + a folder key less its prefix              an empty marker of a cataloged folder / root
//   "WRMV" + a guid                                             a synced item's removal that waits for the sync
//   "VERSION"                                                   the 64-byte version record
//   "keywords", "Hierarchical_Keywords", ...                    records kept by name
namespace KXExploreDatabaseKeys {

inline constexpr std::string_view kVersion = "VERSION";
inline constexpr std::string_view kKeywords = "keywords";
/// The prefix of the removals of synced items that wait for the cloud sync's next start, each a JSON object.
inline constexpr std::string_view kSyncRemovalPrefix = "WRMV";

/// Whether the text begins with the prefix of an item record ("VERSION" too).
bool hasItemPrefix(std::string_view text);
/// Whether a guid would be stored under a key that belongs to other records, so that it can't be indexed.
bool isReservedGuid(std::string_view guid);
/// The key that a record's item gets: a cloud-sync object's is its guid, flagged as such.
KXExploreKey keyForRecord(std::string_view text, ExploreItemType type, bool cloudObject);

} // namespace KXExploreDatabaseKeys
