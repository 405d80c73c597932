/*
 * Turns pointer and key events into the point and box prompts of a mask. Press and release both
 * run handleMouseMove, which rebuilds the pending list, normally from the committed prompts plus
 * one new prompt; release then makes that list the committed one. Shift and Alt decide how the new
 * prompt joins, and pressing or letting go of either key rewrites the pending list without a
 * pointer move. While a box is dragged, onUpdateOverlayImage draws its outline over the overlay
 * image.
 */
#include "Common/KXCoreEdit/View/KXCoreViewSegmentAnythingLayer.h"

#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Base/IKXCoreStackCtrlr.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterShape.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>

#include <algorithm>
#include <cmath>

namespace {

/// The list with its last prompt's flag set as given.
KXCoreMLSegmentAnythingPrompts withLastFlag(const KXCoreMLSegmentAnythingPrompts& prompts, bool flag)
{
    KXCoreMLSegmentAnythingPrompts changed;
    // Comparing i + 1 with the size makes the loop skip an empty list, where size() - 1 would wrap
    // around in unsigned arithmetic.
    for (uint64_t i = 0; i + 1 < prompts.size(); ++i)
        changed.addPrompt(prompts[size_t(i)]);
    if (!prompts.empty()) {
        KXCoreMLSegmentAnythingPrompt last = prompts.back();
        last.negative = flag;
        changed.addPrompt(last);
    }
    return changed;
}

} // namespace

KXCoreViewSegmentAnythingLayer::KXCoreViewSegmentAnythingLayer()
    : mRectangle(KXMakeShared<KXCoreFilterRectangle>())
{
}

KXCoreViewSegmentAnythingLayer::~KXCoreViewSegmentAnythingLayer() = default;

// insertionMode and updateInsertMode both ask here, so an override steers the two alike.
Qt::KeyboardModifiers KXCoreViewSegmentAnythingLayer::heldModifiers() const
{
    return QGuiApplication::keyboardModifiers();
}

KXCoreViewSegmentAnythingLayer::InsertionMode KXCoreViewSegmentAnythingLayer::insertionMode() const
{
    const Qt::KeyboardModifiers held = heldModifiers();
    // Shift is tested first, so Shift and Alt held together replace.
    if (held & Qt::ShiftModifier)
        return kInsertionReplace;
    if (held & Qt::AltModifier)
        return kInsertionFlagged;
    return kInsertionAdd;
}

void KXCoreViewSegmentAnythingLayer::setPrompts(const KXCoreMLSegmentAnythingPrompts& prompts)
{
    // prompts() hands out a reference to this very list, so a caller may pass it straight back.
    if (&prompts != &mPrompts)
        mPrompts = prompts;
}

void KXCoreViewSegmentAnythingLayer::setPendingPrompts(const KXCoreMLSegmentAnythingPrompts& prompts)
{
    if (&prompts != &mPendingPrompts)
        mPendingPrompts = prompts;
}

_KXPointF KXCoreViewSegmentAnythingLayer::localPointToMappedBack100(QPointF point, IKXCoreStackCtrlr* ctrlr) const
{
    return ctrlr->mapPointBackward(localToWorld100(pointToPix(point)));
}

_KXRectF KXCoreViewSegmentAnythingLayer::localRectToMappedBack100(QRectF rect, IKXCoreStackCtrlr* ctrlr) const
{
    return ctrlr->mapRectBackward(localToWorld100(pointToPix(rect)));
}

void KXCoreViewSegmentAnythingLayer::handleMousePress(QPointF position, IKXCoreStackCtrlr* ctrlr)
{
    // A second press before the release keeps the first start point and timer, so a drag under way
    // goes on.
    if (!mPressed) {
        mPressed = true;
        mPressPoint = position;
        mPressTimer.start();
    }
    handleMouseMove(position, ctrlr);
}

