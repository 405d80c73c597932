#include "Common/KXCoreImage/Filters/Retouch/KXCoreHierarchicalBorder.h"
#include "Common/KXCoreImage/Filters/Retouch/KXCoreSparseMesh.h"
#include "Platform/Core/KXImageAccess.h"
#include "Tests/Support/FilterTest.h"

#include <vector>

namespace {

/// A grey mask of `bounds` with the given pixels set.
KXSharedPtrCpp<KXCoreImage> mask(_KXRect bounds, const std::vector<_KXPoint>& set)
{
    const KXImagePtr pixels = KXImageMake(bounds, 8, 1);
    KXImageFill(pixels.get(), 0);
    for (const _KXPoint p : set)
        KXImageSetPixel(pixels, p.x, p.y, {1, 1, 1, 1});
    return KXCoreImage::imageFromKXImage(pixels.get());
}

std::vector<_KXPointF> points(const KXCoreHierarchicalBorder& border)
{
    return *border.borderVec();
}

bool same(const std::vector<_KXPointF>& a, const std::vector<_KXPointF>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].x != b[i].x || a[i].y != b[i].y)
            return false;
    return true;
}

/// The pixels of a filled rectangle.
std::vector<_KXPoint> block(_KXRect r)
{
    std::vector<_KXPoint> set;
    for (int y = r.y; y < r.bottom(); ++y)
        for (int x = r.x; x < r.right(); ++x)
            set.push_back({x, y});
    return set;
}

} // namespace

using HierarchicalBorder = RenderTest;

