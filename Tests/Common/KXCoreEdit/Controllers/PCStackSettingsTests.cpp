/*
 * Checks PCStackSettings without a real stack: its flag bits, its choice of the nodes to be
 * written, and the texts it makes from values. Bare nodes with a type, a class ID and a parent
 * take the place of a stack when shouldCreateInfo is asked about them. Several tests reuse one
 * settings object and switch its flags in steps, so the order of the statements within a test
 * counts.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleAdjustmentRaw.h"
#include "Common/KXCoreEdit/Controllers/PCStackSettings.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackNode.h"
#include "Platform/Core/KXPluginIDs.h"
#include "Tests/Support/TestSupport.h"

namespace {

/// A node of a chosen type and class, for the questions that the settings answer about a node's place in a stack.
class TestNode final : public KXCoreStackNode {
public:
    // The parent is what places a node in a group or bundle. Tests declare parents before
    // children, so a parent outlives the nodes that point to it.
    TestNode(KXCoreStackNodeType type, const QString& classID, KXCoreStackNode* parent = nullptr)
        : KXCoreStackNode(type)
    {
        setClassID(classID);
        setParent(parent);
    }
    void visit(IKXCoreStackTraversalDelegate*) override {}
};

} // namespace

TEST(PCStackSettings, ReadsAndReportsItsFlagBits)
{
    PCStackSettings settings;
    // 0x18 is 0x8 and 0x10 together. Both bits are taken in, as the two getters show, but
    // settingsFlags does not report them and gives 0.
    settings.setSettingsFlags(0x18);
    EXPECT_EQ(settings.settingsFlags(), 0);
    EXPECT_TRUE(settings.gradientMask());
    EXPECT_TRUE(settings.adjustableGradientTool());

    // A second call replaces the flags and does not add to them: the gradient mask set above is
    // off again.
    settings.setSettingsFlags(0x2 | 0x40 | 0x40000);
    EXPECT_TRUE(settings.develop() && settings.crop() && settings.autoDevelopEnabled());
    EXPECT_FALSE(settings.gradientMask());
    EXPECT_EQ(settings.settingsFlags(), 0x2 | 0x40 | 0x40000);
    EXPECT_FALSE(settings.hasDefaultSettings());
    EXPECT_TRUE(PCStackSettings().hasDefaultSettings());
    EXPECT_TRUE(PCStackSettings().mobileSafe());

    PCStackSettings all;
    all.setAll();
    // The sum has no 0x40000, though that bit is reported when it is set, so setAll leaves it out.
    EXPECT_EQ(all.settingsFlags(), 0x2 | 0x20000 | 0x4 | 0x800 | 0x100 | 0x400 | 0x1000 | 0x10000 | 0x200 | 0x2000
                                       | 0x8000 | 0x40 | 0x20 | 0x4000);

    // Flags can also be chosen by group key. Three keys switch on four flags here, while develop,
    // which no key names, stays off.
    const PCStackSettings listed(QStringList {"group_adjustment", "group_healing_brush", "group_sky"});
    EXPECT_TRUE(listed.localAdjustments() && listed.adjustableGradientTool() && listed.retouch() && listed.sky());
    EXPECT_FALSE(listed.develop());
}

TEST(PCStackSettings, ChoosesTheNodesOfItsParts)
{
    PCStackSettings retouchOnly(QStringList {"group_retouch"});
    TestNode retouch(kKXCoreStackNodeTypeGroup, "group_retouch");
    TestNode fill(kKXCoreStackNodeTypeBundle, "bundle_retouch_fill", &retouch);
    TestNode heal(kKXCoreStackNodeTypeBundle, "bundle_heal", &retouch);
    EXPECT_TRUE(retouchOnly.shouldCreateInfo(&retouch));
    EXPECT_TRUE(retouchOnly.shouldCreateInfo(&heal));
    // The fill bundle needs crop as well as the retouch part, and so is refused until setCrop
    // below; the heal bundle in the same group needs no more than retouch.
    EXPECT_FALSE(retouchOnly.shouldCreateInfo(&fill));
    retouchOnly.setCrop(true);
    EXPECT_TRUE(retouchOnly.shouldCreateInfo(&fill));
    TestNode crop(kKXCoreStackNodeTypeBundle, "bundle_crop");
    EXPECT_FALSE(retouchOnly.shouldCreateInfo(&crop));

    PCStackSettings effects;
    effects.setEffects(true);
    TestNode effectsGroup(kKXCoreStackNodeTypeGroup, "group_effects");
    TestNode bundle(kKXCoreStackNodeTypeBundle, "bundle_glow", &effectsGroup);
    TestNode masks(kKXCoreStackNodeTypeMaskGroup, "mask_group", &bundle);
    TestNode luminosity(kKXCoreStackNodeTypeMaskBundle, "mask_bundle_id_luminosity", &masks);
    TestNode color(kKXCoreStackNodeTypeMaskBundle, "mask_bundle_id_color", &masks);
    TestNode brush(kKXCoreStackNodeTypeMaskBundle, "mask_bundle_id_brush", &masks);
    EXPECT_TRUE(effects.shouldCreateInfo(&effectsGroup));
    TestNode develop(kKXCoreStackNodeTypeGroup, "group_develop");
    TestNode unknown(kKXCoreStackNodeTypeGroup, "group_unknown");
    EXPECT_FALSE(effects.shouldCreateInfo(&develop));
    // A group class that the settings do not know is let through, unlike the develop group, whose
    // flag is off.
    EXPECT_TRUE(effects.shouldCreateInfo(&unknown));
    // Without mask flags a colour mask passes, a luminosity mask waits for the gradient flag, and
    // a brush mask is refused even with it.
    EXPECT_FALSE(effects.shouldCreateInfo(&luminosity));
    EXPECT_TRUE(effects.shouldCreateInfo(&color));
    EXPECT_FALSE(effects.shouldCreateInfo(&brush));
    effects.setGradientMask(true);
    EXPECT_TRUE(effects.shouldCreateInfo(&luminosity));
    EXPECT_FALSE(effects.shouldCreateInfo(&brush));

    // Sky masks never go; a portrait's raster mask always does.
    TestNode sky(kKXCoreStackNodeTypeGroup, "group_sky");
    TestNode skyBundle(kKXCoreStackNodeTypeBundle, "bundle_sky", &sky);
    TestNode skyMask(kKXCoreStackNodeTypeMaskBundle, "mask_bundle_id_brush", &skyBundle);
    // Turned on to show that the refusal comes from the sky bundle and not from a missing mask
    // flag.
    effects.setEffectsMask(true);
    EXPECT_FALSE(effects.shouldCreateInfo(&skyMask));
    TestNode portrait(kKXCoreStackNodeTypeBundle, "bundle_portrait");
    TestNode raster(kKXCoreStackNodeTypeMaskBundle, "mask_bundle_id_raster", &portrait);
    TestNode portraitBrush(kKXCoreStackNodeTypeMaskBundle, "mask_bundle_id_brush", &portrait);
    EXPECT_TRUE(PCStackSettings().shouldCreateInfo(&raster));
    EXPECT_FALSE(PCStackSettings().shouldCreateInfo(&portraitBrush));
}

TEST(PCStackSettings, NamesItsModulesAndValues)
{
    const QStringList all {kKXVeskPluginIDDevelop, kKXVeskPluginIDPriskEffects, kKXVeskPluginIDPriskPortrait};
    // Settings with nothing switched on name all three modules, the same list as develop and
    // effects together. Either part alone narrows it to its own.
    EXPECT_EQ(PCStackSettings().pluginIDs(), all);
    PCStackSettings settings;
    settings.setDevelop(true);
    EXPECT_EQ(settings.pluginIDs(), QStringList {kKXVeskPluginIDDevelop});
    settings.setEffects(true);
    EXPECT_EQ(settings.pluginIDs(), all);
    settings.setDevelop(false);
    EXPECT_EQ(settings.pluginIDs(), QStringList({kKXVeskPluginIDPriskEffects, kKXVeskPluginIDPriskPortrait}));

    EXPECT_EQ(PCStackSettings::wbToText(0), "As Shot");
    EXPECT_EQ(PCStackSettings::wbToText(8), "Custom");
    EXPECT_EQ(PCStackSettings::wbToText(9), "");
    // -0.125 times 100 is -12.5, and the half is rounded away from zero to -13.
    EXPECT_EQ(PCStackSettings::floatToIntPercent(-0.125f), "-13");
    EXPECT_EQ(PCStackSettings::floatToDecimal(1.5f), "1.50");
    EXPECT_EQ(PCStackSettings::floatToDecimal(0.5f), "0.50");
    EXPECT_EQ(PCStackSettings::boolToOnOff(true), "On");

    settings.setSupportsCameraProfiles(true);
    EXPECT_EQ(settings.cameraProfileToText(false), "Profile - Vyn Standard");
    settings.setCameraProfile("Portrait");
    EXPECT_EQ(settings.cameraProfileToText(false), "Profile - Portrait");
    EXPECT_EQ(settings.cameraProfileToText(true), "Camera Profile");
    settings.setSupportsCameraProfiles(false);
    EXPECT_EQ(settings.cameraProfileToText(false), "");
    EXPECT_EQ(settings.tempToText(0.26f), "26");
    settings.setKelvin(true);
    // In Kelvin the number is rounded and not scaled, so 5500.5 gives 5501, whereas 0.26 before
    // the switch was multiplied by 100 and gave 26.
    EXPECT_EQ(settings.tempToText(5500.5f), "5501");
    EXPECT_EQ(settings.tintToText(-10.5f), "-11");
    EXPECT_EQ(PCStackSettings::undoTextForStackPart(kPCStackPartSky, true), "Sky - Enable");
    EXPECT_EQ(PCStackSettings::undoTextForStackPart(kPCStackPartCrop, false), " - Disable");
}

// A local adjustment that the automatic development made is written with the model's settings, or while automatic
// development is on; the user's own local adjustments always are.
TEST(PCStackSettings, WritesAutomaticLocalAdjustmentsOnlyWithTheModelsSettings)
{
    const auto made = KXMakeShared<KXCoreStackBundleAdjustmentNew>();
    made->setClassID("bundle_adjustment_new");
    // A category list marks the adjustment as made automatically; the other one gets none and so
    // counts as the user's own.
    made->setAutoAdjustmentCategories({3});
    const auto own = KXMakeShared<KXCoreStackBundleAdjustmentNew>();
    own->setClassID("bundle_adjustment_new");

    PCStackSettings settings;
    settings.setLocalAdjustments(true);
    EXPECT_FALSE(settings.shouldCreateInfo(made.get()));
    EXPECT_TRUE(settings.shouldCreateInfo(own.get()));
    settings.setModelSettings(true);
    EXPECT_TRUE(settings.shouldCreateInfo(made.get()));
    // Switched off again so that the next result rests on automatic development alone: either
    // switch is enough.
    settings.setModelSettings(false);
    settings.setAutoDevelopEnabled(true);
    EXPECT_TRUE(settings.shouldCreateInfo(made.get()));
}