void KXCoreViewSegmentAnythingLayer::handleMouseMove(QPointF position, IKXCoreStackCtrlr* ctrlr)
{
    const _KXRectF image = ctrlr->origImageRectAt100();
    // A drag needs both the time and the distance, which is the sum of the x and y offsets: with a
    // start distance of 10, a move by 6 and 4 is still a point, one by 6 and 5 a box.
    const bool dragging = mPressed && mPressTimer.isValid() && mPressTimer.elapsed() > QApplication::startDragTime()
                       && std::abs(position.x() - mPressPoint.x()) + std::abs(position.y() - mPressPoint.y())
                              > QApplication::startDragDistance();
    const _KXPointF mapped = localPointToMappedBack100(position, ctrlr);
    // A point outside the photo adds nothing, so a click there commits the same prompts again. A
    // drag may leave the photo, because its box is clipped below.
    if (!dragging && !KXPointFInRectF(mapped, image)) {
        mPendingPrompts = mPrompts;
        return;
    }
    bool flag = false;
    switch (insertionMode()) {
    case kInsertionReplace: mPendingPrompts.clear(); break;
    case kInsertionFlagged:
        mPendingPrompts = mPrompts;
        flag = true;
        break;
    case kInsertionAdd: mPendingPrompts = mPrompts; break;
    }
    // The new prompt goes onto a list just rebuilt, so the previews of earlier moves don't pile
    // up.
    if (dragging) {
        // Sorting the corners gives a drag up and to the left a positive size: from (50, 80) to
        // (20, 30) the box runs from (20, 30) to (50, 80).
        const QRectF local(QPointF(std::min(mPressPoint.x(), position.x()), std::min(mPressPoint.y(), position.y())),
                           QPointF(std::max(mPressPoint.x(), position.x()), std::max(mPressPoint.y(), position.y())));
        const _KXRectF box = KXRectFIntersect(localRectToMappedBack100(local, ctrlr), image);
        // The prompt stays in the unedited photo's coordinates; the outline needs the clipped box
        // mapped forward into the edited one.
        mDragBox = ctrlr->mapRectForward(box);
        mPendingPrompts.addRect(box, flag);
    } else {
        mPendingPrompts.addPoint(mapped, flag);
    }
}

void KXCoreViewSegmentAnythingLayer::handleMouseRelease(QPointF position, IKXCoreStackCtrlr* ctrlr)
{
    // Must run while mPressed is still set, or the last position of a drag would count as a point.
    handleMouseMove(position, ctrlr);
    mPressPoint = QPointF(0, 0);
    mPrompts = mPendingPrompts;
    mPendingPrompts.clear();
    mPressed = false;
}

void KXCoreViewSegmentAnythingLayer::handleKeyPress(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Shift || event->key() == Qt::Key_Alt)
        updateInsertMode();
}

void KXCoreViewSegmentAnythingLayer::handleKeyRelease(QKeyEvent* event)
{
    // Press and release can share the handler because it reads the modifiers held now, not the
    // event's direction.
    handleKeyPress(event);
}

void KXCoreViewSegmentAnythingLayer::updateInsertMode()
{
    const Qt::KeyboardModifiers held = heldModifiers();
    if (held & Qt::ShiftModifier) {
        if (!mPendingPrompts.empty()) {
            KXCoreMLSegmentAnythingPrompts last;
            last.addPrompt(mPendingPrompts.back());
            mPendingPrompts = withLastFlag(last, false);
        }
        return;
    }
    // A pending list reduced to its preview by Shift gets the committed prompts back.
    if (mPendingPrompts.size() == 1) {
        // With A and B committed and P pending, the list becomes A, B, P again.
        KXCoreMLSegmentAnythingPrompts restored = mPrompts;
        restored.addPrompt(mPendingPrompts.back());
        mPendingPrompts = restored;
    }
    // Only the last prompt follows Alt; the earlier ones keep the flag they were given.
    if (!mPendingPrompts.empty())
        mPendingPrompts = withLastFlag(mPendingPrompts, bool(held & Qt::AltModifier));
}

KXSharedPtrCpp<KXCoreMLSegmentAnythingMaskState> KXCoreViewSegmentAnythingLayer::maskState() const
{
    const auto state = KXMakeShared<KXCoreMLSegmentAnythingMaskState>();
    state->setPaintOut(false);
    state->setPrompts(mPendingPrompts.empty() ? mPrompts : mPendingPrompts);
    return state;
}

void KXCoreViewSegmentAnythingLayer::onUpdateOverlayImage(KXCoreImage* image)
{
    if (!image || !mPressed || mPendingPrompts.empty()
        || mPendingPrompts.back().type != KXCoreMLSegmentAnythingPrompt::kRect) {
        setOverlayImage(image);
        return;
    }
    mRectangle->setInputImage(image);
    mRectangle->setFillEnabled(false);
    // The outline is what shows the box.
    mRectangle->setStrokeEnabled(true);
    mRectangle->setStrokeColor({0.8f, 0.8f, 0.8f, 1.0f});
    mRectangle->setStrokeWidth(devicePixelRatio());
    // The box is at 100 % and the overlay is taken as no larger than that: a box 400 wide is drawn
    // 200 wide at magnification 0.5, but still 400 at 2.
    mRectangle->setParamKXRectF(kKXRectangleRect, KXRectFScale(mDragBox, std::min(overlayImageMag(), 1.0f)));
    const KXSharedPtrCpp<KXCoreImage> output = mRectangle->outputImage();
    setOverlayImage(output.get());
}
