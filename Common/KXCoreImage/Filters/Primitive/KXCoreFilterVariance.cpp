/*
 * Measures per pixel how far input 0 lies from input 1, as a squared difference times a gain. On
 * the CPU, applyToCPUImage() checks the formats, listens for a cancel and picks the sample type,
 * and squaredDifferences() then walks the rows and looks at the cancel flag before each. The flag
 * is a member that the progress callback writes, so two runs at once on one filter would overwrite
 * each other's state.
 */
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterVariance.h"

#include "Platform/Core/KXImageAccess.h"
#include "Platform/Core/KXProgress.h"

#include <atomic>

namespace {

// The three images must share the sample type, though their plane counts may differ. In 8 bits,
// 200 against a mean of 180 with a gain of 4 gives 255 · 4 · (20 / 255)² = 6.27, stored as 6.
template <class Sample>
int squaredDifferences(const __KXImage& source, const __KXImage& mean, __KXImage& destination, _KXRect rect, float gain,
                       const std::atomic<bool>& cancelled)
{
    constexpr float kMax = kKXSampleMax<Sample>;
    const int sourcePlanes = source.planes();
    const int meanPlanes = mean.planes();
    const int destinationPlanes = destination.planes();
    // Alpha is the source's last plane. Without one, -1 matches no channel below.
    const int alpha = source.hasAlpha() ? sourcePlanes - 1 : -1;
    // A channel that the destination lacks would be written into the next pixel, and one that the mean lacks read from
    // it: the destination keeps to its own planes, and a mean of fewer planes gives its last for the others.
    const int planes = std::min(sourcePlanes, destinationPlanes);
    KXImageAccess sourceRows(&source);
    KXImageAccess meanRows(&mean);
    KXImageAccess destinationRows(&destination);
    for (int y = rect.y; y < rect.bottom(); ++y) {
        // The caller learns of a cancel from its progress object.
        if (cancelled)
            return kKXNoError;
        const Sample* s = sourceRows.ReadRow<Sample>(y, rect.x, rect.width);
        const Sample* m = meanRows.ReadRow<Sample>(y, rect.x, rect.width);
        Sample* d = destinationRows.ReadWriteRow<Sample>(y, rect.x, rect.width);
        for (int x = 0; x < rect.width; ++x) {
            for (int c = 0; c < planes; ++c) {
                if (c == alpha) {
                    d[c] = Sample(kMax);
                    continue;
                }
                const float difference = (float(s[c]) - float(m[std::min(c, meanPlanes - 1)])) / kMax;
                // The square can't be negative, so for a gain of 0 or more an upper limit is
                // enough to keep the cast in range.
                d[c] = Sample(std::min(kMax * gain * difference * difference, kMax));
            }
            s += sourcePlanes;
            m += meanPlanes;
            d += destinationPlanes;
        }
    }
    return kKXNoError;
}

void noteCancel(__KXProgress*, void* context, bool cancel)
{
    // The context is the address that applyToCPUImage() registered, so it must stay valid until
    // the callback is removed.
    static_cast<std::atomic<bool>*>(context)->store(cancel);
}

} // namespace

const KXFilterDefinition KXCoreFilterVariance::kDefinition {
    .className = "KXCoreFilterVariance",
    .displayName = "FocusFusion",
    .name = "Variance",
    .vertex = KX_KERNEL(TwoInputs_vert),
    .fragment = KX_KERNEL(Variance_frag),
};

void KXCoreFilterVariance::copy(const KXCoreFilter* from)
{
    // The gain is a member and no parameter, so copying the base doesn't bring it along.
    if (const KXCoreFilterVariance* source = copyBase(from))
        mGain = source->mGain;
}

std::string KXCoreFilterVariance::description() const
{
    const _KXRectF e = inputExtent();
    return KXUtilsFormat("VARIANCE filter<%p inputImage:<%p, extent:(l:%.2f t:%.2f w:%.2f h:%.2f)>>", this,
                         inputImage(), e.x, e.y, e.width, e.height);
}

int KXCoreFilterVariance::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const
{
    const _KXRect pixels = KXRectFToKXRectISQ(rect);
    KX_REQUIRE(destination, kKXErrUnexpected);
    // A cancel of an earlier run is no cancel of this one.
    mCancelled = progress && KXProgressGetCancel(progress);
    if (progress)
        KXProgressAddCancelCB(progress, noteCancel, &mCancelled);
    // Once the callback is registered, each way out goes through here. A plain return would leave
    // the progress object with a pointer to this filter's flag, and its stage open.
    const auto finish = [&](int status) {
        if (progress) {
            KXProgressRemoveCancelCB(progress, noteCancel, &mCancelled);
            KXProgressDoProgressEndStage(progress);
        }
        return status;
    };
    const __KXImage* source = inputPixels(0);
    const __KXImage* mean = inputPixels(1);
    if (!source || !mean)
        return finish(KX_LOGGED(kKXErrUnexpected));
    // Samples of another size would be read and written past their rows.
    if (source->depth() != mean->depth() || source->depth() != destination->depth())
        return finish(KX_LOGGED(kKXErrBadFormat));
    int status = kKXNoError;
    // The depths are equal by now, so the source's sample size holds for all three images. Four
    // bytes are read as float.
    switch (KXImageGetPlaneBytes(source)) {
    case 1: status = squaredDifferences<uint8_t>(*source, *mean, *destination, pixels, mGain, mCancelled); break;
    case 2: status = squaredDifferences<uint16_t>(*source, *mean, *destination, pixels, mGain, mCancelled); break;
    case 4: status = squaredDifferences<float>(*source, *mean, *destination, pixels, mGain, mCancelled); break;
    default: return finish(KX_LOGGED(kKXErrBadFormat));
    }
    return finish(KX_LOGGED(status));
}
