#include "Common/KXCoreImage/Filters/Base/IKXCoreStackCtrlr.h"
#include "Common/KXCoreImage/Filters/Overlay/IKXCoreOverlayLayer.h"
#include "Common/KXCoreImage/Filters/Overlay/IKXCoreOverlayTarget.h"
#include "Common/KXCoreImage/Filters/Overlay/KXCoreFilterGradientLensOverlay.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

float dot(_KXPointF a, _KXPointF b)
{
    return a.x * b.x + a.y * b.y;
}

_KXPointF minus(_KXPointF a, _KXPointF b)
{
    return {a.x - b.x, a.y - b.y};
}

_KXPointF along(_KXPointF a, _KXPointF d, float k)
{
    return {a.x + d.x * k, a.y + d.y * k};
}

float length(_KXPointF v)
{
    return std::sqrt(dot(v, v));
}

bool isGradient(uint32_t shape)
{
    return shape == kKXBugShapeGradient || shape == kKXBugShapeGradientInverted;
}

bool isReflected(uint32_t shape)
{
    return shape == kKXBugShapeReflected || shape == kKXBugShapeReflectedInverted;
}

bool isRadial(uint32_t shape)
{
    return shape == kKXBugShapeRadial || shape == kKXBugShapeRadialInverted;
}

/// The angle of a handle, in eighths of a turn, for the cursor.
int32_t handleAngle(double phi)
{
    const float eighths = float((phi + 2 * std::numbers::pi) * (4 / std::numbers::pi)) + 0.5f;
    return (int32_t(eighths) & 7) * 45;
}

/// What a drag of a bug's handle measures in: the bug's axes on screen, the image's bounds and scale, the bug's
/// centre, and the pointer's move.
struct DragFrame {
    float a = 0;                                   ///< The bug's rotation on screen.
    _KXPointF D {}, N {};                          ///< Its axes on screen.
    float k = 1;                                   ///< The screen's scale of the image.
    _KXRectF B {};                                 ///< The image's bounds.
    _KXPointF C {};                                ///< The bug's centre on screen,
    _KXPointF R {};                                ///< and relative to the bounds.
    _KXPointF delta {};                            ///< The pointer's move,
    float u = 0, v = 0;                            ///< along the axes, in fractions of the image's width and height.
    _KXPointF previousOffset {}, currentOffset {}; ///< The pointer from the centre, before and after.

    /// Whether the bounds have a size to measure by.
    bool hasBounds() const { return B.width != 0 && B.height != 0; }
    /// Whether a move on screen can be measured in fractions of the image: the bounds have a size and the screen a
    /// scale.
    bool measuresOnScreen() const { return hasBounds() && k != 0; }

    /// A screen offset's length in the bug's axes, in fractions of the image's width and height.
    float rho(_KXPointF P) const
    {
        const float x = dot(P, D) / (k * B.width);
        const float y = dot(P, N) / (k * B.height);
        return std::sqrt(x * x + y * y);
    }
};

/// Adds `increment` to a quantity; the share of it that the model took (all when none was asked).
float changeBy(__KXPreviewBugModel* model, float (*get)(const __KXPreviewBugModel*),
               int (*set)(__KXPreviewBugModel*, float), float increment)
{
    if (increment == 0)
        return 1;
    const float old = get(model);
    set(model, old + increment);
    return (get(model) - old) / increment;
}

