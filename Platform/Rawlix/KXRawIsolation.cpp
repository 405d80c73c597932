#include "Platform/Rawlix/KXRawIsolation.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXParallel.h"
#include "Platform/Rawlix/KXRawTiffCheck.h"
#include "Platform/Rawlix/KXRawUnpacked.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <mutex>
#include <vector>

extern char** environ;

namespace {

/// Identifying a file reads its directories only; one that takes this long is taken for a hang. The later steps
/// decode the sensor's data, which takes a few seconds for the largest sensors on a busy machine.
constexpr int kIdentifyTimeoutMs = 20000;
constexpr int kDecodeTimeoutMs = 120000;
/// Enough for every step of every file of a large catalog's scan; past it the memory starts again.
constexpr qsizetype kMostRemembered = 400000;

/// The program beside this library: `lib/libKXPhotoCore.so` and `bin/kxrawcheck`.
const QByteArray& checkProgram()
{
    static const QByteArray program = [] {
        Dl_info info {};
        if (::dladdr(reinterpret_cast<const void*>(&KXRawOpenInChildProcess), &info) == 0 || !info.dli_fname)
            return QByteArray();
        const QString path = QFileInfo(QString::fromLocal8Bit(info.dli_fname))
                                 .absoluteDir()
                                 .filePath(QStringLiteral("../bin/kxrawcheck"));
        return QFileInfo(path).isExecutable() ? QDir::cleanPath(path).toLocal8Bit() : QByteArray();
    }();
    return program;
}

/// A file in memory that holds the bytes, read from its start.
int memoryFileOf(std::span<const uint8_t> file)
{
    const int fd = int(::memfd_create("raw", MFD_CLOEXEC));
    if (fd < 0)
        return -1;
    size_t written = 0;
    while (written < file.size()) {
        const ssize_t step = ::write(fd, file.data() + written, file.size() - written);
        if (step < 0 && errno == EINTR)
            continue;
        if (step <= 0) {
            ::close(fd);
            return -1;
        }
        written += size_t(step);
    }
    ::lseek(fd, 0, SEEK_SET);
    return fd;
}

/// True when the child exited by itself with 0. It is ended and reaped when it runs out of time.
bool waitForChild(pid_t child, int timeoutMs)
{
    const int pidfd = int(::syscall(SYS_pidfd_open, child, 0));
    if (pidfd >= 0) {
        pollfd ready {pidfd, POLLIN, 0};
        int polled = 0;
        do {
            polled = ::poll(&ready, 1, timeoutMs);
        } while (polled < 0 && errno == EINTR);
        ::close(pidfd);
        if (polled == 0)
            ::kill(child, SIGKILL);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

/// The digest of a file is made of those of its pieces of this many bytes, taken at once on the pool's threads: a
/// photo of tens of megabytes is checked at each step of each opening, on the thread that opens it.
constexpr size_t kDigestPieceBytes = size_t(4) << 20;

QByteArray digestOf(std::span<const uint8_t> bytes)
{
    QCryptographicHash digest(QCryptographicHash::Blake2b_256);
    digest.addData(QByteArrayView(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
    return digest.result();
}

/// The bytes' digest and the step, as the record of a check that they passed. Every byte counts: LibRaw's way
/// through a file may turn on any of them. The digest is that of the file's length and of its pieces' digests in
/// order, so two files share it only where their pieces do.
QByteArray recordOf(std::span<const uint8_t> file, KXRawOpenStep step)
{
    const size_t pieces = (file.size() + kDigestPieceBytes - 1) / kDigestPieceBytes;
    std::vector<QByteArray> digests(pieces);
    KXParallelFor(int(pieces), nullptr, [&](int piece) {
        const size_t start = size_t(piece) * kDigestPieceBytes;
        digests[size_t(piece)] = digestOf(file.subspan(start, std::min(kDigestPieceBytes, file.size() - start)));
        return kKXNoError;
    });
    QByteArray whole = QByteArray::number(qulonglong(file.size())) + ':';
    for (const QByteArray& digest : digests)
        whole += digest;
    return digestOf({reinterpret_cast<const uint8_t*>(whole.constData()), size_t(whole.size())}) + char('0' + step);
}

std::mutex gPassedMutex;
QSet<QByteArray> gPassed; // Guarded by gPassedMutex.

/// Runs kxrawcheck through `step`. With a handover descriptor, which must be open, the child writes on it what it
/// unpacked.
int openInChildProcess(std::span<const uint8_t> file, KXRawOpenStep step, int handover)
{
    const QByteArray& program = checkProgram();
    if (program.isEmpty())
        return kKXErrNotFound;
    const int input = memoryFileOf(file);
    if (input < 0)
        return KX_LOGGED(kKXErrMemory);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (handover >= 0)
        posix_spawn_file_actions_adddup2(&actions, handover, kKXRawUnpackedDescriptor);
    QByteArray stepArgument = QByteArray::number(int(step));
    QByteArray handoverArgument(kKXRawUnpackedArgument);
    char* const arguments[] {const_cast<char*>(program.constData()), stepArgument.data(),
                             handover >= 0 ? handoverArgument.data() : nullptr, nullptr};
    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, program.constData(), &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(input);
    if (spawned != 0)
        return KX_LOGGED(kKXErrMemory);
    const int timeoutMs = step == kKXRawOpenStepIdentify ? kIdentifyTimeoutMs : kDecodeTimeoutMs;
    return waitForChild(child, timeoutMs) ? kKXNoError : kKXErrBadData;
}

} // namespace

int KXRawOpenInChildProcess(std::span<const uint8_t> file, KXRawOpenStep step)
{
    return openInChildProcess(file, step, -1);
}

namespace {

/// The check of `KXRawCheckOpensSafely`; a handover descriptor is handed to the child where one runs.
int checkOpensSafely(std::span<const uint8_t> file, KXRawOpenStep step, int handover)
{
    if (!KXRawTiffStructureIsSound(file))
        return kKXErrBadData;
    if (checkProgram().isEmpty()) {
        static std::once_flag warned;
        std::call_once(warned, [] { KXLog("RAW files are opened without kxrawcheck, which is missing"); });
        return kKXNoError;
    }
    const QByteArray record = recordOf(file, step);
    {
        const std::lock_guard lock(gPassedMutex);
        if (gPassed.contains(record))
            return kKXNoError;
    }
    KX_TRY(openInChildProcess(file, step, handover));
    const std::lock_guard lock(gPassedMutex);
    if (gPassed.size() >= kMostRemembered)
        gPassed.clear();
    gPassed.insert(record);
    return kKXNoError;
}

} // namespace

int KXRawCheckOpensSafely(std::span<const uint8_t> file, KXRawOpenStep step)
{
    return checkOpensSafely(file, step, -1);
}

int KXRawCheckUnpacksSafely(std::span<const uint8_t> file, KXRawHandover& handover)
{
    handover.reset();
    const int descriptor = int(::memfd_create("unpacked", MFD_CLOEXEC));
    if (descriptor < 0)
        return checkOpensSafely(file, kKXRawOpenStepUnpack, -1);
    const int status = checkOpensSafely(file, kKXRawOpenStepUnpack, descriptor);
    if (status == kKXNoError)
        handover.map(descriptor);
    ::close(descriptor);
    return status;
}

KXRawHandover::~KXRawHandover()
{
    reset();
}

bool KXRawHandover::map(int descriptor)
{
    reset();
    struct stat facts {};
    if (::fstat(descriptor, &facts) != 0 || facts.st_size <= 0)
        return false;
    void* address = ::mmap(nullptr, size_t(facts.st_size), PROT_READ, MAP_SHARED, descriptor, 0);
    if (address == MAP_FAILED)
        return false;
    mAddress = address;
    mSize = size_t(facts.st_size);
    return true;
}

void KXRawHandover::reset()
{
    if (mAddress)
        ::munmap(mAddress, mSize);
    mAddress = nullptr;
    mSize = 0;
}
