#version 450
// Stamps one line of 3 x 7 bitmap glyphs, each a 21-bit code whose bit 20 is the top left pixel, onto input 0. Lit
// pixels add one to each colour channel, so the glyphs are white on any ground; the output is opaque.

#include "Common/KXCoreImage/Filters/Base/Filter.glsl"

INPUT(0) sampler2D uInputImage;
TEXCOORD(1) fPixelCoord;
TEXCOORD(2) fPixelCoordRelative;

UNIFORMS
{
    int uTextSprites[100];
    int uSpriteCount;
    vec2 uTextTopLeft;
    vec2 uSpriteSizePixels;
    vec2 uSpriteScale;
    vec2 uSpriteScaleInv;
};

float glyph(int code, vec2 d)
{
    vec2 p = floor(d);
    if (any(lessThan(p, vec2(0.0))) || any(greaterThanEqual(p, uSpriteSizePixels)))
        return 0.0;
    ivec2 cell = ivec2(floor(p * uSpriteScale));
    int bit = cell.y * 3 + cell.x;
    return floor(mod(floor(float(code) / exp2(float(20 - bit))), 2.0));
}

void main()
{
    vec4 color = texelFetch(uInputImage, ivec2(fPixelCoordRelative), 0);
    vec2 head = uTextTopLeft;
    for (int i = 0; i < uSpriteCount; ++i) {
        color.rgb += vec3(glyph(uTextSprites[i], fPixelCoord - head));
        head.x += uSpriteSizePixels.x + uSpriteScaleInv.x;
    }
    outPixel = vec4(color.rgb, 1.0);
}
