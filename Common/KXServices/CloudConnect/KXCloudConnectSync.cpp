#include "Common/KXServices/CloudConnect/KXCloudConnectSync.h"
#include "Common/KXServices/CloudConnect/KXCloudConnect.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectController.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectUtils.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Common/Remote/Http/KXHttp.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXProgress.h"

#include <QElapsedTimer>

namespace {

constexpr size_t kBatchSize = 500;
/// The shortest interval that the poller keeps; a shorter one can't be meant.
constexpr int kShortestIntervalMs = 2000;
/// The wait of a poller whose interval is too short to be meant: a server that asks for polls of under the shortest
/// interval is polled at this pace.
constexpr int kDefaultIntervalMs = 60000;
/// The least time between two readings of the photos whose renditions became ready: they are read together.
constexpr qint64 kFlushIntervalMs = 10000;
/// How far the sync time moves back after a poll that applied messages.
constexpr int kStepBackSeconds = 4;

} // namespace

KXCloudConnectSync::KXCloudConnectSync(KXCloudConnect* facade, KXCloudConnectController* controller)
    : mFacade(facade)
    , mController(controller)
    , mProgress(KXProgressCreate())
{
    setObjectName("KXCloudConnectSync");
}

KXCloudConnectSync::~KXCloudConnectSync() = default;

int KXCloudConnectSync::prepare()
{
    IKXCloudConnectConfig* config = mFacade->config();
    mCompletedPolls = 0;
    mStop = false;
    mCatalog = KXRetain(mFacade->catalog());
    const QString lastId = config->getLastMessageID();
    const std::lock_guard lock(mPositionMutex);
    mSince = QDateTime::currentDateTimeUtc();
    if (!lastId.isEmpty())
        mSeen.insert(lastId);
    return kKXNoError;
}

void KXCloudConnectSync::setPosition(const QString& lastId, const QDateTime& since)
{
    const std::lock_guard lock(mPositionMutex);
    mLastId = lastId;
    mSince = since;
}

void KXCloudConnectSync::setSince(const QDateTime& since)
{
    const std::lock_guard lock(mPositionMutex);
    mSince = since;
}

QString KXCloudConnectSync::lastMessageId() const
{
    const std::lock_guard lock(mPositionMutex);
    return mLastId;
}

QDateTime KXCloudConnectSync::syncTimestamp() const
{
    const std::lock_guard lock(mPositionMutex);
    return mSince;
}

void KXCloudConnectSync::setPollInterval(int milliseconds)
{
    // A shorter interval takes effect at once; a longer one from the next wait on.
    const int previous = mInterval.exchange(milliseconds);
    if (milliseconds < previous)
        wake();
}

void KXCloudConnectSync::wake()
{
    {
        const std::lock_guard lock(mMutex);
        mWoken = true;
    }
    mWake.notify_all();
}

int KXCloudConnectSync::stop()
{
    mStop = true;
    KXProgressSetCancel(mProgress.get(), true);
    wake();
    wait();
    mCatalog = nullptr;
    return kKXNoError;
}

void KXCloudConnectSync::run()
{
    KXHttp http;
    KXQtLog::log(1, mLog, "Vyn Sync: looking for messages after ", syncTimestamp().toString(Qt::TextDate), ".\n");
    QElapsedTimer flush;
    flush.start();
    while (!mStop) {
        if (mInterval < kShortestIntervalMs)
            mInterval = kDefaultIntervalMs;
        {
            std::unique_lock lock(mMutex);
            mWoken = false;
            mWake.wait_for(lock, std::chrono::milliseconds(mInterval.load()), [this] { return mWoken || mStop; });
        }
        // Nor while the network is down or the session is gone: the wait goes on until they are back.
        if (mPaused <= 0 && !mStop && mController->isNetworkReachable() && mFacade->isLoggedIn()) {
            QElapsedTimer timer;
            timer.start();
            const int result = poll(http);
            KXQtLog::log(1, mLog, "Vyn Sync: poll server took ", timer.elapsed(), " ms (", mApiMs,
                         " ms API time). Index is ", lastMessageId(), "\n");
            if (result != kKXErrCancelled)
                ++mCompletedPolls;
        }
        // The photos whose renditions became ready are read together, at most every flush interval.
        if (flush.elapsed() > kFlushIntervalMs && !pendingPhotos().empty()) {
            refreshPendingPhotos(&http);
            flush.restart();
        }
    }
    if (!pendingPhotos().empty())
        refreshPendingPhotos(&http);
}

int KXCloudConnectSync::readUnread(KXHttp* http)
{
    // The catalog hears of a list's messages once its records are in the sync model, and only then.
    const auto read = [&](std::vector<KXCloudConnectChange>& list, std::vector<KXCloudConnectChange>& toTell,
                          const auto& sync) -> int {
        if (list.empty())
            return kKXNoError;
        bool failed = false;
        const int error = sync(list, &failed);
        if (error == kKXErrCancelled)
            return error;
        if (!failed) {
            list.clear();
            mFacade->sendMessages(std::exchange(toTell, {}));
        }
        return kKXNoError;
    };
    __KXProgress* progress = mProgress.get();
    KX_TRY(read(mUnread.photos, mUnread.photosToTell,
                [&](const auto& list, bool* failed) { return mFacade->syncPhotos(list, http, progress, failed); }));
    KX_TRY(read(mUnread.photoSettings, mUnread.photoSettingsToTell, [&](const auto& list, bool* failed) {
        return mFacade->syncPhotoSettings(list, http, progress, failed);
    }));
    KX_TRY(read(mUnread.folders, mUnread.foldersToTell,
                [&](const auto& list, bool* failed) { return mFacade->syncFolders(list, http, progress, failed); }));
    return read(mUnread.albums, mUnread.albumsToTell,
                [&](const auto& list, bool* failed) { return mFacade->syncAlbums(list, http, progress, failed); });
}

