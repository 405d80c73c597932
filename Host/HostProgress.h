#pragma once

#include "Platform/Core/KXProgress.h"

#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <mutex>
#include <thread>

/// The progress object of a command. It is drawn on one line of the terminal, if there is one, and SIGINT (Ctrl-C) or
/// SIGTERM cancels it: the command then stops through the library's own cancel, keeping what it has done, and `main`
/// ends the process with one line and 128 plus the signal's number. A second signal ends the process at once, for a
/// step that no cancel reaches. The signals' handler only notes the signal and writes it into a pipe; a thread of the
/// progress's own reads it there and sets the cancel. Make it before any thread is started: every thread started after
/// it leaves the two signals to that thread.
class HostProgress {
public:
    HostProgress();
    /// After it, a signal that comes still counts for the end of the run.
    ~HostProgress();
    HostProgress(const HostProgress&) = delete;
    HostProgress& operator=(const HostProgress&) = delete;

    __KXProgress* get() const { return mProgress; }

private:
    static int report(__KXProgress* progress, KXProgressCmdType command);
    void draw(const QString& line);
    void cancelOnStop();

    KXSharedPtrC<__KXProgress> mProgress = KXProgressCreate();
    std::mutex mMutex;
    QString mLine; // Guarded by `mMutex`.
    std::thread mStopWatcher;
};

/// A temporary folder of the run's own, removed with all that it holds when it goes, and also where the process ends at
/// once at a stop (at a second signal, or through `hostEndAtAStop`), which runs no destructor. Any thread.
class HostTemporaryFolder {
public:
    HostTemporaryFolder();
    ~HostTemporaryFolder();
    HostTemporaryFolder(const HostTemporaryFolder&) = delete;
    HostTemporaryFolder& operator=(const HostTemporaryFolder&) = delete;

    bool isValid() const { return mFolder.isValid(); }
    QString path() const { return mFolder.path(); }

private:
    QTemporaryDir mFolder;
};

/// The signal that asked the run to stop (SIGINT or SIGTERM), or 0. Any thread.
int hostStopSignal();

/// Says what a command keeps when a signal stops it, such as "OUT and the photo's settings are as they were", for the
/// line that `main` prints then; the last said holds. The command's thread.
void hostSayWhatAStopKeeps(const QString& kept);

/// For a command that runs until it is stopped (a watch): a signal is its end, and `main` ends the process as at any
/// other end of it. The command's thread.
void hostStopEndsTheCommand();

/// The line that `main` prints for a run that a signal stopped, "stopped by SIGINT; ..." (without "kxhost: "), or empty
/// where no signal came or the command took it as its end. `finished` tells whether the command ran to its end.
QString hostStopLine(bool finished);

/// Ends the process at once, for a run that a signal stopped while the library runs a step that no cancel reaches and
/// that the run can leave where it is: with the line and the status that `main` gives such a run, and nothing of what
/// the process still runs finished or undone. The caller has removed what it made that must not stay. Any thread.
[[noreturn]] void hostEndAtAStop();

/// Runs `work` on a thread of its own and waits for it, for a step that no cancel reaches: a signal that asks the run
/// to stop meanwhile ends the process at once (`hostEndAtAStop`), so the caller holds nothing that must be removed
/// while it runs. What `work` throws is thrown here. The command's thread.
void hostRunUnlessStopped(const std::function<void()>& work);
