#include "Common/KXServices/ExploreService/Database/KXExploreDBBackup.h"

#include "Common/KXServices/ExploreService/Database/KXExploreDBCopyAhead.h"
#include "Common/KXServices/ExploreService/Items/KXExploreInParts.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreParams.h"
#include "Common/Utilities/KXQtPathUtils.h"
#include "Common/Utilities/KXQtStringUtils.h"
#include "Platform/Core/KXErrors.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <leveldb/db.h>
#include <leveldb/env.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace {

const QString kLiveName = QStringLiteral("Core");
const QString kBackupPrefix = QStringLiteral("Core_bak_");
const QString kBadName = QStringLiteral("Core_Bad");
/// Copies are made under these names, which no listing of backups takes, and renamed once they are whole.
const QString kCopyingName = QStringLiteral("Core_copying");
constexpr int kBackupNumbers = 1000;
constexpr int kBackupsKept = 3;

template <typename... Parts>
void note(const Parts&... parts)
{
    KXQtLog::log(1, KXExploreParams::logParams(), parts...);
}

/// Whether a process, this one included, has the store open. LevelDB holds its lock file for as long as it does.
bool isInUse(const KXQtPath& folder)
{
    const std::string lockFile = KXQtStringUtils::createUnicodeStdString(folder.path()) + "/LOCK";
    leveldb::Env* env = leveldb::Env::Default();
    if (!env->FileExists(lockFile)) {
        return false;
    }
    leveldb::FileLock* lock = nullptr;
    if (!env->LockFile(lockFile, &lock).ok()) {
        return true;
    }
    env->UnlockFile(lock);
    return false;
}

bool renameFolder(const KXQtPath& from, const KXQtPath& to)
{
    return QDir().rename(from.path(), to.path());
}

/// A free name for a copy beside the live store.
KXQtPath scratchFolder(const KXQtPath& location, const QString& name)
{
    return KXQtPathUtils::createPathWithUniqueName(location, name, false);
}

} // namespace

KXExploreDBBackup::KXExploreDBBackup(const KXQtPath& location, IKXDatabaseValidatorBridge* validator)
    : mLocation(location)
    , mValidator(validator)
{
    if (mValidator) {
        mValidator->retain();
    }
}

KXExploreDBBackup::~KXExploreDBBackup()
{
    if (mValidator) {
        mValidator->release();
    }
}

KXQtPath KXExploreDBBackup::getPathToLiveDatabase() const
{
    return mLocation.isEmpty() ? KXQtPath() : mLocation.appended(kLiveName, true);
}

KXQtPath KXExploreDBBackup::backupName(int number) const
{
    return KXQtPath(mLocation.path() + u'/' + kBackupPrefix + QStringLiteral("%1").arg(number, 3, 10, QChar(u'0')),
                    true);
}

bool KXExploreDBBackup::doesDbExist(const KXQtPath& folder)
{
    return !folder.isEmpty() && QFileInfo(folder.path()).isDir();
}

bool KXExploreDBBackup::isDatabaseValid()
{
    const KXQtPath live = getPathToLiveDatabase();
    return !live.isEmpty() && mValidator && mValidator->isDatabaseValid(live);
}

bool KXExploreDBBackup::isDatabaseValid(const KXQtPath& folder)
{
    return mValidator && mValidator->isDatabaseValid(folder);
}

void KXExploreDBBackup::getCurrentBackups(QList<KXQtPath>& backups) const
{
    backups.clear();
    if (mLocation.isEmpty()) {
        return;
    }
    const QStringList names
        = QDir(mLocation.path()).entryList({kBackupPrefix + u'*'}, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        backups.append(KXQtPath(mLocation.path() + u'/' + name, true));
    }
}

QList<int> KXExploreDBBackup::backupNumbersByAge() const
{
    // Numbers are given in turn and wrap after 999, so the newest backup is not always the highest. The backups are a
    // run of numbers around the circle, and the oldest is the one after the widest gap.
    static const QRegularExpression numbered(QStringLiteral("^Core_bak_(\\d{3})$"));
    QList<int> numbers;
    QList<KXQtPath> backups;
    getCurrentBackups(backups);
    for (const KXQtPath& backup : backups) {
        if (const auto match = numbered.match(backup.baseName()); match.hasMatch()) {
            numbers.append(match.captured(1).toInt());
        }
    }
    std::sort(numbers.begin(), numbers.end());
    if (numbers.size() < 2) {
        return numbers;
    }
    qsizetype oldest = 0;
    int widest = -1;
    for (qsizetype index = 0; index < numbers.size(); ++index) {
        const int previous = numbers[(index + numbers.size() - 1) % numbers.size()];
        const int gap = (numbers[index] - previous + kBackupNumbers) % kBackupNumbers;
        if (gap > widest) {
            widest = gap;
            oldest = index;
        }
    }
    std::rotate(numbers.begin(), numbers.begin() + oldest, numbers.end());
    return numbers;
}

