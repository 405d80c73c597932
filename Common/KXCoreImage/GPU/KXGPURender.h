#pragma once

#include "Common/KXCoreImage/GPU/IKXGPUDrawable.h"
#include "Platform/Core/KXGeometry.h"

#include <QMatrix4x4>

#include <memory>

class KXGPUContext;
class KXGPUTexture;

/// The request to draw one filter into one texture. The filter is held as its drawable: the filter seen through this
/// layer's narrow interface, since the filters lie above the GPU layer. The drawable only refers to the filter and is
/// shared with the render's copies; the render owns neither the filter nor the texture. A copy, or an assignment, takes
/// every field of the other render: the same context, drawable and texture, and the same viewport and flags. One thread
/// makes it with the context's `createRender`, sets it up, renders and drops it; the draw then finishes behind the
/// texture's completion.
class KXGPURender {
public:
    explicit KXGPURender(KXGPUContext* context)
        : mContext(context)
    {
    }
    KXGPURender(const KXGPURender&) = default;
    KXGPURender& operator=(const KXGPURender&) = default;
    virtual ~KXGPURender() = default;

    /// Draws the filter's geometry for a region of image space.
    virtual int render(_KXRectF region) = 0;
    virtual int renderRegion(_KXRectF region) = 0;

    /// Draws with the filter's kernels and signals a semaphore of the context, which the texture's readers wait for.
    virtual int renderSignalled(_KXRectF region) = 0;

    /// Draws with the filter's kernels even if it could paint.
    virtual int renderDirect(_KXRectF region) = 0;

    void setFilter(std::shared_ptr<IKXGPUDrawable> filter) { mFilter = std::move(filter); }
    void setDstTexture(KXGPUTexture* texture) { mDstTexture = texture; }

    /// The projection that the filter is given as it binds.
    void setViewportTransform(const QMatrix4x4& transform) { mViewportTransform = transform; }

    /// The pixels of the texture that are drawn. Only the rectangle's sides are raised to 1.
    void setViewportR(_KXRectF viewport);
    void setViewportSize(_KXSizeF size);
    _KXRectF viewportR() const { return mViewport; }

    bool toScreen() const { return mToScreen; }
    void setToScreen(bool toScreen) { mToScreen = toScreen; }

    bool sync() const { return mSync; }
    void setSync(bool sync) { mSync = sync; }

    // Kept for callers; no back end acts on these.
    bool shouldCollectTimingData() const { return mCollectTimingData; }
    void setShouldCollectTimingData(bool collect) { mCollectTimingData = collect; }
    void setFBO(uint32_t fbo) { mFBO = fbo; }
    void setDefaultFBO(uint32_t fbo) { mDefaultFBO = fbo; }
    void setDstTextureSpecial(bool special) { mDstTextureSpecial = special; }
    void setCapture(bool capture) { mCapture = capture; }
    void setPreviewer(bool previewer) { mPreviewer = previewer; }
    void setCompatibilityMode(bool compatible) { mCompatibilityMode = compatible; }
    void setATIExtraFlush(bool flush) { mATIExtraFlush = flush; }
    void setRunFilterCount(int count) { mRunFilterCount = count; }

    KXGPUContext* context() const { return mContext; }

protected:
    KXGPUContext* mContext;
    std::shared_ptr<IKXGPUDrawable> mFilter;
    KXGPUTexture* mDstTexture = nullptr;
    _KXRectF mViewport {};
    QMatrix4x4 mViewportTransform;
    bool mToScreen = false;
    bool mSync = false;
    bool mCollectTimingData = false;
    bool mDstTextureSpecial = false;
    bool mCapture = false;
    bool mPreviewer = false;
    bool mCompatibilityMode = false;
    bool mATIExtraFlush = false;
    uint32_t mFBO = 0;
    uint32_t mDefaultFBO = 0;
    int mRunFilterCount = 0;
};
