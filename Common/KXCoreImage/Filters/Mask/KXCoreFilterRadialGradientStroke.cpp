/*
 * Draws a brush stroke as a row of overlapping dabs. Two parallel lists hold it: mElements has
 * each dab's centre, radii, opacity and modifiers at 100 % scale, and mDabs the four vertices made
 * from them; they must keep the same length and order, since vertexData reads both by one index.
 * On the GPU, bindGPU sets the blending and vertexData lays the quads; on the CPU, applyToCPUImage
 * rasterises masks here and hands coloured strokes to the effects code. Archives hold the elements
 * alone, and loading them rebuilds the vertices.
 */
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterRadialGradientStroke.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterGaussianBlur.h"
#include "Common/KXCoreImage/GPU/KXGPUBlend.h"
#include "Common/KXCoreImage/GPU/KXGPUVertexData.h"
#include "Platform/Effects/KXEffectsStroke.h"

#include <QDataStream>
#include <numbers>

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <type_traits>

// The CPU twin takes the paint mode as it stands.
static_assert(kKXEffectsStrokeErase == kKXCorePaintModeErase && kKXEffectsStrokePaint == kKXCorePaintModePaint);

namespace {

/// The mode of a stroke that paints its inner and outer colours rather than a mask.
constexpr int kColorStrokeMode = 2;

// What the rasteriser needs of a dab, still at 100 % scale; the scale is applied when the dab is
// drawn.
struct StrokeElementView {
    float x, y, inner, outer, opacity;
};

/// The written rasteriser of a mask stroke: integer samples rounded at every dab (exact for floats).
template <class Sample>
int rasteriseWritten(__KXImage* image, _KXRect bounds, std::span<const StrokeElementView> elements, float s, float o,
                     float radians, float flow, bool erase, const __KXImage* brush)
{
    // The sample value that stands for 1: 1 itself for floats, 255 for bytes.
    constexpr float kMax = std::is_floating_point_v<Sample> ? 1.0f : float(std::numeric_limits<Sample>::max());
    // The value that dabs pull pixels towards. The opacity is rounded before it is subtracted, so
    // painting and erasing mirror each other exactly: for bytes at opacity 0.5, painting aims at
    // 128 and erasing at 255 − 128 = 127.
    const float target = std::is_floating_point_v<Sample>
                           ? (erase ? 1 - o : o)
                           : (erase ? kMax - float(int(o * kMax + 0.5f)) : float(int(o * kMax + 0.5f)));
    // A dab's opacity has the stroke's opacity in it, which the target already accounts for, so it
    // is divided out. An opacity of 0 divides by 1 instead; dabColors does the same for the GPU.
    const float divisor = o == 0 ? 1 : o;
    const int planes = image->planes();
    const _KXRect all = image->bounds();
    const size_t rowSamples = size_t(all.width) * size_t(planes);
    // The whole image is reset, not just the bounds, so whatever it held is lost. The start
    // values, 0 for painting and full for erasing, match the clear colour that bindGPU sets.
    for (int y = all.y; y < all.bottom(); ++y)
        std::fill_n(image->pixel<Sample>(all.x, y), rowSamples, Sample(erase ? kMax : 0));
    const float cosine = std::cos(radians);
    const float sine = std::sin(radians);
    // How far a turned square of half-side 1 reaches along an axis: 1 at 0°, about 1.414 at 45°.
    // It keeps the box of pixels visited large enough for a turned brush.
    const float turned = std::max(std::abs(cosine - sine), std::abs(cosine + sine));
    // The brush is sampled as the kernel samples its texture over the dab's square, bilinearly with its edge
    // repeated: read as bytes that count as 0 along its last row and column, its rim is cut where the GPU draws it.
    const KXEffectsInput brushInput(brush);
    const _KXRect brushBounds = brush ? brush->bounds() : _KXRect {};
    // Takes a place from 0 to 1 across the brush, whatever the brush's size, and reads its first
    // channel.
    const auto brushValue = [&](float bx, float by) {
        return brushInput
            .sample({float(brushBounds.x) + bx * float(brushBounds.width),
                     float(brushBounds.y) + by * float(brushBounds.height)})
            .r;
    };
    for (const StrokeElementView& e : elements) {
        // Pixel i has its centre at i + 0.5. Taking the half off here lets the loops compare whole
        // indices: a dab centred at 10 gives 9.5, equally far from pixels 9 and 10.
        const float cx = s * e.x - 0.5f;
        const float cy = s * e.y - 0.5f;
        const float ri = s * e.inner;
        const float ro = s * e.outer;
        const float strength = e.opacity / divisor;
        // With an inner radius at or beyond the outer one there is no ramp: valueAt then answers
        // from its two radius tests, and the 0 here merely avoids dividing by zero.
        const float inv = ri < ro ? 1 / (ro - ri) : 0;
        // Maps an offset from −ro to ro onto 0 to 1 across the brush, once 0.5 is added.
        const float h = 0.5f / ro;
        const float R = turned * ro;
        // The dab's box cut to the bounds, with x1 and y1 exclusive. Nothing below clips to the
        // image, so the bounds have to lie within it.
        const int x0 = std::max(bounds.x, int(std::floor(cx - R)));
        const int x1 = std::min(bounds.right(), int(std::ceil(cx + R)));
        const int y0 = std::max(bounds.y, int(std::floor(cy - R)));
        const int y1 = std::min(bounds.bottom(), int(std::ceil(cy + R)));
        const auto valueAt = [&](int col, int row) {
            // The pixel's offset from the centre, turned back by the stroke's angle into the dab's
            // own axes. A round dab isn't changed by this, since turning keeps the distance.
            const float u = (float(col) - cx) * cosine + (float(row) - cy) * sine;
            const float v = (float(row) - cy) * cosine - (float(col) - cx) * sine;
            if (brush) {
                // The kernel draws the brush over the dab's turned square only.
                return std::abs(u) > ro || std::abs(v) > ro ? 0.0f : brushValue(u * h + 0.5f, v * h + 0.5f) * strength;
            }
            const float d = std::sqrt(u * u + v * v);
            // From the inner radius (t = 0) to the outer (t = 1) the strength falls along 6t⁵ −
            // 15t⁴ + 10t³, which is flat at both ends, so no ring shows at either radius. At t =
            // 0.5 half the strength is left, at t = 0.25 about 0.9 of it.
            const float t = (d - ri) * inv;
            return d <= ri ? strength : d >= ro ? 0.0f : strength * (1 - ((6 * t - 15) * t + 10) * t * t * t);
        };
        // Moves the old value part of the way to the target, so overlapping dabs build up towards
        // the opacity without passing it. With target 128 and a = 0.5, a byte goes from 0 to 64
        // and then to 96. The flow sets how fast it gets there.
        const auto mix = [&](Sample old, float value) {
            const float a = value * flow;
            const float mixed = (1 - a) * float(old) + target * a;
            return std::is_floating_point_v<Sample> ? Sample(mixed) : Sample(int(mixed + 0.5f));
        };
        // The column test stands in the loop condition so that no line pointer is asked for when
        // the clipped box is empty.
        for (int row = y0; row < y1 && x0 < x1; ++row) {
            Sample* line = image->pixel<Sample>(x0, row);
            if (planes == 1 && !brush) {
                // A mask's single plane without a brush: the loop the compiler turns into vector code.
                for (int col = x0; col < x1; ++col)
                    line[col - x0] = mix(line[col - x0], valueAt(col, row));
                continue;
            }
            // Just the first plane is mixed; the others receive its result, so all planes stay
            // equal.
            for (int col = x0; col < x1; ++col, line += planes) {
                line[0] = mix(line[0], valueAt(col, row));
                for (int c = 1; c < planes; ++c)
                    line[c] = line[0];
            }
        }
    }
    return kKXNoError;
}

constexpr float kRadiansPerDegree = std::numbers::pi_v<float> / 180;
constexpr _KXVec4F kOpaqueWhiteColor {1, 1, 1, 1};
/// The element blob's header.
constexpr int32_t kElementDataMagic = int32_t(0xDEAD1234u);
// A blob with another version is refused by loadElementData.
constexpr int32_t kElementDataVersion = 1;
// Magic, version and count: 16 bytes. What follows them tells how many elements a blob can hold.
constexpr int kElementDataHeaderSize = 4 + 4 + 8;

// The stream doesn't record these settings in its data, so writer and reader must both come
// through here. Changing one would make existing blobs unreadable. With double precision set, Qt
// writes floats as 8 bytes too, so it affects the size of an element.
void prepareStream(QDataStream& stream)
{
    stream.setVersion(QDataStream::Qt_5_6);
    stream.setByteOrder(QDataStream::BigEndian);
    stream.setFloatingPointPrecision(QDataStream::DoublePrecision);
}

} // namespace

