/*
 * Encodes small generated pictures with KXEncodePSD, decodes the bytes with KXDecodePSD and
 * compares the result with what went in. Everything stays in memory, so no sample files are
 * needed. The helpers filled and grey give samples that depend on their place, so a shifted row or
 * a swapped plane shows up as a difference. Where a mask needs values that the encoder doesn't
 * write, setMaskRecord changes the encoded bytes between the two calls.
 */
#include "Platform/Core/KXErrors.h"
#include "Platform/Document/KXImageCodec.h"

#include <gtest/gtest.h>

// Photoshop files through Magick++: the composite and each layer come back as they were written.

namespace {

// Each sample is value + x + y cut to a byte, where x counts samples and not pixels: with value
// 10, sample 5 of row 2 is 17. With four planes every fourth sample is alpha and stays 255.
// Creation is checked with EXPECT_EQ because gtest's ASSERT macros can't be used in a function
// that returns a value.
KXImagePtr filled(int width, int height, int planes, uint8_t value)
{
    KXImagePtr image;
    EXPECT_EQ(KXImageCreateWithParams2({0, 0, width, height}, 8, planes, kKXColorSpaceTypeRGB, planes == 4 ? 1 : 0,
                                       kKXImageDataSourceDefault, image.out()),
              kKXNoError);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width * planes; ++x)
            image->row(y)[x] = uint8_t(planes == 4 && x % 4 == 3 ? 255 : (value + x + y) & 0xff);
    return image;
}

} // namespace

TEST(PSD, LayersAndCompositeRoundTrip)
{
    const KXImagePtr composite = filled(40, 30, 3, 10);
    std::vector<KXDecodedLayer> layers(2);
    layers[0] = {"Background", {0, 0, 40, 30}, true, filled(40, 30, 4, 10)};
    // The image has exactly the size of the layer's rectangle, and its place on the canvas is held
    // by the rectangle alone.
    layers[1] = {"Top", {5, 7, 12, 9}, true, filled(12, 9, 4, 90)};
    QByteArray file;
    ASSERT_EQ(KXEncodePSD(composite, layers, file), kKXNoError);

    KXDecodedFile header;
    // With pixels off, the size and the layer count are filled in but no image is made.
    ASSERT_EQ(KXDecodePSD(KXBytesOf(file), {.pixels = false}, header), kKXNoError);
    EXPECT_EQ(header.size, (_KXSize {40, 30}));
    EXPECT_EQ(header.layerCount, 2);
    EXPECT_EQ(header.image, nullptr);

    KXDecodedFile decoded;
    ASSERT_EQ(KXDecodePSD(KXBytesOf(file), {}, decoded), kKXNoError);
    // These must be ASSERTs, since the lines after them dereference the image and index the
    // layers.
    ASSERT_NE(decoded.image, nullptr);
    EXPECT_EQ(decoded.fileDepth, 8);
    ASSERT_EQ(decoded.image->planes(), 3);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40 * 3; ++x)
            ASSERT_EQ(decoded.image->row(y)[x], composite->row(y)[x]) << x << "," << y;
    // Layers come back in the order they were given, so index 1 is "Top" again.
    ASSERT_EQ(decoded.layers.size(), 2u);
    EXPECT_EQ(decoded.layers[1].name, "Top");
    EXPECT_EQ(decoded.layers[1].bounds, (_KXRect {5, 7, 12, 9}));
    EXPECT_TRUE(decoded.layers[1].visible);
    const KXImagePtr& top = decoded.layers[1].image;
    ASSERT_EQ(top->planes(), 4);
    // All four planes are compared, so the constant alpha of 255 has to survive along with the
    // colours.
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 12 * 4; ++x)
            ASSERT_EQ(top->row(y)[x], layers[1].image->row(y)[x]) << x << "," << y;
}

// One plane without alpha, split down the middle: at width 12, columns 0 to 5 hold left and
// columns 6 to 11 hold right.
KXImagePtr grey(int width, int height, uint8_t left, uint8_t right)
{
    KXImagePtr image;
    EXPECT_EQ(KXImageCreateWithParams2({0, 0, width, height}, 8, 1, kKXColorSpaceTypeGray, 0, kKXImageDataSourceDefault,
                                       image.out()),
              kKXNoError);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image->row(y)[x] = x < width / 2 ? left : right;
    return image;
}

