#pragma once

#include "Common/KXServices/ExploreService/Items/KXExploreKey.h"
#include "Common/Utilities/KXQtPath.h"

#include <QHash>
#include <QMutex>
#include <QString>

#include <atomic>
#include <map>
#include <memory>

/// The cataloging progress of one cataloged root folder: the subfolders found under it, those finished, the progress
/// of those still in work, and whether the root's scan is over. Subfolder events become catalog change messages.
///
/// Owned by `KXExploreCatalogProgress`, which calls every operation with its own mutex held; the entry then takes its
/// own mutex, and sends its messages after releasing it. The four counters are atomic so that the tracker can read
/// them without the entry's mutex.
class KXExploreCatalogProgressEntry {
public:
    /// One subfolder still in work.
    struct Subfolder {
        KXExploreKey key;
        KXQtPath path;
        int progress = 0; ///< 0 to 99: a folder that reaches 100 leaves the entry's records.
    };

    KXExploreCatalogProgressEntry(const KXExploreKey& rootKey, const KXQtPath& rootPath);
    Q_DISABLE_COPY_MOVE(KXExploreCatalogProgressEntry)

    /// Records a subfolder that a listing found.
    void addSubfolderProgress(const KXExploreKey& key, const KXQtPath& path);
    /// Records a subfolder's progress in percent; 100 finishes it. `notify` asks for a message below 100.
    void updateSubfolderProgress(const KXExploreKey& key, const KXQtPath& path, const QString& text, int progress,
                                 bool notify);
    /// Finishes the record of the folder at `path`, when some record lies at or below it.
    void folderFinished(const KXQtPath& path);
    /// The number of subfolders in work and the sum of their progress values.
    void subfolderProgressSums(int& count, int& sum) const;
    /// Whether the root's work is done: its scan is over and (nearly) every subfolder found is finished.
    bool isComplete() const;

    const KXExploreKey& rootKey() const { return mRootKey; }
    const KXQtPath& rootPath() const { return mRootPath; }
    /// Whether the folder lies at or under the root.
    bool contains(const KXQtPath& path) const;
    /// Whether the key is among the finished subfolders.
    bool isCompleted(const KXExploreKey& key) const;
    /// Whether the key is among the subfolders in work, and its progress.
    bool inProgress(const KXExploreKey& key, int* progress = nullptr) const;

    std::atomic<bool> isScanComplete = false;
    int folderCountInEs = -1; ///< The root's descendant count stored in the catalog; -1 until read.
    std::atomic<int> folderCount = 0;
    std::atomic<int> foldersComplete = 0;
    std::atomic<qint32> lastUpdateMs; ///< The low 32 bits of the epoch time of the last activity.
    bool noStoredCount = false;       ///< No stored count could be updated at the end of the scan.
    bool progressReported = false;    ///< Some subfolder reported a progress above 0.

    /// The low 32 bits of the epoch time in milliseconds, which all the entry's times use.
    static qint32 nowMs();

private:
    /// Adds a record under `mMutex`.
    void addRecord(const KXExploreKey& key, const KXQtPath& path, int progress);

    const KXQtPath mRootPath;
    const KXExploreKey mRootKey;
    mutable QMutex mMutex;
    std::map<KXExploreKey, std::unique_ptr<Subfolder>> mInProgress; // Guarded by `mMutex`.
    QHash<KXExploreKey, bool> mCompleted;                           // Guarded by `mMutex`; a set.
};
