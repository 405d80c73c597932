#pragma once

#include "Common/KXCoreImage/Engine/KXCoreRenderBuffer.h"

#include <mutex>

/// Two render targets, so that a renderer can draw a layer's next picture while the screen shows the last one. The two
/// sides may be on different threads; there is one write at a time.
class KXCoreRingBuffer final : public CBaseCore {
public:
    KXCoreRingBuffer();

    QString name() const;
    void setName(const QString& name);
    /// Borrowed. It makes the textures.
    void setGPUContext(KXGPUContext* context);

    /// Lends the renderer the buffer to draw into.
    KXCoreRenderBuffer* writeBuffer();
    /// Takes it back. If the write was completed, it becomes the picture to show.
    void releaseReadImageLocked(KXCoreRenderBuffer* buffer, bool completed);

    /// The newest completed picture; the same image until the next one is completed. Null when there is none.
    KXSharedPtrCpp<KXCoreImage> createReadImage();
    /// The job that rendered the read image.
    int readJobID() const;
    bool hasImage() const;
    /// Drops all pictures, including the one that is being written.
    void clear();

private:
    void releaseReadImage();

    mutable std::mutex mMutex; // Guards all the members, but for a buffer while it is lent.
    KXCoreRenderBuffer mBufferA;
    KXCoreRenderBuffer mBufferB;
    KXCoreRenderBuffer* mLatest = &mBufferA;
    KXCoreRenderBuffer* mSpare = &mBufferB; // The one that is lent during a write.
    bool mIsWriting = false;
    bool mClearWritePending = false;
    QString mName;
    KXSharedPtrCpp<KXCoreImage> mReadImage;
    int mReadJobID = 0;
};
