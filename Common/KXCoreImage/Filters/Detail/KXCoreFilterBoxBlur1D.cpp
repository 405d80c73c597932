/*
 * Draws one directional box pass, with a kernel on the GPU or an effects routine on the CPU. Both
 * paths, the output's growth and the input region derive from the same scaled radius and
 * direction, so a change to either has to reach all of them. The reach is the radius along the
 * direction and 0 on the other axis.
 */
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterBoxBlur1D.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Platform/Effects/KXEffectsBlur.h"

const KXFilterDefinition KXCoreFilterBoxBlur1D::kDefinition {
    .className = "KXCoreFilterBoxBlur1D",
    .displayName = "Box Blur 1D",
    .name = "BoxBlur1D",
    .title = "BOX BLUR 1D",
    .params = {
        intParam(kKXBoxBlur1DRadius, "Radius", {.initial = 0, .identity = 0, .min = 0, .max = 100}),
        typedParam<int>(kKXBoxBlur1DDirection, "Direction", "KXCoreFilterBoxBlur1D::BlurDirection",
                        {.initial = 0, .min = 0, .max = 1}),
    },
    .fragment = KX_KERNEL(BoxBlur1D_frag),
};

KX_REGISTER_FILTER(KXCoreFilterBoxBlur1D);

KXCoreFilterBoxBlur1D::KXCoreFilterBoxBlur1D()
{
    // Samples past the input's border repeat its edge pixels, which matters because the output
    // extends beyond the input.
    setSamplerAddressMode(KXGPUSamplerDesc::AddressMode::ClampToEdge);
}

unsigned KXCoreFilterBoxBlur1D::radius() const
{
    return KXEffectsBoxBlurRadius(paramInt(kKXBoxBlur1DRadius), scaleFactor());
}

_KXSize KXCoreFilterBoxBlur1D::reach() const
{
    const int r = int(radius());
    return blurDirection() == kHorizontal ? _KXSize {r, 0} : _KXSize {0, r};
}

std::string KXCoreFilterBoxBlur1D::description() const
{
    return describe(
        KXUtilsFormat("radius:%d, direction:%s, ", int(radius()), blurDirection() == kHorizontal ? "horiz" : "vert"));
}

std::string KXCoreFilterBoxBlur1D::graphvizInfo() const
{
    return KXUtilsFormat("radius: %u\ndirection: %s", radius(),
                         blurDirection() != kHorizontal ? "Vertical\n" : "Horizontal\n");
}

_KXRectF KXCoreFilterBoxBlur1D::outputExtent() const
{
    const _KXSize r = reach();
    // A negative inset grows the rectangle: a 100 by 50 input with a radius of 5 across gives 110
    // by 50.
    return KXRectFInset(inputExtent(0), -float(r.width), -float(r.height));
}

_KXRectF KXCoreFilterBoxBlur1D::roiForRect(int, _KXRectF rect) const
{
    const _KXSize r = reach();
    // A pixel needs its neighbours up to the radius away, but the region is cut to what the input
    // has.
    return KXRectFIntersect(KXRectFInset(rect, -float(r.width), -float(r.height)), inputExtent(0));
}

void KXCoreFilterBoxBlur1D::setUniforms(KXFilterUniforms& uniforms) const
{
    const KXCoreImage* input = inputImage();
    const _KXRectF texture = input ? input->textureExtent() : _KXRectF {0, 0, 1, 1};
    uniforms.set("uPixelStep", blurDirection() == kHorizontal ? _KXVec2F {float(1.0 / double(texture.width)), 0}
                                                              : _KXVec2F {0, float(1.0 / double(texture.height))});
    uniforms.set("uWidth", int(2 * radius() + 1));
    uniforms.set("uRadius", float(radius()));
}

int KXCoreFilterBoxBlur1D::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    if (!inputPixels())
        return kKXErrGeneric;
    const _KXSize r = reach();
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    // The window runs from minus the reach to plus the reach on each axis; the zero axis leaves
    // just the pixel's own line.
    return KXEffectsBoxBlurInt(inputPixels(), destination, &integerRect, nullptr, -r.width, r.width, -r.height,
                               r.height);
}
