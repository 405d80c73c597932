#include "Common/Utilities/KXQtTemporaryDir.h"

#include "Common/Utilities/KXQtPathUtils.h"
#include "Platform/Core/KXErrors.h"

KXQtPath KXQtTemporaryDir::getTemporaryPath() const
{
    if (mFolder.isValid()) {
        return KXQtPath(mFolder.path(), true);
    }
    QString fallback;
    const int status = KXQtPathUtils::getFolderPath(kKXFolderDomainUser, kKXFolderTypeTemporary, {}, fallback);
    return status == kKXNoError ? KXQtPath(fallback, true) : KXQtPath();
}
