#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QUrl>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

class QFile;

/// A callback that a test sets while its server serves: setting another, or none, waits until every call of the one
/// it replaces has returned. A test that unhooks a callback that uses its locals knows then that none uses them any
/// more. A callback must not set itself.
template <class Signature>
class ServerHook;

template <class Result, class... Args>
class ServerHook<Result(Args...)> {
public:
    ServerHook() = default;
    ServerHook(const ServerHook&) = delete;
    ServerHook& operator=(std::function<Result(Args...)> function)
    {
        std::unique_lock lock(mMutex);
        mIdle.wait(lock, [this] { return mCalls == 0; });
        mFunction = std::move(function);
        return *this;
    }
    ServerHook& operator=(std::nullptr_t) { return *this = std::function<Result(Args...)>(); }
    explicit operator bool() const
    {
        const std::lock_guard lock(mMutex);
        return bool(mFunction);
    }
    /// The callback's result, or `otherwise` while none is set.
    template <class... Given>
    Result callOr(Result otherwise, Given&&... args) const
    {
        {
            const std::lock_guard lock(mMutex);
            if (!mFunction)
                return otherwise;
            ++mCalls;
        }
        struct Done {
            const ServerHook& hook;
            ~Done()
            {
                {
                    const std::lock_guard lock(hook.mMutex);
                    --hook.mCalls;
                }
                hook.mIdle.notify_all();
            }
        } done {*this};
        // While a call runs the function can't be replaced, so it is called where it lies.
        return mFunction(std::forward<Given>(args)...);
    }

private:
    mutable std::mutex mMutex;
    mutable std::condition_variable mIdle;
    mutable int mCalls = 0; // Guarded by `mMutex`.
    std::function<Result(Args...)> mFunction;
};

struct HttpRequest {
    QByteArray method;
    QUrl url;                             ///< Absolute, as the client addressed it.
    QMap<QByteArray, QByteArray> headers; ///< Names are in lower case.
    QByteArray body;

    QString path() const { return url.path(); }
    QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
    /// The decoded items of the query and of a URL-encoded body, read as servers do: "+" is a space.
    QMap<QString, QString> query() const;
    QMap<QString, QString> form() const;
    QJsonObject json() const;
};

struct HttpReply {
    int status = 200;
    QByteArray body;
    QMap<QByteArray, QByteArray> headers;
    /// The body is sent this many times over, to make a large download out of little memory.
    qint64 repeat = 1;
    /// With a value of 0 or more, only that many bytes of the body are sent. The connection is then closed or, with
    /// `stalls`, left silent until the client gives up.
    qint64 cutAfter = -1;
    bool stalls = false;
    /// The connection is closed with no reply at all, as by a server that closed it just as the request came.
    bool dropped = false;
    /// With a value above 0, the body goes out in pieces of this many bytes with `dripMilliseconds` between them.
    qint64 dripBytes = 0;
    int dripMilliseconds = 0;
    /// Where set, the body is this file's content, opened for reading, in place of `body`: it is read from the disk a
    /// piece at a time as the client takes it, so that a large download holds little memory however slowly it goes.
    std::shared_ptr<QFile> file;

    static HttpReply json(const QJsonObject& object, int status = 200);
};

/// A certificate authority of a test's own, and a server certificate that it signed for 127.0.0.1 and localhost.
/// Clients trust it through the CA file; nothing else does.
struct LoopbackTlsIdentity {
    QByteArray caCertificatePem;
    QByteArray serverCertificatePem;
    QByteArray serverKeyPem;

    /// A fresh authority and server certificate, valid for a day.
    static LoopbackTlsIdentity create();
    /// Writes the authority's certificate to `path`; false on failure.
    bool writeCaFile(const QString& path) const;
};

class LoopbackConnection;

