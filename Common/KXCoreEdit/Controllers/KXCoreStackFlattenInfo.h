#pragma once

#include <unordered_set>

class KXCoreStackBundle;
class KXCoreStackGroup;
class KXCoreStackLayer;

/// What a walk over a document collects to flatten: bundles whose masks must be flattened, and groups. The pointers
/// are borrowed, so the nodes must outlive the info. Not locked.
class KXCoreStackFlattenInfo {
public:
    void addBundle(KXCoreStackBundle* bundle) { mBundles.insert(bundle); }
    void addLayer(KXCoreStackLayer* layer) { mLayers.insert(layer); }
    void addGroup(KXCoreStackGroup* group) { mGroups.insert(group); }

    std::unordered_set<KXCoreStackBundle*>& bundles() { return mBundles; }
    const std::unordered_set<KXCoreStackBundle*>& bundles() const { return mBundles; }
    /// Part of the record; the flatten walk leaves it empty.
    std::unordered_set<KXCoreStackLayer*>& layers() { return mLayers; }
    const std::unordered_set<KXCoreStackLayer*>& layers() const { return mLayers; }
    std::unordered_set<KXCoreStackGroup*>& groups() { return mGroups; }
    const std::unordered_set<KXCoreStackGroup*>& groups() const { return mGroups; }

private:
    std::unordered_set<KXCoreStackBundle*> mBundles;
    std::unordered_set<KXCoreStackLayer*> mLayers;
    std::unordered_set<KXCoreStackGroup*> mGroups;
};
