/*
 * Builds the client around a curl back end and adds what doesn't simply forward to it: moves, form
 * encoding, masking of log text, and the certificate authority path that all objects share.
 */
#include "Common/Remote/Http/KXHttp.h"

#include "Common/Remote/Http/KXHttpImplCurl.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QUrlQuery>

#include <mutex>

KXHttp::KXHttp()
    : mImpl(KXMakeShared<KXHttpImplCurl>())
{
    // The flag is read at construction, so a later `setLog` doesn't change this object.
    mImpl->setLog(sLog);
}

// A fresh back end is made first and then swapped, so the moved-from object stays usable.
KXHttp::KXHttp(KXHttp&& other) noexcept
    : KXHttp()
{
    *this = std::move(other);
}

KXHttp& KXHttp::operator=(KXHttp&& other) noexcept
{
    std::swap(mImpl, other.mImpl);
    return *this;
}

void KXHttp::startup()
{
    curl_global_init(CURL_GLOBAL_ALL);
}

void KXHttp::shutdown()
{
    curl_global_cleanup();
}

void KXHttp::setBasicAuthentication(const QString& user, const QString& password)
{
    mImpl->mUser = user;
    mImpl->mPassword = password;
}

bool KXHttp::postUrlFormEncoded(const QUrlQuery& query)
{
    setHeader("Content-Type", "application/x-www-form-urlencoded");
    // A URL may hold a plain "+", but in a form it would read as a space.
    return post(query.toString().toUtf8().replace('+', "%2B"));
}

bool KXHttp::isLoopback(const QUrl& url)
{
    return url.host() == "localhost" || QHostAddress(url.host()).isLoopback();
}

QString KXHttp::maskSecrets(QString text)
{
    static const QString kSecretName
        = R"([\w-]*(?:auth|token|key|secret|sig|password|cookie|credential|session|upload_?id)[\w-]*)";
    static const QRegularExpression kSecrets[] = {
        QRegularExpression(R"(((?:^|\[))" + kSecretName + R"(: ?)[^\r\n]*)",
                           QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption),
        QRegularExpression(R"(([?&#](?:code|)" + kSecretName + R"()=)[^&#\s]*)",
                           QRegularExpression::CaseInsensitiveOption),
        QRegularExpression(R"((://)[^/@\s]+(?=@))"),
    };
    for (const QRegularExpression& secret : kSecrets)
        text.replace(secret, "\\1********");
    return text;
}

namespace {

std::mutex sAuthorityMutex;
QString sAuthorityFile; // Guarded by `sAuthorityMutex`.

} // namespace

void KXHttp::setCertificateAuthorityFile(const QString& path)
{
    const std::lock_guard lock(sAuthorityMutex);
    sAuthorityFile = path;
}

QString KXHttp::certificateAuthorityFile()
{
    // The return value is copied while the lock is still held.
    const std::lock_guard lock(sAuthorityMutex);
    return sAuthorityFile;
}
