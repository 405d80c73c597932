/*
 * Keeps one photo's state behind a mutex, hands out copies and snapshots of it, and has the proxy
 * builder's maps measured on demand. The maps come from the base pixels where there are some,
 * otherwise from the mosaic.
 */
#include "Platform/Rawlix/IKXRawlixData.h"

#include "Platform/Core/KXErrors.h"
#include "Platform/Rawlix/KXRawlix.h"

IKXRawlixData::IKXRawlixData()
    : mMutex(KXAdoptC(new __KXMutex))
{
}

KXSharedPtrCpp<IKXRawlixData> IKXRawlixData::createCopy() const
{
    const StMutexLocker lock(mMutex);
    auto copy = KXMakeShared<IKXRawlixData>();
    copy->mState = mState;
    // The flag lives outside State, so the assignment above doesn't carry it.
    copy->setMapBuilt(isMapBuilt());
    // The assignment copied just the pointer; without this, slider changes in one photo would
    // reach the other.
    if (mState.proxy)
        copy->mState.proxy = KXMakeShared<KXRawProxyBuilder>(*mState.proxy);
    return copy;
}

KXRawProxyBuilder::Snapshot IKXRawlixData::proxySnapshot() const
{
    const StMutexLocker lock(mMutex);
    return mState.proxy ? mState.proxy->snapshot() : nullptr;
}

void IKXRawlixData::setProxyImage(__KXImage* image)
{
    // A stand-in stays one after its owner has taken the pixels over and released them here.
    mState.isRawProxy = mState.isRawProxy || image;
    mState.proxyImage = KXRetainC(image);
}

void IKXRawlixData::setSize(int width, int height)
{
    mState.size = {width, height};
    if (mState.proxy)
        mState.proxy->setRawSize(mState.size);
}

int IKXRawlixData::finishSetup(__KXProgress* progress)
{
    // Held during the measurement, so a second thread waits and then finds the maps ready.
    const StMutexLocker lock(mMutex);
    if (isReady())
        return kKXNoError;
    if (mState.linearRGB)
        return KXRawlixRebuildProxyFromChromaImage(this, mState.linearRGB, progress);

    KX_REQUIRE(mState.proxy && mState.source, kKXErrNoObject);
    const KXRawSource& source = *mState.source;
    std::shared_ptr<const KXRawMaps> maps;
    // Half size rounds up: a width of 4001 gives 2001 columns.
    KX_TRY(KXRawMaps::create(
        {(source.width() + 1) / 2, (source.height() + 1) / 2},
        [&](int y, std::span<KXRawVec3> colors) { source.readHalfSizeRow(y, colors); },
        mState.proxy->cameraWhiteBalance(), true, progress, maps));
    mState.proxy->setMaps(std::move(maps));
    return kKXNoError;
}
