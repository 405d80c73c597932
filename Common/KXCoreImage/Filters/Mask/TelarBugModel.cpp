/*
 * Holds the parameters of one gradient mask and turns them into a uniform record, single mask
 * values, masked images, a bounding rectangle or an archive dictionary. Setters respect the
 * constraint bits and clamp radii, while initWithDictionary() stores what it reads, so uniforms()
 * is the step that makes values fit to evaluate. valueAt() and apply() both take that record, add
 * the bounds and pass it to the KXEffects functions. Methods that hold the mutex call others that
 * take it again, which works only because it is recursive.
 */
#include "Common/KXCoreImage/Filters/Mask/TelarBugModel.h"

#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXLog.h"
#include "Platform/Core/KXMatrix.h"
#include "Platform/Core/KXUtils.h"
#include "Platform/Foundation/CFDictionary.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace {

// The lower limit also bounds the radial term in uniforms(): 1 / (0.01 * 0.01) is about 10000, so
// a tiny radius can't cause a division by zero.
constexpr float kMinRadius = 0.01f;
// Applies to the setters only. uniforms() sets no upper limit, so an archived radius of 3 is
// evaluated as 3.
constexpr float kMaxRadius = 2.0f;
/// A feather of 0 would divide by zero in the linear and reflected terms.
constexpr float kMinFeather = 1e-4f;
// The largest finite float: as a bound in sane() it leaves a finite value as it is.
constexpr float kNoLimit = std::numeric_limits<float>::max();

using Lock = std::scoped_lock<std::recursive_mutex>;

// A radius of 5 becomes 2, and 0 or -1 becomes 0.01.
float clampRadius(float radius)
{
    return std::max(std::min(radius, kMaxRadius), kMinRadius);
}

/// What a value read from an archive becomes before it reaches the evaluation: a value that is no number, or one below
/// what the evaluation can divide by, is replaced; any other is evaluated as it was stored.
float sane(float value, float fallback, float low, float high)
{
    // The finite test has to come first, since std::clamp would hand a NaN back. With a fallback
    // of 0.25 and a low of 0.01, a stored NaN gives 0.25, 0 gives 0.01 and 3 stays 3.
    return std::isfinite(value) ? std::clamp(value, low, high) : fallback;
}

// Takes the raw code, because setShape() and initWithDictionary() store codes unchecked and the
// default branch can therefore be reached.
const char* shapeName(uint32_t shape)
{
    switch (shape) {
    case kKXBugShapeNone: return "none";
    case kKXBugShapeRadial: return "radial";
    case kKXBugShapeRadialInverted: return "inverted radial";
    case kKXBugShapeGradient: return "gradient";
    case kKXBugShapeGradientInverted: return "gradient inverted";
    case kKXBugShapeReflected: return "reflected gradient";
    case kKXBugShapeReflectedInverted: return "reflected gradient inverted";
    default: return "UNKNOWN!!!";
    }
}

// The geometry a shape code stands for. A plain code and its inverted partner share one class, and
// uniforms() takes the inversion from mInverted alone, not from the code.
enum class ShapeClass { None, Linear, Reflected, Radial };

ShapeClass shapeClass(uint32_t shape)
{
    switch (shape) {
    case kKXBugShapeGradient:
    case kKXBugShapeGradientInverted: return ShapeClass::Linear;
    case kKXBugShapeReflected:
    case kKXBugShapeReflectedInverted: return ShapeClass::Reflected;
    case kKXBugShapeRadial:
    case kKXBugShapeRadialInverted: return ShapeClass::Radial;
    // A code that isn't known is handled like no shape at all instead of failing.
    default: return ShapeClass::None;
    }
}

} // namespace

void TelarBugModel::copyFrom(const TelarBugModel& other)
{
    if (&other == this)
        return;
    // Only this model is locked: the source must not change while it is copied.
    const Lock lock(mMutex);
    // The fields are assigned directly, not through the setters, so constraint bits already set on
    // this model can't hold a value back. A new parameter has to be added here as well as in
    // equals() and both dictionary methods.
    mCenter = other.mCenter;
    mShape = other.mShape;
    mHorizontalRadius = other.mHorizontalRadius;
    mVerticalRadius = other.mVerticalRadius;
    mVerticalTopRadius = other.mVerticalTopRadius;
    mVerticalBottomRadius = other.mVerticalBottomRadius;
    mRotation = other.mRotation;
    mOpacity = other.mOpacity;
    mFeather = other.mFeather;
    mTopFeather = other.mTopFeather;
    mBottomFeather = other.mBottomFeather;
    mTargetOrientation = other.mTargetOrientation;
    mTargetSize = other.mTargetSize;
    mConstraints = other.mConstraints;
    mInverted = other.mInverted;
}

