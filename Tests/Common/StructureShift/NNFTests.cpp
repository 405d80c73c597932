/*
 * Checks the search that pairs patch positions of an image with similar patches elsewhere, through
 * a descriptor tree and by exhaustive comparison, against plain scans written here. The result is
 * a two-plane 16-bit field: a pixel holds the shift across and down, each plus 32768, and two
 * zeros mean no match. Helpers make seeded pictures and blank fields, the builders fill a field,
 * and `matches` turns it back into grid indices. The descriptor search must equal its scan
 * exactly, while the tree-built field is compared match for match with the exhaustive one only on
 * grids of at most eight positions.
 */
#include "Common/StructureShift/KXStructureShiftNNF.h"
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Core/KXProgress.h"
#include "Tests/Support/TestPictures.h"

#include <random>

namespace {

KXImagePtr field(_KXRect bounds)
{
    __KXImage* out = nullptr;
    EXPECT_OK(KXImageCreateWithParams2(bounds, 16, 2, kKXColorSpaceTypeGray, 0, kKXImageDataSourceMemory, &out));
    return KXImagePtr::adopt(out);
}

/// A texture that repeats every 6 pixels across and 5 down, with noise that repeats with it.
KXImagePtr periodic(int width, int height, int depth)
{
    // The fixed seed gives the same tile on every call, so two pictures of equal size and depth
    // are identical.
    std::mt19937 random(3);
    std::uniform_real_distribution<float> value(0, 1);
    std::vector<_KXVec4F> tile(30);
    for (auto& c : tile)
        c = {value(random), value(random), value(random), 1};
    KXImagePtr image = KXImageMake({0, 0, width, height}, depth, 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            KXImageSetPixel(image, x, y, tile[size_t((y % 5) * 6 + x % 6)]);
    return image;
}

} // namespace

TEST(StructureShiftNNF, TheTreeSearchEqualsALinearScan)
{
    std::mt19937 random(5);
    std::uniform_int_distribution<int> component(-300, 300);
    // A tree of up to eight entries is a single leaf, so 8 and 9 stand on either side of the first
    // split.
    for (int n : {1, 8, 9, 50, 700}) {
        std::vector<KXStructureShiftPatchDescriptor> descriptors(static_cast<size_t>(n));
        // The divisor runs from 1 to 5 with the component's index, so the components have unequal
        // spreads: up to 300 either way at index 0, but only up to 60 at index 4.
        for (auto& d : descriptors)
            for (auto& c : d.components)
                c = int16_t(component(random) / (1 + int(&c - d.components.data()) % 5));
        // The copy has to be taken before `build`, which takes over the vector and leaves it
        // empty; the scan below needs the descriptors in their first order.
        const std::vector<KXStructureShiftPatchDescriptor> copy = descriptors;
        KXStructureShiftCandidateKDTree tree;
        tree.build(std::move(descriptors));
        EXPECT_TRUE(descriptors.empty());
        const int gridWidth = 25;
        for (int query = 0; query < std::min(n, 40); ++query) {
            // Candidates are numbered row by row on a grid 25 wide, so query 30 stands at column
            // 5, row 1.
            const KXStructureShiftCandidateKDTree::SpatialFilter filter {gridWidth, query % gridWidth,
                                                                         query / gridWidth, 4};
            // However the tree arranges its entries, `descriptorAt` has to answer by the index a
            // descriptor had before the build.
            ASSERT_EQ(KXStructureShiftDescriptorDistance(tree.descriptorAt(query), copy[size_t(query)]), 0);
            std::vector<std::pair<int64_t, int>> scan;
            for (int c = 0; c < n; ++c)
                if (filter.passes(c))
                    scan.push_back({KXStructureShiftDescriptorDistance(copy[size_t(query)], copy[size_t(c)]), c});
            // Pairs sort by distance and then by index, so when equal distances straddle the cut
            // at 16, the lowest indices stay. The tree has to settle such ties the same way to
            // pass.
            std::sort(scan.begin(), scan.end());
            scan.resize(std::min<size_t>(scan.size(), 16));
            KXStructureShiftCandidateKDTree::Result results[16];
            std::vector<KXStructureShiftCandidateKDTree::Branch> stack;
            const int found = tree.searchNearest(copy[size_t(query)], results, 16, stack, filter);
            std::vector<std::pair<int64_t, int>> got;
            for (int i = 0; i < found; ++i)
                got.push_back({results[i].distance, results[i].candidate});
            // Only the set of results is compared, not the order in which the search hands them
            // back.
            std::sort(got.begin(), got.end());
            EXPECT_EQ(got, scan) << "n " << n << " query " << query;
        }
    }
    // A tree that was never built has to throw for both calls rather than give an empty answer.
    KXStructureShiftCandidateKDTree tree;
    EXPECT_THROW(tree.descriptorAt(0), std::out_of_range);
    KXStructureShiftCandidateKDTree::Result results[16];
    std::vector<KXStructureShiftCandidateKDTree::Branch> stack;
    EXPECT_THROW(tree.searchNearest({}, results, 16, stack, {25, 0, 0, 4}), std::logic_error);
}

TEST(StructureShiftNNF, MatchesRepeatsOfAPeriodicTexture)
{
    for (int depth : {8, 16}) {
        const KXImagePtr image = periodic(60, 40, depth);
        const KXImagePtr nnf = field(image->bounds());
        ASSERT_OK(KXStructureShiftBuildNNF(image, image->bounds(), 8, 4, nullptr, nnf));
        int exact = 0, positions = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 60; ++x) {
                const uint16_t* e = nnf->pixel<uint16_t>(x, y);
                // An 8-pixel patch has to fit inside the image, so the last positions are 60 - 8 =
                // 52 across and 40 - 8 = 32 down.
                if (x > 52 || y > 32) {
                    EXPECT_EQ(e[0] | e[1], 0) << "not a patch position: " << x << "," << y;
                    continue;
                }
                ++positions;
                // Even a shift of zero is stored as 32768, so two zero samples can't be mistaken
                // for a match.
                ASSERT_NE(e[0] | e[1], 0) << x << "," << y;
                const int dx = e[0] - 32768, dy = e[1] - 32768;
                EXPECT_GE(dx * dx + dy * dy, 16);
                // A shift by whole periods, such as (-12, 5), lands on an identical patch. The
                // remainder of a negative multiple is zero too, so the direction doesn't matter.
                exact += dx % 6 == 0 && dy % 5 == 0;
            }
        // The grid has 53 x 33 = 1749 positions, of which at least 1661 must have found a whole
        // period; the search may miss a few.
        EXPECT_GE(exact, positions * 95 / 100) << depth;
    }
}

