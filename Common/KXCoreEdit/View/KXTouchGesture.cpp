/*
 * Recognises two-finger pans, pinches and swipes from touch events and reports each step to Qt's
 * gesture framework. Qt calls a recogniser, which passes the event to its gesture's touchEvent;
 * that moves the gesture through its states, and toQtResult translates the state for Qt. Each
 * gesture first records a starting position, then waits for enough movement to start, and
 * afterwards updates until the number of touching fingers changes. A gesture that is over ignores
 * further touches until the recogniser resets it.
 */
#include "Common/KXCoreEdit/View/KXTouchGesture.h"

#include <QLineF>
#include <QTouchEvent>
#include <QWidget>
#include <numbers>

#include <cmath>
#include <mutex>

namespace {

// The type ids that Qt hands out at registration; 0 marks a kind not yet registered.
struct Registered {
    Qt::GestureType pan = Qt::GestureType(0);
    Qt::GestureType pinch = Qt::GestureType(0);
    Qt::GestureType swipe = Qt::GestureType(0);
};

Registered& registered()
{
    static Registered types;
    return types;
}

bool isTouching(const QEventPoint& point)
{
    return point.state() == QEventPoint::Pressed || point.state() == QEventPoint::Updated
        || point.state() == QEventPoint::Stationary;
}

double distance(QPointF a, QPointF b)
{
    return QLineF(a, b).length();
}

/// |dx| + |dy| of a point from where it was pressed.
double travelled(const QEventPoint& point)
{
    // The sum reaches a threshold sooner than the straight distance on a diagonal: a move by (6,
    // 4) counts as 10, though it is about 7.2 long.
    const QPointF d = point.position() - point.pressPosition();
    return std::abs(d.x()) + std::abs(d.y());
}

} // namespace

KXTouchGesture::KXTouchGesture(QObject* parent)
    : QGesture(parent)
{
}

void KXTouchGesture::initGestures()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Registered& types = registered();
        // Qt takes ownership of a registered recogniser, so none is deleted here.
        types.pan = QGestureRecognizer::registerRecognizer(new KXPanGestureRecognizer);
        types.pinch = QGestureRecognizer::registerRecognizer(new KXPinchGestureRecognizer);
        types.swipe = QGestureRecognizer::registerRecognizer(new KXSwipeGestureRecognizer);
    });
}

Qt::GestureType KXTouchGesture::panGesture()
{
    // One call fills in all three ids, so whichever kind is asked for first registers the others
    // too.
    if (registered().pan == 0)
        initGestures();
    return registered().pan;
}

Qt::GestureType KXTouchGesture::pinchGesture()
{
    if (registered().pinch == 0)
        initGestures();
    return registered().pinch;
}

Qt::GestureType KXTouchGesture::swipeGesture()
{
    if (registered().swipe == 0)
        initGestures();
    return registered().swipe;
}

void KXTouchGesture::reset()
{
    mMaxTouchCount = 0;
    mGestureState = kKXGestureRecognizerStatePossible;
}

QGestureRecognizer::Result KXTouchGesture::toQtResult() const
{
    // Qt starts a gesture on the first TriggerGesture and treats later ones as updates, so the
    // started and updated states can share a result.
    switch (mGestureState) {
    case kKXGestureRecognizerStatePossible: return QGestureRecognizer::MayBeGesture;
    case kKXGestureRecognizerStateStarted:
    case kKXGestureRecognizerStateUpdated: return QGestureRecognizer::TriggerGesture;
    case kKXGestureRecognizerStateFinished: return QGestureRecognizer::FinishGesture;
    case kKXGestureRecognizerStateCancelled: return QGestureRecognizer::CancelGesture;
    case kKXGestureRecognizerStateIgnored:
    default: return QGestureRecognizer::Ignore;
    }
}

int KXTouchGesture::countTouches(const QTouchEvent* event)
{
    int touching = 0;
    // Released points are still listed in the event but add 0 here, so the count can be lower than
    // the number of points.
    for (const QEventPoint& point : event->points())
        touching += isTouching(point);
    mMaxTouchCount = touching == 0 ? 0 : std::max(mMaxTouchCount, touching);
    return touching;
}

bool KXTouchGesture::isStartedOrUpdated() const
{
    return mGestureState == kKXGestureRecognizerStateStarted || mGestureState == kKXGestureRecognizerStateUpdated;
}

bool KXTouchGesture::isOver() const
{
    return mGestureState == kKXGestureRecognizerStateIgnored || mGestureState == kKXGestureRecognizerStateFinished
        || mGestureState == kKXGestureRecognizerStateCancelled;
}

KXTrackedTouchGesture::KXTrackedTouchGesture(QObject* parent)
    : KXTouchGesture(parent)
{
}

// Clears the points as well as the state, since Qt may use the same gesture object for the next
// touch sequence.
void KXTrackedTouchGesture::reset()
{
    KXTouchGesture::reset();
    mStart = mLast = mCurrent = {};
    mInitialDistance = 0;
    mPhase = kPhaseIdle;
}