// A spacing of 0 means that none is chosen, and infillStroke then works out a step from the radii.
// Opacity and flow start at full, and a brush mode of 2 selects the coloured stroke.
std::vector<KXFilterParam> KXCoreFilterRadialGradientStroke::strokeParams()
{
    return {
        typedParam<_KXVec4F>(kKXRadialGradientStrokeInnerColor, "Inner Color", "KXVec4F",
                             {.initial = _KXVec4F {}, .min = _KXVec4F {}, .max = kOpaqueWhiteColor}),
        typedParam<_KXVec4F>(kKXRadialGradientStrokeOuterColor, "Outer Color", "KXVec4F",
                             {.initial = kOpaqueWhiteColor, .min = _KXVec4F {}, .max = kOpaqueWhiteColor}),
        intParam(kKXRadialGradientStrokeMode, "Brush Mode", {.min = 0, .max = 2}),
        floatParam(kKXRadialGradientStrokeOpacity, "Opacity", {.initial = 1, .min = 0, .max = 1}),
        floatParam(kKXRadialGradientStrokeFlow, "Flow", {.initial = 1, .min = 0, .max = 1}),
        floatParam(kKXRadialGradientStrokeAngle, "Angle", {.initial = 0, .min = 0, .max = 360}),
        floatParam(kKXRadialGradientStrokeSpacing, "Spacing", {.initial = 0, .min = 0, .max = 1}),
        boolParam(kKXRadialGradientStrokeBrushIsUser, "Brush Is User", {.initial = false, .identity = false}),
        stringParam(kKXRadialGradientStrokeBrushCategory, "Brush Category",
                    {.initial = QString(), .identity = QString()}),
        stringParam(kKXRadialGradientStrokeBrushName, "Brush Name", {.initial = QString(), .identity = QString()}),
        intParam(kKXRadialGradientStrokeSize, "Size", {.initial = 0, .min = 0}),
        hiddenParam(kKXRadialGradientStrokeInvert, false),
    };
}

