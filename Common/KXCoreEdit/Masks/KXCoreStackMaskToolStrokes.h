#pragma once

#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundle.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackItem.h"

class KXCoreFilterBrushMask;
class KXCoreFilterSpotColor;
class KXCorePixelPair;

// What the blur and chisel tools share: their strokes only mark where they act, painted on a black base.

/// The filter of a bundle's item, or null.
template <class Filter>
Filter* KXCoreStackMaskItemFilter(const KXCoreStackMaskBundle& bundle, int index)
{
    KXCoreStackItem* item = bundle.stackItemAtIndex(index);
    return item ? dynamic_cast<Filter*>(item->filter()) : nullptr;
}

/// Where a tool acts: the whole photo without strokes, else the strokes painted on black.
KXSharedPtrCpp<KXCoreImage> KXCoreStackMaskToolArea(KXCoreFilterBrushMask* brush, KXCoreFilterSpotColor* spot,
                                                    float scale);
/// What a single-layer request shows: the last stroke alone, or else the mask below; 1006 when neither exists.
int KXCoreStackMaskToolSingleLayerImage(KXCoreFilterBrushMask* brush, KXCoreImage* input, float scale,
                                        KXSharedPtrCpp<KXCoreImage>& out);
/// Starts a stroke of a tool, which always paints; the brush filter's own answers are not passed on.
void KXCoreStackMaskToolBeginStroke(KXCoreFilterBrushMask* brush, KXCoreFilterSpotColor* spot,
                                    const KXCoreFilterBrushMaskParams& params, const StrokeElement& element);

/// The quick mask of keep and drop strokes over the photo, built at half of `scale` (at most 2000 pixels wide) and
/// refined at full scale when asked: what the quick mask and the base mask's quick-mask way share.
int KXCoreStackMaskBuildQuickMask(KXCoreStackMaskBundle& bundle, KXCoreFilterBrushMask* keep,
                                  KXCoreFilterBrushMask* drop, bool refineEdge, float scale,
                                  KXSharedPtrCpp<KXCorePixelPair>& pixels);
