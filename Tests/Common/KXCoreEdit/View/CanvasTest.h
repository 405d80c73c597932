#pragma once

#include "Common/KXCoreEdit/View/KXCoreView.h"
#include "Common/KXCoreEdit/View/KXCoreViewController.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Tests/Support/GPUTest.h"

#include <QImage>

#include <functional>
#include <memory>

class KXCoreViewDataProvider;

/// Runs the event loop until the condition holds; false when `milliseconds` pass first.
bool waitFor(const std::function<bool()>& condition, int milliseconds = 10000);

/// A lazy image of an RGBA8888 picture uploaded as a texture, whose logical extent is `extent`.
KXSharedPtrCpp<KXCoreImage> uploadPicture(KXGPUContext* context, const QImage& picture, _KXRectF extent);

/// The base of tests that draw a canvas in a window: the canvas, drawing up to 60 frames a second, and its controller
/// over a data provider of the test's, without the fast preview or the display profile.
class CanvasTest : public GPUTest {
protected:
    /// Skips the test without a window system; starts the GPU and the pixel creator.
    void SetUp() override;
    void TearDown() override;

    /// Makes the canvas at `size` and its controller, which pulls its images from `provider`.
    void startCanvas(QSize size, KXCoreViewDataProvider* provider);

    /// The first frame drawn after a display request that completes.
    QImage nextFrame();

    KXSharedPtrCpp<KXCoreView> canvas;
    std::unique_ptr<KXCoreViewController> controller;
};