KXQtPath KXExploreDBBackup::getNextBackupName() const
{
    if (mLocation.isEmpty()) {
        return {};
    }
    const QList<int> numbers = backupNumbersByAge();
    int number = numbers.isEmpty() ? 0 : numbers.last() + 1;
    for (int tried = 0; tried < kBackupNumbers; ++tried, ++number) {
        number %= kBackupNumbers;
        const KXQtPath name = backupName(number);
        if (!QFileInfo::exists(name.path())) {
            return name;
        }
    }
    return {};
}

namespace {

/// Removes the files that lie directly in a big folder on several threads, since the system takes a while to free the
/// space of each; whatever can't be removed stays for the folder's own removal to meet. A link to a folder is left to
/// that removal, which takes the link away and leaves what it points at.
void removeFilesSideBySide(const KXQtPath& folder)
{
    constexpr size_t kParallelMinimum = 64;
    std::error_code failed;
    if (!std::filesystem::is_directory(
            std::filesystem::symlink_status(QFile::encodeName(folder.path()).toStdString(), failed)))
        return;
    const QDir directory(folder.path());
    const QStringList names = directory.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::NoSort);
    if (size_t(names.size()) < kParallelMinimum)
        return;
    KXExploreInParts(size_t(names.size()), KXExplorePartsFor(size_t(names.size()), kParallelMinimum),
                     [&](size_t, size_t first, size_t last) {
                         for (size_t index = first; index < last; ++index) {
                             std::error_code ignored;
                             std::filesystem::remove(
                                 QFile::encodeName(directory.filePath(names[qsizetype(index)])).toStdString(), ignored);
                         }
                     });
}

} // namespace

void KXExploreDBBackup::pruneBackups() const
{
    QList<int> numbers = backupNumbersByAge();
    while (numbers.size() > kBackupsKept) {
        removeFilesSideBySide(backupName(numbers.first()));
        if (const int error = KXQtPathUtils::deleteItem(backupName(numbers.first())); error != kKXNoError) {
            KX_LOGGED(error);
            return;
        }
        numbers.removeFirst();
    }
}

int KXExploreDBBackup::backupDatabase()
{
    QElapsedTimer timer;
    timer.start();
    const KXQtPath live = getPathToLiveDatabase();
    if (!doesDbExist(live)) {
        note("KXExploreDBBackup::backupDatabase() database does not exist");
        return kKXErrBadParam;
    }
    if (!isDatabaseValid(live)) {
        note("KXExploreDBBackup::backupDatabase() database not valid");
        return kKXErrBadParam;
    }
    const KXQtPath target = getNextBackupName();
    KX_REQUIRE(!target.isEmpty(), kKXErrBadPath);

    // A backup gets its name only once it is whole: a copy cut short is never counted among the backups, so it neither
    // prunes a whole one nor is restored from.
    KXQtPath copy;
    if (const int error = copyLive(live, copy); error != kKXNoError) {
        if (!copy.isEmpty())
            KXQtPathUtils::deleteItem(copy);
        return error == kKXErrCancelled ? error : KX_LOGGED(error);
    }
    if (!renameFolder(copy, target)) {
        KXQtPathUtils::deleteItem(copy);
        return KX_LOGGED(kKXErrFailed);
    }
    pruneBackups();
    note("KXExploreDBBackup::backupDatabase() took ", timer.elapsed(), " ms");
    return kKXNoError;
}

int KXExploreDBBackup::copyLive(const KXQtPath& live, KXQtPath& copy)
{
    copy.clear();
    if (const std::unique_ptr<KXExploreDBCopyAhead> ahead = std::move(mCopyAhead)) {
        if (const int completed = ahead->complete(live, copy); completed != kKXErrNotImplemented)
            return completed;
        copy.clear();
    }
    copy = scratchFolder(mLocation, kCopyingName);
    KX_REQUIRE(!copy.isEmpty(), kKXErrMemory);
    return KXQtPathUtils::copyRecursive(live, copy);
}

std::unique_ptr<KXExploreDBCopyAhead> KXExploreDBBackup::beginCopy(const KXQtPath& location)
{
    if (location.isEmpty())
        return nullptr;
    return KXExploreDBCopyAhead::start(location.appended(kLiveName, true), kCopyingName,
                                       KXExploreDBCopyAhead::kMinimumBytes);
}

