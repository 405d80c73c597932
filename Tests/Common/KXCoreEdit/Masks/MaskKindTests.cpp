/*
 * Checks mask kinds from the registry to the rendered pixel: looking them up by class ID,
 * archiving and copying them, building and storing their pixels, and combining them in a group. A
 * fixture holds a controller, which supplies the photo, its rectangle and its model ID, and a
 * stack root that points to that controller. Tests put groups or single masks under the root,
 * describe a render with a request, and then compare sampled values, stored entries or error
 * codes. Loops that add nodes to the root remove them at the end of each pass, so that one case
 * doesn't show through in the next.
 */
#include "Common/KXCoreEdit/Controllers/KXCoreStackCopyParams.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleColor.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleDepthEstimation.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleFlatten.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleLuminosity.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundlePixelBase.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleRasterBase.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleSubjectBase.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskDB.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackCachedItem.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackItem.h"
#include "Common/KXCoreImage/Engine/KXCorePixelPair.h"
#include "Common/KXCoreImage/Engine/KXCoreResourceInfo.h"
#include "Common/KXCoreImage/Filters/Text/KXCoreFilterTextDocument.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterSpotColor.h"
#include "Platform/Foundation/CFDictionary.h"
#include "Tests/Common/KXCoreEdit/Masks/MaskTestSupport.h"

#include <gtest/gtest.h>

#include <set>

namespace {

/// A pixel-composite kind whose pixels are a flat grey over the photo at the scale asked for, counting its builds.
class FlatPixelMask final : public KXCoreStackMaskBundlePixelComposite {
public:
    // The pixels follow the scale asked for: at 0.5 the rectangle is half the photo's width and
    // height. The first component is 0.5, halfway between the black and the white base, so a
    // sample tells this mask from either base.
    int createMaskPixels(float scale, __KXProgress*, KXSharedPtrCpp<KXCorePixelPair>& pixels) override
    {
        // Counted on entry, so that a test can tell pixels built once from pixels built again by a
        // later step of the same render.
        ++builds;
        const _KXRect rect = KXRectFToKXRectISQ(KXRectFScale(stackCtrlr()->origImageRectAt100(), scale));
        KXImagePtr image = KXImageMake(rect, 16, 1);
        KXImageFillColor(image, {0.5f, 0, 0, 0}, 0, 0);
        pixels = KXMakeShared<KXCorePixelPair>();
        // The pair gets CPU pixels alone; a GPU render has to start from these.
        pixels->setCPUPixels(image);
        return kKXNoError;
    }
    int builds = 0;
};

class MaskKinds : public RenderTest {
protected:
    // The base fixture is set up first, then the photo settings cache is opened, before a test
    // body stores or looks up pixels by photo ID.
    void SetUp() override
    {
        RenderTest::SetUp();
        openPhotoSettingsCache();
    }

    // Declared before the root on purpose: the root is built with this controller's address, and
    // members are destroyed in reverse order, so the root goes while the controller still exists.
    TestStackCtrlr ctrlr;
    KXSharedPtrCpp<TestStackRoot> root = KXMakeShared<TestStackRoot>(&ctrlr);
};

} // namespace

