/*
 * Runs each request as one transfer of a libcurl easy handle, driven through a multi handle, and
 * gathers the reply in callbacks. `perform` clears the last reply, resets the easy handle and sets
 * its options anew; `transfer` then loops until libcurl reports the end, while the static
 * callbacks get the object as their user data and fill its headers, body, trace and counters. The
 * multi handle isn't reset, so its open connections serve later requests. The body, form and
 * header lists are lent to libcurl by pointer and must stay unchanged until `transfer` returns.
 */
#include "Common/Remote/Http/KXHttpImplCurl.h"

#include "Common/Remote/Http/KXHttp.h"
#include "Platform/Core/KXLog.h"

#include <QIODevice>
#include <QRegularExpression>

#include <cstring>

namespace {

/// A line break in a header would let its text add headers of its own.
QByteArray singleLine(QString text)
{
    // A whole run of breaks becomes one space: a value of `a`, CR, LF, `X: b` is sent as `a X: b`
    // on one line.
    static const QRegularExpression kLineBreaks("[\\r\\n\\x00]+");
    return text.replace(kLineBreaks, " ").toUtf8();
}

QByteArray headerLine(const QString& name, const QString& value)
{
    // The two-argument `arg` fills both places in one pass, so a `%2` within the name stays plain
    // text.
    return singleLine(QString("%1: %2").arg(name, value));
}

// Codes other than these three pass through unchanged, and `errorMsg` relies on that when it casts
// them back.
int mappedResult(CURLcode result)
{
    switch (result) {
    case CURLE_OPERATION_TIMEDOUT: return kKXErrTimeout;
    case CURLE_COULDNT_RESOLVE_HOST: return kKXErrHostNotResolved;
    case CURLE_ABORTED_BY_CALLBACK: return kKXErrCancelled;
    default: return result;
    }
}

} // namespace

KXHttpImplCurl::KXHttpImplCurl()
    : mEasy(curl_easy_init())
    , mMulti(curl_multi_init())
{
    // The number of connections that libcurl keeps open for a handle of its own.
    constexpr long kKeptConnections = 5;
    curl_multi_setopt(mMulti, CURLMOPT_MAXCONNECTS, kKeptConnections);
}

KXHttpImplCurl::~KXHttpImplCurl()
{
    // The easy handle goes first, as it may still refer to the form and the header lists.
    curl_easy_cleanup(mEasy);
    curl_multi_cleanup(mMulti);
    curl_mime_free(mForm);
    for (curl_slist* list : mPartHeaderLists)
        curl_slist_free_all(list);
    curl_slist_free_all(mHeaderList);
}

void KXHttpImplCurl::setHeader(const QString& name, const QString& value)
{
    // The map holds the truth and the list is the form libcurl needs. A new name is appended; a
    // changed value drops the list, which is then rebuilt from the map; an equal value changes
    // nothing.
    const auto found = mHeaders.find(name);
    if (found == mHeaders.end()) {
        mHeaders.emplace(name, value);
        mHeaderList = curl_slist_append(mHeaderList, headerLine(name, value).constData());
    } else if (found->second != value) {
        found->second = value;
        curl_slist_free_all(mHeaderList);
        mHeaderList = nullptr;
    }
    if (!mHeaderList) {
        for (const auto& [storedName, storedValue] : mHeaders)
            mHeaderList = curl_slist_append(mHeaderList, headerLine(storedName, storedValue).constData());
    }
}

QString KXHttpImplCurl::errorMsg() const
{
    // libcurl has no text for the three mapped codes, so they are turned back into its own before
    // the lookup.
    CURLcode code = CURLcode(mError);
    switch (mError) {
    case kKXErrTimeout: code = CURLE_OPERATION_TIMEDOUT; break;
    case kKXErrHostNotResolved: code = CURLE_COULDNT_RESOLVE_HOST; break;
    case kKXErrCancelled: code = CURLE_ABORTED_BY_CALLBACK; break;
    default: break;
    }
    return QString::fromUtf8(curl_easy_strerror(code));
}

