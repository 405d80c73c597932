/*
 * Checks the rules that decide whether base pixels are held in GPU textures or in memory. The
 * tests go from the byte estimate of one texture, through the policy's answer for a base rectangle
 * and a controller's move between the two, to a document held against a budget and a walk that
 * sums masks. The budget test changes a setting of the default device's memory manager and puts it
 * back at its end.
 */
#include "Common/KXCoreEdit/Controllers/KXCoreStackBasePixelTexturePolicy.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackDocBuilder.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleFlatten.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackMips.h"
#include "Common/KXCoreImage/GPU/KXGPUDevice.h"
#include "Common/KXCoreImage/GPU/KXGPUDeviceMgr.h"
#include "Common/KXCoreImage/GPU/KXGPUMemoryMgr.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Document/KXDoc.h"
#include "Tests/Common/KXCoreEdit/Controllers/StackCtrlrTestKind.h"
#include "Tests/Support/RenderTest.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// Tests without this fixture have suite names of their own, as GoogleTest fails a suite that mixes
// TEST with TEST_F.
class TexturePolicy : public RenderTest {};

} // namespace

TEST(TexturePolicyEstimates, RoundUpRaiseAndSaturate)
{
    using Policy = KXCoreStackBasePixelTexturePolicy;
    // The width rounds up to 1001 and the 3 planes count as 4: 1001 × 10 × 4 × 2 bytes = 80080.
    EXPECT_EQ(Policy::estimatedTextureBytes({0, 0, 1000.2f, 10}, 16, 3), 80080u);
    EXPECT_EQ(Policy::estimatedTextureBytes({0, 0, 1000.2f, 10}, 8, 1), 40040u);
    EXPECT_EQ(Policy::estimatedTextureBytes({0, 0, 0, 10}, 16, 4), 0u);
    EXPECT_EQ(Policy::estimatedTextureBytes({0, 0, 10, -3}, 16, 4), 0u);
    // About 1.6e25 bytes don't fit in 64 bits, so the estimate stops at the largest value rather
    // than wrap to a small one that could pass a budget.
    EXPECT_EQ(Policy::estimatedTextureBytes({0, 0, 1e12f, 1e12f}, 32, 4), std::numeric_limits<uint64_t>::max());
    EXPECT_EQ(Policy::estimatedTextureBytes(nullptr), 0u);
    // One below the maximum plus 2 overflows: the total sticks at the maximum and the call returns
    // false.
    uint64_t total = std::numeric_limits<uint64_t>::max() - 1;
    EXPECT_FALSE(Policy::addTextureBytes(total, 2));
    EXPECT_EQ(total, std::numeric_limits<uint64_t>::max());
    total = 5;
    EXPECT_TRUE(Policy::addTextureBytes(total, 2));
    EXPECT_EQ(total, 7u);
    EXPECT_FALSE(Policy::projectedTextureBytesOverBudget(0));
}

TEST_F(TexturePolicy, TexturesAreUsedOnlyWhenAskedAndEverythingFits)
{
    const float side = float(KXGPUDeviceMgr::maxTextureSize());
    KXCoreStackBasePixelTexturePolicy policy;
    policy.setBaseBounds({0, 0, 64, 64}, 16, 4);
    EXPECT_FALSE(policy.shouldUseBasePixelTextures());
    policy.setRequested(true);
    EXPECT_TRUE(policy.shouldUseBasePixelTextures());
    EXPECT_EQ(policy.projectedBytes(), 64u * 64u * 8u);

    // The copy keeps the request, so a refusal can only come from the new rectangle.
    KXCoreStackBasePixelTexturePolicy tooWide = policy;
    tooWide.setBaseBounds({0, 0, side, 10}, 16, 4);
    EXPECT_FALSE(tooWide.shouldUseBasePixelTextures());
    KXCoreStackBasePixelTexturePolicy justFits = policy;
    justFits.setBaseBounds({0, 0, side - 1, 1}, 16, 4);
    EXPECT_TRUE(justFits.shouldUseBasePixelTextures());
    EXPECT_TRUE(KXCoreStackBasePixelTexturePolicy::shouldUseBasePixelTexturesForImage(true, nullptr));
    EXPECT_FALSE(KXCoreStackBasePixelTexturePolicy::shouldUseBasePixelTexturesForImage(false, nullptr));
}

TEST_F(TexturePolicy, BasePixelsMoveToMemoryAndBack)
{
    auto ctrlr = KXMakeShared<StackCtrlrTestKind>();
    // Without pixels there is nothing to move, but both calls still succeed and set the flag,
    // which this test never turned on itself.
    EXPECT_EQ(ctrlr->releaseBasePixelTexturesToMemory(), kKXNoError);
    EXPECT_FALSE(ctrlr->useBasePixelTextures());
    EXPECT_EQ(ctrlr->restoreBasePixelTexturesFromMemory(), kKXNoError);
    EXPECT_TRUE(ctrlr->useBasePixelTextures());

    auto textured = KXMakeShared<StackCtrlrTestKind>();
    textured->setUseBasePixelTextures(true);
    const KXImagePtr pixels = makeTestPicture({0, 0, 32, 32});
    textured->setChromaPixels(pixels);
    ASSERT_TRUE(textured->hasPixels());
    ASSERT_EQ(textured->releaseBasePixelTexturesToMemory(), kKXNoError);
    EXPECT_FALSE(textured->useBasePixelTextures());
    ASSERT_NE(textured->chromaMips()->cpuPixels(), nullptr);
    EXPECT_EQ(maxDifference(textured->chromaMips()->cpuPixels(), pixels), 0.0f);
    ASSERT_EQ(textured->restoreBasePixelTexturesFromMemory(), kKXNoError);
    EXPECT_TRUE(textured->useBasePixelTextures());
}

