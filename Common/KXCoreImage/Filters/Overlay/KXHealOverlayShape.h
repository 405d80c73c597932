#pragma once

#include "Common/KXCoreImage/Filters/Overlay/KXCropOverlayGripper.h"
#include "Platform/Core/KXGeometry.h"

#include <QMatrix4x4>
#include <QPainterPath>
#include <QPointF>

#include <array>
#include <functional>
#include <vector>

class QPainter;

/// The on-screen frame of a heal or clone source patch: the handles of the smallest rotated rectangle around the
/// patch (four corners, four edge midpoints), the rotation band around it and a bar of three buttons (flip across,
/// flip up and down, reset) one handle size outside its bottom edge. A plain value: the host builds it from the
/// patch and the view's mapping, hit-tests it and hands it to the overlay to paint.
class KXHealOverlayShape {
public:
    struct Part {
        _KXPointF point {0, 0};
        KXCropOverlayGripper gripper = kKXCropOverlayGripperNone;
    };
    using Points = std::array<_KXPointF, 8>;
    using MapFunction = std::function<_KXPointF(_KXPointF)>;

    KXHealOverlayShape() = default;

    /// Fits the frame around `rect` taken through `map` (none leaves it as it is); the sizes are the base sizes
    /// times both scales.
    void initialize(_KXRectF rect, float firstScale, float secondScale, const MapFunction& map);

    /// The handle, button or zone under `point`; 0 for none.
    KXCropOverlayGripper overlyGripperPart(_KXPointF point) const;
    /// Draws the frame, its handles and the tool bar; the button `gripper` shows pressed while the mouse is down.
    /// The bar's rotation stays on the painter.
    void paint(QPainter& painter, bool mouseDown, KXCropOverlayGripper gripper) const;
    /// The frame's outline.
    QPainterPath createPainterPath(float scale) const;
    bool pointInGrabber(_KXPointF point, const Part& part) const;

    const std::array<Part, 8>& parts() const { return mParts; }
    float rectAngle() const { return mRectAngle; }
    _KXPointF rectCenter() const { return mRectCenter; }
    const Points& mappedPoints() const { return mMappedPoints; }
    float rightEdgeAngle() const { return mRightEdgeAngle; }
    float bottomEdgeAngle() const { return mBottomEdgeAngle; }
    _KXPointF rotator() const { return mRotator; }
    float firstScale() const { return mFirstScale; }
    float secondScale() const { return mSecondScale; }
    float buttonWidth() const { return mButtonWidth; }
    float buttonHeight() const { return mButtonHeight; }
    float lineWidth() const { return mLineWidth; }
    float gripSize() const { return mGripSize; }

    /// The index of the point nearest to `point`, the earlier one of equals; 0 for no points.
    static size_t nearestPoint(_KXPointF point, const std::vector<_KXPointF>& points);
    /// The direction from `a` to `b` in degrees, in (-180, 180].
    static float angle(_KXPointF a, _KXPointF b);
    /// The same in [0, 360).
    static float angle360(_KXPointF a, _KXPointF b);
    static _KXPointF newPointOnLine(_KXPointF point, float degrees, float distance);
    /// The control point of the quadratic curve from `p0` to `p2` that passes through `p1` half way.
    static QPointF calcControlPoint(const QPointF& p0, const QPointF& p1, const QPointF& p2);
    /// The corners with the midpoint of each side after its first corner.
    static Points quadToArrayOfPoints(const _KXQuad& quad);
    static Points mapPoints(const Points& points, const MapFunction& map);
    static Points transformPoints(const QMatrix4x4& matrix, const Points& points);
    static Points rotatePoints(float degrees, _KXPointF center, bool inverse, const Points& points);
    /// The smallest rotated rectangle around `points`, its corners matched to the input's corners (0, 2, 4, 6) and
    /// the midpoints between them.
    static void minAreaRect(const Points& points, float& angle, _KXPointF& center, Points& out);

private:
    /// The bar's frame: laid out unrotated from the rotator.
    QMatrix4x4 barMatrix() const;

    std::array<Part, 8> mParts {};
    float mRectAngle = 0;
    _KXPointF mRectCenter {0, 0};
    Points mMappedPoints {};
    float mRightEdgeAngle = 0;
    float mBottomEdgeAngle = 0;
    _KXPointF mRotator {0, 0};
    float mFirstScale = 1;
    float mSecondScale = 1;
    float mButtonWidth = 0;
    float mButtonHeight = 0;
    float mLineWidth = 0;
    float mGripSize = 0;
};
