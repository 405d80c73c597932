/*
 * Tells item records from other keys in the store, spots guids that would land on another record's
 * key, and builds an item's key from its record's text. The guid check rests on the item prefix
 * check, and neither keeps any state. `KXExploreLevelDB` consults it before a guid is written or
 * looked up.
 */
#include "Common/KXServices/ExploreService/Database/KXExploreDatabaseKeys.h"

#include "Common/KXServices/ExploreService/Items/KXExploreKeyFactory.h"

#include <array>

namespace {

using Factory = KXExploreKeyFactory;

constexpr std::array kItemPrefixes = {Factory::kAlbumPrefix,      Factory::kPhotoPrefix,   Factory::kFolderPrefix,
                                      Factory::kSmartAlbumPrefix, Factory::kVersionPrefix, Factory::kVideoPrefix};

/// The names of the records that other parts of the catalog keep beside the items.
constexpr std::array<std::string_view, 8> kNamedRecords
    = {"keywords", "authors", "cameras", "cameraSNs", "lenses", "labels", "Hierarchical_Keywords", "syncRemovals"};

} // namespace

namespace KXExploreDatabaseKeys {

bool hasItemPrefix(std::string_view text)
{
    for (const std::string_view prefix : kItemPrefixes) {
        if (text.starts_with(prefix)) {
            return true;
        }
    }
    return false;
}

bool isReservedGuid(std::string_view guid)
{
    // An empty guid counts as reserved, so a caller that accepts one, such as `checkGuid`, tests
    // for it first.
    if (guid.empty() || hasItemPrefix(guid) || guid.starts_with(Factory::kCatalogFolder)
        || guid.starts_with(Factory::kCatalogFolderRoot) || guid.starts_with(kSyncRemovalPrefix)) {
        return true;
    }
    // These names are compared whole: "labels" is reserved, "labels2" is not.
    for (const std::string_view name : kNamedRecords) {
        if (guid == name) {
            return true;
        }
    }
    return false;
}

KXExploreKey keyForRecord(std::string_view text, ExploreItemType type, bool cloudObject)
{
    std::string identifier(text);
    if (cloudObject) {
        // The text of a cloud object of these kinds loses its first four bytes; a smart album's keeps its prefix.
        for (const std::string_view prefix : {Factory::kAlbumPrefix, Factory::kFolderPrefix, Factory::kPhotoPrefix,
                                              Factory::kVersionPrefix, Factory::kVideoPrefix}) {
            if (text.find(prefix) != std::string_view::npos) {
                // A cloud photo's "PICTabc" becomes "abc".
                identifier = text.substr(4);
                break;
            }
        }
    }
    KXExploreKey key(std::move(identifier), false, cloudObject);
    key.setOrigin(cloudObject ? KXExploreKey::kOriginCloudConnect : KXExploreKey::kOriginExploreService);
    // `translateKey` puts the prefix back by this type; under an unknown type it would use the
    // bare identifier.
    key.setItemType(type);
    return key;
}

} // namespace KXExploreDatabaseKeys
