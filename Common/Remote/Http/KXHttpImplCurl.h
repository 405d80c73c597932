#pragma once

#include "Common/Remote/Http/KXHttpImpl.h"

#include "Common/Remote/Http/KXCurlLibrary.h"

#include <map>
#include <memory>

/// The HTTP back end on libcurl. A request borrows an open connection to its server from the shared pool, and leaves
/// its own there for the next; one that the server closed as the request came is tried again once, on a new
/// connection, only where sending it twice does no harm: GET, PUT and DELETE. A POST or PATCH whose body went out is
/// never sent twice, and one with no body goes on a new connection.
class KXHttpImplCurl final : public KXHttpImpl {
public:
    KXHttpImplCurl();

    void setUrl(const QUrl& url) override { mUrl = url; }
    QUrl url() const override { return mUrl; }
    void setHeader(const QString& name, const QString& value) override { mHeaders[name] = value; }

    int httpResultCode() const override { return mReply.status; }
    QString errorMsg() const override;
    int error() const override;
    QByteArray readAllBytes() const override { return mReply.body; }
    QString readAllBytesAsString() const override { return QString::fromUtf8(mReply.body); }
    QString replyHeader(const QString& name) const override;
    bool hasReplyHeader(const QString& name) const override { return findReplyHeader(name) != nullptr; }
    QString replyContentType() const override { return mReply.contentType; }
    int transferAmounts(quint64& total, quint64& received) const override;

    bool perform() override;

private:
    /// Frees a handle, which only a loaded library can have made, through that library's function.
    template <auto Free>
    struct Deleter {
        void operator()(auto* handle) const { (curl().*Free)(handle); }
    };
    using HeaderList = std::unique_ptr<curl_slist, Deleter<&KXCurlLibrary::slist_free_all>>;
    using Form = std::unique_ptr<curl_mime, Deleter<&KXCurlLibrary::mime_free>>;
    /// Only once a handle was made.
    static const KXCurlLibrary& curl();

    /// A part of a form, read as it is sent.
    struct FormPart {
        QByteArray body;
        qsizetype sent = 0;
        static size_t read(char* data, size_t size, size_t count, void* part);
    };

    /// What the last request left behind.
    struct Reply {
        CURLcode result = CURLE_OK;
        int status = 0;
        QByteArray body;
        std::map<QString, QString> headers;
        QString contentType;
        qint64 uploaded = 0;
        quint64 expected = 0;
        quint64 received = 0;
        QByteArray trace;
    };

    template <class Value>
    void setOption(CURLoption option, Value value);
    void setTransportOptions();
    void setMethodOptions();
    Form createForm();
    static HeaderList createHeaderList(const std::map<QString, QString>& headers);
    CURLcode runTransfer(CURLM* multi);
    int currentStatus() const;
    const QString* findReplyHeader(const QString& name) const;
    void logTrace() const;

    static size_t onHeader(char* data, size_t size, size_t count, KXHttpImplCurl* self);
    static size_t onWrite(char* data, size_t size, size_t count, KXHttpImplCurl* self);
    static size_t onRead(char* data, size_t size, size_t count, KXHttpImplCurl* self);
    static size_t onReadBody(char* data, size_t size, size_t count, KXHttpImplCurl* self);
    static int onSeek(KXHttpImplCurl* self, curl_off_t offset, int origin);
    static int onTransferInfo(KXHttpImplCurl* self, curl_off_t total, curl_off_t received, curl_off_t, curl_off_t);
    static int onDebug(CURL*, curl_infotype type, char* data, size_t size, KXHttpImplCurl* self);

    QUrl mUrl;
    std::map<QString, QString> mHeaders;
    std::unique_ptr<CURL, Deleter<&KXCurlLibrary::easy_cleanup>> mEasy;
    /// Where the device stood when its upload began.
    qint64 mUploadStart = 0;
    /// The parts of the form being sent; they must outlive it.
    std::vector<std::unique_ptr<FormPart>> mFormParts;
    Reply mReply;
};
