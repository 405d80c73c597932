/*
 * Checks the tree of items that PCStackSettings builds, how its check states flow back into the
 * settings, and what the settings then change in a bundle's info. The fixture registers the
 * catalogue's modules before the first test, and the tests look up items by key with a recursive
 * search. A tree from initSettingsModel stays with the settings: a test edits its items, calls
 * settingsModelChanged, and then reads the flags or the instruction. Trees from
 * createSettingsModel and createDisplaySettingsModel belong to the caller, who adopts them. The
 * last test pins down when the labels are translated.
 */
#include "Common/Config/IKXHostConfig.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/Bundles/PCModel.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"
#include "Common/KXCoreEdit/Controllers/PCStackSettings.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackInstruction.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackNode.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackPresetSetting.h"
#include "Platform/Core/KXDictionary.h"
#include "Platform/Foundation/CFArray.h"
#include "Platform/Foundation/CFDictionary.h"
#include "Tests/Support/TestSupport.h"

#include <QCoreApplication>
#include <QTranslator>

namespace {

/// A host that offers everything but what it is told to leave out.
class Host final : public IKXHostConfig {
public:
    QString productName() const override { return "Test"; }
// The list macro expands this once for each query it names, so a query added to that list is
// answered with true here. The two queries written out below cannot be in the list, as a class may
// not define the same member twice.
#define KX_TRUE_QUERY(name)                                                                                            \
    bool name() const override                                                                                         \
    {                                                                                                                  \
        return true;                                                                                                   \
    }
    KX_HOST_CONFIG_QUERIES(KX_TRUE_QUERY)
#undef KX_TRUE_QUERY
    bool offersSky() const override
    {
        return sky;
    }
    bool offersLiquify() const override
    {
        return liquify;
    }
    bool sky = true;
    bool liquify = true;
};

class PCStackSettingsModel : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Static, so that the pointer given to registerModel stays valid after this function
        // returns.
        static Host host;
        // The registry outlives the suite, so an empty develop group tells that the model is yet
        // to be registered.
        if (KXCoreStackCtrlr::bundleInfos("group_develop").empty()) {
            for (const PCModel::Module& module : PCModel::kCatalogueModules)
                KXCoreStackCtrlr::unRegisterBundleInfoMgr(QLatin1String(module.groupClassID));
            ASSERT_OK(PCStackCtrlr::registerModel(&host));
        }
    }

    // Searches depth first, testing each child before its descendants, and returns the first match
    // or null. The starting item itself is not compared. It must not be null, and the result stays
    // owned by the tree.
    static KXCoreStackPresetSetting* find(KXCoreStackPresetSetting* item, const QString& key)
    {
        for (const auto& child : item->children()) {
            if (child->key() == key)
                return child.get();
            if (KXCoreStackPresetSetting* found = find(child.get(), key))
                return found;
        }
        return nullptr;
    }

    /// The instruction that the settings write into the bundle's info, or null.
    static KXSharedPtrCpp<KXCoreStackInstruction> instructionWritten(PCStackSettings& settings,
                                                                     KXCoreStackBundle* bundle)
    {
        // The order matters: the bundle first fills the dictionary, then didCreateInfo edits that
        // same dictionary, and the instruction is looked up last.
        CFMutableDictionaryPtr info;
        EXPECT_OK(bundle->createInfo(&settings, info));
        settings.didCreateInfo(bundle, info.get());
        const CFDictionaryRef written
            = KXUtilsCFDictionaryGetCFDictionary(info.get(), kKXCoreStackBundleKeyInstruction);
        if (!written)
            return {};
        auto instruction = KXMakeShared<KXCoreStackInstruction>();
        EXPECT_OK(instruction->loadInfo(written));
        return instruction;
    }
};

} // namespace

