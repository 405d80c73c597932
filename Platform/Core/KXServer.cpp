/*
 * Runs an HTTP server on its own thread. The listener gives each accepted socket a `Session`,
 * which feeds the bytes to a parser, passes each finished request to the connection's callbacks
 * and writes the answer back. `KXServerInitialize` has to come before listening, and listening
 * before remote connections are accepted. Other threads can ask for the port at any time, because
 * it is atomic. The functions at the end keep a port number in a file per product and don't need a
 * server object.
 */
#include "Platform/Core/KXServer.h"

#include "Platform/Core/KXErrors.h"

#include <QDir>
#include <QNetworkProxy>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <mutex>

struct __KXServerConnection : CBaseCore {
    QString peerAddress;
    KXServerConnectionCallbacks callbacks;
};

struct __KXServer : CBaseCore {
    ~__KXServer() override
    {
        // Ending the thread deletes the listener, and with it the sockets and sessions that it
        // owns, so `didEnd` can still be called here. The wait keeps the members alive until that
        // is over. It has to happen on another thread, since a thread can't wait for itself.
        thread.quit();
        thread.wait();
    }

    int announceConnection(__KXServerConnection* connection, __KXHttpMessage* request)
    {
        // The pair is copied under the lock, but called without it. The callback can therefore
        // call `KXServerSetConnectionCreateCB`, which would otherwise deadlock on the same mutex.
        std::unique_lock lock(mutex);
        const auto [callback, context] = onConnection;
        lock.unlock();
        return callback ? callback(connection, request, context) : kKXErrNotReady;
    }

    QThread thread;
    QTcpServer* listener = nullptr; ///< Lives on `thread`, and is deleted when that ends.
    std::atomic<uint16_t> port = 0;
    std::mutex mutex;
    std::pair<KXServerConnectionCreateCB, void*> onConnection; ///< Guarded by `mutex`.
};

namespace {

constexpr int kInternalServerError = 500;
constexpr std::chrono::seconds kIdleTimeout(120);

/// Serves the requests of one socket, and goes with it.
class Session : public QObject {
public:
    Session(__KXServer& server, QTcpSocket* socket)
        : QObject(socket)
        , mServer(server)
        , mSocket(socket)
    {
        // Stored in the connection because the socket doesn't keep the address after it
        // disconnects.
        mConnection->peerAddress = socket->peerAddress().toString();
        connect(socket, &QTcpSocket::readyRead, this, &Session::serve);
        // Outgoing bytes count as activity, so a long answer to a slow client isn't cut off while
        // it makes progress. This overload of `start` reuses the interval that is set below.
        connect(socket, &QTcpSocket::bytesWritten, &mIdleTimer, qOverload<>(&QTimer::start));
        // Deleting the socket deletes the session, which is its child. It is put off until the
        // event loop runs again, because the socket is still emitting its signal.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(&mIdleTimer, &QTimer::timeout, socket, &QObject::deleteLater);
        mIdleTimer.start(kIdleTimeout);
    }

    ~Session() override
    {
        // Runs while the socket is itself being destroyed, so nothing here can use `mSocket`.
        // `didEnd` is null if the callbacks were never set.
        if (const KXServerConnectionCallbacks& callbacks = mConnection->callbacks; callbacks.didEnd) {
            callbacks.didEnd(mConnection, callbacks.context);
        }
    }

private:
    bool isOpen() const { return mSocket->state() == QAbstractSocket::ConnectedState; }

    void serve()
    {
        const QByteArray bytes = mSocket->readAll();
        // Once an answer has closed the connection, whatever the client still sends is read and
        // dropped.
        if (!isOpen()) {
            return;
        }
        mParser.append(bytes);
        // One read can bring several requests, or only part of one. `isOpen` is tested first, so
        // that no request is taken after an answer that closes the connection.
        for (KXSharedPtrC<__KXHttpMessage> request; isOpen() && (request = mParser.takeRequest());) {
            handle(request);
        }
        if (mParser.errorStatus() != 0) {
            refuse(mParser.errorStatus());
        } else if (mParser.takeContinueRequest()) {
            // The client is holding back the body of its request until it gets this line.
            mSocket->write("HTTP/1.1 100 Continue\r\n\r\n");
        }
        mIdleTimer.start();
    }

    void handle(__KXHttpMessage* request)
    {
        // The resulting status is not looked at: what counts is whether the request has a
        // response. A handler that answers and then fails still has its answer sent, and one that
        // succeeds without answering causes a 500.
        KXCatchErrors([&]() -> int {
            // The flag is set before the call, so a connection is announced once, even if that
            // fails.
            if (!std::exchange(mIsAnnounced, true)) {
                KX_TRY(mServer.announceConnection(mConnection, request));
            }
            // Read after the announcement, which is where the callbacks are normally set.
            const KXServerConnectionCallbacks& callbacks = mConnection->callbacks;
            KX_REQUIRE(callbacks.handleRequest, kKXErrNotReady);
            return callbacks.handleRequest(mConnection, request, callbacks.context);
        });
        if (request->response) {
            send(*request->response, request->method != "HEAD", mParser.keepsAlive());
        } else {
            refuse(kInternalServerError);
        }
    }

    void refuse(int status)
    {
        __KXHttpMessage response;
        response.status = status;
        send(response, false, false);
    }

    void send(const __KXHttpMessage& response, bool withBody, bool keepAlive)
    {
        mSocket->write(KXHttpMessageSerializeResponse(response, withBody, keepAlive));
        if (!keepAlive) {
            // The socket first sends what is waiting to be written, but leaves the connected state
            // at once, which ends the loop in `serve`.
            mSocket->disconnectFromHost();
        }
    }

