#pragma once

#include <cstdint>

/// How a layer combines with what lies below it. A code holds four characters, the first in the most significant byte,
/// and is what archives store.
enum KXBlendMode : uint32_t {
    kKXBlendModeNormal = 'norm',
    kKXBlendModeDarken = 'dark',
    kKXBlendModeLighten = 'lite',
    kKXBlendModeHue = 'hue ',
    kKXBlendModeSaturation = 'sat ',
    kKXBlendModeColor = 'colr',
    kKXBlendModeLuminosity = 'lum ',
    kKXBlendModeMultiply = 'mul ',
    kKXBlendModeScreen = 'scrn',
    kKXBlendModeDissolve = 'diss',
    kKXBlendModeOverlay = 'over',
    kKXBlendModeHardLight = 'hLit',
    kKXBlendModeSoftLight = 'sLit',
    kKXBlendModeDifference = 'diff',
    kKXBlendModeExclusion = 'smud',
    kKXBlendModeColorDodge = 'div ',
    kKXBlendModeColorBurn = 'idiv',
    kKXBlendModeLinearBurn = 'lbrn',
    kKXBlendModeLinearDodge = 'lddg',
    kKXBlendModeVividLight = 'vLit',
    kKXBlendModeLinearLight = 'llit',
    kKXBlendModePinLight = 'pLit',
    kKXBlendModeHardMix = 'hMix',
    kKXBlendModePassThrough = 'pass',
    kKXBlendModeDarkerColor = 'dkCl',
    kKXBlendModeLighterColor = 'lgCl',
    kKXBlendModeSubtract = 'fsub',
    kKXBlendModeDivide = 'fdiv',
    kKXBlendModeAverage = 'Avrg',
    kKXBlendModeAdd = 'Add ',
    kKXBlendModeCustomSubtract = 'Subt',
    kKXBlendModeNegation = 'Nega',
    kKXBlendModeReflect = 'Refl',
    kKXBlendModeGlow = 'Glow',
    kKXBlendModePhoenix = 'Phox',
    kKXBlendModeDiff2 = 'dif2',
    /// For masks: the larger and the smaller of two values.
    kKXBlendModeMaskMax = 'mMAX',
    kKXBlendModeMaskMin = 'mMIN',
};

/// A reversed mode computes its normal mode's formula with the two colours exchanged: the layer becomes the base.
/// Its code is the normal code with the top bit set, which no character of a named code has.
constexpr KXBlendMode KXEffectsGetReverseBlendMode(KXBlendMode mode)
{
    return KXBlendMode(mode | 0x80000000u);
}

/// A normal mode is its own normal mode.
constexpr KXBlendMode KXEffectsGetNormalBlendMode(KXBlendMode mode)
{
    return KXBlendMode(mode & 0x7fffffffu);
}

constexpr bool KXEffectsIsReverseBlendMode(KXBlendMode mode)
{
    return KXEffectsGetNormalBlendMode(mode) != mode;
}
