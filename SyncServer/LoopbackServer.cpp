#include "SyncServer/LoopbackServer.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QScopeGuard>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// The name ends at the first '=', or takes in the whole item when there is none. Of two items with
// one name the later wins: "a=1&b=x+y&a=2" gives a = "2" and b = "x y". Percent escapes are
// decoded after the split, so an escaped '&' or '=' stays within its text.
QMap<QString, QString> parseItems(QByteArray encoded)
{
    QMap<QString, QString> items;
    // '+' becomes a space before the percent decoding, so that a plus sent as %2B survives as a
    // plus.
    for (const QByteArray& item : encoded.replace('+', ' ').split('&')) {
        const QByteArray name = item.left(item.contains('=') ? item.indexOf('=') : item.size());
        // Drops items without a name, such as the empty one between two '&'. Without a '=' the
        // value is empty, as mid() then starts past the end.
        if (!name.isEmpty())
            items.insert(QUrl::fromPercentEncoding(name), QUrl::fromPercentEncoding(item.mid(name.size() + 1)));
    }
    return items;
}

/// How many reads or writes the reader makes of one connection before it turns to the others, so that a client that
/// sends or takes without pause can't keep it from them.
constexpr int kReadsPerTurn = 16;
/// The most of a file that a reply holds in memory at once: it is read from the disk a piece at a time, as the client
/// takes it.
constexpr qint64 kFilePieceBytes = 64 * 1024;

} // namespace

/// One client's connection, which it owns, and what has come so far of its next request. It is held by one thread at
/// a time: by the server's reader while it waits for a request, while the request's head and body come and while its
/// reply goes out, none of which takes a thread of its own or waits; by a thread of the pool only while its request is
/// checked or served, which makes the reply that the reader then writes as the client takes it.
class LoopbackConnection {
public:
    using Clock = std::chrono::steady_clock;
    // What the reader does next with a connection that has no reply going out. Check and Serve
    // both send it to the pool, where serve() tells them apart by checked().
    enum class Step { Wait, Check, Serve, Close };
    /// What follows once the reply, or the interim reply, is out: more of the request is read, the request is done and
    /// the next awaited, the connection is closed, or it is left silent until the client gives up.
    enum class After { Read, Finish, Close, Stall };

    // Takes over the descriptor, which the destructor closes. mIdleSince is set from mLastByte, so
    // it must stay declared after it. With a TLS context the connection starts in its handshake,
    // and no byte counts as part of a request until that is done.
    LoopbackConnection(int socket, quint32 peer, SSL_CTX* tls, int readTimeoutMs)
        : peer(peer)
        , mSocket(socket)
        , mReadTimeoutMs(readTimeoutMs)
        , mLastByte(Clock::now())
        , mIdleSince(mLastByte)
    {
        // A reply's head and body leave in separate sends. Without this option the second could be
        // held back until the client has acknowledged the first.
        const int enable = 1;
        setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &enable, sizeof enable);
        if (tls) {
            mSsl = SSL_new(tls);
            // The TLS object only borrows the descriptor; freeing it leaves the socket open, so
            // the destructor closes that itself.
            SSL_set_fd(mSsl, socket);
            mHandshaking = true;
        }
    }

    // The close notice is sent only after a finished handshake, as the library rejects
    // SSL_shutdown() before that. The client's own notice isn't awaited. The TLS object goes
    // before the socket that it writes to.
    ~LoopbackConnection()
    {
        if (mSsl) {
            if (!mHandshaking)
                SSL_shutdown(mSsl);
            SSL_free(mSsl);
        }
        close(mSocket);
    }

    // The client's IPv4 address in network byte order, or 0 where it could not be read;
    // countPeer() counts the connection under it.
    const quint32 peer;
    int socket() const { return mSocket; }
    /// When the client last sent a byte, or last had a reply.
    Clock::time_point lastHeard() const { return mLastByte; }

    // The reader's side: nothing here waits.

    /// The socket to wait on, or -1 while a reply pauses between the pieces that it drips.
    int pollSocket(Clock::time_point now) const { return mWriting && now < mNotBefore ? -1 : mSocket; }
    short events() const
    {
        // While a reply goes out, only the writing side decides what to wait for. Otherwise a
        // handshake step or a read may itself need the socket to take bytes first, which
        // mWantsWrite notes.
        if (mWriting)
            return mWriteWantsRead ? POLLIN : POLLOUT;
        return mWantsWrite ? POLLOUT : POLLIN;
    }
    /// Whether the TLS library holds bytes that it has read and not yet given, which no poll of the socket shows.
    bool hasBuffered() const { return mSsl && !mHandshaking && !mWriting && SSL_pending(mSsl) > 0; }
    /// Takes what has come (or takes the TLS handshake on a step). False when the connection has failed. Returns true
    /// at the end of the stream too, so that a request that came whole before it is still served.
    bool readAvailable(bool& resumed)
    {
        // Set for each event, even one that brings no whole TLS record, so the read time-out runs
        // from the last sign of the client and not from the start of its request.
        mLastByte = Clock::now();
        if (mHandshaking) {
            // From here on deadline() applies the read time-out; a client that connects and sends
            // nothing is held to the idle time instead.
            mHandshakeBegun = true;
            // SSL_get_error() also looks at this thread's error queue. An entry left there by an
            // earlier call, even one for another connection, would make a mere wait look like a
            // failure.
            ERR_clear_error();
            const int result = SSL_accept(mSsl);
            if (result != 1)
                return wants(SSL_get_error(mSsl, result));
            mHandshaking = false;
            mWantsWrite = false;
            // The idle time counts from the end of the handshake, so a slow handshake doesn't use
            // up the wait for the first request.
            mIdleSince = mLastByte;
            resumed = SSL_session_reused(mSsl) == 1;
        }
        char buffer[1 << 16];
        // Runs in the same call as a handshake that has just ended, since the first request may
        // have come along with it. A plain connection gives at most 16 * 64 KiB = 1 MiB in a turn;
        // what is left keeps the socket readable, and what the TLS library still holds shows in
        // hasBuffered().
        for (int reads = 0; reads < kReadsPerTurn && !mEnded; ++reads) {
            if (mSsl) {
                ERR_clear_error();
                const int count = SSL_read(mSsl, buffer, sizeof buffer);
                if (count <= 0)
                    return wants(SSL_get_error(mSsl, count));
                keep(buffer, count);
                continue;
            }
            // An interrupted call matches none of the returning branches and is tried again, at
            // the cost of one of the turn's reads.
            const ssize_t count = recv(mSocket, buffer, sizeof buffer, MSG_DONTWAIT);
            if (count > 0)
                keep(buffer, count);
            else if (count == 0)
                mEnded = true;
            else if (errno == EAGAIN || errno == EWOULDBLOCK)
                return true;
            else if (errno != EINTR)
                return false;
        }
        return true;
    }

    /// When the reader gives the connection up unless more comes: at the read time-out once a request (or its TLS
    /// handshake) has begun, at the keep-alive time while it waits for one, and at the read time-out too while its
    /// client takes no byte of a reply, so that a client that stops reading is let go. A stalled upload waits for its
    /// client.
    Clock::time_point deadline(int keepAliveMs) const
    {
        // During a drip's pause mNotBefore lies ahead, so the pause isn't counted as silence of
        // the client. With a pause of 5,000 ms and a time-out of 2,000 ms the connection is given
        // up 7,000 ms after the pause began.
        if (mWriting)
            return std::max(mLastWrite, mNotBefore) + std::chrono::milliseconds(mReadTimeoutMs);
        // The reader's comparison never reaches this time, so a stalled connection goes only when
        // its client ends or fails, when makeRoom() picks it, or when the server stops.
        if (mStalled)
            return Clock::time_point::max();
        // mHead is needed beside mInput: between a head and the first byte of its body nothing is
        // buffered, yet the request has begun and the read time-out must hold.
        const bool begun = mHandshaking ? mHandshakeBegun : (mHead || !mInput.isEmpty());
        return begun ? mLastByte + std::chrono::milliseconds(mReadTimeoutMs)
                     : mIdleSince
                           + std::chrono::milliseconds(mServed ? keepAliveMs : LoopbackServer::kKeepAliveMilliseconds);
    }

    /// What to do with what has come: wait for more, have a thread check the head (`checks`: the server asks about a
    /// head before it reads the body, or the client waits to be told to send it), serve the request that is whole,
    /// or close a connection that can't carry one.
    Step next(bool checks)
    {
        // During the handshake there are no request bytes to look at, and a stalled request must
        // not be taken up again. In both states only the end of the stream calls for a close.
        if (mHandshaking || mStalled)
            return mEnded ? Step::Close : Step::Wait;
        if (!mHead) {
            // Bytes of the body, or of a next request, may already lie behind the head's blank
            // line; readHead() takes only the head out of mInput.
            const qsizetype end = mInput.indexOf("\r\n\r\n");
            if (end < 0)
                return mEnded || mInput.size() > LoopbackServer::kMaxHeadBytes ? Step::Close : Step::Wait;
            if (!readHead(end))
                return Step::Close;
            // A request that needs no check counts as checked at once, and serve() then goes
            // straight to the handler. One with "Expect: 100-continue" is checked even when the
            // server has no hooks, because its client waits for the interim reply before it sends
            // the body.
            mChecked = !(checks || mRequest.header("Expect") == "100-continue");
            if (!mChecked)
                return Step::Check;
        }
        // Reached again with mHead set each time more of the body comes. A body that the client
        // breaks off is never handled: the connection is closed without a reply.
        if (mInput.size() < mLength)
            return mEnded ? Step::Close : Step::Wait;
        // Takes just the announced length. With a length of 5 and 12 bytes buffered, the body is 5
        // bytes and the other 7 stay as the start of the next request.
        mRequest.body = take(mLength);
        return Step::Serve;
    }

    /// Whether a reply is going out.
    bool writing() const { return mWriting; }
    After after() const { return mAfter; }
    /// Sends what the socket takes of the reply without waiting, and reads the next piece of a file as the last is
    /// taken. False when the connection has failed.
    bool writeAvailable()
    {
        for (int writes = 0; writes < kReadsPerTurn && mWriting; ++writes) {
            if (mChunkAt == mChunk.size()) {
                // nextChunk() returns false in three cases: a drip's pause, the end of the reply,
                // and a file that can't be read. Only the last counts as a failed connection; the
                // caller tells the other two apart by writing().
                bool failed = false;
                if (!nextChunk(failed))
                    return !failed;
            }
            const char* data = mChunk.constData() + mChunkAt;
            const qsizetype size = mChunk.size() - mChunkAt;
            qsizetype count = 0;
            if (mSsl) {
                ERR_clear_error();
                // SSL_write() takes an int, so one call gets at most 1 MiB. After a wait the
                // library expects the same bytes again, which holds because mChunk and mChunkAt
                // change only after a write that succeeded.
                const int written = SSL_write(mSsl, data, int(std::min<qsizetype>(size, 1 << 20)));
                if (written <= 0) {
                    const int error = SSL_get_error(mSsl, written);
                    // Kept for events(). Waiting for POLLOUT here would return at once, again and
                    // again, while the library in fact waits for bytes from the client.
                    mWriteWantsRead = error == SSL_ERROR_WANT_READ;
                    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE)
                        return true;
                    ERR_clear_error();
                    return false;
                }
                mWriteWantsRead = false;
                count = written;
            } else {
                // Without MSG_NOSIGNAL, writing to a client that has gone would raise SIGPIPE,
                // which ends the process by default; the constructor without TLS leaves that
                // signal as it is.
                const ssize_t written = ::send(mSocket, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
                if (written < 0) {
                    if (errno == EAGAIN || errno == EWOULDBLOCK)
                        return true;
                    if (errno == EINTR)
                        continue;
                    return false;
                }
                count = written;
            }
            // The socket may take only a part, and the next round goes on from there. Each part
            // that is taken starts the write time-out anew, so a slow client isn't cut off, only
            // one that has stopped.
            mChunkAt += count;
            mLastWrite = Clock::now();
        }
        return true;
    }

    // A thread of the pool's side.

    bool checked() const { return mChecked; }
    HttpRequest& request() { return mRequest; }
    // The announced length; when a head is checked, the body itself may not have come yet.
    qint64 length() const { return mLength; }
    /// The body after its head is read no further, nor is the request served: the connection stays silent until its
    /// client gives up.
    void stall()
    {
        // From now on keep() discards what comes, so a client that goes on sending takes up no
        // memory, and next() doesn't serve the request.
        mStalled = true;
        mInput.clear();
    }
    void setChecked() { mChecked = true; }
    /// The request has had its reply; the connection waits for the next.
    void finishRequest()
    {
        // mInput is left as it is, since it may already hold the start of a next request. mServed
        // switches the idle time from the fixed value for new connections to the server's
        // keep-alive setting.
        mHead = false;
        mChecked = false;
        mServed = true;
        mRequest = {};
        mIdleSince = mLastByte = Clock::now();
    }

    /// Has the reader send `bytes`, such as an interim reply, and then do what `after` says.
    void queue(const QByteArray& bytes, After after)
    {
        // Called on a pool thread and sends nothing itself; the writing starts when the reader has
        // the connection back. With no body left to send, nextChunk() ends the writing as soon as
        // these bytes are out.
        mReply = {};
        mBodyLeft = 0;
        startWriting(bytes, after);
    }

    /// Has the reader send the reply, its head and then its body a piece at a time as the client takes it, and then do
    /// what `after` says.
    void queueReply(const HttpReply& reply, After after)
    {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + " Status\r\n";
        for (const auto& [name, value] : reply.headers.asKeyValueRange())
            head += name + ": " + value + "\r\n";
        // Held until the last piece is out, so that the reply's file stays open for as long as
        // pieces are read from it.
        mReply = reply;
        mBodyLeft = 0;
        mBodyAt = 0;
        // These replies end with their head, whatever they hold: a body sent after one would be read on a kept
        // connection as the start of the next reply.
        if (reply.status < 200 || reply.status == 204 || reply.status == 304) {
            startWriting(head + "\r\n", after);
            return;
        }
        // A file is sent once, at its size on opening the reply; a body counts for each of its
        // repeats, so 3 bytes repeated 4 times make 12.
        const qint64 length = reply.file ? reply.file->size() : reply.body.size() * reply.repeat;
        // Content-Length below still announces the full length. With a length of 12 and cutAfter 5
        // the client is told 12 and gets 5, and `after` decides whether the connection then closes
        // or falls silent.
        mBodyLeft = reply.cutAfter < 0 ? length : std::min(length, reply.cutAfter);
        // 0 means that the reply doesn't drip. A dripped body is cut into pieces no longer than
        // one copy of it, as nextChunk() never takes a piece across the end of a repeat.
        mPiece = reply.dripBytes <= 0 ? 0
               : reply.file           ? reply.dripBytes
                                      : std::min<qint64>(reply.dripBytes, reply.body.size());
        startWriting(head + "Content-Length: " + QByteArray::number(length) + "\r\n\r\n", after);
    }

