#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

inline constexpr CFStringRef kKXMaskOptionsDensity = CFSTR("MaskOptionsDensity");
inline constexpr CFStringRef kKXMaskOptionsFeather = CFSTR("MaskOptionsFeather");
inline constexpr CFStringRef kKXMaskOptionsWindowBlack = CFSTR("MaskOptionsWindowBlack");
inline constexpr CFStringRef kKXMaskOptionsWindowWhite = CFSTR("MaskOptionsWindowWhite");
inline constexpr CFStringRef kKXMaskOptionsLevelsBlack = CFSTR("MaskOptionsLevelsBlack");
inline constexpr CFStringRef kKXMaskOptionsLevelsMidPt = CFSTR("MaskOptionsLevelsMidPt");
inline constexpr CFStringRef kKXMaskOptionsLevelsWhite = CFSTR("MaskOptionsLevelsWhite");
inline constexpr CFStringRef kKXMaskOptionsShiftEdgeSky = CFSTR("MaskOptionsShiftEdgeSky");
inline constexpr CFStringRef kKXMaskOptionsShiftEdge = CFSTR("MaskOptionsShiftEdge");
/// Not listed in the attributes: callers write it themselves. Positive fades the mask's edges inward, negative spreads
/// them outward; 0 is off.
inline constexpr CFStringRef kKXMaskOptionsFade = CFSTR("MaskOptionsFade");

/// The user's finishing options of a mask, as one chain over input 0: a window, levels, density, fade, two edge shifts
/// and a feather, each in whole percent. It has no kernel: `outputImage` chains the stages whose settings aren't at
/// their identity, and returns input 0 itself when none is. The density stage covers `origImageRectAt100`, which the
/// creator sets.
class KXCoreFilterMaskOptions final : public KXCoreFilterOf<KXCoreFilterMaskOptions> {
public:
    static const KXFilterDefinition kDefinition;

    int density() const { return paramInt(kKXMaskOptionsDensity); }
    void setDensity(int value) { setParamInt(kKXMaskOptionsDensity, value); }
    int feather() const { return paramInt(kKXMaskOptionsFeather); }
    void setFeather(int value) { setParamInt(kKXMaskOptionsFeather, value); }
    int windowBlack() const { return paramInt(kKXMaskOptionsWindowBlack); }
    void setWindowBlack(int value) { setParamInt(kKXMaskOptionsWindowBlack, value); }
    int windowWhite() const { return paramInt(kKXMaskOptionsWindowWhite); }
    void setWindowWhite(int value) { setParamInt(kKXMaskOptionsWindowWhite, value); }
    int levelsBlack() const { return paramInt(kKXMaskOptionsLevelsBlack); }
    void setLevelsBlack(int value) { setParamInt(kKXMaskOptionsLevelsBlack, value); }
    int levelsMidPt() const { return paramInt(kKXMaskOptionsLevelsMidPt); }
    void setLevelsMidPt(int value) { setParamInt(kKXMaskOptionsLevelsMidPt, value); }
    int levelsWhite() const { return paramInt(kKXMaskOptionsLevelsWhite); }
    void setLevelsWhite(int value) { setParamInt(kKXMaskOptionsLevelsWhite, value); }
    int shiftEdgeSky() const { return paramInt(kKXMaskOptionsShiftEdgeSky); }
    void setShiftEdgeSky(int value) { setParamInt(kKXMaskOptionsShiftEdgeSky, value); }
    int shiftEdge() const { return paramInt(kKXMaskOptionsShiftEdge); }
    void setShiftEdge(int value) { setParamInt(kKXMaskOptionsShiftEdge, value); }
    int fade() const { return paramInt(kKXMaskOptionsFade); }
    void setFade(int value) { setParamInt(kKXMaskOptionsFade, value); }

    /// The blur radius in pixels at 100 % of a feather, piecewise linear from 0.5 at 1 to 200 at 100 (the last piece
    /// runs on beyond); 0 for none.
    static double featherRadius(int feather);
    /// The levels midpoint of a shift of the edge from -100 to 100: 0.03 to 0.97, 0.5 for none.
    static double shiftEdgeMidPt(int shift) { return ((shift + 100) * 94.0 / 200 + 3) * 0.01; }
    /// The same for a sky mask: 0.25 to 0.75.
    static double shiftEdgeSkyMidPt(int shift) { return shift * 0.0025 + 0.5; }
    /// The levels midpoint of the options' midpoint 0 to 100: 0.03 to 0.97.
    static double levelsMidPtValue(int midPt) { return (midPt * 94.0 / 100 + 3) * 0.01; }

    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    std::string description() const override { return "Mask Options"; }
};
