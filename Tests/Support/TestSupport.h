#pragma once

#include "Platform/Core/KXErrors.h"

#include <QByteArray>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>

#define EXPECT_OK(...) EXPECT_EQ(int(__VA_ARGS__), 0)
#define ASSERT_OK(...) ASSERT_EQ(int(__VA_ARGS__), 0)

/// Skips the test where the camera files and photos, which aren't in the repository, are absent.
#define SKIP_WITHOUT_SAMPLES()                                                                                         \
    if (!QFileInfo::exists(samplePath({})))                                                                            \
    GTEST_SKIP() << "no sample photos"

/// A file of the repository, such as "docs/building.md".
QString sourcePath(const QString& relativePath);
/// A file of the build folder, such as "bin/kxhost".
QString buildPath(const QString& relativePath);
/// A sample, such as "photos/portrait.png".
QString samplePath(const QString& relativePath);

/// Points the XDG folders at a temporary one for as long as it lives. Test and benchmark programs make one in `main`.
class TestHome {
public:
    TestHome();

private:
    std::optional<QTemporaryDir> mFolder; ///< None in a child process of a test, which uses its parent's.
};

/// Starts `KXConfig` with the example host's defaults, as `main` does, and registers the stack model's node classes.
/// Calling it again undoes what a test has set.
void startDefaultConfig();
/// Sets a string of the shared `KXConfig`, which takes the value as a variable.
int setConfigString(const QString& bundle, const QString& key, QString value);
/// Opens the shared photo settings cache below `folder` as a host does, with `folder` as the user's data folder. Where
/// the settings and catalog services don't run there are no listeners to register (1006): the caches are open all the
/// same, and the answer is 0.
int openPhotoSettingsCacheBelow(const QString& folder);

/// A file's bytes; none if it can't be read.
QByteArray readFile(const QString& path);
/// Writes a file and the folders above it, or fails the test.
void writeFile(const QString& path, const QByteArray& bytes);
/// The seconds of the latitude 47.2071240555639 as exiftool stores them in a photo, 23005/897, big-endian.
inline const QByteArray kExiftoolLatitudeSeconds = QByteArray::fromHex("000059dd00000381");
/// The same seconds as a phone stores them, 2564660003/100000000: a numerator that passes 2^31.
inline const QByteArray kPhoneLatitudeSeconds = QByteArray::fromHex("98dd9b2305f5e100");
/// Rewrites the photo's latitude seconds from exiftool's form into the phone's, or fails the test unless the photo
/// holds them once.
void storeLatitudeSecondsAsAPhoneDoes(const QString& path);

struct ProgramResult {
    int exitCode = -1; ///< -1 if the program didn't start, crashed or ran out of time.
    QByteArray output;
    QByteArray errors;
};
ProgramResult runProgram(const QString& program, const QStringList& arguments, const QByteArray& input = {});
/// Runs a script with the system's Python, which has the Debian packages' modules.
ProgramResult runPython(const QString& script, const QStringList& arguments = {}, const QByteArray& input = {});

/// Delivers this thread's events until the condition holds. Returns false if it never does.
[[nodiscard]] bool waitUntil(const std::function<bool()>& condition,
                             std::chrono::milliseconds timeout = std::chrono::seconds(60));

/// A loopback socket that listens and never accepts, for as long as it lives: the kernel completes each connect, and
/// nothing ever answers.
class SilentListener {
public:
    explicit SilentListener(int backlog = 8);
    ~SilentListener();
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    /// Whether it listens on a port of its own.
    bool isListening() const { return mPort != 0; }
    int socket() const { return mSocket; }
    /// The address of the listener with the scheme given, such as "http://127.0.0.1:40123".
    QString url(const QString& scheme) const;

private:
    int mSocket = -1;
    int mPort = 0;
};

/// Collects what the library logs for as long as it lives.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();

    /// Every line so far, each with a line break.
    std::string text() const;

private:
    mutable std::mutex mMutex;
    std::string mText; // Guarded by `mMutex`.
    KXLogHandler mPrevious;
};

inline void PrintTo(const QString& text, std::ostream* stream)
{
    *stream << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QByteArray& bytes, std::ostream* stream)
{
    *stream << testing::PrintToString(bytes.left(400).toStdString());
}
