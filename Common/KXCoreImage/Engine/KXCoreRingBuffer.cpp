#include "Common/KXCoreImage/Engine/KXCoreRingBuffer.h"

#include "Common/KXCoreImage/GPU/KXGPUMemoryMgr.h"
#include "Platform/Core/KXErrors.h"

#include <chrono>
#include <thread>

/// The moves under the lock are a few pointers, so a contender sleeps a millisecond and tries again rather than
/// queueing.
class KXCoreRingBuffer::Locked {
public:
    explicit Locked(std::atomic<int32_t>& lock)
        : mLock(lock)
    {
        while (mLock.exchange(1, std::memory_order_acquire) == 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~Locked() { mLock.exchange(0, std::memory_order_release); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    std::atomic<int32_t>& mLock;
};

KXCoreRingBuffer::KXCoreRingBuffer()
{
    setName("KXRingBuffer");
}

KXCoreRingBuffer::~KXCoreRingBuffer()
{
    mReadBuffer = mWriteBuffer = mLatestBuffer = mSpareBuffer = nullptr;
    mReadImage = nullptr;
}

void KXCoreRingBuffer::setName(const QString& name)
{
    mName = name;
    mBufferA.setName(QStringLiteral("%1 / Render buffer A").arg(name));
    mBufferB.setName(QStringLiteral("%1 / Render buffer B").arg(name));
}

void KXCoreRingBuffer::setGPUContext(KXGPUContext* context)
{
    mContext = context;
    mBufferA.setGPUContext(context);
    mBufferB.setGPUContext(context);
}

KXCoreRenderBuffer* KXCoreRingBuffer::writeBuffer()
{
    const Locked locked(mSpinLock);
    // A renderer that starts its write again after a failed start gets the buffer that it has already. Taking the
    // latest as well would lend out both, and the one give-back of the write would leave no buffer for the next.
    if (mWriteBuffer)
        return mWriteBuffer;
    KXCoreRenderBuffer*& from = mSpareBuffer ? mSpareBuffer : mLatestBuffer;
    mWriteBuffer = std::exchange(from, nullptr);
    return mWriteBuffer;
}

void KXCoreRingBuffer::releaseReadImageLocked(KXCoreRenderBuffer* buffer, bool completed)
{
    const Locked locked(mSpinLock);
    releaseReadImage(buffer, completed);
}

void KXCoreRingBuffer::releaseReadImage(KXCoreRenderBuffer* buffer, bool completed)
{
    // What was rendered while a clear came is thrown away, whether or not the write was completed: a flag left set by
    // a cancelled write would throw away the next picture, drawn after the clear.
    if (std::exchange(mClearWritePending, false) && buffer)
        buffer->releaseTexture();
    if (!completed) {
        mSpareBuffer = std::exchange(mWriteBuffer, nullptr);
        return;
    }

    if (mLatestBuffer)
        mSpareBuffer = mLatestBuffer;
    mLatestBuffer = std::exchange(mWriteBuffer, nullptr);
    mActive = true;
    if (mReadImage) {
        if (KXGPUMemoryMgr::memoryManagerTracing())
            traceUsage("KXCoreRingBuffer::releaseReadImage",
                       KXUtilsFormat("image:%p jobID:%d", mReadImage.get(), mReadJobID));
        mReadImage = nullptr;
    }
    mReadJobID = 0;
}

KXSharedPtrCpp<KXCoreImage> KXCoreRingBuffer::createReadImage()
{
    const Locked locked(mSpinLock);
    if (mReadImage)
        return mReadImage;

    mReadBuffer = std::exchange(mLatestBuffer, nullptr);
    if (!mReadBuffer) {
        KX_LOGGED(kKXErrUnexpected);
        return nullptr;
    }

    const bool tracing = KXGPUMemoryMgr::memoryManagerTracing();
    std::string buffer;
    if (tracing) {
        const KXGPUTexture* texture = mReadBuffer->texture();
        buffer = KXUtilsFormat("buffer:%s texture:%p usage:%s %s", qUtf8Printable(mReadBuffer->name()), texture,
                               texture ? KXGPUTextureUsageName(texture->usage()) : "null",
                               mReadBuffer->describeTexture().c_str());
    }
    mReadImage = mReadBuffer->takeImage();
    mReadJobID = mReadBuffer->jobID();
    if (tracing)
        traceUsage("KXCoreRingBuffer::createReadImage",
                   KXUtilsFormat("%s image:%p jobID:%d", buffer.c_str(), mReadImage.get(), mReadJobID));

    if (std::exchange(mClearReadPending, false))
        mReadBuffer->releaseTexture();
    (mLatestBuffer ? mSpareBuffer : mLatestBuffer) = std::exchange(mReadBuffer, nullptr);
    return mReadImage;
}

int KXCoreRingBuffer::readJobID() const
{
    const Locked locked(mSpinLock);
    return mReadJobID;
}

// Without the lock, since the screen side asks often: the answer may change right after. The buffer lent to the
// renderer is left out: a picture that is still being drawn is none to show, and counting it would have the screen
// side ask for a read image that isn't there.
bool KXCoreRingBuffer::hasImage() const
{
    if (mReadImage)
        return true;
    const auto shows
        = [this](const KXCoreRenderBuffer& buffer) { return &buffer != mWriteBuffer && buffer.hasImage(); };
    return mActive && (shows(mBufferA) || shows(mBufferB));
}

void KXCoreRingBuffer::clear()
{
    const Locked locked(mSpinLock);
    if (!mWriteBuffer) {
        KXCoreRenderBuffer* const spare
            = mSpareBuffer ? std::exchange(mSpareBuffer, nullptr) : std::exchange(mLatestBuffer, nullptr);
        if (spare)
            spare->releaseTexture();
        mSpareBuffer = spare;
    } else {
        mClearWritePending = true;
    }

    if (!mReadBuffer) {
        if (KXCoreRenderBuffer* const latest = std::exchange(mLatestBuffer, nullptr)) {
            // This also drops what a clear that came during a read left to drop.
            latest->releaseTexture();
            mClearReadPending = false;
            (mLatestBuffer ? mSpareBuffer : mLatestBuffer) = latest;
        }
    } else {
        mClearReadPending = true;
    }

    mActive = false;
    mReadImage = nullptr;
    mReadJobID = 0;
}

void KXCoreRingBuffer::traceUsage(const char* event, const std::string& detail) const
{
    mBufferA.traceUsage(event, mName, detail);
}
