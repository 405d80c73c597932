#version 450
// The tone and colour stage. Its CPU twin is KXRawColorAdv::linearRect.

layout(binding = 1) uniform UBOFrag {
    vec4 WhiteBalance;
    vec4 WBBase;
    float ExpBase;
    mat3 Matrix;
    float LocalContrast;
    float Blacks;
    float Whites;
    float MaxLevel;
    float MaxScale;
    float CropScale;
    float InvMaxVignetRange;
    int IsNonRAW;
    int MajorProcessVersion;
    int ProcessColorEnhancements;
    float ColorBoost;
    float EdgeSensitivity;
    vec2 Offset;
    vec2 Size;
    vec2 TextureSize;
    int UseOldBilateral;
    int HighlightV2;
    float HRMaxLevel;
};

layout(binding = 2) uniform sampler2D InputTexture;
layout(binding = 3) uniform sampler2D MapTexture;
layout(binding = 4) uniform sampler2D EdgeTexture;
layout(binding = 5) uniform sampler2D LUT;
layout(binding = 6) uniform sampler2D ShadowHighlightLUT;
layout(binding = 7) uniform sampler2D DehazeLUT;
layout(binding = 8) uniform sampler2D MidtoneLUT;
layout(binding = 9) uniform sampler2D VignettingLUT;
layout(binding = 10) uniform sampler2D HRMap;

layout(location = 0) in vec2 textureCoord;
layout(location = 1) in vec2 coordM10;
layout(location = 2) in vec2 coord10;
layout(location = 3) in vec2 coord0M1;
layout(location = 4) in vec2 coord01;
layout(location = 5) in vec2 coord1M1;
layout(location = 6) in vec2 coordM11;
layout(location = 7) in vec2 mapCoord[9];
layout(location = 0) out vec4 outPixel;

const float kEpsilon = 0.0001;
const vec3 kGrayWeights = vec3(0.25, 0.65, 0.10);

// A table of n entries for the values 0 to 1, read between its entries.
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

vec3 differenceAt(vec2 coord)
{
    vec3 c = texture(InputTexture, coord).rgb * WBBase.rgb;
    return vec3(c.r - c.g, 0.0, c.b - c.g);
}

// Places the middle channel of `changed` between the other two as it lies in `original`. Of two equal channels, the
// later counts as the larger.
vec3 keepHue(vec3 original, vec3 changed)
{
    bool redOverGreen = original.r > original.g;
    bool redOverBlue = original.r > original.b;
    bool greenOverBlue = original.g > original.b;
    float high = redOverGreen ? (redOverBlue ? changed.r : changed.b) : (greenOverBlue ? changed.g : changed.b);
    float low = redOverGreen ? (greenOverBlue ? changed.b : changed.g) : (redOverBlue ? changed.b : changed.r);
    float middle = max(min(original.r, original.g), min(max(original.r, original.g), original.b));
    float lowest = min(original.r, min(original.g, original.b));
    float highest = max(original.r, max(original.g, original.b));
    float rebuilt = mix(low, high, (middle - lowest + kEpsilon) / (highest - lowest + kEpsilon));
    return vec3(redOverGreen != redOverBlue ? rebuilt : changed.r, redOverGreen == greenOverBlue ? rebuilt : changed.g,
                redOverBlue != greenOverBlue ? rebuilt : changed.b);
}

