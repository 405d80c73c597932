#pragma once

#include "Common/KXCoreEdit/Controllers/KXCoreStackChangeMsg.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackCopyParams.h"
#include "Common/KXCoreEdit/View/KXCoreViewDataProvider.h"
#include "Common/KXCoreImage/Engine/KXCoreStackMaskTypes.h"
#include "Common/KXCoreImage/Filters/Base/IKXCoreStackCtrlr.h"
#include "Common/Utilities/KXQtPath.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXSharedPtr.h"
#include "Platform/Foundation/CFBase.h"

#include <QList>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

class IKXCoreStackCreateArchiveDelegate;
class IKXCoreStackDocCtrlr;
class IKXCoreStackLayer;
class IKXCoreStackLoadArchiveDelete;
class IKXCoreStackTraversalDelegate;
class KXCoreResourceInfo;
class IKXRawlixData;
class KXCoreFilterRAWDecodeStage2;
class KXCoreStackBroadcaster;
class KXCoreStackImageParams;
class KXCoreStackRawPackage;
class KXCoreStackBundleCrop;
class KXCoreStackBundleInfo;
class KXCoreStackBundleInfoMgr;
class KXCoreStackCache;
class KXCoreStackCacheEntry;
class KXCoreStackCachedItemGroup;
class KXCoreStackColorProfile;
struct KXCoreStackPellardReference;
struct KXCoreStackCropInfo;
struct KXCoreStackCropPresetInfo;
struct KXCoreRotateParams;
class KXCoreStackFlattenInfo;
class KXCoreStackListener;
class KXCoreStackMapPoint;
class KXAIQuickMaskSelection;
class KXCoreStackMaskBundle;
class KXCoreStackMaskBundleLine;
class KXCoreStackMaskGroup;
struct KXCoreStackCreateMaskParams;
struct KXCoreFilterBrushMaskParams;
struct StrokeElement;
class TelarBugModel;
using __KXPreviewBugModel = TelarBugModel;
class KXCoreStackModel;
class KXCoreStackPath;
class QColor;
class QTextStream;
struct __CFData;
struct __KXCFAImageInfo;
struct __KXDoc;
struct __KXLinearImageInfo;
struct __CFDictionary;

/// The controller of one edit stack: the ordered adjustments applied to one image (a photo, a document's own stack, or
/// a document layer's stack). It owns the stack's node tree, the source pixels and their mips, the target bundle, named
/// image caches and two coordinate mappers, and the broadcaster through which every edit it makes is announced.
///
/// Two faces: as a `KXCoreViewDataProvider` it gives the canvas the image of its stack; as an `IKXCoreStackCtrlr` it is
/// what the nodes of the stack see of their controller. Abstract: each kind supplies the named images and the copy.
///
/// Reference counted, created with one reference. Used from one thread at a time; its fields are not locked. The
/// process-wide registries are filled while the stack model is registered, before the first document is built.
class KXLensData;
class KXCoreStackCtrlr : public KXCoreViewDataProvider, public IKXCoreStackCtrlr {
public:
    using Factory = std::function<KXCoreStackCtrlr*()>;

    KXCoreStackCtrlr();
    ~KXCoreStackCtrlr() override;
    KXCoreStackCtrlr(const KXCoreStackCtrlr&) = delete;
    KXCoreStackCtrlr& operator=(const KXCoreStackCtrlr&) = delete;

    // The process-wide switches.
    static void setLogObjectUse(bool log);
    static void setLogUITargeting(bool log);
    static bool logUITargeting();
    static void setLogPerformance(bool log);
    static bool logPerformance();
    static void setDefaultApplyLensCorrectionRawDefault(bool apply);
    /// How many controllers are alive; counted only while object use is logged.
    static int liveInstanceCount();

    // The registry of controller kinds.
    static void registerInstance(const QString& kindID, const Factory& factory);
    /// A new controller of the kind (one reference for the caller); 1002 for a kind nobody registered.
    static int createInstance(const QString& kindID, KXCoreStackCtrlr*& ctrlr);

    // Data provider.
    int createImage(KXCoreStackCreateImageParams& params, KXCoreImage*& image) override;
    _KXRectF origImageRectAt100() override;
    _KXRectF filteredImageRectAt100() override;
    bool imageLoaded() override;
    void invalidateCache() override;

