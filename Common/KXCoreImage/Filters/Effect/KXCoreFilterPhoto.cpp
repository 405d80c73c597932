/*
 * Tints a photo with one or two colours laid out flat, across a line or around a circle.
 * getSettings turns the user's parameters into a placement in pixels, with a colour and an amount
 * for each side of the edge. Both the GPU uniforms and the CPU call start from it, so a change to
 * the layout belongs there and reaches both. Saturation and polarize bypass it and are read
 * straight from the parameters.
 */
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterPhoto.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Platform/Effects/KXEffectsEffect.h"

#include <array>
#include <numbers>

namespace {

// Indexed by PhotoFilterBlendModeType, so the order must follow that enum: type 3 gives multiply.
constexpr std::array<KXBlendMode, 5> kBlendModes {kKXBlendModeOverlay, kKXBlendModeSoftLight, kKXBlendModeColor,
                                                  kKXBlendModeMultiply, kKXBlendModeNormal};

// An amount has no effect at 0, its identity, and ends at 1. Saturation passes a minimum of -1 so
// that it can also be lowered.
KXFilterParam amountParam(CFStringRef key, const char* displayName, float initial, float min = 0)
{
    return floatParam(key, displayName, {.initial = initial, .identity = 0, .min = min, .max = 1});
}

KXFilterParam colorParam(CFStringRef key, const char* displayName, _KXVec3F initial)
{
    return typedParam<_KXVec3F>(key, displayName, "KXVec3F",
                                {.initial = initial, .min = _KXVec3F {0, 0, 0}, .max = _KXVec3F {1, 1, 1}});
}

} // namespace

// The initial values are not the identity ones: a new filter has a colour 1 amount of 0.2, so it
// already tints the photo.
const KXFilterDefinition KXCoreFilterPhoto::kDefinition {
    .className = "KXCoreFilterPhoto",
    .displayName = "Photo",
    .name = "Photo",
    .title = "PHOTO",
    .params = {
        intParam(kKXPhotoGradientType, "Gradient Type", {.initial = 0, .identity = 0, .min = 0, .max = 4}),
        amountParam(kKXPhotoSaturationAmount, "Saturation", 0, -1),
        amountParam(kKXPhotoPolarizeAmount, "Polarize", 0),
        intParam(kKXPhotoBlendMode, "Blend Mode", {.initial = 3, .identity = 3, .min = 0, .max = 3}),
        amountParam(kKXPhotoColor1Amount, "Color 1 Amount", 0.2f),
        amountParam(kKXPhotoColor2Amount, "Color 2 Amount", 0.2f),
        colorParam(kKXPhotoColor1, "Color 1", {0, 0, 1}),
        colorParam(kKXPhotoColor2, "Color 2", {1, 0.647f, 0}),
        floatParam(kKXPhotoRotationAngle, "Rotation", {.initial = -90, .identity = 0, .min = -180, .max = 180}),
        amountParam(kKXPhotoTransitionAmount, "Transition", 0.15f),
        typedParam<_KXVec2F>(kKXPhotoCenter, "Center", "KXVec2F",
                             {.initial = _KXVec2F {0.5f, 0.5f}, .min = _KXVec2F {0, 0}, .max = _KXVec2F {1, 1}}),
        floatParam(kKXPhotoDistance, "Distance", {.initial = 0, .min = -1, .max = 1}),
        floatParam(kKXPhotoRadialSize, "Radial Size", {.initial = 0.5f, .min = 0, .max = 1}),
        intParam(kKXPhotoRadialDirection, "Radial Direction", {.initial = 0, .identity = 0, .min = 0, .max = 1}),
    },
    .vertex = KX_KERNEL(OneInputAndPosition_vert),
    .fragment = KX_KERNEL(Photo_frag),
};

KX_REGISTER_FILTER(KXCoreFilterPhoto);

KXBlendMode KXCoreFilterPhoto::blendMode() const
{
    const int type = blendModeType();
    // The lower bound matters too, since the type is cast from a stored integer and may be
    // negative. Types 4 and 7 both give normal, the first from the table and the second as the
    // fallback.
    return type >= 0 && type < int(kBlendModes.size()) ? kBlendModes[type] : kKXBlendModeNormal;
}

