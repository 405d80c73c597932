#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWChroma.h"

#include "Platform/Core/KXImage.h"
#include "Platform/Rawlix/IKXRawlixData.h"
#include "Platform/Rawlix/Stages/KXRawChroma.h"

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

int KXCoreFilterRAWChroma::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const
{
    const IKXRawlixData* data = rawData();
    KXSharedPtrCpp<KXRawSource> source = KXRetain(rawSource());
    const KXRawProxyBuilder::Snapshot proxy = data ? data->proxySnapshot() : nullptr;
    KX_REQUIRE(data && source && proxy && destination, kKXErrGeneric);
    KX_REQUIRE(destination->depth() == 16, kKXErrBadFormat);
    const _KXRect area = KXRectIntersect(KXRectFToKXRectISQ(rect), destination->bounds());
    if (KXRectEmpty(area))
        return kKXNoError;

    const KXRawCancelFlag cancel(progress);
    const KXSharedPtrCpp<KXRawChroma> chroma = KXRawChroma::createChain(source, *proxy, cancel.pointer());
    const KXRawFilter::Buffer<uint16_t> pixels = chroma->pull<uint16_t>(area);
    if (cancel.isSet())
        return kKXErrCancelled;
    KX_REQUIRE(pixels, kKXErrGeneric);
    const int planes = destination->planes();
    const auto opaque = uint16_t(maximum() & 0xffff);
    for (int y = 0; y < area.height; ++y) {
        const uint16_t* in = &pixels[size_t(y) * area.width * 3];
        uint16_t* out = destination->pixel<uint16_t>(area.x, area.y + y);
        for (int x = 0; x < area.width; ++x, in += 3, out += planes) {
            std::copy_n(in, std::min(planes, 3), out);
            if (planes > 3)
                out[3] = opaque;
        }
    }
    return kKXNoError;
}
