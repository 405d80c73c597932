// The kernels of the filters that recolour through a 3-D colour table, with a midtone contrast and a saturation after
// it. ColorLookup.frag defines HAS_TABLE before including this; ColorLookupPlain.frag has no table.

#include "Common/KXCoreImage/Filters/Base/Filter.glsl"
#include "Common/KXCoreImage/Filters/Tone/ToneMath.glsl"

UNIFORMS {
    float u_contrast;
    float u_saturation;
#ifdef HAS_TABLE
    float Dimension;
#endif
};
INPUT(0) sampler2D InputTexture;

#ifdef HAS_TABLE
INPUT(1) sampler3D LookLUT;

vec3 lattice(ivec3 rgb)
{
    ivec3 last = ivec3(int(Dimension) - 1);
    ivec3 place = clamp(rgb, ivec3(0), last);
    return texelFetch(LookLUT, place.bgr, 0).rgb;
}

// Blue first, then green, then red, as the CPU lookup does. A colour outside 0 to 1 is carried on from the nearest cell.
vec3 trilinearInterpolate(vec3 value)
{
    vec3 vf = value * (Dimension - 1.0);
    ivec3 vi = ivec3(vf);
    vec3 w = vf - vec3(vi);
    vec3 t1 = mix(mix(lattice(vi), lattice(vi + ivec3(0, 0, 1)), w.b),
                  mix(lattice(vi + ivec3(0, 1, 0)), lattice(vi + ivec3(0, 1, 1)), w.b), w.g);
    vec3 t2 = mix(mix(lattice(vi + ivec3(1, 0, 0)), lattice(vi + ivec3(1, 0, 1)), w.b),
                  mix(lattice(vi + ivec3(1, 1, 0)), lattice(vi + ivec3(1, 1, 1)), w.b), w.g);
    return mix(t1, t2, w.r);
}
#endif

void main()
{
    vec4 c = texture(InputTexture, fTexCoord);
#ifdef HAS_TABLE
    c.rgb = trilinearInterpolate(c.rgb);
#endif
    c.rgb = MidtoneContrast(c.rgb, u_contrast);
    c.rgb = Saturation(c.rgb, u_saturation);
    outPixel = c;
}