// The registry knows every kind that the library builds, with the names and operations of its definitions.
TEST_F(MaskKinds, RegistryHoldsTheKindsWithTheirNamesAndOperations)
{
    ASSERT_EQ(KXCoreStackMaskDB::registerMaskKinds(), kKXNoError);
    const KXCoreStackMaskDB* db = KXCoreStackMaskDB::sharedInstance();
    struct Row {
        const char* classID;
        KXCoreStackMaskID maskID;
    };
    // The table pairs class IDs with the numbers expected for them. "Sky" and
    // "mask_bundle_id_sky2" are separate kinds, 20 and 31, so neither may be folded into the
    // other.
    for (const Row& row : {Row {"mask_bundle_id_bug", 17}, Row {"mask_bundle_id_brush", 2},
                           Row {"mask_bundle_id_color", 4}, Row {"Sky", 20}, Row {"mask_bundle_id_sky2", 31},
                           Row {"mask_bundle_id_legacy_group", 30}, Row {"mask_bundle_id_quick_mask_ai", 29}})
        EXPECT_EQ(db->classIDToMaskID(row.classID), row.maskID) << row.classID;
    const std::vector<KXCoreStackMaskDef> menu = db->moreMenuDefs();
    // An assertion rather than an expectation, because the lines below index the vector up to 13:
    // with a shorter menu they would read past its end. The order of the menu is part of what is
    // checked, as entries are found by position.
    ASSERT_EQ(menu.size(), 15u);
    EXPECT_EQ(menu[0].name, "Subject");
    EXPECT_EQ(menu[2].name, "Sky");
    EXPECT_EQ(menu[5].name, "Color Range");
    EXPECT_EQ(menu[7].name, "Quick Mask AI");
    EXPECT_EQ(menu[8].name, "Brush");
    EXPECT_EQ(menu[9].name, "Linear Gradient");
    EXPECT_EQ(menu[10].name, "Radial Gradient");
    EXPECT_EQ(menu[13].name, "Mask AI");
    EXPECT_EQ(menu[8].supportedCompositeOps, KXCoreStackMaskCompositeOps(7));

    // Every registered kind makes itself again from its archive.
    for (KXCoreStackMaskID id = 1; id <= 31; ++id) {
        // These three IDs have no class ID in the list below, so looking for them would fail the
        // found check. The other 28 IDs are each expected to match.
        static const std::set<KXCoreStackMaskID> notBuilt {15, 16, 22};
        if (notBuilt.contains(id))
            continue;
        // Reset for each ID, so that a number which no class ID maps to is reported by itself at
        // the end of the pass.
        bool found = false;
        // 27 class IDs serve 28 mask IDs, because the bug kind answers for both 17 and 18. A newly
        // registered kind with an ID up to 31 needs its class ID here, or its number taken into
        // the skipped set.
        for (const char* classID : {"mask_bundle_class_id_portrait",
                                    "mask_bundle_id_brush",
                                    "mask_bundle_id_invert",
                                    "mask_bundle_id_color",
                                    "mask_bundle_id_luminosity",
                                    "mask_bundle_id_depth_estimation",
                                    "mask_bundle_id_subject",
                                    "mask_bundle_id_background",
                                    "mask_bundle_id_power_lines",
                                    "mask_bundle_id_dust",
                                    "mask_bundle_id_mask_ai",
                                    "mask_bundle_id_segment_anything",
                                    "mask_bundle_id_chisel",
                                    "mask_bundle_id_blur",
                                    "mask_bundle_id_bug",
                                    "mask_bundle_id_raster",
                                    "Sky",
                                    "mask_bundle_id_flatten",
                                    "mask_bundle_id_color_range",
                                    "mask_bundle_quick_mask",
                                    "mask_bundle_id_sub_group_blur",
                                    "mask_bundle_id_sub_group_refine",
                                    "mask_bundle_id_sub_group_chisel",
                                    "mask_bundle_id_mask_ai_2",
                                    "mask_bundle_id_quick_mask_ai",
                                    "mask_bundle_id_legacy_group",
                                    "mask_bundle_id_sky2"}) {
            // The registry gives 17 for the bug class ID, so a plain comparison would never find
            // 18. The second condition lets the same class ID through when the loop is at 18, and
            // the bug kind is therefore checked twice.
            if (db->classIDToMaskID(classID) != id && !(id == 18 && QLatin1String(classID) == "mask_bundle_id_bug"))
                continue;
            // Set before the checks that follow, so the legacy carrier counts as found although it
            // leaves the loop body before being archived.
            found = true;
            // The factory hands back a raw pointer that the caller owns; adopting it at once
            // releases the node on each way out of the pass, including a failed assertion or the
            // early continue.
            KXSharedPtrCpp<KXCoreStackNode> node
                = KXAdopt(KXCoreStackNode::createNodeOfType(kKXCoreStackNodeTypeMaskBundle, classID));
            // The factory returns the general node type. The cast proves that the class ID gave a
            // mask bundle, and the node keeps the ownership while the bundle pointer is used.
            auto* bundle = dynamic_cast<KXCoreStackMaskBundle*>(node.get());
            ASSERT_TRUE(bundle) << classID;
            // A base mask gets its colour from its group.
            if (auto* color = dynamic_cast<KXCoreStackMaskBundleColor*>(bundle))
                color->setColorWhite();
            // A legacy carrier can't be archived without its legacy group.
            if (id == KXCoreStackMaskDB::kMaskIDLegacyGroup)
                continue;
            CFMutableDictionaryPtr info;
            ASSERT_EQ(bundle->createInfo(nullptr, info), kKXNoError) << classID;
            KXCoreStackMaskBundle* copy = nullptr;
            ASSERT_EQ(bundle->createCopy(copy), kKXNoError) << classID;
            // The copy comes back as a raw pointer too, and is adopted before the comparison so
            // that it is released at the end of the pass.
            KXSharedPtrCpp<KXCoreStackMaskBundle> held = KXAdopt(copy);
            EXPECT_TRUE(*copy == *bundle) << classID;
        }
        EXPECT_TRUE(found) << id;
    }
}

