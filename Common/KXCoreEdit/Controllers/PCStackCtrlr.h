#pragma once

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleChild.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleChildAutoDevelop.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleColorTone.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleDenoiseAI.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleEffects.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleSky.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleTransform.h"
#include "Common/KXCoreEdit/Bundles/PCModel.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackCtrlr.h"
#include "Common/KXCoreEdit/Controllers/PCStackPart.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroupAdjustment.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroupPortrait.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroupSky.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackArchiveDelegates.h"
#include "Common/KXCoreML/Features/KXCoreMLSegmentAnything.h"

#include <QList>
#include <QMutex>
#include <QString>

#include <functional>
#include <map>
#include <set>

class IKXHostConfig;
class KXNDPresetWrapper;
enum KXNDUsage : uint32_t;
class KXAIQuickMask;
class KXAIQuickMaskSelection;
class KXCoreMLSegmentAnythingMaskState;
class KXCoreStackBundleAIQuickMaskOverlay;
class KXCoreStackBundleGenerativeEraserOverlay;
class KXCoreStackBundleSegmentAnythingOverlay;
class KXCoreImage;
class KXCoreStackBundle;
class KXCoreStackBundleCrop;
class KXCoreStackBundleDepthLighting;
class KXCoreStackBundleDoubleExposure;
class KXCoreStackBundleMotion;
class KXCoreStackConfig;
class KXCoreStackCreateImageParams;
class KXCoreStackChangeMsg;
class KXCoreStackGroup;
class KXCoreStackBundleText;
class KXCoreStackGroupHeal;
class KXCoreStackTextElement;
class KXCoreStackTextElements;
class KXCoreStackGroupRetouch;
class KXCoreFilterRAWDecodeStage2;
class PCStackSettings;
class PCStackSnapShot;
struct __KXDoc;
struct __KXDocRawData;
struct __KXImage;

/// The application's controller of one layer's edit stack: the fixed set of groups a layer stack has and the default
/// bundles each starts with, the settings parts that reset, snapshots and undo texts work on, and the accessors of
/// the well-known groups and bundles. Made through the controller kind "stack_ctrlr_pc_id" and by the document
/// controller when it builds a layer.
///
/// Used on the thread of the document that owns it; only the register of live instances, switched on for
/// diagnostics, has a lock of its own.
class PCStackCtrlr : public KXCoreStackCtrlr {
public:
    static constexpr char kClassID[] = "stack_ctrlr_pc_id";

    PCStackCtrlr();
    ~PCStackCtrlr() override;

    /// A clone of the stack with its pixels, as the copy parameters ask.
    int createCopy(KXCoreStackCtrlr*& copy, const KXCoreStackCopyParams& params) override;
    /// The same clone, owned by the caller; one processor is left to the caller, but never the only one.
    int createClonedStackCtrlr(const KXCoreStackCopyParams& params, PCStackCtrlr*& copy);
    /// A configured copy of the stack over its RAW package scaled to the size, owned by the caller.
    int createScaledStackCtrlr(int width, int height, PCStackCtrlr*& copy);
    /// Gives the stack a new model ID, and every node what it keeps under the old one.
    int makeUnique() override;

    /// Readies the stack model for documents, once, before the first is built: the camera profiles, the mask kinds,
    /// the bundle catalogue of every module and the two controller kinds of application documents. 0, or the code of
    /// the first catalogue that could not be registered, in which case no controller kind is registered.
    static int registerModel(IKXHostConfig* hostConfig);

    /// Switches the register of live instances on or off for controllers made and destroyed afterwards.
    static void setLogObjectUse(bool log);
    static int liveInstanceCount();

    /// Makes the develop groups, the effects groups, the local adjustments and the portrait group, each with its
    /// default bundles; `lensCorrectionOnByDefault` decides whether a new lens correction bundle starts enabled.
    int makeGroups(bool lensCorrectionOnByDefault);
    /// Finds or makes the group and its default bundle; 1016 for a group that a layer stack doesn't have.
    int makeGroup(const QString& classID, KXCoreStackGroup*& group);
    /// Finds or makes the group with the weight and flags of its kind, without a default bundle; 1016 likewise.
    int makeEmptyGroup(const QString& classID, KXCoreStackGroup*& group);
    int makeDevelopGroup(KXCoreStackGroup*& group);
    int makeEffectsGroup(KXCoreStackGroup*& group);
    int makeAdjustmentGroup(KXCoreStackGroup*& group) { return makeGroup(QStringLiteral("group_adjustment"), group); }
    int makeBasePixelGroup(KXCoreStackGroup*& group) { return makeGroup(QStringLiteral("group_base_pixel"), group); }
    int makePortraitGroup(KXCoreStackGroup*& group) { return makeGroup(QStringLiteral("group_portrait"), group); }
    int makeQuickMaskGroup(KXCoreStackGroup*& group) { return makeGroup(QStringLiteral("group_quick_mask"), group); }
    int makeSkyGroup(KXCoreStackGroup*& group) { return makeGroup(QStringLiteral("group_sky"), group); }
    int makeTransformGroup(KXCoreStackGroup*& group) { return makeGroup(QStringLiteral("group_transform"), group); }

