#pragma once

#include "Common/KXServices/ExploreService/Items/KXExploreKey.h"
#include "Common/Utilities/KXQtPath.h"
#include "Platform/Core/CBaseCore.h"
#include "Platform/Core/KXGeometry.h"
#include "Platform/Core/KXPluginIDs.h"
#include "Platform/Core/KXProgress.h"
#include "Platform/Core/KXSharedPtr.h"
#include "Platform/Foundation/CFBase.h"

#include <QString>

#include <cstdint>

struct __KXColorProfile;
struct __KXDoc;
struct __KXImage;
struct __KXLayer;
struct __KXMetaData;
struct __KXDocRawData;
struct __KXLinearImageInfo;
class IKXHostConfig;
class KXCoreStackConfig;
class KXCoreStackCtrlr;
class KXCoreStackDocCtrlr;
class KXCoreStackImageParams;
class KXCoreStackLayer;
class KXExploreMetadataProperties;
class KXLensData;
class KXNDPresetWrapper;
class KXPhotoLocation;
class PCDocViewInfos;
class PCStackCtrlr;
class PCStackDocCtrlr;
class QColor;

/// The host product that handed a photo over: the layered-document editor's plug-in conduit, or a host whose
/// settings are merged into the target layer. Other values change nothing in the builder.
enum KXProductConduitHost : int {
    kKXProductConduitHostNone = 0,
    kKXProductConduitHostPhotoshop = 1,
    kKXProductConduitHostMerge = 2,
    kKXProductConduitHostMergeOther = 6,
};

/// The options of the static entry points, as one record.
struct KXCoreStackBuilderParams {
    int32_t maxCPUs = 0;
    bool forceLoadLayers = true;
    bool applyLensCorrectionByDefault = true;
    bool removeLayers = false;
    bool disableNoiseAndSharpen = false;
    bool useGPU = false;
    bool useBasePixelTextures = false;
};

/// Turns one photo or open document into a ready document controller: one layer per document layer (or one for a
/// flat photo), each with an image stack configured from the layer's pixels, the photo's settings archive loaded over
/// them or merged into the target layer, and base pixels kept as GPU textures only when the whole document fits the
/// GPU's budget. The user sees the build as one stage of a display progress that only moves forward.
///
/// One builder serves one document, on the thread that builds it; it starts no thread and takes no lock. The
/// progress objects may be cancelled from any thread, and the build then answers 1007 at its next step.
class KXCoreStackDocBuilder : public CBaseCore {
public:
    /// The host configuration is borrowed and may be null.
    explicit KXCoreStackDocBuilder(IKXHostConfig* hostConfig = nullptr);
    virtual ~KXCoreStackDocBuilder();
    KXCoreStackDocBuilder(const KXCoreStackDocBuilder&) = delete;
    KXCoreStackDocBuilder& operator=(const KXCoreStackDocBuilder&) = delete;

