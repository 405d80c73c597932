#include "Platform/Core/KXHttpMessage.h"

#include "Platform/Core/KXErrors.h"

#include <algorithm>
#include <cctype>

namespace {

constexpr int kFirstFinalStatus = 200;
constexpr int kLastStatus = 599;
constexpr int kNoContent = 204;
constexpr int kNotModified = 304;
constexpr int kBadRequest = 400;
constexpr int kContentTooLarge = 413;
constexpr int kHeadersTooLarge = 431;
constexpr int kNotImplemented = 501;

bool isNamed(const QByteArray& text, const QByteArray& name)
{
    return text.compare(name, Qt::CaseInsensitive) == 0;
}

bool hasLineBreak(const QByteArray& text)
{
    return text.contains('\r') || text.contains('\n');
}

const char* reasonPhrase(int status)
{
    static constexpr const char* kByClass[] = {"OK", "Redirection", "Client Error", "Server Error"};
    return kByClass[(std::clamp(status, kFirstFinalStatus, kLastStatus) - kFirstFinalStatus) / 100];
}

} // namespace

std::optional<QByteArray> __KXHttpMessage::header(const QByteArray& name) const
{
    const auto found = std::ranges::find_if(headers, [&](const auto& header) { return isNamed(header.first, name); });
    return found == headers.end() ? std::nullopt : std::optional(found->second);
}

KXSharedPtrC<__KXHttpMessage> KXHttpMessageCreateResponse()
{
    return KXAdoptC(new __KXHttpMessage);
}

int KXHttpMessageSendResponse(__KXHttpMessage* request, __KXHttpMessage* response)
{
    KX_REQUIRE(request && response && request != response && !request->response, kKXErrBadParam);
    KX_REQUIRE(response->status >= kFirstFinalStatus && response->status <= kLastStatus, kKXErrBadParam);
    for (const auto& [name, value] : std::as_const(response->headers)) {
        KX_REQUIRE(!hasLineBreak(name) && !hasLineBreak(value), kKXErrBadParam);
    }
    request->response = KXRetainC(response);
    return kKXNoError;
}

QByteArray KXHttpMessageSerializeResponse(const __KXHttpMessage& response, bool withBody, bool keepAlive)
{
    QByteArray bytes = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers) {
        if (!isNamed(name, "Content-Length") && !isNamed(name, "Transfer-Encoding") && !isNamed(name, "Connection")) {
            bytes += name + ": " + value + "\r\n";
        }
    }
    const bool mayHaveBody = response.status != kNoContent && response.status != kNotModified;
    if (mayHaveBody) {
        bytes += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    }
    bytes += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    return mayHaveBody && withBody ? bytes + response.body : bytes;
}

KXSharedPtrC<__KXHttpMessage> KXHttpRequestParser::takeRequest()
{
    while (mErrorStatus == 0 && mState != State::Complete && advance()) {}
    if (mErrorStatus != 0 || mState != State::Complete) {
        return nullptr;
    }
    mState = State::RequestLine;
    mHeadSize = 0;
    mWantsContinue = false;
    return std::move(mRequest);
}

bool KXHttpRequestParser::advance()
{
    if (mState != State::Body && mState != State::ChunkData) {
        const std::optional<QByteArray> line = takeLine();
        if (line) {
            readLine(*line);
        }
        return line.has_value();
    }
    if (mBuffer.size() < mBytesExpected) {
        return false;
    }
    mRequest->body.append(mBuffer.constData(), mBytesExpected);
    mBuffer.remove(0, mBytesExpected);
    mState = mState == State::Body ? State::Complete : State::ChunkEnd;
    return true;
}

std::optional<QByteArray> KXHttpRequestParser::takeLine()
{
    const qsizetype end = mBuffer.indexOf('\n');
    if (mHeadSize + (end < 0 ? mBuffer.size() : end) > kMaxHeadSize) {
        mErrorStatus = kHeadersTooLarge;
        return std::nullopt;
    }
    if (end < 0) {
        return std::nullopt;
    }
    if (mState != State::ChunkSize && mState != State::ChunkEnd) {
        mHeadSize += end + 1;
    }
    const QByteArray line = mBuffer.first(end);
    mBuffer.remove(0, end + 1);
    return line.endsWith('\r') ? line.chopped(1) : line;
}

void KXHttpRequestParser::readLine(const QByteArray& line)
{
    switch (mState) {
    case State::RequestLine: return line.isEmpty() ? void() : readRequestLine(line);
    case State::Header: return line.isEmpty() ? endHead() : readHeader(line);
    case State::ChunkSize:
        expectBytes(line.split(';').first().trimmed(), 16, State::ChunkData);
        mState = mBytesExpected == 0 ? State::Trailer : mState;
        return;
    case State::ChunkEnd:
        mErrorStatus = line.isEmpty() ? 0 : kBadRequest;
        mState = State::ChunkSize;
        return;
    default: mState = line.isEmpty() ? State::Complete : State::Trailer;
    }
}

void KXHttpRequestParser::readRequestLine(const QByteArray& line)
{
    const QList<QByteArray> words = line.split(' ');
    if (words.size() != 3 || words[0].isEmpty() || words[1].isEmpty() || !words[2].startsWith("HTTP/1.")) {
        mErrorStatus = kBadRequest;
        return;
    }
    mRequest = KXAdoptC(new __KXHttpMessage);
    mRequest->method = words[0];
    mRequest->target = words[1];
    mKeepsAlive = words[2] != "HTTP/1.0";
    mState = State::Header;
}

void KXHttpRequestParser::readHeader(const QByteArray& line)
{
    const QByteArray name = line.first(std::max<qsizetype>(line.indexOf(':'), 0));
    const bool isSecondLength = isNamed(name, "Content-Length") && mRequest->header(name);
    if (name.isEmpty() || name != name.trimmed() || isSecondLength) {
        mErrorStatus = kBadRequest;
        return;
    }
    mRequest->headers.emplace_back(name, line.sliced(name.size() + 1).trimmed());
}

void KXHttpRequestParser::endHead()
{
    mKeepsAlive = mKeepsAlive && !mRequest->header("Connection").value_or("").toLower().contains("close");
    mWantsContinue = isNamed(mRequest->header("Expect").value_or(""), "100-continue");

    const std::optional<QByteArray> length = mRequest->header("Content-Length");
    const std::optional<QByteArray> encoding = mRequest->header("Transfer-Encoding");
    if (!encoding) {
        expectBytes(length.value_or("0"), 10, State::Body);
    } else if (length) {
        mErrorStatus = kBadRequest;
    } else if (isNamed(*encoding, "chunked")) {
        mState = State::ChunkSize;
    } else {
        mErrorStatus = kNotImplemented;
    }
}

void KXHttpRequestParser::expectBytes(const QByteArray& count, int base, State state)
{
    bool isNumber = false;
    mBytesExpected = count.toLongLong(&isNumber, base);
    mState = state;
    if (!isNumber || !std::ranges::all_of(count, [](unsigned char digit) { return std::isxdigit(digit); })) {
        mErrorStatus = kBadRequest;
    } else if (mBytesExpected > kMaxBodySize - mRequest->body.size()) {
        mErrorStatus = kContentTooLarge;
    }
}
