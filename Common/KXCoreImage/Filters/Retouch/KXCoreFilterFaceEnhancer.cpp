/*
 * Turns a face's centre, width and angle and four sliders into one shape record, then warps and
 * lights an image through it. remapCoordinate carries the stored geometry into the bundle's render
 * space, and setupUniforms derives axes, scales and strengths from it. shape() packs these for the
 * GPU uniforms, the CPU path and the point and rectangle maps, so that all of them work from the
 * same numbers. createTransformedImage renders a copy that takes the derived values as they stand,
 * so remapCoordinate has to run again after a change to the sliders, the opacity or the eye
 * filter.
 */
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterFaceEnhancer.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterEyeEnhancer.h"
#include "Common/KXCoreImage/GPU/KXCoreRotateParams.h"
#include "Platform/Effects/KXEffectsPortrait.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace {

constexpr double kRadians = std::numbers::pi / 180;

} // namespace

// The sliders start at 0 and the switch starts off, so a new filter leaves the picture alone until
// the switch is on and a slider has moved. The width starts at 1 and not at 0 because
// setupUniforms divides by the mapped width.
const KXFilterDefinition KXCoreFilterFaceEnhancer::kDefinition {
    .className = "KXCoreFilterFaceEnhancer",
    .displayName = "FaceEnhancer",
    .name = "FaceEnhancer",
    .title = "FaceEnhancer",
    .params =
        {
            boolParam(kKXFaceEnhancerEnabled, "Enabled", {.initial = false, .min = false, .max = true}),
            floatParam(kKXFaceEnhancerFillLight, "Brightness", {.initial = 0, .identity = 0, .min = -1, .max = 1}),
            floatParam(kKXFaceEnhancerSlimFace, "Slim Face", {.initial = 0, .identity = 0, .min = 0, .max = 1}),
            // The stored left eye is the person's right one, as the display names say.
            floatParam(kKXFaceEnhancerLeftEyeSize, "Right Eye Size", {.initial = 0, .identity = 0, .min = 0, .max = 1}),
            floatParam(kKXFaceEnhancerRightEyeSize, "Left Eye Size", {.initial = 0, .identity = 0, .min = 0, .max = 1}),
            hiddenParam(kKXFaceEnhancerFaceCenter, _KXPointF {0, 0}),
            hiddenParam(kKXFaceEnhancerFaceWidth, 1.0f),
            hiddenParam(kKXFaceEnhancerFaceAngle, 0.0f),
        },
    .vertex = KX_KERNEL(OneInputAndPosition_vert),
    .fragment = KX_KERNEL(FaceEnhancer_frag),
};

KX_REGISTER_FILTER(KXCoreFilterFaceEnhancer);

KXCoreFilterFaceEnhancer::KXCoreFilterFaceEnhancer()
{
    // The warp reads the edge pixel beyond the image, as the CPU path does.
    setSamplerAddressMode(KXGPUSamplerDesc::AddressMode::ClampToEdge);
}

KXCoreFilterFaceEnhancer::~KXCoreFilterFaceEnhancer() = default;

void KXCoreFilterFaceEnhancer::setFace(_KXPointF center, float width, float angle)
{
    setFaceCenter(center);
    setFaceWidth(width);
    setFaceAngle(angle);
}

// Takes out just the geometry; the sliders and the switch in the same dictionary stay.
void KXCoreFilterFaceEnhancer::removeFace(CFMutableDictionaryRef params)
{
    if (!params)
        return;
    params->remove(kKXFaceEnhancerFaceCenter);
    params->remove(kKXFaceEnhancerFaceWidth);
    params->remove(kKXFaceEnhancerFaceAngle);
}

// Names the three geometry keys alone: a difference in a slider or in the switch still counts.
bool KXCoreFilterFaceEnhancer::ignoreOnCompare(CFStringRef key) const
{
    return CFEqual(key, kKXFaceEnhancerFaceCenter) || CFEqual(key, kKXFaceEnhancerFaceWidth)
        || CFEqual(key, kKXFaceEnhancerFaceAngle);
}

// Looks at the raw sliders, so an opacity of 0 doesn't count as reset, and neither the switch nor
// the face geometry matters. A new slider belongs here, in reset() and in the early return of
// createTransformedImage.
bool KXCoreFilterFaceEnhancer::isReset() const
{
    return fillLight() == 0 && slimFace() == 0 && leftEyeSize() == 0 && rightEyeSize() == 0;
}

void KXCoreFilterFaceEnhancer::reset()
{
    setFillLight(0);
    setSlimFace(0);
    setLeftEyeSize(0);
    setRightEyeSize(0);
}

