#version 450
// The second step of the extended defringe: within six pixels of an edge, how much a pixel's chroma looks like a
// purple or green fringe rather than a red of the subject's own.

layout(binding = 1) uniform UBOFrag {
    vec2 uPixelStep;
    int Range;
};
layout(binding = 2) uniform sampler2D InputTexture;
layout(location = 0) in vec2 textureCoord;
layout(location = 0) out vec4 outPixel;

const float kEdgeThreshold = 10.0 / 255.0;

void main()
{
    vec4 c = texture(InputTexture, textureCoord);
    bool nearEdge = false;
    for (int y = -Range; y <= Range && !nearEdge; ++y) {
        for (int x = -Range; x <= Range; ++x) {
            if (texture(InputTexture, textureCoord + uPixelStep * vec2(x, y)).a > kEdgeThreshold) {
                nearEdge = true;
                break;
            }
        }
    }
    float mask = 0.0;
    if (nearEdge) {
        float redness = sqrt(min(1.0, clamp(c.z, 0.0, 1.0) / (clamp(c.y, 0.0, 1.0) + 0.001) * 0.0013));
        mask = min(1.0, abs(c.y + c.z) * 6.0) * (1.0 - redness);
    }
    outPixel = vec4(c.rgb, mask);
}
