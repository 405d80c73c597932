/*
 * Reduces a row of histogram bins to one pixel with the highest value of each channel. The GPU
 * route draws one point per bin and lets Max blending keep the largest, while the CPU route
 * compares the bins in a loop.
 */
#include "Common/KXCoreImage/Engine/KXCoreFilterHistogramMax1D.h"

#include "Common/KXCoreImage/GPU/KXGPUBlend.h"
#include "Common/KXCoreImage/GPU/KXGPUVertexData.h"
#include "Platform/Core/KXLog.h"
#include "Platform/Effects/KXEffectsDriver.h"

namespace {

// The format must take two pointers and then four floating-point values, in this order. A null
// input prints a zero extent.
std::string describeHistogram(const char* format, const KXCoreFilter* filter, const KXCoreImage* input)
{
    const _KXRectF e = input ? input->extent() : _KXRectF {};
    return KXUtilsFormat(format, filter, input, e.x, e.y, e.width, e.height);
}

} // namespace

const KXFilterDefinition KXCoreFilterHistogramMax1D::kDefinition {
    .className = "KXCoreFilterHistogramMax1D",
    .displayName = "HistogramMax1D",
    .name = "HistogramMax-1D",
    .vertex = KX_KERNEL(HistogramMax1D_vert),
    .fragment = KX_KERNEL(HistogramMax1D_frag),
};

std::string KXCoreFilterHistogramMax1D::description() const
{
    return describeHistogram("HISTOGRAM MAX 1D filter<%p, inputImage:<%p, extent:(l:%.2f t:%.2f w:%.2f h:%.2f)>>", this,
                             inputImage());
}

int KXCoreFilterHistogramMax1D::bindGPU(QMatrix4x4& projection, KXGPUBlend& blend)
{
    // The base class goes first, so that the blend settings below have the last word.
    KX_TRY(KXCoreFilter::bindGPU(projection, blend));
    blend.setBlendEnabled(true);
    blend.resetColorWriteMask();
    blend.setColorBlendOp(KXGPUBlendOp::Max);
    blend.setAlphaBlendOp(KXGPUBlendOp::Max);
    blend.setColorBlendFactors(KXGPUBlendFactor::One, KXGPUBlendFactor::One);
    blend.setAlphaBlendFactors(KXGPUBlendFactor::One, KXGPUBlendFactor::One);
    // The one pixel starts at zero, whatever the filter's clear colour.
    blend.setClearColor(0, 0, 0, 0);
    return kKXNoError;
}

int KXCoreFilterHistogramMax1D::vertexData(_KXRectF rect, KXGPUVertexData* data) const
{
    KX_REQUIRE(data, kKXErrUnexpected);
    const _KXRect bins = KXRectFToKXRectISQ(roiForRect(0, rect));
    KX_TRY(data->beginInterleaveArrayDesc(2 * sizeof(float)));
    KX_TRY(data->addInterleaveArrayDescVec2F(0));
    KX_TRY(data->endInterleaveArrayDesc());
    // Points are numbered from 0 even if the bins start elsewhere: 256 bins give 0 to 255. Each is
    // two floats, matching the layout declared above.
    for (int i = 0; i < bins.width; ++i)
        data->addKXVec2F({float(i), 0});
    data->setGeometryMode(KXGPUTopology::PointList);
    data->setVertexCount(bins.width);
    return kKXNoError;
}

int KXCoreFilterHistogramMax1D::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const
{
    const __KXImage* source = inputPixels();
    KX_REQUIRE(source, kKXErrNoObject);
    const _KXRect bins = KXImageGetBounds(source);
    const KXEffectsInput input(source);
    // A negative width would turn into a huge size_t, hence the clamp.
    std::vector<KXPixel> row(size_t(std::max(bins.width, 0)));
    input.readRow(bins.x, bins.y, row);
    // Channels are compared separately: (3, 9, 1) and (7, 2, 4) give (7, 9, 4). An empty row gives
    // 0.
    KXPixel highest(0);
    for (const KXPixel& bin : row)
        highest = glm::max(highest, bin);
    // Only the pixel at (0, 0) gets the result; others in rect are set to zero.
    return KX_LOGGED(KXEffectsMapPixels(destination, KXRectFToKXRectISQ(rect), progress, [&](glm::ivec2 place) {
        return place == glm::ivec2(0, 0) ? highest : KXPixel(0);
    }));
}