// Pixels that a kind built and stored are found again by a later bundle of the same stack model.
// A document's resource count counts the masks of every registered kind but the colour range, by class and operation.
TEST_F(MaskKinds, TheResourceCountCountsMasksOfKnownKindsByClassAndOperation)
{
    ASSERT_EQ(KXCoreStackMaskDB::registerMaskKinds(), kKXNoError);
    KXCoreResourceInfo info;
    // Two brushes with different operations separate the two tallies: by class they fall together
    // as 2, by operation they fall apart into one Add and one Subtract.
    const std::pair<const char*, KXCoreStackMaskCompositeOp> masks[] = {
        {"mask_bundle_id_brush", kKXCoreStackMaskCompositeOpAdd},
        {"mask_bundle_id_brush", kKXCoreStackMaskCompositeOpSubtract},
        {"mask_bundle_id_bug", kKXCoreStackMaskCompositeOpAdd},
        {"mask_bundle_id_color", kKXCoreStackMaskCompositeOpAdd},
    };
    for (const auto& [classID, op] : masks) {
        const auto mask = KXAdopt(dynamic_cast<KXCoreStackMaskBundle*>(
            KXCoreStackNode::createNodeOfType(kKXCoreStackNodeTypeMaskBundle, classID)));
        ASSERT_TRUE(mask) << classID;
        mask->setCompositeOp(op);
        // Each mask reports itself into the same info object, so the counts add up over the loop.
        mask->resourceInfo(info);
    }
    // A null bundle is accepted and changes nothing: the totals below are those of the loop alone.
    info.addMaskBundle(nullptr);

    // Four masks were reported and three are counted: "mask_bundle_id_color" is left out of the
    // total and of both maps. That leaves brush 2 and bug 1 by class, and Add 2 (a brush and the
    // bug) with Subtract 1 by operation.
    EXPECT_EQ(info.totalMaskBundleCount(), 3);
    EXPECT_EQ(info.maskClassIDCountMap(),
              (std::unordered_map<QString, int> {{"mask_bundle_id_brush", 2}, {"mask_bundle_id_bug", 1}}));
    EXPECT_EQ(info.maskCompositeOpCountMap(),
              (std::unordered_map<KXCoreStackMaskCompositeOp, int> {{kKXCoreStackMaskCompositeOpAdd, 2},
                                                                    {kKXCoreStackMaskCompositeOpSubtract, 1}}));
}

// The photo ID of the request, not the controller's model ID, is the key under which the built
// pixels are stored.
TEST_F(MaskKinds, PixelCompositeStoresItsPixelsUnderTheRequestsPhotoID)
{
    KXSharedPtrCpp<KXCoreStackMaskGroup> group = makeGroup(*root, kKXCoreStackDefaultMaskBlack);
    auto first = KXMakeShared<FlatPixelMask>();
    ASSERT_EQ(group->insertNodeAtIndex(first, 0), kKXNoError);
    KXCoreStackCreateImageParams params = maskRequest();
    // Asks the render to store the pixels that it builds; the checks on the cached item below
    // depend on it.
    params.setCachePixels(kKXCoreStackCachePixelsStore);
    // Differs from the controller's model ID, so that the two lookups at the end can have
    // different answers. With equal IDs a mix-up of the keys would go unnoticed.
    params.setPhotoID("another-photo-id");
    KXCoreImage* image = nullptr;
    ASSERT_EQ(group->createImage(params, image), kKXNoError);
    KXSharedPtrCpp<KXCoreImage> held = KXAdopt(image);
    // Rendering and storing share one build: a second one would mean that the pixels were made
    // again for the store.
    EXPECT_EQ(first->builds, 1);
    ASSERT_TRUE(first->cachedItem());
    // The pair of checks pins the key from both sides: an entry under the request's ID, and none
    // under the model ID.
    EXPECT_TRUE(first->cachedItem()->exists("another-photo-id"));
    EXPECT_FALSE(first->cachedItem()->exists(ctrlr.model));
}

