#pragma once

#include "Common/KXServices/ExploreService/Items/KXExploreKey.h"

#include <QStringList>

#include <vector>

/// An item that can be put into albums. It knows each of its albums both by key and by guid; the guid decides.
class IExploreItemAddable {
public:
    virtual ~IExploreItemAddable() = default;

    /// Fails with `kKXErrBadParam` for an empty guid. The key may be invalid.
    virtual int addAlbumMembership(const KXExploreKey& album, const QString& guid) = 0;
    virtual void removeAlbumMembership(const KXExploreKey& album, const QString& guid) = 0;
    virtual int albumMembershipCount() const = 0;
    /// True when the item never had album keys, which is not the same as having none now.
    virtual bool albumsMembershipEmpty() const = 0;
    virtual void clearAlbumMembership() = 0;
    /// Replaces the keys and leaves the guids alone.
    virtual void setAlbumMemberships(const std::vector<KXExploreKey>& albums) = 0;
    virtual bool containsAlbumGuid(const QString& guid) const = 0;
    virtual int albumGuidMembershipCount() const = 0;
    virtual QStringList albumGuidMembership() const = 0;
    virtual bool albumsGuidMembershipEmpty() const = 0;
};