const KXFilterDefinition KXCoreFilterRadialGradientStroke::kDefinition {
    .className = "KXCoreFilterRadialGradientStroke",
    .displayName = "RadialGradientStroke",
    .name = "RadialGradientStroke",
    .title = "RADIAL GRADIENT STROKE",
    .params = strokeParams(),
    .vertex = KX_KERNEL(RadialGradientStroke_vert),
    .fragment = KX_KERNEL(RadialGradientStroke_frag),
};

KX_REGISTER_FILTER(KXCoreFilterRadialGradientStroke);

KXCoreFilterRadialGradientStroke::KXCoreFilterRadialGradientStroke() = default;
KXCoreFilterRadialGradientStroke::~KXCoreFilterRadialGradientStroke() = default;

// The first dab, a dab marked kPlaceExactly and any dab without infill are stored as given.
// Otherwise the element isn't stored itself: it is the end of a gap that infillStroke fills with
// as many dabs as whole steps fit, possibly none. With a step of 10 and a distance of 25, two dabs
// are added.
int KXCoreFilterRadialGradientStroke::addToStroke(_AddToStrokeParams params, const StrokeElement& element)
{
    if (!mDabs.empty() && params.infill && !(element.modifiers & StrokeElement::kPlaceExactly)) {
        // A cancellation is passed on without a log, as it is no error.
        if (const int status = infillStroke(mElements.back(), element); status != kKXNoError)
            return status == kKXErrCancelled ? status : KX_LOGGED(status);
    } else {
        mElements.push_back(element);
        _addToInternalStroke(element);
    }
    // Whichever way was taken, both lists must have grown alike.
    KX_REQUIRE(mElements.size() == mDabs.size(), kKXErrUnexpected);
    return kKXNoError;
}

int KXCoreFilterRadialGradientStroke::infillStroke(const StrokeElement& last, const StrokeElement& next)
{
    float minSpacing = 0.05f;
    float maxSpacing = 0.25f;
    // A hook for changing the two limits before the step is worked out from them.
    adjustSpacing(minSpacing, maxSpacing);
    const float inner = last.innerRadius + next.innerRadius;
    const float outer = last.outerRadius + next.outerRadius;
    // The radii are sums over both ends, so outer is a mean diameter. A hard brush (inner equal to
    // outer) steps by 5 % of it and a fully soft one by 25 %: with outer radii of 10, that is 1 or
    // 5. Hard edges need closer dabs to hide the scallops between them.
    float step = (minSpacing + (maxSpacing - minSpacing) * (1 - inner / outer)) * outer;
    // A spacing chosen by the user replaces the step derived from the softness.
    if (spacing() > 0)
        step = brushRadiusFromRadiuses(inner, outer) * spacing();
    const float distance = std::hypot(next.center.x - last.center.x, next.center.y - last.center.y);
    // Radii of zero, or of nonsense from an archive, give no step to walk by.
    if (!(step > 0) || !std::isfinite(step) || !std::isfinite(distance))
        return kKXNoError;
    const double steps = std::floor(double(distance) / step);
    // A step too small for the distance would lay more dabs than any stroke holds.
    KX_REQUIRE(steps < double(1 << 24), kKXErrBadParam);
    // The limit checked just before keeps this conversion within an int. A distance shorter than
    // one step gives 0, and nothing is added.
    const int count = int(steps);
    for (int i = 1; i <= count; ++i) {
        const float t = float(i) * step / distance;
        const auto lerp = [t](float a, float b) { return a + (b - a) * t; };
        StrokeElement dab;
        dab.center = {lerp(last.center.x, next.center.x), lerp(last.center.y, next.center.y)};
        dab.innerRadius = lerp(last.innerRadius, next.innerRadius);
        dab.outerRadius = lerp(last.outerRadius, next.outerRadius);
        dab.opacity = lerp(last.opacity, next.opacity);
        dab.modifiers = next.modifiers;
        mElements.push_back(dab);
        _addToInternalStroke(dab);
    }
    return kKXNoError;
}

// Leaves the limits at 0.05 and 0.25.
void KXCoreFilterRadialGradientStroke::adjustSpacing(float&, float&) const {}

// A null element is allowed, for callers that just ask whether the stroke has any dabs.
bool KXCoreFilterRadialGradientStroke::lastElement(StrokeElement* element) const
{
    if (mElements.empty())
        return false;
    if (element)
        *element = mElements.back();
    return true;
}

// An index past the end gives a default element, not an error; internalElementAt returns nullopt
// in that case.
StrokeElement KXCoreFilterRadialGradientStroke::elementAt(size_t index) const
{
    return index < mElements.size() ? mElements[index] : StrokeElement();
}

// Writes the element and its vertices together, so the lists stay in step. An index past the end
// is ignored.
void KXCoreFilterRadialGradientStroke::setElementAt(size_t index, const StrokeElement& element)
{
    if (index >= mElements.size())
        return;
    mElements[index] = element;
    setInternalElementAt(index, element);
}

std::optional<KXCoreFilterRadialGradientStroke::_StrokeElementInternal>
KXCoreFilterRadialGradientStroke::internalElementAt(size_t index) const
{
    return index < mDabs.size() ? std::optional(mDabs[index]) : std::nullopt;
}

// Both lists go together. The parameters and the brush image stay.
int KXCoreFilterRadialGradientStroke::clearStroke()
{
    mElements.clear();
    mDabs.clear();
    return kKXNoError;
}

