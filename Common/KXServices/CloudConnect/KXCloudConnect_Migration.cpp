/*
 * Moves the sync settings file, database and preview cache between folders. One pair of methods
 * works from old and new locations supplied by the migration tools: the check reports whether a
 * move is due, and the migration copies, leaving the old files in place. Another method closes the
 * live model around an installed hook that does the moving.
 */
#include "Common/KXServices/CloudConnect/KXCloudConnect.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectSync.h"

#include "Common/KXServices/CloudConnect/KXCloudConnectModel.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectUtils.h"
#include "Common/KXServices/ImageCache/KXImageCache.h"
#include "Common/Utilities/IKXUserDataMigrationTools.h"
#include "Common/Utilities/KXQtPathUtils.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXLog.h"

#include <QDir>
#include <QFileInfo>

namespace {

int logged(int code)
{
    return code == kKXNoError || code == kKXErrCancelled ? code : KX_LOGGED(code);
}

KXQtPath inFolder(const KXQtPath& folder, const QString& name, bool isFolder)
{
    return KXQtPath(QDir(folder.toString()).filePath(name), isFolder);
}

bool exists(const KXQtPath& path)
{
    return QFileInfo::exists(path.toString());
}

} // namespace

// Migration is due only if the old folder exists and the new one has no datastore yet. Once a
// database has been copied, the answer turns to false.
int KXCloudConnect::checkNeedToMigrateUserData(IKXUserDataMigrationTools* tools, bool& need)
{
    need = false;
    if (!tools)
        return KX_LOGGED(kKXErrBadParam);
    KXQtPath oldFolder;
    KXQtPath newFolder;
    if (const int error = tools->pathForKey(IKXUserDataMigrationTools::kPropertyKeyHaloLocationOld, oldFolder);
        error != kKXNoError)
        return logged(error);
    if (const int error = tools->pathForKey(IKXUserDataMigrationTools::kPropertyKeyHaloLocationNew, newFolder);
        error != kKXNoError)
        return logged(error);
    need = exists(oldFolder) && !exists(inFolder(newFolder, getDatastoreName(), true));
    return kKXNoError;
}

int KXCloudConnect::migrateUserData(bool replace, IKXUserDataMigrationTools* tools)
{
    if (!tools)
        return KX_LOGGED(kKXErrBadParam);
    KXQtPath oldFolder;
    KXQtPath newFolder;
    QString settingsName;
    if (const int error = tools->pathForKey(IKXUserDataMigrationTools::kPropertyKeyHaloLocationOld, oldFolder);
        error != kKXNoError)
        return logged(error);
    if (const int error = tools->pathForKey(IKXUserDataMigrationTools::kPropertyKeyHaloLocationNew, newFolder);
        error != kKXNoError)
        return logged(error);
    if (const int error = tools->valueForKey(IKXUserDataMigrationTools::kPropertyKeyHaloSettingsFileName, settingsName);
        error != kKXNoError)
        return logged(error);
    int result = kKXNoError;
    // A settings file that can't be copied doesn't stop the database from being copied; its error
    // is kept and returned at the end.
    if (!settingsName.isEmpty() && exists(inFolder(oldFolder, settingsName, false))) {
        const KXQtPath target = inFolder(newFolder, settingsName, false);
        if (exists(target))
            logged(KXQtPathUtils::deleteItem(target));
        if (const int error = KXQtPathUtils::copyFile(inFolder(oldFolder, settingsName, false), target);
            error != kKXNoError)
            result = logged(error);
    }
    const KXQtPath newDatabase = inFolder(newFolder, getDatastoreName(), true);
    // Moving the present database aside clears the way for the copy below, which runs only when
    // the target is absent. If the move fails, the database stays where it is, the copy is skipped
    // and the move's error is returned. Without replace, an existing database is kept and nothing
    // is copied over it.
    if (replace && exists(newDatabase)) {
        const KXQtPath backup = inFolder(newFolder, getDatastoreName() + ".migrate", true);
        if (exists(backup))
            logged(KXQtPathUtils::deleteItem(backup));
        if (const int error = KXQtPathUtils::moveFile(newDatabase, backup); error != kKXNoError)
            result = logged(error);
    }
    const KXQtPath oldDatabase = inFolder(oldFolder, getDatastoreName(), true);
    if (exists(oldDatabase) && !exists(newDatabase)) {
        if (const int error = KXQtPathUtils::copyRecursive(oldDatabase, newDatabase); error != kKXNoError) {
            KXLogUTF8("Halo Migration failed with KXQtPathUtils::copyRecursive error %d new location %s", error,
                      qUtf8Printable(newFolder.toString()));
            return logged(error);
        }
    }
    return result;
}

// Without a hook this is a successful no-op. If the database can't be closed, the hook is not run
// and migrated stays false.
int KXCloudConnect::migratePreviousData(bool arg, bool& migrated)
{
    migrated = false;
    if (!mDataMigration)
        return kKXNoError;
    // No other thread reaches the model while its store is closed for the hook to move the files.
    mModel->lockExclusive();
    int result = logged(mModel->closeDatabase());
    if (result == kKXNoError) {
        KXQtLog::log(1, mLog, "VynSync: Migrating databases from previous version.\n");
        // A failing hook is only logged: the model has to be reopened either way, and the reopen
        // decides the result.
        logged(mDataMigration(arg, migrated));
        bool upgrade = false;
        result = logged(mModel->reopen(upgrade));
        // The poller is moved to the last message the configuration names now, since the hook may
        // have replaced the data its old position belonged to.
        if (migrated)
            mPoller->setPosition(mConfig->getLastMessageID(), mConfig->getLastMessageTimestamp());
    }
    // No path returns between the lock and this line; an early return added above would leave the
    // model locked for good.
    mModel->unlockExclusive();
    return result;
}

int KXCloudConnect::moveCacheLocation(const KXQtPath& newRoot, __KXProgress* progress)
{
    if (!mSyncCache)
        return kKXNoError;
    return logged(mSyncCache->moveLocation(inFolder(newRoot, "VynSync", true), progress));
}
