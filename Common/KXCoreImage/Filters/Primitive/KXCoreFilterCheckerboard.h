/*
 * Makes a picture from parameters alone: the accessors read and write values under string keys,
 * and the class keeps no fields of its own. The extent parameter becomes the output extent, while
 * the size and colours go to the kernel or to the CPU effect.
 */
#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

// These keys tie the accessors to the entries of kDefinition; a parameter must be read and written
// under the same key and with a matching type.
inline constexpr CFStringRef kKXCheckerboardCheckerSize = CFSTR("CheckerboardCheckerSize");
inline constexpr CFStringRef kKXCheckerboardCheckerColor1 = CFSTR("CheckerboardCheckerColor1");
inline constexpr CFStringRef kKXCheckerboardCheckerColor2 = CFSTR("CheckerboardCheckerColor2");
inline constexpr CFStringRef kKXCheckerboardExtent = CFSTR("CheckerboardExtent");

/// A two-colour checkerboard, without inputs, that shows transparency. Its squares start at (0, 0) of the rendered
/// image and go on on every side; the one at the origin has the second colour.
class KXCoreFilterCheckerboard final : public KXCoreFilterOf<KXCoreFilterCheckerboard> {
public:
    static const KXFilterDefinition kDefinition;

    KXCoreFilterCheckerboard();

    float checkerSize() const { return paramFloat(kKXCheckerboardCheckerSize); }
    void setCheckerSize(float size) { setParamFloat(kKXCheckerboardCheckerSize, size); }
    _KXVec3F checkerColor1() const { return paramKXVec3F(kKXCheckerboardCheckerColor1); }
    void setCheckerColor1(_KXVec3F color) { setParamKXVec3F(kKXCheckerboardCheckerColor1, color); }
    _KXVec3F checkerColor2() const { return paramKXVec3F(kKXCheckerboardCheckerColor2); }
    void setCheckerColor2(_KXVec3F color) { setParamKXVec3F(kKXCheckerboardCheckerColor2, color); }
    _KXRectF extent() const { return paramKXRectF(kKXCheckerboardExtent); }
    void setExtent(_KXRectF extent) { setParamKXRectF(kKXCheckerboardExtent, extent); }

    bool needsInputImage() const override { return false; }
    std::string description() const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    // With no input to take an extent from, the parameter alone decides how far the output
    // reaches.
    _KXRectF outputExtent() const override { return extent(); }
    // The definition gives the size no uniform name, so without this line the kernel wouldn't
    // receive it.
    void setUniforms(KXFilterUniforms& uniforms) const override { uniforms.set("uCheckerSize", checkerSize()); }
};
