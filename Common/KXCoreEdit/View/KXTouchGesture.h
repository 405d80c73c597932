#pragma once

#include <QGesture>
#include <QGestureRecognizer>
#include <QPointF>

class QTouchEvent;

/// Where a touch gesture of the canvas stands; each state gives Qt's gesture framework one result.
enum KXGestureRecognizerState : int {
    kKXGestureRecognizerStatePossible = 0, ///< Not yet recognised: MayBeGesture.
    kKXGestureRecognizerStateIgnored = 1,
    kKXGestureRecognizerStateStarted = 2, ///< TriggerGesture.
    kKXGestureRecognizerStateUpdated = 3, ///< TriggerGesture.
    kKXGestureRecognizerStateFinished = 4,
    kKXGestureRecognizerStateCancelled = 5,
};

/// The base of the canvas's own two-finger gestures (a pan, a pinch and a swipe), which Qt's gesture framework drives
/// with a widget's touch events through the recognisers below. The recognisers are registered with Qt once, on first
/// use of any gesture type. GUI thread only.
class KXTouchGesture : public QGesture {
    Q_OBJECT

public:
    explicit KXTouchGesture(QObject* parent = nullptr);

    /// Registers the pan, pinch and swipe recognisers, in this order, once.
    static void initGestures();
    static Qt::GestureType panGesture();
    static Qt::GestureType pinchGesture();
    static Qt::GestureType swipeGesture();

    /// The largest number of touching points seen since the gesture began; 0 when none touches.
    int maxTouchCount() const { return mMaxTouchCount; }
    void setMaxTouchCount(int count) { mMaxTouchCount = count; }
    KXGestureRecognizerState gestureState() const { return mGestureState; }
    void setGestureState(KXGestureRecognizerState state) { mGestureState = state; }

    virtual QGestureRecognizer::Result touchEvent(QTouchEvent* event) = 0;
    virtual void reset();

protected:
    QGestureRecognizer::Result toQtResult() const;
    /// Counts the touching points (pressed, updated or stationary) and keeps the largest count; returns the count.
    int countTouches(const QTouchEvent* event);
    bool isStartedOrUpdated() const;
    bool isOver() const;

private:
    int mMaxTouchCount = 0;
    KXGestureRecognizerState mGestureState = kKXGestureRecognizerStatePossible;
};

/// What the pan and the swipe share: a start, a last and a current point, and how far along recognition is.
class KXTrackedTouchGesture : public KXTouchGesture {
    Q_OBJECT

public:
    enum Phase : int { kPhaseIdle = 0, kPhaseTracking = 1, kPhaseRecognised = 2, kPhaseRejected = 3 };

    explicit KXTrackedTouchGesture(QObject* parent = nullptr);

    QPointF location() const { return mCurrent; }
    QPointF translation() const { return mCurrent - mStart; }
    QPointF deltaTranslation() const { return mCurrent - mLast; }
    QPointF startPoint() const { return mStart; }
    QPointF lastPoint() const { return mLast; }
    int phase() const { return mPhase; }
    void reset() override;

    /// |dx| + |dy| from the press position that each finger must travel.
    static constexpr double kMovementThreshold = 10.0;
    /// How much the fingers' distance may change while they travel together.
    static constexpr double kDistanceTolerance = 5.0;

protected:
    QPointF mStart, mLast, mCurrent;
    double mInitialDistance = 0;
    int mPhase = kPhaseIdle;
};

/// Two fingers moving together.
class KXPanGesture final : public KXTrackedTouchGesture {
    Q_OBJECT

public:
    explicit KXPanGesture(QObject* parent = nullptr);
    QGestureRecognizer::Result touchEvent(QTouchEvent* event) override;
};

/// Two fingers spreading or closing.
class KXPinchGesture final : public KXTouchGesture {
    Q_OBJECT

public:
    explicit KXPinchGesture(QObject* parent = nullptr);

    QPointF location() const { return mFirst; }
    /// The fingers' distance over the initial one (over 1 when that was below 1).
    double scale() const;
    QGestureRecognizer::Result touchEvent(QTouchEvent* event) override;
    void reset() override;

private:
    double mInitialDistance = 1.0;
    QPointF mFirst, mSecond;
    bool mTracking = false;
};

/// Two fingers flicking one way; its direction is taken when it is recognised.
class KXSwipeGesture final : public KXTrackedTouchGesture {
    Q_OBJECT

public:
    /// Numbered as Qt's swipe directions.
    enum SwipeType : int { kSwipeNone = 0, kSwipeLeft = 1, kSwipeRight = 2, kSwipeUp = 3, kSwipeDown = 4 };

    explicit KXSwipeGesture(QObject* parent = nullptr);

    /// Degrees clockwise from up on the screen, in [0, 360).
    float direction() const { return mDirection; }
    SwipeType swipeType() const { return mSwipeType; }
    int fingerCount() const { return mFingerCount; }
    QGestureRecognizer::Result touchEvent(QTouchEvent* event) override;
    void reset() override;

    static float calcDirection(QPointF from, QPointF to);
    static SwipeType calcSwipeType(float direction);

protected:
    bool hasNeededMovement(const QTouchEvent* event) const;

private:
    float mDirection = 0;
    SwipeType mSwipeType = kSwipeNone;
    int mFingerCount = 2;
};

/// Qt's side of a gesture kind: makes the gesture for a widget (which then accepts touch events) and feeds it the
/// touch events.
template <class Gesture>
class KXTouchGestureRecognizer : public QObject, public QGestureRecognizer {
public:
    QGesture* create(QObject* target) override;
    Result recognize(QGesture* gesture, QObject* watched, QEvent* event) override;
    void reset(QGesture* gesture) override;
};

using KXPanGestureRecognizer = KXTouchGestureRecognizer<KXPanGesture>;
using KXPinchGestureRecognizer = KXTouchGestureRecognizer<KXPinchGesture>;
using KXSwipeGestureRecognizer = KXTouchGestureRecognizer<KXSwipeGesture>;
