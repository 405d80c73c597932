#pragma once

#include "Common/Utilities/KXQtPath.h"

/// The host's map between catalog photos and their sidecars. The library has no implementation; the host hands one to
/// `KXNDServiceParams::setSidecarPathResolver`. Called from any thread, while the settings model holds its store lock.
class IKXNDSidecarPathResolver : public CBaseCore {
public:
    /// Whether the photo's sidecar may be written now.
    virtual bool canWriteSidecarForPhoto(const QString& guid) = 0;
    /// The photo's sidecar, named as the photo's base name with ".vyn" in its folder. `kKXErrNoSidecar`, or an empty
    /// path with 0, when the photo has none. The flag is the host's; the library ignores it.
    virtual int sidecarPathForPhoto(const QString& guid, KXQtPath& path, bool& flag) = 0;
    /// The GUID of the catalog photo whose file is at `path`; empty with 0 when there is none.
    virtual int photoGuidForPath(const KXQtPath& path, QString& guid) = 0;
    /// The file of the catalog photo that has the GUID; empty with 0 when none has.
    virtual int photoPathForGuid(const QString& guid, KXQtPath& path) = 0;
};
