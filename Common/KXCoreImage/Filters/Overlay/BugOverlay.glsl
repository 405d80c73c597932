// What the two gradient-mask overlays' kernels share: the handles of one bug in its shape and a ring at each listed
// centre, lines over halos. A kernel declares its uniform block and LINE_INNER and LINE_OUTER, the line and halo
// colours, before it includes this file.

INPUT(0) sampler2D uInputImage;
TEXCOORD(1) fPosition;

void main()
{
    vec2 p = (overlayPixelCentre(fPosition) + uDrawOffset) * uMagnify;
    float k = uInvThickness;
    vec4 out0 = texture(uInputImage, fTexCoord);
    vec2 v = vec2(1.0);
    if (uShape > 0) {
        vec2 c = uHandleCenters.xy;
        v *= vec2(1.0) - DrawCircle(p, c, uHandleRadiuses.x, k);
        v *= vec2(1.0) - DrawCircle(p, uHandleCenters.zw, uHandleRadiuses.y, k);
        v *= vec2(1.0) - DrawLine(p, c + uDirection * uHandleRadiuses.x, uHandleCenters.zw - uDirection * uHandleRadiuses.y,
                                   k);
        if (uShape == 1) {
            v *= vec2(1.0) - DrawLineInfinite(p, c, uDirection, k);
            v *= vec2(1.0) - DrawLineInfiniteDashed(p, uExtent.xy, uDirection, k);
            v *= vec2(1.0) - DrawLineInfiniteDashed(p, uExtent.zw, uDirection, k);
        } else if (uShape == 2) {
            v *= vec2(1.0) - DrawLineInfinite(p, uExtent.xy, uDirection, k);
            v *= vec2(1.0) - DrawLineInfinite(p, uExtent.zw, uDirection, k);
            v *= vec2(1.0) - DrawLineInfiniteDashed(p, uOuterExtent.xy, uDirection, k);
            v *= vec2(1.0) - DrawLineInfiniteDashed(p, uOuterExtent.zw, uDirection, k);
        } else if (uShape == 3) {
            v *= vec2(1.0) - DrawEllipse(p, c, uRadiuses.xy, uRotation, k);
            v *= vec2(1.0) - DrawEllipseDashed(p, c, uRadiuses.zw, uRotation, k);
            v *= vec2(1.0) - DrawCircleSolid(p, c + uDirection * uRadiuses.x, uHandleRadiuses.z, k);
            v *= vec2(1.0) - DrawCircleSolid(p, c - uDirection * uRadiuses.x, uHandleRadiuses.z, k);
            v *= vec2(1.0) - DrawCircleSolid(p, c + uNormal * uRadiuses.y, uHandleRadiuses.z, k);
            v *= vec2(1.0) - DrawCircleSolid(p, c - uNormal * uRadiuses.y, uHandleRadiuses.z, k);
        }
    }
    for (int i = 0; i < min(uBugCount, 6); ++i)
        v *= vec2(1.0) - DrawCircle(p, uCenterHandles[i], uHandleRadiuses.x, k);
    out0 = mix(LINE_OUTER, out0, v.y);
    out0 = mix(LINE_INNER, out0, v.x);
    outPixel = out0;
}
