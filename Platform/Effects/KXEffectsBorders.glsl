// The borders filter's colour formulas, written once for its kernels and its CPU path: the kernels include this file
// as GLSL, KXEffectsBorders.cpp as C++ over glm (see KXEffectsBlendModes.glsl for what the two languages share).
//
// The nine blend modes of a border, by their index: 0 normal, 1 lighten, 2 darken, 3 screen, 4 multiply, 5 soft
// light, 6 overlay, 7 hard light, 8 colour.

vec3 bordersRGB2HSB(vec3 c)
{
    vec4 K = vec4(0.0f, -1.0f / 3.0f, 2.0f / 3.0f, -1.0f);
    vec4 p = mix(vec4(c.b, c.g, K.w, K.z), vec4(c.g, c.b, K.x, K.y), step(c.b, c.g));
    vec4 q = mix(vec4(p.x, p.y, p.w, c.r), vec4(c.r, p.y, p.z, p.x), step(p.x, c.r));
    float d = q.x - min(q.w, q.y);
    return vec3(abs(q.z + (q.w - q.y) / (6.0f * d + 1e-10f)), d / (q.x + 1e-10f), q.x);
}

vec3 bordersHSB2RGB(vec3 c)
{
    vec3 p = abs(fract(vec3(c.x) + vec3(1.0f, 2.0f / 3.0f, 1.0f / 3.0f)) * 6.0f - vec3(3.0f));
    return c.z * mix(vec3(1.0f), clamp(p - vec3(1.0f), vec3(0.0f), vec3(1.0f)), c.y);
}

// Positive brightness lifts the tone curve, negative lowers it.
float bordersBrightness4(float x, float b)
{
    float b2 = 2.0f * b;
    float a = b2 > 0.0f ? 1.0f / (1.0f + b2) : 1.0f - b2;
    return x / (a + (1.0f - a) * x);
}

// The hue is a shift in turns.
vec3 HueSaturationBrightness(vec3 rgb, vec3 hsbShift)
{
    vec3 hsb = bordersRGB2HSB(rgb);
    hsb.x = fract(hsb.x + hsbShift.x + 1.0f);
    hsb.y = min(1.0f, hsb.y * (1.0f + hsbShift.y));
    hsb.z = bordersBrightness4(hsb.z, hsbShift.z);
    return bordersHSB2RGB(hsb);
}

// Adjusts, tints and inverts the border's colours.
vec3 bordersRecolour(vec3 rgb, vec3 hsbShift, vec3 colorizeColor, float colorizeAmount, float invert)
{
    vec3 c = HueSaturationBrightness(rgb, hsbShift);
    c = mix(c, colorizeColor * c, colorizeAmount);
    return invert * (vec3(1.0f) - c) + (1.0f - invert) * c;
}

float bordersOverlayChannel(float base, float layer)
{
    return base < 0.5f ? 2.0f * base * layer : 2.0f * (base + layer - base * layer) - 1.0f;
}

int bordersMinimumIndex(vec3 c)
{
    if (c.r < c.g)
        return c.r < c.b ? 0 : 2;
    return c.g < c.b ? 1 : 2;
}

int bordersMaximumIndex(vec3 c)
{
    if (c.r < c.g)
        return c.g >= c.b ? 1 : 2;
    return c.r >= c.b ? 0 : 2;
}

// Luma, chroma and hue (in turns).
vec3 bordersLumaChromaHue(vec3 c)
{
    int imin = bordersMinimumIndex(c);
    int imax = bordersMaximumIndex(c);
    int imid = 3 - imin - imax;
    float luma = 0.3f * c.r + 0.59f * c.g + 0.11f * c.b;
    float chroma = c[imax] - c[imin];
    float hue = 0.0f;
    if (chroma > 0.0f) {
        float h = 2.0f * float(imax);
        float dh = (c[imid] - c[imin]) / chroma;
        if (imax == 0 && imid == 2)
            h = 6.0f - dh;
        else if (imax == 2 && imid == 0)
            h = h + dh;
        else if (imid > imax)
            h = h + dh;
        else
            h = h - dh;
        hue = h / 6.0f;
    }
    return vec3(luma, chroma, hue);
}

vec3 bordersLumaChromaHueToRGB(float L, float C, float H)
{
    int k = int(H * 6.0f);
    float f = H * 6.0f - float(k);
    vec3 c = vec3(C, C * f, 0.0f);
    if (k == 1)
        c = vec3(C * (1.0f - f), C, 0.0f);
    else if (k == 2)
        c = vec3(0.0f, C, C * f);
    else if (k == 3)
        c = vec3(0.0f, C * (1.0f - f), C);
    else if (k == 4)
        c = vec3(C * f, 0.0f, C);
    else if (k == 5)
        c = vec3(C, 0.0f, C * (1.0f - f));
    float scale = 1.0f;
    float gray = 0.0f;
    if (L > 0.0f) {
        float l1 = 0.3f * c.r + 0.59f * c.g + 0.11f * c.b;
        if (L <= l1) {
            scale = L / l1;
        } else {
            gray = L - l1;
            if (C + gray > 1.0f) {
                scale = (1.0f - L) / (C - l1);
                gray = 1.0f - scale * C;
            }
        }
    } else {
        scale = 0.0f;
    }
    return scale * c + vec3(gray);
}

vec3 BlendFilter(int mode, vec3 base, vec3 layer)
{
    if (mode == 1)
        return max(base, layer);
    if (mode == 2)
        return min(base, layer);
    if (mode == 3)
        return vec3(1.0f) - (vec3(1.0f) - base) * (vec3(1.0f) - layer);
    if (mode == 4)
        return layer * base;
    if (mode == 5)
        return base * (base + 2.0f * layer * (vec3(1.0f) - base));
    if (mode == 6)
        return vec3(bordersOverlayChannel(base.r, layer.r), bordersOverlayChannel(base.g, layer.g),
                    bordersOverlayChannel(base.b, layer.b));
    if (mode == 7)
        return vec3(bordersOverlayChannel(layer.r, base.r), bordersOverlayChannel(layer.g, base.g),
                    bordersOverlayChannel(layer.b, base.b));
    if (mode == 8) {
        vec3 lb = bordersLumaChromaHue(base);
        vec3 ll = bordersLumaChromaHue(layer);
        return bordersLumaChromaHueToRGB(lb.x, ll.y, ll.z);
    }
    return layer;
}

// The border (with its own alpha) at `opacity` over the photo, where both show as `blended`.
vec4 BlendPixels(vec4 border, float opacity, vec4 photo, vec3 blended)
{
    float u = border.a * opacity;
    float v = photo.a;
    float t = u + v - u * v;
    vec3 base = vec3(photo.x, photo.y, photo.z);
    vec3 layer = vec3(border.x, border.y, border.z);
    vec3 rgb = base;
    if (t > 0.0f)
        rgb = (layer * u * (1.0f - v) + blended * u * v + base * (1.0f - u) * v) / t;
    return vec4(rgb, t);
}
