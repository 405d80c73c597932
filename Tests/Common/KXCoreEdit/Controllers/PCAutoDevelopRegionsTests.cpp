/*
 * Tests the region layers of automatic development, which are local adjustments that each cover
 * one category of a photo's quick mask. The suite saves presets in a temporary settings service,
 * registers them as regions and shuts the service down again. The registered regions are static
 * state that the tests share, while each test has its own stack controller over a 64 x 48 picture.
 * A test gives the controller a mask built from chosen categories, then has layers added, hidden
 * or removed and finds them again by their category set.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleAdjustmentRaw.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleChildAutoDevelop.h"
#include "Common/KXCoreEdit/Bundles/PCModel.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackAutoDevelop.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackBroadcaster.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"
#include "Common/KXCoreEdit/Masks/KXAIQuickMask.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroup.h"
#include "Common/KXCoreImage/Filters/Raw/Develop/KXCoreFilterRAWDecodeStage2.h"
#include "Common/KXServices/NDService/KXNDPresetCategory.h"
#include "Common/KXServices/NDService/KXNDPresetWrapper.h"
#include "Common/KXServices/NDService/KXNDService.h"
#include "Common/KXServices/NDService/KXNDServiceParams.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Core/KXProduct.h"
#include "Platform/Foundation/CFPropertyList.h"
#include "Tests/Support/PCModelTest.h"
#include "Tests/Support/TestPictures.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

// These have to agree with the numbers that KXAIQuickMask returns for its classes. Flora gets no
// preset in this suite and so stands for a region that isn't registered.
constexpr unsigned kFlora = 3, kWater = 5, kSky = 7, kAnimal = 12, kBackground = 13, kForeground = 14;

/// A local-adjustment preset of the settings service: a new adjustment's archive with its exposure.
void addPreset(KXNDService* service, KXNDPresetCategory* category, const QString& name, float exposure)
{
    KXCoreStackBundle* made = nullptr;
    ASSERT_OK(KXCoreStackCtrlr::createBundleInstance(
        KXCoreStackCtrlr::bundleInfoWithClassIDStatic("group_adjustment", PCModel::kBundleAdjustmentNew), made));
    const KXSharedPtrCpp<KXCoreStackBundle> bundle = KXAdopt(made);
    ASSERT_TRUE(bundle);
    bundle->setOptionalBundleName(QStringLiteral("exposure %1").arg(exposure));
    CFMutableDictionaryPtr info;
    ASSERT_OK(bundle->createInfo(nullptr, info));
    // The preset's data is the bundle's info dictionary, written out as an XML property list.
    const CFDataPtr data = CFPropertyListWrite(info.get(), kCFPropertyListXMLFormat_v1_0);
    ASSERT_TRUE(data);
    const auto preset = KXMakeShared<KXNDPresetWrapper>();
    preset->setName(name);
    preset->setUsage(kKXNDUsageStyle);
    preset->addPluginID(KXNDService::kKXVeskPluginIDLocalAdjustments);
    preset->setData(data.get(), true);
    // The link is the category's uuid, so the category has to exist before its presets; the suite
    // saves it first.
    preset->addCategoryMembership(category->uuid());
    ASSERT_OK(service->savePreset(preset.get(), false, {}));
}

/// A quick mask whose map holds a class of each category.
KXSharedPtrCpp<KXAIQuickMask> maskWith(const std::vector<unsigned>& categories)
{
    // Each category gets a block of 4 x 4 samples, side by side: three categories make a map of 12
    // x 4.
    const int width = int(categories.size()) * 4;
    // Shared because the image is created over this memory and receives the pointer too, so the
    // samples can outlive this function.
    auto samples = std::make_shared<std::vector<uint16_t>>(size_t(width) * 4, 0);
    for (size_t i = 0; i < categories.size(); ++i) {
        // The map holds class ids, not categories, so this looks for the first id from 1 to 399
        // that belongs to the category. Zero means that none was found.
        unsigned found = 0;
        for (unsigned id = 1; id < 400 && !found; ++id)
            if (KXAIQuickMask::categoryIDForClassID(id) == categories[i])
                found = id;
        EXPECT_NE(found, 0u) << categories[i];
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                (*samples)[size_t(y) * width + i * 4 + x] = uint16_t(found);
    }
    KXImagePtr map;
    EXPECT_OK(
        KXImageCreateMemory({0, 0, width, 4}, 16, 1, kKXColorSpaceTypeGray, 0, samples->data(), map.out(), samples));
    auto mask = KXMakeShared<KXAIQuickMask>();
    EXPECT_OK(mask->initialize(map.get()));
    return mask;
}

/// Automatic development's region layers, registered once from presets of a settings service of the test's own.
class PCAutoDevelopRegions : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        KXCoreFilterRAWDecodeStage2::initialize(KXProductGetProduct(kKXProductPriskLayers));
        ASSERT_OK(registerPCModel());
        // Comes before registerModel, which has to recognise categories in the presets' names.
        KXAIQuickMask::loadTextLists();
        static QTemporaryDir folder;
        auto params = KXMakeShared<KXNDServiceParams>();
        // Database and presets both go to the temporary folder, which keeps the test away from the
        // user's own settings.
        params->setDatabaseLocation(KXQtPath(folder.path() + "/db", true));
        params->setUserPresetFileLocation(KXQtPath(folder.path() + "/presets", true));
        params->setWriteSidecarFiles(false);
        params->setMachineUUID("machine");
        const KXSharedPtrCpp<KXNDService> service = KXNDService::sharedInstanceAddRef();
        ASSERT_OK(service->initialize(params.get()));
        const auto category = KXMakeShared<KXNDPresetCategory>();
        category->setName("Local Adjustments");
        category->setType("adjustment_new");
        category->setUsage(kKXNDUsageStyle);
        category->setPluginID({KXNDService::kKXVeskPluginIDLocalAdjustments});
        ASSERT_OK(service->saveCategory(category.get(), {}));
        // Saved neither in name order nor with the background first, so the order that the first
        // test expects must come from the registration.
        addPreset(service.get(), category.get(), "ef08d-Water", 0.3f);
        addPreset(service.get(), category.get(), "ef08d-Background", -0.2f);
        addPreset(service.get(), category.get(), "ef08d-Animal", 0.1f);
        addPreset(service.get(), category.get(), "ef08d-Foreground", 0.2f);
        addPreset(service.get(), category.get(), "ef08d-Sky", -0.4f);
        addPreset(service.get(), category.get(), "ef08d-Nothing at all", 1);
        addPreset(service.get(), category.get(), "Sky without the prefix", 1);
        // This can only be checked here. The registration is static, and every test runs after it.
        EXPECT_FALSE(KXCoreStackAutoDevelop::defaultEnableLocalAdjustments()) << "nothing registered yet";
        ASSERT_OK(KXCoreStackAutoDevelop::registerModel(&pcTestHost()));
        // The tests run without the service, so the regions must carry the settings of their
        // presets themselves.
        KXNDService::shutdown();
    }

    void SetUp() override
    {
        mPicture = makeTestPicture({0, 0, 64, 48});
        // The controller gets its pixels before anything else, because it refuses to update region
        // layers without them, as the last test shows.
        mCtrlr->setChromaPixels(mPicture.get());
        mCtrlr->setOrigRectAt100({0, 0, 64, 48});
        mCtrlr->setModelID("photo-1");
        ASSERT_OK(mCtrlr->makeGroups(false));
        // Looked up only once the groups have been made; the cast gives null for a bundle of
        // another class, which the next line catches.
        mAutoDevelop = dynamic_cast<KXCoreStackBundleChildAutoDevelop*>(mCtrlr->autoDevelopBundle());
        ASSERT_TRUE(mAutoDevelop);
    }

    // Null when no layer has exactly this one category.
    KXCoreStackBundle* layer(unsigned category) { return mCtrlr->autoDevelopLocalAdjustmentLayer({category}); }

    KXImagePtr mPicture;
    const KXSharedPtrCpp<PCStackCtrlr> mCtrlr = KXMakeShared<PCStackCtrlr>();
    KXCoreStackBundleChildAutoDevelop* mAutoDevelop = nullptr;
};

} // namespace

// One region for each preset of a category, the background and foreground first, each part in name order; sky and
// water are on by default; a name that isn't a category, or lacks the prefix, registers nothing; a second
// registration changes nothing.
TEST_F(PCAutoDevelopRegions, RegionsComeFromTheLocalAdjustmentPresetsInTheirOrder)
{
    std::vector<std::set<uint32_t>> order;
    for (const KXCoreStackAutoDevelopRegionInfo& region : KXCoreStackAutoDevelop::localAdjustmentRegionInfos()) {
        order.push_back(region.categories);
        EXPECT_TRUE(region.settings);
        EXPECT_FLOAT_EQ(region.opacity, 0.5f);
        EXPECT_EQ(region.defaultEnabled,
                  region.categories == std::set<uint32_t> {kSky} || region.categories == std::set<uint32_t> {kWater});
    }
    // The numbers after the first two run 12, 7, 5 for Animal, Sky and Water, so it is the names
    // that decide and not the category numbers.
    const std::vector<std::set<uint32_t>> expected {{kBackground}, {kForeground}, {kAnimal}, {kSky}, {kWater}};
    EXPECT_EQ(order, expected);
    const std::set<std::set<uint32_t>> defaults {{kWater}, {kSky}};
    EXPECT_EQ(KXCoreStackAutoDevelop::defaultLocalAdjustmentRegionsCategories(), defaults);
    KXCoreStackAutoDevelopRegionInfo info;
    ASSERT_TRUE(KXCoreStackAutoDevelop::localAdjustmentRegionInfo({kSky}, info));
    EXPECT_EQ(info.name, KXAIQuickMask::categoryName(kSky));
    // A region is found only by its exact set: Sky and Water are each registered, but the pair of
    // them is not. Flora has no preset.
    EXPECT_FALSE(KXCoreStackAutoDevelop::localAdjustmentRegionInfo({kSky, kWater}, info));
    EXPECT_FALSE(KXCoreStackAutoDevelop::localAdjustmentRegionInfo({kFlora}, info));
    EXPECT_TRUE(KXCoreStackAutoDevelop::defaultEnableLocalAdjustments());
    PCTestHost host;
    ASSERT_OK(KXCoreStackAutoDevelop::registerModel(&host));
    // Still five regions from the seven presets, even though the second call came with another
    // host and after the service was shut down.
    EXPECT_EQ(KXCoreStackAutoDevelop::localAdjustmentRegionInfos().size(), 5u);
}

// Automatic development adds a layer for each default region that the photo's quick mask holds, named after it;
// switching its local adjustments off hides them all, and on again shows those the user hadn't hidden. A layer the
// user made is never touched.
TEST_F(PCAutoDevelopRegions, RegionLayersFollowTheSwitchAndRememberWhatTheUserHid)
{
    mCtrlr->setAIQuickMask(maskWith({kSky, kWater, kAnimal}).get());
    // A layer of the user's own, made before the automatic ones, to show that the switch leaves it
    // alone.
    KXCoreStackBundle* own = nullptr;
    ASSERT_OK(mCtrlr->makeAdjustmentBundle(own));
    ASSERT_TRUE(own);
    mAutoDevelop->setLocalAdjustmentsEnabled(true);
    // Adds the region layers. The switch for local adjustments was set just before, so it is
    // already on when automatic development starts.
    mCtrlr->setAutoDevelopEnabled(true, nullptr);
    ASSERT_TRUE(layer(kSky) && layer(kWater));
    EXPECT_FALSE(layer(kAnimal)) << "not a default region";
    EXPECT_EQ(layer(kSky)->displayName(), "Lumeric - " + KXAIQuickMask::categoryName(kSky));
    EXPECT_TRUE(layer(kSky)->enabled() && layer(kWater)->enabled());

    // Stands for the user hiding a layer by hand while the switch is on; only Sky should return
    // when it is switched on again.
    layer(kWater)->setEnabled(false);
    mCtrlr->setAutoDevelopLocalAdjustmentsEnabled(false, nullptr);
    EXPECT_FALSE(layer(kSky)->enabled());
    EXPECT_FALSE(layer(kWater)->enabled());
    mCtrlr->setAutoDevelopLocalAdjustmentsEnabled(true, nullptr);
    EXPECT_TRUE(layer(kSky)->enabled());
    EXPECT_FALSE(layer(kWater)->enabled()) << "the user had hidden it";
    EXPECT_TRUE(own->enabled());
    // The user's layer, Sky and Water. Switching off hides the region layers but keeps them in the
    // group.
    EXPECT_EQ(mCtrlr->adjustmentGroup()->childCount(), 3);

    // The first list names the regions to add and the second those to remove, each region being a
    // set of categories.
    ASSERT_OK(mCtrlr->updateAutoDevelopLocalAdjustmentLayers({}, {{kSky}}, nullptr));
    EXPECT_FALSE(layer(kSky));
    // An explicit request adds Animal although it is off by default; the mask has held that
    // category from the start.
    ASSERT_OK(mCtrlr->updateAutoDevelopLocalAdjustmentLayers({{kAnimal}}, {}, nullptr));
    EXPECT_TRUE(layer(kAnimal));
}

// Layers removed by an update that was given no message are each announced in a message of their own.
TEST_F(PCAutoDevelopRegions, EachRemovedLayerIsAnnouncedOnItsOwnWithoutAGivenMessage)
{
    mCtrlr->setAIQuickMask(maskWith({kSky, kWater}).get());
    mAutoDevelop->setLocalAdjustmentsEnabled(true);
    mCtrlr->setAutoDevelopEnabled(true, nullptr);
    ASSERT_TRUE(layer(kSky) && layer(kWater));

    struct Counter final : KXCoreStackListener {
        void stackModelDidChange(KXCoreStackChangeMsg*) override { ++messages; }
        int messages = 0;
    } counter;
    // Added after the layers were made, so the messages from making them aren't counted.
    ASSERT_OK(mCtrlr->broadcaster()->addListener(&counter));
    // The status is kept and asserted only after the listener is removed. The counter lives on the
    // stack, and an assertion that returned early would leave the broadcaster pointing at a dead
    // object.
    const int status = mCtrlr->updateAutoDevelopLocalAdjustmentLayers({}, {{kSky}, {kWater}}, nullptr);
    mCtrlr->broadcaster()->removeListener(&counter);
    ASSERT_OK(status);
    EXPECT_FALSE(layer(kSky) || layer(kWater));
    // Two removed layers and one update make 2 + 1 = 3.
    EXPECT_EQ(counter.messages, 3) << "one for each removed layer, and the update's own";
}

// A layer that the quick mask's categories don't cover, or a region that isn't registered, gives no layer.
TEST_F(PCAutoDevelopRegions, NoLayerForARegionThePhotoLacks)
{
    const KXSharedPtrCpp<KXAIQuickMask> mask = maskWith({kSky});
    KXSharedPtrCpp<KXCoreStackBundle> made;
    // Flora is neither in this mask nor registered. That isn't an error: the call succeeds and
    // leaves the output null.
    ASSERT_OK(mCtrlr->makeAutoDevelopLocalAdjustmentLayer(mask.get(), {kFlora}, made.outRef(), nullptr));
    EXPECT_FALSE(made);
    ASSERT_OK(mCtrlr->makeAutoDevelopLocalAdjustmentLayer(mask.get(), {kSky}, made.outRef(), nullptr));
    ASSERT_TRUE(made);
    KXSharedPtrCpp<KXCoreStackBundle> again;
    // Asking for the same region twice must not add a second layer to the stack.
    ASSERT_OK(mCtrlr->makeAutoDevelopLocalAdjustmentLayer(mask.get(), {kSky}, again.outRef(), nullptr));
    EXPECT_EQ(again.get(), made.get()) << "an existing layer is found";
    // This controller never got a picture. It refuses even an update with nothing to add or
    // remove.
    const auto empty = KXMakeShared<PCStackCtrlr>();
    EXPECT_EQ(empty->updateAutoDevelopLocalAdjustmentLayers({}, {}, nullptr), kKXErrBadParam) << "no pixels";
}