    // Bundles made on request; each is borrowed, the stack holds it.
    int makeCropBundle(KXCoreStackBundleCrop*& bundle) override;
    /// One more local adjustment on every call.
    int makeAdjustmentBundle(KXCoreStackBundle*& bundle);
    int makeBlackAndWhiteEffectsBundle(KXCoreStackBundle*& bundle);
    int makeColorAdjustmentBundle(KXCoreStackBundle*& bundle);
    int makeDepthLightingBundle(KXCoreStackBundle*& bundle);
    int makeFilmGrainBundle(KXCoreStackBundle*& bundle);
    int makeSplitFieldBundle(KXCoreStackBundle*& bundle);
    int makeSplitToneBundle(KXCoreStackBundle*& bundle);
    int makeToneEnhancerBundle(KXCoreStackBundle*& bundle);
    int makeVignetteBundle(KXCoreStackBundle*& bundle);

    /// Calls `visit` on every bundle of the stack, from the last one rendered; its answer doesn't end the walk.
    int iterateBundles(const std::function<bool(KXCoreStackBundle*)>& visit);
    /// The class ID of the first local adjustment, or "bundle_adjustment_new".
    QString newAdjustmentBundleID();
    /// The cached image of the render of the first group behind the effects (or the overall settings), or null.
    KXCoreImage* overallSettingsBelowImage(const KXCoreStackCreateImageParams& params);

    // The well-known groups and bundles, borrowed; null when absent.
    KXCoreStackGroupAdjustment* adjustmentGroup() { return groupAs<KXCoreStackGroupAdjustment>("group_adjustment"); }
    KXCoreStackGroup* developGroup() { return groupWithClassID(QStringLiteral("group_develop")); }
    KXCoreStackGroup* effectsGroup() { return groupWithClassID(QStringLiteral("group_effects")); }
    KXCoreStackGroup* denoiseAIGroup() { return groupWithClassID(QStringLiteral("group_denoise_ai")); }
    KXCoreStackGroup* overallSettingsGroup() { return groupWithClassID(QStringLiteral("group_overall_settings")); }
    KXCoreStackGroupPortrait* portraitGroup() { return groupAs<KXCoreStackGroupPortrait>("group_portrait"); }
    KXCoreStackGroupSky* skyGroup() { return groupAs<KXCoreStackGroupSky>("group_sky"); }
    KXCoreStackGroup* transformGroup() { return groupWithClassID(QStringLiteral("group_transform")); }
    KXCoreStackBundleChildAutoDevelop* autoDevelopBundle()
    {
        return bundleAs<KXCoreStackBundleChildAutoDevelop>("group_develop", "bundle_auto_develop");
    }
    KXCoreStackBundle* colorBundle() { return bundleIn("group_develop", PCModel::kBundleColorTone); }
    KXCoreStackBundleColorTone* colorToneBundle()
    {
        return bundleAs<KXCoreStackBundleColorTone>("group_develop", PCModel::kBundleColorTone);
    }
    KXCoreStackBundleChildDetails* detailsBundle()
    {
        return bundleAs<KXCoreStackBundleChildDetails>("group_develop", "bundle_details");
    }
    KXCoreStackBundleChildLensCorrection* lensCorrectionBundle()
    {
        return bundleAs<KXCoreStackBundleChildLensCorrection>("group_develop", "bundle_lens_correction");
    }
    KXCoreStackBundleDenoiseAI* denoiseAIBundle()
    {
        return bundleAs<KXCoreStackBundleDenoiseAI>("group_denoise_ai", "bundle_denoise_ai");
    }
    KXCoreStackBundleOverallSettings* overallSettingsBundle()
    {
        return bundleAs<KXCoreStackBundleOverallSettings>("group_overall_settings", "bundle_overall_settings");
    }
    /// Only a sky group of its own class holds the sky.
    KXCoreStackBundleSky* skyBundle();
    KXCoreStackBundleTransform* transformBundle()
    {
        return bundleAs<KXCoreStackBundleTransform>("group_transform", PCModel::kBundleTransform);
    }
    KXCoreStackBundle* layerTextBundle() { return bundleIn("group_layer_text", PCModel::kBundleLayerText); }

    /// A white balance picked at the point (in the mips' coordinates): the 5-pixel box around it, averaged, becomes
    /// the custom white balance; a box too dark, clipped or outside the photo changes nothing.
    int setCustomWB(_KXPointF point);
    /// The lens found for the photo, or the user's override of it, for the lens correction.
    int setUpLensCorrectionData(KXLensData& lens);
    /// The lens facts that the document library read from the photo (its lens correction data handle), for the lens
    /// correction: 1025 for none, 1026 without a develop group, 1016 without a lens correction.
    int setLensCorrectionData(const void* lensCorrectionData);