/// A small HTTP/1.1 server on a free loopback port. It serves on a bounded pool of threads of its own, so a test can
/// make blocking requests, and it calls the handler for one request at a time. Connections are kept open between
/// requests. One thread of its own waits on every open connection at once, reads each request's head and body as
/// they come and writes each reply as its client takes it: a connection holds a thread of the pool only while its
/// request, come whole, is checked or served, so that no number of idle, stalled or slowly reading clients keeps the
/// others waiting. A connection that waits for its next request longer than the keep-alive time is closed, as servers
/// do.
class LoopbackServer {
public:
    using Handler = std::function<HttpReply(const HttpRequest&)>;

    /// Plain HTTP; a fixed port of 0 takes a free one.
    explicit LoopbackServer(Handler handler, int port = 0);
    /// Speaks HTTPS with the identity's server certificate. A fixed port of 0 takes a free one.
    LoopbackServer(Handler handler, const LoopbackTlsIdentity& identity, int port = 0);
    ~LoopbackServer();

    /// Such as "http://127.0.0.1:40123/path?query" ("https" with TLS).
    QUrl url(const QString& pathAndQuery = {}) const;
    /// Every request so far, unless `keepRequests` was turned off.
    std::vector<HttpRequest> requests() const;
    /// A server that runs for long keeps no record of the requests, whose bodies would only pile up.
    void keepRequests(bool keep) { mKeepRequests = keep; }
    /// The connections accepted so far, those closed so far, and those whose TLS handshake resumed an earlier session.
    qint64 connectionCount() const { return mAccepted; }
    qint64 closedCount() const { return mClosed; }
    qint64 resumedCount() const { return mResumed; }
    /// Serves a request that came to another server as if it had come here, one at a time with this server's own.
    HttpReply handle(const HttpRequest& request);

    /// Threads that serve requests that have come whole, and how long a connection may wait for its first request, and
    /// for each next one unless a test sets another time.
    static constexpr int kPoolThreads = 64;
    static constexpr int kKeepAliveMilliseconds = 5000;
    void setKeepAliveTime(int milliseconds) { mKeepAliveMs = milliseconds; }
    /// How long a request that has begun (its TLS handshake, its head or its body) may go without a byte, or a reply
    /// without its client taking a byte of it, before its connection is closed, so that a stalled client is let go.
    static constexpr int kReadTimeoutMilliseconds = 10000;
    void setReadTimeout(int milliseconds) { mReadTimeoutMs = milliseconds; }
    /// The open connections that one peer address may hold. A connection past them takes the place of the one of that
    /// peer that has been silent longest among those that wait for a request or for more of one (an idle one, or one
    /// whose client stopped mid-request), so that clients who hold connections without a word keep no other client of
    /// the same address out; it is closed as it comes only while each of them has a request being served.
    static constexpr int kPeerConnections = 256;
    /// The longest head of a request; a longer one closes the connection.
    static constexpr qsizetype kMaxHeadBytes = 64 * 1024;
    /// Asked with each request's line and headers before its body is read, one at a time with the handler: a reply
    /// with a status other than 0 is sent at once in place of reading the body, and the connection is closed, as a
    /// server refuses a body that it will not take. Set it before a client connects.
    void setRefusal(std::function<HttpReply(const HttpRequest&)> refusal)
    {
        mRefusal = std::move(refusal);
        mAsksHeads = mRefusal || mBodyLimit;
    }
    /// Asked with each request's line and headers before its body is read. A limit of 0 or more below the body's
    /// length reads only that many bytes of it and then leaves the connection silent, as a stalled upload; the
    /// request is never served. Set it before a client connects.
    void setBodyLimit(std::function<qint64(const HttpRequest&)> limit)
    {
        mBodyLimit = std::move(limit);
        mAsksHeads = mRefusal || mBodyLimit;
    }

private:
    /// Waits on the listener and on every connection that no thread of the pool holds: accepts, reads, writes the
    /// replies as their clients take them, closes the idle and stalled ones at their times, and gives the pool each
    /// request that has come whole.
    void read();
    void work();
    /// Checks a request's head, or serves the request and hands its reply to the connection to send; true when the
    /// connection goes back to the reader, to send what it holds or to read more.
    bool serve(LoopbackConnection& connection);
    void giveBack(std::unique_ptr<LoopbackConnection> connection);
    void closeConnection(std::unique_ptr<LoopbackConnection> connection);
    /// Counts a connection of its peer address in or out; false, when counting in, for a peer that holds its cap.
    static quint32 peerOf(int socket);
    bool countPeer(quint32 peer, int step);
    /// Closes the connection of `peer` among `held` that has been silent longest; false when it holds none.
    bool makeRoom(std::vector<std::unique_ptr<LoopbackConnection>>& held, quint32 peer);

