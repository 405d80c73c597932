#pragma once

#include "Platform/Core/KXProgress.h"

#include <mutex>
#include <thread>

/// The progress object of a command. It is drawn on one line of the terminal, if there is one, and Ctrl-C cancels it;
/// a second Ctrl-C ends the process. Make it before any thread is started, so that all inherit its signal mask.
class HostProgress {
public:
    HostProgress();
    ~HostProgress();

    __KXProgress* get() const { return mProgress; }

private:
    static int report(__KXProgress* progress, KXProgressCmdType command);
    void draw(const QString& line);
    void cancelOnInterrupt(std::stop_token stop);

    KXSharedPtrC<__KXProgress> mProgress = KXProgressCreate();
    std::mutex mMutex;
    QString mLine; // Guarded by `mMutex`.
    std::jthread mInterruptWatcher;
};
