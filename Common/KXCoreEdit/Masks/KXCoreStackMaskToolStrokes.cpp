/*
 * Turns brush strokes into mask images for the mask tools, and builds a quick mask from keep and
 * drop strokes. The tool functions share one spot colour filter as the base under the strokes, so
 * each sets the colour it needs before asking for the image. The quick mask is computed on a
 * reduced photo and carries a scale factor that leads back to the photo's size.
 */
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskToolStrokes.h"

#include "Common/KXCoreEdit/Stack/KXCoreStackQuickMask.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Engine/KXCorePixelPair.h"
#include "Common/KXCoreImage/Filters/Base/IKXCoreStackCtrlr.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterBrushMask.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterRadialGradientStroke.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterSpotColor.h"
#include "Platform/Core/KXErrors.h"

KXSharedPtrCpp<KXCoreImage> KXCoreStackMaskToolArea(KXCoreFilterBrushMask* brush, KXCoreFilterSpotColor* spot,
                                                    float scale)
{
    // Without strokes the area is filled with 1 and the brush filter is left out altogether; with
    // strokes the base is 0 and only painted parts count.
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
    // `brush` may be null; that is handled like a brush without strokes and falls back to `input`.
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
    spot->setSingleChannelColor(0);
    // A copy, because the caller's parameters are const and may ask for another paint mode.
    KXCoreFilterBrushMaskParams painting = params;
    painting.paintMode = kKXCorePaintModePaint;
    const KXSharedPtrCpp<KXCoreImage> black = spot->outputImage();
    brush->setMaskImage(black);
    (void)brush->beginStroke(painting);
    StrokeElement last;
    if (params.connectToLast && brush->lastStroke() && brush->lastStroke()->lastElement(&last))
        (void)brush->addToStroke(last);
    (void)brush->addToStroke(element);
}

int KXCoreStackMaskBuildQuickMask(KXCoreStackMaskBundle& bundle, KXCoreFilterBrushMask* keep,
                                  KXCoreFilterBrushMask* drop, bool refineEdge, float scale,
                                  KXSharedPtrCpp<KXCorePixelPair>& pixels)
{
    pixels.reset();
    IKXCoreStackCtrlr* ctrlr = bundle.stackCtrlr();
    const float relative = ctrlr->relative100Scale();
    auto builder = KXMakeShared<KXCoreStackQuickMask>();
    const _KXRectF rect = ctrlr->origImageRectAt100();
    const int threads = ctrlr->maxCPUs();
    // The request is for half the scale: at `scale` 1 `calcScale` is given 0.5.
    const float working = KXCoreStackQuickMask::calcScale(rect, scale * 0.5f);
    __KXImage* photoCopy = nullptr;
    KX_TRY(ctrlr->imagePixelsAt100Copy(photoCopy));
    const KXImagePtr photo = KXAdoptC(photoCopy);
    KXImagePtr scaled;
    // The photo copy is already at `relative`, so only the ratio is applied. With `working` 0.25
    // and `relative` 0.5 it shrinks by 0.5, and the apply scale set below becomes 2.
    KX_TRY(KXImageCreateScaledImage2(photo, working / relative, 0, KXBlitMode(3), scaled.out()));
    __KXImage* keepOut = nullptr;
    __KXImage* dropOut = nullptr;
    // The strokes are drawn into the bounds of the scaled photo, so that their pixels line up with
    // it.
    const int status = builder->createBrushPixels(keep, drop, working, KXRectToKXRectF(KXImageGetBounds(scaled)),
                                                  ctrlr->preferGPU(), threads, keepOut, dropOut);
    // Both outputs are adopted before the status is checked, so that one already made is released
    // if the call failed.
    const KXImagePtr keepPixels = KXAdoptC(keepOut);
    const KXImagePtr dropPixels = KXAdoptC(dropOut);
    KX_TRY(status);
    builder->setKeepPixels(keepPixels);
    builder->setDropPixels(dropPixels);
    builder->setImagePixels(scaled);
    builder->setApplyScale(1 / (working / relative));
    KXCorePixelPair* made = nullptr;
    KX_TRY(builder->createMaskPixels(made));
    KXSharedPtrCpp<KXCorePixelPair> mask = KXAdopt(made);
    // Only a scale of exactly 1 is refined, and against the unscaled `photo` rather than `scaled`.
    if (scale == 1.0f && refineEdge) {
        KXCorePixelPair* refined = nullptr;
        KX_TRY(builder->createRefinedMask(mask, photo, ctrlr->preferGPU(), threads, nullptr, refined));
        mask = KXAdopt(refined);
    }
    // Assigned last, so `pixels` stays empty after any failure above.
    pixels = std::move(mask);
    return kKXNoError;
}
