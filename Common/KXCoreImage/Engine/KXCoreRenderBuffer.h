#pragma once

#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/GPU/KXGPUTexture.h"

class KXGPUContext;

/// One render target of a ring buffer. Whoever the ring buffer has lent it to uses it.
class KXCoreRenderBuffer {
public:
    /// Keeps the texture if it has the rectangle's size, and otherwise makes a new one.
    int realloc(_KXRectF rect, int depth, int planes);
    KXGPUTexture* texture() const { return mTexture; }
    void releaseTexture() { mTexture.reset(); }
    bool hasImage() const { return mTexture && mTexture->hasAllocatedTexture(); }
    /// Gives the texture up, as a lazy image. Null without one.
    KXSharedPtrCpp<KXCoreImage> takeImage();

    /// The part of the layer that the texture shows.
    _KXRectF extent() const { return mExtent; }
    void setExtent(_KXRectF extent);
    /// That of the render job that last wrote the buffer.
    int jobID() const { return mJobID; }
    void setJobID(int jobID) { mJobID = jobID; }
    QString name() const { return mName; }
    void setName(const QString& name) { mName = name; }
    void setGPUContext(KXGPUContext* context) { mContext = context; }

    /// The texture's extent and size, as traces show them.
    std::string describeTexture() const;
    /// Tells the memory manager of a change in the canvas's textures. Call it only while that traces.
    void traceUsage(const char* event, const QString& owner, const std::string& detail) const;

private:
    KXSharedPtrCpp<KXGPUTexture> mTexture;
    _KXRectF mExtent;
    QString mName;
    int mJobID = 0;
    KXGPUContext* mContext = nullptr;
};
