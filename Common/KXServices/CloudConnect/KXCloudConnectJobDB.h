#pragma once

#include "Common/KXServices/ExploreService/Items/KXExploreKey.h"
#include "Common/Utilities/KXQtPath.h"
#include "Platform/Core/CBaseCore.h"
#include "Platform/Core/KXSharedPtr.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

class KXCloudConnectController;
class KXCloudConnectControllerJob;
class KXCloudConnectModel;
class IExploreDatabase;

namespace leveldb {
class DB;
class Iterator;
} // namespace leveldb

/// A walk with a LevelDB iterator over the records whose keys begin with one prefix. The iterator reads the store as
/// it stood when the walk began; the store's engine is borrowed, and the store stays open for the walk's life.
class KXCloudConnectPrefixWalk {
public:
    /// A walk over nothing when `engine` is null.
    KXCloudConnectPrefixWalk(leveldb::DB* engine, const char* prefix);
    ~KXCloudConnectPrefixWalk();
    /// The next record with its key without the prefix, and moves on; false when the prefix's records are over.
    bool next(QString& name, QByteArray& value);

private:
    std::unique_ptr<leveldb::Iterator> mIterator;
    const QByteArray mPrefix;
};

/// A reading position over the stored jobs.
class KXCloudConnectJobDBCursor {
public:
    KXCloudConnectJobDBCursor(leveldb::DB* engine, KXCloudConnectController* controller);
    /// Reads one record and moves on; false when the records are over. `id` is the record's key without "JOB_".
    /// `job` is null, with a logged failure, for a record that can't be rebuilt (it stays in the store); otherwise it
    /// carries a reference for the caller.
    bool next(QString& id, KXCloudConnectControllerJob*& job);

private:
    KXCloudConnectPrefixWalk mWalk;
    KXCloudConnectController* const mController; // Borrowed; rebuilds each record into its job.
};

/// The controller's persistent queue: each queued job's JSON record under "JOB_<id>" in the sync store, from its
/// queueing until it is done with no retry to follow, is deleted, or the controller is reset.
///
/// Made by the sync model over its store when the store opens, and released before the store closes. It holds no
/// lock: the store's own locking makes each write and removal safe, and any of the controller's threads may call it.
class KXCloudConnectJobDB final : public CBaseCore {
public:
    static constexpr const char* kPrefix = "JOB_";

    KXCloudConnectJobDB(IExploreDatabase* store, KXCloudConnectController* controller);
    /// The controller that rebuilds jobs when they are read.
    void setController(KXCloudConnectController* controller) { mController = controller; }

    /// A job whose record is empty is not stored.
    int write(const KXCloudConnectControllerJob* job);
    int remove(const QString& key);
    /// Removes every job record; the result is that of the last removal. A record written meanwhile may stay.
    int removeAll();
    int openCursor(std::unique_ptr<KXCloudConnectJobDBCursor>& cursor);
    static QString keyOf(int jobId) { return kPrefix + QString::number(jobId); }

private:
    IExploreDatabase* const mStore; // Borrowed from the sync model, which releases this database before its store.
    KXCloudConnectController* mController = nullptr;
};

/// Puts jobs into a job database of a folder of the caller's choice, for a controller to pick up when the sync next
/// runs there. One thread at a time.
class KXCloudConnectJobFacade final : public CBaseCore {
public:
    KXCloudConnectJobFacade();
    /// Hands its job IDs back to the process-wide counter, so that later jobs don't repeat them.
    ~KXCloudConnectJobFacade() override;

    int open(const KXQtPath& folder);
    int queueStoreObject(const QString& guid);
    int queueDeleteObject(const KXExploreKey& key);
    int queueRestoreFromBackup(const QString& oldClientGuid, const QString& newClientGuid, const QString& newName);

private:
    int write(KXCloudConnectControllerJob* job);

    KXSharedPtrCpp<KXCloudConnectModel> mModel;
    int mLastJobId = 0;
};

/// A reading position over the stored states.
class KXCloudConnectStateDBCursor {
public:
    explicit KXCloudConnectStateDBCursor(leveldb::DB* engine);
    /// `name` is the record's key without "STATE_"; a missing type or state reads as 0.
    bool next(QString& name, int& type, int& state);

private:
    KXCloudConnectPrefixWalk mWalk;
};

/// Named states, an int type and an int state each, under "STATE_<name>" in a sync store.
class KXCloudConnectStateDB final : public CBaseCore {
public:
    static constexpr const char* kPrefix = "STATE_";

    /// Over a sync store that outlives it.
    explicit KXCloudConnectStateDB(IExploreDatabase* store);
    int put(const QString& name, int type, int state);
    /// 0 for a name never put.
    int get(const QString& name, int& state);
    int openCursor(std::unique_ptr<KXCloudConnectStateDBCursor>& cursor);

private:
    IExploreDatabase* const mStore; // Borrowed.
};