    void listenOn(int port);

    const Handler mHandler;
    std::function<qint64(const HttpRequest&)> mBodyLimit;
    std::function<HttpReply(const HttpRequest&)> mRefusal;
    void* mTls = nullptr; // An SSL_CTX, owned.
    int mListener = -1;
    int mPort = 0;
    std::atomic<bool> mStopping = false;
    std::mutex mHandlerMutex;
    mutable std::mutex mRequestsMutex;
    std::vector<HttpRequest> mRequests; // Guarded by `mRequestsMutex`.
    std::atomic<bool> mKeepRequests = true;
    std::atomic<qint64> mAccepted = 0;
    std::atomic<qint64> mClosed = 0;
    std::atomic<qint64> mResumed = 0;
    std::atomic<int> mKeepAliveMs = kKeepAliveMilliseconds;
    std::atomic<int> mReadTimeoutMs = kReadTimeoutMilliseconds;
    std::mutex mPeersMutex;
    std::map<quint32, int> mPeers;        // Open connections by peer address. Guarded by `mPeersMutex`.
    std::atomic<bool> mAsksHeads = false; // A refusal or a body limit is set.
    std::mutex mJobsMutex;
    std::condition_variable mJobsChanged;
    std::deque<std::unique_ptr<LoopbackConnection>> mJobs; // Whole requests or heads to check. Guarded by `mJobsMutex`.
    std::mutex mReturnedMutex;
    std::vector<std::unique_ptr<LoopbackConnection>> mReturned; // Given back to the reader. Guarded by it.
    int mWake[2] = {-1, -1}; // A pipe that wakes the reader when a connection is given back.
    std::vector<std::jthread> mPool;
    std::jthread mReader;
};

/// Holds the requests of a server that takes up what an earlier one kept: none is answered before it is open, so that
/// a client that comes back the moment the server listens again neither reads an empty server nor stores what the
/// server then forgets. Opened once, it stays open.
class RequestGate {
public:
    explicit RequestGate(bool open)
        : mOpen(open)
    {
    }
    void open()
    {
        {
            const std::lock_guard lock(mMutex);
            mOpen = true;
        }
        mOpened.notify_all();
    }
    void wait()
    {
        std::unique_lock lock(mMutex);
        mOpened.wait(lock, [this] { return mOpen; });
    }

private:
    std::mutex mMutex;
    std::condition_variable mOpened;
    bool mOpen; // Guarded by `mMutex`.
};

/// A stand-in for B2's native API, uploads and downloads on a loopback server. It is as strict as the service: every
/// call must carry a token that it issued and that has not expired, every upload the SHA-1 of its bytes, and a large
/// file its parts in order. A key may be restricted to the files whose names begin with a prefix, as the service's
/// application keys are: its tokens reach no other file, and its uploads are refused at their header once they would
/// keep more than the key's capacity.
class BackblazeStandIn {
public:
    /// `port` 0 takes a free one. With `holdUntilKept`, requests wait until `keepIn` has taken up the folder.
    explicit BackblazeStandIn(int port = 0, bool holdUntilKept = false);
    ~BackblazeStandIn();

    /// Keeps the stored files in `folder` from now on, and first takes up those that an earlier stand-in kept there.
    /// Their bytes stay on the disk: `files` holds only those of a stand-in that keeps no folder. Call it before a
    /// client connects, or hold the requests until then. False, with `error` set, when the folder can't be read or
    /// made.
    bool keepIn(const QString& folder, QString& error);