private:
    // Sets the pause and offset state afresh, so that nothing of an earlier reply carries over.
    // The write time-out starts here, before the first byte is out; mReply and mBodyLeft are the
    // caller's to set.
    void startWriting(const QByteArray& bytes, After after)
    {
        mChunk = bytes;
        mChunkAt = 0;
        mAfter = after;
        mWriting = true;
        mPauseDue = false;
        mNotBefore = Clock::time_point::min();
        mLastWrite = Clock::now();
    }

    /// Takes the next piece of the body to send. False while a dripped reply pauses between its pieces, and once the
    /// reply is out, with `failed` set where a file could not be read.
    bool nextChunk(bool& failed)
    {
        const auto now = Clock::now();
        // The pause is timed from when the last piece was taken by the socket, not from when it
        // was cut. The head doesn't count as a piece, so the first piece of the body follows it at
        // once.
        if (mBodyLeft > 0 && mPauseDue) {
            mPauseDue = false;
            mNotBefore = now + std::chrono::milliseconds(mReply.dripMilliseconds);
        }
        // mWriting stays set through the pause. pollSocket() keeps the socket out of the poll
        // meanwhile, and the reader's regular rounds take the reply up again once the time has
        // come.
        if (mBodyLeft > 0 && now < mNotBefore)
            return false;
        if (mBodyLeft <= 0) {
            mWriting = false;
            // The piece is let go before mReply, since it may point into that reply's body.
            mChunk.clear();
            mChunkAt = 0;
            mReply = {};
            return false;
        }
        if (mReply.file) {
            const qint64 count = std::min(mBodyLeft, mPiece > 0 ? mPiece : kFilePieceBytes);
            mChunk.resize(count);
            // pread() brings its own offset, so the file's current position plays no part. It may
            // give less than was asked for: the piece is cut to what came, and the rest is read
            // next time.
            const ssize_t read = pread(mReply.file->handle(), mChunk.data(), size_t(count), off_t(mBodyAt));
            // 0 means that the file has become shorter than the length announced in the head. The
            // reply can't be completed then, so the connection is given up.
            if (read <= 0) {
                failed = true;
                mWriting = false;
                return false;
            }
            mChunk.resize(read);
        } else {
            const qint64 size = mReply.body.size();
            // The offset within the current repeat. For a body of 3 bytes at offset 5 with 7 left,
            // `at` is 5 % 3 = 2, so the piece is the 1 byte up to the end of this copy, and the
            // next piece starts at 0 again.
            const qint64 at = mBodyAt % std::max<qint64>(size, 1);
            const qint64 count = std::min(mBodyLeft, mPiece > 0 ? std::min(mPiece, size - at) : size - at);
            // The reply held beside it keeps these bytes while they go out.
            mChunk = QByteArray::fromRawData(mReply.body.constData() + at, count);
        }
        mChunkAt = 0;
        mBodyAt += mChunk.size();
        mBodyLeft -= mChunk.size();
        // Not set for the last piece, so that the end of the reply isn't put off by a pause.
        mPauseDue = mPiece > 0 && mBodyLeft > 0;
        return true;
    }

    /// True for a TLS call that only waits for the socket, false for one that failed; the end of the stream is
    /// noted and taken as true.
    bool wants(int error)
    {
        mWantsWrite = error == SSL_ERROR_WANT_WRITE;
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE)
            return true;
        // Only the client's close notice, SSL_ERROR_ZERO_RETURN, counts as an orderly end; a TLS
        // stream that breaks off without one is a failure.
        mEnded = true;
        ERR_clear_error();
        return error == SSL_ERROR_ZERO_RETURN;
    }

    void keep(const char* bytes, qsizetype count)
    {
        if (!mStalled)
            mInput.append(bytes, count);
    }

    bool readHead(qsizetype end)
    {
        // Takes the head with its blank line out of mInput, even when false is returned below; the
        // reader then closes the connection. The split leaves a '\r' on the lines: header values
        // lose it when they are trimmed, and on the request line it stays on the HTTP version,
        // which isn't read.
        QByteArrayList lines = take(end + 4).trimmed().split('\n');
        const QByteArrayList requestLine = lines.takeFirst().split(' ');

        HttpRequest request;
        for (const QByteArray& line : lines)
            request.headers.insert(line.left(line.indexOf(':')).toLower(), line.mid(line.indexOf(':') + 1).trimmed());
        // value() gives an empty text where the request line has too few words, where plain
        // indexing would run past the list.
        request.method = requestLine.value(0);
        request.url
            = QUrl::fromEncoded((mSsl ? "https://" : "http://") + request.header("Host") + requestLine.value(1));

        bool number = true;
        // No length means no body. A length that isn't a number, or is negative, is refused, as
        // the end of the request could not be found.
        const QByteArray lengthText = request.header("Content-Length");
        const qint64 length = lengthText.isEmpty() ? 0 : lengthText.toLongLong(&number);
        if (!number || length < 0)
            return false;
        mRequest = std::move(request);
        mLength = length;
        mHead = true;
        return true;
    }

    QByteArray take(qsizetype count)
    {
        const QByteArray bytes = mInput.left(count);
        mInput.remove(0, count);
        return bytes;
    }

    const int mSocket;
    const int mReadTimeoutMs;
    SSL* mSsl = nullptr;
    bool mHandshaking = false;
    bool mHandshakeBegun = false;
    // The handshake or a read can go on only once the socket takes bytes.
    bool mWantsWrite = false;
    bool mEnded = false;   ///< The client has closed its side, or the TLS session has ended.
    bool mHead = false;    ///< `mRequest` holds the head of the request that is coming.
    bool mChecked = false; ///< Its head has been asked about; its body may be read.
    // What comes is thrown away, and no request is served any more.
    bool mStalled = false;
    bool mServed = false; ///< Some request has had its reply.
    qint64 mLength = 0;   ///< Of the coming request's body.
    // Its body is filled in only when next() returns Serve; during a check it holds the head
    // alone.
    HttpRequest mRequest;
    QByteArray mInput;
    Clock::time_point mLastByte;
    // When the wait for a request began: at the connection's start, the end of its handshake or
    // the last finished request.
    Clock::time_point mIdleSince;

    // The reply that goes out: what is left of its body, and the piece in hand of which `mChunkAt` bytes are sent.
    bool mWriting = false;
    bool mWriteWantsRead = false; ///< The TLS library must read before it can write on.
    bool mPauseDue = false;       ///< A dripped piece is out; the next waits for its time.
    After mAfter = After::Finish;
    HttpReply mReply;
    // Bytes not yet cut into a piece, so it is already 0 while the last piece is still going out.
    qint64 mBodyLeft = 0;
    qint64 mBodyAt = 0; ///< Bytes of the body taken so far, counted over its repeats.
    qint64 mPiece = 0;  ///< Of a dripped reply.
    QByteArray mChunk;
    qsizetype mChunkAt = 0;
    Clock::time_point mLastWrite;
    // No piece of the body is taken before this time; the earliest possible time while there is no
    // pause.
    Clock::time_point mNotBefore = Clock::time_point::min();
};

namespace {

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;

// `value` is in the syntax of OpenSSL's configuration files. The context lets "hash" find the key
// of `certificate` and "keyid" the identifier of `issuer`, so these must be set before the call.
// X509_add_ext() adds a copy, and the extension made here is freed.
void addExtension(X509* certificate, X509* issuer, int nid, const char* value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    if (X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value)) {
        X509_add_ext(certificate, extension, -1);
        X509_EXTENSION_free(extension);
    }
}

