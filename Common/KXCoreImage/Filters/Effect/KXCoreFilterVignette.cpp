/*
 * Renders a vignette through GPU kernels or a CPU effect. Both paths start with `prepare`, which
 * turns the stored parameters into the frame, transform, brightness, mode and highlight protection
 * that are actually drawn, so neither may read the raw brightness or mode itself. The remaining
 * shape parameters go through as stored. Mode 4 exists only as a parameter: `prepare` rewrites it
 * to normal with a reshaped brightness.
 */
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterVignette.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Platform/Effects/KXEffectsVignette.h"

#include <cmath>

// Brightness starts at 0, which `isIdentity` takes as no effect, so a new vignette changes nothing
// until it is set. The other shape values have no identity of their own, as they don't matter at
// that brightness.
const KXFilterDefinition KXCoreFilterVignette::kDefinition {
    .className = "KXCoreFilterVignette",
    .displayName = "Vignette",
    .name = "Vignette",
    .title = "VIGNETTE",
    .params =
        {
            floatParam(kKXVignetteBrightness, "Brightness", {.initial = 0, .identity = 0, .min = -1, .max = 1}),
            floatParam(kKXVignetteMidpoint, "Midpoint", {.initial = 0.5f, .min = 0, .max = 1}),
            floatParam(kKXVignetteFeather, "Feather", {.initial = 0.5f, .min = 0, .max = 1}),
            floatParam(kKXVignetteRoundness, "Roundness", {.initial = 0, .min = -1, .max = 1}),
            typedParam<_KXPointF>(kKXVignetteCenter, "Center", "KXPointF", {.initial = _KXPointF {0.5f, 0.5f}}),
            typedParam<int>(kKXVignetteBlendMode, "Blend Mode", "VignetteBlendMode",
                              {.initial = 1, .min = 0, .max = 4}),
            floatParam(kKXVignetteHighlights, "Highlights", {.initial = 0, .min = 0, .max = 1}),
            boolParam(kKXVignetteFitToCanvas, "Fit to Canvas", {.initial = false, .identity = false}),
        },
    .vertex = KX_KERNEL(Vignette_vert),
    .fragment = KX_KERNEL(Vignette_frag),
    .inputAtIdentity = true,
};

KX_REGISTER_FILTER(KXCoreFilterVignette);

namespace {

// Returns null for a number without a text, and the caller then prints the number: 7 becomes
// "UNKNOWN (=7)".
const char* modeText(int mode)
{
    switch (mode) {
    case 0: return "disabled";
    case 1: return "normal";
    case 2: return "overlay";
    case 3: return "soft light";
    default: return nullptr;
    }
}

} // namespace

// Rebuilds the parameter list in its original order, replacing only the blend mode's default,
// minimum and maximum with the floats 1, 0 and 4.
CFMutableDictionaryPtr KXCoreFilterVignette::attributes() const
{
    CFMutableDictionaryPtr attributes = kDefinition.createAttributes();
    const CFMutableArrayPtr params = CFArray::make();
    for (const CFDictionaryRef entry : attributes->get<std::vector<CFDictionaryRef>>(kKXFilterParams)) {
        if (!CFEqual(entry->get<CFStringRef>(kKXFilterParameterName), kKXVignetteBlendMode)) {
            // Other entries are shared with the new array, not copied; `retain` takes a reference
            // of its own to each.
            params->append(CFDictionaryPtr::retain(entry));
            continue;
        }
        // The numbers are changed in a copy, so the entry that came from the definition's
        // attributes stays as it was.
        CFMutableDictionaryPtr numbers = entry->copy();
        numbers->set(kKXFilterParameterDefault, float(Normal));
        numbers->set(kKXFilterParameterMinimum, float(Disabled));
        numbers->set(kKXFilterParameterMaximum, float(NormalWithHighlights));
        params->append(numbers);
    }
    // Replaced only after the loop, whose entries come from the list stored under this key.
    attributes->set(kKXFilterParams, params);
    return attributes;
}

std::string KXCoreFilterVignette::description() const
{
    const char* text = modeText(blendMode());
    const std::string mode = text ? text : KXUtilsFormat("UNKNOWN (=%d)", int(blendMode()));
    const _KXRectF e = inputExtent();
    return KXUtilsFormat("VIGNETTE filter<%p, blendMode:%s, brightness:%.2f midpoint:%.2f feather:%.2f roundness:%.2f "
                         "center:(%.2f,%.2f), inputImage:<%p, extent:(l:%.2f t:%.2f w:%.2f h:%.2f)>>",
                         this, mode.c_str(), brightness(), midpoint(), feather(), roundness(), center().x, center().y,
                         static_cast<void*>(inputImage()), e.x, e.y, e.width, e.height);
}

