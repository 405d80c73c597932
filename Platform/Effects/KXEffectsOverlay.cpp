/*
 * Draws viewing aids over a picture: focus peaking, frames, mask tints, tool handles, face points
 * and a split view. Each function unpacks its parameters once and hands a lambda to a driver,
 * which calls it for the pixels or rows of `rect` in the destination. Shapes aren't rasterised one
 * by one; each pixel works out its own place relative to every shape and blends accordingly. The
 * functions share no state, and positions are in the destination's pixel coordinates, shifted and
 * scaled first for the handles and face points.
 */
#include "Platform/Effects/KXEffectsOverlay.h"

#include "Platform/Core/KXErrors.h"
#include "Platform/Effects/KXEffectsOverlayDrawing.h"

using namespace KXEffectsOverlayDrawing;

namespace {

// z and w hold the width and height, not the far corner, so users of the vector add them to x and
// y to reach it.
glm::vec4 asVec4(_KXRectF r)
{
    return {r.x, r.y, r.width, r.height};
}

glm::vec2 asVec2(_KXVec2F v)
{
    return {v.x, v.y};
}

} // namespace

// Paints sharp detail green. A pixel's sharpness is its mean absolute difference from the 5 x 5
// window around it, taken per channel.
int KXEffectsFocusPeaking(const __KXImage* source, __KXImage* destination, const _KXRect* rect, __KXProgress* progress,
                          float threshold)
{
    KX_REQUIRE(source && destination, kKXErrBadParam);
    constexpr int kReach = 2;
    // The centre is counted too, though it adds 0. Beside a straight vertical step from 0 to 1,
    // two of the five columns differ, so the mean is 10 / 25 = 0.4.
    constexpr int kCount = (2 * kReach + 1) * (2 * kReach + 1);
    const _KXRect b = source->bounds();
    const KXPixel green {0, 1, 0, 1};
    return KXEffectsMapNeighbourhoods(
        destination, *rect, progress,
        [&](const KXEffectsTile& tile, int x, int y) {
            const KXPixel o = tile.at(x, y);
            // The window would leave the source along its edges.
            if (x - b.x < kReach || x - b.x >= b.width - kReach || y - b.y < kReach || y - b.y >= b.height - kReach)
                return o;
            glm::vec3 sum {0};
            // In the kernel's order, so that a mean that meets the threshold is decided alike.
            for (int dx = -kReach; dx <= kReach; ++dx)
                for (int dy = -kReach; dy <= kReach; ++dy)
                    sum += glm::abs(glm::vec3(o) - glm::vec3(tile.at(x + dx, y + dy)));
            sum /= float(kCount);
            // The strongest channel decides, so an edge in a single colour is enough.
            const float v = glm::max(sum.r, glm::max(sum.g, sum.b));
            // The threshold is lowered by a small tie margin, so that a mean rounded just below it
            // still counts. A mid grey of 0.5 turns into (0.05, 0.95, 0.05).
            return v < threshold - KXEffectsFocusPeakingTie ? o : glm::mix(o, green, 0.9f);
        },
        KXEffectsInput::clampedToEdge(source), {kReach, kReach});
}

// Draws two nested frames, a white one and a mostly opaque black one directly inside it, so that
// the border shows on both dark and light pictures.
int KXEffectsNavigatorFrame(const __KXImage* source, __KXImage* destination, const _KXRect* rect,
                            __KXProgress* progress, _KXRectF frame, float lineWidth)
{
    KX_REQUIRE(source && destination, kKXErrBadParam);
    const KXEffectsInput input = KXEffectsInput::clampedToEdge(source);
    // Moving in by one line width on each side takes two from the size: a frame at (10, 10) of 100
    // x 80 with width 2 gives (12, 12) of 96 x 76.
    const _KXRectF inner {frame.x + lineWidth, frame.y + lineWidth, frame.width - 2 * lineWidth,
                          frame.height - 2 * lineWidth};
    return KXEffectsRunRows(destination, *rect, progress, [&](std::span<KXPixel> pixels, int x, int y) {
        // Reads the source straight into the output row, which the loop then draws over in place.
        input.readRow(x, y, pixels);
        for (KXPixel& pixel : pixels) {
            // The kernel rounds the pixel's centre down across and up along.
            const glm::vec2 position {float(x++), float(y + 1)};
            pixel = frameRect(position, pixel, asVec4(frame), lineWidth, {1, 1, 1, 1});
            pixel = frameRect(position, pixel, asVec4(inner), lineWidth, {0, 0, 0, 0.8f});
        }
    });
}

