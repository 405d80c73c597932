// The input's colour, or the border colour where fTexCoord lies outside the input.
vec4 textureClamp(sampler2D image, vec2 position, vec4 borderColor)
{
    bool outside = any(lessThan(fTexCoord, vec2(0.0))) || any(greaterThan(fTexCoord, vec2(1.0)));
    return mix(texture(image, position), borderColor, bvec4(outside));
}
