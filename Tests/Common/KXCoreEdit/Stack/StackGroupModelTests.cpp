/*
 * Exercises the edit stack's model and groups with bundles that hold one counting filter apiece.
 * An image enters at the highest weight and leaves at index 0, and outputs are kept under a render
 * ID, so the filter's counter shows which bundles a render had to rebuild. The counter is shared
 * by all filters and has to be reset before the render being measured. Other tests cover refused
 * input, disabled groups, flattened pixels and an archive that a second process reads and writes
 * again.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleInfo.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackChangeMsg.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackCtrlr.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskDB.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackItem.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackModel.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Engine/KXCorePixelPair.h"
#include "Common/KXCoreImage/Filters/Base/IKXCoreStackCtrlr.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterSpotColor.h"
#include "Common/KXCoreImage/GPU/KXCoreRotateParams.h"
#include "Platform/Core/KXDictionary.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXUtils.h"
#include "Platform/Effects/KXEffectsTone.h"
#include "Tests/Support/HostRun.h"
#include "Tests/Support/TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <cmath>

#include <gtest/gtest.h>

namespace {

// The one key for the exposure: the definition declares it, both render paths read it, and
// makeBundle sets it.
constexpr CFStringRef kAmount = CFSTR("ExposureAmount");

/// An exposure that counts the output images it builds, so that a test sees which filters a render rebuilt.
class StackCountingFilter final : public KXCoreFilterOf<StackCountingFilter> {
public:
    static const KXFilterDefinition kDefinition;
    // Static because the filters are created by the registry from a class name, so a test has no
    // instance to ask. Tests set it to zero just before a render and read it after.
    static inline std::atomic<int> sOutputs = 0;

    KXSharedPtrCpp<KXCoreImage> outputImage() override
    {
        // Counts requests for an output, not drawn pixels: the tests with counts never render the
        // image they get.
        ++sOutputs;
        return KXCoreFilter::outputImage();
    }
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const override
    {
        const _KXRect integerRect = KXRectFToKXRectISQ(rect);
        // The amount is in stops and becomes a factor of 2 to its power: 0.25 gives about 1.19 and
        // 2 gives 4. The GPU uniform below uses the same formula, so that both paths brighten
        // alike.
        return KXEffectsExposure(inputPixels(), destination, &integerRect, std::exp2(paramFloat(kAmount)));
    }

private:
    // False even at amount 0, where the factor is 1 and the picture would not change. The filter
    // thus never reports itself as having nothing to do, whatever amount a test picks.
    bool isIdentity() const override { return false; }
    void setUniforms(KXFilterUniforms& uniforms) const override
    {
        uniforms.set("uAmount", std::exp2(paramFloat(kAmount)));
    }
};

// The class name has to match the name in the registration below and in makeBundle, since a bundle
// finds its filter by that string. The range of -3 to 3 stands for factors from 1/8 to 8.
const KXFilterDefinition StackCountingFilter::kDefinition {
    .className = "StackCountingFilter",
    .displayName = "Counting",
    .title = "COUNTING",
    .params = {floatParam(kAmount, "Amount", {.initial = 0, .min = -3, .max = 3})},
    .fragment = KX_KERNEL(Exposure_frag),
};

// The registry takes a test's own class as a host would add one.
const bool sStackCountingFilterRegistered = [] {
    // Runs while the program's static objects are set up, before any test, so that makeBundle can
    // name the class. The constant exists only to give the call a place to run.
    KXCoreFilterMgr::sharedInstance()->addInfo(CFSTR("StackCountingFilter"),
                                               &KXCoreFilterMgr::create<StackCountingFilter>);
    return true;
}();

// Registered before the tests in the same way, through the initializer of a constant.
const int sMaskKinds = KXCoreStackMaskDB::registerMaskKinds();

/// The smallest stack controller of its own kind.
class PlainStackCtrlr final : public KXCoreStackCtrlr {
public:
    int createCopy(KXCoreStackCtrlr*& copy, const KXCoreStackCopyParams&) override
    {
        // The out pointer is cleared before the error is returned, so a caller that looks at it
        // finds null and not an old value.
        copy = nullptr;
        return kKXErrNotImplemented;
    }
};

// Stands in for a controller where a model needs one: it passes images through unchanged, counts
// change notices and gives a fixed size for the original.
class TestCtrlr : public IKXCoreStackCtrlr {
public:
    int createImageWithTransform(KXCoreStackCreateImageParams&, KXCoreImage* input, KXCoreImage*& out) override
    {
        // The caller gets a reference of its own. Without the retain, input and output would both
        // release the same one.
        out = KXRetain(input).detach();
        return kKXNoError;
    }
    void childChanged(const QString&) override { ++changes; }
    // The same 64 by 48 as the picture from makeGrey. The tests of flattened groups measure their
    // pixels against this width.
    _KXRectF origImageRectAt100() override { return {0, 0, 64, 48}; }
    int changes = 0;
};

KXSharedPtrCpp<KXCoreStackBundle> makeBundle(float amount)
{
    // The cast gives null if the node type is not made as a bundle, and the reference from the
    // factory is adopted. EXPECT is used because this function returns a value.
    auto bundle = KXAdopt(
        dynamic_cast<KXCoreStackBundle*>(KXCoreStackNode::createNodeOfType(kKXCoreStackNodeTypeBundle, "bundle_test")));
    EXPECT_TRUE(bundle);
    auto info = KXMakeShared<KXCoreStackBundleInfo>();
    info->setBundleClassID("bundle_test");
    info->setBundleName("Test");
    info->addFilters({"StackCountingFilter"});
    EXPECT_EQ(bundle->initWithBundleInfo(info.get()), kKXNoError);
    // The items are built from the filter list during initialization, so the amount can be set
    // only now. One filter in the list means one item, at index 0.
    bundle->stackItemAtIndex(0)->setParamFloat(kAmount, amount);
    return bundle;
}

// Each call builds a new image. Tests that compare images by address therefore keep one input and
// pass it to all their renders.
KXSharedPtrCpp<KXCoreImage> makeGrey()
{
    auto spot = KXMakeShared<KXCoreFilterSpotColor>();
    spot->setExtent({0, 0, 64, 48});
    spot->setColor({0.5f, 0.5f, 0.5f, 1});
    return spot->outputImage();
}

// The bundles get the amounts 0.25, 0.5, 0.75 and so on, so no two in a group are alike. The
// weight later decides the group's place in a model, whatever the order of insertion.
KXSharedPtrCpp<KXCoreStackGroup> makeGroup(const QString& classID, int weight, int bundles)
{
    auto group = KXMakeShared<KXCoreStackGroup>();
    group->setClassID(classID);
    group->setWeight(weight);
    for (int i = 0; i < bundles; ++i)
        group->insertNodeAtIndex(makeBundle(0.25f * float(i + 1)).get(), -1);
    return group;
}

/// Ends a render after one node.
class EndAfter : public IKXCoreStackCreateImageDelegate {
public:
    explicit EndAfter(KXCoreStackNode* node)
        : mNode(node)
    {
    }
    // Nodes are compared by address and never read through, so the delegate holds no reference to
    // its node.
    bool shouldEndImageCreation(KXCoreStackNode* node) override { return node == mNode; }

private:
    KXCoreStackNode* mNode;
};

} // namespace

TEST(StackGroup, AnEmptyGroupPassesItsInputAndCannotDraw)
{
    auto group = makeGroup("group_effects", 100, 0);
    EXPECT_FALSE(group->canDraw());
    KXCoreStackCreateImageParams params("render");
    KXSharedPtrCpp<KXCoreImage> out;
    KXSharedPtrCpp<KXCoreImage> input = makeGrey();
    ASSERT_EQ(group->createImage(params, input, out.outRef()), kKXNoError);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->extent().width, 64);

    // What names no bundle is refused or unequal, without reaching through null.
    EXPECT_EQ(group->removeNode(nullptr), kKXErrBadParam);
    EXPECT_FALSE(group->isEqual(nullptr, true));
    // In an empty group index 0 is already past the end. That is a different error from the one
    // for a null node.
    EXPECT_EQ(group->removeNodeAtIndex(0), kKXErrBadData);
}

TEST(StackGroup, RendersFromTheLastBundleAndStopsWhereAsked)
{
    auto group = makeGroup("group_effects", 100, 2);
    KXCoreStackBundle* top = group->bundleAtIndex(0);
    KXCoreStackBundle* below = group->bundleAtIndex(1);
    KXSharedPtrCpp<KXCoreImage> input = makeGrey();
    KXCoreStackCreateImageParams params("render");
    KXSharedPtrCpp<KXCoreImage> out;
    ASSERT_EQ(group->createImage(params, input, out.outRef()), kKXNoError);
    // Index 0 is the top and renders last, so its output is the very image the group returns and
    // keeps under this render ID.
    EXPECT_EQ(out.get(), top->outputImage("render"));
    EXPECT_EQ(group->outputImage("render"), out.get());
    ASSERT_TRUE(below->outputImage("render"));

    // A new render ID keeps this render's outputs apart from the earlier ones. The bundle at index
    // 1 goes first, the delegate ends the render there, and the top bundle is left with no output
    // for "cut" although it still has one for "render".
    KXCoreStackCreateImageParams cut("cut");
    cut.setCreateImageDelegate(KXMakeShared<EndAfter>(below).get());
    ASSERT_EQ(group->createImage(cut, input, out.outRef()), kKXNoError);
    EXPECT_EQ(out.get(), below->outputImage("cut"));
    EXPECT_EQ(top->outputImage("cut"), nullptr);
}

TEST(StackGroup, ADisabledGroupDrawsOnlyWhatCannotBeDisabled)
{
    auto group = makeGroup("group_effects", 100, 2);
    group->setEnabled(false);
    KXSharedPtrCpp<KXCoreImage> input = makeGrey();
    KXCoreStackCreateImageParams params("render");
    KXSharedPtrCpp<KXCoreImage> out;
    ASSERT_EQ(group->createImage(params, input, out.outRef()), kKXNoError);
    // The same image comes back, not a copy: no bundle of the disabled group has touched it.
    EXPECT_EQ(out.get(), input.get());
    EXPECT_FALSE(group->canDraw());
    auto develop = KXMakeShared<KXCoreStackGroupDevelop>();
    develop->insertNodeAtIndex(makeBundle(1).get(), -1);
    // A develop group differs from the plain group above: it can draw even when switched off.
    develop->setEnabled(false);
    EXPECT_TRUE(develop->canDraw());
}

TEST(StackGroup, EnablingRecordsEachBundleAsChanged)
{
    auto ctrlr = KXMakeShared<PlainStackCtrlr>();
    auto group = makeGroup("group_effects", 100, 3);
    ASSERT_EQ(ctrlr->stackModel()->insertNodeAtIndex(group, -1), kKXNoError);
    auto msg = KXMakeShared<KXCoreStackChangeMsg>();
    ASSERT_EQ(group->setEnabledExt(false, msg), kKXNoError);
    EXPECT_FALSE(group->enabled());
    // Switching the group records one change for each of its three bundles, in index order, and
    // none for the group itself.
    ASSERT_EQ(msg->changes().size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(msg->changes()[size_t(i)]->type(), kKXCoreStackChangeModify);
        EXPECT_EQ(msg->changes()[size_t(i)]->bundle(), group->bundleAtIndex(i));
    }
}

TEST(StackModel, ASecondRenderWithTheSameIDBuildsNoFilterOutputs)
{
    TestCtrlr ctrlr;
    auto model = KXMakeShared<KXCoreStackModel>();
    model->setStackCtrlr(&ctrlr);
    model->insertNodeAtIndex(makeGroup("group_effects", 100, 2).get(), -1);
    model->insertNodeAtIndex(makeGroup("group_develop", 1000, 1).get(), -1);
    KXSharedPtrCpp<KXCoreImage> input = makeGrey();
    KXCoreStackCreateImageParams params("render");

    // Reset here so that nothing built while setting up is counted. The first render then builds
    // three outputs: two effects bundles and one develop bundle with one filter each.
    StackCountingFilter::sOutputs = 0;
    KXSharedPtrCpp<KXCoreImage> first;
    ASSERT_EQ(model->createImage(params, input, first.outRef()), kKXNoError);
    EXPECT_EQ(StackCountingFilter::sOutputs, 3);

    StackCountingFilter::sOutputs = 0;
    KXSharedPtrCpp<KXCoreImage> second;
    ASSERT_EQ(model->createImage(params, input, second.outRef()), kKXNoError);
    // The parameters carry the same render ID and nothing has changed since, so the kept image is
    // returned without asking any filter.
    EXPECT_EQ(StackCountingFilter::sOutputs, 0);
    EXPECT_EQ(first.get(), second.get());

    // A change of the top bundle rebuilds that bundle only.
    auto* top = static_cast<KXCoreStackGroup*>(model->nodeAtIndex(0))->bundleAtIndex(0);
    // The effects group has the lower weight and sits at index 0, and its bundle 0 renders last.
    // No other bundle depends on its output, so the two before it keep theirs and the count is 1.
    top->stackItemAtIndex(0)->setParamFloat(kAmount, 2);
    EXPECT_GT(ctrlr.changes, 0);
    StackCountingFilter::sOutputs = 0;
    ASSERT_EQ(model->createImage(params, input, second.outRef()), kKXNoError);
    EXPECT_EQ(StackCountingFilter::sOutputs, 1);
    // The first image is still held, so its address cannot have been reused. Different pointers
    // therefore prove a new image.
    EXPECT_NE(first.get(), second.get());
}

TEST(StackModel, KeepsGroupsByWeightAndRendersNothingWithoutInput)
{
    auto model = KXMakeShared<KXCoreStackModel>();
    model->insertNodeAtIndex(makeGroup("group_effects", 100, 0).get(), -1);
    model->insertNodeAtIndex(makeGroup("group_develop", 1000, 0).get(), -1);
    model->insertNodeAtIndex(makeGroup("group_portrait", 500, 0).get(), -1);
    // Inserted as 100, 1000, 500, the groups end up as 100, 500, 1000: the lightest comes first,
    // whatever index was asked for.
    EXPECT_EQ(model->nodeAtIndex(0)->classID(), "group_effects");
    EXPECT_EQ(model->nodeAtIndex(2)->classID(), "group_develop");
    EXPECT_EQ(model->groupWithClassID("group_portrait"), model->nodeAtIndex(1));
    // Groups without bundles give no last bundle, and dropping a render ID that was never used is
    // not an error.
    EXPECT_EQ(model->lastBundle(), nullptr);
    EXPECT_EQ(model->invalidateRenderID("x", nullptr), kKXNoError);

    KXCoreStackCreateImageParams params("render");
    KXSharedPtrCpp<KXCoreImage> out;
    // A missing input is refused, while a model whose groups are all empty hands back the input
    // itself.
    EXPECT_EQ(model->createImage(params, nullptr, out.outRef()), kKXErrBadParam);
    KXSharedPtrCpp<KXCoreImage> input = makeGrey();
    ASSERT_EQ(model->createImage(params, input, out.outRef()), kKXNoError);
    EXPECT_EQ(out.get(), input.get());
}

TEST(StackModel, ReadsTheSkyMethodOnlyFromVersionTwo)
{
    auto model = KXMakeShared<KXCoreStackModel>();
    CFMutableDictionaryPtr info;
    ASSERT_EQ(model->createInfo(nullptr, info), kKXNoError);
    EXPECT_FALSE(info->contains(kKXCoreStackKeyPhotoSettingOrientation));
    info->set(kKXCoreStackKeySkyMaskMethod, 3);
    // The sky method is in the dictionary both times and just the version changes. With version 1
    // the 3 is ignored and the method reads 0; with version 2 it is taken over.
    info->set(kKXCoreStackKeyModelVersion, 1);
    ASSERT_EQ(model->loadInfo(nullptr, info), kKXNoError);
    EXPECT_EQ(int(model->skyMaskMethod()), 0);
    info->set(kKXCoreStackKeyModelVersion, 2);
    ASSERT_EQ(model->loadInfo(nullptr, info), kKXNoError);
    EXPECT_EQ(int(model->skyMaskMethod()), 3);

    // The model already has dimensions when the dictionary with a width of 300 is loaded, and it
    // keeps its own width of 10.
    model->setDimensions(10, 20);
    info->set(kKXCoreStackKeyPhotoSettingDimensionWidth, 300);
    ASSERT_EQ(model->loadInfo(nullptr, info), kKXNoError);
    EXPECT_EQ(model->dimensions().width, 10);
}

namespace {

/// A model with a develop group and an effects group of counting bundles, with the photo's facts.
KXSharedPtrCpp<KXCoreStackModel> makeArchivedModel(TestCtrlr& ctrlr)
{
    auto model = KXMakeShared<KXCoreStackModel>();
    model->setStackCtrlr(&ctrlr);
    model->setModelID("photo-1");
    model->setDimensions(6000, 4000);
    model->setOrientation(kKXMetaDataOrientationRotate90CW);
    model->setSubjectMaskVersion(2);
    model->insertNodeAtIndex(makeGroup("group_develop", 1000, 1).get(), -1);
    model->insertNodeAtIndex(makeGroup("group_effects", 100, 2).get(), -1);
    // Although it was inserted second, the effects group is at index 0, since its weight of 100 is
    // below 1000.
    model->nodeAtIndex(0)->setUniqueID("effects-1");
    return model;
}

} // namespace

TEST(StackModel, AnXMLArchiveReadByAnotherProcessGivesTheSameArchive)
{
    // This test plays two parts. Without the variable it writes an archive and starts its own
    // program again; with the variable set it is the second process, which reads that archive and
    // writes its own version.
    const QString written = qEnvironmentVariable("KX_STACK_ARCHIVE_IN");
    if (!written.isEmpty()) {
        // The reading process: load the archive and write what the loaded model archives.
        QFile in(written);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        const QByteArray bytes = in.readAll();
        const CFDataPtr data = CFDataPtr::adopt(
            CFDataCreate(nullptr, reinterpret_cast<const uint8_t*>(bytes.data()), CFIndex(bytes.size())));
        TestCtrlr ctrlr;
        auto model = KXMakeShared<KXCoreStackModel>();
        model->setStackCtrlr(&ctrlr);
        const CFDictionaryPtr info = CFDictionaryPtr::adopt(KXUtilsCreateDictionaryFromXMLData(data));
        ASSERT_TRUE(info);
        ASSERT_EQ(model->loadInfo(nullptr, info), kKXNoError);
        CFMutableDictionaryPtr again;
        ASSERT_EQ(model->createInfo(nullptr, again), kKXNoError);
        const CFDataPtr out = CFDataPtr::adopt(KXUtilsCreateXMLData(again));
        QFile file(qEnvironmentVariable("KX_STACK_ARCHIVE_OUT"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(CFDataGetBytePtr(out)), qint64(CFDataGetLength(out)));
        // The reading process must stop here. If it went on, it would start another process in
        // turn.
        return;
    }

    TestCtrlr ctrlr;
    auto model = makeArchivedModel(ctrlr);
    CFMutableDictionaryPtr info;
    ASSERT_EQ(model->createInfo(nullptr, info), kKXNoError);
    const CFDataPtr data = CFDataPtr::adopt(KXUtilsCreateXMLData(info));
    ASSERT_TRUE(data);

    QTemporaryDir folder;
    const QString inPath = folder.filePath("stack.plist");
    const QString outPath = folder.filePath("again.plist");
    QFile in(inPath);
    ASSERT_TRUE(in.open(QIODevice::WriteOnly));
    in.write(reinterpret_cast<const char*>(CFDataGetBytePtr(data)), qint64(CFDataGetLength(data)));
    // Closing writes out what is still buffered. Otherwise the reader could start on a file that
    // is not complete.
    in.close();

    QProcess reader;
    // The two paths are added to a copy of the present environment, so the child still has
    // whatever else it needs to start.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("KX_STACK_ARCHIVE_IN", inPath);
    environment.insert("KX_STACK_ARCHIVE_OUT", outPath);
    reader.setProcessEnvironment(environment);
    // The filter limits the child to this one test and has to follow if the test is renamed. With
    // a name that matches nothing, the second archive would not be written.
    reader.start(QCoreApplication::applicationFilePath(),
                 {"--gtest_filter=StackModel.AnXMLArchiveReadByAnotherProcessGivesTheSameArchive"});
    ASSERT_TRUE(reader.waitForFinished(60000));
    // A failed check in the child makes its exit code nonzero, and its output is then shown here,
    // as it would otherwise be lost.
    ASSERT_EQ(reader.exitCode(), 0) << reader.readAllStandardOutput().constData();

    QFile out(outPath);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    const QByteArray bytes = out.readAll();
    const CFDataPtr readBack = CFDataPtr::adopt(
        CFDataCreate(nullptr, reinterpret_cast<const uint8_t*>(bytes.data()), CFIndex(bytes.size())));
    const CFDictionaryPtr again = CFDictionaryPtr::adopt(KXUtilsCreateDictionaryFromXMLData(readBack));
    ASSERT_TRUE(again);
    // The dictionaries are compared by content. The checks that follow make sure that the two are
    // not merely equal because both lack the groups or the width.
    EXPECT_TRUE(CFEqual(info, again));
    // The archive holds what the model was made with.
    const CFArrayRef groups = CFCast<CFArray>(again->value(kKXCoreStackKeyGroups));
    ASSERT_TRUE(groups);
    EXPECT_EQ(groups->count(), 2);
    EXPECT_EQ(KXUtilsCFDictionaryGetValueInt(again, kKXCoreStackKeyPhotoSettingDimensionWidth), 6000);
}

TEST(StackGroup, AFlattenedGroupFindsTheScaleOfNewPixels)
{
    TestCtrlr ctrlr; // The original is 64 by 48 at 100 %.
    auto model = KXMakeShared<KXCoreStackModel>();
    model->setStackCtrlr(&ctrlr);
    auto group = makeGroup("group_effects", 100, 1);
    model->insertNodeAtIndex(group, -1);
    KXSharedPtrCpp<KXCoreImage> input = makeGrey();

    // Every call is given a new render ID, so an image kept from the earlier pixels cannot be
    // returned. Without an image the width is 0, which fails the comparison instead of reading
    // through null.
    const auto renderWidth = [&](const QString& renderID) {
        KXCoreStackCreateImageParams params(renderID);
        KXSharedPtrCpp<KXCoreImage> out;
        EXPECT_EQ(group->createImage(params, input, out.outRef()), kKXNoError);
        return out ? out->extent().width : 0.0f;
    };
    group->setCachePixelPair(KXMakeShared<KXCorePixelPair>(KXImageMake({0, 0, 64, 48}, 8, 4).get(), nullptr).get());
    ASSERT_TRUE(group->stackMips());
    EXPECT_EQ(renderWidth("a"), 64);
    // Pixels at half the size stand for the same picture: at 100 % they are drawn twice as large.
    group->setCachePixelPair(KXMakeShared<KXCorePixelPair>(KXImageMake({0, 0, 32, 24}, 8, 4).get(), nullptr).get());
    // The original is 64 wide and these pixels 32, so they are drawn at 64 / 32 = 2 times their
    // size and the width stays 64.
    EXPECT_EQ(renderWidth("b"), 64);
    group->resetCachePixels();
    EXPECT_FALSE(group->stackMips());
}

// A flattened group outside a model has no controller for its scale, its textures or its photo's ID: it draws its
// pixels at their own size, turns them on the CPU, and refuses to cache or to save new pixels.
TEST(StackGroup, OutsideAModelItDrawsAndTurnsButCachesNothing)
{
    auto group = makeGroup("group_effects", 100, 1);
    const auto pixels = KXMakeShared<KXCorePixelPair>(KXImageMake({0, 0, 32, 24}, 8, 4).get(), nullptr);
    group->setCachePixelPair(pixels);
    ASSERT_TRUE(group->stackMips());
    KXCoreStackCreateImageParams params("render");
    KXSharedPtrCpp<KXCoreImage> out;
    KXSharedPtrCpp<KXCoreImage> input = makeGrey();
    ASSERT_EQ(group->createImage(params, input, out.outRef()), kKXNoError);
    ASSERT_TRUE(out);
    // The width is 32 here, while the same pixels came out 64 wide in the model above: there is no
    // original size to scale them to.
    EXPECT_EQ(out->extent().width, 32);
    KXCoreRotateParams turn;
    turn.initialize(kKXCoreRotate90CW, {0, 0, 32, 24});
    EXPECT_EQ(group->rotate(turn), kKXNoError);
    bool loaded = true;
    EXPECT_EQ(group->cache(loaded), kKXErrNoObject);
    EXPECT_EQ(group->updateCachePixels(pixels), kKXErrNoObject);
}

TEST(StackModel, InvalidatingARenderIDRebuildsFromTheChosenBundleOn)
{
    TestCtrlr ctrlr;
    auto model = KXMakeShared<KXCoreStackModel>();
    model->setStackCtrlr(&ctrlr);
    model->insertNodeAtIndex(makeGroup("group_effects", 100, 2).get(), -1);
    model->insertNodeAtIndex(makeGroup("group_develop", 1000, 1).get(), -1);
    KXSharedPtrCpp<KXCoreImage> input = makeGrey();
    KXCoreStackCreateImageParams params("render");
    KXSharedPtrCpp<KXCoreImage> out;
    ASSERT_EQ(model->createImage(params, input, out.outRef()), kKXNoError);

    // The effects group renders after the develop group: from its last bundle on, two bundles are rebuilt.
    auto* effects = static_cast<KXCoreStackGroup*>(model->nodeAtIndex(0));
    // The last bundle of the effects group is the first of that group to render. It and the one
    // above it are rebuilt, while the develop bundle before them keeps its output.
    ASSERT_EQ(model->invalidateRenderID("render", effects->lastBundle()), kKXNoError);
    StackCountingFilter::sOutputs = 0;
    ASSERT_EQ(model->createImage(params, input, out.outRef()), kKXNoError);
    EXPECT_EQ(StackCountingFilter::sOutputs, 2);

    // With no bundle given, the outputs of the whole model are dropped under this ID, so all three
    // are built again.
    ASSERT_EQ(model->invalidateRenderID("render", nullptr), kKXNoError);
    StackCountingFilter::sOutputs = 0;
    ASSERT_EQ(model->createImage(params, input, out.outRef()), kKXNoError);
    EXPECT_EQ(StackCountingFilter::sOutputs, 3);
    // Last means last in index order, which is first to render: the bundle of the develop group at
    // index 1.
    EXPECT_EQ(model->lastEnabledBundle(), static_cast<KXCoreStackGroup*>(model->nodeAtIndex(1))->lastBundle());
}