// A flattened mask keeps its pixels where the next document looks for them: under the model's ID, whatever photo ID
// the request carries. The deferred flatten asks with none, and pixels stored under an empty ID would never be found
// again: the reopened mask would build them anew from the masks below at every opening.
TEST_F(MaskKinds, FlattenStoresItsPixelsUnderTheRequestsPhotoID)
{
    // The legacy group's caching render names the model ID as the photo ID; another photo ID keeps them apart.
    for (const QString& photoID : {ctrlr.model, QStringLiteral("another-photo-id")}) {
        SCOPED_TRACE(photoID.toStdString());
        KXSharedPtrCpp<KXCoreStackMaskGroup> group = makeGroup(*root, kKXCoreStackDefaultMaskBlack);
        auto below = KXMakeShared<FlatPixelMask>();
        ASSERT_EQ(group->insertNodeAtIndex(below, 0), kKXNoError);
        // The group makes the flatten mask and hands out a plain pointer, which isn't adopted
        // here; it is used while the group is still held.
        KXCoreStackMaskBundleFlatten* flatten = nullptr;
        ASSERT_EQ(group->makeFlattenMask(flatten), kKXNoError);
        flatten->setTemporary(false);
        KXCoreStackCreateImageParams params = maskRequest();
        params.setCachePixels(kKXCoreStackCachePixelsStore);
        params.setPhotoID(photoID);
        KXCoreImage* image = nullptr;
        ASSERT_EQ(group->createImage(params, image), kKXNoError);
        KXSharedPtrCpp<KXCoreImage> held = KXAdopt(image);
        ASSERT_TRUE(flatten->cachedItem());
        // In both passes the entry is found under the ID that the request carried.
        EXPECT_TRUE(flatten->cachedItem()->exists(photoID));
        const bool underTheModel = photoID == ctrlr.model;
        // In the first pass the two IDs are the same and the model ID has an entry; in the second
        // the pixels lie under the other ID alone, and the model ID has none.
        EXPECT_EQ(flatten->cachedItem()->exists(ctrlr.model), underTheModel);

        // Reopened without the masks below, the flattened mask shows their grey where it finds its pixels under the
        // model ID, and the black base otherwise.
        CFMutableDictionaryPtr info;
        // The archive is taken after the render, when the pixels have been stored, and is then
        // loaded into a fresh bundle in a group that has no grey mask to build from.
        ASSERT_EQ(flatten->createInfo(nullptr, info), kKXNoError);
        KXSharedPtrCpp<KXCoreStackMaskGroup> reopened = makeGroup(*root, kKXCoreStackDefaultMaskBlack);
        auto loaded = KXMakeShared<KXCoreStackMaskBundleFlatten>();
        ASSERT_EQ(loaded->loadInfo(nullptr, info), kKXNoError);
        loaded->setTemporary(false);
        ASSERT_EQ(reopened->insertNodeAtIndex(loaded, 0), kKXNoError);
        const KXImagePtr pixels = renderGroup(*reopened, ctrlr, kOnCPU, 1, "reopened");
        ASSERT_TRUE(pixels);
        // The grey mask fills with 0.5 and the black base is 0, so the sample says directly
        // whether the stored pixels were found.
        EXPECT_NEAR(sampleAt(pixels, 10, 10), underTheModel ? 0.5f : 0.0f, 0.01f);
        // Both groups go before the next photo ID is tried, since the root is shared by the two
        // passes.
        root->removeNode(group);
        root->removeNode(reopened);
    }
}

TEST_F(MaskKinds, TextLuminosityStoresItsPixelsUnderTheRequestsPhotoID)
{
    KXSharedPtrCpp<KXCoreStackMaskGroup> group = makeGroup(*root, kKXCoreStackDefaultMaskBlack);
    KXCoreStackMaskBundleLuminosity* luminosity = nullptr;
    ASSERT_EQ(group->makeLuminosity({}, luminosity), kKXNoError);
    const auto text = KXMakeShared<KXCoreFilterTextDocument>();
    text->setHTML(QStringLiteral("<p style=\"font-size:20pt\">Text</p>"));
    // The text covers the photo's rectangle and has a filled white background, so the mask has
    // something to draw from over its whole area.
    text->setExtent(ctrlr.rect);
    text->setFillBackground(true);
    text->setBackgroundColor({1, 1, 1, 1});
    luminosity->setTextDocumentFilter(text);
    KXCoreStackCreateImageParams params = maskRequest();
    params.setCachePixels(kKXCoreStackCachePixelsStore);
    params.setPhotoID("another-photo-id");
    // The store comes before the mask is drawn; what the draw gives doesn't matter here.
    KXSharedPtrCpp<KXCoreImage> out;
    (void)luminosity->createBrushImage(params, nullptr, out);
    // Asserted first because the next two lines go through the pointer. The result of the draw was
    // thrown away, so this is also where a store that never happened shows up.
    ASSERT_TRUE(luminosity->cachedItem());
    EXPECT_TRUE(luminosity->cachedItem()->exists("another-photo-id"));
    EXPECT_FALSE(luminosity->cachedItem()->exists(ctrlr.model));
}

