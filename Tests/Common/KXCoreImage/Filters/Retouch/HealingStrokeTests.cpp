#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterHealingStroke.h"
#include "Common/KXCoreImage/GPU/KXGPUDeviceMgr.h"
#include "Common/KXCoreImage/Vulkan/KXVKVertexData.h"
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Document/KXDoc.h"
#include "Platform/Document/KXImageFormat.h"
#include "Tests/Support/FilterTest.h"

#include <functional>

namespace {

constexpr _KXRect kChartBounds {0, 0, 160, 100};
constexpr _KXPointF kSpotCentre {96, 50};
constexpr float kSpotRadius = 9;
constexpr float kStrokeRadius = 13;

KXSharedPtrCpp<KXCoreImage> lazy(const KXImagePtr& pixels)
{
    return KXCoreImage::imageFromKXImage(pixels.get());
}

/// Smooth colour ramps, with a magenta spot where asked.
KXImagePtr chart(bool spot, int depth = 8)
{
    const KXImagePtr pixels = KXImageMake(kChartBounds, depth, 4);
    for (int y = 0; y < kChartBounds.height; ++y) {
        for (int x = 0; x < kChartBounds.width; ++x) {
            const float u = x / 160.0f;
            const float v = y / 100.0f;
            _KXVec4F colour {0.15f + 0.6f * u, 0.25f + 0.5f * v, 0.6f - 0.3f * u * v, 1};
            if (spot && std::hypot(x + 0.5f - kSpotCentre.x, y + 0.5f - kSpotCentre.y) < kSpotRadius)
                colour = {0.95f, 0.05f, 0.9f, 1};
            KXImageSetPixel(pixels, x, y, colour);
        }
    }
    return pixels;
}

/// The painted stroke over the spot: a hard disc in its own square.
KXImagePtr stroke(_KXPointF centre = kSpotCentre, float radius = kStrokeRadius)
{
    const int side = int(std::ceil(2 * radius)) + 2;
    const _KXRect bounds {int(centre.x) - side / 2, int(centre.y) - side / 2, side, side};
    const KXImagePtr pixels = KXImageMake(bounds, 8, 1);
    KXImageFill(pixels.get(), 0);
    for (int y = bounds.y; y < bounds.bottom(); ++y)
        for (int x = bounds.x; x < bounds.right(); ++x)
            if (std::hypot(x + 0.5f - centre.x, y + 0.5f - centre.y) < radius)
                KXImageSetPixel(pixels, x, y, {1, 1, 1, 1});
    return pixels;
}

void prepareHeal(KXCoreFilterHealingStroke& filter)
{
    const _KXRectF extent = filter.inputImage()->extent();
    const _KXPointF centre {extent.x + extent.width * 0.6f, extent.y + extent.height * 0.5f};
    filter.setStrokeImage(lazy(stroke(centre, 11)).get());
}

/// A stroke of radius 11 around `centre` whose edge fades over eight pixels, so that the mask mixes the source with
/// the destination there.
KXImagePtr softStroke(_KXPointF centre)
{
    const float radius = 11;
    const int side = int(std::ceil(2 * radius)) + 2;
    const _KXRect bounds {int(centre.x) - side / 2, int(centre.y) - side / 2, side, side};
    const KXImagePtr pixels = KXImageMake(bounds, 8, 1);
    for (int y = bounds.y; y < bounds.bottom(); ++y)
        for (int x = bounds.x; x < bounds.right(); ++x) {
            const float fade
                = std::clamp((radius - std::hypot(x + 0.5f - centre.x, y + 0.5f - centre.y)) / 8, 0.0f, 1.0f);
            KXImageSetPixel(pixels, x, y, {fade, fade, fade, 1});
        }
    return pixels;
}

void prepareSoftHeal(KXCoreFilterHealingStroke& filter)
{
    const _KXRectF extent = filter.inputImage()->extent();
    filter.setStrokeImage(lazy(softStroke({extent.x + extent.width * 0.6f, extent.y + extent.height * 0.5f})).get());
}

/// Across the picture's right edge, where the destination is read from the source.
void prepareEdgeHeal(KXCoreFilterHealingStroke& filter)
{
    const _KXRectF extent = filter.inputImage()->extent();
    filter.setStrokeImage(lazy(softStroke({extent.right() - 3, extent.y + extent.height * 0.5f})).get());
}

void savePNG(const KXImagePtr& image, const char* name)
{
    if (const char* folder = std::getenv("KX_TEST_PICTURES")) {
        const KXDocPtr doc = KXDocCreateWithImage(image.get(), nullptr);
        KXImageFormatSaveDoc(doc.get(), CFURL::fromPath(QString(folder) + "/" + name).get(), kKXImageFormatUnknown);
    }
}

} // namespace

