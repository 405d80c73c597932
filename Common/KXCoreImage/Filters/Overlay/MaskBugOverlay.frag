#version 450
// A bundle's gradient masks: white lines over black halos.

#include "Common/KXCoreImage/Filters/Base/Filter.glsl"
#include "Common/KXCoreImage/Filters/Overlay/OverlayDrawing.glsl"

UNIFORMS
{
    vec2 uDrawOffset;
    float uMagnify;
    int uBugCount;
    int uShape;
    vec4 uHandleCenters;
    vec3 uHandleRadiuses;
    mat2 uRotation;
    vec2 uDirection;
    vec2 uNormal;
    vec4 uExtent;
    vec4 uOuterExtent;
    vec4 uRadiuses;
    vec2 uCenterHandles[6];
    float uInvThickness;
};

#define LINE_INNER vec4(1.0)
#define LINE_OUTER vec4(0.0, 0.0, 0.0, 1.0)
#include "Common/KXCoreImage/Filters/Overlay/BugOverlay.glsl"