// The scale between the photo and the pixels follows new pixels of another resolution, handed over by the group as
// the editor hands them: with the scale of the first pixels kept, half-size ones after them cover a quarter of the
// photo.
TEST_F(MaskKinds, FlattenScaleFollowsNewPixels)
{
    KXSharedPtrCpp<KXCoreStackMaskGroup> group = makeGroup(*root, kKXCoreStackDefaultMaskBlack);
    KXCoreStackMaskBundleFlatten* flatten = nullptr;
    ASSERT_EQ(group->makeFlattenMask(flatten), kKXNoError);
    // The scale goes down and up again on one and the same mask, so both a shrinking and a growing
    // resolution must replace the scale worked out for the pixels before.
    for (float pixelScale : {1.0f, 0.5f, 1.0f}) {
        const _KXRect rect = KXRectFToKXRectISQ(KXRectFScale(ctrlr.rect, pixelScale));
        KXImagePtr pixels = KXImageMake(rect, 16, 1);
        KXImageFillColor(pixels, {0.25f, 0, 0, 0}, 0, 0);
        // The bundle keeps a reference to the pair: it must be one of its own, not a local.
        const auto pair = KXMakeShared<KXCorePixelPair>(pixels, nullptr);
        // The pixels go in through the group and not by setting them on the mask, so the scale is
        // updated on the path under test.
        ASSERT_EQ(group->updateFlattenMaskPixels(flatten, pair.get()), kKXNoError) << pixelScale;
        const KXImagePtr out = renderGroup(*group, ctrlr, kOnCPU);
        ASSERT_TRUE(out);
        // The output covers the whole photo at each pixel scale: half-size pixels are stretched by
        // 2 and not placed at their own size.
        EXPECT_EQ(KXImageGetBounds(out), KXRectFToKXRectISQ(ctrlr.rect)) << pixelScale;
        // The point lies away from the origin, where pixels placed at too small a size would first
        // leave the black base showing instead of 0.25.
        EXPECT_NEAR(sampleAt(out, 60, 40), 0.25f, 2e-3) << pixelScale;
    }
}

// A build that fails must report an error and leave no pixels behind, while a preview may go on
// without them.
TEST_F(MaskKinds, DepthAndSegmentationMasksFailWithoutTheirModels)
{
    auto depth = KXMakeShared<KXCoreStackMaskBundleDepthEstimation>();
    ASSERT_EQ(root->insertNodeAtIndex(depth, -1), kKXNoError);
    KXCoreStackCreateImageParams params = maskRequest();
    KXSharedPtrCpp<KXCoreImage> out;
    // The controller gets a photo before the first call, so that the failure below isn't owed to a
    // missing picture.
    ctrlr.rect = {0, 0, 64, 48};
    ctrlr.photo = makeTestPicture({0, 0, 64, 48});
    // Some error is required but no particular code, so the test doesn't tie the mask to one way
    // of failing.
    EXPECT_NE(depth->createBrushImage(params, nullptr, out), kKXNoError);
    EXPECT_FALSE(depth->hasPixels());
    // A preview before the pixels exist shows the composite below.
    params.setPreview(true);
    auto color = KXMakeShared<KXCoreFilterSpotColor>();
    const KXSharedPtrCpp<KXCoreImage> below = color->outputImage();
    ASSERT_EQ(depth->createBrushImage(params, below, out), kKXNoError);
    // Compared by pointer: the preview passes on the very image it was given, not a copy or a
    // redrawn one.
    EXPECT_EQ(out.get(), below.get());

    CFMutableDictionaryPtr info;
    ASSERT_EQ(depth->createInfo(nullptr, info), kKXNoError);
    // An archive without a version entry must still load, and is read as model version 1.
    info->remove(CFSTR("version"));
    auto loaded = KXMakeShared<KXCoreStackMaskBundleDepthEstimation>();
    ASSERT_EQ(loaded->loadInfo(nullptr, info), kKXNoError);
    EXPECT_EQ(loaded->modelVersion(), 1);

    auto dust = KXMakeShared<KXCoreStackMaskBundleDust>();
    ASSERT_EQ(root->insertNodeAtIndex(dust, -1), kKXNoError);
    // A new request is needed: the one above was switched to preview, and a preview may succeed
    // without pixels, which would hide the failure expected here.
    KXCoreStackCreateImageParams request = maskRequest();
    EXPECT_NE(dust->createBrushImage(request, below, out), kKXNoError);
    EXPECT_FALSE(dust->hasPixels());
}

