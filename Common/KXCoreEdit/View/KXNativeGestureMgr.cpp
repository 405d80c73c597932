#include "Common/KXCoreEdit/View/KXNativeGestureMgr.h"

#include "Platform/Core/KXLog.h"

#include <QNativeGestureEvent>

void KXNativeGestureMgr::nativeGestureEvent(QNativeGestureEvent* event)
{
    if (!event)
        return;
    if (mLogGestures)
        KXLog("KXNativeGestureMgr> type:%d value:%f depth:%d\n", int(event->gestureType()), event->value(),
              int(mGestureStack.size()));
    switch (event->gestureType()) {
    case Qt::ZoomNativeGesture:
        if (mGestureStack.empty() || mGestureStack.front() != Qt::ZoomNativeGesture) {
            mGestureStack.push_front(Qt::ZoomNativeGesture);
            mZoomValue = 1;
            if (mPinchZoomBeginCB)
                mPinchZoomBeginCB();
        }
        mZoomValue = float(double(mZoomValue) + event->value());
        if (mPinchZoomScaleCB)
            mPinchZoomScaleCB(mZoomValue);
        break;
    case Qt::EndNativeGesture:
        if (!mGestureStack.empty()) {
            if (mGestureStack.front() == Qt::ZoomNativeGesture) {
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
