#pragma once

#include "Common/KXServices/ExploreService/Items/KXExploreKey.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSmartAlbum2.h"

#include <QHash>
#include <QList>
#include <QReadWriteLock>
#include <QSet>

#include <map>
#include <memory>
#include <ranges>

class KXExploreBaseItem;
class IKXExploreSearchCatalog;
class KXExploreService;

/// The catalog's smart albums and, for each, the photos known to belong to it. Used from the catalog service's
/// threads: the album list has one lock, the member sets another, always taken inside the first.
class KXExploreSmartAlbumModel : public CBaseCore {
public:
    KXExploreSmartAlbumModel() = default;
    ~KXExploreSmartAlbumModel() override;

    /// Replaces the album list with the catalog's smart albums, found through the service.
    int load(KXExploreService* service);
    /// Takes a reference on a saved album and lists it.
    int addChangedItem(KXExploreSmartAlbum2* album);
    int removeSmartAlbum(KXExploreSmartAlbum2* album);
    /// Appends every album with a reference for the caller.
    int getSmartAlbumsCopy(QList<KXExploreSmartAlbum2*>& albums) const;
    KXExploreSmartAlbum2* getSmartAlbumByGuidCopy(const QString& guid) const;
    /// The first album whose name is the given one, both trimmed, in any case.
    KXExploreSmartAlbum2* getSmartAlbumByNameCopy(const QString& name) const;
    /// Adds the photo to the album's members when it matches the album's search, and takes it out when it doesn't.
    int updateMembership(KXExploreBaseItem* photo, KXExploreSmartAlbum2* album, bool& added, bool& removed);
    int updateMembershipForSavedPhoto(KXExploreBaseItem* photo, bool skip, QList<KXExploreSmartAlbum2*>& added,
                                      QList<KXExploreSmartAlbum2*>& removed);
    int removePhotoFromSmartAlbums(KXExploreBaseItem* photo, QList<KXExploreSmartAlbum2*>& albums);
    int removeMember(const KXExploreKey& key);

private:
    QSet<KXExploreKey>& membersOf(const KXExploreSmartAlbum2* album);
    /// The albums as plain pointers, for walking the list under mAlbumsLock.
    auto albumPointers() const
    {
        return std::views::transform(mAlbums, [](const KXSharedPtrCpp<KXExploreSmartAlbum2>& a) { return a.get(); });
    }

    QList<KXSharedPtrCpp<KXExploreSmartAlbum2>> mAlbums; ///< Guarded by mAlbumsLock.
    mutable QReadWriteLock mAlbumsLock;
    std::shared_ptr<IKXExploreSearchCatalog> mService;                  ///< Over the borrowed service.
    std::map<const KXExploreSmartAlbum2*, QSet<KXExploreKey>> mMembers; ///< Guarded by mMembersLock.
    mutable QReadWriteLock mMembersLock;
};
