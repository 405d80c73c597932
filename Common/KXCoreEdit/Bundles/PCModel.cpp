/*
 * Turns tables of bundle entries into info managers, one for each group of the catalogue, and
 * collects the class IDs that the host doesn't offer. A catalogue row names either a create
 * function, which runs its table through makeInfo, or a JSON text, which a new manager parses;
 * createModuleBundleInfoMgr chooses between the two. The set of unsupported IDs is kept apart: the
 * managers are built without consulting it, so they also contain bundles that it lists.
 */
#include "Common/KXCoreEdit/Bundles/PCModel.h"

#include "Common/Config/IKXHostConfig.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleInfoMgr.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleKind.h"
#include "Common/KXCoreEdit/Bundles/PCModel_Catalogue.h"
#include "Platform/Core/KXErrors.h"

namespace {

// The tables hold source strings, and the lookup happens only when an info is built. A translator
// therefore has to be installed before the managers are created, or the infos get the source text.
QString translated(const char* source)
{
    return PCModel::tr(source);
}

// Builds one info from a table entry. Optional texts that are null are skipped, which leaves the
// info's own defaults in place, whereas the weights and flags at the end are always copied,
// including the entry's defaults for those that a table doesn't mention.
KXSharedPtrCpp<KXCoreStackBundleInfo> makeInfo(const PCModelEntry& entry)
{
    const KXSharedPtrCpp<KXCoreStackBundleInfo> info = KXMakeShared<KXCoreStackBundleInfo>();
    info->setBundleClassID(QString::fromUtf8(entry.classID));
    // An entry's own filter list wins over the one registered for its class ID. The transform
    // bundle needs this: its class ID stands in two tables with different lists, which a lookup by
    // ID couldn't tell apart. The ID has to be set before this point, because the lookup reads it
    // back from the info. With neither source the info gets no filters here.
    if (entry.filters) {
        for (const char* filter : *entry.filters)
            info->addFilter(QString::fromUtf8(filter));
    } else if (const KXCoreStackBundleKind* kind = KXCoreStackBundleKinds::find(info->bundleClassID())) {
        info->addFilters(kind->filterNames());
    }
    // A `name` is translated and its English form is stored beside it; "Noise & Sharpening", for
    // instance, is kept in English as "Details", because that entry has an `englishName`. A
    // `plainName` is stored untranslated and sets no English name. An entry with neither, such as
    // bundle_crop, gets no name here.
    if (entry.name) {
        info->setBundleName(translated(entry.name));
        info->setBundleNameEN(QString::fromUtf8(entry.englishName ? entry.englishName : entry.name));
    } else if (entry.plainName) {
        info->setBundleName(QString::fromUtf8(entry.plainName));
    }
    if (entry.description)
        info->setBundleDescription(translated(entry.description));
    for (const char* keyword : entry.keywords)
        info->addBundleKeyword(translated(keyword));
    if (entry.categoryType)
        info->setCategoryType(QString::fromUtf8(entry.categoryType));
    if (entry.categoryName)
        info->setCategoryName(translated(entry.categoryName));
    if (entry.thumbnailCopyright)
        info->setThumbnailCopyright(QString::fromUtf8(entry.thumbnailCopyright));
    info->setRenderWeight(entry.renderWeight);
    info->setDisplayWeight(entry.displayWeight);
    info->setPermanent(entry.permanent);
    info->setSingleUse(entry.singleUse);
    info->setBlendingOptions(entry.blendingOptions);
    info->setEditableName(entry.editableName);
    info->setEmpty(entry.empty);
    info->setFilterClass(entry.filterClass);
    return info;
}

// The JSON modules of layered documents.
constexpr const char* kCropDocJSON = R"([{"filters": ["KXCoreFilterRotationTransform", "KXCoreFilterCrop"],
    "bundle_class_id": "bundle_crop_doc", "group_class_id": "group_crop_doc"}])";
// Like the other JSON texts here, this is an array with a single object naming the filters, the
// bundle and the group. It is parsed each time its module is created, so a slip in the syntax gets
// past the compiler and can only show at run time.
constexpr const char* kTextDocJSON
    = R"([{"filters": ["KXCoreFilterText"], "bundle_class_id": "bundle_text_doc", "group_class_id": "group_text_doc"}])";