TEST_F(PCStackSettingsModel, TheTreeFollowsTheSettingsAndHidesWhatTheHostDoesNotOffer)
{
    PCStackSettings settings;
    settings.setEffects(true);
    settings.setCrop(true);
    settings.setExposure(0.5f);
    Host host;
    host.sky = false;
    const KXSharedPtrCpp<KXCoreStackPresetSettingModel> model = KXAdopt(settings.createSettingsModel(&host, true));
    ASSERT_TRUE(model);
    QStringList keys;
    for (const auto& child : model->children())
        keys << child->key();
    // The order is fixed by the tree and not by the setters called above. Even group_sky, which
    // the host does not offer, is listed: a part is hidden in place and not removed.
    EXPECT_EQ(keys, (QStringList {"group_crop_doc", "group_retouch", "group_develop", "group_effects", "group_sky",
                                  "group_portrait", "group_adjustment", "group_liquify"}));
    EXPECT_TRUE(find(model.get(), "group_crop_doc")->checked());
    EXPECT_FALSE(find(model.get(), "group_crop_doc")->children().front()->enabled()); // Auto needs automatic crop.
    EXPECT_TRUE(find(model.get(), "group_effects")->checked());
    EXPECT_FALSE(find(model.get(), "group_develop")->checked());
    EXPECT_TRUE(find(model.get(), "group_sky")->hidden());
    EXPECT_FALSE(find(model.get(), "group_liquify")->hidden());
    // The value is text with two decimals, so 0.5 becomes 0.50. It is there even though the
    // develop group is unchecked.
    EXPECT_EQ(find(model.get(), "ToneEnhancerExposure")->value(), "0.50");
    ASSERT_TRUE(find(model.get(), "effects_mask"));
    EXPECT_TRUE(find(model.get(), "group_denoise_ai")->hidden()); // The details decide without denoise AI.
    EXPECT_FALSE(find(model.get(), "bundle_details")->hidden());

    // Without a host nothing is hidden; outside the preset form a group lists its filters.
    settings.addFilterInfo("group_effects", "bundle_vignette", "Vignette", 3);
    const KXSharedPtrCpp<KXCoreStackPresetSettingModel> plain = KXAdopt(settings.createSettingsModel(nullptr, false));
    EXPECT_FALSE(find(plain.get(), "group_sky")->hidden());
    KXCoreStackPresetSetting* vignette = find(plain.get(), "bundle_vignette");
    ASSERT_TRUE(vignette);
    EXPECT_EQ(vignette->index(), 3);
    EXPECT_FALSE(find(plain.get(), "effects_mask"));
    EXPECT_TRUE(find(plain.get(), "RAWDecodeWhiteBalance")->text().startsWith("WB - "));
}

TEST_F(PCStackSettingsModel, CheckStatesAreReadBackIntoTheParts)
{
    PCStackSettings settings;
    settings.setEffects(true);
    // The settings keep this tree, so the pointer is borrowed and must not be adopted. Building it
    // leaves the flags as they were, hence effects is still on.
    KXCoreStackPresetSettingModel* model = settings.initSettingsModel(nullptr);
    ASSERT_TRUE(model);
    EXPECT_TRUE(settings.effects());
    find(model, "group_effects")->setChecked(false);
    find(model, "group_sky")->setChecked(true);
    find(model, "group_develop")->setChecked(true);
    find(model, "portrait_mask")->setChecked(true);
    // Carries the edited check states into the flags that are read below.
    settings.settingsModelChanged();
    EXPECT_FALSE(settings.effects());
    EXPECT_TRUE(settings.sky());
    EXPECT_TRUE(settings.develop());
    EXPECT_TRUE(settings.portraitMask());
    // The mask has a check state of its own: ticking portrait_mask does not switch on the portrait
    // part.
    EXPECT_FALSE(settings.portrait());
}

