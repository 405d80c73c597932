/*
 * Runs the built `kxhost` for tests and collects its exit code and output, and prepares damaged
 * settings archives. `kxhostBoundByPermissions` lets tests of unreadable or unwritable files work
 * for root too.
 */
#include "Tests/Support/HostRun.h"

#include "Tests/Support/TestSupport.h"

#include <QElapsedTimer>
#include <QProcess>

#include <unistd.h>

HostRun kxhost(const QStringList& arguments, int timeoutMS, const QProcessEnvironment& environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    QElapsedTimer clock;
    clock.start();
    process.start(buildPath("bin/kxhost"), arguments);
    const bool finished = process.waitForFinished(timeoutMS);
    EXPECT_TRUE(finished) << "kxhost " << arguments.join(' ').toStdString() << ": "
                          << process.errorString().toStdString() << " after " << clock.elapsed()
                          << " ms; its errors so far: " << process.readAllStandardError().toStdString();
    // A crash has no exit code of its own, so it becomes -1.
    const int code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return {code, process.readAllStandardOutput(), process.readAllStandardError()};
}

QByteArray flipCompressedSettings(QByteArray archive)
{
    // Reads a little-endian number: the bytes 01 02 00 00 give 513.
    const auto read = [&](qsizetype at, int bytes) {
        quint64 value = 0;
        for (int i = bytes - 1; i >= 0; --i)
            value = (value << 8) | quint8(archive[at + i]);
        return value;
    };
    qsizetype at = 19 + 4; // "Vyn_BINARY_SETTINGS" and its version
    while (at + 8 <= archive.size()) {
        const qsizetype nameLength = qsizetype(read(at, 4));
        const QByteArray name = archive.mid(at + 4, nameLength);
        at += 4 + nameLength;
        const bool compressed = read(at, 4) != 0;
        at += 4;
        // An uncompressed section is an 8-byte length and its data, which are skipped together.
        if (!compressed) {
            at += 8 + qsizetype(read(at, 8));
            continue;
        }
        // A compressed section has two 8-byte fields, the second of which is the size of the codes
        // that follow.
        const qsizetype codes = qsizetype(read(at + 8, 8));
        const qsizetype begin = at + 16;
        if (name == "PHOTO_SETTINGS_SECTION" && codes > 16 && begin + codes <= archive.size()) {
            // Inverts six bytes from the middle: of 100 bytes, those from 50 to 55. More than 16
            // codes leave room for them.
            for (qsizetype i = begin + codes / 2; i < begin + codes / 2 + 6; ++i)
                archive[i] = char(archive[i] ^ 0xFF);
            return archive;
        }
        at = begin + codes;
    }
    return {};
}

ProgramResult kxhostBoundByPermissions(const QStringList& arguments)
{
    if (::geteuid() != 0)
        return runProgram(buildPath("bin/kxhost"), arguments);
    // Taking both capabilities out of the bounding set keeps the new program from gaining them, so
    // file modes apply to it although it runs as root.
    return runProgram("/usr/bin/setpriv",
                      QStringList {"--bounding-set=-dac_override,-dac_read_search", buildPath("bin/kxhost")}
                          + arguments);
}
