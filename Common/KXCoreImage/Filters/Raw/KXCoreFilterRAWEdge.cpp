#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWEdge.h"

#include "Platform/Core/KXImage.h"
#include "Platform/Rawlix/IKXRawlixData.h"

const KXFilterDefinition KXCoreFilterRAWEdge::kDefinition {
    .className = "KXCoreFilterRAWEdge",
    .displayName = "RAWEdge",
    .title = "RAWEdge",
    .fragment = KX_KERNEL(RawEdge_frag),
};

void KXCoreFilterRAWEdge::setUniforms(KXFilterUniforms& uniforms) const
{
    setRatioUniforms(uniforms);
    uniforms.vertexStage().set("Offset", _KXVec2F {0, 0});
}

int KXCoreFilterRAWEdge::setSamplerAttributesForIndex(unsigned, KXGPUSamplerDesc* sampler) const
{
    KX_REQUIRE(sampler, kKXErrBadParam);
    sampler->magFilter = KXGPUSamplerDesc::Filter::Linear;
    sampler->minFilter = KXGPUSamplerDesc::Filter::Linear;
    sampler->addressModeU = KXGPUSamplerDesc::AddressMode::ClampToEdge;
    sampler->addressModeV = KXGPUSamplerDesc::AddressMode::ClampToEdge;
    return kKXNoError;
}

int KXCoreFilterRAWEdge::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    // Without the photo's proxy or its edge map there is nothing to write, which is no fault to log. The values are
    // written as 16-bit samples, so a destination of another depth is refused rather than written past its end.
    IKXRawlixData* data = rawData();
    if (!data || !data->rawProxy() || !destination || destination->depth() != 16)
        return kKXErrGeneric;
    // The edge map is only read here; the proxy builder builds it once under its own lock.
    const KXRawMaps::Smoothed* smoothed = nullptr;
    KX_TRY(KXCatchErrors([&] {
        smoothed = data->rawProxy()->smoothedMaps();
        return kKXNoError;
    }));
    if (!smoothed)
        return kKXErrGeneric;
    const KXRawPlane& edges = smoothed->edges;
    const _KXRect area
        = KXRectIntersect(KXRectIntersect(KXRectFToKXRectISQ(rect), edges.area()), destination->bounds());
    // The map goes into the first channel; the others are left as they are.
    const int planes = destination->planes();
    for (int y = area.y; y < area.bottom(); ++y) {
        const float* in = edges.at(area.x, y);
        uint16_t* out = destination->pixel<uint16_t>(area.x, y);
        for (int x = 0; x < area.width; ++x, out += planes)
            *out = uint16_t(std::clamp(in[x], 0.0f, 1.0f) * 65535 + 0.5f);
    }
    return kKXNoError;
}
