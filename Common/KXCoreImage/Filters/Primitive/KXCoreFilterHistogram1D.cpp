/*
 * Counts the pixels of an image by value into a row of 256 bins. outputImage() first reduces a
 * large input and puts the reduced image in its place, so the later steps work on that one. On the
 * GPU, vertexData() makes one point per input pixel and bindGPU() sets additive blending, so that
 * points falling on the same bin add up. On the CPU, KXEffectsHistogram gets the same channel
 * weights and the count kCount.
 */
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterHistogram1D.h"

#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterBilinearScaleTransform.h"
#include "Common/KXCoreImage/GPU/KXGPUBlend.h"
#include "Common/KXCoreImage/GPU/KXGPUVertexData.h"
#include "Platform/Effects/KXEffectsPrimitive.h"

namespace {

/// The longest side that is measured.
constexpr float kLargestSide = 256;

const char* const kChannelNames[] = {"red", "green", "blue", "luma"};

/// Null for a channel that has none.
const _KXVec3F* channelMask(int channel)
{
    // In the order of HistogramChannel. The luma weights add up to 1, so white stays at 1 and
    // falls into the last bin.
    static constexpr _KXVec3F kMasks[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.299f, 0.587f, 0.114f}};
    return channel >= 0 && channel < 4 ? &kMasks[channel] : nullptr;
}

} // namespace

const KXFilterDefinition KXCoreFilterHistogram1D::kDefinition {
    .className = "KXCoreFilterHistogram1D",
    .displayName = "Histogram1D",
    .name = "Histogram-1D",
    .params = {intParam(kKXHistogram1DChannel, "Channel", {.initial = 0, .min = 0, .max = 3})},
    .vertex = KX_KERNEL(Histogram1D_vert),
    .fragment = KX_KERNEL(Histogram1D_frag),
};

KXCoreFilterHistogram1D::KXCoreFilterHistogram1D()
{
    // Bins can exceed 1: if all pixels of a 256 × 256 input have one value, their bin reaches
    // 65536 / 8192 = 8, which a format limited to 0 to 1 would cut off.
    KXCoreImageDesc desc;
    desc.setPixelFormat(KXGPUFormat::R32G32B32A32_SFLOAT);
    desc.setStorageFormat(KXGPUFormat::R32G32B32A32_SFLOAT);
    setOutputImageDesc(desc);
}

KXCoreFilterHistogram1D::~KXCoreFilterHistogram1D() = default;

std::string KXCoreFilterHistogram1D::description() const
{
    // The stored parameter is a plain integer cast to the enum, so it is checked before it indexes
    // the names.
    const int index = channel();
    const _KXRectF e = inputExtent();
    return KXUtilsFormat("HISTOGRAM 1D filter<%p, channel:%s inputImage:<%p, extent:(l:%.2f t:%.2f w:%.2f h:%.2f)>>",
                         this, index >= 0 && index < 4 ? kChannelNames[index] : "unknown", inputImage(), e.x, e.y,
                         e.width, e.height);
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterHistogram1D::outputImage()
{
    if (!mDownscale)
        mDownscale = KXMakeShared<KXCoreFilterBilinearScaleTransform>();

    const _KXRectF extent = inputExtent();
    // A 1024 × 512 input gives 256 / 1024 = 0.25 and is measured at 256 × 128. One of 100 × 50
    // gives 2.56 and is measured as it is, because this filter only reduces.
    const float scale = kLargestSide / std::max(extent.width, extent.height);
    if (scale <= 1) {
        mDownscale->setInputImage(inputImage());
        mDownscale->setScale(scale);
        // From here on inputExtent(), and with it roiForRect() and vertexData(), describe the
        // reduced image.
        setInputImageAtIndex(0, mDownscale->outputImage().get());
    }
    return KXCoreImage::imageFromKXCoreFilter(this, {0, 0, 256, 1});
}

int KXCoreFilterHistogram1D::bindGPU(QMatrix4x4& projection, KXGPUBlend& blend)
{
    // The base class goes first, so that the blend state set below is the one that holds.
    KX_TRY(KXCoreFilter::bindGPU(projection, blend));
    blend.setBlendEnabled(true);
    blend.resetColorWriteMask();
    blend.setColorBlendOp(KXGPUBlendOp::Add);
    blend.setAlphaBlendOp(KXGPUBlendOp::Add);
    blend.setColorBlendFactors(KXGPUBlendFactor::One, KXGPUBlendFactor::One);
    blend.setAlphaBlendFactors(KXGPUBlendFactor::One, KXGPUBlendFactor::One);
    // The bins start at zero, whatever the filter's clear colour.
    blend.setClearColor(0, 0, 0, 0);
    return kKXNoError;
}

int KXCoreFilterHistogram1D::vertexData(_KXRectF rect, KXGPUVertexData* data) const
{
    KX_REQUIRE(data, kKXErrUnexpected);
    // The region ignores the rectangle: a bin needs every pixel of the input, whichever part of
    // the output is drawn.
    const _KXRectF measured = roiForRect(0, rect);
    // Rounded outwards, so that partly covered pixels count: x from 0.5 to 2.5 gives left 0 and
    // right 3, hence points at 0.5, 1.5 and 2.5.
    const int left = int(std::floor(measured.x));
    const int top = int(std::floor(measured.y));
    const int right = int(std::ceil(measured.x + measured.width));
    const int bottom = int(std::ceil(measured.y + measured.height));
    KX_TRY(data->beginInterleaveArrayDesc(2 * sizeof(float)));
    KX_TRY(data->addInterleaveArrayDescVec2F(0));
    KX_TRY(data->endInterleaveArrayDesc());
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x)
            data->addKXVec2F({x + 0.5f, y + 0.5f});
    }
    data->setGeometryMode(KXGPUTopology::PointList);
    // Must equal the number of points added above; an empty region gives 0.
    data->setVertexCount(std::max(0, right - left) * std::max(0, bottom - top));
    return kKXNoError;
}

void KXCoreFilterHistogram1D::setUniforms(KXFilterUniforms& uniforms) const
{
    // Both values are set for the vertex stage, not for the fragment kernel.
    KXFilterUniforms vertex = uniforms.vertexStage();
    if (const _KXVec3F* mask = channelMask(channel()))
        vertex.set("uChannelMask", *mask);
    if (const KXCoreImage* input = inputImage())
        vertex.set("uTexOrigin", input->textureExtent().origin());
}

int KXCoreFilterHistogram1D::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const
{
    const __KXImage* source = inputPixels();
    KX_REQUIRE(source, kKXErrNoObject);
    const _KXVec3F* mask = channelMask(channel());
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    return KX_LOGGED(
        KXEffectsHistogram(source, destination, &integerRect, mask ? *mask : _KXVec3F {}, kCount, progress));
}
