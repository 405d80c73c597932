#pragma once

#include "Common/KXCoreImage/Controllers/KXCoreStackDocCtrlr.h"
#include "Common/KXCoreImage/Controllers/PCStackArchive.h"
#include "Common/KXCoreImage/Controllers/PCStackPart.h"
#include "Platform/Core/KXGeometry.h"
#include "Platform/Core/KXOrientation.h"

#include <QColor>
#include <QString>

class KXCoreStackDocGroupIDs;
class KXCoreStackLayer;
class PCStackDocSnapShot;
class PCStackLayerSnapShot;
class PCStackSnapShot;
struct PCUserSnapshotApplyInfo;
class PCStackCtrlr;
class PCStackCtrlrDoc;
class PCStackLayer;
class PCStackLayerText;
class KXCoreStackTextElement;
class PCStackSettings;
class PCStackUserSnapshot;
class PCStackUserSnapshotMgr;
class PCStackUserSnapshotMgrCollection;
class KXCoreStackBundle;
class KXCoreStackGroup;

/// An application document: its layers over application stacks, its own document stack, and the operations that
/// make and look up its layers. The canvas's data provider. Built by the document builder, then used on the thread
/// that owns it; no lock.
class PCStackDocCtrlr : public KXCoreStackDocCtrlr {
public:
    PCStackDocCtrlr();
    ~PCStackDocCtrlr() override;

    KXCoreStackDocCtrlr* makeNewInstance() override;
    /// An application layer, which its archive names "layer_doc".
    KXCoreStackLayer* makeNewLayer() override;

    /// Appends a new application layer; a loaded stack, when given, is the layer's image stack. The first layer of
    /// a document becomes its target, and gives an empty canvas its rectangle.
    int addLayer(const QString& name, PCStackCtrlr* loadedStack);
    /// A new, unconfigured layer at the bottom.
    int createEmptyLayer();
    /// A blank document of the canvas with one layer, which is lent out.
    int initializeWithEmptyLayer(const _KXRect& canvas, KXMetaDataOrientation orientation, PCStackLayer*& layer);
    /// The standard groups of the document stack and of every layer stack.
    int initializeAllLayers(bool lensCorrectionOnByDefault);
    /// A configured layer, owned by the caller and not inserted, whose base pixels are the colour over the whole
    /// document; a transparent colour makes a transparent layer.
    int createColorFillLayer(const QString& name, const QColor& color, KXCoreStackLayer*& layer);
    bool hasTextLayers();

    void setSmartPhoto(bool smart) { mSmartPhoto = smart; }
    bool smartPhoto() const { return mSmartPhoto; }
    const _KXSize& originalImageSize() const { return mOriginalImageSize; }
    void setOriginalImageSize(const _KXSize& size) { mOriginalImageSize = size; }

    // Typed accessors, borrowed; null when absent or of another class.
    PCStackCtrlrDoc* localStackCtrlr() const;
    PCStackLayer* localLayerAtIndex(int index);
    PCStackCtrlr* localImageStackCtrlr(int index);

    /// Fills the settings with what the target layer (or the layer at the index) and the document stack hold.
    int availableSettings2(bool detailed, int layerIndex, PCStackSettings& settings);

    // The document's binary settings archive.
    /// The binary archive of the document's settings and user snapshots; 1006 when a delegate is given.
    int createArchive(IKXCoreStackCreateArchiveDelegate* delegate, const __CFData*& archive) override;
    using KXCoreStackDocCtrlr::loadArchive;
    /// The whole archive, its user snapshots included.
    int loadArchive(const __CFData* archive) override;
    int loadArchive(IKXCoreStackLoadArchiveDelete* delegate, const __CFData* archive);
    /// Replaces the document's settings with what the archive holds: a document's layers, or the stack of one photo
    /// made the document's only layer. With the whole archive, each layer gets its own user snapshots back.
    int loadArchiveParts(CFDataRef archive, PCStackArchivePart part, IKXCoreStackLoadArchiveDelete* delegate);
    /// A new collection, owned by the caller, of every layer's user snapshot manager in layer order.
    int createUserSnapshotMgrCollection(PCStackUserSnapshotMgrCollection*& collection);

    /// The groups of the layer's stack and of the document stack, in model order; 1006 for no such layer.
    int getGroupIDs(int layerIndex, KXCoreStackDocGroupIDs& ids);

    // Document snapshots; each new snapshot is the caller's.
    /// The groups of one layer and of the document stack; the snapshot is handed out before anything can fail.
    int createSnapShot(int layerIndex, KXCoreStackDocGroupIDs& ids, PCStackDocSnapShot*& snapshot);
    /// One part of the settings of a layer and of the document stack; handed out only on success.
    int createSnapShotForPart(int layerIndex, PCStackPart part, PCStackDocSnapShot*& snapshot);
    /// The whole layer (with its properties) and the document stack, with the canvas, orientation, crop and text
    /// that the info asks for.
    int createSnapshotDocAndLayer(int layerIndex, const PCUserSnapshotApplyInfo& info, PCStackDocSnapShot*& snapshot);
    /// The document stack and every layer, as far as the info asks.
    int createSnapshotDocAndLayers(const PCUserSnapshotApplyInfo& info, PCStackDocSnapShot*& snapshot);
    /// The snapshot's first layer onto the layer, and the document parts; the first failure is returned.
    int applySnapShot(int layerIndex, PCStackDocSnapShot* snapshot);
    /// Each saved layer onto the layer of its index (skipping those that are gone), and the document parts.
    int applySnapShotDocAndLayers(PCStackDocSnapShot* snapshot);
    int insertAdjustmentGroupFromSnapShot(int layerIndex, PCStackDocSnapShot* snapshot, int index);
    int insertEffectsGroupFromSnapShot(int layerIndex, PCStackDocSnapShot* snapshot, int index);

