/*
 * Checks the geometry, hit testing and painting of KXHealOverlayShape, then the filter that draws
 * such a shape over a canvas. The shape tests build a shape from a rectangle, two scales and an
 * optional point map, and compare its handles, button bar and hit answers with positions worked
 * out by hand in y-down coordinates. The painting test draws straight into a QImage and counts
 * cyan pixels. The filter tests go through outputImage(), where the same shape has to land at the
 * same image positions, and a copied filter has to carry its shape along.
 */
#include "Common/KXCoreImage/Filters/Overlay/KXCoreFilterHealTransformOverlay.h"
#include "Platform/Core/KXImageAccess.h"
#include "Tests/Support/FilterTest.h"
#include "Tests/Support/TestPictures.h"

#include <QImage>
#include <QPainter>

namespace {

// The two scales act as one product. Without a map the handles stay at the rectangle's own
// coordinates, which the upright tests rely on; a map moves the points before edges, angles and
// the bar are derived from them.
KXHealOverlayShape shapeOf(_KXRectF rect, float first = 1, float second = 1,
                           const KXHealOverlayShape::MapFunction& map = {})
{
    KXHealOverlayShape shape;
    shape.initialize(rect, first, second, map);
    return shape;
}

} // namespace

// Drawn with the painter on both paths.
INSTANTIATE_FILTER_TESTS(HealOverlay, filterCase<KXCoreFilterHealTransformOverlay>(
                                          "HealTransform", {}, {}, [](KXCoreFilterHealTransformOverlay& overlay) {
                                              overlay.setShape(shapeOf({60, -10, 40, 24}));
                                              // The mouse state and the gripper are both needed to
                                              // light a button, so this pair brings the pressed
                                              // look into the generated tests. The rectangle
                                              // starts at y = -10, so its top edge lies above the
                                              // canvas origin.
                                              overlay.setMouseDown(true);
                                              overlay.setGripper(kKXCropOverlayGripperFlipVertical);
                                          }));

TEST(HealOverlayShape, AnUprightRectangleGetsItsHandlesInOrderAndTheBarBelowItsBottomEdge)
{
    const KXHealOverlayShape shape = shapeOf({0, 0, 100, 60});
    // The handles run clockwise from the top left, so even indices are corners and odd ones are
    // edge middles. Other tests here index parts() by that order.
    const std::array<std::pair<_KXPointF, KXCropOverlayGripper>, 8> expected {{
        {{0, 0}, kKXCropOverlayGripperTopLeft},
        {{50, 0}, kKXCropOverlayGripperTopCenter},
        {{100, 0}, kKXCropOverlayGripperTopRight},
        {{100, 30}, kKXCropOverlayGripperCenterRight},
        {{100, 60}, kKXCropOverlayGripperBottomRight},
        {{50, 60}, kKXCropOverlayGripperBottomCenter},
        {{0, 60}, kKXCropOverlayGripperBottomLeft},
        {{0, 30}, kKXCropOverlayGripperCenterLeft},
    }};
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(shape.parts()[i].point.x, expected[i].first.x, 1e-3f) << i;
        EXPECT_NEAR(shape.parts()[i].point.y, expected[i].first.y, 1e-3f) << i;
        EXPECT_EQ(shape.parts()[i].gripper, expected[i].second) << i;
    }
    EXPECT_NEAR(shape.bottomEdgeAngle(), 0, 1e-3f);
    EXPECT_NEAR(shape.rightEdgeAngle(), 90, 1e-3f);
    // Four button widths of 15 end at the right corner, 100 - 4 * 15 = 40, and the bar starts 6
    // below the bottom edge, 60 + 6 = 66.
    EXPECT_NEAR(shape.rotator().x, 40, 1e-3f);
    EXPECT_NEAR(shape.rotator().y, 66, 1e-3f);
    EXPECT_NEAR(shape.rectCenter().x, 50, 1e-3f);
    EXPECT_NEAR(shape.rectCenter().y, 30, 1e-3f);
}

