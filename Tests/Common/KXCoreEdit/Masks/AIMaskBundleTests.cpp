#include "Common/KXCoreEdit/Masks/KXAIQuickMask.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleColor.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundlePixelBase.h"
#include "Common/KXCoreML/Features/KXCoreMLImageMatting.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceService.h"
#include "Platform/Core/KXProduct.h"
#include "Tests/Common/KXCoreEdit/Masks/MaskTestSupport.h"
#include "Tests/Support/ModelFixtures.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

/// A controller whose photo's quick mask has sky in its top half and a person below.
class QuickMaskCtrlr final : public TestStackCtrlr {
public:
    QuickMaskCtrlr()
    {
        KXImagePtr map = KXImageMake({0, 0, 64, 48}, 16, 1);
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x)
                map->pixel<uint16_t>(x, y)[0] = y < 24 ? 40 : 0x0137;
        quickMask = KXMakeShared<KXAIQuickMask>();
        EXPECT_EQ(quickMask->initialize(map.get()), kKXNoError);
    }
    int refineMaskOriginalImagePixelsCopy(int, __KXImage*& pixels) override { return imagePixelsAt100Copy(pixels); }
    int makeAIQuickMask(__KXProgress*, KXAIQuickMask*& mask) override
    {
        ++asked;
        mask = KXRetain(quickMask.get()).detach();
        return kKXNoError;
    }

    KXSharedPtrCpp<KXAIQuickMask> quickMask;
    int asked = 0;
};

class AIMaskBundle : public RenderTest {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_OK(startEngine());
        ASSERT_OK(
            KXCoreMLInferenceService::sharedInstance().startup(KXProductGetProduct(kKXProductPriskLayers), false));
        static QTemporaryDir folder;
        // A matting model whose alpha is a half: the edge band between sky and person is half selected.
        registerModelArchive(writeModelArchive(folder.path(), "VynImageMattingV0", problemManifest("image-matting", 0),
                                               OnnxWriter::matting(512, {0, 0, 0}, 0.5f)));
    }
    void SetUp() override
    {
        RenderTest::SetUp();
        openPhotoSettingsCache();
        ctrlr.photo = makeTestPicture(KXRectFToKXRectISQ(ctrlr.rect));
    }

    /// Renders the group's mask on the CPU: clear in the sky, half selected in the edge band above the person, whole on
    /// it.
    void expectRefinedEdge(KXCoreStackMaskGroup* group)
    {
        KXCoreStackCreateImageParams params = maskRequest(1, "cache");
        KXCoreImage* image = nullptr;
        ASSERT_EQ(group->createImage(params, image), kKXNoError);
        const KXSharedPtrCpp<KXCoreImage> held = KXAdopt(image);
        const KXImagePtr pixels = renderImage(held, kOnCPU, ctrlr.rect);
        ASSERT_TRUE(pixels);
        EXPECT_NEAR(sampleAt(pixels.get(), 32, 4), 0.0f, 0.01f);
        EXPECT_NEAR(sampleAt(pixels.get(), 32, 23), 0.5f, 0.1f);
        EXPECT_NEAR(sampleAt(pixels.get(), 32, 44), 1.0f, 0.01f);
    }

    QuickMaskCtrlr ctrlr;
    KXSharedPtrCpp<TestStackRoot> root = KXMakeShared<TestStackRoot>(&ctrlr);
};

} // namespace

TEST_F(AIMaskBundle, AMaskOfTheCategoryPeopleCoversThePersonWithARefinedEdge)
{
    KXSharedPtrCpp<KXCoreStackMaskGroup> group = makeGroup(*root, kKXCoreStackDefaultMaskBlack);
    KXCoreStackMaskBundleMaskAI2* mask = nullptr;
    ASSERT_EQ(group->makeMaskAI2({.compositeOp = kKXCoreStackMaskCompositeOpAdd}, mask), kKXNoError);
    mask->setCategories({10});
    mask->setPaintOut(false);
    // Built from the controller's quick mask, its edge refined by the matting model.
    KXCoreStackCreateImageParams params = maskRequest(1, "cache");
    params.setCachePixels(kKXCoreStackCachePixelsStore);
    KXCoreImage* image = nullptr;
    ASSERT_EQ(group->createImage(params, image), kKXNoError);
    const KXSharedPtrCpp<KXCoreImage> held = KXAdopt(image);
    EXPECT_GE(ctrlr.asked, 1);
    EXPECT_TRUE(mask->hasPixels());
    const KXImagePtr pixels = renderImage(held, kOnCPU, ctrlr.rect);
    ASSERT_TRUE(pixels);
    EXPECT_NEAR(sampleAt(pixels.get(), 32, 4), 0.0f, 0.01f);
    // The edge band of the 48-row map reaches int(48 × 0.04) = 1 row: rows 22 and 23, above the person.
    EXPECT_NEAR(sampleAt(pixels.get(), 32, 23), 0.5f, 0.1f);
    EXPECT_NEAR(sampleAt(pixels.get(), 32, 24), 1.0f, 0.01f);
    EXPECT_NEAR(sampleAt(pixels.get(), 32, 44), 1.0f, 0.01f);
}

