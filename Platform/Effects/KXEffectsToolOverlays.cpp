/*
 * Draws the editing tools' guides, frames and handles over an image, pixel by pixel. Each exported
 * function turns its settings into points and rectangles once, then hands drawTool a lambda that
 * receives one position and the colour there and returns the new colour. Inside a lambda the
 * shapes are painted in sequence, each over the result of the one before, so the order of the
 * calls decides what lies on top. Rotated shapes are drawn by turning the position and leaving the
 * shape upright. No state outlives a call.
 */
#include "Platform/Effects/KXEffectsToolOverlays.h"

#include "Platform/Effects/KXEffectsOverlayDrawing.h"

using namespace KXEffectsOverlayDrawing;

namespace {

glm::vec2 asVec2(_KXVec2F v)
{
    return {v.x, v.y};
}

// Width goes into z and height into w, so for a rectangle R below the right edge is R.x + R.z and
// the bottom edge R.y + R.w.
glm::vec4 asVec4(_KXRectF r)
{
    return {r.x, r.y, r.width, r.height};
}

const KXPixel kBlack {0, 0, 0, 1};
const KXPixel kGrey {0.8f, 0.8f, 0.8f, 1};
const KXPixel kCyan {0, 1, 1, 1};

/// Runs `draw(position, pixel)` over the rectangle, with each pixel's place in the tool layer's pixels.
template <class Draw>
int drawTool(const __KXImage* source, __KXImage* destination, _KXRect rect, __KXProgress* progress, _KXVec2F offset,
             const Draw& draw)
{
    // The callers have already dereferenced `rect` to get here, so it must never be null; this
    // check covers the destination alone.
    KX_REQUIRE(destination, kKXErrBadParam);
    return KXEffectsMapPixels(
        destination, rect, progress,
        [&](glm::ivec2 at, KXPixel pixel) { return draw(pixelCentre(at.x, at.y) + asVec2(offset), pixel); }, source);
}

/// The quarter of an ellipse right of and below its centre, whose semi-axes are `size` (their signs pick the quarter).
KXPixel drawArc(glm::vec2 pos, KXPixel pixel, glm::vec2 center, glm::vec2 size, float width, KXPixel color)
{
    const glm::vec2 t = pos - center;
    // Dividing by the signed semi-axes makes both parts of s positive only in the chosen quarter.
    // With size (-4, 4), t = (-2, 2) gives (0.5, 0.5) and is kept, while t = (2, 2) gives a
    // negative x and gets no coverage.
    const glm::vec2 s = t / size;
    // An estimate of the distance to the curve that avoids solving for the nearest point. It is
    // zero on the curve and close beside it: for a circle of radius 10, a point 11 from the centre
    // gives 0.1 * 11 = 1.1 instead of 1.
    const float r = std::abs(glm::length(s) - 1) * glm::length(t);
    // Coverage is full up to width - 1 from the curve and fades to nothing at width, on both sides
    // of it: a width of 2 is solid to 1 and gone at 2.
    const float c = (s.x < 0 ? 0.0f : 1.0f) * (s.y < 0 ? 0.0f : 1.0f) * glm::clamp(width - r, 0.0f, 1.0f);
    return glm::mix(pixel, color, c);
}

KXPixel cropLines(glm::vec2 pos, KXPixel pixel, glm::vec4 R, float a, float b, float w, KXPixel color)
{
    const glm::vec2 f {R.x + R.z, R.y + R.w};
    pixel = drawLine(pos, pixel, {R.x + a * R.z, R.y}, {R.x + a * R.z, f.y}, w, color);
    pixel = drawLine(pos, pixel, {R.x + b * R.z, R.y}, {R.x + b * R.z, f.y}, w, color);
    pixel = drawLine(pos, pixel, {R.x, R.y + a * R.w}, {f.x, R.y + a * R.w}, w, color);
    return drawLine(pos, pixel, {R.x, R.y + b * R.w}, {f.x, R.y + b * R.w}, w, color);
}

KXPixel cropGrid(glm::vec2 pos, KXPixel pixel, glm::vec4 R, glm::vec2 c, float spacing, KXPixel color)
{
    // The modulo tests below repeat without end, so this early return is what keeps the grid
    // inside R.
    if (pos.x < R.x || pos.y < R.y || pos.x > R.x + R.z || pos.y > R.y + R.w)
        return pixel;
    // Lines are one unit wide and start at c, so c.x = 150 with spacing 50 colours 150 to 151, 200
    // to 201 and so on. The modulo must take the divisor's sign: a truncating one would give
    // negative results left of c, and all of them would pass the test.
    if (glslMod(pos.x - c.x, spacing) < 1)
        pixel = color;
    if (glslMod(pos.y - c.y, spacing) < 1)
        pixel = color;
    return pixel;
}

KXPixel cropDiagonal(glm::vec2 pos, KXPixel pixel, glm::vec4 R, float w, KXPixel color)
{
    const glm::vec2 o {R.x, R.y};
    const glm::vec2 f {R.x + R.z, R.y + R.w};
    // Using the shorter side for both x and y keeps each line at 45 degrees and inside R. In a 300
    // by 200 rectangle the line from the top left corner ends at (200, 200), on the bottom edge.
    const float m = std::min(R.z, R.w);
    pixel = drawLine(pos, pixel, o, o + glm::vec2(m, m), w, color);
    pixel = drawLine(pos, pixel, {f.x, R.y}, {f.x - m, R.y + m}, w, color);
    pixel = drawLine(pos, pixel, {R.x, f.y}, {R.x + m, f.y - m}, w, color);
    return drawLine(pos, pixel, f, f - glm::vec2(m, m), w, color);
}

KXPixel cropTriangles(glm::vec2 p, KXPixel pixel, glm::vec4 R, float w, KXPixel color)
{
    const glm::vec2 tl {R.x, R.y}, tr {R.x + R.z, R.y}, bl {R.x, R.y + R.w}, br {R.x + R.z, R.y + R.w};
    // The step from the bottom left corner to the nearest point of the diagonal, so the two short
    // lines meet the diagonal at right angles. For 4 by 3 the factor is 12 / 25 = 0.48 and k =
    // (1.44, -1.92): tr - k is (2.56, 1.92) and bl + k is (1.44, 1.08), both on the diagonal.
    const glm::vec2 k = glm::vec2(R.w, -R.z) * (R.z * R.w / (R.z * R.z + R.w * R.w));
    pixel = drawLine(p, pixel, tl, br, w, color);
    pixel = drawLine(p, pixel, tr, tr - k, w, color);
    return drawLine(p, pixel, bl, bl + k, w, color);
}

// Chains quarter arcs whose radii are the Fibonacci numbers 1, 1, 2, 3, 5 up to 987, working from
// the innermost outwards. The rectangle is treated as 1597 by 987 units, so the sixteenth arc has
// a radius equal to its full height. Other proportions stretch the arcs into ellipses through s.
KXPixel cropGoldenSpiral(glm::vec2 p, KXPixel pixel, glm::vec4 R, float w, KXPixel color)
{
    glm::vec2 p0 {R.x + R.z * 1156.0f / 1597.0f, R.y + R.w * 714.0f / 987.0f};
    const glm::vec2 s {R.z / 1597.0f, R.w / 987.0f};
    // Unit directions from an arc's centre to its start (a) and its end (b). They stay
    // perpendicular, so both parts of a + b are 1 or -1, which gives drawArc the signs that pick
    // the quarter and never a zero semi-axis from the directions themselves.
    glm::vec2 a {-1, 0};
    glm::vec2 b {0, 1};
    float f0 = 0;
    float f1 = 1;
    for (int i = 0; i < 16; ++i) {
        pixel = drawArc(p, pixel, p0, s * f1 * (a + b), w, color);
        // Moves from the arc's centre to its end, which must happen before f1 and b change.
        p0 += s * f1 * b;
        const float next = f0 + f1;
        f0 = f1;
        f1 = next;
        // A quarter turn, after which the new a equals the old b: (-1, 0) becomes (0, 1), and b
        // goes from (0, 1) to (1, 0).
        a = {a.y, -a.x};
        b = {b.y, -b.x};
        // Steps back from the shared end point by the new radius, so the next arc starts exactly
        // where this one stopped. Going from radius 1 to 2 along (1, 0), the centre moves by 1 - 2
        // = -1 in x.
        p0 -= s * f1 * a;
    }
    return pixel;
}

} // namespace

