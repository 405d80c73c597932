/*
 * Stores where a face's eyes and brows are and renders the eye retouch from that. The geometry
 * lives in parameters: setEyes and setEyeRect write it, rotate and containerRectChanged move it.
 * remapCoordinate turns it into render-space members and has to run before rendering, because
 * irisRadius, eyeParams and outputImage read those members and not the stored points. outputImage
 * makes the iris and eye-white sources, then the image is rendered either through setUniforms or
 * through applyToCPUImage, both fed by eyeParams so that they agree on the geometry. maskImage
 * sends flat images through the same rendering to get the eye regions alone.
 */
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterEyeEnhancer.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/Filters/Retouch/IKXCorePortraitMapping.h"
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterEnhanceFeatures.h"
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterRemoveEyeColor.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterSpotColor.h"
#include "Common/KXCoreImage/GPU/KXCoreRotateParams.h"
#include "Platform/Effects/KXEffectsPortrait.h"

#include <cmath>
#include <cstring>
#include <numbers>

namespace {

// Five points of two 4-byte floats, 40 bytes, is the stored size of one brow.
constexpr int kBrowBytes = KXCoreFilterEyeEnhancer::kBrowPoints * 2 * int(sizeof(float));
constexpr double kDegreesToRadians = std::numbers::pi / 180;

// Forty zero bytes read back as five (0, 0) points, since a float with all bits clear is 0.
const QByteArray kEmptyBrow(kBrowBytes, '\0');

_KXPointF operator*(float k, _KXPointF p)
{
    return {k * p.x, k * p.y};
}

float length(_KXPointF p)
{
    return std::hypot(p.x, p.y);
}

float dot(_KXPointF a, _KXPointF b)
{
    return a.x * b.x + a.y * b.y;
}

} // namespace

// The initial whitening and detail of 0.2 are repeated as literals in isReset and reset, so the
// three places have to change together. The two hidden feathers start at 0.02 and 0.4, while
// loadInfo gives other values to settings that lack them.
const KXFilterDefinition KXCoreFilterEyeEnhancer::kDefinition {
    .className = "KXCoreFilterEyeEnhancer",
    .displayName = "EyeEnhancer",
    .name = "EyeEnhancer",
    .title = "EyeEnhancer",
    .params =
        {
            boolParam(kKXEyeEnhancerEnabled, "Enabled", {.initial = false, .min = false, .max = true}),
            floatParam(kKXEyeEnhancerBrightness, "Brightness", {.initial = 0, .identity = 0, .min = 0, .max = 1}),
            floatParam(kKXEyeEnhancerWhitening, "Whitening", {.initial = 0.2f, .identity = 0, .min = 0, .max = 1}),
            floatParam(kKXEyeEnhancerDetail, "Deail", {.initial = 0.2f, .identity = 0, .min = 0, .max = 1}),
            floatParam(kKXEyeEnhancerDarkCircles, "Dark Circles", {.initial = 0, .identity = 0, .min = 0, .max = 1}),
            floatParam(kKXEyeEnhancerBrowEnhance, "Brow Enhance", {.initial = 0, .identity = 0, .min = 0, .max = 1}),
            boolParam(kKXEyeEnhancerRedEyeRemoval, "Red Eye Removal",
                      {.initial = false, .identity = false, .min = false, .max = true}),
            hiddenParam(kKXEyeEnhancerEyeFeather, 0.02f),
            hiddenParam(kKXEyeEnhancerIrisFeather, 0.4f),
        },
    .vertex = KX_KERNEL(FourInputs_vert),
    .fragment = KX_KERNEL(EyeEnhancer_frag),
};

KX_REGISTER_FILTER(KXCoreFilterEyeEnhancer);

// The face geometry has no entry in kDefinition, so its starting values are written here.
// resetEyes leaves the face width and angle alone, which is why both are set separately.
KXCoreFilterEyeEnhancer::KXCoreFilterEyeEnhancer()
{
    resetEyes();
    setFaceWidth(0);
    setFaceCenter({0, 0});
    setFaceAngle(0);
}

