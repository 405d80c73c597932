/*
 * Fits a rotated frame around a mapped rectangle, then hit-tests and draws it together with a bar
 * of three buttons. initialize has to run first: it maps eight points of the rectangle, has
 * minAreaRect fit them, and stores the handles, edge angles, sizes and bar origin that the other
 * members read. overlyGripperPart and paint each work out the button layout from these values, so
 * a change to one must be made in the other too. The bar is laid out unrotated from mRotator and
 * turned by mBottomEdgeAngle: paint turns the painter, while the hit test turns the point back.
 */
#include "Common/KXCoreImage/Filters/Overlay/KXHealOverlayShape.h"

#include "Common/KXCoreImage/Engine/KXCoreImageUtils.h"

#include <numbers>
#include <opencv2/imgproc.hpp>

#include <QPainter>
#include <QTransform>

#include <cmath>

namespace {

constexpr float kDegreesPerRadian = float(180 / std::numbers::pi);
constexpr float kRadiansPerDegree = std::numbers::pi_v<float> / 180;

// Entry i belongs to the point at index i of Points, going round from the top left, so this order
// must stay in step with PointIndex and quadToArrayOfPoints.
constexpr std::array<KXCropOverlayGripper, 8> kPartGrippers {
    kKXCropOverlayGripperTopLeft,     kKXCropOverlayGripperTopCenter,   kKXCropOverlayGripperTopRight,
    kKXCropOverlayGripperCenterRight, kKXCropOverlayGripperBottomRight, kKXCropOverlayGripperBottomCenter,
    kKXCropOverlayGripperBottomLeft,  kKXCropOverlayGripperCenterLeft,
};

// Even values are corners and odd ones are edge midpoints. The left midpoint, index 7, has no name
// here, and minAreaRect writes it as a plain 7.
enum PointIndex { kTopLeft = 0, kTopCenter, kTopRight, kCenterRight, kBottomRight, kBottomCenter, kBottomLeft };

QPointF qPoint(_KXPointF p)
{
    return KXCoreImageUtils::KXPointFToQPointF(p);
}

} // namespace

// The sizes are set before the fit because mRotator is built from the handle and button sizes.
// With both scales at 2 the product is 4, which gives a line of 4, buttons of 60 and handles of
// 24.
void KXHealOverlayShape::initialize(_KXRectF rect, float firstScale, float secondScale, const MapFunction& map)
{
    const Points points = quadToArrayOfPoints(KXRectFToKXQuad(rect));
    mFirstScale = firstScale;
    mSecondScale = secondScale;
    mLineWidth = firstScale * secondScale;
    mButtonWidth = firstScale * 15 * secondScale;
    mButtonHeight = mButtonWidth;
    mGripSize = firstScale * 6 * secondScale;

    // The map may skew or bend the rectangle, so the handles come from the fitted rectangle, while
    // mMappedPoints keeps the points as they were before the fit.
    mMappedPoints = mapPoints(points, map);
    Points fitted {};
    minAreaRect(mMappedPoints, mRectAngle, mRectCenter, fitted);
    for (size_t i = 0; i < mParts.size(); ++i)
        mParts[i] = {fitted[i], kPartGrippers[i]};

    // Both angles are measured between matched corners, not taken from mRectAngle, because
    // OpenCV's angle may refer to a different side of the rectangle than the one matched as the
    // bottom.
    mBottomEdgeAngle = angle360(fitted[kBottomLeft], fitted[kBottomRight]);
    mRightEdgeAngle = angle360(fitted[kTopRight], fitted[kBottomRight]);
    const float r = mRightEdgeAngle * kRadiansPerDegree;
    const float b = mBottomEdgeAngle * kRadiansPerDegree;
    const _KXPointF corner = fitted[kBottomRight];
    // From the bottom right corner, go one handle size on along the right edge, then back four
    // button widths along the bottom edge. Three buttons fill the bar, so one button width stays
    // free before the corner. With both scales at 1 and an upright frame ending at (200, 100),
    // this gives (200 - 60, 100 + 6) = (140, 106), and the bar spans x from 140 to 185.
    mRotator = {corner.x + mGripSize * std::cos(r) - 4 * mButtonWidth * std::cos(b),
                corner.y + mGripSize * std::sin(r) - 4 * mButtonWidth * std::sin(b)};
}

// Each QMatrix4x4 call multiplies on the right, so a point meets the steps in reverse: mRotator
// moves to the origin, the turn is applied, and the point moves back. mRotator itself stays where
// it is.
QMatrix4x4 KXHealOverlayShape::barMatrix() const
{
    QMatrix4x4 matrix;
    matrix.translate(mRotator.x, mRotator.y);
    matrix.rotate(mBottomEdgeAngle, 0, 0, 1);
    matrix.translate(-mRotator.x, -mRotator.y);
    return matrix;
}

