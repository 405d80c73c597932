#version 450
// Gives the double exposure's kernels the coordinates of the photo (location 0), of the texture (1), of the depth
// mask (2) and of the subject mask (3). The texture's is the output position taken into the filtered image, then
// turned, flipped and scaled about the centre onto the texture; the others come with the vertex.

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
layout(location = 2) in vec2 vTexCoordsTex; // Unused: the texture's place comes from the uniforms.
layout(location = 3) in vec2 vTexCoordsDepth;
layout(location = 4) in vec2 vTexCoordsSubject;
layout(location = 0) out vec2 fImageCoord;
layout(location = 1) out vec2 fTextureCoord;
layout(location = 2) out vec2 fTexCoordDepth;
layout(location = 3) out vec2 fTexCoordSubject;

void main()
{
    fImageCoord = vImageCoords;
    fTexCoordDepth = vTexCoordsDepth;
    fTexCoordSubject = vTexCoordsSubject;
    gl_Position = mvpMatrix * vec4(vVertex, 0.0, 1.0);
    vec2 rotated = uRotation * vVertex + uRotationOffset;
    vec2 imageCoord = uImageScale * rotated - uImageOffset;
    vec2 texCoord = uTrans * (imageCoord - uCenter) + vec2(0.5);
    fTextureCoord = (texCoord - uTextureOrigin) * uTextureScale;
}
