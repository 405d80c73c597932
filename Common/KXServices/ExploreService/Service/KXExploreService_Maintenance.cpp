/*
 * Looks after the catalog database as a whole: it verifies, backs up, dumps and upgrades it,
 * checks its consistency, and moves an older catalog to a new location. Dumping and upgrading go
 * through mModel under the service's shared lock, while verification, backup and migration start
 * from a path and don't use the open model. An upgrade can run straight on into a consistency
 * check whose level is read from the parameters. Migration is a pair of calls:
 * checkNeedToMigrateUserData answers whether there is something to move and migrateUserData moves
 * it, both taking their two locations from the same helper.
 */
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"

#include "Common/KXServices/ExploreService/Database/KXExploreDBBackup.h"
#include "Common/KXServices/ExploreService/Database/KXExploreDBCopyAhead.h"
#include "Common/KXServices/ExploreService/Database/KXExploreLevelDB.h"
#include "Common/KXServices/ExploreService/Database/KXExploreModel.h"
#include "Common/KXServices/ExploreService/Items/IExploreItemAddable.h"
#include "Common/KXServices/ExploreService/Items/KXExploreAlbum.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemLocker.h"
#include "Common/KXServices/ExploreService/Service/KXExploreServiceDbValidatorBridge.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreParams.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreReadFlags.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreServiceErrors.h"
#include "Common/Utilities/IKXUserDataMigrationTools.h"
#include "Common/Utilities/KXQtPathUtils.h"
#include "Platform/Core/KXErrors.h"

#include <QDir>
#include <QElapsedTimer>

namespace {

// The presence of this folder in the new location is what checkNeedToMigrateUserData takes as a
// sign that a catalog is already there.
const QString kCoreFolder = QStringLiteral("Core");
const QString kSmartAlbumsFolder = QStringLiteral("SmartAlbums");
/// A copy of the old catalog is made under this name beside "Core" and renamed once whole.
const QString kMigratingFolder = QStringLiteral("Core_migrating");

// Fills both paths or returns the first lookup's error, so a caller may use them only after
// success.
int locations(IKXUserDataMigrationTools* tools, KXQtPath& oldLocation, KXQtPath& newLocation)
{
    KX_TRY(tools->pathForKey(IKXUserDataMigrationTools::kPropertyKeyExploreServiceLocationOld, oldLocation));
    KX_TRY(tools->pathForKey(IKXUserDataMigrationTools::kPropertyKeyExploreServiceLocationNew, newLocation));
    return kKXNoError;
}

} // namespace

// Opens its own database object for the path, apart from the model in use. `valid` is cleared
// first, so it reads false when the check itself fails, and the returned status tells that case
// from a bad database.
int KXExploreService::verifyDatabase(const KXQtPath& path, bool& valid)
{
    valid = false;
    const auto database = KXMakeShared<KXExploreLevelDB>();
    return KX_LOGGED(database->verifyDatabase(path, valid));
}

// Has no status to return, so a caller that must tell a failed check from an invalid database
// needs verifyDatabase instead.
bool KXExploreService::isDatabaseValid(const KXQtPath& path)
{
    return KXExploreModel::isDatabaseValid(path);
}

// Without a stored datastore location there is nothing to back up, and the call ends silently.
// Failures are only logged, since the method returns nothing.
void KXExploreService::backupDatabase()
{
    KXQtPath location;
    if (!kxExploreParams()->getKXQtPathParam(KXExploreParams::kDatastoreLocation, location) || location.isEmpty())
        return;
    KXExploreDBBackup backup(location, mValidatorBridge.get());
    // The copy held in mBackupCopy is handed over to the backup object, so it serves one backup; a
    // later call passes on whatever the member holds by then.
    backup.takeCopy(std::move(mBackupCopy));
    KX_LOGGED(backup.backupDatabase());
}

// The shared lock is held for the whole dump, so mModel can't be swapped by a holder of the
// exclusive lock while it is being written out.
int KXExploreService::dumpDatabase(const KXQtPath& path)
{
    const SharedLock shared(this);
    KX_REQUIRE(mModel, kKXErrDatabase);
    return KX_LOGGED(mModel->dumpDatabase(path));
}

