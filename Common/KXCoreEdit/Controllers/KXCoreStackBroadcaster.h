#pragma once

#include "Common/KXCoreEdit/Controllers/KXCoreStackListener.h"
#include "Platform/Core/CBaseCore.h"
#include "Platform/Core/KXSharedPtr.h"

#include <QString>

#include <functional>
#include <vector>

/// The one channel through which the stack and document controllers tell the host what changed. It calls its
/// listeners synchronously, in registration order, on the thread that sends; nothing is queued or replayed, and a send
/// while it is disabled is lost. Listeners are borrowed: a listener must be removed before it is destroyed.
///
/// Not locked: callers serialise registration and sending on one broadcaster. A listener may add or remove listeners
/// during a delivery: the delivery walks the list as it was when it began, and skips a listener removed meanwhile.
class KXCoreStackBroadcaster final : public CBaseCore {
public:
    /// 1005 for null, 1006 for a listener already registered (the list stays as it is).
    int addListener(KXCoreStackListener* listener);
    /// 1005 for null; 0 also for a listener that was not registered.
    int removeListener(KXCoreStackListener* listener);
    bool hasListeners() const { return !mListeners.empty(); }

    bool enabled() const { return mEnabled; }
    void setEnabled(bool enabled) { mEnabled = enabled; }
    bool logMessages() const { return mLogMessages; }
    void setLogMessages(bool log) { mLogMessages = log; }

    int sendMessage(KXCoreStackChangeMsg* message);
    int sendDocChangeMsg(KXCoreStackChangeMsg* message);
    void sendStackChanged(bool inDownSample);
    void sendStackChangedRetouch();
    void sendAboutToChangeTargetBundle(KXCoreStackBundle* bundle);
    void sendDidChangeTargetBundle(KXCoreStackBundle* bundle);
    void sendDidChangeTargetMaskBundle(KXCoreStackBundle* bundle, KXCoreStackMaskBundle* maskBundle);
    void sendDidChangeTargetLayer(KXCoreStackLayer* layer);
    /// The user-snapshot operations take a layer and a snapshot that are both set.
    int sendDidAddUserSnapshot(KXCoreStackLayer* layer, PCStackUserSnapshot* snapshot);
    int sendDidDeleteUserSnapshot(KXCoreStackLayer* layer, PCStackUserSnapshot* snapshot);
    int sendDidChangeUserSnapshot(KXCoreStackLayer* layer, PCStackUserSnapshot* snapshot);
    void sendDidChangeVisualizeDust(bool inState);
    void sendDidChangeTextImage(KXCoreStackChangeLayerTextMsg* message);

private:
    /// Logs the text (made only when logging is on) and calls `call` on each listener.
    void deliver(const std::function<QString()>& logText, const std::function<void(KXCoreStackListener*)>& call);

    std::vector<KXCoreStackListener*> mListeners;
    bool mEnabled = true;
    bool mLogMessages = false;
};

/// Switches a broadcaster off for the life of a scope and restores its flag at the end. Blockers nest. Holds a
/// reference on the broadcaster while it lives; null does nothing.
class KXCoreStackBroadcastBlocker {
public:
    explicit KXCoreStackBroadcastBlocker(KXCoreStackBroadcaster* broadcaster);
    ~KXCoreStackBroadcastBlocker();
    KXCoreStackBroadcastBlocker(const KXCoreStackBroadcastBlocker&) = delete;
    KXCoreStackBroadcastBlocker& operator=(const KXCoreStackBroadcastBlocker&) = delete;

private:
    KXSharedPtrCpp<KXCoreStackBroadcaster> mBroadcaster;
    bool mSavedEnabled = true;
};
