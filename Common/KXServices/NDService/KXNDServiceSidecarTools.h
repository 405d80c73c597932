#pragma once

#include "Common/KXServices/NDService/KXNDSettingsFile.h"
#include "Common/Utilities/KXQtPath.h"

#include <QByteArray>

/// Reads, writes and deletes settings sidecars (".vyn") and preset files (".kxp", ".kxr"): one compact JSON document
/// of "version", "type", "default", "categories", "settings" and "photos".
class IKXNDServiceSidecarTools : public CBaseCore {
public:
    /// A missing, unopenable or empty file is no failure: 0 and no file. A file that isn't a regular file, or whose
    /// bytes can't be read once it is open, fails, so that nothing is written over it. A sidecar that can't be parsed,
    /// or is larger than `kMaxSidecarSize`, is moved aside unread, and then reads as no file.
    virtual int readSidecar(const KXQtPath& path, KXNDSettingsFile** file) = 0;
    /// Replaces the file whole, by writing beside it and renaming; on any failure the old file stays as it was.
    /// `kKXErrCannotOpen` when the folder can't be written. A file with no photos and no settings writes nothing.
    virtual int writeSidecar(const KXQtPath& path, KXNDSettingsFile* file, int64_t& bytesWritten) = 0;
    virtual int deleteSidecar(const KXQtPath& path) = 0;
};

/// The one implementation. Stateless: any thread may use it.
class KXNDServiceSidecarTools final : public IKXNDServiceSidecarTools {
public:
    /// The extension under which a sidecar that can't be parsed is kept.
    static const QString kDamagedSuffix;
    /// The largest file that is read or written, 256 MiB: far above the settings of any photo, masks included.
    static constexpr qint64 kMaxSidecarSize = qint64(256) << 20;

    int readSidecar(const KXQtPath& path, KXNDSettingsFile** file) override;
    int writeSidecar(const KXQtPath& path, KXNDSettingsFile* file, int64_t& bytesWritten) override;
    int deleteSidecar(const KXQtPath& path) override;

    /// Fills an empty file from the document's bytes; `path` names the file in the log and gives its modification
    /// time. Uuids that aren't of the service's form are replaced by new ones, and the links to them follow.
    int parseSidecarData(KXNDSettingsFile* file, const QByteArray& bytes, const KXQtPath& path);
    int makeSidecarData(KXNDSettingsFile* file, QByteArray& bytes);

    /// Where a damaged sidecar goes: beside it, under a name that isn't taken.
    static KXQtPath damagedPath(const KXQtPath& path);

private:
    /// Moves a sidecar that can't be read aside; any other file is only left unread.
    static int keepAside(const KXQtPath& path);
};