    /// The base URL of the account authorization, of API calls and of downloads.
    QUrl url() const { return mServer.url(); }
    /// Answers an account authorization that came to another server, such as the sync server in front of this
    /// storage: its reply names this server's own API and download URLs, where the client goes on.
    HttpReply authorizeAccount(const HttpRequest& request);
    static constexpr char kAuthorizeAccountPath[] = "/b2api/v2/b2_authorize_account";
    std::vector<HttpRequest> requests() const { return mServer.requests(); }
    void keepRequests(bool keep) { mServer.keepRequests(keep); }
    qint64 connectionCount() const { return mServer.connectionCount(); }
    LoopbackServer& server() { return mServer; }
    /// The requests to the named call, or to "upload", "part" or "download".
    int count(const QString& call) const;

    /// The next request to the named call gets `reply` instead; several queue up. A reply of status 0 lets that
    /// request be served as usual.
    void failNext(const QString& call, const HttpReply& reply);
    /// Asked for each request that `failNext` left to be served as usual, with its call as `count` names it: a reply
    /// of status 0 lets the request be served as usual, any other is sent instead. Set it while no client calls.
    ServerHook<HttpReply(const QString& call, const HttpRequest& request)> onRequest;
    /// Refuses the tokens issued so far.
    void expireTokens() { ++mTokenGeneration; }
    /// Asked for each upload ("upload" or "part") before its body is read: a limit below the body's length stalls
    /// the upload after that many bytes (see `LoopbackServer::setBodyLimit`). `stalled` counts the stalls.
    ServerHook<qint64(const QString& call, const HttpRequest& request)> stallUpload;
    std::atomic<int> stalled = 0;

    /// Adds an application key that reaches the files whose names begin with `namePrefix` and may keep `capacity`
    /// bytes there (any number when below 0). Only a hash of the key is kept. Call it while no client calls.
    void addKey(const QString& id, const QString& applicationKey, const QString& namePrefix, qint64 capacity);
    void clearKeys() { mKeys.clear(); }

    static HttpReply error(int status, const QString& code);

    /// The key that reaches every file, as a stand-in of a test has; an empty key is none.
    QString keyId = "keyid";
    QString key = "applicationkey";
    QString bucketId = "bucketid";
    QString bucketName = "bucket";
    int recommendedPartSize = 4096;
    /// How long the tokens that it issues last, as the service's do.
    qint64 tokenLifetimeMilliseconds = 24 * 3600 * 1000;
    /// Fewer names per listing page than asked for, to page with few files.
    int pageLimit = 1000;
    /// Name to content, and name to file ID, of the stored files; a stand-in that keeps a folder holds their bytes
    /// there and `files` empty.
    std::map<QString, QByteArray> files;
    std::map<QString, QString> fileIds;
    /// The content of a stored file, from memory or from the folder; empty when there is none.
    QByteArray content(const QString& name) const;
    /// Every stored file's content, for a test.
    std::map<QString, QByteArray> storedFiles() const;

private:
    struct LargeFile {
        QString name;
        QString prefix; ///< Of the key that started it.
        std::map<int, qint64> sizes;
        std::map<int, QByteArray> parts; ///< Held in memory only without a folder.
    };
    struct Key {
        QByteArray hash;
        QString prefix;
        qint64 capacity = -1;
    };
    /// What a token allows: the key's prefix and capacity, the upload URL or large file that it is for, and when it
    /// ends.
    struct Grant {
        QString kind;
        QString target;
        QString prefix;
        qint64 capacity = -1;
        qint64 expires = 0;
        int generation = 0;
    };

    HttpReply serve(const HttpRequest& request);
    HttpReply serveCall(const QString& call, const HttpRequest& request);
    HttpReply refuse(const HttpRequest& request);
    HttpReply storeUpload(const HttpRequest& request, const Grant& grant);
    HttpReply storePart(const HttpRequest& request, const Grant& grant);
    QByteArray issue(const QString& kind, const QString& target, const Grant& from);
    /// The live grant of the request's token of `kind` for `target`, if it has one.
    const Grant* grantOf(const HttpRequest& request, const QString& kind, const QString& target = {});
    QString call(const HttpRequest& request) const;
    qint64 sizeOf(const QString& name) const;
    /// The bytes kept under `prefix`, with the parts of large files not yet finished.
    qint64 used(const QString& prefix) const;
    QString partPath(const QString& id, int number) const;
    QString store(const QString& name, const QByteArray& content);
    bool keep(const QString& name, const QString& id, const QByteArray& content);
    void drop(const QString& name);
    bool appendToIndex(const QJsonObject& entry);

