/*
 * Checks BlurHash text, conversion to and from QImage, cropping to an aspect ratio, shared picture
 * references, and colour and temperature conversion. Several tests draw their input with
 * coordinateImage, whose pixels encode their own position, so a shifted, padded or wrongly cropped
 * result shows in the values. Expected results come from outside the code under test where
 * possible: a Python module for BlurHash and a cubic fit for the black-body curve. Refusals are
 * checked together with what they leave in the caller's output.
 */
#include "Common/Utilities/KXQtImageRefMsg.h"
#include "Common/Utilities/KXQtImageUtils.h"
#include "Common/Utilities/KXTempTint.h"
#include "Common/Utilities/blurhash_decode.h"
#include "Platform/Core/KXImageAccess.h"
#include "Tests/Support/TestSupport.h"

namespace {

using Images = KXQtImageUtils;

/// Red counts the columns and green the rows, each from 1.
KXImagePtr coordinateImage(_KXRect bounds)
{
    KXImagePtr image = KXImageMake(bounds, 8, 3);
    for (int y = 0; y < bounds.height; ++y) {
        for (int x = 0; x < bounds.width; ++x) {
            // Pixels are addressed in the picture's own coordinates, which start at the corner of
            // its bounds, while the colours count from that corner. A picture at {10, -20} thus
            // has the same bytes as one at {0, 0}.
            uint8_t* pixel = image->pixel(bounds.x + x, bounds.y + y);
            pixel[0] = uint8_t(x + 1);
            pixel[1] = uint8_t(y + 1);
            // Blue mixes both axes, so that the channels differ: column 8 in row 4 gives 8 * 4 /
            // 16 + 8 = 10. All three values wrap above 255, so positions are only unique in
            // pictures up to 255 pixels a side.
            pixel[2] = uint8_t(x * y / 16 + x);
        }
    }
    return image;
}

QByteArray bytesOf(const KXImagePtr& image)
{
    // Copies the bytes, so the result stays valid when the caller passes a temporary picture. The
    // comparisons rely on rows without padding.
    return QByteArray(image->data<char>(), qsizetype(image->byteCount()));
}

} // namespace

TEST(BlurHash, AgreesWithThePythonModule)
{
    const KXImagePtr picture = coordinateImage({0, 0, 120, 90});
    for (const auto& [across, down] : {std::pair {1, 1}, {4, 3}, {6, 6}}) {
        QString hash;
        ASSERT_OK(Images::createBlurHash(picture, nullptr, across, down, hash));
        const ProgramResult reference = runPython(R"(
import blurhash, io, sys
from PIL import Image
png = io.BytesIO()
Image.frombytes('RGB', (120, 90), sys.stdin.buffer.read()).save(png, 'PNG')
text = blurhash.encode(png, int(sys.argv[1]), int(sys.argv[2]))
sys.stdout.buffer.write(text.encode() + blurhash.decode(text, 20, 12).tobytes()))",
                                                  {QString::number(across), QString::number(down)}, bytesOf(picture));
        ASSERT_EQ(reference.exitCode, 0) << reference.errors.toStdString();
        // The script writes the text and the decoded pixels back to back with no separator, so the
        // length has to split them. A BlurHash has 4 + 2 * across * down characters: 6 for 1 by 1,
        // 28 for 4 by 3 and 76 for 6 by 6.
        EXPECT_EQ(hash, QString(reference.output.first(4 + 2 * across * down)));

        KXImagePtr painted;
        ASSERT_OK(Images::createBlurHashImage(hash, 20, 12, painted.outRef()));
        const QByteArray expected = reference.output.last(20 * 12 * 3);
        for (qsizetype i = 0; i < expected.size(); ++i) {
            // The decoders may round differently by one step. The cast matters where char is
            // signed: a byte of 200 would otherwise compare as -56.
            ASSERT_NEAR(painted->data()[i], uint8_t(expected[i]), 1) << i;
        }
    }
}

