#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

inline constexpr CFStringRef kKXSourceOverCheckerboardCheckerSize = CFSTR("SourceOverCheckerboardCheckerSize");
inline constexpr CFStringRef kKXSourceOverCheckerboardCheckerColor1 = CFSTR("SourceOverCheckerboardCheckerColor1");
inline constexpr CFStringRef kKXSourceOverCheckerboardCheckerColor2 = CFSTR("SourceOverCheckerboardCheckerColor2");
inline constexpr CFStringRef kKXSourceOverCheckerboardExtent = CFSTR("SourceOverCheckerboardExtent");

/// Lays an image (input 0) over a checkerboard, to show its transparency. The squares start at the image's own
/// origin. The image's colour counts by its alpha twice, so that translucent parts look lighter than over black.
class KXCoreFilterSourceOverCheckerboard final : public KXCoreFilterOf<KXCoreFilterSourceOverCheckerboard> {
public:
    static const KXFilterDefinition kDefinition;

    void setInputAboveImage(KXCoreImage* image) { setInputImageAtIndex(0, image); }
    float checkerSize() const { return paramFloat(kKXSourceOverCheckerboardCheckerSize); }
    void setCheckerSize(float size) { setParamFloat(kKXSourceOverCheckerboardCheckerSize, size); }
    _KXVec3F checkerColor1() const { return paramKXVec3F(kKXSourceOverCheckerboardCheckerColor1); }
    void setCheckerColor1(_KXVec3F color) { setParamKXVec3F(kKXSourceOverCheckerboardCheckerColor1, color); }
    _KXVec3F checkerColor2() const { return paramKXVec3F(kKXSourceOverCheckerboardCheckerColor2); }
    void setCheckerColor2(_KXVec3F color) { setParamKXVec3F(kKXSourceOverCheckerboardCheckerColor2, color); }
    /// Kept for the callers; the filter doesn't read it.
    _KXRectF extent() const { return paramKXRectF(kKXSourceOverCheckerboardExtent); }
    void setExtent(_KXRectF extent) { setParamKXRectF(kKXSourceOverCheckerboardExtent, extent); }

    std::string description() const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    void setUniforms(KXFilterUniforms& uniforms) const override;
};
