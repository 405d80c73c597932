#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterDilateErode.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Platform/Core/KXLog.h"
#include "Platform/Effects/KXEffectsMorphology.h"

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
    return int(float(paramInt(kKXDilateErodeRadius)) * scaleFactor());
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
    return KXRectFIntersect(inputExtent(index), KXRectFOutset(rect, float(std::max(radius(), 0))));
}

void KXCoreFilterDilateErode::setUniforms(KXFilterUniforms& uniforms) const
{
    uniforms.set("uMode", mode());
    uniforms.set("uRadius", std::max(radius(), 0));
    if (const KXCoreImage* input = inputImage())
        uniforms.set("uTexRect", input->textureExtent());
}

int KXCoreFilterDilateErode::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const
{
    const __KXImage* source = inputPixels();
    KX_REQUIRE(source, kKXErrNoObject);
    return KX_LOGGED(KXEffectsDilateErode(source, destination, KXRectFToKXRectISQ(rect), radius(), erodes(), progress));
}