TEST(BlurHash, RefusesBadInput)
{
    uint8_t across = 0;
    uint8_t down = 0;
    std::vector<QVector3D> components;
    ASSERT_OK(Images::createBlurHashImageCoefficients("LEHV6nWB2yk8pyo0adR*.7kCMdnj00x", across, down, components));
    // 4 by 3 components need 4 + 2 * 12 = 28 characters, and this text has 31. The further full
    // pair counts as a 13th component, and the odd last character adds none.
    EXPECT_EQ(std::tuple(across, down, components.size()), std::tuple(4, 3, 13));

    // Among these is the sample above cut to ten characters: its first character still announces 4
    // by 3 components, which the rest can't supply.
    for (const char* text : {"", "0", "LEHV6nWB2y", "00 000", "00é000", "~~~~~~~~"}) {
        KXImagePtr image;
        EXPECT_EQ(Images::createBlurHashImage(text, 4, 4, image.outRef()), kKXErrBadData) << text;
        EXPECT_FALSE(image);
    }
    // A picture without pixels has no average to summarise: no text is written.
    const uint8_t pixel[3] = {10, 20, 30};
    for (const auto& [width, height] : {std::pair {0, 1}, {1, 0}, {-1, 1}}) {
        // The buffer starts with known text, so a write before the refusal would show.
        char text[kBlurHashBufferSize] = "kept";
        EXPECT_FALSE(encodeBlurHash(4, 3, width, height, pixel, 8, false, 3, text)) << width << 'x' << height;
        EXPECT_STREQ(text, "kept");
    }
    QString hash = "kept";
    // This strip does have pixels, yet it can't be summarised; the caller's string must survive
    // that failure too.
    EXPECT_EQ(Images::createBlurHash(coordinateImage({0, 0, 600, 1}).get(), nullptr, 10, 1, hash), kKXErrFailed);
    EXPECT_EQ(hash, "kept");
    // Only colour pictures are summarised; one with transparency is summarised as if it were opaque.
    const KXImagePtr grey = KXImageMake({0, 0, 8, 8}, 8, 1);
    EXPECT_EQ(Images::createBlurHash(grey.get(), nullptr, 4, 3, hash), kKXErrSizeMismatch);
    EXPECT_EQ(hash, "kept");
    EXPECT_EQ(Images::createBlurHash(nullptr, nullptr, 4, 3, hash), kKXErrBadParam);
    const KXImagePtr picture = coordinateImage({0, 0, 40, 30});
    const KXImagePtr withAlpha = KXImageMake(picture->bounds(), 8, 4);
    // Gives all four planes a defined value first, because the picture copied over them has only
    // three.
    ASSERT_OK(KXImageFillColor(withAlpha, {0, 0, 0, 0}, 0, 4));
    ASSERT_OK(KXImageBlit(picture, picture->bounds(), withAlpha, withAlpha->bounds()));
    QString opaque;
    ASSERT_OK(Images::createBlurHash(picture.get(), nullptr, 4, 3, opaque));
    QString transparent;
    ASSERT_OK(Images::createBlurHash(withAlpha.get(), nullptr, 4, 3, transparent));
    // The length follows from the component counts alone, 28 characters for 4 by 3, whatever the
    // colours are.
    EXPECT_EQ(transparent.size(), opaque.size());
}

