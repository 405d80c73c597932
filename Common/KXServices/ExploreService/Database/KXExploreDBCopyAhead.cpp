#include "Common/KXServices/ExploreService/Database/KXExploreDBCopyAhead.h"

#include "Common/Utilities/KXQtPathUtils.h"
#include "Platform/Core/KXErrors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <vector>

#include <cerrno>

#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

/// A table of the store: its number, then its extension, as the engine names them.
bool isTable(const QString& name)
{
    static const QRegularExpression table(QStringLiteral("^[0-9]+\\.(ldb|sst)$"));
    return table.match(name).hasMatch();
}

/// The entries of a folder that a copy of the folder takes: every name but the hidden ones.
QFileInfoList entriesOf(const QString& folder)
{
    return QDir(folder).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

/// The folder of a copy begun by the process `process`, beside the store, from the name `name`.
QString folderName(const QString& name, qint64 process)
{
    return QStringLiteral("%1-ahead-%2").arg(name).arg(process);
}

/// Deletes the copies that processes which have ended began beside the store and never completed.
void deleteLeftCopies(const QString& location, const QString& name)
{
    const QRegularExpression left(QStringLiteral("^%1-ahead-([0-9]+)$").arg(QRegularExpression::escape(name)));
    for (const QString& folder : QDir(location).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QRegularExpressionMatch match = left.match(folder);
        bool number = false;
        const qint64 process = match.hasMatch() ? match.captured(1).toLongLong(&number) : 0;
        if (number && process > 0 && process != ::getpid() && ::kill(pid_t(process), 0) != 0 && errno == ESRCH)
            KXQtPathUtils::deleteItem(KXQtPath(QDir(location).filePath(folder), true));
    }
}

/// A copy of this many files copies them side by side on up to this many threads, as the copy of a folder does.
constexpr size_t kSideBySideMinimum = 8;

} // namespace

std::unique_ptr<KXExploreDBCopyAhead> KXExploreDBCopyAhead::start(const KXQtPath& live, const QString& name,
                                                                  int64_t minimumBytes)
{
    if (live.isEmpty() || !QFileInfo(live.path()).isDir())
        return nullptr;
    int64_t tables = 0;
    int64_t whole = 0;
    for (const QFileInfo& entry : entriesOf(live.path())) {
        whole += entry.size();
        if (entry.isFile() && !entry.isSymLink() && isTable(entry.fileName()))
            tables += entry.size();
    }
    if (tables == 0 || tables < minimumBytes)
        return nullptr;
    // The copy takes as much room as the store, which may grow meanwhile: it is begun only where the disk has room for
    // both twice over.
    struct statvfs disk {};
    if (::statvfs(QFile::encodeName(live.path()).constData(), &disk) != 0
        || int64_t(disk.f_bavail) * int64_t(disk.f_frsize) < 2 * whole)
        return nullptr;
    // The copy's folder names the process, so that a copy that a process ended before it completed it is found and
    // deleted by the next.
    const QString location = QFileInfo(live.path()).absolutePath();
    deleteLeftCopies(location, name);
    const KXQtPath folder(QDir(location).filePath(folderName(name, ::getpid())), true);
    if (QFileInfo::exists(folder.path()) || !QDir().mkdir(folder.path()))
        return nullptr;
    std::unique_ptr<KXExploreDBCopyAhead> ahead(new KXExploreDBCopyAhead(live, folder));
    ahead->mCopying = std::thread([copy = ahead.get()] { copy->copyTables(); });
    return ahead;
}

KXExploreDBCopyAhead::KXExploreDBCopyAhead(const KXQtPath& live, const KXQtPath& folder)
    : mLive(live)
    , mFolder(folder)
{
}

KXExploreDBCopyAhead::~KXExploreDBCopyAhead()
{
    stop();
    if (!mTaken)
        KXQtPathUtils::deleteItem(mFolder);
}

void KXExploreDBCopyAhead::stop()
{
    mStop = true;
    if (mCopying.joinable())
        mCopying.join();
}

bool KXExploreDBCopyAhead::stateOf(const QString& path, State& state)
{
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    state = {uint64_t(status.st_dev), uint64_t(status.st_ino), int64_t(status.st_size),
             int64_t(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec,
             int64_t(status.st_ctim.tv_sec) * 1'000'000'000 + status.st_ctim.tv_nsec};
    return true;
}

void KXExploreDBCopyAhead::copyTables()
{
    const QDir live(mLive.path());
    const QDir folder(mFolder.path());
    for (const QFileInfo& entry : entriesOf(mLive.path())) {
        if (mStop)
            return;
        const QString name = entry.fileName();
        State before;
        if (!isTable(name) || !stateOf(live.filePath(name), before))
            continue;
        const KXQtPath source(live.filePath(name));
        const KXQtPath target(folder.filePath(name));
        if (KXCatchErrors([&] { return KXQtPathUtils::copyFile(source, target); }) != kKXNoError) {
            // A table that the store let go of meanwhile is no longer copied; what else couldn't be copied now is
            // copied at the backup, which gives back the room of what was.
            if (!QFileInfo::exists(source.path())) {
                QFile::remove(target.path());
                continue;
            }
            for (const auto& [copied, state] : mCopied)
                QFile::remove(folder.filePath(copied));
            QFile::remove(target.path());
            mCopied.clear();
            return;
        }
        // A table that changed while it was copied is copied again at the backup.
        State after;
        if (stateOf(source.path(), after) && after == before)
            mCopied[name] = before;
        else
            QFile::remove(target.path());
    }
}

int KXExploreDBCopyAhead::complete(const KXQtPath& live, KXQtPath& copy)
{
    stop();
    const QDir store(live.path());
    const QDir folder(mFolder.path());
    if (live != mLive)
        return kKXErrNotImplemented;
    std::vector<QString> names;
    for (const QFileInfo& entry : entriesOf(live.path())) {
        if (entry.isSymLink() || !entry.isFile())
            return kKXErrNotImplemented;
        names.push_back(entry.fileName());
    }
    std::sort(names.begin(), names.end());
    // The tables that the store no longer holds as they were copied go; the others stay, and what the store holds
    // besides is copied now.
    std::vector<QString> toCopy;
    for (const auto& [name, state] : mCopied) {
        State now;
        if (!std::binary_search(names.begin(), names.end(), name) || !stateOf(store.filePath(name), now)
            || !(now == state)) {
            if (!QFile::remove(folder.filePath(name)))
                return kKXErrNotImplemented;
        }
    }
    for (const QString& name : names) {
        const auto copied = mCopied.find(name);
        State now;
        if (copied == mCopied.end() || !stateOf(store.filePath(name), now) || !(now == copied->second))
            toCopy.push_back(name);
    }
    mTaken = true;
    copy = mFolder;
    const auto copyOne = [&](const QString& name) {
        return KXCatchErrors(
            [&] { return KXQtPathUtils::copyFile(KXQtPath(store.filePath(name)), KXQtPath(folder.filePath(name))); });
    };
    if (toCopy.size() < kSideBySideMinimum) {
        for (const QString& name : toCopy)
            KX_TRY(copyOne(name));
        return kKXNoError;
    }
    return KXQtPathUtils::runSideBySide(toCopy.size(), [&](size_t index) { return copyOne(toCopy[index]); });
}
