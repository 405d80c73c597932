/*
 * Fans each change notice out to the registered listeners. The send methods are thin: each wraps
 * its arguments in two closures, one that makes a log line and one that calls the matching
 * listener method, and hands them to deliver, which alone checks the enabled flag, logs and loops.
 * The blocker class works through that same flag, turning it off for a scope and then putting back
 * the value it found.
 */
#include "Common/KXCoreEdit/Controllers/KXCoreStackBroadcaster.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackChangeMsg.h"
#include "Common/KXCoreEdit/Controllers/PCStackUserSnapshot.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundle.h"
#include "Common/Utilities/KXQtStringUtils.h"
#include "Platform/Core/KXErrors.h"

#include <algorithm>

namespace {

// Accepts null because target changes may be sent with no bundle; the log then shows "None".
QString classIDOf(const KXCoreStackNode* node)
{
    return node ? node->classID() : QString("None");
}

QString nameOf(KXCoreStackLayer* layer)
{
    return KXCoreStackLayerName(layer);
}

} // namespace

int KXCoreStackBroadcaster::addListener(KXCoreStackListener* listener)
{
    KX_REQUIRE(listener, kKXErrBadParam);
    // A second registration is refused because the list is walked entry by entry: a listener held
    // twice would be called twice for each notice.
    KX_REQUIRE(std::find(mListeners.begin(), mListeners.end(), listener) == mListeners.end(), kKXErrBadData);
    mListeners.push_back(listener);
    return kKXNoError;
}

int KXCoreStackBroadcaster::removeListener(KXCoreStackListener* listener)
{
    KX_REQUIRE(listener, kKXErrBadParam);
    // Erasing keeps the order of the remaining listeners, which is the order they are called in.
    if (const auto found = std::find(mListeners.begin(), mListeners.end(), listener); found != mListeners.end())
        mListeners.erase(found);
    return kKXNoError;
}

void KXCoreStackBroadcaster::deliver(const std::function<QString()>& logText,
                                     const std::function<void(KXCoreStackListener*)>& call)
{
    // Tested once, before logging, so a disabled broadcaster writes no log line either. A listener
    // that disables it midway does not cut the current delivery short, but sends made from then on
    // are dropped. A send from inside a listener runs to its end before the outer loop goes on.
    if (!mEnabled)
        return;
    if (mLogMessages)
        KXQtStringUtils::KXLogQString(logText());
    // The list itself is walked from first to last, by index: a listener may change it while it is called, and one
    // appended meanwhile is reached in the same delivery.
    for (size_t index = 0; index < mListeners.size(); ++index)
        call(mListeners[index]);
}

int KXCoreStackBroadcaster::sendMessage(KXCoreStackChangeMsg* message)
{
    // The closures capture by reference, which works because deliver runs them before it returns;
    // storing them for later would leave dangling references. The result is kKXNoError even when
    // the broadcaster is disabled, so it does not tell whether a listener was reached.
    deliver([&] { return message->createDescription(); },
            [&](KXCoreStackListener* listener) { listener->stackModelDidChange(message); });
    return kKXNoError;
}

int KXCoreStackBroadcaster::sendDocChangeMsg(KXCoreStackChangeMsg* message)
{
    // Takes the same message type as sendMessage but ends in docModelDidChange, so listeners can
    // tell document changes from stack changes.
    deliver([&] { return message->createDescription(); },
            [&](KXCoreStackListener* listener) { listener->docModelDidChange(message); });
    return kKXNoError;
}

void KXCoreStackBroadcaster::sendStackChanged(bool inDownSample)
{
    // The flag is logged as a number: true gives "stackChanged inDownSample: 1".
    deliver([&] { return QString("stackChanged inDownSample: %1").arg(int(inDownSample)); },
            [&](KXCoreStackListener* listener) { listener->stackDidChange(inDownSample); });
}

void KXCoreStackBroadcaster::sendStackChangedRetouch()
{
    deliver([] { return QString("stackChangedRetouch"); },
            [](KXCoreStackListener* listener) { listener->stackDidChangeRetouch(); });
}

// Nothing here pairs this with sendDidChangeTargetBundle; the caller has to send this one before
// the change and the other after it.
void KXCoreStackBroadcaster::sendAboutToChangeTargetBundle(KXCoreStackBundle* bundle)
{
    deliver([&] { return QString("aboutToChangeTargetBundle: %1").arg(classIDOf(bundle)); },
            [&](KXCoreStackListener* listener) { listener->aboutToChangeTargetBundle(bundle); });
}

