/*
 * Runs the image through a fixed chain of eight kept stages, with no kernel of its own. Most
 * stages read the one before; the glow is the branch, taking both the output of the shadows stage
 * and a blurred copy of it. No stage is skipped at a neutral value, so each slider is written to
 * its stage on each output, and one moved back to 0 replaces the value the kept stage still had.
 */
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterHDRLook.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreFilterStage.h"

// Compression starts at 1 and detail at 0.2, so a new filter changes the image; only with all
// eight at 0 do the parameters sit at their identity.
const KXFilterDefinition KXCoreFilterHDRLook::kDefinition {
    .className = "KXCoreFilterHDRLook",
    .displayName = "HDRLook",
    .name = "HDRLook",
    .params =
        {
            floatParam(kKXHDRLookCompression, "Compression", {.initial = 1, .identity = 0, .min = 0, .max = 2}),
            floatParam(kKXHDRLookDetail, "Detail", {.initial = 0.2f, .identity = 0, .min = -1, .max = 1}),
            floatParam(kKXHDRLookClarity, "Clarity", {.initial = 0, .identity = 0, .min = 0, .max = 1}),
            floatParam(kKXHDRLookHilights, "Highlights", {.initial = 0, .identity = 0, .min = -1, .max = 1}),
            floatParam(kKXHDRLookShadows, "Shadows", {.initial = 0, .identity = 0, .min = -1, .max = 1}),
            floatParam(kKXHDRLookVibrance, "Vibrance", {.initial = 0, .identity = 0, .min = -1, .max = 1}),
            floatParam(kKXHDRLookGlow, "Glow", {.initial = 0, .identity = 0, .min = 0, .max = 1}),
            floatParam(kKXHDRLookGrunge, "Grunge", {.initial = 0, .identity = 0, .min = 0, .max = 1}),
        },
};

KX_REGISTER_FILTER(KXCoreFilterHDRLook);

KXSharedPtrCpp<KXCoreImage> KXCoreFilterHDRLook::outputImage()
{
    KXCoreImage* input = inputImage();
    if (!input) {
        KX_LOGGED(kKXErrNoObject);
        return nullptr;
    }
    const float shorter = std::min(input->extent().width, input->extent().height);
    // All stages have to be there before the first is used, since the code below dereferences them
    // unchecked. The first one that fails ends the test and the output is null, not a partial
    // look.
    if (!KXHeldStage(mDetail) || !KXHeldStage(mCompression) || !KXHeldStage(mClarity) || !KXHeldStage(mShadows)
        || !KXHeldStage(mBlur, false) || !KXHeldStage(mGlow) || !KXHeldStage(mVibrance) || !KXHeldStage(mGrunge)) {
        KX_LOGGED(kKXErrUnexpected);
        return nullptr;
    }
    const auto run = [](KXCoreFilter& stage, const KXSharedPtrCpp<KXCoreImage>& image) {
        stage.setInputImage(image.get());
        return stage.outputImage();
    };

    mDetail->setAmount(detailAmount());
    // The input is a raw pointer here; retaining it gives the shared pointer that run takes.
    KXSharedPtrCpp<KXCoreImage> current = run(*mDetail, KXRetain(input));
    mCompression->setAmount(compressionAmount());
    current = run(*mCompression, current);
    mClarity->setParamFloat(kKXClarityAmount, clarityAmount());
    current = run(*mClarity, current);
    mShadows->setShadowStrength(shadowsAmount());
    mShadows->setHilightStrength(hilightsAmount());
    current = run(*mShadows, current);

    // 1 % of the shorter side, before the blur's own scale factor.
    mBlur->setRadius(glowAmount() > 0 ? shorter * 0.01f : 0);
    // The radius for a 4000 x 3000 image is 30, and 0 when there is no glow. The blur's result is
    // kept apart from current, because the glow needs the sharp image as well.
    const KXSharedPtrCpp<KXCoreImage> blurred = run(*mBlur, current);
    mGlow->setAmount(glowAmount());
    mGlow->setBlendMode(kKXBlendModeSoftLight);
    // The sharp layer is asked of the shadows stage again. Its input and strengths must not change
    // between the two calls, or the layers would come from different pictures.
    const KXSharedPtrCpp<KXCoreImage> below = mShadows->outputImage();
    mGlow->setInputBelowImage(below.get());
    mGlow->setInputAboveImage(blurred.get());
    current = mGlow->outputImage();

    mVibrance->setAmount(vibranceAmount());
    current = run(*mVibrance, current);
    mGrunge->setAmount(grungeAmount());
    mGrunge->setBlendMode(kKXBlendModeMultiply);
    return run(*mGrunge, current);
}

std::string KXCoreFilterHDRLook::description() const
{
    const _KXRectF e = inputExtent();
    return KXUtilsFormat("HDR LOOK filter<%p, inputImage:<%p, extent:(l:%.2f t:%.2f w:%.2f h:%.2f)>>", this,
                         static_cast<void*>(inputImage()), e.x, e.y, e.width, e.height);
}
