#pragma once

#include "Common/Remote/Drives/KXRemoteDrive.h"

#include <QMimeType>

class KXConfig;
class KXHttp;

/// The state of one resumable upload to Google Drive.
struct UploadContextGoogle {
    QIODevice* device = nullptr; ///< Borrowed.
    QString location;            ///< The upload session's URI.
    qint64 size = 0;
    qint64 rangeStart = 0; ///< The bytes that the server reports stored.
    qint64 rangeEnd = 0;
    QString sizeText;
    QMimeType mimeType;
    KXRemoteDriveResult result;
    int statusQueries = 0;
};

/// A Google Drive account's files, addressed by file ID. Items are moved to the trash, many in one batch request.
class KXRemoteDriveGoogle final : public KXRemoteDrive {
public:
    KXRemoteDriveGoogle();

    void loadConfig(KXConfig* config);

    /// True when the request succeeded: the file information says whether a file matched.
    bool findOneFile(const QString& parentID, const QString& title, KXRemoteDriveResult& result) override;
    bool fileInfo(const QString& fileID, KXRemoteDriveResult& result) override;
    bool createFolder(const QString& parentID, const QString& title, KXRemoteDriveResult& result) override;
    /// Moves the items to the trash in one batch. Fails when any of them isn't trashed.
    int deleteItems(const QList<KXRemoteDriveDeleteParam>& items, KXRemoteDriveResult& result) override;
    /// A resumable upload of the device's whole content; with `fileID` it replaces that file's content.
    int uploadFile(const QString& parentID, const QString& fileID, const QString& fileName, QIODevice* device,
                   KXRemoteDriveResult& result) override;
    /// Flag 4 lists every child that isn't trashed, flag 2 the folders, each over every page.
    bool children(const QString& folderID, int flags, KXRemoteDriveResult& result) override;
    /// Downloads a JPEG's content.
    int getFile(const QString& folder, const QString& fileID, QByteArray& data, KXRemoteDriveResult& result) override;
    bool rename(const QString& fileID, const QString& title, QString& newID, KXHttpResult& result) override;

    bool fileInfos(const QStringList& fileIDs, KXRemoteDriveResult& result);

protected:
    bool childrenWithQuery(const QString& folderID, const QString& query, QList<QString>& ids,
                           KXRemoteDriveResult& result);
    bool processReply(KXHttp& http, KXHttpOp& op);
    static void loadFileInfo(const QJsonObject& reply, KXRemoteDriveFileInfo& info);
    static void saveFileInfo(const QString& parentID, const QString& title, bool trashed, QJsonObject& json);
    void upload(UploadContextGoogle& context);
    void uploadStatus(UploadContextGoogle& context);
    void resumeUpload(UploadContextGoogle& context);
    static void uploadComplete(KXHttpOp& op, UploadContextGoogle& context);

private:
    void authorize(KXHttp& http) const;
    /// One batch request of `path` (with "%1" for the ID) for each file ID. True when every part succeeded.
    bool batch(const QStringList& fileIDs, const QString& path, KXHttpResult& result);
    /// Decides on a reply to the content or a resumed PUT.
    void afterContent(KXHttp& http, KXHttpOp& op, UploadContextGoogle& context);
};