constexpr const char* kWatermarkDocJSON = R"([{"filters": ["KXCoreFilterWatermark"],
    "bundle_class_id": "bundle_watermark_doc", "group_class_id": "group_watermark_doc"}])";
constexpr const char* kVisualizeDustDocJSON = R"([{"filters": ["KXCoreFilterDynamicContrast"],
    "bundle_class_id": "bundle_visualize_dust_doc", "group_class_id": "group_visualize_dust_doc"}])";

// This table and those below are filled during static initialisation. The create functions that
// read them must therefore not be called from a static initialiser in another source file, which
// may run before the tables exist.
const std::vector<PCModelEntry> kBasePixel {
    {.classID = "base_pixel",
     .name = "Base Pixel",
     .categoryType = "base_pixel.base_pixel",
     .categoryName = "BasePixel",
     .permanent = true,
     .singleUse = true},
};

// The order and the repetitions belong to the list: KXCoreFilterAffineTransform stands in the
// fourth, sixth and seventh place, and makeInfo passes on each occurrence. Removing the seeming
// duplicates would change what the bundle is given. The list has to stay above the tables that
// copy it, since statics in one file are initialised from top to bottom.
const std::vector<const char*> kTransformFilters {
    "KXCoreFilterBarrelDistortion",       "KXCoreFilterPerspectiveTransform",
    "KXCoreFilterRotationTransform",      "KXCoreFilterAffineTransform",
    "KXCoreFilterBilinearScaleTransform", "KXCoreFilterAffineTransform",
    "KXCoreFilterAffineTransform",        "KXCoreFilterKeystone",
};

// Takes its list by value, so the extra filter goes into a copy. The develop group's transform
// thus has nine filters, while the shared list keeps its eight.
std::vector<const char*> withParametricKeystone(std::vector<const char*> filters)
{
    filters.push_back("KXCoreFilterParametricKeystone");
    return filters;
}

// The render weight and the display weight are independent numbers: curves have 8 and 3000, the
// vignette 0 and 13000. The entries that aren't marked permanent have render weights from 0 to 11,
// the permanent ones from 900 to 1000. Weights needn't be unique, as transform and
// bundle_auto_develop both have 950. The crop bundle has a display weight of -1 and no name.
// Designated initialisers must follow the order in which PCModelEntry declares its fields.
const std::vector<PCModelEntry> kDevelop {
    {.classID = "bundle_vignette",
     .name = "Vignette",
     .categoryType = "vignette",
     .categoryName = "Vignette",
     .renderWeight = 0,
     .displayWeight = 13000,
     .singleUse = true},
    {.classID = "bundle_split_tone",
     .name = "Split Tone",
     .categoryType = "split_tone",
     .categoryName = "Split Tone",
     .renderWeight = 1,
     .displayWeight = 6000,
     .singleUse = true},
    {.classID = "bundle_black_and_white",
     .name = "Black & White",
     .categoryType = "develop.black_and_white",
     .categoryName = "Black & White",
     .renderWeight = 2,
     .displayWeight = 5000,
     .singleUse = true},
    {.classID = "bundle_glow",
     .name = "Glow",
     .categoryType = "glow",
     .categoryName = "Glow",
     .renderWeight = 3,
     .displayWeight = 8000,
     .singleUse = true},
    {.classID = "bundle_skin_retouching",
     .name = "Skin Retouching",
     .categoryType = "skin_retouching",
     .categoryName = "Skin Retouching",
     .renderWeight = 4,
     .displayWeight = 7000,
     .singleUse = true},
    {.classID = "bundle_color_adjustment",
     .name = "Color Mixer",
     .categoryType = "color_adjustment",
     .categoryName = "Color Mixer",
     .renderWeight = 6,
     .displayWeight = 4000,
     .singleUse = true},
    {.classID = "bundle_curves",
     .name = "Curves",
     .categoryType = "curves",
     .categoryName = "Curves",
     .renderWeight = 8,
     .displayWeight = 3000,
     .singleUse = true},
    {.classID = "bundle_sharpening",
     .name = "Sharpening",
     .categoryType = "sharpening",
     .categoryName = "Sharpening",
     .renderWeight = 10,
     .displayWeight = 10000,
     .singleUse = true},
    {.classID = "bundle_noise_reduction",
     .name = "Noise Reduction",
     .categoryType = "noise_reduction",
     .categoryName = "Noise Reduction",
     .renderWeight = 11,
     .displayWeight = 11000,
     .singleUse = true},
    {.classID = "bundle_transform",
     .name = "Transform",
     .categoryType = "develop.transform",
     .categoryName = "Transform",
     .renderWeight = 950,
     .displayWeight = 12000,
     .permanent = true,
     .singleUse = true,
     .filters = withParametricKeystone(kTransformFilters)},
    {.classID = "bundle_crop", .renderWeight = 900, .displayWeight = -1, .permanent = true, .singleUse = true},
    {.classID = "bundle_auto_develop",
     .name = "Lumeric",
     .categoryType = "Lumeric",
     .categoryName = "Lumeric",
     .renderWeight = 950,
     .displayWeight = 900,
     .permanent = true,
     .singleUse = true},
    {.classID = "bundle_color_tone",
     .name = "Tone & Color",
     .renderWeight = 1000,
     .displayWeight = 1000,
     .permanent = true,
     .singleUse = true},
    {.classID = "bundle_details",
     .name = "Noise & Sharpening",
     .englishName = "Details",
     .categoryType = "details",
     .categoryName = "Details",
     .renderWeight = 980,
     .displayWeight = 1250,
     .permanent = true,
     .singleUse = true},
    {.classID = "bundle_lens_correction",
     .name = "Lens Correction",
     .categoryType = "lens_correction",
     .categoryName = "Lens Correction",
     .renderWeight = 970,
     .displayWeight = 1350,
     .permanent = true,
     .singleUse = true},
    {.classID = "bundle_adjustment_group",
     .name = "AdjustmentGroupBundle",
     .renderWeight = 960,
     .permanent = true,
     .singleUse = true},
};