// The GPU rasterises the mesh's triangles by pixel centres with its own rule for shared edges, the CPU finds a
// pixel's triangle by its centre: a few pixels on the rim of the stroke fall to either side.
INSTANTIATE_FILTER_TESTS(
    HealingStroke, filterCase<KXCoreFilterHealingStroke>("Heal", {}, {.outliers = 0.002f}, prepareHeal),
    filterCase<KXCoreFilterHealingStroke>("Clone", {{kKXHealingStrokeMode, 1}}, {.outliers = 0.002f}, prepareHeal),
    filterCase<KXCoreFilterHealingStroke>("SoftHeal", {}, {.outliers = 0.002f}, prepareSoftHeal),
    filterCase<KXCoreFilterHealingStroke>("TurnedHeal", {{kKXHealingStrokeRotateAngle, 90.0f}}, {.outliers = 0.002f},
                                          prepareSoftHeal),
    filterCase<KXCoreFilterHealingStroke>("TurnedClone",
                                          {{kKXHealingStrokeMode, 1}, {kKXHealingStrokeRotateAngle, 90.0f}},
                                          {.outliers = 0.002f}, prepareSoftHeal),
    filterCase<KXCoreFilterHealingStroke>("EdgeHeal", {}, {.outliers = 0.002f}, prepareEdgeHeal));

using HealingStroke = RenderTest;

TEST_F(HealingStroke, HealsAPaintedSpotBackToTheChartOnBothPaths)
{
    const KXImagePtr clean = chart(false);
    for (const auto mode : {kOnGPU, kOnCPU}) {
        SCOPED_TRACE(mode == kOnGPU ? "GPU" : "CPU");
        KXCoreFilterHealingStroke heal;
        heal.setBaseImage(lazy(chart(true)).get());
        heal.setStrokeImage(lazy(stroke()).get());
        // The source lies to the left, a stroke's width away.
        EXPECT_EQ(heal.sourceOffset100().x, -28.0f);
        EXPECT_EQ(heal.sourceOffset100().y, 0.0f);
        const KXImagePtr healed = renderImage(heal.outputImage(), mode);
        ASSERT_TRUE(healed);
        savePNG(healed, mode == kOnGPU ? "heal-gpu.png" : "heal-cpu.png");
        float largest = 0;
        for (int y = 0; y < kChartBounds.height; ++y) {
            for (int x = 0; x < kChartBounds.width; ++x) {
                const float d = std::hypot(x + 0.5f - kSpotCentre.x, y + 0.5f - kSpotCentre.y);
                if (d >= kStrokeRadius - 1)
                    continue;
                const _KXVec4F a = KXImageGetPixel(healed, x, y);
                const _KXVec4F b = KXImageGetPixel(clean, x, y);
                for (int c = 0; c < 3; ++c)
                    largest = std::max(largest, std::abs(a[c] - b[c]));
            }
        }
        EXPECT_LE(largest * 255, 2.0f);
        // Away from the stroke the picture is the base.
        EXPECT_NEAR(KXImageGetPixel(healed, 10, 10).x, KXImageGetPixel(clean, 10, 10).x, 1e-3);
    }
}

