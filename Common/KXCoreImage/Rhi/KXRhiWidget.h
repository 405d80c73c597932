#pragma once

#include <QImage>
#include <QWidget>

#include <memory>

class KXVKDevice;
class QRhi;
class QRhiCommandBuffer;
class QRhiRenderPassDescriptor;
class QRhiRenderTarget;
class QRhiTexture;
class QRhiTextureRenderTarget;

/// A widget whose contents are drawn with Qt's RHI, as later versions of Qt offer one.
///
/// Its RHI works on the engine's own device, so it can sample the engine's images. Each frame is drawn into a texture,
/// waited for and painted like any other image; child widgets and clipping therefore work as usual. GUI thread only.
/// Destroy it before the device manager shuts down.
class KXRhiWidget : public QWidget {
    Q_OBJECT

public:
    enum class Api { Vulkan, Direct3D12 };

    explicit KXRhiWidget(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    ~KXRhiWidget() override;

    Api api() const { return mApi; }
    /// Counts only before the first frame.
    void setApi(Api api) { mApi = api; }

    /// Draws a frame and returns it, top row first; a null image on failure.
    QImage grabFramebuffer();

    using QWidget::render;

signals:
    /// A frame could not be drawn, as when the GPU isn't running or the platform has no Vulkan.
    void renderFailed();

protected:
    /// Called within a frame, before `render`, whenever the render target has been created or resized.
    virtual void initialize(QRhiCommandBuffer* commands) = 0;
    /// Records a frame: one or more passes on `renderTarget`.
    virtual void render(QRhiCommandBuffer* commands) = 0;

    /// Both are null before the first frame. A subclass releases what it made with them in its own destructor.
    QRhi* rhi() const { return mRhi.get(); }
    QRhiRenderTarget* renderTarget() const;

    void paintEvent(QPaintEvent* event) override;

private:
    int createRhi();
    int resizeTarget(QSize pixelSize);
    int drawFrame(QImage& frame);

    Api mApi = Api::Vulkan;
    KXVKDevice* mDevice = nullptr;
    std::unique_ptr<QRhi> mRhi;
    std::unique_ptr<QRhiTexture> mTexture;
    std::unique_ptr<QRhiRenderPassDescriptor> mRenderPass;
    std::unique_ptr<QRhiTextureRenderTarget> mTarget;
    bool mNeedsInitialize = true;
};
