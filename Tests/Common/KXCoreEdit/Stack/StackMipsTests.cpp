/*
 * Checks a store of scaled images made from one base picture. A caller asks for a magnification
 * under its own key; keys at the same magnification share one entry, and the entry goes when the
 * last of them moves on. The images come back as borrowed pointers, which a test retains when it
 * passes one on. Further tests cover the automatic reduction, copying, rotation and the agreement
 * between GPU and CPU.
 */
#include "Common/KXCoreEdit/Stack/KXCoreStackMips.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Engine/KXCorePixelPair.h"
#include "Common/KXCoreImage/GPU/KXCoreRotateParams.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Tests/Support/RenderTest.h"

#include <gtest/gtest.h>

namespace {

KXSharedPtrCpp<KXCoreStackMips> makeMips(_KXRect bounds = {0, 0, 64, 48})
{
    auto mips = KXMakeShared<KXCoreStackMips>("base", false);
    KXImagePtr pixels = makeTestPicture(bounds, {});
    // EXPECT is used because ASSERT contains a plain return, which doesn't compile in a function
    // that returns a value.
    EXPECT_EQ(mips->load(pixels.get()), kKXNoError);
    return mips;
}

} // namespace

TEST(StackMips, SharesAnEntryBetweenKeysUntilTheLastMovesOn)
{
    auto mips = makeMips();
    KXCoreImage* a = nullptr;
    KXCoreImage* b = nullptr;
    bool changed = false;
    ASSERT_EQ(mips->imageForMag("a", 0.5f, a, changed), kKXNoError);
    EXPECT_TRUE(changed);
    ASSERT_EQ(mips->imageForMag("a", 0.5f, a, changed), kKXNoError);
    EXPECT_FALSE(changed);
    ASSERT_EQ(mips->imageForMag("b", 0.5f, b, changed), kKXNoError);
    // Compared by address: the second key gets the image already made for the first, so there is
    // still one entry.
    EXPECT_EQ(a, b);
    EXPECT_EQ(mips->entryCount(), 1);
    EXPECT_TRUE(QString::fromStdString(a->name()).endsWith("base-mag_image-0.5")) << a->name();
    // The base picture is 64 wide, and 64 * 0.5 = 32.
    EXPECT_EQ(a->extent().width, 32);

    ASSERT_EQ(mips->imageForMag("a", 0.25f, a, changed), kKXNoError);
    // `a` has gone to 0.25 while `b` still uses 0.5, so both entries are needed. Once `b` follows,
    // 0.5 has no key left and its entry is dropped.
    EXPECT_EQ(mips->entryCount(), 2);
    ASSERT_EQ(mips->imageForMag("b", 0.25f, b, changed), kKXNoError);
    EXPECT_EQ(mips->entryCount(), 1);

    // Moving to 1 keeps the old entry, which `invalidateKey` then drops.
    ASSERT_EQ(mips->imageForMag("a", 1.0f, a, changed), kKXNoError);
    EXPECT_EQ(a->extent().width, 64);
    EXPECT_EQ(mips->entryCount(), 2);
    mips->invalidateKey("a");
    mips->invalidateKey("b");
    EXPECT_EQ(mips->entryCount(), 0);

    float mag = 0;
    // An unknown key is no error. The 0 set above is overwritten with 1, the magnification of the
    // base picture.
    EXPECT_EQ(mips->magForKey("unknown", mag), kKXNoError);
    EXPECT_EQ(mag, 1.0f);
}

TEST(StackMips, RefusesAnEmptyKeyOrNoMagnification)
{
    auto mips = makeMips();
    KXCoreImage* image = nullptr;
    bool changed = false;
    // Both calls are refused before anything is stored, so the count stays 0 and the key "a" still
    // reads as magnification 1.
    EXPECT_EQ(mips->imageForMag("", 0.5f, image, changed), kKXErrBadParam);
    EXPECT_EQ(mips->imageForMag("a", 0, image, changed), kKXErrBadParam);
    EXPECT_EQ(mips->entryCount(), 0);
    float mag = 0;
    mips->magForKey("a", mag);
    EXPECT_EQ(mag, 1.0f);
    // The cast picks the `load` overload that takes an image.
    EXPECT_EQ(mips->load(static_cast<__KXImage*>(nullptr)), kKXErrBadParam);
}

TEST(StackMips, EnlargesLazily)
{
    auto mips = makeMips();
    KXCoreImage* image = nullptr;
    bool changed = false;
    ASSERT_EQ(mips->imageForMag("a", 2.0f, image, changed), kKXNoError);
    // The image still carries its filters, so the enlargement hasn't been drawn yet, though its
    // width is already known as 64 * 2 = 128.
    EXPECT_TRUE(image->hasFilterChain());
    EXPECT_EQ(image->extent().width, 128);
}