bool TelarBugModel::equals(const TelarBugModel& other) const
{
    // Only the first model is locked.
    const Lock lock(mMutex);
    const auto near = [](float a, float b, float tolerance) { return KXUtilsIsFloatEqual(a, b, tolerance); };
    // Shape code, constraint bits and inversion must match exactly, so a radial and an inverted
    // radial model differ even though they share a ShapeClass.
    return near(mCenter.x, other.mCenter.x, 0.0001f) && near(mCenter.y, other.mCenter.y, 0.0001f)
        && near(mRotation, other.mRotation, 0.0001f) && near(mHorizontalRadius, other.mHorizontalRadius, 0.001f)
        && near(mVerticalRadius, other.mVerticalRadius, 0.001f)
        && near(mVerticalTopRadius, other.mVerticalTopRadius, 0.001f)
        && near(mVerticalBottomRadius, other.mVerticalBottomRadius, 0.001f) && near(mOpacity, other.mOpacity, 0.001f)
        && near(mFeather, other.mFeather, 0.001f) && near(mTopFeather, other.mTopFeather, 0.001f)
        && near(mBottomFeather, other.mBottomFeather, 0.001f) && mShape == other.mShape
        && mConstraints == other.mConstraints && mInverted == other.mInverted;
}

_KXPointF TelarBugModel::center() const
{
    // The point is copied out under the lock, so x and y come from the same edit.
    const Lock lock(mMutex);
    return mCenter;
}

void TelarBugModel::setCenter(_KXPointF center)
{
    const Lock lock(mMutex);
    // A constrained centre keeps its old value without any sign to the caller. There is no range
    // check: a centre outside 0 to 1 lies outside the area and is allowed.
    if (!constrained(kKXBugConstraintCenter))
        mCenter = center;
}

_KXPointF TelarBugModel::centerInPixels() const
{
    const Lock lock(mMutex);
    // A centre of (0.5, 0.5) on a 400 x 300 target gives (200, 150).
    return {float(mTargetSize.width) * mCenter.x, float(mTargetSize.height) * mCenter.y};
}

KXBugShape TelarBugModel::shape() const
{
    const Lock lock(mMutex);
    // The cast doesn't check the code, so callers may receive a value that is none of the named
    // shapes.
    return KXBugShape(mShape);
}

void TelarBugModel::setShape(uint32_t shape)
{
    const Lock lock(mMutex);
    if (!constrained(kKXBugConstraintShape))
        mShape = shape;
}

float TelarBugModel::horizontalRadius() const
{
    const Lock lock(mMutex);
    return mHorizontalRadius;
}

// Ignored while the horizontal radius is constrained; otherwise the value is clamped before it is
// stored.
void TelarBugModel::setHorizontalRadius(float radius)
{
    const Lock lock(mMutex);
    if (!constrained(kKXBugConstraintHorizontalRadius))
        mHorizontalRadius = clampRadius(radius);
}

// Maps a radius code to its field, so that the getter and the setter share one table; other codes
// give null. The pointer leads straight to guarded state, so the caller must hold mMutex for as
// long as it uses it.
float* TelarBugModel::verticalRadiusMember(uint32_t which)
{
    switch (which) {
    case kKXBugRadiusVertical: return &mVerticalRadius;
    case kKXBugRadiusTop: return &mVerticalTopRadius;
    case kKXBugRadiusBottom: return &mVerticalBottomRadius;
    default: return nullptr;
    }
}

// The counterpart of verticalRadiusMember() for the feathers, with the same duty to hold the lock.
float* TelarBugModel::featherMember(uint32_t which)
{
    switch (which) {
    case kKXBugFeatherAmount: return &mFeather;
    case kKXBugFeatherTop: return &mTopFeather;
    case kKXBugFeatherBottom: return &mBottomFeather;
    default: return nullptr;
    }
}

float TelarBugModel::verticalRadius(uint32_t which) const
{
    const Lock lock(mMutex);
    // The lookup is non-const because the setter writes through its result; here the pointer is
    // only read, so casting const away changes nothing.
    const float* member = const_cast<TelarBugModel*>(this)->verticalRadiusMember(which);
    if (!member) {
        KX_LOGGED(kKXErrBadParam);
        return -1;
    }
    return *member;
}

