#version 450
// Gives the borders kernels the photo's texture coordinate and, at location 1, the border picture's: the output
// position taken into the framed rectangle, then turned, flipped and scaled about its centre onto the picture.

layout(binding = 0) uniform UBOVert {
    mat4 mvpMatrix;
    vec2 uImageScale;
    vec2 uImageOffset;
    mat2 uTrans;
    vec2 uTextureOrigin;
    vec2 uTextureScale;
    mat2 uRotation;
    vec2 uRotationOffset;
};

layout(location = 0) in vec2 vVertex;
layout(location = 1) in vec2 vImageCoords;
layout(location = 2) in vec2 vBorderCoords; // Unused: the picture's place comes from the uniforms.
layout(location = 0) out vec2 fImageCoord;
layout(location = 1) out vec2 fTextureCoord;

void main()
{
    gl_Position = mvpMatrix * vec4(vVertex, 0.0, 1.0);
    fImageCoord = vImageCoords;
    vec2 q = uRotation * vVertex + uRotationOffset;
    vec2 n = uImageScale * q - uImageOffset;
    vec2 u = uTrans * (n - vec2(0.5)) + vec2(0.5);
    fTextureCoord = (u - uTextureOrigin) * uTextureScale + 0.0 * vBorderCoords;
}