// Tints each pixel by one of two colours. The mask works as a switch: any value other than exactly
// 0 selects `keepColor`, however small it is.
int KXEffectsQuickMaskOverlay(const __KXImage* source, const __KXImage* mask, __KXImage* destination,
                              const _KXRect* rect, __KXProgress* progress, _KXVec4F keepColor, _KXVec4F dropColor)
{
    KX_REQUIRE(destination, kKXErrBadParam);
    const KXPixel keep = KXPixelMake(keepColor);
    const KXPixel drop = KXPixelMake(dropColor);
    return KXEffectsMapPixels(
        destination, *rect, progress,
        [&](KXPixel c, KXPixel m) {
            // A NaN counts as kept, as in the kernel.
            const KXPixel tint = !(m.r == 0) ? keep : drop;
            // The tint's alpha is its strength, and the picture's own alpha is kept. A tint of (1,
            // 0, 0) at 0.5 turns a grey of 0.4 into (0.7, 0.2, 0.2).
            return KXPixel(glm::mix(glm::vec3(c), glm::vec3(tint), tint.a), c.a);
        },
        source, mask);
}

int KXEffectsTintedMaskOverlay(const __KXImage* source, const __KXImage* mask, __KXImage* destination,
                               const _KXRect* rect, __KXProgress* progress, _KXVec4F tintColor, bool invert)
{
    KX_REQUIRE(destination, kKXErrBadParam);
    const glm::vec3 tint {tintColor.x, tintColor.y, tintColor.z};
    // Its role depends on `invert`: the least share of the picture that remains in the plain mode,
    // the greatest share of tint in the inverted one.
    const float a = tintColor.w;
    return KXEffectsMapPixels(
        destination, *rect, progress,
        [&](KXPixel c, KXPixel m) {
            if (!invert) {
                // The sign picks `a` where the mask is below it and the mask elsewhere, so w is
                // the larger of the two. With a = 0.3, a mask of 0 leaves 0.3 of the picture under
                // 0.7 of tint, and a mask of 1 leaves the picture untouched.
                const float w = glm::mix(m.r, a, std::max(glslSign(a - m.r), 0.0f));
                return KXPixel(glm::mix(tint, glm::vec3(c), w), c.a);
            }
            // The tint's share follows the mask up to `a`: with a = 0.3, a mask of 0.2 gives 0.2
            // and a mask of 1 gives 0.3.
            return KXPixel(glm::mix(glm::vec3(c), tint, std::min(m.r, a)), c.a);
        },
        source, mask);
}

int KXEffectsHDROverlay(const __KXImage* source, const __KXImage* mask, __KXImage* destination, const _KXRect* rect,
                        __KXProgress* progress, _KXRectF maskExtent)
{
    KX_REQUIRE(destination, kKXErrBadParam);
    const glm::vec2 origin {maskExtent.x, maskExtent.y};
    // The floor keeps an extent of zero width or height from dividing by zero.
    const glm::vec2 size = glm::max(glm::vec2 {maskExtent.width, maskExtent.height}, glm::vec2(1e-6f));
    return KXEffectsMapPixels(
        destination, *rect, progress,
        [&](glm::ivec2 at, KXPixel c, KXPixel m) {
            // Places the pixel within the mask's extent, 0 to 1 along each axis. Pixels outside it
            // return the picture unchanged, whatever value was read for the mask there.
            const glm::vec2 inMask = (pixelCentre(at.x, at.y) - origin) / size;
            if (inMask.x < 0 || inMask.y < 0 || inMask.x > 1 || inMask.y > 1)
                return c;
            // Compared as the GPU keeps it, so that a mask of a tenth exactly is decided alike.
            return KXEffectsAsStoredOnGPU(m.r) > 0.100000001f
                     ? KXPixel(glm::mix(glm::vec3(c), glm::vec3(1, 0, 0), 0.5f), c.a)
                     : c;
        },
        source, mask);
}