void KXCloudConnectSync::letGoUnread()
{
    KX_LOGGED(kKXErrFailed);
    // The catalog hears of their messages as of any other; the sync model keeps what it held of those objects.
    for (std::vector<KXCloudConnectChange>* toTell :
         {&mUnread.photosToTell, &mUnread.photoSettingsToTell, &mUnread.foldersToTell, &mUnread.albumsToTell}) {
        if (!toTell->empty())
            mFacade->sendMessages(std::exchange(*toTell, {}));
    }
    mUnread = {};
}

int KXCloudConnectSync::poll(KXHttp& http)
{
    // The records that the previous poll could not read come first, so that no later change is applied before them.
    // They are read this once more: those that the server still can't give are let go, so that a record that never
    // reads holds back no later change (a reset, a logout or a client's removal among them).
    if (!mUnread.empty()) {
        KX_TRY(readUnread(&http));
        if (!mUnread.empty())
            letGoUnread();
    }
    KXCloudConnectService* service = mFacade->cloudService();
    IKXCloudConnectConfig* config = mFacade->config();
    std::vector<KXCloudConnectChange> changes;
    QString proposed;
    QString lastId;
    QDateTime since;
    {
        const std::lock_guard lock(mPositionMutex);
        lastId = mLastId;
        since = mSince;
    }
    QElapsedTimer api;
    api.start();
    const int error = since.isNull() ? service->getMessages({}, lastId, &http, mProgress.get(), changes, proposed)
                                     : service->getMessages(since, {}, &http, mProgress.get(), changes, proposed);
    mApiMs = api.elapsed();
    if (error != kKXNoError)
        return error == kKXErrCancelled ? error : KX_LOGGED(error);
    if (changes.empty())
        return kKXNoError;
    ++mPollCount;
    const QString own = mFacade->clientGUID();
    std::unique_lock position(mPositionMutex);
    std::erase_if(changes, [&](const KXCloudConnectChange& change) {
        return change.clientGuid == own || mSeen.contains(change.index);
    });
    // IDs end in a three-character sequence of their second: one that sorts before the position's second was taken
    // into account by an earlier poll, whatever the server says now. An ID of under three characters has no second
    // left and sorts before any; with no last ID, none sorts before it.
    if (mPollCount > 1) {
        const QString reached = mLastId.chopped(std::min<qsizetype>(3, mLastId.size()));
        for (const KXCloudConnectChange& change : changes) {
            if (change.index.chopped(std::min<qsizetype>(3, change.index.size())) < reached) {
                mSeen.insert(change.index);
                KXQtLog::log(1, mLog, "Vyn Sync: Already seen change ", change.index, ".\n");
            }
        }
    }
    position.unlock();
    if (changes.empty())
        return kKXNoError;
    KXQtLog::log(1, mLog, "*** Vyn Sync: Found ", changes.size(), " server messages.\n");
    // A reset makes everything before it moot.
    size_t start = 0;
    for (size_t index = changes.size(); index-- > 0;) {
        if (changes[index].type == kCloudChangeReset) {
            start = index;
            break;
        }
    }
    const auto storePosition = [&] {
        position.lock();
        const QDateTime reachedTime = mSince;
        const QString reachedId = mLastId;
        position.unlock();
        config->setLastMessageTimestamp(reachedTime);
        config->setLastMessageID(reachedId);
    };
    for (size_t at = start; at < changes.size(); at += kBatchSize) {
        if (KXProgressGetCancel(mProgress.get()))
            return kKXErrCancelled;
        const std::vector<KXCloudConnectChange> batch(
            changes.begin() + qsizetype(at), changes.begin() + qsizetype(std::min(changes.size(), at + kBatchSize)));
        // A list whose records the server could not give is kept and read once more by the next poll, rather than
        // pass over another client's change at the first failure; the batch's other effects have happened and are
        // not repeated. Any other step's error has been logged where it occurred.
        const int applied = applyBatch(batch, &http, mProgress.get(), &mUnread);
        if (applied == kKXErrCancelled)
            return applied;
        position.lock();
        for (const KXCloudConnectChange& change : batch)
            mSeen.insert(change.index);
        mLastId = batch.back().index;
        // Without a creation date the next poll asks by ID.
        mSince = batch.back().crDate;
        position.unlock();
        storePosition();
    }
    // Messages of the same seconds may still arrive: the next poll asks a little further back, and the seen IDs
    // drop those already applied.
    position.lock();
    mSince = mSince.addSecs(-kStepBackSeconds);
    position.unlock();
    storePosition();
    return kKXNoError;
}
