/*
 * Records what a native image was created with and tests later requests against it. The name and
 * the completion change afterwards, so one mutex guards them, and a reader gets a semaphore
 * together with its own value.
 */
#include "Common/KXCoreImage/GPU/KXGPUImageInfo.h"

#include <cstring>

void KXGPUImageInfo::describe(const KXGPUImageInfoParams& params)
{
    mExtent = params.size();
    mFormat = params.validTextureFormat();
    mMipLevels = params.mipLevels();
    mRenderTarget = params.renderTarget();
    mStorage = params.storageBinding();
    mClearColor = params.clearColor();
}

bool KXGPUImageInfo::matches(const KXGPUImageInfoParams& params) const
{
    return mExtent == params.size() && mFormat == params.format() && hasMipmaps() == params.mipmap()
        && mRenderTarget == params.renderTarget() && mStorage == params.storageBinding()
        && std::memcmp(&mClearColor, &params.clearColor(), sizeof mClearColor) == 0;
}

QString KXGPUImageInfo::name() const
{
    std::scoped_lock lock(mMutex);
    return mName;
}

void KXGPUImageInfo::setName(const QString& name)
{
    std::scoped_lock lock(mMutex);
    mName = name;
}

KXGPUCompletion KXGPUImageInfo::completion() const
{
    std::scoped_lock lock(mMutex);
    return mCompletion;
}

void KXGPUImageInfo::setCompletion(KXGPUCompletion completion)
{
    std::scoped_lock lock(mMutex);
    // After the swap the old completion sits in the parameter, which is destroyed only after the
    // lock is released.
    std::swap(mCompletion, completion);
}