    /// The develop group's lens correction is active.
    bool lensCorrectionActive();
    /// The develop group's crop, borrowed, or null.
    KXCoreStackBundleCrop* cropBundle() override;
    /// Fills the settings with what this stack holds; detailed, also with the colour and tone values and the bundles
    /// of each group.
    int availableSettings2(bool detailed, PCStackSettings& settings);
    /// `availableSettings2` without the details.
    int availableSettings(PCStackSettings& settings);
    /// What a stack archive holds, read into a stack of its own whose pixels are the canvas: 1005 without data.
    static int availableSettings(CFDataRef data, const _KXRectF& canvasRect100, PCStackSettings& settings);
    /// Lists each bundle of the group in the settings, with its label and place.
    void availableSettingsFilters(KXCoreStackGroup* group, PCStackSettings& settings);

    // Snapshots of groups of the stack.
    /// A new snapshot, owned by the caller even after a failure, of the groups; missing ones are made first.
    int createSnapShot(const QList<QString>& groupIDs, PCStackSnapShot*& snapshot);
    /// The same for the groups of the part that the stack has.
    int createSnapShotForPart(PCStackPart part, PCStackSnapShot*& snapshot);
    /// Puts the saved groups back and tells the listeners.
    int applySnapShot(PCStackSnapShot* snapshot);
    /// Inserts the saved bundles of one group into the stack's group from the index on.
    int insertGroupFromSnapShot(PCStackSnapShot* snapshot, const QString& groupID, int index);
    int insertAdjustmentGroupFromSnapShot(PCStackSnapShot* snapshot, int index);
    int insertEffectsGroupFromSnapShot(PCStackSnapShot* snapshot, int index);
    /// Removes the group's bundles that aren't permanent and resets the permanent ones; the removals go into the
    /// message.
    int revertGroup(KXCoreStackGroup* group, bool all, KXCoreStackChangeMsg* message);

    // Images of the stack (lazy graphs; each out image is the caller's).
    /// The requested image: the edited stack (empty type or "full_stack", named "top_image"), the original image
    /// ("original_image", "original_image_uncropped") or the target bundle's mask ("current_grayscale_mask"); 1006 for
    /// any other type. An up-sampled request is scaled back up at the end.
    int createImage(KXCoreStackCreateImageParams& params, KXCoreImage*& image) override;
    /// "original_image", "original_image_with_heal" or "chroma_image"; 1016 for any other name.
    int createNamedImage(const QString& name, KXCoreStackCreateImageParams& params, KXCoreImage*& image) override;
    /// The input carried through the stack's geometry: crop, transform, liquify, the effects' and portrait geometry
    /// and the lens geometry of the development, by falling render weight.
    int createImageWithTransform(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                                 KXCoreImage*& image) override;
    int createMapPointImage(KXCoreStackCreateImageParams& params, KXCoreImage* input, KXCoreImage*& image) override;
    /// The same geometry without the transform bundle, for brushes of the RAW adjustment and the sky.
    int createImageWithTransformAdjustmentRaw(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                                              KXCoreImage*& image);
    /// CPU pixels of the development of the base pixels at 100 % for the rectangle; renders on the main thread.
    int createKXIMageForRect(_KXRect rect, __KXImage*& image) override;
    /// CPU pixels of the whole stack for the rectangle.
    int createKXIMageForRectNoProfile(_KXRect rect, __KXImage*& image);
    /// The output image of the RAW development's colour stage, as the last render of the request set it up.
    int createRawColorAdvImage(KXCoreStackCreateImageParams& params, KXCoreImage*& image);
    /// Takes a reference on the RAW data that the original image decodes from, in place of the kept copy.
    void setOriginalRawData(__KXDocRawData* rawData);
    /// Whether the crops of the two stacks differ.
    bool cropChanged(PCStackCtrlr* other);

    // Base pixels and their caches.
    /// Makes the map mips' images for the request's magnification before a render that reads them down-sampled.
    int primeBaseImages(KXCoreStackCreateImageParams& params) override;
    /// A CPU copy (retained for the caller) of the original image with healing at 100 %, rendered once.
    int imagePixelsAt100Copy(__KXImage*& image) override;
    void setOriginalImagePixelsAt100(__KXImage* pixels);
    int applyPixelsToBaseImage(__KXImage* pixels, bool reconfigure) override;
    int applyPixelPairToBaseImage(KXCorePixelPair* pixels, bool reconfigure) override;
    int fillBasePixelsWithColor(QColor& color) override;
    /// Rebuilds the mips from the 100 % pixels and drops every cache made from the old ones.
    int reloadMips();
    int adjustOrigin(_KXPoint origin) override;
    /// Turns the base pixels, the segment map, the subject and sky masks and (unless done already) the bundles to the
    /// orientation; the stack's orientation and dimensions change only when everything did.
    int rotate(KXMetaDataOrientation orientation, bool bundlesDone, bool rotateCachedPixels,
               KXCoreStackChangeMsg* message) override;
    int rotateDirection(KXCoreRotateDirection direction, bool bundlesDone, bool rotateCachedPixels,
                        KXCoreStackChangeMsg* message) override;
    /// A copy of the stack's RAW package at the size (or the scale of its original rectangle).
    int createScaledProxy(int width, int height, KXCoreStackRawPackage& package);
    int createScaledProxy(float scale, KXCoreStackRawPackage& package);
    int resize(_KXRect rect, bool flagA, bool flagB, KXCoreStackChangeMsg* message) override;
    /// From the healing (or the development) on, every bundle renders again.
    void invalidateAll() override;
    void invalidateOnLayerTransform() override;