    // User snapshots of the layers; each notification follows the change it tells of.
    /// A snapshot of the layer, owned by the caller and in no list: the settings archive of a one-layer copy of the
    /// document, without that layer's own snapshots.
    int createUserSnapshot(int layerIndex, const QString& name, PCStackUserSnapshot*& snapshot);
    int makeUserSnapshot(int layerIndex, const QString& name);
    /// Borrowed; null also for no such layer.
    PCStackUserSnapshot* userSnapshotWithName(int layerIndex, const QString& name);
    int renameUserSnapshot(int layerIndex, PCStackUserSnapshot* snapshot, const QString& name);
    int updateUserSnapshot(int layerIndex, PCStackUserSnapshot* snapshot);
    int deleteUserSnapshot(int layerIndex, PCStackUserSnapshot* snapshot);
    /// Which document parts applying the snapshot would change.
    int preflightApplyUserSnapshot(int layerIndex, PCStackUserSnapshot* snapshot, bool& orientationDiffers,
                                   bool& canvasDiffers, bool& cropDiffers, bool& textDiffers);
    /// The snapshot onto the layer and the document parts the info selects; the original resets them instead.
    int applyUserSnapshot(int layerIndex, const PCUserSnapshotApplyInfo& info, PCStackUserSnapshot* snapshot);
    int fixUserSnapshotsOrientation();
    int saveAutoSnapshotReferences();
    /// A layer gains an automatic snapshot only when it changed since its reference was taken.
    int saveAutoSnapshots();
    int clearAutoSnapshotReferences();

    /// Brings a stack of older settings into the current layout: its crop to the document, its transform to its own
    /// group, effect-type adjustments from the develop group to the effects, and no bundles the host doesn't offer.
    /// A stack in the current layout is left as it is.
    int migrateSettings(PCStackCtrlr* stack);

    // Text layers.
    /// A text layer of the element, owned by the caller and not inserted; configured when asked. 1006 without one.
    int createTextLayer(const QString& name, KXCoreStackTextElement* element, bool configure, PCStackLayerText*& layer);
    /// Replaces the layer's text; when the text moved or turned, the layer's placement follows and listeners hear.
    int setLayerTextElement(PCStackLayerText* layer, KXCoreStackTextElement* element, bool processAsync);
    /// The document text of older settings becomes text layers at the front, one per text box.
    int migrateTextToLayers(bool configure, __KXProgress* progress);

    /// Resets the part of the layer and of the document stack, with one message; 1005 for no such layer.
    int reset(int layerIndex, PCStackPart part, bool remove);
    /// Every layer, then the document stack, back to their defaults.
    int resetAll();
    static bool hasPresetDocStack(CFDictionaryRef info);

    bool usesAIQuickMask(int index);
    bool usesSegmentAnything(int index);

protected:
    int insertTextLayer(const QString& name, int index, KXCoreStackTextElement* element, PCStackLayerText*& layer);
    int migrateCrop(PCStackCtrlr* stack);
    int migrateTransform(PCStackCtrlr* stack);
    int migrateDevelopToEffects(PCStackCtrlr* stack);
    int migrateDevelopToEffects(PCStackCtrlr* stack, KXCoreStackGroup* develop, KXCoreStackGroup* effects,
                                KXCoreStackBundle* bundle, const QString& classID);
    int removeUnsupportedBundles(PCStackCtrlr* stack);
    int removeUnsupportedBundlesFromGroup(KXCoreStackGroup* group);
    static bool preflightEqual(KXCoreStackBundle* a, KXCoreStackBundle* b);
    int resetDocAndLayer(int layerIndex, const PCUserSnapshotApplyInfo& info);
    int fixUserSnapshotOrientation(PCStackUserSnapshot* snapshot);
    /// A copy of the document's settings and layers, without pixels, owned by the caller.
    int createSettingsCopy(PCStackDocCtrlr*& copy);
    KXMetaDataOrientation documentOriginalOrientation();
    PCStackUserSnapshotMgr* userSnapshotMgrAt(int layerIndex, PCStackLayer*& layer);
    int createLayerSnapShot(int layerIndex, bool settings, bool properties, PCStackLayerSnapShot*& out);
    void finishDocSnapShot(const PCUserSnapshotApplyInfo& info, PCStackSnapShot* docStack,
                           PCStackDocSnapShot& snapshot);
    int applySnapShotDocParts(PCStackDocSnapShot& snapshot);
    int applyLayerSnapShot(KXCoreStackLayer* layer, PCStackLayerSnapShot& saved);
    int applyDocStackSnapShot(PCStackDocSnapShot& snapshot);
    int createArchiveImpl(IKXCoreStackCreateArchiveDelegate* delegate, const __CFData*& archive);

private:
    bool mSmartPhoto = false;
    _KXSize mOriginalImageSize {};
};
