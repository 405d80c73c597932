/*
 * Opens a LevelDB store, reads and writes crops in it as short texts under UTF-8 keys, and copies
 * an older store folder to a new place. Startup sets the store handle that loading, saving and
 * deleting share; before it, and again after shutdown, those three fail with kKXErrFailed. The
 * migration calls work on folders alone and don't touch the handle. They copy only while the new
 * folder is missing, so they have to run before anything creates it.
 */
#include "Common/KXCoreEdit/Masks/KXAIAutoCropMgr.h"

#include "Common/Utilities/IKXUserDataMigrationTools.h"
#include "Common/Utilities/KXLevelDBUtils.h"
#include "Common/Utilities/KXQtPathUtils.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXLog.h"

#include <leveldb/db.h>
#include <leveldb/write_batch.h>

#include <cstdio>

namespace {

const QString kDatabaseFolder = QStringLiteral("AIAutoCrop-Cache");
/// The numbers of a record: angle, width, height, x and y.
constexpr int kRecordNumbers = 5;

} // namespace

KXAIAutoCropMgr* KXAIAutoCropMgr::sharedInstance()
{
    // Made on the first call and never deleted, so no destructor closes the store at exit; that is
    // left to shutdown.
    static KXAIAutoCropMgr* const instance = new KXAIAutoCropMgr;
    return instance;
}

int KXAIAutoCropMgr::startup(const QString& product)
{
    KXQtPath folder(KXQtPathUtils::getUserAppDataPathForProduct(product, {}, true), true);
    folder.append(kDatabaseFolder, true);
    const int status = openDatabase(folder);
    if (status != kKXNoError)
        return KX_LOGGED(status);
    return kKXNoError;
}

int KXAIAutoCropMgr::shutdown()
{
    return closeDatabase();
}

int KXAIAutoCropMgr::openDatabase(const KXQtPath& folder)
{
    leveldb::Options options;
    options.create_if_missing = true;
    options.paranoid_checks = true;
    std::unique_ptr<leveldb::DB> opened;
    const leveldb::Status status = KXLevelDBUtils::open(options, folder, KXLevelDBUtils::kDatabaseIntentCache, opened);
    if (!status.ok() || !opened) {
        KXLogUTF8("KXAIAutoCropMgr::openDatabase(%s): %s", qUtf8Printable(folder.toString()),
                  status.ToString().c_str());
        return kKXErrDatabase;
    }
    // Replaced only after a successful open, so a failure leaves the handle and the path as they
    // were.
    mStore = std::move(opened);
    mPath = folder;
    return kKXNoError;
}

int KXAIAutoCropMgr::closeDatabase()
{
    mStore.reset();
    return kKXNoError;
}

QByteArray KXAIAutoCropMgr::recordText(float angle, _KXRectF rect)
{
    // Six significant digits of a float take at most 12 characters, as in -1.17549e-38, so five
    // numbers, four spaces and the final zero need 65 of these 120 bytes.
    char text[5 * 24];
    // The order is part of the stored format, with the size before the origin, and loading must
    // match it. %g rounds to six significant digits: 1234.5678 is stored as 1234.57.
    std::snprintf(text, sizeof text, "%g %g %g %g %g", double(angle), double(rect.width), double(rect.height),
                  double(rect.x), double(rect.y));
    return QByteArray(text);
}

int KXAIAutoCropMgr::loadAutoCropInfo(const QString& key, float& angle, _KXRectF& rect)
{
    leveldb::DB* const store = mStore.get();
    if (!store)
        return KX_LOGGED(kKXErrFailed);
    if (key.isEmpty())
        return KX_LOGGED(kKXErrBadParam);
    // Kept in a local because a Slice only points at the bytes and doesn't own them.
    const QByteArray name = key.toUtf8();
    std::string value;
    const leveldb::Status status
        = store->Get(leveldb::ReadOptions(), leveldb::Slice(name.constData(), size_t(name.size())), &value);
    // Not logged, unlike the other failures: a photo without a stored crop is an ordinary case.
    if (status.IsNotFound())
        return kKXErrMissingKey;
    if (!status.ok())
        return KX_LOGGED(kKXErrRecord);
    // The five numbers are taken together or not at all: a record that is short or damaged changes nothing.
    float numbers[kRecordNumbers] = {};
    // sscanf returns how many numbers it converted, so "1.5 800 600 10" gives 4 and is refused.
    if (std::sscanf(value.c_str(), "%f %f %f %f %f", &numbers[0], &numbers[1], &numbers[2], &numbers[3], &numbers[4])
        != kRecordNumbers)
        return KX_LOGGED(kKXErrRecord);
    angle = numbers[0];
    rect.width = numbers[1];
    rect.height = numbers[2];
    rect.x = numbers[3];
    rect.y = numbers[4];
    return kKXNoError;
}

int KXAIAutoCropMgr::saveAutoCropInfo(const QString& key, float angle, _KXRectF rect)
{
    leveldb::DB* const store = mStore.get();
    if (!store)
        return KX_LOGGED(kKXErrFailed);
    if (key.isEmpty())
        return KX_LOGGED(kKXErrBadParam);
    const QByteArray name = key.toUtf8();
    const QByteArray text = recordText(angle, rect);
    leveldb::WriteBatch batch;
    batch.Put(leveldb::Slice(name.constData(), size_t(name.size())),
              leveldb::Slice(text.constData(), size_t(text.size())));
    leveldb::WriteOptions options;
    // Makes the write wait until the data has been flushed to disk, at the price of a slower call.
    options.sync = true;
    if (!store->Write(options, &batch).ok())
        return KX_LOGGED(kKXErrRecord);
    return kKXNoError;
}

int KXAIAutoCropMgr::deleteAutoCropInfo(const QString& key)
{
    leveldb::DB* const store = mStore.get();
    if (!store)
        return KX_LOGGED(kKXErrFailed);
    const QByteArray name = key.toUtf8();
    leveldb::WriteOptions options;
    options.sync = true;
    (void)store->Delete(options, leveldb::Slice(name.constData(), size_t(name.size())));
    return kKXNoError;
}

int KXAIAutoCropMgr::migrationPaths(IKXUserDataMigrationTools* tools, KXQtPath& oldPath, KXQtPath& newPath)
{
    if (!tools)
        return KX_LOGGED(kKXErrBadParam);
    KX_TRY(tools->pathForKey(IKXUserDataMigrationTools::kPropertyKeyAiAutoCacheLocationOld, oldPath));
    KX_TRY(tools->pathForKey(IKXUserDataMigrationTools::kPropertyKeyAiAutoCacheLocationNew, newPath));
    return kKXNoError;
}

int KXAIAutoCropMgr::checkNeedToMigrateUserData(IKXUserDataMigrationTools* tools, bool& needed)
{
    // Set before the paths are looked up, so a failed lookup reads as no migration.
    needed = false;
    KXQtPath oldPath, newPath;
    KX_TRY(migrationPaths(tools, oldPath, newPath));
    needed = oldPath.exists() && !newPath.exists();
    return kKXNoError;
}

int KXAIAutoCropMgr::migrateUserData(IKXUserDataMigrationTools* tools)
{
    KXQtPath oldPath, newPath;
    KX_TRY(migrationPaths(tools, oldPath, newPath));
    // Tested again here, so a caller may skip the check, and a run after a finished copy does
    // nothing.
    if (!oldPath.exists() || newPath.exists())
        return kKXNoError;
    KX_TRY(KXQtPathUtils::copyRecursive(oldPath, newPath, nullptr));
    return kKXNoError;
}