    // Maps made from the (healed) chroma pixels.
    int createMapImage(KXCoreStackCreateImageParams& params, KXCoreImage*& image);
    int createMapRefImage(KXCoreStackCreateImageParams& params, KXCoreImage*& image);
    int createEdgeMapImage(KXCoreStackCreateImageParams& params, KXCoreImage*& image);
    bool createMapAndEdgeMapDynamically();
    void setCreateMapAndEdgeMapDynamically(bool create);
    /// Takes the maps and, when it carries one, the RAW data of a package.
    int updateMaps(const KXCoreStackRawPackage& package);

    // Readying the stack for editing: the operations its bundles need once per loaded photo, run in one configuration.
    /// Queues automatic development, the effects' masks, the retouch replay and the pixel masks, runs them, and
    /// refreshes what they change; the configuration's scale and cache flag are reset afterwards.
    int configureForEditing(KXCoreStackConfig& config, float scale);

    // AI denoise. The bundle is paused exactly while a live update or a region change runs; a new controller starts
    // with a region change under way. All of these run on the caller's thread and do nothing without the bundle.
    bool denoiseAIEnabled();
    bool denoiseAIAdjustable();
    bool denoisePaused() const;
    void setDenoiseAIEnabled(bool enable, KXCoreStackChangeMsg* message);
    /// kKXErrNotFound without the bundle.
    int configureDenoiseAI(KXCoreStackConfig& config, bool enable, bool adjustable);
    int applyDenoiseAI(KXCoreStackConfig& config);
    int configureDenoiseAIForEditing(KXCoreStackConfig& config, bool& queued);
    void cancelDenoiseAI();
    void beginDenoiseROIChange();
    /// True when the bundle resumed and must be drawn again.
    bool endDenoiseROIChange();
    void beginLiveUpdate(KXCoreStackBundle* bundle) override;
    bool endLiveUpdate() override;
    int configureEffectsForEditing(KXCoreStackConfig& config);
    /// One mask operation for each pair of corresponding bundles whose masks hold pixels, walking back from the colour
    /// and tone bundle; on a clone of the stack when the run replays retouching and wants a copy.
    int configurePixelMasksForEditing(KXCoreStackConfig& config);
    int configureDepthLightingForEditing(KXCoreStackConfig& config, KXCoreStackBundleDepthLighting* bundle);
    int configureDoubleExposureForEditing(KXCoreStackConfig& config, KXCoreStackBundleDoubleExposure* bundle);
    int configureMotionForEditing(KXCoreStackConfig& config, KXCoreStackBundleMotion* bundle);
    /// Automatic development's layers and faces brought up to date before editing.
    int configureAutoDevelopForEditing(KXCoreStackConfig& config);
    /// Queues the face search when the portrait group never searched, else updates the faces.
    int configureAutoDevelopFacettaForEditing(KXCoreStackConfig& config);
    /// Enables the auto-detected faces that automatic development wants, after finding the inactive ones.
    int updateAutoDevelopFacetta(KXCoreStackChangeMsg* message);
    // Automatic development's own layers: the local adjustments of the photo's regions and the Facetta faces. Each
    // operation fills the given message, or sends one of its own when none is given and listeners wait.
    /// The region layer of automatic development for the categories, borrowed; null without one.
    KXCoreStackBundle* autoDevelopLocalAdjustmentLayer(const std::set<uint32_t>& categories);
    int removeAutoDevelopLocalAdjustmentLayer(const std::set<uint32_t>& categories, KXCoreStackChangeMsg* message);
    /// The region's layer, found or made from its preset and named after the region; the caller's. No layer (and 0)
    /// for a region that isn't registered or whose required categories the mask lacks.
    int makeAutoDevelopLocalAdjustmentLayer(KXAIQuickMask* mask, const std::set<uint32_t>& categories,
                                            KXCoreStackBundle*& bundle, KXCoreStackChangeMsg* message);
    void setAutoDevelopEnabled(bool enable, KXCoreStackChangeMsg* message);
    /// Shows or hides the region layers, remembering which ones the user hid.
    void setAutoDevelopLocalAdjustmentsEnabled(bool enable, KXCoreStackChangeMsg* message);
    void setAutoDevelopFacettaEnabled(bool enable, KXCoreStackChangeMsg* message);
    /// Adds the layers of the regions that the photo's quick mask holds, and removes those it no longer holds. 1005
    /// without pixels.
    int updateAutoDevelopLocalAdjustmentLayers(const std::set<std::set<uint32_t>>& add,
                                               const std::set<std::set<uint32_t>>& remove,
                                               KXCoreStackChangeMsg* message);
    int updateAutoDevelopDenoiseAI(KXCoreStackChangeMsg* message);
    /// Whether `configureForEditing` has anything to do; also upgrades old flatten masks.
    bool needsEditConfiguration();
    /// Has every retouch bundle store its edits, then saves the group's cache and calls `thumbnail`.
    int cachedRetouchEdits(KXCoreStackConfig& config, const std::function<int()>& thumbnail);
    /// The same, only when some retouch bundle holds no stored edits, and without a thumbnail.
    int flushRetouchCache(KXCoreStackConfig& config);
    /// Develops the base pixels again for a new hot-pixel choice and lays the retouching back over them.
    int hotPixelsChanged(KXCoreStackConfig& config);
    /// Bakes the retouching and healing into the base pixels; the two groups are reset afterwards.
    int applyRetouchingToBasePixels(__KXProgress* progress);
    /// Set on scaled and cloned copies of a stack.
    bool isCopy() const { return mIsCopy; }
    void setIsCopy(bool copy) { mIsCopy = copy; }

