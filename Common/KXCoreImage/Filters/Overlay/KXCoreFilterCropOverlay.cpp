/*
 * Turns the crop tool's parameters and its parent layer into one frame of drawing data and hands
 * that frame to either renderer. drawnFrame() gathers the scaled crop rectangle, the guide, the
 * mirrors and the straighten points; setUniforms() passes them to the kernel and applyToCPUImage()
 * to the CPU routine, so a change made in drawnFrame() reaches both. The straighten points and the
 * parent layer are plain members beside the parameters, which is why copy() carries them by hand.
 */
#include "Common/KXCoreImage/Filters/Overlay/KXCoreFilterCropOverlay.h"

#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/Filters/Overlay/IKXCoreOverlayLayer.h"
#include "Common/KXCoreImage/Filters/Overlay/KXOverlayFrame.h"
#include "Platform/Core/KXMatrix.h"
#include "Platform/Effects/KXEffectsToolOverlays.h"

const KXFilterDefinition KXCoreFilterCropOverlay::kDefinition {
    .className = "KXCoreFilterCropOverlay",
    .displayName = "Crop",
    .name = "CropFilterOverlay",
    .title = "CROP OVERLAY",
    .params = {
        typedParam<_KXRectF>(kKXCropOverlayCropRect, "Crop Rect", "KXRectF",
                             {.initial = kKXCropOverlayNoCrop,
                              .identity = kKXCropOverlayNoCrop,
                              .min = _KXRectF {0, 0, 0, 0},
                              .max = kKXCropOverlayNoCrop}),
        boolParam(kKXCropOverlayShowDetailGrid, "Show Detail Grid", {.initial = false}),
        boolParam(kKXCropOverlayShowStraightenTool, "Show Straighten Tool", {.initial = false}),
        hiddenParam(kKXCropOverlayType, 0),
        hiddenParam(kKXCropOverlayRotation, 0),
        hiddenParam(kKXCropOverlayFlipVertical, false),
        hiddenParam(kKXCropOverlayFlipHorizontal, false),
    },
    // The kernel draws in image positions, which the vertex kernel hands it.
    .vertex = KX_KERNEL(OneInputAndPosition_vert),
    .fragment = KX_KERNEL(CropOverlay_frag),
};

KX_REGISTER_FILTER(KXCoreFilterCropOverlay);

KXCoreFilterCropOverlay::KXCoreFilterCropOverlay() = default;

// Scales origin and size alike: at a scale factor of 0.25, a stored {400, 200, 800, 600} is drawn
// as {100, 50, 200, 150}. The stored parameter stays at full size.
_KXRectF KXCoreFilterCropOverlay::cropRect() const
{
    const _KXRectF r = paramKXRectF(kKXCropOverlayCropRect);
    const float s = scaleFactor();
    return {r.x * s, r.y * s, r.width * s, r.height * s};
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterCropOverlay::outputImage()
{
    return KXCoreImage::imageFromKXCoreFilter(this, inputExtent());
}

// The layer pointer is shared with the source and not owned, so the layer has to outlive the copy
// too, or be replaced through setParentLayer().
void KXCoreFilterCropOverlay::copy(const KXCoreFilter* from)
{
    if (const KXCoreFilterCropOverlay* source = copyBase(from)) {
        mParentLayer = source->mParentLayer;
        mStraightenStart = source->mStraightenStart;
        mStraightenEnd = source->mStraightenEnd;
    }
}

std::string KXCoreFilterCropOverlay::description() const
{
    const _KXRectF r = cropRect();
    const _KXRectF e = inputExtent();
    return KXUtilsFormat("CROP OVERLAY filter<%p, rect:(l:%.2f t:%.2f w:%.2f h:%.2f), inputImage:<%p, extent:(l:%.2f "
                         "t:%.2f w:%.2f h:%.2f)>>",
                         static_cast<const void*>(this), r.x, r.y, r.width, r.height,
                         static_cast<void*>(inputImageAtIndex(0)), e.x, e.y, e.width, e.height);
}

// The detail grid wins over the chosen guide: while it is shown, even kVeskCropOverlayNone is
// drawn as kVeskCropOverlayGrid.
KXEffectsCropFrame KXCoreFilterCropOverlay::drawnFrame() const
{
    // Image positions become the parent layer's local pixels.
    KXEffectsCropFrame frame {
        .space = KXOverlayFrame::toolSpace(mParentLayer),
        .crop = cropRect(),
        .showStraightenTool = showStraightenTool(),
        .straightenStart = {mStraightenStart.x, mStraightenStart.y},
        .straightenEnd = {mStraightenEnd.x, mStraightenEnd.y},
        .overlayType = showDetailGrid() ? int(kVeskCropOverlayGrid) : overlayType(),
    };
    // The guide is drawn in mirrored coordinates, so the rectangle and the matrix must change
    // together. Mirroring about zero turns the far edge into the near one, hence the size is
    // subtracted as well: a crop with y 20 and height 50 spans -70 to -20 afterwards, so its y
    // becomes -70. frame.crop itself stays unmirrored for the frame and handles.
    _KXRectF rotated = frame.crop;
    if (paramBool(kKXCropOverlayFlipHorizontal)) {
        rotated.y = -rotated.y - rotated.height;
        frame.overlayRotation.m[3] = -1;
    }
    // Independent of the mirror above; with both set, x and y are both negated, which is a half
    // turn.
    if (paramBool(kKXCropOverlayFlipVertical)) {
        rotated.x = -rotated.x - rotated.width;
        frame.overlayRotation.m[0] = -1;
    }
    frame.cropRotated = rotated;
    return frame;
}

void KXCoreFilterCropOverlay::setUniforms(KXFilterUniforms& uniforms) const
{
    const KXEffectsCropFrame frame = drawnFrame();
    KXOverlayFrame::setLayerUniforms(uniforms, frame.space);
    uniforms.set("uCropRect", frame.crop);
    uniforms.set("uShowStraightenTool", frame.showStraightenTool ? 1.0f : 0.0f);
    uniforms.set("uStraightenStartPt", frame.straightenStart);
    uniforms.set("uStraightenEndPt", frame.straightenEnd);
    uniforms.set("uOverlayType", frame.overlayType);
    uniforms.set("uOverlayRotation", frame.overlayRotation);
    uniforms.set("uCropRectRotated", frame.cropRotated);
}

int KXCoreFilterCropOverlay::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const
{
    // The CPU routine takes whole pixels, so the requested rectangle is converted first.
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    return KX_LOGGED(KXEffectsCropOverlay(inputPixels(), destination, &integerRect, progress, drawnFrame()));
}
