#pragma once

#include "Common/KXCoreEdit/Controllers/PCStackUserSnapshotMgr.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackLayer.h"

class KXCoreStackBundle;
class KXCoreStackConfig;
class PCStackCtrlr;

/// A layer of an application document: its image stack is a `PCStackCtrlr`, and it owns the layer's user snapshots.
/// Every editing tool applies to it; the text layer answers for itself. Used on the document's thread.
class PCStackLayer : public KXCoreStackLayer {
public:
    static constexpr char kClassID[] = "layer_doc";

    PCStackLayer();
    ~PCStackLayer() override;

    virtual bool supportsSelectra() const { return true; }
    virtual bool supportsSegmentAnything() const { return true; }
    virtual bool supportsAIQuickMask() const { return true; }
    virtual bool supportSegmentAnythingMask() const { return true; }
    virtual bool supportsTransform() const { return true; }
    virtual bool supportsSky() const { return true; }
    virtual bool supportsPortrait() const { return true; }
    virtual bool supportsRetouch() const { return true; }

    /// Borrowed; may be null.
    PCStackUserSnapshotMgr* userSnapshotMgr() const { return mUserSnapshotMgr.get(); }
    void setUserSnapshotMgr(PCStackUserSnapshotMgr* manager) { mUserSnapshotMgr = KXRetain(manager); }
    int addUserSnapshot(PCStackUserSnapshot* snapshot);
    int makeUserSnapshot(CFDataRef data, const QString& name, PCStackUserSnapshot*& snapshot);
    PCStackUserSnapshot* userSnapshotWithName(const QString& name) const;

    /// The image stack, as the application controller it is; null otherwise.
    PCStackCtrlr* pcStackCtrlr() const;
    /// The text bundle of the image stack, borrowed, or null.
    KXCoreStackBundleText* layerTextBundle() const override;
    /// Whether the layer mask needs a configuration pass; a mask that asks to be flattened is flattened first.
    bool needsEditConfiguration();
    /// Builds the pixels of the layer's mask, when its masks hold pixels, in one configuration run at the scale.
    int configureForEditing(KXCoreStackConfig& config, float scale);
    /// Stores the retouch edits of the layer's stack that aren't stored yet, in the configuration run.
    int flushRetouchCache(KXCoreStackConfig& config);
    /// Whether the image stack or the layer bundle uses a quick mask (a segment-anything model).
    bool usesAIQuickMask() const;
    bool usesSegmentAnything() const;
    /// The image stack makes its quick mask (segment-anything model) again, then the layer bundle rebuilds from it and
    /// every render of the layer is made again.
    int rebuildAIQuickMask();
    int rebuildSegmentAnything();

    /// Makes this layer a copy of another application layer, with copies of its user snapshots.
    int copy(KXCoreStackLayer* source, const KXCoreStackCopyParams& params) override;
    /// A new layer, owned by the caller.
    int createCopy(KXCoreStackLayer*& copy, const KXCoreStackCopyParams& params) override;
    /// A new layer with new, unique pixels and no user snapshots, owned by the caller.
    int createDuplicate(KXCoreStackLayer*& duplicate) override;

private:
    PCStackUserSnapshotMgrPtr mUserSnapshotMgr;
};
