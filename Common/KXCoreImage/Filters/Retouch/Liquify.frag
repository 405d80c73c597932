#version 450
// Takes each pixel from the source at its place plus the map's offset, which is in pixels at 100 %.
// The map's texture may cover less than the source's: the same pixel is found in it through its own origin and scale.

layout(binding = 1) uniform UBOFrag {
    vec2 uPixelStep;
    vec2 uMapScale;
    vec2 uMapOrigin;
};
layout(binding = 2) uniform sampler2D uInputImage;
layout(binding = 3) uniform sampler2D uMapImage;
layout(location = 0) in vec2 vTexCoords;
layout(location = 0) out vec4 outPixel;

void main()
{
    vec2 m = texture(uMapImage, vTexCoords * uMapScale + uMapOrigin).xy;
    outPixel = texture(uInputImage, vTexCoords + uPixelStep * m);
}
