#include "Common/StructureShift/KXStructureShiftNNF.h"
#include "Platform/Core/KXImageAccess.h"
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
    for (int n : {1, 8, 9, 50, 700}) {
        std::vector<KXStructureShiftPatchDescriptor> descriptors(static_cast<size_t>(n));
        for (auto& d : descriptors)
            for (auto& c : d.components)
                c = int16_t(component(random) / (1 + int(&c - d.components.data()) % 5));
        const std::vector<KXStructureShiftPatchDescriptor> copy = descriptors;
        KXStructureShiftCandidateKDTree tree;
        tree.build(std::move(descriptors));
        EXPECT_TRUE(descriptors.empty());
        const int gridWidth = 25;
        for (int query = 0; query < std::min(n, 40); ++query) {
            const KXStructureShiftCandidateKDTree::SpatialFilter filter {gridWidth, query % gridWidth,
                                                                         query / gridWidth, 4};
            ASSERT_EQ(KXStructureShiftDescriptorDistance(tree.descriptorAt(query), copy[size_t(query)]), 0);
            std::vector<std::pair<int64_t, int>> scan;
            for (int c = 0; c < n; ++c)
                if (filter.passes(c))
                    scan.push_back({KXStructureShiftDescriptorDistance(copy[size_t(query)], copy[size_t(c)]), c});
            std::sort(scan.begin(), scan.end());
            scan.resize(std::min<size_t>(scan.size(), 16));
            KXStructureShiftCandidateKDTree::Result results[16];
            std::vector<KXStructureShiftCandidateKDTree::Branch> stack;
            const int found = tree.searchNearest(copy[size_t(query)], results, 16, stack, filter);
            std::vector<std::pair<int64_t, int>> got;
            for (int i = 0; i < found; ++i)
                got.push_back({results[i].distance, results[i].candidate});
            std::sort(got.begin(), got.end());
            EXPECT_EQ(got, scan) << "n " << n << " query " << query;
        }
    }
    KXStructureShiftCandidateKDTree tree;
    EXPECT_THROW(tree.descriptorAt(0), std::out_of_range);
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
                if (x > 52 || y > 32) {
                    EXPECT_EQ(e[0] | e[1], 0) << "not a patch position: " << x << "," << y;
                    continue;
                }
                ++positions;
                ASSERT_NE(e[0] | e[1], 0) << x << "," << y;
                const int dx = e[0] - 32768, dy = e[1] - 32768;
                EXPECT_GE(dx * dx + dy * dy, 16);
                exact += dx % 6 == 0 && dy % 5 == 0;
            }
        EXPECT_GE(exact, positions * 95 / 100) << depth;
    }
}

TEST(StructureShiftNNF, EdgeCasesOfTheRectangleAndTheArguments)
{
    const KXImagePtr image = periodic(30, 20, 8);
    KXImagePtr nnf = field(image->bounds());
    ASSERT_OK(KXStructureShiftBuildNNF(image, {25, 0, 5, 20}, 8, 1, nullptr, nnf));
    for (int i = 0; i < 30 * 20 * 2; ++i)
        ASSERT_EQ(nnf->data<uint16_t>()[i], 0) << "an empty grid";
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
