#version 450
// Undoes a lens's radial distortion: each pixel is resampled, with a radial Lanczos filter of radius 3, from where
// the lens drew it. A pixel's position is that of its lower right corner, as in the RAW library: the texel i of a
// picture that starts at the texture's origin lies at i + 1.

layout(binding = 1) uniform UBOFrag {
    vec2 Offset; // From a texel's position in the texture to that of its lower right corner in the picture.
    vec2 Size;   // The picture's, which the model spans.
    vec2 TextureSize;
    vec2 PixelSize;
    float Range; // The model's, in which its tables were built.
    float Scale;
    int Model;
    float ParamA;
    float ParamB;
    float ParamC;
    float ParamD;
    float CropScale;
};
layout(binding = 2) uniform sampler2D InputTexture;
layout(location = 0) in vec2 textureCoord;
layout(location = 0) out vec4 outPixel;

#include "Platform/Effects/KXEffectsPi.glsl"

const int kRadius = 3;

// The factor from a corrected radius, given squared, to the lens's own.
float lensCorrection(float r2)
{
    float r = sqrt(r2);
    if (Model == 0)
        return ParamA * r2 * r + ParamB * r2 + ParamC * r + (1.0 - ParamA - ParamB - ParamC);
    if (Model == 1)
        return 1.0 - ParamA + ParamA * r2;
    if (Model == 2)
        return 1.0 + ParamA * r2 + ParamB * r2 * r2;
    return ParamA + ParamB * pow(r, 2.0) + ParamC * pow(r, 4.0) + ParamD * pow(r, 6.0);
}

// Where the lens drew the position (x, y) of the corrected picture, held inside the picture. Radii are measured in
// units in which the shorter side spans about -CropScale to +CropScale. A picture one pixel thin is taken as two
// pixels across, as the RAW library does, so that its scale stays finite.
vec2 getCoord(float x, float y, float width, float height)
{
    float size = max(min(width, height) - 1.0, 1.0);
    float norm = 2.0 / size * CropScale;
    float normInv = size * 0.5 / CropScale;
    float centreX = width / size * CropScale;
    float centreY = height / size * CropScale;
    float dx = x * norm - centreX;
    float dy = y * norm - centreY;
    float d = lensCorrection(dx * dx + dy * dy);
    dx = dx * d * Scale;
    dy = dy * d * Scale;
    return vec2(clamp((dx + centreX) * normInv, 0.0, width), clamp((dy + centreY) * normInv, 0.0, height));
}

void main()
{
    vec2 p = textureCoord * TextureSize + Offset;
    vec2 s = getCoord(p.x, p.y, Size.x, Size.y);

    // The window of 7 by 7 pixels around the source position, of which only the pixels within the filter's radius
    // count; each row is walked over the span that the radius leaves it, which keeps the kernel as fast as a fixed
    // window of 6 by 6. Before the picture's first pixels the texture's edge supplies the samples; the window ends at
    // the picture's last pixel, so that nothing beyond the picture is read, and the weights it has are renormalised.
    ivec2 first = ivec2(s + 0.5) - kRadius;
    ivec2 last = min(first + 2 * kRadius, ivec2(Size));
    vec4 sum = vec4(0.0);
    float total = 0.0;
    for (int y = first.y; y <= last.y; ++y) {
        float dy = s.y - float(y);
        float reach = sqrt(max(float(kRadius * kRadius) - dy * dy, 0.0));
        int from = max(first.x, int(floor(s.x - reach)) + 1);
        int to = min(last.x, int(ceil(s.x + reach)) - 1);
        for (int x = from; x <= to; ++x) {
            vec2 d = s - vec2(x, y);
            float d2 = dot(d, d);
            if (d2 < float(kRadius * kRadius)) {
                float c = sqrt(d2);
                float weight = c == 0.0 ? 1.0 : 3.0 * sin(kPi * c) * sin(kPi * c / 3.0) / (kPi * kPi * c * c);
                sum += weight * texture(InputTexture, (vec2(x, y) - Offset) * PixelSize);
                total += weight;
            }
        }
    }
    if (total == 0.0)
        total = 1.0;
    outPixel = clamp(sum / total, 0.0, 1.0);
}
