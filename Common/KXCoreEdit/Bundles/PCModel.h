#pragma once

#include <QObject>
#include <QString>

#include <set>

class IKXHostConfig;
class KXCoreStackBundleInfoMgr;

/// The bundle catalogue: every bundle kind that the application offers, by editing module. Each `create` operation
/// returns a new registry of one module's definitions, with one reference for the caller; the stack registration
/// registers them with the stack controller under the module's group class ID, in the order of
/// `kCatalogueModules`. It also keeps the bundle class IDs that the host doesn't offer.
///
/// The catalogue is built on the host's start-up thread before documents exist and only read afterwards.
class PCModel : public QObject {
    Q_OBJECT

public:
    // Group class IDs and weights.
    static constexpr const char* kGroupBasePixel = "group_base_pixel";
    static constexpr const char* kGroupLayerText = "group_layer_text";
    static constexpr const char* kGroupRetouch = "group_retouch";
    static constexpr const char* kGroupDenoiseAI = "group_denoise_ai";
    static constexpr const char* kGroupHealingBrush = "group_healing_brush";
    static constexpr const char* kGroupDevelop = "group_develop";
    static constexpr const char* kGroupAdjustment = "group_adjustment";
    static constexpr const char* kGroupSky = "group_sky";
    static constexpr const char* kGroupLiquify = "group_liquify";
    static constexpr const char* kGroupTransform = "group_transform";
    static constexpr const char* kGroupPortrait = "group_portrait";
    static constexpr const char* kGroupEffects = "group_effects";
    static constexpr const char* kGroupOverallSettings = "group_overall_settings";
    static constexpr const char* kGroupQuickMask = "group_quick_mask";
    static constexpr const char* kGroupGenerativeEraser = "group_generative_eraser";
    static constexpr const char* kGroupSegmentAnything = "group_segment_anything";
    static constexpr const char* kGroupLayer = "group_layer";
    static constexpr const char* kGroupTextDoc = "group_text_doc";
    static constexpr const char* kGroupVisualizeDustDoc = "group_visualize_dust_doc";
    static constexpr const char* kGroupCropDoc = "group_crop_doc";
    static constexpr const char* kGroupWatermarkDoc = "group_watermark_doc";

    static constexpr int kGroupBasePixelWeight = 50000;
    static constexpr int kGroupLayerTextWeight = 2010;
    static constexpr int kGroupRetouchWeight = 2000;
    static constexpr int kGroupDenoiseAIWeight = 1200;
    static constexpr int kGroupHealingBrushWeight = 1100;
    static constexpr int kGroupDevelopWeight = 1000;
    static constexpr int kGroupAdjustmentWeight = 900;
    static constexpr int kGroupSkyWeight = 860;
    static constexpr int kGroupLiquifyWeight = 850;
    static constexpr int kGroupTransformWeight = 800;
    static constexpr int kGroupPortraitWeight = 500;
    static constexpr int kGroupEffectsWeight = 100;
    static constexpr int kGroupOverallSettingsWeight = 90;
    static constexpr int kGroupAdjustmentWeightOld = 80;
    static constexpr int kGroupQuickMaskWeight = 50;
    static constexpr int kGroupGenerativeEraserWeight = 50;
    static constexpr int kGroupSegmentAnythingWeight = 40;

