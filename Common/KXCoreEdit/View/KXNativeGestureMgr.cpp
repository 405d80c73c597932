/*
 * Keeps a stack of zoom gestures in progress and turns each native event into the pinch callbacks,
 * starting a zoom on its first delta because no separate begin event is handled.
 */
#include "Common/KXCoreEdit/View/KXNativeGestureMgr.h"

#include <QNativeGestureEvent>

void KXNativeGestureMgr::nativeGestureEvent(QNativeGestureEvent* event)
{
    if (!event)
        return;
    switch (event->gestureType()) {
    case Qt::ZoomNativeGesture:
        if (mGestureStack.empty() || mGestureStack.front() != Qt::ZoomNativeGesture) {
            mGestureStack.push_front(Qt::ZoomNativeGesture);
            mZoomValue = 1;
            if (mPinchZoomBeginCB)
                mPinchZoomBeginCB();
        }
        // Deltas are added, not multiplied: 0.1 then 0.05 gives 1.15.
        mZoomValue = float(double(mZoomValue) + event->value());
        if (mPinchZoomScaleCB)
            mPinchZoomScaleCB(mZoomValue);
        break;
    case Qt::EndNativeGesture:
        if (!mGestureStack.empty()) {
            if (mGestureStack.front() == Qt::ZoomNativeGesture) {
                // Runs before the reset below, so the callback can still read the final factor
                // through zoomValue().
                if (mPinchZoomEndCB)
                    mPinchZoomEndCB();
                mZoomValue = 1;
            }
            mGestureStack.pop_front();
        }
        break;
    default: break;
    }
}