TEST(HealOverlayShape, TheScalesMultiplyEverySizeAndTheRotationBand)
{
    // The product of the scales is 3, so a button of 15 becomes 45 and a line of 1 becomes 3.
    const KXHealOverlayShape shape = shapeOf({0, 0, 200, 200}, 2, 1.5f);
    EXPECT_FLOAT_EQ(shape.gripSize(), 18);
    EXPECT_FLOAT_EQ(shape.buttonWidth(), 45);
    EXPECT_FLOAT_EQ(shape.buttonHeight(), 45);
    EXPECT_FLOAT_EQ(shape.lineWidth(), 3);
    // At scale 1 a point 25 outside the edge already misses the band. Here 55 outside still hits
    // and 65 does not, so the band has grown with the scales too. The top centre grip, 18 wide
    // about (100, 0), is too small to reach either point.
    EXPECT_EQ(shape.overlyGripperPart({100, -55}), kKXCropOverlayGripperRotator);
    EXPECT_EQ(shape.overlyGripperPart({100, -65}), kKXCropOverlayGripperNone);
}

TEST(HealOverlayShape, HitTestsFindHandlesButtonsTheBodyAndTheRotationBand)
{
    const KXHealOverlayShape shape = shapeOf({0, 0, 100, 60});
    const std::vector<std::pair<_KXPointF, KXCropOverlayGripper>> cases {
        {{30, -10}, kKXCropOverlayGripperRotator}, // 10 outside the top edge
        {{30, -25}, kKXCropOverlayGripperNone},
        {{30, 20}, kKXCropOverlayGripperBody},
        {{0, 0}, kKXCropOverlayGripperTopLeft},
        {{99, 31}, kKXCropOverlayGripperCenterRight},
        // The bar starts at (40, 66) with buttons of 15.
        {{47, 73}, kKXCropOverlayGripperFlipHorizontal},
        {{62, 73}, kKXCropOverlayGripperFlipVertical},
        {{77, 73}, kKXCropOverlayGripperReset},
        {{92, 73}, kKXCropOverlayGripperRotator},
    };
    for (const auto& [point, gripper] : cases)
        EXPECT_EQ(shape.overlyGripperPart(point), gripper) << point.x << "," << point.y;

    // Where two grip squares overlap the later part wins.
    const KXHealOverlayShape narrow = shapeOf({0, 0, 10, 60});
    // The top left handle is at x = 0 and the top centre one at x = 5, so (3, 0) falls in both
    // grip squares.
    EXPECT_EQ(narrow.overlyGripperPart({3, 0}), kKXCropOverlayGripperTopCenter);
}

TEST(HealOverlayShape, ATurnedPatchKeepsItsCornersAndTurnsTheBar)
{
    // A quarter turn clockwise about the origin: the rectangle's top left corner goes to (0, 0), its top edge down.
    const auto turn = [](_KXPointF p) { return _KXPointF {-p.y, p.x}; };
    const KXHealOverlayShape shape = shapeOf({0, 0, 100, 60}, 1, 1, turn);
    EXPECT_NEAR(shape.parts()[0].point.x, 0, 1e-3f);
    EXPECT_NEAR(shape.parts()[0].point.y, 0, 1e-3f);
    EXPECT_NEAR(shape.parts()[2].point.x, 0, 1e-3f);
    EXPECT_NEAR(shape.parts()[2].point.y, 100, 1e-3f);
    EXPECT_NEAR(shape.parts()[4].point.x, -60, 1e-3f);
    EXPECT_NEAR(shape.parts()[4].point.y, 100, 1e-3f);
    // The bottom edge now runs from (-60, 0) to (-60, 100), straight down, which is 90 degrees
    // with y growing downwards.
    EXPECT_NEAR(shape.bottomEdgeAngle(), 90, 1e-3f);
    // The first button lies just outside the bottom edge (x < -60), four button widths before the corner.
    const _KXPointF inFirst = {-60 - 6 - 7.5f, 100 - 60 + 7.5f};
    // The point is (-73.5, 47.5), the middle of the first button: half a button beyond the gap of
    // 6, and half a button along from y = 100 - 4 * 15 = 40.
    EXPECT_EQ(shape.overlyGripperPart(inFirst), kKXCropOverlayGripperFlipHorizontal);
}

