#pragma once

#include "Common/KXServices/ExploreService/Items/KXExploreKey.h"
#include "Common/KXServices/ExploreService/Sources/IKXExploreScanProgress.h"

#include <QMutex>
#include <QString>

#include <map>
#include <memory>

class IKXExploreWatchPathClient;
class KXExploreCatalogProgressEntry;
class KXQtPath;

/// How far cataloging has got for each cataloged root that is being scanned: one entry per root counts the
/// subfolders found and finished under it. Answers whether a root's work is done and how many percent of it, ends a
/// root's tracking when its work is done or it has stalled, keeps the number of folders found in the root folder's
/// catalog item, and announces the beginning and end of a root's tracking on the catalog's bus.
///
/// One per catalog watcher controller. Any thread may call it: every operation takes `mMutex`, and calls into an
/// entry are made with it held (the order is tracker, then entry). Root messages are sent after it is released.
class KXExploreCatalogProgress : public IKXExploreScanProgress {
public:
    /// A root without activity for longer than this counts as stalled: two hours.
    static constexpr qint32 kStallPeriodMs = 7'200'000;

    KXExploreCatalogProgress();
    ~KXExploreCatalogProgress() override;
    Q_DISABLE_COPY_MOVE(KXExploreCatalogProgress)

    void beginCatalogProgress(const KXQtPath& rootPath) override;
    void endCatalogProgressScan(const KXQtPath& rootPath) override;

    /// A data source reported a folder.
    void addSubfolderProgress(const KXExploreKey& key, const KXQtPath& path);
    /// A folder is being cataloged; 100 finishes it.
    void updateSubfolderProgress(const KXExploreKey& key, const KXQtPath& path, const QString& text, int progress,
                                 bool notify);
    /// A folder was finished or removed.
    void updateEntriesForPath(const KXQtPath& path, const KXExploreKey& key);
    /// A folder was renamed: `path` and `key` are those that it had before.
    void updateEntriesForRenamedPath(const KXQtPath& ignored, const KXQtPath& path, const KXExploreKey& key);
    /// The volume of a folder went offline. `text` goes with the stop message.
    void updateEntriesForOfflinePath(const KXExploreKey& key, const QString& text, const KXQtPath& path);

    bool isAllCatalogWorkCompleteForRootPath(const KXQtPath& rootPath, bool notify) override;
    /// The same for a watcher's registration: its path, announcing a stall.
    bool isAllCatalogWorkCompleteForRootPath(const IKXExploreWatchPathClient* client);
    /// 0 to 100.
    int catalogProgressPercent(const KXQtPath& rootPath);

    /// Whether a root is tracked, and a borrowed view of its entry, for the controller's dump. The entry
    /// lives until the root's tracking ends.
    bool isTracked(const KXExploreKey& rootKey) const;
    KXExploreCatalogProgressEntry* entryForRoot(const KXExploreKey& rootKey) const;

    /// The stall period; tests shorten it.
    void setStallPeriodMs(qint32 period) { mStallPeriodMs = period; }

private:
    using Roots = std::map<KXExploreKey, std::unique_ptr<KXExploreCatalogProgressEntry>>;

    /// Invalid when the service is gone or the path has no key.
    static KXExploreKey rootKeyFromPath(const KXQtPath& path);
    static int _readPersistedCatalogProgressData(KXExploreCatalogProgressEntry* entry);
    static int _writePersistedCatalogProgressData(KXExploreCatalogProgressEntry* entry);
    /// Under `mMutex`. The caller announces the end after releasing it.
    void _endProgressTrackingForRootEntry(Roots::iterator entry);
    bool isStalled(const KXExploreCatalogProgressEntry& entry) const;
    /// Tells every entry that the folder is finished, then announces it.
    void finishFolder(const KXQtPath& path, const KXExploreKey& key, const QString& text);

    qint32 mStallPeriodMs = kStallPeriodMs;
    mutable QMutex mMutex;
    Roots mRoots; // Guarded by `mMutex`.
};