const std::vector<PCModelEntry> kOverallSettings {
    {.classID = "bundle_overall_settings",
     .name = "Overall",
     .permanent = true,
     .singleUse = true,
     .blendingOptions = false},
};

// These names are given as `plainName`, so they appear as written here whatever language the
// translator provides.
const std::vector<PCModelEntry> kRetouch {
    {.classID = "bundle_retouch_erase", .plainName = "Prisk Eraser"},
    {.classID = "bundle_retouch_fill", .plainName = "Content-Aware Fill"},
    {.classID = "bundle_retouch_clone", .plainName = "Clone Stamp"},
    {.classID = "bundle_retouch_blemish", .plainName = "Retouch Brush"},
    {.classID = "bundle_retouch_power_lines", .plainName = "Retouch Power Lines"},
    {.classID = "bundle_retouch_dust", .plainName = "Retouch Dust"},
};

const std::vector<PCModelEntry> kDenoiseAI {
    {.classID = "bundle_denoise_ai", .name = "Denoise", .permanent = true, .singleUse = true},
};

const std::vector<PCModelEntry> kHealingBrush {
    {.classID = "bundle_healing_brush_stroke", .plainName = "Healing Brush"},
};

// All three entries carry the name "Adjustment". Only the class ID and the category tell them
// apart, so code that needs a particular one has to go by these and not by the name.
const std::vector<PCModelEntry> kAdjustment {
    {.classID = "bundle_adjustment",
     .name = "Adjustment",
     .categoryType = "adjustment",
     .categoryName = "Adjustment",
     .blendingOptions = true,
     .editableName = true},
    {.classID = "bundle_adjustment_raw",
     .name = "Adjustment",
     .categoryType = "adjustment_raw",
     .categoryName = "Adjustment Raw",
     .blendingOptions = true,
     .editableName = true},
    {.classID = "bundle_adjustment_new",
     .name = "Adjustment",
     .categoryType = "adjustment_new",
     .categoryName = "Adjustment New",
     .blendingOptions = true,
     .editableName = true},
};

// The bundle's name and its category's name differ here, as they do for the sky. The class ID is
// what setUnsupportedBundles records.
const std::vector<PCModelEntry> kPortrait {
    {.classID = "bundle_portrait",
     .name = "Facetta",
     .categoryType = "portrait",
     .categoryName = "Portrait",
     .blendingOptions = true,
     .editableName = true},
};

const std::vector<PCModelEntry> kSky {
    {.classID = "bundle_sky",
     .name = "Skyvane",
     .categoryType = "sky",
     .categoryName = "Sky",
     .blendingOptions = true,
     .editableName = false},
};

