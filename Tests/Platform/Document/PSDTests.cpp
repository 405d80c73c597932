#include "Platform/Core/KXErrors.h"
#include "Platform/Document/KXImageCodec.h"

#include <gtest/gtest.h>

// Photoshop files through Magick++: the composite and each layer come back as they were written.

namespace {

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
    layers[1] = {"Top", {5, 7, 12, 9}, true, filled(12, 9, 4, 90)};
    QByteArray file;
    ASSERT_EQ(KXEncodePSD(composite, layers, file), kKXNoError);

    KXDecodedFile header;
    ASSERT_EQ(KXDecodePSD(KXBytesOf(file), {.pixels = false}, header), kKXNoError);
    EXPECT_EQ(header.size, (_KXSize {40, 30}));
    EXPECT_EQ(header.layerCount, 2);
    EXPECT_EQ(header.image, nullptr);

    KXDecodedFile decoded;
    ASSERT_EQ(KXDecodePSD(KXBytesOf(file), {}, decoded), kKXNoError);
    ASSERT_NE(decoded.image, nullptr);
    EXPECT_EQ(decoded.fileDepth, 8);
    ASSERT_EQ(decoded.image->planes(), 3);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40 * 3; ++x)
            ASSERT_EQ(decoded.image->row(y)[x], composite->row(y)[x]) << x << "," << y;
    ASSERT_EQ(decoded.layers.size(), 2u);
    EXPECT_EQ(decoded.layers[1].name, "Top");
    EXPECT_EQ(decoded.layers[1].bounds, (_KXRect {5, 7, 12, 9}));
    EXPECT_TRUE(decoded.layers[1].visible);
    const KXImagePtr& top = decoded.layers[1].image;
    ASSERT_EQ(top->planes(), 4);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 12 * 4; ++x)
            ASSERT_EQ(top->row(y)[x], layers[1].image->row(y)[x]) << x << "," << y;
}

TEST(PSD, DamagedFileIsRefused)
{
    QByteArray file("8BPS\0\1\0\0\0\0\0\0\0\3\0\0\0\40", 18);
    KXDecodedFile decoded;
    EXPECT_NE(KXDecodePSD(KXBytesOf(file), {}, decoded), kKXNoError);
}
