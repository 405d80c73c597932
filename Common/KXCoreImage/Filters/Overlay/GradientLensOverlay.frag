#version 450
// One gradient mask's handles in its line colours.

#include "Common/KXCoreImage/Filters/Base/Filter.glsl"
#include "Common/KXCoreImage/Filters/Overlay/OverlayDrawing.glsl"

UNIFORMS
{
    vec2 uDrawOffset;
    float uMagnify;
    int uBugCount;
    int uShape;
    vec4 uLineColorInner;
    vec4 uLineColorOuter;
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

#define LINE_INNER uLineColorInner
#define LINE_OUTER uLineColorOuter
#include "Common/KXCoreImage/Filters/Overlay/BugOverlay.glsl"