// No model means nothing to upgrade, which counts as success. The consistency check runs only
// after the model's upgrade succeeded, and its failure becomes the result of the upgrade. The
// shared lock is still held at that point, and a level 1 check takes it again.
int KXExploreService::upgrade(IKXExploreToolsForUpgrade* tools, CFStringRef version, std::vector<KXExploreKey>& keys,
                              __KXProgress* progress)
{
    const SharedLock shared(this);
    if (!mModel)
        return kKXNoError;
    KX_TRY(mModel->upgrade(this, tools, version, keys, progress));
    int level = 0;
    if (kxExploreParams()->getIntParam(KXExploreParams::kRunConsistencyCheck, level) && level >= 1)
        KX_TRY(runConsistencyCheck(level, progress));
    return kKXNoError;
}

int KXExploreService::upgradePhoto(const KXExploreKey& key)
{
    KX_REQUIRE(key.isValid(), kKXErrBadParam);
    return kKXNoError;
}

// Level 1 reads the root cataloged folders, and level 2 repairs album membership. Another level,
// such as 3, does no work but still logs its time and returns success, although upgrade calls this
// for anything from 1 up.
int KXExploreService::runConsistencyCheck(int level, __KXProgress* progress)
{
    QElapsedTimer timer;
    timer.start();
    int result = kKXNoError;
    if (level == 1) {
        // The checks sit in a lambda so that KX_REQUIRE and KX_TRY leave only the lambda; the time
        // is logged below even when the check fails.
        result = [&] {
            const SharedLock shared(this);
            KX_REQUIRE(mModel, kKXErrNoCatalogModel);
            std::vector<KXExploreKey> roots;
            KX_TRY(mModel->getRootCatalogedFolders(roots, progress, nullptr));
            int read = kKXNoError;
            for (const KXExploreKey& key : roots) {
                KXSharedPtrCpp<KXExploreBaseItem> folder;
                read = readCopy(key, 0, folder.outRef());
                if (folder) {
                    // Nothing is changed under this lock: the check only shows that the folder can
                    // be read and locked.
                    const KXExploreItemLocker locked(folder.get());
                }
            }
            return read;
        }();
    } else if (level == 2) {
        result = runConsistencyCheck_level2(progress);
    }
    KXQtLog::write(KXExploreParams::logParams(),
                   QStringLiteral("Consistency check level %1 ran. Time: %2 ms.").arg(level).arg(timer.elapsed()));
    return result;
}

// Albums list their photos and photos list their albums. The check takes the album's list as the
// truth: for each child that doesn't name the album it adds the membership and saves the child.
int KXExploreService::runConsistencyCheck_level2(__KXProgress*)
{
    std::vector<KXExploreAlbum*> found;
    int result = getAllAlbums(found);
    if (result != kKXNoError)
        KX_LOGGED(result);
    // The found pointers each carry a reference. All are adopted before the work starts, so they
    // are released however the loop goes.
    std::vector<KXSharedPtrCpp<KXExploreAlbum>> albums;
    for (KXExploreAlbum* album : found)
        albums.push_back(KXSharedPtrCpp<KXExploreAlbum>::adopt(album));
    for (const auto& album : albums) {
        std::vector<KXExploreKey> children;
        {
            // The album is locked only while its child keys are copied. Reading and saving the
            // children happens without that lock, so no album lock is held while a child's lock is
            // taken.
            const KXExploreItemLocker locked(album.get());
            album->getChildren(children);
        }
        for (const KXExploreKey& key : children) {
            KXSharedPtrCpp<KXExploreBaseItem> child;
            if (const int read = readCopy(key, kExploreReadNoServer, child.outRef()); read != kKXNoError) {
                result = KX_LOGGED(read);
                // A child that can't be read is logged and passed over, so one bad entry doesn't
                // stop the repair of the rest.
                continue;
            }
            IExploreItemAddable* addable = child ? getAddable(child.get()) : nullptr;
            if (!addable || addable->containsAlbumGuid(album->guid()))
                continue;
            KXQtLog::write(
                KXExploreParams::logParams(),
                QStringLiteral("CS Level 2: Adding album %1 to photo %2.\n").arg(album->guid(), child->guid()));
            {
                // The child's lock covers only the change itself and is released before update
                // saves the item.
                const KXExploreItemLocker locked(child.get());
                result = KX_LOGGED(addable->addAlbumMembership(album->id(), album->guid()));
            }
            if (result == kKXNoError)
                result = KX_LOGGED(update(child.get(), 0, nullptr, QStringLiteral("runConsistencyCheck_level2")));
        }
    }
    return result;
}

