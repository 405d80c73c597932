#pragma once

#include "Common/KXServices/ExploreService/Sources/IKXExploreDataSource.h"
#include "Common/Utilities/KXQtPath.h"
#include "Platform/Core/CBaseCore.h"

#include <QElapsedTimer>
#include <QMap>
#include <QString>

#include <map>
#include <mutex>
#include <shared_mutex>
#include <vector>

/// The catalog's way to its data sources. It keeps a table of the known data-source roots, the mounted volumes and
/// every path whose state was asked for, each with its state at its last test, and tells listeners when one comes
/// online or goes offline.
///
/// Its table lock and its listener lock are never held together: listeners are told after the table is released,
/// on the thread that ran the refresh, and may call back into the controller, but not add or remove listeners.
class KXExploreDataSourceController : public CBaseCore {
public:
    struct KXDataSourceEntry {
        bool online = false;
        QElapsedTimer lastCheck;
        KXQtPath path;
    };

    /// The state at the last test, whatever its age. A path not yet known is tested now, and nobody is told.
    bool isDataSourceOnline(const KXQtPath& path);
    /// Appends, in path order, the roots that were online at their last test.
    void getOnlineSources(std::vector<KXQtPath>& sources);
    /// Learns of the volumes mounted since the last call, and tells the listeners of each.
    void lookForNewSources();
    /// Re-tests what wasn't tested in the last second.
    void doManagement();

    /// Not reference counted; a listener added twice is told twice, and removing it removes both.
    void addDataSourceStateListener(IKXExploreDataSourceOnlineListener* listener);
    void removeDataSourceStateListener(IKXExploreDataSourceOnlineListener* listener);

protected:
    int updateAllDataSourceOnlineStates();
    /// Called with the table held exclusively.
    int updateDataSourceOnlineState(const KXQtPath& path, bool& online, bool& changed);
    int updateDataSourceInfo(const KXQtPath& path, KXDataSourceEntry& entry);
    void signalListenersOnlineStateChanged(const QMap<KXQtPath, bool>& changes);

private:
    std::shared_mutex mDataSourcesLock;
    std::map<QString, KXDataSourceEntry> mDataSources; // Guarded by `mDataSourcesLock`; never shrinks.
    std::mutex mListenerLock;
    std::vector<IKXExploreDataSourceOnlineListener*> mOnlineListeners; // Guarded by `mListenerLock`.
};
