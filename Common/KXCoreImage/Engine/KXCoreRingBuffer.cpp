#include "Common/KXCoreImage/Engine/KXCoreRingBuffer.h"

#include "Common/KXCoreImage/GPU/KXGPUMemoryMgr.h"
#include "Platform/Core/KXErrors.h"

KXCoreRingBuffer::KXCoreRingBuffer()
{
    setName("KXRingBuffer");
}

QString KXCoreRingBuffer::name() const
{
    const std::lock_guard lock(mMutex);
    return mName;
}

void KXCoreRingBuffer::setName(const QString& name)
{
    const std::lock_guard lock(mMutex);
    mName = name;
    mBufferA.setName(QStringLiteral("%1 / Render buffer A").arg(name));
    mBufferB.setName(QStringLiteral("%1 / Render buffer B").arg(name));
}

void KXCoreRingBuffer::setGPUContext(KXGPUContext* context)
{
    const std::lock_guard lock(mMutex);
    mBufferA.setGPUContext(context);
    mBufferB.setGPUContext(context);
}

KXCoreRenderBuffer* KXCoreRingBuffer::writeBuffer()
{
    const std::lock_guard lock(mMutex);
    mIsWriting = true;
    return mSpare;
}

void KXCoreRingBuffer::releaseReadImageLocked(KXCoreRenderBuffer* buffer, bool completed)
{
    const std::lock_guard lock(mMutex);
    if (!mIsWriting || buffer != mSpare) {
        KX_LOGGED(kKXErrUnexpected);
        return;
    }

    mIsWriting = false;
    if (std::exchange(mClearWritePending, false)) {
        buffer->releaseTexture();
    } else if (completed) {
        std::swap(mLatest, mSpare);
        releaseReadImage();
    }
}

void KXCoreRingBuffer::releaseReadImage()
{
    const std::string detail = KXUtilsFormat("image:%p jobID:%d", mReadImage.get(), mReadJobID);
    const bool hadImage = bool(std::exchange(mReadImage, nullptr));
    mReadJobID = 0;
    if (hadImage && KXGPUMemoryMgr::memoryManagerTracing())
        mLatest->traceUsage("KXCoreRingBuffer::releaseReadImage", mName, detail);
}

KXSharedPtrCpp<KXCoreImage> KXCoreRingBuffer::createReadImage()
{
    const std::lock_guard lock(mMutex);
    const KXGPUTexture* texture = mLatest->texture();
    if (mReadImage || !texture)
        return mReadImage;

    const std::string buffer
        = KXUtilsFormat("buffer:%s texture:%p usage:%s %s", qUtf8Printable(mLatest->name()), texture,
                        KXGPUTextureUsageName(texture->usage()), mLatest->describeTexture().c_str());
    mReadImage = mLatest->takeImage();
    mReadJobID = mLatest->jobID();
    if (KXGPUMemoryMgr::memoryManagerTracing()) {
        mLatest->traceUsage("KXCoreRingBuffer::createReadImage", mName,
                            KXUtilsFormat("%s image:%p jobID:%d", buffer.c_str(), mReadImage.get(), mReadJobID));
    }
    return mReadImage;
}

int KXCoreRingBuffer::readJobID() const
{
    const std::lock_guard lock(mMutex);
    return mReadJobID;
}

bool KXCoreRingBuffer::hasImage() const
{
    const std::lock_guard lock(mMutex);
    return mReadImage || mLatest->hasImage();
}

void KXCoreRingBuffer::clear()
{
    const std::lock_guard lock(mMutex);
    if (mIsWriting)
        mClearWritePending = true;
    else
        mSpare->releaseTexture();
    mLatest->releaseTexture();
    releaseReadImage();
}
