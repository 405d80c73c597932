#pragma once

#include "Common/Utilities/KXQtPath.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <thread>

/// A backup's copy of a big store, begun while the store is open. The store's tables are files that the engine writes
/// once, under numbers that it never gives again, and deletes when it no longer needs them: they are copied, each to
/// the disk, on a thread of its own while the catalog is used, so that the backup at shutdown copies only what changed
/// since. `complete` then makes the copy whole: it drops what the store no longer holds as it was copied, and copies
/// the rest as the copy of the whole folder would. The copy that it gives is the one that copying the folder then
/// gives, under a name that no listing of backups takes.
///
/// Owned by one caller; `complete` and the destructor wait for the copying thread. A copy that is never completed is
/// deleted with its object.
class KXExploreDBCopyAhead {
public:
    /// A copy of the store `live` is begun in a new folder beside it named from `name` and the process, where its
    /// tables take at least `minimumBytes` and the disk keeps room for the store to double beside the copy; the copies
    /// that ended processes left there go first. Null where it isn't begun.
    static std::unique_ptr<KXExploreDBCopyAhead> start(const KXQtPath& live, const QString& name, int64_t minimumBytes);
    ~KXExploreDBCopyAhead();
    KXExploreDBCopyAhead(const KXExploreDBCopyAhead&) = delete;
    KXExploreDBCopyAhead& operator=(const KXExploreDBCopyAhead&) = delete;

    /// Makes the copy of `live` whole, in its folder, which `copy` gets: 0, or the failure of the first file that
    /// could not be copied, where the caller deletes the folder. `kKXErrNotImplemented` where the folder holds what
    /// this copy doesn't make (a folder, a link), which it then deletes: the caller copies the folder as it would.
    int complete(const KXQtPath& live, KXQtPath& copy);

    /// The stores whose tables take less than this are copied whole at the backup.
    static constexpr int64_t kMinimumBytes = int64_t(32) << 20;

private:
    KXExploreDBCopyAhead(const KXQtPath& live, const KXQtPath& folder);
    /// What identifies a file's state: a file of the same name in this state holds the same bytes.
    struct State {
        uint64_t device = 0;
        uint64_t inode = 0;
        int64_t size = -1;
        int64_t modifiedNanoseconds = 0;
        int64_t changedNanoseconds = 0;
        bool operator==(const State&) const = default;
    };
    static bool stateOf(const QString& path, State& state);
    /// Copies the tables, on the copying thread.
    void copyTables();
    /// Stops the copying thread and waits for it.
    void stop();

    const KXQtPath mLive;
    const KXQtPath mFolder;
    std::atomic<bool> mStop = false;
    /// The tables copied, by name, each in the state that it was copied in; written by the copying thread until it
    /// has been waited for.
    std::map<QString, State> mCopied;
    bool mTaken = false;
    std::thread mCopying;
};
