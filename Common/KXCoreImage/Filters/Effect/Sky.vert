#version 450
// Carries each corner's place in the photo's texture to the same point in the sky texture and across the texture's
// own extent, so that the fragment kernels sample the placed texture without mapping it again.

layout(binding = 0) uniform UBOVert {
    vec2 uOrigin;
    vec2 uSize;
    vec2 uSkyOrigin;
    vec2 uSkySize;
    mat4 mvpMatrix;
};
layout(location = 0) in vec2 vVertex;
layout(location = 1) in vec2 vImageCoords;
layout(location = 0) out vec2 fImageCoord;
layout(location = 1) out vec2 fTextureCoord;
layout(location = 2) out vec2 fSkyCoord;

void main()
{
    fImageCoord = vImageCoords;
    gl_Position = mvpMatrix * vec4(vVertex.x, vVertex.y, 0.0, 1.0);
    fTextureCoord = uSize * vImageCoords + uOrigin;
    fSkyCoord = uSkySize * fTextureCoord + uSkyOrigin;
}
