#include "Common/KXCoreImage/GPU/KXGPUDeviceMgr.h"
#include "Common/PatchMatch/Inpainting.h"
#include "Common/StructureShift/KXStructureShiftPipeline.h"
#include "Host/HostCommand.h"
#include "Host/HostFilterChain.h"
#include "Platform/Core/KXErrors.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstring>

// `kxhost inpaint` fills the white of a mask with content from the rest of the picture.

namespace {

/// The pixels of the mask that are at least half white, and the rectangle that holds them.
cv::Mat holeOf(const __KXImage* mask, _KXRect& holeBounds)
{
    KXImagePtr grey;
    hostCheck(KXImageCreateConverted(mask, 8, 1, grey.out()), "cannot read MASK");
    cv::Mat hole(grey->height(), grey->width(), CV_8UC1);
    for (int y = 0; y < grey->height(); ++y)
        for (int x = 0; x < grey->width(); ++x)
            hole.at<uint8_t>(y, x) = grey->row<uint8_t>(grey->bounds().y + y)[x] >= 128 ? 255 : 0;
    const cv::Rect box = cv::boundingRect(hole);
    holeBounds = {box.x, box.y, box.width, box.height};
    return hole;
}

/// The analysed image: 8-bit colour with a constant fourth channel.
cv::Mat analysisImage(const __KXImage* crop)
{
    KXImagePtr pixels;
    hostCheck(KXImageCreateConverted(crop, 8, 3, pixels.out()), "cannot prepare IN");
    cv::Mat image(pixels->height(), pixels->width(), CV_8UC4);
    for (int y = 0; y < pixels->height(); ++y) {
        const uint8_t* row = pixels->row<uint8_t>(pixels->bounds().y + y);
        for (int x = 0; x < pixels->width(); ++x)
            image.at<cv::Vec4b>(y, x) = {row[3 * x], row[3 * x + 1], row[3 * x + 2], 255};
    }
    return image;
}

/// Fills the hole by PatchMatch within a window around it, and returns the filled window at full precision. As in the
/// inpaint filter, the window is the hole grown on every side by half the smaller of the picture's width and the
/// mask's height, which bounds the work while leaving plenty to take patches from.
KXImagePtr patchMatch(const KXImagePtr& picture, const cv::Mat& hole, _KXRect holeBounds, _KXRect& window,
                      __KXProgress* progress)
{
    const _KXRect bounds = {0, 0, picture->width(), picture->height()};
    window = KXRectIntersect(KXRectOutset(holeBounds, std::min(bounds.width, hole.rows) / 2), bounds);

    KXImagePtr crop, reference;
    const _KXRect origin = picture->bounds();
    const _KXRect area {origin.x + window.x, origin.y + window.y, window.width, window.height};
    hostCheck(KXImageCreateCrop(picture.get(), area, crop.out()), "cannot prepare IN");
    hostCheck(KXImageCreateConverted(crop.get(), crop->depth(), 4, reference.out()), "cannot prepare IN");

    KXGPUDeviceMgr::ensureDefaultEngine();
    hostCheck(KXGPUDeviceMgr::initialize({}), "cannot start the GPU");
    const PatchSSDDistanceMetric metric(3);
    Inpainting inpainting(analysisImage(crop.get()),
                          hole(cv::Rect(window.x, window.y, window.width, window.height)).clone(), &metric);
    hostCheck(inpainting.build_pyramid(), "cannot inpaint");
    KXImagePtr filled;
    hostCheck(inpainting.inpaint(progress, reference.get(), true, filled.out(), false, false, 1212), "cannot inpaint");
    return filled;
}

/// Fills the hole by structure shift: whole shifted copies of the picture's known part, blended into their
/// surroundings. The picture goes in as 8-bit or 16-bit RGB, and the mask as grey, thresholded at half.
KXImagePtr structureShift(const KXImagePtr& picture, const KXImagePtr& mask, __KXProgress* progress)
{
    KXImagePtr colour, grey, filled;
    hostCheck(KXImageCreateConverted(picture.get(), picture->depth() == 8 ? 8 : 16, 3, colour.out()),
              "cannot prepare IN");
    hostCheck(KXImageCreateConverted(mask.get(), 8, 1, grey.out()), "cannot read MASK");
    hostCheck(KXImageAdjustOrigin(grey.get(), colour->bounds().origin()), "cannot read MASK");
    hostCheck(KXStructureShiftInpaint(colour.get(), colour.get(), grey.get(), colour->bounds(), {}, progress, filled),
              "cannot inpaint");
    return filled;
}

void inpaint(HostArguments& arguments, __KXProgress* progress)
{
    const bool usePatchMatch = arguments.takeFlag("--patchmatch");
    const int depth = arguments.takeValue("--depth").value_or("8").toInt();
    if (depth != 8 && depth != 16)
        throw HostError {"--depth is 8 or 16"};
    const QString in = arguments.takeOperand();
    const QString maskPath = arguments.takeOperand();
    const QString out = arguments.takeOperand();
    arguments.finish();

    const KXImagePtr picture = hostReadPicture(in);
    const KXImagePtr mask = hostReadPicture(maskPath);
    if (mask->width() != picture->width() || mask->height() != picture->height())
        throw HostError {"MASK is not the size of IN"};
    _KXRect holeBounds;
    const cv::Mat hole = holeOf(mask.get(), holeBounds);
    if (KXRectEmpty(holeBounds)) {
        hostWritePicture(picture.get(), out, depth);
        return;
    }
    _KXRect window = {0, 0, picture->width(), picture->height()};
    const KXImagePtr filled = usePatchMatch ? patchMatch(picture, hole, holeBounds, window, progress)
                                            : structureShift(picture, mask, progress);
    KXImagePtr patch;
    hostCheck(KXImageCreateConverted(filled.get(), picture->depth(), picture->planes(), patch.out()), "cannot inpaint");

    // Only the hole takes the filled pixels; everything else stays as it was read.
    KXImagePtr result;
    hostCheck(KXImageCreateCopy(picture.get(), result.out()), "cannot inpaint");
    const _KXRect origin = picture->bounds();
    const size_t pixelBytes = size_t(result->colBytes());
    for (int y = 0; y < window.height; ++y) {
        for (int x = 0; x < window.width; ++x) {
            if (hole.at<uint8_t>(window.y + y, window.x + x) == 0)
                continue;
            std::memcpy(result->pixel<uint8_t>(origin.x + window.x + x, origin.y + window.y + y),
                        patch->pixel<uint8_t>(patch->bounds().x + x, patch->bounds().y + y), pixelBytes);
        }
    }
    hostWritePicture(result.get(), out, depth);
}

const HostCommand kInpaint {"inpaint", "IN MASK OUT [--patchmatch] [--depth 16]", "white in MASK is filled", inpaint};

} // namespace
