#version 450
// The first channel of each histogram, in its own channel of the output.

#define INPUT(index) layout(binding = 2 + index) uniform

layout(location = 0) in vec2 fTexCoordR;
layout(location = 1) in vec2 fTexCoordG;
layout(location = 2) in vec2 fTexCoordB;
layout(location = 3) in vec2 fTexCoordL;
layout(location = 0) out vec4 outPixel;
INPUT(0) sampler2D uInputHistogramR;
INPUT(1) sampler2D uInputHistogramG;
INPUT(2) sampler2D uInputHistogramB;
INPUT(3) sampler2D uInputHistogramL;

void main()
{
    outPixel = vec4(textureLod(uInputHistogramR, fTexCoordR, 0.0).r, textureLod(uInputHistogramG, fTexCoordG, 0.0).r,
                    textureLod(uInputHistogramB, fTexCoordB, 0.0).r, textureLod(uInputHistogramL, fTexCoordL, 0.0).r);
}