TEST(StructureShiftNNF, EdgeCasesOfTheRectangleAndTheArguments)
{
    const KXImagePtr image = periodic(30, 20, 8);
    KXImagePtr nnf = field(image->bounds());
    // A rectangle 5 wide holds no 8-pixel patch. That is a success with nothing matched, unlike
    // the image 7 wide at the end of this test, which is refused.
    ASSERT_OK(KXStructureShiftBuildNNF(image, {25, 0, 5, 20}, 8, 1, nullptr, nnf));
    for (int i = 0; i < 30 * 20 * 2; ++i)
        ASSERT_EQ(nnf->data<uint16_t>()[i], 0) << "an empty grid";
    // With 4-pixel patches the grid is 27 x 17, and its far corners are only about 30.5 apart, so
    // a minimum of 1000 rules out every candidate.
    ASSERT_OK(KXStructureShiftBuildNNF(image, image->bounds(), 4, 1000, nullptr, nnf));
    for (int i = 0; i < 30 * 20 * 2; ++i)
        ASSERT_EQ(nnf->data<uint16_t>()[i], 0) << "no candidate far enough";
    EXPECT_EQ(KXStructureShiftBuildNNF(image, image->bounds(), 5, 1, nullptr, nnf), kKXErrBadParam);
    EXPECT_EQ(KXStructureShiftBuildNNF(image, {0, 0, 31, 20}, 8, 1, nullptr, nnf), kKXErrBadParam);
    EXPECT_EQ(KXStructureShiftBuildNNF(image, image->bounds(), 8, -1, nullptr, nnf), kKXErrBadParam);
    const KXImagePtr three = KXImageMake(image->bounds(), 16, 3);
    EXPECT_EQ(KXStructureShiftBuildNNF(image, image->bounds(), 8, 1, nullptr, three), kKXErrBadParam);
    const KXImagePtr small = periodic(7, 20, 8);
    KXImagePtr smallField = field(small->bounds());
    EXPECT_EQ(KXStructureShiftBuildNNF(small, small->bounds(), 8, 1, nullptr, smallField), kKXErrBadParam);
}

