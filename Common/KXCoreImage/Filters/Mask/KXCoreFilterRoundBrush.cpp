/*
 * Draws a round brush cursor over input 0 and keeps the state that decides what the cursor shows.
 * Either render path works from the same getters: setUniforms hands them to the RoundBrush_frag
 * kernel and applyToCPUImage to KXEffectsRoundBrush, so a value added to one belongs in the other
 * too. Input 1 is a shared slot that holds a clone source or a brush tip, and mOverlay tells
 * which. That flag and the clone anchor and offset also steer roiForRect, which must ask for the
 * pixels the drawing will read.
 */
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterRoundBrush.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/Filters/Overlay/IKXCoreOverlayLayer.h"
#include "Common/KXCoreImage/GPU/KXGPUDeviceMgr.h"
#include "Platform/Effects/KXEffectsMask.h"

#include <cmath>
#include <numbers>

namespace {

constexpr _KXRectF kEverywhere {-500000, -500000, 1000000, 1000000};
constexpr float kRadiansPerDegree = std::numbers::pi_v<float> / 180;

} // namespace

// The clone anchor and offset start at the origin, which showAnchorImage and showAnchorPoint read
// as not set, so a new filter shows neither.
const KXFilterDefinition KXCoreFilterRoundBrush::kDefinition {
    .className = "KXCoreFilterRoundBrush",
    .displayName = "Round Brush",
    .name = "RoundBrush",
    .title = "ROUND BRUSH",
    .params =
        {
            typedParam<_KXRectF>(kKXRoundBrushExtent, "Extent", "KXRectF",
                                 {.initial = kEverywhere, .identity = kEverywhere, .min = _KXRectF {},
                                  .max = kEverywhere}),
            typedParam<_KXPointF>(kKXRoundBrushCenter, "Center", "KXPointF", {.initial = _KXPointF {200, 200}}),
            floatParam(kKXRoundBrushInnerRadius, "Inner Radius", {.initial = 10, .min = 0, .max = 1000}),
            hiddenParam(kKXRoundBrushCloneAnchor, _KXPointF {}),
            hiddenParam(kKXRoundBrushCloneOffset, _KXPointF {}),
            hiddenParam(kKXRoundBrushCloneOpacity, 1.0f),
        },
    .vertex = KX_KERNEL(OneInputAndPosition_vert),
    .fragment = KX_KERNEL(RoundBrush_frag),
};

KX_REGISTER_FILTER(KXCoreFilterRoundBrush);

KXCoreFilterRoundBrush::KXCoreFilterRoundBrush()
{
    // A new cursor is larger than the attributes' default, which a reset restores.
    setInnerRadius(100);
}

// Replaces an overlay image too, as both use input 1. With the flag cleared, overlayImage()
// answers null and roiForRect crops the input again.
void KXCoreFilterRoundBrush::setCloneImage(KXCoreImage* image)
{
    setInputImageAtIndex(1, image);
    mOverlay = false;
}

void KXCoreFilterRoundBrush::setOverlayImage(KXCoreImage* image)
{
    setInputImageAtIndex(1, image);
    mOverlay = true;
}

// These three are plain members, not parameters, so each is copied by hand and a new one needs its
// own line. Both filters then point to the same borrowed view.
void KXCoreFilterRoundBrush::copy(const KXCoreFilter* from)
{
    if (const auto* source = copyBase(from)) {
        mParentView = source->mParentView;
        mAngle = source->mAngle;
        mOverlay = source->mOverlay;
    }
}

std::string KXCoreFilterRoundBrush::description() const
{
    const _KXRectF e = extent();
    return KXUtilsFormat("ROUND BRUSH filter<%p, inputImage:<%p, extent:(l:%.2f t:%.2f w:%.2f h:%.2f)>>", this,
                         static_cast<void*>(inputImage()), e.x, e.y, e.width, e.height);
}

std::string KXCoreFilterRoundBrush::graphvizInfo() const
{
    std::string text;
    if (KXCoreImage* clone = inputImageAtIndex(1))
        text += KXUtilsFormat("clone image: %p\n", static_cast<void*>(clone));
    return text
         + KXUtilsFormat("clone anchor: (%.2f, %.2f)\nclone offset: (%.2f, %.2f)\nclone opacity: %.2f\n"
                         "center(%.2f, %.2f)\ninner radius: %.2f\n",
                         cloneAnchor().x, cloneAnchor().y, cloneOffset().x, cloneOffset().y, cloneOpacity(), center().x,
                         center().y, innerRadius());
}