int TelarBugModel::setVerticalRadius(uint32_t which, float radius)
{
    const Lock lock(mMutex);
    float* member = verticalRadiusMember(which);
    // The code is checked before the constraint, so a bad code is an error even on a constrained
    // model. A valid code on a constrained model returns kKXNoError and leaves the radius alone.
    // One bit covers all three vertical radii.
    KX_REQUIRE(member, kKXErrBadParam);
    if (!constrained(kKXBugConstraintVerticalRadius))
        *member = clampRadius(radius);
    return kKXNoError;
}

float TelarBugModel::feather(uint32_t which) const
{
    const Lock lock(mMutex);
    const float* member = const_cast<TelarBugModel*>(this)->featherMember(which);
    if (!member) {
        KX_LOGGED(kKXErrBadParam);
        return -1;
    }
    return *member;
}

int TelarBugModel::setFeather(uint32_t which, float feather)
{
    const Lock lock(mMutex);
    float* member = featherMember(which);
    KX_REQUIRE(member, kKXErrBadParam);
    // Stored without clamping, so feather() returns exactly what was set. The lower limit comes in
    // uniforms(), where a feather of 0 is evaluated as 0.0001.
    if (!constrained(kKXBugConstraintFeather))
        *member = feather;
    return kKXNoError;
}

float TelarBugModel::rotation() const
{
    const Lock lock(mMutex);
    return mRotation;
}

void TelarBugModel::setRotation(float radians)
{
    // Turns of 2π are taken off one by one, as many as an angle of a few turns has; beyond that one division, since
    // the subtractions would never end for a huge angle (where subtracting 2π changes nothing) or an infinite one,
    // which has no place on the circle at all.
    constexpr float kTurn = 2 * std::numbers::pi_v<float>;
    if (!std::isfinite(radians))
        radians = 0;
    else if (radians >= 64 * kTurn)
        radians = std::fmod(radians, kTurn);
    // An angle of 7 becomes about 0.717. Finite negative angles pass through both steps unchanged.
    while (radians >= kTurn)
        radians -= kTurn;
    // The lock is needed only from here on, since the wrapping works on the argument alone.
    const Lock lock(mMutex);
    // Unlike the other constraints, this one doesn't hold the old value but snaps the new one.
    // Adding 0.5 before the truncation rounds a positive angle to the nearest eighth of a turn: 1
    // / 0.7854 is 1.27, plus 0.5 is 1.77, cut to 1, which gives 0.7854.
    if (constrained(kKXBugConstraintRotation))
        radians = float(int32_t(double(radians / float(std::numbers::pi / 4)) + 0.5) * (std::numbers::pi / 4));
    mRotation = radians;
}

float TelarBugModel::opacity() const
{
    const Lock lock(mMutex);
    return mOpacity;
}

void TelarBugModel::setOpacity(float opacity)
{
    const Lock lock(mMutex);
    // No constraint bit is consulted and nothing is clamped; uniforms() limits the value to 0 to
    // 1, so 1.5 is evaluated as 1.
    mOpacity = opacity;
}

bool TelarBugModel::inverted() const
{
    const Lock lock(mMutex);
    return mInverted;
}

void TelarBugModel::setInverted(bool inverted)
{
    const Lock lock(mMutex);
    // Independent of the shape code: setShape() doesn't touch this flag, nor does this touch the
    // code.
    mInverted = inverted;
}

_KXSize TelarBugModel::targetSize() const
{
    const Lock lock(mMutex);
    return mTargetSize;
}

void TelarBugModel::setTargetSize(_KXSize size)
{
    const Lock lock(mMutex);
    // Used by centerInPixels() and boundsInImageCoords(). valueAt() and apply() ignore it and lay
    // the mask out on the bounds they are given.
    mTargetSize = size;
}

KXOrientation TelarBugModel::targetOrientation() const
{
    const Lock lock(mMutex);
    return mTargetOrientation;
}

void TelarBugModel::setTargetOrientation(const KXOrientation& orientation)
{
    const Lock lock(mMutex);
    // Neither uniforms() nor boundsInImageCoords() reads the orientation, so setting it doesn't
    // alter the mask values.
    mTargetOrientation = orientation;
}

