#pragma once

#include <QString>
#include <QUrl>

/// The hosts of the outside services. Each is a setting: the host application, or a test, may aim one elsewhere.
enum class KXRemoteHost {
    BackblazeApi,   ///< The account authorization of the B2 native API.
    DropboxWeb,     ///< Consent page and redirect target.
    DropboxApi,     ///< Token exchange, account and file calls.
    DropboxContent, ///< Uploads and downloads.
    GoogleAccounts, ///< Consent page, token exchange and renewal.
    GoogleApi,      ///< User information and the Drive API.
    SmugMugApi,     ///< OAuth and the web API.
    SmugMugUpload,  ///< Photo uploads.
    FlickrWeb,      ///< OAuth.
    FlickrApi,      ///< REST.
    FlickrUpload,   ///< Photo uploads.
    ProductWeb,     ///< The product's web site, where Flickr's consent ends. Empty until the host supplies it.
};

/// The application's own credentials at the services that sign with OAuth 1.0a.
enum class KXRemoteCredential {
    SmugMugKey,
    SmugMugSecret,
    FlickrKey,
    FlickrSecret,
};

/// The host's base URL, such as "https://host:port", with `path` appended.
QUrl KXRemoteHostUrl(KXRemoteHost host, const QString& path = {});
/// Aims every later request to `host` at `baseUrl`. May be called from any thread.
void KXRemoteSetHostUrl(KXRemoteHost host, const QUrl& baseUrl);

/// Empty until the host application supplies it.
QString KXRemoteCredentialValue(KXRemoteCredential credential);
void KXRemoteSetCredential(KXRemoteCredential credential, const QString& value);
