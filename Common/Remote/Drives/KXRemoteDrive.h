#pragma once

#include "Common/Remote/Auth/KXAuthorize.h"
#include "Common/Remote/Http/KXHttpOp.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXProgress.h"

#include <QList>

class KXHttp;
class QIODevice;

/// Codes of the remote drives, besides the shared ones.
enum KXRemoteDriveStatus : int {
    kKXErrRemoteUnexpectedReply = 1091, ///< A status or error that the operation doesn't expect.
    kKXErrRemoteUnauthorized = 1092,    ///< The service answered 401: authorize again.
    kKXErrRemoteRejected = 1104,        ///< B2 answered 400 with an error code.
    kKXErrRemoteConnection = 1117,      ///< Sending or receiving broke off: try again on a new `KXHttp`.
};

/// One item on a drive.
class KXRemoteDriveFileInfo {
public:
    QString title() const { return mTitle; }
    /// How the drive addresses the item: the B2 file name, the Dropbox path, the Google Drive file ID.
    QString driveID() const { return mDriveID; }
    /// The service's identifier: the B2 file ID, the Dropbox "id", the Google Drive file ID.
    QString remoteID() const { return mRemoteID; }
    QString parentID() const { return mParentID; }
    bool trashed() const { return mTrashed; }
    bool folder() const { return mFolder; }
    bool hidden() const { return mHidden; }
    quint64 size() const { return mSize; }
    bool exists() const { return !mDriveID.isEmpty(); }

    void setTitle(const QString& title) { mTitle = title; }
    void setDriveID(const QString& id) { mDriveID = id; }
    void setRemoteID(const QString& id) { mRemoteID = id; }
    void setParentID(const QString& id) { mParentID = id; }
    void setTrashed(bool trashed) { mTrashed = trashed; }
    void setFolder(bool folder) { mFolder = folder; }
    void setHidden(bool hidden) { mHidden = hidden; }
    void setSize(quint64 size) { mSize = size; }

private:
    QString mTitle;
    QString mDriveID;
    QString mRemoteID;
    QString mParentID;
    bool mTrashed = false;
    bool mFolder = false;
    bool mHidden = false;
    quint64 mSize = 0;
};

struct KXRemoteDriveFileResult {
    QString fileID;
    QString fileName;
};

struct KXRemoteDriveDeleteParam {
    QString name;   ///< The item's key on the drive.
    QString fileID; ///< The B2 file version; other drives don't read it.
};

/// The outcome of one drive operation.
class KXRemoteDriveResult {
public:
    KXRemoteDriveFileInfo& fileInfo() { return mFileInfo; }
    const KXRemoteDriveFileInfo& fileInfo() const { return mFileInfo; }
    /// The operation's last request.
    KXHttpResult& httpResult() { return mHttpResult; }
    const KXHttpResult& httpResult() const { return mHttpResult; }

    QList<KXRemoteDriveFileResult> fileIDs() const { return mFileIDs; }
    void addFileID(const KXRemoteDriveFileResult& file) { mFileIDs.append(file); }
    QStringList folderIDs() const { return mFolderIDs; }
    void addFolderID(const QString& id) { mFolderIDs.append(id); }
    QStringList allIDs() const { return mAllIDs; }
    void addAllID(const QString& id) { mAllIDs.append(id); }
    /// Whether a listing was attempted.
    bool infoLoaded() const { return mInfoLoaded; }
    void setInfoLoaded(bool loaded) { mInfoLoaded = loaded; }

private:
    KXRemoteDriveFileInfo mFileInfo;
    KXHttpResult mHttpResult;
    QList<KXRemoteDriveFileResult> mFileIDs;
    QStringList mFolderIDs;
    QStringList mAllIDs;
    bool mInfoLoaded = false;
};

/// A file-storage service reached through its web API. Set the authorization, and optionally the log and a progress
/// object whose cancel ends a running transfer, then call the operations. Used by one thread at a time; each
/// operation blocks until its last reply is in.
class KXRemoteDrive : public CBaseCore {
public:
    /// Flags of `children`.
    enum ChildrenFlag : int { kChildrenFolderIDs = 2, kChildrenAllIDs = 4 };

    ~KXRemoteDrive() override = default;

    virtual bool findOneFile(const QString& folder, const QString& title, KXRemoteDriveResult& result) = 0;
    virtual bool fileInfo(const QString& key, KXRemoteDriveResult& result) = 0;
    virtual bool createFolder(const QString& parent, const QString& title, KXRemoteDriveResult& result) = 0;
    virtual int deleteItems(const QList<KXRemoteDriveDeleteParam>& items, KXRemoteDriveResult& result) = 0;
    /// `fileID` is empty for a new file. The device is read, and may be sought.
    virtual int uploadFile(const QString& parent, const QString& fileID, const QString& fileName, QIODevice* device,
                           KXRemoteDriveResult& result)
        = 0;
    virtual bool children(const QString& folder, int flags, KXRemoteDriveResult& result) = 0;
    virtual int getFile(const QString& folder, const QString& name, QByteArray& data, KXRemoteDriveResult& result) = 0;
    virtual bool rename(const QString& key, const QString& newName, QString& newKey, KXHttpResult& result) = 0;

    void setAuth(KXAuthorize* auth) { mAuth = KXRetain(auth); }
    KXAuthorize* auth() const { return mAuth.get(); }
    void setProgress(__KXProgress* progress) { mProgress = KXRetainC(progress); }
    __KXProgress* progress() const { return mProgress.get(); }
    void setLogParams(const KXQtLog::LogParams& params) { mLogParams = params; }
    const KXQtLog::LogParams& logParams() const { return mLogParams; }

    bool batchDelete() const { return mBatchDelete; }
    bool appFolder() const { return mAppFolder; }

protected:
    KXRemoteDrive() = default;

    /// Lets a cancel of the progress object end the request's transfer.
    void useProgress(KXHttp& http) const;

    KXSharedPtrCpp<KXAuthorize> mAuth;
    KXQtLog::LogParams mLogParams;
    bool mBatchDelete = false;
    bool mAppFolder = false;
    int mLogging = 0;
    KXSharedPtrC<__KXProgress> mProgress;
};
