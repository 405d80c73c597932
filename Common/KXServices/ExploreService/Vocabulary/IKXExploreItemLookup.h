#pragma once

#include <memory>

class KXExploreBaseItem;
class KXExploreKey;
class KXExplorePhoto;
class KXQtPath;
class QString;

/// The few look-ups that items and photo locations make in the catalog service, which implements them with its
/// operations of the same names.
///
/// The caller may hold item locks, so none of these may take one. An item that comes back carries a reference for the
/// caller, and is null when the catalog has none.
class IKXExploreItemLookup {
public:
    /// The service, from when it runs until it is about to shut down; else null. A stand-in set with `setRunning`
    /// answers in its place.
    static std::shared_ptr<IKXExploreItemLookup> running();
    static void setRunning(std::shared_ptr<IKXExploreItemLookup> service);

    virtual ~IKXExploreItemLookup() = default;

    virtual int readCopy(const KXExploreKey& key, int flags, KXExploreBaseItem*& item) = 0;
    virtual int readPhotoCopy(const KXExploreKey& key, KXExplorePhoto*& photo) = 0;
    virtual int readPhotoCopy(const QString& guid, bool allowCloud, KXExplorePhoto*& photo) = 0;
    virtual int keyForGuid(const QString& guid, KXExploreKey& key) = 0;
    virtual int guidForKey(const KXExploreKey& key, QString& guid) = 0;
    virtual int keyFromPath(const KXQtPath& path, KXExploreKey& key) = 0;
    virtual int guidFromPath(const KXQtPath& path, QString& guid) = 0;
    virtual int makePhotoPath(const KXExploreKey& key, int flags, KXQtPath& path) = 0;
};
