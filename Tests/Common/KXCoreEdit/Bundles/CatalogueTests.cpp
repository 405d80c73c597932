/*
 * Checks the bundle catalogue: which modules it holds and in what order, how many entries each one
 * builds, and whether the filters of each definition agree with the kind registered for its class
 * ID. The tests look a module up by its group class ID, build an info manager from it and query
 * that manager for definitions. The last test instead works on a set shared by the whole process,
 * which collects the bundles a host does not support, so the order of its calls matters.
 */
#include "Common/Config/IKXHostConfig.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleInfoMgr.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleKind.h"
#include "Common/KXCoreEdit/Bundles/PCModel.h"
#include "Platform/Core/KXErrors.h"

#include <gtest/gtest.h>

namespace {

/// A host that offers everything except the features it is told.
class Host : public IKXHostConfig {
public:
    // Only the develop module can be withdrawn; the default offers it too.
    explicit Host(bool developModule = true)
        : mDevelopModule(developModule)
    {
    }
    QString productName() const override { return "Test"; }
// Applied to the list in KX_HOST_CONFIG_QUERIES, this defines one override answering true for each
// name in it. A query added to the list is then answered here without a change.
// offersDevelopModule() has to stay out of that list, as a second definition of it in this class
// would not compile.
#define KX_TRUE_QUERY(name)                                                                                            \
    bool name() const override                                                                                         \
    {                                                                                                                  \
        return true;                                                                                                   \
    }
    KX_HOST_CONFIG_QUERIES(KX_TRUE_QUERY)
#undef KX_TRUE_QUERY
    bool offersDevelopModule() const override
    {
        return mDevelopModule;
    }

private:
    bool mDevelopModule;
};

// Builds a new manager for the module with this group class ID. An unknown ID is recorded as a
// failure and gives a null pointer.
KXSharedPtrCpp<KXCoreStackBundleInfoMgr> module(const char* groupClassID)
{
    for (const PCModel::Module& each : PCModel::kCatalogueModules) {
        // Compares the text of the IDs; comparing the pointers would depend on both sides sharing
        // one literal.
        if (QLatin1String(each.groupClassID) == QLatin1String(groupClassID)) {
            KXSharedPtrCpp<KXCoreStackBundleInfoMgr> mgr;
            EXPECT_EQ(PCModel::createModuleBundleInfoMgr(each, mgr.outRef()), kKXNoError);
            return mgr;
        }
    }
    ADD_FAILURE() << groupClassID;
    return {};
}

} // namespace

TEST(Catalogue, EveryModuleBuildsWithItsEntries)
{
    // Pairs each module with its number of entries, in catalogue order. Adding, removing or moving
    // a module, or changing its number of entries, needs the same change here.
    const std::pair<const char*, int> counts[] {
        {PCModel::kGroupBasePixel, 1},       {PCModel::kGroupDevelop, 16},
        {PCModel::kGroupOverallSettings, 1}, {PCModel::kGroupEffects, 39},
        {PCModel::kGroupRetouch, 6},         {PCModel::kGroupDenoiseAI, 1},
        {PCModel::kGroupHealingBrush, 1},    {PCModel::kGroupAdjustment, 3},
        {PCModel::kGroupTextDoc, 1},         {PCModel::kGroupVisualizeDustDoc, 1},
        {PCModel::kGroupPortrait, 1},        {PCModel::kGroupSky, 1},
        {PCModel::kGroupLayer, 1},           {PCModel::kGroupCropDoc, 1},
        {PCModel::kGroupTransform, 1},       {PCModel::kGroupLiquify, 1},
        {PCModel::kGroupWatermarkDoc, 1},    {PCModel::kGroupLayerText, 1},
    };
    // The loop indexes both arrays with one counter, so a difference in length has to end the test
    // first.
    ASSERT_EQ(std::size(counts), std::size(PCModel::kCatalogueModules));
    for (size_t i = 0; i < std::size(counts); ++i) {
        // Checks the order as well: two swapped modules fail here even if their counts are equal.
        EXPECT_STREQ(PCModel::kCatalogueModules[i].groupClassID, counts[i].first);
        const auto mgr = module(counts[i].first);
        ASSERT_TRUE(mgr);
        EXPECT_EQ(mgr->count(), counts[i].second) << counts[i].first;
    }
}

// Ties two separate sources together: the definitions a module builds and the kinds found by class
// ID. Their filter lists must have the same names in the same order.
TEST(Catalogue, EveryDefinitionHasAKindWhoseItemsAreItsFilters)
{
    for (const PCModel::Module& each : PCModel::kCatalogueModules) {
        // Held in a local because the loop reads raw info pointers obtained from this manager.
        const auto mgr = module(each.groupClassID);
        for (const KXCoreStackBundleInfo* info : mgr->sortedBundleInfos()) {
            // A definition without a kind ends the test here, before the null pointer would be
            // used below.
            const KXCoreStackBundleKind* kind = KXCoreStackBundleKinds::find(info->bundleClassID());
            ASSERT_TRUE(kind) << qPrintable(info->bundleClassID());
            // Only the develop module's transform adds a filter to its kind's.
            if (info->bundleClassID() == "bundle_transform" && QLatin1String(each.groupClassID) == "group_develop")
                EXPECT_EQ(info->filterNames().mid(0, 8), kind->filterNames());
            else
                EXPECT_EQ(info->filterNames(), kind->filterNames()) << qPrintable(info->bundleClassID());
        }
    }
}

