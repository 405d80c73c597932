#pragma once

#include "Common/KXServices/ExploreService/Service/IKXExploreCore.h"
#include "Common/KXServices/ExploreService/Vocabulary/IKXExploreToolsForFilter.h"
#include "Platform/Core/KXSharedPtr.h"

/// The tools of the open catalog: each question goes to the catalog service's core. Without a core, nothing is online
/// or local, and what returns a status fails with `kKXErrNoObject`. Nothing guards the core: whoever calls `setService`
/// does so while no question is being asked.
class KXExploreToolsForFilterImpl : public IKXExploreToolsForFilter {
public:
    /// `lockOnRegister` is handed to the core's `registerItem`.
    KXExploreToolsForFilterImpl(IKXExploreCore* core, bool lockOnRegister);

    void setService(IKXExploreCore* core);

    bool isVolumeOnline(const KXQtPath& path) override;
    int registerItem(KXExploreBaseItem*& item, bool& registered) override;
    void makePath(const KXExploreKey& key, KXQtPath& path) override;
    bool isLocal(const QString& guid) override;
    int keyForGuid(const QString& guid, KXExploreKey& key) override;
    /// The settings of a photo's edits aren't known here.
    int getNDESettings(const QString& guid, int& settings) override;
    KXExploreObjectCache* getCache() override;

private:
    KXSharedPtrCpp<IKXExploreCore> mCore;
    const bool mLockOnRegister;
};