TEST(HealOverlayShape, ADegeneratePatchGivesTheLastHandleAndFiniteGeometry)
{
    const KXHealOverlayShape shape = shapeOf({20, 20, 0, 0});
    for (const auto& part : shape.parts()) {
        EXPECT_NEAR(part.point.x, 20, 1e-3f);
        EXPECT_NEAR(part.point.y, 20, 1e-3f);
    }
    EXPECT_TRUE(std::isfinite(shape.rotator().x) && std::isfinite(shape.rotator().y));
    // All eight handles lie on (20, 20), so the last in the order, the centre left one, takes the
    // hit. (30, 30) is about 14 away, outside the grips but still within the rotation band.
    EXPECT_EQ(shape.overlyGripperPart({21, 21}), kKXCropOverlayGripperCenterLeft);
    EXPECT_EQ(shape.overlyGripperPart({30, 30}), kKXCropOverlayGripperRotator);
}

TEST(HealOverlayShape, TheHelpersAnswerAsTheirNamesSay)
{
    // An empty list answers 0, the same as a hit on the first point, so a caller has to tell the
    // two apart itself. Between equally near points the lower index wins.
    EXPECT_EQ(KXHealOverlayShape::nearestPoint({0, 0}, {}), 0u);
    EXPECT_EQ(KXHealOverlayShape::nearestPoint({0, 0}, {{3, 0}, {0, 2}, {2, 0}}), 1u);
    EXPECT_EQ(KXHealOverlayShape::nearestPoint({0, 0}, {{0, 2}, {2, 0}}), 0u);
    EXPECT_NEAR(KXHealOverlayShape::angle({0, 0}, {-1, 0}), 180, 1e-3f);
    EXPECT_NEAR(KXHealOverlayShape::angle({0, 0}, {0, -1}), -90, 1e-3f);
    // angle() is signed, while angle360() gives the same direction without a negative value: -90
    // becomes 270.
    EXPECT_NEAR(KXHealOverlayShape::angle360({0, 0}, {0, -1}), 270, 1e-3f);
    const _KXPointF p = KXHealOverlayShape::newPointOnLine({1, 1}, 90, 2);
    EXPECT_NEAR(p.x, 1, 1e-4f);
    EXPECT_NEAR(p.y, 3, 1e-4f);
    // The control point makes a quadratic curve pass through the middle point at its halfway mark:
    // 2 * (1, 1) - ((0, 0) + (2, 0)) / 2 = (1, 2).
    EXPECT_EQ(KXHealOverlayShape::calcControlPoint({0, 0}, {1, 1}, {2, 0}), QPointF(1, 2));
    const auto rotated = KXHealOverlayShape::rotatePoints(90, {10, 10}, false, {{{20, 10}}});
    EXPECT_NEAR(rotated[0].x, 10, 1e-4f);
    EXPECT_NEAR(rotated[0].y, 20, 1e-4f);
    // With the flag set the turn runs the other way, so the same angle and centre undo the first
    // call.
    const auto back = KXHealOverlayShape::rotatePoints(90, {10, 10}, true, rotated);
    EXPECT_NEAR(back[0].x, 20, 1e-4f);
    EXPECT_NEAR(back[0].y, 10, 1e-4f);
    const QPainterPath outline = shapeOf({0, 0, 10, 5}).createPainterPath(3);
    // Five elements are a move to the first corner and four lines, the last one back to the start.
    // The argument of 3 adds no margin to the bounds.
    EXPECT_EQ(outline.elementCount(), 5);
    EXPECT_EQ(outline.boundingRect(), QRectF(0, 0, 10, 5));
}