// A first-generation mask stored where no matting model was installed keeps its version unresolved (-1); built
// where one is installed, its edge is refined by the latest model, as a new mask's is.
TEST_F(AIMaskBundle, AFirstGenerationMaskStoredWithoutAMattingModelIsRefinedByTheLatestOne)
{
    KXSharedPtrCpp<KXCoreStackMaskGroup> group = makeGroup(*root, kKXCoreStackDefaultMaskBlack);
    KXCoreStackMaskBundleMaskAI* mask = nullptr;
    ASSERT_EQ(group->makeMaskAIWithCategories({10}, mask), kKXNoError);
    CFMutableDictionaryPtr info;
    ASSERT_EQ(mask->createInfo(nullptr, info), kKXNoError);
    info->set(CFSTR("matting_version"), -1);
    ASSERT_EQ(mask->loadInfo(nullptr, info.get()), kKXNoError);

    expectRefinedEdge(group.get());
}

// A colour mask's AI selection made before any matting version was set (a new mask holds -1) is refined by the
// latest model from half size up, as a stored mask's is.
TEST_F(AIMaskBundle, AColourMaskWithoutAMattingVersionIsRefinedByTheLatestOne)
{
    KXSharedPtrCpp<KXCoreStackMaskGroup> group = makeGroup(*root, kKXCoreStackDefaultMaskBlack);
    auto* base = dynamic_cast<KXCoreStackMaskBundleColor*>(group->lastBundle());
    ASSERT_TRUE(base);
    base->setUsesPixels(true);
    base->setAIQuickMaskSelection(KXMakeShared<KXAIQuickMaskSelection>(std::set<uint16_t> {0x0137}).get());
    ASSERT_EQ(base->aiQuickMaskMattingVersion(), -1);

    expectRefinedEdge(group.get());
}

// A mask of categories without any segment of them is empty: the composite below passes through. A mask holding
// only a selection archives that selection and no categories, and comes back with it, building nothing itself; an
// archive without a matting version gets the latest one.
TEST_F(AIMaskBundle, AMaskKeepsItsSelectionAndAnEmptySelectionIsAnEmptyMask)
{
    KXSharedPtrCpp<KXCoreStackMaskGroup> group = makeGroup(*root, kKXCoreStackDefaultMaskBlack);
    KXCoreStackMaskBundleMaskAI2* mask = nullptr;
    ASSERT_EQ(group->makeMaskAI2({.compositeOp = kKXCoreStackMaskCompositeOpAdd}, mask), kKXNoError);
    mask->setCategories({99});
    KXAIQuickMaskSelection* selection = nullptr;
    ASSERT_EQ(mask->makeSelection(selection), kKXNoError);
    ASSERT_TRUE(selection);
    EXPECT_TRUE(selection->empty());
    KXCoreStackCreateImageParams params = maskRequest(1, "cache");
    params.setCachePixels(kKXCoreStackCachePixelsStore);
    KXSharedPtrCpp<KXCoreImage> image;
    KXCoreImage* raw = nullptr;
    ASSERT_EQ(group->createImage(params, raw), kKXNoError);
    image = KXAdopt(raw);
    EXPECT_FALSE(mask->hasPixels());
    const KXImagePtr pixels = renderImage(image, kOnCPU, ctrlr.rect);
    ASSERT_TRUE(pixels);
    EXPECT_NEAR(sampleAt(pixels.get(), 32, 40), 0.0f, 0.01f) << "the black default below";

    mask->setCategories({});
    const auto person = KXMakeShared<KXAIQuickMaskSelection>(std::set<uint16_t> {0x0137});
    ASSERT_EQ(mask->setSelection(person.get()), kKXNoError);
    KXAIQuickMaskSelection* held = nullptr;
    ASSERT_EQ(mask->makeSelection(held), kKXNoError);
    EXPECT_EQ(held, person.get()) << "the caller's selection is shared";
    CFMutableDictionaryPtr info;
    ASSERT_EQ(mask->createInfo(nullptr, info), kKXNoError);
    EXPECT_TRUE(info->contains(CFSTR("ai_quickmask_selection")));
    EXPECT_FALSE(info->contains(CFSTR("ai_quickmask_categories")));
    CFMutableDictionaryPtr stripped = info->copy();
    stripped->remove(CFSTR("ai_quickmask_matting_version"));

    KXCoreStackMaskBundleMaskAI2 loaded;
    ASSERT_EQ(loaded.loadInfo(nullptr, stripped.get()), kKXNoError);
    EXPECT_FALSE(loaded.usesPixels()) << "without categories it builds nothing itself";
    KXAIQuickMaskSelection* back = nullptr;
    ASSERT_EQ(loaded.makeSelection(back), kKXNoError);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->items(), person->items());
    int latest = -1;
    ASSERT_EQ(KXCoreMLImageMatting::latestVersion(latest), kKXNoError);
    EXPECT_EQ(loaded.mattingVersion(), latest);

    // Other categories drop the selection, which would otherwise go on rendering the old segments.
    mask->setCategories({99});
    ASSERT_EQ(mask->makeSelection(held), kKXNoError);
    EXPECT_NE(held, person.get());
    EXPECT_TRUE(held->empty());
}

