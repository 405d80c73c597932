/*
 * Serves HTTP on a loopback port from inside the test process, and builds a small imitation of the
 * B2 storage API on top. `LoopbackServer` accepts connections on one thread and hands each to
 * `serve`, where a `Connection` parses requests and writes the handler's replies until either side
 * ends. `BackblazeStandIn` is such a handler: it counts the call, gives an injected reply if one
 * is queued, and otherwise answers from its maps of files. Those maps have no lock here;
 * `mHandlerMutex` lets one request at a time reach them. Socket waits watch `mStopping`, so the
 * destructor can end the threads.
 */
#include "Tests/Support/LoopbackServer.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Splits first and decodes afterwards, so an encoded separator stays in its value: "a=1%262&b"
// gives a = "1&2" and an empty b. Plus signs become spaces before that, which keeps "%2B" a plus.
// Items without a name are dropped, and the last of several with the same name wins.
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
        // An error or a hang-up also makes `poll` return more than 0, and the `recv` or `send`
        // that follows then reports it. The short time-out bounds how long a stop goes unnoticed.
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
        // A reply goes out as a head and then its body. Without this option the system may hold
        // back a small second write until the first is acknowledged.
        const int enable = 1;
        setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &enable, sizeof enable);
    }

    ~Connection() { close(mSocket); }

    // The next request on this connection, or none once the client has closed it, an error occurs
    // or the server stops. Bytes beyond this request stay in `mInput` for the next call.
    std::optional<HttpRequest> readRequest()
    {
        while (!mInput.contains("\r\n\r\n")) {
            if (!receive())
                return std::nullopt;
        }
        // Splitting at the line feed leaves a carriage return on the lines, which trimming takes
        // off the header values. In the request line it sits behind the protocol version, which
        // isn't used.
        QByteArrayList lines = take(mInput.indexOf("\r\n\r\n") + 4).trimmed().split('\n');
        const QByteArrayList requestLine = lines.takeFirst().split(' ');

        HttpRequest request;
        for (const QByteArray& line : lines)
            request.headers.insert(line.left(line.indexOf(':')).toLower(), line.mid(line.indexOf(':') + 1).trimmed());
        request.method = requestLine.value(0);
        request.url = QUrl::fromEncoded("http://" + request.header("Host") + requestLine.value(1));

        // A client that sends this header holds its body back until it is told to go on, so the
        // answer must come before the wait for the body.
        if (request.header("Expect") == "100-continue")
            send("HTTP/1.1 100 Continue\r\n\r\n");
        // The body is measured by this header alone. Without a number in it the length is 0 and
        // the body is empty.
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
        // `repeat` gives a large reply from a small body, without holding it all in memory.
        const qint64 length = reply.body.size() * reply.repeat;
        QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + " Status\r\n";
        for (const auto& [name, value] : reply.headers.asKeyValueRange())
            head += name + ": " + value + "\r\n";
        if (!send(head + "Content-Length: " + QByteArray::number(length) + "\r\n\r\n"))
            return false;

        // The head has announced the full length even if the reply is cut. With a body of 1000
        // bytes, `repeat` 3 and `cutAfter` 2500, it promises 3000 and the loop sends 1000, 1000
        // and 500.
        for (qint64 left = reply.cutAfter < 0 ? length : std::min(length, reply.cutAfter); left > 0;
             left -= reply.body.size()) {
            if (!send(QByteArrayView(reply.body).first(std::min<qint64>(left, reply.body.size()))))
                return false;
        }
        // A stalling reply keeps the connection open without another word, until the client closes
        // it or the server stops.
        while (reply.stalls && receive()) {}
        // After a cut reply the client still expects bytes. False makes `serve` close the
        // connection, which the client sees as a broken transfer.
        return reply.cutAfter < 0;
    }

private:
    QByteArray take(qsizetype count)
    {
        const QByteArray bytes = mInput.left(count);
        mInput.remove(0, count);
        return bytes;
    }

    // False when the client has closed the connection, on an error and when the server stops: all
    // three end the reading.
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
            // A client that has gone away would otherwise raise SIGPIPE and end the test program.
            // The call doesn't block either, so all waiting happens in `waitFor`, which notices a
            // stop. When the buffer is full, nothing is cut from `bytes` and the loop waits again.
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
    // The query is taken still encoded, because `parseItems` decodes it. Decoding twice would
    // spoil values that contain a percent sign.
    return parseItems(url.query(QUrl::FullyEncoded).toUtf8());
}

QMap<QString, QString> HttpRequest::form() const
{
    return parseItems(body);
}

