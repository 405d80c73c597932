#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

inline constexpr CFStringRef kKXMorphologicalMode = CFSTR("MorphologicalMode");
inline constexpr CFStringRef kKXMorphologicalRadius = CFSTR("MorphologicalRadius");

/// Grey-scale morphology of a mask with a disc. It draws nothing itself: its output is a small graph of dilations and
/// erosions, and for the top hats a difference, which draws on the GPU only.
class KXCoreFilterMorphological final : public KXCoreFilterOf<KXCoreFilterMorphological> {
public:
    enum Mode : int {
        kModeDilate = 0,
        kModeErode = 1,
        kModeOpen = 2,        ///< Erode, then dilate.
        kModeClose = 3,       ///< Dilate, then erode.
        kModeWhiteTopHat = 4, ///< The input minus its opening.
        kModeBlackTopHat = 5, ///< The closing minus the input.
    };

    static const KXFilterDefinition kDefinition;

    Mode mode() const { return Mode(paramInt(kKXMorphologicalMode)); }
    void setMode(Mode mode) { setParamInt(kKXMorphologicalMode, mode); }
    /// At the filter's scale, truncated.
    int radius() const { return int(float(paramInt(kKXMorphologicalRadius)) * scaleFactor()); }
    /// At 100 %.
    void setRadius(int radius) { setParamInt(kKXMorphologicalRadius, radius); }

    /// A new graph on each call; null for an unknown mode.
    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    std::string description() const override;
    std::string graphvizInfo() const override { return std::string("mode: ") + modeName(); }
    int applyToCPUImage(__KXImage*, _KXRectF, __KXProgress*) const override { return kKXErrUnexpected; }

private:
    /// The names that descriptions give; dilate and erode have none.
    const char* modeName() const;
    /// Dilates (0) or erodes (1) an image by the radius.
    KXSharedPtrCpp<KXCoreImage> morph(KXCoreImage* image, int operation) const;
};
