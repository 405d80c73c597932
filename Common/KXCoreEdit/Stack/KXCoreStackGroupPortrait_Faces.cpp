/*
 * Fits the curves that give eyelids and lips their heights, and marks the skin of one face on an
 * image. The fit stands alone. selectSkin draws a rough map about the upright face, from the
 * landmarks if there are some and from the eye and mouth boxes if not, turns the map back onto the
 * image and hands both to the mask builder. The caller's mask is written only after all of that
 * has succeeded.
 */
#include "Common/KXCoreEdit/Stack/KXCoreStackGroupPortrait.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"

#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXMatrix.h"
#include "Platform/Effects/KXEffectsFace.h"
#include "Platform/Rawlix/KXRawExMask.h"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <vector>

namespace {

constexpr uint8_t kNotSkin = KXRawExMask<unsigned short>::kDrop;
constexpr uint8_t kSkin = KXRawExMask<unsigned short>::kKeep;
constexpr uint8_t kUnknown = KXRawExMask<unsigned short>::kUnknown;

cv::Point toPoint(_KXPointF point)
{
    return {int(point.x), int(point.y)};
}

} // namespace

_KXPointF KXCoreStackCurveApex(const _KXPointF* points, int count)
{
    // Null or fewer than three points give (0, 0); ends that coincide give the first point, as
    // there is no chord to measure from.
    if (!points || count < 3)
        return {};
    const _KXPointF first = points[0];
    const _KXPointF last = points[count - 1];
    const double dx = last.x - first.x;
    const double dy = last.y - first.y;
    const double length2 = dx * dx + dy * dy;
    if (length2 == 0)
        return first;
    // The similarity that takes the first point to (0, 0) and the last to (1, 0), and back.
    const auto toUnit = [&](_KXPointF p) {
        const double x = p.x - first.x;
        const double y = p.y - first.y;
        return std::pair((x * dx + y * dy) / length2, (y * dx - x * dy) / length2);
    };
    const auto fromUnit = [&](double u, double v) {
        return _KXPointF {float(first.x + u * dx - v * dy), float(first.y + u * dy + v * dx)};
    };
    double xm = toUnit(points[count / 2]).first;
    if (count % 2 == 0)
        xm = (xm + toUnit(points[count / 2 - 1]).first) / 2;
    // In that frame the curve is x(t) = a * t * t + b * t and y(t) = 4 * h * t * (1 - t), so that
    // t = 0.5 lies at (xm, h). For the points (0, 0), (1, 1), (2, 0), xm is 0.5, a is 0 and b is
    // 1; t = 0.5 gives h = 0.5, and the way back yields (1, 1).
    const double a = 2 - 4 * xm;
    const double b = 4 * xm - 1;
    double s1 = 0;
    double s2 = 0;
    for (int i = 1; i < count - 1; ++i) {
        const auto [xi, yi] = toUnit(points[i]);
        double t = xi;
        if (a != 0) {
            const double discriminant = b * b + 4 * a * xi;
            // The curve never gets as far along the chord as this point, so the point has no t and
            // is left out.
            if (discriminant < 0)
                continue;
            t = (std::sqrt(discriminant) - b) / (2 * a);
        }
        const double w = t * (1 - t);
        s1 += w * yi;
        s2 += w * w;
    }
    // The least-squares solution for y = 4 * h * w. With no usable inner point the height is 0 and
    // the apex lies on the chord.
    const double h = s2 > 0 ? s1 / (4 * s2) : 0;
    return fromUnit(xm, h);
}