// The keys come in the order of EyePoint. setEye and remapCoordinate pair them with points by
// index alone, so changing the order here without the enum would, for example, store a corner as
// the centre.
std::array<CFStringRef, 5> KXCoreFilterEyeEnhancer::eyeKeys(bool right) const
{
    if (right)
        return {kKXEyeEnhancerRightCenter, kKXEyeEnhancerRightLeft, kKXEyeEnhancerRightRight, kKXEyeEnhancerRightTop,
                kKXEyeEnhancerRightBottom};
    return {kKXEyeEnhancerLeftCenter, kKXEyeEnhancerLeftLeft, kKXEyeEnhancerLeftRight, kKXEyeEnhancerLeftTop,
            kKXEyeEnhancerLeftBottom};
}

// The flag and all five points are written together, so disabling an eye with an empty array also
// clears its old position.
void KXCoreFilterEyeEnhancer::setEye(bool right, bool enabled, const std::array<_KXPointF, 5>& points)
{
    setParamBool(right ? kKXEyeEnhancerRightEnabled : kKXEyeEnhancerLeftEnabled, enabled);
    const std::array<CFStringRef, 5> keys = eyeKeys(right);
    for (size_t i = 0; i < keys.size(); ++i)
        setParamKXPointF(keys[i], points[i]);
}

KXCoreFilterEyeEnhancer::Brow KXCoreFilterEyeEnhancer::brow(CFStringRef key) const
{
    Brow points {};
    // Only whole points that the value holds are read: a short value can't make the filter read past its end.
    if (const CFDataRef data = paramCFData(key)) {
        // A 30-byte value gives 30 / 8 = 3 points, so 24 bytes are copied and the last two points
        // stay (0, 0). A value longer than 40 bytes is cut to five points.
        const int count = std::min<int>(kBrowPoints, int(data->length() / CFIndex(2 * sizeof(float))));
        std::memcpy(points.data(), data->bytes(), size_t(count) * 2 * sizeof(float));
    }
    return points;
}

void KXCoreFilterEyeEnhancer::setBrow(CFStringRef key, const _KXPointF* points)
{
    if (!points) {
        setParam(key, kEmptyBrow);
        return;
    }
    QByteArray bytes(kBrowBytes, '\0');
    // This reads 40 bytes whatever the caller holds, so a non-null pointer must lead to five
    // points.
    std::memcpy(bytes.data(), points, size_t(kBrowBytes));
    setParam(key, bytes);
}

// The caller's buffer needs room for five points, as all five are written even when nothing is
// stored.
void KXCoreFilterEyeEnhancer::getLeftBrow(_KXPointF* points) const
{
    const Brow b = brow(kKXEyeEnhancerLeftBrow);
    std::copy(b.begin(), b.end(), points);
}

void KXCoreFilterEyeEnhancer::getRightBrow(_KXPointF* points) const
{
    const Brow b = brow(kKXEyeEnhancerRightBrow);
    std::copy(b.begin(), b.end(), points);
}

void KXCoreFilterEyeEnhancer::setLeftBrow(const _KXPointF* points)
{
    setBrow(kKXEyeEnhancerLeftBrow, points);
}

void KXCoreFilterEyeEnhancer::setRightBrow(const _KXPointF* points)
{
    setBrow(kKXEyeEnhancerRightBrow, points);
}

