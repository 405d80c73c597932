#pragma once

#include "Common/Remote/Auth/KXAuthorize.h"
#include "Platform/Core/KXErrors.h"

#include <QMap>

#include <vector>

struct __KXMetaData;

/// Codes of the publishers, besides the shared ones.
enum KXRemotePublishStatus : int {
    kKXErrPublishRejected = 1099,    ///< The service refused the uploaded photo.
    kKXErrPublishAlbumFailed = 1136, ///< The photo went up, but putting it into its album failed.
};

/// A folder on a publishing service.
class KXRemoteContainer final : public CBaseCore {
public:
    QString name() const { return mName; }
    void setName(const QString& name) { mName = name; }
    /// The name as the service's addresses use it.
    QString urlName() const { return mUrlName; }
    void setUrlName(const QString& name) { mUrlName = name; }
    QString id() const { return mId; }
    void setID(const QString& id) { mId = id; }
    QString privacy() const { return mPrivacy; }
    void setPrivacy(const QString& privacy) { mPrivacy = privacy; }
    QString webUri() const { return mWebUri; }
    void setWebUri(const QString& uri) { mWebUri = uri; }
    /// The folder's address in the service's programming interface.
    QString uri() const { return mUri; }
    void setUri(const QString& uri) { mUri = uri; }
    /// From the top folder down, for people.
    QString displayPath() const { return mDisplayPath; }
    void setDisplayPath(const QString& path) { mDisplayPath = path; }
    /// The id of the parent folder; empty at the top.
    QString parent() const { return mParent; }
    void setParent(const QString& parent) { mParent = parent; }
    QString urlPath() const { return mUrlPath; }
    void setUrlPath(const QString& path) { mUrlPath = path; }
    bool hasChildren() const { return mHasChildren; }
    void setHasChildren(bool hasChildren) { mHasChildren = hasChildren; }

private:
    QString mName;
    QString mUrlName;
    QString mId;
    QString mPrivacy;
    QString mWebUri;
    QString mUri;
    QString mDisplayPath;
    QString mParent;
    QString mUrlPath;
    bool mHasChildren = true;
};

/// An album on a publishing service.
class KXRemoteAlbum final : public CBaseCore {
public:
    QString name() const { return mName; }
    void setName(const QString& name) { mName = name; }
    QString id() const { return mId; }
    void setID(const QString& id) { mId = id; }
    QString privacy() const { return mPrivacy; }
    void setPrivacy(const QString& privacy) { mPrivacy = privacy; }
    QString webUri() const { return mWebUri; }
    void setWebUri(const QString& uri) { mWebUri = uri; }
    QString nodeID() const { return mNodeID; }
    void setNodeID(const QString& id) { mNodeID = id; }
    /// The folder that holds the album, borrowed; or none.
    KXRemoteContainer* container() const { return mContainer.get(); }
    void setContainer(KXRemoteContainer* container) { mContainer = KXRetain(container); }
    /// Addresses of related resources, by name. Empty for a name the album doesn't have.
    QString endpoint(const QString& name) const { return mEndpoints.value(name); }
    void setEndpoint(const QString& name, const QString& address) { mEndpoints.insert(name, address); }

private:
    QString mName;
    QString mId;
    QString mPrivacy;
    QString mWebUri;
    QString mNodeID;
    KXSharedPtrCpp<KXRemoteContainer> mContainer;
    QMap<QString, QString> mEndpoints;
};

struct KXRemotePublishResult {
    int status = 0; ///< The upload's HTTP status.
    QString photoId;
    QString photoUrl;
};

/// A photo-sharing service. Attach an authorization that holds access, then call the operations, one at a time.
/// The list operations append records that carry one reference each, which the caller owns.
class KXRemotePublish : public CBaseCore {
public:
    ~KXRemotePublish() override = default;

    virtual QString userName() = 0;
    virtual int getContainersCopy(std::vector<KXRemoteContainer*>&) { return kKXErrNotImplemented; }
    virtual int getAlbumsCopy(std::vector<KXRemoteAlbum*>&) { return kKXErrNotImplemented; }
    /// Uploads one encoded photo into the album.
    virtual int publishPhoto(const QByteArray&, const QString&, __KXMetaData*, KXRemoteAlbum*, KXRemotePublishResult&)
    {
        return kKXErrNotImplemented;
    }
    /// Creates the album that the record describes, and fills the record from the service's answer.
    virtual int createAlbum(KXRemoteAlbum*) { return kKXErrNotImplemented; }

    void setAuth(KXAuthorize* auth) { mAuth = KXRetain(auth); }
    KXAuthorize* auth() const { return mAuth.get(); }
    void setLogParams(const KXQtLog::LogParams& params) { mLogParams = params; }

protected:
    KXRemotePublish() = default;

    KXSharedPtrCpp<KXAuthorize> mAuth;
    KXQtLog::LogParams mLogParams;
};
