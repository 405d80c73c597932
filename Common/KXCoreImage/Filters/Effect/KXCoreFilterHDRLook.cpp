#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterHDRLook.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterClarity.h"
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterDetail.h"
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterGaussianBlur.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterBlend.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterCompression.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterDesaturate.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterSaturation.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterShadowsAndHilights.h"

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
    const float scale = scaleFactor();
    const auto run = [scale](KXCoreFilter& stage, const KXSharedPtrCpp<KXCoreImage>& image) {
        stage.setScaleFactor(scale);
        if (image)
            stage.setInputImage(image.get());
        return stage.outputImage();
    };

    KXCoreFilterDetail detail;
    detail.setAmount(detailAmount());
    KXSharedPtrCpp<KXCoreImage> current = run(detail, KXRetain(input));
    KXCoreFilterCompression compression;
    compression.setAmount(compressionAmount());
    current = run(compression, current);
    KXCoreFilterClarity clarity;
    clarity.setParamFloat(kKXClarityAmount, clarityAmount());
    current = run(clarity, current);
    KXCoreFilterShadowsAndHilights shadows;
    shadows.setShadowStrength(shadowsAmount());
    shadows.setHilightStrength(hilightsAmount());
    current = run(shadows, current);

    // The glow's radius is a share of the image at 100 %; the blur scales it as it scales its own.
    KXCoreFilterGaussianBlur blur(false);
    blur.setRadius(glowAmount() > 0 ? shorter / scale * 0.01f : 0);
    const KXSharedPtrCpp<KXCoreImage> blurred = run(blur, current);
    KXCoreFilterBlend glow;
    glow.setScaleFactor(scale);
    glow.setAmount(glowAmount());
    glow.setBlendMode(kKXBlendModeSoftLight);
    if (current)
        glow.setInputBelowImage(current.get());
    if (blurred)
        glow.setInputAboveImage(blurred.get());
    current = glow.outputImage();

    KXCoreFilterVibrance vibrance;
    vibrance.setAmount(vibranceAmount());
    current = run(vibrance, current);
    KXCoreFilterDesaturate grunge;
    grunge.setAmount(grungeAmount());
    grunge.setBlendMode(kKXBlendModeMultiply);
    return run(grunge, current);
}

std::string KXCoreFilterHDRLook::description() const
{
    const _KXRectF e = inputExtent();
    return KXUtilsFormat("HDR LOOK filter<%p, inputImage:<%p, extent:(l:%.2f t:%.2f w:%.2f h:%.2f)>>", this,
                         static_cast<void*>(inputImage()), e.x, e.y, e.width, e.height);
}
