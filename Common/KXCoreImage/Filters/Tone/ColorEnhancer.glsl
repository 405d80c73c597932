// The colour enhancer's kernel. ColorEnhancer.frag lays the paint colour on as it is; ColorEnhancerColor.frag defines
// COLOR_PAINT first and lays on its chroma and hue.

#include "Common/KXCoreImage/Filters/Base/Filter.glsl"
#include "Common/KXCoreImage/Filters/Tone/ToneMath.glsl"

UNIFORMS {
    float u_temp;
    float u_tint;
    float u_saturation;
    float u_vibrance;
    float u_protectSkin;
    vec3 u_fleshColor;
    vec3 u_applyToFleshColorsInvTolerance;
    vec4 u_paintColor;
    bool u_paintModeColor;
    float u_invShadows;
    float u_invHilites;
    float sHueTable[9];
    float a[8];
    float v[8];
    float hh[9];
    float ss[9];
    float ll[9];
};
INPUT(0) sampler2D uInputImage;

float SkinMask(vec3 c)
{
    vec3 f = (RGBtoYCbCr(c) - u_fleshColor) * u_applyToFleshColorsInvTolerance;
    return u_protectSkin * (1.0 - SafeSmoothstep(0.0, 1.0, length(f)));
}

vec3 Purity(vec3 c, float invShadows, float invHilites)
{
    float luma = dot(vec3(0.299, 0.587, 0.114), c);
    float g = max(0.0, 1.0 - invShadows * luma) + max(0.0, 1.0 - invHilites * (1.0 - luma));
    return mix(c, vec3(luma), g);
}

vec3 TuneColors(vec3 c)
{
    vec3 hsv = RGB2HSB(c);
    if (hsv.y > 0.0) {
        int c1 = 0;
        for (int k = 0; k < 8; ++k) {
            if (hsv.x < sHueTable[k]) {
                c1 = k;
                break;
            }
        }
        int c0 = (c1 + 7) & 7;
        int cn = (c1 + 6) & 7;
        int c2 = (c1 + 9) & 7;
        float l = fract(hsv.x - sHueTable[c0]) * v[c0];
        float dn = max(0.0, 1.0 - a[cn] * (l + 1.0));
        float d0 = max(0.0, 1.0 - a[c0] * l);
        float d1 = max(0.0, 1.0 - a[c1] * (1.0 - l));
        float d2 = max(0.0, 1.0 - a[c2] * (2.0 - l));
        float r = hsv.y;
        hsv.x += hh[cn] * dn + hh[c0] * d0 + hh[c1] * d1 + hh[c2] * d2;
        float s = clamp(hsv.y * (1.0 + ss[cn] * dn + ss[c0] * d0 + ss[c1] * d1 + ss[c2] * d2), 0.0, 1.0);
        hsv.z = (2.0 * hsv.z - hsv.y * hsv.z) / (2.0 - s);
        hsv.y = s;
        hsv.z = clamp(hsv.z * (1.0 + r * (ll[cn] * dn + ll[c0] * d0 + ll[c1] * d1 + ll[c2] * d2)), 0.0, 1.0);
    }
    hsv.x += hh[8];
    float s = clamp(hsv.y * ss[8], 0.0, 1.0);
    hsv.z = (2.0 * hsv.z - hsv.y * hsv.z) / (2.0 - s);
    hsv.y = s;
    hsv.z = clamp(hsv.z * ll[8], 0.0, 1.0);
    hsv.x -= floor(hsv.x);
    return HSB2RGB(hsv);
}

vec3 BlendFilter(vec3 base, vec3 layer)
{
#ifdef COLOR_PAINT
    vec3 below = RGBtoLumaChromaHue(base);
    vec3 above = RGBtoLumaChromaHue(layer);
    return LumaChromaHuetoRGB(vec3(below.x, above.y, above.z));
#else
    return layer;
#endif
}

void main()
{
    vec4 p = texture(uInputImage, fTexCoord);
    vec3 c = Saturation(TempAndTint(p.rgb, u_temp, u_tint), u_saturation);
    c = mix(Vibrance(c, u_vibrance), c, SkinMask(c));
    c = TuneColors(c);
    c = Purity(c, u_invShadows, u_invHilites);
    vec3 paint = u_paintModeColor ? BlendFilter(c, u_paintColor.rgb) : u_paintColor.rgb;
    outPixel = vec4(mix(c, paint, u_paintColor.a), p.a);
}