TEST(ImageUtils, ConvertsToAndFromQImage)
{
    // Seven RGB pixels take 21 bytes, but QImage pads each scan line to a multiple of four, here
    // 24. The conversion back has to skip the 3 spare bytes per row or the comparison fails.
    const KXImagePtr picture = coordinateImage({-3, 5, 7, 4});
    // Going up to 16 or 32 bits and back to 8 must return each byte exactly, so no tolerance is
    // given.
    for (const int depth : {8, 16, 32}) {
        KXImagePtr deep;
        ASSERT_OK(KXImageConvertToDepth(picture, depth, deep.out()));
        const QImage converted = Images::createQImageFromKXImage(deep).convertToFormat(QImage::Format_RGB888);
        EXPECT_EQ(bytesOf(KXAdoptC(Images::createKXImageFromQImage(converted))), bytesOf(picture)) << depth;
    }

    // Premultiplied colours are divided in single precision and truncated, so an opaque-looking 7 of 7 gives 254; a
    // colour above its alpha (no valid premultiplied pixel) saturates instead of wrapping round.
    QImage premultiplied(5, 1, QImage::Format_ARGB32_Premultiplied);
    // Half-transparent red of 64 becomes 64 * 255 / 128 = 127.5, cut to 127 (7f), and green of 32
    // becomes 63.75, cut to 63 (3f).
    premultiplied.setPixel(0, 0, qRgba(64, 32, 0, 128));
    // With an alpha of 0 there is nothing to divide by; the pixel has to come out as four zeros.
    premultiplied.setPixel(1, 0, 0);
    premultiplied.setPixel(2, 0, qRgba(7, 3, 0, 7));
    premultiplied.setPixel(3, 0, qRgba(3, 9, 1, 9));
    premultiplied.setPixel(4, 0, qRgba(255, 2, 1, 1));
    EXPECT_EQ(bytesOf(KXAdoptC(Images::createKXImageFromQImage(premultiplied))).toHex(),
              "7f3f008000000000fe6d000754ff1c09ffffff01");
    // Only three or four planes make a picture.
    for (const int planes : {1, 2, 5}) {
        const KXImagePtr image = KXImageMake({0, 0, 2, 2}, 8, planes);
        EXPECT_TRUE(Images::createQImageFromKXImage(image).isNull()) << planes;
    }
    EXPECT_EQ(Images::createKXImageFromQImage({}), nullptr);
    EXPECT_TRUE(Images::createQImageFromKXImage(nullptr).isNull());
}

TEST(ImageRefMsg, EachCopyHoldsAReferenceOfItsOwn)
{
    // The create function hands over a reference, which KXAdoptC takes without adding another. The
    // count read next is the baseline for the rest of the test.
    const KXImagePtr image = KXAdoptC(KXQtImageUtils::createKXImageFromQImage(QImage(2, 2, QImage::Format_ARGB32)));
    ASSERT_TRUE(image);
    const int alone = image->RefCount();
    {
        KXQtImageRefMsg message;
        EXPECT_EQ(message.getImageRef(), nullptr);
        message.setImageRef(image);
        const KXQtImageRefMsg copy = message;
        KXQtImageRefMsg assigned;
        assigned = copy;
        const QVariant carried = QVariant::fromValue(assigned);
        // The four extra references belong to message, copy, assigned and the copy inside the
        // QVariant.
        EXPECT_EQ(image->RefCount(), alone + 4);
        message.setImageRef(nullptr);
        EXPECT_EQ(image->RefCount(), alone + 3);
        EXPECT_EQ(carried.value<KXQtImageRefMsg>().getImageRef(), image.get());
    }
    // Leaving the block destroys the remaining holders, and each must release exactly one
    // reference.
    EXPECT_EQ(image->RefCount(), alone);
}

TEST(ImageUtils, CropsToAnAspectRatioWithinTheImage)
{
    // The crop is given relative to the image's corner. At 8:1 a 160 by 120 picture keeps its
    // width and 160 / 8 = 20 rows, with (120 - 20) / 2 = 50 rows above them. A ratio of 401:300 is
    // within 0.01 of 4:3, so nothing is cut, and a target with a zero side also leaves the picture
    // whole.
    const struct {
        _KXSize image, target;
        _KXRect crop;
    } cases[] = {
        {{160, 120}, {3, 2}, {0, 8, 160, 107}},   {{120, 160}, {2, 3}, {7, 0, 107, 160}},
        {{160, 120}, {1, 1}, {20, 0, 120, 120}},  {{120, 160}, {2, 1}, {0, 50, 120, 60}},
        {{160, 120}, {8, 1}, {0, 50, 160, 20}},   {{160, 120}, {401, 300}, {0, 0, 160, 120}},
        {{160, 120}, {0, 100}, {0, 0, 160, 120}},
    };
    for (const auto& [size, target, crop] : cases) {
        SCOPED_TRACE(testing::Message() << target.width << ':' << target.height);
        const KXImagePtr image = coordinateImage({10, -20, size.width, size.height});
        KXImagePtr result;
        ASSERT_OK(Images::correctAspectRatio(target, image, 0.01f, result.outRef()));
        ASSERT_EQ(result->bounds().size(), crop.size());
        const uint8_t* last = result->data() + result->byteCount() - 3;
        // The last pixel's red and green are its column and row counted from 1, which equal the
        // crop's exclusive right and bottom edges. For the square crop the last column is 139, its
        // red is 140, and 20 + 120 = 140.
        EXPECT_EQ(std::pair(int(last[0]), int(last[1])), std::pair(crop.right(), crop.bottom()));
        // The very same picture comes back exactly when there is nothing to cut, so a caller may
        // then share pixels with its input.
        EXPECT_EQ(result.get() == image.get(), crop.size() == size);
    }
    // An image without pixels gives what the creation of an empty crop answers, and nothing.
    KXImagePtr result;
    EXPECT_NE(Images::correctAspectRatio({3, 2}, nullptr, 0.01f, result.outRef()), kKXNoError);
    EXPECT_FALSE(result);
}