int KXEffectsFaceFrames(const __KXImage* source, __KXImage* destination, const _KXRect* rect, __KXProgress* progress,
                        std::span<const KXEffectsFaceFrame> faces, float lineWidth)
{
    KX_REQUIRE(destination, kKXErrBadParam);
    const KXPixel deselected {0.8f, 0.8f, 0.8f, 1};
    const KXPixel selected {0.412f, 0.725f, 0.302f, 1};
    const size_t count = faces.size();
    return KXEffectsMapPixels(
        destination, *rect, progress,
        [&](glm::ivec2 at, KXPixel color) {
            const glm::vec2 p = pixelCentre(at.x, at.y);
            const float h = 0.5f * lineWidth;
            // The colour is carried from one face to the next, so later frames lie over earlier
            // ones; with no faces the picture passes through.
            for (size_t i = 0; i < count; ++i) {
                const glm::vec4 r = asVec4(faces[i].rect);
                const KXPixel c = faces[i].enhanced ? selected : deselected;
                // Each side starts half a line width before its first corner and ends on the next,
                // so every corner gets one overhang. For a rectangle at (10, 20) of 100 x 50 and
                // width 4, the top runs from (8, 20) to (110, 20) and the right side from (110,
                // 18) to (110, 70).
                color = drawLineSmooth(p, color, {r.x - h, r.y}, {r.x + r.z, r.y}, lineWidth, c);
                color = drawLineSmooth(p, color, {r.x + r.z, r.y - h}, {r.x + r.z, r.y + r.w}, lineWidth, c);
                color = drawLineSmooth(p, color, {r.x + r.z + h, r.y + r.w}, {r.x, r.y + r.w}, lineWidth, c);
                color = drawLineSmooth(p, color, {r.x, r.y + r.w + h}, {r.x, r.y}, lineWidth, c);
            }
            return color;
        },
        source);
}

