/*
 * Holds what the commands share: error reporting, replacing a file whole, watching the library's
 * log, taking a command line apart, and the list of commands. Failures travel as thrown
 * `HostError`s, with `hostCheck` as the last resort of the checks that first look for a plainer
 * reason in the file or its file system. The signal handler sets one flag, which the error texts
 * then consult, so `hostWatchFileSizeLimit` has to run before any write whose failure should be
 * explained that way. Log watches chain to the handler they replaced and put it back when they
 * end.
 */
#include "Host/HostCommand.h"

#include "Platform/Document/KXImageCodec.h"

#include "Platform/Core/KXErrors.h"
#include "Platform/System/KXSystemErrors.h"

#include <QDir>
#include <QFile>

#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// Set in a signal handler, hence the type. Nothing here clears it, so once it is set each later
// failure that `hostCheck` reports names the limit.
volatile std::sig_atomic_t gFileSizeLimitReached = 0;

void noteFileSizeLimit(int)
{
    gFileSizeLimitReached = 1;
}

std::vector<const HostCommand*>& registry()
{
    // A local static is built on first use, so a `HostCommand` at namespace scope in another
    // source file can register whatever order the files are initialised in.
    static std::vector<const HostCommand*> commands;
    return commands;
}

/// The mount point that holds the folder: the last of its parents on the folder's own device.
QString mountPointOf(const QString& folder)
{
    QString at = QFileInfo(folder).absoluteFilePath();
    struct ::stat own {};
    if (::stat(QFile::encodeName(at).constData(), &own) != 0)
        return at;
    // A folder bound on its own (read-only, say) keeps its file system's device: it ends where its mount's flags do.
    struct ::statvfs flags {};
    const bool known = ::statvfs(QFile::encodeName(at).constData(), &flags) == 0;
    while (at != "/") {
        const QString parent = QFileInfo(at).absolutePath();
        struct ::stat above {};
        if (::stat(QFile::encodeName(parent).constData(), &above) != 0 || above.st_dev != own.st_dev)
            break;
        struct ::statvfs aboveFlags {};
        // Differing mount flags end the climb even on the same device: with /data writable and
        // /data/ro bound read-only from the same file system, a folder under /data/ro yields
        // /data/ro.
        if (known && ::statvfs(QFile::encodeName(parent).constData(), &aboveFlags) == 0
            && aboveFlags.f_flag != flags.f_flag)
            break;
        at = parent;
    }
    return at;
}

} // namespace

QString hostNameTooLong(const QString& path)
{
    // Each name is measured against the file system of the last folder on its way that exists.
    const QStringList names = QFileInfo(path).absoluteFilePath().split('/', Qt::SkipEmptyParts);
    QString folder = "/";
    for (const QString& name : names) {
        // `pathconf` answers -1 for no limit as well as for an error, and neither counts as too
        // long. The size compared is that of the encoded name, since the limit is in bytes: 200
        // letters of two bytes each make 400, over a limit of 255.
        const long longest = ::pathconf(QFile::encodeName(folder).constData(), _PC_NAME_MAX);
        if (longest > 0 && QFile::encodeName(name).size() > longest)
            return QString("the name %1 is too long for the file system (at most %2 bytes)").arg(name).arg(longest);
        const QString next = folder == "/" ? "/" + name : folder + "/" + name;
        // The first name that isn't an existing folder has been measured by now; those below it
        // have no file system to ask yet.
        if (!QFileInfo(next).isDir())
            break;
        folder = next;
    }
    return {};
}

QString hostWriteFailure(int status, const QString& path)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (const QString tooLong = hostNameTooLong(path); !tooLong.isEmpty())
        return tooLong;
    if (status == kKXSystemErrDiskFull || status == kKXErrDiskFull)
        return QString("no space left on %1").arg(mountPointOf(folder));
    struct ::statvfs system {};
    if (::statvfs(QFile::encodeName(folder).constData(), &system) == 0 && (system.f_flag & ST_RDONLY))
        return QString("%1 can only be read").arg(mountPointOf(folder));
    return {};
}

void hostSayDamaged(const QString& path, bool partial, const QString& damage)
{
    if (!partial)
        return;
    std::fprintf(stderr,
                 "kxhost: the photo %s is damaged (%s): what could be read of it opens, the rest shows flat grey\n",
                 qUtf8Printable(path),
                 qUtf8Printable(damage.isEmpty() ? QStringLiteral("its data ends before its picture does") : damage));
}

