/*
 * Fixes the behaviour of the base stack controller through StackCtrlrTestKind, whose own two
 * overrides only refuse. Each test makes its own controllers and checks one area: initial state,
 * GPU preference, instance counting, the registry of kinds, messages, magnification or base pixel
 * information. The instance count and the registry are static, so those tests work from a baseline
 * or a name of their own.
 */
#include "Common/KXCoreEdit/Controllers/KXCoreStackBroadcaster.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackModel.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackRawPackage.h"
#include "Platform/Core/KXRawImageInfo.h"
#include "Tests/Common/KXCoreEdit/Controllers/StackCtrlrTestKind.h"

#include <gtest/gtest.h>

#include <functional>

TEST(StackCtrlr, NewControllerHasTheDocumentedState)
{
    auto ctrlr = KXMakeShared<StackCtrlrTestKind>();
    EXPECT_EQ(ctrlr->originalLayerIndex(), -1);
    EXPECT_EQ(ctrlr->originalOrientation(), kKXMetaDataOrientationNormal);
    EXPECT_EQ(ctrlr->relative100Scale(), 1.0f);
    EXPECT_EQ(ctrlr->maxCPUs(), 1);
    EXPECT_TRUE(ctrlr->allowRotate());
    EXPECT_TRUE(ctrlr->orientPixels());
    EXPECT_TRUE(ctrlr->applyStage1Edits());
    EXPECT_EQ(ctrlr->filterPathHint(), 1);
    EXPECT_FALSE(ctrlr->imageLoaded());
    EXPECT_EQ(ctrlr->renderWeight(), 0);
    ASSERT_NE(ctrlr->stackModel(), nullptr);
    // The model points back to the controller through its interface, so the cast makes the
    // comparison use that base of the object.
    EXPECT_EQ(ctrlr->stackModel()->stackCtrlr(), static_cast<IKXCoreStackCtrlr*>(ctrlr.get()));
    EXPECT_TRUE(ctrlr->broadcastMessagesEnabled());

    // What only a kind of controller does, the base answers with fixed codes.
    __KXImage* image = nullptr;
    EXPECT_EQ(ctrlr->createKXIMageForRect({0, 0, 4, 4}, image), kKXErrNotImplemented);
    EXPECT_EQ(image, nullptr);
    // The base controller does implement this one: without pixels it reports bad data, where the
    // bare interface answers kKXErrNotImplemented.
    EXPECT_EQ(ctrlr->imagePixelsAt100Copy(image), kKXErrBadData);
}

TEST(StackCtrlr, FilterPathAndPriority)
{
    auto ctrlr = KXMakeShared<StackCtrlrTestKind>();
    // Preference and hint share one state. Preferring the GPU gives hint 2, turning its use off
    // brings back 1, and a hint of 0 set directly also reads as no preference.
    ctrlr->setPreferGPU(true);
    EXPECT_EQ(ctrlr->filterPathHint(), 2);
    EXPECT_TRUE(ctrlr->preferGPU());
    ctrlr->setUseGPU(false);
    EXPECT_EQ(ctrlr->filterPathHint(), 1);
    ctrlr->setFilterPathHint(0);
    EXPECT_FALSE(ctrlr->preferGPU());

    // The bias comes in steps: 100000 at full scale, 50000 at 0.75 and still at 0.5, and 0 at
    // 0.25.
    for (const auto& [scale, bias] : {std::pair {1.0f, 100000}, {0.75f, 50000}, {0.5f, 50000}, {0.25f, 0}}) {
        ctrlr->setRelative100Scale(scale);
        EXPECT_EQ(ctrlr->inferencePriorityBias(), bias) << scale;
    }
    ctrlr->setUseBasePixelTextures(true);
    // The setting only latches on: once true, a later false doesn't take it back.
    ctrlr->setUseBasePixelTextures(false);
    EXPECT_TRUE(ctrlr->useBasePixelTextures());
}

TEST(StackCtrlr, LiveInstancesAreCountedOnlyWhileLogged)
{
    const int before = KXCoreStackCtrlr::liveInstanceCount();
    auto quiet = KXMakeShared<StackCtrlrTestKind>();
    EXPECT_EQ(KXCoreStackCtrlr::liveInstanceCount(), before);
    KXCoreStackCtrlr::setLogObjectUse(true);
    {
        auto first = KXMakeShared<StackCtrlrTestKind>();
        auto second = KXMakeShared<StackCtrlrTestKind>();
        // Two and not three: quiet was made before logging began and stays uncounted after it is
        // switched on.
        EXPECT_EQ(KXCoreStackCtrlr::liveInstanceCount(), before + 2);
    }
    EXPECT_EQ(KXCoreStackCtrlr::liveInstanceCount(), before);
    // The switch is static, so it is turned off again to keep controllers of later tests out of
    // the count.
    KXCoreStackCtrlr::setLogObjectUse(false);
}