TEST_F(PCStackSettingsModel, TheColorToneInstructionListsOnlyTheCheckedFields)
{
    const auto stack = KXMakeShared<PCStackCtrlr>();
    KXCoreStackGroup* develop = nullptr;
    ASSERT_OK(stack->makeDevelopGroup(develop));
    KXCoreStackBundle* colorTone = stack->colorBundle();
    ASSERT_TRUE(colorTone);

    // Without a tree no instruction is written.
    PCStackSettings none;
    // The develop flag alone is not enough: settings without a tree have no check states from
    // which to list fields.
    none.setDevelop(true);
    EXPECT_FALSE(instructionWritten(none, colorTone));

    PCStackSettings settings;
    settings.setDevelop(true);
    KXCoreStackPresetSettingModel* model = settings.initSettingsModel(nullptr);
    EXPECT_FALSE(instructionWritten(settings, colorTone)); // Everything of the develop part is checked.

    // Unticks one field and marks tone and bundle_color_tone as partial by hand, so the bundle
    // counts as neither full nor empty. That middle state is what calls for a list of fields.
    find(model, "ToneEnhancerExposure")->setChecked(false);
    find(model, "tone")->setCheckState(KXCoreStackPresetSetting::kPartiallyChecked);
    find(model, "bundle_color_tone")->setCheckState(KXCoreStackPresetSetting::kPartiallyChecked);
    settings.settingsModelChanged();
    const KXSharedPtrCpp<KXCoreStackInstruction> some = instructionWritten(settings, colorTone);
    ASSERT_TRUE(some);
    // Command 1 goes with a field list: exposure was unticked and is missing, contrast was left
    // ticked and is present, and the process version is listed as well.
    EXPECT_EQ(some->cmd(), KXCoreStackInstruction::Cmd(1));
    EXPECT_FALSE(some->hasField(CFSTR("ToneEnhancerExposure")));
    EXPECT_TRUE(some->hasField(CFSTR("ToneEnhancerContrast")));
    EXPECT_TRUE(some->hasField(CFSTR("RAWDecodeProcessVersionKey")));

    // An unticked bundle still gets an instruction, now with command 2 in place of 1. So a fully
    // checked bundle gives none, a partial one command 1 and an unchecked one command 2.
    find(model, "bundle_color_tone")->setChecked(false);
    settings.settingsModelChanged();
    const KXSharedPtrCpp<KXCoreStackInstruction> unchanged = instructionWritten(settings, colorTone);
    ASSERT_TRUE(unchanged);
    EXPECT_EQ(unchanged->cmd(), KXCoreStackInstruction::Cmd(2));
}

TEST_F(PCStackSettingsModel, ALoneColorMaskThatChangesNothingIsLeftOut)
{
    const auto stack = KXMakeShared<PCStackCtrlr>();
    KXCoreStackBundle* vignette = nullptr;
    ASSERT_OK(stack->insertFilter("group_effects", "bundle_vignette", 0, vignette));
    const KXSharedPtrCpp<KXCoreStackBundle> ownVignette = KXAdopt(vignette);
    CFMutableDictionaryPtr plain;
    ASSERT_OK(vignette->createInfo(nullptr, plain));
    // A white colour mask, as a new one is, changes nothing.
    const KXSharedPtrCpp<KXCoreStackNode> mask
        = KXAdopt(KXCoreStackNode::createNodeOfType(kKXCoreStackNodeTypeMaskBundle, "mask_bundle_id_color"));
    ASSERT_TRUE(mask);
    CFMutableDictionaryPtr maskInfo;
    ASSERT_OK(mask->createInfo(nullptr, maskInfo));
    const CFMutableArrayPtr items = CFArray::make();
    items->append(maskInfo);
    CFMutableDictionaryPtr info
        = CFDictionary::make({{kKXCoreStackBundleKeyMask, CFDictionary::make({{kKXCoreStackKeyItems, items}})}});

    PCStackSettings settings;
    settings.setEffects(true);
    // The call edits the dictionary it is given: with one unchanged colour mask among the items,
    // the whole mask entry is taken out.
    settings.didCreateInfo(vignette, info.get());
    EXPECT_FALSE(CFDictionaryGetValue(info.get(), kKXCoreStackBundleKeyMask));

    // Two items, or another kind of mask, stay.
    items->append(maskInfo);
    // A new dictionary is needed, as the call above removed the entry from the old one. It now
    // holds the same mask twice, and two items are enough to keep the entry.
    info = CFDictionary::make({{kKXCoreStackBundleKeyMask, CFDictionary::make({{kKXCoreStackKeyItems, items}})}});
    settings.didCreateInfo(vignette, info.get());
    EXPECT_TRUE(CFDictionaryGetValue(info.get(), kKXCoreStackBundleKeyMask));
}