    // Options, set before the load.
    bool cachePixels() const { return mCachePixels; }
    void setCachePixels(bool cache) { mCachePixels = cache; }
    bool edit() const { return mEdit; }
    void setEdit(bool edit) { mEdit = edit; }
    bool loadPixels() const { return mLoadPixels; }
    /// Without pixels only the stacks are built: their rectangles and groups, no pixels, configuration or mips.
    void setLoadPixels(bool on) { mLoadPixels = on; }
    bool removeLayers() const { return mRemoveLayers; }
    void setRemoveLayers(bool remove) { mRemoveLayers = remove; }
    bool load16Bit() const { return mLoad16Bit; }
    void setLoad16Bit(bool on) { mLoad16Bit = on; }
    bool orientPixels() const { return mOrientPixels; }
    void setOrientPixels(bool on) { mOrientPixels = on; }
    int dataSourceType() const { return mDataSourceType; }
    void setDataSourceType(int type) { mDataSourceType = type; }
    bool disableNoiseAndSharpen() const { return mDisableNoiseAndSharpen; }
    void setDisableNoiseAndSharpen(bool disable) { mDisableNoiseAndSharpen = disable; }
    bool mergePhotoSettings() const { return mMergePhotoSettings; }
    /// The settings archive is merged into the target layer of the document built without it.
    void setMergePhotoSettings(bool merge) { mMergePhotoSettings = merge; }
    bool loadArchiveSettingsOnly() const { return mLoadArchiveSettingsOnly; }
    /// Only the settings section of the archive is read, not the user snapshots.
    void setLoadArchiveSettingsOnly(bool only) { mLoadArchiveSettingsOnly = only; }
    bool migrateTextToLayers() const { return mMigrateTextToLayers; }
    /// Text adjustments of older settings become text layers once the layers are built.
    void setMigrateTextToLayers(bool migrate) { mMigrateTextToLayers = migrate; }
    /// Set while filling when the settings archive did not fit the document and was dropped.
    bool needsReset() const { return mNeedsReset; }
    /// A layered document is read as its composite.
    void setUseComposite(bool on) { mUseComposite = on; }
    void setDenoiseAIAdjustable(bool adjustable) { mDenoiseAIAdjustable = adjustable; }
    void setApplyLensCorrectionByDefault(bool apply) { mApplyLensCorrectionByDefault = apply; }
    void setUseGPU(bool use) { mUseGPU = use; }
    bool useGPU() const { return mUseGPU; }
    void setUseBasePixelTextures(bool use) { mUseBasePixelTextures = use; }
    bool useBasePixelTextures() const { return mUseBasePixelTextures; }
    /// At least one thread: a count of 0 would leave the work to no thread at all.
    void setMaxCPUs(int count);
    int maxCPUs() const { return mMaxCPUs; }
    void setForceLoadLayers(bool force) { mForceLoadLayers = force; }
    void setConduitHost(KXProductConduitHost host) { mConduitHost = host; }
    void setUseSandbox(bool on) { mUseSandbox = on; }
    void setPath(const KXQtPath& path) { mPath = path; }
    const KXQtPath& path() const { return mPath; }
    /// A file whose pixels replace the document's when it exists.
    void setBackupPath(const KXQtPath& path) { mBackupPath = path; }
    void setDocKey(const KXExploreKey& key) { mDocKey = key; }
    const KXExploreKey& docKey() const { return mDocKey; }
    void setCanvasRect100(const _KXRect& rect) { mCanvasRect100 = KXRectToKXRectF(rect); }

    // Reference options: each setter retains the new value, then releases the old one. Getters lend.
    void setDoc(__KXDoc* doc);
    __KXDoc* doc() const { return mDoc.get(); }
    void setImage(__KXImage* image);
    void setColorProfile(__KXColorProfile* profile);
    /// The catalog's lens-correction data of the photo (the document library's handle).
    void setLensData(void* data);
    void setPhotoSettings(CFDataRef settings);
    CFDataRef photoSettings() const { return mPhotoSettings.get(); }
    void setPreset(CFDataRef preset);
    void setStyle(CFDataRef style);
    void setMetaData(KXExploreMetadataProperties* metadata);
    KXExploreMetadataProperties* metaData() const { return mMetaData.get(); }
    /// The views whose base images each stack primes.
    void setViewInfos(PCDocViewInfos* infos);
    void setDocCtrlr(PCStackDocCtrlr* docCtrlr);
    PCStackDocCtrlr* docCtrlr() const { return mDocCtrlr.get(); }
    /// The progress object whose cancel ends the build with 1007 at its next step.
    void setCancelProgress(__KXProgress* progress);
    __KXProgress* cancelProgress() const { return mCancelProgress.get(); }
    /// The progress the user sees; cancelling it cancels the build too.
    void setDisplayProgress(__KXProgress* progress);
    __KXProgress* displayProgress() const { return mDisplayProgress.get(); }