// The first dab stands for the whole stroke, here as in hasSameBrush and outputImage.
float KXCoreFilterRadialGradientStroke::feather() const
{
    return mElements.empty() ? 0 : mElements.front().feather();
}

// Compares flow, angle, softness and the brush's identity, but not size, opacity, spacing or mode.
// An empty stroke matches nothing, not even another empty one, since it has no dab to take the
// softness from.
bool KXCoreFilterRadialGradientStroke::hasSameBrush(const KXCoreFilterRadialGradientStroke& other) const
{
    if (mElements.empty() || other.mElements.empty())
        return false;
    const StrokeElement& mine = mElements.front();
    const StrokeElement& theirs = other.mElements.front();
    // Flow and angle must be equal exactly. The softness is worked out from radii that rescaling
    // may have rounded, hence its tolerance.
    return flow() == other.flow() && angle() == other.angle() && brushIsUser() == other.brushIsUser()
        && std::abs(brushFeatherFromRadiuses(mine.innerRadius, mine.outerRadius)
                    - other.brushFeatherFromRadiuses(theirs.innerRadius, theirs.outerRadius))
               <= 0.001f
        && brushCategory() == other.brushCategory() && brushName() == other.brushName();
}

// In the mask modes the colour isn't a colour but the dab's strength, fading from the centre to
// zero; the value painted comes from the blend constant in bindGPU. A dab of opacity 0.25 in a
// stroke of 0.5 has strength 0.5. In other modes the stroke's two colours are used and the dab's
// own opacity plays no part.
std::pair<_KXVec4F, _KXVec4F> KXCoreFilterRadialGradientStroke::dabColors(const StrokeElement& element) const
{
    const int mode = strokeMode();
    if (mode != kKXCorePaintModeErase && mode != kKXCorePaintModePaint)
        return {innerColor(), outerColor()};
    const float strokeOpacity = opacity() == 0 ? 1 : opacity();
    const float e = element.opacity / strokeOpacity;
    return {_KXVec4F {e, e, e, e}, _KXVec4F {}};
}

void KXCoreFilterRadialGradientStroke::writeRecord(_StrokeElementInternal& record, const StrokeElement& element,
                                                   float radians) const
{
    const float r = element.outerRadius;
    // a and b are the sums of the turned half-sides. At 0° both equal r, and the corners are the
    // plain square's; at 90° a is r and b is −r, which carries the corner at (−r, −r) to (r, −r).
    const float a = r * std::cos(radians) + r * std::sin(radians);
    const float b = r * std::cos(radians) - r * std::sin(radians);
    const float cx = element.center.x;
    const float cy = element.center.y;
    const _KXPointF corners[4] = {{cx - b, cy - a}, {cx - a, cy + b}, {cx + a, cy - b}, {cx + b, cy + a}};
    // Texture corners go with the dab's corners before turning, so the brush image turns with the
    // square.
    const _KXPointF texture[4] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
    const auto [inner, outer] = dabColors(element);
    // The centre, radii and colours are the same in all four vertices, so interpolation across the
    // quad leaves them constant, while position and texture place vary. The order of the 16 floats
    // must match the byte offsets that vertexData declares.
    for (int v = 0; v < 4; ++v) {
        float* f = record.data() + v * kFloatsPerVertex;
        const float values[16] = {corners[v].x,
                                  corners[v].y,
                                  texture[v].x,
                                  texture[v].y,
                                  cx,
                                  cy,
                                  element.innerRadius,
                                  element.outerRadius,
                                  inner.x,
                                  inner.y,
                                  inner.z,
                                  inner.w,
                                  outer.x,
                                  outer.y,
                                  outer.z,
                                  outer.w};
        std::copy(std::begin(values), std::end(values), f);
    }
}

// Adds the vertices only. The caller adds the element to mElements, and both must happen for the
// lists to match.
void KXCoreFilterRadialGradientStroke::_addToInternalStroke(const StrokeElement& element)
{
    _StrokeElementInternal record {};
    writeRecord(record, element, angle() * kRadiansPerDegree);
    mDabs.push_back(record);
}

// The record is laid unturned. Drawing doesn't depend on that, as vertexData lays each record
// again at the present angle.
void KXCoreFilterRadialGradientStroke::setInternalElementAt(size_t index, const StrokeElement& element)
{
    if (index < mDabs.size())
        writeRecord(mDabs[index], element, 0);
}

int KXCoreFilterRadialGradientStroke::applySize(int size)
{
    // Going from size 20 to 30 multiplies the radii by 1.5, so the softness is kept. Sizes below 1
    // count as 1, which avoids dividing by zero. The old size is needed here, so the new one is
    // stored after the loop.
    const float ratio = float(std::max(1, size)) / float(std::max(1, this->size()));
    for (size_t i = 0; i < mElements.size(); ++i) {
        mElements[i].innerRadius *= ratio;
        mElements[i].outerRadius *= ratio;
        setInternalElementAt(i, mElements[i]);
    }
    setSize(size);
    return kKXNoError;
}

