#pragma once

#include "Common/KXCoreEdit/Controllers/PCStackDocCtrlr.h"
#include "Common/KXServices/NDService/KXNDService.h"
#include "Host/Edit/HostPhotoCatalog.h"
#include "Host/HostKeptAside.h"
#include "Host/HostProgress.h"
#include "Platform/Core/KXProgress.h"
#include "Platform/Foundation/CFData.h"

#include <QFile>

/// An exclusive lock on a photo among the processes of this host, held while it lives. It locks the photo's own file
/// (which it only opens for reading), so that it leaves nothing behind and goes with the process however that ends.
class HostPhotoLock {
public:
    /// Waits while another process holds the photo. Throws `HostError` when the photo can't be opened.
    explicit HostPhotoLock(const QString& photo);
    ~HostPhotoLock();
    HostPhotoLock(const HostPhotoLock&) = delete;
    HostPhotoLock& operator=(const HostPhotoLock&) = delete;

private:
    int mHandle = -1;
};

/// The settings service over a store of its own for the run, with the photo as its catalog: what the photo's sidecar
/// holds is its saved settings, and what a command saves goes into that sidecar. One at a time in a process. The
/// photo stays locked from before the settings are read until the service has stopped, so that two commands on one
/// photo take turns: the second reads what the first saved, and no edit is lost.
class HostPhotoSettings {
public:
    explicit HostPhotoSettings(const QString& photo);
    /// Stops the service: its sidecar writer finishes first.
    ~HostPhotoSettings();
    HostPhotoSettings(const HostPhotoSettings&) = delete;
    HostPhotoSettings& operator=(const HostPhotoSettings&) = delete;

    /// The photo's saved settings archive; null when it has none. Reading takes the sidecar in, which gives the photo
    /// its GUID there.
    KXSharedPtrC<CFDataRef> read();

    /// Saves the archive as the photo's settings, into the store and the sidecar: the first write of the sidecar that
    /// the run lets the service make. Where the disk refuses the sidecar (no space left on it, or it can only be read)
    /// the settings are left unsaved and the sidecar as it was, and it gives why in a user's words; empty once they are
    /// saved. Throws `HostError` for any other failure.
    QString write(const __CFData* archive);

private:
    /// Where the service keeps its records for the run.
    QString storePath() const;
    /// Throws for a failure of the service, naming its store where that failed.
    void check(int status, const QString& action) const;
    /// Whether the sidecar that the run found, still in its place, is empty or is JSON that holds no settings: neither
    /// a photo nor a settings record, or a photo's link to a record that it lacks.
    bool sidecarHoldsNoSettings();
    /// Copies the sidecar as it was when the run began beside it, under the name of a damaged sidecar, and returns
    /// where. The sidecar itself stays, since it also holds the settings of the other photos of its name. Throws
    /// `HostError` when the copy can't be made.
    QString keepDamagedSidecar();

    HostPhotoLock mLock;
    const QString mSidecar;
    /// The sidecar as the run found it, open before the service reads it: the service replaces the sidecar by writing
    /// beside it and renaming, so this stays the file that was read. Closed when there was no sidecar.
    QFile mSidecarAsFound;
    HostKeptAside mKeptAside;
    HostTemporaryFolder mStore;
    KXSharedPtrCpp<HostPhotoCatalog> mCatalog;
    KXSharedPtrCpp<KXNDService> mService;
};

/// Whether the summary and every section of a photo's settings archive read: a summary may read well while the
/// settings that it sums up don't. The editing model must be registered.
bool hostSettingsArchiveReads(const __CFData* archive);

/// Opens the photo at `path` as a document with the settings that `settings` holds for it (none with `reset`), its
/// stacks built on the GPU unless `cpu`. The editing model must be registered and the renderer started: the stacks
/// develop their base pixels through it while they are built. `raw` (if given) tells whether the photo is a RAW file.
/// Throws `HostError`.
KXSharedPtrCpp<PCStackDocCtrlr> hostOpenDocument(const QString& path, HostPhotoSettings& settings, bool reset, bool cpu,
                                                 __KXProgress* progress, bool* raw = nullptr);
