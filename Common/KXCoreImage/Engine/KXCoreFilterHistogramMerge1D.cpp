/*
 * Merges four histograms into one four-channel image, on the GPU with the pair of kernels that
 * kDefinition names and on the CPU with a pixel map over the same four inputs. The constructor
 * sets the output's format for both paths.
 */
#include "Common/KXCoreImage/Engine/KXCoreFilterHistogramMerge1D.h"

#include "Platform/Core/KXLog.h"
#include "Platform/Effects/KXEffectsDriver.h"

namespace {

std::string describeHistogram(const char* format, const KXCoreFilter* filter, const KXCoreImage* input)
{
    // Without an input the text shows an empty extent instead of reading through a null pointer.
    const _KXRectF e = input ? input->extent() : _KXRectF {};
    return KXUtilsFormat(format, filter, input, e.x, e.y, e.width, e.height);
}

} // namespace

const KXFilterDefinition KXCoreFilterHistogramMerge1D::kDefinition {
    .className = "KXCoreFilterHistogramMerge1D",
    .displayName = "HistogramMerge1D",
    .name = "HistogramMerge-1D",
    .vertex = KX_KERNEL(HistogramMerge1D_vert),
    .fragment = KX_KERNEL(HistogramMerge1D_frag),
};

KXCoreFilterHistogramMerge1D::KXCoreFilterHistogramMerge1D()
{
    KXCoreImageDesc desc;
    desc.setPixelFormat(KXGPUFormat::R16G16B16A16_UINT);
    desc.setStorageFormat(KXGPUFormat::R16G16B16A16_SFLOAT);
    setOutputImageDesc(desc);
}

std::string KXCoreFilterHistogramMerge1D::description() const
{
    return describeHistogram("HISTOGRAM MERGE 1D filter<%p, inputImage:<%p, extent:(l:%.2f t:%.2f w:%.2f h:%.2f)>>",
                             this, inputImage());
}

int KXCoreFilterHistogramMerge1D::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const
{
    // The map below takes all four inputs together, so a single absent one fails the call before
    // any pixel is mapped.
    for (int index = 0; index < 4; ++index)
        KX_REQUIRE(inputPixels(index), kKXErrNoObject);
    // Where the first channels of the inputs hold 3, 5, 2 and 4 at a bin, the merged pixel is (3,
    // 5, 2, 4); the inputs' other channels are dropped.
    return KX_LOGGED(KXEffectsMapPixels(
        destination, KXRectFToKXRectISQ(rect), progress,
        [](KXPixel r, KXPixel g, KXPixel b, KXPixel l) { return KXPixel(r.x, g.x, b.x, l.x); }, inputPixels(0),
        inputPixels(1), inputPixels(2), inputPixels(3)));
}