int KXCoreFilterVignette::loadInfo(CFDictionaryRef info)
{
    KX_TRY(KXCoreFilter::loadInfo(info));
    // Info without these keys gets the neutral values, no highlight protection and no canvas
    // fitting.
    if (!hasParam(kKXVignetteHighlights))
        setHighlights(0);
    if (!hasParam(kKXVignetteFitToCanvas))
        setFitToCanvas(false);
    return kKXNoError;
}

// Works out what both render paths draw. The reference parameters are all outputs; whatever the
// caller put in them is overwritten.
void KXCoreFilterVignette::prepare(_KXRectF& fit, KXAffineTransform& toFit, float& b, int& mode, float& h) const
{
    _KXPointF unusedCenter;
    KXAffineTransform transform;
    calcCropTransform(fit, unusedCenter, transform, fitToCanvas());
    // Without a rectangle from the stack the vignette fits the input, rather than dividing by nothing.
    if (KXRectFEmpty(fit)) {
        fit = inputExtent();
        transform = KXAffineTransformIdentity();
    }
    // Inverted after the fallback above, so that the identity also applies when there is no
    // rectangle.
    toFit = KXAffineTransformInvert(transform);
    // `std::clamp` would let a NaN through, so anything not finite becomes 0 first. The range also
    // keeps the square root and the square below within -1 to 1.
    b = std::isfinite(brightness()) ? std::clamp(brightness(), -1.0f, 1.0f) : 0.0f;
    mode = blendMode();
    // Highlight protection stays 0 except in mode 4 with a negative brightness, that is, when
    // darkening.
    h = 0;
    if (mode == NormalWithHighlights) {
        mode = Normal;
        if (b < 0)
            h = highlights();
        // Keeps the sign and both ends but bends the curve: 0.25 becomes 0.5, so lightening sets
        // in faster, and -0.5 becomes -0.25, so darkening sets in more gently.
        b = b >= 0 ? std::sqrt(b) : -b * b;
    }
}

void KXCoreFilterVignette::setUniforms(KXFilterUniforms& uniforms) const
{
    _KXRectF fit;
    KXAffineTransform t;
    float b = 0;
    int mode = 0;
    float h = 0;
    // Has to run first: `b`, `mode` and `h` differ from the stored parameters in mode 4.
    prepare(fit, t, b, mode, h);
    KXFilterUniforms vertex = uniforms.vertexStage();
    vertex.set("uImageSize", _KXPointF {fit.width, fit.height});
    vertex.set("uImageOrigin", _KXPointF {fit.x, fit.y});
    // Columns (a, c) and (b, d), so that the kernel's matrix times a point is (a·x + b·y, c·x + d·y).
    vertex.set("uRotation", _KXMatrix2x2F {{t.a, t.c, t.b, t.d}});
    // The translation travels apart from the 2×2 matrix, which can't hold it.
    vertex.set("uRotationOffset", _KXPointF {t.tx, t.ty});
    vertex.set("uVigBrightness", b);
    vertex.set("uVigMidpoint", midpoint());
    vertex.set("uVigFeather", feather());
    vertex.set("uVigRoundness", roundness());
    vertex.set("uVigCenter", center());
    // Mode 4 arrives here as 1, so the kernel gets no number of its own for it and tells it apart
    // only by the reshaped brightness and the highlights.
    uniforms.set("uVigBlendMode", mode);
    uniforms.set("uHighlights", h);
}

int KXCoreFilterVignette::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    _KXRectF fit;
    KXAffineTransform toFit;
    float b = 0;
    int mode = 0;
    float h = 0;
    prepare(fit, toFit, b, mode, h);
    KX_REQUIRE(inputPixels(), kKXErrUnexpected);
    // Mode 4 reaches here as normal, its brightness already reshaped.
    uint32_t blend = 0;
    // Disabled, or a number outside the enum, leaves the blend at 0.
    switch (mode) {
    case Normal: blend = kKXBlendModeNormal; break;
    case Overlay: blend = kKXBlendModeOverlay; break;
    case SoftLight: blend = kKXBlendModeSoftLight; break;
    default: break;
    }
    const _KXPointF c = center();
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    const int status
        = KXEffectsVignetteInWithTransformAndHilites(inputPixels(), destination, &integerRect, fit, toFit, c.x, c.y, b,
                                                     midpoint(), feather(), roundness(), blend, h);
    // Success and cancellation are returned quietly; any other status is logged on its way out, so
    // a cancelled render doesn't show up as an error.
    return status == kKXNoError || status == kKXErrCancelled ? status : KX_LOGGED(status);
}
