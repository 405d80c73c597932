#version 450
// The face points of the portrait tools over the canvas: white rings and curves on a dark halo, cyan dots at the
// centres. A point that has been placed while its pair is awaited shows as a dot. The points are in the view layer's
// drawing space at the overlay's magnification; a pixel's place in it comes from its position in the canvas image, so
// that tiles and bands draw as the whole does.

#include "Common/KXCoreImage/Filters/Base/Filter.glsl"
#include "Common/KXCoreImage/Filters/Overlay/OverlayDrawing.glsl"

INPUT(0) sampler2D uInputImage;
TEXCOORD(1) fPosition;

UNIFORMS
{
    float uInvThickness;
    vec2 uDrawOffset;
    float uMagnify;
    vec2 uFacePoints[28];
    float uHandleRadius;
    uint uLeftEyeEnabled;
    uint uRightEyeEnabled;
    uint uMouthEnabled;
    uint uMouthClosed;
    uint uAddingEyeLeft;
    uint uAddingMouthRight;
    uint uEdittingFace;
};

vec2 gP;
vec2 gV;
float gCentre;

void ring(int i)
{
    gV *= vec2(1.0) - DrawCircle(gP, uFacePoints[i], uHandleRadius, uInvThickness);
}

void dot(int i)
{
    vec2 c = vec2(1.0) - DrawCircleSolid(gP, uFacePoints[i], uHandleRadius, uInvThickness);
    gCentre *= c.x;
    gV.y *= c.y;
}

void curve(int a, int b, int c)
{
    gV *= DrawBezier(gP, uFacePoints[a], uFacePoints[b], uFacePoints[c], uInvThickness);
}

void segment(int a, int b)
{
    gV *= vec2(1.0) - DrawLine(gP, uFacePoints[a], uFacePoints[b], uInvThickness);
}

void main()
{
    gP = (overlayPixelCentre(fPosition) + uDrawOffset) * uMagnify;
    vec4 color = texture(uInputImage, fTexCoord);
    gV = vec2(1.0);
    gCentre = 1.0;
    if (uLeftEyeEnabled != 0u) {
        dot(0);
        curve(1, 3, 2);
        curve(1, 4, 2);
        ring(1);
        ring(2);
        ring(3);
        ring(4);
    }
    if (uRightEyeEnabled != 0u || uAddingEyeLeft != 0u)
        dot(5);
    if (uRightEyeEnabled != 0u) {
        curve(6, 8, 7);
        curve(6, 9, 7);
        ring(6);
        ring(7);
        ring(8);
        ring(9);
    }
    if (uMouthEnabled != 0u) {
        if (uMouthClosed == 0u) {
            curve(11, 14, 12);
            curve(11, 15, 12);
            ring(14);
            ring(15);
        }
        dot(10);
        curve(11, 13, 12);
        curve(11, 16, 12);
        ring(11);
        ring(12);
        ring(13);
        ring(16);
    }
    if (uAddingMouthRight != 0u)
        dot(11);
    if (uEdittingFace != 0u) {
        segment(21, 22);
        segment(22, 23);
        segment(23, 24);
        segment(24, 21);
        ring(21);
        ring(22);
        ring(23);
        ring(24);
    }
    color = mix(vec4(0.0, 0.0, 0.0, 1.0), color, gV.y);
    color = mix(vec4(1.0), color, gV.x);
    outPixel = mix(vec4(0.129411772, 1.0, 1.0, 1.0), color, gCentre);
}