    // Entry points; each returns 0 or an error.
    /// Turns the catalog key into a photo location and loads that.
    virtual int loadDoc2(const KXExploreKey& key);
    /// Loads the photo through the photo loader: its file (or cloud copy), its metadata and its edit settings, which
    /// are kept even when the load fails. A cancel found after loading gives 1007.
    virtual int loadDoc2(KXPhotoLocation* location);
    /// Adopts an open document and its settings archive (may be null), with the build's options; a valid key brings
    /// the catalog's lens data (1036 without the catalog service).
    int loadDoc(__KXDoc* doc, const __CFData* settings, const KXExploreKey& key, int maxCPUs, bool forceLoadLayers,
                bool applyLensCorrectionByDefault, bool removeLayers, __KXProgress* progress);
    int loadDoc(__KXDoc* doc, const __CFData* settings, int maxCPUs, bool forceLoadLayers,
                bool applyLensCorrectionByDefault, bool removeLayers, __KXProgress* progress)
    {
        return loadDoc(doc, settings, KXExploreKey(), maxCPUs, forceLoadLayers, applyLensCorrectionByDefault,
                       removeLayers, progress);
    }
    /// Builds an application document controller; it is in `docCtrlr` whatever the result (the caller owns it).
    int createDocCtrlr(PCStackDocCtrlr*& docCtrlr);
    /// As `createDocCtrlr`, for the host's preset processor: `docCtrlr` is set only when the build succeeds.
    int createDocCtrlrPresetProcessor(PCStackDocCtrlr*& docCtrlr);
    /// Fills a controller the caller made: merge or rebuild from the settings, then the base layer's state.
    int fillInDocCtrlr(PCStackDocCtrlr* docCtrlr);
    static int makeDocCtrlr(__KXDoc* doc, const __CFData* settings, const KXExploreKey& key,
                            const KXCoreStackBuilderParams& params, __KXProgress* progress,
                            KXCoreStackDocCtrlr*& docCtrlr);
    static int makeDocCtrlr(__KXDoc* doc, const __CFData* settings, const KXExploreKey& key, int maxCPUs,
                            bool forceLoadLayers, bool applyLensCorrectionByDefault, bool removeLayers,
                            __KXProgress* progress, KXCoreStackDocCtrlr*& docCtrlr);
    /// Takes settings from a settings-service record by its usage: photo settings, preset or style.
    int loadSettings(KXNDPresetWrapper* record);

    /// A document is held and the document library reports it as partly loaded.
    bool isPartiallyLoaded() const;
    /// A document is held with 8 to 16 bits per channel in RGB.
    bool isValidDepthAndColor() const;
    /// The part of the settings archive read: 0 settings only, 1 with the user snapshots.
    int archivePart() const { return mLoadArchiveSettingsOnly ? 0 : 1; }
    static QString tr(const char* text, const char* disambiguation = nullptr, int count = -1);

    // Base-pixel texture budget.
    /// The bytes the document's base pixels would take as textures along the layer path that filling takes.
    uint64_t projectedDocBasePixelTextureBytes(CFDataRef settings) const;
    uint64_t projectedLayerBasePixelTextureBytes(__KXDoc* doc, int index) const;
    /// Turns base-pixel textures off for the whole build when that projection puts the GPU over its budget.
    void applyLoadTimeBasePixelTextureBudgetPolicy(CFDataRef settings);
    static uint64_t estimatedBasePixelTextureBytes(__KXImage* image);
    static uint64_t estimatedBasePixelTextureBytes(_KXRectF rect, int depth, int planes);
    static bool projectedBasePixelTexturesOverBudget(uint64_t bytes);
    static bool shouldUseBasePixelTexturesForImage(bool requested, __KXImage* image);

    // Proxy and RAW documents.
    /// A smaller stand-in for a document whose long edge is above `longEdgeMax` (the document itself otherwise, and
    /// for a document that is a stand-in already), with one more reference.
    static int createProxyDoc(__KXDoc* doc, bool isDNG, __KXDoc*& out);
    /// The stand-in of a RAW document: freshly developed chroma pixels at the scale, as one layer.
    static int createProxyDocRaw(__KXDoc* doc, bool isDNG, float scale, __KXDoc*& out);
    /// The linear image information of RAW data; the caller owns `out` whatever the result.
    static int createLinearImageInfo(__KXDocRawData* rawData, KXLensData* lens, bool isDNG, __KXLinearImageInfo*& out);
    /// A lens record from the metadata, or null; always 0.
    static int createLensData(const __KXMetaData* metadata, KXLensData*& out);
    /// Whether the document has RAW data.
    static bool KXDocIsRaw(__KXDoc* doc);
    /// The long edge above which a document gets a stand-in; 3264 unless the host changes it.
    static int longEdgeMax() { return sLongEdgeMax; }
    static void setLongEdgeMax(int edge) { sLongEdgeMax = edge; }

