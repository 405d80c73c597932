#include "Platform/Document/KXImageCodec.h"
#include "Tests/Platform/Document/DocumentTestSupport.h"

#include <QTemporaryDir>

// JPEG XL against libjxl's own command-line tools: what the library writes losslessly, djxl gives back exactly, and
// what cjxl writes losslessly, the library reads back exactly.

namespace {

bool haveTools()
{
    return runProgram("cjxl", {"--version"}).exitCode == 0 && runProgram("djxl", {"--version"}).exitCode == 0;
}

KXImageFormatOptionsPtr lossless()
{
    KXImageFormatOptionsPtr options = KXImageFormatOptionsCreate();
    options->jpegQuality = 100;
    return options;
}

struct Kind {
    int depth;
    int planes;
    bool translucent;
};

} // namespace

TEST(JXL, LosslessFilesAgreeWithTheReferenceTools)
{
    if (!haveTools())
        GTEST_SKIP() << "no cjxl and djxl";
    QTemporaryDir folder;
    const KXImageFormatOptionsPtr exact = lossless();
    for (const Kind kind : {Kind {8, 3, false}, Kind {8, 4, true}, Kind {16, 3, false}, Kind {16, 4, true}}) {
        SCOPED_TRACE(testing::Message() << kind.depth << " bits, " << kind.planes << " planes");
        const KXImagePtr picture = makeTestPicture(
            {0, 0, 67, 41}, {.depth = kind.depth, .planes = kind.planes, .translucent = kind.translucent});
        const KXColorProfilePtr srgb = KXColorProfileCreateStandard(kKXColorProfileSRGB);
        const KXDocPtr doc = KXDocCreateWithImage(picture, srgb);

        // Written here, decoded by djxl into a PNG, which the library's PNG reader opens.
        const QString written = folder.filePath("written.jxl");
        const QString decoded = folder.filePath("decoded.png");
        ASSERT_OK(KXImageFormatSaveDoc(doc, CFURL::fromPath(written).get(), kKXImageFormatUnknown, exact.get()));
        const ProgramResult djxl = runProgram("djxl", {written, decoded});
        ASSERT_EQ(djxl.exitCode, 0) << djxl.errors.constData();
        const KXDocPtr fromTool = openDoc(decoded);
        ASSERT_TRUE(fromTool);
        EXPECT_EQ(maxDifference(KXDocGetCompositeOrFirstLayerImage(fromTool), picture), 0);

        // Written by cjxl from a PNG of the library, read here.
        const QString png = folder.filePath("source.png");
        const QString encoded = folder.filePath("encoded.jxl");
        ASSERT_OK(KXImageFormatSaveDoc(doc, CFURL::fromPath(png).get(), kKXImageFormatUnknown));
        const ProgramResult cjxl = runProgram("cjxl", {png, encoded, "-d", "0"});
        ASSERT_EQ(cjxl.exitCode, 0) << cjxl.errors.constData();
        const KXDocPtr read = openDoc(encoded);
        ASSERT_TRUE(read);
        const __KXImage* image = KXDocGetCompositeOrFirstLayerImage(read);
        ASSERT_EQ(image->depth(), kind.depth);
        ASSERT_EQ(image->hasAlpha(), kind.translucent);
        // cjxl keeps the alpha of a 16-bit PNG at 8 bits (its file says so), so alpha may be half a step of 8 bits off.
        const float alphaStep = kind.depth == 16 && kind.translucent ? 0.5f / 255 : 0;
        EXPECT_TRUE(picturesMatch(image, picture, alphaStep, 0));
        if (alphaStep > 0) {
            KXImagePtr opaque;
            KXImagePtr expected;
            ASSERT_OK(KXImageCreateConverted(image, 16, 3, opaque.out()));
            ASSERT_OK(KXImageCreateConverted(picture, 16, 3, expected.out()));
            EXPECT_EQ(maxDifference(opaque, expected), 0);
        }
    }
}

TEST(JXL, LossyFilesStayCloseAndSmall)
{
    const KXImagePtr picture = makeTestPicture({0, 0, 160, 120}, {.depth = 8, .planes = 3});
    QByteArray lossy;
    QByteArray exact;
    ASSERT_OK(KXEncodeJXL(picture, {.quality = 80}, lossy));
    ASSERT_OK(KXEncodeJXL(picture, {.quality = 100}, exact));
    EXPECT_LT(lossy.size(), exact.size());
    KXDecodedFile decoded;
    ASSERT_OK(KXDecodeJXL(KXBytesOf(lossy), {}, decoded));
    ASSERT_TRUE(decoded.image);
    EXPECT_TRUE(picturesMatch(decoded.image, picture, 0.1f, 0.02f));

    // The header alone gives the size and no pixels; a damaged or cut file is bad data.
    KXDecodedFile header;
    ASSERT_OK(KXDecodeJXL(KXBytesOf(exact), {.pixels = false}, header));
    EXPECT_EQ(header.size, (_KXSize {160, 120}));
    EXPECT_FALSE(header.image);
    KXDecodedFile cut;
    EXPECT_EQ(KXDecodeJXL(KXBytesOf(exact.left(exact.size() / 2)), {}, cut), kKXErrBadData);
    QByteArray damaged = exact;
    damaged[1] = 'x';
    EXPECT_EQ(KXDecodeJXL(KXBytesOf(damaged), {}, cut), kKXErrBadData);
}