int KXCoreFilterRadialGradientStroke::applyOpacity(float opacity)
{
    // The floor of 0.01 lets an opacity of 0 be undone: from 0.5 to 0 the dabs are multiplied by
    // 0.02, not wiped out, and from 0 back to 0.5 by 50, which restores them.
    const float ratio = std::max(0.01f, opacity) / std::max(0.01f, this->opacity());
    for (size_t i = 0; i < mElements.size(); ++i) {
        mElements[i].opacity *= ratio;
        setInternalElementAt(i, mElements[i]);
    }
    setOpacity(opacity);
    return kKXNoError;
}

// Keeps the outer radii and moves the inner ones: an outer radius of 20 with feather 0.25 gives
// 15. The vertices are dropped first and appended anew in the same order.
void KXCoreFilterRadialGradientStroke::adjustFeather(float feather)
{
    mDabs.clear();
    for (StrokeElement& element : mElements) {
        element.innerRadius = element.outerRadius * (1 - feather);
        _addToInternalStroke(element);
    }
}

int KXCoreFilterRadialGradientStroke::moveStroke(_KXPointF offset)
{
    QMatrix4x4 matrix;
    // The offset is in pixels at the present scale and the centres are at 100 %, so at half scale
    // a move by 10 shifts them by 20.
    matrix.translate(offset.x / scaleFactor(), offset.y / scaleFactor());
    return applyTransform(matrix);
}

// Maps the centres only. A matrix that scales or turns moves the dabs apart or around but leaves
// their radii as they are.
int KXCoreFilterRadialGradientStroke::applyTransform(const QMatrix4x4& matrix)
{
    for (size_t i = 0; i < mElements.size(); ++i) {
        const QPointF mapped = matrix.map(QPointF(mElements[i].center.x, mElements[i].center.y));
        mElements[i].center = {float(mapped.x()), float(mapped.y())};
        setInternalElementAt(i, mElements[i]);
    }
    return kKXNoError;
}

int KXCoreFilterRadialGradientStroke::containerRectChanged(_KXRectF oldRect, _KXRectF newRect)
{
    // Centres follow the rectangle on each axis, but the radii take the smaller of the two ratios,
    // so dabs stay round: from 100 × 100 to 200 × 150 they grow by 1.5. The old rectangle must
    // have a width and a height.
    const float k = calcScaleFactor(oldRect, newRect);
    for (size_t i = 0; i < mElements.size(); ++i) {
        StrokeElement& element = mElements[i];
        element.center = KXPointFCreateMappedPoint(element.center, oldRect, newRect);
        element.innerRadius *= k;
        element.outerRadius *= k;
        setInternalElementAt(i, element);
    }
    return kKXNoError;
}

// The same reach of a turned square that the CPU rasteriser uses: 1 at multiples of 90°, about
// 1.414 halfway between. It sizes the extent so that corners of a turned brush aren't cut off.
float KXCoreFilterRadialGradientStroke::calcRotatedSize() const
{
    const float radians = angle() * kRadiansPerDegree;
    return std::max(std::abs(std::cos(radians) - std::sin(radians)), std::abs(std::cos(radians) + std::sin(radians)));
}

float KXCoreFilterRadialGradientStroke::calcScaleFactor(_KXRectF first, _KXRectF second)
{
    return std::min(second.width / first.width, second.height / first.height);
}

// The box around all dabs, in pixels at the present scale. An empty stroke gives an empty
// rectangle.
_KXRectF KXCoreFilterRadialGradientStroke::extent() const
{
    const float k = calcRotatedSize();
    const float s = scaleFactor();
    _KXRectF extent {};
    for (const StrokeElement& element : mElements) {
        const float r = k * element.outerRadius;
        const _KXRectF box {s * (element.center.x - r), s * (element.center.y - r), 2 * s * r, 2 * s * r};
        // The first box replaces the empty start; joined with it, the extent could be drawn out to
        // the origin.
        extent = KXRectFEmpty(extent) ? box : KXRectFSupersect(extent, box);
    }
    return extent;
}

