#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

struct ProgramResult;

/// What a run of the example host gave. A run that crashed has exit code -1.
struct HostRun {
    int exitCode = -1;
    QString out;
    QString err;
};

/// Runs the built `kxhost` with the arguments and waits for it; a run that takes longer than `timeoutMS` fails the
/// test. It runs in `environment`, by default the test's own.
HostRun kxhost(const QStringList& arguments, int timeoutMS = 120000,
               const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

/// A sidecar's settings archive with a few bytes of its compressed photo settings flipped: its header, its summary and
/// the sizes of its sections stay as they were. Empty when the archive has no compressed section.
QByteArray flipCompressedSettings(QByteArray archive);

/// Runs the built `kxhost` as a user whom permissions bind: root without its right to pass over them.
ProgramResult kxhostBoundByPermissions(const QStringList& arguments);