QJsonObject HttpRequest::json() const
{
    // A body that isn't a JSON object gives an empty object, not an error.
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
    // Keeps clients that heed this variable from sending loopback requests to a proxy. It holds
    // for the whole process and stays set afterwards.
    qputenv("no_proxy", "127.0.0.1,localhost");

    // The port is left at 0, so the system picks a free one and `getsockname` reads it back into
    // the same structure. Servers can thus run side by side.
    sockaddr_in address {.sin_family = AF_INET, .sin_addr = {htonl(INADDR_LOOPBACK)}};
    auto* generic = reinterpret_cast<sockaddr*>(&address);
    socklen_t size = sizeof address;
    if (bind(mListener, generic, size) != 0 || listen(mListener, SOMAXCONN) != 0
        || getsockname(mListener, generic, &size) != 0)
        throw std::runtime_error("cannot listen on loopback");
    mPort = ntohs(address.sin_port);
    // The thread starts last, when the listener and the port are ready.
    mAcceptor = std::jthread(&LoopbackServer::acceptConnections, this);
}

LoopbackServer::~LoopbackServer()
{
    // The order matters. The flag ends the waits, and joining the acceptor makes sure that nothing
    // is added to `mConnections` while it is cleared. The listener is closed last, since the
    // acceptor polls it.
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
    // Returns a copy, so the caller can look through it while further requests come in.
    const std::lock_guard lock(mRequestsMutex);
    return mRequests;
}

void LoopbackServer::acceptConnections()
{
    while (waitFor(mListener, POLLIN, mStopping)) {
        // A failed accept, as when the client has already left, is passed over and the loop waits
        // for the next one.
        if (const int socket = accept4(mListener, nullptr, nullptr, SOCK_CLOEXEC); socket >= 0)
            mConnections.emplace_back(&LoopbackServer::serve, this, socket);
    }
}

void LoopbackServer::serve(int socket)
{
    const auto handle = [this](const HttpRequest& request) {
        // Handlers run one at a time, even for requests on different connections. The list of
        // requests has a lock of its own, held only for the push, so `requests` can be called
        // while a handler is running. A request is recorded before its handler sees it.
        const std::lock_guard oneAtATime(mHandlerMutex);
        {
            const std::lock_guard lock(mRequestsMutex);
            mRequests.push_back(request);
        }
        return mHandler(request);
    };

    Connection connection(socket, mStopping);
    // A connection serves requests in turn until reading or writing says that it is over.
    while (const std::optional<HttpRequest> request = connection.readRequest()) {
        if (!connection.writeReply(handle(*request)))
            break;
    }
}

BackblazeStandIn::BackblazeStandIn()
    : mServer([this](const HttpRequest& request) { return serve(request); })
{
}

int BackblazeStandIn::count(const QString& call) const
{
    const auto found = mCounts.find(call);
    return found == mCounts.end() ? 0 : found->second;
}

// Replies queue up for each call name and are used in the order in which they were added.
void BackblazeStandIn::failNext(const QString& call, const HttpReply& reply)
{
    mInjected[call].push_back(reply);
}

HttpReply BackblazeStandIn::error(int status, const QString& code)
{
    return HttpReply::json({{"status", status}, {"code", code}, {"message", code}}, status);
}

// The generation is part of the token: kind "account" in generation 1 gives "account-1". Once the
// generation changes, tokens handed out earlier no longer match.
QByteArray BackblazeStandIn::token(const QString& kind) const
{
    return (kind + '-' + QString::number(mTokenGeneration)).toUtf8();
}

// Storing under a name that exists replaces both content and id, so there is one version of each
// file.
QString BackblazeStandIn::store(const QString& name, const QByteArray& content)
{
    const QString id = "4_z" + QString::number(++mNextId);
    files[name] = content;
    fileIds[name] = id;
    return id;
}

HttpReply BackblazeStandIn::serve(const HttpRequest& request)
{
    const QString path = request.path();
    QString call;
    // The prefix has 10 characters, so "/b2api/v2/b2_get_upload_url" becomes "b2_get_upload_url".
    // A path that matches none of the prefixes is counted under the empty name.
    if (path.startsWith("/b2api/v2/"))
        call = path.mid(10);
    else if (path.startsWith("/upload/"))
        call = "upload";
    else if (path.startsWith("/part/"))
        call = "part";
    else if (path.startsWith("/file/"))
        call = "download";
    // Counted before anything can refuse the call, so failed and injected answers are included.
    ++mCounts[call];
    if (auto& injected = mInjected[call]; !injected.empty()) {
        const HttpReply reply = injected.front();
        injected.erase(injected.begin());
        // An injected reply of status 0 is used up but lets the call through. Queued ahead of an
        // error, it makes the second call fail and not the first.
        if (reply.status != 0)
            return reply;
    }
    if (request.header("User-Agent").isEmpty())
        return error(400, "bad_request");
    return serveCall(call, request);
}

