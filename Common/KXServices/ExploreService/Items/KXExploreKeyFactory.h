#pragma once

#include "Common/KXServices/ExploreService/Items/KXExploreKey.h"
#include "Platform/Core/CBaseCore.h"

#include <string_view>

class KXQtPath;

/// Makes the keys of new catalog items: a four-character prefix for the type, then a part that tells items apart.
class KXExploreKeyFactory : public CBaseCore {
public:
    static constexpr std::string_view kFolderPrefix = "FOLD";
    static constexpr std::string_view kPhotoPrefix = "PICT";
    static constexpr std::string_view kAlbumPrefix = "ALBU";
    static constexpr std::string_view kVersionPrefix = "VERS";
    static constexpr std::string_view kVideoPrefix = "VIDE";
    static constexpr std::string_view kSmartAlbumPrefix = "SMRT";
    static constexpr std::string_view kStackPrefix = "STAK";
    /// The prefixes of the database's markers for cataloged folders and their roots.
    static constexpr std::string_view kCatalogFolder = "WFLD";
    static constexpr std::string_view kCatalogFolderRoot = "WFRT";
    /// The length of the digest in a key that is made from a path.
    static constexpr int kKXExploreKeySize = 16;

    /// Folders, photos and videos get the digest of `text`, their path, so one file always gets the same key. Versions
    /// and stacks get `text` itself, albums a new unique identifier, and other types an empty identifier.
    static int makeKey(ExploreItemType type, const QString& text, KXExploreKey& key);
    static int makeKey(ExploreItemType type, const KXQtPath& path, KXExploreKey& key);

    /// The prefix of the type's keys; empty for a type that has none.
    static std::string_view prefixForType(ExploreItemType type);
    /// Whether the key begins with the prefix: nothing is read and no lock is taken.
    static bool hasPrefix(const KXExploreKey& key, std::string_view prefix)
    {
        return key.length() >= prefix.size() && std::string_view(key.value()).substr(0, prefix.size()) == prefix;
    }
};
