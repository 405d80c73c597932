/*
 * Lends libcurl multi handles by origin and takes them back when their lease ends. `lend` first
 * removes entries idle for too long, then takes the origin's newest handle or makes one, and the
 * lease's destructor returns it through `giveBack`. Handles to close are collected under `mMutex`
 * and cleaned up after its release, so that closing connections doesn't hold up other threads. The
 * share object has mutexes of its own, which libcurl locks through callbacks.
 */
#include "Common/Remote/Http/KXHttpConnectionPool.h"

#include <QUrl>

namespace {

/// Requests may reuse one another's connection only when they go to the same origin.
QString originOf(const QUrl& url)
{
    // An omitted default port and an explicit one give the same key: https without a port reads as
    // 443.
    const QString scheme = url.scheme().toLower();
    return scheme + "://" + url.host().toLower() + ':' + QString::number(url.port(scheme == "https" ? 443 : 80));
}

} // namespace

KXHttpConnectionPool::Lease::Lease(KXHttpConnectionPool* pool, QString origin, CURLM* multi)
    : mPool(pool)
    , mOrigin(std::move(origin))
    , mMulti(multi)
{
}

// The source is left with a null handle, so only one of the two leases gives it back.
KXHttpConnectionPool::Lease::Lease(Lease&& other) noexcept
    : mPool(other.mPool)
    , mOrigin(std::move(other.mOrigin))
    , mMulti(std::exchange(other.mMulti, nullptr))
{
}

KXHttpConnectionPool::Lease::~Lease()
{
    if (mMulti)
        mPool->giveBack(mOrigin, mMulti);
}

KXHttpConnectionPool* KXHttpConnectionPool::shared()
{
    static KXHttpConnectionPool* const pool = [] {
        const KXCurlLibrary* curl = KXCurlLibrary::shared();
        return curl ? new KXHttpConnectionPool(*curl) : nullptr;
    }();
    return pool;
}

KXHttpConnectionPool::KXHttpConnectionPool(const KXCurlLibrary& curl)
    : mCurl(curl)
    , mShare(curl.share_init())
{
    // Without a share object the pool still lends handles, and `share` returns null.
    if (!mShare)
        return;
    // The locking is in place before any data is shared. libcurl passes the user data, `this`, to
    // both callbacks as their last argument.
    mCurl.share_setopt(mShare, CURLSHOPT_LOCKFUNC, lockShare);
    mCurl.share_setopt(mShare, CURLSHOPT_UNLOCKFUNC, unlockShare);
    mCurl.share_setopt(mShare, CURLSHOPT_USERDATA, this);
    mCurl.share_setopt(mShare, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    mCurl.share_setopt(mShare, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
}

void KXHttpConnectionPool::lockShare(CURL*, curl_lock_data data, curl_lock_access, void* pool)
{
    // Each kind of data has its own mutex. The access kind is ignored, so readers exclude one
    // another too.
    static_cast<KXHttpConnectionPool*>(pool)->mShareMutexes[data].lock();
}

void KXHttpConnectionPool::unlockShare(CURL*, curl_lock_data data, void* pool)
{
    static_cast<KXHttpConnectionPool*>(pool)->mShareMutexes[data].unlock();
}

KXHttpConnectionPool::Lease KXHttpConnectionPool::lend(const QUrl& url)
{
    const QString origin = originOf(url);
    CURLM* multi = nullptr;
    std::vector<CURLM*> stale;
    {
        const std::lock_guard lock(mMutex);
        // Done before the lookup, so that an expired handle isn't lent.
        takeStale(Clock::now(), stale);
        if (const auto idle = mIdle.find(origin); idle != mIdle.end() && !idle->second.empty()) {
            multi = idle->second.back().multi;
            idle->second.pop_back();
        }
    }
    for (CURLM* handle : stale)
        mCurl.multi_cleanup(handle);
    if (!multi) {
        multi = mCurl.multi_init();
        // One transfer at a time, to one origin: one connection is all that the handle needs to keep.
        if (multi)
            mCurl.multi_setopt(multi, CURLMOPT_MAXCONNECTS, 1L);
    }
    return Lease(this, origin, multi);
}

void KXHttpConnectionPool::giveBack(const QString& origin, CURLM* multi)
{
    CURLM* surplus = nullptr;
    {
        const std::lock_guard lock(mMutex);
        std::vector<Idle>& idle = mIdle[origin];
        // With 16 handles already idle, a 17th is closed.
        if (idle.size() < kIdlePerOrigin)
            idle.push_back({multi, Clock::now()});
        else
            surplus = multi;
    }
    if (surplus)
        mCurl.multi_cleanup(surplus);
}

void KXHttpConnectionPool::takeStale(Clock::time_point now, std::vector<CURLM*>& stale)
{
    // The order by age holds because `giveBack` appends under the lock and `lend` takes from the
    // back. An entry idle for exactly 30 seconds is already stale. Origins left without entries
    // are erased, so the map doesn't keep growing.
    for (auto origin = mIdle.begin(); origin != mIdle.end();) {
        std::vector<Idle>& idle = origin->second;
        // The oldest come first: those idle since before the limit form a prefix.
        const auto fresh
            = std::find_if(idle.begin(), idle.end(), [&](const Idle& entry) { return now - entry.since < kIdleTime; });
        for (auto entry = idle.begin(); entry != fresh; ++entry)
            stale.push_back(entry->multi);
        idle.erase(idle.begin(), fresh);
        origin = idle.empty() ? mIdle.erase(origin) : std::next(origin);
    }
}

// Handles out on a lease aren't in the map: they stay open and come back through `giveBack`.
void KXHttpConnectionPool::closeIdle()
{
    std::vector<CURLM*> idle;
    {
        const std::lock_guard lock(mMutex);
        for (const auto& [origin, entries] : mIdle) {
            for (const Idle& entry : entries)
                idle.push_back(entry.multi);
        }
        mIdle.clear();
    }
    for (CURLM* multi : idle)
        mCurl.multi_cleanup(multi);
}
