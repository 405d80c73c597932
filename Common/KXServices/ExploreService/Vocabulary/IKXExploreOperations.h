#pragma once

#include "Platform/Core/CBaseCore.h"

class KXExploreAlbum;
class KXExploreBaseItem;
class KXExploreFolder;
class KXExploreKey;
class KXExplorePhoto;

/// The reads and writes of code that works on local and on cloud items alike.
///
/// An item that comes back carries a reference for the caller, and is null when there is none of that class. `client`
/// names the origin of a change.
class IKXExploreOperations : public CBaseCore {
public:
    virtual int readCopy(const KXExploreKey& key, KXExploreBaseItem*& item) = 0;
    virtual int readFolderCopy(const KXExploreKey& key, KXExploreFolder*& folder) = 0;
    virtual int readAlbumCopy(const KXExploreKey& key, KXExploreAlbum*& album) = 0;
    virtual int readPhotoCopy(const QString& guid, bool allowCloud, KXExplorePhoto*& photo) = 0;
    virtual int readPhotoCopy(const KXExploreKey& key, KXExplorePhoto*& photo) = 0;
    virtual int update(KXExploreBaseItem* item, int flags, const QString& client) = 0;
    virtual int remove(const KXExploreKey& key, const QString& client) = 0;
};