TEST(HealingStrokeFilter, PicksTheFirstSourceThatFitsAndKeepsTheTransformRules)
{
    KXCoreFilterHealingStroke heal;
    EXPECT_EQ(heal.sourceOffset100().x, kKXHealingStrokeUnsetOffset.x);
    // A stroke on the left edge can't take the left: it goes below.
    heal.setBaseImage(lazy(chart(false)).get());
    heal.setStrokeImage(lazy(stroke({10, 20}, 8)).get());
    EXPECT_EQ(heal.sourceOffset100().x, 0.0f);
    EXPECT_GT(heal.sourceOffset100().y, 0.0f);
    EXPECT_EQ(heal.destOffset100().x, 0.0f);

    EXPECT_FALSE(heal.needsTransform());
    heal.setTransformRotateAngle(360);
    EXPECT_FALSE(heal.needsTransform());
    heal.setTransformRotateAngle(359.9f);
    EXPECT_TRUE(heal.needsTransform());
    heal.setTransformRotateAngle(0);
    heal.setTransformScale({-1, 1});
    EXPECT_EQ(heal.transformMatrixOverlay(1), QMatrix4x4());
    EXPECT_NE(heal.transformMatrix(1), QMatrix4x4());

    heal.setSourceOffset100({100, 40});
    heal.containerRectChanged({0, 0, 1000, 500}, {0, 0, 500, 500});
    EXPECT_EQ(heal.sourceOffset100().x, 50.0f);
    EXPECT_EQ(heal.sourceOffset100().y, 20.0f);

    // Archives from before the patch transform come back untransformed.
    heal.setTransformRotateAngle(30);
    CFMutableDictionaryPtr info = CFDictionary::make({{kKXHealingStrokeRotateAngle, 30.0f}});
    ASSERT_OK(heal.loadInfo(info.get()));
    EXPECT_EQ(heal.transformRotateAngle(), 0.0f);
    EXPECT_EQ(heal.transformScale().x, 1.0f);
    EXPECT_EQ(heal.description().rfind("HealingStroke filter<", 0), 0u);
}

TEST(HealingStrokeFilter, HalfAngleTangentsAreUnsigned)
{
    EXPECT_NEAR(tanHalfAngle({1, 0}, {0, 1}), 1.0f, 1e-6);
    EXPECT_NEAR(tanHalfAngle({1, 0}, {0, -1}), 1.0f, 1e-6);
    EXPECT_EQ(tanHalfAngle({1, 0}, {-1, 0}), 0.0f);
    EXPECT_NEAR(tanHalfAngle({2, 0}, {1, 0}), 0.0f, 1e-6);
}

TEST_F(HealingStroke, TheMeshCoversTheStrokeAndSharesItsCorners)
{
    KXCoreHierarchicalBorder border;
    ASSERT_OK(border.initWithImage(lazy(stroke({50, 50}, 20)).get(), 2, -1));
    ASSERT_FALSE(border.borderVec()->empty());
    EXPECT_TRUE(border.isInteriorPoint({21, 21}));
    EXPECT_FALSE(border.isInteriorPoint({1, 1}));
    std::vector<_KXPointF> subset;
    ASSERT_OK(border.borderSubsetForPoint({21, 21}, &subset));
    EXPECT_EQ(subset.front().x, border.borderVec()->front().x);
    EXPECT_LE(subset.size(), border.borderVec()->size());

    const auto mesh = KXMakeShared<KXCoreSparseMesh>();
    ASSERT_OK(mesh->initWithBorder(&border));
    EXPECT_EQ(mesh->rootSize(), 64);
    EXPECT_EQ(mesh->vertexIndexStream().size() % 3, 0u);
    EXPECT_LT(mesh->vertexStream().size(), mesh->vertexIndexStream().size());
    EXPECT_EQ(mesh->initWithBorder(&border), kKXErrUnexpected);
    // The centre of the disc lies in a face; a point outside the root square in none.
    const _KXPointF centre = border.localToWorldPointF({21, 21});
    const KXCoreSparseMesh::MeshFace* face = mesh->findFaceForPoint(centre);
    ASSERT_TRUE(face);
    EXPECT_FALSE(face->empty());
    EXPECT_EQ(mesh->findFaceForPoint({-1000, -1000}), nullptr);

    KXCoreHierarchicalBorder empty;
    const KXImagePtr clear = KXImageMake({0, 0, 8, 8}, 8, 1);
    KXImageFill(clear.get(), 0);
    EXPECT_EQ(empty.initWithImage(lazy(clear).get(), 2, -1), kKXErrBadData);
}