// What a layer is besides its pixels comes back as it was written: a hidden layer, a blend mode, an opacity apart from
// the layer's alpha, and a layer mask with its own place on the canvas. At 8 and at 16 bits, and as PSB.
TEST(PSD, VisibilityBlendOpacityAndMaskRoundTrip)
{
    for (const auto& [depth, large] : {std::pair {8, false}, std::pair {16, false}, std::pair {8, true}}) {
        SCOPED_TRACE(testing::Message() << depth << " bits" << (large ? ", PSB" : ""));
        const KXImagePtr flat = filled(40, 30, 3, 10);
        KXImagePtr composite;
        // Only the composite is brought to the tested depth. The layers are handed over with 8
        // bits even for the 16-bit file, which is why the checks below convert back to 8 bits
        // before comparing.
        ASSERT_EQ(KXImageCreateConverted(flat, depth, 3, composite.out()), kKXNoError);
        std::vector<KXDecodedLayer> layers(3);
        // Three planes, so this layer has no alpha of its own, and its opacity of 200 must not
        // turn up as alpha when it is read back.
        layers[0] = {"Background", {0, 0, 40, 30}, true, filled(40, 30, 3, 10)};
        layers[0].opacity = 200;
        layers[1] = {"Hidden \u00e9t\u00e9", {2, 3, 10, 8}, false, filled(10, 8, 4, 50)};
        layers[1].blend = 'scrn';
        layers[2] = {"Masked", {5, 7, 12, 9}, true, filled(12, 9, 4, 90)};
        // The trailing space belongs to the four-character code.
        layers[2].blend = 'mul ';
        layers[2].opacity = 128;
        layers[2].mask = grey(12, 9, 0, 255);
        // The mask's rectangle must have the size of the mask image; here it equals the layer's
        // rectangle.
        layers[2].maskBounds = {5, 7, 12, 9};
        KXEncodeRequest request;
        request.densityUnit = kKXDensityUnitsPerInch;
        // The two densities differ, so an exchange of the axes would be noticed.
        request.densityX = 300;
        request.densityY = 240;
        QByteArray file;
        ASSERT_EQ(KXEncodePSD(composite, layers, file, request, large), kKXNoError);
        // The version follows the four signature bytes: 1 for PSD, 2 for PSB. The length is passed
        // because the literal starts with a zero byte, which would otherwise end it.
        EXPECT_EQ(file.mid(4, 2), large ? QByteArray("\0\2", 2) : QByteArray("\0\1", 2));

        KXDecodedFile decoded;
        ASSERT_EQ(KXDecodePSD(KXBytesOf(file), {}, decoded), kKXNoError);
        EXPECT_EQ(decoded.fileDepth, depth);
        EXPECT_EQ(decoded.densityX, 300);
        EXPECT_EQ(decoded.densityY, 240);
        ASSERT_EQ(decoded.layers.size(), 3u);
        EXPECT_TRUE(decoded.layers[0].visible);
        // The blend mode of this layer was left at its default, which reads back as normal.
        EXPECT_EQ(decoded.layers[0].blend, uint32_t('norm'));
        EXPECT_EQ(decoded.layers[0].opacity, 200);
        EXPECT_EQ(decoded.layers[0].mask, nullptr);
        KXImagePtr background;
        ASSERT_EQ(KXImageCreateConverted(decoded.layers[0].image, 8, 4, background.out()), kKXNoError);
        // Row 12, pixel 7: index 4 * 7 + 3 = 31 is that pixel's alpha.
        EXPECT_EQ(background->row(12)[4 * 7 + 3], 255) << "a layer without alpha is opaque under its opacity";
        EXPECT_EQ(decoded.layers[1].name, "Hidden \u00e9t\u00e9");
        EXPECT_FALSE(decoded.layers[1].visible);
        EXPECT_EQ(decoded.layers[1].blend, uint32_t('scrn'));
        const KXDecodedLayer& masked = decoded.layers[2];
        EXPECT_TRUE(masked.visible);
        EXPECT_EQ(masked.blend, uint32_t('mul '));
        EXPECT_EQ(masked.opacity, 128);
        EXPECT_EQ(masked.bounds, (_KXRect {5, 7, 12, 9}));
        ASSERT_NE(masked.mask, nullptr);
        EXPECT_EQ(masked.maskBounds, (_KXRect {5, 7, 12, 9}));
        ASSERT_EQ(masked.mask->planes(), 1);
        KXImagePtr mask8;
        ASSERT_EQ(KXImageCreateConverted(masked.mask, 8, 1, mask8.out()), kKXNoError);
        // Columns 1 and 10 lie on either side of the mask's edge at column 6.
        EXPECT_EQ(mask8->row(4)[1], 0);
        EXPECT_EQ(mask8->row(4)[10], 255);
        // The layer's own pixels, whose alpha neither the opacity nor the mask has touched.
        KXImagePtr pixels;
        ASSERT_EQ(KXImageCreateConverted(masked.image, 8, 4, pixels.out()), kKXNoError);
        // Equality is exact at 16 bits too, so going from 8 bits to 16 and back must not lose a
        // level.
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 12 * 4; ++x)
                ASSERT_EQ(pixels->row(y)[x], layers[2].image->row(y)[x]) << x << "," << y;
    }
}

TEST(PSD, DamagedFileIsRefused)
{
    // The header is cut off after the height: 4 bytes of signature, 2 of version, 6 reserved, 2
    // for the channel count and 4 for the height make 18. The length is explicit because the
    // literal holds zero bytes.
    QByteArray file("8BPS\0\1\0\0\0\0\0\0\0\3\0\0\0\40", 18);
    KXDecodedFile decoded;
    EXPECT_NE(KXDecodePSD(KXBytesOf(file), {}, decoded), kKXNoError);
}

