#pragma once

#include "Common/Remote/Http/KXCurlLibrary.h"

#include <QString>

#include <chrono>
#include <map>
#include <mutex>
#include <vector>

class QUrl;

/// The connections that finished requests leave open, lent to the next request to the same server, whichever `KXHttp`
/// and thread sends it. Each idle entry is a libcurl multi handle that holds one connection to one origin (scheme, host
/// and port); a request borrows an entry for its transfer alone. TLS sessions and resolved names are shared by every
/// request, so that a new connection to a known server resumes its TLS session instead of a full handshake.
///
/// Thread-safe. Made on first use and never destroyed, since requests may still run on other threads as the program
/// ends; `closeIdle` closes what it holds.
class KXHttpConnectionPool {
public:
    /// A multi handle lent to one request. Its connection, if any is left open, goes back to the pool with it.
    class Lease {
    public:
        Lease(Lease&& other) noexcept;
        Lease& operator=(Lease&&) = delete;
        ~Lease();

        /// Null where the handle can't be made.
        CURLM* multi() const { return mMulti; }

    private:
        friend class KXHttpConnectionPool;
        Lease(KXHttpConnectionPool* pool, QString origin, CURLM* multi);

        KXHttpConnectionPool* mPool;
        QString mOrigin;
        CURLM* mMulti;
    };

    /// Null where libcurl can't be loaded.
    static KXHttpConnectionPool* shared();

    /// The handle that last served the URL's origin, or a new one.
    Lease lend(const QUrl& url);
    /// What every request of the pool shares: TLS sessions and the names resolved.
    CURLSH* share() const { return mShare; }
    /// Closes the connections that no request uses.
    void closeIdle();

    /// The idle handles that an origin keeps at most: as many as requests to one server usually run at once. A handle
    /// given back beyond it is closed.
    static constexpr size_t kIdlePerOrigin = 16;
    /// How long an idle connection is kept. Servers close theirs sooner or later; one found closed is not reused.
    static constexpr std::chrono::seconds kIdleTime {30};

private:
    using Clock = std::chrono::steady_clock;
    struct Idle {
        CURLM* multi;
        Clock::time_point since;
    };

    explicit KXHttpConnectionPool(const KXCurlLibrary& curl);
    void giveBack(const QString& origin, CURLM* multi);
    /// Takes out the handles idle for too long, for the caller to free outside the lock.
    void takeStale(Clock::time_point now, std::vector<CURLM*>& stale);
    static void lockShare(CURL*, curl_lock_data data, curl_lock_access, void* pool);
    static void unlockShare(CURL*, curl_lock_data data, void* pool);

    const KXCurlLibrary& mCurl;
    CURLSH* mShare = nullptr;
    std::mutex mShareMutexes[CURL_LOCK_DATA_LAST];
    std::mutex mMutex;
    std::map<QString, std::vector<Idle>> mIdle; // Most recent last. Guarded by `mMutex`.
};