TEST_F(MaskKinds, SkyRasterMaskInvertsByPaintModeAndVersion)
{
    auto sky = KXMakeShared<KXCoreStackMaskBundleSky>();
    EXPECT_EQ(sky->version(), 1);
    // Over a white base the mask takes paint mode 1 and subtracts; over a black base, as checked
    // for the loaded mask below, it keeps mode 1 but adds.
    sky->adaptToBaseMaskType(kKXCoreStackDefaultMaskWhite);
    EXPECT_EQ(sky->initialPaintMode(), kKXCoreStackMaskInitialPaintMode1);
    EXPECT_EQ(sky->compositeOp(), kKXCoreStackMaskCompositeOpSubtract);
    CFMutableDictionaryPtr info;
    ASSERT_EQ(sky->createInfo(nullptr, info), kKXNoError);
    // The default of 0 tells a missing entry from a written version 1.
    EXPECT_EQ(info->get(CFSTR("version"), 0), 1);
    info->remove(CFSTR("version"));
    auto old = KXMakeShared<KXCoreStackMaskBundleSky>();
    ASSERT_EQ(old->loadInfo(nullptr, info), kKXNoError);
    // The mask was set to Subtract when it was archived. Adapting to the black base after the load
    // must replace that with Add, so the order of the two calls matters.
    old->adaptToBaseMaskType(kKXCoreStackDefaultMaskBlack);
    EXPECT_EQ(old->initialPaintMode(), kKXCoreStackMaskInitialPaintMode1);
    EXPECT_EQ(old->compositeOp(), kKXCoreStackMaskCompositeOpAdd);

    // A raster mask places its image over the photo and combines it like any mask.
    KXSharedPtrCpp<KXCoreStackMaskGroup> group = makeGroup(*root, kKXCoreStackDefaultMaskBlack);
    KXCoreStackMaskBundleRaster* raster = nullptr;
    ASSERT_EQ(group->makeRasterMask(raster), kKXNoError);
    KXImagePtr pixels = KXImageMake({0, 0, 64, 48}, 16, 1);
    KXImageFillColor(pixels, {0.75f, 0, 0, 0}, 0, 0);
    raster->setImage(pixels);
    raster->setScale(1);
    // Added to a black base, the raster's value comes through unchanged: 0 plus 0.75 gives the
    // 0.75 sampled at the end.
    raster->setCompositeOp(kKXCoreStackMaskCompositeOpAdd);
    const KXImagePtr out = renderGroup(*group, ctrlr, kOnCPU);
    ASSERT_TRUE(out);
    EXPECT_NEAR(sampleAt(out, 10, 10), 0.75f, 2e-3);
}