QMap<QString, QString>::const_iterator KXHttpImplCurl::findReplyHeader(const QString& name) const
{
    // An exact match wins over one that differs in case. Otherwise the first match in the map's
    // key order is taken.
    if (const auto exact = mReplyHeaders.constFind(name); exact != mReplyHeaders.cend())
        return exact;
    for (auto header = mReplyHeaders.cbegin(); header != mReplyHeaders.cend(); ++header) {
        if (header.key().compare(name, Qt::CaseInsensitive) == 0)
            return header;
    }
    return mReplyHeaders.cend();
}

QString KXHttpImplCurl::replyHeader(const QString& name) const
{
    const auto header = findReplyHeader(name);
    return header != mReplyHeaders.cend() ? header.value() : QString();
}

bool KXHttpImplCurl::hasReplyHeader(const QString& name) const
{
    return findReplyHeader(name) != mReplyHeaders.cend();
}

int KXHttpImplCurl::transferAmounts(quint64& total, quint64& received) const
{
    // Filled by `onTransferInfo`, which is installed only when a progress object or a transfer
    // callback is set; without either, both amounts stay 0.
    total = mDownloadTotal;
    received = mDownloadNow;
    return kKXNoError;
}

template <class Value>
void KXHttpImplCurl::setOption(CURLoption option, Value value)
{
    curl_easy_setopt(mEasy, option, value);
}

