#include "Tests/Support/LoopbackServer.h"

#include <QJsonDocument>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace {

QMap<QString, QString> parseItems(QByteArray encoded)
{
    QMap<QString, QString> items;
    for (const QByteArray& item : encoded.replace('+', ' ').split('&')) {
        const QByteArray name = item.left(item.contains('=') ? item.indexOf('=') : item.size());
        if (!name.isEmpty())
            items.insert(QUrl::fromPercentEncoding(name), QUrl::fromPercentEncoding(item.mid(name.size() + 1)));
    }
    return items;
}

/// Waits until the socket is ready for `event`. False once the server stops.
bool waitFor(int socket, short event, const std::atomic<bool>& stopping)
{
    constexpr int kPollMilliseconds = 10;
    pollfd entry {socket, event, 0};
    while (!stopping) {
        if (poll(&entry, 1, kPollMilliseconds) > 0)
            return true;
    }
    return false;
}

/// One client's socket, which it owns.
class Connection {
public:
    Connection(int socket, const std::atomic<bool>& stopping)
        : mSocket(socket)
        , mStopping(stopping)
    {
        const int enable = 1;
        setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &enable, sizeof enable);
    }

    ~Connection() { close(mSocket); }

    std::optional<HttpRequest> readRequest()
    {
        while (!mInput.contains("\r\n\r\n")) {
            if (!receive())
                return std::nullopt;
        }
        QByteArrayList lines = take(mInput.indexOf("\r\n\r\n") + 4).trimmed().split('\n');
        const QByteArrayList requestLine = lines.takeFirst().split(' ');

        HttpRequest request;
        for (const QByteArray& line : lines)
            request.headers.insert(line.left(line.indexOf(':')).toLower(), line.mid(line.indexOf(':') + 1).trimmed());
        request.method = requestLine.value(0);
        request.url = QUrl::fromEncoded("http://" + request.header("Host") + requestLine.value(1));

        if (request.header("Expect") == "100-continue")
            send("HTTP/1.1 100 Continue\r\n\r\n");
        const qsizetype length = request.header("Content-Length").toLongLong();
        while (mInput.size() < length) {
            if (!receive())
                return std::nullopt;
        }
        request.body = take(length);
        return request;
    }

    /// Whether the connection can serve another request.
    bool writeReply(const HttpReply& reply)
    {
        const qint64 length = reply.body.size() * reply.repeat;
        QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + " Status\r\n";
        for (const auto& [name, value] : reply.headers.asKeyValueRange())
            head += name + ": " + value + "\r\n";
        if (!send(head + "Content-Length: " + QByteArray::number(length) + "\r\n\r\n"))
            return false;

        for (qint64 left = reply.cutAfter < 0 ? length : std::min(length, reply.cutAfter); left > 0;
             left -= reply.body.size()) {
            if (!send(QByteArrayView(reply.body).first(std::min<qint64>(left, reply.body.size()))))
                return false;
        }
        while (reply.stalls && receive()) {}
        return reply.cutAfter < 0;
    }

private:
    QByteArray take(qsizetype count)
    {
        const QByteArray bytes = mInput.left(count);
        mInput.remove(0, count);
        return bytes;
    }

    bool receive()
    {
        char buffer[1 << 16];
        const ssize_t count = waitFor(mSocket, POLLIN, mStopping) ? recv(mSocket, buffer, sizeof buffer, 0) : 0;
        if (count > 0)
            mInput.append(buffer, count);
        return count > 0;
    }

    bool send(QByteArrayView bytes)
    {
        while (!bytes.isEmpty() && waitFor(mSocket, POLLOUT, mStopping)) {
            const ssize_t count = ::send(mSocket, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (count < 0 && errno != EAGAIN)
                break;
            bytes = bytes.sliced(std::max<ssize_t>(count, 0));
        }
        return bytes.isEmpty();
    }

    const int mSocket;
    const std::atomic<bool>& mStopping;
    QByteArray mInput;
};

} // namespace

QMap<QString, QString> HttpRequest::query() const
{
    return parseItems(url.query(QUrl::FullyEncoded).toUtf8());
}

QMap<QString, QString> HttpRequest::form() const
{
    return parseItems(body);
}

QJsonObject HttpRequest::json() const
{
    return QJsonDocument::fromJson(body).object();
}

HttpReply HttpReply::json(const QJsonObject& object, int status)
{
    return {status, QJsonDocument(object).toJson(QJsonDocument::Compact), {{"Content-Type", "application/json"}}};
}

LoopbackServer::LoopbackServer(Handler handler)
    : mHandler(std::move(handler))
    , mListener(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
{
    qputenv("no_proxy", "127.0.0.1,localhost");

    sockaddr_in address {.sin_family = AF_INET, .sin_addr = {htonl(INADDR_LOOPBACK)}};
    auto* generic = reinterpret_cast<sockaddr*>(&address);
    socklen_t size = sizeof address;
    if (bind(mListener, generic, size) != 0 || listen(mListener, SOMAXCONN) != 0
        || getsockname(mListener, generic, &size) != 0)
        throw std::runtime_error("cannot listen on loopback");
    mPort = ntohs(address.sin_port);
    mAcceptor = std::jthread(&LoopbackServer::acceptConnections, this);
}

LoopbackServer::~LoopbackServer()
{
    mStopping = true;
    mAcceptor.join();
    mConnections.clear();
    close(mListener);
}

QUrl LoopbackServer::url(const QString& pathAndQuery) const
{
    return QString("http://127.0.0.1:%1").arg(mPort) + pathAndQuery;
}

std::vector<HttpRequest> LoopbackServer::requests() const
{
    const std::lock_guard lock(mRequestsMutex);
    return mRequests;
}

void LoopbackServer::acceptConnections()
{
    while (waitFor(mListener, POLLIN, mStopping)) {
        if (const int socket = accept4(mListener, nullptr, nullptr, SOCK_CLOEXEC); socket >= 0)
            mConnections.emplace_back(&LoopbackServer::serve, this, socket);
    }
}

void LoopbackServer::serve(int socket)
{
    const auto handle = [this](const HttpRequest& request) {
        const std::lock_guard oneAtATime(mHandlerMutex);
        {
            const std::lock_guard lock(mRequestsMutex);
            mRequests.push_back(request);
        }
        return mHandler(request);
    };

    Connection connection(socket, mStopping);
    while (const std::optional<HttpRequest> request = connection.readRequest()) {
        if (!connection.writeReply(handle(*request)))
            break;
    }
}