    QString mFolder; ///< Where the files are kept; empty to keep them only in memory.
    std::atomic<int> mTokenGeneration = 0;
    int mNextId = 0;
    std::map<QString, Key> mKeys;        ///< By key ID.
    std::map<QByteArray, Grant> mGrants; ///< By token.
    std::map<QString, qint64> mSizes;    ///< Name to size of the files kept in the folder.
    std::map<QString, LargeFile> mLargeFiles;
    std::map<QString, std::vector<HttpReply>> mInjected;
    std::map<QString, int> mCounts;
    RequestGate mGate;
    LoopbackServer mServer;
};

/// A stand-in for Dropbox's API and content hosts on one loopback server. Requests must carry the token, header
/// arguments must be ASCII JSON, and upload sessions must be appended at the offset that they hold.
class DropboxStandIn {
public:
    DropboxStandIn();

    QUrl url() const { return mServer.url(); }
    std::vector<HttpRequest> requests() const { return mServer.requests(); }
    /// The requests to a path such as "/2/files/list_folder".
    int count(const QString& path) const;
    /// The next request to the path gets `reply` instead; several queue up. Status 0 serves that request as usual.
    void failNext(const QString& path, const HttpReply& reply);

    static HttpReply error(int status, const QString& summary);

    QString token = "dropbox-token";
    /// Entries per listing page.
    int pageLimit = 2000;
    /// Path (as displayed) to content; folders hold no content.
    std::map<QString, QByteArray> files;
    std::set<QString> folders;

private:
    struct Session {
        QByteArray content;
        bool finished = false;
    };

    HttpReply serve(const HttpRequest& request);
    HttpReply serveRequest(const HttpRequest& request, const QJsonObject& argument);
    HttpReply listFrom(const QString& folder, qsizetype start);
    QJsonObject metadata(const QString& path) const;

    int mNextId = 0;
    std::map<QString, Session> mSessions;
    std::map<QString, std::vector<HttpReply>> mInjected;
    std::map<QString, int> mCounts;
    LoopbackServer mServer;
};

/// A stand-in for the Google Drive API on a loopback server: the token on every request, search expressions that
/// must parse, listings in pages, trash batches with a reply per item, and resumable uploads that report their range.
class GoogleDriveStandIn {
public:
    struct File {
        QString title;
        QString parent;
        QString mimeType;
        QByteArray content;
        bool trashed = false;
    };

    GoogleDriveStandIn();

    QUrl url() const { return mServer.url(); }
    std::vector<HttpRequest> requests() const { return mServer.requests(); }
    int count(const QString& path) const;
    /// The next request to the path (without the file ID for uploads: "/upload") gets `reply` instead. Status 0 serves
    /// that request as usual.
    void failNext(const QString& path, const HttpReply& reply);
    /// The next content PUT stores only this many bytes and is answered 503.
    qint64 breakUploadAfter = -1;
    QString add(const File& file);

    QString token = "google-token";
    int pageLimit = 100;
    std::map<QString, File> files;

private:
    struct Session {
        QString fileID;
        File file;
        qint64 size = 0;
    };

    HttpReply serve(const HttpRequest& request);
    HttpReply serveRequest(const HttpRequest& request);
    HttpReply serveUpload(const HttpRequest& request);
    HttpReply serveBatch(const HttpRequest& request);
    QJsonObject resource(const QString& id) const;

    int mNextId = 0;
    std::map<QString, Session> mSessions;
    std::map<QString, std::vector<HttpReply>> mInjected;
    std::map<QString, int> mCounts;
    LoopbackServer mServer;
};
