#pragma once

#include <vector>

#include "Common/KXCoreEdit/Controllers/IKXCoreStackDocCtrlr.h"
#include "Common/KXCoreEdit/View/KXCoreViewDataProvider.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterRadialGradientStroke.h"
#include "Common/KXServices/ExploreService/Items/KXExploreKey.h"
#include "Common/Utilities/KXQtPath.h"
#include "Platform/Core/KXOrientation.h"
#include "Platform/Core/KXSharedPtr.h"

#include <QColor>
#include <QString>

class IKXCoreStackTraversalDelegate;
class KXCoreResourceInfo;
class KXCoreStackBundleText;
class KXCoreStackFlattenInfo;
class KXCoreStackTarget;
class KXCoreStackTextElement;
class KXCoreStackTextElements;
class QTextStream;
class KXCoreStackBroadcaster;
class KXPhotoSettingsCacheMgr;
class KXCoreStackBundle;
class KXCoreStackBundleCrop;
class KXCoreStackChangeMsg;
class KXExploreService;
class KXCoreStackColorProfile;
class KXCoreStackCopyParams;
class KXCoreStackCtrlr;
class KXCoreStackCtrlrDoc;
class KXCoreStackDocModel;
class KXCoreStackGroup;
class KXCoreStackLayer;
class KXCoreStackLayerGroup;
class KXCoreStackLayerList;
class KXCoreStackMaskBundle;
class KXCoreStackListener;
struct __CFArray;
struct __KXColorProfile;
struct __KXDoc;
struct __KXMetaData;
struct __CFData;
struct __CFDictionary;
struct __CFString;
class IKXCoreStackCreateArchiveDelegate;
class IKXCoreStackLoadArchiveDelete;

/// The controller of one open document: its ordered layers (index 0 the top, each with an image stack and a layer
/// stack), the document's own stack on top (crop, text, watermark), the target layer and the broadcaster that the
/// layers' stacks share. It is the canvas's data provider. Reference counted; used from the thread that owns the
/// document, which also receives every change message, synchronously.
class KXCoreStackDocCtrlr : public KXCoreViewDataProvider, public IKXCoreStackDocCtrlr {
public:
    KXCoreStackDocCtrlr();
    ~KXCoreStackDocCtrlr() override;
    KXCoreStackDocCtrlr(const KXCoreStackDocCtrlr&) = delete;
    KXCoreStackDocCtrlr& operator=(const KXCoreStackDocCtrlr&) = delete;

    static void setLogObjectUse(bool log);

    // Data provider. The request's image type picks what is built: "" or "full_stack" the edited document,
    // "original_image" and "original_image_uncropped" the document without edits, "current_grayscale_mask" the target
    // layer's mask as the request's mask preview shows it; any other type is refused with 1006. Lazy images only.
    int createImage(KXCoreStackCreateImageParams& params, KXCoreImage*& image) override;
    /// Clears the holder, then fills it as above.
    int createImage(KXCoreStackCreateImageParams& params, KXSharedPtrCpp<KXCoreImage>& image);
    /// The enabled layers of the list composed bottom to top over a fill of the canvas (transparent when any of them
    /// needs transparency, else a single channel of 0). An empty list is refused with 1006.
    int createImageForLayers(KXCoreStackCreateImageParams& params, KXCoreStackLayerList& list, KXCoreImage*& image);
    /// One layer on a transparent canvas through the document stack, converted by the caller's request; 1026 without a
    /// layer.
    int createSingleLayerImage(KXCoreStackCreateImageParams& params, KXCoreStackLayer* layer, bool applyDisplayProfile,
                               KXCoreImage*& image);
    /// One layer's mask on a canvas of grey 0 through the document stack, not converted; 1026 without a layer.
    int createSingleLayerMaskImage(KXCoreStackCreateImageParams& params, KXCoreStackLayer* layer, KXCoreImage*& image);

    // Canvas.
    _KXRectF canvasRect100() { return canvasRectAt100(); }
    void setCanvasRect100(const _KXRectF& rect);
    void setCanvasRect100(const _KXRect& rect) { setCanvasRect100(KXRectToKXRectF(rect)); }
    _KXSize canvasSize();
    bool canvasChanged();
    void setCanvasChanged(bool changed);
    int updateOrigImageRectAt100(_KXRectF /*rect*/) { return kKXNoError; }
    /// Gives the canvas `rect`, centred on the old one: with `moveLayers` every layer moves by half the growth. A
    /// resolution above 0 with units goes to the document's metadata and to its catalog item (1063 without the
    /// catalog). Listeners get the new dimensions. Nothing happens when the rectangle doesn't change.
    int resizeCanvas(_KXRectF rect, bool moveLayers, double resolution, int32_t units);
    /// Gives the canvas the size at the origin and moves every layer by `offset`.
    int extendCanvas(_KXPointF offset, _KXSizeF size);