int KXEffectsCropOverlay(const __KXImage* source, __KXImage* destination, const _KXRect* rect, __KXProgress* progress,
                         const KXEffectsCropFrame& frame)
{
    const float dpr = frame.space.devicePixelRatio;
    const float w = dpr;
    const float hs = 2 * dpr;
    const float hl = 10 * dpr;
    const glm::vec4 R = asVec4(frame.crop);
    const glm::vec2 c {R.x + 0.5f * R.z, R.y + 0.5f * R.w};
    const glm::vec2 f {R.x + R.z, R.y + R.w};
    // GLM fills matrices by column, so m[0] and m[1] form the first column and a position maps to
    // (m[0] * x + m[2] * y, m[1] * x + m[3] * y).
    const glm::mat2 rotation {frame.overlayRotation.m[0], frame.overlayRotation.m[1], frame.overlayRotation.m[2],
                              frame.overlayRotation.m[3]};
    const glm::vec4 rotated = asVec4(frame.cropRotated);
    const glm::vec2 start = asVec2(frame.straightenStart);
    const glm::vec2 end = asVec2(frame.straightenEnd);
    const KXPixel shade {0, 0, 0, 0.6f};
    // Near edges of the handle bars, outside the two frames. For a crop from 100 to 200 at a ratio
    // of 1, L is 96.5 and Rt is 201.5, so bars 2 thick span 96.5 to 98.5 and 201.5 to 203.5, while
    // the grey frame's rectangle runs from 99 to 201.
    const float L = R.x - w - hs - 0.5f, T = R.y - w - hs - 0.5f, Rt = f.x + w + 0.5f, B = f.y + w + 0.5f;
    // Two bars form an L at each corner and one bar sits at the middle of each side. Corner bars
    // at the far end are placed back by their length, so that they finish flush with the crossing
    // bar: with f.x = 200 the top one runs from 193.5 to 203.5, where the upright one ends too.
    const std::array<glm::vec4, 12> handles {{
        {L, T, hs, hl},
        {L, T, hl, hs},
        {c.x - hl / 2, T, hl, hs},
        {f.x + w + hs - hl + 0.5f, T, hl, hs},
        {Rt, T, hs, hl},
        {Rt, c.y - hl / 2, hs, hl},
        {Rt, f.y + w + hs - hl + 0.5f, hs, hl},
        {f.x + w + hs - hl + 0.5f, B, hl, hs},
        {c.x - hl / 2, B, hl, hs},
        {L, f.y + w + hs - hl + 0.5f, hs, hl},
        {L, B, hl, hs},
        {L, c.y - hl / 2 + 0.5f, hs, hl},
    }};
    return drawTool(source, destination, *rect, progress, frame.space.drawOffset, [&](glm::vec2 pos, KXPixel pixel) {
        // The outside is cut into four pieces that abut without overlapping: full-height strips
        // left and right, then the parts above and below the crop between them. An overlap would
        // lay the translucent shade twice and show as a darker patch.
        pixel = fillRectPixelAlpha(pos, pixel, {0, 0, R.x + 0.5f, kFar}, shade);
        pixel = fillRectPixelAlpha(pos, pixel, {R.x + 0.5f, 0, R.z, R.y}, shade);
        pixel = fillRectPixelAlpha(pos, pixel, {f.x + 0.5f, 0, kFar, kFar}, shade);
        pixel = fillRectPixelAlpha(pos, pixel, {R.x + 0.5f, f.y + 0.5f, R.z, kFar}, shade);

        // Black follows the crop's own rectangle and grey the one a line width further out, so the
        // frame stands out on light and dark pictures alike.
        pixel = frameRect(pos, pixel, R, w, kBlack);
        pixel = frameRect(pos, pixel, {R.x - w, R.y - w, R.z + 2 * w, R.w + 2 * w}, w, kGrey);
        for (const glm::vec4& handle : handles)
            pixel = fillRectPixelAlpha(pos, pixel, handle, kGrey);

        switch (frame.overlayType) {
        case 1: pixel = cropGrid(pos, pixel, R, c, 50 * dpr, kCyan); break;
        case 2: pixel = cropDiagonal(pos, pixel, R, w, kCyan); break;
        // The position is mapped into the space of `rotated` and the shape is left as it is; the
        // diagonal guides need both together, so passing R here would misplace them.
        case 3: pixel = cropTriangles(rotation * pos, pixel, rotated, w, kCyan); break;
        // The golden ratio's fractions, 1 - 0.618 and 0.618; they sum to 1, so the lines lie
        // symmetrically. In a width of 300 they fall at about 114.6 and 185.4.
        case 4: pixel = cropLines(pos, pixel, R, 0.381964117f, 0.618035913f, w, kCyan); break;
        case 5: pixel = cropGoldenSpiral(rotation * pos, pixel, rotated, w, kCyan); break;
        case 6: break;
        default: pixel = cropLines(pos, pixel, R, 0.333333343f, 0.666666687f, w, kCyan); break;
        }

        // The straighten line comes last, so it lies over the shade, the frame and the guide.
        if (!frame.showStraightenTool)
            return pixel;
        KXPixel level = drawLineSmooth(pos, pixel, start, end, dpr, kGrey);
        level = frameCircle(pos, level, start, 5 * dpr, dpr, kGrey);
        return frameCircle(pos, level, end, 5 * dpr, dpr, kGrey);
    });
}

