#include "Common/Remote/Http/KXHttpImplCurl.h"

#include "Common/Remote/Http/KXHttp.h"
#include "Common/Remote/Http/KXHttpConnectionPool.h"

#include <QIODevice>
#include <QRegularExpression>
#include <QScopeGuard>

#include <cstring>
#include <optional>

namespace {

/// A line break in a header would let its text add headers of its own.
QByteArray singleLine(QString text)
{
    static const QRegularExpression kLineBreaks("[\\r\\n\\x00]+");
    return text.replace(kLineBreaks, " ").toUtf8();
}

} // namespace

KXHttpImplCurl::KXHttpImplCurl()
{
    // Without libcurl, every request fails as one that can't start.
    if (const KXCurlLibrary* library = KXCurlLibrary::shared())
        mEasy.reset(library->easy_init());
}

const KXCurlLibrary& KXHttpImplCurl::curl()
{
    return *KXCurlLibrary::shared();
}

int KXHttpImplCurl::error() const
{
    switch (mReply.result) {
    case CURLE_OPERATION_TIMEDOUT: return kKXErrTimeout;
    case CURLE_COULDNT_RESOLVE_HOST: return kKXErrHostNotResolved;
    case CURLE_ABORTED_BY_CALLBACK: return kKXErrCancelled;
    default: return mReply.result;
    }
}

QString KXHttpImplCurl::errorMsg() const
{
    if (!KXCurlLibrary::shared())
        return QStringLiteral("libcurl can't be loaded");
    return QString::fromUtf8(curl().easy_strerror(mReply.result));
}

const QString* KXHttpImplCurl::findReplyHeader(const QString& name) const
{
    if (const auto exact = mReply.headers.find(name); exact != mReply.headers.end())
        return &exact->second;
    for (const auto& [key, value] : mReply.headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return &value;
    }
    return nullptr;
}

QString KXHttpImplCurl::replyHeader(const QString& name) const
{
    const QString* value = findReplyHeader(name);
    return value ? *value : QString();
}

int KXHttpImplCurl::transferAmounts(quint64& total, quint64& received) const
{
    total = mReply.expected;
    received = mReply.received;
    return kKXNoError;
}

template <class Value>
void KXHttpImplCurl::setOption(CURLoption option, Value value)
{
    curl().easy_setopt(mEasy.get(), option, value);
}

bool KXHttpImplCurl::perform()
{
    mReply = {};
    mFormParts.clear();
    KXHttpConnectionPool* const pool = KXHttpConnectionPool::shared();
    const std::optional<KXHttpConnectionPool::Lease> lease
        = pool && mEasy ? std::optional(pool->lend(mUrl)) : std::nullopt;
    if (!lease || !lease->multi()) {
        mReply.result = CURLE_FAILED_INIT;
        return false;
    }
    if (mMethod == Method::Put)
        mUploadStart = mUploadDevice ? mUploadDevice->pos() : 0;

    std::map<QString, QString> headers = mHeaders;
    if (mMethod == Method::Put)
        headers["Content-Length"] = QString::number(mUploadLength);
    const HeaderList headerList = createHeaderList(headers);
    const Form form = mMethod == Method::PostMultipart ? createForm() : nullptr;
    // The handle must forget the list and the form before they are freed.
    const auto reset = qScopeGuard([this] { curl().easy_reset(mEasy.get()); });

    setTransportOptions();
    setMethodOptions();
    setOption(CURLOPT_HTTPHEADER, headerList.get());
    if (form)
        setOption(CURLOPT_MIMEPOST, form.get());

    mReply.result = runTransfer(lease->multi());
    if (mReply.result == CURLE_SEND_FAIL_REWIND) {
        // The connection broke off with no reply after the body went out, and the body can't or mustn't go again:
        // the request fails as it would have on a connection of its own.
        KXLogUTF8("KXHttp> the connection to %s ended with no reply; the request is not sent again",
                  qUtf8Printable(mUrl.host()));
        mReply.result = CURLE_GOT_NOTHING;
    }
    if (mReply.result == CURLE_OK) {
        const char* contentType = nullptr;
        curl().easy_getinfo(mEasy.get(), CURLINFO_CONTENT_TYPE, &contentType);
        mReply.contentType = QString::fromUtf8(contentType);
        mReply.status = currentStatus();
    }
    logTrace();
    return mReply.result == CURLE_OK;
}