// The order of the checks follows the credentials. Authorising takes the key, uploads and parts
// take the token of their own URL, and what comes after needs the account's token.
HttpReply BackblazeStandIn::serveCall(const QString& call, const HttpRequest& request)
{
    if (call == "b2_authorize_account") {
        if (request.header("Authorization") != "Basic " + (keyId + ':' + key).toUtf8().toBase64())
            return error(401, "unauthorized");
        // Both URLs lead back to this server, so the client's later calls arrive here too. The
        // minimum part size of 1 lets tests split very small files.
        return HttpReply::json({{"accountId", "account"},
                                {"apiUrl", url().toString()},
                                {"downloadUrl", url().toString()},
                                {"recommendedPartSize", recommendedPartSize},
                                {"absoluteMinimumPartSize", 1},
                                {"authorizationToken", QString::fromUtf8(token("account"))},
                                {"allowed", QJsonObject {{"bucketId", bucketId}, {"bucketName", bucketName}}}});
    }
    if (call == "upload")
        return storeUpload(request);
    if (call == "part")
        return storePart(request);
    if (request.header("Authorization") != token("account"))
        return error(401, "expired_auth_token");

    if (call == "download") {
        const QString prefix = "/file/" + bucketName + '/';
        const auto file = files.find(request.path().mid(prefix.size()));
        // The lookup has already cut off as many characters as the prefix has, so its result
        // counts only if the path really starts with the prefix.
        if (!request.path().startsWith(prefix) || file == files.end())
            return error(404, "not_found");
        return {200, file->second, {{"Content-Type", "application/octet-stream"}}};
    }

    const QJsonObject body = request.json();
    // The calls from here on are POST requests with a JSON object, and an empty or unreadable body
    // is refused for all of them.
    if (request.method != "POST" || body.isEmpty())
        return error(400, "bad_request");
    if (call == "b2_list_file_names") {
        if (body["bucketId"] != bucketId || body["maxFileCount"].toInt() < 1)
            return error(400, "bad_request");
        const QString prefix = body["prefix"].toString();
        // The smaller of the client's limit and `pageLimit` applies, so a test can force several
        // pages.
        const int limit = std::min(body["maxFileCount"].toInt(), pageLimit);
        QJsonArray page;
        QJsonValue next = QJsonValue::Null;
        // The start name is inclusive. With files a, b and c and a limit of 2, the first page
        // holds a and b and names c as the next, and a request starting at c goes on without a
        // gap. Names outside the prefix are skipped before the limit is checked, so they neither
        // fill a page nor become the next name. Null marks the last page.
        for (auto it = files.lower_bound(body["startFileName"].toString()); it != files.end(); ++it) {
            if (!it->first.startsWith(prefix))
                continue;
            if (page.size() == limit) {
                next = it->first;
                break;
            }
            page.append(QJsonObject {
                {"fileId", fileIds[it->first]}, {"fileName", it->first}, {"contentLength", qint64(it->second.size())}});
        }
        return HttpReply::json({{"files", page}, {"nextFileName", next}});
    }
    if (call == "b2_get_file_info" || call == "b2_delete_file_version") {
        // The map goes from names to ids, so an id is found by walking through it.
        for (const auto& [name, id] : fileIds) {
            if (id != body["fileId"].toString())
                continue;
            if (call == "b2_get_file_info")
                return HttpReply::json(
                    {{"fileId", id}, {"fileName", name}, {"contentLength", qint64(files[name].size())}});
            if (body["fileName"] != name)
                return error(400, "bad_request");
            files.erase(name);
            fileIds.erase(name);
            return HttpReply::json({{"fileId", id}, {"fileName", name}});
        }
        return error(400, call == "b2_get_file_info" ? "bad_request" : "file_not_present");
    }
    if (call == "b2_get_upload_url") {
        if (body["bucketId"] != bucketId)
            return error(400, "bad_request");
        // The number ties the URL to its token: for 7, the path "/upload/7" is accepted only with
        // the token of kind "upload7".
        const QString n = QString::number(++mNextId);
        return HttpReply::json({{"uploadUrl", url().toString() + "/upload/" + n},
                                {"authorizationToken", QString::fromUtf8(token("upload" + n))}});
    }
    if (call == "b2_start_large_file") {
        if (body["bucketId"] != bucketId || body["fileName"].toString().isEmpty() || body["contentType"] != "b2/x-auto")
            return error(400, "bad_request");
        const QString id = "4_large" + QString::number(++mNextId);
        // Until it is finished, a large file lives only in `mLargeFiles`, so listings and
        // downloads don't show it.
        mLargeFiles[id] = {body["fileName"].toString(), {}};
        return HttpReply::json({{"fileId", id}, {"fileName", body["fileName"]}});
    }
    // What remains concerns a large file that has been started, so its id is looked up once for
    // all these calls. Names that no branch knows end in a refusal as well.
    const QString id = body["fileId"].toString();
    const auto large = mLargeFiles.find(id);
    if (large == mLargeFiles.end())
        return error(400, "bad_request");
    if (call == "b2_get_upload_part_url")
        return HttpReply::json({{"fileId", id},
                                {"uploadUrl", url().toString() + "/part/" + id},
                                {"authorizationToken", QString::fromUtf8(token("part" + id))}});
    if (call == "b2_cancel_large_file") {
        mLargeFiles.erase(large);
        return HttpReply::json({{"fileId", id}});
    }
    if (call == "b2_finish_large_file") {
        const QJsonArray sums = body["partSha1Array"].toArray();
        QByteArray content;
        int number = 1;
        for (const auto& [partNumber, bytes] : large->second.parts) {
            // The parts must be numbered from 1 without a gap, and each must match the client's
            // sum at its place. With parts 1 and 3, the second round expects 2 and refuses.
            if (partNumber != number
                || sums.at(number - 1).toString() != QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex())
                return error(400, "bad_request");
            content += bytes;
            ++number;
        }
        // `number` is now one more than the count of parts. This refuses sums for parts that never
        // came, and a file without parts.
        if (sums.size() != number - 1 || sums.isEmpty())
            return error(400, "bad_request");
        // The name is copied out first, because erasing the entry invalidates `large`.
        const QString name = large->second.name;
        mLargeFiles.erase(large);
        files[name] = content;
        // The finished file keeps the id that it was started with.
        fileIds[name] = id;
        return HttpReply::json({{"fileId", id}, {"fileName", name}, {"action", "upload"}});
    }
    return error(400, "bad_request");
}