uint32_t TelarBugModel::constraints() const
{
    const Lock lock(mMutex);
    return mConstraints;
}

void TelarBugModel::setConstraints(uint32_t constraints)
{
    const Lock lock(mMutex);
    // Replaces the whole set of bits. It affects later setter calls only: a rotation already
    // stored isn't snapped when its bit is turned on.
    mConstraints = constraints;
}

KXBugModelUniforms TelarBugModel::uniforms() const
{
    const Lock lock(mMutex);
    // The cosine and sine of an infinite or NaN angle are NaN and would spoil every pixel. Any
    // finite angle will do, so there is no range to clamp to.
    const float rotation = std::isfinite(mRotation) ? mRotation : 0;
    KXBugModelUniforms u;
    u.center = {sane(mCenter.x, 0.5f, -kNoLimit, kNoLimit), sane(mCenter.y, 0.5f, -kNoLimit, kNoLimit)};
    // Cosine and sine of the negated angle, the turn that undoes the mask's own: a rotation of π/2
    // gives about (0, -1).
    u.angle = {std::cos(-rotation), std::sin(-rotation)};
    const float h = sane(mHorizontalRadius, 0.25f, kMinRadius, kNoLimit);
    const float v = sane(mVerticalRadius, 0.25f, kMinRadius, kNoLimit);
    const float feather = sane(mFeather, 0.5f, kMinFeather, kNoLimit);
    const float opacity = sane(mOpacity, 1, 0, 1);
    // Set ahead of the switch, so the flag is there even when there is no shape.
    u.bInverted = mInverted ? 1 : 0;
    switch (shapeClass(mShape)) {
    case ShapeClass::Linear:
        // The pair tells the classes apart: (1, 0) for linear, (0, 1) for reflected, and left at
        // its default for radial.
        u.gradient = {1, 0};
        u.feather = {feather, feather};
        u.opacity = opacity;
        break;
    case ShapeClass::Reflected:
        u.gradient = {0, 1};
        // A reflected band has separate feathers and extents on its two sides, top first and
        // bottom second. mFeather and mVerticalRadius play no part in it.
        u.feather = {sane(mTopFeather, 0.5f, kMinFeather, kNoLimit), sane(mBottomFeather, 0.5f, kMinFeather, kNoLimit)};
        u.vExtent = {sane(mVerticalTopRadius, 0.25f, kMinRadius, kNoLimit),
                     sane(mVerticalBottomRadius, 0.25f, kMinRadius, kNoLimit)};
        u.hExtent = h;
        u.opacity = opacity;
        break;
    case ShapeClass::Radial:
        // The default radii of 0.25 give 1 / 0.0625 = 16 in both directions. The lower limit on h
        // and v keeps the divisors above zero.
        u.oneOverRadiusSquared = {1 / (h * h), 1 / (v * v)};
        u.feather = {feather, feather};
        u.vExtent = {v, v};
        u.hExtent = h;
        u.opacity = opacity;
        break;
    case ShapeClass::None: break;
    }
    return u;
}

float TelarBugModel::valueAt(int x, int y, _KXRect bounds) const
{
    // The lock is held only while uniforms() copies the parameters; the evaluation then works on a
    // private record. That record is rebuilt on each call, cosine and sine included, whereas
    // apply() builds it once for the whole rectangle.
    KXBugModelUniforms u = uniforms();
    u.bounds = bounds;
    return KXEffectsBugMaskValue(u, x, y);
}

int TelarBugModel::apply(__KXImage* image, _KXRect bounds, _KXRect rect, bool fill, bool tile) const
{
    KX_REQUIRE(image, kKXErrBadParam);
    // A tile that lies outside its image has no pixels; a depth that can't be drawn is refused first, below.
    const int bytes = KXImageGetPlaneBytes(image);
    if (tile && (bytes == 1 || bytes == 2 || bytes == 4))
        KX_REQUIRE(!KXRectEmpty(rect), kKXErrNotFound);
    // Held for the whole call, so that an edit waits for an application that has begun.
    const Lock lock(mMutex);
    // A model is never made const, and the lock guards its record as it guards its parameters.
    TelarBugModelUniforms& record = const_cast<TelarBugModel&>(*this);
    // uniforms() takes the mutex again on this thread. The assignment overwrites the entire base
    // record, so the bounds have to be set after it.
    static_cast<KXBugModelUniforms&>(record) = uniforms();
    record.bounds = bounds;
    const int status = KXEffectsApplyBugMask(image, &rect, record, fill, nullptr, tile);
    // A cancelled run is passed on without a log entry, unlike a failure.
    return status == kKXNoError || status == kKXErrCancelled ? status : KX_LOGGED(status);
}

