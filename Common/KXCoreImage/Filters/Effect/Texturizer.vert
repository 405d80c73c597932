#version 450
// Gives the texturizer's kernels the photo's texture coordinate and, at location 1, the texture's: the output position
// taken into the placement rectangle, then turned, flipped and scaled about the centre onto the texture.

layout(binding = 0) uniform UBOVert {
    mat4 mvpMatrix;
    vec2 uImageScale;
    vec2 uImageOffset;
    mat2 uTrans;
    vec2 uCenter;
    vec2 uTextureOrigin;
    vec2 uTextureScale;
    mat2 uRotation;
    vec2 uRotationOffset;
};

layout(location = 0) in vec2 vVertex;
layout(location = 1) in vec2 vImageCoords;
layout(location = 0) out vec2 fImageCoord;
layout(location = 1) out vec2 fTextureCoord;

void main()
{
    fImageCoord = vImageCoords;
    gl_Position = mvpMatrix * vec4(vVertex, 0.0, 1.0);
    vec2 rotatedCoord = uRotation * vVertex + uRotationOffset;
    vec2 imageCoord = uImageScale * rotatedCoord - uImageOffset;
    vec2 textureCoord = uTrans * (imageCoord - uCenter) + vec2(0.5);
    fTextureCoord = (textureCoord - uTextureOrigin) * uTextureScale;
}
