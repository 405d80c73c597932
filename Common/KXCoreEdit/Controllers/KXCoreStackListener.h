#pragma once

class KXCoreStackBundle;
class KXCoreStackChangeLayerTextMsg;
class KXCoreStackChangeMsg;
class KXCoreStackLayer;
class KXCoreStackMaskBundle;
class PCStackUserSnapshot;

/// What the host hears of the edits of a stack or a document. Registered with a `KXCoreStackBroadcaster`, which calls
/// it synchronously, on the sending thread. Every object passed is borrowed for the call; a listener that keeps one
/// takes its own reference. Each operation does nothing unless the host overrides it.
class KXCoreStackListener {
public:
    virtual ~KXCoreStackListener() = default;

    virtual void stackModelDidChange(KXCoreStackChangeMsg* message) { (void)message; }
    virtual void stackDidChange(bool inDownSample) { (void)inDownSample; }
    virtual void aboutToChangeTargetBundle(KXCoreStackBundle* bundle) { (void)bundle; }
    virtual void didChangeTargetBundle(KXCoreStackBundle* bundle) { (void)bundle; }
    virtual void didChangeTargetMaskBundle(KXCoreStackBundle* bundle, KXCoreStackMaskBundle* maskBundle)
    {
        (void)bundle, (void)maskBundle;
    }
    virtual void stackDidChangeRetouch() {}
    virtual void docModelDidChange(KXCoreStackChangeMsg* message) { (void)message; }
    virtual void didChangeTargetLayer(KXCoreStackLayer* layer) { (void)layer; }
    /// No broadcaster operation delivers it.
    virtual void docDidChange(bool changed) { (void)changed; }
    virtual void didAddUserSnapshot(KXCoreStackLayer* layer, PCStackUserSnapshot* snapshot)
    {
        (void)layer, (void)snapshot;
    }
    virtual void didDeleteUserSnapshot(KXCoreStackLayer* layer, PCStackUserSnapshot* snapshot)
    {
        (void)layer, (void)snapshot;
    }
    virtual void didChangeUserSnapshot(KXCoreStackLayer* layer, PCStackUserSnapshot* snapshot)
    {
        (void)layer, (void)snapshot;
    }
    virtual void didChangeVisualizeDust(bool inState) { (void)inState; }
    virtual void didChangeTextImage(KXCoreStackChangeLayerTextMsg* message) { (void)message; }
    /// No broadcaster operation delivers it.
    virtual void didChangeTextOrientation(KXCoreStackLayer* layer) { (void)layer; }
};