namespace {

/// An 8-bit RGB image with bytes from a few levels, so that equal patch distances are common.
KXImagePtr randomBytes(int width, int height, std::mt19937& random, int levels)
{
    // The generator comes by reference and moves on, so successive pictures differ. `levels` must
    // be at least 2, because the spacing divides by `levels - 1`; 3 levels give the bytes 0, 127
    // and 255.
    std::uniform_int_distribution<int> level(0, levels - 1);
    KXImagePtr image = KXImageMake({0, 0, width, height}, 8, 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int k = 0; k < 3; ++k)
                image->pixel<uint8_t>(x, y)[k] = uint8_t(level(random) * 255 / (levels - 1));
    return image;
}

// Sums the absolute byte differences of two p x p patches over three planes. Both patches must lie
// inside an 8-bit image; at p = 16 the sum is at most 195840, well within an int.
int sad(const KXImagePtr& image, int ax, int ay, int bx, int by, int p)
{
    int sum = 0;
    for (int y = 0; y < p; ++y)
        for (int x = 0; x < p; ++x)
            for (int k = 0; k < 3; ++k)
                sum += std::abs(int(image->pixel<uint8_t>(ax + x, ay + y)[k])
                                - int(image->pixel<uint8_t>(bx + x, by + y)[k]));
    return sum;
}

/// The matched position of every grid position of the whole image, as an index, or -1.
std::vector<int> matches(const KXImagePtr& nnf, int gridWidth, int gridHeight)
{
    std::vector<int> out;
    for (int y = 0; y < gridHeight; ++y)
        for (int x = 0; x < gridWidth; ++x) {
            const uint16_t* e = nnf->pixel<uint16_t>(x, y);
            // Adds the shift to the position and flattens the result. In a grid 12 wide, position
            // 9 with a stored 32762 across has a shift of -6 and gives index 3.
            out.push_back((e[0] | e[1]) == 0 ? -1 : (y + e[1] - 32768) * gridWidth + x + e[0] - 32768);
        }
    return out;
}

} // namespace

TEST(StructureShiftNNF, TheExhaustiveSearchFindsTheLowestIndexOfTheSmallestDistance)
{
    std::mt19937 random(11);
    struct Case {
        int width, height, patch, minDistance, levels;
    };
    for (const Case c : {Case {12, 10, 4, 3, 3}, Case {14, 9, 4, 0, 2}, Case {20, 18, 8, 2, 4}, Case {19, 17, 16, 1, 2},
                         Case {16, 16, 4, 5, 256}}) {
        const KXImagePtr image = randomBytes(c.width, c.height, random, c.levels);
        const KXImagePtr exact = field(image->bounds()), tree = field(image->bounds());
        ASSERT_OK(KXStructureShiftBuildNNFBruteForce(image, image->bounds(), c.patch, c.minDistance, nullptr, exact));
        ASSERT_OK(KXStructureShiftBuildNNF(image, image->bounds(), c.patch, c.minDistance, nullptr, tree));
        const int gw = c.width - c.patch + 1, gh = c.height - c.patch + 1;
        const std::vector<int> got = matches(exact, gw, gh), approximate = matches(tree, gw, gh);
        for (int i = 0; i < gw * gh; ++i) {
            const int xi = i % gw, yi = i / gw;
            int want = -1, wantDistance = 0;
            for (int j = 0; j < gw * gh; ++j) {
                const int dx = j % gw - xi, dy = j / gw - yi;
                // With a minimum distance of 0 nothing is skipped, so a position can match itself
                // or an identical patch of lower index.
                if (dx * dx + dy * dy < c.minDistance * c.minDistance)
                    continue;
                const int d = sad(image, xi, yi, j % gw, j / gw, c.patch);
                // The strict comparison keeps the first of equal candidates, which is the lowest
                // index that the exhaustive search must return.
                if (want < 0 || d < wantDistance) {
                    want = j;
                    wantDistance = d;
                }
            }
            ASSERT_EQ(got[size_t(i)], want) << c.width << "x" << c.height << " P " << c.patch << " at " << i;
            // The tree's match need not be the best one, so it is only required not to beat the
            // exhaustive distance.
            if (approximate[size_t(i)] >= 0) {
                const int a = approximate[size_t(i)];
                EXPECT_LE(wantDistance, sad(image, xi, yi, a % gw, a / gw, c.patch)) << "at " << i;
            }
        }
    }
}

