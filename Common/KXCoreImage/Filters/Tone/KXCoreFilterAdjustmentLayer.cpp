/*
 * Chains helper filters around one kernel of its own to build a combined adjustment. outputImage()
 * passes the image through detail, compression, the kernel and glow in that order, leaving out the
 * steps whose controls are neutral. The kernel reads its four controls through the uniform names
 * in the definition, so there is no setUniforms() here. The CPU path does the kernel's share of
 * the work and none of the helpers'.
 */
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterAdjustmentLayer.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreFilterStage.h"
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterDetail.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterGlow.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterCompression.h"
#include "Platform/Effects/KXEffectsColor.h"
#include "Platform/Effects/KXEffectsCopy.h"
#include "Platform/Effects/KXEffectsTone.h"

#include <array>

namespace {

// One glow look: the blend mode to start from, and whether outputImage() swaps it for the mode
// that KXEffectsGetReverseBlendMode() returns.
struct GlowStyle {
    KXBlendMode mode;
    bool reversed;
};

// The glow type parameter is an index into this table, so the order of the rows is part of the
// meaning of a stored value. Adding a row also means raising the parameter's maximum of 6 in
// kDefinition.
constexpr std::array<GlowStyle, 7> kGlowTypes {{
    {kKXBlendModeLighten, false},
    {kKXBlendModeDarken, false},
    {kKXBlendModeScreen, false},
    {kKXBlendModeOverlay, false},
    {kKXBlendModeOverlay, true},
    {kKXBlendModeSoftLight, false},
    {kKXBlendModeSoftLight, true},
}};

/// The glow's radius as a share of the shorter side.
constexpr float kGlowRadiusShare = 0.01f;

// Records the default as the identity too, so Brightness has 0.7 for both. outputImage() and
// applyToCPUImage() don't consult that identity; they compare the values with 0. A null uniform
// marks a control that feeds a helper filter rather than the kernel.
KXFilterParam control(CFStringRef key, const char* displayName, float initial, float min, float max,
                      const char* uniform = nullptr)
{
    return floatParam(key, displayName,
                      {.initial = initial, .identity = initial, .min = min, .max = max, .uniform = uniform});
}

} // namespace

const KXFilterDefinition KXCoreFilterAdjustmentLayer::kDefinition {
    .className = "KXCoreFilterAdjustmentLayer",
    .displayName = "Adjustment Layer",
    .name = "KXCoreFilterAdjustmentLayer",
    .params = {
        control(kKXAdjustmentLayerBrightness, "Brightness", 0.7f, -1, 1, "uBrightness"),
        control(kKXAdjustmentLayerContrast, "Contrast", 0, -1, 1, "uContrast"),
        control(kKXAdjustmentLayerCompression, "Compression", 0, 0, 2),
        control(kKXAdjustmentLayerDetail, "Detail", 0, -1, 1),
        control(kKXAdjustmentLayerWarmth, "Warmth", 0, -1, 1, "uWarmth"),
        control(kKXAdjustmentLayerVibrance, "Vibrance", 0, -1, 1, "uVibrance"),
        control(kKXAdjustmentLayerGlowAmount, "Glow Amount", 0, 0, 1),
        intParam(kKXAdjustmentLayerGlowType, "Glow Type", {.initial = 0, .identity = 0, .min = 0, .max = 6}),
    },
    .fragment = KX_KERNEL(AdjustmentLayer_frag),
};

KX_REGISTER_FILTER(KXCoreFilterAdjustmentLayer);

// The constructor and destructor are defined here because the helper classes are complete in this
// file, while the header merely declares them.
KXCoreFilterAdjustmentLayer::KXCoreFilterAdjustmentLayer() = default;
KXCoreFilterAdjustmentLayer::~KXCoreFilterAdjustmentLayer() = default;

