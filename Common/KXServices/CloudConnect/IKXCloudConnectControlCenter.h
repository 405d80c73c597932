#pragma once

#include "Platform/Core/CBaseCore.h"

#include <QString>

#include <cstdint>

/// What a control-center message is for.
enum KXCloudConnectNotifyType : int {
    kCloudNotifyProgress = 1, ///< A progress text; empty after a successful login.
    kCloudNotifyFailure = 4,  ///< A failure that the user must see.
};

/// The host's display of the sync's state. The sync calls it from its own threads, one call at a time.
class IKXCloudConnectControlCenter : public CBaseCore {
public:
    /// The figures that the controller gathers once a second.
    struct _Status {
        bool enrolled = false;
        bool clientOutdated = false;
        bool networkReachable = false;
        bool loggedIn = false;
        bool loginDenied = false;
        bool ready = false;
        bool spare = false;
        bool paused = false;
        uint32_t waitingUploads = 0;     ///< Catalog items still to be uploaded.
        uint32_t queuedPhotoUploads = 0; ///< Photos whose upload jobs are queued.
        int32_t activity = 0;
        int32_t uploadSpeed = 0; ///< Kilobytes a second.
        bool storageKnown = false;
        int64_t storageUsed = 0; ///< Megabytes.
        int64_t storageSize = 0; ///< Megabytes.
        uint32_t failedJobs = 0;
        int64_t idleTime = 0; ///< Milliseconds without a running job.
        QString serverName;
        QString statusText;
    };

    virtual void setStatus(const _Status& status) = 0;
    virtual void showMessage(const QString& text, KXCloudConnectNotifyType type) = 0;
};