    // Archives.
    virtual int createInfo(IKXCoreStackCreateArchiveDelegate* delegate, __CFDictionary*& info);
    int createArchive(IKXCoreStackCreateArchiveDelegate* delegate, const __CFData*& archive);
    int createArchiveWithTarget(const __CFData*& archive);
    virtual int loadArchive(const __CFData* archive);
    int loadArchive(IKXCoreStackLoadArchiveDelete* delegate, const __CFData* archive);
    virtual int loadInfo(const __CFDictionary* info);
    int loadInfo(IKXCoreStackLoadArchiveDelete* delegate, const __CFDictionary* info);
    bool hasArchive() const { return mHasArchive; }
    void setHasArchive(bool has) { mHasArchive = has; }

    // Bundles, groups and targets.
    int insertBundleAtIndex(KXCoreStackGroup* group, int index, KXCoreStackBundle* bundle, const QString& context);
    int insertBundleAtIndex(KXCoreStackGroup* group, int index, KXCoreStackBundle* bundle, KXCoreStackChangeMsg* msg);
    int moveBundleToIndex(KXCoreStackBundle* bundle, int index);
    int removeBundle(KXCoreStackBundle* bundle, KXCoreStackChangeMsg* msg);
    int resetBundle(KXCoreStackBundle* bundle);
    virtual int reloadBundle(KXCoreStackBundle* bundle, const __CFDictionary* info);
    int resetBundleName(KXCoreStackBundle* bundle, const QString& name);
    int bundlesChanged(const std::vector<KXCoreStackBundle*>& bundles);
    /// Borrowed.
    KXCoreStackBundle* bundleForPath(const KXCoreStackPath& path);
    int insertGroupAtIndex(KXCoreStackGroup* group, int index);
    int removeGroup(KXCoreStackGroup* group);
    KXCoreStackGroup* groupWithClassID(const QString& classID) override;
    bool hasGroupWithID(const QString& classID);
    KXCoreStackGroup* lastGroup();
    QList<QString> getGroupIDs();
    void setTargetBundle(KXCoreStackBundle* bundle) override;
    void setTargetBundleNoMessage(KXCoreStackBundle* bundle);
    KXCoreStackBundle* targetBundle() override { return mTargetBundle.get(); }
    KXCoreStackMaskBundle* targetMaskBundle();
    virtual void beginLiveUpdate(KXCoreStackBundle* bundle);
    virtual bool endLiveUpdate();
    bool liveUpdate() const { return mLiveUpdate; }
    void shouldFlatten(KXCoreStackFlattenInfo& info);
    virtual void invalidateAll();
    virtual int makeUnique() { return 0; }
    virtual bool insertEffectsGroupAtTarget() { return false; }
    virtual void setInsertEffectsGroupAtTarget(bool insert) { (void)insert; }

    // Masks of a bundle. Each announces a modification of the bundle after it changed.
    int makeMask(KXCoreStackBundle* bundle, KXCoreStackMaskGroup*& mask);
    int invertMask(KXCoreStackBundle* bundle);
    int setMaskEnabled(KXCoreStackBundle* bundle, bool enabled);
    /// A copy of the bundle's mask for the caller; nothing is announced.
    int copyMask(KXCoreStackBundle* bundle, KXCoreStackMaskGroup*& mask);
    int pasteMask(KXCoreStackBundle* bundle, KXCoreStackMaskGroup* mask);
    int resetMask(KXCoreStackBundle* bundle);
    bool canResetMask(KXCoreStackBundle* bundle);
    int maskUpdated(KXCoreStackBundle* bundle);
    /// Gives the bundle a copy of the mask group, or no mask for null.
    int reloadBundleMask(KXCoreStackBundle* bundle, KXCoreStackMaskGroup* mask);
    // Single mask bundles; each change is announced as a modification of the bundle that owns the mask.
    int toggleMaskBundleInvert(KXCoreStackMaskBundle* maskBundle);
    int setMaskBundleInvert(KXCoreStackMaskBundle* maskBundle, bool invert);
    int setMaskBundleEnabled(KXCoreStackMaskBundle* maskBundle, bool enabled);
    int setMaskBundleCompositeOp(KXCoreStackMaskBundle* maskBundle, KXCoreStackMaskCompositeOp op);
    int updateMaskBundle(KXCoreStackMaskBundle* maskBundle, bool notify);
    int removeMaskBundle(KXCoreStackMaskBundle* maskBundle);
    /// A luminosity mask of the bundle's picture (its transparency with `useTransparency`).
    int makeLuminosityMask(KXCoreStackBundle* bundle, bool useTransparency, const KXCoreStackCreateMaskParams& params);
    /// A colour-range mask added to the target bundle's mask.
    int addColorRange(const KXCoreStackCreateMaskParams& params);
    /// Adds the line to the target bundle's mask and makes it the group's target mask bundle.
    int addLineMask(KXCoreStackMaskBundleLine* line);

