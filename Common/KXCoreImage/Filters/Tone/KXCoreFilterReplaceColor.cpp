/*
 * Replaces one colour by another in two separate ways. outputImage chains two helper filters: a
 * photo filter tints the whole input, then a blending filter lays the tint over the input where
 * the input is near the source colour. The helpers are made on first use, kept in the filter and
 * configured again on each call. applyToCPUImage uses no helpers: it checks the pixel format and
 * lets replaceColorRows compute a weight for each pixel from its luma and chroma distance.
 */
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterReplaceColor.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterPhoto.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterBlendingOptions.h"
#include "Platform/Core/KXImageAccess.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

/// How close a colour must come, at a range of 1: in hue in the kernel (the hue distance doesn't wrap around), in luma
/// on the CPU, where chroma takes half of it.
constexpr float kHueReach = 0.35f;

// Each channel runs from 0 to 1. Unlike the float parameters here, a colour is given no identity
// value.
KXFilterParam colorParam(CFStringRef key, const char* displayName, _KXVec3F initial, const char* uniform)
{
    return typedParam<_KXVec3F>(
        key, displayName, "KXVec3F",
        {.initial = initial, .min = _KXVec3F {0, 0, 0}, .max = _KXVec3F {1, 1, 1}, .uniform = uniform});
}

} // namespace

const KXFilterDefinition KXCoreFilterReplaceColor::kDefinition {
    .className = "KXCoreFilterReplaceColor",
    .displayName = "Photo",
    .name = "ReplaceColor",
    .params = {
        colorParam(kKXReplaceColorSourceColor, "Source Color", {0, 0, 1}, "uSourceColor"),
        floatParam(kKXReplaceColorSourceColorRange, "Source Color Range",
                   {.initial = 0.1f, .identity = 0, .min = 0, .max = 1, .uniform = "uSourceColorRange"}),
        colorParam(kKXReplaceColorDestinationColor, "Dest Color", {1, 0, 0}, "uDestColor"),
        floatParam(kKXReplaceColorAmount, "Amount", {.initial = 1, .identity = 0, .min = 0, .max = 1}),
    },
    .fragment = KX_KERNEL(ReplaceColor_frag),
};

KX_REGISTER_FILTER(KXCoreFilterReplaceColor);

// Defaulted here and not in the header, which only forward-declares the two helper classes that
// the members point to; in this file both are complete.
KXCoreFilterReplaceColor::KXCoreFilterReplaceColor() = default;
KXCoreFilterReplaceColor::~KXCoreFilterReplaceColor() = default;

KXSharedPtrCpp<KXCoreImage> KXCoreFilterReplaceColor::outputImage()
{
    KXCoreImage* input = inputImage();
    KXCoreFilterPhoto* photo = nullptr;
    // Without an input there is nothing to tint, so the helper isn't even made.
    if (!input || makePhotoFilter(photo) != kKXNoError)
        return nullptr;
    // The helper lives on between calls, so everything it depends on is set again before its
    // output is asked for; otherwise it would tint with the values of an earlier call.
    photo->setColor1Amount(amount());
    photo->setColor1(destColor());
    photo->setBlendModeType(kPhotoFilterBlendColor);
    photo->setInputImage(input);
    const KXSharedPtrCpp<KXCoreImage> tinted = photo->outputImage();
    KXCoreFilterBlendingOptions* blending = nullptr;
    if (!tinted || makeBlendingOptionFilter(blending) != kKXNoError)
        return nullptr;
    // The range test must look at the untouched colours, so the input goes in as the below image
    // and the tinted picture as input 0. Swapping them would compare colours that the tint has
    // already moved.
    blending->setParamInt(kKXBlendingOptionsApplyType, KXCoreFilterBlendingOptions::kApplyColor);
    blending->setApplyColor(sourceColor());
    blending->setApplyRange(sourceColorRange());
    blending->setBelowImage(input);
    blending->setInputImageAtIndex(0, tinted.get());
    return blending->outputImage();
}

int KXCoreFilterReplaceColor::makePhotoFilter(KXCoreFilterPhoto*& filter)
{
    // The temporary shared pointer lasts until the end of this statement, and the setter takes its
    // own reference before that. If the allocation fails, null is stored, the caller gets
    // kKXErrMemory and the next call tries again.
    if (!mPhoto)
        setPhotoFilter(KXMakeShared<KXCoreFilterPhoto>().get());
    filter = mPhoto.get();
    return filter ? kKXNoError : KX_LOGGED(kKXErrMemory);
}

// Works as makePhotoFilter does. The pointer handed out is borrowed: it holds only as long as
// mBlending keeps this helper.
int KXCoreFilterReplaceColor::makeBlendingOptionFilter(KXCoreFilterBlendingOptions*& filter)
{
    if (!mBlending)
        setBlendingOptionsFilter(KXMakeShared<KXCoreFilterBlendingOptions>().get());
    filter = mBlending.get();
    return filter ? kKXNoError : KX_LOGGED(kKXErrMemory);
}

void KXCoreFilterReplaceColor::setPhotoFilter(KXCoreFilterPhoto* filter)
{
    mPhoto = KXSharedPtrCpp<KXCoreFilterPhoto>::retain(filter);
}

void KXCoreFilterReplaceColor::setBlendingOptionsFilter(KXCoreFilterBlendingOptions* filter)
{
    mBlending = KXSharedPtrCpp<KXCoreFilterBlendingOptions>::retain(filter);
}