int KXCoreStackGroupPortrait::selectSkin(__KXImage* image, __KXImage* mask, __KXImage*&, const KXEffectsFace* face)
{
    KX_REQUIRE(image && mask && face, kKXErrBadParam);
    // The builder below reads the locked buffer as unsigned short, so any other depth must be
    // stopped here.
    KX_REQUIRE(KXImageGetDepth(image) == 16 && KXImageGetNumPlanes(image) == 3, kKXErrBadFormat);
    const _KXRect bounds = KXImageGetBounds(image);
    const int w = bounds.width;
    const int h = bounds.height;
    KX_REQUIRE(w > 0 && h > 0, kKXErrBadParam);

    // Upright about the face's centre, with the centre moved to the image's.
    const _KXPointF centre = face->center;
    const KXAffineTransform upright
        = KXAffineTransformMake(face->angle, 1, 1, centre.x, centre.y, float(bounds.x) + float(w) / 2 - centre.x,
                                float(bounds.y) + float(h) / 2 - centre.y);
    const auto turn = [&](_KXPointF p) {
        const _KXPointF q = KXAffineTransformTransformPointF(upright, p);
        return _KXPointF {q.x - float(bounds.x), q.y - float(bounds.y)};
    };
    const KXAffineTransform back = KXAffineTransformInvert(upright);
    // Into the map's coordinates, which start at the image's origin.
    const KXAffineTransform shifted = KXAffineTransformConcat(
        KXAffineTransformConcat(KXAffineTransformMake(0, 1, 1, 0, 0, -float(bounds.x), -float(bounds.y)), back),
        KXAffineTransformMake(0, 1, 1, 0, 0, float(bounds.x), float(bounds.y)));
    // Leads from the upright map to the image. warpAffine takes it as the forward matrix and
    // inverts it itself, since WARP_INVERSE_MAP is not given.
    const cv::Mat inverse
        = (cv::Mat_<float>(2, 3) << shifted.a, shifted.b, shifted.tx, shifted.c, shifted.d, shifted.ty);

    KXImagePtr result = KXImageMake(bounds, 8, 1);
    KX_REQUIRE(result, kKXErrMemory);
    return KXCatchErrors([&]() -> int {
        cv::Mat map(h, w, CV_8UC1, cv::Scalar(kNotSkin));
        const _KXPointF c = turn(centre);
        const float r = face->radius;
        const bool landmarks = face->landmarks[0].x != 0;
        if (!landmarks) {
            // The wide unknown area comes first, because the skin shapes overwrite it. With r =
            // 100 and the centre at (900, 600) the box covers x from 800 to 1000 and y from 480 to
            // 730.
            cv::rectangle(map, cv::Rect(int(c.x - r), int(c.y - 1.2f * r), int(2 * r), int(2.5f * r)),
                          cv::Scalar(kUnknown), cv::FILLED, cv::LINE_8);
            cv::circle(map, toPoint(c), int(0.5f * r), cv::Scalar(kSkin), cv::FILLED, cv::LINE_8);
            const auto centreOf = [](const _KXRectF& rect) {
                return _KXPointF {rect.x + rect.width / 2, rect.y + rect.height / 2};
            };
            if (face->flags & KXEffectsFace::kRightEyeValid)
                cv::circle(map, toPoint(turn(centreOf(face->eyeRight))), int(0.25f * face->eyeRight.width),
                           cv::Scalar(kSkin), cv::FILLED, cv::LINE_8);
            if (face->flags & KXEffectsFace::kLeftEyeValid)
                cv::circle(map, toPoint(turn(centreOf(face->eyeLeft))), int(0.25f * face->eyeLeft.width),
                           cv::Scalar(kSkin), cv::FILLED, cv::LINE_8);
            cv::circle(map, toPoint(turn(centreOf(face->mouth))), int(0.5f * face->mouth.width), cv::Scalar(kSkin),
                       cv::FILLED, cv::LINE_8);
        } else {
            std::vector<cv::Point> outer;
            for (int i = 0; i <= 18; ++i) {
                // Jaw points 0 to 16, pushed 10 % away from the centre, then 16 and 0 again,
                // lifted to 1.2 radii above the centre to close the outline over the forehead.
                const int index = i <= 16 ? i : (i == 17 ? 16 : 0);
                const _KXPointF t = turn(face->landmarks[size_t(index)]);
                _KXPointF p {c.x + 1.1f * (t.x - c.x), c.y + 1.1f * (t.y - c.y)};
                if (i >= 17)
                    p.y = c.y - 1.2f * r;
                outer.push_back(toPoint(p));
            }
            cv::fillPoly(map, std::vector<std::vector<cv::Point>> {outer}, cv::Scalar(kUnknown), cv::LINE_8);
            std::vector<cv::Point> inner;
            // After the jaw the outline returns along the brows: 17 gives landmark 26, and 25
            // gives 18. Landmark 17 is not used.
            for (int i = 0; i <= 25; ++i)
                inner.push_back(toPoint(turn(face->landmarks[size_t(i <= 16 ? i : 43 - i)])));
            cv::fillPoly(map, std::vector<std::vector<cv::Point>> {inner}, cv::Scalar(kSkin), cv::LINE_8);
        }
        cv::Mat warped;
        // Turning uncovers corners the map has nothing for; the border value makes them not skin.
        cv::warpAffine(map, warped, inverse, map.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(kNotSkin));
        KXRawExMask<unsigned short> builder;
        builder.setMask(warped.data, static_cast<uint8_t*>(KXImageLockBuffer(result)));
        builder.setImage(static_cast<const unsigned short*>(KXImageLockBuffer(image)));
        builder.setSize(w, h);
        KX_REQUIRE(builder.preProcess(), kKXErrBadData);
        KX_REQUIRE(builder.buildMask(), kKXErrMemory);
        KX_TRY(KXImageBlit(result.get(), bounds, mask, KXImageGetBounds(mask)));
        return kKXNoError;
    });
}
