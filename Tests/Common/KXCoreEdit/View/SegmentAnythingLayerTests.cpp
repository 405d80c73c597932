/*
 * Drives the segment-anything canvas layer with synthetic mouse and key events and checks the
 * prompts it collects. Events arrive in canvas coordinates and a stub stack controller maps them
 * back to the unedited photo, so expected prompt positions lie 10 pixels left of the pointer.
 * Prompts are read in two forms: the committed ones, which change on release, and the pending
 * ones, which also hold the preview or the box being dragged. Modifiers come from a field that the
 * test sets before it sends the event they should affect.
 */
#include "Common/KXCoreEdit/View/KXCoreViewSegmentAnythingLayer.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Base/IKXCoreStackCtrlr.h"
#include "Platform/Core/KXImage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>

#include <gtest/gtest.h>

namespace {

constexpr _KXRectF kPhoto {0, 0, 400, 200};

/// A stack whose edits move everything 10 pixels to the right: the unedited photo lies 10 pixels to the left of what
/// the canvas shows.
class ShiftedCtrlr final : public IKXCoreStackCtrlr {
public:
    _KXRectF origImageRectAt100() override { return kPhoto; }
    // Backward goes from canvas to unedited photo, so canvas x 100 becomes 90. The forward mapping
    // must stay its exact inverse, or the outline of a dragged box would no longer land under the
    // pointer.
    _KXPointF mapPointBackward(_KXPointF point) override { return {point.x - 10, point.y}; }
    _KXRectF mapRectBackward(_KXRectF rect) override { return {rect.x - 10, rect.y, rect.width, rect.height}; }
    _KXRectF mapRectForward(_KXRectF rect) override { return {rect.x + 10, rect.y, rect.width, rect.height}; }
};

/// The layer with the modifiers that the test holds.
class Layer final : public KXCoreViewSegmentAnythingLayer {
public:
    // Stays in force until the test changes it, across any number of events.
    Qt::KeyboardModifiers held = Qt::NoModifier;

protected:
    Qt::KeyboardModifiers heldModifiers() const override { return held; }
};

// The event itself carries no modifiers, even for Alt or Shift; a test has to set the layer's held
// field as well.
QKeyEvent key(Qt::Key which)
{
    return QKeyEvent(QEvent::KeyPress, which, Qt::NoModifier);
}

// Outlasts Qt's drag start time by at least 20 ms, so that a press held this long counts as a drag
// and not a quick click. Events keep being processed meanwhile, in slices of up to 5 ms.
void waitForDragTime()
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() <= QApplication::startDragTime() + 20)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace

TEST(SegmentAnythingLayer, ClicksAddPointsMappedBackToTheUneditedPhotoAndHoverPreviewsTheNext)
{
    ShiftedCtrlr ctrlr;
    Layer layer;
    layer.handleMouseMove({100, 50}, &ctrlr);
    ASSERT_EQ(layer.pendingPrompts().size(), 1u) << "the preview under the pointer";
    EXPECT_EQ(layer.pendingPrompts().back().point, (_KXPointF {90, 50}));
    // Canvas x 5 maps back to -5, left of the photo's edge at 0.
    layer.handleMouseMove({5, 50}, &ctrlr);
    EXPECT_TRUE(layer.pendingPrompts().empty()) << "outside the unedited photo: only the committed prompts";

    // A quick click is a point at the release position.
    layer.handleMousePress({100, 50}, &ctrlr);
    // The release is 3 pixels right of and 2 below the press, so the expected point (93, 52) can
    // only come from the release: 103 - 10 = 93.
    layer.handleMouseRelease({103, 52}, &ctrlr);
    ASSERT_EQ(layer.prompts().size(), 1u);
    EXPECT_EQ(layer.prompts().back().type, KXCoreMLSegmentAnythingPrompt::kPoint);
    EXPECT_EQ(layer.prompts().back().point, (_KXPointF {93, 52}));
    EXPECT_FALSE(layer.prompts().back().negative);
    EXPECT_TRUE(layer.pendingPrompts().empty());
    EXPECT_EQ(layer.maskState()->prompts(), layer.prompts()) << "nothing pending: the committed prompts";
    EXPECT_FALSE(layer.maskState()->paintOut());

    // Alt flags the new prompt; Shift makes it replace the others.
    layer.held = Qt::AltModifier;
    layer.handleMousePress({200, 100}, &ctrlr);
    layer.handleMouseRelease({200, 100}, &ctrlr);
    ASSERT_EQ(layer.prompts().size(), 2u);
    EXPECT_TRUE(layer.prompts().back().negative);
    layer.held = Qt::ShiftModifier;
    layer.handleMousePress({300, 100}, &ctrlr);
    layer.handleMouseRelease({300, 100}, &ctrlr);
    // Two prompts were committed before this click; the one left is the new one, at 300 - 10 =
    // 290.
    ASSERT_EQ(layer.prompts().size(), 1u);
    EXPECT_EQ(layer.prompts().back().point, (_KXPointF {290, 100}));
}

