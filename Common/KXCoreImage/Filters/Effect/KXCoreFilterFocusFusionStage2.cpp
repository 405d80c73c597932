/*
 * Composes the final picture from the segment image at input 0 and the sources from input 1 on.
 * The GPU reads them through the kernel with the count, rectangles and settings from
 * setUniforms(); the CPU path copies the inputs to memory and calls
 * KXEffectsFocusFusionComposite(). As the segment image takes the first slot, source k sits at
 * input k + 1, and the counts and loops here allow for that extra input.
 */
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterFocusFusionStage2.h"

#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/GPU/KXGPUDeviceMgr.h"
#include "Platform/Effects/KXEffectsFocusFusion.h"

#include <QScopeGuard>

#include <vector>

const KXFilterDefinition KXCoreFilterFocusFusionStage2::kDefinition {
    .className = "KXCoreFilterFocusFusionStage2",
    .displayName = "FocusFusionStage2",
    .title = "FOCUS FUSION STAGE 2",
    .vertex = KX_KERNEL(OneInputAndPosition_vert),
    .fragment = KX_KERNEL(FocusFusionStage2_frag),
};

void KXCoreFilterFocusFusionStage2::copy(const KXCoreFilter* from)
{
    if (const auto* source = copyBase(from)) {
        mA = source->mA;
        mB = source->mB;
        mC = source->mC;
        mD = source->mD;
        mInputLevel = source->mInputLevel;
        mShowSegments = source->mShowSegments;
    }
}

std::string KXCoreFilterFocusFusionStage2::description() const
{
    const _KXRectF e = inputExtent();
    return KXUtilsFormat("FOCUS FUSION STAGE 2 filter<%p inputImage:<%p, extent:(l:%.2f t:%.2f w:%.2f h:%.2f)>>",
                         static_cast<const void*>(this), static_cast<void*>(inputImage()), e.x, e.y, e.width, e.height);
}

int KXCoreFilterFocusFusionStage2::inputImageCountForRender(KXGPUDeviceType type) const
{
    // One slot more than the sources need, for the segment image.
    return KXGPUDeviceMgr::supportsDynamicInputImages(type) ? inputImageCount() : kMaxSources + 1;
}

KXCoreImage* KXCoreFilterFocusFusionStage2::inputImageAtIndexForRender(int index, KXGPUDeviceType type) const
{
    KXCoreImage* image = index < inputImageCount() ? inputImageAtIndex(index) : nullptr;
    // Unused slots get the segment image as a filler on devices with a fixed number of inputs;
    // uNumInputImages counts sources alone, so the fillers stay outside the count.
    if (!image && !KXGPUDeviceMgr::supportsDynamicInputImages(type))
        return inputImageAtIndex(0);
    return image;
}

void KXCoreFilterFocusFusionStage2::setUniforms(KXFilterUniforms& uniforms) const
{
    uniforms.set("uNumInputImages", std::max(sourceCount(), 0));
    uniforms.set("uInputLevel", mInputLevel);
    uniforms.set("uShowSegments", mShowSegments);
    uniforms.set("uB", mB);
    const KXCoreImage* segments = inputImageAtIndex(0);
    const KXCoreImage* source = sourceCount() > 0 ? inputImageAtIndex(1) : nullptr;
    const _KXRectF labelTexture = segments ? segments->textureExtent() : _KXRectF {};
    uniforms.set("uTexRect", labelTexture);
    // The labels and the sources have their own rectangles because the segment image can be larger
    // than the pictures. The first source stands for all, which share one size; without one the
    // label rectangle serves for both.
    uniforms.set("uSourceRect", source ? source->textureExtent() : labelTexture);
}

void KXCoreFilterFocusFusionStage2::cancelChanged(__KXProgress*, void* flag, bool cancel)
{
    KXProgressSetCancel(static_cast<__KXProgress*>(flag), cancel);
}

int KXCoreFilterFocusFusionStage2::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const
{
    KX_REQUIRE(destination, kKXErrUnexpected);
    // Every label names a source: without one there is nothing to take a pixel from.
    KX_REQUIRE(sourceCount() > 0, kKXErrUnexpected);
    // Each pass starts uncancelled: a cancel of an earlier pass must not stop this one.
    KXProgressSetCancel(mCancelFlag.get(), false);
    if (progress)
        KXProgressAddCancelCB(progress, cancelChanged, mCancelFlag.get());
    // Set up before the depth test, so that the early return there also removes the callback.
    const auto finish = qScopeGuard([this, progress] {
        if (progress)
            KXProgressRemoveCancelCB(progress, cancelChanged, mCancelFlag.get());
    });
    const int depth = destination->depth();
    if (depth != 8 && depth != 16 && depth != 32)
        return kKXNoError;
    // The composite reads memory copies of the segment image and the sources.
    std::vector<KXImagePtr> copies;
    // Up to and including sourceCount(): three sources make four copies, the segment image at 0
    // and the sources at 1 to 3.
    for (int k = 0; k <= sourceCount(); ++k) {
        if (KXProgressGetCancel(mCancelFlag.get()))
            return kKXErrCancelled;
        KXImagePtr copy;
        if (const int copied = KXImageCreateMemImageFromImage(inputPixels(k), copy.out()); copied != kKXNoError)
            return copied == kKXErrCancelled ? copied : KX_LOGGED(copied);
        KX_REQUIRE(copy, kKXErrUnexpected);
        copies.push_back(std::move(copy));
    }
    // Leaving out copies[0] makes entry k source k again, the number the labels use. The pointers
    // are borrowed from copies.
    const std::vector<const __KXImage*> sources(copies.begin() + 1, copies.end());
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    // The CPU composite takes B times 1.5, so 0.5 arrives as 0.75, while the kernel gets B
    // unchanged.
    return KXEffectsFocusFusionComposite(copies[0].get(), sources, destination, &integerRect, mCancelFlag.get(),
                                         KXImageGetBounds(copies[0].get()), mInputLevel, mB * 1.5f, mShowSegments);
}

_KXRectF KXCoreFilterFocusFusionStage2::outputExtent() const
{
    // The picture covers the sources, whatever the smoothing of the segment image added around them.
    return sourceCount() > 0 ? inputExtent(1) : inputExtent(0);
}
