#include "Common/StructureShift/KXStructureShiftPipeline.h"
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Document/KXDoc.h"
#include "Platform/Document/KXImageFormat.h"
#include "Tests/Support/TestPictures.h"

#include <array>
#include <cmath>
#include <random>
#include <string>

namespace {

/// A texture that repeats every 12 pixels across, and whose rows all differ, with a magenta blot where asked. Only
/// shifts by whole periods along a row match exactly, which leaves the search no ties between rows.
KXImagePtr texture(int width, int height, int depth, _KXRect blot = {})
{
    std::mt19937 random(9);
    std::uniform_real_distribution<float> value(0.1f, 0.9f);
    std::vector<_KXVec4F> tile(size_t(12 * height));
    for (auto& c : tile)
        c = {value(random), value(random), value(random), 1};
    KXImagePtr image = KXImageMake({0, 0, width, height}, depth, 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            KXImageSetPixel(image, x, y,
                            KXPointInRect({x, y}, blot) ? _KXVec4F {1, 0, 1, 1} : tile[size_t(y * 12 + x % 12)]);
    return image;
}

KXImagePtr maskOf(int width, int height, _KXRect hole)
{
    __KXImage* out = nullptr;
    EXPECT_OK(KXImageCreateWithParams2({0, 0, width, height}, 8, 1, kKXColorSpaceTypeGray, 0, kKXImageDataSourceMemory,
                                       &out));
    KXImagePtr mask = KXImagePtr::adopt(out);
    KXImageFillRect(mask, hole, {1, 1, 1, 1});
    return mask;
}

/// The mean of the first three planes over a rectangle of an 8-bit picture.
std::array<double, 3> meanColour(const __KXImage* image, _KXRect rect)
{
    std::array<double, 3> sum {};
    for (int y = rect.y; y < rect.bottom(); ++y)
        for (int x = rect.x; x < rect.right(); ++x)
            for (int c = 0; c < 3; ++c)
                sum[size_t(c)] += image->pixel<uint8_t>(image->bounds().x + x, image->bounds().y + y)[c];
    for (double& value : sum)
        value /= double(rect.width) * rect.height;
    return sum;
}

double colourDistance(const std::array<double, 3>& a, const std::array<double, 3>& b)
{
    return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

} // namespace

TEST(StructureShiftInpaint, RestoresABlotOnAPeriodicTexture)
{
    struct Case {
        int width, height, depth;
        _KXRect blot;
    };
    // The second picture's processing bounds are larger than the working resolution, so the labels are found on a
    // reduced copy and refined at full size.
    for (const Case& c : {Case {160, 120, 8, {60, 40, 30, 25}}, Case {160, 120, 16, {60, 40, 30, 25}},
                          Case {1500, 1000, 8, {600, 400, 400, 300}}}) {
        const KXImagePtr clean = texture(c.width, c.height, c.depth);
        const KXImagePtr damaged = texture(c.width, c.height, c.depth, c.blot);
        const KXImagePtr mask = maskOf(c.width, c.height, c.blot);
        KXImagePtr result;
        ASSERT_OK(KXStructureShiftInpaint(damaged, damaged, mask, damaged->bounds(), {}, nullptr, result));
        EXPECT_TRUE(picturesMatch(result, clean, 1.5f / (c.depth == 8 ? 255 : 65535), 0.0f))
            << c.width << " " << c.depth;
        for (int y = 0; y < c.height; y += 7)
            for (int x = 0; x < c.width; x += 5)
                if (!KXPointInRect({x, y}, c.blot))
                    ASSERT_EQ(std::memcmp(result->pixel(x, y), damaged->pixel(x, y), size_t(result->colBytes())), 0);
    }
}

TEST(StructureShiftInpaint, ARemovedObjectIsNotCopiedBackFromItsTwin)
{
    // Two magenta blocks of one size on the texture, a whole number of periods apart; only the left one is removed.
    // The shift onto the twin continues the texture around the hole as well as any other whole period does, so it is
    // the hole's own colour that must not make it the cheaper one: the fill shows the texture, not the block again.
    for (const int apart : {72, 96}) {
        const _KXRect blot {30, 40, 24, 20}, twin {30 + apart, 40, 24, 20};
        const KXImagePtr damaged = texture(200, 120, 8, blot);
        KXImageFillRect(damaged, twin, {1, 0, 1, 1});
        const KXImagePtr mask = maskOf(200, 120, blot);
        KXImagePtr result;
        ASSERT_OK(KXStructureShiftInpaint(damaged, damaged, mask, damaged->bounds(), {}, nullptr, result));
        keepTestPicture(result, ("structureshift_twin_" + std::to_string(apart)).c_str());
        int magenta = 0;
        for (int y = blot.y; y < blot.bottom(); ++y)
            for (int x = blot.x; x < blot.right(); ++x) {
                const uint8_t* p = result->pixel<uint8_t>(x, y);
                magenta += p[0] > 242 && p[1] < 13 && p[2] > 242;
            }
        EXPECT_EQ(magenta, 0) << apart << " apart, of " << blot.width * blot.height << " filled pixels";
        const KXImagePtr clean = texture(200, 120, 8, twin);
        EXPECT_TRUE(picturesMatch(result, clean, 1.5f / 255, 0.0f)) << apart << " apart";
    }
}

TEST(StructureShiftInpaint, TwoRunsGiveTheSameResult)
{
    const KXImagePtr damaged = texture(200, 150, 16, {70, 50, 45, 40});
    const KXImagePtr mask = maskOf(200, 150, {70, 50, 45, 40});
    KXImagePtr first, second;
    ASSERT_OK(KXStructureShiftInpaint(damaged, damaged, mask, damaged->bounds(), {}, nullptr, first));
    ASSERT_OK(KXStructureShiftInpaint(damaged, damaged, mask, damaged->bounds(), {}, nullptr, second));
    EXPECT_EQ(maxDifference(first, second), 0.0f);
}

TEST(StructureShiftInpaint, APostRemovedFromALakeIsHardToFind)
{
    SKIP_WITHOUT_SAMPLES();
    KXDocPtr doc;
    ASSERT_OK(KXImageFormatCreateDocFromFile(CFURL::fromPath(samplePath("photos/landscape_lake.png")).get(), nullptr,
                                             nullptr, doc.out()));
    const KXImagePtr original = KXRetainC(KXDocGetCompositeOrFirstLayerImage(doc.get()));
    ASSERT_TRUE(original);
    ASSERT_EQ(original->width(), 2048);
    ASSERT_EQ(original->depth(), 8);
    const _KXRect post {1418, 585, 82, 400};
    const KXImagePtr mask = maskOf(2048, 1365, post);
    KXImagePtr result;
    ASSERT_OK(KXStructureShiftInpaint(original, original, mask, original->bounds(), {}, nullptr, result));

    // The post is dark against the water; once removed, each band of the hole looks like the water beside it, on
    // either side or between the two (the water brightens from left to right, and the fill passes from one to the
    // other). A copy brighter or darker than its surroundings misses all three.
    for (int top = post.y; top < post.bottom() - 40; top += 40) {
        const _KXRect band {post.x, top, post.width, 40};
        const std::array<double, 3> left = meanColour(original, {post.x - 50, top, 40, 40});
        const std::array<double, 3> right = meanColour(original, {post.right() + 10, top, 40, 40});
        const std::array<double, 3> between
            = {(left[0] + right[0]) / 2, (left[1] + right[1]) / 2, (left[2] + right[2]) / 2};
        auto nearest = [&](const __KXImage* image) {
            const std::array<double, 3> mean = meanColour(image, band);
            return std::min({colourDistance(mean, left), colourDistance(mean, right), colourDistance(mean, between)});
        };
        const double before = nearest(original), after = nearest(result);
        EXPECT_LT(after, 12) << "band at " << top;
        EXPECT_LT(after, before) << "band at " << top;
    }
    for (int y = 0; y < 1365; y += 11)
        for (int x = 0; x < 2048; x += 13)
            if (!KXPointInRect({x, y}, post))
                ASSERT_EQ(std::memcmp(result->pixel(x, y), original->pixel(x, y), size_t(result->colBytes())), 0);
}

namespace {

/// A texture that repeats every `periodX` pixels across and `periodY` down: random colours, softened over three pixels
/// so that it has shapes rather than noise.
KXImagePtr tiledTexture(int width, int height, int periodX, int periodY, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(0.1f, 0.9f);
    std::vector<std::array<float, 3>> noise(size_t(periodX * periodY));
    for (auto& c : noise)
        c = {value(random), value(random), value(random)};
    std::vector<std::array<float, 3>> tile(noise.size());
    for (int y = 0; y < periodY; ++y)
        for (int x = 0; x < periodX; ++x)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    for (int c = 0; c < 3; ++c)
                        tile[size_t(y * periodX + x)][size_t(c)]
                            += noise[size_t((y + dy + periodY) % periodY * periodX + (x + dx + periodX) % periodX)]
                                    [size_t(c)]
                             / 9;
    KXImagePtr image = KXImageMake({0, 0, width, height}, 8, 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const auto& c = tile[size_t(y % periodY * periodX + x % periodX)];
            KXImageSetPixel(image, x, y, {c[0], c[1], c[2], 1});
        }
    return image;
}

/// The spread of an 8-bit picture's first three planes over a square, in levels: the mean of their standard deviations.
double spread(const __KXImage* image, int left, int top, int side)
{
    double total = 0;
    for (int c = 0; c < 3; ++c) {
        double sum = 0, squares = 0;
        for (int y = top; y < top + side; ++y)
            for (int x = left; x < left + side; ++x) {
                const double v = image->pixel<uint8_t>(x, y)[c];
                sum += v;
                squares += v * v;
            }
        const double n = double(side) * side;
        total += std::sqrt(std::max(0.0, squares / n - (sum / n) * (sum / n)));
    }
    return total / 3;
}

/// Fills `hole` of a periodic picture twice, once blotted out and once still showing the texture (as when the
/// picture's own pixels are handed in, or a fill is filled again), and checks each against the picture: within 3
/// levels on average over the hole, and no patch of the fill flatter than the flattest of the picture's own.
void expectFilledWithTheTexture(const KXImagePtr& truth, _KXRect hole, const std::string& name)
{
    constexpr int kSide = 8;
    double flattest = 1e9;
    for (int y = 0; y + kSide <= truth->height(); y += 3)
        for (int x = 0; x + kSide <= truth->width(); x += 3)
            flattest = std::min(flattest, spread(truth, x, y, kSide));
    const KXImagePtr mask = maskOf(truth->width(), truth->height(), hole);
    for (const bool blotted : {true, false}) {
        KXImagePtr damaged;
        ASSERT_OK(KXImageCreateCopy(truth, damaged.out()));
        if (blotted)
            KXImageFillRect(damaged, hole, {1, 0, 1, 1});
        const std::string what = name + (blotted ? "_blotted" : "_intact");
        KXImagePtr result;
        ASSERT_OK(KXStructureShiftInpaint(damaged, damaged, mask, damaged->bounds(), {}, nullptr, result));
        keepTestPicture(result, what.c_str());

        double error = 0;
        for (int y = hole.y; y < hole.bottom(); ++y)
            for (int x = hole.x; x < hole.right(); ++x)
                for (int p = 0; p < 3; ++p)
                    error += std::abs(int(result->pixel<uint8_t>(x, y)[p]) - int(truth->pixel<uint8_t>(x, y)[p]));
        error /= 3.0 * hole.width * hole.height;
        EXPECT_LE(error, 3.0) << what;

        // A smear is a patch flatter than any of the texture.
        for (int y = hole.y; y + kSide <= hole.bottom(); y += 2)
            for (int x = hole.x; x + kSide <= hole.right(); x += 2)
                EXPECT_GE(spread(result, x, y, kSide), 0.8 * flattest) << what << " patch at " << x << "," << y;
    }
}

} // namespace

TEST(StructureShiftInpaint, FillsHolesAcrossSeveralPeriodsWithTheTexture)
{
    struct Case {
        int width, height, periodX, periodY;
        _KXRect hole;
    };
    // Neither period divides the picture or the hole, and each hole spans two or more periods each way. The holes
    // leave most of the picture known: where no dominant offset gives a hole pixel a known source, the pixel keeps its
    // place and the blend fills it smoothly.
    //
    // In the larger picture every repeat of the tile is a histogram peak of about the same strength, far more of them
    // than the labelling takes; the fill must still find the shifts that reach the hole's surroundings.
    for (const Case& c : {Case {211, 163, 23, 19, {70, 50, 61, 41}}, Case {300, 200, 29, 17, {100, 60, 90, 70}},
                          Case {320, 260, 23, 19, {115, 75, 90, 110}}, Case {697, 518, 41, 37, {300, 200, 110, 90}}}) {
        expectFilledWithTheTexture(tiledTexture(c.width, c.height, c.periodX, c.periodY, unsigned(c.periodX)), c.hole,
                                   "structureshift_" + std::to_string(c.periodX) + "x" + std::to_string(c.periodY));
    }
}

TEST(StructureShiftInpaint, AHoleAgainstTheEdgeOfARepeatingTextureIsFilledFromItsRepeats)
{
    struct Case {
        int width, height, periodX, periodY;
        _KXRect hole;
    };
    // Every repeat of the tile is a histogram peak of about the same strength, hundreds of them against room for 60,
    // and equals rank the upward and leftward ones first: from a hole against the left edge or in the top left corner
    // nearly all of the first 60 reach past the picture for every hole pixel. The shifts the labelling gets must be
    // ones that reach the known texture, or the hole is left to the blend and comes out a flat smear.
    for (const Case& c : {Case {696, 506, 29, 23, {0, 200, 110, 90}}, Case {689, 517, 53, 47, {0, 0, 110, 90}}}) {
        expectFilledWithTheTexture(tiledTexture(c.width, c.height, c.periodX, c.periodY, unsigned(c.periodX)), c.hole,
                                   "structureshift_" + std::to_string(c.periodX) + "x" + std::to_string(c.periodY));
    }
}

TEST(StructureShiftInpaint, FillsHolesInAPhotosTileRepeated)
{
    SKIP_WITHOUT_SAMPLES();
    KXDocPtr doc;
    ASSERT_OK(KXImageFormatCreateDocFromFile(CFURL::fromPath(samplePath("photos/landscape_cairn.jpg")).get(), nullptr,
                                             nullptr, doc.out()));
    const KXImagePtr photo = KXRetainC(KXDocGetCompositeOrFirstLayerImage(doc.get()));
    ASSERT_TRUE(photo);
    ASSERT_EQ(photo->depth(), 8);
    ASSERT_GE(photo->planes(), 3);
    struct Case {
        _KXRect tile;
        int width, height;
        _KXRect hole;
    };
    // Tiles of the photo's rocks and shadows, with sharp edges and fine grain that a synthetic texture lacks; the holes
    // lie in the middle, against the left edge and in the bottom right corner.
    for (const Case& c : {Case {{1500, 3500, 41, 37}, 697, 518, {300, 200, 110, 90}},
                          Case {{2000, 2600, 29, 23}, 696, 506, {0, 200, 110, 90}},
                          Case {{800, 3900, 61, 47}, 700, 520, {560, 400, 140, 120}}}) {
        ASSERT_TRUE(KXRectInRect(c.tile, {0, 0, photo->width(), photo->height()}));
        const KXImagePtr truth = KXImageMake({0, 0, c.width, c.height}, 8, 3);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                std::memcpy(truth->pixel(x, y),
                            photo->pixel(photo->bounds().x + c.tile.x + x % c.tile.width,
                                         photo->bounds().y + c.tile.y + y % c.tile.height),
                            3);
        expectFilledWithTheTexture(truth, c.hole,
                                   "structureshift_photo_" + std::to_string(c.tile.width) + "x"
                                       + std::to_string(c.tile.height));
    }
}