int KXEffectsTransformOverlay(const __KXImage* source, __KXImage* destination, const _KXRect* rect,
                              __KXProgress* progress, const KXEffectsTransformFrame& frame)
{
    const float dpr = frame.space.devicePixelRatio;
    const float w = dpr, s = 2 * dpr, l = 10 * dpr;
    const glm::vec4 R = asVec4(frame.crop);
    const glm::vec2 C {R.x + 0.5f * R.z, R.y + 0.5f * R.w};
    const glm::vec2 K {frame.canvas.x + 0.5f * frame.canvas.width, frame.canvas.y + 0.5f * frame.canvas.height};
    const glm::vec2 f {R.x + R.z, R.y + R.w};
    const float L = R.x - w - s - 0.5f, T = R.y - w - s - 0.5f, Rt = f.x + w + 0.5f, B = f.y + w + 0.5f;
    return drawTool(source, destination, *rect, progress, frame.space.drawOffset, [&](glm::vec2 pos, KXPixel o) {
        // Turning the position lets every shape below stay axis-aligned. The canvas turn is undone
        // first, because C and R describe the frame before that turn; swapping the two steps would
        // put the frame elsewhere whenever both angles are set and C differs from K.
        const glm::vec2 p1 = rotateBy(frame.cropAngle, pos - K) + K;
        const glm::vec2 p = rotateBy(frame.angle, p1 - C) + C;
        o = frameRectClosed(p, o, R, w, kBlack);
        o = frameRectClosed(p, o, {R.x - w, R.y - w, R.z + 2 * w, R.w + 2 * w}, w, kGrey);

        // Each handle is painted grey first and then edged with black strokes where it meets the
        // frame; the strokes would be partly covered if the order were reversed.
        o = fillRect(p, o, {L, T, s, l}, kGrey);
        o = fillRect(p, o, {L, T, l, s}, kGrey);
        // The strokes start 1.5 widths out, half a width past the centre line of the crossing
        // stroke at R.x - w, so that the two close the corner without a notch.
        o = drawLine(p, o, {R.x - 1.5f * w, R.y - w}, {R.x - 1.5f * w + l, R.y - w}, w, kBlack);
        o = drawLine(p, o, {R.x - w, R.y - 1.5f * w}, {R.x - w, R.y - 1.5f * w + l}, w, kBlack);

        o = fillRect(p, o, {C.x - l / 2, T, l, s}, kGrey);
        // Runs over the same span as the bar above it, since R.x + (R.z - l) / 2 equals C.x - l /
        // 2.
        o = drawLine(p, o, {R.x + (R.z - l) / 2, R.y - w}, {R.x + (R.z + l) / 2, R.y - w}, w, kBlack);

        o = fillRect(p, o, {f.x + w + s - l + 0.5f, T, l, s}, kGrey);
        o = fillRect(p, o, {Rt, T, s, l}, kGrey);
        o = drawLine(p, o, {f.x + 1.5f * w, R.y - w}, {f.x + 1.5f * w - l, R.y - w}, w, kBlack);
        o = drawLine(p, o, {f.x + w, R.y - 1.5f * w}, {f.x + w, R.y - 1.5f * w + l}, w, kBlack);

        o = fillRect(p, o, {Rt, C.y - l / 2, s, l}, kGrey);
        o = drawLine(p, o, {f.x + w, R.y + (R.w - l) / 2}, {f.x + w, R.y + (R.w + l) / 2}, w, kBlack);

        o = fillRect(p, o, {Rt, f.y + w + s - l + 0.5f, s, l}, kGrey);
        o = fillRect(p, o, {f.x + w + s - l + 0.5f, B, l, s}, kGrey);
        o = drawLine(p, o, {f.x + 1.5f * w, f.y + w}, {f.x + 1.5f * w - l, f.y + w}, w, kBlack);
        o = drawLine(p, o, {f.x + w, f.y + 1.5f * w}, {f.x + w, f.y + 1.5f * w - l}, w, kBlack);

        o = fillRect(p, o, {C.x - l / 2, B, l, s}, kGrey);
        o = drawLine(p, o, {R.x + (R.z - l) / 2, f.y + w}, {R.x + (R.z + l) / 2, f.y + w}, w, kBlack);

        o = fillRect(p, o, {L, f.y + w + s - l + 0.5f, s, l}, kGrey);
        o = fillRect(p, o, {L, B, l, s}, kGrey);
        o = drawLine(p, o, {R.x - 1.5f * w, f.y + w}, {R.x - 1.5f * w + l, f.y + w}, w, kBlack);
        o = drawLine(p, o, {R.x - w, f.y + 1.5f * w}, {R.x - w, f.y + 1.5f * w - l}, w, kBlack);

        o = fillRect(p, o, {L, C.y - l / 2 + 0.5f, s, l}, kGrey);
        return drawLine(p, o, {R.x - w, R.y + (R.w - l) / 2}, {R.x - w, R.y + (R.w + l) / 2}, w, kBlack);
    });
}