// Zones are tried from the smallest to the largest: handles, then buttons, then the body and the
// band around it. A handle therefore wins over the body it overlaps, and a button over the
// rotation band it lies in.
KXCropOverlayGripper KXHealOverlayShape::overlyGripperPart(_KXPointF point) const
{
    KXCropOverlayGripper result = kKXCropOverlayGripperNone;
    // The loop doesn't stop at a hit, so where the boxes of a small frame overlap, the later entry
    // of mParts wins.
    for (const Part& part : mParts) {
        if (pointInGrabber(point, part))
            result = part.gripper;
    }
    if (result != kKXCropOverlayGripperNone)
        return result;

    // Undoing the bar's turn on the point lets the buttons be tested as upright rectangles.
    const _KXPointF local = KXCoreImageUtils::KXPointFMap(barMatrix().inverted(), point);
    const float g = mButtonWidth;
    const float k = mButtonHeight;
    constexpr std::array<KXCropOverlayGripper, 3> kButtons {
        kKXCropOverlayGripperFlipHorizontal, kKXCropOverlayGripperFlipVertical, kKXCropOverlayGripperReset};
    for (size_t i = 0; i < kButtons.size(); ++i) {
        // With mRotator at (140, 106) and buttons of 15, a local point (160, 110) misses the first
        // button, 140 to 155, and falls in the second, 155 to 170, which is the vertical flip.
        if (KXPointFInRectF(local, {mRotator.x + float(i) * g, mRotator.y, g, k}))
            return kButtons[i];
    }

    // Four corners are enough, as the midpoints lie on the edges between them.
    const std::vector<cv::Point2f> outline {
        {mParts[kTopLeft].point.x, mParts[kTopLeft].point.y},
        {mParts[kTopRight].point.x, mParts[kTopRight].point.y},
        {mParts[kBottomRight].point.x, mParts[kBottomRight].point.y},
        {mParts[kBottomLeft].point.x, mParts[kBottomLeft].point.y},
    };
    // With the last argument true the result is a signed distance to the nearest edge, positive
    // inside and negative outside.
    const double distance = cv::pointPolygonTest(outline, cv::Point2f(point.x, point.y), true);
    if (distance > 0)
        return kKXCropOverlayGripperBody;
    // The band scales with the handles: at scales of 1, a point 15 outside the frame rotates it
    // and one 25 outside hits nothing.
    if (distance < 0 && -distance <= 20 * mFirstScale * mSecondScale)
        return kKXCropOverlayGripperRotator;
    return kKXCropOverlayGripperNone;
}