    // Brush strokes into the target bundle. `beginStroke` fills in the brush's mip magnification from the chroma
    // mips; the end of a stroke is announced.
    int beginStroke(KXCoreFilterBrushMaskParams& brush, const StrokeElement& element);
    int addToStroke(const StrokeElement& element);
    int endStroke();
    int endStroke(KXCoreStackBundle* bundle);

    // Gradient masks of the target bundle. Without a target the queries answer 0, null or -1.
    int addBug(__KXPreviewBugModel* model, const KXCoreStackCreateMaskParams& params);
    int deleteBug(__KXPreviewBugModel* model);
    int invalidateBug(__KXPreviewBugModel* model, bool notify);
    int startBug();
    int endBug();
    int bugCount();
    /// Borrowed.
    __KXPreviewBugModel* bugModelAtIndex(int index);
    int indexOfBug(__KXPreviewBugModel* model);
    /// Borrowed.
    __KXPreviewBugModel* selectedBug();
    void setSelectedBug(__KXPreviewBugModel* model);
    /// Announces a modification of the bundle (when anyone listens).
    void announceModify(KXCoreStackBundle* bundle);

    // Crop and rotation parameters.
    /// The stack's crop bundle (borrowed), made when it has none; 1025 for a kind without one.
    virtual int makeCropBundle(KXCoreStackBundleCrop*& bundle);
    virtual KXCoreStackBundleCrop* cropBundle() { return nullptr; }
    virtual int replaceCropBundle(KXCoreStackBundleCrop* bundle);
    static bool isCropBundle(KXCoreStackBundle* bundle);
    virtual int cropInfo(KXCoreStackCropInfo& info);
    virtual int setCropInfo(const KXCoreStackCropInfo& info);
    virtual int setCropAndPresetInfo(const KXCoreStackCropInfo& info, const KXCoreStackCropPresetInfo& preset);
    /// Tells every bundle of the stack that the crop changed; nothing when it did not.
    int cropBundles(KXCoreCropParams& params) override;
    virtual int containerRectChanged(_KXRectF& oldRect, _KXRectF& newRect);
    int fillRotateParams(KXMetaDataOrientation orientation, KXCoreRotateParams& params);

    // Image creation and mapping.
    virtual int createBundleMaskImage(KXCoreStackBundle* bundle, const _KXRectF& targetRect, int maskIndex,
                                      KXCoreImage*& image);
    int createImageWithTransform(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                                 KXCoreImage*& image) override;
    int createMapPointImage(KXCoreStackCreateImageParams& params, KXCoreImage* input, KXCoreImage*& image) override;
    void invalidateRenderID(const QString& renderID) override;
    _KXPointF mapPointBackward(_KXPointF point) override;
    _KXPointF mapPointForward(_KXPointF point, KXCoreStackMapPointLevel level) override;
    int mapPointsBackward(int count, _KXPointF* points) override;
    int mapPointsForward(int count, _KXPointF* points) override;
    _KXRectF mapRectBackward(_KXRectF rect) override;
    _KXRectF mapRectForward(_KXRectF rect) override;
    float mapAngleForward(float angle, KXCoreStackMapPointLevel level) override;
    float mapAngleBackward(float angle) override;
    float scalingFactorForward(KXCoreStackMapPointLevel level) override;
    void resetMapPoint() override;
    virtual void invalidateOnLayerTransform() {}
    virtual int updateCachedGroup(KXCoreStackCachedItemGroup& group)
    {
        (void)group;
        return 0;
    }