// Migration is due when the old location exists and the new one has no "Core" folder. A new
// location that exists but is empty still counts as due; one that already holds "Core" doesn't,
// whatever the old one contains.
int KXExploreService::checkNeedToMigrateUserData(IKXUserDataMigrationTools* tools, bool& need)
{
    need = false;
    KX_REQUIRE(tools, kKXErrBadParam);
    KXQtPath oldLocation;
    KXQtPath newLocation;
    KX_TRY(locations(tools, oldLocation, newLocation));
    need = oldLocation.exists() && !newLocation.appended(kCoreFolder, true).exists();
    return kKXNoError;
}

int KXExploreService::migrateUserData(IKXUserDataMigrationTools* tools)
{
    KX_REQUIRE(tools, kKXErrBadParam);
    KXQtPath oldLocation;
    KXQtPath newLocation;
    KX_TRY(locations(tools, oldLocation, newLocation));
    const KXQtPath oldCore = oldLocation.appended(kCoreFolder, true);
    const KXQtPath newCore = newLocation.appended(kCoreFolder, true);
    int status = kKXNoError;
    // The new location's database is given up only for a whole copy of the old one: the copy is made beside it under
    // a name that no check takes for a catalog and renamed into place once it is whole, so that a copy that fails or
    // is cut short leaves the new location as it was and the next start migrates again. Without an old database to
    // copy, the new one is the live catalog.
    if (oldCore.exists()) {
        KX_TRY(KXQtPathUtils::createFolder(newLocation));
        // What an earlier migration cut short left there is no catalog of anyone's.
        const KXQtPath copy = newLocation.appended(kMigratingFolder, true);
        if (copy.exists())
            KX_TRY(KXQtPathUtils::deleteItem(copy));
        if (const int error = KXQtPathUtils::copyRecursive(oldCore, copy); error != kKXNoError) {
            KXQtLog::write(KXExploreParams::logParams(),
                           QStringLiteral("Failed with KXQtPathUtils::copyRecursive error %1 new location %2")
                               .arg(error)
                               .arg(newLocation.toString()));
            KXQtPathUtils::deleteItem(copy);
            return KX_LOGGED(error);
        }
        // A new database that can't be deleted stays, and the old one is not copied over it; the smart albums still
        // move, and the migration answers the reason it failed.
        if (newCore.exists())
            status = KX_LOGGED(KXQtPathUtils::deleteItem(newCore));
        // The folder's presence decides here, not the delete's status: a delete that reported
        // success but left the folder behind must still block the rename. In that case status gets
        // kKXErrFailed so that the caller doesn't see success.
        if (newCore.exists()) {
            KXQtPathUtils::deleteItem(copy);
            if (status == kKXNoError)
                status = KX_LOGGED(kKXErrFailed);
        } else if (!QDir().rename(copy.path(), newCore.path())) {
            KXQtPathUtils::deleteItem(copy);
            return KX_LOGGED(kKXErrFailed);
        }
    }
    // Smart albums are moved even when no old "Core" exists or the new one couldn't be replaced.
    // An earlier failure outranks this copy's result: if deleting the new "Core" failed and the
    // copy here succeeds, the delete's error is returned.
    if (const KXQtPath smartAlbums = oldLocation.appended(kSmartAlbumsFolder, true); smartAlbums.exists()) {
        const int copied = KX_LOGGED(copySmartAlbums(smartAlbums, newLocation.appended(kSmartAlbumsFolder, true)));
        return status != kKXNoError ? status : copied;
    }
    return status;
}