    // Documents and layers that don't come from a photo file. Each out value holds one reference for the caller.
    /// A document with the canvas and properties of the template (which must have a path), and no layers.
    static int createNewFileDocCtrlr(__KXDoc* doc, PCStackDocCtrlr*& out);
    /// As above, with one layer "Layer 0": filled with an opaque colour, else the image centred on the canvas, else a
    /// transparent fill.
    static int createNewFileDocCtrlr(__KXDoc* doc, const QColor& color, __KXImage* image, __KXColorProfile*& profile,
                                     PCStackDocCtrlr*& out);
    /// An application layer over the image (and its mask), developed and with its effects group; without a profile
    /// the image is taken as ProPhoto with gamma 2.2. Out is set only on success.
    static int createLayer(const KXCoreStackBuilderParams& params, __KXImage* image, __KXImage* maskImage,
                           __KXColorProfile* profile, __KXProgress* progress, KXCoreStackLayer*& out);
    /// A named pixel layer of the image at its own place, with a develop group but no effects group.
    static int createPixelLayer(const KXCoreStackBuilderParams& params, const QString& name, __KXImage* image,
                                __KXColorProfile* profile, KXCoreStackLayer*& out);

protected:
    // Filling the controller.
    int fillInDocCtrlrImpl(CFDataRef settings, PCStackDocCtrlr* docCtrlr);
    int fillInDocCtrlrPhotoshopConduit(__KXDoc* doc, CFDataRef settings, PCStackDocCtrlr* docCtrlr);
    /// One layer per document layer.
    int fillInLayers(__KXDoc* doc, KXCoreStackDocCtrlr* docCtrlr);
    /// Marks layer 0 of a one-layer document as its base layer when it is the photo itself.
    void setBaseLayerState(KXCoreStackDocCtrlr* docCtrlr);
    /// Whether the settings archive loads and has the layer count this document needs (true without either).
    bool photoSettingsValidForDoc(CFDataRef settings) const;
    /// The layer count the archive must have for this document; -1 for any.
    int expectedSettingsLayerCountForDoc(CFDataRef settings) const;
    /// The backup file's pixels replace the document's when the backup exists.
    int loadBackupPixels(__KXProgress* progress);
    /// The stack and then the target layer of a merged archive, configured for editing.
    int configureMergedTarget(KXCoreStackDocCtrlr* docCtrlr, int& result);

    // Layer stacks.
    /// Makes, or completes when the settings archive made it, the controller's layer for the document layer.
    int addLayer(KXCoreStackDocCtrlr* docCtrlr, __KXDoc* doc, int index);
    /// A new layer of the controller with the document layer's name, visibility, place, blend mode and opacity, and a
    /// new stack that holds the settings of the layer's smart item where it has one.
    int makeLayerFromDocLayer(KXCoreStackDocCtrlr* docCtrlr, __KXLayer* source, CFTypeRef smartItem,
                              KXSharedPtrCpp<KXCoreStackLayer>& layer, KXSharedPtrCpp<KXCoreStackCtrlr>& stack);
    /// Loads the document layer's pixels into its stack and configures it, with its lens, linear and CFA information.
    int loadLayerPixels(__KXDoc* doc, __KXLayer* source, CFTypeRef smartItem, KXCoreStackCtrlr* stack);
    /// The one layer of a single-layer document; the index goes to the stack (0 for a photo, -2 for a composite).
    int addSingleLayer(KXCoreStackDocCtrlr* docCtrlr, CFDataRef settings, int layerIndex);
    int prepareSingleLayerStackCtrlr(KXCoreStackCtrlr* stack, CFDataRef settings);
    int createImageParamsForDoc(__KXDoc* doc, bool useComposite, KXCoreStackImageParams*& out);
    /// Primes the stack's base images at the fit magnification of each view.
    int buildMips(KXCoreStackCtrlr* stack);
    /// The catalog GUID of the document's key; empty without a key or catalog.
    QString exploreGuid();
    /// A new layer of the document with the builder's pixel caching and edit flag, holding a new stack.
    int makeLayerWithStack(KXCoreStackDocCtrlr* docCtrlr, KXSharedPtrCpp<KXCoreStackLayer>& layer,
                           KXSharedPtrCpp<KXCoreStackCtrlr>& stack);
    /// Configures the stack (and, after it, the layer) for editing when they need it, in the current display slice.
    int configureStackForEditing(KXCoreStackCtrlr* stack);
    int configureLayerForEditing(KXCoreStackLayer* layer, bool useBasePixelTextures);

    // Proxy and RAW documents.
    int createDocFromLinearImageInfo(__KXImage* image, _KXRect rect, __KXLinearImageInfo* linearInfo,
                                     __KXDocRawData* rawData, int orientation, bool scaledProxy, __KXDoc*& out);
    /// The stack's linear image information, with the lens of the document's metadata.
    int setupLinearImageInfo(PCStackCtrlr* stack);
    /// The document layer's CFA image information, or else the stack's own (null for photos without a mosaic).
    int setupCFAImageInfo(__KXLayer* layer, KXCoreStackCtrlr* stack);
    /// The lens correction of the catalog, the metadata or the lens manager, with the burned-in state.
    int applyLensData(PCStackCtrlr* stack);
    bool supportsNeedToApplyLensCorrectionData() const;
    int applyCameraMetadata(PCStackCtrlr* stack);

