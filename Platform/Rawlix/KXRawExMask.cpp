/*
 * Turns a map of scribbles into a mask of 0 and 255 by running OpenCV's grabCut on an 8-bit copy
 * of the photo. `buildMask` uses the buffers and the size unchecked, so `preProcess` must have
 * answered true for them first.
 */
#include "Platform/Rawlix/KXRawExMask.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>

template <class Sample>
bool KXRawExMask<Sample>::preProcess()
{
    if (!mTrimap || !mResult || !mPixels || mWidth <= 0 || mHeight <= 0)
        return false;
    const size_t count = size_t(mWidth) * size_t(mHeight);
    const uint8_t* end = mTrimap + count;
    // The cut needs foreground samples, and only pixels marked to keep supply them at the start.
    return std::find(mTrimap, end, kKeep) != end;
}

template <class Sample>
bool KXRawExMask<Sample>::buildMask()
{
    const size_t count = size_t(mWidth) * size_t(mHeight);
    try {
        // The graph cut reads 8-bit colours.
        cv::Mat colors(mHeight, mWidth, CV_8UC3);
        // 257 maps the 16-bit range exactly onto 8 bits: 65535 / 257 = 255.
        constexpr double kTo8Bit = sizeof(Sample) == 2 ? 1.0 / 257 : 1.0;
        for (int y = 0; y < mHeight; ++y)
            for (int x = 0; x < mWidth; ++x) {
                const Sample* pixel = mPixels + (size_t(y) * size_t(mWidth) + size_t(x)) * 3;
                colors.at<cv::Vec3b>(y, x) = cv::Vec3b(cv::saturate_cast<uint8_t>(pixel[0] * kTo8Bit),
                                                       cv::saturate_cast<uint8_t>(pixel[1] * kTo8Bit),
                                                       cv::saturate_cast<uint8_t>(pixel[2] * kTo8Bit));
            }
        cv::Mat labels(mHeight, mWidth, CV_8UC1);
        for (size_t i = 0; i < count; ++i) {
            // Any value other than the two marks counts as unknown.
            uint8_t label = cv::GC_PR_BGD;
            if (mTrimap[i] == kKeep)
                label = cv::GC_FGD;
            else if (mTrimap[i] == kDrop)
                label = cv::GC_BGD;
            labels.data[i] = label;
        }
        // The unknown pixels start as probable background, so that a map without drop scribbles still has samples
        // of both sides.
        cv::Mat background, foreground;
        // The labels are both the input and the result. The empty rectangle is ignored in mask
        // mode. A map marked to keep throughout has no background samples, so OpenCV throws and
        // the result buffer stays unwritten.
        cv::grabCut(colors, labels, cv::Rect(), background, foreground, 4, cv::GC_INIT_WITH_MASK);
        for (size_t i = 0; i < count; ++i)
            mResult[i] = labels.data[i] == cv::GC_FGD || labels.data[i] == cv::GC_PR_FGD ? 255 : 0;
        return true;
    } catch (const cv::Exception&) {
        return false;
    }
}

template class KXRawExMask<unsigned short>;