CertPtr makeCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, long serial)
{
    CertPtr certificate(X509_new(), X509_free);
    // X.509 counts its versions from 0, so 2 stands for version 3, the first that may carry
    // extensions.
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), serial);
    // Valid from an hour ago, so that a slightly slow clock still accepts it, until 24 hours from
    // now.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 24 * 3600);
    X509_set_pubkey(certificate.get(), key);
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    // The subject's name must be set by now, since a self-signed certificate takes it as its
    // issuer's name as well.
    X509* signer = issuer ? issuer : certificate.get();
    X509_set_issuer_name(certificate.get(), X509_get_subject_name(signer));
    if (issuer) {
        addExtension(certificate.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(certificate.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
        addExtension(certificate.get(), signer, NID_ext_key_usage, "serverAuth");
        // Names the key that signed it, so that a client trusts no other authority of the same name in its place: one
        // that holds another server's authority finds no issuer, and says so, rather than failing its signature.
        addExtension(certificate.get(), signer, NID_authority_key_identifier, "keyid:always");
    } else {
        addExtension(certificate.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(certificate.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        // The identifier that "keyid:always" copies into the certificates signed by this
        // authority.
        addExtension(certificate.get(), signer, NID_subject_key_identifier, "hash");
    }
    // Comes last, as the signature covers all that is set above; a field changed afterwards would
    // make it invalid.
    X509_sign(certificate.get(), issuerKey ? issuerKey : key, EVP_sha256());
    return certificate;
}

template <class Write>
QByteArray toPem(Write write)
{
    // `write` puts its object into a BIO in memory. BIO_get_mem_data() only points into that BIO,
    // so the bytes are copied before it is freed.
    BIO* memory = BIO_new(BIO_s_mem());
    write(memory);
    char* data = nullptr;
    const long size = BIO_get_mem_data(memory, &data);
    QByteArray pem(data, size);
    BIO_free(memory);
    return pem;
}

} // namespace

QMap<QString, QString> HttpRequest::query() const
{
    // Taken fully encoded, so that parseItems() splits first and decodes once. In a decoded text
    // an '&' within a value would look like the end of the item.
    return parseItems(url.query(QUrl::FullyEncoded).toUtf8());
}

QMap<QString, QString> HttpRequest::form() const
{
    return parseItems(body);
}

QJsonObject HttpRequest::json() const
{
    // A body that is no JSON object gives an empty object, in which the callers find every field
    // missing.
    return QJsonDocument::fromJson(body).object();
}

HttpReply HttpReply::json(const QJsonObject& object, int status)
{
    return {status, QJsonDocument(object).toJson(QJsonDocument::Compact), {{"Content-Type", "application/json"}}};
}

// Makes an authority and a server certificate signed by it, both with fresh keys. The authority's
// private key isn't part of the identity and is freed on return, so nothing more can be signed
// with it.
LoopbackTlsIdentity LoopbackTlsIdentity::create()
{
    const KeyPtr caKey(EVP_EC_gen("prime256v1"), EVP_PKEY_free);
    const KeyPtr serverKey(EVP_EC_gen("prime256v1"), EVP_PKEY_free);
    const CertPtr ca = makeCertificate(caKey.get(), "Loopback test authority", nullptr, nullptr, 1);
    const CertPtr server = makeCertificate(serverKey.get(), "127.0.0.1", ca.get(), caKey.get(), 2);
    LoopbackTlsIdentity identity;
    identity.caCertificatePem = toPem([&](BIO* bio) { PEM_write_bio_X509(bio, ca.get()); });
    identity.serverCertificatePem = toPem([&](BIO* bio) { PEM_write_bio_X509(bio, server.get()); });
    identity.serverKeyPem = toPem(
        [&](BIO* bio) { PEM_write_bio_PrivateKey(bio, serverKey.get(), nullptr, nullptr, 0, nullptr, nullptr); });
    return identity;
}

// Writes only the authority's certificate, which is what a client needs to accept the server; no
// private key is in it. An existing file is replaced.
bool LoopbackTlsIdentity::writeCaFile(const QString& path) const
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(caCertificatePem) == caCertificatePem.size();
}

LoopbackServer::LoopbackServer(Handler handler, int port)
    : mHandler(std::move(handler))
{
    listenOn(port);
}

LoopbackServer::LoopbackServer(Handler handler, const LoopbackTlsIdentity& identity, int port)
    : mHandler(std::move(handler))
{
    // TLS writes go through write(), which raises SIGPIPE when a client has gone, as a killed one has.
    std::signal(SIGPIPE, SIG_IGN);
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    // Replies are written without waiting, a part at a time as the socket takes it, from pieces that stay put.
    SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // Works with both PEM readers, which share one signature. The BIO only views the PEM text,
    // which the identity keeps alive meanwhile.
    const auto load = [](const QByteArray& pem, auto read) {
        BIO* bio = BIO_new_mem_buf(pem.constData(), int(pem.size()));
        auto* object = read(bio, nullptr, nullptr, nullptr);
        BIO_free(bio);
        return object;
    };
    X509* certificate = load(identity.serverCertificatePem, PEM_read_bio_X509);
    EVP_PKEY* key = load(identity.serverKeyPem, PEM_read_bio_PrivateKey);
    const bool ready = certificate && key && SSL_CTX_use_certificate(context, certificate) == 1
                    && SSL_CTX_use_PrivateKey(context, key) == 1;
    // The context holds its own references to what it accepted, so these are given up whether or
    // not the loading worked. Both functions accept null.
    X509_free(certificate);
    EVP_PKEY_free(key);
    if (!ready) {
        // A constructor that throws has no destructor run, so the context is freed here. No port
        // is taken and no thread started yet.
        SSL_CTX_free(context);
        throw std::runtime_error("cannot load the loopback server's certificate");
    }
    mTls = context;
    listenOn(port);
}

void LoopbackServer::listenOn(int port)
{
    mListener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Has clients in this process, and in those it starts, that heed the variable connect directly
    // rather than through a proxy named in the environment. An earlier value is replaced.
    qputenv("no_proxy", "127.0.0.1,localhost");
    const int reuse = 1;
    // Lets a restarted server take the same port again while old connections on it are still in
    // TIME_WAIT.
    setsockopt(mListener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);

    // With port 0 the kernel picks a free one. getsockname() then writes the real port back into
    // `address`, from which mPort is set for url().
    sockaddr_in address {.sin_family = AF_INET, .sin_port = htons(quint16(port)), .sin_addr = {htonl(INADDR_LOOPBACK)}};
    auto* generic = reinterpret_cast<sockaddr*>(&address);
    socklen_t size = sizeof address;
    if (bind(mListener, generic, size) != 0 || listen(mListener, SOMAXCONN) != 0
        || getsockname(mListener, generic, &size) != 0) {
        // Saved first, as close() may change errno before the message is made.
        const int error = errno;
        close(mListener);
        throw std::runtime_error(QString("cannot listen on 127.0.0.1:%1: %2")
                                     .arg(port)
                                     .arg(QString::fromLocal8Bit(std::strerror(error)))
                                     .toStdString());
    }
    mPort = ntohs(address.sin_port);
    // The reader accepts until accept4() finds no client left. On a blocking listener that last
    // call would hold up every connection.
    fcntl(mListener, F_SETFL, fcntl(mListener, F_GETFL) | O_NONBLOCK);
    // Neither end may block: the reader empties the pipe until a read fails, and a pool thread
    // must not get stuck on a full one.
    if (pipe2(mWake, O_CLOEXEC | O_NONBLOCK) != 0) {
        close(mListener);
        throw std::runtime_error("cannot make the loopback server's wake-up pipe");
    }
    // The threads start last, once the listener and the pipe that they use exist.
    for (int index = 0; index < kPoolThreads; ++index)
        mPool.emplace_back(&LoopbackServer::work, this);
    mReader = std::jthread(&LoopbackServer::read, this);
}

LoopbackServer::~LoopbackServer()
{
    {
        // Under the lock, so that a worker between its look at the flag and its wait can't miss the wake-up.
        const std::lock_guard lock(mJobsMutex);
        mStopping = true;
    }
    mJobsChanged.notify_all();
    // The reader needs no wake-up: its poll ends within about 10 ms, after which it sees
    // mStopping. Clearing the pool waits for requests in progress. Only then are the queues
    // emptied and the descriptors closed, since those threads may still use them.
    mReader.join();
    mPool.clear();
    mJobs.clear();
    mReturned.clear();
    close(mWake[0]);
    close(mWake[1]);
    close(mListener);
    SSL_CTX_free(static_cast<SSL_CTX*>(mTls));
}

QUrl LoopbackServer::url(const QString& pathAndQuery) const
{
    return QString(mTls ? "https://127.0.0.1:%1" : "http://127.0.0.1:%1").arg(mPort) + pathAndQuery;
}

std::vector<HttpRequest> LoopbackServer::requests() const
{
    // Returns a copy, as requests may be added by pool threads the moment the lock is released.
    const std::lock_guard lock(mRequestsMutex);
    return mRequests;
}

void LoopbackServer::read()
{
    // The connections that wait for a request or for more of one. They wait here, on this one thread, not on threads
    // of the pool: however many are idle or stalled, a request that has come whole finds a thread.
    std::vector<std::unique_ptr<LoopbackConnection>> held, kept, returned;
    // Sends on a connection that isn't writing, as far as its input allows. When it has been
    // closed or passed to the pool, `connection` is null afterwards, and the callers test for that
    // before they keep it.
    const auto route = [&](std::unique_ptr<LoopbackConnection>& connection) {
        if (connection->writing())
            return;
        switch (connection->next(mAsksHeads)) {
        case LoopbackConnection::Step::Wait: return;
        case LoopbackConnection::Step::Close: closeConnection(std::move(connection)); return;
        case LoopbackConnection::Step::Check:
        case LoopbackConnection::Step::Serve: {
            const std::lock_guard lock(mJobsMutex);
            mJobs.push_back(std::move(connection));
        }
            // The lock has ended with the block above, so the woken thread doesn't run straight
            // into it.
            mJobsChanged.notify_one();
            return;
        }
    };
    // Once a reply is out, the connection does what its serving said: reads on, closes or waits for its client to go.
    const auto written = [&](std::unique_ptr<LoopbackConnection>& connection) {
        switch (connection->after()) {
        case LoopbackConnection::After::Read: break;
        case LoopbackConnection::After::Finish: connection->finishRequest(); break;
        case LoopbackConnection::After::Stall: connection->stall(); break;
        case LoopbackConnection::After::Close: closeConnection(std::move(connection)); return;
        }
        // What the next step needs may already lie in mInput. poll() only tells of new bytes, so
        // without this call such a request would wait until the client sent more.
        route(connection);
    };
    std::vector<pollfd> entries;
    while (!mStopping) {
        // The listener is entry 0 and the pipe entry 1, so held[i] belongs to entries[i + 2].
        // `held` must keep its order and size until the events have been dealt with.
        entries.assign({pollfd {mListener, POLLIN, 0}, pollfd {mWake[0], POLLIN, 0}});
        bool buffered = false;
        const auto polled = LoopbackConnection::Clock::now();
        for (const auto& connection : held) {
            // poll() passes over a descriptor of -1 and reports nothing for it, which keeps a
            // pausing reply in the list without waking the loop.
            entries.push_back({connection->pollSocket(polled), connection->events(), 0});
            buffered = buffered || connection->hasBuffered();
        }
        // Doesn't wait when the TLS library already holds bytes. Otherwise the 10 ms bound how
        // late a passed deadline, the end of a drip's pause or mStopping is noticed.
        if (poll(entries.data(), entries.size(), buffered ? 0 : 10) < 0 && errno != EINTR)
            break;
        const auto now = LoopbackConnection::Clock::now();
        kept.clear();
        for (size_t index = 0; index < held.size(); ++index) {
            std::unique_ptr<LoopbackConnection>& connection = held[index];
            // While a reply goes out nothing is read from its client, so requests sent ahead stay
            // in the socket and replies keep the order of their requests.
            if (connection->writing()) {
                if (entries[index + 2].revents != 0) {
                    if (!connection->writeAvailable())
                        closeConnection(std::move(connection));
                    else if (!connection->writing())
                        written(connection);
                } else if (now >= connection->deadline(mKeepAliveMs)) {
                    closeConnection(std::move(connection));
                }
            } else if (entries[index + 2].revents != 0 || connection->hasBuffered()) {
                bool resumed = false;
                if (!connection->readAvailable(resumed)) {
                    closeConnection(std::move(connection));
                    continue;
                }
                if (resumed)
                    ++mResumed;
                route(connection);
            } else if (now >= connection->deadline(mKeepAliveMs)) {
                closeConnection(std::move(connection));
            }
            if (connection)
                kept.push_back(std::move(connection));
        }
        // Connections that were closed or passed to the pool were not kept, so `held` has no null
        // pointers. Swapping lets the two vectors reuse their memory from round to round.
        held.swap(kept);

        // The pipe is emptied before mReturned is. A connection given back in between then leaves
        // a byte that wakes the next poll; the other way round, its byte could be taken while the
        // connection stayed unnoticed until the time-out.
        if (entries[1].revents & POLLIN) {
            char drained[256];
            while (::read(mWake[0], drained, sizeof drained) > 0) {}
        }
        {
            const std::lock_guard lock(mReturnedMutex);
            returned.swap(mReturned);
        }
        for (std::unique_ptr<LoopbackConnection>& connection : returned) {
            // Leaves a connection with a reply alone: the poll of this round didn't include it, so
            // its writing begins in the next. One whose body is awaited may have it whole already
            // and goes back to the pool.
            route(connection);
            if (connection)
                held.push_back(std::move(connection));
        }
        returned.clear();

        if (!(entries[0].revents & POLLIN))
            continue;
        // New clients come last in the round, since makeRoom() and push_back() change `held`,
        // whose indexes the events above rely on.
        for (int socket; (socket = accept4(mListener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0;) {
            ++mAccepted;
            const quint32 peer = peerOf(socket);
            // A client at its limit gets the new connection only if one of its waiting ones can
            // go. makeRoom() lowers the count by one, and the second countPeer() takes the freed
            // place. Where none is waiting here, the new connection is closed.
            if (!countPeer(peer, 1) && !(makeRoom(held, peer) && countPeer(peer, 1))) {
                close(socket);
                ++mClosed;
                continue;
            }
            held.push_back(
                std::make_unique<LoopbackConnection>(socket, peer, static_cast<SSL_CTX*>(mTls), mReadTimeoutMs));
        }
    }
    for (std::unique_ptr<LoopbackConnection>& connection : held)
        closeConnection(std::move(connection));
}

// Closes the waiting connection of `peer` that has been silent the longest, the first of them
// where several are equal. Its emptied slot is erased at once, as the reader's loops expect no
// null in `held`.
bool LoopbackServer::makeRoom(std::vector<std::unique_ptr<LoopbackConnection>>& held, quint32 peer)
{
    // Only a connection that waits here can go: one that a thread of the pool holds has a request that came whole.
    auto quietest = held.end();
    for (auto connection = held.begin(); connection != held.end(); ++connection) {
        if ((*connection)->peer == peer
            && (quietest == held.end() || (*connection)->lastHeard() < (*quietest)->lastHeard()))
            quietest = connection;
    }
    if (quietest == held.end())
        return false;
    closeConnection(std::move(*quietest));
    held.erase(quietest);
    return true;
}

void LoopbackServer::giveBack(std::unique_ptr<LoopbackConnection> connection)
{
    {
        const std::lock_guard lock(mReturnedMutex);
        mReturned.push_back(std::move(connection));
    }
    const char wake = 1;
    // The result doesn't matter. If the pipe is full, the bytes in it wake the reader just as
    // well, and the connection is already in mReturned.
    [[maybe_unused]] const ssize_t written = ::write(mWake[1], &wake, 1);
}

void LoopbackServer::closeConnection(std::unique_ptr<LoopbackConnection> connection)
{
    // Read before the connection is destroyed. The socket closes before the count falls, so a
    // client never has more sockets open than are counted. Both the reader and the pool's threads
    // come here.
    const quint32 peer = connection->peer;
    connection.reset();
    countPeer(peer, -1);
    ++mClosed;
}

quint32 LoopbackServer::peerOf(int socket)
{
    sockaddr_in address {};
    socklen_t size = sizeof address;
    return getpeername(socket, reinterpret_cast<sockaddr*>(&address), &size) == 0 ? address.sin_addr.s_addr : 0;
}

// Tests and changes the count under one lock, so two threads can't both take the last place. A
// refused step leaves the count as it was, and an address is forgotten with its last connection.
bool LoopbackServer::countPeer(quint32 peer, int step)
{
    const std::lock_guard lock(mPeersMutex);
    int& open = mPeers[peer];
    if (step > 0 && open >= kPeerConnections)
        return false;
    open += step;
    if (open <= 0)
        mPeers.erase(peer);
    return true;
}

void LoopbackServer::work()
{
    while (true) {
        std::unique_ptr<LoopbackConnection> connection;
        {
            std::unique_lock lock(mJobsMutex);
            mJobsChanged.wait(lock, [this] { return mStopping || !mJobs.empty(); });
            // Stopping comes before any jobs still queued; the destructor drops those.
            if (mStopping)
                return;
            connection = std::move(mJobs.front());
            mJobs.pop_front();
        }
        // Runs without the queue's lock, so the other threads can take jobs meanwhile. Once the
        // connection has been moved on, the reader may already be using it, and this thread must
        // not touch it again.
        if (serve(*connection))
            giveBack(std::move(connection));
        else
            closeConnection(std::move(connection));
    }
}

// Also the way in for calls that don't come over a socket, such as those of authorizeAccount();
// the lock makes them take turns with the others. The request is noted before the handler runs, so
// one whose reply is dropped is listed too. requests() uses another mutex and needn't wait for a
// slow handler.
HttpReply LoopbackServer::handle(const HttpRequest& request)
{
    const std::lock_guard oneAtATime(mHandlerMutex);
    if (mKeepRequests) {
        const std::lock_guard lock(mRequestsMutex);
        mRequests.push_back(request);
    }
    return mHandler(request);
}

// True sends the connection back to the reader, false has it closed. A request whose body is still
// to come passes through here twice: first with its head alone, to be checked, and again when it
// is whole.
bool LoopbackServer::serve(LoopbackConnection& connection)
{
    if (!connection.checked()) {
        HttpRequest& head = connection.request();
        // Asked with the head alone, under the same lock as the handler. A status of 0 means no
        // objection.
        if (mRefusal) {
            HttpReply reply;
            {
                const std::lock_guard oneAtATime(mHandlerMutex);
                reply = mRefusal(head);
            }
            if (reply.status != 0) {
                // The refused request's body is never read, so on a kept connection its bytes
                // would be taken for the next request.
                reply.headers["Connection"] = "close";
                connection.queueReply(reply, LoopbackConnection::After::Close);
                return true;
            }
        }
        // The body is read once the interim reply is out.
        if (head.header("Expect") == "100-continue")
            connection.queue("HTTP/1.1 100 Continue\r\n\r\n", LoopbackConnection::After::Read);
        // A negative limit means none. A limit of 1,000 lets a body of 1,000 bytes through and
        // stalls one of 1,001. An interim reply queued above still goes out first; the client then
        // sends its body to a connection that ignores it.
        if (const qint64 limit = mBodyLimit ? mBodyLimit(head) : -1; limit >= 0 && limit < connection.length()) {
            connection.stall();
            return true;
        }
        connection.setChecked();
        // The reader must send the interim reply first. It then reads the body and passes the
        // request back here, with its head already checked.
        if (connection.writing())
            return true;
        // The body may have come together with the head, or there may be none. The request is then
        // served right away, without another trip through the reader; otherwise the connection
        // goes back to wait for the rest.
        switch (connection.next(false)) {
        case LoopbackConnection::Step::Serve: break;
        case LoopbackConnection::Step::Close: return false;
        default: return true;
        }
    }
    const HttpRequest& request = connection.request();
    const HttpReply reply = handle(request);
    // Nothing is sent at all, which the client sees as a connection that broke before its reply.
    if (reply.dropped)
        return false;
    // The reply goes out from the reader as the client takes it: a client that reads it slowly, or not at all, holds
    // no thread here.
    using After = LoopbackConnection::After;
    const bool headOnly = reply.status < 200 || reply.status == 204 || reply.status == 304;
    // The first case that fits decides. A cut reply must not leave the connection open for more:
    // it falls short of its Content-Length, and the client would take the next reply's bytes for
    // the missing ones. Replies without a body can't be cut or stalled, so only the client's own
    // wish counts for them.
    const After after = !headOnly && reply.stalls                         ? After::Stall
                      : !headOnly && reply.cutAfter >= 0                  ? After::Close
                      : request.header("Connection").toLower() == "close" ? After::Close
                                                                          : After::Finish;
    connection.queueReply(reply, after);
    return true;
}

namespace {

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// What mKeys holds in place of a key; a login is hashed in the same way and the two hashes are
// compared.
QByteArray keyHash(const QString& key)
{
    return QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256);
}

/// Owner-only, as what the storage keeps is the account's and no other local user's.
constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// A short write counts as a failure. QFile buffers, so a full disk may show only at a later flush.
bool writeWhole(QFile& file, QByteArrayView bytes)
{
    return file.write(bytes.data(), bytes.size()) == bytes.size();
}

} // namespace

// With holdUntilKept the gate starts closed: requests are accepted but wait in serve() until
// keepIn() has taken up the folder.
BackblazeStandIn::BackblazeStandIn(int port, bool holdUntilKept)
    : mGate(!holdUntilKept)
    , mServer([this](const HttpRequest& request) { return serve(request); }, port)
{
    mServer.setBodyLimit([this](const HttpRequest& request) -> qint64 {
        const QString path = request.path();
        const QString call = path.startsWith("/upload/") ? "upload" : path.startsWith("/part/") ? "part" : QString();
        if (call.isEmpty())
            return -1;
        // -1 lets the body through. The comparison below is the one the server makes with this
        // result, so `stalled` counts just the uploads that it leaves hanging.
        const qint64 limit = stallUpload.callOr(-1, call, request);
        if (limit >= 0 && limit < request.header("Content-Length").toLongLong())
            ++stalled;
        return limit;
    });
    mServer.setRefusal([this](const HttpRequest& request) { return refuse(request); });
}

BackblazeStandIn::~BackblazeStandIn()
{
    // Requests still held are let through, so that the server's threads end.
    mGate.open();
}

int BackblazeStandIn::count(const QString& call) const
{
    const auto found = mCounts.find(call);
    return found == mCounts.end() ? 0 : found->second;
}

// Replies queue up for each call and are used in order, one to a request. One with status 0 lets
// its request through, so a queue of 0 and 500 serves the first request and fails the second.
void BackblazeStandIn::failNext(const QString& call, const HttpReply& reply)
{
    mInjected[call].push_back(reply);
}

// Takes the place of an earlier key with the same ID. `namePrefix` limits the names that the key
// reaches, and a negative `capacity` means no limit.
void BackblazeStandIn::addKey(const QString& id, const QString& applicationKey, const QString& namePrefix,
                              qint64 capacity)
{
    mKeys[id] = {keyHash(applicationKey), namePrefix, capacity};
}

HttpReply BackblazeStandIn::error(int status, const QString& code)
{
    return HttpReply::json({{"status", status}, {"code", code}, {"message", code}}, status);
}

// The new token inherits the prefix, the capacity and the expiry of `from`. Only an account token
// gets an expiry of its own, so an upload token ends with the account token that it was asked for
// with. `from` must not refer into mGrants, as the clean-up below may erase entries before it is
// copied.
QByteArray BackblazeStandIn::issue(const QString& kind, const QString& target, const Grant& from)
{
    // Tokens that have ended are let go now and then, so that a server that runs for long keeps few.
    if (mGrants.size() > 4096) {
        std::erase_if(mGrants, [&](const auto& entry) {
            return entry.second.expires <= nowMs() || entry.second.generation != mTokenGeneration;
        });
    }
    // 24 bytes fill six quint32 exactly and give 32 Base64 characters, so there is no padding to
    // leave out.
    QByteArray random(24, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(random.data()), random.size() / 4);
    const QByteArray token = "4_" + random.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    Grant grant = from;
    grant.kind = kind;
    grant.target = target;
    grant.generation = mTokenGeneration;
    if (kind == "account")
        grant.expires = nowMs() + tokenLifetimeMilliseconds;
    mGrants[token] = grant;
    return token;
}

// Null for a token that is unknown, has ended, or was issued for another kind or target, so an
// upload token opens only its own URL. The pointer is good until its entry is erased, so a caller
// that goes on to issue tokens has to copy the grant first.
const BackblazeStandIn::Grant* BackblazeStandIn::grantOf(const HttpRequest& request, const QString& kind,
                                                         const QString& target)
{
    const auto found = mGrants.find(request.header("Authorization"));
    if (found == mGrants.end())
        return nullptr;
    const Grant& grant = found->second;
    // A changed mTokenGeneration ends all earlier tokens at once, whatever their expiry. An ended
    // token is erased here, whereas a valid one used in the wrong place stays valid where it
    // belongs.
    if (grant.generation != mTokenGeneration || grant.expires <= nowMs()) {
        mGrants.erase(found);
        return nullptr;
    }
    return grant.kind == kind && grant.target == target ? &grant : nullptr;
}

// The name under which a request is counted, made to fail and served. 10 is the length of
// "/b2api/v2/". A path that fits nothing gives an empty name, which no branch of serveCall() asks
// for.
QString BackblazeStandIn::call(const HttpRequest& request) const
{
    const QString path = request.path();
    if (path.startsWith("/b2api/v2/"))
        return path.mid(10);
    if (path.startsWith("/upload/"))
        return "upload";
    if (path.startsWith("/part/"))
        return "part";
    if (path.startsWith("/file/"))
        return "download";
    return {};
}

// -1 tells a missing file from an empty one, whose size is 0. With a folder the sizes held in
// memory answer, without a look at the disk.
qint64 BackblazeStandIn::sizeOf(const QString& name) const
{
    if (mFolder.isEmpty()) {
        const auto found = files.find(name);
        return found == files.end() ? -1 : found->second.size();
    }
    const auto found = mSizes.find(name);
    return found == mSizes.end() ? -1 : found->second;
}

qint64 BackblazeStandIn::used(const QString& prefix) const
{
    qint64 total = 0;
    const auto add = [&](const auto& index, auto size) {
        // The index is sorted by name, so all names with the prefix lie together: the loop starts
        // at the first and stops at the first that no longer fits. An empty prefix takes in
        // everything.
        for (auto it = index.lower_bound(prefix); it != index.end() && it->first.startsWith(prefix); ++it)
            total += size(it->second);
    };
    if (mFolder.isEmpty())
        add(files, [](const QByteArray& bytes) { return qint64(bytes.size()); });
    else
        add(mSizes, [](qint64 size) { return size; });
    // Parts of large files not yet finished count too, so the capacity covers what is already
    // stored for them.
    for (const auto& [id, large] : mLargeFiles) {
        if (large.name.startsWith(prefix)) {
            for (const auto& [number, size] : large.sizes)
                total += size;
        }
    }
    return total;
}

QByteArray BackblazeStandIn::content(const QString& name) const
{
    if (mFolder.isEmpty()) {
        const auto found = files.find(name);
        return found == files.end() ? QByteArray() : found->second;
    }
    // An unknown name and a file that can't be read both give empty bytes; sizeOf() tells whether
    // the name exists.
    const auto id = fileIds.find(name);
    QFile file(QDir(mFolder).filePath(id == fileIds.end() ? QString() : id->second));
    return id != fileIds.end() && file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::map<QString, QByteArray> BackblazeStandIn::storedFiles() const
{
    if (mFolder.isEmpty())
        return files;
    std::map<QString, QByteArray> all;
    for (const auto& [name, id] : fileIds)
        all[name] = content(name);
    return all;
}

// Part 2 of the file with the ID "4_large7" is "4_large7.part2", beside the finished files.
QString BackblazeStandIn::partPath(const QString& id, int number) const
{
    return QDir(mFolder).filePath(QString("%1.part%2").arg(id).arg(number));
}

// An empty result means that the bytes could not be kept. The number is used up even then, so no
// ID is given out twice.
QString BackblazeStandIn::store(const QString& name, const QByteArray& content)
{
    const QString id = "4_z" + QString::number(++mNextId);
    return keep(name, id, content) ? id : QString();
}

bool BackblazeStandIn::keep(const QString& name, const QString& id, const QByteArray& content)
{
    // The bytes are on the disk under their ID, and the index names them, before the upload is answered. A large
    // file's bytes are there already, made of its parts.
    if (!mFolder.isEmpty()) {
        // Files on the disk are named after their ID, as a stored name may hold a '/'; only the
        // index ties the two together.
        QFile file(QDir(mFolder).filePath(id));
        const QJsonObject entry {{"name", name}, {"id", id}};
        // b2_finish_large_file has already written a large file under this ID, so it is opened
        // without truncating, just to be brought to the disk. Its entry must still be in
        // mLargeFiles at this point: without it the file would be truncated and the empty
        // `content` written in its place.
        const bool written
            = mLargeFiles.contains(id)
                ? file.open(QIODevice::ReadWrite)
                : file.open(QIODevice::WriteOnly | QIODevice::Truncate, kOwnerOnly) && writeWhole(file, content);
        const qint64 size = file.size();
        // flush() empties Qt's buffer and fdatasync() has the kernel write to the disk. The index
        // line comes last, so that a crash in between leaves a file that no line names rather than
        // a name without its bytes.
        if (!written || !file.flush() || fdatasync(file.handle()) != 0 || !appendToIndex(entry)) {
            std::fprintf(stderr, "kxsyncserver: cannot keep %s\n", qPrintable(name));
            file.remove();
            return false;
        }
        // The replaced version is removed only when the index names the new one; until then a
        // restart still finds the old bytes.
        if (const auto had = fileIds.find(name); had != fileIds.end() && had->second != id)
            QFile::remove(QDir(mFolder).filePath(had->second));
        mSizes[name] = size;
        fileIds[name] = id;
        return true;
    }
    files[name] = content;
    fileIds[name] = id;
    return true;
}

// The index line makes the next start forget the name, as keepIn() replays the deletions too.
// `name` is still used after each erase, so it must not refer to a key in these maps.
void BackblazeStandIn::drop(const QString& name)
{
    if (!mFolder.isEmpty()) {
        appendToIndex({{"delete", name}});
        if (const auto had = fileIds.find(name); had != fileIds.end())
            QFile::remove(QDir(mFolder).filePath(had->second));
    }
    files.erase(name);
    fileIds.erase(name);
    mSizes.erase(name);
}

// Compact JSON has no line breaks of its own, so a '\n' only ever ends an entry. That is how
// keepIn() knows a whole line from a torn one. True only when the line has reached the disk.
bool BackblazeStandIn::appendToIndex(const QJsonObject& entry)
{
    QFile index(QDir(mFolder).filePath("index.jsonl"));
    const QByteArray line = QJsonDocument(entry).toJson(QJsonDocument::Compact) + '\n';
    return index.open(QIODevice::Append | QIODevice::WriteOnly, kOwnerOnly) && writeWhole(index, line) && index.flush()
        && fdatasync(index.handle()) == 0;
}

// Takes up what the folder's index lists and then sets mFolder, which from then on sends the other
// methods to the disk. After a failure the gate is left as it was, so requests that are held go on
// waiting.
bool BackblazeStandIn::keepIn(const QString& folder, QString& error)
{
    if (!QDir().mkpath(folder)) {
        error = QString("cannot make %1").arg(folder);
        return false;
    }
    // An earlier server made the folder and its files readable by every local user: they are the owner's alone.
    const QDir dir(folder);
    bool owned
        = QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // `owned` stands last in the condition, so that every file has its permissions set even after
    // one has failed.
    for (const QFileInfo& entry : dir.entryInfoList(QDir::Files | QDir::Hidden))
        owned = QFile::setPermissions(entry.filePath(), kOwnerOnly) && owned;
    if (!owned) {
        error = QString("cannot make %1 the owner's only").arg(folder);
        return false;
    }
    QFile index(dir.filePath("index.jsonl"));
    if (index.exists() && !index.open(QIODevice::ReadOnly)) {
        error = QString("cannot read %1: %2").arg(index.fileName(), index.errorString());
        return false;
    }
    // The position just behind the last line that ends in '\n'; what follows it is a line whose
    // writing was broken off.
    qint64 whole = 0;
    while (index.isOpen() && !index.atEnd()) {
        const QByteArray line = index.readLine();
        if (line.endsWith('\n'))
            whole = index.pos();
        const QJsonObject entry = QJsonDocument::fromJson(line).object();
        if (!line.endsWith('\n') || entry.isEmpty())
            continue;
        // The lines are replayed in the order in which they were written, so a deletion undoes
        // only what stands before it, and a name stored again later is back.
        if (entry.contains("delete")) {
            fileIds.erase(entry["delete"].toString());
            mSizes.erase(entry["delete"].toString());
            continue;
        }
        const QString id = entry["id"].toString();
        const QFileInfo file(dir.filePath(id));
        // The lines of replaced versions name files that keep() has removed since. They are passed
        // over, and a later line for the same name counts.
        if (id.isEmpty() || !file.isFile())
            continue;
        // Only the sizes are held: the bytes are read from the disk when they are asked for.
        mSizes[entry["name"].toString()] = file.size();
        fileIds[entry["name"].toString()] = id;
        // IDs go on from the highest taken, so that a new file never takes the place of one kept here. The number is
        // what follows the ID's prefix "4_z".
        static const QRegularExpression kNumber("([0-9]+)$");
        // "4_z12" gives 12 and "4_large7" gives 7; with both in the index the next ID gets 13.
        mNextId = std::max(mNextId, kNumber.match(id).captured(1).toInt());
    }
    // A torn last line is cut off, or the next line would be appended to it and lost with it at the next start.
    if (index.isOpen()) {
        index.close();
        // An index of 120 bytes whose last line starts at 100 and has no '\n' is cut back to 100.
        if (QFileInfo(index.fileName()).size() > whole && !QFile::resize(index.fileName(), whole)) {
            error = QString("cannot repair %1: %2").arg(index.fileName(), index.errorString());
            return false;
        }
    }
    // What a test had put in memory goes into the folder with the rest.
    std::map<QString, QByteArray> held;
    held.swap(files);
    // Must be set before the loop: keep() goes by mFolder, and store() would otherwise put the
    // bytes back into `files`.
    mFolder = folder;
    for (const auto& [name, bytes] : held)
        store(name, bytes);
    mGate.open();
    return true;
}

// Serves a login without a socket, and nothing else: any other method or path is refused before
// the handler sees it. handle() makes the call wait its turn among the server's own requests.
HttpReply BackblazeStandIn::authorizeAccount(const HttpRequest& request)
{
    if (request.method != "GET" || request.path() != kAuthorizeAccountPath)
        return error(400, "bad_request");
    return mServer.handle(request);
}

HttpReply BackblazeStandIn::refuse(const HttpRequest& request)
{
    // An upload's token and size are known at its header: one that would be refused is refused before its body is
    // read, so that a body announced larger than the account can hold is neither held nor waited for.
    const QString kind = call(request);
    if (kind != "upload" && kind != "part")
        return {0};
    // An injected reply is waiting for this call. The request goes on to serve(), which uses that
    // reply up; if it were refused here, the reply would hit a later request instead.
    if (const auto injected = mInjected.find(kind); injected != mInjected.end() && !injected->second.empty())
        return {0};
    // 8 and 6 are the lengths of "/upload/" and "/part/"; the rest is what the token was issued
    // for.
    const QString target = request.path().mid(kind == "upload" ? 8 : 6);
    HttpReply reply {0};
    // With a capacity of 1,000 and 900 used, an upload of 100 bytes passes and one of 101 is
    // refused. storeUpload() and storePart() check again with the body in hand, as other uploads
    // may have been stored in the meantime.
    if (const Grant* grant = grantOf(request, kind, target); !grant)
        reply = error(401, "expired_auth_token");
    else if (grant->capacity >= 0
             && used(grant->prefix) + request.header("Content-Length").toLongLong() > grant->capacity)
        reply = error(403, "storage_cap_exceeded");
    // A refused request never reaches serve(), which counts the others, so each one is counted
    // once.
    if (reply.status != 0)
        ++mCounts[kind];
    return reply;
}

HttpReply BackblazeStandIn::serve(const HttpRequest& request)
{
    // A request that waits here holds the handler's lock, so the ones behind it wait as well until
    // the gate opens.
    mGate.wait();
    const QString call = this->call(request);
    ++mCounts[call];
    if (auto& injected = mInjected[call]; !injected.empty()) {
        const HttpReply reply = injected.front();
        injected.erase(injected.begin());
        if (reply.status != 0)
            return reply;
    }
    // The hook is asked after the injected replies and before any check of the request itself.
    // Status 0, also the fallback, lets the request go on.
    if (HttpReply reply = onRequest.callOr(HttpReply {0}, call, request); reply.status != 0)
        return reply;
    if (request.header("User-Agent").isEmpty())
        return error(400, "bad_request");
    return serveCall(call, request);
}

// The login comes first, as it alone needs no token. Uploads follow, with tokens of their own
// kind, and everything after them needs an account token. Names outside the token's prefix are
// answered with 401.
HttpReply BackblazeStandIn::serveCall(const QString& call, const HttpRequest& request)
{
    if (call == "b2_authorize_account") {
        const QByteArray basic = request.header("Authorization");
        const QString credentials = QString::fromUtf8(QByteArray::fromBase64(basic.mid(6)));
        const QString id = credentials.section(':', 0, 0);
        // Everything behind the first ':' is the key, so one with a ':' in it stays whole:
        // "id:a:b" gives "id" and "a:b".
        const QString given = credentials.section(':', 1);
        Grant grant;
        if (!basic.startsWith("Basic ") || given.isEmpty())
            return error(401, "unauthorized");
        // Keys from addKey() bring their prefix and capacity into the grant. The fixed pair of
        // keyId and key leaves the grant at its defaults, and isn't accepted at all while `key` is
        // empty.
        if (const auto found = mKeys.find(id); found != mKeys.end() && found->second.hash == keyHash(given)) {
            grant.prefix = found->second.prefix;
            grant.capacity = found->second.capacity;
        } else if (key.isEmpty() || id != keyId || given != key) {
            return error(401, "unauthorized");
        }
        return HttpReply::json(
            {{"accountId", "account"},
             {"apiUrl", url().toString()},
             {"downloadUrl", url().toString()},
             {"recommendedPartSize", recommendedPartSize},
             {"absoluteMinimumPartSize", 1},
             {"authorizationToken", QString::fromUtf8(issue("account", {}, grant))},
             {"allowed", QJsonObject {{"bucketId", bucketId},
                                      {"bucketName", bucketName},
                                      {"namePrefix", grant.prefix.isEmpty() ? QJsonValue() : grant.prefix}}}});
    }
    if (call == "upload" || call == "part") {
        const QString target = request.path().mid(call == "upload" ? 8 : 6);
        const Grant* grant = grantOf(request, call, target);
        if (!grant)
            return error(401, "expired_auth_token");
        return call == "upload" ? storeUpload(request, *grant) : storePart(request, *grant);
    }
    const Grant* found = grantOf(request, "account");
    if (!found)
        return error(401, "expired_auth_token");
    const Grant grant = *found;
    const auto reaches = [&](const QString& name) { return name.startsWith(grant.prefix); };

    if (call == "download") {
        const QString prefix = "/file/" + bucketName + '/';
        const QString name = request.path().mid(prefix.size());
        if (!request.path().startsWith(prefix) || sizeOf(name) < 0)
            return error(404, "not_found");
        if (!reaches(name))
            return error(401, "unauthorized");
        HttpReply reply {200, {}, {{"Content-Type", "application/octet-stream"}}};
        if (mFolder.isEmpty()) {
            reply.body = content(name);
            return reply;
        }
        // Sent from the disk as the client takes it. The file stays open for it, so that a file replaced meanwhile
        // still goes out whole, as it was asked for.
        reply.file = std::make_shared<QFile>(QDir(mFolder).filePath(fileIds.at(name)));
        // Unbuffered, as the reply's pieces are read with pread() from the descriptor and not
        // through QFile.
        if (!reply.file->open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            return error(500, "internal_error");
        return reply;
    }

    // Login, uploads and downloads have been answered above; each call that is left is a POST with
    // a JSON object that isn't empty.
    const QJsonObject body = request.json();
    if (request.method != "POST" || body.isEmpty())
        return error(400, "bad_request");
    if (call == "b2_list_file_names") {
        if (body["bucketId"] != bucketId || body["maxFileCount"].toInt() < 1)
            return error(400, "bad_request");
        // A restricted key lists only within its prefix, and a listing that asks for more is refused.
        const QString prefix = body["prefix"].toString();
        if (!reaches(prefix))
            return error(401, "unauthorized");
        const int limit = std::min(body["maxFileCount"].toInt(), pageLimit);
        QJsonArray page;
        QJsonValue next = QJsonValue::Null;
        const auto list = [&](const auto& index, auto size) {
            // Starts at the later of the two names. lower_bound() includes the name itself, so a
            // client that passes nextFileName back as startFileName goes on without a gap or a
            // repeat.
            for (auto it = index.lower_bound(std::max(body["startFileName"].toString(), prefix));
                 it != index.end() && it->first.startsWith(prefix); ++it) {
                // With the names a, b and c and a limit of 2, the page holds a and b, and
                // nextFileName is c. If the names run out first, it stays null.
                if (page.size() == limit) {
                    next = it->first;
                    break;
                }
                const auto id = fileIds.find(it->first);
                page.append(QJsonObject {{"fileId", id == fileIds.end() ? QString() : id->second},
                                         {"fileName", it->first},
                                         {"contentLength", size(it->second)}});
            }
        };
        if (mFolder.isEmpty())
            list(files, [](const QByteArray& bytes) { return qint64(bytes.size()); });
        else
            list(mSizes, [](qint64 size) { return size; });
        return HttpReply::json({{"files", page}, {"nextFileName", next}});
    }
    if (call == "b2_get_file_info" || call == "b2_delete_file_version") {
        for (const auto& [name, id] : fileIds) {
            if (id != body["fileId"].toString())
                continue;
            if (!reaches(name))
                return error(401, "unauthorized");
            if (call == "b2_get_file_info")
                return HttpReply::json({{"fileId", id}, {"fileName", name}, {"contentLength", sizeOf(name)}});
            // The ID alone finds the file, but a deletion must also give its present name.
            if (body["fileName"] != name)
                return error(400, "bad_request");
            // Copies, as drop() erases the very entry that `name` and `id` refer to. Returning
            // right after it also keeps the loop from stepping on from an erased element.
            const QString gone = name;
            const QString goneId = id;
            drop(gone);
            return HttpReply::json({{"fileId", goneId}, {"fileName", gone}});
        }
        return error(400, call == "b2_get_file_info" ? "bad_request" : "file_not_present");
    }
    if (call == "b2_get_upload_url") {
        if (body["bucketId"] != bucketId)
            return error(400, "bad_request");
        const QString n = QString::number(++mNextId);
        return HttpReply::json({{"uploadUrl", url().toString() + "/upload/" + n},
                                {"authorizationToken", QString::fromUtf8(issue("upload", n, grant))}});
    }
    if (call == "b2_start_large_file") {
        if (body["bucketId"] != bucketId || body["fileName"].toString().isEmpty() || body["contentType"] != "b2/x-auto")
            return error(400, "bad_request");
        if (!reaches(body["fileName"].toString()))
            return error(401, "unauthorized");
        const QString id = "4_large" + QString::number(++mNextId);
        // The name isn't listed before the file is finished, but the sizes of its parts count in
        // used() as they come.
        mLargeFiles[id] = {body["fileName"].toString(), grant.prefix, {}, {}};
        return HttpReply::json({{"fileId", id}, {"fileName", body["fileName"]}});
    }
    // All calls from here on are about a large file that has been started and neither finished nor
    // cancelled.
    const QString id = body["fileId"].toString();
    const auto large = mLargeFiles.find(id);
    if (large == mLargeFiles.end())
        return error(400, "bad_request");
    if (!reaches(large->second.name))
        return error(401, "unauthorized");
    // Reads the part numbers from the entry in mLargeFiles, so it has to run before that is
    // erased. In memory the parts go with the entry itself.
    const auto removeParts = [&] {
        if (!mFolder.isEmpty()) {
            for (const auto& [number, size] : large->second.sizes)
                QFile::remove(partPath(id, number));
        }
    };
    if (call == "b2_get_upload_part_url")
        return HttpReply::json({{"fileId", id},
                                {"uploadUrl", url().toString() + "/part/" + id},
                                {"authorizationToken", QString::fromUtf8(issue("part", id, grant))}});
    if (call == "b2_cancel_large_file") {
        removeParts();
        mLargeFiles.erase(large);
        return HttpReply::json({{"fileId", id}});
    }
    if (call == "b2_finish_large_file") {
        const QJsonArray sums = body["partSha1Array"].toArray();
        QByteArray content;
        // With a folder the parts are joined directly in the file that bears the final ID, one
        // part in memory at a time, and `content` stays empty. Without one the file object has no
        // name and `content` collects the bytes.
        QFile whole(mFolder.isEmpty() ? QString() : QDir(mFolder).filePath(id));
        if (!mFolder.isEmpty() && !whole.open(QIODevice::WriteOnly | QIODevice::Truncate, kOwnerOnly))
            return error(500, "internal_error");
        int number = 1;
        for (const auto& [partNumber, size] : large->second.sizes) {
            QByteArray bytes = large->second.parts[partNumber];
            if (!mFolder.isEmpty()) {
                QFile part(partPath(id, partNumber));
                bytes = part.open(QIODevice::ReadOnly) ? part.readAll() : QByteArray();
            }
            // The parts must count 1, 2, 3 without a gap: with parts 1 and 3 the second round
            // expects 2 and refuses. The sum is taken from the bytes as stored. After a refusal
            // the parts stay, so the client can send one again and finish anew.
            if (partNumber != number
                || sums.at(number - 1).toString()
                       != QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex()) {
                whole.remove();
                return error(400, "bad_request");
            }
            if (mFolder.isEmpty())
                content += bytes;
            else if (!writeWhole(whole, bytes)) {
                whole.remove();
                return error(500, "internal_error");
            }
            ++number;
        }
        // The loop sees only the parts that are there. This finds a client that names more sums
        // than it has sent parts, or none at all.
        if (sums.size() != number - 1 || sums.isEmpty()) {
            whole.remove();
            return error(400, "bad_request");
        }
        // Writes out what is still buffered, before keep() opens the same file again and takes its
        // size.
        whole.close();
        const QString name = large->second.name;
        const bool kept = keep(name, id, content);
        // The parts and the entry go even when the file could not be kept, so the client then has
        // to start the large file anew.
        removeParts();
        mLargeFiles.erase(large);
        if (!kept)
            return error(500, "internal_error");
        return HttpReply::json({{"fileId", id}, {"fileName", name}, {"action", "upload"}});
    }
    return error(400, "bad_request");
}

HttpReply BackblazeStandIn::storeUpload(const HttpRequest& request, const Grant& grant)
{
    const QString name = QUrl::fromPercentEncoding(request.header("X-Bz-File-Name"));
    if (name.isEmpty() || request.header("Content-Type").isEmpty())
        return error(400, "bad_request");
    if (!name.startsWith(grant.prefix))
        return error(401, "unauthorized");
    // A file that this upload would replace counts as well, since it is still stored: with a
    // capacity of 1,000 and 600 bytes under the same name, a new version of 500 is refused.
    if (grant.capacity >= 0 && used(grant.prefix) + request.body.size() > grant.capacity)
        return error(403, "storage_cap_exceeded");
    if (request.header("X-Bz-Content-Sha1") != QCryptographicHash::hash(request.body, QCryptographicHash::Sha1).toHex())
        return error(400, "bad_request");
    const QString id = store(name, request.body);
    if (id.isEmpty())
        return error(500, "internal_error");
    return HttpReply::json({{"fileId", id}, {"fileName", name}, {"action", "upload"}});
}

HttpReply BackblazeStandIn::storePart(const HttpRequest& request, const Grant& grant)
{
    const QString id = request.path().mid(6);
    const auto large = mLargeFiles.find(id);
    if (large == mLargeFiles.end())
        return error(401, "expired_auth_token");
    const int number = request.header("X-Bz-Part-Number").toInt();
    if (number < 1 || number > 10000 || request.body.isEmpty()
        || request.header("X-Bz-Content-Sha1")
               != QCryptographicHash::hash(request.body, QCryptographicHash::Sha1).toHex())
        return error(400, "bad_request");
    // A part sent again takes the earlier one's place, so only the difference counts: 500 bytes in
    // place of 300 need room for 200 more.
    const qint64 replaced = large->second.sizes.contains(number) ? large->second.sizes[number] : 0;
    if (grant.capacity >= 0 && used(grant.prefix) - replaced + request.body.size() > grant.capacity)
        return error(403, "storage_cap_exceeded");
    if (mFolder.isEmpty()) {
        large->second.parts[number] = request.body;
    } else {
        // Flushed but not forced to the disk. mLargeFiles isn't read back at a start, so an
        // unfinished file ends with the process; keep() syncs the joined file.
        QFile part(partPath(id, number));
        if (!part.open(QIODevice::WriteOnly | QIODevice::Truncate, kOwnerOnly) || !writeWhole(part, request.body)
            || !part.flush())
            return error(500, "internal_error");
    }
    // Recorded only when the bytes are stored, so that a new part whose writing failed is neither
    // counted by used() nor joined at the finish.
    large->second.sizes[number] = request.body.size();
    return HttpReply::json({{"fileId", id}, {"partNumber", number}});
}

DropboxStandIn::DropboxStandIn()
    : mServer([this](const HttpRequest& request) { return serve(request); })
{
}

int DropboxStandIn::count(const QString& path) const
{
    const auto found = mCounts.find(path);
    return found == mCounts.end() ? 0 : found->second;
}

void DropboxStandIn::failNext(const QString& path, const HttpReply& reply)
{
    mInjected[path].push_back(reply);
}

HttpReply DropboxStandIn::error(int status, const QString& summary)
{
    // The tag is the first step of the summary: "path/not_found/" gives "path".
    const QString tag = summary.left(summary.indexOf('/'));
    return HttpReply::json({{"error_summary", summary}, {"error", QJsonObject {{".tag", tag}}}}, status);
}

// `path` must be in `folders` or `files`, as at() throws for any other. The ID is made from the
// path, "id:2f61" for "/a", so it changes when an entry is moved.
QJsonObject DropboxStandIn::metadata(const QString& path) const
{
    const bool folder = folders.count(path) > 0;
    QJsonObject entry {{".tag", folder ? "folder" : "file"},
                       {"name", path.mid(path.lastIndexOf('/') + 1)},
                       {"path_display", path},
                       {"path_lower", path.toLower()},
                       {"id", "id:" + QString::fromLatin1(path.toUtf8().toHex())}};
    if (!folder)
        entry["size"] = qint64(files.at(path).size());
    return entry;
}

// The root is the empty path. The cursor carries all that the next page needs, the folder and the
// index to go on from, so nothing is kept between calls: with 5 children and a pageLimit of 2, the
// pages start at 0, 2 and 4.
HttpReply DropboxStandIn::listFrom(const QString& folder, qsizetype start)
{
    QStringList children;
    for (const QString& path : folders) {
        // Only direct children: for "/a" this takes "/a/b" but not "/a/b/c".
        if (path.startsWith(folder + '/') && !path.mid(folder.size() + 1).contains('/'))
            children.append(path);
    }
    for (const auto& [path, content] : files) {
        if (path.startsWith(folder + '/') && !path.mid(folder.size() + 1).contains('/'))
            children.append(path);
    }
    QJsonArray entries;
    for (qsizetype i = start; i < std::min<qsizetype>(children.size(), start + pageLimit); ++i)
        entries.append(metadata(children[i]));
    const bool more = start + pageLimit < children.size();
    return HttpReply::json(
        {{"entries", entries}, {"has_more", more}, {"cursor", folder + '|' + QString::number(start + pageLimit)}});
}

HttpReply DropboxStandIn::serve(const HttpRequest& request)
{
    const QString path = request.path();
    ++mCounts[path];
    // Comes before the checks of method and token, so an injected reply is also used up by a
    // request that would have failed them.
    if (auto& injected = mInjected[path]; !injected.empty()) {
        const HttpReply reply = injected.front();
        injected.erase(injected.begin());
        if (reply.status != 0)
            return reply;
    }
    if (request.method != "POST")
        return {405, "method not allowed"};
    if (request.header("Authorization") != "Bearer " + token.toUtf8())
        return HttpReply::json(
            {{"error_summary", "invalid_access_token/"}, {"error", QJsonObject {{".tag", "invalid_access_token"}}}},
            401);

    QJsonObject argument;
    // Calls that move content have their argument in this header and the content as the body; the
    // others have it as JSON in the body. Looked up in lower case, as readHead() stores the names
    // so.
    if (request.headers.contains("dropbox-api-arg")) {
        const QByteArray text = request.header("Dropbox-API-Arg");
        for (const char byte : text) {
            if (uchar(byte) >= 0x80)
                return {400, "Error in call: the Dropbox-API-Arg header must be ASCII"};
        }
        QJsonParseError parseError;
        argument = QJsonDocument::fromJson(text, &parseError).object();
        if (parseError.error != QJsonParseError::NoError)
            return {400, "Error in call: could not decode Dropbox-API-Arg"};
        if (!request.body.isEmpty() && request.header("Content-Type") != "application/octet-stream")
            return {400, "Error in call: bad Content-Type"};
    } else {
        if (!request.header("Content-Type").startsWith("application/json"))
            return {400, "Error in call: bad Content-Type"};
        QJsonParseError parseError;
        argument = QJsonDocument::fromJson(request.body, &parseError).object();
        if (parseError.error != QJsonParseError::NoError)
            return {400, "Error in call: could not decode the body"};
    }
    return serveRequest(request, argument);
}

HttpReply DropboxStandIn::serveRequest(const HttpRequest& request, const QJsonObject& argument)
{
    const QString path = request.path();
    const QString target = argument["path"].toString();
    const auto exists = [this](const QString& item) { return files.count(item) || folders.count(item); };

    if (path == "/2/files/list_folder") {
        // The root is never in `folders`, so its empty path is let through on its own.
        if (!target.isEmpty() && !folders.count(target))
            return error(409, "path/not_found/");
        return listFrom(target, 0);
    }
    if (path == "/2/files/list_folder/continue") {
        const QStringList cursor = argument["cursor"].toString().split('|');
        if (cursor.size() != 2)
            return error(409, "reset/");
        return listFrom(cursor[0], cursor[1].toLongLong());
    }
    if (path == "/2/files/get_metadata") {
        if (!exists(target))
            return error(409, "path/not_found/");
        return HttpReply::json(metadata(target));
    }
    if (path == "/2/files/create_folder_v2") {
        if (exists(target))
            return error(409, "path/conflict/folder/");
        folders.insert(target);
        return HttpReply::json({{"metadata", metadata(target)}});
    }
    if (path == "/2/files/delete_v2") {
        if (!exists(target))
            return error(409, "path_lookup/not_found/");
        // Taken before the entry is erased, as metadata() looks it up.
        const QJsonObject gone = metadata(target);
        files.erase(target);
        folders.erase(target);
        return HttpReply::json({{"metadata", gone}});
    }
    if (path == "/2/files/move_v2") {
        const QString from = argument["from_path"].toString();
        const QString to = argument["to_path"].toString();
        if (!exists(from))
            return error(409, "from_lookup/not_found/");
        if (exists(to))
            return error(409, "to/conflict/file/");
        if (files.count(from)) {
            files[to] = files[from];
            files.erase(from);
        } else {
            folders.insert(to);
            folders.erase(from);
        }
        return HttpReply::json({{"metadata", metadata(to)}});
    }
    if (path == "/2/files/download") {
        if (!request.header("Content-Type").isEmpty() || !request.body.isEmpty())
            return {400, "Error in call: a download has no body"};
        if (!files.count(target))
            return error(409, "path/not_found/");
        return {200, files[target], {{"Content-Type", "application/octet-stream"}}};
    }
    if (path == "/2/files/upload_session/start") {
        const QString id = "session" + QString::number(++mNextId);
        // The bytes of the starting call belong to the content already, so the next call has to
        // give their number as its offset.
        mSessions[id] = {request.body, false};
        return HttpReply::json({{"session_id", id}});
    }
    if (path == "/2/files/upload_session/append_v2" || path == "/2/files/upload_session/finish") {
        const QJsonObject cursor = argument["cursor"].toObject();
        const auto session = mSessions.find(cursor["session_id"].toString());
        if (session == mSessions.end() || session->second.finished)
            return error(409, "lookup_failed/not_found/");
        // With 10 bytes held the offset must be 10. A piece that is repeated or comes too early is
        // refused, and what is held stays as it was.
        if (cursor["offset"].toInteger() != session->second.content.size())
            return error(409, "lookup_failed/incorrect_offset/");
        // The finishing call may bring bytes, too. They are added before the destination is
        // checked, so after a conflict there the session holds them, and another finish has to
        // count them in its offset.
        session->second.content += request.body;
        if (path.endsWith("append_v2"))
            return {200, "null", {{"Content-Type", "application/json"}}};
        const QJsonObject commit = argument["commit"].toObject();
        const QString destination = commit["path"].toString();
        if (!destination.startsWith('/') || folders.count(destination)
            || (files.count(destination) && commit["mode"] != "overwrite"))
            return error(409, "path/conflict/file/");
        // The session stays in the map, but any further call with its ID is answered as not found.
        session->second.finished = true;
        files[destination] = session->second.content;
        return HttpReply::json(metadata(destination));
    }
    return {404, "unknown endpoint"};
}

GoogleDriveStandIn::GoogleDriveStandIn()
    : mServer([this](const HttpRequest& request) { return serve(request); })
{
}

int GoogleDriveStandIn::count(const QString& path) const
{
    const auto found = mCounts.find(path);
    return found == mCounts.end() ? 0 : found->second;
}

void GoogleDriveStandIn::failNext(const QString& path, const HttpReply& reply)
{
    mInjected[path].push_back(reply);
}

// The ID alone is the key, so several files may share a title and a parent.
QString GoogleDriveStandIn::add(const File& file)
{
    const QString id = "id" + QString::number(++mNextId);
    files[id] = file;
    return id;
}

// `id` must exist, as at() throws for an unknown one. The size goes out as a text, as this version
// of the API writes 64-bit numbers.
QJsonObject GoogleDriveStandIn::resource(const QString& id) const
{
    const File& file = files.at(id);
    return {{"kind", "drive#file"},
            {"id", id},
            {"title", file.title},
            {"mimeType", file.mimeType},
            {"fileSize", QString::number(file.content.size())},
            {"parents", QJsonArray {QJsonObject {{"id", file.parent}}}},
            {"labels", QJsonObject {{"trashed", file.trashed}}}};
}

namespace {

HttpReply googleError(int status, const QString& message)
{
    return HttpReply::json({{"error", QJsonObject {{"code", status}, {"message", message}}}}, status);
}

/// The texts in '...' of a search expression, with their escapes undone. Empty when a quote is left open.
std::optional<QStringList> quotedTexts(const QString& expression)
{
    // For "title = 'it\'s' and 'id1' in parents" the result is "it's" and "id1".
    QStringList texts;
    bool inside = false;
    QString current;
    for (qsizetype i = 0; i < expression.size(); ++i) {
        const QChar c = expression[i];
        // Steps over the escaped character and takes it as it stands, so an escaped quote doesn't
        // end the text.
        if (inside && c == '\\' && i + 1 < expression.size()) {
            current += expression[++i];
        } else if (c == '\'') {
            if (inside)
                texts.append(current);
            current.clear();
            inside = !inside;
        } else if (inside) {
            current += c;
        }
    }
    if (inside)
        return std::nullopt;
    return texts;
}

} // namespace

HttpReply GoogleDriveStandIn::serve(const HttpRequest& request)
{
    // All uploads share the one name "/upload", whatever follows in their path; count() and
    // failNext() have to be given that name.
    QString key = request.path();
    if (key.startsWith("/upload/"))
        key = "/upload";
    ++mCounts[key];
    if (auto& injected = mInjected[key]; !injected.empty()) {
        const HttpReply reply = injected.front();
        injected.erase(injected.begin());
        if (reply.status != 0)
            return reply;
    }
    // Only the listing of children has its token in the query, bare; everywhere else it is in the
    // header behind "Bearer ".
    const bool byQuery = request.path().endsWith("/children");
    const QByteArray given = byQuery ? request.query().value("access_token").toUtf8() : request.header("Authorization");
    if (given != (byQuery ? token.toUtf8() : "Bearer " + token.toUtf8()))
        return googleError(401, "Invalid Credentials");
    if (key == "/upload")
        return serveUpload(request);
    if (request.path() == "/batch")
        return serveBatch(request);
    return serveRequest(request);
}

HttpReply GoogleDriveStandIn::serveRequest(const HttpRequest& request)
{
    const QString path = request.path();
    static const QRegularExpression kChildren("^/drive/v2/files/([^/]+)/children$");
    static const QRegularExpression kFile("^/drive/v2/files/([^/]+)$");
    static const QRegularExpression kMedia("^/drive/v3/files/([^/]+)/$");

    if (const QRegularExpressionMatch match = kChildren.match(path); match.hasMatch()) {
        const QString q = request.query().value("q");
        // The only condition of the search that is read; whatever else `q` asks for has no effect
        // on the list.
        const bool foldersOnly = q.contains("mimeType=\"application/vnd.google-apps.folder\"");
        QStringList ids;
        for (const auto& [id, file] : files) {
            if (file.parent == match.captured(1) && !file.trashed
                && (!foldersOnly || file.mimeType == "application/vnd.google-apps.folder"))
                ids.append(id);
        }
        // The page token is the index to go on from: with 5 IDs and a pageLimit of 2, the pages
        // give the tokens "2" and "4", and the last gives none.
        const qsizetype start = request.query().value("pageToken", "0").toLongLong();
        QJsonArray items;
        for (qsizetype i = start; i < std::min<qsizetype>(ids.size(), start + pageLimit); ++i)
            items.append(QJsonObject {{"id", ids[i]}, {"kind", "drive#childReference"}});
        QJsonObject reply {{"items", items}};
        if (start + pageLimit < ids.size())
            reply["nextPageToken"] = QString::number(start + pageLimit);
        return HttpReply::json(reply);
    }
    if (const QRegularExpressionMatch match = kMedia.match(path); match.hasMatch()) {
        if (request.query().value("alt") != "media" || !files.count(match.captured(1)))
            return googleError(404, "File not found");
        const File& file = files[match.captured(1)];
        return {200, file.content, {{"Content-Type", file.mimeType.toUtf8()}}};
    }
    if (path == "/drive/v2/files" && request.method == "GET") {
        // Only the texts in quotes are read, not the words around them: there must be just two,
        // the parent's ID and then the title.
        const std::optional<QStringList> texts = quotedTexts(request.query().value("q"));
        if (!texts || texts->size() != 2)
            return googleError(400, "Invalid Value");
        QJsonArray items;
        for (const auto& [id, file] : files) {
            if (file.parent == texts->at(0) && file.title == texts->at(1) && !file.trashed)
                items.append(resource(id));
        }
        return HttpReply::json({{"items", items}});
    }
    if (path == "/drive/v2/files" && request.method == "POST") {
        const QJsonObject body = request.json();
        const QString id = add(
            {body["title"].toString(), body["parents"][0]["id"].toString(), body["mimeType"].toString(), {}, false});
        return HttpReply::json(resource(id));
    }
    if (const QRegularExpressionMatch match = kFile.match(path); match.hasMatch()) {
        const QString id = match.captured(1);
        if (!files.count(id))
            return googleError(404, "File not found: " + id);
        // A PATCH changes the title alone; with any other method the resource is returned as it
        // is.
        if (request.method == "PATCH")
            files[id].title = request.json()["title"].toString();
        return HttpReply::json(resource(id));
    }
    return googleError(404, "Not Found");
}

HttpReply GoogleDriveStandIn::serveBatch(const HttpRequest& request)
{
    static const QRegularExpression kBoundary(R"(boundary=([^;\s]+))");
    const QString boundary = kBoundary.match(QString::fromUtf8(request.header("Content-Type"))).captured(1);
    if (!request.header("Content-Type").startsWith("multipart/") || boundary.isEmpty())
        return googleError(400, "Bad multipart");
    // The body isn't split at its boundary: each request line found in it counts as one part. With
    // "/trash" the part moves the file to the trash, without it the part only reads it.
    static const QRegularExpression kRequestLine(R"(^POST /drive/v2/files/([^/\s]+)(/trash)? HTTP/1\.1$)",
                                                 QRegularExpression::MultilineOption);
    QByteArray reply;
    int parts = 0;
    for (const QRegularExpressionMatch& match : kRequestLine.globalMatch(QString::fromUtf8(request.body))) {
        ++parts;
        const QString id = match.captured(1);
        QByteArray inner;
        // An unknown ID fails only its own part; the batch as a whole is still answered with 200.
        if (!files.count(id)) {
            inner = "HTTP/1.1 404 Not Found\r\nContent-Type: application/json\r\n\r\n{\"error\":{\"code\":404}}\r\n";
        } else {
            if (!match.captured(2).isEmpty())
                files[id].trashed = true;
            inner = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n"
                  + QJsonDocument(resource(id)).toJson(QJsonDocument::Compact) + "\r\n";
        }
        reply += "--batch_reply\r\nContent-Type: application/http\r\nContent-ID: <response-" + id.toUtf8() + ">\r\n\r\n"
               + inner;
    }
    if (parts == 0)
        return googleError(400, "Empty batch");
    reply += "--batch_reply--\r\n";
    return {200, reply, {{"Content-Type", "multipart/mixed; boundary=batch_reply"}}};
}

// An upload takes two steps. A call without upload_id opens a session and returns its URL in
// Location. PUTs to that URL then bring the bytes in order, and the one that reaches the announced
// size stores the file.
HttpReply GoogleDriveStandIn::serveUpload(const HttpRequest& request)
{
    const QMap<QString, QString> query = request.query();
    if (query.contains("upload_id")) {
        const auto session = mSessions.find(query["upload_id"]);
        if (session == mSessions.end() || request.method != "PUT")
            return googleError(404, "No such upload");
        Session& upload = session->second;
        const QByteArray range = request.header("Content-Range");
        const qint64 stored = upload.file.content.size();
        // Tells the client to go on and names the last byte held: with 262,144 bytes that is
        // "bytes=0-262143". With none held there is no Range header.
        const auto rangeReply = [&]() -> HttpReply {
            HttpReply reply {308, {}};
            if (upload.file.content.size() > 0)
                reply.headers["Range"] = "bytes=0-" + QByteArray::number(upload.file.content.size() - 1);
            return reply;
        };
        if (range == "bytes */" + QByteArray::number(upload.size) && request.body.isEmpty() && stored < upload.size) {
            // The status query names the bytes held as "first-last"; with none held it is a bare 308.
            if (stored == 0)
                return {308, {}};
            HttpReply reply {200, {}};
            reply.headers["Content-Range"] = "0-" + QByteArray::number(stored - 1);
            return reply;
        }
        // Without a Content-Range the body counts as starting at byte 0, which fits only while
        // nothing is held.
        qint64 first = 0;
        if (!range.isEmpty()) {
            static const QRegularExpression kRange(R"(^bytes (\d+)-(\d+)/(\d+)$)");
            // The three numbers must agree with the session and the body: "bytes 100-199/300"
            // needs an announced size of 300 and a body of 100 bytes.
            const QRegularExpressionMatch match = kRange.match(QString::fromUtf8(range));
            if (!match.hasMatch() || match.captured(3).toLongLong() != upload.size
                || match.captured(2).toLongLong() - match.captured(1).toLongLong() + 1 != request.body.size())
                return googleError(400, "Bad Content-Range");
            first = match.captured(1).toLongLong();
        }
        // Pieces have to join on exactly; one that leaves a gap or overlaps is refused, and the
        // session stays as it was.
        if (first != stored)
            return googleError(400, "Range does not continue the upload");
        QByteArray body = request.body;
        // Plays a failure in mid-transfer, once: the first bytes are kept and the client gets a
        // 503. If 40 of 100 bytes were kept, it has to ask for the state and go on at 40.
        if (breakUploadAfter >= 0) {
            body.truncate(breakUploadAfter);
            breakUploadAfter = -1;
            upload.file.content += body;
            return googleError(503, "Backend Error");
        }
        upload.file.content += body;
        if (upload.file.content.size() != upload.size)
            return rangeReply();
        // An upload that was opened for an existing file replaces only its content, while the
        // title and the parent stay. Otherwise the file is added now, so an unfinished upload
        // never shows up in a listing.
        const bool created = upload.fileID.isEmpty();
        const QString id = created ? add(upload.file) : upload.fileID;
        files[id].content = upload.file.content;
        // `upload` refers into this entry and must not be used after it; the reply is made from
        // `id` and `files` alone.
        mSessions.erase(session);
        return HttpReply::json(resource(id), created ? 201 : 200);
    }

    if (query["uploadType"] != "resumable" || !request.header("Content-Type").startsWith("application/json"))
        return googleError(400, "Bad upload start");
    // Empty for a new file, whose path ends before an ID; mid() also gives an empty text for a
    // path shorter than the prefix. With an ID the upload replaces that file's content and has to
    // be opened with PUT.
    const QString fileID = request.path().mid(QString("/upload/drive/v2/files/").size());
    if (!fileID.isEmpty() && (!files.count(fileID) || request.method != "PUT"))
        return googleError(404, "File not found");
    const QJsonObject body = request.json();
    Session session;
    session.fileID = fileID;
    session.size = request.header("X-Upload-Content-Length").toLongLong();
    session.file = {body["title"].toString(),
                    body["parents"][0]["id"].toString(),
                    QString::fromUtf8(request.header("X-Upload-Content-Type")),
                    {},
                    false};
    const QString id = "upload" + QString::number(++mNextId);
    mSessions[id] = session;
    // The URL repeats this path, so the PUTs to it count under "/upload" as well, and upload_id
    // leads them back to the session.
    return {200,
            {},
            {{"Location", (url().toString() + request.path() + "?uploadType=resumable&upload_id=" + id).toUtf8()}}};
}
