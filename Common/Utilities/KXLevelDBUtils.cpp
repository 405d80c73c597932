/*
 * Opens a store in stages, each tried only when the one before fails. A sharing violation is
 * retried, a corrupt store is repaired through a copy that replaces it, and a cache that still
 * can't be used is deleted and created again. Any other failure of the first open goes straight
 * back to the caller. The overload with a holder passes through the one with a raw pointer, so
 * both recover alike.
 */
#include "Common/Utilities/KXLevelDBUtils.h"

#include "Common/Utilities/KXQtPathUtils.h"
#include "Common/Utilities/KXQtStringUtils.h"
#include "Platform/Core/KXErrors.h"

#include <leveldb/env.h>

#include <QDir>

#include <chrono>
#include <string_view>
#include <thread>

namespace {

// Four retries make five attempts and at most 800 ms of sleep, spent on the calling thread.
constexpr int kMaxRetries = 4;
constexpr std::chrono::milliseconds kRetryDelay(200);
/// Beside a store: the copy that a repair works on, and the damaged store that a repair replaced.
constexpr const char* kRepairingSuffix = ".repairing";
constexpr const char* kDamagedSuffix = ".damaged";

/// LevelDB has no code for a store whose files another holder keeps open, only the words of its port's message; this
/// is the one word looked for on every port.
constexpr std::string_view kSharingViolation = "ERROR_SHARING_VIOLATION";

bool isSharingViolation(const leveldb::Status& status)
{
    const std::string text = status.ToString();
    return text.size() >= kSharingViolation.size() && text.find(kSharingViolation) != std::string::npos;
}

} // namespace

leveldb::Status KXLevelDBUtils::open(const leveldb::Options& options, const KXQtPath& folder, DatabaseIntent intent,
                                     std::unique_ptr<leveldb::DB>& database)
{
    // A store already in the holder is closed first; LevelDB locks an open store, so opening the
    // same folder again would fail.
    database.reset();
    leveldb::DB* opened = nullptr;
    const leveldb::Status status = open(options, folder, intent, &opened);
    std::unique_ptr<leveldb::DB> held(opened);
    if (status.ok())
        database = std::move(held);
    return status;
}

leveldb::Status KXLevelDBUtils::open(const leveldb::Options& options, const KXQtPath& folder, DatabaseIntent intent,
                                     leveldb::DB** database)
{
    if (!database) {
        return leveldb::Status::InvalidArgument("Database output pointer is null");
    }
    // Opening overwrites the pointer, so a store still held there would be lost without being
    // closed.
    if (*database) {
        return leveldb::Status::InvalidArgument("Database output pointer is not empty");
    }
    if (folder.isEmpty()) {
        return leveldb::Status::InvalidArgument("Database path is empty");
    }

    const std::string name = KXQtStringUtils::createUnicodeStdString(folder.path());
    leveldb::Status status = openWithRetry(options, name, database);
    if (status.ok()) {
        return status;
    }
    KXLogUTF8("KXLevelDBUtils::open(%s): initial open failed: %s", name.c_str(), status.ToString().c_str());
    // Repair is for corruption alone; a lock held elsewhere or an I/O error says nothing against
    // the stored data.
    if (!status.IsCorruption()) {
        return status;
    }

    KXLogUTF8("KXLevelDBUtils::open(%s): corruption detected; attempting repair", name.c_str());
    status = repairCopy(options, folder);
    KXLogUTF8("KXLevelDBUtils::open(%s): repair result: %s", name.c_str(), status.ToString().c_str());
    if (status.ok()) {
        status = openWithRetry(options, name, database);
        if (status.ok()) {
            KXLogUTF8("KXLevelDBUtils::open(%s): open after repair succeeded", name.c_str());
            return status;
        }
        KXLogUTF8("KXLevelDBUtils::open(%s): open after repair failed: %s", name.c_str(), status.ToString().c_str());
        // A repaired store that fails for another reason, such as a lock, isn't deleted, even if
        // it is a cache.
        if (!status.IsCorruption()) {
            return status;
        }
    }
    // Either the repair failed, for whatever reason, or the repaired store is still corrupt.
    return intent == kDatabaseIntentPersistent ? status : recreate(options, folder, status, database);
}

