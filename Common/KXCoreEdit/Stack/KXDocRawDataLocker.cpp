/*
 * Reaches a document's RAW data, takes its mutex and gives it back in unlock(), which the
 * destructor and each new lock() call.
 */
#include "Common/KXCoreEdit/Stack/KXDocRawDataLocker.h"

#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXMutex.h"
#include "Platform/Document/KXDoc.h"
#include "Platform/Rawlix/IKXRawlixData.h"
#include "Platform/Rawlix/KXDocRawData.h"

KXDocRawDataLocker::~KXDocRawDataLocker()
{
    unlock();
}

void KXDocRawDataLocker::unlock()
{
    if (mMutex)
        KXMutexUnlock(mMutex);
    mMutex = nullptr;
    mData = nullptr;
    mDoc = nullptr;
}

int KXDocRawDataLocker::lock(__KXDoc* doc)
{
    // The mutex is recursive: taking it again would need two unlocks, and the destructor does one.
    unlock();
    KX_REQUIRE(doc, kKXErrNoObject);
    __KXDocRawData* rawData = nullptr;
    KX_TRY(KXDocGetRawData(doc, &rawData));
    IKXRawlixData* data = nullptr;
    KX_TRY(KXDocRawDataGetRawlixData(rawData, &data));
    mDoc = doc;
    mData = data;
    // RAW data that is null or has no mutex still ends in success with nothing held, so isLocked()
    // says more than the return code.
    if (data && data->mutex()) {
        mMutex = data->mutex();
        KXMutexLock(mMutex);
    }
    return kKXNoError;
}

int KXDocRawDataLocker::lockForResize(__KXDoc* doc, IKXRawlixData*& data)
{
    data = nullptr;
    KX_TRY(lock(doc));
    data = mData;
    return kKXNoError;
}