void KXHealOverlayShape::paint(QPainter& painter, bool mouseDown, KXCropOverlayGripper gripper) const
{
    const float s = mLineWidth;
    const auto pressed = [&](KXCropOverlayGripper button) { return mouseDown && gripper == button; };

    QPen outlinePen(Qt::cyan);
    outlinePen.setWidthF(s);
    painter.setPen(outlinePen);
    // The top left corner is repeated at the end so that the four lines close the frame.
    const std::array<int, 5> ring {kTopLeft, kTopRight, kBottomRight, kBottomLeft, kTopLeft};
    for (size_t i = 0; i + 1 < ring.size(); ++i)
        painter.drawLine(qPoint(mParts[size_t(ring[i])].point), qPoint(mParts[size_t(ring[i + 1])].point));

    QPen handlePen(Qt::cyan);
    // A scale below 1 truncates to a width of 0, which Qt draws as a one-pixel line whatever the
    // transform, so the handles keep their rim.
    handlePen.setWidth(int(s));
    painter.setPen(handlePen);
    painter.setBrush(Qt::white);
    const float grip = mGripSize;
    // The circle is one handle size across, while pointInGrabber accepts a box twice as wide,
    // which makes the handles easier to hit than they look.
    for (const Part& part : mParts)
        painter.drawEllipse(int(part.point.x - grip / 2), int(part.point.y - grip / 2), int(grip), int(grip));

    const _KXPointF h = mRotator;
    // The frame is drawn before this because its points are already in rotated positions; only the
    // bar needs the turn. QTransform products apply from left to right, so this is the same turn
    // about mRotator as barMatrix. The final true adds it to the painter's present transform
    // instead of replacing that.
    painter.setTransform(QTransform::fromTranslate(-h.x, -h.y) * QTransform().rotate(mBottomEdgeAngle)
                             * QTransform::fromTranslate(h.x, h.y),
                         true);
    const float g = mButtonWidth;
    const float k = mButtonHeight;
    painter.fillRect(QRectF(h.x, h.y, 3 * g, k), QBrush(Qt::white, Qt::SolidPattern));

    // Flip across: two triangles pointing out to the left and the right.
    painter.setPen(Qt::NoPen);
    {
        // With a line of 1 and a button of 15, measured from the button's corner, the left
        // triangle runs from x = 1 to 6.5 and the right one from 8.5 to 14, both between y = 4 and
        // 11.
        const QRectF square(h.x, h.y, g, k);
        const double top = square.top() + 4 * s;
        const double bottom = square.bottom() - 4 * s;
        const double middle = square.center().y();
        const double leftOuter = square.left() + s;
        const double leftInner = square.center().x() - s;
        const double rightInner = square.center().x() + s;
        const double rightOuter = square.right() - s;
        QPainterPath path;
        path.moveTo(leftOuter, middle);
        path.lineTo(leftInner, top);
        path.lineTo(leftInner, bottom);
        path.closeSubpath();
        path.moveTo(rightOuter, middle);
        path.lineTo(rightInner, top);
        path.lineTo(rightInner, bottom);
        path.closeSubpath();
        painter.fillPath(path, pressed(kKXCropOverlayGripperFlipHorizontal) ? Qt::cyan : Qt::black);
    }
    // Flip up and down: two triangles pointing up and down.
    {
        // The same insets as the flip across with the axes swapped, one button further along the
        // bar.
        const QRectF square(h.x + g, h.y, g, k);
        const double left = square.left() + 4 * s;
        const double right = square.right() - 4 * s;
        const double center = square.center().x();
        const double topOuter = square.top() + s;
        const double topInner = square.center().y() - s;
        const double bottomInner = square.center().y() + s;
        const double bottomOuter = square.bottom() - s;
        QPainterPath path;
        path.moveTo(center, topOuter);
        path.lineTo(right, topInner);
        path.lineTo(left, topInner);
        path.closeSubpath();
        path.moveTo(center, bottomOuter);
        path.lineTo(right, bottomInner);
        path.lineTo(left, bottomInner);
        path.closeSubpath();
        painter.fillPath(path, Qt::black);
        painter.fillPath(path, pressed(kKXCropOverlayGripperFlipVertical) ? Qt::cyan : Qt::black);
    }
    // Reset: a circular arrow.
    {
        const QRectF square = QRectF(h.x + 2 * g, h.y, g, k).adjusted(2 * s, 2 * s, -2 * s, -2 * s);
        QPen arrowPen(pressed(kKXCropOverlayGripperReset) ? Qt::cyan : Qt::black);
        arrowPen.setWidth(int(s));
        painter.setPen(arrowPen);
        painter.setBrush(Qt::NoBrush);
        QPainterPath path;
        // Qt measures arc angles counter-clockwise from three o'clock, so 270 is the bottom of the
        // square. Starting there keeps arcTo from adding a joining line.
        path.moveTo(square.center().x(), square.bottom());
        path.arcTo(square, 270, 250);
        // The arc ends at 270 + 250 = 520, that is 160 degrees, a little above the left side. Both
        // strokes of the arrow head start from this point, so it is kept before the first one
        // moves the path on.
        const QPointF end = path.currentPosition();
        path.lineTo(square.topLeft());
        path.moveTo(end);
        path.lineTo(square.center().x() - 4, square.center().y());
        painter.drawPath(path);
    }
}

// The scale argument is unused, since the stored corners already include the mapping given to
// initialize.
QPainterPath KXHealOverlayShape::createPainterPath(float) const
{
    QPainterPath path;
    path.moveTo(qPoint(mParts[kTopLeft].point));
    path.lineTo(qPoint(mParts[kTopRight].point));
    path.lineTo(qPoint(mParts[kBottomRight].point));
    path.lineTo(qPoint(mParts[kBottomLeft].point));
    path.lineTo(qPoint(mParts[kTopLeft].point));
    return path;
}

bool KXHealOverlayShape::pointInGrabber(_KXPointF point, const Part& part) const
{
    return KXPointFInRectF(point, {part.point.x - mGripSize, part.point.y - mGripSize, 2 * mGripSize, 2 * mGripSize});
}

size_t KXHealOverlayShape::nearestPoint(_KXPointF point, const std::vector<_KXPointF>& points)
{
    size_t nearest = 0;
    float best = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        const float distance = KXPointFDistance(point, points[i]);
        // The first point is taken without comparing, because best holds no real distance yet.
        if (i == 0 || distance < best) {
            nearest = i;
            best = distance;
        }
    }
    return nearest;
}

float KXHealOverlayShape::angle(_KXPointF a, _KXPointF b)
{
    return std::atan2(b.y - a.y, b.x - a.x) * kDegreesPerRadian;
}

float KXHealOverlayShape::angle360(_KXPointF a, _KXPointF b)
{
    const float degrees = angle(a, b);
    // A direction from (0, 0) to (0, -5) comes back from angle as -90 and leaves here as 270.
    return degrees < 0 ? degrees + 360 : degrees;
}