    // The bundle catalogue: the bundle definitions by the group they belong in.
    static int registerBundleInfoMgr(const QString& groupID, KXCoreStackBundleInfoMgr* manager);
    /// Reads the bundle definitions from JSON text into a new manager and registers it.
    static int registerBundleInfoMgr(const QString& groupID, const char* json);
    static int unRegisterBundleInfoMgr(const QString& groupID);
    /// Borrowed; null when the group or the bundle class is unknown.
    static KXCoreStackBundleInfo* bundleInfoWithClassIDStatic(const QString& groupID, const QString& bundleID);
    KXCoreStackBundleInfo* bundleInfoWithClassID(const QString& groupID, const QString& bundleID);
    static std::vector<KXCoreStackBundleInfo*> bundleInfos(const QString& groupID);
    static std::vector<KXCoreStackBundleInfo*> bundleInfos(const QString& groupID,
                                                           const std::vector<QString>& bundleIDs);
    static std::vector<QString> goupClassIDsForBundleClassID(const QString& bundleID);
    /// A new bundle of the definition's kind, initialised from it; the caller owns it.
    static int createBundleInstance(KXCoreStackBundleInfo* info, KXCoreStackBundle*& bundle);
    int createBundleInstanceWithBlackMask(const QString& groupID, const QString& bundleID, KXCoreStackBundle*& bundle);
    int createBundleInstanceWithWhiteMask(const QString& groupID, const QString& bundleID, KXCoreStackBundle*& bundle);
    /// A new bundle whose mask is an AI mask showing `pixels` (stored under the stack's model ID) for the selection
    /// and categories; the caller owns it. The last argument is not used.
    int createBundleInstanceWithAIQuickMask(const QString& groupID, const QString& bundleID, KXCorePixelPair* pixels,
                                            const KXAIQuickMaskSelection& selection,
                                            const KXCoreStackCreateMaskParams& params, bool paintOut,
                                            const std::set<unsigned int>& categories, int unused,
                                            KXCoreStackBundle*& bundle);

    // Copies.
    virtual int createCopy(KXCoreStackCtrlr*& copy, const KXCoreStackCopyParams& params) = 0;

    // Listeners and broadcaster.
    int addListener(KXCoreStackListener* listener);
    int removeListener(KXCoreStackListener* listener);
    /// Shares the broadcaster (a reference is taken); null leaves the controller silent.
    virtual void setBroadcaster(KXCoreStackBroadcaster* broadcaster);
    /// Borrowed.
    virtual KXCoreStackBroadcaster* broadcaster() { return mBroadcaster.get(); }
    void setSendMessages(bool send);
    bool broadcastMessagesEnabled();
    void stackChanged(bool inDownSample);
    void stackChangedRetouch();

    // Source pixels, mips and magnification.
    int baseImageForMag(const QString& renderID, float mag, KXCoreImage*& image) override;
    int primeBaseImages(KXCoreStackCreateImageParams& params) override;
    void magChanged(const QString& renderID) override;
    int autoMip(__KXImage*& image) override;
    /// The unedited source rendered without colour correction at a power-of-two reduction to about 1024 pixels on the
    /// long edge, made into the chain's kind of small image; for the automatic analyses. Blocks until rendered.
    int createGammaCorrectedAutoMip(__KXImage*& image) override;
    KXCoreImage* base100CoreImage() override;
    __KXImage* base100Image();
    KXCorePixelPair* base100PixelPair();
    bool hasPixels() override;
    float calcMipMag(float mag) override;
    float calcFitMag(bool constrain, _KXSizeF viewSize, const _KXRectF& rect) override;
    _KXRectF loadedPixelsRectAt100();
    _KXRectF canvasRectAt100() override;
    _KXRectF filteredCanvasRectAt100();
    int updateOrigImageRectAt100(_KXRectF rect);
    KXMetaDataOrientation orientation() override;
    KXCoreStackBasePixelInfo basePixelInfo() override;
    virtual uint64_t calcUncompressedSize();
    virtual void unloadCachedPixels();
    void removeUnusedCPUPixels();
    virtual int createCleanChromaPixels(bool copy, KXCorePixelPair*& pixels);
    int saveOriginalChromaPixels() override;
    int restoreOriginalChromaPixels(__KXProgress* progress);
    /// Reads the original pixels again: developed anew from the RAW source, or from the layer (or composite) of the
    /// original file; a RAW proxy restores nothing.
    int restoreOriginalChromaPixelsFromFile(__KXProgress* progress);
    void setOriginalChromaPixels(__KXImage* pixels);
    __KXImage* originalChromaPixels() const { return mOriginalChromaPixels.get(); }
    KXCoreStackMips* chromaMips() override { return mChromaMips.get(); }
    KXCoreStackMips* mapRefMips() override { return mMapRefMips.get(); }
    KXCoreStackMips* edgeMapMips() override { return mEdgeMapMips.get(); }
    KXCoreStackMips* HRMapMips() override { return mHRMapMips.get(); }
    virtual KXCoreStackBundle* mipBundle() { return nullptr; }
    virtual int fillBasePixelsWithColor(QColor& color)
    {
        (void)color;
        return 0;
    }
    virtual int createKXIMageForRect(_KXRect rect, __KXImage*& image);

