/*
 * Checks two black and white effect bundles: one that completes itself to four filters and one
 * that keeps two. Each test builds a bundle from a definition or an archive, changes settings on
 * it or its items, and reads back state, archives, equality or render status. The automatic modes
 * take their values from a mip supplied by the stack's controller, so those tests put bundles in a
 * group inside a model whose controller counts its mips. That count shows when values are computed
 * and when they are reused. Bundles outside a model have no controller, which the tests use to
 * separate setting a mode from computing its values.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleEffectsBlackAndWhite.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackItem.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterFilmGrain.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterBlackAndWhite.h"
#include "Platform/Core/KXImage.h"
#include "Tests/Common/KXCoreEdit/Bundles/BundleTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The order matters: tests compare item class IDs with this list as a sequence, and the archive
// test picks items 0 and 3 by position.
const QList<QString> kFour {"KXCoreFilterBlackAndWhiteColorResponse", "KXCoreFilterBlackAndWhiteChannelMixer",
                            "KXCoreFilterBlackAndWhite", "KXCoreFilterFilmGrain"};
const QList<QString> kTwo {"KXCoreFilterBlackAndWhiteColorResponse", "KXCoreFilterFilmGrain"};

/// A controller that hands out a colourful mip and counts how often.
class MipCtrlr : public TestStackCtrlr {
public:
    int createGammaCorrectedAutoMip(__KXImage*& image) override
    {
        // Counted before the failure check, so a refused request also raises the count.
        ++mips;
        if (fail)
            return kKXErrFailed;
        pixels.assign(16 * 16 * 4, 0);
        // Each channel runs at its own rate and wraps at 256 in the cast. The pixel at byte 4 gets
        // 28, 12, 251; at byte 256 the values are back to 0, 0, 255, so the pattern repeats every
        // 64 pixels, or four rows.
        for (size_t i = 0; i < pixels.size(); i += 4) {
            pixels[i] = uint8_t(i * 7);
            pixels[i + 1] = uint8_t(i * 3);
            pixels[i + 2] = uint8_t(255 - i);
            pixels[i + 3] = 255;
        }
        return KXImageCreateMemory({0, 0, 16, 16}, 8, 4, kKXColorSpaceTypeRGB, 1, pixels.data(), &image);
    }
    int mips = 0;
    bool fail = false;
    // A member rather than a local, so the storage handed to KXImageCreateMemory outlives the
    // call. Later calls assign the same 1024 bytes and need no new allocation.
    std::vector<uint8_t> pixels;
};

KXSharedPtrCpp<KXCoreStackBundleEffectsBlackAndWhite> makeBW(const QString& classID = "bundle_effects_black_and_white",
                                                             const QList<QString>& filters = kFour)
{
    auto bundle = KXDynamicCast<KXCoreStackBundleEffectsBlackAndWhite>(makeBundle(classID, filters));
    // An ASSERT cannot be used in a function that returns a value, so a failed cast is reported
    // here and null goes back to the caller.
    EXPECT_TRUE(bundle);
    return bundle;
}

QStringList itemClasses(const KXCoreStackBundle& bundle)
{
    QStringList classes;
    for (int i = 0; i < bundle.childCount(); ++i)
        classes << bundle.stackItemAtIndex(i)->classID();
    return classes;
}

} // namespace

TEST(BlackAndWhiteBundle, BothClassIDsMakeTheFourItemBundleAndTheGrainStaysOn)
{
    for (const auto& [classID, filters] :
         {std::pair {"bundle_effects_black_and_white", kFour}, std::pair {"bundle_black_and_white", kTwo}}) {
        auto bundle = makeBW(classID, filters);
        ASSERT_TRUE(bundle);
        // The second pair passes only two filters, yet four items are expected in the same order:
        // the bundle fills in the channel mixer and the black and white filter between the two it
        // was given.
        EXPECT_EQ(itemClasses(*bundle), QStringList(kFour)) << classID;
        EXPECT_TRUE(bundle->isColorResponseEnabled());
        EXPECT_FALSE(bundle->isChannelMixerEnabled());
        ASSERT_TRUE(bundle->filmGrainStackItem());
        EXPECT_TRUE(bundle->filmGrainStackItem()->enabled()) << classID;
        EXPECT_EQ(bundle->filmGrainStackItem()->classID(), "KXCoreFilterFilmGrain");
    }
}

TEST(BlackAndWhiteBundle, AnArchiveOfTheTwoFilterLayoutLoadsCompletedAndSavesAgain)
{
    // The grain amount is set to a value that can be recognised after loading, which proves that
    // the archived grain item is kept and not replaced by a new one when the layout is completed.
    auto source = makeBW();
    ASSERT_TRUE(source->filmGrainStackItem()->setParamFloat(kKXFilmGrainAmount, 0.4f));
    CFMutableDictionaryPtr info;
    ASSERT_EQ(source->createInfo(nullptr, info), kKXNoError);
    // The older form: the colour response and the film grain only.
    const CFArrayRef items = info->get<CFArrayRef>(kKXCoreStackKeyItems);
    ASSERT_TRUE(items && items->count() == 4);
    CFMutableArrayPtr legacy = CFArray::make();
    // Both entries are taken before the set below replaces the array they come from. Index 0 is
    // the colour response and index 3 the film grain, as in kFour.
    legacy->append(items->at(0));
    legacy->append(items->at(3));
    info->set(kKXCoreStackKeyItems, legacy.get());
    info->set(CFSTR("auto_tone"), true);

    KXCoreStackNode* node = nullptr;
    ASSERT_EQ(KXCoreStackNode::createNodeWithInfo(kKXCoreStackNodeTypeBundle, nullptr, info, node), kKXNoError);
    // The shared pointer takes over the reference that createNodeWithInfo passed out through the
    // raw pointer.
    const auto loaded = KXDynamicCast<KXCoreStackBundleEffectsBlackAndWhite>(KXAdopt(node));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(itemClasses(*loaded), QStringList(kFour));
    EXPECT_FLOAT_EQ(loaded->filmGrainStackItem()->paramFloat(kKXFilmGrainAmount), 0.4f);
    EXPECT_TRUE(loaded->autoTone());
    EXPECT_FALSE(loaded->isDefault());

    CFMutableDictionaryPtr again;
    ASSERT_EQ(loaded->createInfo(nullptr, again), kKXNoError);
    EXPECT_EQ(again->get<CFArrayRef>(kKXCoreStackKeyItems)->count(), 4);
    EXPECT_TRUE(again->get<bool>(CFSTR("auto_tone")));
    auto reread = makeBW();
    // The second archive is read into a bundle that already has its four items, and equality then
    // covers the whole round trip, automatic tone included.
    ASSERT_EQ(reread->loadInfo(nullptr, again), kKXNoError);
    EXPECT_TRUE(*reread == *loaded);
}

TEST(BlackAndWhiteBundle, AutoToneIsComputedOnceAtTheFirstRenderAndComparesOnlyWhatItLeavesToTheUser)
{
    // Declared before the model, which holds its address, so it is destroyed after the model.
    MipCtrlr ctrlr;
    TestModel model(&ctrlr);
    auto group = KXMakeShared<TestGroup>();
    model.insertNodeAtIndex(group, -1);
    auto bundle = makeBW();
    // Without a controller the flag is set and nothing is computed.
    ASSERT_EQ(bundle->setAutoTone(true), kKXNoError);
    EXPECT_TRUE(bundle->autoTone());
    EXPECT_FALSE(bundle->autoToneValues());
    // Inserted only after the flag is set, so the first render is the first moment at which the
    // bundle has both the mode and a controller.
    group->insertNodeAtIndex(bundle, -1);

    auto input = makeGreyImage();
    KXCoreStackCreateImageParams params("render");
    KXSharedPtrCpp<KXCoreImage> out;
    ASSERT_EQ(bundle->createImage(params, input, out.outRef()), kKXNoError);
    EXPECT_EQ(ctrlr.mips, 1);
    ASSERT_TRUE(bundle->autoToneValues());
    EXPECT_TRUE(bundle->autoToneValues()->contains(kKXBlackAndWhiteBrightness));
    KXCoreStackCreateImageParams second("render2");
    ASSERT_EQ(bundle->createImage(second, input, out.outRef()), kKXNoError);
    // The second render has a different name but the same bundle, so it must use the stored values
    // and leave the count at 1.
    EXPECT_EQ(ctrlr.mips, 1);

    // These two stay outside the stack and are not rendered. Brightness belongs to the automatic
    // tone, so a difference of 0.3 is ignored while the mode is on; the highlight amount stays
    // with the user and does count.
    auto a = makeBW();
    auto b = makeBW();
    ASSERT_EQ(a->setAutoTone(true), kKXNoError);
    ASSERT_EQ(b->setAutoTone(true), kKXNoError);
    b->blackAndWhiteStackItem()->setParamFloat(kKXBlackAndWhiteBrightness, 0.3f);
    EXPECT_TRUE(*a == *b);
    b->blackAndWhiteStackItem()->setParamFloat(kKXBlackAndWhiteHiliteAmount, 0.3f);
    EXPECT_FALSE(*a == *b);
    ASSERT_EQ(a->setAutoTone(false), kKXNoError);
    ASSERT_EQ(b->setAutoTone(false), kKXNoError);
    // With the highlight amount reset, brightness is the one setting changed on b that still
    // differs. It counts again because the mode is now off.
    b->blackAndWhiteStackItem()->resetKey(kKXBlackAndWhiteHiliteAmount);
    EXPECT_FALSE(*a == *b);

    // A failed computation leaves the mode off.
    ctrlr.fail = true;
    auto failing = makeBW();
    group->insertNodeAtIndex(failing, -1);
    // This bundle is in the stack, so switching the mode on asks for the mip at once and the
    // controller's error comes back from the setter itself.
    EXPECT_EQ(failing->setAutoColorResponse(true), kKXErrFailed);
    EXPECT_FALSE(failing->autoColorResponse());
}

TEST(BlackAndWhiteBundle, TonerColoursGrainNameAndMobileSafety)
{
    auto bundle = makeBW();
    ASSERT_TRUE(bundle->blackAndWhiteStackItem()->setParamKXVec3F(kKXBlackAndWhiteHiliteColor, {1, 0.5f, 0}));
    // The item stores channels as floats from 0 to 1 and the bundle answers in bytes: 0.5 times
    // 255 is 127.5, which comes back as 128. The alpha is 255 although the parameter has three
    // components.
    EXPECT_EQ(bundle->tonerHiliteColor(), (KXColor {255, 128, 0, 255}));
    bundle->setTonerShadowColor({0, 51, 255, 255});
    EXPECT_EQ(bundle->tonerShadowColor(), (KXColor {0, 51, 255, 255}));
    // Three different values, so an exchanged pair of arguments in the setter or the getter would
    // show.
    bundle->updateTonerType(0.25f, 0.5f, 0.75f);
    float balance = 0, hilite = 0, shadow = 0;
    bundle->getTonerType(balance, hilite, shadow);
    EXPECT_EQ(std::tuple(balance, hilite, shadow), std::tuple(0.25f, 0.5f, 0.75f));

    auto safe = makeBW();
    EXPECT_TRUE(safe->mobileSafe());
    safe->setGrainName("coarse");
    EXPECT_FALSE(safe->mobileSafe());
    // The name is cleared before the automatic modes go on, so the next answer is checked without
    // a grain name set.
    safe->setGrainName({});
    ASSERT_EQ(safe->setAutoColorResponse(true), kKXNoError);
    ASSERT_EQ(safe->setAutoTone(true), kKXNoError);
    EXPECT_FALSE(safe->mobileSafe());
    ASSERT_EQ(safe->reset(), kKXNoError);
    EXPECT_FALSE(safe->autoColorResponse());
    EXPECT_FALSE(safe->autoTone());
    // Reset returns to the state of a new bundle, in which the colour response is enabled, and not
    // to everything switched off.
    EXPECT_TRUE(safe->isColorResponseEnabled());
}

// A black and white bundle that holds none of its items (one not yet filled from a definition or an archive) answers
// the neutral values and takes every setting without a change; outside a stack the automatic modes can be switched
// on, and the first render, which would compute them from the photo, is refused for want of a controller.
TEST(BlackAndWhiteBundle, WithoutItsItemsOrAStackItRefusesWhatItCannotReach)
{
    auto bare = KXMakeShared<KXCoreStackBundleEffectsBlackAndWhite>();
    bare->setColorResponseEnabled(true);
    bare->setChannelMixerEnabled(true);
    EXPECT_FALSE(bare->isColorResponseEnabled() || bare->isChannelMixerEnabled());
    bare->setGrainName("Grain");
    bare->setTonerHiliteColor({10, 20, 30, 255});
    bare->setTonerShadowColor({10, 20, 30, 255});
    bare->resetTonerHiliteColor();
    bare->resetTonerShadowColor();
    bare->updateTonerType(0.5f, 0.5f, 0.5f);
    // Starting from 1 shows that the getter writes zeros even without an item, and does not just
    // leave the arguments alone.
    float balance = 1, hilite = 1, shadow = 1;
    bare->getTonerType(balance, hilite, shadow);
    EXPECT_EQ(std::vector<float>({balance, hilite, shadow}), std::vector<float>({0, 0, 0}));
    EXPECT_EQ(bare->tonerHiliteColor(), KXColor {});
    EXPECT_TRUE(bare->mobileSafe());

    for (const bool tone : {false, true}) {
        // A new bundle for each mode, so each refusal is caused by one mode alone.
        auto outside = makeBW();
        ASSERT_TRUE(outside);
        EXPECT_EQ(tone ? outside->setAutoTone(true) : outside->setAutoColorResponse(true), kKXNoError);
        KXCoreStackCreateImageParams params("render");
        KXSharedPtrCpp<KXCoreImage> out;
        // The temporary image lives until the end of the full expression, so the raw pointer stays
        // valid during the call.
        EXPECT_EQ(outside->createImage(params, makeGreyImage().get(), out.outRef()), kKXErrNoObject)
            << (tone ? "auto tone" : "auto colour response");
    }
}

TEST(TwoFilterBlackAndWhiteBundle, AutoAdjustArchivesComparesTheGrainOnlyAndKeepsItsValuesOverAReset)
{
    MipCtrlr ctrlr;
    TestModel model(&ctrlr);
    auto group = KXMakeShared<TestGroup>();
    model.insertNodeAtIndex(group, -1);
    auto make = [&] {
        auto bundle = KXMakeShared<KXCoreStackBundleBlackAndWhite>();
        // Built directly instead of through makeBundle, because the tests above show that creating
        // this class ID through the registry gives the four-item class.
        EXPECT_EQ(bundle->initWithBundleInfo(makeInfo("bundle_black_and_white", kTwo).get()), kKXNoError);
        group->insertNodeAtIndex(bundle, -1);
        return bundle;
    };
    auto a = make();
    auto b = make();
    ASSERT_EQ(a->setAutoAdjust(true), kKXNoError);
    ASSERT_EQ(b->setAutoAdjust(true), kKXNoError);
    // One mip for each bundle: in a stack, this mode computes its values when it is switched on,
    // without waiting for a render.
    EXPECT_EQ(ctrlr.mips, 2);
    // Item 0 is the colour response, which the automatic mode controls, so its change is ignored
    // in the comparison. Item 1 is the grain, which stays with the user.
    b->stackItemAtIndex(0)->setParamFloat(CFSTR("BlackAndWhiteColorResponseRed"), 0.9f);
    EXPECT_TRUE(*a == *b);
    b->stackItemAtIndex(1)->setParamFloat(kKXFilmGrainAmount, 0.3f);
    EXPECT_FALSE(*a == *b);

    CFMutableDictionaryPtr info;
    ASSERT_EQ(a->createInfo(nullptr, info), kKXNoError);
    EXPECT_TRUE(info->get<bool>(CFSTR("auto_adjust")));
    auto loaded = make();
    ASSERT_EQ(loaded->loadInfo(nullptr, info), kKXNoError);
    EXPECT_TRUE(loaded->autoAdjust());
    // The archive carries the mode but loading brings no computed values; the render below has to
    // fetch the third mip.
    EXPECT_FALSE(loaded->autoAdjustValues());
    KXCoreStackCreateImageParams params("render");
    KXSharedPtrCpp<KXCoreImage> out;
    ASSERT_EQ(loaded->createImage(params, makeGreyImage().get(), out.outRef()), kKXNoError);
    EXPECT_EQ(ctrlr.mips, 3);
    ASSERT_TRUE(loaded->autoAdjustValues());

    ASSERT_EQ(a->reset(), kKXNoError);
    EXPECT_FALSE(a->autoAdjust());
    ASSERT_TRUE(a->autoAdjustValues());
    ASSERT_EQ(a->setAutoAdjust(true), kKXNoError);
    // Reset switched the mode off but kept the values, so switching it on again needs no further
    // mip.
    EXPECT_EQ(ctrlr.mips, 3);

    // Without a stack controller there is nothing to compute from.
    auto lone = KXMakeShared<KXCoreStackBundleBlackAndWhite>();
    ASSERT_EQ(lone->initWithBundleInfo(makeInfo("bundle_black_and_white", kTwo).get()), kKXNoError);
    // Here the setter itself refuses and the mode stays off, unlike the four-item bundle, which
    // accepts its modes outside a stack and fails at the render.
    EXPECT_EQ(lone->setAutoAdjust(true), kKXErrNoObject);
    EXPECT_FALSE(lone->autoAdjust());

    // A bundle that was never given its filters computes its values but has no colour response to give them to.
    auto bare = KXMakeShared<KXCoreStackBundleBlackAndWhite>();
    group->insertNodeAtIndex(bare, -1);
    EXPECT_EQ(bare->setAutoAdjust(true), kKXNoError);
    EXPECT_TRUE(bare->autoAdjust());
    EXPECT_TRUE(bare->autoAdjustValues());
    CFMutableDictionaryPtr bareInfo;
    ASSERT_EQ(bare->createInfo(nullptr, bareInfo), kKXNoError);
    ASSERT_EQ(bare->reloadInfo(bareInfo), kKXNoError);
    EXPECT_FALSE(bare->autoAdjustValues()) << "an archive in the automatic mode computes them again";
    KXCoreStackCreateImageParams bareParams("bare");
    KXSharedPtrCpp<KXCoreImage> bareOut;
    EXPECT_EQ(bare->createImage(bareParams, makeGreyImage().get(), bareOut.outRef()), kKXNoError);
    // Rendering succeeds without items and still fills in the values that reloading had dropped.
    EXPECT_TRUE(bare->autoAdjustValues());
}