// Shares ownership of the eye filter. Its centres are read in setupUniforms, so a new link shows
// after the next remapCoordinate; without a link both eye sizes stay 0.
void KXCoreFilterFaceEnhancer::setEyeEnhancerFilter(KXCoreFilterEyeEnhancer* filter)
{
    mEyeFilter = KXRetain(filter);
}

void KXCoreFilterFaceEnhancer::remapCoordinate(IKXCorePortraitMapping* bundle)
{
    mMappedCenter = bundlePointForward(bundle, faceCenter());
    mMappedWidth = faceWidth() * bundleScalingForward(bundle);
    // The bundle maps angles in radians while the parameter and mMappedAngle are in degrees, hence
    // a conversion on each side of the call.
    mMappedAngle = float(double(bundleAngleForward(bundle, float(faceAngle() * kRadians))) * (180 / std::numbers::pi));
    setupUniforms();
}

void KXCoreFilterFaceEnhancer::setupUniforms()
{
    // The angle is negated before the axes are taken. At 0 degrees the direction is (0, 1) and the
    // normal (1, 0); at 90 degrees theta is -90 and they become (1, 0) and (0, -1).
    const double theta = -double(mMappedAngle) * kRadians;
    mDirection = {float(-std::sin(theta)), float(std::cos(theta))};
    mNormal = {float(std::cos(theta)), float(std::sin(theta))};
    mCenter = mMappedCenter;
    mFaceScale = 1 / mMappedWidth;
    // The sliders are brought down to the strengths the warp uses: a slim value of 0.5 at opacity
    // 0.8 gives 0.5 * 0.8 * 0.1 = 0.04.
    mSlim = slimFace() * mOpacity * 0.1f;
    mFill = fillLight() * mOpacity * 0.325f;
    // Distances around an eye are measured in fifths of the face width: a width of 200 gives 1 /
    // 40.
    mEyeScale = 1 / (mMappedWidth * 0.2f);
    // Both eyes are cleared first, since this runs again on each remap and an eye that has been
    // disabled in the meantime must not keep its old size.
    mLeftEyeSize = mRightEyeSize = 0;
    mLeftEye = mRightEye = {};
    if (mEyeFilter) {
        if (mEyeFilter->leftEnabled()) {
            mLeftEye = mEyeFilter->mappedLeftCenter();
            mLeftEyeSize = leftEyeSize() * mOpacity * 0.1f;
        }
        if (mEyeFilter->rightEnabled()) {
            mRightEye = mEyeFilter->mappedRightCenter();
            mRightEyeSize = rightEyeSize() * mOpacity * 0.1f;
        }
    }
}

KXEffectsFaceShape KXCoreFilterFaceEnhancer::shape() const
{
    // A face without width moves and lights nothing.
    const bool sized = std::isfinite(mFaceScale) && std::isfinite(mEyeScale);
    // A mapped width of 0 makes both reciprocals infinite. The scales and strengths are then
    // passed as 0, which keeps infinities out of the kernel and the CPU code; the centres and axes
    // go through unchanged.
    return {.center = mCenter,
            .direction = mDirection,
            .normal = mNormal,
            .faceScale = sized ? mFaceScale : 0,
            .slim = sized ? mSlim : 0,
            .fill = sized ? mFill : 0,
            .eyeScale = sized ? mEyeScale : 0,
            .leftEyeSize = sized ? mLeftEyeSize : 0,
            .rightEyeSize = sized ? mRightEyeSize : 0,
            .leftEye = mLeftEye,
            .rightEye = mRightEye};
}

// Runs a single eye through the full map by putting it in the left slot of an otherwise empty
// shape. The size is used as given, without the opacity and the 0.1 that setupUniforms applies.
// The forward step calls mapBackward because sampling goes from an output point back to the
// source; eyeBackward is its inverse.
_KXPointF KXCoreFilterFaceEnhancer::eyeForward(_KXPointF p, _KXPointF eye, float size) const
{
    KXEffectsFaceShape one {.eyeScale = shape().eyeScale, .leftEyeSize = size, .leftEye = eye};
    one.faceScale = 0;
    return one.mapBackward(p);
}

_KXPointF KXCoreFilterFaceEnhancer::eyeBackward(_KXPointF p, _KXPointF eye, float size) const
{
    KXEffectsFaceShape one {.eyeScale = shape().eyeScale, .leftEyeSize = size, .leftEye = eye};
    one.faceScale = 0;
    return one.mapForward(p);
}

// Zeroing both eye sizes leaves the slimming as the one movement in the shape.
_KXPointF KXCoreFilterFaceEnhancer::faceForward(_KXPointF p) const
{
    KXEffectsFaceShape face = shape();
    face.leftEyeSize = face.rightEyeSize = 0;
    return face.mapBackward(p);
}

