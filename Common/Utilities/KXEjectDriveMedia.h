#pragma once

class KXQtPath;

/// Unmounts the volume that holds `path` and ejects its medium. `kKXErrFailed` when it is in use or can't be ejected.
int KXEjectDriveMedia(const KXQtPath& path);
