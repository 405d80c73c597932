/*
 * Draws the round brush cursor in its several modes and checks the rules behind it: scaled radii,
 * the choice between overlay and clone image, and line thickness on dense or magnified displays.
 * The cursor function prepares a filter for one mode and serves both the table and the drawing
 * test. TestView supplies the pixel ratio and magnification from which the filter derives its line
 * thickness.
 */
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterRoundBrush.h"
#include "Common/KXCoreImage/Filters/Overlay/IKXCoreOverlayLayer.h"
#include "Platform/Core/KXImageAccess.h"
#include "Tests/Support/FilterTest.h"

namespace {

/// A view layer of a given pixel ratio and magnification.
class TestView final : public IKXCoreOverlayLayer {
public:
    TestView(float ratio, float magnification)
        : mRatio(ratio)
        , mMagnification(magnification)
    {
    }
    _KXRectF frame() const override { return {0, 0, 200, 100}; }
    _KXRectF overlayImageROI() const override { return {0, 0, 200, 100}; }
    float overlayImageMag() const override { return mMagnification; }
    float devicePixelRatio() const override { return mRatio; }
    // View and picture share coordinates, so a test can place the cursor in picture coordinates
    // without converting.
    _KXPointF worldToLocal(_KXPointF point) const override { return point; }

private:
    float mRatio;
    float mMagnification;
};

/// Lives as long as the tests, as a view outlives the filters that it draws.
TestView sRetinaView(2, 1);

// Returns a closure that holds the mode by value, since the table's cases run it after this call
// has ended.
std::function<void(KXCoreFilterRoundBrush&)> cursor(KXCoreFilterRoundBrushMode mode)
{
    return [mode](KXCoreFilterRoundBrush& filter) {
        filter.setExtent({37, -21, 96, 72});
        // With a radius of 25 the circle spans 55 to 105 by -13 to 37, well inside the extent, so
        // no part of the ring is cut off.
        filter.setCenter({80, 12});
        filter.setOuterRadius(25);
        filter.setMode(mode);
        // Clone and overlay image are set in separate modes because setting a clone image clears
        // the overlay, as ScalesItsRadiiAndKnowsWhenToPreview checks.
        if (mode == kKXRoundBrushClonePreview) {
            filter.setCloneImage(makeTestImage({37, -21, 96, 72}, {.variant = 1}).get());
            filter.setCloneAnchor({60, 20});
        }
        if (mode == kKXRoundBrushCloneMarker)
            filter.setCloneOffset({-20, 10});
        if (mode == kKXRoundBrushTip) {
            filter.setOverlayImage(makeTestImage({0, 0, 32, 32}, {.planes = 1}).get());
            filter.setAngle(30);
        }
    };
}

const FilterTestOptions kCursor {.tolerance = 0.01f, .outliers = 0.01f};

} // namespace

INSTANTIATE_FILTER_TESTS(
    RoundBrush,
    filterCase<KXCoreFilterRoundBrush>("Rings", {{kKXRoundBrushInnerRadius, 12.0f}}, kCursor,
                                       cursor(kKXRoundBrushRings)),
    filterCase<KXCoreFilterRoundBrush>("RingsOnADenseDisplay", {{kKXRoundBrushInnerRadius, 12.0f}}, kCursor,
                                       [](KXCoreFilterRoundBrush& filter) {
                                           // Runs the ordinary ring setup first and then adds the
                                           // view, so the case differs from "Rings" by the pixel
                                           // ratio of 2 alone.
                                           cursor(kKXRoundBrushRings)(filter);
                                           filter.setParentView(&sRetinaView);
                                       }),
    filterCase<KXCoreFilterRoundBrush>("Plus", {{kKXRoundBrushInnerRadius, 8.0f}}, kCursor, cursor(kKXRoundBrushPlus)),
    filterCase<KXCoreFilterRoundBrush>("ClonePreview", {{kKXRoundBrushInnerRadius, 8.0f}}, kCursor,
                                       cursor(kKXRoundBrushClonePreview)),
    filterCase<KXCoreFilterRoundBrush>(
        "Marker", {}, {.tolerance = 0.01f, .outliers = 0.01f, .inertParams = {kKXRoundBrushInnerRadius}},
        cursor(kKXRoundBrushCloneMarker)),
    filterCase<KXCoreFilterRoundBrush>(
        "Tip", {}, {.tolerance = 0.01f, .outliers = 0.01f, .inertParams = {kKXRoundBrushInnerRadius}},
        cursor(kKXRoundBrushTip)));