int KXEffectsKeystoneOverlay(const __KXImage* source, __KXImage* destination, const _KXRect* rect,
                             __KXProgress* progress, const KXEffectsKeystoneFrame& frame)
{
    const float W = frame.space.devicePixelRatio;
    const float R = 5 * frame.space.devicePixelRatio;
    const KXPixel white {1, 1, 1, 1};
    const KXPixel shadow {0, 0, 0, 0.6f};
    const glm::vec2 tl = asVec2(frame.topLeft), tr = asVec2(frame.topRight), bl = asVec2(frame.bottomLeft),
                    br = asVec2(frame.bottomRight);
    // The names cross over: y of showEdges governs the top and bottom edges, x the left and right
    // ones.
    const bool horizontal = frame.showTool && frame.showEdges.y != 0;
    const bool vertical = frame.showTool && frame.showEdges.x != 0;
    return drawTool(source, destination, *rect, progress, frame.space.drawOffset, [&](glm::vec2 P, KXPixel o) {
        // Paints straight into the enclosing `o`, so the calls below must stay ahead of the rings
        // and in the order wanted. The dark line is laid after the white one, shifted by `offset`
        // and half as wide.
        const auto edge = [&](glm::vec2 a, glm::vec2 b, glm::vec2 offset, bool shown) {
            if (!shown)
                return;
            o = drawLineSmoothAlpha1(P, o, a, b, W, white);
            o = drawLineSmoothAlpha1(P, o, a + offset, b + offset, 0.5f * W, shadow);
        };
        // Ends are pulled in by the ring radius so that the edges stop short of the corners'
        // centres. The offsets all point inwards: down from the top, right from the left, left
        // from the right and up from the bottom.
        edge(tl + glm::vec2(R, 0), tr - glm::vec2(R, 0), {0, W}, horizontal);
        edge(tl + glm::vec2(0, R), bl - glm::vec2(0, R), {W, 0}, vertical);
        edge(tr + glm::vec2(0, R), br - glm::vec2(0, R), {-W, 0}, vertical);
        edge(bl + glm::vec2(R, 0), br - glm::vec2(R, 0), {0, -W}, horizontal);
        if (frame.showTool) {
            for (const glm::vec2 corner : {tl, tr, bl, br}) {
                // The dark ring is one unit smaller and goes first, so the white ring wins where
                // they overlap.
                o = frameCircleAlpha1(P, o, corner, R - 1, W, shadow);
                o = frameCircleAlpha1(P, o, corner, R, W, white);
            }
        }
        return o;
    });
}