    // Base pixel textures.
    bool useBasePixelTextures() override { return mUseBasePixelTextures; }
    /// Only the first call decides.
    void setUseBasePixelTextures(bool use);
    /// The texture mode has been chosen; later choices change nothing.
    bool useBasePixelTexturesSet() const { return mUseBasePixelTexturesSet; }
    /// Keeps the base pixels in memory and gives their textures back; stops at the first chain that fails.
    int releaseBasePixelTexturesToMemory() override;
    /// Makes the textures again from the memory pixels.
    int restoreBasePixelTexturesFromMemory() override;

    // Stack-wide questions the nodes ask.
    __KXColorProfile* colorProfile() override { return mColorProfile.get(); }
    int configure() override;
    virtual int configure2(__KXProgress* progress);
    /// Takes the source over: a document, or a CPU image with its profile, and the record's options.
    virtual int loadImage(KXCoreStackImageParams* params);
    /// Configures from another stack's RAW package.
    int configureRawPackage(const KXCoreStackRawPackage& package);
    KXCoreStackRawPackage rawPackage();
    int processVersion() override;
    /// Whether stored settings fit this stack: the model records no orientation, or the same one and size.
    bool settingsSanityCheck(KXMetaDataOrientation orientation, _KXSize size);
    void setRawDataOrientation(KXMetaDataOrientation orientation);
    bool rawEngineEnabled() { return mMapRefMips != nullptr; }
    void setDoc(__KXDoc* doc);
    void setImage(__KXImage* image);
    void setRawData(__KXDocRawData* rawData);
    __KXLinearImageInfo* linearImageInfo() const { return mLinearImageInfo.get(); }
    void setLinearImageInfo(__KXLinearImageInfo* info);
    __KXCFAImageInfo* cfaImageInfo() const { return mCFAImageInfo.get(); }
    void setCFAImageInfo(__KXCFAImageInfo* info);
    int imagePixelsAt100Copy(__KXImage*& image) override;
    __KXDocRawData* rawData() override { return mRawData.get(); }
    float relative100Scale() override { return mRelative100Scale; }
    QString modelID() override;
    void setModelID(const QString& modelID);
    int applyPixelsToBaseImage(__KXImage* pixels, bool reconfigure) override;
    int applyPixelPairToBaseImage(KXCorePixelPair* pixels, bool reconfigure) override;
    int settingsVersion() override;
    int rotate(KXMetaDataOrientation orientation, bool flagA, bool flagB, KXCoreStackChangeMsg* message) override;
    int rotateDirection(KXCoreRotateDirection direction, bool flagA, bool flagB,
                        KXCoreStackChangeMsg* message) override;
    int resize(_KXRect rect, bool flagA, bool flagB, KXCoreStackChangeMsg* message) override;
    int adjustOrigin(_KXPoint origin) override;
    KXCoreStackFilterPath filterPathHint() override { return mFilterPathHint; }
    void setFilterPathHint(KXCoreStackFilterPath hint) { mFilterPathHint = hint; }
    bool preferGPU() override { return mFilterPathHint == 2; }
    virtual void setPreferGPU(bool prefer) { mFilterPathHint = 1 + int(prefer); }
    void setUseGPU(bool use) { setPreferGPU(use); }
    int renderWeight() override { return mRenderWeight; }
    void childChanged(const QString& renderID) override;
    int maxCPUs() override { return mMaxCPUs; }
    /// The automatic development's reference preview of the photo, read ahead while the base pixels were built: taken
    /// once, by the first to ask.
    std::shared_ptr<KXCoreStackPellardReference> takePellardReference() { return std::move(mPellardReference); }
    void setMaxCPUs(int count) { mMaxCPUs = count; }
    bool isLayerStack() override { return false; }
    bool isDocStack() override { return false; }
    void setDocResolutionX(float resolution) override;
    float docResolutionX() override;
    void setDocResolutionY(float resolution) override;
    float docResolutionY() override;
    void setDocDensityUnits(KXCoreStackDensityUnits units) override;
    KXCoreStackDensityUnits docDensityUnits() override;
    int makeAIQuickMask(__KXProgress* progress, KXAIQuickMask*& mask) override;
    int refineMaskOriginalImagePixelsCopy(int mattingVersion, __KXImage*& pixels) override;
    int rebuildAIQuickMask() override;
    int makeSegmentAnything(__KXProgress* progress, int version, KXCoreMLSegmentAnything*& service) override;
    int rebuildSegmentAnything() override;
    QString docExploreGlobalID() override;
    void requiredAssets(std::vector<t_KXCoreStackAsset>& assets) override;
    int inferencePriorityBias() const override;
    void setSubjectMaskVersion(int version) override;
    int subjectMaskVersion() override;
    bool cachePixels() override { return mCachePixels; }
    void setCachePixels(bool cache) { mCachePixels = cache; }
    void setSkyMaskMethod(SkyMaskMethod method) override;
    SkyMaskMethod skyMaskMethod() override;
    virtual bool supportsLayerText() { return false; }
    virtual bool hasLayerText() { return false; }

