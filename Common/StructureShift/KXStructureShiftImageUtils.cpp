/*
 * Creates, crops, pads, thresholds, copies and pastes the images and masks of the structure-shift
 * stages. Apart from the plain copy, new images are allocated through one helper, from the
 * source's creation parameters with the bounds replaced. Results are held in a local owner and
 * moved to the output argument as the last step, which is why a failure half-way leaves the
 * caller's image as it was. Two predicates at the end test formats and matching bounds.
 */
#include "Common/StructureShift/KXStructureShiftImageUtils.h"

#include "Common/StructureShift/KXStructureShiftSamples.h"
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Effects/KXEffectsShift.h"

#include <cstring>

namespace {

// The parameters come by value, so the changes stay out of the caller's copy. Depth, planes and
// colour space carry over; only the bounds and the data source are replaced.
int create(KXImageCreateParams params, _KXRect bounds, KXImagePtr& out)
{
    params.bounds = bounds;
    params.dataSourceType = kKXImageDataSourceMemory;
    KX_TRY(KXImageCreateWithParams3(params, out.out()));
    return kKXNoError;
}

} // namespace

int KXStructureShiftCropImage(__KXImage* image, _KXRect rect, KXImagePtr& out)
{
    KX_REQUIRE(image && rect.width >= 1 && rect.height >= 1, kKXErrBadParam);
    // The intersection equals rect only when rect lies wholly inside: a 20-wide rect at x = 90 of
    // a 100-wide image is cut to 10 and refused.
    KX_REQUIRE(KXRectIntersect(image->bounds(), rect) == rect, kKXErrBadParam);
    KXImageCreateParams params;
    KX_TRY(KXImageGetCreateParams(image, &params));
    KXImagePtr crop;
    KX_TRY(create(params, {0, 0, rect.width, rect.height}, crop));
    KX_TRY(KXImageBlit(image, rect, crop, crop->bounds(), kKXBlitModeDefault));
    out = std::move(crop);
    return kKXNoError;
}

int KXStructureShiftCropMaskPadded(__KXImage* mask, _KXRect rect, KXImagePtr& out)
{
    KX_REQUIRE(mask && rect.width >= 1 && rect.height >= 1, kKXErrBadParam);
    KXImageCreateParams params;
    KX_TRY(KXImageGetCreateParams(mask, &params));
    KXImagePtr crop;
    KX_TRY(create(params, {0, 0, rect.width, rect.height}, crop));
    // The blit below covers only the common part, so the padding has to be zeroed first.
    KX_TRY(KXImageFill(crop, 0));
    const _KXRect common = KXRectIntersect(mask->bounds(), rect);
    // With rect at x = -5 and the mask at 0, the common part starts at 0 and lands in column 0 + 5
    // = 5 of the crop, while columns 0 to 4 stay 0. Without an overlap the crop is all 0, which is
    // still a success.
    if (!KXRectEmpty(common))
        KX_TRY(KXImageBlit(mask, common, crop, KXRectOffset(common, -rect.x, -rect.y), kKXBlitModeDefault));
    out = std::move(crop);
    return kKXNoError;
}

int KXStructureShiftBuildHoleMask(__KXImage* mask, const KXImageCreateParams& maskParams, _KXRect region,
                                  float threshold, KXImagePtr& out)
{
    KX_REQUIRE(mask, kKXErrBadParam);
    const _KXRect common = KXRectIntersect(maskParams.bounds, region);
    // Unlike in the padded crop, a region that misses the mask altogether is an error here.
    KX_REQUIRE(!KXRectEmpty(common), kKXErrBadParam);
    KXImagePtr thresholded;
    KX_TRY(create(maskParams, common, thresholded));
    KX_TRY(KXEffectsBinaryMask2(mask, thresholded, threshold, &common));
    KXImagePtr hole;
    KX_TRY(create(maskParams, region, hole));
    KX_TRY(KXImageFill(hole, 0));
    KX_TRY(KXImageBlit(thresholded, common, hole, common, kKXBlitModeDefault));
    out = std::move(hole);
    return kKXNoError;
}

int KXStructureShiftCopyImage(__KXImage* image, KXImagePtr& out)
{
    KX_REQUIRE(image, kKXErrBadParam);
    KXImagePtr copy;
    KX_TRY(KXImageCreateCopy(image, copy.out()));
    out = std::move(copy);
    return kKXNoError;
}