int KXEffectsTextToolOverlay(const __KXImage* source, __KXImage* destination, const _KXRect* rect,
                             __KXProgress* progress, const KXEffectsTextBoxFrame& frame)
{
    const float r = frame.space.devicePixelRatio;
    const float lw = r, gs = 2 * r, gl = 10 * r;
    const float L = frame.box.x, T = frame.box.y, w = frame.box.width, h = frame.box.height;
    const float R = L + w, B = T + h;
    const glm::vec2 c {L + w / 2, T + h / 2};
    // How far the outer grips reach beyond the box: line width, grip thickness and half a unit. At
    // a ratio of 1 that is 3.5, so a box starting at 100 has its left grips at 96.5.
    const float e = lw + gs + 0.5f;
    const std::array<glm::vec4, 12> grips {{
        {L - e, T - e, gs, gl},
        {L - e, T - e, gl, gs},
        {c.x - gl / 2, T - e, gl, gs},
        {R + lw + gs - gl + 0.5f, T - e, gl, gs},
        {R + lw + 0.5f, T - e, gs, gl},
        {R + lw + 0.5f, c.y - gl / 2, gs, gl},
        {R + lw + 0.5f, B + lw + gs - gl + 0.5f, gs, gl},
        {R + lw + gs - gl + 0.5f, B + lw + 0.5f, gl, gs},
        {c.x - gl / 2, B + lw + 0.5f, gl, gs},
        {L - e, B + lw + gs - gl + 0.5f, gs, gl},
        {L - e, B + lw + 0.5f, gl, gs},
        {L - e, c.y - gl / 2 + 0.5f, gs, gl},
    }};
    return drawTool(source, destination, *rect, progress, frame.space.drawOffset, [&](glm::vec2 pos, KXPixel o) {
        // Turned about the box's own centre, so the frame and the grips below are tested as
        // upright rectangles and rotate together.
        const glm::vec2 p = c + rotateBy(frame.angle, pos - c);
        o = frameRect(p, o, asVec4(frame.box), lw, kBlack);
        o = frameRect(p, o, {L - lw, T - lw, w + 2 * lw, h + 2 * lw}, lw, kGrey);
        for (const glm::vec4& grip : grips)
            o = fillRect(p, o, grip, kGrey);
        return o;
    });
}

