#pragma once

#include "Common/KXServices/NDService/KXNDSettingsFile.h"
#include "Common/Utilities/KXQtPath.h"

#include <QByteArray>

#include <limits>

/// Reads, writes and deletes settings sidecars (".vyn") and preset files (".kxp", ".kxr"): one compact JSON document
/// of "version", "type", "default", "categories", "settings" and "photos".
class IKXNDServiceSidecarTools : public CBaseCore {
public:
    /// A missing, unopenable, empty or unparsable file, or one that isn't a regular file, is no failure: 0 and no
    /// file. A file whose bytes can't be read once it is open fails, so that nothing is written over it. A sidecar
    /// (".vyn") that can't be parsed, or is larger than `kMaxSidecarSize`, is first moved aside, and when that fails
    /// so does the read.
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
    /// The longest document that Qt's JSON parser takes; it refuses any longer one. A larger sidecar can't be read
    /// whatever it holds, so it is moved aside as an unparsable one is, without being read into memory; a longer
    /// document is not written, as it could never be read back.
    static constexpr qint64 kMaxSidecarSize = std::numeric_limits<int>::max();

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