// Sorts the given centres along the face's horizontal axis, then builds an eye of default size
// around each. The one further along the axis goes to the left slot, the other to the right. A
// centre at exactly (0, 0) counts as absent.
void KXCoreFilterEyeEnhancer::setEyes(const _KXPointF* a, const _KXPointF* b)
{
    const _KXPointF A = a ? *a : _KXPointF {};
    const _KXPointF B = b ? *b : _KXPointF {};
    const _KXPointF C = faceCenter();
    // This estimate of the distance between the eyes is used when only one is known. A face width
    // of 200 gives 78, so the eye's corners lie 19.5 from its centre.
    float w = 0.39f * faceWidth();
    const float theta = float(double(faceAngle()) * kDegreesToRadians);
    _KXPointF u {std::cos(theta), -std::sin(theta)};
    const float pA = dot(u, A);
    const float pB = dot(u, B);
    const float pC = dot(u, C);
    _KXPointF first {};
    _KXPointF second {};
    if (a && b) {
        first = pB > pA ? B : A;
        second = pB > pA ? A : B;
    } else if (a) {
        (pA >= pC ? first : second) = A;
    } else if (b) {
        (pB > pC ? first : second) = B;
    }
    const _KXPointF origin {};
    // With both centres known, their real distance and direction replace the values taken from the
    // face width and angle. Centres 100 apart give k = 25: corners 25 from the centre, top and
    // bottom 12.5 from it.
    if (first != origin && second != origin) {
        w = KXPointFDistance(first, second);
        u = (1 / w) * (second - first);
    }
    // The perpendicular has to be taken after u may have been replaced, or the opening would not
    // be square to the line between the corners.
    const _KXPointF n {u.y, -u.x};
    const auto place = [&](bool right, _KXPointF P) {
        // An eye that already exists keeps its points, so placing defaults never overwrites a
        // detected or edited eye.
        if (paramBool(right ? kKXEyeEnhancerRightEnabled : kKXEyeEnhancerLeftEnabled))
            return;
        if (P == origin) {
            setEye(right, false, {});
            return;
        }
        const float k = 0.25f * w;
        setEye(right, true, {P, P - k * u, P + k * u, P + (0.5f * k) * n, P - (0.5f * k) * n});
    };
    place(false, first);
    place(true, second);
}

void KXCoreFilterEyeEnhancer::setEyeRect(const _KXRectF& rect, float angle, float scale, bool right)
{
    if (KXRectFEmpty(rect)) {
        setEye(right, false, {});
        return;
    }
    const _KXRectF r = KXRectFScale(rect, scale);
    const float hw = r.width / 2;
    const _KXPointF C {r.x + hw, r.y + r.height / 2};
    const float theta = float(double(angle) * kDegreesToRadians);
    const _KXPointF u {std::cos(theta), -std::sin(theta)};
    // The perpendicular of u. At angle 0 it is (0, -1), so the top point gets the smaller y.
    const _KXPointF n {-std::sin(theta), -std::cos(theta)};
    // The opening follows from the width alone; the rectangle's height only helps to find the
    // centre. At angle 0 and scale 1, a rectangle 40 wide puts the corners 20 either side of the
    // centre and the top and bottom 10 from it.
    setEye(right, true, {C, C - hw * u, C + hw * u, C + (0.5f * hw) * n, C - (0.5f * hw) * n});
}

void KXCoreFilterEyeEnhancer::resetEyes()
{
    setEyeRect({}, 0, 1, false);
    setEyeRect({}, 0, 1, true);
    setFaceCenter({0, 0});
    setLeftBrow(nullptr);
    setRightBrow(nullptr);
}

// ignoreOnCompare uses this list too, so a geometry key added to the filter belongs here to be
// both stripped and ignored.
void KXCoreFilterEyeEnhancer::removeEyes(CFMutableDictionaryRef params)
{
    if (!params)
        return;
    for (const CFStringRef key :
         {kKXEyeEnhancerLeftEnabled, kKXEyeEnhancerRightEnabled, kKXEyeEnhancerLeftCenter, kKXEyeEnhancerLeftLeft,
          kKXEyeEnhancerLeftRight, kKXEyeEnhancerLeftTop, kKXEyeEnhancerLeftBottom, kKXEyeEnhancerRightCenter,
          kKXEyeEnhancerRightLeft, kKXEyeEnhancerRightRight, kKXEyeEnhancerRightTop, kKXEyeEnhancerRightBottom,
          kKXEyeEnhancerLeftBrow, kKXEyeEnhancerRightBrow, kKXEyeEnhancerFaceWidth, kKXEyeEnhancerFaceAngle,
          kKXEyeEnhancerFaceCenter})
        params->remove(key);
}

