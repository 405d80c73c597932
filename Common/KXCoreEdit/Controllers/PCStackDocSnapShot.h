#pragma once

#include "Platform/Core/CBaseCore.h"
#include "Platform/Core/KXGeometry.h"
#include "Platform/Core/KXSharedPtr.h"
#include "Platform/Document/KXMetaData.h"
#include "Platform/Foundation/CFBase.h"

#include <vector>

class PCStackSnapShot;

/// Which parts of a document a snapshot takes, or an application of it changes.
struct PCUserSnapshotApplyInfo {
    bool applyOrientation = false;
    bool applyCanvas = false;
    bool applyCrop = false;
    bool applyText = false;
    /// The image stack of every layer (the form of all layers only).
    bool applyLayerSettings = false;
    /// The properties of every layer (the form of all layers only).
    bool applyLayerProperties = false;
};

/// The saved state of one layer of a document: its index, a snapshot of its image stack and its layer properties.
/// Reference counted; used on the document's thread.
class PCStackLayerSnapShot : public CBaseCore {
public:
    PCStackLayerSnapShot();
    ~PCStackLayerSnapShot() override;

    bool merge() const { return mMerge; }
    void setMerge(bool merge) { mMerge = merge; }
    int layerIndex() const { return mLayerIndex; }
    void setLayerIndex(int index) { mLayerIndex = index; }
    /// Borrowed; null when the layer's stack wasn't taken.
    PCStackSnapShot* imageStackSnapShot() const { return mImageStackSnapShot.get(); }
    void setImageStackSnapShot(PCStackSnapShot* snapshot);
    /// Borrowed; null when the layer's properties weren't taken.
    CFDictionaryRef layerInfo() const { return mLayerInfo.get(); }
    void setLayerInfo(CFDictionaryRef info);
    void setReset(bool reset);

private:
    bool mMerge = false;
    int mLayerIndex = 0;
    KXSharedPtrCpp<PCStackSnapShot> mImageStackSnapShot;
    KXSharedPtrC<CFDictionaryRef> mLayerInfo;
};

/// The saved state of a document: a snapshot of its document stack, the saved layers, and the canvas and orientation
/// to restore (an empty rectangle and orientation 0 leave the present ones). Reference counted; used on the
/// document's thread.
class PCStackDocSnapShot : public CBaseCore {
public:
    PCStackDocSnapShot();
    ~PCStackDocSnapShot() override;

    /// Borrowed.
    PCStackSnapShot* docStackSnapShot() const { return mDocStackSnapShot.get(); }
    void setDocStackSnapShot(PCStackSnapShot* snapshot);
    /// The accessor's name is one letter short of its setter's, as callers have it.
    _KXRectF canvaRect100() const { return mCanvasRect100; }
    void setCanvasRect100(const _KXRectF& rect) { mCanvasRect100 = rect; }
    bool merge() const { return mMerge; }
    /// Also the flag of every layer snapshot already added.
    void setMerge(bool merge);
    KXMetaDataOrientation orientation() const { return mOrientation; }
    void setOrientation(KXMetaDataOrientation orientation) { mOrientation = orientation; }
    /// The reset flag of the document stack's snapshot and of each layer's image stack snapshot.
    void setReset(bool reset);
    /// Takes a reference; the layer snapshot gets this snapshot's merge flag. Null is ignored.
    void addStackLayerSnapShot(PCStackLayerSnapShot* layer);
    int layerSnapshotCount() const { return int(mLayers.size()); }
    /// Borrowed; null outside the list.
    PCStackLayerSnapShot* layerSnapshotAtIndex(int index) const;

private:
    KXSharedPtrCpp<PCStackSnapShot> mDocStackSnapShot;
    _KXRectF mCanvasRect100 {};
    bool mMerge = false;
    KXMetaDataOrientation mOrientation {};
    std::vector<KXSharedPtrCpp<PCStackLayerSnapShot>> mLayers;
};
