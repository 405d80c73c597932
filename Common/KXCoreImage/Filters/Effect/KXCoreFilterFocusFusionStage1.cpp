/*
 * Passes the focus maps to the code that chooses a source for each pixel: a kernel on the GPU,
 * KXEffectsFocusFusionSelect() on the CPU. The render overrides adapt the number of inputs to the
 * device, and setUniforms() tells the kernel how many are real. For the CPU, applyToCPUImage()
 * clears its own cancel flag, links it to the caller's progress, copies the maps to memory and
 * runs the selection with that flag.
 */
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterFocusFusionStage1.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/GPU/KXGPUDeviceMgr.h"
#include "Platform/Effects/KXEffectsFocusFusion.h"

#include <QScopeGuard>

#include <vector>

const KXFilterDefinition KXCoreFilterFocusFusionStage1::kDefinition {
    .className = "KXCoreFilterFocusFusionStage1",
    .displayName = "FocusFusion",
    .name = "FocusFusionStage1",
    .title = "FOCUS FUSION STAGE 1",
    .fragment = KX_KERNEL(FocusFusionStage1_frag),
};

void KXCoreFilterFocusFusionStage1::copy(const KXCoreFilter* from)
{
    if (const auto* source = copyBase(from)) {
        mA = source->mA;
        mB = source->mB;
        mC = source->mC;
        mD = source->mD;
        mInputLevel = source->mInputLevel;
        mSimplify = source->mSimplify;
    }
}

std::string KXCoreFilterFocusFusionStage1::description() const
{
    const _KXRectF e = inputExtent();
    return KXUtilsFormat("FOCUS FUSION STAGE 1 filter<%p inputImage:<%p, extent:(l:%.2f t:%.2f w:%.2f h:%.2f)>>",
                         static_cast<const void*>(this), static_cast<void*>(inputImage()), e.x, e.y, e.width, e.height);
}

// A device that can't take a varying number of inputs gets all 14 slots, even for three sources.
int KXCoreFilterFocusFusionStage1::inputImageCountForRender(KXGPUDeviceType type) const
{
    return KXGPUDeviceMgr::supportsDynamicInputImages(type) ? inputImageCount() : kMaxSources;
}

KXCoreImage* KXCoreFilterFocusFusionStage1::inputImageAtIndexForRender(int index, KXGPUDeviceType type) const
{
    KXCoreImage* image = index < inputImageCount() ? inputImageAtIndex(index) : nullptr;
    // An empty slot is filled with input 0 on such devices. With three sources, slots 3 to 13
    // repeat map 0, and uNumInputImages stays 3.
    if (!image && !KXGPUDeviceMgr::supportsDynamicInputImages(type))
        return inputImageAtIndex(0);
    return image;
}

void KXCoreFilterFocusFusionStage1::setUniforms(KXFilterUniforms& uniforms) const
{
    uniforms.set("uNumInputImages", inputImageCount());
    uniforms.set("uInputLevel", mInputLevel);
    uniforms.set("uSimplify", mSimplify);
    uniforms.set("uA", mA);
}

void KXCoreFilterFocusFusionStage1::cancelChanged(__KXProgress*, void* flag, bool cancel)
{
    KXProgressSetCancel(static_cast<__KXProgress*>(flag), cancel);
}

int KXCoreFilterFocusFusionStage1::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const
{
    KX_REQUIRE(destination, kKXErrUnexpected);
    const int depth = destination->depth();
    if (depth != 8 && depth != 16 && depth != 32)
        return kKXNoError;
    // Each pass starts uncancelled: a cancel of an earlier pass must not stop this one.
    KXProgressSetCancel(mCancelFlag.get(), false);
    mProgress = progress;
    if (mProgress)
        KXProgressAddCancelCB(mProgress, cancelChanged, mCancelFlag.get());
    // Runs on each return below, so a failed or cancelled pass also drops the callback and ends
    // the caller's stage.
    const auto finish = qScopeGuard([this] {
        if (!mProgress)
            return;
        KXProgressRemoveCancelCB(mProgress, cancelChanged, mCancelFlag.get());
        KXProgressDoProgressEndStage(mProgress);
    });
    // The selection reads memory copies of the maps.
    std::vector<KXImagePtr> copies;
    std::vector<const __KXImage*> maps;
    for (int k = 0; k < inputImageCount(); ++k) {
        if (KXProgressGetCancel(mCancelFlag.get()))
            return kKXErrCancelled;
        KXImagePtr copy;
        if (const int copied = KXImageCreateMemImageFromImage(inputPixels(k), copy.out()); copied != kKXNoError)
            return copied == kKXErrCancelled ? copied : KX_LOGGED(copied);
        // maps borrows what copies owns. Moving the pointer leaves the image where it is, so the
        // borrowed address holds as long as copies lives, which must be until the selection
        // returns. The position in maps is the source number, so the order must stay that of the
        // inputs.
        maps.push_back(copy.get());
        copies.push_back(std::move(copy));
    }
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    return KXEffectsFocusFusionSelect(maps, destination, &integerRect, mCancelFlag.get(), mSimplify, mInputLevel, mA);
}
