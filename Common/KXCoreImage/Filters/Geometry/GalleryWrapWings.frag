#version 450
// The picture and its gallery-wrap wings: outside the picture its edge strips mirrored about its edges, one to one or
// stretched from a quarter-width strip. Positions are relative to the picture's top left corner; reads stay inside it.

#include "Common/KXCoreImage/Filters/Base/Filter.glsl"

INPUT(0) sampler2D uInputImage;
TEXCOORD(1) fPosition;

UNIFORMS
{
    float uStretch;
    vec4 uOriginalImageRectPixels;
    vec4 uWrappedRectPixels;
    vec4 uTexRect;
};

bool between(float a, float b, float c)
{
    return (b - a) * (c - a) <= 0.0;
}

vec4 fetch(float x, float y)
{
    ivec2 size = textureSize(uInputImage, 0);
    return texelFetch(uInputImage, clamp(ivec2(int(x), int(y)), ivec2(0), size - ivec2(1)), 0);
}

void main()
{
    vec2 q = floor(fPosition) + vec2(0.5) - uTexRect.xy;
    vec2 o = uOriginalImageRectPixels.xy - uTexRect.xy;
    vec2 e = o + uOriginalImageRectPixels.zw;
    vec2 w0 = uWrappedRectPixels.xy - uTexRect.xy;
    vec2 w1 = w0 + uWrappedRectPixels.zw;
    float k = uStretch;
    bool middleX = between(q.x, o.x, e.x);
    bool middleY = between(q.y, o.y, e.y);
    bool westX = between(q.x, w0.x, o.x);
    bool eastX = between(q.x, e.x, w1.x);
    bool northY = between(q.y, w0.y, o.y);
    bool southY = between(q.y, e.y, w1.y);
    float mirrorX = k * abs(q.x);
    float mirrorY = k * abs(q.y);
    float farX = e.x - k * abs(q.x - e.x);
    float farY = e.y - k * abs(q.y - e.y);
    vec4 pixel = vec4(0.0);
    if (middleX && middleY)
        pixel = fetch(q.x, q.y);
    if (westX && middleY)
        pixel = fetch(mirrorX, abs(q.y));
    if (middleX && northY)
        pixel = fetch(abs(q.x), mirrorY);
    if (eastX && middleY)
        pixel = fetch(farX, q.y);
    if (middleX && southY)
        pixel = fetch(q.x, farY);
    if (westX && northY)
        pixel = fetch(mirrorX, mirrorY);
    if (eastX && northY)
        pixel = fetch(farX, mirrorY);
    if (eastX && southY)
        pixel = fetch(farX, farY);
    if (westX && southY)
        pixel = fetch(mirrorX, farY);
    outPixel = pixel;
}