TEST(StackMips, AutoMipHasASmallerSideOf256)
{
    struct Case {
        _KXSize size;
        _KXSize expected;
        bool same;
    };
    // 4000 by 3000 is scaled by 256 / 3000, which gives 341.3 by 256; 300 by 5000 by 256 / 300,
    // which gives 256 by 4266.7. The smaller side of 300 by 200 is already below 256, so the
    // source itself is returned.
    for (const Case& test : {Case {{300, 200}, {300, 200}, true}, Case {{4000, 3000}, {341, 256}, false},
                             Case {{300, 5000}, {256, 4267}, false}}) {
        KXImagePtr source = KXImageMake({0, 0, test.size.width, test.size.height}, 8, 1);
        KXSharedPtrC<__KXImage> automip;
        ASSERT_EQ(KXCoreStackMips::createAutoImage(source.get(), automip.outRef()), kKXNoError);
        EXPECT_EQ(automip.get() == source.get(), test.same);
        EXPECT_NEAR(KXImageGetWidth(automip), test.expected.width, 1);
        EXPECT_NEAR(KXImageGetHeight(automip), test.expected.height, 1);
    }
}

TEST(StackMips, ACopySharesThePixelPair)
{
    auto mips = makeMips();
    KXSharedPtrCpp<KXCoreStackMips> copy;
    ASSERT_EQ(mips->createCopy(copy.outRef()), kKXNoError);
    // The copy points to the same pair, so the pixels aren't duplicated.
    EXPECT_EQ(copy->pixelPair(), mips->pixelPair());
    EXPECT_EQ(copy->name(), "base");
    EXPECT_EQ(copy->entryCount(), 0);
}

class StackMipsGPU : public RenderTest {};

TEST_F(StackMipsGPU, ReducesOnTheGPULikeTheCPU)
{
    KXImagePtr pixels = makeTestPicture({0, 0, 64, 48}, {});
    auto gpu = KXMakeShared<KXCoreStackMips>("gpu", true);
    ASSERT_EQ(gpu->load(pixels.get()), kKXNoError);
    // Without a texture the comparison below wouldn't exercise the GPU path at all.
    ASSERT_TRUE(gpu->pixelPair()->hasTexture());
    auto cpu = KXMakeShared<KXCoreStackMips>("cpu", false);
    ASSERT_EQ(cpu->load(pixels.get()), kKXNoError);

    KXCoreImage* one = nullptr;
    bool changed = false;
    ASSERT_EQ(gpu->imageForMag("a", 1.0f, one, changed), kKXNoError);
    // At magnification 1 the base image itself is returned, not a scaled copy.
    EXPECT_EQ(one, gpu->coreImage());

    KXCoreImage* fromGPU = nullptr;
    KXCoreImage* fromCPU = nullptr;
    ASSERT_EQ(gpu->imageForMag("a", 0.5f, fromGPU, changed), kKXNoError);
    ASSERT_EQ(cpu->imageForMag("a", 0.5f, fromCPU, changed), kKXNoError);
    EXPECT_EQ(fromGPU->extent().width, fromCPU->extent().width);
    // The store owns the image, hence the retain. Both results are drawn on the CPU, so that a
    // difference comes from the reduction and not from the drawing.
    KXImagePtr a = renderImage(KXRetain(fromGPU), kOnCPU);
    KXImagePtr b = renderImage(KXRetain(fromCPU), kOnCPU);
    ASSERT_TRUE(a && b);
    EXPECT_LE(maxDifference(a.get(), b.get()), 0.06f);
}

TEST(StackMips, FourQuarterTurnsBringThePixelsBackAndMoveToMemoryAndBack)
{
    auto mips = makeMips({0, 0, 12, 8});
    KXImagePtr original;
    // `rotate` changes the pixels held by the store, so the comparison at the end needs its own
    // copy.
    ASSERT_EQ(KXImageCreateCopy(mips->cpuPixels(), original.out()), kKXNoError);
    _KXRectF rect {0, 0, 12, 8};
    for (int turn = 0; turn < 4; ++turn) {
        KXCoreRotateParams params;
        params.initialize(kKXCoreRotate90CW, rect);
        ASSERT_EQ(mips->rotate(params, false, 1, false), kKXNoError);
        // Width and height swap with each quarter turn, from 12 by 8 to 8 by 12 and back. The next
        // parameters must be built from the current size.
        rect = {0, 0, rect.height, rect.width};
        EXPECT_EQ(mips->entryCount(), 0);
    }
    EXPECT_TRUE(picturesMatch(mips->cpuPixels(), original.get()));
    EXPECT_EQ(mips->releaseTexturesIfMemoryBacked(), kKXNoError);
    EXPECT_FALSE(mips->useTextures());
    EXPECT_TRUE(mips->coreImage());
}
