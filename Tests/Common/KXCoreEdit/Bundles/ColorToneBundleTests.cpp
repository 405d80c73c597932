/*
 * Tests the development bundle over a developed test photo: first use, cached images, snapshots,
 * white balance, named reset, pixels and failures. The fixture links a controller, a model, a
 * group and the bundle, and its render helper runs the bundle on the controller's base image under
 * a render ID that is also the key of the cache entry. Tests change a setting through the bundle
 * or its decoder filter and then read the cache entry, an archive or the rendered pixels. The
 * failure tests use a controller without usable maps or a bundle without its decoder, and expect
 * the error code to come back with no image.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleColorTone.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackBundleParams.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackCache.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackInstruction.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackItem.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackMips.h"
#include "Common/KXCoreImage/Filters/Raw/Develop/KXCoreFilterRAWDecodeStage2.h"
#include "Platform/Core/KXDictionary.h"
#include "Platform/Effects/KXEffectsWhiteBalance.h"
#include "Platform/Rawlix/Lens/KXRawLensDatabase.h"
#include "Tests/Common/KXCoreEdit/Bundles/DevelopFixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

/// A development bundle in a develop group of a model, over a developed test photo.
class ColorToneTest : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        model->insertNodeAtIndex(group, -1);
        bundle = ctrlr.makeColorTone();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use the
        // bundle without checking it.
        ASSERT_TRUE(bundle);
        group->insertNodeAtIndex(bundle, -1);
    }

    // Renders with the same ID share a cache entry, those with different IDs do not. A failed
    // render is recorded but does not end the test, so a caller that needs the image checks it for
    // null.
    KXSharedPtrCpp<KXCoreImage> render(const QString& renderID = "render")
    {
        KXCoreStackCreateImageParams params(renderID);
        KXSharedPtrCpp<KXCoreImage> out;
        EXPECT_EQ(bundle->createImage(params, ctrlr.base(), out.outRef()), kKXNoError);
        return out;
    }

    // Declared before the model, which is built with its address, and therefore destroyed after
    // it.
    DevelopCtrlr ctrlr;
    KXSharedPtrCpp<TestModel> model = KXMakeShared<TestModel>(&ctrlr);
    KXSharedPtrCpp<TestGroup> group = KXMakeShared<TestGroup>("group_develop");
    KXSharedPtrCpp<KXCoreStackBundleColorTone> bundle;
};

} // namespace

TEST_F(ColorToneTest, StartsInItsFirstUseAndCannotBeSwitchedOff)
{
    EXPECT_TRUE(bundle->firstUse());
    EXPECT_TRUE(bundle->useMatchRef());
    EXPECT_TRUE(bundle->downSampleMap());
    EXPECT_FALSE(bundle->createMapAndEdgeMapDynamically());
    EXPECT_FALSE(bundle->canDisable());
    EXPECT_TRUE(bundle->isDefault());
    ASSERT_TRUE(bundle->rawFilter() && bundle->colorFilter());

    bundle->setUseMatchRef(false);
    CFMutableDictionaryPtr info;
    ASSERT_EQ(bundle->createInfo(nullptr, info), kKXNoError);
    // The fallback is true, so this passes only if the key was really written as false.
    EXPECT_FALSE(CFDictionaryGet<bool>(info, CFSTR("UseMatchRef"), true));
    auto loaded = ctrlr.makeColorTone();
    info->remove(CFSTR("UseMatchRef"));
    // Set away from the default of true: a load that fell back to the default for a missing key
    // would show up as true.
    loaded->setUseMatchRef(false);
    ASSERT_EQ(loaded->loadInfo(nullptr, info), kKXNoError);
    // A load ends the first use, even though this bundle was never rendered.
    EXPECT_FALSE(loaded->firstUse());
    EXPECT_FALSE(loaded->useMatchRef()); // An absent key keeps what the bundle had.
    EXPECT_FALSE(loaded->negativeModeChanged(info));
    ASSERT_EQ(loaded->reset(), kKXNoError);
    EXPECT_TRUE(loaded->useMatchRef());
}

TEST_F(ColorToneTest, LensChangesDropEverythingAboveAndToneChangesOnlyEffects)
{
    render();
    // The entry is looked up once and its pointer used through the later changes and the second
    // render, which fills the same entry because it has the same ID.
    KXCoreStackCacheEntry* const entry = bundle->stackCache()->entryWithKey("render");
    ASSERT_TRUE(entry && entry->effectImage());
    const int resets = ctrlr.mapPointResets;
    // Setting the value a bundle already has is no change and must leave the cached effects in
    // place.
    bundle->setExposure(bundle->exposure());
    EXPECT_TRUE(entry->effectImage());
    bundle->setExposure(0.5f);
    EXPECT_FALSE(entry->effectImage());
    // A tone change drops the effect image but leaves the map points alone.
    EXPECT_EQ(ctrlr.mapPointResets, resets);

    // Fills the entry again; otherwise the output image checked after the lens change might be
    // missing for another reason.
    render();
    bundle->setLensVignette(0.3f);
    // Unlike exposure, the lens vignette changes the picture the map points sit on, so they are
    // reset, exactly once.
    EXPECT_EQ(ctrlr.mapPointResets, resets + 1);
    EXPECT_FALSE(entry->outputImage());
    EXPECT_FALSE(bundle->isDefault() && bundle->rawFilter()->enableLensCorrect());
}

TEST_F(ColorToneTest, ASnapshotWithAnInstructionCopiesOnlyWhatItSelects)
{
    auto source = ctrlr.makeColorTone();
    source->setExposure(1.25f);
    source->setContrast(0.5f);
    auto instruction = KXMakeShared<KXCoreStackInstructionColorTone>();
    instruction->setCmd(KXCoreStackInstruction::kCmdApplyFields);
    // Two settings of the source differ from the bundle's, but only exposure is named. Contrast at
    // 0.5 must therefore stay behind, and the bundle's remains 0.
    instruction->addField(CFSTR("ToneEnhancerExposure"));
    source->setInstruction(instruction);
    CFMutableDictionaryPtr info;
    ASSERT_EQ(source->createInfo(nullptr, info), kKXNoError);

    KXCoreStackReloadSnapShotParams params;
    ASSERT_EQ(bundle->reloadInfoSnapShot(info.get(), params), kKXNoError);
    EXPECT_EQ(bundle->exposure(), 1.25f);
    EXPECT_EQ(bundle->contrast(), 0);
    EXPECT_FALSE(bundle->firstUse());

    // Without an instruction the whole archive applies, with its bilateral version unless it is to be kept.
    source->setInstruction(nullptr);
    // Picks a version the bundle does not have, 0 if it has 1 and 1 otherwise, so that keeping and
    // taking over give different results.
    source->setBilateralVersion(bundle->bilateralVersion() == 1 ? 0 : 1);
    ASSERT_EQ(source->createInfo(nullptr, info), kKXNoError);
    params.keepBilateralVersion = true;
    const int bilateral = bundle->bilateralVersion();
    ASSERT_EQ(bundle->reloadInfoSnapShot(info.get(), params), kKXNoError);
    EXPECT_EQ(bundle->contrast(), 0.5f);
    EXPECT_EQ(bundle->bilateralVersion(), bilateral);
    // The same archive is applied a second time with only this flag changed, so the new bilateral
    // version can come from nothing else.
    params.keepBilateralVersion = false;
    ASSERT_EQ(bundle->reloadInfoSnapShot(info.get(), params), kKXNoError);
    EXPECT_NE(bundle->bilateralVersion(), bilateral);
}

TEST_F(ColorToneTest, WhiteBalanceModesSetTheFormInUse)
{
    bundle->setWhiteBalance(kKXEffectsWhiteBalanceTungsten);
    EXPECT_FALSE(bundle->isDefault());
    // Without Kelvin support this part is skipped, and only the relative form is tested below.
    if (bundle->supportsKelvin()) {
        bundle->setUseKelvin(true);
        bundle->setWhiteBalance(kKXEffectsWhiteBalanceCloudy);
        EXPECT_EQ(bundle->temperature(true), 6500);
        EXPECT_EQ(bundle->tint(true), 10);
        // Cloudy has just set 6500; switching to auto does not itself move the temperature, which
        // still reads 6500.
        bundle->setWhiteBalance(kKXEffectsWhiteBalanceAuto);
        EXPECT_EQ(bundle->temperature(true), 6500);
        // Goes back to the relative form, because the As Shot check below reads temperature and
        // tint in that form.
        bundle->setUseKelvin(false);
    }
    bundle->setWhiteBalance(kKXEffectsWhiteBalanceAsShot);
    EXPECT_EQ(bundle->temperature(false), 0);
    EXPECT_EQ(bundle->tint(false), 0);
    bundle->setTint(false, 7);
    // The clamped getter brings the tint of 7 down to 4, the top of its range.
    EXPECT_EQ(bundle->tintClamped(false), 4);
    // A Kelvin temperature marked as not set still has to give a usable number, and the clamped
    // getter answers 50000.
    bundle->rawStackItem()->setParamFloat(kKXDevelopTempKelvin, kKXDevelopKelvinNotSet);
    EXPECT_EQ(bundle->temperatureClamped(true), 50000);
}

TEST_F(ColorToneTest, NamedResetPutsTheToneBackAndCanMoveToTheCurrentProcess)
{
    bundle->setExposure(1);
    bundle->setVibrance(0.5f);
    bundle->setProcessVersion(1);
    KXCoreStackResetNameParams params;
    ASSERT_EQ(bundle->resetName(params), kKXNoError);
    EXPECT_EQ(bundle->exposure(), 0);
    EXPECT_EQ(bundle->vibrance(), 0);
    EXPECT_EQ(bundle->processVersion(), 1);
    // The reset above put exposure and vibrance back to 0 but left process version 1 alone. Only
    // with this flag does it move to version 2, with bilateral version 1.
    params.useCurrentProcessVersion = true;
    ASSERT_EQ(bundle->resetName(params), kKXNoError);
    EXPECT_EQ(bundle->processVersion(), 2);
    EXPECT_EQ(bundle->bilateralVersion(), 1);
}

TEST_F(ColorToneTest, DevelopsOnTheGPUAsOnTheCPU)
{
    bundle->setExposure(0.6f);
    bundle->setVibrance(0.3f);
    const KXSharedPtrCpp<KXCoreImage> image = render();
    ASSERT_TRUE(image);
    // One image is rendered by both back ends, so any difference comes from the rendering and not
    // from the settings.
    const KXImagePtr gpu = renderImage(image, kOnGPU);
    const KXImagePtr cpu = renderImage(image, kOnCPU);
    ASSERT_TRUE(gpu && cpu);
    // Allows one step of an 8-bit channel, 1/255 or about 0.004, for rounding between the two.
    EXPECT_LE(maxDifference(gpu.get(), cpu.get()), 1.0f / 255);
    const KXImagePtr plain = renderImage(ctrlr.base(), kOnCPU);
    // Makes sure that the development does something: two renders that both ignored the settings
    // would agree as well. 0.05 is nearly 13 steps of 255.
    EXPECT_GT(maxDifference(plain.get(), cpu.get()), 0.05f);
}

TEST_F(ColorToneTest, ADisabledDevelopGroupDecodesWithoutLensCorrectionForThatRenderOnly)
{
    // Turned on first, so that finding it on after the render shows that the disabled group left
    // no lasting change in the filter.
    bundle->rawFilter()->setEnableLensCorrect(true);
    group->setEnabled(false);
    EXPECT_TRUE(render());
    EXPECT_TRUE(bundle->rawFilter()->enableLensCorrect());
}

TEST_F(ColorToneTest, WithoutMapsTheRenderFailsForWantOfThem)
{
    // Only the controller behind the model is the bare one. The bundle and the input image still
    // come from the fixture's controller, so the missing maps are what makes the render fail.
    TestStackCtrlr bare;
    auto model2 = KXMakeShared<TestModel>(&bare);
    auto group2 = KXMakeShared<TestGroup>("group_develop");
    model2->insertNodeAtIndex(group2, -1);
    auto lone = ctrlr.makeColorTone();
    group2->insertNodeAtIndex(lone, -1);
    KXCoreStackCreateImageParams params("render");
    KXSharedPtrCpp<KXCoreImage> out;
    EXPECT_EQ(lone->createImage(params, ctrlr.base(), out.outRef()), kKXErrNoObject);
}

// A development bundle whose first item is no decoder (an archive that lost it) has nothing to develop with: each of
// its image roads is refused as one without a stack controller is, and none reaches through the missing decoder.
TEST_F(ColorToneTest, WithoutItsDecoderEachImageRoadIsRefused)
{
    // The bundle has an item in first place, but its filter is another class, so rawFilter()
    // answers null instead of treating it as a decoder.
    auto lone
        = KXDynamicCast<KXCoreStackBundleColorTone>(makeBundle("bundle_color_tone", {"KXCoreFilterColorEnhancer"}));
    ASSERT_TRUE(lone);
    group->insertNodeAtIndex(lone, -1);
    ASSERT_FALSE(lone->rawFilter());
    // The methods differ in their parameters, so each is wrapped to take two output images; only
    // the map method uses the second.
    const struct {
        const char* road;
        std::function<int(KXCoreStackCreateImageParams&, KXCoreImage*&, KXCoreImage*&)> run;
    } roads[] = {
        {"createImage", [&](auto& params, auto& out, auto&) { return lone->createImage(params, ctrlr.base(), out); }},
        {"createFiltersImage",
         [&](auto& params, auto& out, auto&) { return lone->createFiltersImage(params, ctrlr.base(), out); }},
        {"createTransformedImage",
         [&](auto& params, auto& out, auto&) { return lone->createTransformedImage(params, ctrlr.base(), out); }},
        {"createMapAndEdgeMapDynamically",
         [&](auto& params, auto& map, auto& edge) { return lone->createMapAndEdgeMapDynamically(params, map, edge); }},
    };
    for (const auto& road : roads) {
        KXCoreStackCreateImageParams params("Previewer");
        // Both start as null, so a method that wrote an image before refusing would be noticed.
        KXCoreImage* out = nullptr;
        KXCoreImage* second = nullptr;
        EXPECT_EQ(road.run(params, out, second), kKXErrNoObject) << road.road;
        EXPECT_FALSE(out || second) << road.road;
    }
    // Its settings, and those of one without any item, answer the neutral values, take no change, and a named reset
    // has nothing to reset.
    auto empty = KXDynamicCast<KXCoreStackBundleColorTone>(makeBundle("bundle_color_tone", {}));
    ASSERT_TRUE(empty);
    // The first bundle sits in the group and has an item of the wrong kind, the second has no
    // items and is in no stack; both must answer alike.
    for (KXCoreStackBundleColorTone* const bare : {lone.get(), empty.get()}) {
        EXPECT_EQ(bare->decodeMode(), RawDecodeMode(0));
        EXPECT_FALSE(bare->cameraProfile());
        EXPECT_EQ(bare->whiteBalance(), 0);
        EXPECT_EQ(bare->processVersion(), 0);
        EXPECT_EQ(bare->bilateralVersion(), RawDecodeBilateralVersion(0));
        EXPECT_FALSE(bare->setShowChromaOnly(true));
        EXPECT_OK(bare->finalize(&ctrlr, false));
        EXPECT_OK(bare->configure(nullptr));
        EXPECT_EQ(bare->configure(ctrlr.rawData()), kKXErrNoObject) << "no decoder to take the photo's data";
        // The qualified call goes past the override to the base class, whose answer is the one
        // expected here.
        EXPECT_EQ(bare->isDefault(), bare->KXCoreStackBundle::isDefault()) << "no items to judge: the bundle's answer";
        bare->resetStackItemKey(nullptr, kKXDevelopTempKelvin);
        bare->resetStackItemKey(nullptr, kKXDevelopProcessVersion);
        EXPECT_EQ(bare->processVersion(), 0) << "no decoder to take the current process";
        KXCoreStackResetNameParams named;
        EXPECT_EQ(bare->resetName(named), kKXErrNoObject);
        // The setters from here on return nothing to check; what counts is that they come back
        // without a decoder to write to.
        bare->setWhiteBalance(kKXEffectsWhiteBalanceDaylight);
        bare->setUseKelvin(true);
        bare->updateTempTintKelvin();
        const _KXRawlixLensData lens {};
        bare->setLensData(&lens, true);
        bare->updateLensDataForFilter(true, bundle->rawFilter());
        EXPECT_FALSE(bare->usingMatchLens());
    }
    // Nor does a lens record that isn't there change the decoder's lens.
    bundle->setBaseLensData(nullptr);
    bundle->updateLensDataForFilter(true, nullptr);
}

// The decoder leaves out its own sharpening only while the document's AI denoise is on; a stack that is no photo
// document has none, and the filter's switch comes back as it was after each render.
TEST_F(ColorToneTest, TheDecoderSharpensUnlessTheDocumentDenoisesByAI)
{
    KXCoreFilterRAWDecodeStage2* const filter = bundle->rawFilter();
    filter->setEnableDetails(true);
    filter->setSharpness(100);
    // Each render has its own ID, so none can be answered from the images cached for the one
    // before.
    const KXImagePtr sharpened = renderImage(render("first"), kOnCPU);
    filter->setDisableClassicNoiseAndSharpen(true);
    const KXImagePtr again = renderImage(render("second"), kOnCPU);
    ASSERT_TRUE(sharpened && again);
    EXPECT_TRUE(filter->disableClassicNoiseAndSharpen());
    // The difference must be exactly 0: the filter's own switch has no say in this stack, and the
    // render leaves it on as it was set.
    EXPECT_EQ(maxDifference(sharpened.get(), again.get()), 0.0f);
    filter->setEnableDetails(false);
    const KXImagePtr plain = renderImage(render("third"), kOnCPU);
    // The counter-check: if sharpening changed no pixel of this photo, the equality above would
    // prove nothing.
    EXPECT_GT(maxDifference(sharpened.get(), plain.get()), 0.0f) << "the sharpening shows";
}

namespace {

/// Mips whose every new magnification fails with one code.
class FailingMips final : public KXCoreStackMips {
public:
    explicit FailingMips(int code)
        : KXCoreStackMips("failing", false)
        , mCode(code)
    {
    }

protected:
    // Counts the request before failing, so a test can tell that the pyramid was asked even though
    // it has nothing to show for it.
    int createNewEntry(float, KXCoreStackImageInfo*& info) override
    {
        info = nullptr;
        ++mAsked;
        return mCode;
    }

public:
    int asked() const { return mAsked; }

private:
    int mCode;
    int mAsked = 0;
};

/// A photo whose map and edge map can't be had at any magnification.
class FailingMapsCtrlr final : public DevelopCtrlr {
public:
    FailingMapsCtrlr(int mapCode, int edgeCode)
        : mMap(KXMakeShared<FailingMips>(mapCode))
        , mEdge(KXMakeShared<FailingMips>(edgeCode))
    {
    }
    KXCoreStackMips* mapRefMips() override { return mMap.get(); }
    KXCoreStackMips* edgeMapMips() override { return mEdge.get(); }
    int edgeAsked() const { return mEdge->asked(); }

private:
    KXSharedPtrCpp<KXCoreStackMips> mMap;
    // Kept under its own type, unlike the map's pyramid, because edgeAsked() needs the counter
    // that the base class does not declare.
    KXSharedPtrCpp<FailingMips> mEdge;
};

} // namespace

// A render whose map look-ups fail still asks every pyramid for its magnification, and answers with the first failure
// as it is: a cancel stays a cancel, and a failure is not taken for one (their codes, combined, would name a third
// error or a cancel).
TEST_F(ColorToneTest, AFailingMapLookupIsTheAnswerAsItIs)
{
    // The two pairs put the cancel first and then second, so the answer can be neither a fixed
    // preference for a cancel nor one for an error.
    for (const auto& [mapCode, edgeCode] :
         {std::pair {kKXErrCancelled, kKXErrNotFound}, std::pair {kKXErrMemory, kKXErrCancelled}}) {
        SCOPED_TRACE(testing::Message() << mapCode << " then " << edgeCode);
        // New for each pair, so its count of edge map requests starts at 0 again.
        FailingMapsCtrlr failing(mapCode, edgeCode);
        auto model2 = KXMakeShared<TestModel>(&failing);
        auto group2 = KXMakeShared<TestGroup>("group_develop");
        model2->insertNodeAtIndex(group2, -1);
        auto lone = failing.makeColorTone();
        group2->insertNodeAtIndex(lone, -1);
        KXCoreStackCreateImageParams params("Navigator");
        KXSharedPtrCpp<KXCoreImage> out;
        // The map's code is expected in both rounds: with a cancel and a not-found it is the
        // cancel, with a memory error and a cancel it is the memory error.
        EXPECT_EQ(lone->createImage(params, failing.base(), out.outRef()), mapCode);
        EXPECT_FALSE(out);
        // A value of 0 would mean that the render gave up after the map's failure without asking
        // for the edge map.
        EXPECT_EQ(failing.edgeAsked(), 1);
    }
}