void hostCheckWrite(int status, const QString& action, const QString& path)
{
    // A cancelled run or a reached size limit has its own wording in `hostCheck`, so the file
    // system isn't asked for another reason.
    if (status == kKXNoError || status == kKXErrCancelled || !hostFileSizeLimitReached().isEmpty())
        return hostCheck(status, action);
    if (const QString why = hostWriteFailure(status, path); !why.isEmpty())
        throw HostError {QString("%1: %2").arg(action, why)};
    hostCheck(status, action);
}

int hostWriteBeside(const QString& target, const std::function<int(int handle)>& write)
{
    const QString folder = QFileInfo(target).path();
    // The new file has to be in the target's folder, because `rename` can't cross file systems.
    const QByteArray beside = QFile::encodeName(QDir(folder).filePath(
        QString(".%1.%2").arg(QFileInfo(target).fileName(), QUuid::createUuid().toString(QUuid::Id128).left(8))));
    // `O_EXCL` makes a name already taken an error instead of opening that file, and the early
    // return then leaves the other file alone. The umask narrows 0666 to the user's usual mode.
    const int handle = ::open(beside.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (handle < 0)
        return errno;
    int error = write(handle);
    // Flushed before the rename, so that the target's name doesn't come to lead to data that
    // hasn't reached the disk.
    if (error == 0 && ::fsync(handle) != 0)
        error = errno;
    // Closed on every path, but its error counts only if nothing failed earlier.
    if (::close(handle) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(beside.constData(), QFile::encodeName(target).constData()) != 0)
        error = errno;
    if (error != 0)
        ::unlink(beside.constData());
    return error;
}

int hostWriteAll(int handle, const char* data, size_t size)
{
    // If a write of 10 bytes takes 4, the next one starts at `data + 4` with 6 to go. An
    // interrupted write (`EINTR`) advances nothing and is tried again.
    for (size_t done = 0; done < size;) {
        const ssize_t written = ::write(handle, data + done, size - done);
        if (written > 0)
            done += size_t(written);
        else if (written < 0 && errno != EINTR)
            return errno;
        else if (written == 0)
            return EIO;
    }
    return 0;
}

void hostCheck(int status, const QString& action)
{
    if (status == kKXNoError)
        return;
    const QString limit = hostFileSizeLimitReached();
    throw HostError {
        QString("%1: %2 (%3)")
            .arg(action, limit.isEmpty() ? KXErrorGetDescription(status) : limit, QString::number(status))};
}

void hostCheckRead(int status, const QString& action, const QString& path, const QString& refused)
{
    // The reasons run from the surest to the most general: empty file, name too long, then the
    // decoder's refusal, which counts only for `kKXErrBadData`. A cancelled read skips them all.
    if (status != kKXNoError && status != kKXErrCancelled) {
        const QFileInfo file(path);
        if (file.isFile() && file.size() == 0)
            throw HostError {QString("%1: %2 is an empty file (0 bytes), which holds no picture").arg(action, path)};
        if (const QString tooLong = hostNameTooLong(path); !tooLong.isEmpty())
            throw HostError {QString("%1: %2").arg(action, tooLong)};
        if (status == kKXErrBadData && !refused.isEmpty())
            throw HostError {QString("%1: %2 (%3)").arg(action, refused, QString::number(status))};
    }
    hostCheck(status, action);
}

struct HostLogWatch::State {
    QRegularExpression pattern;
    std::mutex mutex;
    KXLogHandler previous;                             // Guarded by `mutex`.
    QString first;                                     // Guarded by `mutex`.
    std::unordered_map<std::thread::id, QString> last; // Guarded by `mutex`.
};

HostLogWatch::HostLogWatch(const QString& pattern)
    : mState(std::make_shared<State>())
{
    mState->pattern.setPattern(pattern);
    // The handler holds the state, so that a line that comes as the watch ends still finds it.
    KXLogHandler previous = KXLogSetHandler([state = mState](std::string_view line) {
        KXLogHandler next;
        {
            const std::lock_guard lock(state->mutex);
            const QRegularExpressionMatch match
                = state->pattern.match(QString::fromUtf8(line.data(), qsizetype(line.size())));
            if (match.hasMatch()) {
                if (state->first.isEmpty())
                    state->first = match.captured(1);
                state->last[std::this_thread::get_id()] = match.captured(1);
            }
            next = state->previous;
        }
        // Called after the lock is released: a handler that logs a line itself would otherwise
        // come back here and deadlock on the mutex. `next` is empty if no handler was set before,
        // or until the constructor has stored it.
        if (next)
            next(line);
    });
    const std::lock_guard lock(mState->mutex);
    mState->previous = std::move(previous);
}

HostLogWatch::~HostLogWatch()
{
    // Copied, not moved out, since a line on another thread may still be about to read it. The
    // handler found at the start is put back unconditionally, so watches that overlap must end in
    // the reverse order of their start.
    KXLogHandler previous;
    {
        const std::lock_guard lock(mState->mutex);
        previous = mState->previous;
    }
    KXLogSetHandler(std::move(previous));
}

QString HostLogWatch::first() const
{
    const std::lock_guard lock(mState->mutex);
    return mState->first;
}

QString HostLogWatch::takeOnThisThread()
{
    const std::lock_guard lock(mState->mutex);
    const auto found = mState->last.find(std::this_thread::get_id());
    if (found == mState->last.end())
        return {};
    QString line = std::move(found->second);
    // Erased so that a thread's next piece of work doesn't report this line as its own.
    mState->last.erase(found);
    return line;
}

HostPictureRefusal::HostPictureRefusal(const KXDecodeMemoryCost& cost)
    : HostLogWatch(R"(^\[\d\] Picture: (the picture .+)$)")
{
    KXDecodeSetMemoryCost(cost);
}

HostPictureRefusal::~HostPictureRefusal()
{
    // Goes back to the default cost, not to one set earlier, so two of these with different costs
    // shouldn't overlap.
    KXDecodeSetMemoryCost({});
}

void hostWatchFileSizeLimit()
{
    struct sigaction action {};
    // With a handler in place the signal no longer ends the process, and the write fails with
    // `EFBIG` instead.
    action.sa_handler = noteFileSizeLimit;
    sigemptyset(&action.sa_mask);
    sigaction(SIGXFSZ, &action, nullptr);
}

QString hostFileSizeLimitReached()
{
    if (!gFileSizeLimitReached)
        return {};
    struct rlimit limit {};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return "a file would grow past the file size limit (ulimit -f)";
    return QString("a file would grow past the file size limit of %1 bytes (ulimit -f)")
        .arg(qulonglong(limit.rlim_cur));
}

HostArguments::HostArguments(QStringList words, QString usage)
    : mWords(std::move(words))
    , mUsage(std::move(usage))
{
}

bool HostArguments::takeFlag(const QString& option)
{
    return mWords.removeAll(option) > 0;
}

QStringList HostArguments::takeValues(const QString& option)
{
    QStringList values;
    // Both words are removed, so the search can start over from the front: `--depth 8 --depth 16`
    // gives 8, then 16, and `takeValue` answers 16. The word after the option is taken whatever it
    // looks like.
    for (qsizetype at = mWords.indexOf(option); at >= 0; at = mWords.indexOf(option)) {
        if (at + 1 == mWords.size())
            throw HostError {option + " needs a value"};
        values << mWords[at + 1];
        mWords.remove(at, 2);
    }
    return values;
}

std::optional<QString> HostArguments::takeValue(const QString& option)
{
    const QStringList values = takeValues(option);
    return values.isEmpty() ? std::nullopt : std::optional(values.last());
}

QString HostArguments::takeOperand()
{
    if (mWords.isEmpty())
        failWithUsage();
    // Any option still here wasn't taken by the command, which is why options must be taken before
    // operands. A single "-" passes as an operand.
    if (mWords.first().startsWith("--"))
        throw HostError {"unknown option " + mWords.first()};
    return mWords.takeFirst();
}

QStringList HostArguments::takeRemainingOperands()
{
    QStringList operands;
    while (!mWords.isEmpty())
        operands << takeOperand();
    return operands;
}

void HostArguments::finish() const
{
    if (!mWords.isEmpty())
        failWithUsage();
}

void HostArguments::failWithUsage() const
{
    throw HostError {"usage: " + mUsage};
}

HostCommand::HostCommand(const char* name, const char* synopsis, const char* summary, Function run, const char* details)
    : name(name)
    , synopsis(synopsis)
    , summary(summary)
    , run(run)
    , details(details)
{
    // The registry keeps the bare pointer, so a command must live as long as the program does.
    registry().push_back(this);
    // Sorted anew at each registration, which keeps `all()` in order at any time. The view
    // compares the names' text, where bare pointers would compare addresses.
    std::ranges::sort(registry(), {}, [](const HostCommand* command) { return std::string_view(command->name); });
}

const std::vector<const HostCommand*>& HostCommand::all()
{
    return registry();
}
