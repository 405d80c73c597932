#pragma once

#include "Platform/Core/CBaseCore.h"
#include "Platform/Core/KXErrors.h"

#include <QDateTime>

class KXExploreBaseItem;
class KXExploreKey;
class KXExploreObjectCache;
class KXQtPath;

/// What matching and loading ask of the catalog service, without depending on it.
class IKXExploreToolsForFilter : public CBaseCore {
public:
    virtual bool isVolumeOnline(const KXQtPath& path) = 0;
    /// Makes `item` the live object of its key, or replaces it by the one that is, and tells which happened.
    virtual int registerItem(KXExploreBaseItem*& item, bool& registered) = 0;
    virtual void makePath(const KXExploreKey& key, KXQtPath& path) = 0;
    virtual bool isLocal(const QString& guid) = 0;
    virtual int keyForGuid(const QString& guid, KXExploreKey& key) = 0;
    virtual int getNDESettings(const QString& guid, int& settings) = 0;
    virtual int getNDESettingsDate(const QString&, QDateTime&) { return kKXErrNotImplemented; }
    /// Borrowed.
    virtual KXExploreObjectCache* getCache() = 0;
};
