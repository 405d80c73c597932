#pragma once

#include "Common/Remote/Publish/KXRemotePublish.h"

/// The authenticated SmugMug user.
struct KXSmugMugUser {
    QString name;
    QString nickName;
    int imageCount = 0;
    QString webUri;
    QString accountStatus;
};

/// SmugMug's web API version 2: the user's albums and folder tree, album creation and photo uploads. Every request
/// carries the attached SmugMug authorization's OAuth header.
class KXRemotePublishSmugMug final : public KXRemotePublish {
public:
    QString userName() override;
    /// The whole folder tree, each folder with its parent and display path.
    int getContainersCopy(std::vector<KXRemoteContainer*>& containers) override;
    /// Every album of the user, over all pages.
    int getAlbumsCopy(std::vector<KXRemoteAlbum*>& albums) override;
    int createAlbum(KXRemoteAlbum* album) override;
    int publishPhoto(const QByteArray& data, const QString& fileName, __KXMetaData* metadata, KXRemoteAlbum* album,
                     KXRemotePublishResult& result) override;

    /// Reads the user through the attached authorization; at most three attempts.
    bool fetchAuthUser(KXSmugMugUser& user);

private:
    int checkUser();
    int fetchAlbumPage(int start, int& total, std::vector<KXRemoteAlbum*>& albums);
    int fetchAllAlbums(std::vector<KXRemoteAlbum*>& albums);
    int fetchRootFolders(std::vector<KXRemoteContainer*>& containers);
    int fetchFolderChildren(const QString& nodeID, std::vector<KXRemoteContainer*>& children);
    /// Appends the folders of the listing at `path`, read in one request.
    int fetchFolderListing(const QString& path, const char* key, bool foldersOnly,
                           std::vector<KXRemoteContainer*>& containers);
    static QString displayPathFor(const KXRemoteContainer* container, const QMap<QString, KXRemoteContainer*>& byID);
    static QString niceNameFor(const QString& name);
    static void readAlbum(const QJsonObject& object, KXRemoteAlbum* album);
    static void readContainer(const QJsonObject& object, KXRemoteContainer* container);
    QString authorization() const;

    KXSmugMugUser mUser;
};
