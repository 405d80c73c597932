#pragma once

#include "Platform/Core/KXSharedPtr.h"

#include <QThread>

#include <atomic>

class KXExploreService;
struct __KXProgress;

/// Loads the open catalog into memory, then starts watching its folders and cataloging, and announces that it is done.
/// A stop request ends it after the step that is running.
class KXExploreStartup : public QThread {
public:
    /// Borrows the service, which outlives the thread.
    explicit KXExploreStartup(KXExploreService* service);
    ~KXExploreStartup() override;

    void stop() { mStop.exchange(true); }

protected:
    void run() override;

private:
    KXExploreService* mService;
    std::atomic<bool> mStop = false;
    KXSharedPtrC<__KXProgress> mProgress;
};
