#pragma once

#include "Common/KXServices/PreviewService/KXPreviewSvcState.h"
#include "Platform/Core/CBaseCore.h"

#include <QMutex>
#include <QString>

#include <atomic>

/// The preview service's record of one photo: its identity, its state and the marks that say where it goes next.
/// The state is read and written atomically; the GUID under the entry's own lock.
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

    KXPreviewSvcState getState() const { return mState.load(); }
    /// A change clears the stale mark; Good also forgets the failed jobs counted so far.
    void setState(KXPreviewSvcState state)
    {
        if (mState.exchange(state) != state)
            mStateStale = false;
        if (state == kPreviewEntryGood)
            mErrorTries = 0;
    }
    bool isInError() const
    {
        const KXPreviewSvcState state = mState.load();
        return state == kPreviewEntryError || state == kPreviewEntryFileNotValid;
    }
    bool getOneShot() const { return mOneShot.load(); }
    void setOneShot(bool oneShot) { mOneShot = oneShot; }
    bool stateStale() const { return mStateStale.load(); }
    void setStateStale(bool stale) { mStateStale = stale; }
    int errorTries() const { return mErrorTries.load(); }
    int incrementErrorTries() { return ++mErrorTries; }

private:
    mutable QMutex mLock;
    QString mPhotoGuid; ///< Guarded by `mLock`.
    std::atomic<KXPreviewSvcState> mState {kPreviewEntryEmpty};
    std::atomic<bool> mOneShot {false};
    std::atomic<bool> mStateStale {false};
    std::atomic<int> mErrorTries {0};
};