// Draws the handles of a gradient, reflected or radial shape, plus a list of centre handles. The
// parameters are unpacked before the lambda, so that this isn't repeated for each pixel.
int KXEffectsBugHandlesOverlay(const __KXImage* source, __KXImage* destination, const _KXRect* rect,
                               __KXProgress* progress, const KXEffectsBugHandles& handles)
{
    KX_REQUIRE(destination, kKXErrBadParam);
    const KXEffectsBugHandles& u = handles;
    const float k = u.invThickness;
    const glm::vec2 c {u.handleCenters.x, u.handleCenters.y};
    const glm::vec2 rotator {u.handleCenters.z, u.handleCenters.w};
    const glm::vec3 radii {u.handleRadiuses.x, u.handleRadiuses.y, u.handleRadiuses.z};
    // GLM matrices are filled column by column, so the first two values form the first column.
    const glm::mat2 rotation {u.rotation.m[0], u.rotation.m[1], u.rotation.m[2], u.rotation.m[3]};
    const glm::vec2 direction = asVec2(u.direction);
    const glm::vec2 normal = asVec2(u.normal);
    const glm::vec2 extent0 {u.extent.x, u.extent.y};
    const glm::vec2 extent1 {u.extent.z, u.extent.w};
    const glm::vec2 outer0 {u.outerExtent.x, u.outerExtent.y};
    const glm::vec2 outer1 {u.outerExtent.z, u.outerExtent.w};
    const glm::vec4 r {u.radiuses.x, u.radiuses.y, u.radiuses.z, u.radiuses.w};
    // Centre handles beyond the maximum are ignored.
    const size_t count = std::min(u.centerHandles.size(), size_t(KXEffectsBugHandlesMaxCenters));
    const KXPixel inner = KXPixelMake(u.lineInner);
    const KXPixel outer = KXPixelMake(u.lineOuter);
    const glm::vec2 offset = asVec2(u.drawOffset);
    return KXEffectsMapPixels(
        destination, *rect, progress,
        [&](glm::ivec2 at, KXPixel pixel) {
            // The offset is added before scaling, so it counts in destination pixels: a centre at
            // 10.5 with offset 4 and `magnify` 2 becomes 29.
            const glm::vec2 p = (pixelCentre(at.x, at.y) + offset) * u.magnify;
            // The share of the picture left uncovered, x for the inner line colour and y for the
            // outer. Each shape multiplies in one minus its coverage, so shapes combine in any
            // order.
            glm::vec2 v(1);
            // A shape of 0 or less skips the centre, rotator and guide lines, and leaves just the
            // centre handles below.
            if (u.shape > 0) {
                v *= glm::vec2(1) - circle(p, c, radii.x, k);
                v *= glm::vec2(1) - circle(p, rotator, radii.y, k);
                // Joins the two circles from rim to rim, which relies on `direction` being a unit
                // vector from the centre to the rotator. With the centre at (0, 0), the rotator at
                // (50, 0) and radii 6 and 4, it runs from (6, 0) to (46, 0).
                v *= glm::vec2(1) - line(p, c + direction * radii.x, rotator - direction * radii.y, k);
                if (u.shape == KXEffectsBugHandles::kGradient) {
                    v *= glm::vec2(1) - lineInfinite(p, c, direction, k);
                    v *= glm::vec2(1) - lineInfiniteDashed(p, extent0, direction, k);
                    v *= glm::vec2(1) - lineInfiniteDashed(p, extent1, direction, k);
                } else if (u.shape == KXEffectsBugHandles::kReflected) {
                    v *= glm::vec2(1) - lineInfinite(p, extent0, direction, k);
                    v *= glm::vec2(1) - lineInfinite(p, extent1, direction, k);
                    v *= glm::vec2(1) - lineInfiniteDashed(p, outer0, direction, k);
                    v *= glm::vec2(1) - lineInfiniteDashed(p, outer1, direction, k);
                } else if (u.shape == KXEffectsBugHandles::kRadial) {
                    v *= glm::vec2(1) - ellipse(p, c, {r.x, r.y}, rotation, k);
                    v *= glm::vec2(1) - ellipseDashed(p, c, {r.z, r.w}, rotation, k);
                    // Four solid knobs sit at the ends of the solid ellipse's axes. `direction`
                    // and `normal` must agree with `rotation`, or the knobs leave the outline.
                    v *= glm::vec2(1) - circleSolid(p, c + direction * r.x, radii.z, k);
                    v *= glm::vec2(1) - circleSolid(p, c - direction * r.x, radii.z, k);
                    v *= glm::vec2(1) - circleSolid(p, c + normal * r.y, radii.z, k);
                    v *= glm::vec2(1) - circleSolid(p, c - normal * r.y, radii.z, k);
                }
            }
            for (size_t i = 0; i < count; ++i)
                v *= glm::vec2(1) - circle(p, asVec2(u.centerHandles[i]), radii.x, k);
            // The outer colour goes on first and the inner over it, so the inner wins where both
            // cover a pixel. For v = (1, 0.25) the result is three quarters outer colour.
            pixel = glm::mix(outer, pixel, v.y);
            return glm::mix(inner, pixel, v.x);
        },
        source);
}