HttpReply BackblazeStandIn::storeUpload(const HttpRequest& request)
{
    // Dropping the 8 characters of "/upload/" leaves the number, from which the expected token is
    // built again. A token issued for another upload URL is therefore refused.
    if (request.header("Authorization") != token("upload" + request.path().mid(8)))
        return error(401, "expired_auth_token");
    // The name travels percent-encoded in its header, and is stored decoded.
    const QString name = QUrl::fromPercentEncoding(request.header("X-Bz-File-Name"));
    if (name.isEmpty() || request.header("Content-Type").isEmpty())
        return error(400, "bad_request");
    // The sum is computed from the bytes that arrived, so a damaged or shortened body isn't
    // stored.
    if (request.header("X-Bz-Content-Sha1") != QCryptographicHash::hash(request.body, QCryptographicHash::Sha1).toHex())
        return error(400, "bad_request");
    const QString id = store(name, request.body);
    return HttpReply::json({{"fileId", id}, {"fileName", name}, {"action", "upload"}});
}

HttpReply BackblazeStandIn::storePart(const HttpRequest& request)
{
    const QString id = request.path().mid(6);
    const auto large = mLargeFiles.find(id);
    // An unknown file and a wrong token get the same answer. After a cancel or a finish, the
    // file's part URL thus stops working.
    if (large == mLargeFiles.end() || request.header("Authorization") != token("part" + id))
        return error(401, "expired_auth_token");
    // A missing or unreadable number becomes 0, which the range from 1 to 10000 excludes.
    const int number = request.header("X-Bz-Part-Number").toInt();
    if (number < 1 || number > 10000 || request.body.isEmpty()
        || request.header("X-Bz-Content-Sha1")
               != QCryptographicHash::hash(request.body, QCryptographicHash::Sha1).toHex())
        return error(400, "bad_request");
    // A part sent again under the same number replaces the earlier one, so a client can retry it.
    // Parts may arrive in any order, as the numbering is checked only at the finish.
    large->second.parts[number] = request.body;
    return HttpReply::json({{"fileId", id}, {"partNumber", number}});
}
