/*
 * Runs the inpaint command of kxhost on pictures with a masked hole and compares the files it
 * writes. Two kinds of input are used: generated textures, whose right answer is known for each
 * sample, and a photograph, where only mean colours beside the hole can serve as a reference. The
 * helpers at the top make pictures and masks, save them for the command and read samples back at
 * either depth. Other tests check that equal input gives equal output and that refused input
 * leaves no file.
 */
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Document/KXDoc.h"
#include "Platform/Document/KXImageFormat.h"
#include "Tests/Support/HostRun.h"
#include "Tests/Support/TestPictures.h"

namespace {

/// The inpainting runs are given longer than the host's other commands.
constexpr int kInpaintTimeoutMS = 300000;

void save(const __KXImage* image, const QString& path)
{
    const KXDocPtr doc = KXDocCreateWithImage(const_cast<__KXImage*>(image), nullptr);
    ASSERT_OK(KXImageFormatSaveDoc(doc.get(), CFURL::fromPath(path).get(), kKXImageFormatUnknown));
}

KXImagePtr readPixels(const QString& path)
{
    KXDocPtr doc;
    EXPECT_OK(KXImageFormatCreateDocFromFile(CFURL::fromPath(path).get(), nullptr, nullptr, doc.out()));
    return doc ? KXRetainC(KXDocGetCompositeOrFirstLayerImage(doc.get())) : nullptr;
}

bool inside(_KXRect rect, int x, int y)
{
    // The right and bottom edges are excluded, so an empty rectangle contains no point; texture
    // relies on this to draw no blot by default.
    return x >= rect.x && x < rect.right() && y >= rect.y && y < rect.bottom();
}

/// A sample of an image of 8 or 16 bits, in steps of its own depth.
int sampleAt(const __KXImage* image, int x, int y, int plane)
{
    // x and y count from the image's own corner, hence the added bounds. The address is taken as
    // bytes and read as 16-bit samples only when the depth calls for it.
    const uint8_t* pixel = image->pixel<uint8_t>(image->bounds().x + x, image->bounds().y + y);
    return image->depth() == 8 ? pixel[plane] : reinterpret_cast<const uint16_t*>(pixel)[plane];
}

/// A texture that repeats every 8 pixels across and 6 down, at 8 or 16 bits, with a magenta blot where asked.
KXImagePtr texture(int width, int height, int depth, _KXRect blot = {})
{
    KXImagePtr image = KXImageMake({0, 0, width, height}, depth, 3);
    // 255 × 257 = 65535, so this factor carries the full 8-bit range onto the full 16-bit range.
    const int scale = depth == 8 ? 1 : 257;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool inBlot = inside(blot, x, y);
            // At x = 11, y = 8 the remainders are 3 and 2, which gives 90, 80 and 70. The largest
            // values, 210, 200 and 165, stay within 8 bits and clear of the blot's magenta.
            const int values[]
                = {inBlot ? 255 : 30 * (x % 8), inBlot ? 0 : 40 * (y % 6), inBlot ? 255 : (x % 8) * 20 + (y % 6) * 5};
            uint8_t* pixel = image->pixel<uint8_t>(x, y);
            for (int c = 0; c < 3; ++c) {
                if (depth == 8)
                    pixel[c] = uint8_t(values[c]);
                else
                    reinterpret_cast<uint16_t*>(pixel)[c] = uint16_t(values[c] * scale);
            }
        }
    }
    return image;
}

KXImagePtr maskOf(int width, int height, _KXRect hole)
{
    KXImagePtr mask = KXImageMake({0, 0, width, height}, 8, 1);
    // Only the hole is written, so the mask counts on a new image starting out as zeros. The hole
    // must lie within the given size, as nothing here clips it.
    for (int y = hole.y; y < hole.bottom(); ++y)
        for (int x = hole.x; x < hole.right(); ++x)
            *mask->pixel<uint8_t>(x, y) = 255;
    return mask;
}

TEST(HostInpaint, RestoresABlotOnATextureAndLeavesTheRestAlone)
{
#if defined(__SANITIZE_ADDRESS__) || (defined(__has_feature) && __has_feature(address_sanitizer))
    // The software GPU keeps millions of tiny page-aligned blocks for these passes until its device closes, and the
    // sanitizer gives each block a page of its own: tens of gigabytes.
    GTEST_SKIP() << "the sanitizer gives each of the GPU driver's small aligned blocks a page";
#endif
    constexpr int kWidth = 300;
    constexpr int kHeight = 200;
    // At 12 by 10 the blot is larger than the texture's 8 by 6 period, so it hides whole repeats,
    // while exact copies of them remain all around it.
    const _KXRect blot {140, 90, 12, 10};
    QTemporaryDir folder;
    const QString maskPath = folder.filePath("mask.png");
    save(maskOf(kWidth, kHeight, blot).get(), maskPath);

    for (const int depth : {8, 16}) {
        SCOPED_TRACE(testing::Message() << depth << " bits");
        const QString in = folder.filePath(QString("in%1.png").arg(depth));
        const QString out = folder.filePath(QString("out%1.png").arg(depth));
        save(texture(kWidth, kHeight, depth, blot).get(), in);
        const KXImagePtr original = readPixels(in);
        ASSERT_TRUE(original);

        // The second run finds the first one's output already at its path and has to succeed as
        // well; the comparison below reads what the second left.
        for (int run = 0; run < 2; ++run) {
            const HostRun host = kxhost(
                {"inpaint", in, maskPath, out, "--patchmatch", "--depth", QString::number(depth)}, kInpaintTimeoutMS);
            ASSERT_EQ(host.exitCode, 0) << host.err.toStdString();
        }
        const KXImagePtr result = readPixels(out);
        ASSERT_TRUE(result);
        ASSERT_EQ(KXImageGetDepth(result.get()), depth);
        // Without a blot argument this is the clean texture, the right answer inside the hole.
        const KXImagePtr expected = texture(kWidth, kHeight, depth);
        // One step of 8 bits, which is 257 in 16-bit samples.
        const int rounding = depth == 8 ? 1 : 257;
        // The two regions are held to different standards: a restored sample may be off by one
        // 8-bit step, while a single changed sample outside the blot fails the test.
        int largestInside = 0;
        int changedOutside = 0;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                for (int c = 0; c < 3; ++c) {
                    const int value = sampleAt(result.get(), x, y, c);
                    if (inside(blot, x, y)) {
                        largestInside = std::max(largestInside, std::abs(value - sampleAt(expected.get(), x, y, c)));
                    } else
                        changedOutside += value != sampleAt(original.get(), x, y, c);
                }
            }
        }
        EXPECT_LE(largestInside, rounding);
        EXPECT_EQ(changedOutside, 0);
    }
}

