/*
 * Runs a single Haar pass, on the GPU through uniforms or on the CPU through the effects library,
 * with direction, level and axis read from the same parameters on both paths. The area drawn and
 * the area asked of the input both come from one helper, which cuts the support to the input. The
 * CPU path can be stopped midway by a flag that the progress object's callback sets.
 */
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterHaarWavelet1D.h"

#include "Platform/Core/KXProgress.h"
#include "Platform/Effects/KXEffectsDetail.h"

const KXFilterDefinition KXCoreFilterHaarWavelet1D::kDefinition {
    .className = "KXCoreFilterHaarWavelet1D",
    .displayName = "HaarWavelet1D",
    .name = "HaarWavelet1D",
    .title = "HAAR WAVELET 1D",
    .params = {
        hiddenParam(kKXHaarWaveletDirection, 0),
        hiddenParam(kKXHaarWavelet1DInputLevel, 0),
        hiddenParam(kKXHaarWavelet1DPass, 0),
    },
    .vertex = KX_KERNEL(OneInputAndPosition_vert),
    .fragment = KX_KERNEL(HaarWavelet1D_frag),
};

KXCoreFilterHaarWavelet1D::KXCoreFilterHaarWavelet1D()
{
    // Each fetch reads one texel.
    setSamplerMagFilter(KXGPUSamplerDesc::Filter::Nearest);
    setSamplerMinFilter(KXGPUSamplerDesc::Filter::Nearest);
    setSamplerAddressMode(KXGPUSamplerDesc::AddressMode::ClampToEdge);
}

void KXCoreFilterHaarWavelet1D::copy(const KXCoreFilter* from)
{
    // The support is a plain member, not a parameter, so it has to be carried over here; the
    // cancel flag is left out on purpose of its own copy rules and belongs to one filter object.
    if (const auto* source = copyBase(from))
        mSupport = source->mSupport;
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterHaarWavelet1D::outputImage()
{
    return KXCoreImage::imageFromKXCoreFilter(this, supportWithinInput());
}

std::string KXCoreFilterHaarWavelet1D::description() const
{
    return describe();
}

std::string KXCoreFilterHaarWavelet1D::graphvizInfo() const
{
    return KXUtilsFormat("Input Level: %d\n%s%s", inputLevel(),
                         direction() == kWaveletForward ? "Forward transform\n" : "Backward transform\n",
                         pass() == kWaveletHorizontal ? "Horizontal pass\n" : "Vertical pass\n");
}

void KXCoreFilterHaarWavelet1D::setUniforms(KXFilterUniforms& uniforms) const
{
    const KXCoreImage* input = inputImage();
    // Without an input a unit rectangle stands in, so the size sent to the kernel is never zero
    // for that reason.
    const _KXRectF texture = input ? input->textureExtent() : _KXRectF {0, 0, 1, 1};
    // Any direction other than forward counts as backward, here and on the CPU path alike.
    uniforms.set("uIsForward", direction() == kWaveletForward ? 1 : 0);
    uniforms.set("uInputLevel", inputLevel());
    uniforms.set("uIsHorzPass", pass() == kWaveletHorizontal ? 1 : 0);
    uniforms.set("uTexRect", _KXVec4F {texture.x, texture.y, texture.width, texture.height});
}

int KXCoreFilterHaarWavelet1D::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const
{
    if (!destination || !inputPixels(0))
        return KX_LOGGED(kKXErrUnexpected);
    // Source and destination must cover the same bounds, since the pass pairs pixels by their
    // place in the whole block, not in the rectangle.
    if (!KXRectEqual(KXImageGetBounds(destination), KXImageGetBounds(inputPixels(0))))
        return KX_LOGGED(kKXErrUnexpected);
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    // The callback is added before the flag is read, so a cancel that arrives in between is still
    // seen. It must come off again with the same function and filter pointer before this returns,
    // or the progress object would keep a pointer to a filter that may be gone.
    KXProgressAddCancelCB(progress, &_progressCancelCB, const_cast<KXCoreFilterHaarWavelet1D*>(this));
    // The pass is over the destination's bounds; only the rectangle is written. A cancelled pass leaves the rows it
    // didn't reach as they were and answers 0: the render's progress tells of the cancel. The rows look at the
    // progress object itself, which the flag follows.
    const int status = mCancelled.value ? kKXErrCancelled
                                        : KXEffectsHaarWaveletPass(inputPixels(0), destination, &integerRect, progress,
                                                                   direction() == kWaveletForward,
                                                                   pass() == kWaveletHorizontal, inputLevel());
    KXProgressRemoveCancelCB(progress, &_progressCancelCB, const_cast<KXCoreFilterHaarWavelet1D*>(this));
    return status == kKXErrCancelled ? kKXNoError : KX_LOGGED(status);
}

void KXCoreFilterHaarWavelet1D::_progressCancelCB(__KXProgress*, void* filter, bool cancel)
{
    if (filter)
        static_cast<KXCoreFilterHaarWavelet1D*>(filter)->mCancelled.value = cancel;
}

_KXRectF KXCoreFilterHaarWavelet1D::supportWithinInput() const
{
    // The default support cut to an input of 0, 0, 640, 480 gives just that extent; with no input
    // the support stays whole.
    const KXCoreImage* input = inputImageAtIndex(0);
    return input ? KXRectFIntersect(mSupport, input->extent()) : mSupport;
}