    // Crop, through the document stack.
    KXCoreStackBundleCrop* cropBundle();
    int makeCropBundle(KXCoreStackBundleCrop*& bundle);
    int replaceCropBundle(KXCoreStackBundleCrop* bundle);
    /// False without an enabled crop bundle; else writes the crop and answers whether it crops anything.
    bool cropInfo(KXCoreStackCropInfo& info) override;
    int setCropInfo(const KXCoreStackCropInfo& info);
    KXCoreStackCropInfo createCropInfoWithAspectRatio(float width, float height);

    // The document preview: a request with `useDocPreview` is answered by scaling it.
    void setDocPreview(KXCoreImage* preview);
    KXCoreImage* docPreview() const { return mDocPreview.get(); }
    float docPreviewScale() const { return mDocPreviewScale; }

    // Export as a layered document of the document library, with one reference for the caller.
    /// The canvas's size, the working space's profile, the catalog's (or else the document's) metadata, orientation
    /// 1; with `saveLayers` the layers. 1006 without layers, 1063 without the catalog service.
    int createNativeDoc(bool saveLayers, bool layerFlag, __KXDoc*& doc);
    /// As above, always with the layers, in the given orientation.
    int createNativeDocProxy(bool layerFlag, KXMetaDataOrientation orientation, __KXDoc*& doc);
    /// The catalog's metadata of the photo, else a copy of the document's; 1063 without the catalog service.
    int createNativeMetaData(__KXMetaData*& metadata);

    /// The document's catalog key; its guid becomes the request's document ID.
    const KXExploreKey& docKey() const { return mDocKey; }
    void setDocKey(const KXExploreKey& key) { mDocKey = key; }
    _KXRectF origImageRectAt100() override;
    _KXRectF filteredImageRectAt100() override;
    bool imageLoaded() override;
    void invalidateCache() override { invalidateAll(); }

    // The document's face for its stacks.
    _KXRectF canvasRectAt100() override;
    _KXRectF filteredCanvasRectAt100() override;
    int createImageWithTransform(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                                 KXCoreImage*& image) override;
    void childChanged(const QString& renderID) override;
    void resetMapPoint() override;
    bool isTarget(IKXCoreStackLayer* layer) override;
    /// Whether the target layer's target bundle changed.
    bool setTargetBundle(KXCoreStackBundle* bundle, bool force) override;
    KXCoreStackBundle* nextTargetBundle(KXCoreStackBundle* bundle) override;
    /// Targets a mask of a bundle of this document (and the bundle); a mask outside the bundle's mask group changes
    /// nothing and sends nothing.
    void setTargetMaskBundle(KXCoreStackBundle* bundle, KXCoreStackMaskBundle* mask, bool force);
    /// The target layer with its index and, when there is one, the layer below it (index + 1).
    int targetAndLayerBelow(KXCoreStackLayerList& list);
    /// The visible layers of that list; 0 when it can't be made.
    int targetAndLayerBelowVisbleCount();
    void setDocResolutionX(float resolution) override { mDocResolutionX = resolution; }
    float docResolutionX() override { return mDocResolutionX; }
    void setDocResolutionY(float resolution) override { mDocResolutionY = resolution; }
    float docResolutionY() override { return mDocResolutionY; }
    void setDocDensityUnits(int32_t units) override { mDocDensityUnits = units; }
    int32_t docDensityUnits() override { return mDocDensityUnits; }
    void invalidateCropStackCtrlr() override;
    void setLayerName(IKXCoreStackLayer* layer, const QString& name) override;
    void requiredAssets(std::vector<t_KXCoreStackAsset>& assets) override;
    int inferencePriorityBias() override;
    /// The photo's catalog identifier: the item of the document's key, else the photo the catalog finds at the
    /// document's path; empty without the catalog service.
    QString exploreGlobalID() override;

