#pragma once

#include "Platform/Core/CBaseCore.h"
#include "Platform/Core/KXGeometry.h"
#include "Platform/Core/KXSharedPtr.h"
#include "Platform/Foundation/CFBase.h"

#include <QString>

#include <cstdint>
#include <vector>

class IKXCoreStackLayer;
class KXCoreStackBundle;
class KXCoreStackCtrlr;
class KXCoreStackLayer;
class QTextStream;

/// What one record of a change message did.
enum KXCoreStackChangeType : int32_t {
    kKXCoreStackChangeUnknown = 0,
    kKXCoreStackChangeDelete = 1, ///< Bundles removed from their group, or layers removed.
    kKXCoreStackChangeInsert = 2, ///< Bundles inserted into a group, or layers inserted.
    kKXCoreStackChangeModify = 3, ///< Settings, mask, strokes, crop or text changed; a group switched; a layer renamed.
    kKXCoreStackChangeMove = 4,   ///< A bundle moved inside its group, or a layer moved.
    kKXCoreStackChangeTarget = 5, ///< The target bundle or target layer changed.
    kKXCoreStackChangeOrientation = 6, ///< A layer's orientation set, or its properties reset or reloaded.
    kKXCoreStackChangeFillColor = 7,   ///< A layer's fill colour set.
};

/// The kind of a mask detail. Senders and listeners outside the library give the values their meaning.
enum KXCoreStackChangeMaskType : int32_t {};

/// Why the target bundle must be reconciled after a change: 0 none; 2 after a snapshot was applied.
enum KXCoreStackTargetReconcileReason : int32_t {
    kKXCoreStackTargetReconcileNone = 0,
    kKXCoreStackTargetReconcileSnapShot = 2,
};

/// The mask detail of a change, as its sender fills it.
struct KXCoreStackChangeMask {
    KXCoreStackChangeMaskType type {};
    int32_t index = -1;
};

/// One bundle or layer that an edit touched. Holds a reference on its bundle, layer, stack controller and old archive,
/// so they live as long as any message that names them.
class KXCoreStackChange final : public CBaseCore {
public:
    KXCoreStackChange();
    ~KXCoreStackChange() override;

    KXCoreStackChangeType type() const { return mType; }
    void setType(KXCoreStackChangeType type) { mType = type; }
    /// The class identifier of the group that holds the bundle, or of the group itself.
    QString groupID() const { return mGroupID; }
    void setGroupID(const QString& groupID) { mGroupID = groupID; }

    KXCoreStackBundle* bundle() const { return mBundle.get(); }
    void setBundle(KXCoreStackBundle* bundle);
    KXCoreStackLayer* layer() const { return mLayer.get(); }
    void setLayer(KXCoreStackLayer* layer);
    KXCoreStackCtrlr* stackCtrlr() const { return mStackCtrlr.get(); }
    void setStackCtrlr(KXCoreStackCtrlr* stackCtrlr);

    int srcIndex() const { return mSrcIndex; }
    void setSrcIndex(int index) { mSrcIndex = index; }
    int dstIndex() const { return mDstIndex; }
    void setDstIndex(int index) { mDstIndex = index; }

    /// The bundle's archive from before the change, where the sender supplied it. Borrowed.
    CFDictionaryRef oldInfo() const { return mOldInfo.get(); }
    void setOldInfo(CFDictionaryRef info);

    KXCoreStackChangeMask maskChange() const { return mMaskChange; }
    void setMaskChange(const KXCoreStackChangeMask& change) { mMaskChange = change; }

    QString createTypeDescription() const;
    /// Writes the record's lines of the log text.
    void createDescription(QTextStream& stream) const;

    /// The log name of a change type: "Change" for both modify and target, empty for an unknown value.
    static QString typeDescription(KXCoreStackChangeType type);

private:
    // Bundles, layers and controllers are reference-counted with `CBaseCore` as their first base, so they are held as
    // handles and this header needs none of their classes.
    KXCoreStackChangeType mType = kKXCoreStackChangeUnknown;
    QString mGroupID;
    KXSharedPtrC<KXCoreStackBundle> mBundle;
    KXSharedPtrC<KXCoreStackLayer> mLayer;
    KXSharedPtrC<KXCoreStackCtrlr> mStackCtrlr;
    int mSrcIndex = -1;
    int mDstIndex = -1;
    KXSharedPtrC<CFDictionaryRef> mOldInfo;
    KXCoreStackChangeMask mMaskChange;
};

/// What one edit did to an edit stack or a document: its records in the order they were added, and flags that tell the
/// listener which rebuilding work the edit needs. Built by the controller that edits, sent through a broadcaster, then
/// left unchanged. Filled and read on one thread; a listener that keeps it beyond the delivery takes a reference.
class KXCoreStackChangeMsg final : public CBaseCore {
public:
    KXCoreStackChangeMsg();
    ~KXCoreStackChangeMsg() override;

    /// Appends the record and takes a reference on it; 0.
    int addChange(KXCoreStackChange* change);
    /// Appends a record of the bundle, with the bundle's stack controller and that controller's document layer;
    /// 1006 when the bundle has no stack controller of the `KXCoreStackCtrlr` kind (nothing is added).
    int addChange(KXCoreStackChangeType type, const QString& groupID, KXCoreStackBundle* bundle);
    /// The same, and the mask detail.
    int addChange(KXCoreStackChangeType type, const QString& groupID, KXCoreStackBundle* bundle,
                  const KXCoreStackChangeMask& mask);
    /// Appends a record that holds only the type and the layer; 0.
    int addLayerChange(KXCoreStackChangeType type, KXCoreStackLayer* layer);

