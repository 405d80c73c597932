#pragma once

#include "Common/Remote/Drives/KXRemoteDrive.h"

class KXConfig;
class KXHttp;

/// The state of one upload through a Dropbox upload session.
struct UploadContextDropbox {
    QIODevice* device = nullptr; ///< Borrowed.
    QString sessionID;
    QString folder;
    QString name;
    qint64 chunkSize = 4096000;
    qint64 sent = 0;   ///< By the last request.
    qint64 offset = 0; ///< What the session holds.
    KXRemoteDriveResult result;
};

/// A Dropbox account's files, addressed by path, through the API version 2. Uploads go through an upload session in
/// chunks, so that one chunk at a time is held in memory.
class KXRemoteDriveDropbox final : public KXRemoteDrive {
public:
    KXRemoteDriveDropbox();

    /// Reads whether replies are logged.
    void loadConfig(KXConfig* config);

    bool findOneFile(const QString& folder, const QString& name, KXRemoteDriveResult& result) override;
    bool fileInfo(const QString& path, KXRemoteDriveResult& result) override;
    bool createFolder(const QString& parent, const QString& name, KXRemoteDriveResult& result) override;
    /// Stops at the first failure. An empty list is a failure.
    int deleteItems(const QList<KXRemoteDriveDeleteParam>& items, KXRemoteDriveResult& result) override;
    /// Uploads the device's whole content, overwriting a file of that name.
    int uploadFile(const QString& parent, const QString& fileID, const QString& name, QIODevice* device,
                   KXRemoteDriveResult& result) override;
    /// Lists the folder, every page of it: "/" is the root.
    bool children(const QString& folder, int flags, KXRemoteDriveResult& result) override;
    /// A missing file gives `kKXErrFileNotFound`.
    int getFile(const QString& folder, const QString& name, QByteArray& data, KXRemoteDriveResult& result) override;
    bool rename(const QString& path, const QString& newName, QString& newPath, KXHttpResult& result) override;

protected:
    bool processReply(KXHttp& http, KXHttpOp& op);
    static void loadFileInfo(const QJsonObject& reply, KXRemoteDriveFileInfo& info);
    bool deleteItem(const QString& path, KXRemoteDriveResult& result);
    int uploadFileChunked(const QString& folder, const QString& name, QIODevice* device, KXRemoteDriveResult& result);
    int uploadFileSimple(const QString& folder, const QString& name, QIODevice* device, KXRemoteDriveResult& result);
    bool startChunkedUpload(UploadContextDropbox& context);
    bool chunkedUpload(UploadContextDropbox& context);
    bool commitUpload(UploadContextDropbox& context);
    bool commitChunkedUpload(UploadContextDropbox& context);
    static QString createPathStr(const QString& base, const QString& folder, const QString& name);

private:
    /// A POST of a JSON body to the API host.
    bool rpc(const QString& path, const QJsonObject& body, const QString& contentType, KXHttpOp& op);
    /// A POST of bytes to the content host, its argument in a header.
    bool content(const QString& path, const QJsonObject& argument, const QByteArray& bytes, KXHttpOp& op,
                 KXHttp* http = nullptr);
    QJsonObject commitArgument(const UploadContextDropbox& context) const;
};
