#pragma once

#include "Common/KXServices/ExploreService/Items/KXExploreServiceChange.h"
#include "Platform/Core/CBaseCore.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXSharedPtr.h"

#include <QDateTime>
#include <QString>

#include <map>
#include <string>
#include <vector>

class IKXExploreDatabaseSession;
class KXExploreAlbum;
class KXExploreBaseItem;
class KXExploreFolder;
class KXExploreResultView;
class KXExploreSearchNode;
class KXExploreSortParams;
class KXNDPresetWrapper;
struct _KXCloudConnectChange;
struct __KXProgress;

/// Cloud sync as the catalog sees it: items that live only in the cloud, read and written like local ones.
///
/// Items and views that come back carry a reference for the caller. Finding nothing is a success with a null item.
class IKXCloudConnect : public CBaseCore {
public:
    /// A photo's settings record, borrowed for the call, with the photo's GUID.
    struct PhotoSettings {
        KXNDPresetWrapper* settings = nullptr;
        QString photoGuid;
    };
    /// Settings records by photo GUID; the records are the caller's.
    using SettingsMap = std::map<QString, std::vector<KXSharedPtrCpp<KXNDPresetWrapper>>>;

    virtual bool isEnabled() = 0;
    /// The server's change messages after a time, or after a message ID, sorted by ID; `next` is the ID to go on
    /// from. 1005 for a null time or an empty ID, 1063 before the sync is initialised. A catalog's own stand-in for
    /// the sync has none.
    virtual int getMessages(const QDateTime&, std::vector<_KXCloudConnectChange>&, QString&)
    {
        return kKXErrNotImplemented;
    }
    virtual int getMessages(const QString&, std::vector<_KXCloudConnectChange>&, QString&)
    {
        return kKXErrNotImplemented;
    }

    /// Appends the items that exist.
    virtual int readCopy(const std::vector<KXExploreKey>& keys, int flags, std::vector<KXExploreBaseItem*>& items) = 0;
    virtual int readCopy(const QString& guid, ExploreItemType type, int flags, KXExploreBaseItem*& item) = 0;
    virtual int readCopy(const KXExploreKey& key, int flags, KXExploreBaseItem*& item) = 0;
    virtual int readFolderCopy(const QString& guid, int flags, KXExploreFolder*& folder) = 0;
    virtual int readAlbumCopy(const QString& guid, int flags, KXExploreAlbum*& album) = 0;
    virtual int getAllAlbums(std::vector<KXExploreAlbum*>& albums) = 0;
    virtual int searchAdvancedSync(KXExploreSearchNode* node, const KXExploreSortParams& sort,
                                   KXExploreResultView*& view, __KXProgress* progress,
                                   IKXExploreDatabaseSession* session)
        = 0;

    /// Appends the changes that the catalog should announce.
    virtual int update(const std::vector<KXExploreBaseItem*>& items, int flags, const QString& reason,
                       std::vector<KXExploreServiceChange>& changes)
        = 0;
    virtual int remove(const std::vector<KXExploreKey>& keys, bool, bool, const QString& reason, bool) = 0;

    /// The keys of the top folders of the cloud. A catalog's own stand-in for the sync has none.
    virtual int getRootFolders(std::vector<KXExploreKey>&) { return kKXErrNotImplemented; }

    // Settings records on the server. A catalog's own stand-in for the sync keeps none.
    /// Settings records are never fetched by UUID alone.
    virtual int getSettings(const std::vector<std::string>&, std::vector<KXNDPresetWrapper*>&)
    {
        return kKXErrNotImplemented;
    }
    /// The settings of the photos, by photo GUID; `syncAuthorization` goes with the request when not empty.
    virtual int getSettingsForPhotos(const std::vector<QString>&, const QString&, SettingsMap&)
    {
        return kKXErrNotImplemented;
    }
    /// In one request, or, `queued`, as one upload job each.
    virtual int setSettingForPhotos(const std::vector<PhotoSettings>&, bool) { return kKXErrNotImplemented; }
    virtual int deleteSettings(const std::vector<std::string>&) { return kKXErrNotImplemented; }
    /// Only `queued`: a preset goes to the server as an upload job.
    virtual int storePreset(KXNDPresetWrapper*, bool) { return kKXErrNotImplemented; }
};