    // Retouching and the healing brush.
    KXCoreStackGroupRetouch* retouchGroup();
    KXCoreStackGroupHeal* healingBrushGroup();
    KXCoreStackGroup* liquifyGroup();
    KXCoreStackBundle* liquifyBundle();
    /// A copy of the base pixels with the retouch edits taken out, or the base pixels themselves (retained) when
    /// there are none and no copy is asked for.
    int createCleanChromaPixels(bool copy, KXCorePixelPair*& pixels) override;
    /// The base pixels at 100 % with the healing brush applied, rendered under the render ID `name`; the base pixels
    /// themselves (retained) without healing.
    int createHealedChromaPixels(const QString& name, float scale, __KXProgress* progress, KXCorePixelPair*& pixels);
    /// The same as a lazy image.
    int createHealedImage(const QString& name, float scale, KXCoreImage*& image);
    int primeHealedImages(const QList<float>& scales);
    int createScaledHeal(float scale, KXCorePixelPair*& pixels);
    int cacheHeal(bool& cached);
    void setHealPixelPair(KXCorePixelPair* pixels);
    void changedChromaPixels() override;
    int invalidateHeal(__KXProgress* progress);
    bool liveEditHeal();
    void setLiveEditHeal(bool live);
    int mergeHealingGroupMesh(PCStackCtrlr* other);
    /// Reloads the mips, saves the retouch cache unless told not to, rebuilds the maps and drops the caches.
    virtual int invalidateRetouchImage(bool doNotSave);
    bool hasUncachedRetouching();
    bool hasContentAwareFill();
    bool retouchAndHealEnabled();
    bool retouchChanged(PCStackCtrlr* other);
    bool retouchChanged(const __CFData* archive);
    /// Rebuilds the maps from the healed base pixels after retouching.
    int reconfigure(__KXProgress* progress);
    int updateCachedGroup(KXCoreStackCachedItemGroup& group) override;
    int setCameraMakeModel(CFStringRef make, CFStringRef model);
    /// The retouch, heal, liquify and text makers hand out the new or existing node with a reference of its own, which
    /// the caller releases; the stack keeps its own.
    int makeRetouchGroup(KXCoreStackGroup*& group);
    int makeHealingBrushGroup(KXCoreStackGroup*& group);
    int makeLiquifyGroup(KXCoreStackGroup*& group);
    int makeLayerTextGroup(KXCoreStackGroup*& group);
    int makeSegmentAnythingGroup(KXCoreStackGroup*& group);
    int makeRetouchCloneBundle(KXCoreStackBundle*& bundle);
    int makeRetouchEraseBundle(KXCoreStackBundle*& bundle);
    int makeRetouchFillBundle(KXCoreStackBundle*& bundle);
    int makeHealingStrokeBundle(KXCoreStackBundle*& bundle);

    // A text layer.
    /// Renders the text into the base pixels (in the working space) and configures the stack on them.
    int configureLayerText(_KXRectF canvas, const QString& identifier, __KXProgress* progress) override;
    /// Gives a new text layer its (disabled, newly created) text bundle with the element; 1006 when it has one.
    int initializeLayerText(KXCoreStackTextElement* element);
    /// Reloads the text bundle, renders again when the picture changed and moves the layer when the origin did.
    int reloadBundleLayerText(KXCoreStackBundle* bundle, CFDictionaryRef info);
    /// Replaces the text; renders again at once without listeners, else tells them. 1006 without a text bundle.
    int setLayerTextElement(KXCoreStackTextElement* element, bool processAsync);
    bool layerTextChanged(CFDictionaryRef info);
    /// An unattached text bundle, owned by the caller, loaded from the settings.
    int createLayerTextBundle(CFDictionaryRef info, KXCoreStackBundleText*& bundle);
    KXCoreStackGroup* textGroup();
    bool layerTextNewlyCreated();
    void setLayerTextNewlyCreated(bool created);
    bool showLayerTextToolArea();
    void setShowLayerTextToolArea(bool show);
    KXSharedPtrCpp<KXCoreStackTextElements> getLayerTextSettings();
    int updateLayerTextOrientation(_KXPointF origin, float angle);
    /// A text bundle reloads as text; every other bundle as the base reloads it.
    int reloadBundle(KXCoreStackBundle* bundle, const __CFDictionary* info) override;

