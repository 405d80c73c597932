#pragma once

#include "Common/KXCoreEdit/Controllers/KXCoreStackDocCtrlr.h"
#include "Common/KXCoreEdit/Controllers/PCStackArchive.h"
#include "Common/KXCoreEdit/Controllers/PCStackPart.h"
#include "Platform/Core/KXGeometry.h"
#include "Platform/Core/KXOrientation.h"

#include <QColor>
#include <QString>

class KXCoreStackDocGroupIDs;
class KXCoreStackLayer;
class KXCoreStackLayerList;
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
class KXCoreStackConfig;
class KXCoreMLImageGenerationResult;
class KXCoreMLImageOutpaintParams;
class KXCoreStackCopyParams;
class KXCoreStackGroup;
class KXNDPresetWrapper;
enum KXNDUsage : uint32_t;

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

    // New layers of baked pixels, owned by the caller and not inserted.
    /// The layer's picture with its retouching and healing in its pixels, and its settings without retouching and
    /// crop; 1005 for an index without an application layer.
    int createLayerWithChromaModificationsApplied(int index, __KXProgress* progress, KXCoreStackLayer*& layer);
    /// The layer's picture extended onto the parameters' canvas by the outpainting model, its settings moved by the
    /// canvas offset; the model's result is left in `result`, also on failure.
    int createOutpaintedLayer(const KXCoreMLImageOutpaintParams& params, int index, __KXProgress* progress,
                              KXCoreStackLayer*& layer, KXCoreMLImageGenerationResult& result);

    // Readying the document for editing.
    /// The document's own operations: its automatic crop.
    int configureForEditing(KXCoreStackConfig& config);
    /// The AI noise reduction of every layer, in index order.
    int applyDenoiseAI(KXCoreStackConfig& config);
    /// The unstored retouch edits of every layer, in index order.
    int flushRetouchCache(KXCoreStackConfig& config);

    // The automatic straightening and crop of the document.
    /// Applies the stored automatic crop of the photo and ratio, or queues its computation when none is stored.
    int configureAutoCropForEditing(KXCoreStackConfig& config);
    /// The straightening angle, then the crop of the straightened picture to the aspect (0 × 0 for the photo's own).
    int applyAutoCropAI(float aspectWidth, float aspectHeight, __KXProgress* progress, float& angle, _KXRectF& rect);
    int runAutoCropLevel(__KXProgress* progress, float& angle);
    int runAutoCropCrop(float angle, float aspectWidth, float aspectHeight, __KXProgress* progress, _KXRectF& rect);
    /// The photo's identity that automatic crops are kept under: its catalog ID, else its GUID.
    QString autoCropImageID();

    void setSmartPhoto(bool smart) { mSmartPhoto = smart; }
    bool smartPhoto() const { return mSmartPhoto; }
    /// Set by the document builder for documents that come through the plug-in conduit of the layered-document
    /// editor; the portrait and sky merges then take their conduit forms.
    void setPhotoshopConduit(bool conduit) { setPSConduit(conduit); }
    bool photoshopConduit() const { return psConduit(); }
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
    /// Takes the newly created text layers out of the document into a new list, owned by the caller, each with its
    /// index; nothing is broadcast.
    int createStashedNewlyCreatedTextLayerList(KXCoreStackLayerList*& list);
    /// Puts such a list back at its indexes and configures the newly created text layers among them; 1006 for null.
    int insertConfigureNewlyCreatedTextLayers(KXCoreStackLayerList* list);
    /// The document text of older settings becomes text layers at the front, one per text box.
    int migrateTextToLayers(bool configure, __KXProgress* progress);

    /// Resets the part of the layer and of the document stack, with one message; 1005 for no such layer.
    int reset(int layerIndex, PCStackPart part, bool remove);
    /// Every layer, then the document stack, back to their defaults.
    int resetAll();
    static bool hasPresetDocStack(CFDictionaryRef info);

    // Settings archives of the document (PCStackDocCtrlr_Settings.cpp, PCStackDocCtrlr_Merge.cpp). Layer indexes are
    // 0-based; 1005 for no such layer. Temporary documents are released on every path.
    /// The archive as `createArchive` writes it, for comparing settings: photo settings without the segment map.
    int createArchiveForComparison(const __CFData*& archive);
    /// Layer 0's preset archive with every setting that the document holds.
    int createCompletePresetArchive(const __CFData*& archive) override;
    /// The XML property list of the layer's stack with the selected parts; the document crop and text go under
    /// "preset_doc_stack" when selected.
    int createPresetArchive(int layerIndex, PCStackSettings& settings, const __CFData*& archive);
    /// The XML property list of the layer stack's whole info.
    int createPhotoshopSmartObjectArchive(int layerIndex, const __CFData*& archive);
    /// The archive loaded into a new document, every node made unique, and written again; the caller owns it.
    static int createUniqueArchive(CFDataRef data, const __CFData*& archive);
    /// Loads with the context of the usage: a style becomes a new layer holding the filter.
    int loadArchiveWithUsage(CFDataRef data, KXNDUsage usage);
    /// The photo's settings with the preset applied on top to the target layer, or else the preset alone; the first
    /// layer becomes the target when there is none.
    int loadWrappers(KXNDPresetWrapper* preset, KXNDPresetWrapper* photo);
    /// The archive applied to one layer, and its document stack to the document's.
    int applyArchive(int layerIndex, CFDataRef data, KXNDUsage usage);
    /// Merges the groups of the source's first layer into the layer, the others keeping their edits. The snapshots,
    /// each owned by the caller and either out-argument may be null, undo and redo the merge.
    int mergeArchive(int layerIndex, PCStackDocCtrlr* source, PCStackDocSnapShot** before, PCStackDocSnapShot** after);
    int mergeArchive(int layerIndex, CFDataRef data, PCStackDocSnapShot** before, PCStackDocSnapShot** after,
                     IKXCoreStackLoadArchiveDelete* delegate);
    /// Also reports into the settings what the archive holds.
    int mergeArchive(int layerIndex, CFDataRef data, PCStackSettings& settings);
    int mergeArchive(int layerIndex, CFDataRef data, IKXCoreStackLoadArchiveDelete* delegate);
    /// Only the parts that the flags select; 1016 for an archive without groups.
    int mergeArchiveFiltered(int layerIndex, int flags, CFDataRef data);
    /// Every part, the effects and develop groups replaced even when the archive lacks them.
    int syncArchive(int layerIndex, CFDataRef data);
    /// The filter in place of the layer's target filter, with snapshots of the effects before and after.
    int replaceFilterArchive(int layerIndex, CFDataRef data, PCStackDocSnapShot** before, PCStackDocSnapShot** after,
                             IKXCoreStackLoadArchiveDelete* delegate);
    /// The preset's effects into the layer's effects at the index; the snapshot (may be null) is the caller's.
    int insertEffectsGroupFromArchive(int layerIndex, KXNDPresetWrapper* preset, int index,
                                      PCStackDocSnapShot** snapshot);
    /// Whether the preset holds effects only and can go into the layer's effects at its target.
    bool prepareEffectsPresetInsert(int layerIndex, KXNDPresetWrapper* preset);
    /// The new bundle holds a reference for the caller, as from `insertFilterArchiveAtIndex`.
    int insertFilter(int layerIndex, const QString& groupID, const QString& bundleID, int index,
                     KXCoreStackBundle*& bundle);
    int insertFilterArchive(int layerIndex, CFDataRef data, int index, IKXCoreStackLoadArchiveDelete* delegate);
    int insertFilterArchiveAtIndex(int layerIndex, CFDataRef data, int index, KXCoreStackBundle*& bundle);
    int insertAdjustmentFilterArchive(int layerIndex, CFDataRef data, int index);
    int availableSettings(int layerIndex, PCStackSettings& settings);
    /// What an archive holds, from its summary, without loading it; 1026 for no archive. Detailed reads a binary
    /// archive whole.
    static int availableSettingsArchive(CFDataRef data, const _KXRectF& canvasRect100, PCStackSettings& settings);
    static int availableSettingsArchive(CFDataRef data, const _KXRectF& canvasRect100, bool detailed,
                                        PCStackSettings& settings);
    /// The image rectangle at 100 % that the settings give a canvas of the rectangle; empty when they can't say.
    static _KXRectF getFilteredImageRectAt100InSettings(const _KXRectF& canvasRect100, KXNDPresetWrapper* settings);
    /// The size of the document's file, read once from its metadata and then kept.
    bool getOriginalInfoFromPath(_KXSize& size);
    /// The canvas widened to hold every layer's content-aware fill.
    _KXRectF canvasRectAndContentAwareFillAt100() override;

    // Copies. Each copy is the caller's.
    int createCopy(const KXCoreStackCopyParams& params, KXCoreStackDocCtrlr*& copy) override;
    int createCopyPC(const KXCoreStackCopyParams& params, PCStackDocCtrlr*& copy);
    /// A copy with only the layer at the index.
    int createCopySingleLayer(int layerIndex, const KXCoreStackCopyParams& params, PCStackDocCtrlr*& copy);
    /// A copy whose target layer and target bundle are those of this document.
    int createCopyWithTargetInfo(PCStackDocCtrlr*& copy);

    /// Every layer's stack, in index order, brings its quick mask to the present matting version.
    int updateAIQuickMaskMattingVersion();
    /// The layer's quick mask or segment-anything model is made again; 1005 without such a layer.
    int rebuildAIQuickMask(int index);
    int rebuildSegmentAnything(int index);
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
    PCStackUserSnapshotMgr* userSnapshotMgrAt(int layerIndex, PCStackLayer*& layer);
    int createLayerSnapShot(int layerIndex, bool settings, bool properties, PCStackLayerSnapShot*& out);
    void finishDocSnapShot(const PCUserSnapshotApplyInfo& info, PCStackSnapShot* docStack,
                           PCStackDocSnapShot& snapshot);
    int applySnapShotDocParts(PCStackDocSnapShot& snapshot);
    int applyLayerSnapShot(KXCoreStackLayer* layer, PCStackLayerSnapShot& saved);
    int applyDocStackSnapShot(PCStackDocSnapShot& snapshot);
    int createArchiveImpl(IKXCoreStackCreateArchiveDelegate* delegate, const __CFData*& archive);
    int mergeArchiveImpl(int layerIndex, PCStackDocCtrlr* source, PCStackSettings* settings,
                         PCStackDocSnapShot** before, PCStackDocSnapShot** after);
    /// The "preset_doc_stack" of an XML archive, retained; null without one.
    static CFDictionaryRef presetDocStackCopy(CFDataRef data);
    int loadFilterArchive(CFDataRef data, IKXCoreStackLoadArchiveDelete* delegate);
    /// Adapts the source's portrait and sky groups to the photo of this document's layer.
    int mergePortraitSettings(PCStackDocCtrlr* source, int layerIndex);
    int mergeSkySettings(PCStackDocCtrlr* source, int layerIndex);
    /// The file name of the document's path, or empty without one.
    QString layerNameFromPath() const;
    int createLayerCopy(KXCoreStackLayer* layer, const KXCoreStackCopyParams& params, KXCoreStackLayer*& copy) override;

private:
    /// The two baked layers share one road; with outpainting parameters the picture is extended.
    int createBakedLayer(const KXCoreMLImageOutpaintParams* outpaint, int index, __KXProgress* progress,
                         KXCoreStackLayer*& layer, KXCoreMLImageGenerationResult* result);

    bool mSmartPhoto = false;
    _KXSize mOriginalImageSize {};
};
