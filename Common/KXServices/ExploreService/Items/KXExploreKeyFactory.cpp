/*
 * Builds an item's key in two steps: the type decides how the identifier is put together, then the
 * key takes it along with its origin and item type. Both `makeKey` overloads end in the one that
 * takes text. Nothing is kept between calls, and only the album branch gives a different key for
 * the same arguments.
 */
#include "Common/KXServices/ExploreService/Items/KXExploreKeyFactory.h"

#include "Common/Utilities/KXQtPath.h"
#include "Common/Utilities/KXQtStringUtils.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXUtils.h"

// The views point at constants with static storage, so they outlive the call. An empty result
// passes `hasPrefix` for any key, so test for it first.
std::string_view KXExploreKeyFactory::prefixForType(ExploreItemType type)
{
    switch (type) {
    case kExploreItemTypeFolder: return kFolderPrefix;
    case kExploreItemTypePhoto: return kPhotoPrefix;
    case kExploreItemTypeAlbum: return kAlbumPrefix;
    case kExploreItemTypeVersion: return kVersionPrefix;
    case kExploreItemTypeVideo: return kVideoPrefix;
    case kExploreItemTypeSmartAlbum2: return kSmartAlbumPrefix;
    case kExploreItemTypeStack: return kStackPrefix;
    default: return {};
    }
}

int KXExploreKeyFactory::makeKey(ExploreItemType type, const QString& text, KXExploreKey& key)
{
    // Cleared first, so that a failed digest doesn't leave the caller with the old key.
    key.clear();
    std::string identifier;
    switch (type) {
    case kExploreItemTypeFolder:
    case kExploreItemTypePhoto:
    case kExploreItemTypeVideo: {
        // Paths make keys with the same sensitivity to case as they compare with, so that one file has one key.
        const QString path = kKXPathsAreCaseSensitive ? text : text.toLower();
        uint8_t digest[kKXMD5Size] = {};
        // The digest covers UTF-16 bytes, hence the doubled length: a path of 10 code units feeds
        // in 20 bytes.
        if (const int status
            = KXUtilsCalculateMD5Std(path.utf16(), static_cast<size_t>(path.size()) * sizeof(char16_t), digest);
            status != kKXNoError)
            return status;
        identifier.assign(prefixForType(type));
        // Raw digest bytes can include zeros, so the length is passed explicitly; the identifier
        // is 4 + 16 = 20 bytes and not printable text.
        identifier.append(reinterpret_cast<const char*>(digest), kKXMD5Size);
        break;
    }
    case kExploreItemTypeAlbum:
        identifier.assign(kAlbumPrefix);
        identifier.append(KXQtStringUtils::createUniqueID().toStdString());
        break;
    case kExploreItemTypeVersion:
    case kExploreItemTypeStack:
        identifier.assign(prefixForType(type));
        identifier.append(text.toStdString());
        break;
    default: break;
    }
    key.set(std::move(identifier), false, false, KXExploreKey::kOriginExploreService);
    key.setItemType(type);
    return kKXNoError;
}

int KXExploreKeyFactory::makeKey(ExploreItemType type, const KXQtPath& path, KXExploreKey& key)
{
    return makeKey(type, path.path(), key);
}
