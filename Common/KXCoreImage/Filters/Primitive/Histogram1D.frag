#version 450
// Each point adds one count to its bin; the blend state sums them.

layout(location = 0) out vec4 outPixel;

void main()
{
    outPixel = vec4(1.0 / 8192.0);
}