TEST(RoundBrushRules, ScalesItsRadiiAndKnowsWhenToPreview)
{
    KXCoreFilterRoundBrush filter;
    filter.setScaleFactor(0.5f);
    // A new filter does not start at the declared default. That value arrives with
    // resetParameters, which leaves the scale factor in place: 10 * 0.5 = 5.
    EXPECT_FLOAT_EQ(filter.innerRadius(), 50);
    ASSERT_OK(filter.resetParameters());
    EXPECT_FLOAT_EQ(filter.innerRadius(), 5) << "the declared default of 10, at half scale";
    EXPECT_EQ(filter.extent(), (_KXRectF {-500000, -500000, 1000000, 1000000}));
    const auto tip = makeTestImage({0, 0, 8, 8});
    filter.setOverlayImage(tip.get());
    EXPECT_EQ(filter.overlayImage(), tip.get());
    EXPECT_EQ(filter.cloneImage(), nullptr);
    // The same image serves both roles, so the getters must go by how it was set and not by which
    // image it is.
    filter.setCloneImage(tip.get());
    EXPECT_EQ(filter.overlayImage(), nullptr);
}

// The rings keep their width on the display: thicker on a dense one, but not again where the view magnifies.
using RoundBrushDrawing = RenderTest;

TEST_F(RoundBrushDrawing, DrawsItsLinesAsThickAsTheDisplayNeeds)
{
    KXCoreFilterRoundBrush filter;
    EXPECT_FLOAT_EQ(filter.lineThickness(), 1);
    // The cases fit the ratio divided by the magnification, with a magnification below 1 counted
    // as 1 and a result no thinner than 1: 3 / 1.5 = 2, 2 at 0.5 stays 2, and 2 / 4 is raised to
    // 1.
    const struct {
        float ratio, magnification, thickness;
    } cases[] = {{1, 1, 1}, {2, 1, 2}, {2, 0.5f, 2}, {2, 4, 1}, {3, 1.5f, 2}};
    for (const auto& [ratio, magnification, thickness] : cases) {
        TestView view(ratio, magnification);
        filter.setParentView(&view);
        EXPECT_FLOAT_EQ(filter.lineThickness(), thickness) << ratio << " at " << magnification;
        // The view dies at the end of each pass while the filter lives on, so it is detached first
        // to leave no dangling pointer.
        filter.setParentView(nullptr);
    }

    // On both paths the rings of a dense display cover more of the picture.
    const auto coverage = [](IKXCoreOverlayLayer* view, KXCorePixelJob::RenderMode path) {
        KXCoreFilterRoundBrush brush;
        brush.setInputImage(makeTestImage({0, 0, 96, 64}).get());
        cursor(kKXRoundBrushRings)(brush);
        // Must follow the cursor setup, which sets an extent and centre of its own that do not
        // suit this 96 by 64 picture.
        brush.setExtent({0, 0, 96, 64});
        brush.setCenter({48, 32});
        brush.setParentView(view);
        const KXImagePtr drawn = renderImage(brush.outputImage(), path);
        // The bare input is rendered on the same path, so differences between CPU and GPU are not
        // counted as cursor.
        const KXImagePtr plain = renderImage(brush.inputImageAtIndexShared(0), path);
        int changed = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 96; ++x) {
                const _KXVec4F a = KXImageGetPixel(drawn, x, y);
                const _KXVec4F b = KXImageGetPixel(plain, x, y);
                // The comparison adds 1 for a pixel whose three channels together moved by more
                // than 0.05, which ignores rounding and the faintest edges.
                changed += std::abs(a.x - b.x) + std::abs(a.y - b.y) + std::abs(a.z - b.z) > 0.05f;
            }
        return changed;
    };
    for (const auto path : {kOnCPU, kOnGPU}) {
        TestView dense(2, 1);
        // Lines of double thickness should cover nearly twice the pixels; asking for over one and
        // a half times leaves room for soft edges.
        EXPECT_GT(coverage(&dense, path), coverage(nullptr, path) * 3 / 2) << (path == kOnCPU ? "CPU" : "GPU");
    }
}
