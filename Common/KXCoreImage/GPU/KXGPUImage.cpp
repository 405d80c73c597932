/*
 * Ties an image object to a native image borrowed from the device. checkoutInfo takes the info and
 * counts as one use, which returnInfo or the destructor gives back. Without an info the name is
 * empty and setName does nothing.
 */
#include "Common/KXCoreImage/GPU/KXGPUImage.h"

#include "Common/KXCoreImage/GPU/KXGPUDevice.h"
#include "Platform/Core/KXErrors.h"

KXGPUImage::KXGPUImage(KXGPUDevice* device)
    : mDevice(device)
{
}

KXGPUImage::~KXGPUImage()
{
    if (mInfo)
        mDevice->releaseImageUse(mInfo.get());
}

int KXGPUImage::checkoutInfo(KXGPUFormat format, const KXGPUImageInfoParams& params)
{
    // A second checkout needs returnInfo first, because overwriting mInfo would lose the use that
    // still has to be released.
    KX_REQUIRE(mDevice && !mInfo, kKXErrBadData);
    mFormat = format;
    mParamsFormat = params.format();
    mStorageFormat = params.validTextureFormat();

    KXGPUImageInfo* info = nullptr;
    KX_TRY(mDevice->checkoutImage(params, info));
    mInfo = KXRetain(info);
    return kKXNoError;
}

void KXGPUImage::returnInfo()
{
    // The use is released before the reset, while mInfo still points to the info.
    if (mInfo)
        mDevice->releaseImageUse(mInfo.get());
    mInfo.reset();
}

int KXGPUImage::transitionToGeneral(const KXGPUNativeCmdBufferHdl& cmdBuffer)
{
    return KX_LOGGED(transitionLayout(cmdBuffer, KXGPULayout::IMAGE_LAYOUT_GENERAL));
}

int KXGPUImage::releaseQueueOwnership(const KXGPUNativeCmdBufferHdl&, KXGPUQueueRole)
{
    return kKXNoError;
}

int KXGPUImage::acquireQueueOwnership(const KXGPUNativeCmdBufferHdl&, KXGPUQueueRole)
{
    return kKXNoError;
}

QString KXGPUImage::name() const
{
    return mInfo ? mInfo->name() : QString();
}

void KXGPUImage::setName(const QString& name)
{
    if (mInfo)
        mInfo->setName(name);
}