/// An extent, feather or grip dragged across the axis it lies along; the share of the move it took.
float dragEdge(__KXPreviewBugModel* model, uint32_t part, uint32_t shape, const DragFrame& f)
{
    // These measure the move in fractions of the image on screen, which has none without bounds or at a scale of 0.
    if (!f.measuresOnScreen())
        return 1;
    switch (part) {
    case kKXBugPartTopExtent:
        return changeBy(model, KXPreviewBugModelGetVertTopExtentPercent, KXPreviewBugModelSetVertTopExtentPercent,
                        -2 * f.v);
    case kKXBugPartBottomExtent:
        return changeBy(model, KXPreviewBugModelGetVertBotExtentPercent, KXPreviewBugModelSetVertBotExtentPercent,
                        2 * f.v);
    case kKXBugPartTopFeather:
        return changeBy(model, KXPreviewBugModelGetTopFeatherPercent, KXPreviewBugModelSetTopFeatherPercent, -2 * f.v);
    case kKXBugPartBottomFeather:
        return changeBy(model, KXPreviewBugModelGetBotFeatherPercent, KXPreviewBugModelSetBotFeatherPercent, 2 * f.v);
    case kKXBugPartGripTop:
        return changeBy(model, KXPreviewBugModelGetVertExtentPercent, KXPreviewBugModelSetVertExtentPercent, -2 * f.v);
    case kKXBugPartGripBottom:
        return changeBy(model, KXPreviewBugModelGetVertExtentPercent, KXPreviewBugModelSetVertExtentPercent, 2 * f.v);
    case kKXBugPartGripLeft:
        return changeBy(model, KXPreviewBugModelGetHorzRadiusPercent, KXPreviewBugModelSetHorzRadiusPercent, -2 * f.u);
    case kKXBugPartGripRight:
        return changeBy(model, KXPreviewBugModelGetHorzRadiusPercent, KXPreviewBugModelSetHorzRadiusPercent, 2 * f.u);
    case kKXBugPartFeather:
        if (isGradient(shape))
            return changeBy(model, KXPreviewBugModelGetFeatherAmountPercent, KXPreviewBugModelSetFeatherAmountPercent,
                            dot(f.previousOffset, f.N) < 0 ? -2 * f.v : 2 * f.v);
        if (isRadial(shape))
            return changeBy(model, KXPreviewBugModelGetFeatherAmountPercent, KXPreviewBugModelSetFeatherAmountPercent,
                            2 * (f.rho(f.currentOffset) - f.rho(f.previousOffset)));
        return 1;
    default: return 1;
    }
}

/// The ellipse grown or shrunk by the pointer's move about the centre, both radii by the largest factor that each
/// can take; the share of the move it took.
float dragEllipse(__KXPreviewBugModel* model, const DragFrame& f, _KXPointF current, _KXPointF previous)
{
    if (!f.hasBounds())
        return 1;
    const float e = KXPreviewBugModelGetVertExtentPercent(model);
    const float h = KXPreviewBugModelGetHorzRadiusPercent(model);
    const auto offset = [&](_KXPointF P) {
        return _KXPointF {(P.x - f.B.x) / f.B.width - f.R.x, (P.y - f.B.y) / f.B.height - f.R.y};
    };
    const auto radius = [&](_KXPointF Q) {
        const float y = dot(Q, f.N) / e;
        const float x = dot(Q, f.D) / h;
        return std::sqrt(x * x + y * y);
    };
    // A radius of 0 (which an archive may hold) or a previous point at the centre gives no ratio to grow by.
    const float before = radius(offset(previous));
    if (e == 0 || h == 0 || before == 0)
        return 1;
    const float g = radius(offset(current)) / before;
    if (g == 1)
        return 1;
    KXPreviewBugModelSetVertExtentPercent(model, g * e);
    KXPreviewBugModelSetHorzRadiusPercent(model, g * h);
    const float ge = KXPreviewBugModelGetVertExtentPercent(model) / e;
    const float gh = KXPreviewBugModelGetHorzRadiusPercent(model) / h;
    const float kept = g >= 1 ? std::min(ge, gh) : std::max(ge, gh);
    KXPreviewBugModelSetVertExtentPercent(model, kept * e);
    KXPreviewBugModelSetHorzRadiusPercent(model, kept * h);
    return (kept - 1) / (g - 1);
}

/// The gradient lens turned by the pointer's move around the image's centre.
void rotateAboutImageCenter(__KXPreviewBugModel* model, IKXCoreStackCtrlr* ctrlr, const DragFrame& f, _KXPointF current,
                            _KXPointF previous)
{
    // The bug's place relative to the bounds takes part in the angle.
    if (!f.hasBounds())
        return;
    const _KXPointF M {f.B.x + f.B.width / 2, f.B.y + f.B.height / 2};
    const auto alpha = [](_KXPointF P) {
        if (P.x == 0 && P.y == 0)
            return 0.0f;
        return float(std::fmod(std::atan2(double(P.y), double(P.x)) + 2 * std::numbers::pi, 2 * std::numbers::pi));
    };
    const float angle = alpha(minus(current, M)) - alpha(minus(previous, M)) + alpha({f.R.x - 0.5f, f.R.y - 0.5f});
    KXPreviewBugModelSetRotationAngle(model, ctrlr->mapAngleBackward(angle));
}