    /// Whether settings applied on top go into the effects group at the target bundle: the flag is set, and the
    /// effects group holds the target.
    bool insertEffectsGroupAtTarget() override;
    void setInsertEffectsGroupAtTarget(bool insert) override { mInsertEffectsGroupAtTarget = insert; }

    // The segment map and segment anything. The held mask and the model's compressed map are guarded by mAIMutex.
    /// The stack's cache key in the quick-mask manager: its catalog GUID, else one made from its model ID.
    QString aiQuickMaskKey() override;
    int makeAIQuickMask(__KXProgress* progress, KXAIQuickMask*& mask) override;
    /// The held mask, else the one the model's compressed map holds, else a new one from the manager (kept
    /// compressed in the model); the caller's recursive mutex, when given, is held for the whole call.
    int makeAIQuickMaskThreadSafe(__KXProgress* progress, KXCoreImage* optimalImage, QRecursiveMutex* mutex,
                                  KXAIQuickMask*& mask);
    void setAIQuickMask(KXAIQuickMask* mask);
    bool hasAIQuickMask();
    int clearAIQuickMask();
    int rebuildAIQuickMask() override;
    bool usesAIQuickMask();
    bool usesSegmentAnything();
    /// The held object of the model kind, else a new one whose encoder job runs here, synchronously; the caller owns
    /// the reference.
    int makeSegmentAnything(__KXProgress* progress, int version, KXCoreMLSegmentAnything*& service) override;
    /// Borrowed; null when none of the kind is held.
    KXCoreMLSegmentAnything* segmentAnything(int kind);
    bool hasSegmentAnything(int kind) { return segmentAnything(kind) != nullptr; }
    /// Holds the object under its kind, in place of any other of that kind.
    void insertSegmentAnything(KXCoreMLSegmentAnything* service);
    int clearSegmentAnything();
    int rebuildSegmentAnything() override;
    /// Raises the matting version of every mask group's base mask that refines with an older one.
    int updateAIQuickMaskMattingVersion();
    /// The photo rendered as the refinement of the kind starts from; held once made. The caller owns the reference.
    int refineMaskOriginalImagePixelsCopy(int kind, __KXImage*& pixels) override;
    /// Borrowed; null when none is held for the kind.
    __KXImage* refineMaskOriginalImagePixels(int kind) const;

    // The on-canvas overlays of the segment map, segment anything and the generative eraser, each the one bundle of
    // its own group: found when there, else made. The caller owns the bundle returned.
    int makeAIQuickMaskOverlay(KXCoreStackBundleAIQuickMaskOverlay*& overlay);
    int makeSegmentAnythingOverlay(int kind, KXCoreStackBundleSegmentAnythingOverlay*& overlay);
    int makeGenerativeEraserOverlay(KXCoreStackBundleGenerativeEraserOverlay*& overlay);
    int removeAIQuickMaskOverlay();
    int removeSegmentAnythingOverlay();
    int removeGenerativeEraserOverlay();
    /// Borrowed; null without one.
    KXCoreStackBundleSegmentAnythingOverlay* segmentAnythingOverlay();
    /// False, with 1006 logged, when there is no quick-mask overlay.
    bool setAIQuickMaskOverlayBlurRadius(float radius);
    bool setAIQuickMaskOverlaySelection(const KXAIQuickMaskSelection& keep, const KXAIQuickMaskSelection& drop);
    /// True when the overlay's enabled state changed.
    bool setSegmentAnythingOverlayEnabled(bool enabled);
    bool setSegmentAnythingOverlayMaskState(const KXCoreMLSegmentAnythingMaskState& state,
                                            KXCoreMLSegmentAnythingMaskState& current);
    void setSegmentAnythingOverlayMaskStatePixels(const KXCoreMLSegmentAnythingMaskState& state);
    void setRefineMaskOriginalImagePixels(int kind, __KXImage* pixels);

    // Comparing, enabling and resetting parts of the settings.
    /// The other stack's groups that this one lacks or holds otherwise, in the other's order.
    QList<QString> changedGroups(PCStackCtrlr* other);
    int setPartEnabled(PCStackPart part, bool enabled);
    /// Resets (or, with `remove`, removes) the groups of the part; the changes go into the message.
    int reset(PCStackPart part, bool remove, KXCoreStackChangeMsg* message);
    /// The automatic development back to its defaults; listeners hear of it.
    int resetAutoDevelop();