int KXEffectsLevelOverlay(const __KXImage* source, __KXImage* destination, const _KXRect* rect, __KXProgress* progress,
                          const KXEffectsLevelLine& line)
{
    const float dpr = line.space.devicePixelRatio;
    const glm::vec2 start = asVec2(line.start);
    const glm::vec2 end = asVec2(line.end);
    return drawTool(source, destination, *rect, progress, line.space.drawOffset, [&](glm::vec2 pos, KXPixel o) {
        // A hidden line still goes through drawTool, so the pixels of `rect` are passed on
        // unchanged.
        if (!line.show)
            return o;
        o = drawLineSmoothAlpha1(pos, o, start, end, dpr, kGrey);
        o = frameCircleAlpha1(pos, o, start, 5 * dpr, dpr, kGrey);
        return frameCircleAlpha1(pos, o, end, 5 * dpr, dpr, kGrey);
    });
}

int KXEffectsGridOverlay(const __KXImage* source, __KXImage* destination, const _KXRect* rect, __KXProgress* progress,
                         const KXEffectsGridRules& grid)
{
    const glm::vec4 R = asVec4(grid.rect);
    const glm::vec2 S = asVec2(grid.spacing);
    const KXPixel lineColor = KXPixelMake(grid.lineColor);
    const KXPixel shadowColor = KXPixelMake(grid.shadowColor);
    // Laid over the pixel, opaque, where it lies on a line.
    const auto rule = [](KXPixel pixel, bool onLine, KXPixel color) {
        // The colour's alpha sets how strongly it covers the pixel, and the result's alpha is then
        // forced to 1. Where a column and a row cross, a translucent colour is applied twice.
        return onLine ? KXPixel(glm::vec3(glm::mix(pixel, color, color.a)), 1) : pixel;
    };
    return drawTool(source, destination, *rect, progress, grid.drawOffset, [&](glm::vec2 P, KXPixel o) {
        const bool inside = R.x <= P.x && P.x <= R.x + R.z && R.y <= P.y && P.y <= R.y + R.w;
        // Testing the spacing here also keeps zero out of the modulo below.
        if (!inside || S.x <= 0 || S.y <= 0)
            return o;
        const glm::vec2 rem {glslMod(P.x - R.x, S.x), glslMod(P.y - R.y, S.y)};
        const glm::vec2 inv = S - rem;
        const float hs = 0.5f * grid.shadowLineWidth;
        const float hg = 0.5f * grid.lineWidth;
        // Both shadow directions come before both line directions; otherwise a row's shadow would
        // cut through the columns' lines at each crossing.
        o = rule(o, rem.x <= hs || inv.x <= hs, shadowColor);
        o = rule(o, rem.y <= hs || inv.y <= hs, shadowColor);
        o = rule(o, rem.x <= hg || inv.x <= hg, lineColor);
        return rule(o, rem.y <= hg || inv.y <= hg, lineColor);
    });
}