/// A new bug's first drag from its centre: a radial one's radii, a gradient's or reflection's turn and feather.
void shapeByFirstDrag(__KXPreviewBugModel* model, IKXCoreStackCtrlr* ctrlr, const DragFrame& f, uint32_t shape)
{
    const _KXPointF P = f.currentOffset;
    // The radii and the feather are measured in fractions of the image on screen; the turn needs no measure.
    if (isRadial(shape) && f.measuresOnScreen()) {
        const float h = std::abs(2 * dot(P, f.D) / (f.k * f.B.width));
        const float e = std::abs(2 * dot(P, f.N) / (f.k * f.B.height));
        if (h != 0)
            KXPreviewBugModelSetHorzRadiusPercent(model, h);
        if (e != 0)
            KXPreviewBugModelSetVertExtentPercent(model, e);
    } else if (isGradient(shape) || isReflected(shape)) {
        const float turn = P.x == 0 && P.y == 0 ? 0.0f : std::numbers::pi_v<float> / 2 - std::atan2(P.y, P.x);
        KXPreviewBugModelSetRotationAngle(model, ctrlr->mapAngleBackward(turn));
        if (!f.measuresOnScreen())
            return;
        const float amount = 2 * f.rho(P);
        if (isGradient(shape)) {
            KXPreviewBugModelSetFeatherAmountPercent(model, amount);
        } else {
            KXPreviewBugModelSetTopFeatherPercent(model, amount);
            KXPreviewBugModelSetBotFeatherPercent(model, amount);
        }
    }
}

} // namespace

__KXPreviewBugModel* KXCoreFilterMaskBugOverlay::listedBug(int index) const
{
    return mSingleModel ? mTargetModel : (targetBundle() ? targetBundle()->bugModelAtIndex(index) : nullptr);
}

KXBugHitRec KXCoreFilterBugOverlayBase::hitTest(_KXPointF point) const
{
    KXBugHitRec hit;
    double phi = 0;
    const Selection selection = select();
    const OverlayParams params = calcOverlayParams(mParentView, selection);
    const float dpr = params.devicePixelRatio;
    const float t = dpr * mHitTolerance;
    const float mag = mParentView ? mParentView->overlayImageMag() : 1;
    const float lo = std::min(mag, 1.0f);
    const float hi = std::max(mag, 1.0f);
    _KXPointF p {point.x * lo, point.y * lo};
    if (mParentView)
        p = mParentView->worldToLocal(p);
    p = {p.x * hi, p.y * hi};

    const auto finish = [&] {
        hit.angle = handleAngle(phi);
        return hit;
    };
    for (int i = 0; i < int(params.centerHandles.size()); ++i) {
        if (i == params.selectedIndex)
            continue;
        if (length(minus(p, params.centerHandles[size_t(i)])) <= 15 * dpr) {
            hit.bug = isGradientLens() ? selection.bug : listedBug(i);
            hit.part = kKXBugPartOtherCenter;
            return finish();
        }
    }
    if (params.selectedIndex < 0)
        return finish();
    __KXPreviewBugModel* bug = selection.bug;
    phi = std::numbers::pi / 2 - double(params.angle);
    const _KXPointF d = minus(p, params.center);
    const float u = dot(d, params.direction);
    const float v = dot(d, params.normal);
    uint32_t part = kKXBugPartNone;
    if (length(minus(p, params.rotationHandle)) <= 8 * dpr + t) {
        part = kKXBugPartRotation;
    } else if (isGradient(params.shape)) {
        if (std::abs(std::abs(v) - params.featherDistance) <= t)
            part = kKXBugPartFeather;
        else if (std::abs(v) <= params.featherDistance)
            part = kKXBugPartBody;
    } else if (isReflected(params.shape)) {
        if (std::abs(v - params.topFeather) <= t)
            part = kKXBugPartTopFeather;
        else if (std::abs(v - params.bottomFeather) <= t)
            part = kKXBugPartBottomFeather;
        else if (std::abs(v - params.topExtent) <= t)
            part = kKXBugPartTopExtent;
        else if (std::abs(v - params.bottomExtent) <= t)
            part = kKXBugPartBottomExtent;
        else if (params.topExtent <= v && v <= params.bottomExtent)
            part = kKXBugPartBody;
        else if (params.topFeather <= v && v <= params.bottomFeather)
            part = kKXBugPartFeatherBand;
    } else if (isRadial(params.shape)) {
        if (d.x != 0 && d.y != 0)
            phi = std::atan2(double(d.y), double(d.x));
        const float rx = params.radii[0];
        const float ry = params.radii[1];
        const float fx = params.radii[2];
        const float fy = params.radii[3];
        const float grip = 5 * dpr;
        const auto near = [&](_KXPointF q) { return length(minus(p, q)) <= grip; };
        if (near(along(params.center, params.direction, rx)))
            part = kKXBugPartGripRight;
        else if (near(along(params.center, params.direction, -rx)))
            part = kKXBugPartGripLeft;
        else if (near(along(params.center, params.normal, ry)))
            part = kKXBugPartGripBottom;
        else if (near(along(params.center, params.normal, -ry)))
            part = kKXBugPartGripTop;
        else {
            const float eo = std::sqrt((u / fx) * (u / fx) + (v / fy) * (v / fy)) - 1;
            const float ei = std::sqrt((u / rx) * (u / rx) + (v / ry) * (v / ry)) - 1;
            if (std::sqrt((fx * eo) * (fx * eo) + (fy * eo) * (fy * eo)) <= t)
                part = kKXBugPartFeather;
            else if (std::sqrt((rx * ei) * (rx * ei) + (ry * ei) * (ry * ei)) <= t)
                part = kKXBugPartEllipse;
            else if (ei <= 0)
                part = kKXBugPartBody;
            else if (eo <= 0)
                part = kKXBugPartFeatherBand;
        }
    }
    if (part != kKXBugPartNone) {
        hit.bug = bug;
        hit.part = part;
    }
    return finish();
}

