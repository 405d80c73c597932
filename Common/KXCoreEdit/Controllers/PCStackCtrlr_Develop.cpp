/*
 * Turns outside input into settings on the develop bundles. setCustomWB averages a small patch of
 * base pixels and stores per-channel gains in the color bundle. The two lens methods write to the
 * lens correction bundle: each saves the detected lens as its automatic settings and then sets the
 * lens to use, which setUpLensCorrectionData may take from a user override or from names the
 * bundle already has. None of them renders or invalidates anything, so that is up to the caller.
 */
#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleChild.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleColorTone.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackMips.h"
#include "Common/KXCoreImage/Engine/KXCorePixelPair.h"
#include "Common/KXCoreImage/Filters/Raw/Develop/KXLensData.h"
#include "Common/KXCoreImage/Filters/Raw/Develop/KXLensMgr.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Core/KXStopwatch.h"
#include "Platform/Document/KXImageFormat.h"
#include "Platform/Rawlix/IKXRawlixData.h"
#include "Platform/Rawlix/KXDocRawData.h"
#include "Platform/Rawlix/KXRawProxyBuilder.h"

#include <algorithm>

// What the develop group is given from outside: a white balance picked on the photo, and the lens found for it (or
// the user's override of that lens).

int PCStackCtrlr::setCustomWB(_KXPointF point)
{
    // Two pixels to each side of the point: a pick at (100, 50) covers x 98 to 102 and y 48 to 52.
    const _KXRect box = KXRectFToKXRectISQ({point.x - 2, point.y - 2, 5, 5});
    IKXRawlixData* data = nullptr;
    KX_TRY(KXDocRawDataGetRawlixData(rawData(), &data));
    KXCoreStackMips* const mips = chromaMips();
    const _KXRect clipped = KXRectIntersect(box, mips->bounds());
    // A pick wholly outside the photo is no error; the white balance stays as it was.
    if (KXRectEmpty(clipped))
        return kKXNoError;
    KXSharedPtrC<__KXImage> pixels;
    KX_TRY(mips->pixelPair()->createCPUSubPixels(KXRectToKXRectF(clipped), pixels));
    double sum[3] = {0, 0, 0};
    const _KXRect bounds = KXImageGetBounds(pixels.get());
    for (int y = bounds.y; y < bounds.y + bounds.height; ++y)
        for (int x = bounds.x; x < bounds.x + bounds.width; ++x) {
            const _KXVec4F pixel = KXImageGetPixel(pixels.get(), x, y);
            sum[0] += pixel.x;
            sum[1] += pixel.y;
            sum[2] += pixel.z;
        }
    // Counted from the pixels actually fetched, not from the 5 x 5 box: a pick at the corner (0,
    // 0) keeps 3 x 3 of them and divides by 9.
    const double count = double(bounds.width) * bounds.height;
    float average[3];
    for (int channel = 0; channel < 3; ++channel) {
        average[channel] = float(sum[channel] / count);
        // Too dark or clipped: nothing to learn from the point.
        if (average[channel] < 0.0001f || average[channel] > 0.99f)
            return kKXNoError;
    }
    auto* colorTone = static_cast<KXCoreStackBundleColorTone*>(colorBundle());
    // Has to come before the largest channel is taken, so that the gains are worked out from one
    // set of averages.
    if (colorTone->decodeMode() != kRawDecodeModeNormal)
        KXRawProxyBuilder::adjustNegativePickWB(data->isNonRaw(), average[0], average[1], average[2]);
    const float largest = std::max({average[0], average[1], average[2]});
    colorTone->setCustomWB(true);
    // The gains lift each channel to the strongest one, which makes the patch neutral. Averages of
    // 0.5, 0.4 and 0.25 give 1, 1.25 and 2, so no gain is below 1.
    colorTone->setCustomWBColor({largest / average[0], largest / average[1], largest / average[2]});
    // Called last, once the custom color it goes with is in place.
    colorTone->updateTempTintKelvin();
    return kKXNoError;
}

