#pragma once

#include "Common/KXServices/ExploreService/Vocabulary/KXExploreDatabaseErrors.h"
#include "Common/Utilities/KXQtPath.h"

#include <functional>

/// Tells `KXExploreDBBackup` whether a folder holds a usable database. The check must not create or repair one.
class IKXDatabaseValidatorBridge {
public:
    virtual ~IKXDatabaseValidatorBridge() = default;

    virtual bool isDatabaseValid(const KXQtPath& folder) = 0;
    /// These keep the object that answers alive.
    virtual void retain() = 0;
    virtual void release() = 0;
};

/// Keeps three copies of the LevelDB folder "Core" beside it, and puts one back when that is missing or damaged.
///
/// A copy takes its place only once it is whole and valid, and a database that is replaced is kept as "Core_Bad". Use
/// it while the database is closed: with one that is open, here or in another process, every operation fails with
/// `kKXErrDatabaseInUse` and touches nothing.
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
    virtual bool isDatabaseValid();

    /// The check at start-up. Before anything is replaced it asks `confirm`, if that is set; a refusal is a cancel.
    /// Without a valid backup it salvages what it can of the damaged database, which also counts as restoring.
    /// Only `kKXErrNotFound` says that the database is beyond help. After any other failure it may be sound.
    int checkAndRestoreDbIfNecessary(const std::function<bool()>& confirm, bool& databaseOk, bool& restored);
    /// Puts a repaired copy of the database in its place, and keeps the damaged one as "Core_Bad".
    /// `kKXErrDbUnrecoverable` when the copy isn't valid once repaired; the database is then left as it was.
    int repairLiveDatabase();
    /// Renames the database to "Core_Bad", in place of an earlier one, so that a new one can be made.
    int saveBadDb();
    /// In the order of their names.
    void getCurrentBackups(QList<KXQtPath>& backups) const;
    static int deleteLiveDatabase(const KXQtPath& location);

protected:
    virtual bool isDatabaseValid(const KXQtPath& folder);

private:
    static bool doesDbExist(const KXQtPath& folder);

    KXQtPath getBackupLocation() const { return mLocation; }
    KXQtPath getPathToLiveDatabase() const;
    KXQtPath backupName(int number) const;
    KXQtPath getNextBackupName() const;
    QList<int> backupNumbersByAge() const;
    void pruneBackups() const;
    int replaceLiveWithCopyOf(const KXQtPath& source, bool repair);

    KXQtPath mLocation;
    IKXDatabaseValidatorBridge* mValidator;
};