_KXPointF KXCoreFilterFaceEnhancer::faceBackward(_KXPointF p) const
{
    KXEffectsFaceShape face = shape();
    face.leftEyeSize = face.rightEyeSize = 0;
    return face.mapForward(p);
}

float KXCoreFilterFaceEnhancer::faceValue(_KXPointF p) const
{
    return shape().fillWeight(p);
}

int KXCoreFilterFaceEnhancer::MappingFunc(int count, _KXPointF* points, void* context)
{
    const auto* face = static_cast<const KXCoreFilterFaceEnhancer*>(context);
    KX_REQUIRE(face && points, kKXErrBadParam);
    // The map works in the render space, without the scale factor. At scale 2 the pixel (100, 50)
    // is mapped as (50, 25) and the result is doubled again.
    const float s = face->scaleFactor();
    for (int i = 0; i < count; ++i)
        points[i] = face->mapPointBackward(0, points[i] * (1 / s)) * s;
    return kKXNoError;
}

_KXPointF KXCoreFilterFaceEnhancer::mapPointBackward(int, _KXPointF point) const
{
    return shape().mapBackward(point);
}

_KXPointF KXCoreFilterFaceEnhancer::mapPointForward(int, _KXPointF point) const
{
    return shape().mapForward(point);
}

_KXRectF KXCoreFilterFaceEnhancer::mapRect(_KXRectF rect, bool backward) const
{
    const float s = scaleFactor();
    const KXEffectsFaceShape face = shape();
    float minX = std::numeric_limits<float>::max();
    float minY = minX;
    float maxX = -minX;
    float maxY = -minX;
    const auto add = [&](float x, float y) {
        // Points are divided by the scale before mapping, and the finished box is multiplied by it
        // at the end, so the rectangle goes in and comes out in pixels of the filter's scale.
        const _KXPointF p = backward ? face.mapBackward({x / s, y / s}) : face.mapForward({x / s, y / s});
        minX = std::min(minX, p.x);
        minY = std::min(minY, p.y);
        maxX = std::max(maxX, p.x);
        maxY = std::max(maxY, p.y);
    };
    // Whole steps along the edges, one beyond the right and bottom ones.
    for (float x = rect.x; x <= rect.x + rect.width + 1; x += 1) {
        add(x, rect.y);
        add(x, rect.y + rect.height + 1);
    }
    for (float y = rect.y; y <= rect.y + rect.height + 1; y += 1) {
        add(rect.x, y);
        add(rect.x + rect.width + 1, y);
    }
    return KXRectFScale(KXRectFMake(minX, minY, maxX - minX, maxY - minY), s);
}

_KXRectF KXCoreFilterFaceEnhancer::mapRectBackward(int, _KXRectF rect) const
{
    return mapRect(rect, true);
}

