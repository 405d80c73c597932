#version 450
#include "Common/KXCoreImage/Filters/Base/Filter.glsl"

UNIFORMS {
    bool uSingleChannel;
};
INPUT(0) sampler2D uInputImage;

void main()
{
    vec4 c = texture(uInputImage, fTexCoord);
    outPixel = uSingleChannel ? vec4(c.rrr, 1.0) : vec4(c.rgb, 1.0);
}