TEST_F(TexturePolicy, WithA256MBBudgetA24MegapixelDocumentOverItFallsBackToCPUBasePixels)
{
    KXGPUDevice* device = KXGPUDeviceMgr::defaultDevice();
    KXGPUMemoryMgr* memory = device ? device->memoryMgr() : nullptr;
    if (!memory || device->budgetBytes() == 0)
        GTEST_SKIP() << "no GPU budget";
    const float share = memory->maxVRAMHintPercent();
    // The hint is a fraction of the device's budget: of 8 GB, 256 MB is 0.03125.
    memory->setMaxVRAMHintPercent(float(256.0 * 1024 * 1024 / double(device->budgetBytes())));
    // 24 megapixels: at 16 bits a texture sample is 8 bytes (planes are raised to 4), 192 MB; at 32 bits 16, 384 MB.
    const auto decision = [](int depth, uint64_t& projected) {
        const KXDocPtr doc
            = KXDocCreateWithParams({0, 0, 6000, 4000}, kKXColorSpaceTypeRGB, depth, 3, kKXDensityUnitsNone, 72, 72);
        KXCoreStackDocBuilder builder;
        EXPECT_EQ(builder.loadDoc(doc, nullptr, 1, false, false, false, nullptr), kKXNoError);
        // The request goes on first, since the load-time policy answers through this same flag,
        // leaving it on or turning it off.
        builder.setUseBasePixelTextures(true);
        projected = builder.projectedDocBasePixelTextureBytes(nullptr);
        builder.applyLoadTimeBasePixelTextureBudgetPolicy(nullptr);
        return builder.useBasePixelTextures();
    };
    uint64_t projected = 0;
    EXPECT_FALSE(decision(32, projected));
    EXPECT_EQ(projected, 6000u * 4000u * 16u);
    EXPECT_TRUE(decision(16, projected));
    EXPECT_EQ(projected, 6000u * 4000u * 8u);
    // At 128 MB the 192 MB document that just passed is refused, so the budget decides and not the
    // depth alone.
    memory->setMaxVRAMHintPercent(float(128.0 * 1024 * 1024 / double(device->budgetBytes())));
    EXPECT_FALSE(decision(16, projected));
    // Only EXPECT checks stand between the change and this line, so a failed one still reaches it
    // and later tests get the old share back.
    memory->setMaxVRAMHintPercent(share);
}

// The walk counts each whole-layer pixel mask once, at the rectangle of the stack it lies in, else at the base
// rectangle, with the walk's depth and planes; a mask of another kind counts nothing.
TEST(TexturePolicyTraversal, EachWholeLayerPixelMaskCountsOnceAtItsStacksRectangle)
{
    KXCoreStackBasePixelTexturePolicyTraversal walk({0, 0, 100, 50}, 16, 3);
    const auto stack = KXMakeShared<StackCtrlrTestKind>();
    stack->setOrigRectAt100({0, 0, 40, 30});
    const auto inStack = KXMakeShared<KXCoreStackMaskBundleFlatten>();
    const auto outside = KXMakeShared<KXCoreStackMaskBundleFlatten>();
    const auto plain = KXMakeShared<KXCoreStackMaskBundle>();
    // Until the matching didVisitStackCtrlr, masks are measured at the stack's 40 by 30. The
    // repeated visit and the plain mask add nothing, which leaves 40 × 30 × 8 = 9600 bytes.
    walk.willVisitStackCtrlr(stack.get());
    walk.willVisitMaskBundle(inStack.get());
    walk.willVisitMaskBundle(inStack.get());
    walk.willVisitMaskBundle(plain.get());
    walk.didVisitStackCtrlr(stack.get());
    EXPECT_EQ(walk.totalBytes(), 40u * 30u * 8u);
    // The stack has been left, so this mask takes the base rectangle: 100 × 50 × 8 = 40000 bytes
    // more, 49600 in all.
    walk.willVisitMaskBundle(outside.get());
    EXPECT_EQ(walk.totalBytes(), 40u * 30u * 8u + 100u * 50u * 8u);
    EXPECT_TRUE(walk.canUse());

    const float side = float(KXGPUDeviceMgr::maxTextureSize());
    KXCoreStackBasePixelTexturePolicyTraversal wide({0, 0, side, 10}, 8, 4);
    wide.willVisitMaskBundle(inStack.get());
    EXPECT_FALSE(wide.canUse());
}