TEST_F(HierarchicalBorder, TracesTheOutlineFromItsFirstPixelAndEndsThere)
{
    const _KXRect bounds {0, 0, 8, 6};
    const struct {
        const char* what;
        std::vector<_KXPoint> set;
        std::vector<_KXPointF> border;
    } rows[] = {
        {"a lone pixel is the whole border", {{3, 2}}, {{3, 2}}},
        // From the start the trace runs right along the line, comes back and ends on the start, listing each pixel
        // once, at its first visit.
        {"a line is traced out and back", {{1, 1}, {2, 1}, {3, 1}}, {{2, 1}, {3, 1}, {1, 1}}},
        // The first set pixel in raster order starts the trace, which goes down first and round the square.
        {"a square", block({2, 2, 2, 2}), {{2, 3}, {3, 3}, {3, 2}, {2, 2}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        KXCoreHierarchicalBorder border;
        ASSERT_OK(border.initWithImage(mask(bounds, row.set).get(), 0, 0));
        EXPECT_TRUE(same(points(border), row.border));
    }
    KXCoreHierarchicalBorder lone;
    ASSERT_OK(lone.initWithImage(mask(bounds, {{3, 2}}).get(), 0, 0));
    EXPECT_EQ(lone.borderSize().x, 4);
    EXPECT_EQ(lone.borderSize().y, 3);
    std::vector<_KXPointF> subset;
    ASSERT_OK(lone.borderSubsetForPoint({1, 1}, &subset));
    EXPECT_TRUE(same(subset, {{3, 2}}));
}

TEST_F(HierarchicalBorder, KeepsEveryFourthPixelAtLevelTwoAndStillKnowsTheOthers)
{
    const _KXRect bounds {10, 20, 24, 24};
    const KXSharedPtrCpp<KXCoreImage> image = mask(bounds, block({14, 24, 12, 9}));
    KXCoreHierarchicalBorder full, sampled;
    ASSERT_OK(full.initWithImage(image.get(), 0, 0));
    ASSERT_OK(sampled.initWithImage(image.get(), 2, 0));
    const std::vector<_KXPointF> all = points(full);
    std::vector<_KXPointF> everyFourth;
    for (size_t i = 0; i < all.size(); i += 4)
        everyFourth.push_back(all[i]);
    EXPECT_TRUE(same(points(sampled), everyFourth));
    // The first point traced comes first, not the start pixel, and a pixel that sampling dropped is still on it.
    EXPECT_EQ(points(sampled).front().x, all.front().x);
    EXPECT_TRUE(sampled.isPointOnBorder(all[1]));
    // Local coordinates count from the mask's corner; the world's are the mask's own.
    EXPECT_EQ(sampled.localToWorldPointF({0, 0}).x, 10);
    EXPECT_EQ(sampled.localToWorldPointF({0, 0}).y, 20);
    EXPECT_TRUE(sampled.isInteriorPoint({8, 8}));
    EXPECT_TRUE(sampled.isInteriorPointWS({18, 28}));
    EXPECT_FALSE(sampled.isInteriorPoint({-1, 8}));
    // The subset for a point is a sub-polygon of the border in trace order that starts with its first point.
    std::vector<_KXPointF> subset;
    ASSERT_OK(sampled.borderSubsetForPoint({8, 8}, &subset));
    ASSERT_FALSE(subset.empty());
    EXPECT_EQ(subset.front().x, points(sampled).front().x);
    EXPECT_EQ(subset.front().y, points(sampled).front().y);
}

TEST_F(HierarchicalBorder, RefusesWhatItCannotTake)
{
    const _KXRect bounds {0, 0, 8, 6};
    const struct {
        const char* what;
        std::function<int(KXCoreHierarchicalBorder&)> run;
        int code;
        size_t points;
    } rows[] = {
        {"no mask", [](KXCoreHierarchicalBorder& b) { return b.initWithImage(nullptr, 0, 0); }, kKXErrUnexpected, 0},
        {"a clear mask", [&](KXCoreHierarchicalBorder& b) { return b.initWithImage(mask(bounds, {}).get(), 0, 0); },
         kKXErrBadData, 0},
        // A step of 2 to a negative power is no whole step: every point stays, where a step of 0 would never end.
        {"a negative sample level",
         [&](KXCoreHierarchicalBorder& b) {
             return b.initWithImage(mask(bounds, block({2, 2, 2, 2})).get(), -1, 0);
         },
         kKXNoError, 4},
        {"no list for the subset",
         [&](KXCoreHierarchicalBorder& b) {
             KX_TRY(b.initWithImage(mask(bounds, {{2, 2}}).get(), 0, 0));
             return b.borderSubsetForPoint({1, 1}, nullptr);
         },
         kKXErrUnexpected, 1},
        {"a subset of an empty border: nothing",
         [](KXCoreHierarchicalBorder& b) {
             std::vector<_KXPointF> subset;
             const int status = b.borderSubsetForPoint({1, 1}, &subset);
             return status == kKXNoError && subset.empty() ? kKXNoError : kKXErrGeneric;
         },
         kKXNoError, 0},
        {"a world point without a mask is outside",
         [](KXCoreHierarchicalBorder& b) {
             return b.isInteriorPointWS({1, 1}) ? kKXErrGeneric : kKXNoError;
         },
         kKXNoError, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        KXCoreHierarchicalBorder border;
        EXPECT_EQ(row.run(border), row.code);
        EXPECT_EQ(border.borderVec()->size(), row.points);
    }
    KXCoreHierarchicalBorder empty;
    EXPECT_THROW(empty.representativePointWS(), std::out_of_range);
    EXPECT_FALSE(empty.createBorderDataRef());
}

TEST_F(HierarchicalBorder, TheMeshOverItIsAPowerOfTwoSquareOfSharedCorners)
{
    const struct {
        const char* what;
        _KXRect bounds;
        std::vector<_KXPoint> set;
        int rootSize;
    } rows[] = {
        {"a lone pixel at the corner: one leaf", {0, 0, 4, 4}, {{0, 0}}, 1},
        {"an outline 100 wide and 60 high", {0, 0, 100, 60}, block({0, 0, 100, 60}), 128},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const auto border = KXMakeShared<KXCoreHierarchicalBorder>();
        ASSERT_OK(border->initWithImage(mask(row.bounds, row.set).get(), 0, 0));
        KXCoreSparseMesh mesh;
        ASSERT_OK(mesh.initWithBorder(border.get()));
        EXPECT_EQ(mesh.rootSize(), row.rootSize);
        // Three indices a face, one vertex a distinct corner.
        EXPECT_EQ(mesh.vertexIndexStream().size() % 3, 0u);
        EXPECT_LE(mesh.vertexStream().size(), mesh.vertexIndexStream().size());
        EXPECT_EQ(mesh.triangleVec()->size(), mesh.vertexIndexStream().size() / 3);
        // A mesh is built once.
        EXPECT_EQ(mesh.initWithBorder(border.get()), kKXErrUnexpected);
        EXPECT_FALSE(mesh.findFaceForPoint({-1, -1}));
    }
}

TEST(SparseMesh, RefusesWhatItCannotTake)
{
    KXCoreSparseMesh mesh;
    EXPECT_EQ(mesh.initWithBorder(nullptr), kKXErrUnexpected);
    // A mesh that was never built has no root square to find a face in.
    EXPECT_FALSE(mesh.findFaceForPoint({0, 0}));
    EXPECT_TRUE(mesh.triangleVec()->empty());
    // Nor any leaf to visit, nor a border to dump: the dump is its headers alone.
    int leaves = 0;
    mesh.dfsTraverse([&](KXCoreSparseMesh::CellNode*) { return ++leaves, true; });
    mesh.bfsTraverse([&](KXCoreSparseMesh::CellNode*) { return ++leaves, true; });
    EXPECT_EQ(leaves, 0);
    const LogCapture log;
    mesh.dumpAll();
    EXPECT_THAT(log.text(), testing::HasSubstr("Dumping mesh border"));
    EXPECT_THAT(log.text(), testing::HasSubstr("Dumping mesh triangles via triangleVec"));
}
