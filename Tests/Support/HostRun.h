#pragma once

#include <QString>
#include <QStringList>

/// What a run of the example host gave. A run that crashed has exit code -1.
struct HostRun {
    int exitCode = -1;
    QString out;
    QString err;
};

/// Runs the built `kxhost` with the arguments and waits for it; a run that takes longer than `timeoutMS` fails the
/// test.
HostRun kxhost(const QStringList& arguments, int timeoutMS = 120000);
