/*
 * Describes the outside services the application can talk to and makes the objects that do the
 * talking. Each descriptor sets its type, name and drive flag in its constructor, and its
 * factories return a new object per call. The manager builds one descriptor of each kind when it
 * is first asked for, and afterwards just searches that list.
 */
#include "Common/Remote/Registry/KXRemoteService.h"

#include "Common/Remote/Auth/KXAuthorizeBackblaze.h"
#include "Common/Remote/Auth/KXAuthorizeDropbox.h"
#include "Common/Remote/Auth/KXAuthorizeFlickr.h"
#include "Common/Remote/Auth/KXAuthorizeGoogle.h"
#include "Common/Remote/Auth/KXAuthorizeSmugMug.h"
#include "Common/Remote/Drives/KXRemoteDriveBackblaze.h"
#include "Common/Remote/Drives/KXRemoteDriveDropbox.h"
#include "Common/Remote/Drives/KXRemoteDriveGoogle.h"
#include "Common/Remote/Publish/KXRemotePublishFlickr.h"
#include "Common/Remote/Publish/KXRemotePublishSmugMug.h"

#include <mutex>

KXRemoteServiceGoogle::KXRemoteServiceGoogle()
{
    setType(kKXRemoteServiceGoogle);
    setRemoteDrive(true);
    setDisplayName("Google");
}

KXAuthorize* KXRemoteServiceGoogle::createAuthorize()
{
    return new KXAuthorizeGoogle;
}

KXRemoteDrive* KXRemoteServiceGoogle::createRemoteDrive()
{
    return new KXRemoteDriveGoogle;
}

KXRemoteServiceDropbox::KXRemoteServiceDropbox()
{
    setType(kKXRemoteServiceDropbox);
    setRemoteDrive(true);
    setDisplayName("Dropbox");
}

KXAuthorize* KXRemoteServiceDropbox::createAuthorize()
{
    return new KXAuthorizeDropbox;
}

KXRemoteDrive* KXRemoteServiceDropbox::createRemoteDrive()
{
    return new KXRemoteDriveDropbox;
}

KXRemoteServiceSmugMug::KXRemoteServiceSmugMug()
{
    setType(kKXRemoteServiceSmugMug);
    setRemoteDrive(true);
    setDisplayName("SmugMug");
}

KXAuthorize* KXRemoteServiceSmugMug::createAuthorize()
{
    return new KXAuthorizeSmugMug;
}

KXRemotePublish* KXRemoteServiceSmugMug::createPublisher()
{
    return new KXRemotePublishSmugMug;
}

KXRemoteServiceBackblaze::KXRemoteServiceBackblaze()
{
    setType(kKXRemoteServiceBackblaze);
    setRemoteDrive(true);
    setDisplayName("Backblaze");
}

KXAuthorize* KXRemoteServiceBackblaze::createAuthorize()
{
    return new KXAuthorizeBackblaze;
}

KXRemoteDrive* KXRemoteServiceBackblaze::createRemoteDrive()
{
    return new KXRemoteDriveBackblaze;
}

KXRemoteServiceFlickr::KXRemoteServiceFlickr()
{
    setType(kKXRemoteServiceFlickr);
    // Keeps Flickr out of remoteDriveServices; it can still be found by its type.
    setRemoteDrive(false);
    setDisplayName("Flickr");
}

KXAuthorize* KXRemoteServiceFlickr::createAuthorize()
{
    return new KXAuthorizeFlickr;
}

KXRemotePublish* KXRemoteServiceFlickr::createPublisher()
{
    return new KXRemotePublishFlickr;
}

KXRemoteServiceMgr* KXRemoteServiceMgr::sharedInstance()
{
    static std::once_flag sOnce;
    // Threads that arrive together wait until the one manager is built, so none of them can see a
    // null or half-made instance.
    std::call_once(sOnce, [] { sInstance = new KXRemoteServiceMgr; });
    return sInstance;
}

KXRemoteServiceMgr::KXRemoteServiceMgr()
{
    // The list holds plain pointers and nothing here releases them. Constructing a second manager
    // directly would make a second set of descriptors.
    auto* google = new KXRemoteServiceGoogle;
    auto* dropbox = new KXRemoteServiceDropbox;
    auto* smugmug = new KXRemoteServiceSmugMug;
    auto* backblaze = new KXRemoteServiceBackblaze;
    auto* flickr = new KXRemoteServiceFlickr;
    // This order is the one in which callers get the drives: Dropbox, Google, SmugMug, Backblaze.
    mServices = {dropbox, google, smugmug, backblaze, flickr};
}

QList<KXRemoteService*> KXRemoteServiceMgr::remoteDriveServices() const
{
    QList<KXRemoteService*> drives;
    for (KXRemoteService* service : mServices) {
        if (service->remoteDrive())
            drives.append(service);
    }
    return drives;
}

KXRemoteService* KXRemoteServiceMgr::remoteServiceWithType(KXRemoteServiceType type) const
{
    for (KXRemoteService* service : mServices) {
        if (service->type() == type)
            return service;
    }
    // Also the answer for kKXRemoteServiceNone, which no descriptor carries.
    return nullptr;
}