// A polar step in the same angle convention as angle: from (10, 10), 90 degrees and a distance of
// 5 lead to about (10, 15).
_KXPointF KXHealOverlayShape::newPointOnLine(_KXPointF point, float degrees, float distance)
{
    const float radians = degrees * kRadiansPerDegree;
    return {point.x + distance * std::cos(radians), point.y + distance * std::sin(radians)};
}

QPointF KXHealOverlayShape::calcControlPoint(const QPointF& p0, const QPointF& p1, const QPointF& p2)
{
    // At its half-way point a quadratic curve is p0 / 4 + c / 2 + p2 / 4; setting that equal to p1
    // and solving for c gives this. For 0, 3 and 4 on one axis c is 4, and 0 + 2 + 1 = 3 confirms
    // it.
    return 2 * p1 - 0.5 * p0 - 0.5 * p2;
}

KXHealOverlayShape::Points KXHealOverlayShape::quadToArrayOfPoints(const _KXQuad& quad)
{
    return {quad.p0, KXPointFMidPoint(quad.p0, quad.p1), quad.p1, KXPointFMidPoint(quad.p1, quad.p2),
            quad.p2, KXPointFMidPoint(quad.p2, quad.p3), quad.p3, KXPointFMidPoint(quad.p3, quad.p0)};
}

KXHealOverlayShape::Points KXHealOverlayShape::mapPoints(const Points& points, const MapFunction& map)
{
    // Calling an empty std::function would throw, so having no map means the points stay
    // unchanged.
    if (!map)
        return points;
    Points mapped {};
    // Midpoints are mapped on their own, so under a map that bends lines they may leave the
    // straight line between their corners, and the fit then has to enclose them as well.
    for (size_t i = 0; i < points.size(); ++i)
        mapped[i] = map(points[i]);
    return mapped;
}

KXHealOverlayShape::Points KXHealOverlayShape::transformPoints(const QMatrix4x4& matrix, const Points& points)
{
    Points mapped {};
    for (size_t i = 0; i < points.size(); ++i)
        mapped[i] = KXCoreImageUtils::KXPointFMap(matrix, points[i]);
    return mapped;
}

// Builds the same kind of turn about a fixed point as barMatrix; inverse turns by the opposite
// angle about the same center.
KXHealOverlayShape::Points KXHealOverlayShape::rotatePoints(float degrees, _KXPointF center, bool inverse,
                                                            const Points& points)
{
    QMatrix4x4 matrix;
    matrix.translate(center.x, center.y);
    matrix.rotate(degrees, 0, 0, 1);
    matrix.translate(-center.x, -center.y);
    return transformPoints(inverse ? matrix.inverted() : matrix, points);
}

// OpenCV returns the fitted corners in an order of its own, so they are matched back to the
// input's corners to keep each handle's role.
void KXHealOverlayShape::minAreaRect(const Points& points, float& angle, _KXPointF& center, Points& out)
{
    std::vector<cv::Point2f> input;
    input.reserve(points.size());
    for (const _KXPointF& p : points)
        input.emplace_back(p.x, p.y);
    const cv::RotatedRect fitted = cv::minAreaRect(input);
    std::array<cv::Point2f, 4> corners;
    fitted.points(corners.data());

    std::vector<_KXPointF> left;
    for (const cv::Point2f& c : corners)
        left.push_back({c.x, c.y});
    // Each corner of the input takes the nearest fitted corner that is still free.
    const auto take = [&](_KXPointF target) {
        const size_t index = nearestPoint(target, left);
        const _KXPointF corner = left[index];
        // Erasing the corner keeps two input corners from sharing one, even when a very thin shape
        // puts both nearest to the same place.
        left.erase(left.begin() + long(index));
        return corner;
    };
    out[kTopLeft] = take(points[kTopLeft]);
    out[kTopRight] = take(points[kTopRight]);
    out[kBottomRight] = take(points[kBottomRight]);
    // Three of the four corners are taken by now, so exactly one is left for the bottom left.
    out[kBottomLeft] = left.front();
    // The midpoints are worked out from the fitted corners, because the mapped ones need not lie
    // on the fitted edges.
    out[kTopCenter] = KXPointFMidPoint(out[kTopLeft], out[kTopRight]);
    out[kCenterRight] = KXPointFMidPoint(out[kTopRight], out[kBottomRight]);
    out[kBottomCenter] = KXPointFMidPoint(out[kBottomLeft], out[kBottomRight]);
    out[7] = KXPointFMidPoint(out[kBottomLeft], out[kTopLeft]);
    angle = fitted.angle;
    center = {fitted.center.x, fitted.center.y};
}