// The base mask's AI selection is shared, archived as a selection when it has no categories, and read back as one;
// choosing other categories drops a selection made from the old ones.
TEST_F(AIMaskBundle, TheBaseMasksSelectionIsArchivedAndGivesWayToNewCategories)
{
    KXCoreStackMaskBundleColor base;
    const auto person = KXMakeShared<KXAIQuickMaskSelection>(std::set<uint16_t> {0x0137});
    base.setAIQuickMaskSelection(person.get());
    EXPECT_EQ(base.aiQuickMaskSelection(), person.get());
    EXPECT_TRUE(base.usesAIQuickMask());
    CFMutableDictionaryPtr info;
    ASSERT_EQ(base.createInfo(nullptr, info), kKXNoError);
    EXPECT_TRUE(info->contains(CFSTR("ai_quickmask_selection")));
    KXCoreStackMaskBundleColor loaded;
    ASSERT_EQ(loaded.loadInfo(nullptr, info.get()), kKXNoError);
    ASSERT_TRUE(loaded.aiQuickMaskSelection());
    EXPECT_EQ(loaded.aiQuickMaskSelection()->items(), person->items());

    loaded.setAIQuickMaskCategories({10});
    EXPECT_FALSE(loaded.aiQuickMaskSelection());
    ASSERT_EQ(loaded.createInfo(nullptr, info), kKXNoError);
    EXPECT_TRUE(info->contains(CFSTR("ai_quickmask_categories")));
    EXPECT_FALSE(info->contains(CFSTR("ai_quickmask_selection")));

    // A stored state without prompts, with or without its list, is dropped; an archive without a matting version
    // takes the latest one.
    int latest = -1;
    ASSERT_EQ(KXCoreMLImageMatting::latestVersion(latest), kKXNoError);
    info->remove(CFSTR("ai_quickmask_matting_version"));
    CFMutableDictionaryPtr state;
    ASSERT_EQ(KXCoreMLSegmentAnythingMaskState().createInfo(nullptr, state), kKXNoError);
    for (bool withList : {true, false}) {
        if (!withList)
            state->remove(CFSTR("prompts"));
        info->set(CFSTR("segment_anything_mask_state"), state.get());
        KXCoreStackMaskBundleColor again;
        ASSERT_EQ(again.loadInfo(nullptr, info.get()), kKXNoError);
        EXPECT_FALSE(again.usesSegmentAnything()) << withList;
        EXPECT_FALSE(again.segmentAnythingMaskState()) << withList;
        EXPECT_EQ(again.aiQuickMaskMattingVersion(), latest);
    }
}

// A first-generation mask archived without its matting version takes the latest one, and archives that.
TEST_F(AIMaskBundle, AFirstGenerationMaskWithoutAMattingVersionTakesTheLatest)
{
    KXCoreStackMaskBundleMaskAI mask;
    mask.setCategories({3});
    CFMutableDictionaryPtr info;
    ASSERT_EQ(mask.createInfo(nullptr, info), kKXNoError);
    info->remove(CFSTR("matting_version"));
    KXCoreStackMaskBundleMaskAI loaded;
    ASSERT_EQ(loaded.loadInfo(nullptr, info.get()), kKXNoError);
    CFMutableDictionaryPtr again;
    ASSERT_EQ(loaded.createInfo(nullptr, again), kKXNoError);
    int latest = -1;
    ASSERT_EQ(KXCoreMLImageMatting::latestVersion(latest), kKXNoError);
    EXPECT_EQ(again->get(CFSTR("matting_version"), -1), latest);
    EXPECT_EQ(loaded.categories(), (std::set<unsigned int> {3}));
}