std::string KXCoreFilterReplaceColor::description() const
{
    const _KXRectF extent = inputExtent();
    return KXUtilsFormat("REPLACE COLOR <%p, inputImage:<%p, extent:(l:%.2f t:%.2f w:%.2f h:%.2f)>>", this,
                         inputImage(), extent.x, extent.y, extent.width, extent.height);
}

namespace {

/// A colour near the source colour by luma and chroma is moved towards the destination colour, all of the way for the
/// source colour itself. Samples are read in the source's format and written in the destination's, which a render
/// may give another depth than its input: the fourth plane of an opaque source is left as the destination had it.
int replaceColorRows(const __KXImage* source, __KXImage* destination, _KXRect rect, _KXVec3F from, _KXVec3F to,
                     float range)
{
    try {
        const bool transparent = KXImageGetTransparency(source) != 0;
        const int planes = KXImageGetNumPlanes(source);
        const int destinationPlanes = KXImageGetNumPlanes(destination);
        // Scales that turn a difference into a share of the reach, so that 1 means just out of
        // range. With a range of 0.1 the reach is 0.035 in luma and 0.0175 in chroma, which gives
        // factors of about 28.6 and 57.1.
        const float kL = 1 / (range * kHueReach);
        const float kC = 1 / (range * kHueReach * 0.5f);
        const auto luma = [](float r, float g, float b) { return 0.299f * r + 0.587f * g + 0.114f * b; };
        // The chroma sums leave out the usual offset of 0.5, since only differences between two
        // colours are used and the offset would cancel out.
        const auto blue = [](float r, float g, float b) { return -0.168736f * r - 0.331264f * g + 0.5f * b; };
        const auto red = [](float r, float g, float b) { return 0.5f * r - 0.418688f * g - 0.081312f * b; };
        const float sourceY = luma(from.x, from.y, from.z);
        const float sourceCb = blue(from.x, from.y, from.z);
        const float sourceCr = red(from.x, from.y, from.z);
        // One row of each image, sized by its own plane count because the two formats may differ.
        // Both buffers are reused for every row.
        std::vector<float> in(size_t(rect.width) * size_t(planes));
        std::vector<float> out(size_t(rect.width) * size_t(destinationPlanes));
        for (int y = rect.y; y < rect.bottom(); ++y) {
            KXImageReadFloatRow(source, y, rect.x, rect.width, in.data());
            // The destination row is read before it is changed, so that planes the loop doesn't
            // set are written back with the values they had.
            KXImageReadFloatRow(destination, y, rect.x, rect.width, out.data());
            for (int x = 0; x < rect.width; ++x) {
                const float* pixel = &in[size_t(x) * size_t(planes)];
                float* result = &out[size_t(x) * size_t(destinationPlanes)];
                // Carries the fourth plane over; the three colour planes copied with it are
                // overwritten below. The smaller plane count keeps the copy inside both pixels.
                if (transparent)
                    std::copy_n(pixel, std::min(planes, destinationPlanes), result);
                const float r = pixel[0];
                const float g = pixel[1];
                const float b = pixel[2];
                const float dY = (luma(r, g, b) - sourceY) * kL;
                const float dCb = (blue(r, g, b) - sourceCb) * kC;
                const float dCr = (red(r, g, b) - sourceCr) * kC;
                const float d = std::sqrt(dY * dY + dCb * dCb + dCr * dCr);
                // A smooth falloff without a visible edge: 1 at the source colour, 0.5 at d = 0.5
                // and 0 from d = 1 on. With a range of 0.1, a pixel of the same chroma whose luma
                // is 0.0175 off has d = 0.5 and lands halfway between its own colour and the
                // destination colour.
                const float w = d < 1 ? 1 - d * d * (3 - 2 * d) : 0.0f;
                result[0] = w * to.x + (1 - w) * r;
                result[1] = w * to.y + (1 - w) * g;
                result[2] = w * to.z + (1 - w) * b;
            }
            KXImageWriteFloatRow(destination, y, rect.x, rect.width, out.data());
        }
        return kKXNoError;
    } catch (int status) {
        // A status thrown as an int becomes the return value. Cancelling is passed on without a
        // log entry; other statuses are logged.
        return status == kKXErrCancelled ? status : KX_LOGGED(status);
    } catch (...) {
        // Whatever else is thrown, such as a failed allocation of the row buffers, ends here as a
        // generic error, so no exception reaches the caller.
        return KX_LOGGED(kKXErrGeneric);
    }
}

} // namespace

int KXCoreFilterReplaceColor::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    const __KXImage* pixels = inputPixels();
    KX_REQUIRE(pixels, kKXErrGeneric);
    // The row loop takes the first three planes as red, green and blue, so other colour spaces are
    // refused before anything is written.
    if (KXImageGetColorSpaceType(pixels) != kKXColorSpaceTypeRGB)
        return kKXErrBadFormat;
    const _KXRect area = KXRectFToKXRectISQ(rect);
    const float range = sourceColorRange();
    const int planeBytes = KXImageGetPlaneBytes(pixels);
    // Only planes of one, two or four bytes are accepted.
    if (planeBytes != 1 && planeBytes != 2 && planeBytes != 4)
        return kKXErrBadFormat;
    return replaceColorRows(pixels, destination, area, sourceColor(), destColor(), range);
}