TEST_F(HealingStroke, TheCPUKeepsItsMembranesOutOfTheSharedMesh)
{
    KXCoreFilterHealingStroke heal;
    heal.setBaseImage(lazy(chart(true)).get());
    heal.setStrokeImage(lazy(stroke()).get());
    const KXSharedPtrCpp<KXCoreImage> image = heal.outputImage();
    ASSERT_TRUE(renderImage(image, kOnCPU));
    // Copies of the filter share this mesh; a render writes nothing into it, so copies may render at once.
    KXCoreSparseMesh* mesh = heal.sparseMesh();
    ASSERT_TRUE(mesh);
    int withData = 0;
    for (const MeshVertex* vertex : mesh->vertexStream()) {
        const auto* data = dynamic_cast<const MeshNodeData*>(vertex->userData());
        ASSERT_TRUE(data);
        withData += !data->borderPoints.empty();
        EXPECT_EQ(data->membrane.x, 0.0f);
        EXPECT_EQ(data->membrane.y, 0.0f);
    }
    EXPECT_EQ(withData, int(mesh->vertexStream().size()));
    const KXImagePtr first = renderImage(image, kOnCPU);
    const KXImagePtr second = renderImage(image, kOnCPU);
    EXPECT_TRUE(picturesMatch(first.get(), second.get()));
}

// Before a stroke gives it a mesh, the filter has nothing to draw: its vertex data stays empty and the call succeeds.
TEST(HealingStrokeMesh, WithoutAMeshTheVertexDataIsEmpty)
{
    KXCoreFilterHealingStroke filter;
    KXVKVertexData data;
    EXPECT_OK(filter.vertexData({0, 0, 16, 16}, &data));
    EXPECT_EQ(data.vertexCount(), 0);
}

// A mesh handed in by the owner whose atlas the device can't hold fails the heal, even where an atlas of an earlier
// mesh is still the filter's input: that atlas belongs to another mesh.
TEST_F(HealingStroke, AMeshTooLargeForTheDeviceFailsTheHealOverAnEarlierAtlas)
{
    const KXSharedPtrCpp<KXCoreImage> base = lazy(chart(true));
    const KXSharedPtrCpp<KXCoreImage> painted = lazy(stroke());
    KXCoreFilterHealingStroke owner;
    owner.setBaseImage(base.get());
    owner.setStrokeImage(painted.get());
    ASSERT_TRUE(owner.outputImage());
    KXCoreFilterHealingStroke heal;
    heal.setBaseImage(base.get());
    heal.setStrokeImage(painted.get());
    ASSERT_TRUE(renderImage(heal.outputImage(), kOnGPU));
    ASSERT_TRUE(heal.borderInfoAtlasImage());
    ASSERT_NE(KXGPUDeviceMgr::maxTextureSize(), 0u);

    heal.setInputs(base.get(), painted.get(), heal.scaleFactor(), owner.sparseMesh(),
                   int(KXGPUDeviceMgr::maxTextureSize()) - 1);
    EXPECT_EQ(heal.sparseMesh(), owner.sparseMesh());
    EXPECT_FALSE(heal.outputImage());
}

