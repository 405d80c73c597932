#pragma once

#include "Common/Remote/Drives/KXRemoteDrive.h"

class KXAuthorizeBackblaze;
class KXHttp;

/// The bucket of a B2 account authorization, through the native API. Names are sent as they are, so callers use
/// names that need no encoding. Files larger than the account's recommended part size go up in parts.
class KXRemoteDriveBackblaze final : public KXRemoteDrive {
public:
    KXRemoteDriveBackblaze() = default;

    bool findOneFile(const QString&, const QString&, KXRemoteDriveResult&) override { return false; }
    /// Reads the information of the file with this ID.
    bool fileInfo(const QString& fileID, KXRemoteDriveResult& result) override;
    bool createFolder(const QString&, const QString&, KXRemoteDriveResult&) override { return false; }
    /// Deletes the file versions in order, and stops at the first failure.
    int deleteItems(const QList<KXRemoteDriveDeleteParam>& items, KXRemoteDriveResult& result) override;
    /// Uploads the device's whole content under the file name. The file ID goes into the result's `remoteID`.
    int uploadFile(const QString& parent, const QString& fileID, const QString& fileName, QIODevice* device,
                   KXRemoteDriveResult& result) override;
    /// Lists the files whose names begin with `prefix` into `fileIDs`, every page of them.
    bool children(const QString& prefix, int flags, KXRemoteDriveResult& result) override;
    /// Downloads a file by its name. A missing file gives `kKXErrFileNotFound`.
    int getFile(const QString& bucketName, const QString& fileName, QByteArray& data,
                KXRemoteDriveResult& result) override;
    bool rename(const QString&, const QString&, QString&, KXHttpResult&) override { return false; }

    /// Deletes one file version through `http`, which may serve many calls. A version that is already gone counts as
    /// deleted. After `kKXErrRemoteConnection` or `kKXErrRemoteRejected` the caller may try again on a new `KXHttp`.
    int deleteItem(const KXRemoteDriveDeleteParam& item, KXHttp* http, KXRemoteDriveResult& result);
    bool fileInfos(const QStringList&, KXRemoteDriveResult&) { return false; }

protected:
    struct _ListEntry {
        QString fileId;
        QString fileName;
        qint64 contentLength = 0;
    };

    static void addUserAgentHeader(KXHttp& http);
    int listFileNames(const QString& prefix, QString& startName, QList<_ListEntry>& entries);
    int getSinglePartUploadUrl(QString& uploadUrl, QString& uploadToken);
    int singlePartUpload(const QString& uploadUrl, const QString& uploadToken, const QString& parent,
                         const QString& fileID, const QString& fileName, QIODevice* device,
                         KXRemoteDriveResult& result);
    int startMultiPartUpload(const QString& fileName, QString& fileId);
    int getMultiPartUploadUrl(const QString& fileId, QString& uploadUrl, QString& uploadToken);
    int uploadPart(const QString& uploadUrl, const QString& uploadToken, int partNumber, QIODevice* device,
                   qint64& size, QString& checksum);
    int finishMultiPartUpload(const QString& fileId, const QStringList& checksums);
    int cancelLargeFileUpload(const QString& fileId);
    int multiPartUpload(const QString& parent, const QString& fileID, const QString& fileName, QIODevice* device,
                        KXRemoteDriveResult& result);

private:
    /// A call's outcome before the caller decides on it.
    struct Reply {
        bool processed = false;
        int status = 0;
        int transportError = 0;
        QJsonObject body;
        KXHttpResult httpResult;
    };

    KXAuthorizeBackblaze* account() const;
    void prepare(KXHttp& http, const QString& token) const;
    Reply call(KXHttp& http, const char* name, const QJsonObject& body) const;
    Reply call(const char* name, const QJsonObject& body) const;
    /// Steps that every call shares: the status of a processed reply, else the transport's code.
    int decide(const Reply& reply, const char* logText, int otherTransportError = kKXErrGeneric) const;
    int sendUpload(const char* what, const QString& uploadUrl, const QMap<QString, QString>& headers,
                   const QByteArray& content, QJsonObject& reply, KXHttpResult* httpResult);
    int sleepBeforeRetry(int seconds) const;
};
