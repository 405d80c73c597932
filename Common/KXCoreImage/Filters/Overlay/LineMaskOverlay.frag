#version 450
// The canvas as it is. The outline table is bound beside it so that a kernel reading it sees the same pictures; its
// texels are finite, so the product below never changes a pixel.

#include "Common/KXCoreImage/Filters/Base/Filter.glsl"

INPUT(0) sampler2D uInputImage;
INPUT(1) sampler2D uShapeTable;

void main()
{
    vec4 segment = texelFetch(uShapeTable, ivec2(0, 0), 0);
    outPixel = texture(uInputImage, fTexCoord) + 0.0 * vec4(segment.xy, segment.xy);
}
