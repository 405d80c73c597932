#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWChroma.h"

#include "Platform/Core/KXImage.h"
#include "Platform/Effects/KXEffectsCopy.h"
#include "Platform/Rawlix/IKXRawlixData.h"
#include "Platform/Rawlix/Stages/KXRawChroma.h"
#include "Platform/Rawlix/Stages/KXRawFixHotPixel.h"
#include "Platform/Rawlix/Stages/KXRawGradientSmooth.h"
#include "Platform/Rawlix/Stages/KXRawSimpleDebayer.h"

#include <cstring>

const KXFilterDefinition KXCoreFilterRAWChroma::kDefinition {
    .className = "KXCoreFilterRAWChroma",
    .displayName = "RAWChroma",
    .title = "RAWChroma",
    .fragment = KX_KERNEL(RawChromaBayer_frag),
};

std::string KXCoreFilterRAWChroma::name() const
{
    return isBayerLayout() ? "RAWChroma" : "RAWChroma-XTrans";
}

_KXRectF KXCoreFilterRAWChroma::roiForRect(int, _KXRectF rect) const
{
    // The kernel's reach around a site.
    const float reach = isBayerLayout() ? 2 : 6;
    return KXRectFInset(rect, -reach, -reach);
}

const KXKernel* KXCoreFilterRAWChroma::fragmentKernel() const
{
    return isBayerLayout() ? KX_KERNEL(RawChromaBayer_frag) : KX_KERNEL(RawChromaXTrans_frag);
}

KXCoreImageDesc KXCoreFilterRAWChroma::outputImageDesc() const
{
    KXCoreImageDesc desc;
    if (KXCoreImageUtils::threeChannelImages())
        desc.setToRGB16();
    else
        desc.setToRGBA16();
    return desc;
}

namespace {

/// Crops what a stage of the CPU chain makes for an X-Trans sensor: asked for a rectangle, it asks its source for one
/// that begins `margin` pixels further left and up and keeps the part from there. A Bayer sensor's rectangles, and a
/// margin of 0, go to the source as they are.
class MyRawFilter final : public KXRawFilter {
public:
    MyRawFilter(KXRawFilter* source, bool bayer, int bytesPerPixel, int margin)
        : mBayer(bayer)
        , mBytesPerPixel(bytesPerPixel)
        , mMargin(margin)
    {
        setSource(source);
    }

    void* rect(int x, int y, int width, int height) override
    {
        if (mBayer || mMargin == 0)
            return source()->rect(x, y, width, height);
        auto* from
            = static_cast<const uint8_t*>(source()->rect(x - mMargin, y - mMargin, width + mMargin, height + mMargin));
        if (!from)
            return nullptr;
        auto* to = static_cast<uint8_t*>(allocate(width, height, 1, mBytesPerPixel));
        const size_t rowBytes = size_t(width) * mBytesPerPixel;
        for (int row = 0; row < height; ++row) {
            std::memcpy(to + row * rowBytes,
                        from + (size_t(mMargin + row) * (width + mMargin) + mMargin) * mBytesPerPixel, rowBytes);
        }
        source()->release(const_cast<uint8_t*>(from));
        return to;
    }

private:
    bool mBayer;
    int mBytesPerPixel;
    int mMargin;
};

} // namespace

int KXCoreFilterRAWChroma::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const
{
    const KXRawCancelFlag cancel(progress);
    const IKXRawlixData* data = rawData();
    KXSharedPtrCpp<KXRawSource> source = KXRetain(rawSource());
    const KXRawProxyBuilder::Snapshot proxy = data ? data->proxySnapshot() : nullptr;
    if (!data || !source || !proxy)
        return kKXErrGeneric;

    // Whole row groups of the pattern, so the library works on them as it reads them.
    const _KXRect asked = KXRectFToKXRectISQ(rect);
    const int alignment = proxy->rowAlignment();
    const int top = asked.y - asked.y % alignment;
    const int end = asked.y + asked.height - 1 + alignment;
    const int bottom = end - end % alignment;
    const _KXRect area = KXRectIntersect({asked.x, top, asked.width, bottom - top}, destination->bounds());

    // The library's chain. Its stages take the sensor's pattern where it starts, and hot sites are repaired first
    // where the photo asks for it, as on the GPU.
    const bool bayer = proxy->isBayer();
    const auto setPattern = [&](KXRawMosaicFilter& stage) {
        stage.setPattern(bayer, source->phase());
        stage.setCancelPtr(cancel.pointer());
    };
    const auto setUp = [&](KXRawMosaicFilter& stage) {
        stage.setupTransforms(*proxy);
        setPattern(stage);
    };
    KXSharedPtrCpp<KXRawFilter> mosaic = source;
    if (proxy->removeHotPixels()) {
        auto repaired = KXMakeShared<KXRawFixHotPixel>();
        setUp(*repaired);
        repaired->setSource(source);
        mosaic = repaired;
    }
    const auto debayer = KXMakeShared<KXRawSimpleDebayer>();
    debayer->setSource(mosaic);
    setUp(*debayer);
    const auto greens = KXMakeShared<MyRawFilter>(debayer, bayer, 2, 3);
    greens->setCancelPtr(cancel.pointer());
    const auto smooth = KXMakeShared<KXRawGradientSmooth>();
    setPattern(*smooth);
    smooth->setSource(greens);
    const auto chroma = KXMakeShared<KXRawChroma>();
    chroma->setRawSource(mosaic);
    setUp(*chroma);
    chroma->setSource(smooth);
    const auto colors = KXMakeShared<MyRawFilter>(chroma, bayer, 6, 4);
    colors->setCancelPtr(cancel.pointer());

    KXRawFilter::Buffer<uint16_t> pixels;
    if (bayer) {
        pixels = chroma->pull<uint16_t>(area);
    } else if (const KXRawFilter::Buffer<uint16_t> grown
               = chroma->pull<uint16_t>({area.x - 4, area.y - 4, area.width + 4, area.height + 4})) {
        pixels.reset(static_cast<uint16_t*>(colors->allocate(area.width, area.height, 1, 6)));
        for (int row = 0; row < area.height; ++row)
            std::copy_n(&grown[(size_t(row + 4) * (area.width + 4) + 4) * 3], size_t(area.width) * 3,
                        &pixels[size_t(row) * area.width * 3]);
    }
    if (cancel.isSet())
        return kKXErrCancelled;
    if (!pixels)
        return kKXErrGeneric;
    // Opaque first, where the destination has transparency; then red, green and blue over its first three planes.
    if (destination->hasAlpha()) {
        if (const int filled = KX_LOGGED(KXEffectsFillColor(destination, &area, {0, 0, 0, 1})); filled != kKXNoError)
            return filled;
    }
    return KX_LOGGED(KXImageWrite2(destination, area, 0, 2, pixels.get(), ptrdiff_t(6) * area.width));
}
