/*
 * Keeps the process-wide tables of service base URLs and application credentials, and builds
 * request URLs from the former. One mutex guards both tables. Readers get copies taken under it,
 * so a setter on another thread affects later lookups but not a URL already handed out.
 */
#include "Common/Remote/Auth/KXRemoteHosts.h"

#include <QMap>

#include <mutex>

namespace {

std::mutex gHostsMutex;

// Callers hold `gHostsMutex` for as long as they use the returned reference. `ProductWeb` has no
// entry here, so its lookup gives an empty URL until one is set.
QMap<KXRemoteHost, QUrl>& hosts()
{
    static QMap<KXRemoteHost, QUrl> sHosts {
        {KXRemoteHost::BackblazeApi, QUrl("https://api.backblazeb2.com")},
        {KXRemoteHost::DropboxWeb, QUrl("https://www.dropbox.com")},
        {KXRemoteHost::DropboxApi, QUrl("https://api.dropboxapi.com")},
        {KXRemoteHost::DropboxContent, QUrl("https://content.dropboxapi.com")},
        {KXRemoteHost::GoogleAccounts, QUrl("https://accounts.google.com")},
        {KXRemoteHost::GoogleApi, QUrl("https://www.googleapis.com")},
        {KXRemoteHost::SmugMugApi, QUrl("https://api.smugmug.com")},
        {KXRemoteHost::SmugMugUpload, QUrl("https://upload.smugmug.com")},
        {KXRemoteHost::FlickrWeb, QUrl("https://www.flickr.com")},
        {KXRemoteHost::FlickrApi, QUrl("https://api.flickr.com")},
        {KXRemoteHost::FlickrUpload, QUrl("https://up.flickr.com")},
    };
    return sHosts;
}

QMap<KXRemoteCredential, QString> gCredentials; // Guarded by `gHostsMutex`.

} // namespace

QUrl KXRemoteHostUrl(KXRemoteHost host, const QString& path)
{
    QUrl url;
    {
        const std::lock_guard lock(gHostsMutex);
        url = hosts().value(host);
    }
    if (!path.isEmpty()) {
        // One slash joins the two: a base path "/v1/" with either "users" or "/users" gives
        // "/v1/users".
        QString joined = url.path();
        if (joined.endsWith('/'))
            joined.chop(1);
        url.setPath(joined + (path.startsWith('/') ? path : '/' + path));
    }
    return url;
}

void KXRemoteSetHostUrl(KXRemoteHost host, const QUrl& baseUrl)
{
    const std::lock_guard lock(gHostsMutex);
    hosts()[host] = baseUrl;
}

QString KXRemoteCredentialValue(KXRemoteCredential credential)
{
    const std::lock_guard lock(gHostsMutex);
    return gCredentials.value(credential);
}

void KXRemoteSetCredential(KXRemoteCredential credential, const QString& value)
{
    const std::lock_guard lock(gHostsMutex);
    gCredentials[credential] = value;
}
