/*
 * Keeps the settings of a client and defines the path of a request through its back end. `KXHttp`,
 * a friend, writes the protected fields directly; `send` or `put` then records the method and body
 * and calls `perform`, which reads them all. The reply is read afterwards through the virtual
 * getters. Settings persist between requests, while the method and body are replaced by each one.
 */
#pragma once

#include "Common/Remote/Http/KXHttpPart.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXProgress.h"
#include "Platform/Core/KXUtils.h"
#include "Platform/Foundation/CFObject.h"

#include <QUrl>

#include <functional>
#include <vector>

class QIODevice;

/// The settings of a `KXHttp`, and the abstract back end that sends its requests.
class KXHttpImpl : public CBaseCore {
public:
    using TransferCB = std::function<void(quint64 received, quint64 total)>;

    enum class Method { Post = 1, Patch = 2, Delete = 4, Get = 5, GetWithBody = 6, Put = 7, PostMultipart = 8 };

    virtual void setUrl(const QUrl& url) = 0;
    virtual QUrl url() const = 0;
    virtual void setHeader(const QString& name, const QString& value) = 0;

    virtual int httpResultCode() const = 0;
    virtual QString errorMsg() const = 0;
    virtual int error() const = 0;
    virtual QByteArray readAllBytes() const = 0;
    virtual QString readAllBytesAsString() const = 0;
    virtual QString replyHeader(const QString& name) const = 0;
    virtual bool hasReplyHeader(const QString& name) const = 0;
    virtual QString replyContentType() const { return {}; }
    // This default leaves both arguments untouched, so a caller must check the result before using
    // them.
    virtual int transferAmounts(quint64& /*total*/, quint64& /*received*/) const { return kKXErrNotImplemented; }

    virtual bool put(QIODevice* device, qint64 length)
    {
        // Only the pointer is stored: the device must stay alive until `send` returns.
        mUploadDevice = device;
        mUploadLength = length;
        return send(Method::Put);
    }

    /// Runs the request that the settings describe. True when the transfer itself succeeded.
    virtual bool perform() = 0;

    bool send(Method method, const QByteArray& body = {})
    {
        // A call without a body also clears the one left by an earlier request.
        mMethod = method;
        mBody = body;
        return perform();
    }

    __KXProgress* progress() const { return mProgress; }
    const TransferCB& transferCB() const { return mTransferCB; }
    void setLog(bool verbose) { mVerbose = verbose; }

protected:
    friend class KXHttp;

    int mConnectTimeoutMS = 0;
    int mTimeoutMS = 0;
    Method mMethod = Method::Get;
    QByteArray mBody;
    QIODevice* mUploadDevice = nullptr;
    // Holds a reference to each added part until the back end goes; never emptied.
    const CFMutableArrayPtr mParts
        = CFMutableArrayPtr::adopt(CFArrayCreateMutable(nullptr, 0, KXUtilsGetArrayCallbacks()));
    QString mUser;
    QString mPassword;
    qint64 mUploadLength = 0;
    bool mVerbose = false;
    bool mIgnoreSSLErrors = false;
    KXSharedPtrC<__KXProgress> mProgress;
    TransferCB mTransferCB;
};