    // Bundle class IDs that the groups use.
    static constexpr const char* kBundlePortrait = "bundle_portrait";
    static constexpr const char* kBundleColorTone = "bundle_color_tone";
    static constexpr const char* kBundleCrop = "bundle_crop";
    static constexpr const char* kBundleTransform = "bundle_transform";
    static constexpr const char* kBundleLiquify = "bundle_liquify";
    static constexpr const char* kBundleLayerText = "bundle_layer_text";
    static constexpr const char* kBundleHealingStroke = "bundle_healing_brush_stroke";
    static constexpr const char* kBundleDenoiseAI = "bundle_denoise_ai";
    static constexpr const char* kBundleAdjustment = "bundle_adjustment";
    static constexpr const char* kBundleAdjustmentRaw = "bundle_adjustment_raw";
    static constexpr const char* kBundleAdjustmentNew = "bundle_adjustment_new";
    static constexpr const char* kBundleRetouchErase = "bundle_retouch_erase";
    static constexpr const char* kBundleRetouchFill = "bundle_retouch_fill";
    static constexpr const char* kBundleRetouchBlemish = "bundle_retouch_blemish";
    static constexpr const char* kBundleRetouchClone = "bundle_retouch_clone";
    static constexpr const char* kBundleSky = "bundle_sky";
    static constexpr const char* kBundleToneEnhancer = "bundle_tone_enhancer";
    static constexpr const char* kBundleCurves = "bundle_curves";
    static constexpr const char* kBundleTone = "bundle_tone";
    static constexpr const char* kBundleLensFlare = "bundle_lens_flare";
    static constexpr const char* kBundleVintage = "bundle_vintage";
    static constexpr const char* kBundleTextures = "bundle_textures";
    static constexpr const char* kBundleSunFlare = "bundle_sun_flare";
    static constexpr const char* kBundleWeather = "bundle_weather";
    static constexpr const char* kBundleVignette = "bundle_vignette";
    static constexpr const char* kBundlePhotoFilter = "bundle_photo_filter";
    static constexpr const char* kBundleSharpening = "bundle_sharpening";
    static constexpr const char* kBundleNoiseReduction = "bundle_noise_reduction";
    static constexpr const char* kBundleFilmGrain = "bundle_film_grain";
    static constexpr const char* kBundleHDRLook = "bundle_hdr_look";
    static constexpr const char* kBundleSplitTone = "bundle_split_tone";
    static constexpr const char* kBundleLensBlur = "bundle_lens_blur";
    static constexpr const char* kBundleOverallSettings = "bundle_overall_settings";

    static KXCoreStackBundleInfoMgr* createBasePixelBundleInfoMgr();
    static KXCoreStackBundleInfoMgr* createDevelopBundleInfoMgr();
    static KXCoreStackBundleInfoMgr* createOverallSettingsBundleInfoMgr();
    static KXCoreStackBundleInfoMgr* createEffectsBundleInfoMgr();
    static KXCoreStackBundleInfoMgr* createRetouchBundleInfoMgr();
    static KXCoreStackBundleInfoMgr* createDenoiseAIBundleInfoMgr();
    static KXCoreStackBundleInfoMgr* createHealingBrushBundleInfoMgr();
    static KXCoreStackBundleInfoMgr* createAdjustmentBundleInfoMgr();
    static KXCoreStackBundleInfoMgr* createPortraitBundleInfoMgr();
    static KXCoreStackBundleInfoMgr* createSkyBundleInfoMgr();
    static KXCoreStackBundleInfoMgr* createLayerBundleInfoMgr();
    static KXCoreStackBundleInfoMgr* createTransformBundleInfoMgr();
    static KXCoreStackBundleInfoMgr* createLiquifyBundleInfoMgr();
    static KXCoreStackBundleInfoMgr* createLayerTextBundleInfoMgr();

    /// One module of the catalogue: its group class ID, and either the operation that builds its registry or the
    /// bundle definitions JSON that fills one.
    struct Module {
        const char* groupClassID;
        KXCoreStackBundleInfoMgr* (*create)();
        const char* json;
    };
    /// Every module, in the order in which the stack registration registers them.
    static const Module kCatalogueModules[18];
    /// A new registry of one module, for a `create` operation or a JSON text alike.
    static int createModuleBundleInfoMgr(const Module& module, KXCoreStackBundleInfoMgr*& mgr);

    /// Adds the class IDs of every feature that the host doesn't offer. The set is never cleared.
    static void setUnsupportedBundles(IKXHostConfig* hostConfig);
    static const std::set<QString>& unsupportedBundles();

private:
    static void setUnsupportedBundles(IKXHostConfig* hostConfig, std::set<QString>& unsupported);
};