bool KXHttpImplCurl::perform()
{
    const QByteArray url = mUrl.toEncoded(QUrl::FullyEncoded);

    // Cleared before anything can fail, so that a failed request doesn't show the status or body
    // of the one before.
    mHttpStatus = 0;
    mReplyBody.clear();
    mReplyHeaders.clear();
    mReplyContentType.clear();
    mTrace.clear();
    mHeaderBlockEnded = false;
    mUploaded = 0;
    mDownloadTotal = 0;
    mDownloadNow = 0;
    // The reset drops every option of the last request, including its pointer to the form, before
    // that form is freed. The form's readers go last, since its parts point to them. Open
    // connections survive a reset.
    curl_easy_reset(mEasy);
    curl_mime_free(mForm);
    mForm = nullptr;
    mFormParts.clear();

    // Keeps libcurl from using signals for its timeouts, which would disturb a program with
    // several threads.
    setOption(CURLOPT_NOSIGNAL, 1L);
    if (mProgress || mTransferCB) {
        setOption(CURLOPT_XFERINFOFUNCTION, onTransferInfo);
        setOption(CURLOPT_XFERINFODATA, this);
        setOption(CURLOPT_NOPROGRESS, 0L);
    } else {
        setOption(CURLOPT_XFERINFOFUNCTION, nullptr);
        setOption(CURLOPT_XFERINFODATA, nullptr);
        setOption(CURLOPT_NOPROGRESS, 1L);
    }
    if (mVerbose) {
        setOption(CURLOPT_VERBOSE, 1L);
        setOption(CURLOPT_DEBUGFUNCTION, onDebug);
        setOption(CURLOPT_DEBUGDATA, this);
    }
    // The switch drops only the check of the certificate's host name; the certificate itself is still verified.
    if (mIgnoreSSLErrors)
        setOption(CURLOPT_SSL_VERIFYHOST, 0L);
    // libcurl copies string options such as this one, so the temporary may end with the statement.
    // `CURLOPT_POSTFIELDS` is the exception: it keeps the pointer, which is why the body lives in
    // a member.
    if (const QString authorities = KXHttp::certificateAuthorityFile(); !authorities.isEmpty())
        setOption(CURLOPT_CAINFO, authorities.toLocal8Bit().constData());

    setOption(CURLOPT_URL, url.constData());
    // Other schemes would let a URL from a server read local files or reach other services.
    setOption(CURLOPT_PROTOCOLS_STR, "http,https");
    setOption(CURLOPT_HEADERFUNCTION, onHeader);
    setOption(CURLOPT_HEADERDATA, this);
    setOption(CURLOPT_WRITEFUNCTION, onWrite);
    setOption(CURLOPT_WRITEDATA, this);
    if (!mUser.isEmpty() && !mPassword.isEmpty()) {
        setOption(CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
        setOption(CURLOPT_USERPWD, QString("%1:%2").arg(mUser, mPassword).toUtf8().constData());
    }

    setMethodOptions();

    if (mConnectTimeoutMS != 0)
        setOption(CURLOPT_CONNECTTIMEOUT_MS, long(mConnectTimeoutMS));
    if (mTimeoutMS != 0)
        setOption(CURLOPT_TIMEOUT_MS, long(mTimeoutMS));

    // A PUT's length belongs to that request only: kept with the other headers, it would go out with the next
    // request too and make the server cut that one's body to it.
    curl_slist* requestHeaders = nullptr;
    if (mMethod == Method::Put) {
        // `curl_slist_append` copies the text, so the stored list stays as it was and the copy can
        // be freed by itself.
        for (const curl_slist* line = mHeaderList; line; line = line->next)
            requestHeaders = curl_slist_append(requestHeaders, line->data);
        requestHeaders
            = curl_slist_append(requestHeaders, headerLine("Content-Length", QString::number(mUploadLength)));
    }
    if (curl_slist* headers = requestHeaders ? requestHeaders : mHeaderList)
        setOption(CURLOPT_HTTPHEADER, headers);

    const CURLcode result = transfer();
    if (requestHeaders) {
        // The easy handle outlives this list, so its pointer is removed before the list is freed.
        setOption(CURLOPT_HTTPHEADER, nullptr);
        curl_slist_free_all(requestHeaders);
    }
    mError = mappedResult(result);
    // This speaks of the transfer alone: a reply with status 404 also ends in `CURLE_OK`, and the
    // caller has to look at the status.
    if (result == CURLE_OK) {
        long status = 0;
        curl_easy_getinfo(mEasy, CURLINFO_RESPONSE_CODE, &status);
        mHttpStatus = int(status);
        const char* contentType = nullptr;
        // The text belongs to the easy handle and is copied here, before the next request replaces
        // it.
        if (curl_easy_getinfo(mEasy, CURLINFO_CONTENT_TYPE, &contentType) == CURLE_OK && contentType)
            mReplyContentType = QString::fromUtf8(contentType);
    }
    logTrace();
    return result == CURLE_OK;
}

CURLcode KXHttpImplCurl::transfer()
{
    // Waits for the sockets in short slices: libcurl asks the transfer-information callback, and so the cancel flag,
    // only when it wakes, and on a silent connection it would sleep up to a second between two asks.
    constexpr int kCancelCheckMS = 10;
    // Nothing has been attached when this fails, so there is nothing to remove on this way out.
    if (curl_multi_add_handle(mMulti, mEasy) != CURLM_OK)
        return CURLE_BAD_FUNCTION_ARGUMENT;
    CURLcode result = CURLE_OK;
    CURLMcode status = CURLM_OK;
    for (bool done = false; !done && status == CURLM_OK;) {
        int running = 0;
        status = curl_multi_poll(mMulti, nullptr, 0, kCancelCheckMS, nullptr);
        if (status == CURLM_OK)
            status = curl_multi_perform(mMulti, &running);
        // The handle carries a single transfer, so a count of 0 means that it has ended, well or
        // badly. Its result comes only with the done message; until that is read, the loop goes
        // on.
        if (status == CURLM_OK && running == 0) {
            int left = 0;
            if (const CURLMsg* message = curl_multi_info_read(mMulti, &left); message && message->msg == CURLMSG_DONE) {
                result = message->data.result;
                done = true;
            }
        }
    }
    // Errors of the multi interface have their own numbering, so they are translated for
    // `mappedResult`, which expects a `CURLcode`.
    if (status != CURLM_OK)
        result = status == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_BAD_FUNCTION_ARGUMENT;
    // Needed on success and failure alike: the next request adds the same easy handle again, and
    // libcurl refuses one that is still attached. A connection left open stays with the multi
    // handle.
    curl_multi_remove_handle(mMulti, mEasy);
    return result;
}

void KXHttpImplCurl::setMethodOptions()
{
    const auto sendBody = [this](const char* verb) {
        // The explicit size lets a body contain zero bytes, at which libcurl would otherwise stop.
        setOption(CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(mBody.size()));
        setOption(CURLOPT_POSTFIELDS, mBody.constData());
        // Fields make the request a POST, so the verb has to be replaced for a DELETE or a GET
        // with a body.
        if (verb)
            setOption(CURLOPT_CUSTOMREQUEST, verb);
    };
    // libcurl sends a request again by itself when a kept connection breaks off before the reply, and rewinds a body
    // given as fields to do so. A POST or PATCH the server may already have acted on must not go twice: their bodies
    // are read through a callback that can't rewind, and one with no body, which would need no rewind, goes on a new
    // connection.
    const auto sendOnce = [this](const char* verb) {
        setOption(CURLOPT_POST, 1L);
        setOption(CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(mBody.size()));
        setOption(CURLOPT_READFUNCTION, onReadBody);
        setOption(CURLOPT_READDATA, this);
        if (verb)
            setOption(CURLOPT_CUSTOMREQUEST, verb);
        if (mBody.isEmpty())
            setOption(CURLOPT_FRESH_CONNECT, 1L);
    };

    switch (mMethod) {
    case Method::Post: return sendOnce(nullptr);
    case Method::Patch: return sendOnce("PATCH");
    case Method::Delete: return sendBody("DELETE");
    case Method::GetWithBody: return sendBody("GET");
    case Method::Get: return;
    case Method::Put:
        // The same length bounds `onRead`, so the size announced and the bytes supplied agree.
        setOption(CURLOPT_INFILESIZE_LARGE, curl_off_t(mUploadLength));
        setOption(CURLOPT_UPLOAD, 1L);
        setOption(CURLOPT_READFUNCTION, onRead);
        setOption(CURLOPT_READDATA, this);
        return;
    case Method::PostMultipart:
        buildForm();
        setOption(CURLOPT_MIMEPOST, mForm);
        return;
    }
}

void KXHttpImplCurl::buildForm()
{
    mForm = curl_mime_init(mEasy);
    // Parts are never removed from the array, so each multipart request sends all those added so
    // far.
    for (CFIndex index = 0; index < CFArrayGetCount(mParts.get()); ++index) {
        const KXHttpPart* part = mParts->get<KXHttpPart*>(index);
        curl_mimepart* field = curl_mime_addpart(mForm);
        curl_mime_name(field, singleLine(part->name()).constData());
        // Read by a callback that can't rewind, so that a form that went out is never sent again.
        auto& reader = mFormParts.emplace_back(std::make_unique<FormPart>(FormPart {part->body()}));
        // libcurl keeps the raw pointer, so each `FormPart` has its own heap allocation, which
        // doesn't move as the container grows. The null arguments are the seek and free callbacks:
        // `mFormParts` remains the owner.
        curl_mime_data_cb(field, curl_off_t(reader->body.size()), FormPart::read, nullptr, nullptr, reader.get());
        if (!part->filename().isEmpty())
            curl_mime_filename(field, singleLine(part->filename()).constData());
        const QMap<QString, QString> headers = part->headerMap();
        if (!headers.isEmpty()) {
            curl_slist* lines = nullptr;
            for (auto header = headers.cbegin(); header != headers.cend(); ++header)
                lines = curl_slist_append(lines, headerLine(header.key(), header.value()).constData());
            // The 0 leaves the list's ownership here, so it is remembered for the destructor to
            // free.
            curl_mime_headers(field, lines, 0);
            mPartHeaderLists.push_back(lines);
        }
    }
}

void KXHttpImplCurl::logTrace() const
{
    if (mTrace.isEmpty())
        return;
    KXLogNoArgs("***************************** Begin Curl ***********************************");
    // The trace is masked as one text because the patterns work on whole lines, and a single debug
    // callback may deliver just a piece of one.
    KXLogNoArgs(KXHttp::maskSecrets(QString::fromUtf8(mTrace)).toStdString());
    KXLogNoArgs("***************************** End Curl ***********************************");
}

// libcurl calls this once for each header line. The empty line marks the end of a block, and a
// status line such as `HTTP/1.1 200 OK` has no colon and is skipped. The split is at the first
// colon, so a value may contain more of them. A name repeated in the same spelling keeps its last
// value.
size_t KXHttpImplCurl::onHeader(char* data, size_t size, size_t count, KXHttpImplCurl* self)
{
    const size_t length = size * count;
    if (length == 2 && data[0] == '\r' && data[1] == '\n') {
        self->mHeaderBlockEnded = true;
        return length;
    }
    const QString line = QString::fromUtf8(data, qsizetype(length)).trimmed();
    if (const qsizetype colon = line.indexOf(':'); colon > 0)
        self->mReplyHeaders.insert(line.left(colon).trimmed(), line.mid(colon + 1).trimmed());
    return length;
}

size_t KXHttpImplCurl::onWrite(char* data, size_t size, size_t count, KXHttpImplCurl* self)
{
    const size_t length = size * count;
    // Bytes that arrive before the headers have ended are dropped but still reported as taken,
    // since a smaller count would make libcurl fail the transfer.
    if (self->mHeaderBlockEnded)
        self->mReplyBody.append(data, qsizetype(length));
    return length;
}

size_t KXHttpImplCurl::onRead(char* data, size_t size, size_t count, KXHttpImplCurl* self)
{
    // With a length of 10 and room for 8 bytes, the calls give 8, then 2, then 0, which ends the
    // upload. Anything the device holds beyond the length isn't read.
    const qint64 wanted = std::min<qint64>(qint64(size * count), self->mUploadLength - self->mUploaded);
    if (wanted <= 0)
        return 0;
    const qint64 read = self->mUploadDevice ? self->mUploadDevice->read(data, wanted) : -1;
    // A device that fails or ends early fails the transfer: CURL_READFUNC_ABORT would read as a cancel, an impossible
    // count gives CURLE_READ_ERROR.
    if (read <= 0)
        return size * count + 1;
    self->mUploaded += read;
    return size_t(read);
}

size_t KXHttpImplCurl::onReadBody(char* data, size_t size, size_t count, KXHttpImplCurl* self)
{
    // `mUploaded` also serves `onRead`, but a request installs only one of the two readers, and
    // `perform` sets the count back to 0.
    const qint64 length = std::min<qint64>(qint64(size * count), self->mBody.size() - self->mUploaded);
    if (length <= 0)
        return 0;
    std::memcpy(data, self->mBody.constData() + self->mUploaded, size_t(length));
    self->mUploaded += length;
    return size_t(length);
}

size_t KXHttpImplCurl::FormPart::read(char* data, size_t size, size_t count, void* part)
{
    auto* self = static_cast<FormPart*>(part);
    // Once the whole part has been sent the length is 0, which tells libcurl that the part is
    // complete.
    const qsizetype length = std::min<qsizetype>(qsizetype(size * count), self->body.size() - self->sent);
    std::memcpy(data, self->body.constData() + self->sent, size_t(length));
    self->sent += length;
    return size_t(length);
}

// Runs within `transfer`, on the requesting thread. A nonzero result ends the transfer with
// `CURLE_ABORTED_BY_CALLBACK`, which the caller sees as `kKXErrCancelled`. The two unnamed amounts
// are those of the upload.
int KXHttpImplCurl::onTransferInfo(KXHttpImplCurl* self, curl_off_t total, curl_off_t received, curl_off_t, curl_off_t)
{
    self->mDownloadTotal = quint64(total);
    self->mDownloadNow = quint64(received);
    if (self->mTransferCB)
        self->mTransferCB(quint64(received), quint64(total));
    return KXProgressGetCancel(self->mProgress) ? 1 : 0;
}

int KXHttpImplCurl::onDebug(CURL*, curl_infotype type, char* data, size_t size, KXHttpImplCurl* self)
{
    // Message bodies and raw TLS data are left out, so the trace holds only headers and libcurl's
    // own remarks.
    if (type == CURLINFO_TEXT || type == CURLINFO_HEADER_IN || type == CURLINFO_HEADER_OUT)
        self->mTrace.append(data, qsizetype(size));
    return 0;
}