void KXCoreStackBroadcaster::sendDidChangeTargetBundle(KXCoreStackBundle* bundle)
{
    deliver([&] { return QString("didChangeTargetBundle: %1").arg(classIDOf(bundle)); },
            [&](KXCoreStackListener* listener) { listener->didChangeTargetBundle(bundle); });
}

void KXCoreStackBroadcaster::sendDidChangeTargetMaskBundle(KXCoreStackBundle* bundle, KXCoreStackMaskBundle* maskBundle)
{
    // Only the mask bundle appears in the log, while listeners receive the owning bundle too.
    deliver([&] { return QString("didChangeTargetMaskBundle: %1").arg(classIDOf(maskBundle)); },
            [&](KXCoreStackListener* listener) { listener->didChangeTargetMaskBundle(bundle, maskBundle); });
}

void KXCoreStackBroadcaster::sendDidChangeTargetLayer(KXCoreStackLayer* layer)
{
    deliver([&] { return QString("didChangeTargetLayer: %1").arg(nameOf(layer)); },
            [&](KXCoreStackListener* listener) { listener->didChangeTargetLayer(layer); });
}

int KXCoreStackBroadcaster::sendDidAddUserSnapshot(KXCoreStackLayer* layer, PCStackUserSnapshot* snapshot)
{
    // Both names go into a single arg call, which substitutes them in one pass. With chained
    // calls, a layer name containing "%2" would be filled with the snapshot's name. The snapshot
    // is dereferenced here only when logging is on.
    deliver([&] { return QString("didAddUserSnapshot - layer: %1 snapshot: %2").arg(nameOf(layer), snapshot->name()); },
            [&](KXCoreStackListener* listener) { listener->didAddUserSnapshot(layer, snapshot); });
    return kKXNoError;
}

int KXCoreStackBroadcaster::sendDidDeleteUserSnapshot(KXCoreStackLayer* layer, PCStackUserSnapshot* snapshot)
{
    deliver(
        [&] { return QString("didDeleteUserSnapshot - layer: %1 snapshot: %2").arg(nameOf(layer), snapshot->name()); },
        [&](KXCoreStackListener* listener) { listener->didDeleteUserSnapshot(layer, snapshot); });
    return kKXNoError;
}

int KXCoreStackBroadcaster::sendDidChangeUserSnapshot(KXCoreStackLayer* layer, PCStackUserSnapshot* snapshot)
{
    deliver(
        [&] { return QString("didChangeUserSnapshot - layer: %1 snapshot: %2").arg(nameOf(layer), snapshot->name()); },
        [&](KXCoreStackListener* listener) { listener->didChangeUserSnapshot(layer, snapshot); });
    return kKXNoError;
}

void KXCoreStackBroadcaster::sendDidChangeVisualizeDust(bool inState)
{
    deliver([&] { return QString("didChangeVisualizeDust - inState: %1").arg(int(inState)); },
            [&](KXCoreStackListener* listener) { listener->didChangeVisualizeDust(inState); });
}

// Text image changes have a listener method of their own and do not pass through
// stackModelDidChange.
void KXCoreStackBroadcaster::sendDidChangeTextImage(KXCoreStackChangeLayerTextMsg* message)
{
    deliver([&] { return message->createDescription(); },
            [&](KXCoreStackListener* listener) { listener->didChangeTextImage(message); });
}

KXCoreStackBroadcastBlocker::KXCoreStackBroadcastBlocker(KXCoreStackBroadcaster* broadcaster)
    : mBroadcaster(KXSharedPtrCpp<KXCoreStackBroadcaster>::retain(broadcaster))
{
    if (mBroadcaster) {
        // The flag must be read before it is cleared, or the destructor would restore false and
        // leave the broadcaster off. When nested, the outer blocker saves true and the inner one
        // false; the inner end keeps it off and the outer end turns it on again.
        mSavedEnabled = mBroadcaster->enabled();
        mBroadcaster->setEnabled(false);
    }
}

KXCoreStackBroadcastBlocker::~KXCoreStackBroadcastBlocker()
{
    if (mBroadcaster) {
        // Writes back the saved value whatever was set in between, so nested blockers have to end
        // in reverse order. The reference is released only after this, as it may be the last one.
        mBroadcaster->setEnabled(mSavedEnabled);
        mBroadcaster.reset();
    }
}