    // Model forwards.
    bool cachedItemDirty();
    void createDescription(QTextStream& stream);
    int markAllDirty(bool dirty)
    {
        (void)dirty;
        return 0;
    }
    void resourceInfo(KXCoreResourceInfo& info);
    void visit(IKXCoreStackTraversalDelegate* delegate);

    // Plain accessors.
    /// Borrowed.
    KXCoreStackModel* stackModel() const { return mStackModel.get(); }
    __KXDoc* doc() const { return mDoc.get(); }
    IKXCoreStackDocCtrlr* docCtrlr() const { return mDocCtrlr; }
    void setDocCtrlr(IKXCoreStackDocCtrlr* docCtrlr) { mDocCtrlr = docCtrlr; }
    IKXCoreStackLayer* docLayer() const { return mDocLayer; }
    void setDocLayer(IKXCoreStackLayer* docLayer) { mDocLayer = docLayer; }
    /// Borrowed.
    KXCoreStackMapPoint* mapPoint() const { return mMapPoint.get(); }
    KXCoreStackMapPoint* localMapPoint() const { return mLocalMapPoint.get(); }
    bool edit() const { return mEdit; }
    void setEdit(bool edit) { mEdit = edit; }
    bool allowRotate() const { return mAllowRotate; }
    void setAllowRotate(bool allow) { mAllowRotate = allow; }
    bool applyLensCorrectionRawDefault() const { return mApplyLensCorrectionRawDefault; }
    void setApplyLensCorrectionRawDefault(bool apply) { mApplyLensCorrectionRawDefault = apply; }
    bool applyStage1Edits() const { return mApplyStage1Edits; }
    void setApplyStage1Edits(bool apply) { mApplyStage1Edits = apply; }
    KXImageDataSourceType dataSourceType() const { return mDataSourceType; }
    void setDataSourceType(KXImageDataSourceType type) { mDataSourceType = type; }
    bool disableNoiseAndSharpen() const { return mDisableNoiseAndSharpen; }
    void setDisableNoiseAndSharpen(bool disable) { mDisableNoiseAndSharpen = disable; }
    bool lensCorrectionBurned() const { return mLensCorrectionBurned; }
    void setLensCorrectionBurned(bool burned) { mLensCorrectionBurned = burned; }
    KXMetaDataOrientation originalOrientation() const { return mOriginalOrientation; }
    void setOriginalOrientation(KXMetaDataOrientation orientation) { mOriginalOrientation = orientation; }
    bool supportsHotPixel() const { return mSupportsHotPixel; }
    bool isRaw() const { return mIsRaw; }
    bool orientPixels() const { return mOrientPixels; }
    void setOrientPixels(bool orient) { mOrientPixels = orient; }
    bool releaseSourcesAfterConfigure() const { return mReleaseSourcesAfterConfigure; }
    void setReleaseSourcesAfterConfigure(bool release) { mReleaseSourcesAfterConfigure = release; }
    bool scaledProxy() const { return mScaledProxy; }
    int originalLayerIndex() const { return mOriginalLayerIndex; }
    void setOriginalLayerIndex(int index) { mOriginalLayerIndex = index; }
    const KXQtPath& originalFilePath() const { return mOriginalFilePath; }
    void setOriginalFilePath(const KXQtPath& path) { mOriginalFilePath = path; }
    void setOrigRectAt100(const _KXRectF& rect) { mOrigRectAt100 = rect; }
    const QString& ctrlrClassID() const { return mCtrlrClassID; }
    QString exploreGuid();
    void setExploreGuid(const QString& guid);
    _KXSize settingsDimension();
    KXMetaDataOrientation settingsOrientation();
    void setSettingsOrientation(KXMetaDataOrientation orientation);
    bool photosettingRawData();
    void setPhotoSettingRawData(bool raw);

