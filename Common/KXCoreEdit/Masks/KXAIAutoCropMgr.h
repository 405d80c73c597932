#pragma once

#include "Common/Utilities/KXQtPath.h"
#include "Platform/Core/KXGeometry.h"

#include <QString>

#include <memory>

class IKXUserDataMigrationTools;

namespace leveldb {
class DB;
}

/// Keeps the automatic crop computed for a photo, so that it is read back when the photo is edited again: one LevelDB
/// store, "AIAutoCrop-Cache" in the product's user data folder, mapping a caller's key to the crop's angle and
/// rectangle. A process-wide singleton.
///
/// Loads, saves and deletes may run on any threads at once, relying on the store's own thread safety; `startup` and
/// `shutdown` change the store handle and must not overlap any other call.
class KXAIAutoCropMgr {
public:
    static KXAIAutoCropMgr* sharedInstance();

    /// Opens the store in the product's user data folder; 1031 when it can't be opened.
    int startup(const QString& product);
    int shutdown();

    /// The crop stored under the key. 1009 when there is none; on every failure angle and rect stay as they were.
    int loadAutoCropInfo(const QString& key, float& angle, _KXRectF& rect);
    /// Stores the crop under the key, replacing any, with a synchronous write.
    int saveAutoCropInfo(const QString& key, float angle, _KXRectF rect);
    /// Removes the key's crop; a missing one is no error.
    int deleteAutoCropInfo(const QString& key);

    /// Whether the previous version's store is to be copied: it exists and this version's does not.
    static int checkNeedToMigrateUserData(IKXUserDataMigrationTools* tools, bool& needed);
    /// Copies the previous version's store folder into this version's place when that is needed; the old one stays.
    static int migrateUserData(IKXUserDataMigrationTools* tools);

    /// The stored text of a crop: angle, width, height, x and y as %g writes them.
    static QByteArray recordText(float angle, _KXRectF rect);

private:
    KXAIAutoCropMgr() = default;
    ~KXAIAutoCropMgr() = default;

    int openDatabase(const KXQtPath& folder);
    int closeDatabase();
    static int migrationPaths(IKXUserDataMigrationTools* tools, KXQtPath& oldPath, KXQtPath& newPath);

    std::unique_ptr<leveldb::DB> mStore; ///< Null while closed.
    KXQtPath mPath;
};