bool KXCoreFilterEyeEnhancer::ignoreOnCompare(CFStringRef key) const
{
    // Tests one key by putting it alone in a dictionary and stripping the geometry: an empty
    // result means that the key was geometry. The same settings on two different faces can thus
    // compare as equal.
    CFMutableDictionaryPtr geometry = CFDictionary::make({{key, true}});
    removeEyes(geometry.get());
    return geometry->count() == 0;
}

int KXCoreFilterEyeEnhancer::rotate(const KXCoreRotateParams& params)
{
    for (const bool right : {false, true}) {
        for (const CFStringRef key : eyeKeys(right))
            setParamKXPointF(key, params.mapPoint(paramKXPointF(key)));
    }
    setFaceCenter(params.mapPoint(faceCenter()));
    for (const CFStringRef key : {kKXEyeEnhancerLeftBrow, kKXEyeEnhancerRightBrow}) {
        Brow points = brow(key);
        for (_KXPointF& p : points)
            p = params.mapPoint(p);
        setBrow(key, points.data());
    }
    // Measuring between two mapped points cancels any shift or turn and leaves the change of
    // scale. A mapping that doubles distances turns a width of 200 into 400.
    setFaceWidth(KXPointFDistance(params.mapPoint({0, 0}), params.mapPoint({faceWidth(), 0})));
    return kKXNoError;
}

int KXCoreFilterEyeEnhancer::containerRectChanged(_KXRectF& from, _KXRectF& to)
{
    for (const bool right : {false, true}) {
        for (const CFStringRef key : eyeKeys(right))
            setParamKXPointF(key, KXPointFCreateMappedPoint(paramKXPointF(key), from, to));
    }
    setFaceCenter(KXPointFCreateMappedPoint(faceCenter(), from, to));
    return kKXNoError;
}

// Exact float comparison works because reset writes the same literals. The enabled switch, the
// feathers and the face geometry don't count, so a filter that has a face can still be in its
// reset state.
bool KXCoreFilterEyeEnhancer::isReset() const
{
    return brightness() == 0 && whitening() == 0.2f && detail() == 0.2f && !redEyeRemoval() && darkCircles() == 0
        && browEnhance() == 0;
}

void KXCoreFilterEyeEnhancer::reset()
{
    setBrightness(0);
    setWhitening(0.2f);
    setDetail(0.2f);
    setRedEyeRemoval(false);
    setDarkCircles(0);
    setBrowEnhance(0);
}

// Reads the parameters and writes only the members, so calling it again with another bundle starts
// from the stored geometry and doesn't add one mapping to the other. Points 0 to 4 are the left
// eye, 5 to 9 the right.
void KXCoreFilterEyeEnhancer::remapCoordinate(IKXCorePortraitMapping* bundle)
{
    for (const bool right : {false, true}) {
        const std::array<CFStringRef, 5> keys = eyeKeys(right);
        for (size_t i = 0; i < keys.size(); ++i)
            mPoints[(right ? 5 : 0) + i] = bundlePointForward(bundle, paramKXPointF(keys[i]));
    }
    mBrows = {brow(kKXEyeEnhancerLeftBrow), brow(kKXEyeEnhancerRightBrow)};
    for (Brow& points : mBrows) {
        for (_KXPointF& p : points)
            p = bundlePointForward(bundle, p);
    }
    mFaceWidth = faceWidth() * bundleScalingForward(bundle);
    // The parameter and the member hold degrees, while the bundle's mapping works in radians,
    // hence the conversion on the way in and out.
    mFaceAngle = bundleAngleForward(bundle, faceAngle() * 0.0174533f) * 57.2958f;
    mFaceCenter = bundlePointForward(bundle, faceCenter());
}