// What the stroke refuses rather than read through a null: a picture or a region without its photo or its stroke.
TEST(HealingStrokeFilter, RefusesWhatItCannotTake)
{
    const KXSharedPtrCpp<KXCoreImage> base = KXCoreImage::imageFromKXImage(chart(false).get());
    const _KXRectF asked {10, 10, 20, 20};
    const struct {
        const char* what;
        std::function<bool(KXCoreFilterHealingStroke&)> refused;
    } rows[] = {
        {"a picture without the photo or the stroke",
         [](KXCoreFilterHealingStroke& filter) { return !filter.outputImage(); }},
        {"a picture of a photo without a stroke",
         [&](KXCoreFilterHealingStroke& filter) {
             filter.setBaseImage(base.get());
             return !filter.outputImage();
         }},
        {"the photo's region for a tile before there is a stroke: the tile itself",
         [&](KXCoreFilterHealingStroke& filter) {
             filter.setBaseImage(base.get());
             return KXRectFEqual(filter.roiForRect(0, asked), asked);
         }},
        {"the stroke's place and the patch's turn before there is a stroke: an empty rectangle about the origin",
         [&](KXCoreFilterHealingStroke& filter) {
             filter.setBaseImage(base.get());
             return KXRectFEmpty(filter.posInfo100().rect) && filter.transformMatrix(1).isIdentity();
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        KXCoreFilterHealingStroke filter;
        EXPECT_TRUE(row.refused(filter));
    }
}

// A mesh handed in without vertices covers nothing: its atlas keeps one empty row, since the device can't hold a
// texture without rows, and the heal leaves the photo as it is on both paths.
TEST_F(HealingStroke, AMeshWithoutVerticesHealsNothing)
{
    const KXImagePtr photo = chart(true);
    const KXSharedPtrCpp<KXCoreImage> base = lazy(photo);
    const KXSharedPtrCpp<KXCoreImage> painted = lazy(stroke());
    KXCoreFilterHealingStroke heal;
    heal.setBaseImage(base.get());
    heal.setStrokeImage(painted.get());
    const auto empty = KXMakeShared<KXCoreSparseMesh>();
    heal.setInputs(base.get(), painted.get(), heal.scaleFactor(), empty.get(), 0);
    ASSERT_TRUE(heal.borderInfoAtlasImage());
    const KXSharedPtrCpp<KXCoreImage> image = heal.outputImage();
    ASSERT_TRUE(image);
    for (const auto path : {kOnCPU, kOnGPU}) {
        const KXImagePtr healed = renderImage(image, path);
        ASSERT_TRUE(healed) << (path == kOnCPU ? "CPU" : "GPU");
        EXPECT_NEAR(KXImageGetPixel(healed, int(kSpotCentre.x), int(kSpotCentre.y)).x,
                    KXImageGetPixel(photo, int(kSpotCentre.x), int(kSpotCentre.y)).x, 2e-3);
    }
}

// A turned patch is drawn onto the photo and cropped to it: the picture keeps the photo's place and format, and away
// from the patch it is the photo.
TEST_F(HealingStroke, ATurnedPatchIsCroppedToThePhoto)
{
    const KXImagePtr photo = chart(true);
    for (const int mode : {0, 1}) {
        KXCoreFilterHealingStroke heal;
        heal.setHealMode(HealMode(mode));
        heal.setBaseImage(lazy(photo).get());
        heal.setStrokeImage(lazy(stroke()).get());
        heal.setTransformRotateAngle(90);
        heal.setTransformScale({1.5f, 1.5f});
        const KXSharedPtrCpp<KXCoreImage> image = heal.outputImage();
        ASSERT_TRUE(image);
        EXPECT_TRUE(KXRectFEqual(image->extent(), KXRectToKXRectF(kChartBounds)));
        ASSERT_TRUE(image->rootDesc());
        EXPECT_EQ(image->rootDesc()->pixelFormat(), lazy(photo)->rootDesc()->pixelFormat());
        for (const auto path : {kOnCPU, kOnGPU}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << (path == kOnCPU ? " CPU" : " GPU"));
            const KXImagePtr healed = renderImage(image, path);
            ASSERT_TRUE(healed);
            EXPECT_EQ(KXImageGetBounds(healed), kChartBounds);
            EXPECT_NEAR(KXImageGetPixel(healed, 10, 10).x, KXImageGetPixel(photo, 10, 10).x, 2e-3);
            EXPECT_NEAR(KXImageGetPixel(healed, 150, 90).y, KXImageGetPixel(photo, 150, 90).y, 2e-3);
        }
    }
}
