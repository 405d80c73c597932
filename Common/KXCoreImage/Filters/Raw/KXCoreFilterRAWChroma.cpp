#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWChroma.h"

#include "Platform/Core/KXImage.h"
#include "Platform/Effects/KXEffectsCopy.h"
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

    const KXSharedPtrCpp<KXRawChroma> chroma = KXRawChroma::createChain(source, *proxy, cancel.pointer());
    const KXRawFilter::Buffer<uint16_t> pixels = chroma->pull<uint16_t>(area);
    if (cancel.isSet())
        return kKXErrCancelled;
    if (!pixels)
        return kKXErrGeneric;
    // Opaque first, where the destination has transparency; then red, green and blue over its first three planes.
    if (destination->hasAlpha()) {
        if (const int filled = KX_LOGGED(KXEffectsFillColor(destination, area, {0, 0, 0, 1})); filled != kKXNoError)
            return filled;
    }
    return KX_LOGGED(KXImageWrite2(destination, area, 0, 2, pixels.get(), ptrdiff_t(6) * area.width));
}
