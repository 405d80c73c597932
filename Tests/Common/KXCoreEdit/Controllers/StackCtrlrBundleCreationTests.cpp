/*
 * Exercises the ways a stack controller makes a catalogue bundle that already carries a mask: one
 * built from AI pixels, a plain black one or a plain white one. The fixture loads a 48 by 32
 * picture into an editable stack, and the tests ask that stack for bundles by group and class
 * name. A new bundle comes back through a raw out-pointer, which the test adopts before it looks
 * at the mask's children. Refusals are checked by error code together with a null result. The last
 * test adds two entries of its own to the static catalogue.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/Bundles/PCModel.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"
#include "Common/KXCoreEdit/Masks/KXAIQuickMask.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleColor.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleInvert.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundlePixelBase.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackImageParams.h"
#include "Common/KXCoreImage/Engine/KXCorePixelPair.h"
#include "Platform/Foundation/CFDictionary.h"
#include "Tests/Support/PCModelTest.h"
#include "Tests/Support/RenderTest.h"
#include "Tests/Support/TestSupport.h"

namespace {

/// Bundles of the catalogue made with a mask already in place.
class StackBundleCreation : public RenderTest {
protected:
    // Runs once, before the first test of the suite, because the tests name bundle classes such as
    // bundle_vignette and expect the stack to know them.
    static void SetUpTestSuite() { ASSERT_OK(registerPCModel()); }

    void SetUp() override
    {
        RenderTest::SetUp();
        const auto params = KXMakeShared<KXCoreStackImageParams>();
        const KXImagePtr picture = makeTestPicture({0, 0, 48, 32});
        params->setBaseImage(picture.get());
        params->setEdit(true);
        ASSERT_OK(stack->loadImage(params.get()));
        ASSERT_OK(stack->configure());
    }

    const KXSharedPtrCpp<PCStackCtrlr> stack = KXMakeShared<PCStackCtrlr>();
};

} // namespace

TEST_F(StackBundleCreation, AnAIMaskBundleShowsTheGivenPixelsForItsSelection)
{
    const KXImagePtr grey = KXImageMake({0, 0, 48, 32}, 16, 1);
    // Columns 24 to 47 get 65535, the largest 16-bit value, so the right half of the single
    // channel is at full strength. The image has the size of the fixture's picture.
    for (int y = 0; y < 32; ++y)
        for (int x = 24; x < 48; ++x)
            grey->pixel<uint16_t>(x, y)[0] = 65535;
    const auto pixels = KXMakeShared<KXCorePixelPair>(grey.get(), nullptr);
    const KXAIQuickMaskSelection selection({3, 7});

    KXCoreStackBundle* raw = nullptr;
    // A class name the catalogue lacks is refused with kKXErrBadParam, and raw, null from the
    // start, must still be null, so there is nothing to adopt.
    EXPECT_EQ(stack->createBundleInstanceWithAIQuickMask("group_effects", "no_such_bundle", pixels, selection, {}, true,
                                                         {}, 0, raw),
              kKXErrBadParam);
    EXPECT_FALSE(raw);

    ASSERT_OK(stack->createBundleInstanceWithAIQuickMask("group_effects", "bundle_vignette", pixels, selection, {},
                                                         true, {}, 0, raw));
    // The new bundle arrives with a reference that belongs to the caller. Adopting it releases the
    // bundle when the test ends and leaves raw free to receive the second bundle further down.
    const KXSharedPtrCpp<KXCoreStackBundle> bundle = KXAdopt(raw);
    EXPECT_EQ(bundle->classID(), "bundle_vignette");
    ASSERT_TRUE(bundle->mask());
    auto* ai = dynamic_cast<KXCoreStackMaskBundleMaskAI2*>(bundle->mask()->topMask());
    ASSERT_TRUE(ai) << "the AI mask is the top mask";
    // Compares addresses: the mask holds the very pixel pair that was handed in, not a copy.
    EXPECT_EQ(ai->pixels(), pixels.get());
    // The expected value follows the mask's version: false at version 1, true at any other. The
    // second bundle, made with the flag as false, must answer false whatever its version.
    EXPECT_EQ(ai->paintOut(), ai->version() != 1);
    EXPECT_TRUE(ai->categories().empty());

    // Without categories the archive keeps the selection, which reads back as the same segments.
    CFMutableDictionaryPtr info;
    ASSERT_OK(ai->createInfo(nullptr, info));
    const auto stored = info->find<CFDictionaryRef>(CFSTR("ai_quickmask_selection"));
    ASSERT_TRUE(stored);
    KXAIQuickMaskSelection back;
    ASSERT_OK(back.loadInfo(*stored));
    // The selection read back is a separate object, so the items are compared and not the
    // addresses.
    EXPECT_EQ(back.items(), selection.items());

    // With categories, those are archived instead.
    ASSERT_OK(stack->createBundleInstanceWithAIQuickMask("group_effects", "bundle_vignette", pixels, selection, {},
                                                         false, {2, 5}, 0, raw));
    const KXSharedPtrCpp<KXCoreStackBundle> byCategory = KXAdopt(raw);
    auto* categorised = dynamic_cast<KXCoreStackMaskBundleMaskAI2*>(byCategory->mask()->topMask());
    ASSERT_TRUE(categorised);
    EXPECT_EQ(categorised->categories(), (std::set<unsigned int> {2, 5}));
    EXPECT_FALSE(categorised->paintOut());
    KXAIQuickMaskSelection* kept = nullptr;
    ASSERT_OK(categorised->makeSelection(kept));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->items(), selection.items()) << "the selection handed in with the categories is kept";
}

// A mask's thumbnail is placed through the stack's layer and document: a stack outside a document has no place to
// show it and fails as damaged data, with nothing handed out.
TEST_F(StackBundleCreation, AMaskThumbnailOfAStackOutsideADocumentIsRefused)
{
    KXCoreStackBundle* raw = nullptr;
    ASSERT_OK(stack->createBundleInstanceWithWhiteMask("group_effects", "bundle_vignette", raw));
    const KXSharedPtrCpp<KXCoreStackBundle> bundle = KXAdopt(raw);
    KXCoreStackGroup* group = nullptr;
    // The bundle is put into a group of this stack first, so what the thumbnail lacks is the
    // document and not a place in the stack.
    ASSERT_OK(stack->makeEmptyGroup("group_effects", group));
    ASSERT_OK(stack->insertBundleAtIndex(group, -1, bundle.get(), QString()));
    // A non-null dummy address, never dereferenced. Starting from null, the last check would pass
    // even if the failing call left the out-pointer untouched; this way it proves that the call
    // cleared it.
    KXCoreImage* image = reinterpret_cast<KXCoreImage*>(0x1);
    EXPECT_EQ(stack->createBundleMaskImage(bundle.get(), {0, 0, 24, 16}, -1, image), kKXErrBadData);
    EXPECT_EQ(image, nullptr);
}

TEST_F(StackBundleCreation, ABundleCanStartWithABlackOrWhiteMask)
{
    for (const bool white : {false, true}) {
        KXCoreStackBundle* raw = nullptr;
        // Both creators have the same signature, so one pointer to member covers either colour.
        // The call dereferences the shared pointer first and then applies .* to the controller.
        const auto make = white ? &KXCoreStackCtrlr::createBundleInstanceWithWhiteMask
                                : &KXCoreStackCtrlr::createBundleInstanceWithBlackMask;
        EXPECT_EQ(((*stack).*make)("group_effects", "no_such_bundle", raw), kKXErrBadParam);
        EXPECT_FALSE(raw);
        ASSERT_OK(((*stack).*make)("group_effects", "bundle_vignette", raw));
        const KXSharedPtrCpp<KXCoreStackBundle> bundle = KXAdopt(raw);
        ASSERT_TRUE(bundle->mask());
        // This establishes the kind of mask, not its colour: the same class is expected for black
        // and white, and the streamed flag tells which turn failed.
        EXPECT_TRUE(dynamic_cast<KXCoreStackMaskBundleColor*>(bundle->mask()->lastChild())) << white;
    }
}

// Catalogue entries that no bundle of the tree makes: a class whose node isn't a bundle, and a bundle that comes with
// a mask whose last child is no colour mask. Each is refused with a null result, instead of being read as a bundle or
// as a colour mask.
TEST_F(StackBundleCreation, RefusesWhatItCannotTake)
{
    const QString group = "group_bundle_creation_test";
    // The catalogue is static and outlives the test, so a repeated run in the same process finds
    // the entries and skips the registration.
    if (!KXCoreStackCtrlr::bundleInfoWithClassIDStatic(group, "test_not_a_bundle")) {
        // detach gives up the shared pointer's hold without releasing the node, so the raw pointer
        // returned carries its reference to whoever called the factory.
        KXCoreStackNode::registerNode("test_not_a_bundle", [] { return KXMakeShared<KXCoreStackGroup>().detach(); });
        KXCoreStackNode::registerNode("test_bundle_with_an_inverted_mask", [] {
            auto bundle = KXMakeShared<KXCoreStackBundle>();
            const auto mask = KXMakeShared<KXCoreStackMaskGroup>();
            // EXPECT_OK and not ASSERT_OK, because a fatal assertion returns without a value,
            // which a lambda returning a node can't do.
            EXPECT_OK(mask->insertNodeAtIndex(KXMakeShared<KXCoreStackMaskBundleInvert>().get(), 0));
            EXPECT_OK(bundle->reloadMask(mask.get()));
            return bundle.detach();
        });
        ASSERT_OK(KXCoreStackCtrlr::registerBundleInfoMgr(
            group, R"([{"filters": ["KXCoreFilterExposure"], "bundle_class_id": "test_not_a_bundle", )"
                   R"("group_class_id": "group_bundle_creation_test"}, {"filters": ["KXCoreFilterExposure"], )"
                   R"("bundle_class_id": "test_bundle_with_an_inverted_mask", )"
                   R"("group_class_id": "group_bundle_creation_test"}])"));
    }
    struct Row {
        const char* bundle;
        int code;
    };
    // The codes tell the two refusals apart: a node of the wrong class answers kKXErrMemory, a
    // real bundle with an unsuitable mask kKXErrBadData.
    const Row rows[] = {
        {"test_not_a_bundle", kKXErrMemory},
        {"test_bundle_with_an_inverted_mask", kKXErrBadData},
    };
    for (const Row& row : rows) {
        for (const bool white : {false, true}) {
            KXCoreStackBundle* made = nullptr;
            const auto make = white ? &KXCoreStackCtrlr::createBundleInstanceWithWhiteMask
                                    : &KXCoreStackCtrlr::createBundleInstanceWithBlackMask;
            EXPECT_EQ(((*stack).*make)(group, row.bundle, made), row.code) << row.bundle << white;
            EXPECT_FALSE(made) << row.bundle << white;
        }
    }
    // Creation without a mask colour refuses the node with the same code, so the check on the
    // class doesn't depend on the mask step.
    KXCoreStackBundle* made = nullptr;
    EXPECT_EQ(KXCoreStackCtrlr::createBundleInstance(
                  KXCoreStackCtrlr::bundleInfoWithClassIDStatic(group, "test_not_a_bundle"), made),
              kKXErrMemory);
    EXPECT_FALSE(made);
}
