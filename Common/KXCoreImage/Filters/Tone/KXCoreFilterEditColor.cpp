/*
 * Recolours a selected range of hues through a lookup table. For each output image,
 * updateColorTable drops the old table, loads the default cube, has a KXRaw3DLut apply a single
 * shift record to it and takes the result over. getColorShiftForColorEngine makes that record from
 * the parameters, turning hue angles into distances from the centre. outputImage then attaches the
 * table for the base class's lookup, or gives back the input if no table came about.
 */
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterEditColor.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/Filters/Tone/KXEditColorShift.h"
#include "Platform/Rawlix/KXRawProxyBuilder.h"

namespace {

KXFilterParam shiftParam(CFStringRef key, const char* displayName, float initial, float min, float max)
{
    return floatParam(key, displayName, {.initial = initial, .identity = 0, .min = min, .max = max});
}

} // namespace

const KXFilterDefinition KXCoreFilterEditColor::kDefinition {
    .className = "KXCoreFilterEditColor",
    .displayName = "Color Editor",
    .name = "EditColor",
    .title = "EditColor",
    .params = {
        shiftParam(kKXEditColorSmoothness, "Smoothness", 0.5f, 0, 1),
        shiftParam(kKXEditColorHueShift, "Hue Shift", 0, -100, 100),
        shiftParam(kKXEditColorSaturationShift, "Saturation Shift", 0, -100, 100),
        shiftParam(kKXEditColorLightnessShift, "Lightness Shift", 0, -100, 100),
        typedParam<_KXVec3F>(kKXEditColorSelectedRgbPoint, "Selected RGB point", "KXVec3F",
                             {.initial = _KXVec3F {12 / 255.0f, 18 / 255.0f, 43 / 255.0f},
                              .min = _KXVec3F {0, 0, 0},
                              .max = _KXVec3F {1, 1, 1}}),
        intParam(kKXEditColorRgbPointCount, "Point Count", {.initial = 0, .identity = 0, .min = 0, .max = 1}),
        shiftParam(kKXEditColorHueSelectedCenter, "Center of Hue Angle", 0, 0, 360),
        shiftParam(kKXEditColorHueSelectedMax, "Upper Hue Distance", 20, -360, 360),
        shiftParam(kKXEditColorHueSelectedMin, "Lower Hue Distance", 340, -360, 360),
        shiftParam(kKXEditColorSaturationMin, "Minimum Saturation", 0.1f, 0.1f, 0.4f),
        shiftParam(kKXEditColorSaturationMax, "Maximum Saturation", 1, 0.6f, 1),
        intParam(kKXEditColorStyle, "Style", {.initial = 6, .identity = 0, .min = 0, .max = 7}),
    },
    .fragment = KX_KERNEL(ColorLookup_frag),
};

KX_REGISTER_FILTER(KXCoreFilterEditColor);

KXCoreFilterEditColor::KXCoreFilterEditColor()
{
    // A new editor selects white, and names no point.
    setSelectedColor({1, 1, 1});
    // Removing the key differs from storing 0: the dictionary then holds no count at all.
    parameters()->remove(kKXEditColorRgbPointCount);
}

KRColorShift KXCoreFilterEditColor::getColorShiftForColorEngine() const
{
    KXEditColorShift shift;
    const _KXVec3F color = selectedColor();
    // The parameter holds each channel from 0 to 1, while the record gets 0 to 255: 43/255 goes in
    // as 43.
    shift.setSelectedColor(float(double(color.x) * 255.0), float(double(color.y) * 255.0),
                           float(double(color.z) * 255.0));
    // The three angles are positions on the hue circle, but the record takes distances. With the
    // initial 340, 0 and 20, the lower distance is 0 + 360 - 340 = 20 and the upper one 20 - 0 =
    // 20.
    const float min = hueSelectedMin();
    const float center = hueSelectedCenter();
    const float max = hueSelectedMax();
    // An angle past the centre is the other way round the circle.
    const float below = min > center ? float(double(center) + 360.0 - double(min)) : center - min;
    // The range can also cross 360 above the centre: from 350 up to 10 is 10 + 360 - 350 = 20
    // degrees.
    const float above = center > max ? float(double(max) + 360.0 - double(center)) : max - center;
    // The lower distance goes in negated, so 20 becomes -20.
    shift.setHueAngleNegative(-below);
    shift.setHueAnglePositive(above);
    // Of the three shifts this one alone changes sign: 30 reaches the engine as -30.
    shift.setHueShift(-hueShift());
    shift.setSaturationShift(saturationShift());
    shift.setValueShift(lightnessShift());
    shift.setSmoothness(smoothness());
    shift.setSaturationRangeNegative(saturationMin());
    shift.setSaturationRangePositive(saturationMax());
    return shift.toKRColorShift();
}

void KXCoreFilterEditColor::copy(const KXCoreFilter* from)
{
    // A null from copyBase means that there is no source of this class to take a table from.
    if (const auto* source = copyBase(from))
        copyTable(*source);
}

void KXCoreFilterEditColor::updateColorTable()
{
    // Cleared first, so that the early returns below leave no table and outputImage can tell the
    // failure by hasColorTable.
    clearTable();
    QByteArray cube;
    if (KXRaw3DLut::loadDefaultCube(cube) != kKXNoError)
        return;
    KXRawProxyBuilder builder;
    builder.setLookProfile(&cube, QStringLiteral("CUBE"));
    KXRaw3DLut* table = builder.mutableLookTable();
    if (!table)
        return;
    KRColorShift shift = getColorShiftForColorEngine();
    table->reset();
    table->setShowColorShift(mShowColorShift);
    // The list given to updateModifies has one shift, so its index is 0.
    table->setShownShiftIndex(0);
    table->updateModifies({&shift});
    setTable(table);
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterEditColor::outputImage()
{
    KXSharedPtrCpp<KXCoreImage> input = inputImageAtIndexShared(0);
    // Made anew on each call, so the parameter setters needn't invalidate the table.
    updateColorTable();
    if (!hasColorTable())
        return input;
    attachTable();
    return KXCoreFilter::outputImage();
}

std::string KXCoreFilterEditColor::description() const
{
    return describe();
}
