/*
 * Turns a short string into bitmap glyph codes and hands them, with the corner and cell size, to a
 * shader or to a CPU routine. The stored text is cut to a byte limit, its leading bytes are
 * encoded one by one, and both render paths start from that same list, so they receive identical
 * codes. Text, corner and cell size all live in the base's parameters; the class has no members of
 * its own, and the codes are worked out again for each use.
 */
#include "Common/KXCoreImage/Filters/Text/KXCoreFilterTextDecal.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Platform/Effects/KXEffectsTextDecal.h"

#include <array>
#include <cctype>

// The default cell of 3 by 7 pixels gives each bit of a glyph exactly one pixel.
const KXFilterDefinition KXCoreFilterTextDecal::kDefinition {
    .className = "KXCoreFilterTextDecal",
    .displayName = "TextDecal",
    .title = "TEXT DECAL",
    .params = {
        hiddenParam(kKXTextDecalText, QString()),
        hiddenParam(kKXTextDecalCharacterSize, _KXPointF {3, 7}),
    },
    .vertex = KX_KERNEL(TextDecal_vert),
    .fragment = KX_KERNEL(TextDecal_frag),
};

KX_REGISTER_FILTER(KXCoreFilterTextDecal);

KXCoreFilterTextDecal::KXCoreFilterTextDecal() = default;

void KXCoreFilterTextDecal::setText(const std::string& text)
{
    setParam(kKXTextDecalText, QString::fromUtf8(text));
}

std::string KXCoreFilterTextDecal::text() const
{
    // The decal draws at most this many characters (bytes of UTF-8) of its text.
    constexpr size_t kMaxTextLength = 999;
    const std::string text = param<QString>(kKXTextDecalText).toStdString();
    // The cut counts bytes, so it can fall inside a multi-byte character. glyphCodes() then stops
    // much earlier, at kMaxCharacters.
    return text.substr(0, kMaxTextLength);
}

// The top row sits in the highest of the 21 bits. 'T' is 1909906, in binary 111 010 010 010 010
// 010 010: a full bar, then six rows with only the middle bit. '-' is 3584, which sets just the
// fourth row.
int KXCoreFilterTextDecal::encodeCharacter(char character)
{
    struct Glyph {
        char character;
        int code;
    };
    // Rows top to bottom, three bits each; letters share a glyph with their capital, O with the digit 0.
    static constexpr std::array<Glyph, 50> kGlyphs {{
        {'!', 599170},  {'(', 346385},  {')', 1118804}, {'*', 21824},   {'+', 11904},   {',', 10},       {'-', 3584},
        {'.', 2},       {'/', 304292},  {'0', 711530},  {'1', 730263},  {'2', 693543},  {'3', 693354},   {'4', 1496649},
        {'5', 1985614}, {'6', 707946},  {'7', 1873042}, {'8', 709994},  {'9', 710250},  {':', 65552},    {';', 65556},
        {'?', 693378},  {'A', 712557},  {'B', 1760622}, {'C', 706858},  {'D', 1760110}, {'E', 2018607},  {'F', 2018596},
        {'G', 706922},  {'H', 1498989}, {'I', 1909911}, {'J', 1872746}, {'K', 1498477}, {'L', 1198375},  {'M', 1571693},
        {'N', 1760109}, {'P', 711972},  {'Q', 711675},  {'R', 1760621}, {'S', 2018927}, {'T', 1909906},  {'U', 1497963},
        {'V', 1497938}, {'W', 1498109}, {'X', 1496429}, {'Y', 1496210}, {'Z', 2004271}, {'\\', 1189001}, {'_', 7},
        {'{', 862355},
    }};
    // This character has no entry in the table, so it must be answered before the search.
    if (character == '}')
        return 1647254;
    // The cast is needed because std::toupper is undefined for negative values, which bytes of
    // non-ASCII text have where char is signed.
    char key = char(std::toupper(static_cast<unsigned char>(character)));
    if (key == 'O')
        key = '0';
    for (const Glyph& glyph : kGlyphs) {
        if (glyph.character == key)
            return glyph.code;
    }
    return 0;
}

std::vector<int> KXCoreFilterTextDecal::glyphCodes() const
{
    const std::string text = this->text();
    std::vector<int> codes;
    // One code per byte, and a byte without a glyph still adds its 0, so later characters keep
    // their position. A two-byte UTF-8 letter therefore takes two blank cells.
    for (size_t index = 0; index < text.size() && codes.size() < size_t(kMaxCharacters); ++index)
        codes.push_back(encodeCharacter(text[index]));
    return codes;
}

void KXCoreFilterTextDecal::copy(const KXCoreFilter* from)
{
    copyBase(from);
}

std::string KXCoreFilterTextDecal::description() const
{
    const _KXRectF e = inputExtent();
    return KXUtilsFormat("TEXT DECAL filter<%p, inputImage:<%p, extent:(l:%.2f t:%.2f w:%.2f h:%.2f)>>", this,
                         static_cast<void*>(inputImage()), e.x, e.y, e.width, e.height);
}

void KXCoreFilterTextDecal::setUniforms(KXFilterUniforms& uniforms) const
{
    // The array has a fixed length and starts zeroed. The copy below cannot overrun it because
    // glyphCodes() returns at most kMaxCharacters codes; uSpriteCount tells how many entries are
    // real, since 0 is also a valid blank.
    std::array<int, kMaxCharacters> sprites {};
    const std::vector<int> codes = glyphCodes();
    std::copy(codes.begin(), codes.end(), sprites.begin());
    const _KXPointF cell = characterSize();
    const KXCoreImage* input = inputImage();
    uniforms.vertexStage().set("uTexRect", input ? input->textureExtent() : _KXRectF {});
    uniforms.set("uTextSprites", std::span<const int>(sprites));
    uniforms.set("uSpriteCount", int(codes.size()));
    uniforms.set("uTextTopLeft", _KXVec2F {topLeft().x, topLeft().y});
    uniforms.set("uSpriteSizePixels", _KXVec2F {cell.x, cell.y});
    // Factors from cell pixels to glyph bits and back. A 6 by 14 cell gives a scale of 0.5 and an
    // inverse of 2 on both axes.
    uniforms.set("uSpriteScale", _KXVec2F {3 / cell.x, 7 / cell.y});
    uniforms.set("uSpriteScaleInv", _KXVec2F {cell.x / 3, cell.y / 7});
}

int KXCoreFilterTextDecal::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    KX_REQUIRE(inputPixels(), kKXErrGeneric);
    const std::vector<int> codes = glyphCodes();
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    return KXEffectsTextDecal(inputPixels(), destination, &integerRect, codes, topLeft(), characterSize());
}