// One class ID may be defined in several modules with different data, so a lookup has to go
// through the right module's manager. The vignette and the transform are the examples.
TEST(Catalogue, ModulesHoldTheirOwnDefinitionsOfAClassID)
{
    const auto develop = module(PCModel::kGroupDevelop);
    const auto effects = module(PCModel::kGroupEffects);
    const KXCoreStackBundleInfo* developVignette = develop->find("bundle_vignette");
    const KXCoreStackBundleInfo* effectsVignette = effects->find("bundle_vignette");
    // Both lookups must succeed before either pointer is used.
    ASSERT_TRUE(developVignette && effectsVignette);
    EXPECT_EQ(developVignette->displayWeight(), 13000);
    EXPECT_TRUE(developVignette->singleUse());
    EXPECT_TRUE(developVignette->bundleKeywords().isEmpty());
    EXPECT_EQ(effectsVignette->filterClass(), KXCoreStackBundleInfo::kEssentials);
    EXPECT_TRUE(effectsVignette->blendingOptions() && effectsVignette->editableName());
    EXPECT_FALSE(effectsVignette->bundleDescription().isEmpty());

    // The develop module's transform has nine filters, the kind's eight and one more. The
    // transform module's own definition has just the eight.
    EXPECT_EQ(develop->find("bundle_transform")->filterNames().size(), 9);
    // The temporary manager lives until the end of the full expression, which is long enough for
    // the chained calls.
    EXPECT_EQ(module(PCModel::kGroupTransform)->find("bundle_transform")->filterNames().size(), 8);
    const KXCoreStackBundleInfo* details = develop->find("bundle_details");
    // The display name and the English name are separate fields and may differ in wording, so
    // neither can stand in for the other.
    EXPECT_EQ(details->bundleName(), "Noise & Sharpening");
    EXPECT_EQ(details->bundleNameEN(), "Details");
    EXPECT_EQ(develop->find("bundle_crop")->bundleName(), "");
    EXPECT_EQ(develop->find("bundle_crop")->displayWeight(), -1);

    const KXCoreStackBundleInfo* blackAndWhite = effects->find("bundle_effects_black_and_white");
    EXPECT_EQ(blackAndWhite->bundleKeywords().size(), 8);
    // The keywords are a list and not a set: "Film" counts twice among the eight, and removing
    // duplicates would break the size check above.
    EXPECT_EQ(blackAndWhite->bundleKeywords().count("Film"), 2);
    const KXCoreStackBundleInfo* empty = effects->find("bundle_empty");
    EXPECT_TRUE(empty->empty());
    EXPECT_TRUE(empty->filterNames().isEmpty());
    EXPECT_FALSE(empty->blendingOptions());
    EXPECT_EQ(module(PCModel::kGroupRetouch)->find("bundle_retouch_erase")->bundleNameEN(), "");
    // The render weight is compared with the constant, so both must change together.
    EXPECT_EQ(module(PCModel::kGroupLiquify)->find("bundle_liquify")->renderWeight(), PCModel::kGroupLiquifyWeight);
    // List equality includes the order, so the rotation has to stay ahead of the crop.
    EXPECT_EQ(module(PCModel::kGroupCropDoc)->find("bundle_crop_doc")->filterNames(),
              QList<QString>({"KXCoreFilterRotationTransform", "KXCoreFilterCrop"}));
}

TEST(Catalogue, UnsupportedBundlesFollowTheHostsAnswers)
{
    // The set lives for the process and only grows, so the host that offers everything goes first.
    Host everything;
    PCModel::setUnsupportedBundles(&everything);
    EXPECT_TRUE(PCModel::unsupportedBundles().empty());
    Host noDevelop(false);
    // Called twice with the same host to show that adding the same bundles again changes nothing.
    PCModel::setUnsupportedBundles(&noDevelop);
    PCModel::setUnsupportedBundles(&noDevelop);
    PCModel::setUnsupportedBundles(nullptr); // No host to ask: the set stays as it is.
    // Withdrawing the develop module alone accounts for these five IDs. A set compares without
    // regard to the order in which they are written here.
    EXPECT_EQ(PCModel::unsupportedBundles(),
              std::set<QString>({"bundle_lens_correction", "bundle_auto_develop", "bundle_details", "bundle_color_tone",
                                 "bundle_transform"}));
}