int KXStructureShiftCreateBlankLike(__KXImage* image, KXImagePtr& out)
{
    KX_REQUIRE(image, kKXErrBadParam);
    KXImageCreateParams params;
    KX_TRY(KXImageGetCreateParams(image, &params));
    KXImagePtr blank;
    KX_TRY(create(params, params.bounds, blank));
    out = std::move(blank);
    return kKXNoError;
}

int KXStructureShiftDuplicateImage(__KXImage* image, KXImagePtr& out)
{
    KXImagePtr duplicate;
    KX_TRY(KXStructureShiftCreateBlankLike(image, duplicate));
    KX_TRY(KXImageBlit(image, image->bounds(), duplicate, duplicate->bounds(), kKXBlitModeDefault));
    out = std::move(duplicate);
    return kKXNoError;
}

int KXStructureShiftPasteIntoCopy(__KXImage* base, __KXImage* patch, _KXRect rect, KXImagePtr& out)
{
    KX_REQUIRE(base && patch, kKXErrBadParam);
    KX_REQUIRE(patch->width() == rect.width && patch->height() == rect.height, kKXErrBadParam);
    KXImagePtr destination;
    // A patch that covers the whole base overwrites each pixel, so copying the base first would be
    // wasted work.
    if (base->bounds() == rect)
        KX_TRY(KXStructureShiftCreateBlankLike(base, destination));
    else
        KX_TRY(KXStructureShiftDuplicateImage(base, destination));
    KX_TRY(KXImageBlit(patch, patch->bounds(), destination, rect, kKXBlitModeDefault));
    out = std::move(destination);
    return kKXNoError;
}

int KXStructureShiftCreateLabelMap(__KXImage* image, int labelCount, KXImagePtr& out)
{
    if (!image || labelCount < 1 || labelCount > 65535)
        return kKXErrBadParam;
    KXImageCreateParams params;
    KX_TRY(KXImageGetCreateParams(image, &params));
    // Value 0 is kept for no label, so 255 labels use the values 0 to 255 and just fill 8 bits;
    // 256 labels need 16.
    params.depth = labelCount < 256 ? 8 : 16;
    params.planes = 1;
    params.colorSpace = kKXColorSpaceTypeGray;
    params.transparency = 0;
    KXImagePtr map;
    KX_TRY(create(params, params.bounds, map));
    KX_TRY(KXStructureShiftCatch([&]() -> int {
        KXImageAccess access(map);
        int32_t rowBytes = 0;
        uint8_t* rows = access.WriteRect<uint8_t>(map->bounds(), rowBytes);
        if (!rows)
            return kKXErrGeneric;
        // Cleared row by row over the pixel bytes alone, since rowBytes may be larger than a row's
        // pixels.
        for (int y = 0; y < map->height(); ++y)
            std::memset(rows + ptrdiff_t(y) * rowBytes, 0, size_t(map->width()) * map->planeBytes());
        return int(kKXNoError);
    }));
    out = std::move(map);
    return kKXNoError;
}

bool KXStructureShiftIsColorImageFormat(const KXImageCreateParams& params)
{
    return (params.depth == 8 || params.depth == 16) && params.colorSpace == kKXColorSpaceTypeRGB
        && ((params.planes == 3 && params.transparency == 0) || (params.planes == 4 && params.transparency == 1));
}

bool KXStructureShiftIsValidImageAndMask(__KXImage* image, __KXImage* mask)
{
    KXImageCreateParams imageParams, maskParams;
    if (!image || !mask || KXImageGetCreateParams(image, &imageParams) != kKXNoError
        || KXImageGetCreateParams(mask, &maskParams) != kKXNoError)
        return false;
    // The format test looks at the image only, so the mask's sample size is limited here, to 1 or
    // 2 bytes.
    const int imageBytes = KXImageGetPlaneBytes(image), maskBytes = KXImageGetPlaneBytes(mask);
    return imageParams.bounds == maskParams.bounds && imageParams.bounds.width >= 1 && imageParams.bounds.height >= 1
        && KXStructureShiftIsColorImageFormat(imageParams) && maskParams.planes >= 1
        && (imageBytes == 1 || imageBytes == 2) && (maskBytes == 1 || maskBytes == 2);
}
