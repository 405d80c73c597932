#version 450
// The relative adjustment: the developed picture taken back to the camera's light, developed again with the
// adjustment's white balance and tone as gains against the photo's own, then vibrance and paint. Its CPU twin is
// KXCoreFilterAdjustmentNew::applyToCPUImage.

layout(binding = 1) uniform UBOFrag {
    vec4 WhiteBalance;
    float ExpBase;
    float LocalContrast;
    float Blacks;
    float Whites;
    float MaxScale;
    mat3 Matrix;
    mat3 uInvMat;
    int UseOldBilateral;
    int MajorProcessVersion;
    float EdgeSensitivity;
    float uGammaReverse;
    float uGammaForward;
    float uVibrance;
    int uPaintModeColor;
    vec4 uPaintColor;
};

layout(binding = 2) uniform sampler2D InputTexture;
layout(binding = 3) uniform sampler2D MapTexture;
layout(binding = 4) uniform sampler2D EdgeTexture;
layout(binding = 5) uniform sampler2D MapRefTexture;
layout(binding = 6) uniform sampler2D LUT;
layout(binding = 7) uniform sampler2D ShadowHighlightLUT;
layout(binding = 8) uniform sampler2D DehazeLUT;
layout(binding = 9) uniform sampler2D MidtoneLUT;

layout(location = 0) in vec2 textureCoord;
layout(location = 1) in vec2 mapRefCoord;
layout(location = 2) in vec2 mapCoord[9];
layout(location = 0) out vec4 outPixel;

const float kEpsilon = 0.0001;

vec4 lut(sampler2D table, float value)
{
    float n = float(textureSize(table, 0).x);
    return texture(table, vec2((clamp(value, 0.0, 1.0) * (n - 1.0) + 0.5) / n, 0.5));
}

float mapMean(sampler2D map)
{
    float sum = 0.0;
    for (int i = 0; i < 9; ++i)
        sum += texture(map, mapCoord[i]).r;
    return 0.1111 * sum;
}

// Luma, chroma and hue of the colour blend mode.
vec3 toLumaChromaHue(vec3 c)
{
    int lowest = c.r < c.g ? (c.r < c.b ? 0 : 2) : (c.g < c.b ? 1 : 2);
    int highest = c.r < c.g ? (c.g >= c.b ? 1 : 2) : (c.r >= c.b ? 0 : 2);
    int middle = 3 - lowest - highest;
    float luma = 0.30 * c.r + 0.59 * c.g + 0.11 * c.b;
    float chroma = c[highest] - c[lowest];
    float hue = 0.0;
    if (chroma > 0.0) {
        float d = (c[middle] - c[lowest]) / chroma;
        float h;
        if (highest == 0 && middle == 2)
            h = 6.0 - d;
        else if (highest == 2 && middle == 0)
            h = 4.0 + d;
        else
            h = 2.0 * float(highest) + (middle > highest ? d : -d);
        hue = h / 6.0;
    }
    return vec3(luma, chroma, hue);
}

vec3 fromLumaChromaHue(float L, float C, float H)
{
    int k = int(6.0 * H);
    float f = 6.0 * H - float(k);
    vec3 c;
    if (k == 1)
        c = vec3(C * (1.0 - f), C, 0.0);
    else if (k == 2)
        c = vec3(0.0, C, C * f);
    else if (k == 3)
        c = vec3(0.0, C * (1.0 - f), C);
    else if (k == 4)
        c = vec3(C * f, 0.0, C);
    else if (k == 5)
        c = vec3(C, 0.0, C * (1.0 - f));
    else
        c = vec3(C, C * f, 0.0);
    float scale = 0.0;
    float gray = 0.0;
    if (L > 0.0) {
        float l1 = 0.30 * c.r + 0.59 * c.g + 0.11 * c.b;
        if (L <= l1) {
            scale = L / l1;
        } else {
            gray = L - l1;
            scale = 1.0;
            if (C + gray > 1.0) {
                scale = (1.0 - L) / (C - l1);
                gray = 1.0 - scale * C;
            }
        }
    }
    return c * scale + gray;
}

void main()
{
    vec3 v = pow(texture(InputTexture, textureCoord).rgb, vec3(uGammaReverse));
    v = uInvMat * v;
    vec3 wb = v * WhiteBalance.rgb;
    vec3 p = max(wb * MaxScale, 0.0);

    float m0 = mapMean(MapTexture);
    float lumA = (wb.r + wb.g + wb.b) * 0.3333;
    float lumB = (p.r + p.g + p.b) * 0.3333;
    float ref = texture(MapRefTexture, mapRefCoord).a;

    float e;
    if (UseOldBilateral == 1) {
        e = mapMean(EdgeTexture);
    } else {
        float q = (m0 - lumB) * (m0 - lumB);
        if (MajorProcessVersion >= 2) {
            float k = max(0.01 * (1.0 + 2.0 * EdgeSensitivity), 0.0);
            e = min(q / (q + k) * (1.0 + k), 1.0);
        } else {
            e = min(q / (q + 0.01) * 1.01, 1.0);
        }
    }
    e = clamp(e, 0.0, 1.0);
    float m = m0 + (ref - m0) * e;

    float base = ExpBase * lut(ShadowHighlightLUT, m0).g;
    base *= lut(MidtoneLUT, m * base).r;
    base *= lut(ShadowHighlightLUT, m * base).r;
    vec2 dehaze = lut(DehazeLUT, m).rg;
    float s = 1.0 + (clamp(ref, 0.0, 1.0) / (clamp(m, 0.0, 1.0) + kEpsilon) - 1.0) * LocalContrast;
    float black = Blacks - dehaze.r;
    float scale = s * dehaze.g;

    vec3 out0 = p * scale + black;
    out0 = max(out0 * ((lumA + kEpsilon) / (lumB + kEpsilon) * base * (1.0 + lumB * Whites)), 0.0);
    out0 = max(Matrix * out0, 0.0);
    out0 *= vec3(lut(LUT, out0.r).r, lut(LUT, out0.g).r, lut(LUT, out0.b).r);
    out0 = pow(out0, vec3(uGammaForward));

    float mx = max(out0.r, max(out0.g, out0.b));
    float mn = min(out0.r, min(out0.g, out0.b));
    float s0 = (mx - mn) / max(mx, exp2(-32.0));
    float r = 1.0 + uVibrance - uVibrance * s0;
    float sum0 = out0.r + out0.g + out0.b;
    out0 = out0 * r + mx * (1.0 - r);
    out0 = out0 * sum0 / max(out0.r + out0.g + out0.b, exp2(-32.0));

    vec3 paint = uPaintColor.rgb;
    if (uPaintModeColor != 0) {
        vec3 x = toLumaChromaHue(out0);
        vec3 y = toLumaChromaHue(paint);
        paint = fromLumaChromaHue(x.x, y.y, y.z);
    }
    out0 = out0 + (paint - out0) * uPaintColor.a;
    outPixel = vec4(out0, 1.0);
}