TEST(StructureShiftNNF, TheExhaustiveSearchEqualsTheTreeSearchWhereThatIsExact)
{
    // With at most eight positions the tree is a single leaf, and the tree search compares every candidate by SAD.
    std::mt19937 random(23);
    for (int round = 0; round < 60; ++round) {
        // Keeps the grid at eight positions or fewer: width 3 gives 2 rows or 1. Without the lower
        // limit, width 8 would get 1 - 1 = 0 rows.
        const int gw = 1 + round % 8, gh = std::max(1, 8 / gw - round % 2);
        const int minDistance = round % 3;
        // A 4-pixel patch needs three pixels beyond the last position, hence the added 3 on both
        // sides.
        const KXImagePtr image = randomBytes(gw + 3, gh + 3, random, 2 + round % 3);
        const KXImagePtr exact = field(image->bounds()), tree = field(image->bounds());
        ASSERT_OK(KXStructureShiftBuildNNFBruteForce(image, image->bounds(), 4, minDistance, nullptr, exact));
        ASSERT_OK(KXStructureShiftBuildNNF(image, image->bounds(), 4, minDistance, nullptr, tree));
        ASSERT_EQ(matches(exact, gw, gh), matches(tree, gw, gh))
            << gw << "x" << gh << " grid, min distance " << minDistance;
    }
}

TEST(StructureShiftNNF, TheExhaustiveSearchOnTinyGridsTiesAndCancellation)
{
    std::mt19937 random(31);
    struct Case {
        const char* name;
        int width, minDistance;
        std::vector<int> want;
    };
    const KXImagePtr single = randomBytes(4, 4, random, 256);
    const KXImagePtr pair = randomBytes(5, 4, random, 256);
    for (const Case& c : {Case {"one position", 4, 1, {-1}}, Case {"one position, itself", 4, 0, {0}},
                          Case {"a pair one apart", 5, 1, {1, 0}}, Case {"beyond the diagonal", 5, 2, {-1, -1}}}) {
        const KXImagePtr& image = c.width == 4 ? single : pair;
        const KXImagePtr nnf = field(image->bounds());
        ASSERT_OK(KXStructureShiftBuildNNFBruteForce(image, image->bounds(), 4, c.minDistance, nullptr, nnf));
        EXPECT_EQ(matches(nnf, c.width - 3, 1), c.want) << c.name;
    }

    // Columns mirrored about the middle: position 1 is as far from 0 as from 2, and takes 0.
    KXImagePtr mirrored = randomBytes(6, 4, random, 256);
    // Patch 2 becomes the mirror image of patch 0 and patch 1 its own mirror image, so patch 1
    // differs from both by the same amount.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 3; ++x)
            for (int k = 0; k < 3; ++k)
                mirrored->pixel<uint8_t>(5 - x, y)[k] = mirrored->pixel<uint8_t>(x, y)[k];
    KXImagePtr nnf = field(mirrored->bounds());
    ASSERT_OK(KXStructureShiftBuildNNFBruteForce(mirrored, mirrored->bounds(), 4, 1, nullptr, nnf));
    ASSERT_EQ(sad(mirrored, 1, 0, 0, 0, 4), sad(mirrored, 1, 0, 2, 0, 4));
    EXPECT_EQ(matches(nnf, 3, 1)[1], 0);

    // Identical patches at 3 and 9 with no minimum distance: both take 3, every other position itself.
    KXImagePtr twins = randomBytes(15, 4, random, 256);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            for (int k = 0; k < 3; ++k)
                twins->pixel<uint8_t>(9 + x, y)[k] = twins->pixel<uint8_t>(3 + x, y)[k];
    nnf = field(twins->bounds());
    ASSERT_OK(KXStructureShiftBuildNNFBruteForce(twins, twins->bounds(), 4, 0, nullptr, nnf));
    EXPECT_EQ(matches(nnf, 12, 1), (std::vector<int> {0, 1, 2, 3, 4, 5, 6, 7, 8, 3, 10, 11}));
    // The shift from 9 back to 3 is -6, stored as 32768 - 6.
    EXPECT_EQ(nnf->pixel<uint16_t>(9, 0)[0], 32762);

    // A cancelled search returns at its first poll and leaves the field as it was.
    const KXSharedPtrC<__KXProgress> progress = KXProgressCreate();
    KXProgressSetCancel(progress, true);
    for (int minDistance : {0, 3}) {
        // The builders write zeros for positions without a match, so a filler of 7 shows whether a
        // cancelled call wrote anything at all.
        std::fill(nnf->data<uint16_t>(), nnf->data<uint16_t>() + 15 * 4 * 2, uint16_t(7));
        EXPECT_EQ(KXStructureShiftBuildNNFBruteForce(twins, twins->bounds(), 4, minDistance, progress, nnf),
                  kKXErrCancelled);
        for (int i = 0; i < 15 * 4 * 2; ++i)
            ASSERT_EQ(nnf->data<uint16_t>()[i], 7) << "untouched";
    }
    EXPECT_EQ(KXStructureShiftBuildNNFBruteForce(twins, twins->bounds(), 5, 0, nullptr, nnf), kKXErrBadParam);
}