TEST(HealOverlayShape, OnlyThePressedButtonTurnsCyan)
{
    const KXHealOverlayShape shape = shapeOf({10, 10, 100, 60}, 2, 1);
    const auto paint = [&](bool down, KXCropOverlayGripper gripper) {
        QImage image(200, 160, QImage::Format_RGBA8888);
        image.fill(Qt::gray);
        QPainter painter(&image);
        shape.paint(painter, down, gripper);
        return image;
    };
    // Counts cyan pixels in one button's square. At a scale of 2 the bar starts 12 below the
    // bottom edge, at y = 82, clear of the cyan outline and grips, so only the button itself can
    // add to the count. The bar also starts at x = 110 - 4 * 30 = -10; pixelColor() gives an
    // invalid colour for places outside the image, which does not equal cyan.
    const auto cyanIn = [&](const QImage& image, int button) {
        const _KXPointF h = shape.rotator();
        const float g = shape.buttonWidth();
        int cyan = 0;
        for (int y = int(h.y); y < int(h.y + g); ++y)
            for (int x = int(h.x + float(button) * g); x < int(h.x + float(button + 1) * g); ++x)
                cyan += image.pixelColor(x, y) == QColor(Qt::cyan) ? 1 : 0;
        return cyan;
    };
    // The mouse is down on the body, so a press alone must light no button.
    const QImage idle = paint(true, kKXCropOverlayGripperBody);
    for (int button = 0; button < 3; ++button)
        EXPECT_EQ(cyanIn(idle, button), 0) << button;
    const std::array<KXCropOverlayGripper, 3> buttons {kKXCropOverlayGripperFlipHorizontal,
                                                       kKXCropOverlayGripperFlipVertical, kKXCropOverlayGripperReset};
    for (int pressed = 0; pressed < 3; ++pressed) {
        const QImage image = paint(true, buttons[size_t(pressed)]);
        for (int button = 0; button < 3; ++button)
            EXPECT_EQ(cyanIn(image, button) > 0, button == pressed) << pressed << " " << button;
        // The reverse case: the gripper names the button but the mouse is up, so it stays unlit.
        EXPECT_EQ(cyanIn(paint(false, buttons[size_t(pressed)]), pressed), 0);
    }
    // The outline and the handles.
    EXPECT_EQ(idle.pixelColor(35, 10), QColor(Qt::cyan));
    // The line is 2 wide and centred on y = 10, so it covers rows 9 and 10. x = 35 lies between
    // the grips at 10 and 60, so the outline alone is sampled.
    EXPECT_EQ(idle.pixelColor(35, 9), QColor(Qt::cyan));
    EXPECT_EQ(idle.pixelColor(60, 40), QColor(Qt::gray));
}

using HealOverlay = RenderTest;

TEST_F(HealOverlay, WithoutACanvasCoversNothing)
{
    KXCoreFilterHealTransformOverlay overlay;
    const KXSharedPtrCpp<KXCoreImage> out = overlay.outputImage();
    // The result is an image with an empty extent, not null, so callers can chain it without a
    // check.
    ASSERT_TRUE(out);
    EXPECT_TRUE(KXRectFEmpty(out->extent()));
}

TEST_F(HealOverlay, TheOverlayPaintsTheShapeOverTheCanvasAtImagePositions)
{
    const KXImagePtr grey = KXImageMake({0, 0, 200, 120}, 16, 4);
    ASSERT_OK(KXImageFillColor(grey, {0.5f, 0.5f, 0.5f, 1}, 0, 3));
    KXCoreFilterHealTransformOverlay overlay;
    overlay.setInputImage(KXCoreImage::imageFromKXImage(grey.get()).get());
    overlay.setShape(shapeOf({20, 20, 100, 40}));
    const KXImagePtr drawn = renderImage(overlay.outputImage(), kOnGPU);
    ASSERT_TRUE(drawn);
    keepTestPicture(drawn.get(), "HealTransformOverlay");
    // x = 45 is midway between the handles at 20 and 70, so this pixel shows the outline's cyan
    // (0, 1, 1) and no grip. The rectangle's middle, read below, must keep the canvas grey.
    const _KXVec4F edge = KXImageGetPixel(drawn, 45, 20);
    EXPECT_NEAR(edge.x, 0, 0.01f);
    EXPECT_NEAR(edge.y, 1, 0.01f);
    EXPECT_NEAR(edge.z, 1, 0.01f);
    EXPECT_NEAR(KXImageGetPixel(drawn, 70, 40).x, 0.5f, 0.01f);
    // The bar: white at (60, 66) .. (105, 81).
    EXPECT_NEAR(KXImageGetPixel(drawn, 61, 67).x, 1, 0.01f);
    EXPECT_NE(overlay.description().find("HEAL TRANSFORM OVERLAY filter<"), std::string::npos);
    KXSharedPtrCpp<KXCoreFilter> copy = overlay.makeCopy();
    // The cast proves that the copy has the overlay's own class; the equal bar position then shows
    // that the shape came with it.
    const auto* healCopy = dynamic_cast<const KXCoreFilterHealTransformOverlay*>(copy.get());
    ASSERT_TRUE(healCopy);
    EXPECT_FLOAT_EQ(healCopy->shape().rotator().x, overlay.shape().rotator().x);
}
