/*
 * Chains one-dimensional Haar passes into a two-dimensional transform over several levels, feeding
 * each pass the image the last one gave. With no input or no levels, the input comes back as it
 * is.
 */
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterHaarWavelet.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"

const KXFilterDefinition KXCoreFilterHaarWavelet::kDefinition {
    .className = "KXCoreFilterHaarWavelet",
    .displayName = "HaarWavelet",
    .name = "HaarWavelet",
    .title = "HAAR WAVELET",
};

KX_REGISTER_FILTER(KXCoreFilterHaarWavelet);

void KXCoreFilterHaarWavelet::copy(const KXCoreFilter* from)
{
    if (const auto* source = copyBase(from)) {
        mNumLevels = source->mNumLevels;
        mDirection = source->mDirection;
        mSupport = source->mSupport;
    }
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterHaarWavelet::outputImage()
{
    KXSharedPtrCpp<KXCoreImage> image = inputImageAtIndexShared(0);
    if (!image || mNumLevels <= 0)
        return image;
    KXCoreFilterHaarWavelet1D pass;
    pass.setSupport(mSupport);
    pass.setDirection(mDirection);
    const bool forward = mDirection == kWaveletForward;
    for (int step = 0; step < mNumLevels && image; ++step) {
        // A backward pass of level k undoes the forward pass of level k - 1, so three levels run
        // 0, 1, 2 forward and 3, 2, 1 backward.
        pass.setInputLevel(forward ? step : mNumLevels - step);
        for (const WaveletPass way : forward ? std::array {kWaveletHorizontal, kWaveletVertical}
                                             : std::array {kWaveletVertical, kWaveletHorizontal}) {
            pass.setInputImage(image.get());
            pass.setPass(way);
            image = pass.outputImage();
            // This leaves only the inner loop; the outer condition then ends the chain.
            if (!image)
                break;
        }
    }
    return image;
}
