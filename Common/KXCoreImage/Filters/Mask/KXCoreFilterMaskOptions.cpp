/*
 * Applies a mask's finishing settings by running the input through a row of other filters, each
 * made for the moment. A stage is set up, given the image so far through runStage and asked for
 * its output, which becomes the image so far; the filter itself keeps nothing but its parameters.
 * Order matters, because a stage reads what the one before it made: window, levels, density, fade,
 * sky shift, edge shift, feather. Whole percents are brought to the stages' own ranges here, by a
 * factor of 0.01 or by the static conversions.
 */
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterMaskOptions.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterGaussianBlur.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterBlendMasks.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterLevels.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterSpotColor.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterWindow.h"

#include <cmath>

// The listed parameters start at their identity, so a fresh filter passes its input through. The
// two "Black" and the two "White" labels are told apart by their keys alone.
const KXFilterDefinition KXCoreFilterMaskOptions::kDefinition {
    .className = "KXCoreFilterMaskOptions",
    .displayName = "Mask Options",
    .params =
        {
            intParam(kKXMaskOptionsDensity, "Density", {.initial = 100, .identity = 100, .min = 0, .max = 100}),
            intParam(kKXMaskOptionsFeather, "Feather", {.initial = 0, .identity = 0, .min = 0, .max = 100}),
            intParam(kKXMaskOptionsWindowBlack, "Black", {.initial = 0, .identity = 0, .min = 0, .max = 100}),
            intParam(kKXMaskOptionsWindowWhite, "White", {.initial = 100, .identity = 100, .min = 0, .max = 100}),
            intParam(kKXMaskOptionsLevelsBlack, "Black", {.initial = 0, .identity = 0, .min = 0, .max = 100}),
            intParam(kKXMaskOptionsLevelsMidPt, "MidPt", {.initial = 50, .identity = 50, .min = 0, .max = 100}),
            intParam(kKXMaskOptionsLevelsWhite, "White", {.initial = 100, .identity = 100, .min = 0, .max = 100}),
            intParam(kKXMaskOptionsShiftEdgeSky, "Shift Edge Sky",
                     {.initial = 0, .identity = 0, .min = -100, .max = 100}),
            intParam(kKXMaskOptionsShiftEdge, "Shift Edge", {.initial = 0, .identity = 0, .min = -100, .max = 100}),
            hiddenParam(kKXMaskOptionsFade, 0),
        },
};

KX_REGISTER_FILTER(KXCoreFilterMaskOptions);

namespace {

/// The output of a stage filter over the current image, which the image's copy of the filter keeps.
KXSharedPtrCpp<KXCoreImage> runStage(KXCoreFilter& stage, const KXSharedPtrCpp<KXCoreImage>& current)
{
    // Without an image the stage's input stays unset, and the stage decides what its output is.
    if (current)
        stage.setInputImage(current.get());
    return stage.outputImage();
}

// Both opacities are 1, so neither mask is weakened before the mode combines them. A null mask
// leaves its input unset.
KXSharedPtrCpp<KXCoreImage> blendMasks(const KXSharedPtrCpp<KXCoreImage>& first,
                                       const KXSharedPtrCpp<KXCoreImage>& second, KXBlendMode mode)
{
    KXCoreFilterBlendMasks blend;
    blend.setBlendMode(mode);
    blend.setMask1Opacity(1);
    blend.setMask2Opacity(1);
    if (first)
        blend.setInputMask1(first.get());
    if (second)
        blend.setInputMask2(second.get());
    return blend.outputImage();
}

KXSharedPtrCpp<KXCoreImage> shiftLevelsMidPt(const KXSharedPtrCpp<KXCoreImage>& current, double midPt)
{
    KXCoreFilterLevels levels;
    levels.setMidPt(float(midPt));
    return runStage(levels, current);
}

KXSharedPtrCpp<KXCoreImage> gaussianBlur(const KXSharedPtrCpp<KXCoreImage>& current, double radius)
{
    KXCoreFilterGaussianBlur blur(false);
    blur.setRadius(float(radius));
    return runStage(blur, current);
}

} // namespace

