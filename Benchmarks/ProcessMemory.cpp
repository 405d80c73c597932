/*
 * Reads memory figures from the proc file system, and runs a program as a child to measure its
 * wall time, peak memory and exit code. The peak is sampled while the child runs, because the
 * status file of an ended process no longer has the memory fields.
 */
#include "ProcessMemory.h"

#include <QFile>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

/// A field in kB of a status file, such as "VmRSS:", in MB; 0 when the file or the field is missing.
double statusMegabytes(const QString& path, const QByteArray& field)
{
    QFile status(path);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // A line of "VmRSS:  204800 kB" gives 200.
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').first().toDouble() / 1024;
    }
    return 0;
}

} // namespace

double residentMegabytes()
{
    return statusMegabytes(QStringLiteral("/proc/self/status"), "VmRSS:");
}

double peakResidentMB(pid_t process)
{
    return statusMegabytes(QString("/proc/%1/status").arg(process), "VmHWM:");
}

MeasuredRun runMeasured(const QString& program, const QStringList& arguments, int sampleMilliseconds)
{
    std::vector<std::string> words {program.toStdString()};
    for (const QString& argument : arguments)
        words.push_back(argument.toStdString());
    // The pointers are taken once `words` is complete, since adding to it could move the strings.
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return {};
    int status = 0;
    double peakMB = 0;
    for (;;) {
        const pid_t ended = waitpid(child, &status, WNOHANG);
        // With WNOHANG the call returns 0 while the child runs; an interrupted call is simply
        // tried again.
        if (ended == child || (ended < 0 && errno != EINTR))
            break;
        // The kernel keeps this as a high-water mark, so a sample includes peaks between samples.
        peakMB = std::max(peakMB, peakResidentMB(child));
        std::this_thread::sleep_for(std::chrono::milliseconds(sampleMilliseconds));
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    // A child ended by a signal has no exit code and gives -1.
    return {elapsed.count(), peakMB, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}
