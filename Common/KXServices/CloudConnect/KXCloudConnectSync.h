#pragma once

#include "Common/KXServices/CloudConnect/KXCloudConnectChange.h"
#include "Platform/Core/KXSharedPtr.h"

#include <QDateTime>
#include <QString>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>

class KXCloudConnect;
class KXHttp;
struct __KXProgress;

/// The thread that reads the server's change messages and applies them in batches of at most 500, storing the sync
/// position after each batch.
class KXCloudConnectSync final : public QThread {
public:
    /// While paused, no poll is made.
    void pause() { ++mPaused; }
    void resume() { --mPaused; }
    explicit KXCloudConnectSync(KXCloudConnect* facade);
    void prepare(const QString& lastId, const QDateTime& since);
    /// Moves the sync time; only while the poller doesn't run or between its polls.
    void setSince(const QDateTime& since) { mSince = since; }
    void stop();
    void setPollInterval(int milliseconds);
    bool isUpToDate() const { return mCompletedPolls > 0; }
    int completedPolls() const { return mCompletedPolls; }
    void wake();

protected:
    void run() override;

private:
    int poll(KXHttp& http);

    KXCloudConnect* const mFacade;
    std::mutex mMutex;
    std::condition_variable mWake;
    std::atomic<bool> mStop = false;
    std::atomic<int> mCompletedPolls = 0;
    std::atomic<int> mInterval = 60000;
    std::atomic<int> mPaused = 0;
    bool mWoken = false; // Guarded by `mMutex`.
    KXSharedPtrC<__KXProgress> mProgress;
    QString mLastId;
    QDateTime mSince;
    std::set<QString> mSeen;
    int mPollCount = 0;
};
