/*
 * Checks how KXNDApplyParams picks a preset and a module's settings from the records it is given,
 * and how it counts references to them. Two inputs feed both choices, a list of records and one
 * explicit record, and a record's usage decides which question it can answer. The tests keep
 * references of their own, so returned pointers can be compared and counts read directly.
 */
#include "Common/KXServices/NDService/KXNDApplyParams.h"
#include "Tests/Support/TestSupport.h"

#include <functional>

namespace {

// Sets only the two properties the choice depends on: the usage, and the modules, of which the
// first is the one matched.
KXSharedPtrCpp<KXNDPresetWrapper> record(KXNDUsage usage, const std::vector<std::string>& modules)
{
    auto made = KXMakeShared<KXNDPresetWrapper>();
    made->setUsage(usage);
    made->setPluginID(modules);
    return made;
}

} // namespace

TEST(ApplyParams, ThePresetAndAModulesSettingsAreChosenByUsage)
{
    KXNDApplyParams params;
    EXPECT_EQ(params.preset(), nullptr);
    EXPECT_EQ(params.getSettings("develop"), nullptr);

    const auto develop = record(kKXNDUsagePhotoSettings, {"develop"});
    const auto crop = record(kKXNDUsagePhotoSettings, {"crop", "develop"});
    const auto bare = record(kKXNDUsagePhotoSettings, {});
    const auto style = record(kKXNDUsageStyle, {"develop"});
    params.setPhotoSettings({develop.get()});
    EXPECT_EQ(params.preset(), nullptr) << "the only record is a photo's settings";
    EXPECT_EQ(params.getSettings("develop"), develop.get());

    // A style naming the module and a record without modules are passed over; only the first module counts.
    params.setPhotoSettings({style.get(), bare.get(), crop.get(), develop.get()});
    EXPECT_EQ(params.preset(), style.get());
    EXPECT_EQ(params.getSettings("develop"), develop.get());
    EXPECT_EQ(params.getSettings("crop"), crop.get());
    EXPECT_EQ(params.getSettings("detail"), nullptr);

    const auto preset = record(kKXNDUsagePreset, {"develop"});
    // An explicit preset wins over the style in the list but leaves the module lookup to the list,
    // so the develop record still answers.
    params.setPreset(preset.get());
    EXPECT_EQ(params.preset(), preset.get());
    EXPECT_EQ(params.getSettings("develop"), develop.get());

    // An explicit photo's settings is no preset, and it alone answers for the modules.
    const auto explicitCrop = record(kKXNDUsagePhotoSettings, {"crop"});
    params.setPreset(explicitCrop.get());
    EXPECT_EQ(params.preset(), style.get());
    EXPECT_EQ(params.getSettings("crop"), explicitCrop.get());
    // The list still holds a develop record, yet it is not consulted while an explicit photo's
    // settings is set.
    EXPECT_EQ(params.getSettings("develop"), nullptr);
}

TEST(ApplyParams, EachSetterHoldsOneReferenceUntilTheValueIsReplaced)
{
    const auto a = record(kKXNDUsagePhotoSettings, {"develop"});
    const auto b = record(kKXNDUsagePreset, {"develop"});
    {
        KXNDApplyParams params;
        params.setPreset(a.get());
        // Setting the same record twice must not add a second reference: one is the test's own and
        // one belongs to params, hence 2 and not 3.
        params.setPreset(a.get());
        EXPECT_EQ(a->RefCount(), 2);
        params.setPreset(nullptr);
        EXPECT_EQ(a->RefCount(), 1);

        params.setPhotoSettings({a.get(), b.get()});
        const std::vector<KXNDPresetWrapper*> current = params.photoSettings();
        EXPECT_EQ(current, (std::vector<KXNDPresetWrapper*> {a.get(), b.get()}));
        EXPECT_EQ(a->RefCount(), 2) << "the copy of the list adds no reference";
        // Passes back the very records already held; the references taken and released balance, so
        // both counts stay at 2.
        params.setPhotoSettings(current);
        EXPECT_EQ(a->RefCount(), 2);
        EXPECT_EQ(b->RefCount(), 2);
        params.setPreset(b.get());
        // One reference each for the test, the list and the explicit preset.
        EXPECT_EQ(b->RefCount(), 3);
    }
    EXPECT_EQ(a->RefCount(), 1);
    EXPECT_EQ(b->RefCount(), 1);
}

// What the choice of a preset or a module's settings would otherwise read through: a null record in the list, and an
// explicit photo's settings that names no module.
TEST(ApplyParams, NullRecordsAndAnExplicitRecordWithoutModulesChooseNothing)
{
    const auto develop = record(kKXNDUsagePhotoSettings, {"develop"});
    const auto bare = record(kKXNDUsagePhotoSettings, {});
    // Pairs a setup with one question and its expected answer. The loop gives each case a fresh
    // params object, so no case sees the records of another.
    struct Case {
        const char* name;
        std::function<void(KXNDApplyParams&)> fill;
        std::function<KXNDPresetWrapper*(const KXNDApplyParams&)> choose;
        KXNDPresetWrapper* expected;
    };
    const Case cases[] = {
        {"a null first record, for the preset", [](KXNDApplyParams& p) { p.setPhotoSettings({nullptr}); },
         [](const KXNDApplyParams& p) { return p.preset(); }, nullptr},
        {"a null record before the module's",
         [&](KXNDApplyParams& p) {
             p.setPhotoSettings({nullptr, develop.get()});
         },
         [](const KXNDApplyParams& p) { return p.getSettings("develop"); }, develop.get()},
        {"an explicit photo's settings without modules",
         [&](KXNDApplyParams& p) {
             // The list does hold a fitting record here, but the explicit one takes over the
             // lookup and names no module, so the answer is null.
             p.setPreset(bare.get());
             p.setPhotoSettings({develop.get()});
         },
         [](const KXNDApplyParams& p) { return p.getSettings("develop"); }, nullptr},
    };
    for (const Case& c : cases) {
        KXNDApplyParams params;
        c.fill(params);
        EXPECT_EQ(c.choose(params), c.expected) << c.name;
    }
}
