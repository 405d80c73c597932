#pragma once

#include "Common/Remote/Auth/KXRemoteServiceType.h"
#include "Platform/Core/CBaseCore.h"

#include <QList>
#include <QString>

class KXAuthorize;
class KXRemoteDrive;
class KXRemotePublish;

/// One outside service: what it is called, whether it can hold files, and the objects that speak to it. The objects
/// come without credentials: the caller supplies them. Each factory's result carries one reference, the caller's.
class KXRemoteService : public CBaseCore {
public:
    KXRemoteServiceType type() const { return mType; }
    void setType(KXRemoteServiceType type) { mType = type; }
    QString displayName() const { return mDisplayName; }
    void setDisplayName(const QString& name) { mDisplayName = name; }
    /// Whether the service is offered as a remote drive.
    bool remoteDrive() const { return mRemoteDrive; }
    void setRemoteDrive(bool remoteDrive) { mRemoteDrive = remoteDrive; }

    virtual KXAuthorize* createAuthorize() = 0;
    /// None for a service that holds no files.
    virtual KXRemoteDrive* createRemoteDrive() = 0;
    /// None for a service that publishes no photos.
    virtual KXRemotePublish* createPublisher() { return nullptr; }

protected:
    KXRemoteService() = default;

private:
    KXRemoteServiceType mType = kKXRemoteServiceNone;
    QString mDisplayName;
    bool mRemoteDrive = false;
};

class KXRemoteServiceGoogle final : public KXRemoteService {
public:
    KXRemoteServiceGoogle();
    KXAuthorize* createAuthorize() override;
    KXRemoteDrive* createRemoteDrive() override;
};

class KXRemoteServiceDropbox final : public KXRemoteService {
public:
    KXRemoteServiceDropbox();
    KXAuthorize* createAuthorize() override;
    KXRemoteDrive* createRemoteDrive() override;
};

/// Listed among the drives, although it creates none.
class KXRemoteServiceSmugMug final : public KXRemoteService {
public:
    KXRemoteServiceSmugMug();
    KXAuthorize* createAuthorize() override;
    KXRemoteDrive* createRemoteDrive() override { return nullptr; }
    KXRemotePublish* createPublisher() override;
};

class KXRemoteServiceBackblaze final : public KXRemoteService {
public:
    KXRemoteServiceBackblaze();
    KXAuthorize* createAuthorize() override;
    KXRemoteDrive* createRemoteDrive() override;
};

class KXRemoteServiceFlickr final : public KXRemoteService {
public:
    KXRemoteServiceFlickr();
    KXAuthorize* createAuthorize() override;
    KXRemoteDrive* createRemoteDrive() override { return nullptr; }
    KXRemotePublish* createPublisher() override;
};

/// The process-wide list of the services, which never changes once made. Its descriptors live as long as the
/// process; a caller that keeps one takes a reference.
class KXRemoteServiceMgr {
public:
    static KXRemoteServiceMgr* sharedInstance();

    KXRemoteServiceMgr();
    /// Copies share the list, without references of their own.
    KXRemoteServiceMgr(const KXRemoteServiceMgr&) = default;
    KXRemoteServiceMgr& operator=(const KXRemoteServiceMgr&) = default;
    ~KXRemoteServiceMgr() = default;

    /// The services offered as remote drives, in the registry's order.
    QList<KXRemoteService*> remoteDriveServices() const;
    /// Borrowed; none for a type without a service.
    KXRemoteService* remoteServiceWithType(KXRemoteServiceType type) const;

private:
    static inline KXRemoteServiceMgr* sInstance = nullptr;

    QList<KXRemoteService*> mServices;
};
