#pragma once

#include "Common/KXServices/ExploreService/Vocabulary/IKXExploreOperations.h"

class KXExploreService;

/// The catalog service's reads, writes and removal behind `IKXExploreOperations`, with fixed read flags and no
/// session. Holds no reference on the service, which outlives it. Any thread may call it.
class KXExploreOperationsFacade : public IKXExploreOperations {
public:
    explicit KXExploreOperationsFacade(KXExploreService* service)
        : mService(service)
    {
    }

    int readCopy(const KXExploreKey& key, KXExploreBaseItem*& item) override;
    int readFolderCopy(const KXExploreKey& key, KXExploreFolder*& folder) override;
    int readAlbumCopy(const KXExploreKey& key, KXExploreAlbum*& album) override;
    int readPhotoCopy(const QString& guid, bool allowCloud, KXExplorePhoto*& photo) override;
    int readPhotoCopy(const KXExploreKey& key, KXExplorePhoto*& photo) override;
    int update(KXExploreBaseItem* item, int flags, const QString& client) override;
    int remove(const KXExploreKey& key, const QString& client) override;

private:
    KXExploreService* mService;
};
