#pragma once

#include "Common/KXCoreImage/GPU/KXGPUSemaphore.h"
#include "Platform/Core/KXGeometry.h"

#include <QColor>

#include <memory>
#include <vector>

class KXCoreImage;
class KXGPUContext;
class KXGPUImage;
class KXRhiRender;
class KXRhiWidget;
class QRhi;
class QRhiCommandBuffer;
class QRhiGraphicsPipeline;
class QRhiRenderTarget;
class QRhiResourceUpdateBatch;
class QRhiVertexInputLayout;
class QWidget;

/// Draws finished GPU images into an RHI widget, over a plain background and without blending.
///
/// For each frame, call `willRender` and `render` from the widget's `render`, and `didRender` once the frame is done.
/// GUI thread only. Destroy it before the RHI.
class KXRhiBlitter {
public:
    /// What the blitter draws for.
    enum class Context : uint32_t { None = 0, View = 1, Histogram = 2 };

    /// One image of a frame.
    struct RenderInfoItem {
        _KXRectF srcRect;             ///< The part of the image that is drawn, in its own coordinates.
        _KXRectF dstRect;             ///< The area of those coordinates that fills the viewport; `srcRect` when empty.
        _KXRectF viewportRect;        ///< In the target's pixels, from its bottom left corner.
        KXCoreImage* image = nullptr; ///< Borrowed until the frame has been recorded.
    };

    /// The images of a frame, in the order of drawing, and the GPU work that must be done first.
    class RenderInfo {
    public:
        /// Adds an image, unless it has no texture, and takes the texture's pending completion over.
        void addItem(_KXRectF srcRect, _KXRectF dstRect, _KXRectF viewportRect, KXCoreImage* image);

        bool hasItems() const { return !mItems.empty(); }
        size_t size() const { return mItems.size(); }
        const std::vector<RenderInfoItem>& items() const { return mItems; }
        const std::vector<KXGPUCompletion>& timelineWaits() const { return mTimelineWaits; }
        const std::vector<KXGPUCompletion>& binaryWaits() const { return mBinaryWaits; }

    private:
        std::vector<RenderInfoItem> mItems;
        std::vector<KXGPUCompletion> mTimelineWaits;
        std::vector<KXGPUCompletion> mBinaryWaits;
    };

    KXRhiBlitter();
    /// Also tells the widget which graphics engine runs.
    explicit KXRhiBlitter(KXRhiWidget* widget);

    /// Makes the pipelines, unless it has made them for this RHI already. Failures are logged.
    void initialize(QWidget* widget, QRhi* rhi, QRhiCommandBuffer* commands, QRhiRenderTarget* target, Context context);

    /// Borrowed. Needed before the first frame with an image.
    void setGPUContext(KXGPUContext* context) { mGPUContext = context; }
    /// An invalid colour, as at first, stands for black.
    void setClearColor(const QColor& color) { mClearColor = color; }

    /// Returns once the engine has finished the frame's images.
    void willRender(QRhiCommandBuffer* commands, const RenderInfo& info);
    /// Records one pass. A failure is logged, and skips the frame's drawing.
    void render(QRhiCommandBuffer* commands, const RenderInfo& info, QRhiRenderTarget* target);
    /// Does nothing: a frame's GPU images are held until the next frame begins.
    void didRender();

protected:
    /// The image quads' layout: positions, then texture coordinates.
    static QRhiVertexInputLayout createVertexLayout();
    int updateVulkanSubmitParams(const RenderInfo& info) const;

private:
    static QRhiVertexInputLayout pointArraysLayout(int arrayCount);
    int createPipelines(QRhiRenderTarget* target);
    int addBackground(KXRhiRender& list, QRhiResourceUpdateBatch* updates, QSize targetSize) const;
    int addImages(KXRhiRender& list, QRhiResourceUpdateBatch* updates, const RenderInfo& info);

    QRhi* mRhi = nullptr;
    std::shared_ptr<QRhiGraphicsPipeline> mBlitPipeline;
    std::shared_ptr<QRhiGraphicsPipeline> mSpotColorPipeline;
    QColor mClearColor;
    bool mFlip; ///< Direct3D's clip space is upside down.
    KXGPUContext* mGPUContext = nullptr;
    Context mContext = Context::None;
    /// The last frame's, held until the next one begins so that none is evicted while the frame samples it.
    std::vector<std::shared_ptr<KXGPUImage>> mFrameImages;
};
