#version 450
// The developed picture: RGB from the chain's last image, or one of the views of luma, chroma or edges; a positive of
// a negative; and the alpha of the chroma image.

layout(binding = 1) uniform UBOFrag {
    vec2 uPixelStep;
    mat3 uInputToRGB;
    vec3 uBias;
    int uShowEdgesOnly;
    float uThreshold;
    int uNegative;
};
layout(binding = 2) uniform sampler2D InputTexture;
layout(binding = 3) uniform sampler2D ChromaTexture;
layout(location = 0) in vec2 textureCoord;
layout(location = 1) in vec2 chromaCoord;
layout(location = 0) out vec4 outPixel;

vec3 pix(vec2 coord)
{
    return clamp(uBias + uInputToRGB * texture(InputTexture, coord).rgb, 0.0, 1.0);
}

void main()
{
    vec3 rgb = pix(textureCoord);
    if (uNegative != 0) {
        rgb = 1.0 - rgb;
        if (uNegative == 2)
            rgb = vec3(dot(rgb, vec3(0.25, 0.65, 0.10)));
    }
    if (uShowEdgesOnly != 0) {
        float c = pix(textureCoord).r;
        float s = pix(textureCoord + vec2(0.0, -1.0) * uPixelStep).r + pix(textureCoord + vec2(-1.0, 0.0) * uPixelStep).r
                + pix(textureCoord + vec2(1.0, 0.0) * uPixelStep).r + pix(textureCoord + vec2(0.0, 1.0) * uPixelStep).r;
        float gradient = (4.0 * c - s) * 0.35;
        float w = gradient * gradient;
        float k = (uThreshold + 0.001) * 0.1;
        rgb = vec3(w / (w + k));
    }
    outPixel = vec4(rgb, texture(ChromaTexture, chromaCoord).a);
}