    // The document stack and model.
    /// Borrowed.
    KXCoreStackCtrlrDoc* docStackCtrlr() const { return mDocStackCtrlr.get(); }
    // The document stack's text and model identifier; without a document stack 1016, none, or nothing is done.
    int makeTextBundle(KXCoreStackBundleText*& bundle);
    /// Borrowed.
    KXCoreStackBundleText* textBundle();
    KXSharedPtrCpp<KXCoreStackTextElements> getTextSettings();
    int setTextSettings(const KXCoreStackTextElements* elements);
    int setSettingsForTextElement(const KXCoreStackTextElement* element);
    void showTextToolArea(const QString& elementID, bool show);
    QString modelID();
    /// Dust is shown through the document stack; a change is announced.
    bool visualizeDust();
    void setVisualizeDust(bool visualize);
    virtual KXCoreStackCtrlr* cropStackCtrlr();
    /// Takes a reference and gives it the document's broadcaster and this controller.
    void setStackCtrlr(KXCoreStackCtrlrDoc* ctrlr);
    void setDocStackCtrlr(KXCoreStackCtrlrDoc* ctrlr) { setStackCtrlr(ctrlr); }
    KXCoreStackDocModel* docModel() const { return mDocModel.get(); }
    KXCoreStackBroadcaster* broadcaster() const { return mBroadcaster.get(); }

    // Listeners and change messages.
    int addListener(KXCoreStackListener* listener);
    int removeListener(KXCoreStackListener* listener);
    /// Announces a change of the bundle's settings: through the document for a layer bundle, else through the
    /// bundle's own stack controller.
    int bundleChanged(KXCoreStackBundle* bundle);
    void docChanged(bool changed);
    void setLogChangeMessages(bool log);
    void setMsgBroadcastingEnabled(bool enabled);
    bool msgBroadcastingEnabled();
    void invalidateAll();
    void invalidateRenderID(const QString& renderID);
    void invalidateOnLayerTransform();
    /// The layer at the index, when there is one, drops its cached pixels.
    void unloadCachedPixels(int index);
    /// Whether any layer holds a cached item that is out of date.
    bool cachedItemDirty();
    /// Bytes of every layer's pixels, uncompressed, and of the canvas at 8 bytes a pixel.
    uint64_t calcUncompressedSize();
    void resourceInfo(KXCoreResourceInfo& info);
    /// The flatten walk: the document model, then the document stack.
    void shouldFlatten(KXCoreStackFlattenInfo& info);
    /// Every layer's image stack, then the document stack, learns that the document was loaded from an archive.
    void setHasArchive(bool has);

    // Settings the stacks share.
    int maxCPUs() const { return mMaxCPUs; }
    void setMaxCPUs(int count);
    bool useGPU() const { return mUseGPU; }
    void setUseGPU(bool use);
    bool edit() const { return mEdit; }
    void setEdit(bool edit);
    bool cachePixels() const { return mCachePixels; }
    void setCachePixels(bool cache);
    /// The catalog identifier the owner keeps with the document; not copied.
    const QString& exploreGuid() const { return mExploreGuid; }
    void setExploreGuid(const QString& guid) { mExploreGuid = guid; }
    /// Whether the document's file is a single-photo document.
    bool isKXPhoto() const { return mDocPath.isKXPhoto(); }
    const KXQtPath& docPath() const { return mDocPath; }
    void setDocPath(const KXQtPath& path) { mDocPath = path; }
    const QString& docName() const { return mDocName; }
    void setDocName(const QString& name) { mDocName = name; }
    int docBitDepth() const { return mDocBitDepth; }
    void setDocBitDepth(int depth) { mDocBitDepth = depth; }