void KXHttpImplCurl::setTransportOptions()
{
    setOption(CURLOPT_NOSIGNAL, 1L);
    setOption(CURLOPT_SHARE, KXHttpConnectionPool::shared()->share());
    setOption(CURLOPT_URL, mUrl.toEncoded(QUrl::FullyEncoded).constData());
    setOption(CURLOPT_PROTOCOLS_STR, "http,https");
    setOption(CURLOPT_HEADERFUNCTION, onHeader);
    setOption(CURLOPT_HEADERDATA, this);
    setOption(CURLOPT_WRITEFUNCTION, onWrite);
    setOption(CURLOPT_WRITEDATA, this);
    setOption(CURLOPT_CONNECTTIMEOUT_MS, long(mConnectTimeoutMS));
    setOption(CURLOPT_TIMEOUT_MS, long(mTimeoutMS));

    if (mStallTimeoutSeconds > 0) {
        setOption(CURLOPT_LOW_SPEED_LIMIT, 1L);
        setOption(CURLOPT_LOW_SPEED_TIME, long(mStallTimeoutSeconds));
    }
    if (mProgress || mTransferCB) {
        setOption(CURLOPT_XFERINFOFUNCTION, onTransferInfo);
        setOption(CURLOPT_XFERINFODATA, this);
        setOption(CURLOPT_NOPROGRESS, 0L);
    }
    if (mVerbose) {
        setOption(CURLOPT_DEBUGFUNCTION, onDebug);
        setOption(CURLOPT_DEBUGDATA, this);
        setOption(CURLOPT_VERBOSE, 1L);
    }
    if (const QString authorities = KXHttp::certificateAuthorityFile(); !authorities.isEmpty())
        setOption(CURLOPT_CAINFO, authorities.toLocal8Bit().constData());
    if (mIgnoreSSLErrors && KXHttp::isLoopback(mUrl))
        setOption(CURLOPT_SSL_VERIFYHOST, 0L);
    if (!mUser.isEmpty() && !mPassword.isEmpty()) {
        setOption(CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
        setOption(CURLOPT_USERPWD, (mUser + ':' + mPassword).toUtf8().constData());
    }
}

void KXHttpImplCurl::setMethodOptions()
{
    const auto sendBody = [this](const char* verb) {
        setOption(CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(mBody.size()));
        setOption(CURLOPT_POSTFIELDS, mBody.constData());
        setOption(CURLOPT_CUSTOMREQUEST, verb);
    };

    // libcurl sends a body again by itself when a reused connection breaks off before the reply, which only the seek
    // callback can refuse: the bodies of POST and PATCH are read through it, and never rewound.
    const auto sendOnce = [this](const char* verb) {
        setOption(CURLOPT_POST, 1L);
        setOption(CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(mBody.size()));
        setOption(CURLOPT_READFUNCTION, onReadBody);
        setOption(CURLOPT_READDATA, this);
        setOption(CURLOPT_SEEKFUNCTION, onSeek);
        setOption(CURLOPT_SEEKDATA, this);
        setOption(CURLOPT_CUSTOMREQUEST, verb);
        // A request with no body is whole once its head is out, so it could be sent twice unasked.
        if (mBody.isEmpty())
            setOption(CURLOPT_FRESH_CONNECT, 1L);
    };

    switch (mMethod) {
    case Method::Post: return sendOnce(nullptr);
    case Method::Patch: return sendOnce("PATCH");
    case Method::Delete: return sendBody("DELETE");
    case Method::GetWithBody: return sendBody("GET");
    case Method::Put:
        setOption(CURLOPT_UPLOAD, 1L);
        setOption(CURLOPT_INFILESIZE_LARGE, curl_off_t(mUploadLength));
        setOption(CURLOPT_READFUNCTION, onRead);
        setOption(CURLOPT_READDATA, this);
        setOption(CURLOPT_SEEKFUNCTION, onSeek);
        setOption(CURLOPT_SEEKDATA, this);
        return;
    case Method::PostMultipart:
        if (mParts.empty())
            setOption(CURLOPT_FRESH_CONNECT, 1L);
        return;
    case Method::Get: return;
    }
}

KXHttpImplCurl::Form KXHttpImplCurl::createForm()
{
    Form form(curl().mime_init(mEasy.get()));
    for (const KXHttpPart* part : mParts) {
        curl_mimepart* field = curl().mime_addpart(form.get());
        // Read by a callback with no seek, so that a form that went out is never sent again.
        auto& reader = mFormParts.emplace_back(std::make_unique<FormPart>(FormPart {part->body()}));
        curl().mime_name(field, singleLine(part->name()).constData());
        curl().mime_data_cb(field, curl_off_t(reader->body.size()), FormPart::read, nullptr, nullptr, reader.get());
        if (!part->filename().isEmpty())
            curl().mime_filename(field, singleLine(part->filename()).constData());
        curl().mime_headers(field, createHeaderList(part->headerMap().toStdMap()).release(), /*take_ownership=*/1);
    }
    return form;
}

KXHttpImplCurl::HeaderList KXHttpImplCurl::createHeaderList(const std::map<QString, QString>& headers)
{
    HeaderList list;
    for (const auto& [name, value] : headers) {
        curl_slist* head = curl().slist_append(list.get(), singleLine(name + ": " + value).constData());
        if (!list)
            list.reset(head);
    }
    return list;
}

// `curl_easy_perform` looks at a cancel only once a second while the peer is silent, so this drives the handle itself
// and lets a cancel wake it.
CURLcode KXHttpImplCurl::runTransfer(CURLM* const multi)
{
    constexpr int kPollMilliseconds = 1000;
    if (curl().multi_add_handle(multi, mEasy.get()) != CURLM_OK)
        return CURLE_FAILED_INIT;
    const auto remove = qScopeGuard([&] { curl().multi_remove_handle(multi, mEasy.get()); });
    const KXProgressCancelWatch wakeOnCancel(mProgress, [multi] { curl().multi_wakeup(multi); });

    while (!KXProgressGetCancel(mProgress)) {
        int count = 0;
        if (curl().multi_perform(multi, &count) != CURLM_OK)
            return CURLE_OUT_OF_MEMORY;
        if (const CURLMsg* done = curl().multi_info_read(multi, &count))
            return done->data.result;
        if (curl().multi_poll(multi, nullptr, 0, kPollMilliseconds, nullptr) != CURLM_OK)
            return CURLE_UNRECOVERABLE_POLL;
    }
    return CURLE_ABORTED_BY_CALLBACK;
}

int KXHttpImplCurl::currentStatus() const
{
    long status = 0;
    curl().easy_getinfo(mEasy.get(), CURLINFO_RESPONSE_CODE, &status);
    return int(status);
}

void KXHttpImplCurl::logTrace() const
{
    if (mReply.trace.isEmpty())
        return;
    KXLogNoArgs("***************************** Begin Curl ***********************************");
    KXLogNoArgs(KXHttp::maskSecrets(QString::fromUtf8(mReply.trace)).toStdString());
    KXLogNoArgs("***************************** End Curl ***********************************");
}

size_t KXHttpImplCurl::onHeader(char* data, size_t size, size_t count, KXHttpImplCurl* self)
{
    const QString line = QString::fromUtf8(data, size * count).trimmed();
    if (const qsizetype colon = line.indexOf(':'); colon > 0)
        self->mReply.headers[line.left(colon).trimmed()] = line.mid(colon + 1).trimmed();
    return size * count;
}

size_t KXHttpImplCurl::onWrite(char* data, size_t size, size_t count, KXHttpImplCurl* self)
{
    const size_t length = size * count;
    if (self->mDownloadDevice && KXHttp::isSuccessStatus(self->currentStatus()))
        return self->mDownloadDevice->write(data, length) == qint64(length) ? length : 0;

    const int status = KXCatchErrors([&] {
        self->mReply.body.append(data, length);
        return kKXNoError;
    });
    return status == kKXNoError ? length : 0;
}

size_t KXHttpImplCurl::onRead(char* data, size_t size, size_t count, KXHttpImplCurl* self)
{
    const qint64 wanted = std::min<qint64>(size * count, self->mUploadLength - self->mReply.uploaded);
    if (wanted <= 0)
        return 0;

    const qint64 read = self->mUploadDevice ? self->mUploadDevice->read(data, wanted) : -1;
    // CURL_READFUNC_ABORT would read as a cancel. An impossible count gives CURLE_READ_ERROR.
    if (read <= 0)
        return size * count + 1;
    self->mReply.uploaded += read;
    return read;
}

size_t KXHttpImplCurl::onReadBody(char* data, size_t size, size_t count, KXHttpImplCurl* self)
{
    const qint64 length = std::min<qint64>(size * count, self->mBody.size() - self->mReply.uploaded);
    if (length <= 0)
        return 0;
    std::memcpy(data, self->mBody.constData() + self->mReply.uploaded, size_t(length));
    self->mReply.uploaded += length;
    return size_t(length);
}

size_t KXHttpImplCurl::FormPart::read(char* data, size_t size, size_t count, void* part)
{
    auto* self = static_cast<FormPart*>(part);
    const qsizetype length = std::min<qsizetype>(qsizetype(size * count), self->body.size() - self->sent);
    std::memcpy(data, self->body.constData() + self->sent, size_t(length));
    self->sent += length;
    return size_t(length);
}

// Asked only to send a body again from its start. A PUT may be; the bodies of POST and PATCH never are.
int KXHttpImplCurl::onSeek(KXHttpImplCurl* self, curl_off_t offset, int origin)
{
    if (self->mMethod != Method::Put || offset != 0 || origin != SEEK_SET || !self->mUploadDevice
        || self->mUploadDevice->isSequential() || !self->mUploadDevice->seek(self->mUploadStart))
        return CURL_SEEKFUNC_CANTSEEK;
    self->mReply.uploaded = 0;
    return CURL_SEEKFUNC_OK;
}

int KXHttpImplCurl::onTransferInfo(KXHttpImplCurl* self, curl_off_t total, curl_off_t received, curl_off_t, curl_off_t)
{
    self->mReply.expected = total;
    self->mReply.received = received;
    if (self->mTransferCB)
        self->mTransferCB(received, total);
    return KXProgressGetCancel(self->mProgress);
}

int KXHttpImplCurl::onDebug(CURL*, curl_infotype type, char* data, size_t size, KXHttpImplCurl* self)
{
    if (type == CURLINFO_TEXT || type == CURLINFO_HEADER_IN || type == CURLINFO_HEADER_OUT)
        self->mReply.trace.append(data, size);
    return 0;
}
