#include "Common/KXCoreImage/Filters/Base/IKXCoreStackCtrlr.h"
#include "Common/KXCoreImage/Filters/Overlay/IKXCoreOverlayLayer.h"
#include "Common/KXCoreImage/Filters/Overlay/IKXCoreOverlayTarget.h"
#include "Common/KXCoreImage/Filters/Overlay/KXCoreFilterGradientLensOverlay.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr float kHalfPi = 1.5707964f;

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
    const float eighths = float((phi + 2 * kPi) * 1.2732395447351628) + 0.5f;
    return (int32_t(eighths) & 7) * 45;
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
    const float dpr = params.devicePixelRatio > 0 ? params.devicePixelRatio : 1;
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
    if (params.selectedIndex < 0 || !params.hasBug)
        return finish();
    __KXPreviewBugModel* bug = selection.bug;
    phi = kPi / 2 - double(params.angle);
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
    if (!model || !ctrlr)
        return kKXNoError;
    const float theta = KXPreviewBugModelGetRotationAngle(model);
    const float a = ctrlr->mapAngleForward(isGradientLens() ? theta - kHalfPi : theta, kKXCoreStackMapPointLevelAll);
    const _KXPointF D {std::cos(a), -std::sin(a)};
    const _KXPointF N {std::sin(a), std::cos(a)};
    const float k = ctrlr->scalingFactorForward(kKXCoreStackMapPointLevelAll);
    const _KXRectF B = mImageBounds;
    if (B.width <= 0 || B.height <= 0 || k == 0)
        return kKXNoError;
    const _KXPointF delta = minus(current, previous);
    const float u = dot(delta, D) / (k * B.width);
    const float v = dot(delta, N) / (k * B.height);
    const _KXPointF relative = KXPreviewBugModelGetBugCenterRI(model);
    const _KXPointF C = ctrlr->mapPointForward({B.x + relative.x * B.width, B.y + relative.y * B.height},
                                               kKXCoreStackMapPointLevelAll);
    const _KXPointF R {(C.x - B.x) / B.width, (C.y - B.y) / B.height};
    const _KXPointF previousOffset = minus(previous, C);
    const _KXPointF currentOffset = minus(current, C);
    const uint32_t shape = KXPreviewBugModelGetBugShape(model);

    float taken = 1;
    // Adds `increment` to a quantity and measures how much of it the model took.
    const auto change
        = [&](float (*get)(const __KXPreviewBugModel*), int (*set)(__KXPreviewBugModel*, float), float increment) {
              if (increment == 0)
                  return;
              const float old = get(model);
              set(model, old + increment);
              taken = (get(model) - old) / increment;
          };
    const auto rho = [&](_KXPointF P) {
        const float x = dot(P, D) / (k * B.width);
        const float y = dot(P, N) / (k * B.height);
        return std::sqrt(x * x + y * y);
    };

    switch (hit.part) {
    case kKXBugPartTopExtent:
        change(KXPreviewBugModelGetVertTopExtentPercent, KXPreviewBugModelSetVertTopExtentPercent, -2 * v);
        break;
    case kKXBugPartBottomExtent:
        change(KXPreviewBugModelGetVertBotExtentPercent, KXPreviewBugModelSetVertBotExtentPercent, 2 * v);
        break;
    case kKXBugPartTopFeather:
        change(KXPreviewBugModelGetTopFeatherPercent, KXPreviewBugModelSetTopFeatherPercent, -2 * v);
        break;
    case kKXBugPartBottomFeather:
        change(KXPreviewBugModelGetBotFeatherPercent, KXPreviewBugModelSetBotFeatherPercent, 2 * v);
        break;
    case kKXBugPartGripTop:
        change(KXPreviewBugModelGetVertExtentPercent, KXPreviewBugModelSetVertExtentPercent, -2 * v);
        break;
    case kKXBugPartGripBottom:
        change(KXPreviewBugModelGetVertExtentPercent, KXPreviewBugModelSetVertExtentPercent, 2 * v);
        break;
    case kKXBugPartGripLeft:
        change(KXPreviewBugModelGetHorzRadiusPercent, KXPreviewBugModelSetHorzRadiusPercent, -2 * u);
        break;
    case kKXBugPartGripRight:
        change(KXPreviewBugModelGetHorzRadiusPercent, KXPreviewBugModelSetHorzRadiusPercent, 2 * u);
        break;
    case kKXBugPartFeather:
        if (isGradient(shape))
            change(KXPreviewBugModelGetFeatherAmountPercent, KXPreviewBugModelSetFeatherAmountPercent,
                   dot(previousOffset, N) < 0 ? -2 * v : 2 * v);
        else if (isRadial(shape))
            change(KXPreviewBugModelGetFeatherAmountPercent, KXPreviewBugModelSetFeatherAmountPercent,
                   2 * (rho(currentOffset) - rho(previousOffset)));
        break;
    case kKXBugPartBody: {
        const _KXPointF moved = ctrlr->mapPointBackward({C.x + delta.x, C.y + delta.y});
        KXPreviewBugModelSetBugCenterRI(model, {(moved.x - B.x) / B.width, (moved.y - B.y) / B.height});
        break;
    }
    case kKXBugPartEllipse: {
        const float e = KXPreviewBugModelGetVertExtentPercent(model);
        const float h = KXPreviewBugModelGetHorzRadiusPercent(model);
        const auto offset = [&](_KXPointF P) {
            return _KXPointF {(P.x - B.x) / B.width - R.x, (P.y - B.y) / B.height - R.y};
        };
        const auto radius = [&](_KXPointF Q) {
            const float y = dot(Q, N) / e;
            const float x = dot(Q, D) / h;
            return std::sqrt(x * x + y * y);
        };
        const float before = radius(offset(previous));
        if (e == 0 || h == 0 || before == 0)
            break;
        const float g = radius(offset(current)) / before;
        if (g == 1)
            break;
        KXPreviewBugModelSetVertExtentPercent(model, g * e);
        KXPreviewBugModelSetHorzRadiusPercent(model, g * h);
        const float ge = KXPreviewBugModelGetVertExtentPercent(model) / e;
        const float gh = KXPreviewBugModelGetHorzRadiusPercent(model) / h;
        const float kept = g >= 1 ? std::min(ge, gh) : std::max(ge, gh);
        KXPreviewBugModelSetVertExtentPercent(model, kept * e);
        KXPreviewBugModelSetHorzRadiusPercent(model, kept * h);
        taken = (kept - 1) / (g - 1);
        break;
    }
    case kKXBugPartRotation:
        if (isGradientLens()) {
            const _KXPointF M {B.x + B.width / 2, B.y + B.height / 2};
            const auto alpha = [](_KXPointF P) {
                if (P.x == 0 && P.y == 0)
                    return 0.0f;
                return float(std::fmod(std::atan2(double(P.y), double(P.x)) + 2 * kPi, 2 * kPi));
            };
            const float angle = alpha(minus(current, M)) - alpha(minus(previous, M)) + alpha({R.x - 0.5f, R.y - 0.5f});
            KXPreviewBugModelSetRotationAngle(model, ctrlr->mapAngleBackward(angle));
        } else {
            const auto beta = [](_KXPointF P) { return P.x == 0 && P.y == 0 ? 0.0f : std::atan2(P.y, P.x); };
            const float forward = a - beta(currentOffset) + beta(previousOffset);
            KXPreviewBugModelSetRotationAngle(model, ctrlr->mapAngleBackward(forward));
            return kKXNoError;
        }
        break;
    case kKXBugPartInitialDrag: {
        if (isGradientLens())
            break;
        const _KXPointF P = currentOffset;
        if (isRadial(shape)) {
            const float h = std::abs(2 * dot(P, D) / (k * B.width));
            const float e = std::abs(2 * dot(P, N) / (k * B.height));
            if (h != 0)
                KXPreviewBugModelSetHorzRadiusPercent(model, h);
            if (e != 0)
                KXPreviewBugModelSetVertExtentPercent(model, e);
        } else if (isGradient(shape) || isReflected(shape)) {
            const float turn = P.x == 0 && P.y == 0 ? 0.0f : kHalfPi - std::atan2(P.y, P.x);
            KXPreviewBugModelSetRotationAngle(model, ctrlr->mapAngleBackward(turn));
            const float amount = 2 * rho(P);
            if (isGradient(shape)) {
                KXPreviewBugModelSetFeatherAmountPercent(model, amount);
            } else {
                KXPreviewBugModelSetTopFeatherPercent(model, amount);
                KXPreviewBugModelSetBotFeatherPercent(model, amount);
            }
        }
        break;
    }
    default: break;
    }
    current = {previous.x + (current.x - previous.x) * taken, previous.y + (current.y - previous.y) * taken};
    return kKXNoError;
}