KXPanGesture::KXPanGesture(QObject* parent)
    : KXTrackedTouchGesture(parent)
{
}

// The first event with two touching fingers stores the start; later ones wait until both fingers
// have travelled far enough, then either start the pan or reject it. Before the start, any other
// finger count returns to idle, so the next two-finger event begins afresh.
QGestureRecognizer::Result KXPanGesture::touchEvent(QTouchEvent* event)
{
    const int touching = countTouches(event);
    const QList<QEventPoint>& points = event->points();
    if (isStartedOrUpdated()) {
        mPhase = kPhaseIdle;
        setMaxTouchCount(0);
        // Saved before the new position is read, so deltaTranslation() covers one event's step and
        // not the whole pan.
        mLast = mCurrent;
        if (!points.isEmpty())
            mCurrent = points[0].position();
        // Either finger lifting, or a third one landing, finishes the pan.
        setGestureState(touching == 2 ? kKXGestureRecognizerStateUpdated : kKXGestureRecognizerStateFinished);
    } else if (isOver()) {
    } else if (touching != 2) {
        mPhase = kPhaseIdle;
        setMaxTouchCount(0);
    } else if (mPhase == kPhaseIdle) {
        // The press position is the start, so translation() includes movement made before
        // recognition. Two touching points guarantee that both indexes below exist.
        mStart = mLast = points[0].pressPosition();
        mCurrent = points[0].position();
        mInitialDistance = distance(points[0].position(), points[1].position());
        mPhase = kPhaseTracking;
    } else if (mPhase == kPhaseTracking && maxTouchCount() == 2) {
        // Both fingers must qualify: moves by (8, 3) and (4, 5) count as 11 and 9, so the pan
        // keeps waiting.
        if (travelled(points[0]) >= kMovementThreshold && travelled(points[1]) >= kMovementThreshold) {
            const double now = distance(points[0].position(), points[1].position());
            // With an initial distance of 100, a distance of 104 starts the pan, while 105 or
            // more, or 95 or less, rejects it.
            if (std::abs(now - mInitialDistance) < kDistanceTolerance) {
                mPhase = kPhaseRecognised;
                mCurrent = points[0].position();
                setGestureState(kKXGestureRecognizerStateStarted);
            } else {
                // Lasts while two fingers stay down, even if their distance returns to the
                // tolerance; a change in the finger count clears it.
                mPhase = kPhaseRejected;
            }
        }
    }
    return toQtResult();
}

KXPinchGesture::KXPinchGesture(QObject* parent)
    : KXTouchGesture(parent)
{
}

double KXPinchGesture::scale() const
{
    // Fingers that began 100 apart and are now 150 apart give 1.5. Raising the divisor to at least
    // 1 avoids dividing by a distance near 0.
    return distance(mFirst, mSecond) / (mInitialDistance < 1.0 ? 1.0 : mInitialDistance);
}

void KXPinchGesture::reset()
{
    KXTouchGesture::reset();
    mInitialDistance = 1.0;
    mFirst = mSecond = {};
    mTracking = false;
}

QGestureRecognizer::Result KXPinchGesture::touchEvent(QTouchEvent* event)
{
    const int touching = countTouches(event);
    const QList<QEventPoint>& points = event->points();
    if (isStartedOrUpdated()) {
        mTracking = false;
        setMaxTouchCount(0);
        // When a finger lifts, the old points are kept, so scale() still gives the last two-finger
        // value as the gesture finishes.
        if (touching == 2) {
            mFirst = points[0].position();
            mSecond = points[1].position();
        }
        setGestureState(touching == 2 ? kKXGestureRecognizerStateUpdated : kKXGestureRecognizerStateFinished);
    } else if (isOver()) {
    } else if (touching != 2) {
        mTracking = false;
        setMaxTouchCount(0);
    } else if (!mTracking) {
        mFirst = points[0].position();
        mSecond = points[1].position();
        // Not changed when the pinch starts, so the first scale() reported already includes the
        // movement that led to recognition.
        mInitialDistance = distance(mFirst, mSecond);
        mTracking = true;
    } else if (maxTouchCount() == 2) {
        // The current distance is the divisor, so the limits are uneven. From 100, spreading to
        // 120 gives about 0.17 and waits, while 130 gives about 0.23 and starts; closing to 85
        // gives about 0.18 and waits, while 82 gives about 0.22 and starts.
        const double now = distance(points[0].position(), points[1].position());
        // The fingers spread or closed by about a fifth.
        if (std::abs(1 - mInitialDistance / now) >= 0.2) {
            mFirst = points[0].position();
            mSecond = points[1].position();
            setGestureState(kKXGestureRecognizerStateStarted);
        }
    }
    return toQtResult();
}

KXSwipeGesture::KXSwipeGesture(QObject* parent)
    : KXTrackedTouchGesture(parent)
{
}