    __KXServer& mServer;
    QTcpSocket* mSocket;
    KXSharedPtrC<__KXServerConnection> mConnection = KXAdoptC(new __KXServerConnection);
    KXHttpRequestParser mParser;
    QTimer mIdleTimer;
    bool mIsAnnounced = false;
};

int listen(__KXServer& server, const QHostAddress& address, uint16_t port)
{
    const auto rebind = [&] {
        // A server that already listens can't listen again, so it is closed first. After a failure
        // the port is 0, which means not listening. If port 0 was asked for, `serverPort` gives
        // the number that the system picked.
        server.listener->close();
        server.port = server.listener->listen(address, port) ? server.listener->serverPort() : 0;
    };
    // The listener may only be touched on its own thread. Other threads block until `rebind` is
    // done, which keeps its captured references valid and `port` up to date below. A blocking call
    // from the server's own thread would wait for itself, so that one is direct.
    const bool isOwnThread = QThread::currentThread() == &server.thread;
    QMetaObject::invokeMethod(server.listener, rebind,
                              isOwnThread ? Qt::DirectConnection : Qt::BlockingQueuedConnection);
    return server.port != 0 ? kKXNoError : kKXErrFailed;
}

QString serverDataFile(const QString& productKey)
{
    // Encoding keeps the key a single file name: "a/b" becomes "a%2Fb.port" and not a file in a
    // folder "a".
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/KXPhotoCore/Servers/"
         + QUrl::toPercentEncoding(productKey) + ".port";
}

} // namespace

KXSharedPtrC<__KXServer> KXServerCreate()
{
    return KXAdoptC(new __KXServer);
}

int KXServerInitialize(__KXServer* server)
{
    KX_REQUIRE(server && !server->listener, kKXErrBadParam);
    auto* listener = new QTcpServer;
    listener->setProxy(QNetworkProxy::NoProxy);
    // With the listener as context, the lambda runs on the listener's thread, so sessions are
    // created there. The listener has no parent, because an object with a parent can't be moved to
    // another thread.
    QObject::connect(listener, &QTcpServer::newConnection, listener, [server, listener] {
        while (QTcpSocket* socket = listener->nextPendingConnection()) {
            new Session(*server, socket);
        }
    });
    QObject::connect(&server->thread, &QThread::finished, listener, &QObject::deleteLater);
    listener->moveToThread(&server->thread);
    server->listener = listener;
    server->thread.setObjectName("KXServer");
    server->thread.start();
    return kKXNoError;
}

void KXServerSetConnectionCreateCB(__KXServer* server, KXServerConnectionCreateCB callback, void* context)
{
    const std::lock_guard lock(server->mutex);
    server->onConnection = {callback, context};
}

int KXServerStartListening(__KXServer* server, uint16_t port)
{
    KX_REQUIRE(server && server->listener, kKXErrNotReady);
    return KX_LOGGED(listen(*server, QHostAddress::LocalHost, port));
}

uint16_t KXServerGetListeningPort(__KXServer* server)
{
    return server ? server->port.load() : 0;
}

int KXServerAcceptRemoteConnections(__KXServer* server)
{
    // Read before `listen` resets it, so that clients which know the port can go on using it.
    const uint16_t port = KXServerGetListeningPort(server);
    KX_REQUIRE(port != 0, kKXErrNotReady);
    const int status = listen(*server, QHostAddress::Any, port);
    if (status != kKXNoError) {
        // Another program has the port on some interface; local clients must not lose the server over that.
        KX_TRY(listen(*server, QHostAddress::LocalHost, port));
    }
    // The first failure is reported even when loopback works again, so the caller learns that
    // other computers can't connect.
    return KX_LOGGED(status);
}

void KXServerConnectionSetCallbacks(__KXServerConnection* connection, const KXServerConnectionCallbacks& callbacks)
{
    // Sessions read these on the server's thread without a lock, so set them there, for instance
    // while the connection is being announced.
    connection->callbacks = callbacks;
}

QString KXServerConnectionGetPeerAddress(__KXServerConnection* connection)
{
    return connection->peerAddress;
}

int KXUtilsWriteServerData(const QString& productKey, uint16_t port)
{
    KX_REQUIRE(!productKey.isEmpty(), kKXErrBadParam);
    // The data goes to a temporary file that replaces the old one on `commit`, so a reader finds a
    // whole record, old or new.
    QSaveFile file(serverDataFile(productKey));
    KX_REQUIRE(QDir().mkpath(QFileInfo(file.fileName()).path()) && file.open(QIODevice::WriteOnly), kKXErrCannotOpen);
    file.write(QByteArray::number(port) + '\n');
    KX_REQUIRE(file.commit(), kKXErrWrite);
    return kKXNoError;
}

int KXUtilsReadServerData(const QString& productKey, uint16_t& port)
{
    QFile file(serverDataFile(productKey));
    if (!file.open(QIODevice::ReadOnly)) {
        return kKXErrFileNotFound;
    }
    // `toUShort` gives 0 for text that isn't a number or doesn't fit, such as "70000", so one test
    // covers a damaged record and a stored 0.
    port = file.readLine().trimmed().toUShort();
    KX_REQUIRE(port != 0, kKXErrBadData);
    return kKXNoError;
}

void KXUtilsDeleteServerData(const QString& productKey)
{
    QFile::remove(serverDataFile(productKey));
}
