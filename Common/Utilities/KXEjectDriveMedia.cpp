/*
 * Finds the volume that holds a non-empty path in the shared volume table and has the system eject
 * it.
 */
#include "Common/Utilities/KXEjectDriveMedia.h"

#include "Common/Utilities/KXQtPath.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/System/KXSystemEject.h"
#include "Platform/System/KXVolumeTable.h"

int KXEjectDriveMedia(const KXQtPath& path)
{
    KX_REQUIRE(!path.isEmpty(), kKXErrBadParam);
    return KXSystemEjectVolume(KXVolumeTable::shared().volumeOf(path.path()));
}