namespace {

/// Rewrites the outside colour and the flags of the mask record whose rectangle is `bounds`, as other programs write
/// them: the writer here always gives 255 and no flags.
void setMaskRecord(QByteArray& file, _KXRect bounds, uint8_t outside, uint8_t flags)
{
    // The record is found by its first 20 bytes: the length 20, then top, left, bottom and right,
    // each as a big-endian 32-bit number. For {20, 10, 10, 20} that is 20, 10, 20, 30, 30.
    QByteArray record;
    for (const int32_t value : {20, bounds.y, bounds.x, bounds.y + bounds.height, bounds.x + bounds.width})
        for (int shift = 24; shift >= 0; shift -= 8)
            record.append(char(uint8_t(value >> shift)));
    // The first match is taken, so the rectangle should be one whose byte pattern appears nowhere
    // earlier in the file.
    const qsizetype at = file.indexOf(record);
    ASSERT_GE(at, 0);
    // The length and the four edges take 4 + 16 bytes, so the outside colour is at offset 20 and
    // the flags follow it.
    file[at + 20] = char(outside);
    file[at + 21] = char(flags);
}

} // namespace

// A layer mask acts over its layer's whole rectangle: where its own rectangle doesn't reach, its outside colour holds;
// an inverted mask is turned around, and a disabled one hides nothing. A layer at x 10..39 with a white mask at
// x 20..29, at 8 and 16 bits.
TEST(PSD, AMaskIsBroughtToItsLayersRectangle)
{
    constexpr uint8_t kDisabled = 0x02, kInverted = 0x04;
    struct Case {
        int depth;
        uint8_t outside, flags;
        bool hasMask;
        uint8_t left, middle, right; // the mask at canvas x 15, 25 and 35
    };
    // The inverted case swaps both parts: the white middle becomes 0 and the outside of 0 becomes
    // 255. In the disabled case no mask is expected, so its last three numbers aren't looked at.
    for (const Case& c : {Case {8, 0, 0, true, 0, 255, 0}, Case {8, 255, 0, true, 255, 255, 255},
                          Case {16, 0, 0, true, 0, 255, 0}, Case {16, 255, 0, true, 255, 255, 255},
                          Case {8, 0, kInverted, true, 255, 0, 255}, Case {8, 0, kDisabled, false, 0, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << c.depth << " bits, outside " << int(c.outside) << ", flags "
                                        << int(c.flags));
        const KXImagePtr flat = filled(64, 48, 3, 128);
        KXImagePtr composite;
        ASSERT_EQ(KXImageCreateConverted(flat, c.depth, 3, composite.out()), kKXNoError);
        std::vector<KXDecodedLayer> layers(2);
        layers[0] = {"Background", {0, 0, 64, 48}, true, filled(64, 48, 3, 128)};
        layers[1] = {"Top", {10, 10, 30, 20}, true, filled(30, 20, 4, 200)};
        layers[1].mask = grey(10, 20, 255, 255);
        // Covers the middle third of the layer's width and its whole height, so the outside colour
        // matters to the left and right only.
        layers[1].maskBounds = {20, 10, 10, 20};
        QByteArray file;
        ASSERT_EQ(KXEncodePSD(composite, layers, file), kKXNoError);
        // Has to come after encoding and before either decode, since both read the patched bytes.
        setMaskRecord(file, layers[1].maskBounds, c.outside, c.flags);

        KXDecodedFile stored;
        ASSERT_EQ(KXDecodePSD(KXBytesOf(file), {}, stored), kKXNoError);
        ASSERT_EQ(stored.layers.size(), 2u);
        EXPECT_EQ(stored.layers[1].maskBounds, (_KXRect {20, 10, 10, 20})) << "unless asked, a mask is as stored";

        KXDecodedFile decoded;
        ASSERT_EQ(KXDecodePSD(KXBytesOf(file), {.normalizeMasks = true}, decoded), kKXNoError);
        ASSERT_EQ(decoded.layers.size(), 2u);
        const KXDecodedLayer& top = decoded.layers[1];
        EXPECT_EQ(top.bounds, (_KXRect {10, 10, 30, 20}));
        ASSERT_EQ(top.mask != nullptr, c.hasMask);
        // The ASSERT above has already settled that a missing mask is the expected result here.
        if (!top.mask)
            continue;
        EXPECT_EQ(top.maskBounds, top.bounds);
        // The mask image counts from its own corner; its place on the canvas is in maskBounds.
        ASSERT_EQ(top.mask->bounds(), (_KXRect {0, 0, 30, 20}));
        EXPECT_EQ(top.mask->depth(), c.depth);
        KXImagePtr mask8;
        ASSERT_EQ(KXImageCreateConverted(top.mask, 8, 1, mask8.out()), kKXNoError);
        // First and last of the 20 rows. The columns are canvas positions less the layer's x of
        // 10, so 15, 25 and 35 become 5, 15 and 25.
        for (const int y : {0, 19}) {
            EXPECT_EQ(mask8->row(y)[15 - 10], c.left) << y;
            EXPECT_EQ(mask8->row(y)[25 - 10], c.middle) << y;
            EXPECT_EQ(mask8->row(y)[35 - 10], c.right) << y;
        }
    }
}