void main()
{
    // The chroma, smoothed over the neighbours of the sensor's site.
    vec3 c;
    if (IsNonRAW == 1) {
        c = texture(InputTexture, textureCoord).rgb;
    } else {
        vec3 centre = texture(InputTexture, textureCoord).rgb * WBBase.rgb;
        vec3 d = (2.0 * vec3(centre.r - centre.g, 0.0, centre.b - centre.g) + differenceAt(coordM10)
                  + differenceAt(coord10) + differenceAt(coord0M1) + differenceAt(coord01) + differenceAt(coord1M1)
                  + differenceAt(coordM11))
               * 0.125;
        c = clamp(vec3(d.r + centre.g, centre.g, d.b + centre.g) / WBBase.rgb, 0.0, 1.0);
    }

    float m0 = mapMean(MapTexture);
    float L = MaxLevel;
    float S = MaxScale;
    float expScale;
    vec3 w;
    vec3 p;
    if (HighlightV2 == 1) {
        expScale = 8.0;
        vec3 h = c;
        int state = (c.r < HRMaxLevel ? 4 : 0) + (c.g < HRMaxLevel ? 2 : 0) + (c.b < HRMaxLevel ? 1 : 0);
        if (state != 7) {
            vec3 M = texture(HRMap, textureCoord).rgb + 0.00001;
            if (state == 5)
                h = vec3(c.r, 0.5 * (M.g * c.r / M.r + M.g * c.b / M.b), c.b);
            else if (state == 4)
                h = vec3(c.r, M.g * c.r / M.r, M.b * c.r / M.r);
            else if (state == 1)
                h = vec3(M.r * c.b / M.b, M.g * c.b / M.b, c.b);
            else
                h = c * M / (min(M.r, min(M.g, M.b)) + kEpsilon);
        }
        w = h * WhiteBalance.rgb / 8.0;
        p = clamp(w, 0.0, L) * S;
        if (c.g >= 0.8 * L) {
            float n = max(w.g, 0.5 * (w.r + w.b));
            float t = min(1.0, (c.g - 0.8 * L) / (0.2 * L));
            w.g = mix(w.g, n, t);
            p = mix(p, vec3(w.r, n, w.b) * S, t);
        }
        float t2 = clamp((min(c.r, min(c.g, c.b)) - 0.8 * L) / (0.2 * L), 0.0, 1.0);
        p = clamp(mix(p, vec3(max(p.r, max(p.g, p.b))), t2), 0.0, 1.0);
        w *= expScale;
        p *= expScale;
    } else {
        expScale = 1.0;
        w = c * WhiteBalance.rgb;
        p = clamp(w, 0.0, L) * S;
        if (c.g >= 0.95 * L) {
            float n = max(w.g, (0.5 * w.r + 0.5 * w.b) / 1.0001);
            float t = min(1.0, (c.g - 0.95 * L) / (0.05 * L));
            w.g = mix(w.g, n, t);
            p = min(mix(p, vec3(w.r, n, w.b) * S, t), vec3(1.0));
        }
    }
    float lumA = (w.r + w.g + w.b) * 0.3333;
    float lumB = (p.r + p.g + p.b) * 0.3333;

    float e;
    if (UseOldBilateral == 1) {
        e = mapMean(EdgeTexture);
    } else {
        float q = (m0 - lumB) * (m0 - lumB);
        float s = MajorProcessVersion >= 2 ? max(0.01 * (1.0 + 2.0 * EdgeSensitivity), 0.0) : 0.01;
        e = min(1.0, q / (q + s) * (1.0 + s));
    }
    e = clamp(e, 0.0, 1.0);
    float m = m0 + (lumB - m0) * e;

    float z = max(Size.x, Size.y) - 1.0;
    float k = 2.0 / z * CropScale;
    vec2 place = (textureCoord * TextureSize + Offset) * k - Size / z * CropScale;
    float vignetting = lut(VignettingLUT, dot(place, place) * InvMaxVignetRange).r;

    float base = ExpBase * vignetting * lut(ShadowHighlightLUT, m0).g;
    base *= lut(MidtoneLUT, m * base).r;
    base *= lut(ShadowHighlightLUT, m * base).r;
    vec2 dehaze = lut(DehazeLUT, m).rg;
    float k2 = clamp(lumB, 0.0, 1.0) / (clamp(m, 0.0, 1.0) + kEpsilon) - 1.0;
    float scale = (1.0 + k2 * LocalContrast) * dehaze.g;
    float black = Blacks - dehaze.r;
    vec3 toned = (p * scale + black) * ((lumA + kEpsilon) / (lumB + kEpsilon) * base * (1.0 + lumB * Whites));
    // The hue is kept from the balanced colour as it was before the highlight recovery scaled it up.
    vec3 camera = max(keepHue(w / expScale, toned), 0.0);

    vec3 working = Matrix * camera;
    if (ProcessColorEnhancements == 1) {
        vec3 x = clamp(camera, 0.0, 1.0);
        float mx = max(x.r, max(x.g, x.b));
        float mn = min(x.r, min(x.g, x.b));
        float sat = (mx - mn) / (min(mx + mn, 2.0 - mx - mn) + kEpsilon);
        float dullness = 1.0 - sat / 10.0;
        float f = -pow(dullness, 5.0) * ColorBoost;
        working = mix(working, vec3(dot(kGrayWeights, camera)), f);
    }
    working = max(working, 0.0);
    outPixel = vec4(working, clamp(lumB, 0.0, 1.0));
}
