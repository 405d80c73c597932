#pragma once

#include "Common/KXServices/CloudConnect/KXCloudConnectChange.h"
#include "Common/Utilities/KXQtLog.h"
#include "Platform/Core/CBaseCore.h"
#include "Platform/Core/KXSharedPtr.h"

#include <QDateTime>
#include <QString>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>

class KXCloudConnect;
class KXCloudConnectController;
class KXExploreService;
class KXHttp;
struct __KXProgress;

/// The thread that reads the server's change messages and applies them in batches of at most 500, storing the sync
/// position after each batch.
///
/// The poller's own thread alone applies the batches, and with them runs the facade's apply operations. The pending
/// photo keys are guarded by `mPendingMutex`; the rest of the apply state is that thread's. The facade holds the one
/// reference; the thread is stopped before its release.
class KXCloudConnectSync final : public QThread, public CBaseCore {
public:
    /// While paused, no poll is made.
    void pause() { ++mPaused; }
    /// The last resume wakes a waiting thread, which polls at once.
    void resume()
    {
        if (--mPaused == 0)
            wake();
    }
    /// Neither the facade nor its controller is owned: both outlive the poller.
    KXCloudConnectSync(KXCloudConnect* facade, KXCloudConnectController* controller);
    ~KXCloudConnectSync() override;
    /// The facade's log, copied in before the thread starts.
    void setLogParams(const KXQtLog::LogParams& params) { mLog = params; }
    /// Before the first start: no poll done yet, the sync time now, a reference on the facade's catalog (released by
    /// `stop`), and the configuration's last message ID counted as seen. The facade's initialisation calls it, with
    /// its configuration set, before the thread starts.
    int prepare();
    /// The position to poll from, copied from the configuration at each login. Any thread may call it: a poll in
    /// progress asks from the position that it started with, and the next poll from this one.
    void setPosition(const QString& lastId, const QDateTime& since);
    /// Moves the sync time; any thread may call it.
    void setSince(const QDateTime& since);
    /// Ends the thread and waits for it; 0.
    int stop();
    void setPollInterval(int milliseconds);
    bool isUpToDate() const { return mCompletedPolls > 0; }
    /// The position reached.
    QString lastMessageId() const;
    QDateTime syncTimestamp() const;
    int completedPolls() const { return mCompletedPolls; }

    /// The messages of the photo, settings, folder and album lists whose records the server could not give.
    struct UnreadLists {
        std::vector<KXCloudConnectChange> photos;
        std::vector<KXCloudConnectChange> photoSettings;
        std::vector<KXCloudConnectChange> folders;
        std::vector<KXCloudConnectChange> albums;
        /// The batch's messages behind each list: the catalog's change bus hears of them once their records are read.
        std::vector<KXCloudConnectChange> photosToTell;
        std::vector<KXCloudConnectChange> photoSettingsToTell;
        std::vector<KXCloudConnectChange> foldersToTell;
        std::vector<KXCloudConnectChange> albumsToTell;
        bool empty() const { return photos.empty() && photoSettings.empty() && folders.empty() && albums.empty(); }
    };
    /// Applies one batch: each message by type, then the folders, photos, settings, presets, albums and assets that
    /// it names, each list in one round; the batch goes on to the catalog's change bus. Answers the last step's error;
    /// `unread`, when given, gains the messages of each list whose records the server could not give, and those of
    /// the batch's messages stay off the bus until the records are read or let go.
    int applyBatch(const std::vector<KXCloudConnectChange>& changes, KXHttp* http, __KXProgress* progress,
                   UnreadLists* unread = nullptr);
    /// The message's own action: control messages, previews ready, removals, removed assets and extra categories.
    /// Types that only name objects to read again do nothing here.
    int applyMessage(const KXCloudConnectChange& change, KXHttp* http, __KXProgress* progress);
    /// A rendition is ready in the cloud: the storage counter grows, stale cached previews go and the new ones are
    /// fetched in the background, the rendition's record is kept and the photo is read again later.
    int applyPreviewReady(const KXCloudConnectChange& change);
    /// Another client removed an object: a local album or version goes from the catalog, a local photo stays; a cloud
    /// object goes from the sync model with its settings, records and cached previews.
    int applyRemove(const KXCloudConnectChange& change);
    int removeCloudObject(const KXExploreKey& key);
    /// The Asset messages of a batch: changed assets are read again, removed ones deleted here, with the host's copy
    /// of a removed extra.
    int applyAssets(const std::vector<KXCloudConnectChange>& changes, KXHttp* http, __KXProgress* progress);
    /// The Preset Changed messages of a batch: the presets are read and saved unless the local copies are newer.
    int applyPresets(const std::vector<KXCloudConnectChange>& changes, KXHttp* http, __KXProgress* progress);
    /// Preset Category Changed messages read their categories again; Preset Category Deleted ones delete them here.
    int applyPresetCategories(const std::vector<KXCloudConnectChange>& changes, KXHttp* http, __KXProgress* progress);
    /// Reads the photos whose renditions became ready again, so that the catalog shows their new state.
    int refreshPendingPhotos(KXHttp* http);
    std::set<KXExploreKey> pendingPhotos() const;

protected:
    void run() override;

private:
    int poll(KXHttp& http);
    /// Reads the records of the unread lists again; the lists that the server gives leave them, and the bus hears of
    /// their messages. 1007 on a cancel.
    int readUnread(KXHttp* http);
    /// Logs that the unread lists could not be read again and empties them; the bus hears of their messages.
    void letGoUnread();
    /// Ends the wait in progress. A wake while no wait runs (during a poll) is not kept: the next wait runs its full
    /// interval.
    void wake();

    KXCloudConnect* const mFacade;
    KXCloudConnectController* const mController;
    KXQtLog::LogParams mLog; // Level 0, to the library's log, until the facade's is copied in.
    std::mutex mMutex;
    std::condition_variable mWake;
    std::atomic<bool> mStop = false;
    std::atomic<int> mCompletedPolls = 0;
    std::atomic<int> mInterval = 60000; // The wait before the next poll, in milliseconds.
    std::atomic<int> mPaused = 0;
    bool mWoken = false; // Guarded by `mMutex`; cleared as each wait begins.
    KXSharedPtrC<__KXProgress> mProgress;
    KXSharedPtrCpp<KXExploreService> mCatalog;
    /// How long the last poll's request took, in milliseconds.
    qint64 mApiMs = 0;
    /// The position, which the login and the sync-time moves set from other threads, and the seen IDs.
    mutable std::mutex mPositionMutex;
    QString mLastId;         // Guarded by `mPositionMutex`.
    QDateTime mSince;        // Guarded by `mPositionMutex`.
    std::set<QString> mSeen; // Guarded by `mPositionMutex`.
    int mPollCount = 0;
    /// The records that an applied batch could not read, read once more before the next poll applies anything and
    /// let go when they still can't be read; poller thread only.
    UnreadLists mUnread;
    mutable std::mutex mPendingMutex;
    std::set<KXExploreKey> mPendingPhotos; // Guarded by `mPendingMutex`.
};