_KXRectF KXCoreFilterFaceEnhancer::mapRectForward(int, _KXRectF rect) const
{
    return mapRect(rect, false);
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterFaceEnhancer::createTransformedImage(const KXCoreStackCreateImageParams& params,
                                                                             KXCoreImage* image)
{
    noteMissing(nullptr);
    KXSharedPtrCpp<KXCoreImage> result = KXRetain(image);
    if (!image)
        return result;
    // An eye whose side is disabled in the eye filter, or that has no eye filter, counts as 0 here
    // just as in setupUniforms; otherwise a picture would be rendered that changes nothing.
    const float left = mEyeFilter && mEyeFilter->leftEnabled() ? leftEyeSize() * mOpacity : 0;
    const float right = mEyeFilter && mEyeFilter->rightEnabled() ? rightEyeSize() * mOpacity : 0;
    if (!enabled() || (fillLightAndOpacity() == 0 && slimFaceAndOpacity() == 0 && left == 0 && right == 0))
        return result;
    // The work goes to a copy, so the scale and the input set for this request don't touch the
    // filter that the bundle keeps using.
    KXSharedPtrCpp<KXCoreFilter> duplicate = makeCopy();
    duplicate->setScaleFactor(params.completeScaleFactor());
    duplicate->clearInputImages();
    duplicate->setInputImage(image);
    return KXCoreImage::imageFromKXCoreFilter(duplicate.get(), image->extent());
}

int KXCoreFilterFaceEnhancer::rotate(const KXCoreRotateParams& params)
{
    setFaceCenter(params.mapPoint(faceCenter()));
    // The width is mapped as the distance between two mapped points, which cancels any translation
    // in the mapping.
    setFaceWidth(KXPointFDistance(params.mapPoint({faceWidth(), 0}), params.mapPoint({0, 0})));
    float angle = faceAngle();
    if (params.direction == kKXCoreRotate90CW)
        angle -= 90;
    else if (params.direction == kKXCoreRotate90CCW)
        angle += 90;
    else if (params.direction == kKXCoreRotate180)
        angle += 180;
    // Brings the angle back into -180 to 180: -120 turned clockwise becomes -210 and is stored as
    // 150. One correction is enough for a starting angle within that range.
    if (angle < -180)
        angle += 360;
    else if (angle > 180)
        angle -= 360;
    setFaceAngle(angle);
    return kKXNoError;
}

int KXCoreFilterFaceEnhancer::containerRectChanged(_KXRectF& from, _KXRectF& to)
{
    // The centre moves with the container and the width takes its scale factor; the angle stays.
    setFaceCenter(KXPointFCreateMappedPoint(faceCenter(), from, to));
    setFaceWidth(faceWidth() * KXRectFCalcScaleFactorNoClamp(from, to));
    return kKXNoError;
}

CFMutableDictionaryPtr KXCoreFilterFaceEnhancer::attributes() const
{
    return attributesWithSwitchesAsNumbers(kDefinition, {kKXFaceEnhancerEnabled});
}

void KXCoreFilterFaceEnhancer::copy(const KXCoreFilter* from)
{
    KXCoreFilterPortraitEnhancerBase::copy(from);
    const auto* source = dynamic_cast<const KXCoreFilterFaceEnhancer*>(from);
    if (!source)
        return;
    mOpacity = source->mOpacity;
    // The eye filter is shared with the source and not cloned. The derived values below are copied
    // because createTransformedImage renders the copy without another remapCoordinate; a new
    // derived member has to be added here, or that render would use its initial value.
    mEyeFilter = source->mEyeFilter;
    mMappedCenter = source->mMappedCenter;
    mMappedWidth = source->mMappedWidth;
    mMappedAngle = source->mMappedAngle;
    mCenter = source->mCenter;
    mDirection = source->mDirection;
    mNormal = source->mNormal;
    mFaceScale = source->mFaceScale;
    mSlim = source->mSlim;
    mFill = source->mFill;
    mEyeScale = source->mEyeScale;
    mLeftEyeSize = source->mLeftEyeSize;
    mRightEyeSize = source->mRightEyeSize;
    mLeftEye = source->mLeftEye;
    mRightEye = source->mRightEye;
}

std::string KXCoreFilterFaceEnhancer::description() const
{
    return describe(KXUtilsFormat("fill:%.2f, slim:%.2f, left:%.2f, right:%.2f", fillLight(), slimFace(), leftEyeSize(),
                                  rightEyeSize()));
}

std::string KXCoreFilterFaceEnhancer::graphvizInfo() const
{
    return KXUtilsFormat("Face Center (%.0f %.0f)", mMappedCenter.x, mMappedCenter.y);
}

void KXCoreFilterFaceEnhancer::setUniforms(KXFilterUniforms& uniforms) const
{
    const KXEffectsFaceShape face = shape();
    const KXCoreImage* input = inputImage();
    const _KXRectF r = input ? input->textureExtent() : _KXRectF {};
    uniforms.set("uScale", scaleFactor());
    uniforms.set("uOrigin", _KXVec2F {r.x, r.y});
    uniforms.set("uSize", _KXVec2F {r.width, r.height});
    uniforms.set("uInvSize", _KXVec2F {1 / r.width, 1 / r.height});
    uniforms.set("uFaceCenter", face.center);
    // The normal turned by a quarter: from (cos, sin) it gives (-sin, cos), the same vector that
    // setupUniforms stores in mDirection.
    uniforms.set("uFaceDirection", _KXVec2F {-face.normal.y, face.normal.x});
    uniforms.set("uFaceNormal", face.normal);
    uniforms.set("uFaceScale", face.faceScale);
    uniforms.set("uSlimFace", face.slim);
    uniforms.set("uFillLight", face.fill);
    uniforms.set("uEyeScale", face.eyeScale);
    uniforms.set("uEyeSizeLeft", face.leftEyeSize);
    uniforms.set("uEyeSizeRight", face.rightEyeSize);
    uniforms.set("uEyeCenterLeft", face.leftEye);
    uniforms.set("uEyeCenterRight", face.rightEye);
}

int KXCoreFilterFaceEnhancer::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    __KXImage* source = inputPixels();
    // Without input pixels the destination is left as it is, and that counts as success.
    if (!source)
        return kKXNoError;
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    return KX_LOGGED(KXEffectsFaceEnhance(source, destination, &integerRect, shape(), scaleFactor()));
}