    // Settings archives of the stack.
    /// The archive context in which settings of the usage are read.
    static KXCoreStackArchiveContext archiveContextOfUsage(KXNDUsage usage);
    /// Loads the archive with the context of its usage: a style goes into the effects as a filter, anything else
    /// replaces the stack.
    int loadArchiveWithUsage(CFDataRef data, KXNDUsage usage);
    /// Puts the groups that the archive holds on top of the stack (into the effects at the target when the stack
    /// inserts there); other groups keep their edits.
    int applyArchive(CFDataRef data, KXNDUsage usage);
    /// The photo's settings, then the preset on top; either may be null.
    int loadWrappers(KXNDPresetWrapper* preset, KXNDPresetWrapper* photo);
    int mergeArchive(CFDataRef data);
    /// Merges only the settings parts that the flags select; 1016 for an archive without groups.
    int mergeArchiveFiltered(int flags, CFDataRef data);
    int syncArchive(CFDataRef data);
    /// A filter archive into the effects: in place of the target there, reloading it when of its kind.
    int loadFilterArchive(CFDataRef data, IKXCoreStackLoadArchiveDelete* delegate);
    int insertFilterArchive(CFDataRef data, int index, IKXCoreStackLoadArchiveDelete* delegate);
    /// The new bundle holds a reference for the caller, as from `insertFilter`.
    int insertFilterArchiveAtIndex(CFDataRef data, int index, KXCoreStackBundle*& bundle);
    int insertFilter(const QString& groupID, const QString& bundleID, int index, KXCoreStackBundle*& bundle);
    int insertAdjustmentFilterArchive(CFDataRef data, int index);
    /// A copy of the archive whose nodes all have new identities; the caller owns it.
    static int createUniqueArchive(CFDataRef data, const __CFData*& archive);
    int createPresetArchive(PCStackSettings& settings, const __CFData*& archive);
    int createPresetInfo(PCStackSettings& settings, __CFDictionary*& info);
    bool presetRequiresUpdate(PCStackCtrlr* other, PCStackCtrlr* preset);
    bool presetRequiresUpdateStage1(PCStackCtrlr* other, QList<QString>& changed);
    bool filterRequiresUpdate(PCStackCtrlr* other);
    /// The image rectangle at 100 % after the crop and geometry that the settings would give a photo of the
    /// rectangle; the zero rectangle without settings, for an empty rectangle, or when the settings don't load.
    static _KXRectF getFilteredImageRectAt100InSettings(_KXRectF rect, KXNDPresetWrapper* settings);

    /// The stack holds a text layer's group with its text bundle.
    bool supportsLayerText() override { return hasLayerText(); }
    bool hasLayerText() override { return layerTextBundle() != nullptr; }

    /// The groups of a settings part on a layer stack, in order.
    static QList<QString> groupIDsForStackPart(PCStackPart part);
    /// Every group, except those that a text layer has no use for.
    virtual bool groupSupported(const QString& classID);
    /// Whether every bundle of the group is one the mobile editor can show; for the effects, the local adjustments
    /// and the develop group, only the bundles of their allowed kinds.
    bool isGroupMobileSafe(KXCoreStackGroup* group);
    bool isGroupMobileSafe(KXCoreStackGroup* group, const std::set<QString>& allowed);

protected:
    int createImageOriginal(KXCoreStackCreateImageParams& params, bool withHeal, KXCoreImage*& image);
    int createImageWithTransformImpl(KXCoreStackCreateImageParams& params, bool includeTransform, KXCoreImage* input,
                                     KXCoreImage*& image);
    int createImageTargetGrayMask(KXCoreStackCreateImageParams& params, KXCoreImage*& image);
    int createPlaceholderMaskImage(KXCoreStackCreateImageParams& params, KXCoreImage*& image);
    /// The development's RAW decode filter, borrowed; null when a link is missing.
    KXCoreFilterRAWDecodeStage2* rawFilter() override;
    /// The copy of the stack's RAW data that the original image decodes from, made on first use; borrowed.
    int makeOriginalRawData(__KXDocRawData*& rawData);
    int applyRetouchBeforeToImage(KXCorePixelPair* pixels, KXCoreStackGroup* group, KXCoreStackChangeMsg* message);
    int applyRetouchBefore(KXCoreStackGroup* group, KXCoreStackChangeMsg* message);
    int applyRetouchAfter(KXCoreStackGroup* group, KXCoreStackChangeMsg* message);
    int revertGroupRetouchNoContentAwareFill(KXCoreStackGroup* group, KXCoreStackChangeMsg* message);
    int configureForEditingHeal();
    /// Replays the retouch group into the base pixels at the scale; 1006 while the stack is being edited.
    int applyRetouch(float scale);
    /// The retouch edits that were loaded with the photo, replayed once its base pixels are large enough.
    int runApplyStage1Edits();
    /// The retouch group's cache saved for this stack's model from the base pixels.
    int saveRetouchCache();
    int rotateBundles(const KXCoreRotateParams& params, KXCoreStackChangeMsg* message);
    void clearRefineMaskOriginalImagePixels();
    /// Loads the stack from the dictionary, then links the develop group's children to their colour and tone bundle.
    int configureInfo(IKXCoreStackLoadArchiveDelete* delegate, const __CFDictionary* info) override;
    int rebuildAIQuickMaskBundles(KXCoreStackChangeMsg* message);
    /// Removes the group's bundles except the permanent ones (and, unless `all`, the sky and content-aware fills),
    /// which are reset.
    int revertGroupReset(KXCoreStackGroup* group, bool all, KXCoreStackChangeMsg* message);
    int revertPermanentBundle(KXCoreStackBundle* bundle, bool all, KXCoreStackChangeMsg* message);
    /// Drops the segment map and the segment-anything state.
    void clearAISegmentation();
    bool shouldRemoveHotPixels() override;
    int updateBilateralVersion(__KXDocRawData* rawData) override;
    /// Only the healing brush is flattened: its healed pixels become the group's cache.
    int flattenGroup(const QString& classID);
    bool shouldFlattenGroup(const QString& classID);
    int upgradeFlatten();
    /// Drops the caches made from the base pixels: the original pixels, the refine-mask pixels, the RAW data copy.
    void releaseBasePixelCaches();