int KXCoreFilterBugOverlayBase::drag(_KXPointF& current, _KXPointF previous, const KXBugHitRec& hit) const
{
    __KXPreviewBugModel* model = hit.bug;
    IKXCoreStackCtrlr* ctrlr = mTargetBundle ? mTargetBundle->stackCtrlr() : nullptr;
    if (!ctrlr)
        return kKXNoError;
    DragFrame f;
    const float theta = KXPreviewBugModelGetRotationAngle(model);
    f.a = ctrlr->mapAngleForward(isGradientLens() ? theta - std::numbers::pi_v<float> / 2 : theta,
                                 kKXCoreStackMapPointLevelAll);
    f.D = {std::cos(f.a), -std::sin(f.a)};
    f.N = {std::sin(f.a), std::cos(f.a)};
    f.k = ctrlr->scalingFactorForward(kKXCoreStackMapPointLevelAll);
    f.B = mImageBounds;
    const _KXRectF& B = f.B;
    f.delta = minus(current, previous);
    // What is measured relative to the bounds is left out where they have no size, and what is measured on screen at
    // a scale of 0: each part that needs one of them changes nothing then.
    if (f.measuresOnScreen()) {
        f.u = dot(f.delta, f.D) / (f.k * B.width);
        f.v = dot(f.delta, f.N) / (f.k * B.height);
    }
    const _KXPointF relative = KXPreviewBugModelGetBugCenterRI(model);
    f.C = ctrlr->mapPointForward({B.x + relative.x * B.width, B.y + relative.y * B.height},
                                 kKXCoreStackMapPointLevelAll);
    if (f.hasBounds())
        f.R = {(f.C.x - B.x) / B.width, (f.C.y - B.y) / B.height};
    f.previousOffset = minus(previous, f.C);
    f.currentOffset = minus(current, f.C);
    const uint32_t shape = KXPreviewBugModelGetBugShape(model);

    float taken = 1;
    switch (hit.part) {
    case kKXBugPartBody: {
        if (!f.hasBounds())
            break;
        const _KXPointF moved = ctrlr->mapPointBackward({f.C.x + f.delta.x, f.C.y + f.delta.y});
        KXPreviewBugModelSetBugCenterRI(model, {(moved.x - B.x) / B.width, (moved.y - B.y) / B.height});
        break;
    }
    case kKXBugPartEllipse: taken = dragEllipse(model, f, current, previous); break;
    case kKXBugPartRotation:
        if (!isGradientLens()) {
            // About the bug's own centre; the pointer stays where it is.
            const auto beta = [](_KXPointF P) { return P.x == 0 && P.y == 0 ? 0.0f : std::atan2(P.y, P.x); };
            const float forward = f.a - beta(f.currentOffset) + beta(f.previousOffset);
            KXPreviewBugModelSetRotationAngle(model, ctrlr->mapAngleBackward(forward));
            return kKXNoError;
        }
        rotateAboutImageCenter(model, ctrlr, f, current, previous);
        break;
    case kKXBugPartInitialDrag:
        if (!isGradientLens())
            shapeByFirstDrag(model, ctrlr, f, shape);
        break;
    default: taken = dragEdge(model, hit.part, shape, f); break;
    }
    current = {previous.x + (current.x - previous.x) * taken, previous.y + (current.y - previous.y) * taken};
    return kKXNoError;
}