_KXRect TelarBugModel::boundsInImageCoords() const
{
    const Lock lock(mMutex);
    const float width = float(mTargetSize.width);
    const float height = float(mTargetSize.height);
    // From a centre inside the image no corner is further away than the diagonal, so a band
    // reaching this far to both sides spans the image at any rotation. For 400 x 300 it is 500.
    const float diagonal = float(std::sqrt(double(width) * width + double(height) * height));
    _KXRectF relative {};
    switch (shapeClass(mShape)) {
    // Reaches one full height above the centre and half the feather below it: at a height of 300
    // and a feather of 0.5, from -300 to 75.
    case ShapeClass::Linear: relative = {-diagonal, -height, 2 * diagonal, height + 0.5f * height * mFeather}; break;
    case ShapeClass::Reflected: {
        // With the default radius of 0.25 and feather of 0.5 at a height of 300, the top is -0.75
        // * 300 * 0.5 = -112.5 and the bottom 112.5.
        const float top = -(mVerticalTopRadius + mTopFeather) * height * 0.5f;
        const float bottom = (mVerticalBottomRadius + mBottomFeather) * height * 0.5f;
        relative = {-diagonal, top, 2 * diagonal, bottom - top};
        break;
    }
    case ShapeClass::Radial: {
        // Radius and feather are fractions of half the area: 400 x 300 with the defaults gives
        // half sizes of 150 and 112.5.
        const float halfWidth = width * 0.5f * (mHorizontalRadius + mFeather);
        const float halfHeight = height * 0.5f * (mVerticalRadius + mFeather);
        relative = {-halfWidth, -halfHeight, 2 * halfWidth, 2 * halfHeight};
        break;
    }
    case ShapeClass::None: break;
    }
    const _KXPointF c = centerInPixels();
    const _KXRectF placed {relative.x + c.x, relative.y + c.y, relative.width, relative.height};
    // The angle is negated and converted from radians to degrees, so π/2 becomes -90.
    const KXAffineTransform turn
        = KXAffineTransformMake(-(mRotation * 180 / std::numbers::pi_v<float>), 1, 1, c.x, c.y, 0, 0);
    // Clipping comes last, because cutting before the turn would lose parts that the turn brings
    // into the image.
    return KXRectFToKXRectISQ(KXRectFIntersect(KXAffineTransformTransformRectF(turn, placed), {0, 0, width, height}));
}

CFMutableDictionaryPtr TelarBugModel::createDictionary() const
{
    const Lock lock(mMutex);
    // Version 2 tells the reader that the top and bottom radii are present. The values are written
    // as stored, not as uniforms() would adjust them.
    CFMutableDictionaryPtr dictionary = CFDictionary::make({
        {kKXBugModelVersion, 2},
        {kKXBugCenterRIx, mCenter.x},
        {kKXBugCenterRIy, mCenter.y},
        {kKXBugShapeKey, int(mShape)},
        {kKXBugHorzRadiusPercent, mHorizontalRadius},
        {kKXBugVertRadiusPercent, mVerticalRadius},
        {kKXBugVertTopRadiusPercent, mVerticalTopRadius},
        {kKXBugVertBotRadiusPercent, mVerticalBottomRadius},
        {kKXBugRotationAngle, mRotation},
        {kKXBugMaskOpacity, mOpacity},
        {kKXBugFeatherAmountPercent, mFeather},
        {kKXBugRefGradTopFeatherPercent, mTopFeather},
        {kKXBugRefGradBotFeatherPercent, mBottomFeather},
        {kKXBugIsInverted, mInverted},
    });
    // The null is still returned, so the caller has to check for it, as the selector's
    // createDictionary() does.
    if (!dictionary)
        KX_LOGGED(kKXErrMemory);
    return dictionary;
}

