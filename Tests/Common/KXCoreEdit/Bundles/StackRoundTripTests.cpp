#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleAdjustment.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleCrop.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackCache.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackItem.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackModel.h"
#include "Common/KXCoreImage/Engine/KXCoreStackMaskTypes.h"
#include "Platform/Core/KXDictionary.h"
#include "Platform/Foundation/CFData.h"
#include "Platform/Foundation/CFPropertyList.h"
#include "Tests/Common/KXCoreEdit/Bundles/DevelopFixture.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// A stack with development, a masked local adjustment and a crop, archived as an XML property list and loaded again
// by another process of this program.

namespace {

constexpr const char* kArchiveVariable = "KX_TEST_STACK_ARCHIVE";

/// The bytes of rendered pixels, with their bounds, so that two renders compare byte for byte.
QByteArray bytesOf(const KXImagePtr& pixels)
{
    if (!pixels)
        return {};
    QByteArray bytes = QByteArray::number(pixels->width()) + "x" + QByteArray::number(pixels->height()) + ":";
    bytes += QByteArray(static_cast<const char*>(pixels->data<void>()), qsizetype(pixels->byteCount()));
    return bytes;
}

/// An edit stack over the develop fixture's photo.
class EditStack {
public:
    EditStack() { model->setStackCtrlr(&ctrlr); }

    /// Development with a stop of exposure and a straightened crop, a painted-in local adjustment and a counting
    /// bundle on top.
    void build()
    {
        develop = addGroup<KXCoreStackGroupDevelop>("group_develop", 1000);
        auto tone = ctrlr.makeColorTone();
        tone->setExposure(0.15f);
        tone->setVibrance(0.2f);
        develop->insertNodeAtIndex(tone, -1);
        auto crop = KXDynamicCast<KXCoreStackBundleCrop>(
            makeBundle("bundle_crop", {"KXCoreFilterRotationTransform", "KXCoreFilterCrop"}));
        crop->setWeight(900);
        crop->setCropInfo({true, 3, {8, 6, 72, 50}});
        develop->insertNodeAtIndex(crop, -1);

        auto adjustments = addGroup<KXCoreStackGroup>("group_adjustment", 900);
        auto adjustment = KXDynamicCast<KXCoreStackBundleAdjustment>(
            makeBundle("bundle_adjustment", {"KXCoreFilterToneEnhancer", "KXCoreFilterColorEnhancer"}, true));
        adjustment->setExposure(0.3f);
        // Its mask starts black; the luminosity mask lets it through in the light parts.
        ASSERT_EQ(adjustment->makeLuminosityMask(false, KXCoreStackCreateMaskParams()), kKXNoError);
        adjustments->insertNodeAtIndex(adjustment, -1);

        auto effects = addGroup<KXCoreStackGroup>("group_effects", 100);
        top = makeCountingBundle(-0.2f);
        effects->insertNodeAtIndex(top, -1);
    }

    /// Loads an archive the way a document does: the tree, then the development connected to the photo.
    void load(CFDictionaryRef info)
    {
        ASSERT_EQ(model->loadInfo(nullptr, info), kKXNoError);
        develop = model->groupWithClassID("group_develop");
        ASSERT_TRUE(develop);
        auto* tone = dynamic_cast<KXCoreStackBundleColorTone*>(develop->nodeWithClassID("bundle_color_tone"));
        ASSERT_TRUE(tone);
        ASSERT_EQ(tone->configure(ctrlr.rawData()), kKXNoError);
        KXCoreStackGroup* effects = model->groupWithClassID("group_effects");
        ASSERT_TRUE(effects);
        top = KXRetain(effects->bundleAtIndex(0));
    }

    CFMutableDictionaryPtr archive()
    {
        CFMutableDictionaryPtr info;
        EXPECT_EQ(model->createInfo(nullptr, info), kKXNoError);
        return info;
    }

    KXSharedPtrCpp<KXCoreImage> image(const QString& renderID = "render")
    {
        KXCoreStackCreateImageParams params(renderID);
        KXSharedPtrCpp<KXCoreImage> out;
        EXPECT_EQ(model->createImage(params, ctrlr.base(), out.outRef()), kKXNoError);
        return out;
    }

    /// Every bundle's cached output for the render ID, in tree order.
    std::vector<KXCoreImage*> outputs(const QString& renderID = "render") const
    {
        std::vector<KXCoreImage*> images;
        for (KXCoreStackNode* group : model->children())
            for (KXCoreStackNode* bundle : group->children())
                images.push_back(bundle->outputImage(renderID));
        return images;
    }

    DevelopCtrlr ctrlr;
    KXSharedPtrCpp<KXCoreStackModel> model = KXMakeShared<KXCoreStackModel>();
    KXCoreStackGroup* develop = nullptr;
    KXSharedPtrCpp<KXCoreStackBundle> top;

private:
    template <class Group>
    KXCoreStackGroup* addGroup(const char* classID, int weight)
    {
        auto group = KXMakeShared<Group>();
        group->setClassID(classID);
        group->setWeight(weight);
        EXPECT_EQ(model->insertNodeAtIndex(group, -1), kKXNoError);
        return group.get();
    }
};

class StackRoundTripTest : public RenderTest {};

} // namespace

