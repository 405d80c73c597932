#pragma once

#include <deque>
#include <functional>

class QNativeGestureEvent;

/// Turns a touchpad's native gesture events into a pinch zoom of the canvas: a begin, the running zoom factor (1 plus
/// the deltas so far) and an end, each through a callback that the view controller installs. Copyable; GUI thread.
class KXNativeGestureMgr {
public:
    void setPinchZoomBeginCB(std::function<void()> callback) { mPinchZoomBeginCB = std::move(callback); }
    void setPinchZoomScaleCB(std::function<void(float)> callback) { mPinchZoomScaleCB = std::move(callback); }
    void setPinchZoomEndCB(std::function<void()> callback) { mPinchZoomEndCB = std::move(callback); }

    void nativeGestureEvent(QNativeGestureEvent* event);

    float zoomValue() const { return mZoomValue; }
    /// Depth of the gestures in progress.
    size_t gestureDepth() const { return mGestureStack.size(); }

private:
    std::deque<int> mGestureStack; ///< Native gesture types in progress; only zooms are pushed, at the front.
    float mZoomValue = 1;
    std::function<void()> mPinchZoomBeginCB;
    std::function<void(float)> mPinchZoomScaleCB;
    std::function<void()> mPinchZoomEndCB;
};