KXSharedPtrCpp<KXCoreImage> KXCoreFilterAdjustmentLayer::outputImage()
{
    KXSharedPtrCpp<KXCoreImage> image = inputImageAtIndexShared(0);
    if (!image)
        return nullptr;
    // Measured on the original input, before a helper replaces the image. The kernel's output
    // extent and the glow radius both rest on it.
    const _KXRectF extent = image->extent();
    const float glowRadius = kGlowRadiusShare * std::min(extent.width, extent.height);

    // Detail runs on either side of 0, since negative amounts are in its range. Compression and
    // glow start at 0, so they are tested with > 0.
    if (detail() != 0)
        image = KXRunStage(mDetail, image, [&](KXCoreFilterDetail& stage) { stage.setAmount(detail()); });
    if (compression() > 0)
        image
            = KXRunStage(mCompression, image, [&](KXCoreFilterCompression& stage) { stage.setAmount(compression()); });
    // The image is tested again because the helpers above have replaced it. With all four controls
    // at 0 the kernel is skipped and this filter's input stays as it was.
    if (image && (brightness() != 0 || contrast() != 0 || warmth() != 0 || vibrance() != 0)) {
        // The image entering the node becomes this filter's input; its caller sets the input before each call.
        setInputImageAtIndex(0, image.get());
        image = KXCoreImage::imageFromKXCoreFilter(this, extent);
    }
    if (glowAmount() > 0)
        image = KXRunStage(mGlow, image, [&](KXCoreFilterGlow& stage) {
            // A type from an archive may lie outside the table; it glows as the first one.
            const int type = glowType() >= 0 && glowType() < int(kGlowTypes.size()) ? glowType() : 0;
            // The index is within the table by now: a type of 9 or -1 has become 0, which is
            // Lighten.
            const GlowStyle style = kGlowTypes[size_t(type)];
            stage.setAmount(glowAmount());
            stage.setBlendMode(style.reversed ? KXEffectsGetReverseBlendMode(style.mode) : style.mode);
            // The fraction is cut off. An image of 4000 by 1050 has a share of 10.5 and gets a
            // radius of 10; a shorter side of 50 gives 0.
            stage.setRadius(int(glowRadius));
        });
    return image;
}

std::string KXCoreFilterAdjustmentLayer::description() const
{
    const _KXRectF extent = inputExtent();
    return KXUtilsFormat("AdjustmentLayer filter<%p, brightness:%.2f, contrast:%.2f, compression:%.2f, detail:%.2f, "
                         "glowAmount:%.2f, glowType:%d, inputImage:<%p, extent:(l:%.2f t:%.2f w:%.2f h:%.2f)>>",
                         this, brightness(), contrast(), compression(), detail(), glowAmount(), glowType(),
                         inputImage(), extent.x, extent.y, extent.width, extent.height);
}

// Detail, compression and glow have no part here, so the result matches the kernel step and not
// the whole of outputImage().
int KXCoreFilterAdjustmentLayer::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    const __KXImage* source = inputPixels();
    if (!source)
        return kKXErrGeneric;
    const _KXRect area = KXRectFToKXRectISQ(rect);
    // Tracks where the latest pixels are. After the first pass that is the destination, which the
    // second pass then reads and writes in place; reading the source again would lose the
    // brightness and contrast.
    const __KXImage* current = source;
    if (brightness() != 0 || contrast() != 0) {
        KX_TRY(KXEffectsBrightnessMidtoneContrast(source, destination, &area, brightness(), contrast()));
        current = destination;
    }
    // Warmth and vibrance share one call, with the tint between them fixed at 0.
    if (warmth() != 0 || vibrance() != 0)
        return KX_LOGGED(KXEffectsTemperatureTintAndVibrance(current, destination, &area, warmth(), 0, vibrance()));
    // With no pass run, the destination still needs the source's pixels, so they are copied.
    return current == destination ? kKXNoError : KX_LOGGED(KXEffectsCopyImage(source, destination, &area));
}
