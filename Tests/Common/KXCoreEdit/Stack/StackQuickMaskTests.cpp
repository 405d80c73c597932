/*
 * Builds a mask from a photo and two rough strokes, one over what to keep and one over what to
 * drop, and checks each step of that. The strokes are merged into a trimap, the photo is reduced
 * to three planes, and createMaskPixels segments the photo between the strokes at the requested
 * scale. The photo is half red and half blue, so the right answer for any pixel follows from its
 * column. Refining an existing mask is tried separately.
 */
#include "Common/KXCoreEdit/Stack/KXCoreStackQuickMask.h"
#include "Common/KXCoreImage/Engine/KXCorePixelPair.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"

#include <gtest/gtest.h>

namespace {

/// Opens the protected steps.
class OpenQuickMask : public KXCoreStackQuickMask {
public:
    using KXCoreStackQuickMask::createImagePixels;
    using KXCoreStackQuickMask::createMaskSourcePixels;
};

/// A 16-bit RGB photo: red on the left half, blue on the right.
KXImagePtr makePhoto(_KXRect bounds, int planes = 3)
{
    // The bounds may start away from zero, so the loops and the halfway column are counted from
    // their origin. With 64 columns from 0, columns 0 to 31 are red.
    KXImagePtr photo = KXImageMake(bounds, 16, planes);
    for (int y = bounds.y; y < bounds.y + bounds.height; ++y)
        for (int x = bounds.x; x < bounds.x + bounds.width; ++x) {
            uint16_t* pixel = photo->pixel<uint16_t>(x, y);
            const bool left = x < bounds.x + bounds.width / 2;
            pixel[0] = left ? 60000 : 3000;
            pixel[1] = 5000;
            pixel[2] = left ? 3000 : 60000;
            if (planes == 4)
                pixel[3] = 65535;
        }
    return photo;
}

/// A one-plane stroke image with a square set.
KXImagePtr makeStroke(_KXRect bounds, _KXRect square)
{
    // Only the square is written, so the rest counts as unmarked because KXImageMake starts at
    // zero. The square has to lie within the bounds.
    KXImagePtr stroke = KXImageMake(bounds, 8, 1);
    for (int y = square.y; y < square.y + square.height; ++y)
        for (int x = square.x; x < square.x + square.width; ++x)
            stroke->pixel<uint8_t>(x, y)[0] = 255;
    return stroke;
}

} // namespace

TEST(StackQuickMask, KeepWinsOverDropInTheTrimap)
{
    auto quick = KXMakeShared<OpenQuickMask>();
    const _KXRect bounds {0, 0, 8, 4};
    KXImagePtr keep = makeStroke(bounds, {0, 0, 4, 4});
    KXImagePtr drop = makeStroke(bounds, {2, 0, 4, 4});
    KXSharedPtrC<__KXImage> trimap;
    ASSERT_EQ(quick->createMaskSourcePixels(keep.get(), drop.get(), trimap.outRef()), kKXNoError);
    // Keep covers columns 0 to 3 and drop 2 to 5. The overlap in 2 and 3 becomes 127, the value
    // for keep; 255 marks drop alone, and 0 in columns 6 and 7 leaves the choice to the
    // segmentation.
    const uint8_t expected[8] = {127, 127, 127, 127, 255, 255, 0, 0};
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(trimap->pixel<uint8_t>(x, 1)[0], expected[x]) << x;
    // Both strokes are needed: a missing keep image is an error, not an empty stroke.
    EXPECT_EQ(quick->createMaskSourcePixels(nullptr, drop.get(), trimap.outRef()), kKXErrNoObject);
}

TEST(StackQuickMask, BoundsItsWorkingWidthAndDropsAlpha)
{
    // A width of 4000 is brought down to 2000. Height plays no part, so the photo of 1000 by 3000
    // below keeps its full scale.
    EXPECT_FLOAT_EQ(KXCoreStackQuickMask::calcScale({0, 0, 4000, 3000}, 1), 0.5f);
    EXPECT_FLOAT_EQ(KXCoreStackQuickMask::calcScale({0, 0, 1000, 3000}, 1), 1);

    auto quick = KXMakeShared<OpenQuickMask>();
    KXImagePtr rgba = makePhoto({0, 0, 8, 8}, 4);
    KXSharedPtrC<__KXImage> prepared;
    ASSERT_EQ(quick->createImagePixels(rgba.get(), prepared.outRef()), kKXNoError);
    EXPECT_EQ(KXImageGetNumPlanes(prepared), 3);
    EXPECT_EQ(prepared->pixel<uint16_t>(1, 1)[0], 60000);
    KXSharedPtrC<__KXImage> again;
    ASSERT_EQ(quick->createImagePixels(prepared, again.outRef()), kKXNoError);
    // An image that already has three planes comes back as the same object, without a copy.
    EXPECT_EQ(again.get(), prepared.get());
}