// Draws the control points of the face parts that are switched on. Fixed indices into `points` tie
// each part to its points, so the order of `face.points` matters.
int KXEffectsFacePointsOverlay(const __KXImage* source, __KXImage* destination, const _KXRect* rect,
                               __KXProgress* progress, const KXEffectsFacePoints& face)
{
    KX_REQUIRE(destination, kKXErrBadParam);
    constexpr size_t kPoints = 28;
    // Zeroed and of fixed size, so the indices below stay valid when fewer points are given; a
    // missing one sits at (0, 0). Points after the first 28 are ignored.
    std::array<glm::vec2, kPoints> points {};
    for (size_t i = 0; i < std::min(face.points.size(), kPoints); ++i)
        points[i] = asVec2(face.points[i]);
    const float k = face.invThickness;
    const float radius = face.handleRadius;
    const glm::vec2 offset = asVec2(face.drawOffset);
    return KXEffectsMapPixels(
        destination, *rect, progress,
        [&](glm::ivec2 at, KXPixel color) {
            const glm::vec2 p = (pixelCentre(at.x, at.y) + offset) * face.magnify;
            glm::vec2 v(1);
            // Kept apart from v because dots are filled in a colour of their own.
            float centre = 1;
            const auto ring = [&](int i) { v *= glm::vec2(1) - circle(p, points[size_t(i)], radius, k); };
            // The fill goes to `centre`, while the outline goes to v.y and so shares the dark edge
            // of the rings and lines.
            const auto dot = [&](int i) {
                const glm::vec2 c = glm::vec2(1) - circleSolid(p, points[size_t(i)], radius, k);
                centre *= c.x;
                v.y *= c.y;
            };
            const auto curve = [&](int a, int b, int c) {
                // Multiplied in directly, unlike the others: `bezier` is used as the share left
                // uncovered, not as the coverage.
                v *= bezier(p, points[size_t(a)], points[size_t(b)], points[size_t(c)], k);
            };
            const auto segment
                = [&](int a, int b) { v *= glm::vec2(1) - line(p, points[size_t(a)], points[size_t(b)], k); };
            if (face.leftEye) {
                dot(0);
                // Both curves share their end points 1 and 2; 3 shapes one lid line and 4 the
                // other.
                curve(1, 3, 2);
                curve(1, 4, 2);
                for (const int i : {1, 2, 3, 4})
                    ring(i);
            }
            // While the eye is still being added, its dot appears without curves or rings.
            if (face.rightEye || face.addingEyeLeft)
                dot(5);
            if (face.rightEye) {
                curve(6, 8, 7);
                curve(6, 9, 7);
                for (const int i : {6, 7, 8, 9})
                    ring(i);
            }
            if (face.mouth) {
                // A closed mouth leaves out the curves through 14 and 15 along with their rings,
                // and keeps those through 13 and 16.
                if (!face.mouthClosed) {
                    curve(11, 14, 12);
                    curve(11, 15, 12);
                    ring(14);
                    ring(15);
                }
                dot(10);
                curve(11, 13, 12);
                curve(11, 16, 12);
                for (const int i : {11, 12, 13, 16})
                    ring(i);
            }
            if (face.addingMouthRight)
                dot(11);
            if (face.editingFace) {
                // The segments return to 21, closing a quadrilateral.
                segment(21, 22);
                segment(22, 23);
                segment(23, 24);
                segment(24, 21);
                for (const int i : {21, 22, 23, 24})
                    ring(i);
            }
            // Black outlines lie lowest, white lines over them and the cyan fill of the dots on
            // top.
            color = glm::mix(KXPixel(0, 0, 0, 1), color, v.y);
            color = glm::mix(KXPixel(1), color, v.x);
            return glm::mix(KXPixel(0.129411772f, 1, 1, 1), color, centre);
        },
        source);
}

int KXEffectsSplitScreen(const __KXImage* left, const __KXImage* right, __KXImage* destination, const _KXRect* rect,
                         __KXProgress* progress, float separatorX)
{
    KX_REQUIRE(destination, kKXErrBadParam);
    return KXEffectsMapPixels(
        destination, *rect, progress,
        [&](glm::ivec2 at, KXPixel before, KXPixel after) {
            // A centre exactly on the separator shows the right image. With a separator at 10, a
            // centre at 9.5 shows the left one and 10.5 the right.
            return pixelCentre(at.x, at.y).x >= separatorX ? after : before;
        },
        left, right);
}
