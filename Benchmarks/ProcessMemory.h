#pragma once

#include <QString>
#include <QStringList>

#include <sys/types.h>

// The memory figures of this process and of the programs that a benchmark runs, read from the kernel's status files.

/// What running a program to its end measured.
struct MeasuredRun {
    double seconds = 0;
    double peakMB = 0;
    int status = -1; ///< Its exit code; -1 when it didn't start or didn't exit.
};

/// The resident memory of this process, in MB.
double residentMegabytes();

/// The peak resident memory of a running process in MB, from its own memory map; 0 once it has gone.
double peakResidentMB(pid_t process);

/// Runs a program to its end, its output thrown away: its time and its largest resident memory. The kernel's count for
/// a child includes the pages that it shared with this process before it started the program, so the peak is read
/// from the program's own memory map while it runs, every `sampleMilliseconds`; the kernel holds that peak, so only the
/// last moments before it ends can be missed. The program is spawned, not forked: a forked child read before it has
/// started the program would count all of this process's memory as its own.
MeasuredRun runMeasured(const QString& program, const QStringList& arguments, int sampleMilliseconds);