TEST(SegmentAnythingLayer, AltAndShiftReflagThePreviewAtOnce)
{
    ShiftedCtrlr ctrlr;
    Layer layer;
    layer.handleMousePress({100, 50}, &ctrlr);
    layer.handleMouseRelease({100, 50}, &ctrlr);
    layer.handleMouseMove({200, 50}, &ctrlr);
    // The committed point at x 90 plus the preview at x 190.
    ASSERT_EQ(layer.pendingPrompts().size(), 2u);

    QKeyEvent alt = key(Qt::Key_Alt);
    layer.held = Qt::AltModifier;
    layer.handleKeyPress(&alt);
    EXPECT_TRUE(layer.pendingPrompts().back().negative);
    // The mask state counts the preview along with the committed point.
    EXPECT_EQ(layer.maskState()->size(), 2u);
    layer.held = Qt::NoModifier;
    layer.handleKeyRelease(&alt);
    EXPECT_FALSE(layer.pendingPrompts().back().negative);

    QKeyEvent shift = key(Qt::Key_Shift);
    layer.held = Qt::ShiftModifier;
    layer.handleKeyPress(&shift);
    // Shift previews the replacement by leaving the committed point out of the pending list. It
    // stays committed, which is why releasing the key brings it back.
    ASSERT_EQ(layer.pendingPrompts().size(), 1u) << "the preview alone";
    EXPECT_EQ(layer.pendingPrompts().back().point, (_KXPointF {190, 50}));
    layer.held = Qt::NoModifier;
    layer.handleKeyRelease(&shift);
    EXPECT_EQ(layer.pendingPrompts().size(), 2u) << "the committed prompts come back";

    QKeyEvent other = key(Qt::Key_A);
    // Shift is reported as held here, yet the key pressed is A, so the pending list must not
    // shrink to the preview.
    layer.held = Qt::ShiftModifier;
    layer.handleKeyPress(&other);
    EXPECT_EQ(layer.pendingPrompts().size(), 2u) << "only Shift and Alt themselves count";
}

TEST(SegmentAnythingLayer, ADraggedBoxIsClippedToThePhotoAndOutlinedWhileTheButtonIsHeld)
{
    ShiftedCtrlr ctrlr;
    Layer layer;
    layer.handleMousePress({300, 100}, &ctrlr);
    waitForDragTime();
    layer.handleMouseMove({450, 150}, &ctrlr);
    ASSERT_EQ(layer.pendingPrompts().size(), 1u);
    const KXCoreMLSegmentAnythingPrompt& box = layer.pendingPrompts().back();
    EXPECT_EQ(box.type, KXCoreMLSegmentAnythingPrompt::kRect);
    // The drag from x 300 to 450 maps back to 290 to 440; cut at the photo's width of 400, that
    // leaves 400 - 290 = 110.
    EXPECT_EQ(box.rect, (_KXRectF {290, 100, 110, 50})) << "clipped at the photo's right edge";
    EXPECT_EQ(layer.dragBox(), (_KXRectF {300, 100, 110, 50})) << "mapped forward for the outline";

    const KXImagePtr pixels = KXImageMake({0, 0, 400, 200}, 8, 4);
    const KXSharedPtrCpp<KXCoreImage> image = KXCoreImage::imageFromKXImage(pixels.get());
    layer.onUpdateOverlayImage(image.get());
    ASSERT_TRUE(layer.overlayImage());
    EXPECT_NE(layer.overlayImage(), image.get()) << "the outline is drawn over the image";
    // Handed no picture, the layer shows none: its filter, which refuses a null input and keeps the one it has, would
    // draw the box over the old picture.
    layer.onUpdateOverlayImage(nullptr);
    EXPECT_FALSE(layer.overlayImage()) << "no picture, no box over the last one";

    layer.handleMouseRelease({450, 150}, &ctrlr);
    ASSERT_EQ(layer.prompts().size(), 1u);
    EXPECT_EQ(layer.prompts().back().type, KXCoreMLSegmentAnythingPrompt::kRect);
    layer.onUpdateOverlayImage(image.get());
    // Comparing pointers shows that the image is passed through as it came, not redrawn without a
    // box.
    EXPECT_EQ(layer.overlayImage(), image.get()) << "no box once released";
}