const std::vector<PCModelEntry> kLayer {
    {.classID = "bundle_layer", .name = "Layer", .blendingOptions = true, .editableName = true},
};

// Repeats the develop group's transform entry, with the same class ID and weights but without the
// parametric keystone. A change meant for both has to be made in both tables. Because the ID is
// shared, marking bundle_transform as unsupported concerns both groups.
const std::vector<PCModelEntry> kTransform {
    {.classID = "bundle_transform",
     .name = "Transform",
     .categoryType = "develop.transform",
     .categoryName = "Transform",
     .renderWeight = 950,
     .displayWeight = 12000,
     .permanent = true,
     .singleUse = true,
     .filters = kTransformFilters},
};

// The render weight is taken from a constant of PCModel, so it changes together with the other
// uses of that constant.
const std::vector<PCModelEntry> kLiquify {
    {.classID = "bundle_liquify",
     .name = "Liquify",
     .categoryType = "develop.liquify",
     .categoryName = "Liquify",
     .renderWeight = PCModel::kGroupLiquifyWeight,
     .displayWeight = 12000,
     .permanent = true,
     .singleUse = true},
};

const std::vector<PCModelEntry> kLayerText {
    {.classID = "bundle_layer_text",
     .name = "LayerText",
     .categoryType = "layer_text.layer_text",
     .categoryName = "LayerText",
     .permanent = false,
     .singleUse = true},
};

/// The class IDs that each feature the host may leave out covers, in the order in which the host is asked.
struct UnsupportedFeature {
    // A pointer to a member function lets one loop put a different question to the host for each
    // row. The functions must be const, take no arguments and return bool.
    bool (IKXHostConfig::*offers)() const;
    std::vector<const char*> classIDs;
};

} // namespace

// Adds the entries in table order and gives the caller the only reference held here, which the
// caller then has to release. Each info is a temporary that lets go of its reference at the end of
// the statement, so the manager has to hold one of its own.
KXCoreStackBundleInfoMgr* PCModelCreateBundleInfoMgr(const std::vector<PCModelEntry>& entries)
{
    KXSharedPtrCpp<KXCoreStackBundleInfoMgr> mgr = KXMakeShared<KXCoreStackBundleInfoMgr>();
    for (const PCModelEntry& entry : entries)
        mgr->add(makeInfo(entry).get());
    return mgr.detach();
}

// clang-format off
KXCoreStackBundleInfoMgr* PCModel::createBasePixelBundleInfoMgr() { return PCModelCreateBundleInfoMgr(kBasePixel); }
KXCoreStackBundleInfoMgr* PCModel::createDevelopBundleInfoMgr() { return PCModelCreateBundleInfoMgr(kDevelop); }
KXCoreStackBundleInfoMgr* PCModel::createOverallSettingsBundleInfoMgr() { return PCModelCreateBundleInfoMgr(kOverallSettings); }
// The effects table comes from a function declared elsewhere; the other create functions read
// tables defined above.
KXCoreStackBundleInfoMgr* PCModel::createEffectsBundleInfoMgr() { return PCModelCreateBundleInfoMgr(PCModelEffectsEntries()); }
KXCoreStackBundleInfoMgr* PCModel::createRetouchBundleInfoMgr() { return PCModelCreateBundleInfoMgr(kRetouch); }
KXCoreStackBundleInfoMgr* PCModel::createDenoiseAIBundleInfoMgr() { return PCModelCreateBundleInfoMgr(kDenoiseAI); }
KXCoreStackBundleInfoMgr* PCModel::createHealingBrushBundleInfoMgr() { return PCModelCreateBundleInfoMgr(kHealingBrush); }
KXCoreStackBundleInfoMgr* PCModel::createAdjustmentBundleInfoMgr() { return PCModelCreateBundleInfoMgr(kAdjustment); }
KXCoreStackBundleInfoMgr* PCModel::createPortraitBundleInfoMgr() { return PCModelCreateBundleInfoMgr(kPortrait); }
KXCoreStackBundleInfoMgr* PCModel::createSkyBundleInfoMgr() { return PCModelCreateBundleInfoMgr(kSky); }
KXCoreStackBundleInfoMgr* PCModel::createLayerBundleInfoMgr() { return PCModelCreateBundleInfoMgr(kLayer); }
KXCoreStackBundleInfoMgr* PCModel::createTransformBundleInfoMgr() { return PCModelCreateBundleInfoMgr(kTransform); }
KXCoreStackBundleInfoMgr* PCModel::createLiquifyBundleInfoMgr() { return PCModelCreateBundleInfoMgr(kLiquify); }
KXCoreStackBundleInfoMgr* PCModel::createLayerTextBundleInfoMgr() { return PCModelCreateBundleInfoMgr(kLayerText); }
// clang-format on

