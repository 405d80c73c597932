/*
 * Drives the effect bundles through their setters and reads the results back from the bundle, from
 * the stack item beneath it or from the image it returns. The make helper builds a bundle from a
 * class ID and a list of filter names; an empty list gives the damaged case, in which the filter
 * item is missing. The overall settings test alone builds a stack under a controller, because its
 * bundle also depends on an image held by a neighbouring group.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleEffects.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleText.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackCache.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackItem.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterHDRLook.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterBlendingOptions.h"
#include "Common/KXCoreImage/Filters/Text/KXCoreStackTextElement.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterSplitTone.h"
#include "Tests/Common/KXCoreEdit/Bundles/BundleTestSupport.h"

#include <gtest/gtest.h>

namespace {

// KXDynamicCast gives null for a bundle of another kind. The expectation then puts the class ID in
// the log, which tells apart the several bundles that one test makes.
template <class Bundle>
KXSharedPtrCpp<Bundle> make(const QString& classID, const QList<QString>& filters, bool blending = false)
{
    auto bundle = KXDynamicCast<Bundle>(makeBundle(classID, filters, blending));
    EXPECT_TRUE(bundle) << classID.toStdString();
    return bundle;
}

} // namespace

TEST(HDRLookBundle, InHDRItHasNoBlendingOptionsAndResetsItsAmountsToZero)
{
    auto bundle = make<KXCoreStackBundleHDRLook>("bundle_hdr_look", {"KXCoreFilterHDRLook"}, true);
    KXCoreStackItem* const item = bundle->stackItemAtIndex(0);
    // Read before anything is changed: outside HDR, reset() returns to this value and not to a
    // fixed 0.
    const float initial = item->paramFloat(kKXHDRLookCompression);
    EXPECT_TRUE(bundle->hasBlendingOptions());
    bundle->setCompression(0.9f);
    ASSERT_EQ(bundle->reset(), kKXNoError);
    EXPECT_FLOAT_EQ(bundle->compression(), initial);

    // From here on reset() aims at 0 for compression, detail and vibrance, whatever the
    // compression started from.
    bundle->setHDR(true);
    EXPECT_FALSE(bundle->hasBlendingOptions());
    ASSERT_EQ(bundle->reset(), kKXNoError);
    EXPECT_FLOAT_EQ(bundle->compression(), 0);
    EXPECT_FLOAT_EQ(bundle->detail(), 0);
    EXPECT_FLOAT_EQ(item->paramFloat(kKXHDRLookVibrance), 0);
    // Glow is moved to 0.8 first, so the check on the key cannot pass on a value that was at its
    // default all along.
    item->setParamFloat(kKXHDRLookGlow, 0.8f);
    bundle->resetStackItemKey(item, kKXHDRLookGlow);
    EXPECT_TRUE(item->isKeyDefault(kKXHDRLookGlow));
}

TEST(SplitToneAndFilmGrainBundles, ColoursAsEightBitsAndMobileSafety)
{
    auto split = make<KXCoreStackBundleSplitTone>("bundle_split_tone", {"KXCoreFilterSplitTone"});
    // 1 becomes 255, and 0.5 becomes 127.5, rounded up to 128. The parameter has three components
    // and no alpha, which comes out as 255.
    split->splitToneStackItem()->setParamKXVec3F(kKXSplitToneHiliteColor, {1, 0.5f, 0});
    EXPECT_EQ(split->hiliteColor(), (KXColor {255, 128, 0, 255}));
    EXPECT_TRUE(split->mobileSafe());
    // Adding 1 to the current style gives a different one without the test having to know the
    // default.
    split->setBlendStyle(split->blendStyle() + 1);
    EXPECT_FALSE(split->mobileSafe());

    auto grain = make<KXCoreStackBundleFilmGrain>("bundle_film_grain", {"KXCoreFilterFilmGrain"});
    EXPECT_TRUE(grain->mobileSafe());
    grain->setGrainAmount(0.25f);
    EXPECT_FLOAT_EQ(grain->grainAmount(), 0.25f);
    // The name goes straight into the item under its key, so mobileSafe() has to find it there
    // without help from the bundle's own setter.
    grain->stackItemAtIndex(0)->setParamCFString(CFSTR("FilmGrainName"), CFSTR("coarse"));
    EXPECT_FALSE(grain->mobileSafe());
}

TEST(OverallSettingsBundle, NeedsTheImageBelowAndAnswersBlendingOptionsWithItem0)
{
    auto bundle = make<KXCoreStackBundleOverallSettings>("bundle_overall_settings", {"KXCoreFilterBlendingOptions"});
    EXPECT_EQ(bundle->stackItemWithClassID("blending_options"), bundle->stackItemAtIndex(0));
    EXPECT_EQ(bundle->stackItemAtIndex(0)->paramInt(kKXBlendingOptionsBlendMode), int(kKXBlendModeNormal));
    EXPECT_FALSE(bundle->canDisable());
    KXCoreStackCreateImageParams params("render");
    KXSharedPtrCpp<KXCoreImage> out;
    // Outside a stack an input alone is not enough: there is no image below to find, so the call
    // fails and out stays null.
    EXPECT_EQ(bundle->createFiltersImage(params, makeGreyImage().get(), out.outRef()), kKXErrNotFound);
    EXPECT_FALSE(out);

    // Under a stack whose group after the effects holds the image below, a request without its own input is refused
    // as the missing image below is, rather than answered with the nothing that blending nothing gives.
    const auto ctrlr = KXMakeShared<PCStackCtrlr>();
    const auto overallGroup = KXMakeShared<TestGroup>("group_overall_settings");
    const auto effects = KXMakeShared<TestGroup>("group_effects");
    const auto after = KXMakeShared<TestGroup>("group_after");
    // A group inserted at -1 goes before the others: the groups after the effects are those inserted before them.
    for (const auto& group : {after, effects, overallGroup})
        ASSERT_EQ(ctrlr->insertGroupAtIndex(group.get(), -1), kKXNoError);
    const auto cached = makeCountingBundle();
    ASSERT_EQ(after->insertNodeAtIndex(cached.get(), -1), kKXNoError);
    ASSERT_EQ(overallGroup->insertNodeAtIndex(bundle.get(), -1), kKXNoError);
    // No render is run for the image below. An entry under the render ID of params, "render", is
    // filled by hand, and overallSettingsBelowImage() finds the image through it.
    cached->stackCache()->makeEntry("render")->setOutputImage(makeGreyImage().get());
    // With the image below known to be there, the refusal that follows can only be about the
    // missing input.
    ASSERT_NE(ctrlr->overallSettingsBelowImage(params), nullptr);
    // createFiltersImage() is called directly, so the bundle's own cache entry for this render ID
    // is made by hand as well.
    bundle->stackCache()->makeEntry("render");
    EXPECT_EQ(bundle->createFiltersImage(params, nullptr, out.outRef()), kKXErrNotFound) << "no input";
    EXPECT_FALSE(out);
    EXPECT_EQ(bundle->createFiltersImage(params, makeGreyImage().get(), out.outRef()), kKXNoError) << "an input";
    EXPECT_TRUE(out);
}

// Bundles whose archive lost their filter item answer the neutral values and take every setting without a change,
// rather than reach through the missing item.
TEST(SplitToneAndFilmGrainBundles, WithoutTheirItemTheyTakeNoSetting)
{
    // An empty filter list gives a bundle without items, the same state as after the loss of its
    // filter.
    auto split = make<KXCoreStackBundleSplitTone>("bundle_split_tone", {});
    split->setBlendStyle(2);
    split->setHiliteColor({255, 0, 0, 255});
    split->resetHiliteColor();
    EXPECT_EQ(split->blendStyle(), 0);
    EXPECT_EQ(split->hiliteColor(), KXColor {});
    auto grain = make<KXCoreStackBundleFilmGrain>("bundle_film_grain", {});
    grain->setGrainName(CFSTR("Grain"));
    EXPECT_FALSE(grain->grainName());
    // Without an item there is no grain name, and the bundle counts as mobile safe just as it does
    // with a fresh item.
    EXPECT_TRUE(grain->mobileSafe());
    auto hdr = make<KXCoreStackBundleHDRLook>("bundle_hdr_look", {});
    EXPECT_EQ(hdr->reset(), kKXNoError);
    // With no item in the bundle, null is what a caller would have to pass; the call must return
    // without reaching through it.
    hdr->resetStackItemKey(nullptr, kKXHDRLookCompression);
    auto overall = make<KXCoreStackBundleOverallSettings>("bundle_overall_settings", {});
    EXPECT_EQ(overall->reset(), kKXNoError);
    overall->setBlendingOptionsApplyColor({255, 0, 0, 255});
    EXPECT_FALSE(overall->stackItemBlendFilter());
}

// A text bundle whose archive lost its text filter has no element, origin or tool area to give or take.
TEST(TextBundle, WithoutItsFilterItHasNoText)
{
    auto text = make<KXCoreStackBundleText>("bundle_text_doc", {});
    EXPECT_FALSE(text->textElement());
    EXPECT_FALSE(text->textInfo());
    text->setShowTextToolArea(true);
    EXPECT_FALSE(text->showTextToolArea());
    text->showTextToolArea("element", true);
    EXPECT_EQ(text->relativeTextOrigin(), (_KXPointF {0, 0}));
    bool image = false;
    bool origin = false;
    // Both flags start as false and have to be set by the call, even though the bundle is compared
    // with itself.
    text->compareElements(*text, image, origin);
    EXPECT_TRUE(image && origin);
}

TEST(QuickMaskColorAndReplaceColorBundles, PaintAFlatColourAndKeepColoursOpaque)
{
    // Made directly, without a filter list: the bundle brings its own item at index 0, which the
    // removal further down relies on.
    auto quick = KXMakeShared<KXCoreStackBundleQuickMaskColor>();
    EXPECT_EQ(quick->initialMaskType(), kKXCoreStackDefaultMaskBlack);
    quick->setColor({0, 1, 0, 0.5f});
    EXPECT_EQ(quick->color().y, 1);
    auto input = makeGreyImage();
    KXCoreStackCreateImageParams params("render");
    KXSharedPtrCpp<KXCoreImage> out;
    ASSERT_EQ(quick->createFiltersImage(params, input, out.outRef()), kKXNoError);
    // A different image object shows that the flat colour took the place of the input.
    EXPECT_NE(out.get(), input.get());
    // With a second item the bundle no longer paints, and the very same image object comes back.
    ASSERT_EQ(quick->insertFilterWithClassNameAtIndex(CFSTR("KXCoreFilterSpotColor"), nullptr, -1), kKXNoError);
    ASSERT_EQ(quick->createFiltersImage(params, input, out.outRef()), kKXNoError);
    EXPECT_EQ(out.get(), input.get());
    // One item of another kind gives no colour and takes none; the input passes.
    auto other = KXMakeShared<KXCoreStackBundleQuickMaskColor>();
    ASSERT_EQ(other->removeNodeAtIndex(0), kKXNoError);
    ASSERT_EQ(other->insertFilterWithClassNameAtIndex(CFSTR("KXTestCountingFilter"), nullptr, -1), kKXNoError);
    other->setColor({0, 1, 0, 1});
    EXPECT_EQ(other->color().y, 0);
    ASSERT_EQ(other->createFiltersImage(params, input, out.outRef()), kKXNoError);
    EXPECT_EQ(out.get(), input.get());

    auto replace = make<KXCoreStackBundleReplaceColor>("bundle_replace_color", {"KXCoreFilterReplaceColor"});
    // An alpha of 0.5 goes in and 1 comes out, since the source colour is kept opaque. Green is
    // compared with a tolerance because QColor stores its components as 16-bit integers.
    replace->setSourceColor(QColor::fromRgbF(0.2f, 0.4f, 0.6f, 0.5f));
    const QColor source = replace->sourceColor();
    EXPECT_NEAR(source.greenF(), 0.4, 1e-3);
    EXPECT_EQ(source.alphaF(), 1.0);
    EXPECT_EQ(replace->destColor(), KXCoreStackBundleReplaceColor::defaultDestColor());
    auto plain = makeBundle("bundle_edit_color", {"KXCoreFilterReplaceColor"});
    EXPECT_FALSE(*replace == *plain);
}
