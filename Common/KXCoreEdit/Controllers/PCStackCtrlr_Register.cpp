/*
 * Fills the node registry with the classes a stack is built from, then feeds in the catalogue's
 * bundle definitions and sets up the helpers the stack relies on. Two constant tables pair class
 * IDs with makers. registerModel walks the first table, registers the masks, then walks the
 * second. Only after that does it hand over the module definitions, the two controller classes and
 * the AI configurations. Since the first registration of an ID stands, this sequence decides which
 * class answers to an ID. A module that fails to register ends the run there, and the earlier
 * registrations stay in place.
 */
#include "Common/Config/IKXHostConfig.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleColorTone.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleDenoiseAI.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleInfoMgr.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleKind.h"
#include "Common/KXCoreEdit/Bundles/PCModel.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlrDoc.h"
#include "Common/KXCoreEdit/Controllers/PCStackLayer.h"
#include "Common/KXCoreEdit/Controllers/PCStackLayerText.h"
#include "Common/KXCoreEdit/Masks/KXAIQuickMask.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskDB.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroupAdjustment.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroupHeal.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroupPortrait.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroupRetouch.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroupSky.h"
#include "Common/KXCoreImage/Engine/KXCoreImageUtils.h"
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWDecode.h"
#include "Common/KXCoreML/Features/KXCoreMLDenoise.h"
#include "Common/KXCoreML/Features/KXCoreMLImageMatting.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXLog.h"

#include <span>

namespace {

/// A node class of the model: a class ID, and what makes its nodes. Without a maker, the class is that of the bundle
/// kind declared under the class ID (`KXCoreStackBundleKinds`).
struct NodeClass {
    // Read as Latin-1 and registered exactly as spelled here, so a changed spelling is a different
    // class ID.
    const char* classID;
    // The null default lets an entry name just its ID, as {"bundle_tone"} does;
    // registerNodeClasses tests for that null.
    KXCoreStackNode* (*make)() = nullptr;
};

// One instantiation per node type gives a plain function pointer that fits NodeClass::make. Node
// needs a constructor without arguments and must convert to KXCoreStackNode.
template <class Node>
KXCoreStackNode* make()
{
    // The new node is returned as a raw pointer, so ownership passes to whoever calls the factory.
    return new Node;
}

// The order is the registration order of the model; the first registration of a class ID wins.

const NodeClass kNodeClassesBeforeMasks[] {
    {"bundle_tone"},
    {"bundle_color"},
    {"bundle_color_tone"},
    {"bundle_auto_develop"},
    {"bundle_details"},
    {"bundle_black_and_white"},
    {"bundle_effects_black_and_white"},
    {"bundle_blur"},
    {"bundle_borders"},
    {"bundle_color_adjustment"},
    {"bundle_color_enhancer"},
    {"bundle_color_table"},
    {"bundle_edit_color"},
    {"bundle_cross_process"},
    {"bundle_curves"},
    {"bundle_film_grain"},
    {"bundle_denoise_ai"},
    {"bundle_healing_brush_stroke"},
    {"group_healing_brush", &make<KXCoreStackGroupHeal>},
    {"group_denoise_ai", &make<KXCoreStackGroupDenoiseAI>},
    {"bundle_depth_lighting"},
    {"bundle_hdr_look"},
    {"bundle_lens_blur"},
    {"bundle_lens_correction"},
    {"bundle_lens_flare"},
    {"bundle_motion"},
    {"bundle_noise_reduction"},
    {"bundle_photo_filter"},
    {"bundle_replace_color"},
    {"bundle_sharpening"},
    {"bundle_split_field"},
    {"bundle_split_tone"},
    {"bundle_sun_flare"},
    {"bundle_textures"},
    {"bundle_tone_enhancer"},
    {"bundle_transform"},
    {"bundle_liquify"},
    {"bundle_vignette"},
    {"bundle_vintage"},
    {"bundle_weather"},
    {"bundle_double_exposure"},
    {"bundle_dynamic_contrast"},
    {"bundle_glow"},
    {"bundle_layer"},
    {"bundle_overall_settings"},
    {"bundle_retouch_erase"},
    {"bundle_retouch_fill"},
    {"bundle_retouch_blemish"},
    {"bundle_retouch_clone"},
    {"bundle_retouch_power_lines"},
    {"bundle_retouch_dust"},
    {"bundle_adjustment"},
    {"bundle_adjustment_raw"},
    {"bundle_adjustment_new"},
    {"bundle_portrait"},
    {"bundle_sky"},
    {"bundle_crop"},
    {"bundle_match_color"},
};

// Registered after the masks: should the mask step have claimed an ID listed here, the mask
// registration would win.
const NodeClass kNodeClassesAfterMasks[] {
    {"group_portrait", &make<KXCoreStackGroupPortrait>},
    {"group_sky", &make<KXCoreStackGroupSky>},
    {"group_retouch", &make<KXCoreStackGroupRetouch>},
    {"group_adjustment", &make<KXCoreStackGroupAdjustment>},
    {"group_develop", &make<KXCoreStackGroupDevelop>},
    {"bundle_crop_doc"},
    {"bundle_text_doc"},
    {"bundle_watermark_doc"},
    {"base_pixel"},
    {"layer_doc", &make<PCStackLayer>},
    {"layer_doc_text", &make<PCStackLayerText>},
    {"bundle_visualize_dust_doc"},
    {"bundle_layer_text"},
};

void registerNodeClasses(std::span<const NodeClass> classes)
{
    for (const NodeClass& node : classes) {
        const QString classID = QLatin1String(node.classID);
        // An entry with a maker is wrapped as it is: "group_sky" yields KXCoreStackGroupSky nodes.
        // An entry without one, such as "bundle_crop", asks the bundle kinds for a factory by its
        // ID.
        KXCoreStackNode::registerNode(classID, node.make ? KXCoreStackNode::Factory(node.make)
                                                         : KXCoreStackBundleKinds::nodeFactory(classID));
    }
}

} // namespace

