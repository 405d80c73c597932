#version 450
// Places the drawn rectangle and gives each pixel its place in the gradient mask's space: relative to the shape's
// centre, turned by its rotation, with 1 at half the extent. A pixel is measured at its corner, as the CPU measures it.

layout(binding = 0) uniform UBOVert {
    mat4 mvpMatrix;
    float uScale;
    vec2 u_tileOriginInImage;
    vec2 u_imageSize;
    vec2 u_center;
    vec2 u_angle;
};
layout(location = 0) in vec2 vVertex;
layout(location = 1) in vec2 vTexCoords;
layout(location = 0) out vec2 fTexCoord;
layout(location = 1) out vec2 fModelCoord;

void main()
{
    gl_Position = mvpMatrix * vec4(vVertex, 0.0, 1.0);
    fTexCoord = vTexCoords;
    vec2 v = (vVertex - vec2(0.5)) * uScale - u_tileOriginInImage;
    vec2 d = v - u_center * u_imageSize;
    vec2 r = vec2(d.x * u_angle.x + d.y * u_angle.y, d.y * u_angle.x - d.x * u_angle.y);
    fModelCoord = 2.0 * r / u_imageSize;
}
