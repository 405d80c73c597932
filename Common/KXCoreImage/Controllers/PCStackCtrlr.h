#pragma once

#include "Common/KXCoreImage/Controllers/KXCoreStackCtrlr.h"
#include "Common/KXCoreImage/Controllers/PCStackPart.h"

#include <QList>
#include <QString>

#include <functional>
#include <set>

class IKXHostConfig;
class KXCoreImage;
class KXCoreStackBundle;
class KXCoreStackBundleCrop;
class KXCoreStackCreateImageParams;
class KXCoreStackChangeMsg;
class KXCoreStackGroup;
class PCStackSettings;
class PCStackSnapShot;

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
    KXCoreStackGroup* adjustmentGroup() { return groupWithClassID(QStringLiteral("group_adjustment")); }
    KXCoreStackGroup* developGroup() { return groupWithClassID(QStringLiteral("group_develop")); }
    KXCoreStackGroup* effectsGroup() { return groupWithClassID(QStringLiteral("group_effects")); }
    KXCoreStackGroup* denoiseAIGroup() { return groupWithClassID(QStringLiteral("group_denoise_ai")); }
    KXCoreStackGroup* overallSettingsGroup() { return groupWithClassID(QStringLiteral("group_overall_settings")); }
    KXCoreStackGroup* portraitGroup() { return groupWithClassID(QStringLiteral("group_portrait")); }
    KXCoreStackGroup* skyGroup() { return groupWithClassID(QStringLiteral("group_sky")); }
    KXCoreStackGroup* transformGroup() { return groupWithClassID(QStringLiteral("group_transform")); }
    KXCoreStackBundle* autoDevelopBundle() { return bundleIn("group_develop", "bundle_auto_develop"); }
    KXCoreStackBundle* colorBundle() { return bundleIn("group_develop", "bundle_color_tone"); }
    KXCoreStackBundle* detailsBundle() { return bundleIn("group_develop", "bundle_details"); }
    KXCoreStackBundle* lensCorrectionBundle() { return bundleIn("group_develop", "bundle_lens_correction"); }
    KXCoreStackBundle* denoiseAIBundle() { return bundleIn("group_denoise_ai", "bundle_denoise_ai"); }
    KXCoreStackBundle* overallSettingsBundle() { return bundleIn("group_overall_settings", "bundle_overall_settings"); }
    KXCoreStackBundle* skyBundle() { return bundleIn("group_sky", "bundle_sky"); }
    KXCoreStackBundle* transformBundle() { return bundleIn("group_transform", "bundle_transform"); }
    KXCoreStackBundle* layerTextBundle() { return bundleIn("group_layer_text", "bundle_layer_text"); }

    /// The develop group's lens correction is active.
    bool lensCorrectionActive();
    /// The develop group's crop, borrowed, or null.
    KXCoreStackBundleCrop* cropBundle() override;
    /// Fills the settings with what this stack holds; detailed, also with the colour and tone values and the bundles
    /// of each group.
    void availableSettings2(bool detailed, PCStackSettings& settings);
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
    /// Registers the mask kinds with their definitions; always 0.
    static int registerModelMask(IKXHostConfig* hostConfig);
    int makeColorToneBundle(KXCoreStackGroup* group, KXCoreStackBundle*& bundle);
    int makeBasePixelBundle(KXCoreStackGroup* group, KXCoreStackBundle*& bundle);
    int makeDenoiseAIBundle(KXCoreStackGroup* group, KXCoreStackBundle*& bundle);
    int makeOverallSettingsBundle(KXCoreStackGroup* group, KXCoreStackBundle*& bundle);
    int makeTransformBundle(KXCoreStackGroup* group, KXCoreStackBundle*& bundle);
    int makeLiquifyBundle(KXCoreStackGroup* group, KXCoreStackBundle*& bundle);
    int makeLayerTextBundle(KXCoreStackGroup* group, KXCoreStackBundle*& bundle);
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
    int makeGroupTolerant(const char* classID);
    KXCoreStackBundle* bundleIn(const char* groupID, const char* bundleID);
    int makeEffectsBundle(const char* bundleID, int index, KXCoreStackBundle*& bundle);
};