int KXCoreFilterEyeEnhancer::loadInfo(CFDictionaryRef info)
{
    KX_TRY(KXCoreFilterPortraitEnhancerBase::loadInfo(info));
    // Settings written before these existed.
    const std::pair<CFStringRef, float> legacy[] {{kKXEyeEnhancerEyeFeather, 0.01f},
                                                  {kKXEyeEnhancerIrisFeather, 0.2f},
                                                  {kKXEyeEnhancerDarkCircles, 0},
                                                  {kKXEyeEnhancerBrowEnhance, 0},
                                                  {kKXEyeEnhancerBrightness, 0}};
    // Each key is checked by itself, so partly complete settings keep what they have. Settings
    // without an eye feather get 0.01, not the 0.02 of a new filter. Null info gives all five
    // these values.
    for (const auto& [key, value] : legacy) {
        if (!info || !info->contains(key))
            setParamFloat(key, value);
    }
    return kKXNoError;
}

CFMutableDictionaryPtr KXCoreFilterEyeEnhancer::attributes() const
{
    return attributesWithSwitchesAsNumbers(kDefinition, {kKXEyeEnhancerEnabled, kKXEyeEnhancerRedEyeRemoval});
}

void KXCoreFilterEyeEnhancer::copy(const KXCoreFilter* from)
{
    KXCoreFilterPortraitEnhancerBase::copy(from);
    // The render-space geometry isn't held in parameters, so it is copied here. A source of
    // another type leaves these members as they are.
    if (const auto* source = dynamic_cast<const KXCoreFilterEyeEnhancer*>(from)) {
        mPoints = source->mPoints;
        mBrows = source->mBrows;
        mFaceWidth = source->mFaceWidth;
        mFaceAngle = source->mFaceAngle;
        mFaceCenter = source->mFaceCenter;
    }
}

