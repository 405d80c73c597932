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

int KXCoreFilterRAWEdge::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    IKXRawlixData* data = rawData();
    KX_REQUIRE(data && data->rawProxy() && destination && destination->depth() == 16, kKXErrGeneric);
    // The edge map is only read here; the proxy builder builds it once under its own lock.
    const KXRawMaps::Smoothed* smoothed = nullptr;
    KX_TRY(KXCatchErrors([&] {
        smoothed = data->rawProxy()->smoothedMaps();
        return kKXNoError;
    }));
    KX_REQUIRE(smoothed, kKXErrGeneric);
    const KXRawPlane& edges = smoothed->edges;
    const _KXRect area
        = KXRectIntersect(KXRectIntersect(KXRectFToKXRectISQ(rect), edges.area()), destination->bounds());
    const int planes = destination->planes();
    const int colors = std::min(destination->colorPlanes(), 3);
    for (int y = area.y; y < area.bottom(); ++y) {
        const float* in = edges.at(area.x, y);
        uint16_t* out = destination->pixel<uint16_t>(area.x, y);
        for (int x = 0; x < area.width; ++x, out += planes) {
            const auto sample = uint16_t(std::clamp(in[x], 0.0f, 1.0f) * 65535 + 0.5f);
            std::fill_n(out, colors, sample);
            if (planes > colors)
                out[colors] = 65535;
        }
    }
    return kKXNoError;
}