TEST_F(PCStackSettingsModel, TheDisplayTreeListsWhatTheStackHolds)
{
    const auto stack = KXMakeShared<PCStackCtrlr>();
    KXCoreStackGroup* develop = nullptr;
    ASSERT_OK(stack->makeDevelopGroup(develop));
    KXCoreStackBundle* vignette = nullptr;
    ASSERT_OK(stack->insertFilter("group_effects", "bundle_vignette", 0, vignette));
    const KXSharedPtrCpp<KXCoreStackBundle> ownVignette = KXAdopt(vignette);
    // A disabled filter is still listed; its state shows up as an unticked item further down.
    vignette->setEnabled(false);
    const KXSharedPtrCpp<KXCoreStackPresetSettingModel> model
        = KXAdopt(PCStackSettings::createDisplaySettingsModel(stack.get(), nullptr));
    ASSERT_TRUE(model);
    ASSERT_EQ(model->children().size(), 2u);
    EXPECT_EQ(model->children()[0]->key(), "group_develop");
    EXPECT_FALSE(find(model.get(), "bundle_color_tone")->checkable());
    KXCoreStackPresetSetting* effects = find(model.get(), "group_effects");
    ASSERT_TRUE(effects);
    ASSERT_EQ(effects->children().size(), 1u);
    EXPECT_EQ(effects->children()[0]->key(), "bundle_vignette");
    EXPECT_FALSE(effects->children()[0]->checked());
    EXPECT_EQ(effects->children()[0]->index(), 0);

    // Without a stack the tree holds only the develop items, none of them checked.
    const KXSharedPtrCpp<KXCoreStackPresetSettingModel> bare
        = KXAdopt(PCStackSettings::createDisplaySettingsModel(nullptr, nullptr));
    ASSERT_TRUE(bare);
    ASSERT_EQ(bare->children().size(), 1u);
    EXPECT_FALSE(bare->children()[0]->checked());
    EXPECT_FALSE(find(bare.get(), "bundle_lens_correction")->checked());
    EXPECT_FALSE(find(bare.get(), "bundle_transform")->checked());
}

// The labels of the parts are translated when the settings are made: a translation installed afterwards reaches the
// settings made after it, not those made before, whose views keep one language.
TEST_F(PCStackSettingsModel, LabelsAreTranslatedWhenTheSettingsAreMade)
{
    class German final : public QTranslator {
    public:
        // Answers for one text in one context. A null string for the others tells Qt that there is
        // no translation here, so it can fall back to the source text.
        QString translate(const char* context, const char* text, const char*, int) const override
        {
            return QByteArray(context) == "PCStackSettings" && QByteArray(text) == "Effects" ? "Effekte" : QString();
        }
        // A QTranslator with no file loaded reports itself empty, and installTranslator returns
        // false for an empty one, so the assertion below needs this override.
        bool isEmpty() const override { return false; }
    };
    const PCStackSettings before;
    German german;
    ASSERT_TRUE(QCoreApplication::installTranslator(&german));
    const PCStackSettings after;
    // Both trees are built while the translator is installed, so the difference between their
    // labels comes from when each settings object was made.
    const KXSharedPtrCpp<KXCoreStackPresetSettingModel> older = KXAdopt(before.createSettingsModel(nullptr, true));
    const KXSharedPtrCpp<KXCoreStackPresetSettingModel> newer = KXAdopt(after.createSettingsModel(nullptr, true));
    // Removed before the checks, which shows that the labels are held as text, and keeps later
    // tests untranslated.
    QCoreApplication::removeTranslator(&german);
    EXPECT_EQ(find(older.get(), "group_effects")->text(), "Effects");
    EXPECT_EQ(find(newer.get(), "group_effects")->text(), "Effekte");
    EXPECT_EQ(after.label("Effects"), "Effekte");
}
