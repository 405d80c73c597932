#pragma once

#include "Common/Remote/Http/KXHttpImpl.h"

#include <QMap>

#include <curl/curl.h>

#include <memory>
#include <unordered_map>
#include <vector>

/// The HTTP back end on one libcurl easy handle of its own, which keeps its connections open for the object's next
/// requests, and a multi handle of its own that runs each transfer as `curl_easy_perform` would while seeing a cancel
/// within milliseconds. A POST or PATCH whose body went out is never sent twice, not even when a kept connection breaks
/// off before the reply; one with no body goes on a new connection.
class KXHttpImplCurl final : public KXHttpImpl {
public:
    KXHttpImplCurl();
    ~KXHttpImplCurl() override;

    void setUrl(const QUrl& url) override { mUrl = url; }
    QUrl url() const override { return mUrl; }
    void setHeader(const QString& name, const QString& value) override;

    int httpResultCode() const override { return mHttpStatus; }
    QString errorMsg() const override;
    int error() const override { return mError; }
    QByteArray readAllBytes() const override { return mReplyBody; }
    QString readAllBytesAsString() const override { return QString::fromUtf8(mReplyBody); }
    QString replyHeader(const QString& name) const override;
    bool hasReplyHeader(const QString& name) const override;
    QString replyContentType() const override { return mReplyContentType; }
    int transferAmounts(quint64& total, quint64& received) const override;

    bool perform() override;

private:
    /// A part of a form, read as it is sent and never rewound, so that a form that went out is not sent again.
    struct FormPart {
        QByteArray body;
        qsizetype sent = 0;
        static size_t read(char* data, size_t size, size_t count, void* part);
    };

    template <class Value>
    void setOption(CURLoption option, Value value);
    CURLcode transfer();
    void setMethodOptions();
    void buildForm();
    QMap<QString, QString>::const_iterator findReplyHeader(const QString& name) const;
    void logTrace() const;

    static size_t onHeader(char* data, size_t size, size_t count, KXHttpImplCurl* self);
    static size_t onWrite(char* data, size_t size, size_t count, KXHttpImplCurl* self);
    static size_t onRead(char* data, size_t size, size_t count, KXHttpImplCurl* self);
    static size_t onReadBody(char* data, size_t size, size_t count, KXHttpImplCurl* self);
    static int onTransferInfo(KXHttpImplCurl* self, curl_off_t total, curl_off_t received, curl_off_t, curl_off_t);
    static int onDebug(CURL*, curl_infotype type, char* data, size_t size, KXHttpImplCurl* self);

    QUrl mUrl;
    CURL* mEasy = nullptr; // Owned: made by the constructor, cleaned up by the destructor.
    // Owned likewise: runs `mEasy`'s transfers and keeps its open connections and resolved names between them.
    CURLM* mMulti = nullptr;
    std::unordered_map<QString, QString> mHeaders;
    curl_slist* mHeaderList = nullptr; // Owned: the lines of `mHeaders`.
    int mError = kKXNoError;
    int mHttpStatus = 0;
    QByteArray mReplyBody;
    QMap<QString, QString> mReplyHeaders;
    bool mHeaderBlockEnded = false;
    curl_mime* mForm = nullptr;                        // Owned: the form of the last request.
    std::vector<curl_slist*> mPartHeaderLists;         // Owned: the header lines of the form's parts, until the end.
    std::vector<std::unique_ptr<FormPart>> mFormParts; // What the form's parts read from; they must outlive it.
    QString mReplyContentType;
    qint64 mUploaded = 0;
    QByteArray mTrace;
    quint64 mDownloadTotal = 0;
    quint64 mDownloadNow = 0;
};