TEST(HostInpaint, TwoRunsGiveTheSamePicture)
{
    QTemporaryDir folder;
    const _KXRect blot {30, 20, 11, 9};
    const KXImagePtr picture = makeTestPicture({0, 0, 90, 60}, {.depth = 8, .planes = 3});
    const QString in = folder.filePath("in.png");
    const QString maskPath = folder.filePath("mask.png");
    save(picture.get(), in);
    save(maskOf(90, 60, blot).get(), maskPath);
    // Each run is a process of its own with its own output file, so anything that varied between
    // runs and reached the pixels would show as a difference.
    for (const char* name : {"a.png", "b.png"})
        ASSERT_EQ(kxhost({"inpaint", in, maskPath, folder.filePath(name), "--patchmatch"}, kInpaintTimeoutMS).exitCode,
                  0);
    EXPECT_TRUE(picturesMatch(readPixels(folder.filePath("a.png")).get(), readPixels(folder.filePath("b.png")).get()));
}

TEST(HostInpaint, BadInputLeavesNoOutput)
{
    QTemporaryDir folder;
    const QString in = folder.filePath("in.png");
    const QString maskPath = folder.filePath("mask.png");
    save(texture(40, 30, 8).get(), in);
    // The mask is one pixel wider than the 40-pixel picture, which is the fault in the first case.
    // The second names a mask that doesn't exist, and the third gives no output path.
    save(maskOf(41, 30, {5, 5, 4, 4}).get(), maskPath);
    const QString out = folder.filePath("out.png");
    for (const QStringList& arguments : {QStringList {"inpaint", in, maskPath, out, "--patchmatch"},
                                         QStringList {"inpaint", in, folder.filePath("none.png"), out, "--patchmatch"},
                                         QStringList {"inpaint", in, maskPath}}) {
        const HostRun run = kxhost(arguments, kInpaintTimeoutMS);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
        // Checked after each case, so a file left by one can't be put down to a later one.
        EXPECT_FALSE(QFileInfo::exists(out));
    }
}

/// The mean of the first three planes over a rectangle, at 8 bits.
std::array<double, 3> meanColour(const __KXImage* image, _KXRect rect)
{
    std::array<double, 3> sum {};
    for (int y = rect.y; y < rect.bottom(); ++y)
        for (int x = rect.x; x < rect.right(); ++x)
            for (int c = 0; c < 3; ++c)
                sum[size_t(c)] += sampleAt(image, x, y, c);
    // The rectangle needs an area above zero, since the sum is divided by it.
    for (double& value : sum)
        value /= double(rect.width) * rect.height;
    return sum;
}

double colourDistance(const std::array<double, 3>& a, const std::array<double, 3>& b)
{
    // The straight-line distance between two colours: 0 for equal ones, about 442 from black to
    // white at 8 bits.
    return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

TEST(HostInpaint, APostRemovedFromALakeIsHardToFind)
{
    SKIP_WITHOUT_SAMPLES();
    QTemporaryDir folder;
    const QString in = samplePath("photos/landscape_lake.png");
    const KXImagePtr original = readPixels(in);
    ASSERT_TRUE(original);
    // The post's rectangle below is in pixels of this very picture, so another size would put the
    // hole in the wrong place.
    ASSERT_EQ(KXImageGetBounds(original.get()).width, 2048);
    const _KXRect post {1418, 585, 82, 400};
    const QString maskPath = folder.filePath("mask.png");
    save(maskOf(2048, 1365, post).get(), maskPath);
    const QString out = folder.filePath("out.png");
    const HostRun run = kxhost({"inpaint", in, maskPath, out, "--patchmatch"}, kInpaintTimeoutMS);
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const KXImagePtr result = readPixels(out);
    ASSERT_TRUE(result);

    // The post is dark against the water; once removed, each band of the hole looks like the water beside it.
    for (int top = post.y; top < post.bottom() - 40; top += 40) {
        const _KXRect band {post.x, top, post.width, 40};
        // The reference is taken from the untouched photograph, in the same rows as the band and
        // 10 pixels clear of the hole: the post ends at 1418 + 82 = 1500, so the patch covers
        // columns 1510 to 1549.
        const std::array<double, 3> water = meanColour(original.get(), {post.right() + 10, top, 40, 40});
        const double before = colourDistance(meanColour(original.get(), band), water);
        const double after = colourDistance(meanColour(result.get(), band), water);
        // Being close to the water isn't enough by itself: the band must also be closer than it
        // was with the post in it.
        EXPECT_LT(after, 12) << "band at " << top;
        EXPECT_LT(after, before) << "band at " << top;
    }
}

} // namespace
