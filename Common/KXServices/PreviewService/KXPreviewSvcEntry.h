#pragma once

#include "Platform/Core/CBaseCore.h"

#include <QMutex>
#include <QString>

/// The preview service's record of one photo.
class KXPreviewSvcEntry : public CBaseCore {
public:
    QString photoGuid() const
    {
        QMutexLocker lock(&mLock);
        return mPhotoGuid;
    }
    void setPhotoGuid(const QString& guid)
    {
        QMutexLocker lock(&mLock);
        mPhotoGuid = guid;
    }

private:
    mutable QMutex mLock;
    QString mPhotoGuid; ///< Guarded by `mLock`.
};