// The pieces run from 0.5 to 4 for 1 to 20, from 5 to 64 for 21 to 50, and from 65 up after that.
// For example, 35 gives 5 + 14 × 59 / 29 ≈ 33.5 pixels.
double KXCoreFilterMaskOptions::featherRadius(int feather)
{
    if (feather <= 0)
        return 0;
    if (feather <= 20)
        return 0.5 + (feather - 1) * (3.5 / 19);
    if (feather <= 50)
        return 5 + (feather - 21) * (59.0 / 29);
    return 65 + (feather - 51) * (135.0 / 49);
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterMaskOptions::outputImage()
{
    KXSharedPtrCpp<KXCoreImage> current = inputImageAtIndexShared(0);

    const int windowBlack = this->windowBlack();
    const int windowWhite = this->windowWhite();
    if (windowBlack != 0 || windowWhite != 100) {
        KXCoreFilterWindow window;
        window.setWhite(float(windowWhite * 0.01));
        window.setBlack(float(windowBlack * 0.01));
        current = runStage(window, current);
    }

    const int levelsBlack = this->levelsBlack();
    const int levelsMidPt = this->levelsMidPt();
    const int levelsWhite = this->levelsWhite();
    // A midpoint of 50 maps to (47 + 3) × 0.01 = 0.5, and 25 to 0.265.
    if (levelsBlack != 0 || levelsMidPt != 50 || levelsWhite != 100) {
        KXCoreFilterLevels levels;
        levels.setBlack(float(levelsBlack * 0.01));
        levels.setMidPt(float(levelsMidPtValue(levelsMidPt)));
        levels.setWhite(float(levelsWhite * 0.01));
        current = runStage(levels, current);
    }

    const int density = this->density();
    // At density 60 the constant is 0.4: a mask value of 0 rises to 0.4, 0.5 rises to 0.7, and 1
    // stays 1.
    if (density < 100) {
        // The union with a constant c gives 1 − (1 − c)(1 − m) = 1 − (density / 100)(1 − m).
        KXCoreFilterSpotColor spot;
        spot.setSingleChannelColor(float(1 - density * 0.01));
        // A constant colour has no size of its own, so it takes the picture's rectangle at 100 %,
        // brought to the present scale.
        spot.setExtent(KXRectFZoom(origImageRectAt100(), 1, scaleFactor()));
        current = blendMasks(spot.outputImage(), current, kKXBlendModeMaskMax);
    }

    const int fade = this->fade();
    const int shiftEdgeSky = this->shiftEdgeSky();
    const int shiftEdge = this->shiftEdge();
    const int feather = this->feather();
    if (fade != 0 && current) {
        // The sign of the fade only picks the blend mode below. A fade of 50 on an image 2000 wide
        // blurs by 0.5 × 2000 × 0.05 = 50. The width is that of the image as it stands, so
        // scaleFactor isn't applied as it is for the feather.
        const double radius = std::abs(fade * 0.01) * current->extent().width * 0.05;
        const KXSharedPtrCpp<KXCoreImage> blurred = gaussianBlur(current, radius);
        current = blendMasks(current, blurred, fade > 0 ? kKXBlendModeMaskMin : kKXBlendModeMaskMax);
    }
    if (shiftEdgeSky != 0)
        current = shiftLevelsMidPt(current, shiftEdgeSkyMidPt(shiftEdgeSky));
    if (shiftEdge != 0)
        current = shiftLevelsMidPt(current, shiftEdgeMidPt(shiftEdge));
    // The radius is in pixels at 100 %: a feather of 50 gives 64, which becomes 32 at half scale.
    // Coming last, the soft ramp isn't reshaped by the levels stages.
    if (feather > 0)
        current = gaussianBlur(current, scaleFactor() * featherRadius(feather));
    return current;
}
