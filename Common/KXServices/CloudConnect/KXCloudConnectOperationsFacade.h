#pragma once

#include "Common/KXServices/ExploreService/Vocabulary/IKXExploreOperations.h"

class KXCloudConnect;

/// The reads, writes and removal of cloud items behind `IKXExploreOperations`, so that the catalog's unlinking walk
/// serves cloud items as it serves local ones. Borrows the facade, which outlives it. Any thread may call it.
class KXCloudConnectOperationsFacade final : public IKXExploreOperations {
public:
    explicit KXCloudConnectOperationsFacade(KXCloudConnect* facade)
        : mFacade(facade)
    {
    }

    int readCopy(const KXExploreKey& key, KXExploreBaseItem*& item) override;
    int readFolderCopy(const KXExploreKey& key, KXExploreFolder*& folder) override;
    int readAlbumCopy(const KXExploreKey& key, KXExploreAlbum*& album) override;
    /// By a cloud key of no item type, which never reaches the server: a photo that the sync model lacks is null.
    int readPhotoCopy(const QString& guid, bool allowCloud, KXExplorePhoto*& photo) override;
    int readPhotoCopy(const KXExploreKey& key, KXExplorePhoto*& photo) override;
    int update(KXExploreBaseItem* item, int flags, const QString& client) override;
    /// Always 1025: removing a cloud item through the catalog's walk would delete its files.
    int remove(const KXExploreKey& key, const QString& client) override;

private:
    /// The item of the key when it is of the class `T`, else null with the read's code.
    template <class T>
    int readAs(const KXExploreKey& key, T*& out);

    KXCloudConnect* const mFacade;
};
