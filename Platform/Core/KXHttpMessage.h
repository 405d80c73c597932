#pragma once

#include "Platform/Core/KXSharedPtr.h"

#include <QByteArray>
#include <QList>

#include <optional>
#include <utility>

/// A request to the local HTTP server, or the response to one. Used by one thread at a time.
struct __KXHttpMessage : CBaseCore {
    QByteArray method; ///< Of a request.
    QByteArray target; ///< Of a request: the path and query, still percent-encoded.
    int status = 200;  ///< Of a response.
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;

    /// What `KXHttpMessageSendResponse` has answered this request with.
    KXSharedPtrC<__KXHttpMessage> response;

    /// The first header of that name, in any case.
    std::optional<QByteArray> header(const QByteArray& name) const;
};

/// An empty response with status 200.
KXSharedPtrC<__KXHttpMessage> KXHttpMessageCreateResponse();

/// Answers a request, from within its handler; the bytes go out when the handler returns. Fails for a second answer,
/// a status that HTTP doesn't have, and a header that holds a line break.
int KXHttpMessageSendResponse(__KXHttpMessage* request, __KXHttpMessage* response);

/// The bytes of a response. Its length and the connection's fate are stated here, whatever its own headers say.
QByteArray KXHttpMessageSerializeResponse(const __KXHttpMessage& response, bool withBody, bool keepAlive);

/// Cuts the bytes that a client sends into HTTP/1.x requests.
class KXHttpRequestParser {
public:
    static constexpr qsizetype kMaxHeadSize = 64 * 1024;
    static constexpr qsizetype kMaxBodySize = 256 * 1024 * 1024;

    void append(const QByteArray& bytes) { mBuffer += bytes; }

    /// The next complete request; null when more bytes are needed, or after `errorStatus` has been set.
    KXSharedPtrC<__KXHttpMessage> takeRequest();

    /// The HTTP status with which to refuse a malformed or oversized request; 0 while all is well.
    int errorStatus() const { return mErrorStatus; }

    /// Whether the client means to send another request after the one last taken.
    bool keepsAlive() const { return mKeepsAlive; }

    /// True, once, when the client waits for "100 Continue" before it sends a body.
    bool takeContinueRequest() { return std::exchange(mWantsContinue, false); }

private:
    enum class State { RequestLine, Header, Body, ChunkSize, ChunkData, ChunkEnd, Trailer, Complete };

    /// False when it needs more bytes.
    bool advance();
    std::optional<QByteArray> takeLine();
    void readLine(const QByteArray& line);
    void readRequestLine(const QByteArray& line);
    void readHeader(const QByteArray& line);
    void endHead();
    void expectBytes(const QByteArray& count, int base, State state);

    QByteArray mBuffer;
    KXSharedPtrC<__KXHttpMessage> mRequest;
    State mState = State::RequestLine;
    qsizetype mHeadSize = 0;
    qsizetype mBytesExpected = 0;
    int mErrorStatus = 0;
    bool mKeepsAlive = false;
    bool mWantsContinue = false;
};
