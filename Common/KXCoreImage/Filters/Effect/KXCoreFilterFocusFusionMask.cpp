/*
 * Turns the labels of a segment image into a black and white picture of one source's area. The GPU
 * gets the source count, the mask index and a texture rectangle as uniforms; on the CPU
 * applyToCPUImage() copies the segment image to memory and drawMask() compares labels row by row.
 * The progress object's callback and the row loop share mCancelled, a member of the filter, so two
 * CPU passes of one filter must not overlap.
 */
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterFocusFusionMask.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Core/KXProgress.h"

namespace {

// Stores the value it is given, so a withdrawn cancel clears the flag again. The context must be
// the atomic flag passed at registration.
void noteCancel(__KXProgress*, void* context, bool cancel)
{
    static_cast<std::atomic<bool>*>(context)->store(cancel);
}

/// Writes the mask of one source into `rect`: the maximum where the first channel of `segments` names source
/// `maskIndex` of `count`, 0 elsewhere, alpha at the maximum. Stops before a row once `cancelled` is set.
template <class Sample, class SegmentSample>
int drawMask(const __KXImage& segments, __KXImage& destination, _KXRect rect, int count, int maskIndex,
             const std::atomic<bool>& cancelled)
{
    constexpr float kMax = kKXSampleMax<Sample>;
    const int planes = destination.planes();
    // Alpha is the last plane; -1 matches no plane, so an image without alpha gets the mask value
    // in all of them.
    const int alpha = destination.hasAlpha() ? planes - 1 : -1;
    const int segmentPlanes = segments.planes();
    KXImageAccess segmentRows(&segments);
    KXImageAccess destinationRows(&destination);
    for (int y = rect.y; y < rect.bottom(); ++y) {
        if (cancelled)
            return kKXErrCancelled;
        const SegmentSample* s = segmentRows.ReadRow<SegmentSample>(y, rect.x, rect.width);
        Sample* d = destinationRows.ReadWriteRow<Sample>(y, rect.x, rect.width);
        for (int x = 0; x < rect.width; ++x) {
            // The half rounds to the nearest label, as k / N is rarely exact in integer samples.
            // With four sources and a maximum of 255, label 1 stored as 63 gives 0.988, which
            // would truncate to 0 but with the half becomes 1.
            const int band = int(float(s[x * segmentPlanes]) * (1 / kKXSampleMax<SegmentSample>)*float(count) + 0.5f);
            const Sample v = Sample(band == maskIndex ? kMax : 0);
            for (int c = 0; c < planes; ++c)
                d[c] = c == alpha ? Sample(kMax) : v;
            d += planes;
        }
    }
    return kKXNoError;
}

} // namespace

const KXFilterDefinition KXCoreFilterFocusFusionMask::kDefinition {
    .className = "KXCoreFilterFocusFusionMask",
    .displayName = "FocusFusionMask",
    .title = "FOCUS FUSION MASK",
    .vertex = KX_KERNEL(FocusFusionPixelCoord_vert),
    .fragment = KX_KERNEL(FocusFusionMask_frag),
};

KX_REGISTER_FILTER(KXCoreFilterFocusFusionMask);

void KXCoreFilterFocusFusionMask::copy(const KXCoreFilter* from)
{
    if (const auto* source = copyBase(from)) {
        mNumImages = source->mNumImages;
        mMaskIndex = source->mMaskIndex;
    }
}

std::string KXCoreFilterFocusFusionMask::description() const
{
    const _KXRectF e = inputExtent();
    return KXUtilsFormat("FOCUS FUSION MASK filter<%p inputImage:<%p, extent:(l:%.2f t:%.2f w:%.2f h:%.2f)>>",
                         static_cast<const void*>(this), static_cast<void*>(inputImage()), e.x, e.y, e.width, e.height);
}

void KXCoreFilterFocusFusionMask::setUniforms(KXFilterUniforms& uniforms) const
{
    uniforms.set("uNumInputImages", mNumImages);
    uniforms.set("uMaskIndex", mMaskIndex);
    const KXCoreImage* segments = inputImageAtIndex(0);
    KXFilterUniforms vertex = uniforms.vertexStage();
    vertex.set("uTexRect", segments ? segments->textureExtent() : _KXRectF {});
}

int KXCoreFilterFocusFusionMask::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const
{
    KX_REQUIRE(destination, kKXErrUnexpected);
    // Cleared before the callback is registered; the other way round, a cancel that had just come
    // in could be lost.
    mCancelled = false;
    if (progress)
        KXProgressAddCancelCB(progress, noteCancel, &mCancelled);
    // Each return after the registration goes through here, since the callback holds the address
    // of a member and must not outlast the pass.
    const auto finish = [&](int status) {
        if (progress)
            KXProgressRemoveCancelCB(progress, noteCancel, &mCancelled);
        return status;
    };
    const int depth = destination->depth();
    if (depth != 8 && depth != 16 && depth != 32)
        return finish(kKXNoError);
    const _KXRect area = KXRectFToKXRectISQ(rect);
    KXImagePtr segments;
    // A cancel is an ordinary outcome and is passed on unlogged; other failures are logged.
    if (const int copied = KXImageCreateMemImageFromImage(inputPixels(), segments.out()); copied != kKXNoError)
        return finish(copied == kKXErrCancelled ? copied : KX_LOGGED(copied));
    if (!segments || KXRectEmpty(segments->bounds()))
        return finish(KX_LOGGED(kKXErrUnexpected));
    // The copy is read in its own samples: a segment image of floats under a 16-bit destination is common, and its
    // bytes read as the destination's samples would give other labels (a shallower copy would be read past its rows).
    int status = kKXNoError;
    KXVisitSampleType(depth, [&]<class Sample>(Sample) {
        KXVisitSampleType(segments->depth(), [&]<class SegmentSample>(SegmentSample) {
            status = drawMask<Sample, SegmentSample>(*segments, *destination, area, mNumImages, mMaskIndex, mCancelled);
        });
    });
    return finish(status);
}
