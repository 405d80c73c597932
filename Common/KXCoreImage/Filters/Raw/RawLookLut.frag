#version 450
// The look profile's 3-D table, over the linear RGB of the colour stage. The table maps colours of the working
// gamma, so each pixel is encoded for it and decoded after.
#include "Common/KXCoreImage/Filters/Raw/RawColor.glsl"

layout(binding = 1) uniform UBOFrag {
    float Dimension;
};
layout(binding = 2) uniform sampler2D InputTexture;
layout(binding = 5) uniform sampler3D LookLUT;
layout(location = 0) in vec2 textureCoord;
layout(location = 0) out vec4 outPixel;

const float kWorkingGamma = 2.2;

void main()
{
    vec4 pixel = texture(InputTexture, textureCoord);
    vec3 encoded = clamp(pow(max(pixel.rgb, 0.0), vec3(1.0 / kWorkingGamma)), 0.0, 1.0);
    vec3 looked = rawTrilinear(LookLUT, Dimension, encoded);
    outPixel = vec4(pow(max(looked, 0.0), vec3(kWorkingGamma)), pixel.a);
}
