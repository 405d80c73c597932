#pragma once

#include "Common/Remote/Publish/KXRemotePublish.h"

/// Flickr's REST interface and upload endpoint: the user's photosets as albums, and photo uploads into an existing
/// or a new photoset. Flickr has no folders, and makes a photoset only with its first photo.
class KXRemotePublishFlickr final : public KXRemotePublish {
public:
    QString userName() override;
    /// Every photoset of the account.
    int getAlbumsCopy(std::vector<KXRemoteAlbum*>& albums) override;
    /// Uploads the photo, then adds it to the album's photoset, or makes it the first of a new one.
    int publishPhoto(const QByteArray& data, const QString& fileName, __KXMetaData* metadata, KXRemoteAlbum* album,
                     KXRemotePublishResult& result) override;

    /// One signed REST call. Succeeds when the service says "ok".
    int callMethod(bool post, const QString& method, const QMap<QString, QString>& parameters, QJsonObject& reply);
    int fetchPhotosets(std::vector<KXRemoteAlbum*>& albums);
    int createPhotoset(const QString& title, const QString& primaryPhotoID, KXRemoteAlbum* album);
    int addPhotoToPhotoset(const QString& photosetID, const QString& photoID);

private:
    QString mUserName;
};
