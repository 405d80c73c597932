#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

#include <string>
#include <vector>

inline constexpr CFStringRef kKXTextDecalText = CFSTR("TextKey");
inline constexpr CFStringRef kKXTextDecalTopLeft = CFSTR("TopLeft");
inline constexpr CFStringRef kKXTextDecalCharacterSize = CFSTR("CharacterSize");

/// Stamps one line of plain text onto input 0 from a built-in 3 x 7 bitmap font, with no font engine: short labels in
/// engine output. Letters are drawn as capitals; characters without a glyph leave a blank cell. At most 100 characters.
class KXCoreFilterTextDecal final : public KXCoreFilterOf<KXCoreFilterTextDecal> {
public:
    static const KXFilterDefinition kDefinition;
    static constexpr int kMaxCharacters = 100;

    KXCoreFilterTextDecal();

    void setText(const std::string& text);
    /// At most 999 bytes.
    std::string text() const;
    /// The top left corner of the first cell, in drawing-space pixels.
    _KXPointF topLeft() const { return paramKXPointF(kKXTextDecalTopLeft); }
    void setTopLeft(_KXPointF point) { setParamKXPointF(kKXTextDecalTopLeft, point); }
    /// One cell's width and height in pixels.
    _KXPointF characterSize() const { return paramKXPointF(kKXTextDecalCharacterSize); }
    void setCharacterSize(_KXPointF size) { setParamKXPointF(kKXTextDecalCharacterSize, size); }

    /// The glyph code of a character; 0 for one without a glyph.
    static int encodeCharacter(char character);
    /// The codes of the text's first characters.
    std::vector<int> glyphCodes() const;

    /// The base's state; from a filter that is no decal, logged as a bad argument.
    void copy(const KXCoreFilter* from) override;
    std::string description() const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    void setUniforms(KXFilterUniforms& uniforms) const override;
};
