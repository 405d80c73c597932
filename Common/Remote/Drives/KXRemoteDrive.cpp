/*
 * Hands the drive's progress object to a request, if one is set.
 */
#include "Common/Remote/Drives/KXRemoteDrive.h"

#include "Common/Remote/Http/KXHttp.h"

void KXRemoteDrive::useProgress(KXHttp& http) const
{
    if (mProgress)
        http.setProgress(mProgress.get());
}
