#pragma once

#include "SyncServer/LoopbackServer.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>

#include <deque>
#include <memory>
#include <optional>

/// A stand-in for the sync service on a loopback HTTPS server, with its own certificate authority. It keeps every
/// account in memory: clients and their secrets, sessions, folder and photo records, the change bus, preview data,
/// settings and assets with reference counts, and a storage stand-in (B2's API) for the files, where each account has
/// a key of its own that reaches only its own files ("USER-ID/...") and holds at most `storageBytes`.
///
/// It is as strict as the service: every request but enrolment must carry a live session token and a proof value
/// made with the client's secret, and a request that the session has already taken with that proof is refused. Faults
/// are injected per endpoint and request with `failNext` or `onRequest`. The handler runs one request at a time, on the
/// server's threads; the public maps may be read by a test while no client is syncing, or under `lock()`.
class SyncServerStandIn {
public:
    struct Client {
        QString guid;
        QString name;
        QString type;
        /// Known once the client has enrolled or logged in since the server started; only its hash is kept.
        QString secret;
        QString userId;
        QByteArray secretHash;
    };

    struct Account {
        QString userId;
        QString email;
        QByteArray passwordHash; ///< Salted; empty for an account whose password an earlier server didn't keep.
        QByteArray passwordSalt;
        QString storageKeyId;
        std::map<QString, Client> clients;
        std::map<QString, QJsonObject> folders;
        std::map<QString, QJsonObject> photos;
        std::map<QString, QJsonObject> albums;
        std::map<QString, std::map<QString, QJsonObject>> settings; ///< By photo GUID, then by kind.
        std::map<QString, std::map<int, QJsonObject>> previews;
        std::map<QString, QJsonObject> assets;     ///< By "TYPE_GUID".
        std::map<QString, QJsonObject> presets;    ///< By UUID.
        std::map<QString, QJsonObject> categories; ///< By UUID.
        std::vector<QJsonObject> messages;
    };

    /// A port of 0 takes a free one. Without an identity, the server makes a new authority of its own. With
    /// `holdUntilKept`, the server and its storage answer no request until `keepIn` has taken up their folder.
    explicit SyncServerStandIn(int port = 0, int storagePort = 0,
                               std::optional<LoopbackTlsIdentity> identity = std::nullopt, bool holdUntilKept = false);
    const LoopbackTlsIdentity& identity() const { return mIdentity; }
    ~SyncServerStandIn();

    /// "127.0.0.1:PORT", the server name that a client is configured with.
    QString serverName() const;
    QUrl url(const QString& path = {}) const;
    /// The certificate authority that signed the server's certificate, as a PEM file; the stand-in writes it.
    bool writeCaFile(const QString& path) const;
    /// The storage stand-in's base URL and credentials, which enrolment hands to the client.
    BackblazeStandIn& storage() { return *mStorage; }

    std::vector<HttpRequest> requests() const { return mServer->requests(); }
    qint64 connectionCount() const { return mServer->connectionCount(); }
    /// A server that runs for long keeps no record of the requests, its own or its storage's.
    void keepRequests(bool keep)
    {
        mServer->keepRequests(keep);
        mStorage->keepRequests(keep);
    }
    /// The requests so far to "METHOD /api/path".
    int count(const QString& methodAndPath) const;

    /// The next request to "METHOD /api/path" gets `reply` instead; several queue up. Status 0 serves it as usual.
    void failNext(const QString& methodAndPath, const HttpReply& reply);
    /// Called for every request before it is served; a reply with a status other than 0 is sent instead.
    ServerHook<HttpReply(const HttpRequest&)> onRequest;

    /// Ends every session: the next request of each client is answered 401.
    void expireSessions();
    /// Messages per page of the change bus, photo records per page, and photos whose settings a page brings.
    int messagePageSize = 500;
    int photoPageSize = 100;
    int settingsPageSize = 100;
    /// Server parameters handed out by "/api/config"; the fast poll is the shortest that a client keeps.
    QJsonObject desktopConfig {{"batch_size", 200}, {"fast_poll_frequency", 2000}, {"slow_poll_frequency", 60000}};

    /// Creates an account that clients enrol with by e-mail and password; an account of that e-mail address takes the
    /// password. Before `keepIn`, the accounts that the folder holds come first and keep their IDs.
    void addAccount(const QString& email, const QString& password);
    /// The e-mail addresses of the accounts, in order.
    QStringList accounts() const;
    /// The storage key ID and key that the account's clients are given.
    QString storageKeyId(const QString& email);
    QString storageKey(const QString& email);
    /// What each account may keep in the storage: the size that a client takes when the server names none.
    qint64 storageBytes = 1000LL * 1000 * 1000;
    /// The longest API request body, larger ones refused at their header.
    static constexpr qint64 kMaxRequestBytes = 64LL * 1000 * 1000;
    /// Posts a message from a third client, as the service does for resets and logouts.
    void postMessage(const QString& email, QJsonObject message);