    // The displayed stage: 0 to kDisplayLoadUnits loading pixels, then one slice per layer up to kDisplayStageUnits.
    static constexpr int kDisplayStageUnits = 300000;
    static constexpr int kDisplayLoadUnits = 100000;
    void beginDisplayProgress();
    void completeLoadPixelsDisplayProgress();
    void endDisplayProgress(bool success);
    void beginLayerDisplayProgress(int index, int count);
    void updateLayerDisplayProgress(const QString& text);
    void endLayerDisplayProgress(bool success);
    /// The run reports into the range of the display; without an open stage it gets no display progress.
    void setConfigDisplayProgress(KXCoreStackConfig& config, int from, int to);
    int loadPixelsProgress(__KXProgress* progress, KXProgressCmdType command);
    int configDisplayProgress(__KXProgress* progress, KXProgressCmdType command);
    int progress(__KXProgress* progress, KXProgressCmdType command);
    static int loadPixelsProgressCB(__KXProgress* progress, KXProgressCmdType command);
    static int configDisplayProgressCB(__KXProgress* progress, KXProgressCmdType command);
    static int progressCB(__KXProgress* progress, KXProgressCmdType command);
    static void displayProgressCancelCB(__KXProgress* progress, void* context, bool cancelled);
    /// 1007 when either progress is cancelled.
    int cancelStatus() const;
    void moveDisplay(int position);

    /// The document layers that filling builds (rather than one layer from the composite or the photo).
    bool isLayered() const;
    bool isPhotoshopConduit() const { return mConduitHost == kKXProductConduitHostPhotoshop; }
    bool isMergeHost() const
    {
        return mConduitHost == kKXProductConduitHostMerge || mConduitHost == kKXProductConduitHostMergeOther;
    }
    bool isSingleFileDoc() const;
    static bool isPhotoshopFormat(__KXDoc* doc);
    /// The document's metadata dimensions, else the size of its bounds.
    static _KXSize fullSize(__KXDoc* doc);

private:
    static inline int sLongEdgeMax = 3264;

    IKXHostConfig* mHostConfig = nullptr;
    KXSharedPtrC<__KXProgress> mCancelProgress;
    KXSharedPtrC<__KXProgress> mDisplayProgress;
    QString mStageTitle;
    int mStagePosition = 0;
    int mLayerStageStart = 0;
    int mLayerStageMid = 0;
    int mLayerStageEnd = 0;
    int mConfigStageFrom = 0;
    int mConfigStageTo = 0;
    int mConfigStagePosition = 0;
    bool mStageOpen = false;
    KXSharedPtrC<__KXDoc> mDoc;
    KXSharedPtrC<__KXImage> mImage;
    KXSharedPtrC<__KXColorProfile> mColorProfile;
    void* mLensData = nullptr;
    bool mUseComposite = false;
    bool mDenoiseAIAdjustable = false;
    bool mApplyLensCorrectionByDefault = true;
    KXSharedPtrC<CFDataRef> mPhotoSettings;
    KXSharedPtrC<CFDataRef> mPreset;
    KXSharedPtrC<CFDataRef> mStyle;
    KXSharedPtrCpp<KXExploreMetadataProperties> mMetaData;
    KXSharedPtrCpp<PCDocViewInfos> mViewInfos;
    KXSharedPtrCpp<PCStackDocCtrlr> mDocCtrlr;
    KXQtPath mPath;
    KXQtPath mBackupPath;
    KXExploreKey mDocKey;
    bool mNeedsReset = false;
    _KXRectF mCanvasRect100 {};
    bool mUseGPU = false;
    bool mUseBasePixelTextures = false;
    /// 0 leaves the stacks' CPU work without a limit.
    int mMaxCPUs = 0;
    bool mForceLoadLayers = false;
    KXProductConduitHost mConduitHost = kKXProductConduitHostNone;
    bool mCachePixels = false;
    bool mEdit = false;
    bool mLoadPixels = true;
    bool mRemoveLayers = true;
    bool mLoad16Bit = true;
    bool mOrientPixels = true;
    bool mUseSandbox = true;
    int mDataSourceType = 0;
    bool mMergePhotoSettings = false;
    bool mDisableNoiseAndSharpen = false;
    bool mLoadArchiveSettingsOnly = false;
    bool mMigrateTextToLayers = false;
};
