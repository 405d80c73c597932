/*
 * Removes colour fringes by changing chroma and leaving luma alone. The amounts come from the
 * proxy builder, and getRanges() turns them into a search range that both the fetched area and the
 * kernel's uniforms use. On the CPU the correction is measured as the difference between the
 * clamped image before and after the defringe stage, then added to the chroma of the unclamped
 * image.
 */
#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWDefringe.h"

#include "Common/KXCoreImage/Filters/Raw/KXRawFilterKXImageToFloat.h"
#include "Common/KXCoreImage/Filters/Raw/KXRawFilterKXImageToYCbCrFloat.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXLog.h"
#include "Platform/Rawlix/IKXRawlixData.h"
#include "Platform/Rawlix/KXRawMath.h"
#include "Platform/Rawlix/Stages/KXRawDefringe.h"

const KXFilterDefinition KXCoreFilterRAWDefringe::kDefinition {
    .className = "KXCoreFilterRAWDefringe",
    .displayName = "RAWDefringe",
    .title = "RAWDefringe",
    .fragment = KX_KERNEL(RawDefringe_frag),
};

namespace {

struct Amounts {
    float green = 0;
    float purple = 0;
};

Amounts amountsOf(const KXRawProxyBuilder* proxy)
{
    // Without a proxy builder both amounts are 0.
    return proxy ? Amounts {proxy->processParams().defringeGreen, proxy->processParams().defringePurple} : Amounts {};
}

} // namespace

void KXCoreFilterRAWDefringe::getRanges(int& range, int& rangeLessFour, float& sensitivity) const
{
    const Amounts amounts = amountsOf(rawProxy());
    const KXRawDefringe::Ranges ranges = KXRawDefringe::Ranges::from(amounts.green, amounts.purple);
    range = ranges.range;
    rangeLessFour = ranges.range - 4;
    sensitivity = ranges.sensitivity;
}

_KXRectF KXCoreFilterRAWDefringe::roiForRect(int index, _KXRectF rect) const
{
    // The unclamped image is needed only at the site itself, so its rect doesn't grow.
    if (index != 0)
        return rect;
    int range = 0;
    int rangeLessFour = 0;
    float sensitivity = 0;
    getRanges(range, rangeLessFour, sensitivity);
    // R + 2 to the left and above, R - 1 to the right and below.
    const _KXRectF grown = KXRectFMake(rect.x - float(range + 2), rect.y - float(range + 2),
                                       rect.width + float(2 * range + 1), rect.height + float(2 * range + 1));
    // With a range of 10, a rect 100 wide at x = 50 becomes 121 wide at x = 38. It ends at 159, 9
    // past the old edge.
    return KXCoreFilter::roiForRect(index, grown);
}

void KXCoreFilterRAWDefringe::setUniforms(KXFilterUniforms& uniforms) const
{
    const Amounts amounts = amountsOf(rawProxy());
    int range = 0;
    int rangeLessFour = 0;
    float sensitivity = 0;
    getRanges(range, rangeLessFour, sensitivity);
    setRatioUniforms(uniforms);
    uniforms.set("GreenDefringe", amounts.green);
    uniforms.set("PurpleDefringe", amounts.purple);
    uniforms.set("Range", range);
    uniforms.set("RangeSensitivity", sensitivity);
    // The step doubles once the range passes 8: a range of 8 gives 1, a range of 9 gives 2.
    uniforms.set("Step", range > 8 ? 2 : 1);
}

std::string KXCoreFilterRAWDefringe::graphvizInfo() const
{
    const Amounts amounts = amountsOf(rawProxy());
    return KXUtilsFormat("green:%.2f,purple:%.2f", amounts.green, amounts.purple);
}

int KXCoreFilterRAWDefringe::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    __KXImage* clamped = inputPixels(0);
    __KXImage* unclamped = inputPixels(1);
    const _KXRect area = KXRectIntersect(KXRectFToKXRectISQ(rect), destination->bounds());
    if (KXRectEmpty(area))
        return kKXNoError;
    const KXRawProxyBuilder::Snapshot proxy = rawSnapshot();
    // The stage runs to its end: the render notices a cancel between its tiles.
    const KXRawCancelFlag cancel(nullptr);
    const auto before = yCbCrInput(clamped, kFloat16Range, cancel);
    const auto stage = stageAfter<KXRawDefringe>(before.get(), proxy.get(), cancel);
    const auto rgb = KXMakeShared<KXRawFilterKXImageToFloat>(unclamped, false);
    rgb->setCancelPtr(cancel.pointer());

    KXRawFilter::Buffer<float> out = stage->pull<float>(area);
    const KXRawFilter::Buffer<float> original = before->pull<float>(area);
    const KXRawFilter::Buffer<float> light = rgb->pull<float>(area);
    // Each of the three pulls can come back empty, so all are tested before the loop reads them.
    KX_TRY(pullResult(out && original && light, cancel));
    for (size_t i = 0; i < size_t(area.width) * area.height; ++i) {
        float* pixel = &out[3 * i];
        const KXRawMath::Color ycbcr = KXRawMath::kRGBToYCbCr * KXRawMath::load(&light[3 * i], 0);
        // Luma is taken from the unclamped pixel, not from the stage, so highlights above the
        // clamp keep their brightness.
        pixel[0] = ycbcr.r;
        // Only the change made by the stage is carried over: with an unclamped chroma of 0.30,
        // 0.20 before the stage and 0.12 after it, the result is 0.30 + 0.12 - 0.20 = 0.22.
        pixel[1] = ycbcr.g + pixel[1] - original[3 * i + 1];
        pixel[2] = ycbcr.b + pixel[2] - original[3 * i + 2];
    }
    return KX_LOGGED(floatToFloat16(out.get(), area, destination, 0.5f));
}