const PCModel::Module PCModel::kCatalogueModules[18] {
    {kGroupBasePixel, &createBasePixelBundleInfoMgr, nullptr},
    {kGroupDevelop, &createDevelopBundleInfoMgr, nullptr},
    {kGroupOverallSettings, &createOverallSettingsBundleInfoMgr, nullptr},
    {kGroupEffects, &createEffectsBundleInfoMgr, nullptr},
    {kGroupRetouch, &createRetouchBundleInfoMgr, nullptr},
    {kGroupDenoiseAI, &createDenoiseAIBundleInfoMgr, nullptr},
    {kGroupHealingBrush, &createHealingBrushBundleInfoMgr, nullptr},
    {kGroupAdjustment, &createAdjustmentBundleInfoMgr, nullptr},
    {kGroupTextDoc, nullptr, kTextDocJSON},
    {kGroupVisualizeDustDoc, nullptr, kVisualizeDustDocJSON},
    {kGroupPortrait, &createPortraitBundleInfoMgr, nullptr},
    {kGroupSky, &createSkyBundleInfoMgr, nullptr},
    {kGroupLayer, &createLayerBundleInfoMgr, nullptr},
    {kGroupCropDoc, nullptr, kCropDocJSON},
    {kGroupTransform, &createTransformBundleInfoMgr, nullptr},
    {kGroupLiquify, &createLiquifyBundleInfoMgr, nullptr},
    {kGroupWatermarkDoc, nullptr, kWatermarkDocJSON},
    {kGroupLayerText, &createLayerTextBundleInfoMgr, nullptr},
};

// Gives the caller a new manager for one catalogue row. A row must have a create function or a
// JSON text; if it had both, the function would win and the text would be ignored.
int PCModel::createModuleBundleInfoMgr(const Module& module, KXCoreStackBundleInfoMgr*& mgr)
{
    // Cleared first, so that a caller never sees a stale pointer when the JSON fails to register.
    mgr = nullptr;
    if (module.create) {
        mgr = module.create();
        return kKXNoError;
    }
    // The shared pointer keeps hold of the manager until registration has succeeded. If KX_TRY
    // returns early, the manager is released, perhaps partly filled, and nothing reaches the
    // caller.
    KXSharedPtrCpp<KXCoreStackBundleInfoMgr> filled = KXMakeShared<KXCoreStackBundleInfoMgr>();
    KX_TRY(filled->registerBundleInfo(module.json));
    mgr = filled.detach();
    return kKXNoError;
}

namespace {

// A static inside a function is built at its first use, so the set exists even when another file's
// static initialiser asks for it. The language guards only that construction against concurrent
// calls, so the set should be filled before other threads read it.
std::set<QString>& unsupportedSet()
{
    static std::set<QString> unsupported;
    return unsupported;
}

} // namespace

void PCModel::setUnsupportedBundles(IKXHostConfig* hostConfig)
{
    setUnsupportedBundles(hostConfig, unsupportedSet());
}

// Returns the live set, not a copy: IDs added by a later setUnsupportedBundles call show through a
// reference obtained earlier.
const std::set<QString>& PCModel::unsupportedBundles()
{
    return unsupportedSet();
}