void KXCoreFilterRadialGradientStroke::copy(const KXCoreFilter* from)
{
    // The parameters are taken over before the class is checked, so a filter of another class
    // leaves this stroke's dabs and brush in place with the other's base state.
    KXCoreFilter::copy(from);
    const auto* source = dynamic_cast<const KXCoreFilterRadialGradientStroke*>(from);
    if (!source) {
        KX_LOGGED(kKXErrUnexpected);
        return;
    }
    mElements = source->mElements;
    mDabs = source->mDabs;
    mBrushImage = source->mBrushImage;
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterRadialGradientStroke::outputImage()
{
    if (mBrushImage) {
        // The brush is softened by the stroke's feather; it is blurred from the kept original every time, so that a
        // second output doesn't blur the blur.
        KXSharedPtrCpp<KXCoreImage> brush = mBrushImage;
        const float f = mElements.empty()
                          ? 0
                          : brushFeatherFromRadiuses(mElements.front().innerRadius, mElements.front().outerRadius);
        // At full softness the radius is 15 % of the brush's mean side: a brush of 100 × 100 at
        // 0.5 is blurred by 7.5. If the blur gives no image, the sharp brush is used.
        if (f > 0) {
            const _KXRectF e = brush->extent();
            KXCoreFilterGaussianBlurClampToBorder blur;
            blur.setInputImage(brush.get());
            blur.setRadius(f * 0.15f * (e.width + e.height) / 2);
            if (KXSharedPtrCpp<KXCoreImage> blurred = blur.outputImage())
                brush = std::move(blurred);
        }
        // This has to happen before the image is made from the filter, since the input slot is
        // what selects the kernel and what the CPU path reads.
        setInputImageAtIndex(brushImageIndex(), brush.get());
    }
    return KXCoreImage::imageFromKXCoreFilter(this, extent());
}

// Looks at the input slot rather than at mBrushImage, because the slot holds the softened brush
// that is drawn.
bool KXCoreFilterRadialGradientStroke::hasBrushInput() const
{
    return inputImageAtIndex(brushImageIndex()) != nullptr;
}

std::string KXCoreFilterRadialGradientStroke::name() const
{
    // The filter's own name (the smart stroke's differs), with "Image" while a brush image is set.
    return KXCoreFilter::name() + (mBrushImage ? "Image" : "");
}

std::string KXCoreFilterRadialGradientStroke::description() const
{
    const _KXRectF e = extent();
    return KXUtilsFormat(
        "RADIAL GRADIENT STROKE filter<%p, opacity:%.2f, stroke element count:%lu, extent:(%.2f %.2f %.2f %.2f)>", this,
        opacity(), static_cast<unsigned long>(mDabs.size()), e.x, e.y, e.width, e.height);
}

std::string KXCoreFilterRadialGradientStroke::graphvizInfo() const
{
    return KXUtilsFormat("Element count: %d\n", elementCount());
}

_KXRectF KXCoreFilterRadialGradientStroke::roiForRect(int index, _KXRectF rect) const
{
    // A dab anywhere may show any part of the brush, so the brush is needed whole however small
    // the part drawn is.
    return index == brushImageIndex() ? inputExtent(index) : rect;
}

KXCoreImageDesc KXCoreFilterRadialGradientStroke::outputImageDesc() const
{
    KXCoreImageDesc desc;
    desc.setToOneChannel16();
    return desc;
}

int KXCoreFilterRadialGradientStroke::createInfo(CFMutableDictionaryPtr& info) const
{
    KX_TRY(KXCoreFilter::createInfo(info));
    // An empty stroke writes no element data, and loadInfo then takes the path without a blob.
    if (mDabs.empty())
        return kKXNoError;
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    prepareStream(stream);
    // The count precedes the elements so that the reader can tell a shortened blob. The vertices
    // aren't written, since they follow from the elements and the parameters.
    stream << qint32(kElementDataMagic) << qint32(kElementDataVersion) << qint64(mElements.size());
    KX_REQUIRE(stream.status() == QDataStream::Ok, kKXErrWrite);
    for (const StrokeElement& element : mElements)
        KX_TRY(element.write(stream));
    const CFMutableDataPtr data = CFData::make(bytes);
    KX_REQUIRE(data, kKXErrMemory);
    info->set(kKXRadialGradientStrokeElementData, data);
    return kKXNoError;
}

int KXCoreFilterRadialGradientStroke::loadInfo(CFDictionaryRef info)
{
    KX_REQUIRE(info, kKXErrBadParam);
    const CFDataRef data = CFCast<CFData>(info->value(kKXRadialGradientStrokeElementData));
    // The blob is preferred; without one, the elements are looked for as an array of dictionaries.
    const int status = data ? loadElementData(info, data) : loadElementArray(info);
    const std::pair<CFStringRef, CFValue> defaults[] = {
        {kKXRadialGradientStrokeFlow, 1.0f},
        {kKXRadialGradientStrokeAngle, 0.0f},
        {kKXRadialGradientStrokeSpacing, 0.0f},
        {kKXRadialGradientStrokeBrushIsUser, false},
        {kKXRadialGradientStrokeBrushCategory, QString()},
        {kKXRadialGradientStrokeBrushName, QString()},
        {kKXRadialGradientStrokeSize, 0},
    };
    // Fills in what the archive didn't set, whatever the load's status: full flow, no turn, a
    // derived spacing and no named brush.
    for (const auto& [key, value] : defaults) {
        if (!hasParam(key))
            setParam(key, value);
    }
    return status;
}

int KXCoreFilterRadialGradientStroke::loadElementData(CFDictionaryRef info, CFDataRef data)
{
    const CFMutableDictionaryPtr rest = info->copy();
    KX_REQUIRE(rest, kKXErrMemory);
    // The blob is taken out of a copy, so the base loads the other entries and the caller's
    // dictionary stays as it was.
    rest->remove(kKXRadialGradientStrokeElementData);
    // Parameters come before the elements, because laying a dab's vertices reads the angle, mode
    // and opacity.
    KX_TRY(KXCoreFilter::loadInfo(rest.get()));

    const QByteArray bytes = data->toQByteArray();
    QDataStream stream(bytes);
    prepareStream(stream);
    qint32 magic = 0;
    qint32 version = 0;
    qint64 count = 0;
    // A blob too short for its header reads zeros, and so a wrong magic.
    stream >> magic >> version;
    KX_REQUIRE(magic == kElementDataMagic && version == kElementDataVersion, kKXErrBadParam);
    // Cleared only once the header is accepted, so a foreign blob leaves the present dabs in
    // place.
    clearStroke();
    stream >> count;
    // A blob that ends early keeps the elements read before its end: the shortfall is logged, and the load reports
    // the parameters' result.
    if (stream.status() != QDataStream::Ok) {
        KX_LOGGED(kKXErrRead);
        return kKXNoError;
    }
    // The stored count is checked against the bytes that follow, so that a damaged blob can't ask for more elements
    // than it holds.
    const qint64 held = (bytes.size() - kElementDataHeaderSize) / StrokeElement::kStreamSize;
    // A negative count is taken as 0. If the header says 5 but the bytes hold three elements and
    // part of a fourth, held is 3: three are loaded and the shortfall is logged.
    const qint64 wanted = std::max<qint64>(count, 0);
    for (qint64 i = 0; i < std::min(wanted, held); ++i) {
        StrokeElement element;
        if (element.read(stream) != kKXNoError)
            return kKXNoError;
        mElements.push_back(element);
        _addToInternalStroke(element);
    }
    if (wanted > held)
        KX_LOGGED(kKXErrRead);
    return kKXNoError;
}

int KXCoreFilterRadialGradientStroke::loadElementArray(CFDictionaryRef info)
{
    // Read ahead of the other parameters, because in the mask modes a dab's vertices hold its
    // opacity divided by the stroke's.
    if (const auto opacity = info->find<float>(kKXRadialGradientStrokeOpacity))
        setOpacity(*opacity);
    const CFArrayRef array = CFCast<CFArray>(info->value(kKXRadialGradientStrokeElementArray));
    // With no array there is nothing to take out of the dictionary, so the base loads it as it is.
    if (!array)
        return KX_LOGGED(KXCoreFilter::loadInfo(info));
    clearStroke();
    for (CFIndex i = 0; i < array->count(); ++i) {
        const CFDictionaryRef entry = CFCast<CFDictionary>(array->at(i));
        KX_REQUIRE(entry, kKXErrUnexpected);
        StrokeElement element;
        element.center = entry->get<_KXPointF>(kKXRadialGradientStrokeElementCenter);
        element.innerRadius = entry->get<float>(kKXRadialGradientStrokeElementInnerRadius);
        element.outerRadius = entry->get<float>(kKXRadialGradientStrokeElementOuterRadius);
        // An entry without an opacity counts as fully opaque. The modifiers are read as a float
        // and turned back into flag bits.
        element.opacity = entry->get<float>(kKXRadialGradientStrokeOpacity, 1.0f);
        element.modifiers = int32_t(entry->get<float>(kKXRadialGradientStrokeModifiers));
        mElements.push_back(element);
        _addToInternalStroke(element);
    }
    const CFMutableDictionaryPtr rest = info->copy();
    KX_REQUIRE(rest, kKXErrUnexpected);
    // As with the blob, the elements are kept from the base, which loads the remaining entries.
    rest->remove(kKXRadialGradientStrokeElementArray);
    return KX_LOGGED(KXCoreFilter::loadInfo(rest.get()));
}

const KXKernel* KXCoreFilterRadialGradientStroke::vertexKernel() const
{
    return KX_KERNEL(RadialGradientStroke_vert);
}

const KXKernel* KXCoreFilterRadialGradientStroke::fragmentKernel() const
{
    // Chosen from the input slot at the time of drawing, so outputImage must have put the brush
    // there first.
    return hasBrushInput() ? KX_KERNEL(RadialGradientStrokeImage_frag) : KX_KERNEL(RadialGradientStroke_frag);
}

void KXCoreFilterRadialGradientStroke::setUniforms(KXFilterUniforms& uniforms) const
{
    // The vertices are at 100 %, so the vertex stage scales them, and a change of scale needs no
    // new stroke.
    uniforms.vertexStage().set("uScaleFactor", scaleFactor());
    uniforms.set("uFlow", flow());
}

int KXCoreFilterRadialGradientStroke::bindGPU(QMatrix4x4& projection, KXGPUBlend& blend)
{
    // The base runs first, and the settings below then override its blending. A coloured stroke
    // returns early and keeps the base's.
    if (const int status = KXCoreFilter::bindGPU(projection, blend); status != kKXNoError)
        return status == kKXErrCancelled ? status : KX_LOGGED(status);
    const int mode = strokeMode();
    if (mode != kKXCorePaintModeErase && mode != kKXCorePaintModePaint)
        return kKXNoError;
    // Each dab moves a pixel v to v + s × (K − v), with s the kernel's value: towards the opacity when painting, and
    // towards 1 − opacity from white when erasing.
    const bool paint = mode == kKXCorePaintModePaint;
    const float target = paint ? opacity() : 1 - opacity();
    blend.setBlendEnabled(true);
    blend.resetColorWriteMask();
    blend.setColorBlendOp(KXGPUBlendOp::Add);
    blend.setAlphaBlendOp(KXGPUBlendOp::Add);
    // The kernel's s multiplies the constant and 1 − s the pixel: with a constant of 0.8 and s =
    // 0.5, a pixel goes from 0 to 0.4 and then to 0.6. The CPU's mix does the same sum.
    blend.setColorBlendFactors(KXGPUBlendFactor::ConstantColor, KXGPUBlendFactor::OneMinusSrcColor);
    blend.setAlphaBlendFactors(KXGPUBlendFactor::ConstantColor, KXGPUBlendFactor::OneMinusSrcAlpha);
    blend.setBlendConstants(target, target, target, target);
    // Painting starts from black and erasing from white, so that the first dab has something to
    // move.
    const float start = paint ? 0.0f : 1.0f;
    blend.setClearColor(start, start, start, start);
    return kKXNoError;
}

// The rectangle isn't used: all dabs are given, whichever part is being drawn. Each call starts
// from cleared data, so nothing piles up.
int KXCoreFilterRadialGradientStroke::vertexData(_KXRectF, KXGPUVertexData* data) const
{
    KX_REQUIRE(data, kKXErrUnexpected);
    data->clear();
    data->clearIndexArray();
    data->setGeometryMode(KXGPUTopology::TriangleList);
    data->setDynamicGeometry(true);
    // Two triangles for each dab; 16-bit indices reach the first kMaxIndexedDabs dabs only, so a longer stroke gives
    // each triangle's vertices of its own instead.
    static constexpr int kCorners[6] = {0, 1, 2, 3, 2, 1};
    const bool indexed = mDabs.size() <= size_t(kMaxIndexedDabs);
    const float radians = angle() * kRadiansPerDegree;
    for (size_t dab = 0; dab < mDabs.size(); ++dab) {
        // Each dab is drawn as the present angle, mode and opacity lay it, as a stroke reloaded from its archive would
        // lay it, and as the CPU draws it.
        _StrokeElementInternal record = mDabs[dab];
        writeRecord(record, mElements[dab], radians);
        if (indexed) {
            for (const float value : record)
                data->addFloat(value);
            // Dab 2 owns vertices 8 to 11 and draws the triangles 8, 9, 10 and 11, 10, 9, which
            // share an edge.
            for (const int corner : kCorners)
                data->addIndex(uint16_t(4 * dab + corner));
        } else {
            for (const int corner : kCorners) {
                for (int f = 0; f < kFloatsPerVertex; ++f)
                    data->addFloat(record[corner * kFloatsPerVertex + f]);
            }
        }
    }
    // The offsets follow the order in writeRecord: position at 0, texture at 8, centre at 16, the
    // radii at 24 and 28, the colours at 32 and 48, 64 bytes in all. A change to one side must be
    // made on the other.
    KX_TRY(data->beginInterleaveArrayDesc(kFloatsPerVertex * sizeof(float)));
    KX_TRY(data->addInterleaveArrayDescVec2F(0));
    KX_TRY(data->addInterleaveArrayDescVec2F(8));
    KX_TRY(data->addInterleaveArrayDescVec2F(16));
    KX_TRY(data->addInterleaveArrayDescFloat(24));
    KX_TRY(data->addInterleaveArrayDescFloat(28));
    KX_TRY(data->addInterleaveArrayDescVec4F(32));
    KX_TRY(data->addInterleaveArrayDescVec4F(48));
    KX_TRY(data->endInterleaveArrayDesc());
    // Counts vertices, not indices: three dabs give 12 when indexed and 18 when not.
    data->setVertexCount(int(mDabs.size()) * (indexed ? 4 : 6));
    return kKXNoError;
}

int KXCoreFilterRadialGradientStroke::applyToCPUImage(__KXImage* destination, _KXRectF rect,
                                                      __KXProgress* progress) const
{
    const int mode = strokeMode();
    if (mode == kKXCorePaintModeErase || mode == kKXCorePaintModePaint) {
        std::vector<StrokeElementView> views;
        // The modifiers are left out, as they matter while a stroke is being built and not when it
        // is drawn.
        for (const StrokeElement& e : mElements)
            views.push_back({e.center.x, e.center.y, e.innerRadius, e.outerRadius, e.opacity});
        const __KXImage* brush = hasBrushInput() ? inputPixels(brushImageIndex()) : nullptr;
        const _KXRect bounds = KXRectFToKXRectISQ(rect);
        const float radians = angle() * 0.017453292f;
        const bool erase = mode == kKXCorePaintModeErase;
        // The destination's depth selects the sample type, which decides the full value and
        // whether each dab's result is rounded.
        switch (destination->depth()) {
        case 8:
            return rasteriseWritten<uint8_t>(destination, bounds, views, scaleFactor(), opacity(), radians, flow(),
                                             erase, brush);
        case 16:
            return rasteriseWritten<uint16_t>(destination, bounds, views, scaleFactor(), opacity(), radians, flow(),
                                              erase, brush);
        case 32:
            return rasteriseWritten<float>(destination, bounds, views, scaleFactor(), opacity(), radians, flow(), erase,
                                           brush);
        default: return kKXNoError;
        }
    }
    // A stroke in colours is drawn as its kernel draws it; any other mode has no CPU form.
    if (mode != kColorStrokeMode)
        return kKXErrGeneric;
    // Here the scale is applied while the dabs are gathered, because the style passed on has no
    // place for it; the mask path above hands it to the rasteriser instead.
    const float s = scaleFactor();
    std::vector<KXEffectsDab> dabs;
    dabs.reserve(mElements.size());
    for (const StrokeElement& element : mElements) {
        const auto [inner, outer] = dabColors(element);
        dabs.push_back({.center = {s * element.center.x, s * element.center.y},
                        .innerRadius = s * element.innerRadius,
                        .outerRadius = s * element.outerRadius,
                        .innerColor = KXPixelMake(inner),
                        .outerColor = KXPixelMake(outer)});
    }
    // The dabs carry just their geometry and colours, so opacity, flow and angle apply to the
    // stroke as a whole.
    const KXEffectsStrokeStyle style {
        .mode = strokeMode(),
        .opacity = opacity(),
        .flow = flow(),
        .radians = angle() * kRadiansPerDegree,
        .brush = hasBrushInput() ? inputPixels(brushImageIndex()) : nullptr,
    };
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    return KX_LOGGED(KXEffectsDrawStroke(destination, &integerRect, dabs, style, progress));
}
