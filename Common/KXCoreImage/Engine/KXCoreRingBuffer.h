#pragma once

#include "Common/KXCoreImage/Engine/KXCoreRenderBuffer.h"

#include <atomic>

/// Two render targets, so that a renderer can draw a layer's next picture while the screen shows the last one. The
/// buffers move between four roles (written, latest, spare, and turned into the read image) under a spin lock, which
/// is held only for those moves, never while rendering. The renderer and the screen side may be on different threads;
/// there is one write at a time.
class KXCoreRingBuffer final : public CBaseCore {
public:
    KXCoreRingBuffer();
    ~KXCoreRingBuffer() override;

    QString name() const { return mName; }
    /// Names the buffers too. Call it before the buffers are in use.
    void setName(const QString& name);
    /// Borrowed. It makes the textures. Call it before the buffers are in use.
    void setGPUContext(KXGPUContext* context);

    /// Lends the renderer the buffer to draw into: the spare one, or the latest when there is no spare. During a write,
    /// the buffer of that write.
    KXCoreRenderBuffer* writeBuffer();
    /// Takes it back. If the write was completed, it becomes the latest picture and the read image is let go.
    void releaseReadImageLocked(KXCoreRenderBuffer* buffer, bool completed);

    /// The newest completed picture, which takes the latest buffer's texture; the same image until the next write is
    /// completed. Null when there is none.
    KXSharedPtrCpp<KXCoreImage> createReadImage();
    /// The job that rendered the read image.
    int readJobID() const;
    /// Whether there is a picture to show. It reads without the lock, so the answer may change right after.
    bool hasImage() const;
    /// Drops all pictures; one that is being written is dropped when its write ends.
    void clear();

private:
    /// Holds the spin lock for a scope.
    class Locked;

    void releaseReadImage(KXCoreRenderBuffer* buffer, bool completed);
    void traceUsage(const char* event, const std::string& detail) const;

    // The role slots and everything below them are changed only under `mSpinLock`; a buffer lent out is its borrower's.
    KXCoreRenderBuffer mBufferA;
    KXCoreRenderBuffer mBufferB;
    KXCoreRenderBuffer* mReadBuffer = nullptr;
    KXCoreRenderBuffer* mWriteBuffer = nullptr;
    KXCoreRenderBuffer* mLatestBuffer = &mBufferA;
    KXCoreRenderBuffer* mSpareBuffer = &mBufferB;
    mutable std::atomic<int32_t> mSpinLock {0};
    bool mClearWritePending = false;
    bool mClearReadPending = false;
    QString mName;
    bool mActive = false;
    KXSharedPtrCpp<KXCoreImage> mReadImage;
    int32_t mReadJobID = 0;
    KXGPUContext* mContext = nullptr;
};