    /// The last record, or null for an empty message.
    KXCoreStackChange* lastChange() const { return mChanges.empty() ? nullptr : mChanges.back().get(); }
    /// The first record whose bundle has the class identifier; null when none.
    KXCoreStackChange* changeWithBundleClassID(const QString& classID) const;
    bool hasGroup(const QString& groupID) const;
    /// Removes and releases every record of the bundle, keeping the others in their order.
    void removeChangesForBundle(KXCoreStackBundle* bundle);

    const std::vector<KXSharedPtrCpp<KXCoreStackChange>>& changes() const { return mChanges; }

    bool allowTargetChange() const { return mAllowTargetChange; }
    void setAllowTargetChange(bool allow) { mAllowTargetChange = allow; }
    bool orientationChanged() const { return mOrientationChanged; }
    void setOrientationChanged(bool changed) { mOrientationChanged = changed; }
    /// The document's orientation before the change (an EXIF orientation code).
    int orientation() const { return mOrientation; }
    void setOrientation(int orientation) { mOrientation = orientation; }
    int newOrientation() const { return mNewOrientation; }
    void setNewOrientation(int orientation) { mNewOrientation = orientation; }
    _KXSize newDimensions() const { return mNewDimensions; }
    void setNewDimensions(_KXSize dimensions) { mNewDimensions = dimensions; }
    bool needsToBuildBasePixels() const { return mNeedsToBuildBasePixels; }
    void setNeedsToBuildBasePixels(bool needs) { mNeedsToBuildBasePixels = needs; }
    bool needsToBuildPixels() const { return mNeedsToBuildPixels; }
    void setNeedsToBuildPixels(bool needs) { mNeedsToBuildPixels = needs; }
    bool buildMaskPixels() const { return mBuildMaskPixels; }
    void setBuildMaskPixels(bool build) { mBuildMaskPixels = build; }
    bool rebuildMaps() const { return mRebuildMaps; }
    void setRebuildMaps(bool rebuild) { mRebuildMaps = rebuild; }
    bool insertFacetta() const { return mInsertFacetta; }
    void setInsertFacetta(bool insert) { mInsertFacetta = insert; }
    QString contextMsg() const { return mContextMsg; }
    void setContextMsg(const QString& context) { mContextMsg = context; }
    KXCoreStackTargetReconcileReason targetReconciliationReason() const { return mTargetReconciliationReason; }
    /// Borrowed, not counted.
    KXCoreStackBundle* targetReconciliationTargetBundle() const { return mTargetReconciliationTargetBundle; }
    void setTargetReconciliation(KXCoreStackTargetReconcileReason reason, KXCoreStackBundle* bundle)
    {
        mTargetReconciliationReason = reason;
        mTargetReconciliationTargetBundle = bundle;
    }

    /// The log text of the message.
    QString createDescription() const;
    void createDescription(QTextStream& stream) const;

private:
    bool mAllowTargetChange = true;
    bool mOrientationChanged = false;
    int mOrientation = 0;
    int mNewOrientation = 0;
    _KXSize mNewDimensions;
    bool mNeedsToBuildBasePixels = false;
    bool mNeedsToBuildPixels = false;
    bool mBuildMaskPixels = false;
    bool mRebuildMaps = false;
    bool mInsertFacetta = false;
    std::vector<KXSharedPtrCpp<KXCoreStackChange>> mChanges;
    QString mContextMsg;
    KXCoreStackTargetReconcileReason mTargetReconciliationReason = kKXCoreStackTargetReconcileNone;
    KXCoreStackBundle* mTargetReconciliationTargetBundle = nullptr;
};

/// A change of a text layer's image: whether the image and the origin changed, and whether it may be processed
/// asynchronously. Holds a reference on the layer.
class KXCoreStackChangeLayerTextMsg final : public CBaseCore {
public:
    KXCoreStackChangeLayerTextMsg();
    ~KXCoreStackChangeLayerTextMsg() override;

    bool imageChange() const { return mImageChange; }
    void setImageChange(bool changed) { mImageChange = changed; }
    bool originChange() const { return mOriginChange; }
    void setOriginChange(bool changed) { mOriginChange = changed; }
    bool processAsync() const { return mProcessAsync; }
    void setProcessAsync(bool async) { mProcessAsync = async; }
    KXCoreStackLayer* layer() const { return mLayer.get(); }
    void setLayer(KXCoreStackLayer* layer);

    QString createDescription() const;

private:
    bool mImageChange = false;
    bool mOriginChange = false;
    bool mProcessAsync = false;
    KXSharedPtrC<KXCoreStackLayer> mLayer;
};

/// One bundle's archive, kept for a snapshot. Holds a retain on the dictionary.
class KXCoreStackSnapShotInfo final : public CBaseCore {
public:
    CFDictionaryRef info() const { return mInfo.get(); }
    void setInfo(CFDictionaryRef info) { mInfo = KXSharedPtrC<CFDictionaryRef>::retain(info); }

private:
    KXSharedPtrC<CFDictionaryRef> mInfo;
};

/// The document layer behind a layer face, when it is one of the document's layers (`KXCoreStackLayer`); else null.
KXCoreStackLayer* KXCoreStackLayerOfFace(IKXCoreStackLayer* face);
/// The image stack controller of a document layer (borrowed), null for null.
KXCoreStackCtrlr* KXCoreStackLayerImageStackCtrlr(KXCoreStackLayer* layer);
/// A layer's name for the log, "None" for null.
QString KXCoreStackLayerName(KXCoreStackLayer* layer);
