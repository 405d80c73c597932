#pragma once

#include "Common/Utilities/KXQtPath.h"

#include <leveldb/db.h>

#include <memory>

/// Opens LevelDB stores, waiting out a brief sharing violation and recovering from corruption: a repair works on a
/// copy, and keeps the damaged store. May be called from any thread.
class KXLevelDBUtils {
public:
    /// What may happen to a store that can't be repaired.
    enum DatabaseIntent : int {
        kDatabaseIntentCache = 0,      ///< It is deleted and made anew.
        kDatabaseIntentPersistent = 1, ///< It is left in place, and the failure is returned.
    };

    KXLevelDBUtils() = delete;

    /// `*database` must be null. On success the caller owns it, and deletes it to close the store.
    static leveldb::Status open(const leveldb::Options& options, const KXQtPath& folder, DatabaseIntent intent,
                                leveldb::DB** database);
    /// The same into a holder, which stays empty unless the store opened.
    static leveldb::Status open(const leveldb::Options& options, const KXQtPath& folder, DatabaseIntent intent,
                                std::unique_ptr<leveldb::DB>& database);

private:
    static leveldb::Status openWithRetry(const leveldb::Options& options, const std::string& name,
                                         leveldb::DB** database);
    /// Repairs a copy of the store, and puts it in the store's place once it opens; the damaged store is kept beside
    /// it, with ".damaged" appended to its name. On failure the store is left as it was.
    static leveldb::Status repairCopy(const leveldb::Options& options, const KXQtPath& folder);
    static leveldb::Status recreate(const leveldb::Options& options, const KXQtPath& folder,
                                    const leveldb::Status& corruption, leveldb::DB** database);
};