void KXExploreDBBackup::takeCopy(std::unique_ptr<KXExploreDBCopyAhead> copy)
{
    mCopyAhead = std::move(copy);
}

int KXExploreDBBackup::replaceWithCopyOf(const KXQtPath& live, const KXQtPath& source)
{
    const QFileInfo liveInfo(live.path());
    const KXQtPath location(liveInfo.absolutePath(), true);
    const KXQtPath copy = scratchFolder(location, liveInfo.fileName() + QStringLiteral("_restoring"));
    KX_REQUIRE(!copy.isEmpty(), kKXErrMemory);

    // The store that is replaced is moved aside, and comes back if the copy can't take its place.
    const bool hadLive = doesDbExist(live);
    KXQtPath aside;
    if (hadLive) {
        aside = KXQtPathUtils::createPathWithUniqueName(location, kBackupPrefix, false);
        KX_REQUIRE(!aside.isEmpty(), kKXErrMemory);
        if (!renameFolder(live, aside)) {
            note("KXExploreDBBackup::restoreDatabase() - rename db to temp failed");
            return kKXErrFailed;
        }
    }
    int error = KXQtPathUtils::copyRecursive(source, copy);
    if (error == kKXNoError && !renameFolder(copy, live)) {
        error = kKXErrFailed;
    }
    if (error != kKXNoError) {
        note("KXExploreDBBackup::restoreDatabase() - rename backup to live failed");
        KXQtPathUtils::deleteItem(copy);
        if (hadLive) {
            renameFolder(aside, live);
        }
        return error;
    }
    if (hadLive) {
        KXQtPathUtils::deleteItem(aside);
    }
    return kKXNoError;
}

int KXExploreDBBackup::restoreDatabase()
{
    const KXQtPath live = getPathToLiveDatabase();
    KX_REQUIRE(!live.isEmpty(), kKXErrBadPath);
    KX_REQUIRE(!isInUse(live), kKXErrDatabaseInUse);
    QList<int> numbers = backupNumbersByAge();
    std::reverse(numbers.begin(), numbers.end());
    for (const int number : numbers) {
        const KXQtPath backup = backupName(number);
        if (doesDbExist(backup) && isDatabaseValid(backup)) {
            return replaceWithCopyOf(live, backup);
        }
    }
    note("KXExploreDBBackup::restoreDatabase() - no backups found");
    return kKXErrNotFound;
}

int KXExploreDBBackup::checkAndRestoreDbIfNecessary(const std::function<bool()>& confirm, bool& databaseOk,
                                                    bool& restored)
{
    databaseOk = false;
    restored = false;
    KX_REQUIRE(mValidator, kKXErrNoValidator);
    const KXQtPath live = getPathToLiveDatabase();
    // A store that someone has open is theirs, and is neither judged nor replaced.
    KX_REQUIRE(!isInUse(live), kKXErrDatabaseInUse);
    const bool exists = doesDbExist(live);
    if (exists && isDatabaseValid(live)) {
        databaseOk = true;
        return kKXNoError;
    }
    if (!exists && backupNumbersByAge().isEmpty()) {
        databaseOk = true;
        return kKXNoError;
    }
    if (confirm && !confirm()) {
        return kKXErrCancelled;
    }
    const int error = restoreDatabase();
    if (error == kKXNoError) {
        databaseOk = true;
        restored = true;
    }
    return error;
}

void KXExploreDBBackup::saveBadDb(KXQtPath& folder)
{
    if (folder.isEmpty() || mLocation.isEmpty()) {
        KX_LOGGED(kKXErrBadParam);
        return;
    }
    // The damaged store is copied also where the copy kept before can't all be deleted: its caller deletes the store
    // next, and what is copied of it is all that is kept.
    const KXQtPath bad = mLocation.appended(kBadName, true);
    if (const QFileInfo target(bad.path()); target.exists() || target.isSymLink()) {
        if (const int error = KXQtPathUtils::deleteItem(bad); error != kKXNoError && error != kKXErrCancelled) {
            KX_LOGGED(error);
        }
    }
    if (const int error = KXQtPathUtils::copyRecursive(folder, bad); error != kKXNoError && error != kKXErrCancelled) {
        KX_LOGGED(error);
    }
}

int KXExploreDBBackup::deleteLiveDatabase(const KXQtPath& location)
{
    KX_REQUIRE(!location.isEmpty(), kKXErrBadParam);
    const KXQtPath live = location.appended(kLiveName, true);
    KX_REQUIRE(!isInUse(live), kKXErrDatabaseInUse);
    return KXQtPathUtils::deleteItem(live);
}