int PCStackCtrlr::setUpLensCorrectionData(KXLensData& lens)
{
    auto* bundle = dynamic_cast<KXCoreStackBundleChildLensCorrection*>(lensCorrectionBundle());
    KX_REQUIRE(bundle, kKXErrNotFound);
    KXElapsedTime elapsed(logPerformance());
    QString maker, model, styleID;
    float distortion = 0, vignette = 0, midpoint = 0, purple = 0, green = 0, strength = 0;
    // The override is looked up only while the bundle is inactive, so an active correction isn't
    // replaced by it. The lookup goes by the detected maker and model and fills the local values.
    if (!bundle->isActive()
        && KXLensMgr::sharedInstance()->userLensOverrideCopy(lens.lensMaker, lens.lensModel, maker, model, distortion,
                                                             vignette, midpoint, purple, green, strength, styleID)) {
        elapsed.mark("lensMgr->userLensOverrideCopy");
        // The lens as detected is saved, not the override, so the automatic settings keep
        // describing what was found.
        bundle->saveAutoSettings(lens.cameraMaker, lens.cameraModel, lens.lensMaker, lens.lensModel, lens.aperture,
                                 lens.focalLength, lens.focalLengthIn35mm);
        elapsed.mark("lensMgr->saveAutoSettings");
        // Only the lens names come from the override; the camera, aperture and focal lengths are
        // still the detected ones.
        bundle->setLensData(lens.cameraMaker, lens.cameraModel, maker, model, lens.aperture, lens.focalLength,
                            lens.focalLengthIn35mm, false);
        bundle->setManualInfo(distortion, vignette, midpoint, purple, green, strength);
        bundle->setPresetStyleID(styleID);
        elapsed.mark("bundle->setLensData");
    } else {
        bundle->saveAutoSettings(lens.cameraMaker, lens.cameraModel, lens.lensMaker, lens.lensModel, lens.aperture,
                                 lens.focalLength, lens.focalLengthIn35mm);
        // Decided name by name: a bundle with a lens model but no lens maker keeps its model and
        // takes the detected maker.
        const auto either = [](const QString& own, const QString& found) { return own.isEmpty() ? found : own; };
        bundle->setLensData(
            either(bundle->cameraMake(), lens.cameraMaker), either(bundle->cameraModel(), lens.cameraModel),
            either(bundle->lensMaker(), lens.lensMaker), either(bundle->lensModel(), lens.lensModel), true);
    }
    if (logPerformance())
        elapsed.logReport("PCStackCtrlr::setUpLensCorrectionData");
    return kKXNoError;
}

// Unlike setUpLensCorrectionData, this takes the names from the data as they are: they replace
// those in the bundle, and no user override is consulted.
int PCStackCtrlr::setLensCorrectionData(const void* lensCorrectionData)
{
    KX_REQUIRE(lensCorrectionData, kKXErrNotImplemented);
    KX_REQUIRE(developGroup(), kKXErrNoObject);
    auto* bundle = dynamic_cast<KXCoreStackBundleChildLensCorrection*>(lensCorrectionBundle());
    KX_REQUIRE(bundle, kKXErrNotFound);
    CFStringRef cameraMake = nullptr, cameraModel = nullptr, lensMake = nullptr, lensModel = nullptr;
    float aperture = 0, focalLength = 0, focalLength35 = 0;
    KX_TRY(KXImageFormatGetLensCorrectionData2(lensCorrectionData, &cameraMake, &cameraModel, &lensMake, &lensModel,
                                               &aperture, &focalLength, &focalLength35));
    // A string the data doesn't supply stays a null reference and becomes an empty QString.
    const auto text = [](CFStringRef value) { return value ? value->toQString() : QString(); };
    bundle->saveAutoSettings(text(cameraMake), text(cameraModel), text(lensMake), text(lensModel), aperture,
                             focalLength, focalLength35);
    bundle->setLensData(text(cameraMake), text(cameraModel), text(lensMake), text(lensModel), true);
    return kKXNoError;
}