TEST(StackCtrlr, KindsAreMadeByTheirLastRegistration)
{
    int made = 0;
    // The comma expression notes which factory ran and then returns the new controller, so made
    // tells the two registrations apart.
    KXCoreStackCtrlr::registerInstance("test_kind", [&] { return made = 1, new StackCtrlrTestKind; });
    KXCoreStackCtrlr::registerInstance("test_kind", [&] { return made = 2, new StackCtrlrTestKind; });
    KXSharedPtrCpp<KXCoreStackCtrlr> ctrlr;
    ASSERT_EQ(KXCoreStackCtrlr::createInstance("test_kind", ctrlr.outRef()), kKXNoError);
    EXPECT_EQ(made, 2);
    EXPECT_NE(ctrlr, nullptr);
    // Names are matched with regard to case. The failed lookup must also leave ctrlr null,
    // although it held a controller before.
    EXPECT_EQ(KXCoreStackCtrlr::createInstance("Test_kind", ctrlr.outRef()), kKXErrMemory);
    EXPECT_EQ(ctrlr, nullptr);
}

TEST(StackCtrlr, WithoutBroadcasterItStaysSilent)
{
    auto ctrlr = KXMakeShared<StackCtrlrTestKind>();
    ctrlr->setBroadcaster(nullptr);
    EXPECT_FALSE(ctrlr->broadcastMessagesEnabled());
    // Allowing messages isn't enough by itself; without a broadcaster the answer stays false.
    ctrlr->setSendMessages(true);
    EXPECT_FALSE(ctrlr->broadcastMessagesEnabled());
    KXCoreStackListener listener;
    EXPECT_EQ(ctrlr->addListener(&listener), kKXErrNoObject);
    EXPECT_EQ(ctrlr->removeListener(&listener), kKXErrNoObject);
    // There is no result to check: the call must just return when nobody can be told.
    ctrlr->stackChanged(false);

    auto shared = KXMakeShared<KXCoreStackBroadcaster>();
    ctrlr->setBroadcaster(shared);
    // One reference is the test's and the other the controller's, which therefore shares ownership
    // of the broadcaster.
    EXPECT_EQ(shared->RefCount(), 2);
    EXPECT_EQ(ctrlr->addListener(&listener), kKXNoError);
    EXPECT_TRUE(shared->hasListeners());
    // The same listener can't be added twice; the second attempt is refused.
    EXPECT_EQ(ctrlr->addListener(&listener), kKXErrBadData);
}

TEST(StackCtrlr, Magnification)
{
    auto ctrlr = KXMakeShared<StackCtrlrTestKind>();
    ctrlr->setRelative100Scale(0.25f);
    // The magnification is relative to the 100 % scale: 0.5 / 0.25 = 2.
    EXPECT_EQ(ctrlr->calcMipMag(0.5f), 2.0f);
    // The fit takes the smaller ratio: 800 / 400 = 2 against 600 / 200 = 3 gives 2, which the flag
    // caps at 1. For the larger rectangle both ratios are 0.5, so the cap changes nothing.
    EXPECT_EQ(ctrlr->calcFitMag(true, {800, 600}, {0, 0, 400, 200}), 1.0f);
    EXPECT_EQ(ctrlr->calcFitMag(false, {800, 600}, {0, 0, 400, 200}), 2.0f);
    EXPECT_EQ(ctrlr->calcFitMag(true, {800, 600}, {0, 0, 1600, 1200}), 0.5f);
    EXPECT_EQ(ctrlr->calcFitMag(false, {800, 600}, {0, 0, 1600, 1200}), 0.5f);
}

TEST(StackCtrlr, ConvertedBasePixelsCarryTheProcessVersionOfTheirLinearImage)
{
    auto ctrlr = KXMakeShared<StackCtrlrTestKind>();
    EXPECT_TRUE(ctrlr->basePixelInfo().isNonRaw()) << "a photo that is no RAW file";
    EXPECT_EQ(ctrlr->basePixelInfo().processVersion(), ctrlr->processVersion());
    const KXSharedPtrC<__KXLinearImageInfo> linear = KXLinearImageInfoCreate();
    // Shifted by 3 so that it differs from the controller's own version; otherwise the check below
    // couldn't tell which of the two was reported.
    const int version = ctrlr->processVersion() + 3;
    KXLinearImageInfoSetVersionFromProcessVersion(linear.get(), version);
    ctrlr->setLinearImageInfo(linear.get());
    EXPECT_TRUE(ctrlr->basePixelInfo().isNonRaw());
    EXPECT_EQ(ctrlr->basePixelInfo().processVersion(), version);
    EXPECT_EQ(ctrlr->orientation(), ctrlr->originalOrientation()) << "without RAW data";
}

// Inputs that the written steps would read through a null with, each answered with a code and the stack left as it
// was.
TEST(StackCtrlr, RefusesWhatItCannotTake)
{
    struct Row {
        const char* what;
        std::function<int(KXCoreStackCtrlr&)> call;
        int expected;
    };
    const Row rows[] {
        // A package without base pixels has no chain to take the rectangle at 100 % from, nor RAW data to describe.
        {"a package without pixels or RAW data",
         [](KXCoreStackCtrlr& ctrlr) { return ctrlr.configureRawPackage(KXCoreStackRawPackage {}); }, kKXErrBadParam},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto ctrlr = KXMakeShared<StackCtrlrTestKind>();
        // A known rectangle is set first, so the checks after the call can show that the refused
        // package didn't replace it.
        ctrlr->setOrigRectAt100({0, 0, 40, 30});
        EXPECT_EQ(row.call(*ctrlr), row.expected);
        EXPECT_EQ(ctrlr->origImageRectAt100(), (_KXRectF {0, 0, 40, 30}));
        EXPECT_FALSE(ctrlr->hasPixels());
    }
}