void KXSwipeGesture::reset()
{
    KXTrackedTouchGesture::reset();
    mDirection = 0;
    mSwipeType = kSwipeNone;
    mFingerCount = 2;
}

float KXSwipeGesture::calcDirection(QPointF from, QPointF to)
{
    // The arguments are swapped from the usual y, x order and y is negated, because screen y grows
    // downwards; this puts 0 at up and turns clockwise. A move to the right gives 90; one to the
    // left gives -90, which becomes 270 below.
    float degrees = std::atan2(float(to.x() - from.x()), float(from.y() - to.y())) * float(180 / std::numbers::pi);
    if (degrees < 0)
        degrees += 360;
    return degrees;
}

KXSwipeGesture::SwipeType KXSwipeGesture::calcSwipeType(float direction)
{
    // Up spans the wrap at 360, hence two ranges. A shared edge belongs to the range below it: 45
    // is up, 135 right, 225 down and 315 left.
    if ((direction >= 0 && direction <= 45) || (direction > 315 && direction <= 360))
        return kSwipeUp;
    if (direction > 45 && direction <= 135)
        return kSwipeRight;
    if (direction > 135 && direction <= 225)
        return kSwipeDown;
    if (direction > 225 && direction <= 315)
        return kSwipeLeft;
    return kSwipeNone;
}

bool KXSwipeGesture::hasNeededMovement(const QTouchEvent* event) const
{
    // A single slow finger holds the swipe back. An event without points would pass, but
    // touchEvent checks the finger count before calling this.
    for (const QEventPoint& point : event->points()) {
        if (travelled(point) < kMovementThreshold)
            return false;
    }
    return true;
}

QGestureRecognizer::Result KXSwipeGesture::touchEvent(QTouchEvent* event)
{
    const int touching = countTouches(event);
    const QList<QEventPoint>& points = event->points();
    if (isStartedOrUpdated()) {
        // On the finishing event the current point is left alone, so deltaTranslation() is then
        // zero, unlike in the pan, which still reads a position.
        mLast = mCurrent;
        mPhase = kPhaseIdle;
        setMaxTouchCount(0);
        if (touching == mFingerCount) {
            mCurrent = points[0].position();
            setGestureState(kKXGestureRecognizerStateUpdated);
        } else {
            setGestureState(kKXGestureRecognizerStateFinished);
        }
    } else if (isOver()) {
    } else if (touching != mFingerCount) {
        mPhase = kPhaseIdle;
        setMaxTouchCount(0);
    } else if (mPhase == kPhaseIdle) {
        mStart = mLast = points[0].pressPosition();
        mCurrent = points[0].position();
        mInitialDistance = distance(points[0].position(), points[1].position());
        mPhase = kPhaseTracking;
    } else if (mPhase == kPhaseTracking && maxTouchCount() == mFingerCount && hasNeededMovement(event)) {
        const double now = distance(points[0].position(), points[mFingerCount - 1].position());
        if (std::abs(now - mInitialDistance) < kDistanceTolerance) {
            mPhase = kPhaseRecognised;
            mCurrent = points[0].position();
            // Needs the current point set just above. From (100, 200) to (130, 190) the finger
            // goes 30 right and 10 up, about 72 degrees, so the type is right. Later updates leave
            // both values alone.
            mDirection = calcDirection(mStart, mCurrent);
            mSwipeType = calcSwipeType(mDirection);
            setGestureState(kKXGestureRecognizerStateStarted);
        } else {
            mPhase = kPhaseRejected;
        }
    }
    return toQtResult();
}

template <class Gesture>
QGesture* KXTouchGestureRecognizer<Gesture>::create(QObject* target)
{
    // A target that is null or not a widget fails the cast and still gets a gesture. Without the
    // attribute, Qt would not deliver touch events to the widget.
    if (auto* widget = qobject_cast<QWidget*>(target))
        widget->setAttribute(Qt::WA_AcceptTouchEvents);
    return new Gesture;
}

template <class Gesture>
QGestureRecognizer::Result KXTouchGestureRecognizer<Gesture>::recognize(QGesture* gesture, QObject*, QEvent* event)
{
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    // The cast relies on create having made this same kind of gesture.
    case QEvent::TouchEnd: return static_cast<Gesture*>(gesture)->touchEvent(static_cast<QTouchEvent*>(event));
    default: return Ignore;
    }
}

template <class Gesture>
void KXTouchGestureRecognizer<Gesture>::reset(QGesture* gesture)
{
    // Clears the gesture's own fields; the base call then resets the part that Qt keeps.
    static_cast<Gesture*>(gesture)->reset();
    QGestureRecognizer::reset(gesture);
}

// The template's members are defined in this source file, so other sources can link only against
// the kinds instantiated here; a new gesture kind needs its own line.
template class KXTouchGestureRecognizer<KXPanGesture>;
template class KXTouchGestureRecognizer<KXPinchGesture>;
template class KXTouchGestureRecognizer<KXSwipeGesture>;