// Only adds to `unsupported` and removes nothing. Calling it for a second host gathers what either
// one lacks, so a fresh answer needs an empty set. A null host leaves the set unchanged.
void PCModel::setUnsupportedBundles(IKXHostConfig* hostConfig, std::set<QString>& unsupported)
{
    if (!hostConfig)
        return;
    // Black and white is asked twice, once for each of its kinds.
    static const std::vector<UnsupportedFeature> kFeatures {
        {&IKXHostConfig::offersAntique, {"bundle_antique"}},
        {&IKXHostConfig::offersBlackAndWhite, {"bundle_black_and_white"}},
        {&IKXHostConfig::offersBlackAndWhite, {"bundle_effects_black_and_white"}},
        {&IKXHostConfig::offersBleachBypass, {"bundle_bleach_bypass"}},
        {&IKXHostConfig::offersBlur, {"bundle_blur"}},
        {&IKXHostConfig::offersBorders, {"bundle_borders"}},
        {&IKXHostConfig::offersChannelMixer, {"bundle_channel_mixer"}},
        {&IKXHostConfig::offersColorMixer, {"bundle_color_adjustment"}},
        {&IKXHostConfig::offersColorGrading, {"bundle_color_balance"}},
        {&IKXHostConfig::offersColorEnhancer, {"bundle_color_enhancer"}},
        {&IKXHostConfig::offersColorTables, {"bundle_color_table"}},
        {&IKXHostConfig::offersCrossProcess, {"bundle_cross_process"}},
        {&IKXHostConfig::offersCurves, {"bundle_curves"}},
        {&IKXHostConfig::offersDepthLighting, {"bundle_depth_lighting"}},
        {&IKXHostConfig::offersDoubleExposure, {"bundle_double_exposure"}},
        {&IKXHostConfig::offersDynamicContrast, {"bundle_dynamic_contrast"}},
        {&IKXHostConfig::offersFilmGrain, {"bundle_film_grain"}},
        {&IKXHostConfig::offersGlow, {"bundle_glow"}},
        {&IKXHostConfig::offersGrunge, {"bundle_grunge"}},
        {&IKXHostConfig::offersHDRLook, {"bundle_hdr_look"}},
        {&IKXHostConfig::offersLensBlur, {"bundle_lens_blur"}},
        {&IKXHostConfig::offersLensFlare, {"bundle_lens_flare"}},
        {&IKXHostConfig::offersMotion, {"bundle_motion"}},
        {&IKXHostConfig::offersNoiseReduction, {"bundle_noise_reduction"}},
        {&IKXHostConfig::offersPhotoFilter, {"bundle_photo_filter"}},
        {&IKXHostConfig::offersColorReplace, {"bundle_replace_color"}},
        {&IKXHostConfig::offersColorEditor, {"bundle_edit_color"}},
        {&IKXHostConfig::offersSharpening, {"bundle_sharpening"}},
        {&IKXHostConfig::offersSkinRetouching, {"bundle_skin_retouching"}},
        {&IKXHostConfig::offersSplitField, {"bundle_split_field"}},
        {&IKXHostConfig::offersSplitTone, {"bundle_split_tone"}},
        {&IKXHostConfig::offersSunFlare, {"bundle_sun_flare"}},
        {&IKXHostConfig::offersSunshine, {"bundle_sunshine"}},
        {&IKXHostConfig::offersTextures, {"bundle_textures"}},
        {&IKXHostConfig::offersToneEnhancer, {"bundle_tone_enhancer"}},
        {&IKXHostConfig::offersVignette, {"bundle_vignette"}},
        {&IKXHostConfig::offersVintage, {"bundle_vintage"}},
        {&IKXHostConfig::offersWeather, {"bundle_weather"}},
        {&IKXHostConfig::offersDevelopModule,
         {"bundle_lens_correction", "bundle_auto_develop", "bundle_details", "bundle_color_tone", "bundle_transform"}},
        {&IKXHostConfig::offersSky, {"bundle_sky"}},
        {&IKXHostConfig::offersPortrait, {"bundle_portrait"}},
        {&IKXHostConfig::offersLiquify, {"bundle_liquify"}},
        {&IKXHostConfig::offersDenoiseAI, {"bundle_denoise_ai"}},
        {&IKXHostConfig::offersText, {"bundle_text_doc"}},
    };
    // Only class IDs in these rows can ever be marked; bundle_crop, for one, has no row and is
    // never reported. A new bundle that hosts may leave out needs a row here.
    for (const UnsupportedFeature& feature : kFeatures) {
        if ((hostConfig->*feature.offers)())
            continue;
        // One refusal can cover several bundles. A host that lacks only black and white and the
        // develop module adds one ID for each of the two black and white rows and five for the
        // develop row, seven in all. Running it again changes nothing, since a set ignores
        // duplicates.
        for (const char* classID : feature.classIDs)
            unsupported.insert(QString::fromUtf8(classID));
    }
}
