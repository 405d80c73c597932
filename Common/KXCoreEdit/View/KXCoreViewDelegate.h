/*
 * Declares the callbacks through which a canvas reports to its owner, split into those an
 * implementer must supply and those it may ignore. Resizing, pointer, key, tablet, wheel, touch
 * and pixel ratio callbacks are pure virtual; visibility, geometry, toolbar, gesture and context
 * menu ones have empty bodies.
 */
#pragma once

// Forward declarations are enough for the pointers and references below; an implementer that reads
// an event includes its Qt header.
class QEvent;
class QGestureEvent;
class QKeyEvent;
class QMouseEvent;
class QNativeGestureEvent;
class QPoint;
class QPointerEvent;
class QRectF;
class QTabletEvent;
class QWheelEvent;

/// What a canvas tells its owner (the view controller): its size, visibility and the input it has filtered. GUI
/// thread only.
class KXCoreViewDelegate {
public:
    // Needed because declaring a copy constructor suppresses the implicit default one.
    KXCoreViewDelegate() = default;
    // The interface has no state, so copying and assigning transfer nothing.
    KXCoreViewDelegate(const KXCoreViewDelegate&) {}
    KXCoreViewDelegate& operator=(const KXCoreViewDelegate&) { return *this; }
    virtual ~KXCoreViewDelegate() = default;

    /// Sizes in points.
    virtual void viewWillResize(float width, float height) = 0;
    virtual void viewDidResize(float width, float height) = 0;
    virtual void viewDidHide() {}
    virtual void viewWillShow() {}
    virtual void geometryChanged(const QRectF&, const QRectF&) {}
    virtual void enterEvent(QEvent* event) = 0;
    virtual void leaveEvent(QEvent* event) = 0;
    virtual void mousePressEvent(QMouseEvent* event) = 0;
    virtual void mouseMoveEvent(QMouseEvent* event) = 0;
    virtual void mouseReleaseEvent(QMouseEvent* event) = 0;
    virtual void mouseDoubleClickEvent(QMouseEvent* event) = 0;
    virtual void keyPressEvent(QKeyEvent* event) = 0;
    virtual void keyReleaseEvent(QKeyEvent* event) = 0;
    virtual void tabletPressEvent(QTabletEvent* event) = 0;
    virtual void tabletMoveEvent(QTabletEvent* event) = 0;
    virtual void tabletReleaseEvent(QTabletEvent* event) = 0;
    virtual void wheelEvent(QWheelEvent* event) = 0;
    virtual void touchEvent(QPointerEvent* event) = 0;
    virtual void devicePixelRatioChanged() = 0;
    virtual void enterToolbar() {}
    virtual void leaveToolbar() {}
    virtual void touchGestureEvent(QGestureEvent*) {}
    // The point is a non-const reference, so an override can change the caller's value.
    virtual void contextMenuRequested(QPoint&) {}
    virtual void nativeGestureEvent(QNativeGestureEvent*) {}
};
