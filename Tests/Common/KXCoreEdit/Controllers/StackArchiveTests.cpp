/*
 * Checks that a controller's bundles and target survive being written to an XML property list and
 * read back, and that a stack's base pixels become an image of the right size. makeStack builds
 * the stack and archiveOf writes it with or without its target, so the tests can compare whole
 * archives before and after a load. The StackImage tests use no archive: they work on a bare
 * controller, with or without base pixels, and ask it for images.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleInfoMgr.h"
#include "Common/KXCoreEdit/Bundles/PCModel.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackListener.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackModel.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackArchiveDelegates.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Platform/Core/KXDictionary.h"
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Core/KXUtils.h"
#include "Platform/Foundation/CFData.h"
#include "Platform/Foundation/CFDictionary.h"
#include "Tests/Common/KXCoreEdit/Controllers/StackCtrlrTestKind.h"
#include "Tests/Support/RenderTest.h"

#include <gtest/gtest.h>

namespace {

const QString kGroup = PCModel::kGroupDevelop;

/// Counts the target announcements.
class TargetCount final : public KXCoreStackListener {
public:
    void didChangeTargetBundle(KXCoreStackBundle*) override { ++count; }
    int count = 0;
};

/// A controller with a develop group of three bundles, the third one the target.
KXSharedPtrCpp<StackCtrlrTestKind> makeStack()
{
    // Bundle infos are looked up through static calls and so are shared by the whole process; the
    // develop manager is registered only if an earlier test hasn't done so.
    if (!KXCoreStackCtrlr::bundleInfoWithClassIDStatic(kGroup, "bundle_vignette")) {
        const auto manager = KXAdopt(PCModel::createDevelopBundleInfoMgr());
        KXCoreStackCtrlr::registerBundleInfoMgr(kGroup, manager);
    }
    auto ctrlr = KXMakeShared<StackCtrlrTestKind>();
    auto group = KXAdopt(
        dynamic_cast<KXCoreStackGroup*>(KXCoreStackNode::createNodeOfType(kKXCoreStackNodeTypeGroup, kGroup)));
    group->setClassID(kGroup);
    ctrlr->insertGroupAtIndex(group, -1);
    for (const char* id : {"bundle_curves", "bundle_split_tone", "bundle_glow"}) {
        KXSharedPtrCpp<KXCoreStackBundle> bundle;
        KXCoreStackCtrlr::createBundleInstance(KXCoreStackCtrlr::bundleInfoWithClassIDStatic(kGroup, id),
                                               bundle.outRef());
        // An index of -1 appends, so the bundles keep the order of the ids and bundle_glow ends up
        // at index 2, where the target is picked.
        ctrlr->insertBundleAtIndex(group, -1, bundle, QString());
    }
    ctrlr->setTargetBundle(group->bundleAtIndex(2));
    return ctrlr;
}

KXSharedPtrC<CFDataRef> archiveOf(KXCoreStackCtrlr* ctrlr, bool withTarget)
{
    const __CFData* data = nullptr;
    // Both calls hand back data that the caller owns, which is why it is adopted below and not
    // retained again.
    EXPECT_EQ(withTarget ? ctrlr->createArchiveWithTarget(data) : ctrlr->createArchive(nullptr, data), kKXNoError);
    return KXSharedPtrC<CFDataRef>::adopt(data);
}

} // namespace

TEST(StackArchive, TheTargetTravelsOnlyWhenAsked)
{
    const auto ctrlr = makeStack();
    const auto plain = KXSharedPtrC<CFMutableDictionaryRef>::adopt(
        KXUtilsCreateDictionaryFromXMLData(archiveOf(ctrlr, false).get()));
    EXPECT_FALSE(CFDictionaryContainsKey(plain.get(), CFSTR("target_group_id")));
    const auto data = archiveOf(ctrlr, true);
    const auto targeted = KXSharedPtrC<CFMutableDictionaryRef>::adopt(KXUtilsCreateDictionaryFromXMLData(data.get()));
    EXPECT_EQ(KXUtilsCFDictionaryGetValueInt(targeted.get(), CFSTR("target_bundle_index")), 2);
    EXPECT_TRUE(CFDictionaryContainsKey(targeted.get(), CFSTR("insert_effects_group")));

    auto reader = KXMakeShared<StackCtrlrTestKind>();
    TargetCount targets;
    // Added before the load, so that the count covers the announcement that loading makes: one for
    // the whole archive, not one for each bundle.
    reader->addListener(&targets);
    ASSERT_EQ(reader->loadArchive(data.get()), kKXNoError);
    EXPECT_TRUE(reader->hasArchive());
    EXPECT_EQ(targets.count, 1);
    ASSERT_NE(reader->targetBundle(), nullptr);
    EXPECT_EQ(reader->targetBundle()->classID(), "bundle_glow");
    // CFEqual compares the data byte for byte, so writing the loaded stack again must give the
    // same bundles, order and target.
    EXPECT_TRUE(CFEqual(archiveOf(reader, true).get(), data.get()));
    // targets is declared after reader and is destroyed before it, so it leaves the listeners
    // while both still exist.
    reader->removeListener(&targets);
}

TEST(StackArchive, ADamagedArchiveLeavesTheStackAsItWas)
{
    const auto ctrlr = makeStack();
    const auto before = archiveOf(ctrlr, true);
    // Bytes that don't parse as a property list give kKXErrMemory, whereas a readable list with
    // bad content gives kKXErrBadData below.
    EXPECT_EQ(ctrlr->loadArchive(CFData::make(QByteArray("not a property list")).get()), kKXErrMemory);
    EXPECT_EQ(ctrlr->loadArchive(static_cast<const __CFData*>(nullptr)), kKXErrBadParam);

    // An archive that the model refuses (its root names no class): the stack keeps every bundle it had.
    auto info = KXSharedPtrC<CFMutableDictionaryRef>::adopt(KXUtilsCreateDictionaryFromXMLData(before.get()));
    CFDictionaryRemoveValue(info.get(), CFSTR("class_id"));
    EXPECT_EQ(ctrlr->loadInfo(info.get()), kKXErrBadData);
    EXPECT_EQ(ctrlr->stackModel()->groupWithClassID(kGroup)->childCount(), 3);
    // The earlier archive was written with its target, so equality shows that the refused loads
    // kept the target as well as the bundles.
    EXPECT_TRUE(CFEqual(archiveOf(ctrlr, true).get(), before.get()));
}

class StackImage : public RenderTest {};

TEST_F(StackImage, AStackWithoutBaseImageGivesNone)
{
    auto ctrlr = KXMakeShared<StackCtrlrTestKind>();
    KXCoreStackCreateImageParams params("test");
    KXCoreImage* image = nullptr;
    // The failure leaves the out pointer null, so there is no image for the caller to release.
    EXPECT_EQ(ctrlr->createImage(params, image), kKXErrNoObject);
    EXPECT_EQ(image, nullptr);
}

TEST_F(StackImage, AnEmptyStackShowsItsBasePixelsCropped)
{
    auto ctrlr = KXMakeShared<StackCtrlrTestKind>();
    const KXImagePtr pixels = makeTestPicture({0, 0, 64, 48});
    ctrlr->setChromaPixels(pixels);
    // Pixels set directly don't pass through loadImage and configure2, so the test also supplies
    // the rectangle that the expected extents follow.
    ctrlr->setOrigRectAt100({0, 0, 64, 48});
    KXCoreStackCreateImageParams params("test");
    KXSharedPtrCpp<KXCoreImage> image;
    ASSERT_EQ(ctrlr->createImage(params, image.outRef()), kKXNoError);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->extent(), (_KXRectF {0, 0, 64, 48}));
    const KXImagePtr rendered = renderImage(image, kOnCPU);
    ASSERT_NE(rendered, nullptr);
    // A difference of up to one 8-bit step is allowed between the rendered picture and its base.
    EXPECT_LE(maxDifference(rendered, pixels), 1.0f / 255);

    // A request at half size asks the mips for a smaller base and crops to the half-size rectangle.
    params.setScaleFactor(0.5f);
    ASSERT_EQ(ctrlr->createImage(params, image.outRef()), kKXNoError);
    // 64 by 48 at 0.5 gives 32 by 24.
    EXPECT_EQ(image->extent(), (_KXRectF {0, 0, 32, 24}));
}