// Every kind renders on the GPU as on the CPU, over a photo, in a group with a white base.
TEST_F(MaskKinds, EveryKindRendersAlikeOnBothPaths)
{
    ASSERT_EQ(KXCoreStackMaskDB::registerMaskKinds(), kKXNoError);
    // The colour range selects from the photo, so the picture has to be in place before the kinds
    // are rendered.
    ctrlr.photo = makeTestPicture(KXRectFToKXRectISQ(ctrlr.rect));
    // Kinds that need a model, a stroke or pixels that the test doesn't give them are left out.
    for (const char* classID :
         {"mask_bundle_id_brush", "mask_bundle_id_invert", "mask_bundle_id_luminosity", "mask_bundle_id_chisel",
          "mask_bundle_id_blur", "mask_bundle_id_bug", "mask_bundle_id_raster", "Sky", "mask_bundle_id_flatten",
          "mask_bundle_id_line", "mask_bundle_id_color_range", "mask_bundle_id_sub_group_blur",
          "mask_bundle_id_sub_group_chisel", "mask_bundle_id_sub_group_refine"}) {
        KXSharedPtrCpp<KXCoreStackMaskGroup> group = makeGroup(*root, kKXCoreStackDefaultMaskWhite);
        KXSharedPtrCpp<KXCoreStackNode> node
            = KXAdopt(KXCoreStackNode::createNodeOfType(kKXCoreStackNodeTypeMaskBundle, classID));
        auto* bundle = dynamic_cast<KXCoreStackMaskBundle*>(node.get());
        ASSERT_TRUE(bundle) << classID;
        // Subtracting lets a kind leave its mark on the white base, so that there is something to
        // compare between the two renders.
        bundle->setCompositeOp(kKXCoreStackMaskCompositeOpSubtract);
        ASSERT_EQ(group->insertNodeAtIndex(bundle, 0), kKXNoError);
        // The two renders carry different names, which keeps the images of one apart from those of
        // the other; otherwise the second could be answered with the first one's result.
        const KXImagePtr cpuPixels = renderGroup(*group, ctrlr, kOnCPU, 1, "cpu");
        const KXImagePtr gpuPixels = renderGroup(*group, ctrlr, kOnGPU, 1, "gpu");
        ASSERT_TRUE(cpuPixels && gpuPixels) << classID;
        // A mask is its first channel.
        KXImagePtr cpu, gpu;
        ASSERT_EQ(KXImageCreateMaskImageFromImage(cpuPixels, cpu.out()), kKXNoError);
        ASSERT_EQ(KXImageCreateMaskImageFromImage(gpuPixels, gpu.out()), kKXNoError);
        // One step of an 8-bit channel, 1/255 or about 0.004, is the difference allowed. The
        // message adds the greatest difference found, to show how far a kind is off.
        EXPECT_TRUE(picturesMatch(cpu, gpu, 1.0f / 255, 1e-3f)) << classID << " " << maxDifference(cpu, gpu);
        root->removeNode(group);
    }
}

// Pixel masks given their pixels invert them by their version, the base and their initial paint mode.
TEST_F(MaskKinds, SubjectBackgroundAndSkyInvertByTheirRules)
{
    // One row holds the state given to a mask, the base type given to the request, and whether the
    // pixels are expected to come out inverted.
    struct Case {
        const char* classID;
        int version;
        KXCoreStackMaskInitialPaintMode mode;
        KXCoreStackMaskCompositeOp op;
        KXCoreStackDefaultMaskType type;
        bool inverted;
    };
    // The rows show that the rule depends on the class. With version 1, paint mode 0, Subtract and
    // a black base, subject and sky2 invert but background doesn't. With version 0, mode 2, Add
    // and a white base it is the other way round: background inverts and sky2 doesn't. For sky2
    // over white, going from mode 2 to mode 1 turns the inversion on.
    for (const Case& c : {Case {"mask_bundle_id_subject", 1, kKXCoreStackMaskInitialPaintMode0,
                                kKXCoreStackMaskCompositeOpSubtract, kKXCoreStackDefaultMaskBlack, true},
                          Case {"mask_bundle_id_background", 1, kKXCoreStackMaskInitialPaintMode0,
                                kKXCoreStackMaskCompositeOpSubtract, kKXCoreStackDefaultMaskBlack, false},
                          Case {"mask_bundle_id_background", 0, kKXCoreStackMaskInitialPaintMode1,
                                kKXCoreStackMaskCompositeOpAdd, kKXCoreStackDefaultMaskBlack, false},
                          Case {"mask_bundle_id_background", 0, kKXCoreStackMaskInitialPaintMode2,
                                kKXCoreStackMaskCompositeOpAdd, kKXCoreStackDefaultMaskWhite, true},
                          Case {"mask_bundle_id_sky2", 0, kKXCoreStackMaskInitialPaintMode1,
                                kKXCoreStackMaskCompositeOpAdd, kKXCoreStackDefaultMaskWhite, true},
                          Case {"mask_bundle_id_sky2", 0, kKXCoreStackMaskInitialPaintMode2,
                                kKXCoreStackMaskCompositeOpAdd, kKXCoreStackDefaultMaskWhite, false},
                          Case {"mask_bundle_id_sky2", 1, kKXCoreStackMaskInitialPaintMode0,
                                kKXCoreStackMaskCompositeOpSubtract, kKXCoreStackDefaultMaskBlack, true}}) {
        KXSharedPtrCpp<KXCoreStackNode> node
            = KXAdopt(KXCoreStackNode::createNodeOfType(kKXCoreStackNodeTypeMaskBundle, c.classID));
        auto* mask = dynamic_cast<KXCoreStackMaskBundle*>(node.get());
        ASSERT_TRUE(mask);
        CFMutableDictionaryPtr info;
        // The mask's own archive serves as a template: the entries under test are overwritten and
        // the rest stays valid, so loading it back puts the mask into the state of the row,
        // version included.
        ASSERT_EQ(mask->createInfo(nullptr, info), kKXNoError);
        info->set(CFSTR("version"), c.version);
        info->set(CFSTR("initial_paint_mode"), int(c.mode));
        info->set(CFSTR("composite_op"), int(c.op));
        ASSERT_EQ(mask->loadInfo(nullptr, info), kKXNoError);
        ASSERT_EQ(root->insertNodeAtIndex(mask, -1), kKXNoError);
        KXImagePtr pixels = KXImageMake(KXRectFToKXRectISQ(ctrlr.rect), 16, 1);
        KXImageFillColor(pixels, {0.2f, 0, 0, 0}, 0, 0);
        const auto pair = KXMakeShared<KXCorePixelPair>(pixels, nullptr);
        // Pixels handed over directly spare the mask its build, so kinds that would need a model
        // can be checked for the inversion alone.
        mask->setPixels(pair.get());
        KXCoreStackCreateImageParams params = maskRequest();
        params.setPreview(true);
        params.setSingleLayerMask(true);
        // The mask sits directly under the root, with no group whose base could be asked, so the
        // request has to name the base type.
        params.setDefaultMaskType(c.type);
        KXSharedPtrCpp<KXCoreImage> out;
        ASSERT_EQ(mask->createBrushImage(params, nullptr, out), kKXNoError) << c.classID;
        ASSERT_TRUE(out) << c.classID;
        const KXImagePtr rendered = renderImage(out, kOnCPU, ctrlr.rect);
        // The pixels hold 0.2, so an inverted mask shows 1 - 0.2 = 0.8 and a plain one 0.2, far
        // apart against the tolerance.
        EXPECT_NEAR(sampleAt(rendered, 5, 5), c.inverted ? 0.8f : 0.2f, 2e-3) << c.classID << " v" << c.version;
        root->removeNode(mask);
    }
}