TEST(ImageUtils, ConvertsColoursBetweenWorkingAndDisplaySpace)
{
    const QColor shown(200, 80, 60, 99);
    const QColor working = Images::workingColorFromDisplayColor(shown);
    // Guards against a conversion that merely returns its input, which would pass the round trip
    // below.
    EXPECT_LT(working.hsvSaturation(), shown.hsvSaturation());
    const QColor back = Images::displayColorFromWorkingColor(working);
    EXPECT_NEAR(back.red(), shown.red(), 2);
    EXPECT_NEAR(back.green(), shown.green(), 2);
    // Alpha takes no part in the conversion and must be exact, while the colours may drift by 2.
    EXPECT_EQ(back.alpha(), 99);
}

TEST(TempTint, FollowsTheBlackBodyCurve)
{
    // 2856 K is the standard illuminant A.
    const std::array<double, 4> cases[]
        = {{6500, 0, 0.9691, 1.1218}, {5000, 0, 0.9815, 0.8625}, {6500, 10, 0.9500, 1.0877}, {2856, 0, 1.0985, 0.3558}};
    // Each row holds temperature, tint, X and Z. The values are on the scale where Y is 1.
    for (const auto& [temperature, tint, x, z] : cases) {
        double xyz[3];
        KXTempTintToXYZ(temperature, tint, xyz);
        EXPECT_NEAR(xyz[0], x, 5e-4) << temperature;
        EXPECT_NEAR(xyz[2], z, 5e-4) << temperature;
    }

    // Between 3000 and 3300 K the curve follows Kim's cubic fit of the Planckian locus to within 0.0003 in u and v,
    // which the line at 325 mired as printed in the sources (u 0.24702) misses by 0.0007.
    for (const double temperature : {1e6 / 325, 3100.0, 3200.0}) {
        const double t = temperature;
        // The fit gives x from the temperature and then y from x. At 3100 K x is about 0.4297 and
        // y about 0.4017.
        const double x = -0.2661239e9 / (t * t * t) - 0.2343589e6 / (t * t) + 0.8776956e3 / t + 0.179910;
        const double y = -0.9549476 * x * x * x - 1.37418593 * x * x + 2.09137015 * x - 0.16748867;
        double xyz[3];
        KXTempTintToXYZ(temperature, 0, xyz);
        // Both sides are brought to the same u and v: 4X / (X + 15Y + 3Z) and 6Y over the same
        // sum, or 4x and 6y over -2x + 12y + 3. At 3100 K the fit gives about 0.2469 and 0.3462.
        const double denominator = xyz[0] + 15 * xyz[1] + 3 * xyz[2];
        const double planckDenominator = -2 * x + 12 * y + 3;
        EXPECT_NEAR(4 * xyz[0] / denominator, 4 * x / planckDenominator, 3e-4) << temperature;
        EXPECT_NEAR(6 * xyz[1] / denominator, 6 * y / planckDenominator, 3e-4) << temperature;
    }

    // 0 K has no reciprocal: it gives the colour of the last line of the table, not NaN.
    double zero[3];
    double reddest[3];
    KXTempTintToXYZ(0, 10, zero);
    // A temperature of 1e6 / 600, about 1667 K, is 600 mired. Both calls use the same tint, so
    // only the handling of the temperature can make them differ.
    KXTempTintToXYZ(1e6 / 600, 10, reddest);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(zero[i], reddest[i], 1e-9) << i;
}
