#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

inline constexpr CFStringRef kKXDilateErodeMode = CFSTR("DilateErodeMode");
inline constexpr CFStringRef kKXDilateErodeRadius = CFSTR("DilateErodeRadius");

/// Grows (dilates) or shrinks (erodes) the bright part of a mask with a disc: each pixel becomes the maximum or the
/// minimum of the input's first channel over the disc around it. The radius has no default; callers set it.
class KXCoreFilterDilateErode final : public KXCoreFilterOf<KXCoreFilterDilateErode> {
public:
    static const KXFilterDefinition kDefinition;

    /// Any value but `Dilate` erodes.
    enum Mode : int { Dilate = 0, Erode = 1 };

    KXCoreFilterDilateErode();

    int mode() const { return paramInt(kKXDilateErodeMode); }
    void setMode(int mode) { setParamInt(kKXDilateErodeMode, mode); }
    /// The largest radius that a render uses, whatever the settings say.
    static constexpr int kMaxRadius = 256;

    /// At the render scale, truncated to whole pixels, from 0 to `kMaxRadius`.
    int radius() const;
    /// At 100 %.
    void setRadius(int radius) { setParamInt(kKXDilateErodeRadius, radius); }

    std::string description() const override;
    std::string graphvizInfo() const override;
    _KXRectF roiForRect(int index, _KXRectF rect) const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    bool erodes() const { return mode() != Dilate; }
    void setUniforms(KXFilterUniforms& uniforms) const override;
};
