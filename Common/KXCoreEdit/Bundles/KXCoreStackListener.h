#pragma once

class KXCoreStackBundle;
class KXCoreStackChangeLayerTextMsg;
class KXCoreStackChangeMsg;
class KXCoreStackLayer;
class KXCoreStackMaskBundle;
class PCStackUserSnapshot;

/// What the host hears of the changes to a document's stacks. The host derives from it, overrides what it needs and
/// registers the object with a stack or document controller, which doesn't own it. The calls arrive synchronously on
/// the thread that made the change, one listener after another; the pointers are borrowed for the call.
class KXCoreStackListener {
public:
    KXCoreStackListener() = default;
    KXCoreStackListener(const KXCoreStackListener&) = default;
    KXCoreStackListener& operator=(const KXCoreStackListener&) = default;
    virtual ~KXCoreStackListener() = default;

    virtual void stackModelDidChange(KXCoreStackChangeMsg*) {}
    virtual void stackDidChange(bool) {}
    virtual void aboutToChangeTargetBundle(KXCoreStackBundle*) {}
    virtual void didChangeTargetBundle(KXCoreStackBundle*) {}
    virtual void didChangeTargetMaskBundle(KXCoreStackBundle*, KXCoreStackMaskBundle*) {}
    virtual void stackDidChangeRetouch() {}
    virtual void docModelDidChange(KXCoreStackChangeMsg*) {}
    virtual void didChangeTargetLayer(KXCoreStackLayer*) {}
    /// No broadcaster sends it.
    virtual void docDidChange(bool) {}
    virtual void didAddUserSnapshot(KXCoreStackLayer*, PCStackUserSnapshot*) {}
    virtual void didDeleteUserSnapshot(KXCoreStackLayer*, PCStackUserSnapshot*) {}
    virtual void didChangeUserSnapshot(KXCoreStackLayer*, PCStackUserSnapshot*) {}
    virtual void didChangeVisualizeDust(bool) {}
    virtual void didChangeTextImage(KXCoreStackChangeLayerTextMsg*) {}
    /// No broadcaster sends it.
    virtual void didChangeTextOrientation(KXCoreStackLayer*) {}
};
