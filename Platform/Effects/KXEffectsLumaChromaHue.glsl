// Luma, chroma and hue, and hue, saturation and brightness, of a colour and back, written once for the kernels and
// the CPU paths that include this file (see KXEffectsBlendModes.glsl for what GLSL and C++ over glm share). The tone
// and colour kernels reach it through ToneMath.glsl, their CPU twin KXEffectsColorMath.h includes it, and so do the
// borders' kernels and CPU path and the blend modes (KXEffectsBlendModes.glsl). C++ that includes it from a header
// defines KX_SHARED_INLINE as inline.

#ifndef KX_EFFECTS_LUMA_CHROMA_HUE_GLSL
#define KX_EFFECTS_LUMA_CHROMA_HUE_GLSL

#ifndef KX_SHARED_INLINE
#define KX_SHARED_INLINE
#endif

// The index of the smallest channel; 2 when all are equal.
KX_SHARED_INLINE int Minimum(vec3 rgb)
{
    if (rgb.r < rgb.g)
        return rgb.r < rgb.b ? 0 : 2;
    return rgb.g < rgb.b ? 1 : 2;
}

// The index of the largest channel; 0 when all are equal, so that it never equals Minimum.
KX_SHARED_INLINE int Maximum(vec3 rgb)
{
    if (rgb.r < rgb.g)
        return rgb.g >= rgb.b ? 1 : 2;
    return rgb.r >= rgb.b ? 0 : 2;
}

// Luma with the weights 0.3, 0.59, 0.11, chroma as the channels' spread, and hue as a fraction of the hexagon.
KX_SHARED_INLINE vec3 RGBtoLumaChromaHue(vec3 rgb)
{
    int iMin = Minimum(rgb);
    int iMax = Maximum(rgb);
    int iMid = 3 - iMin - iMax;
    float luma = 0.3f * rgb.r + 0.59f * rgb.g + 0.11f * rgb.b;
    float chroma = rgb[iMax] - rgb[iMin];
    float hue = 0.0f;
    if (chroma > 0.0f) {
        float h = 2.0f * float(iMax);
        float dh = (rgb[iMid] - rgb[iMin]) / chroma;
        if (iMax == 0 && iMid == 2)
            h = 6.0f - dh;
        else if (iMax == 2 && iMid == 0)
            h = h + dh;
        else if (iMid > iMax)
            h = h + dh;
        else
            h = h - dh;
        hue = h / 6.0f;
    }
    return vec3(luma, chroma, hue);
}

// Lowers the chroma of a triple whose luma and chroma don't fit together into 0 to 1.
KX_SHARED_INLINE vec3 LumaChromaHuetoRGB(vec3 lch)
{
    float c = lch.y;
    int p = int(lch.z * 6.0f);
    float d = lch.z * 6.0f - float(p);
    vec3 hue;
    if (p == 1)
        hue = vec3(c * (1.0f - d), c, 0.0f);
    else if (p == 2)
        hue = vec3(0.0f, c, c * d);
    else if (p == 3)
        hue = vec3(0.0f, c * (1.0f - d), c);
    else if (p == 4)
        hue = vec3(c * d, 0.0f, c);
    else if (p == 5)
        hue = vec3(c, 0.0f, c * (1.0f - d));
    else
        hue = vec3(c, c * d, 0.0f);

    float scale = 1.0f;
    float gray = 0.0f;
    if (lch.x > 0.0f) {
        float l1 = 0.3f * hue.r + 0.59f * hue.g + 0.11f * hue.b;
        if (lch.x <= l1) {
            scale = lch.x / l1;
        } else {
            gray = lch.x - l1;
            // A grey brighter than white has no chroma to lower: it stays white.
            if (c + gray > 1.0f) {
                scale = c > l1 ? (1.0f - lch.x) / (c - l1) : 0.0f;
                gray = 1.0f - scale * c;
            }
        }
    } else {
        scale = 0.0f;
    }
    return scale * hue + vec3(gray);
}

KX_SHARED_INLINE vec3 RGB2HSB(vec3 c)
{
    vec4 K = vec4(0.0f, -1.0f / 3.0f, 2.0f / 3.0f, -1.0f);
    vec4 p = mix(vec4(c.b, c.g, K.w, K.z), vec4(c.g, c.b, K.x, K.y), step(c.b, c.g));
    vec4 q = mix(vec4(p.x, p.y, p.w, c.r), vec4(c.r, p.y, p.z, p.x), step(p.x, c.r));
    float d = q.x - min(q.w, q.y);
    float e = 1.0e-10f;
    return vec3(abs(q.z + (q.w - q.y) / (6.0f * d + e)), d / (q.x + e), q.x);
}

KX_SHARED_INLINE vec3 HSB2RGB(vec3 c)
{
    vec3 p = abs(fract(vec3(c.x) + vec3(1.0f, 2.0f / 3.0f, 1.0f / 3.0f)) * 6.0f - vec3(3.0f));
    return c.z * mix(vec3(1.0f), clamp(p - vec3(1.0f), vec3(0.0f), vec3(1.0f)), c.y);
}

#endif