    // Layers: index 0 is the top one.
    int numLayers();
    /// Borrowed; null past the end.
    KXCoreStackLayer* layerAtIndex(int index);
    int indexOfLayer(KXCoreStackLayer* layer);
    bool validLayerIndex(int index) { return index >= 0 && index < numLayers(); }
    bool hasLayerAtIndex(int index) { return validLayerIndex(index); }
    bool layerExists(KXCoreStackLayer* layer) { return indexOfLayer(layer) >= 0; }
    KXCoreStackLayer* layerWithLayerBundle(KXCoreStackBundle* bundle);
    KXCoreStackLayer* layerWithStackCtrlr(KXCoreStackCtrlr* ctrlr);
    /// Whether the bundle or group belongs to one of the layers' stacks (the document stack's own do not).
    bool containsBundle(KXCoreStackBundle* bundle);
    bool containsGroup(KXCoreStackGroup* group);
    int editableLayerCount();
    bool hasMigratedLayers();
    bool hasPixels();
    bool validConfiguration();
    /// Every layer with its index, top to bottom; the caller owns the list.
    int createLayerList(KXCoreStackLayerList*& list);
    /// A new list of the layers now at the indices of `list`'s entries (none past the end), one reference for the
    /// caller.
    int createLayerListFromLayerList(KXCoreStackLayerList& list, KXCoreStackLayerList*& out);
    /// The enabled, editable layers from `from` (the top without one) down to the bottom; 0 when `from` isn't here.
    int visibleLayerCount(KXCoreStackLayer* from);
    /// Appends those layers to `list`, each with its index.
    int visibleLayers(KXCoreStackLayer* from, KXCoreStackLayerList& list);
    /// `replaceLayers` with one layer at `index`; 1026 without a list or a layer.
    int replaceLayersWithSingleLayer(KXCoreStackLayerList* oldLayers, KXCoreStackLayer* layer, int index);
    /// A name no layer has: the name itself, else the name followed by " copy N" with the next free N.
    QString createUniqueLayerName(const QString& name);
    int insertLayerAtIndex(KXCoreStackLayer* layer, int index);
    int insertLayers(KXCoreStackLayerList* list);
    /// The target layer stays as it is: the caller chooses another first.
    int removeLayer(KXCoreStackLayer* layer);
    int removeLayers(KXCoreStackLayerList* list);
    int moveLayerToIndex(KXCoreStackLayer* layer, int index);
    /// Removes every layer but the one at the index, which becomes the target.
    int removeAllOtherLayers(int keepIndex);
    /// Removes the old layers and inserts the new ones, announced as one change.
    int replaceLayers(KXCoreStackLayerList* oldLayers, KXCoreStackLayerList* newLayers);
    int resetLayerProperties(KXCoreStackLayer* layer);
    /// The layer takes the colour and a kKXCoreStackChangeFillColor change is sent.
    int setLayerFillColor(KXCoreStackLayer* layer, const QColor& color);
    /// The layer takes the transform and a kKXCoreStackChangeOrientation change is sent.
    int setLayerOrientation(KXCoreStackLayer* layer, const KXOrientation& orientation);
    /// Each listed layer takes the transform at its position, announced in one message; 1005 for a null list or
    /// lengths that differ, 1026 for an entry without a layer.
    int setLayerOrientations(KXCoreStackLayerList* list, const std::vector<KXOrientation>& orientations);
    int reloadLayerProperties(KXCoreStackLayer* layer, const __CFDictionary* info);
    int createInfoLayerProperties(KXCoreStackLayer* layer, __CFDictionary*& info);

    // Archives.
    int createInfo(IKXCoreStackCreateArchiveDelegate* delegate, __CFDictionary*& info);
    virtual int createArchive(IKXCoreStackCreateArchiveDelegate* delegate, const __CFData*& archive);
    int loadInfo(IKXCoreStackLoadArchiveDelete* delegate, const __CFDictionary* info);
    int loadInfo(const __CFDictionary* info) { return loadInfo(nullptr, info); }
    int loadArchive(IKXCoreStackLoadArchiveDelete* delegate, const __CFData* archive);
    virtual int loadArchive(const __CFData* archive) { return loadArchive(nullptr, archive); }
    static bool isDocArchive(const __CFData* archive);
    static bool isDocInfo(const __CFDictionary* info);

    // Brushes. A brush's category and name name a support file, so only plain names are looked up.
    /// Borrowed; none when the brush cannot be found or read. May be called from rendering threads.
    static KXCoreImage* getBrushImage(IKXCoreStackDocCtrlr* docCtrlr, bool isUser, const __CFString* category,
                                      const __CFString* name);
    static void flushBrushCache();
    int documentBrushCount() const { return int(mBrushes.size()); }

    // Targets.
    KXCoreStackLayer* targetLayer() const { return mTargetLayer.get(); }
    int targetLayerIndex();
    void setTargetLayer(KXCoreStackLayer* layer);
    void setTargetLayerNoMessage(KXCoreStackLayer* layer);
    KXCoreStackBundle* targetBundle();
    /// The target layer's answers; false or none without a target layer.
    bool isTargetLayerStack();
    /// Borrowed.
    KXCoreStackCtrlr* targetStackCtrlr();
    /// Fills the value with the target layer, its target stack and bundle; untouched without a target. Answers 0.
    int target(KXCoreStackTarget& target);