leveldb::Status KXLevelDBUtils::openWithRetry(const leveldb::Options& options, const std::string& name,
                                              leveldb::DB** database)
{
    leveldb::Status status = leveldb::DB::Open(options, name, database);
    int retries = 0;
    for (; retries < kMaxRetries && isSharingViolation(status); ++retries) {
        std::this_thread::sleep_for(kRetryDelay);
        status = leveldb::DB::Open(options, name, database);
    }
    if (retries > 0) {
        KXLogUTF8("KXLevelDBUtils::open(%s): %d sharing violation retries", name.c_str(), retries);
    }
    return status;
}

leveldb::Status KXLevelDBUtils::repairCopy(const leveldb::Options& options, const KXQtPath& folder)
{
    const QString live = folder.path();
    const QString copy = live + kRepairingSuffix;
    const QString damaged = live + kDamagedSuffix;
    const auto discard = [&copy](const leveldb::Status& status) {
        KXQtPathUtils::deleteItem(KXQtPath(copy, true));
        return status;
    };
    // Files left by an interrupted repair would otherwise mix with the fresh copy.
    KXQtPathUtils::deleteItem(KXQtPath(copy, true));
    if (const int error = KXQtPathUtils::copyRecursive(folder, KXQtPath(copy, true)); error != kKXNoError) {
        return discard(
            leveldb::Status::IOError(KXQtStringUtils::createUnicodeStdString(copy), "cannot copy the store"));
    }
    const std::string copyName = KXQtStringUtils::createUnicodeStdString(copy);
    // `RepairDB` rewrites a store in place and may drop records, which is why it gets the copy.
    if (const leveldb::Status status = leveldb::RepairDB(copyName, options); !status.ok()) {
        return discard(status);
    }
    // The repaired copy takes the store's place only once it opens.
    leveldb::Options check = options;
    // With creation allowed, a copy without a usable store could open as a new, empty one and
    // replace the real data.
    check.create_if_missing = false;
    {
        // This block closes the copy before the renames; on Windows, open files would keep its
        // folder from moving.
        leveldb::DB* opened = nullptr;
        const leveldb::Status status = leveldb::DB::Open(check, copyName, &opened);
        const std::unique_ptr<leveldb::DB> reopened(opened); // closed again at once
        if (!status.ok())
            return discard(status);
    }

    // The damaged store is kept beside it, in place of one kept before, and comes back if the copy can't move.
    KXQtPathUtils::deleteItem(KXQtPath(damaged, true));
    QDir parent;
    // The rename needs the name free, hence the deletion above. Once it succeeds, there is no
    // store at the live path until the second rename.
    if (!parent.rename(live, damaged)) {
        return discard(leveldb::Status::IOError(KXQtStringUtils::createUnicodeStdString(live), "cannot move aside"));
    }
    if (!parent.rename(copy, live)) {
        parent.rename(damaged, live);
        return discard(leveldb::Status::IOError(copyName, "cannot take the store's place"));
    }
    return leveldb::Status::OK();
}

leveldb::Status KXLevelDBUtils::recreate(const leveldb::Options& options, const KXQtPath& folder,
                                         const leveldb::Status& corruption, leveldb::DB** database)
{
    const std::string name = KXQtStringUtils::createUnicodeStdString(folder.path());
    // If the deletion fails, the caller gets the status that led here, not the file error. A
    // ".damaged" store kept by an earlier repair isn't touched.
    if (const int error = KXQtPathUtils::deleteItem(KXQtPath(folder.path(), true)); error != kKXNoError) {
        KXLogUTF8("KXLevelDBUtils::open(%s): cache deletion failed: %d", name.c_str(), error);
        return corruption;
    }
    KXLogUTF8("KXLevelDBUtils::open(%s): corrupt cache deleted; creating a new database", name.c_str());
    // The folder is gone now, so this succeeds only if `options` has `create_if_missing` set.
    const leveldb::Status status = openWithRetry(options, name, database);
    if (status.ok()) {
        KXLogUTF8("KXLevelDBUtils::open(%s): cache recreation succeeded", name.c_str());
    } else {
        KXLogUTF8("KXLevelDBUtils::open(%s): cache recreation failed: %s", name.c_str(), status.ToString().c_str());
    }
    return status;
}