TEST_F(StackRoundTripTest, AnotherProcessLoadsAnEqualStackAndRendersItBitForBit)
{
    EditStack stack;
    ASSERT_NO_FATAL_FAILURE(stack.build());
    const CFMutableDictionaryPtr info = stack.archive();
    const KXImagePtr rendered = renderImage(stack.image(), kOnGPU);
    ASSERT_TRUE(rendered);

    const QTemporaryDir folder;
    const QString archivePath = folder.filePath("stack.plist");
    const CFDataPtr xml = CFPropertyListWrite(info.get(), kCFPropertyListXMLFormat_v1_0);
    ASSERT_TRUE(xml);
    ASSERT_TRUE(xml->toQByteArray().startsWith("<?xml"));
    writeFile(archivePath, xml->toQByteArray());

    qputenv(kArchiveVariable, archivePath.toUtf8());
    const ProgramResult child
        = runProgram(QCoreApplication::applicationFilePath(),
                     {"--gtest_also_run_disabled_tests",
                      "--gtest_filter=StackRoundTripTest.DISABLED_LoadsTheArchiveOfAnotherProcess"});
    qunsetenv(kArchiveVariable);
    ASSERT_EQ(child.exitCode, 0) << child.output.toStdString() << child.errors.toStdString();
    ASSERT_TRUE(child.output.contains("[  PASSED  ] 1 test")) << child.output.toStdString();

    const CFTypePtr reloaded = CFPropertyListRead(CFData::make(readFile(archivePath + ".again")).get());
    ASSERT_TRUE(CFCast<CFDictionary>(reloaded));
    EXPECT_TRUE(KXUtilsCFDictionaryEqual(info.get(), CFCast<CFDictionary>(reloaded)));
    EXPECT_EQ(readFile(archivePath + ".pixels"), bytesOf(rendered));
}

// The other process of the round trip, which the first test runs.
TEST_F(StackRoundTripTest, DISABLED_LoadsTheArchiveOfAnotherProcess)
{
    const QString archivePath = qEnvironmentVariable(kArchiveVariable);
    ASSERT_FALSE(archivePath.isEmpty()) << "runs as the other process of the round trip";
    const CFTypePtr info = CFPropertyListRead(CFData::make(readFile(archivePath)).get());
    ASSERT_TRUE(CFCast<CFDictionary>(info));
    EditStack stack;
    ASSERT_NO_FATAL_FAILURE(stack.load(CFCast<CFDictionary>(info)));
    const CFDataPtr again = CFPropertyListWrite(stack.archive().get(), kCFPropertyListXMLFormat_v1_0);
    ASSERT_TRUE(again);
    writeFile(archivePath + ".again", again->toQByteArray());
    writeFile(archivePath + ".pixels", bytesOf(renderImage(stack.image(), kOnGPU)));
}

TEST_F(StackRoundTripTest, RendersOnTheGPUAsOnTheCPU)
{
    EditStack stack;
    ASSERT_NO_FATAL_FAILURE(stack.build());
    // Straightening resamples, where the two paths' interpolations part by more than a level.
    auto* crop = dynamic_cast<KXCoreStackBundleCrop*>(stack.develop->nodeWithClassID("bundle_crop"));
    ASSERT_TRUE(crop);
    crop->setCropInfo({true, 0, {8, 6, 72, 50}});
    const KXSharedPtrCpp<KXCoreImage> image = stack.image();
    ASSERT_TRUE(image);
    const KXImagePtr gpu = renderImage(image, kOnGPU);
    const KXImagePtr cpu = renderImage(image, kOnCPU);
    ASSERT_TRUE(gpu && cpu);
    // Each GPU pass keeps its result in half floats, which hold about a level of 2048 near white; the develop stage
    // alone comes to 3.6 of 1000. So a few pixels in a hundred may lie beyond a level of 255, none beyond two.
    EXPECT_TRUE(picturesMatch(gpu.get(), cpu.get(), 1.0f / 255, 0.02f));
    EXPECT_LE(maxDifference(gpu.get(), cpu.get()), 2.0f / 255);
    // The crop bounds the picture.
    EXPECT_EQ(gpu->width(), 72);
    EXPECT_EQ(gpu->height(), 50);
}

TEST_F(StackRoundTripTest, RendersAgainFromItsCachesAndRebuildsOnlyWhatChanged)
{
    EditStack stack;
    ASSERT_NO_FATAL_FAILURE(stack.build());
    KXTestCountingFilter::sOutputs = 0;
    const KXSharedPtrCpp<KXCoreImage> first = stack.image();
    const std::vector<KXCoreImage*> before = stack.outputs();
    ASSERT_EQ(KXTestCountingFilter::sOutputs, 1);

    // The same render ID builds no filter outputs: every bundle answers from its cache.
    const KXSharedPtrCpp<KXCoreImage> second = stack.image();
    EXPECT_EQ(second.get(), first.get());
    EXPECT_EQ(stack.outputs(), before);
    EXPECT_EQ(KXTestCountingFilter::sOutputs, 1);

    // A slider of the top bundle rebuilds that bundle's image only.
    stack.top->stackItemAtIndex(0)->setParamFloat(kKXTestCountingAmount, -0.5f);
    const KXSharedPtrCpp<KXCoreImage> third = stack.image();
    const std::vector<KXCoreImage*> after = stack.outputs();
    EXPECT_EQ(KXTestCountingFilter::sOutputs, 2);
    ASSERT_EQ(after.size(), before.size());
    int rebuilt = 0;
    for (size_t i = 0; i < after.size(); ++i)
        rebuilt += after[i] != before[i];
    EXPECT_EQ(rebuilt, 1);
    EXPECT_EQ(stack.top->outputImage("render"), third.get());
}