// The two formulas nearly meet at the default eye distance: for a face width of 200, eyes 78 apart
// give 8.19 and a single eye gives 8. The flags come from the parameters but the distance from the
// mapped points.
float KXCoreFilterEyeEnhancer::irisRadius() const
{
    if (leftEnabled() && rightEnabled())
        return 0.105f * KXPointFDistance(mPoints[kCenter], mPoints[5 + kCenter]);
    return 0.04f * mFaceWidth;
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterEyeEnhancer::outputImage()
{
    KXCoreImage* input = inputImageAtIndex(0);
    KXCoreImage* original = inputImageAtIndex(1);
    // Reported before the early returns, so that the reason is noted even when nothing is
    // rendered. Missing eyes take precedence over a missing input 1.
    noteMissing(!leftEnabled() && !rightEnabled() ? "a face: the eyes' points come from face detection"
                : original                        ? nullptr
                                                  : "the photo before the portrait's other filters (input 1)");
    if (!input)
        return nullptr;
    if (!leftEnabled() && !rightEnabled())
        return inputImageAtIndexShared(0);
    // Both sources start as input 1 and stay so for each step that is switched off or has an
    // amount of 0.
    KXSharedPtrCpp<KXCoreImage> iris = inputImageAtIndexShared(1);
    KXSharedPtrCpp<KXCoreImage> white = iris;
    if (enabled()) {
        const int width = int(mFaceWidth);
        if (detail() > 0) {
            KXCoreFilterEyeClarity clarity;
            clarity.setInputImage(original);
            clarity.setAmount(detail());
            clarity.setFaceWidth(width);
            iris = clarity.outputImage();
        }
        if (whitening() > 0) {
            KXCoreFilterEyeWhitening whiten;
            whiten.setInputImage(original);
            whiten.setAmount(whitening());
            whiten.setFaceWidth(width);
            white = whiten.outputImage();
        }
        // Red-eye removal works on the result of the clarity step, so it has to come after it.
        // Whitening starts again from input 1, so neither source carries the other's effect.
        if (redEyeRemoval()) {
            KXCoreFilterRemoveEyeColor redEye;
            redEye.setInputImage(iris.get());
            iris = redEye.outputImage();
        }
    }
    // The sources are stored as this filter's own inputs because rendering fetches them by index,
    // so they must be in place before the image is made from the filter.
    setInputImageAtIndex(2, iris.get());
    setInputImageAtIndex(3, white.get());
    return KXCoreImage::imageFromKXCoreFilter(this, input->extent());
}

// The render count is 4 whatever has been set, so this can be asked for a slot that holds no
// image.
KXCoreImage* KXCoreFilterEyeEnhancer::inputImageAtIndexForRender(int index, KXGPUDeviceType) const
{
    return KXCoreFilterInputOrFirst(*this, index);
}

KXEffectsEyeParams KXCoreFilterEyeEnhancer::eyeParams() const
{
    KXEffectsEyeParams params;
    const float radius = irisRadius();
    // With a face width of 200 and the initial feathers, the feather is 4. An iris radius of 8.19
    // then fades between 8.19 * 0.6 = 4.9 and 8.19 * 1.4 = 11.5.
    params.feather = mFaceWidth * eyeFeather();
    params.irisInner = radius * (1 - irisFeather());
    params.irisOuter = radius * (1 + irisFeather());
    params.brightness = enabled() ? brightness() : 0;
    params.smoothness = 0.5f;
    params.scale = scaleFactor();
    for (int eye = 0; eye < 2; ++eye) {
        KXEffectsEye& e = params.eyes[size_t(eye)];
        std::copy_n(mPoints.begin() + eye * 5, 5, e.points.begin());
        e.enabled = eye == 0 ? leftEnabled() : rightEnabled();
        const _KXPointF L = e.points[kLeft];
        const _KXPointF R = e.points[kRight];
        // The direction is taken oppositely for the two eyes. That flips u, n and the sign of h
        // together, so n / h below comes out the same either way.
        const _KXPointF side = eye == 0 ? R - L : L - R;
        const float span = length(side);
        const _KXPointF u = span > 0 ? (1 / span) * side : _KXPointF {};
        const _KXPointF n {u.y, -u.x};
        const float h = dot(e.points[kTop] - e.points[kBottom], n);
        // An eye without an opening has no region and no ellipse to brighten.
        if (!(span > 0) || h == 0) {
            e.enabled = false;
            continue;
        }
        // The two vectors turn an offset from the eye into ellipse coordinates. With corners 50
        // apart, horizontal is 1/75 per pixel, so a corner 25 from the centre lies at 1/3.
        e.horizontal = (1 / (1.5f * span)) * u;
        e.vertical = (1 / (1.5f * h)) * n;
    }
    return params;
}

void KXCoreFilterEyeEnhancer::setUniforms(KXFilterUniforms& uniforms) const
{
    const KXEffectsEyeParams params = eyeParams();
    const KXCoreImage* input = inputImage();
    // Dividing by the render scale brings the texture's extent into the space of the eye points:
    // 1000 pixels at scale 0.5 become 2000. The CPU path goes the other way and multiplies the
    // points by the scale.
    const _KXRectF t = KXRectFScale(input ? input->textureExtent() : _KXRectF {}, 1 / scaleFactor());
    uniforms.set("uInvPixelStep", _KXVec2F {t.width, t.height});
    uniforms.set("uImageOrigin", _KXVec2F {t.x, t.y});
    std::array<_KXVec2F, 10> points {};
    // Both eyes are flattened into one array in EyePoint order; index 7 is eye 1, point 2, its
    // right corner.
    for (size_t i = 0; i < points.size(); ++i)
        points[i] = {params.eyes[i / 5].points[i % 5].x, params.eyes[i / 5].points[i % 5].y};
    uniforms.set("uFacePoints", std::span<const _KXVec2F>(points));
    uniforms.set("uOneOverFeather", 1 / params.feather);
    uniforms.set("uFeatherBias", 0.5f);
    uniforms.set("uIrisInner", params.irisInner);
    uniforms.set("uIrisOuter", params.irisOuter);
    uniforms.set("uLeftEyeEnabled", params.eyes[0].enabled);
    uniforms.set("uRightEyeEnabled", params.eyes[1].enabled);
    uniforms.set("uBrightness", params.brightness);
    uniforms.set("uEyeSmoothness", params.smoothness);
    uniforms.set("uHorizLeft", _KXVec2F {params.eyes[0].horizontal.x, params.eyes[0].horizontal.y});
    uniforms.set("uVertLeft", _KXVec2F {params.eyes[0].vertical.x, params.eyes[0].vertical.y});
    uniforms.set("uHorizRight", _KXVec2F {params.eyes[1].horizontal.x, params.eyes[1].horizontal.y});
    uniforms.set("uVertRight", _KXVec2F {params.eyes[1].vertical.x, params.eyes[1].vertical.y});
}

std::string KXCoreFilterEyeEnhancer::description() const
{
    return describe(
        KXUtilsFormat("whitening:%.2f, detail:%.2f, redEyeRemoval:%d", whitening(), detail(), int(redEyeRemoval())));
}

int KXCoreFilterEyeEnhancer::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    __KXImage* image = inputPixels(0);
    if (!image)
        return kKXErrGeneric;
    // A source that was never set falls back to the pixels of input 0.
    __KXImage* iris = inputImageAtIndex(2) ? inputPixels(2) : image;
    __KXImage* white = inputImageAtIndex(3) ? inputPixels(3) : image;
    const _KXRect area = KXRectFToKXRectISQ(rect);
    const KXEffectsEyeParams params = eyeParams();
    // This tests the flags from eyeParams, which also turn off an eye without width or opening.
    // The input must still be copied, or the destination area would stay unwritten.
    if (!params.eyes[0].enabled && !params.eyes[1].enabled)
        return KX_LOGGED(KXImageBlit(image, area, destination, area));
    // Each open eye's region is drawn once into an 8-bit mask, in the pixel space of the render scale.
    const float s = params.scale;
    // The entry of a closed eye stays null and is handed on like that.
    std::array<KXImagePtr, 2> masks;
    for (size_t eye = 0; eye < masks.size(); ++eye) {
        if (!params.eyes[eye].enabled)
            continue;
        masks[eye] = KXImageMake(area, 8, 1);
        if (!masks[eye])
            return KX_LOGGED(kKXErrMemory);
        // The points are passed left, top, right, bottom, going round the opening, which differs
        // from their stored order.
        const auto& p = params.eyes[eye].points;
        KX_TRY(KXEffectsMaskBezier(masks[eye].get(), &area, s * p[kLeft], s * p[kTop], s * p[kRight], s * p[kBottom],
                                   s * params.feather, 0.5f, 1));
    }
    return KX_LOGGED(
        KXEffectsEyeEnhance(image, iris, white, destination, &area, params, {masks[0].get(), masks[1].get()}));
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterEyeEnhancer::maskImage(IKXCorePortraitMapping* bundle, float scale) const
{
    // Works on a copy, so the remapping, the scale and the substituted inputs don't touch this
    // filter.
    KXSharedPtrCpp<KXCoreFilter> duplicate = makeCopy();
    auto* eyes = static_cast<KXCoreFilterEyeEnhancer*>(duplicate.get());
    eyes->remapCoordinate(bundle);
    eyes->setScaleFactor(scale);
    const _KXRectF rect = KXRectFScale(bundle ? bundle->origImageRectAt100() : _KXRectF {}, scale);
    KXCoreFilterSpotColor black;
    black.setExtent(rect);
    black.setColor({0, 0, 0, 0});
    KXCoreFilterSpotColor white;
    white.setExtent(rect);
    white.setColor({1, 1, 1, 1});
    const KXSharedPtrCpp<KXCoreImage> outside = black.outputImage();
    const KXSharedPtrCpp<KXCoreImage> inside = white.outputImage();
    if (!outside || !inside)
        return nullptr;
    // The inputs are set by hand and outputImage is bypassed, since it would replace inputs 2 and
    // 3 with sources made from input 1. Transparent black outside and opaque white as both eye
    // sources leave just the coverage of the regions.
    eyes->clearInputImages();
    eyes->setInputImageAtIndex(0, outside.get());
    eyes->setInputImageAtIndex(1, outside.get());
    eyes->setInputImageAtIndex(2, inside.get());
    eyes->setInputImageAtIndex(3, inside.get());
    // Without an open eye the mask is transparent throughout.
    return KXCoreImage::imageFromKXCoreFilter(eyes, rect);
}