TEST(StackQuickMask, SegmentsThePhotoBetweenTheScribbles)
{
    const _KXRect bounds {0, 0, 64, 32};
    auto quick = KXMakeShared<KXCoreStackQuickMask>();
    quick->setImagePixels(makePhoto(bounds).get());
    // Columns 4 to 9 lie well inside the red half, and the drop stroke's columns 50 to 55 inside
    // the blue one, so the border at column 32 must be found from the colours.
    quick->setKeepPixels(makeStroke(bounds, {4, 12, 6, 6}).get());
    quick->setDropPixels(makeStroke(bounds, {50, 12, 6, 6}).get());
    quick->setApplyScale(0.5f);
    KXSharedPtrCpp<KXCorePixelPair> mask;
    ASSERT_EQ(quick->createMaskPixels(mask.outRef()), kKXNoError);
    const __KXImage* pixels = mask->cpuPixels();
    ASSERT_TRUE(pixels);
    EXPECT_EQ(KXImageGetWidth(pixels), 32);
    EXPECT_EQ(KXImageGetHeight(pixels), 16);
    EXPECT_EQ(KXImageGetDepth(pixels), 16);
    // At half scale mask pixel (4, 8) is photo pixel (8, 16), under the keep stroke. Pixel (28, 8)
    // is (56, 16), just beside the drop stroke, so its value comes from the segmentation.
    EXPECT_GT(pixels->pixel<uint16_t>(4, 8)[0], 60000) << "the red half is kept";
    EXPECT_LT(pixels->pixel<uint16_t>(28, 8)[0], 5000) << "the blue half is dropped";

    // A stroke of 32 by 32 doesn't fit the photo's 64 by 32. The call must refuse it and leave the
    // result null.
    quick->setKeepPixels(makeStroke({0, 0, 32, 32}, {4, 4, 4, 4}).get());
    KXSharedPtrCpp<KXCorePixelPair> mismatched;
    EXPECT_EQ(quick->createMaskPixels(mismatched.outRef()), kKXErrBadData);
    EXPECT_FALSE(mismatched);
}

TEST(StackQuickMask, SegmentsAnEightBitPhotoAsItsSixteenBitForm)
{
    const _KXRect bounds {0, 0, 64, 32};
    KXImagePtr deep = makePhoto(bounds);
    KXImagePtr photo;
    ASSERT_EQ(KXImageConvertToDepth(deep.get(), 8, photo.out()), kKXNoError);
    ASSERT_EQ(KXImageGetDepth(photo), 8);
    // Each run gets its own KXCoreStackQuickMask, so nothing from the first segmentation can reach
    // the second. No scale is set, and the masks are compared over the photo's full size.
    const auto segment = [&](__KXImage* pixels) {
        auto quick = KXMakeShared<KXCoreStackQuickMask>();
        quick->setImagePixels(pixels);
        quick->setKeepPixels(makeStroke(bounds, {4, 12, 6, 6}).get());
        quick->setDropPixels(makeStroke(bounds, {50, 12, 6, 6}).get());
        KXSharedPtrCpp<KXCorePixelPair> mask;
        // EXPECT is used because gtest's ASSERT returns without a value, which a lambda returning
        // the mask can't do.
        EXPECT_EQ(quick->createMaskPixels(mask.outRef()), kKXNoError);
        return mask;
    };
    const KXSharedPtrCpp<KXCorePixelPair> fromDeep = segment(deep.get());
    const KXSharedPtrCpp<KXCorePixelPair> fromShallow = segment(photo.get());
    ASSERT_TRUE(fromDeep && fromShallow);
    const __KXImage* a = fromDeep->cpuPixels();
    const __KXImage* b = fromShallow->cpuPixels();
    // One 8-bit step is 257 in 16 bits, as 65535 / 255 = 257, so the masks may differ by two such
    // steps, 514, for what the photo loses in the conversion.
    for (int y = 0; y < bounds.height; ++y)
        for (int x = 0; x < bounds.width; ++x)
            ASSERT_NEAR(a->pixel<uint16_t>(x, y)[0], b->pixel<uint16_t>(x, y)[0], 2 * 257) << x << "," << y;
}

TEST(StackQuickMask, RefinesAMaskAtItsOwnSize)
{
    const _KXRect bounds {0, 0, 64, 32};
    // The rough mask ends at column 30, two columns short of the colour border at 32, so the
    // refinement has an edge in the photo close to the mask's own.
    KXImagePtr rough = KXImageMake(bounds, 16, 1);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 30; ++x)
            rough->pixel<uint16_t>(x, y)[0] = 65535;
    auto pair = KXMakeShared<KXCorePixelPair>(rough.get(), nullptr);
    auto quick = KXMakeShared<KXCoreStackQuickMask>();
    KXSharedPtrCpp<KXCorePixelPair> refined;
    ASSERT_EQ(quick->createRefinedMask(pair, makePhoto(bounds).get(), false, 2, nullptr, refined.outRef()), kKXNoError);
    ASSERT_TRUE(refined && refined->cpuPixels());
    EXPECT_EQ(KXImageGetWidth(refined->cpuPixels()), 64);
    EXPECT_EQ(KXImageGetHeight(refined->cpuPixels()), 32);
    // Without a mask there is nothing to refine, and the call reports that as an error.
    EXPECT_EQ(quick->createRefinedMask(nullptr, nullptr, false, 2, nullptr, refined.outRef()), kKXErrNoObject);
}