_KXRectF KXCoreFilterRoundBrush::roiForRect(int index, _KXRectF rect) const
{
    // The tip is turned and scaled to the brush, so a small output rect can read from anywhere in
    // it; the whole image is needed.
    if (index == 1 && mOverlay)
        return inputExtent(1);
    if (index == 1 && showAnchorImage()) {
        // The preview reads the clone source around the anchor.
        const _KXPointF shift {cloneAnchor().x - center().x, cloneAnchor().y - center().y};
        // With the centre at (300, 200) and the anchor at (100, 50) the shift is (-200, -150), so
        // an output rect at (290, 190) reads the source at (90, 40), before the margin of 1.
        return KXRectFIntersect(inputExtent(1),
                                KXRectFOutset({rect.x + shift.x, rect.y + shift.y, rect.width, rect.height}, 1));
    }
    return KXRectFIntersect(inputExtent(index), KXRectFOutset(rect, 1));
}

// An engine with a fixed set of inputs is given two even when input 1 is empty;
// inputImageAtIndexForRender fills the gap with input 0.
int KXCoreFilterRoundBrush::inputImageCountForRender(KXGPUDeviceType engine) const
{
    return KXGPUDeviceMgr::supportsDynamicInputImages(engine) ? inputImageCount() : 2;
}

KXCoreImage* KXCoreFilterRoundBrush::inputImageAtIndexForRender(int index, KXGPUDeviceType engine) const
{
    KXCoreImage* input = inputImageAtIndex(index);
    if (!input && !KXGPUDeviceMgr::supportsDynamicInputImages(engine))
        return inputImageAtIndex(0);
    return input;
}

// Needs an anchor with both coordinates non-zero and no offset yet. It can't be true together with
// showAnchorPoint, which needs an offset.
bool KXCoreFilterRoundBrush::showAnchorImage() const
{
    const _KXPointF anchor = cloneAnchor();
    const _KXPointF offset = cloneOffset();
    return anchor.x != 0 && anchor.y != 0 && offset.x == 0 && offset.y == 0;
}

bool KXCoreFilterRoundBrush::showAnchorPoint() const
{
    return cloneOffset().x != 0 || cloneOffset().y != 0;
}

float KXCoreFilterRoundBrush::lineThickness() const
{
    if (!mParentView)
        return 1;
    const float ratio = mParentView->devicePixelRatio();
    // With a pixel ratio of 2, a magnification of 1 or less gives 2, 1.5 gives about 1.33, and 2
    // or more gives 1.
    return ratio / std::max(1.0f, std::min(mParentView->overlayImageMag(), ratio));
}

void KXCoreFilterRoundBrush::setUniforms(KXFilterUniforms& uniforms) const
{
    const float radians = float(mAngle) * kRadiansPerDegree;
    const KXCoreImage* second = inputImageAtIndex(1);
    uniforms.set("uCenter", center());
    uniforms.set("uInnerRadius", innerRadius());
    uniforms.set("uOuterRadius", outerRadius());
    uniforms.set("uMode", int(mode()));
    uniforms.set("uShowAnchorImage", showAnchorImage() ? 1.0f : 0.0f);
    uniforms.set("uShowAnchorPoint", showAnchorPoint());
    uniforms.set("uCloneAnchor", cloneAnchor());
    uniforms.set("uCloneOffset", cloneOffset());
    uniforms.set("uCloneOpacity", cloneOpacity());
    uniforms.set("uBaseLineThickness", lineThickness());
    // At 90 degrees the four values are about 0, 1, -1, 0.
    uniforms.set("uRotation",
                 _KXMatrix2x2F {{std::cos(radians), std::sin(radians), -std::sin(radians), std::cos(radians)}});
    uniforms.set("uAboveTexture", second ? second->textureExtent() : _KXRectF {0, 0, 1, 1});
    // Tested on the real input, so it stays false when input 0 merely fills the empty slot; the
    // unit rect above is then only a placeholder.
    uniforms.set("uHasAbove", second != nullptr);
}

// Fails with kKXErrNoObject when input 0 has no pixels; input 1 isn't checked here. The angle goes
// over in radians, where the kernel gets a matrix.
int KXCoreFilterRoundBrush::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const
{
    KX_REQUIRE(inputPixels(), kKXErrNoObject);
    const float radians = float(mAngle) * kRadiansPerDegree;
    const KXEffectsRoundBrushParams params {
        .center = center(),
        .innerRadius = innerRadius(),
        .outerRadius = outerRadius(),
        .mode = int(mode()),
        .lineThickness = lineThickness(),
        .showAnchorImage = showAnchorImage(),
        .showAnchorPoint = showAnchorPoint(),
        .cloneAnchor = cloneAnchor(),
        .cloneOffset = cloneOffset(),
        .cloneOpacity = cloneOpacity(),
        .radians = radians,
        .above = inputPixels(1),
    };
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    return KX_LOGGED(KXEffectsRoundBrush(inputPixels(), destination, &integerRect, params, progress));
}
