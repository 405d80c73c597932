#version 450
// The last step of the extended defringe: masked pixels take the mean chroma of the unmasked ones around them, where
// that is paler than their own.

layout(binding = 1) uniform UBOFrag {
    vec2 uPixelStep;
    int Range;
    int Step;
    float Strength;
};
layout(binding = 2) uniform sampler2D InputTexture;
layout(location = 0) in vec2 textureCoord;
layout(location = 0) out vec4 outPixel;

const float kMaskThreshold = 3.0 / 255.0;

void main()
{
    vec4 c = texture(InputTexture, textureCoord);
    if (c.a <= kMaskThreshold) {
        outPixel = vec4(c.rgb, 1.0);
        return;
    }
    float total = 1.001 - c.a;
    vec2 sum = c.yz * total;
    for (int y = -Range; y <= Range; y += Step) {
        for (int x = -Range; x <= Range; x += Step) {
            vec4 t = texture(InputTexture, textureCoord + uPixelStep * vec2(x, y));
            float w = 1.0 - t.a;
            sum += t.yz * w;
            total += w;
        }
    }
    vec2 mean = sum / total;
    vec2 chroma = dot(mean, mean) <= dot(c.yz, c.yz) ? mix(c.yz, mean, Strength) : c.yz;
    outPixel = vec4(c.x, chroma, 1.0);
}