    /// Registers the mask kinds with their definitions; always 0.
    static int registerModelMask(IKXHostConfig* hostConfig);
    int makeColorToneBundle(KXCoreStackGroup* group, KXCoreStackBundle*& bundle);
    int makeBasePixelBundle(KXCoreStackGroup* group, KXCoreStackBundle*& bundle);
    int makeDenoiseAIBundle(KXCoreStackGroup* group, KXCoreStackBundle*& bundle);
    int makeOverallSettingsBundle(KXCoreStackGroup* group, KXCoreStackBundle*& bundle);
    int makeTransformBundle(KXCoreStackGroup* group, KXCoreStackBundle*& bundle);
    /// The bundle comes with a reference of its own, which the caller releases.
    int makeLiquifyBundle(KXCoreStackGroup* group, KXCoreStackBundle*& bundle);

public:
    /// The group's text bundle, or a new, disabled one appended to it.
    int makeLayerTextBundle(KXCoreStackGroup* group, KXCoreStackBundle*& bundle);

protected:
    /// The bundle of the class among the group's children, or a new one from the catalogue of `catalogueGroupID`,
    /// inserted at `index` (-1 appends).
    int findOrMakeBundle(KXCoreStackGroup* group, const QString& catalogueGroupID, const QString& bundleID, int index,
                         KXCoreStackBundle*& bundle, bool* made = nullptr);
    /// Takes out and puts back every top-level group that asks to be sorted again.
    void resortModelIfNeeded() override;
    /// After a configuration: the develop group and its colour and tone bundle on the stack's RAW data, then the
    /// denoise, transform and liquify groups.
    int configureModel() override;
    /// After a configuration: the model is finalised on this controller.
    int didConfigure() override;

private:
    /// makeGroup, where a default bundle of a kind this library lacks leaves the group without it.
    KXCoreStackBundle* bundleIn(const char* groupID, const char* bundleID);
    /// The group, or the group's first bundle of the class identifier, when it is of the class `T`; else null.
    template <class T>
    T* groupAs(const char* groupID)
    {
        return dynamic_cast<T*>(groupWithClassID(QLatin1String(groupID)));
    }
    template <class T>
    T* bundleAs(const char* groupID, const char* bundleID)
    {
        return dynamic_cast<T*>(bundleIn(groupID, bundleID));
    }
    int makeEffectsBundle(const char* bundleID, int index, KXCoreStackBundle*& bundle);
    KXCoreStackBundle* healingStartBundle();
    KXCoreStackBundleText* textBundle();
    /// The text bundle, made with its group when missing; null when that fails.
    KXCoreStackBundleText* madeTextBundle();
    void placeLayerAtTextOrigin(KXCoreStackBundleText* bundle);
    int makeRetouchBundle(const char* bundleID, KXCoreStackBundle*& bundle);
    int reconfigureMaps(__KXProgress* progress);
    /// The document whose RAW data a `KXDocRawDataLocker` locks: the controller's own while it holds one, else one made
    /// over the controller's RAW data, which the controller keeps when configuration lets go of its document.
    KXSharedPtrC<__KXDoc> rawDataDoc();
    int insertFilterArchiveImpl(CFDataRef data, int index, IKXCoreStackLoadArchiveDelete* delegate,
                                KXCoreStackBundle*& out);
    /// Writes the source's archive through the settings (as a preset) and merges it.
    int mergeFiltered(PCStackCtrlr& source, PCStackSettings& settings);
    /// Calls `visit` on each bundle from the model's last one back; the first failure ends the walk.
    int walkBundlesFromLast(const std::function<int(KXCoreStackBundle*)>& visit);
    int rebuildSegmentAnythingBundles(KXCoreStackChangeMsg* message);
    /// Gives a clone the segment map, the segment-anything objects and the refinement pixels, all shared.
    void carryAISegmentationTo(PCStackCtrlr& clone);

    bool mInsertEffectsGroupAtTarget = false;
    bool mIsCopy = false;
    bool mDenoiseROIChange = true; ///< A change of the denoise region of interest is under way.
    QMutex mAIMutex;
    KXSharedPtrCpp<KXAIQuickMask> mAIQuickMask; // guarded by mAIMutex
    KXSharedPtrC<__KXDocRawData> mOriginalRawData;
    KXSharedPtrC<__KXImage> mOriginalImagePixelsAt100;
    std::map<int, KXSharedPtrC<__KXImage>> mRefineMaskOriginalPixels;
    std::map<int, KXSharedPtrCpp<KXCoreMLSegmentAnything>> mSegmentAnything;
};
