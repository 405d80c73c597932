#pragma once

#include "Platform/Core/KXProgress.h"
#include "Platform/Core/KXSharedPtr.h"

#include <QThread>

#include <atomic>
#include <condition_variable>
#include <mutex>

class KXCloudConnect;

/// Logs the sync in on a thread of its own: enrols first when the client isn't enrolled, tries again while the server
/// can't be reached (4 s, doubling after each time-out or refusal to wait, up to 180 s), tells the host through the
/// control center what happens, and ends with the facade's `loginDone`. `stop` ends it early, without `loginDone`.
class KXCloudConnectLoginCmd final : public QThread {
public:
    static constexpr int kFirstWaitSeconds = 4;
    static constexpr int kLongestWaitSeconds = 180;

    /// Holds a reference to the facade for its lifetime.
    explicit KXCloudConnectLoginCmd(KXCloudConnect* facade);
    ~KXCloudConnectLoginCmd() override;

    /// Cancels the running step, wakes the wait and waits for the thread to end.
    void stop();
    /// The waits of the attempts so far, in seconds, for a caller that watches the retries.
    int currentWaitSeconds() const { return mWaitSeconds; }
    int attempts() const { return mAttempts; }

protected:
    void run() override;

private:
    /// One enrolment or login; `retry` is cleared when another try can't help.
    int attempt(bool& retry, bool& enrolledNow);
    int enrollFromConfiguration(bool& retry, bool& enrolledNow);

    KXCloudConnect* const mFacade;
    std::atomic<int> mStop = 0;
    std::mutex mMutex;
    std::condition_variable mWake;
    KXSharedPtrC<__KXProgress> mProgress;
    std::atomic<int> mWaitSeconds = kFirstWaitSeconds;
    std::atomic<int> mAttempts = 0;
};