// The host configuration is dereferenced at once, so it must not be null. The result is an error
// only when a catalogue module fails to register.
int PCStackCtrlr::registerModel(IKXHostConfig* hostConfig)
{
    // The catalogue's builder, for the time of the registration.
    const PCModel model;
    KXCoreFilterRAWDecode::initialize(hostConfig->product());
    // The imaging core's proxies ask the engine for their sharpened pixels through this.
    KXImageSetSharpenPixelsCB(&KXCoreImageUtils::CreateSharpenedProxyPixels);
    KXAIQuickMask::loadTextLists();
    registerNodeClasses(kNodeClassesBeforeMasks);
    registerModelMask(hostConfig);
    registerNodeClasses(kNodeClassesAfterMasks);

    // The builder's modules come as registries; the document-level ones as bundle definitions text.
    for (const PCModel::Module& module : PCModel::kCatalogueModules) {
        // The ID of the group under which the module's bundles are registered, in whichever form
        // the module comes.
        const QString groupID = QLatin1String(module.groupClassID);
        int status = kKXNoError;
        if (module.create) {
            // create() hands over a reference, which the adopting pointer releases at the end of
            // this block, after the registration has used the registry.
            const KXSharedPtrCpp<KXCoreStackBundleInfoMgr> manager = KXAdopt(module.create());
            status = registerBundleInfoMgr(groupID, manager.get());
        } else {
            status = registerBundleInfoMgr(groupID, module.json);
        }
        // The first failing module ends the registration, so the controller classes and AI
        // configurations below are not reached.
        if (status != kKXNoError)
            return KX_LOGGED(status);
    }
    // The factory makes a new controller at each call; the document controller follows under its
    // own class ID.
    registerInstance(QLatin1String(kClassID), [] { return new PCStackCtrlr; });
    registerInstance(QLatin1String(PCStackCtrlrDoc::kStackCtrlrClassID), [] { return new PCStackCtrlrDoc; });
    KXCoreStackBundleColorTone::initStatics();
    KXCoreStackBundleDenoiseAI::setDefaultEnableState(hostConfig->denoiseAIEnabledByDefault());
    // The model configurations of the AI features: the quick mask, subject selection, image matting, denoise and
    // segment anything.
    KXAIQuickMask::registerConfig();
    KXCoreMLImageMatting::registerConfig();
    KXCoreMLDenoise::registerModel(hostConfig);
    (void)KX_LOGGED(KXCoreMLSegmentAnything::registerModel(hostConfig));
    // A failed segment anything registration is logged and otherwise ignored, so the model still
    // counts as registered.
    return kKXNoError;
}

// The configuration parameter has no name because nothing here depends on it.
int PCStackCtrlr::registerModelMask(IKXHostConfig*)
{
    KXCoreStackMaskDB::registerMaskKinds();
    return kKXNoError;
}
