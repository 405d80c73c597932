#version 450
// Smooths the luminance map while keeping its edges: a sample counts less the further its gamma-encoded value lies
// from the pixel's. The old filter works along one axis per pass, on every third pixel; the new one passes the
// horizontal pass through and samples the points of a table in the vertical pass.

layout(binding = 1) uniform UBOFrag {
    int Vertical;
    float Threshold;
    vec2 uPixelStep;
    float Min;
    float Max;
    int range;
    int Samples;
    int OldVersion;
};
layout(binding = 2) uniform sampler2D InputTexture;
layout(binding = 3) uniform sampler2D PtLUT; // Texel i: dx and dy in pixels, and the weight of point i.
layout(location = 0) in vec2 textureCoord;
layout(location = 0) out vec4 outPixel;

float I(vec2 coordinate)
{
    return texture(InputTexture, coordinate).r;
}

float L(float v)
{
    return pow(v, 0.45454547);
}

void main()
{
    float c = I(textureCoord);
    float sum = c;
    float count = 1.0;
    float lc = L(c);
    if (OldVersion == 1) {
        int halfRange = range / 2;
        float scale = 1.0 / float(halfRange);
        for (int i = 0; i < range; ++i) {
            int k = i - halfRange;
            vec2 coordinate = textureCoord + uPixelStep * (Vertical == 1 ? vec2(0.0, 3.0 * k) : vec2(3.0 * k, 0.0));
            float moved = Vertical == 1 ? coordinate.y : coordinate.x;
            if (moved < Min || moved > Max)
                continue;
            float v = I(coordinate);
            float d = abs(L(v) - lc);
            float g = float(k) * scale;
            float n = pow(128.0, -d * d * Threshold) * pow(128.0, -g * g);
            sum += n * v;
            count += n;
        }
    } else if (Vertical == 1) {
        for (int i = 0; i < Samples; ++i) {
            vec3 p = texelFetch(PtLUT, ivec2(i, 0), 0).xyz;
            float v = I(textureCoord + uPixelStep * p.xy);
            float d = abs(L(v) - lc);
            float n = pow(128.0, -d * d * Threshold) * p.z;
            sum += n * v;
            count += n;
        }
    }
    outPixel = vec4(sum / count, 0.0, 0.0, 1.0);
}