    // Texture paging.
    /// Walks this document's stacks: the document model, then the document stack.
    void visit(IKXCoreStackTraversalDelegate* delegate);
    bool useBasePixelTextures() const { return mUseBasePixelTextures; }
    void setUseBasePixelTextures(bool use);
    /// Pages every stack's and every mask's base pixel textures out to memory.
    int releaseBasePixelTexturesToMemory();
    int restoreBasePixelTexturesFromMemory();
    void removeUnusedCPUPixels();
    /// Tells the photo settings cache which cached items the layers no longer use, or still use.
    int removeCacheRefs(KXPhotoSettingsCacheMgr* cache);
    int resolveCacheRefs(KXPhotoSettingsCacheMgr* cache);

    /// A copy of the document: its document stack, each layer (the target's copy the target), metadata, paths,
    /// resolution and brushes, owned by the caller. Not copied: the profile, depth, preview and processor count.
    virtual int createCopy(const KXCoreStackCopyParams& params, KXCoreStackDocCtrlr*& copy);
    /// New identities for every node of the document stack and the layers.
    int makeUnique();
    /// A new, empty controller of this class; a derived class makes one of its own.
    virtual KXCoreStackDocCtrlr* makeNewInstance() { return new KXCoreStackDocCtrlr; }
    /// A new layer of this document's kind, with one reference for the caller; the builder fills its image stack.
    virtual KXCoreStackLayer* makeNewLayer();
    /// Only the application's document controller has one.
    virtual int createCompletePresetArchive(const __CFData*& archive)
    {
        archive = nullptr;
        return kKXErrNotImplemented;
    }
    __KXMetaData* docMetaData() const { return mDocMetaData.get(); }
    void setDocMetaData(__KXMetaData* metadata) { mDocMetaData = KXRetainC(metadata); }
    __KXColorProfile* docColorProfile() const { return mDocColorProfile.get(); }
    void setDocColorProfile(__KXColorProfile* profile) { mDocColorProfile = KXRetainC(profile); }
    /// Turns the whole document to the orientation: its layers, then its own stack and canvas. Listeners get a document
    /// message with the new size, then the stack message of the layers' turn.
    virtual int rotate(KXMetaDataOrientation orientation, bool flagA, bool flagB);
    virtual int rotateDirection(KXCoreRotateDirection direction, bool flagA, bool flagB);
    /// 0 when every layer's image stack has the orientation as original, current and settings orientation.
    int validateOrientation(KXMetaDataOrientation orientation);
    /// Whether stored settings of that orientation and size fit layer 0.
    bool settingsSanityCheck(KXMetaDataOrientation orientation, _KXSize size);

    /// Layer 0's image stack orientation, 1 without layers.
    KXMetaDataOrientation orientation();
    /// Layer 0's image stack's original orientation; the document's own field without layers.
    KXMetaDataOrientation originalOrientation();
    void setOriginalOrientation(KXMetaDataOrientation orientation);
    /// Every layer's image stack takes the orientation as its RAW data orientation.
    void setRawDataOrientation(KXMetaDataOrientation orientation);
    /// Every layer's image stack, then the document stack, takes it as the orientation of its settings.
    void setSettingsOrientation(KXMetaDataOrientation orientation);
    /// A dump of the canvas, orientations, model identifier and layers, for logs.
    QString createDescription();
    void createDescription(QTextStream& out);
    /// Configures the document stack from layer 0 and gives new stacks their model identifiers.
    virtual void finalize();
    /// Gives the document stack a model identifier when it has none, and every layer's stacks theirs.
    void updateModelIDs();
    /// The document is a smaller stand-in for its photo.
    bool scaledProxy() const { return mScaledProxy; }
    void setScaledProxy(bool scaled) { mScaledProxy = scaled; }
    /// The document came through the plug-in conduit of the layered-document editor.
    bool psConduit() const { return mPSConduit; }
    void setPSConduit(bool conduit) { mPSConduit = conduit; }
    /// Every layer's stacks leave noise reduction and sharpening out of their renders.
    void setDisableNoiseAndSharpen(bool disable);
    /// Every layer is marked as migrated (or not) from older settings.
    void setMigratedLayerState(bool migrated);
    /// The scale of layer 0's pixels against the photo at 100 %; asked of a document that has a layer.
    float proxyMag();

protected:
    KXCoreStackLayerGroup* rootLayerGroup() const;
    int insertLayersImpl(KXCoreStackLayerList* list, KXCoreStackChangeMsg* message);
    int removeLayersImpl(KXCoreStackLayerList* list, KXCoreStackChangeMsg* message);
    int initializeLayers(KXCoreStackLayerList* list);
    /// The display and soft-proof step of the document's images.
    int createColorProfileForImage(KXCoreStackCreateImageParams& params, KXCoreImage* input, KXCoreImage*& image);

