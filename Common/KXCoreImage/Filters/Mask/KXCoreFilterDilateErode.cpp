#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterDilateErode.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Platform/Core/KXLog.h"
#include "Platform/Effects/KXEffectsMorphology.h"

#include <cmath>

const KXFilterDefinition KXCoreFilterDilateErode::kDefinition {
    .className = "KXCoreFilterDilateErode",
    .displayName = "DilateErode",
    .params = {intParam(kKXDilateErodeMode, "Mode", {.initial = Dilate})},
    .vertex = KX_KERNEL(OneInputAndPosition_vert),
    .fragment = KX_KERNEL(DilateErode_frag),
};

KX_REGISTER_FILTER(KXCoreFilterDilateErode);

KXCoreFilterDilateErode::KXCoreFilterDilateErode()
{
    setSamplerAddressMode(KXGPUSamplerDesc::AddressMode::ClampToEdge);
}

int KXCoreFilterDilateErode::radius() const
{
    // The radius comes from archives, and sizes the work of every pixel.
    const float scaled = float(paramInt(kKXDilateErodeRadius)) * scaleFactor();
    return std::isfinite(scaled) ? int(std::clamp(scaled, 0.0f, float(kMaxRadius))) : 0;
}

std::string KXCoreFilterDilateErode::description() const
{
    return KXUtilsFormat("DilateErode filter<%p, mode:%s extent:%s>", this, erodes() ? "Erode" : "Dilate",
                         KXCoreImageUtils::extentStringFromRect(inputExtent()).c_str());
}

std::string KXCoreFilterDilateErode::graphvizInfo() const
{
    return erodes() ? "mode: Erode\n" : "mode: Dilate\n";
}

_KXRectF KXCoreFilterDilateErode::roiForRect(int index, _KXRectF rect) const
{
    // Every pixel reads the disc around it, so a tile or a band needs its neighbours up to the radius; with less, the
    // pixels along its edges would see the edge repeated instead, and tiles would differ from the whole.
    return KXRectFIntersect(inputExtent(index), KXRectFOutset(rect, float(radius())));
}

void KXCoreFilterDilateErode::setUniforms(KXFilterUniforms& uniforms) const
{
    uniforms.set("uMode", mode());
    uniforms.set("uRadius", radius());
    if (const KXCoreImage* input = inputImage())
        uniforms.set("uTexRect", input->textureExtent());
}

int KXCoreFilterDilateErode::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    // The neighbourhoods are read from a copy of the input's pixels.
    KXImagePtr copy;
    KX_TRY(KXImageCreateMemImageFromImage(inputPixels(), copy.out()));
    if (!copy)
        return kKXNoError;
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    return KX_LOGGED(KXEffectsDilateErode(copy.get(), destination, &integerRect, radius(), erodes(), nullptr));
}