int KXEffectsTileGridOverlay(const __KXImage* source, __KXImage* destination, const _KXRect* rect,
                             __KXProgress* progress, const KXEffectsTileFrames& tiles)
{
    constexpr int kMaxTiles = 64;
    const glm::vec4 R = asVec4(tiles.rect);
    const KXPixel lineColor = KXPixelMake(tiles.lineColor);
    const KXPixel shadowColor = KXPixelMake(tiles.shadowColor);
    return drawTool(source, destination, *rect, progress, tiles.drawOffset, [&](glm::vec2 P, KXPixel o) {
        // The counts are floats, so a fractional one rounds up: 2.5 rows run r = 0, 1 and 2. The
        // cap bounds the work, which is repeated for every pixel.
        for (int r = 0; float(r) < tiles.rows && r < kMaxTiles; ++r) {
            const float rowOverlap = r > 0 ? tiles.tileOverlap : 0;
            // With a height of 100 and an overlap of 10, rows start at 0, 90 and 180 from R.y. In
            // a rectangle 250 high the third would end at 280 and is cut to 250.
            const float top = R.y + float(r) * (tiles.tileHeight - rowOverlap);
            const float bottom = std::min(top + tiles.tileHeight, R.y + R.w);
            for (int c = 0; float(c) < tiles.columns && c < kMaxTiles; ++c) {
                const float columnOverlap = c > 0 ? tiles.tileOverlap : 0;
                const float left = R.x + float(c) * (tiles.tileWidth - columnOverlap);
                const float right = std::min(left + tiles.tileWidth, R.x + R.z);
                // Shadow and line are painted tile by tile, so where tiles overlap a later tile's
                // shadow can cover an earlier tile's line.
                o = frameRectCornersAlpha1(P, o, {left, top}, {right, bottom}, tiles.shadowLineWidth, shadowColor);
                o = frameRectCornersAlpha1(P, o, {left, top}, {right, bottom}, tiles.lineWidth, lineColor);
            }
        }
        return o;
    });
}

int KXEffectsGalleryWrapOverlay(const __KXImage* source, __KXImage* destination, const _KXRect* rect,
                                __KXProgress* progress, const KXEffectsWrapFolds& folds)
{
    const glm::vec4 O = asVec4(folds.original);
    const glm::vec4 W = asVec4(folds.wrapped);
    const KXPixel lineColor = KXPixelMake(folds.lineColor);
    const KXPixel shadowColor = KXPixelMake(folds.shadowColor);
    // Paints all four folds in one colour and width. Alpha is set to 1 after each line whether or
    // not the line touches the pixel, so whatever passes through here comes out opaque.
    const auto fold = [&](glm::vec2 q, KXPixel pixel, float width, KXPixel color) {
        const auto line
            = [&](glm::vec2 a, glm::vec2 b) { pixel = KXPixel(glm::vec3(drawLine(q, pixel, a, b, width, color)), 1); };
        line({W.x, O.y}, {W.x + W.z, O.y});
        line({W.x, O.y + O.w}, {W.x + W.z, O.y + O.w});
        line({O.x, W.y}, {O.x, W.y + W.w});
        line({O.x + O.z, W.y}, {O.x + O.z, W.y + W.w});
        return pixel;
    };
    // There is no tool offset here: the two rectangles are measured directly in the image's pixel
    // positions.
    return drawTool(source, destination, *rect, progress, {0, 0}, [&](glm::vec2 q, KXPixel pixel) {
        const bool inside = q.x >= W.x && q.y >= W.y && q.x <= W.x + W.z && q.y <= W.y + W.w;
        // Returning early leaves pixels outside the wrapped rectangle with their own alpha as well
        // as their colour.
        if (!inside)
            return pixel;
        // All four shadows precede all four lines, so no shadow crosses a line where folds meet.
        pixel = fold(q, pixel, folds.shadowLineWidth, shadowColor);
        return fold(q, pixel, folds.lineWidth, lineColor);
    });
}