    int createFullStackImage(KXCoreStackCreateImageParams& params, KXCoreImage*& image);
    int createOriginalImage(KXCoreStackCreateImageParams& params, KXCoreImage*& image);
    int createTargetLayerGrayImage(KXCoreStackCreateImageParams& params, KXCoreImage*& image);
    /// The input over a fill of the colour: over the scaled canvas, or over the input's own extent under a crop.
    int createBlendedCanvasImage(float scale, const _KXVec4F& color, KXCoreImage* input, KXCoreImage*& image);
    /// The mask over a single-channel fill of grey over the scaled canvas; the result has one channel.
    int createBlendedCanvasImageMask(float scale, float grey, KXCoreImage* mask, KXCoreImage*& image);
    int createBlendedMaskImage(float scale, KXCoreImage* mask, KXCoreImage*& image);
    int createBlendedRedImage(KXCoreStackCreateImageParams& params, KXCoreImage* mask, KXCoreImage* base,
                              KXCoreImage*& image);
    int createBlendedDesaturatedImage(KXCoreImage* mask, KXCoreImage* base, KXCoreImage*& image);

    /// A copy of one layer, of the layer's own class, with one reference for the caller.
    virtual int createLayerCopy(KXCoreStackLayer* layer, const KXCoreStackCopyParams& params, KXCoreStackLayer*& copy);
    /// A new array, the caller's, of the document brush entries of the model's archive.
    void createCustomBrushInfoFromModel(const __CFArray*& out, const __CFDictionary* model);
    void findCustomBrushes(__CFArray* out, const __CFDictionary* info);
    void findCustomBrushes(__CFArray* out, const __CFArray* array);
    void loadCustomBrushes(const __CFArray* brushes);

private:
    int createNativeDocWith(bool saveLayers, bool layerFlag, KXMetaDataOrientation orientation, __KXDoc*& doc);
    void moveLayers(_KXPointF offset);
    /// Keeps every text element of the document stack at its place in the picture when the canvas goes from `old` to
    /// `canvas` and the picture moves by `offset` on it. An empty new canvas leaves the text as it was.
    void keepDocTextInPlace(const _KXRectF& old, _KXPointF offset, const _KXRectF& canvas);
    void announceNewDimensions(_KXSizeF size);
    int updateCatalogResolution(KXExploreService* explore, float resolution, int32_t units);

    /// A message when anyone listens, else null.
    KXSharedPtrCpp<KXCoreStackChangeMsg> makeMessage();
    void sendDoc(KXCoreStackChangeMsg* message);

    KXSharedPtrCpp<KXCoreStackDocModel> mDocModel;
    KXSharedPtrCpp<KXCoreStackBroadcaster> mBroadcaster;
    KXSharedPtrC<KXCoreStackLayer> mTargetLayer;
    KXSharedPtrC<KXCoreStackCtrlrDoc> mDocStackCtrlr;
    KXSharedPtrCpp<KXCoreStackColorProfile> mColorProfile;
    KXSharedPtrCpp<KXCoreImage> mDocPreview;
    float mDocPreviewScale = 1.0f;
    KXExploreKey mDocKey;
    int mMaxCPUs = 1;
    bool mUseGPU = false;
    bool mUseBasePixelTextures = false;
    KXQtPath mDocPath;
    KXSharedPtrC<__KXMetaData> mDocMetaData;
    KXSharedPtrC<__KXColorProfile> mDocColorProfile;
    QString mDocName;
    QString mExploreGuid;
    KXMetaDataOrientation mOriginalOrientation = kKXMetaDataOrientationUnknown;
    float mDocResolutionX = 300.0f;
    float mDocResolutionY = 300.0f;
    int32_t mDocDensityUnits = 1;
    int mDocBitDepth = 16;
    bool mCachePixels = false;
    bool mScaledProxy = false;
    bool mPSConduit = false;
    bool mEdit = false;
    /// The user brushes stored with the document; changed only while an archive is loaded.
    std::vector<CustomBrushRec> mBrushes;
};