    /// Keeps the accounts, records, messages and files in `folder` from now on, and first takes up what an earlier
    /// server kept there. Call it after `addAccount`, and before a client connects unless the requests are held until
    /// then. False, with `error` set, when the folder can't be read or written.
    bool keepIn(const QString& folder, QString& error);

    std::mutex& lock() { return mMutex; }
    Account* account(const QString& email);

private:
    HttpReply serve(const HttpRequest& request);
    HttpReply route(const QString& call, const HttpRequest& request, const QJsonObject& body);
    HttpReply dispatch(const QString& call, const QString& method, const QString& path, const QJsonObject& body,
                       const QString& clientGuid);
    HttpReply enroll(const QJsonObject& body);
    struct Session {
        QString client;
        /// The proof counters that the session has seen, each with the digests of the requests taken with it; every
        /// counter at or below `floor` is refused.
        std::map<int, std::set<QByteArray>> seen;
        int floor = -1;
    };
    /// The digest of a request as a proof is taken with: its method and path, and its body as compact JSON, whose keys
    /// come in one order whatever order they were sent in.
    static QByteArray requestDigest(const QString& call, const QJsonObject& body);
    /// False for a request that the session has taken already with this proof, or for a proof at or below the floor:
    /// a request seen on the way can't be sent again. One proof serves every request of one call of the client, its
    /// pages and batches, which differ from each other.
    static bool firstUse(Session& session, int counter, const QByteArray& digest);
    Account& createAccount(const QString& email, const QString& userId, const QString& keyId);
    /// Opens the account of `email` with `password`, or gives the account that exists the password where it has
    /// another; journaled either way. Under the mutex.
    void giveAccount(const QString& email, const QString& password);
    void setPassword(Account& account, const QString& password);
    QString deriveStorageKey(const QString& keyId) const;
    void journalAccount(const Account& account);
    /// Rewrites a journal whose enrolments an earlier server kept with their secrets in the clear, or its requests with
    /// their session tokens.
    bool hashJournalSecrets(const QString& path, QString& error);
    void journal(QJsonObject entry);
    void replay(const QJsonObject& entry);
    /// The time of the change in hand: now, or the journalled time of one taken up again.
    QDateTime now() const;
    HttpReply authenticate(const QJsonObject& body);
    HttpReply messages(const QString& method, Account& account, const QJsonObject& body, const Client& client);
    HttpReply records(const QString& method, std::map<QString, QJsonObject>& store, const char* arrayKey,
                      Account& account, const QJsonObject& body, bool paged);
    HttpReply previews(const QString& method, Account& account, const QJsonObject& body);
    HttpReply settings(const QString& method, Account& account, const QJsonObject& body);
    HttpReply assets(const QString& method, const QString& path, Account& account, const QJsonObject& body);
    HttpReply presets(const QString& method, Account& account, const QJsonObject& body);
    HttpReply categories(const QString& method, Account& account, const QJsonObject& body);
    void appendMessage(Account& account, QJsonObject message);
    /// A change message from the client that sent `body`, for the other clients of the account.
    QJsonObject changeMessage(const QJsonObject& body, const QString& guid, int type, int objectType,
                              const QString& changeGuid = {}) const;
    QJsonObject photoWithExtras(Account& account, const QString& guid, bool withSettings);

    mutable std::mutex mMutex;
    std::map<QString, Account> mAccounts;      ///< By e-mail. Guarded by `mMutex`.
    std::map<QString, Session> mSessions;      ///< By token. Guarded by `mMutex`.
    std::map<QString, QString> mClientAccount; ///< Client GUID to e-mail.
    /// The accounts added before `keepIn`, which come again after those that the folder holds.
    std::vector<std::pair<QString, QString>> mGiven;
    QByteArray mStorageSecret; ///< What the accounts' storage keys are made from; in the folder, owner-only.
    std::map<QString, std::deque<HttpReply>> mInjected;
    std::map<QString, int> mCounts;
    qint64 mNextIndex = 1;
    int mNextId = 1;
    std::unique_ptr<QFile> mJournal; ///< Where changes are written down, once `keepIn` has opened it.
    QDateTime mReplayTime;           ///< Set while the journal is read again.
    LoopbackTlsIdentity mIdentity;
    RequestGate mGate;
    std::unique_ptr<BackblazeStandIn> mStorage;
    std::unique_ptr<LoopbackServer> mServer;
};