    /// Makes the request's base image once for a test or a host that loads pixels itself; the controller takes a
    /// reference on the image.
    void setChromaPixels(__KXImage* pixels);
    void setChromaPixelPair(KXCorePixelPair* pixels);
    /// Develops the chroma pixels again from the RAW data, with the current choice about hot pixels; 1026 without RAW
    /// data.
    int rebuildChroma();

protected:
    /// Turns the first-stage pixels (chroma and maps) and the rectangle at 100 % together.
    int orientStage1(const KXCoreRotateParams& params);
    /// Returns the controller to the unconfigured state, keeping the stack model, broadcaster and map points.
    void clear();
    int finalizeModel(bool flag);
    void setRelative100Scale(float scale) { mRelative100Scale = scale; }
    void setCtrlrClassID(const QString& kindID) { mCtrlrClassID = kindID; }
    void setRenderWeight(int weight) { mRenderWeight = weight; }
    /// Adds this controller as a transform image creator of both map points.
    void addAsTransformImageCreator();
    virtual void resortModelIfNeeded() {}
    virtual int configureArchive(IKXCoreStackLoadArchiveDelete* delegate, const __CFData* archive);
    virtual int configureInfo(IKXCoreStackLoadArchiveDelete* delegate, const __CFDictionary* info);
    virtual int configureModel() { return 0; }
    virtual int didConfigure() { return 0; }
    virtual bool shouldRemoveHotPixels() { return true; }
    virtual int updateBilateralVersion(__KXDocRawData* rawData)
    {
        (void)rawData;
        return 0;
    }
    virtual KXCoreFilterRAWDecodeStage2* rawFilter() { return nullptr; }
    virtual int configureLayerText(_KXRectF canvas, const QString& identifier, __KXProgress* progress);
    int configureDoc(__KXDoc* doc, __KXProgress* progress);
    virtual int configureImage(__KXProgress* progress);
    virtual int configureNonRaw(__KXImage* image, __KXColorProfile* profile, __KXProgress* progress);
    int configureRaw(__KXDoc* doc, __KXDocRawData* rawData, __KXProgress* progress);

public:
    /// The 16-bit sample of an edge-map value: trunc(v × 65535 + 0.5).
    static uint16_t edgeSample(float value);
    /// The linear image information of this stack's RAW data (lens data may be null); the caller owns `out` whatever
    /// the result.
    int createLinearImageInfo(KXLensData* lens, bool withFlag, __KXLinearImageInfo*& out);
    /// The CFA image information of a mosaic photo; null with 0 for others. The caller owns `out`.
    int createCFAImageInfo(__KXCFAImageInfo*& out);
    /// The camera and lens that the linear image information names: 1006 without one.
    int originalLensData(KXLensData& lens);

protected:
    int configureRawProxy(__KXDoc* doc, __KXDocRawData* rawData);
    /// The steps of configureRawProxy, under the RAW data's mutex: the pixel pairs of the images that the RAW data kept
    /// for the photo's orientation, or those made again from its proxy pixels and maps.
    int loadKeptRawImages(IKXRawlixData& data);
    int makeRawImages(IKXRawlixData& data, KXMetaDataOrientation photo, int& ownThreads);
    int configureLinearRGB(__KXDoc* doc, __KXDocRawData* rawData, __KXProgress* progress);
    int configureSkipStage1(__KXDoc* doc, __KXDocRawData* rawData);
    /// The image a document's stack starts from (borrowed): layer 0, else its composite or its largest preview.
    int imageFromDoc(__KXDoc* doc, __KXImage*& image);
    int resetMapOrientation(IKXRawlixData* data);
    /// The RAW source's undeveloped sensor samples, `padding` wider and higher than the RAW data, as a 16-bit grey
    /// image; `out` is the caller's.
    int createRawImage(IKXRawlixData* data, KXCoreImage*& out, int padding);
    void setProfile(__KXColorProfile* profile);
    void setMapPixelPair(KXCorePixelPair* pixels);
    void setEdgeMapPixelPair(KXCorePixelPair* pixels);
    void setHRMapPixelPair(KXCorePixelPair* pixels);

