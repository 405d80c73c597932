#pragma once

#include "Common/KXServices/ExploreService/Vocabulary/KXExploreDatabaseErrors.h"
#include "Common/Utilities/KXQtPath.h"

#include <functional>
#include <memory>
#include <string>

/// Tells `KXExploreDBBackup` whether a folder holds a usable database. The check must not create or repair one.
class IKXDatabaseValidatorBridge {
public:
    virtual ~IKXDatabaseValidatorBridge() = default;

    virtual bool isDatabaseValid(const KXQtPath& folder) = 0;
    /// These keep the object that answers alive.
    virtual void retain() = 0;
    virtual void release() = 0;
};

class KXExploreDBCopyAhead;

/// Keeps three copies of the LevelDB folder "Core" beside it, and puts one back when that is missing or damaged.
///
/// A copy takes its place only once it is whole. Use it while the database is closed: with one that is open, here or
/// in another process, a check, a restore or a delete fails with `kKXErrDatabaseInUse` and touches nothing.
class KXExploreDBBackup {
public:
    /// `location` is the folder that holds "Core".
    KXExploreDBBackup(const KXQtPath& location, IKXDatabaseValidatorBridge* validator);
    virtual ~KXExploreDBBackup();
    Q_DISABLE_COPY_MOVE(KXExploreDBBackup)

    /// Fails with `kKXErrBadParam` for a database that is missing or not valid.
    virtual int backupDatabase();
    /// Restores the newest valid backup; `kKXErrNotFound` when there is none.
    virtual int restoreDatabase();

protected:
    virtual bool isDatabaseValid(const KXQtPath& folder);

public:
    virtual bool isDatabaseValid();

    /// The check at start-up. Before anything is replaced it asks `confirm`, if that is set; a refusal is a cancel.
    /// `kKXErrNotFound` when the database is damaged and no backup is valid.
    int checkAndRestoreDbIfNecessary(const std::function<bool()>& confirm, bool& databaseOk, bool& restored);
    /// In the order of their names.
    void getCurrentBackups(QList<KXQtPath>& backups) const;
    static int deleteLiveDatabase(const KXQtPath& location);

    /// Begins the copy of a big live store that its next backup takes, while the store is open (see
    /// `KXExploreDBCopyAhead`); null where none is begun.
    static std::unique_ptr<KXExploreDBCopyAhead> beginCopy(const KXQtPath& location);
    /// Gives `backupDatabase` the copy that `beginCopy` began, which it completes rather than copying the store whole.
    void takeCopy(std::unique_ptr<KXExploreDBCopyAhead> copy);

protected:
    /// Copies `folder` to "Core_Bad", in place of an earlier one. Failures are logged.
    void saveBadDb(KXQtPath& folder);
    static bool doesDbExist(const KXQtPath& folder);
    KXQtPath getBackupLocation() const { return mLocation; }
    KXQtPath getPathToLiveDatabase() const;
    KXQtPath getNextBackupName() const;

private:
    KXQtPath backupName(int number) const;
    QList<int> backupNumbersByAge() const;
    void pruneBackups() const;
    /// Copies the live store `live` to a new folder, `copy`, which the caller deletes on a failure.
    int copyLive(const KXQtPath& live, KXQtPath& copy);
    /// Puts a copy of `source` in the place of `live`: the copy is made beside it and renamed in, and the folder it
    /// replaces is moved aside, then deleted once the copy is in place or put back if it can't be.
    static int replaceWithCopyOf(const KXQtPath& live, const KXQtPath& source);

    KXQtPath mLocation;
    IKXDatabaseValidatorBridge* mValidator;
    std::unique_ptr<KXExploreDBCopyAhead> mCopyAhead;
};
