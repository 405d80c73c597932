#pragma once

#include "Common/KXServices/ExploreService/Items/KXExploreKey.h"
#include "Platform/Core/CBaseCore.h"

class KXExploreBaseItem;
class KXExploreObjectCache;
class KXQtPath;

/// The narrow view of the catalog service that its helpers are given.
class IKXExploreCore : public CBaseCore {
public:
    virtual bool isVolumeOnline(const KXQtPath& path) = 0;
    /// Takes the catalog model's mutex when `lock` is set.
    virtual int registerItem(KXExploreBaseItem*& item, bool& registered, bool lock) = 0;
    virtual int makePath(const KXExploreKey& key, KXQtPath& path) = 0;
    virtual bool isLocal(const QString& guid) = 0;
    /// Borrowed.
    virtual KXExploreObjectCache* getCache() = 0;
    virtual int keyForGuid(const QString& guid, KXExploreKey& key) = 0;
};