    int createCroppedImage(KXCoreStackCreateImageParams& params, KXCoreImage* input, _KXRectF rect,
                           KXCoreImage*& image);
    int createImageWithCrop(const _KXRectF& rect, KXCoreImage* input, KXCoreImage*& image);
    int createImageWithColor(const _KXRectF& extent, const _KXVec4F& color, KXCoreImage* input, KXCoreImage*& image);
    /// The colour-profile step of every stack image; the base hands the image on unchanged.
    virtual int createColorProfileForImage(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                                           KXCoreImage*& image);
    int makeNamedImageCacheEntry(const QString& cacheName, const QString& key, KXCoreStackCacheEntry*& entry);
    void invalidateNamedImageCacheEntries(const QString& key);
    float calcThumbScale(const _KXRectF& first, const _KXRectF& second);
    int mipForDimensions(float width, float height);
    void setMapPixels(__KXImage* pixels);
    void setEdgeMapPixels(__KXImage* pixels);
    void setHRMapPixels(__KXImage* pixels);
    void setChromaMips(KXCoreStackMips* mips);
    void setMapMips(KXCoreStackMips* mips);
    void setEdgeMapMips(KXCoreStackMips* mips);
    void setHRMapMips(KXCoreStackMips* mips);
    int copyPixels(KXCoreStackCtrlr* source, const KXCoreStackCopyParams& params);

private:
    void setMipsPixels(KXSharedPtrCpp<KXCoreStackMips>& mips, const char* name, __KXImage* pixels);
    void sendModify(KXCoreStackBundle* bundle, CFDictionaryRef oldInfo, bool rebuildMaps, bool setRebuildMaps);

    KXSharedPtrCpp<KXCoreStackModel> mStackModel;
    bool mHasArchive = false;
    KXSharedPtrCpp<KXCoreStackBroadcaster> mBroadcaster;
    KXSharedPtrC<__KXColorProfile> mColorProfile;
    KXSharedPtrCpp<KXCoreStackMips> mChromaMips;
    KXSharedPtrC<__KXDoc> mDoc;
    KXSharedPtrCpp<KXCoreStackMips> mMapRefMips;
    KXSharedPtrCpp<KXCoreStackMips> mEdgeMapMips;
    KXSharedPtrCpp<KXCoreStackMips> mHRMapMips;
    KXSharedPtrC<__KXDocRawData> mRawData;
    KXSharedPtrC<__KXImage> mImage;
    bool mIsRaw = false;
    KXCoreStackFilterPath mFilterPathHint = 1;
    int mMaxCPUs = 1;
    std::shared_ptr<KXCoreStackPellardReference> mPellardReference;
    bool mPellardReferenceRead = false;
    KXSharedPtrCpp<KXCoreStackColorProfile> mStackColorProfile;
    bool mLiveUpdate = false;
    // The slow bundles a live update switched off, borrowed from the stack model, which holds them.
    std::vector<KXCoreStackBundle*> mLiveUpdateBundles;
    KXSharedPtrC<KXCoreStackBundle> mTargetBundle;
    bool mApplyLensCorrectionRawDefault = true;
    float mRelative100Scale = 1.0f;
    _KXRectF mOrigRectAt100;
    bool mEdit = false;
    bool mCachePixels = false;
    bool mApplyStage1Edits = true;
    KXMetaDataOrientation mOriginalOrientation = kKXMetaDataOrientationNormal;
    bool mDisableNoiseAndSharpen = false;
    bool mSupportsHotPixel = false;
    std::map<QString, KXSharedPtrCpp<KXCoreStackCache>> mNamedImageCaches;
    IKXCoreStackDocCtrlr* mDocCtrlr = nullptr;
    IKXCoreStackLayer* mDocLayer = nullptr;
    int mRenderWeight = 0;
    KXSharedPtrCpp<KXCoreStackMapPoint> mMapPoint;
    KXSharedPtrCpp<KXCoreStackMapPoint> mLocalMapPoint;
    bool mAllowRotate = true;
    QString mCtrlrClassID;
    bool mLensCorrectionBurned = false;
    bool mReleaseSourcesAfterConfigure = true;
    bool mScaledProxy = false;
    bool mOrientPixels = true;
    KXImageDataSourceType mDataSourceType {};
    KXSharedPtrC<__KXCFAImageInfo> mCFAImageInfo;
    KXSharedPtrC<__KXLinearImageInfo> mLinearImageInfo;
    KXSharedPtrC<__KXImage> mOriginalChromaPixels;
    KXQtPath mOriginalFilePath;
    bool mUseBasePixelTextures = false;
    bool mUseBasePixelTexturesSet = false;
    int mOriginalLayerIndex = -1;
};

/// The group that holds the bundle (its parent, when that is a group); null for a null bundle (logged) or an orphan.
KXCoreStackGroup* KXCoreStackGroupFromBundle(KXCoreStackBundle* bundle);
