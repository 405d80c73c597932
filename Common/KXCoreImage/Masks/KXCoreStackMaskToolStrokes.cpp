/*
 * Builds the images of a brush tool from filters that the caller supplies and that are changed in
 * place: the area of the strokes together, the last stroke alone, and the start of a new stroke.
 * Strokes are laid over a single-channel base from the spot colour filter, set to 0.
 */
#include "Common/KXCoreImage/Masks/KXCoreStackMaskToolStrokes.h"

#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterBrushMask.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterRadialGradientStroke.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterSpotColor.h"
#include "Platform/Core/KXErrors.h"

KXSharedPtrCpp<KXCoreImage> KXCoreStackMaskToolArea(KXCoreFilterBrushMask* brush, KXCoreFilterSpotColor* spot,
                                                    float scale)
{
    if (!brush || !spot)
        return {};
    // A brush without strokes means the whole area, so the result is filled with 1, not with the 0
    // that strokes are painted over.
    if (brush->strokeCount() == 0) {
        spot->setSingleChannelColor(1);
        return spot->outputImage();
    }
    spot->setSingleChannelColor(0);
    const KXSharedPtrCpp<KXCoreImage> black = spot->outputImage();
    brush->setMaskImage(black);
    brush->setScaleFactor(scale);
    return brush->outputImage();
}

int KXCoreStackMaskToolSingleLayerImage(KXCoreFilterBrushMask* brush, KXCoreImage* input, float scale,
                                        KXSharedPtrCpp<KXCoreImage>& out)
{
    // Without a brush or a last stroke the input is passed on, with a reference of its own. A null
    // input then ends in kKXErrBadData.
    if (KXCoreFilterRadialGradientStroke* stroke = brush ? brush->lastStroke() : nullptr) {
        stroke->setScaleFactor(scale);
        out = stroke->outputImage();
    } else {
        out = KXRetain(input);
    }
    KX_REQUIRE(out, kKXErrBadData);
    return kKXNoError;
}

void KXCoreStackMaskToolBeginStroke(KXCoreFilterBrushMask* brush, KXCoreFilterSpotColor* spot,
                                    const KXCoreFilterBrushMaskParams& params, const StrokeElement& element)
{
    if (!brush || !spot)
        return;
    spot->setSingleChannelColor(0);
    KXCoreFilterBrushMaskParams painting = params;
    // The stroke begins in paint mode whatever mode the caller's parameters hold; the change is
    // made in a copy.
    painting.paintMode = kKXCorePaintModePaint;
    const KXSharedPtrCpp<KXCoreImage> black = spot->outputImage();
    brush->setMaskImage(black);
    (void)brush->beginStroke(painting);
    StrokeElement last;
    if (params.connectToLast && brush->lastStroke() && brush->lastStroke()->lastElement(&last))
        (void)brush->addToStroke(last);
    (void)brush->addToStroke(element);
}