int TelarBugModel::initWithDictionary(CFDictionaryRef dictionary)
{
    KX_REQUIRE(dictionary, kKXErrBadParam);
    const Lock lock(mMutex);
    // A dictionary without a version counts as version 1.
    const int version = dictionary->get<int>(kKXBugModelVersion, 1);
    KX_REQUIRE(version == 1 || version == 2, kKXErrBadParam);
    // A missing coordinate reads as 0, not as the 0.5 of a new model; likewise a missing shape
    // reads as reflected, not as none.
    mCenter = {dictionary->get<float>(kKXBugCenterRIx, 0), dictionary->get<float>(kKXBugCenterRIy, 0)};
    mShape = uint32_t(dictionary->get<int>(kKXBugShapeKey, int(kKXBugShapeReflected)));
    mHorizontalRadius = dictionary->get<float>(kKXBugHorzRadiusPercent, 0.25f);
    mVerticalRadius = dictionary->get<float>(kKXBugVertRadiusPercent, 0.25f);
    // For version 1 the top and bottom radii are 0.25 even if the keys exist.
    mVerticalTopRadius = version == 2 ? dictionary->get<float>(kKXBugVertTopRadiusPercent, 0.25f) : 0.25f;
    mVerticalBottomRadius = version == 2 ? dictionary->get<float>(kKXBugVertBotRadiusPercent, 0.25f) : 0.25f;
    // Neither wrapped nor snapped as setRotation() would do; the cosine and sine in uniforms()
    // accept any finite angle.
    mRotation = dictionary->get<float>(kKXBugRotationAngle, 0);
    mOpacity = dictionary->get<float>(kKXBugMaskOpacity, 1);
    mFeather = dictionary->get<float>(kKXBugFeatherAmountPercent, 0.5f);
    mTopFeather = dictionary->get<float>(kKXBugRefGradTopFeatherPercent, 0.5f);
    mBottomFeather = dictionary->get<float>(kKXBugRefGradBotFeatherPercent, 0.5f);
    mInverted = dictionary->get<bool>(kKXBugIsInverted, false);
    return kKXNoError;
}

void TelarBugModel::dump() const
{
    const Lock lock(mMutex);
    const auto yesNo = [](bool value) { return value ? "YES" : "NO"; };
    KXLogUTF8("--- Bug Model (%p) --->\n", static_cast<const void*>(this));
    KXLogUTF8("   bug center              = (%f, %f)\n", double(mCenter.x), double(mCenter.y));
    KXLogUTF8("   horz radius             = %f\n", double(mHorizontalRadius));
    KXLogUTF8("   vert radius             = %f\n", double(mVerticalRadius));
    KXLogUTF8("   vert top radius         = %f\n", double(mVerticalTopRadius));
    KXLogUTF8("   vert bot radius         = %f\n", double(mVerticalBottomRadius));
    KXLogUTF8("   target size (pixels)    = (%d, %d)\n", mTargetSize.width, mTargetSize.height);
    KXLogUTF8("   bug shape               = %s\n", shapeName(mShape));
    KXLogUTF8("   is inverted             = %s\n", yesNo(mInverted));
    KXLogUTF8("   rotation angle          = %f\n", double(mRotation));
    KXLogUTF8("   mask opacity            = %f\n", double(mOpacity));
    KXLogUTF8("   feather amount          = %.1f\n", double(mFeather));
    KXLogUTF8("   target orientation\n");
    KXLogUTF8("      origin               = (%f, %f)\n", double(mTargetOrientation.origin.x),
              double(mTargetOrientation.origin.y));
    KXLogUTF8("      rotationOrigin       = (%f, %f)\n", double(mTargetOrientation.center.x),
              double(mTargetOrientation.center.y));
    KXLogUTF8("      rotationAngle        = %f\n", double(mTargetOrientation.angle));
    KXLogUTF8("   bug constraints\n");
    // YES means that the setter ignores new values or, for the rotation, snaps them.
    KXLogUTF8("      feather amount       = %s\n", yesNo(constrained(kKXBugConstraintFeather)));
    KXLogUTF8("      horizontal radius    = %s\n", yesNo(constrained(kKXBugConstraintHorizontalRadius)));
    KXLogUTF8("      vertical radius      = %s\n", yesNo(constrained(kKXBugConstraintVerticalRadius)));
    KXLogUTF8("      rotation angle       = %s\n", yesNo(constrained(kKXBugConstraintRotation)));
    KXLogUTF8("      shape                = %s\n", yesNo(constrained(kKXBugConstraintShape)));
    KXLogUTF8("      center               = %s\n", yesNo(constrained(kKXBugConstraintCenter)));
    KXLogUTF8("<--- Bug Model (%p) ---\n", static_cast<const void*>(this));
}