KXCoreFilterPhoto::Settings KXCoreFilterPhoto::getSettings() const
{
    // The rectangle that the stack gives, or the input's own when no stack has said.
    _KXRectF rect = filteredImageRect();
    // Without this, an empty rectangle would give a width and height of 0 and collapse the
    // gradient's lengths.
    if (KXRectFEmpty(rect))
        rect = inputExtent(0);
    const float w = rect.width;
    const float h = rect.height;

    Settings settings {
        .gradientType = gradientType(),
        .color1 = color1(),
        .color2 = color2(),
        .amount1 = color1Amount(),
        .amount2 = color2Amount(),
        // The centre of the image, in the image coordinates that the pixels have.
        .origin = {rect.x + w * 0.5f, rect.y + h * 0.5f},
        .angleOrRadius = rotationAngle(),
    };
    // The angle is taken before the switch, because the circle types replace angleOrRadius with a
    // radius.
    const double theta = double(settings.angleOrRadius) * (std::numbers::pi / 180);
    const double d = distance();
    // Width and height scale the two axes apart, so a distance of 1 reaches the edge in either
    // direction. On 400 by 200, angle 0 moves the origin 200 to the right edge, and -90 moves it
    // by -100 in y to the rectangle's y.
    const auto dx = float(std::cos(theta) * (d * 0.5) * w);
    const auto dy = float(std::sin(theta) * (d * 0.5) * h);
    switch (settings.gradientType) {
    // Both sides are made equal, so it does not matter on which side a pixel falls. The half width
    // stays 0.
    case 0:
        settings.color2 = settings.color1;
        settings.amount2 = settings.amount1;
        break;
    case 1:
    case 2:
        // At least one pixel, so the band never has zero width. A transition of 0.15 on a width of
        // 400 gives 60.
        settings.halfWidth = std::max(1.0f, transitionAmount() * w);
        settings.origin = {settings.origin.x + dx, settings.origin.y + dy};
        // The far side keeps the same colour at amount 0, so the band fades out without shifting
        // towards the unused colour 2.
        if (settings.gradientType == 1) {
            settings.color2 = settings.color1;
            settings.amount2 = 0;
        }
        break;
    case 3:
    case 4: {
        // The longer side sets the circle's size whether the photo is upright or wide. The origin
        // stays at the centre, as dx and dy are not applied here.
        const float longer = std::max(w, h);
        // The size maps to 0.2 to 1 of half the longer side, so the circle never vanishes: with
        // 400 pixels, sizes 0, 0.5 and 1 give radii of 40, 120 and 200.
        settings.angleOrRadius = float((double(radialSize() * 0.8f) + 0.2) * longer * 0.5);
        settings.halfWidth = float(std::max(1.0, double(transitionAmount()) * longer * 0.5));
        settings.color2 = settings.color1;
        // Type 4 with direction 0 is the same as type 3: the colour lies outside the circle. Type
        // 3 ignores the direction.
        if (settings.gradientType == 3 || radialDirection() == 0) {
            settings.amount2 = 0;
        } else {
            // Direction 1 moves the amount to the inside. Any other non-zero direction leaves both
            // amounts equal and colours both sides.
            settings.amount2 = settings.amount1;
            if (radialDirection() == 1)
                settings.amount1 = 0;
        }
        break;
    }
    // An unknown type keeps both colours and amounts, the centre as origin and a half width of 0.
    default: break;
    }
    return settings;
}

std::string KXCoreFilterPhoto::description() const
{
    const _KXRectF extent = inputExtent();
    return KXUtilsFormat("PHOTO <%p, inputImage:<%p, extent:(l:%.2f t:%.2f w:%.2f h:%.2f)>>", this, inputImage(),
                         extent.x, extent.y, extent.width, extent.height);
}

void KXCoreFilterPhoto::setUniforms(KXFilterUniforms& uniforms) const
{
    const Settings settings = getSettings();
    // Worked out once here for the whole draw instead of for each pixel; the same type, angle or
    // radius and half width go to the CPU call.
    const glm::vec3 gradient
        = KXEffectsPhotoFilterGradient(settings.gradientType, settings.angleOrRadius, settings.halfWidth);
    uniforms.set("uOrigin", _KXVec2F {settings.origin.x, settings.origin.y});
    uniforms.set("uSaturationAmount", saturationAmount());
    uniforms.set("uPolarizeAmount", polarizeAmount());
    uniforms.set("uColor1Amount", settings.amount1);
    uniforms.set("uColor2Amount", settings.amount2);
    uniforms.set("uColor1", settings.color1);
    uniforms.set("uColor2", settings.color2);
    uniforms.set("uAngleOrSize", settings.angleOrRadius);
    uniforms.set("uR", _KXVec3F {gradient.x, gradient.y, gradient.z});
    // The kernel gets the type's number as stored, whereas the CPU call gets the KXBlendMode that
    // blendMode() looks up.
    uniforms.set("uBlendMode", int(blendModeType()));
}

int KXCoreFilterPhoto::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    if (!inputPixels())
        return kKXErrGeneric;
    // Settings come from the whole filtered rectangle, not from rect, so tiles drawn separately
    // share one gradient.
    const Settings settings = getSettings();
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    return KX_LOGGED(KXEffectsPhotoFilter(inputPixels(), destination, &integerRect, settings.gradientType,
                                          saturationAmount(), polarizeAmount(), blendMode(), settings.origin,
                                          settings.angleOrRadius, settings.halfWidth, &settings.color1,
                                          settings.amount1, &settings.color2, settings.amount2));
}