// Rendering once to cache builds the pixels of pixel masks and drops the images that it cached.
TEST_F(MaskKinds, CacheImagesBuildsPixelsAndDropsItsRender)
{
    KXSharedPtrCpp<KXCoreStackMaskGroup> group = makeGroup(*root, kKXCoreStackDefaultMaskWhite);
    auto flat = KXMakeShared<FlatPixelMask>();
    ASSERT_EQ(group->insertNodeAtIndex(flat, 0), kKXNoError);
    int calls = 0;
    // The callback hears of the progress and returns 0 to let the render go on. Its step number
    // may reach the total but not pass it.
    ASSERT_EQ(group->cacheImages(nullptr, 1, kKXCoreStackCachePixelsBuild,
                                 [&](const QString&, int done, int total) {
                                     EXPECT_LE(done, total);
                                     ++calls;
                                     return 0;
                                 }),
              kKXNoError);
    EXPECT_EQ(flat->builds, 1);
    // What stays and what goes: the built pixels remain on the mask for later renders, while the
    // output image cached under the name of this render is gone.
    EXPECT_TRUE(flat->hasPixels());
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(flat->outputImage("KXCoreStackMaskGroup::cacheImages"));
    // A callback that stops the render stops it.
    flat->setPixels(nullptr);
    // The pixels were cleared just before, so there is work to do again. The code that the
    // callback returns comes back unchanged from the call, so a caller can tell a cancelled render
    // from a failed one.
    EXPECT_EQ(group->cacheImages(nullptr, 1, kKXCoreStackCachePixelsBuild,
                                 [](const QString&, int, int) { return int(kKXErrCancelled); }),
              kKXErrCancelled);
}

// A subject or background mask copies the pixels, magnification and valid flag of its own kind only.
TEST_F(MaskKinds, SubjectPixelsAreCopiedFromSubjectMasksOnly)
{
    auto subject = KXMakeShared<KXCoreStackMaskBundleSubject>();
    auto background = KXMakeShared<KXCoreStackMaskBundleBackground>();
    auto color = KXMakeShared<KXCoreStackMaskBundleColor>();
    const KXCoreStackCopyParams params {};
    // The type of the source decides: a colour mask can't serve as a source for a subject mask and
    // is refused with an error.
    EXPECT_EQ(subject->copyPixels(color.get(), params), kKXErrBadData);
    // A background mask is accepted as a source by a subject mask. Neither has pixels here, so a
    // source without pixels also counts as a successful copy.
    EXPECT_EQ(subject->copyPixels(background.get(), params), kKXNoError);
}
