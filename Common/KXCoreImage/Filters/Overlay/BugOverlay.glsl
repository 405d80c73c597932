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
        v *= vec2(1.0) - CoverCircle(p, c, uHandleRadiuses.x, k);
        v *= vec2(1.0) - CoverCircle(p, uHandleCenters.zw, uHandleRadiuses.y, k);
        v *= vec2(1.0) - CoverLine(p, c + uDirection * uHandleRadiuses.x, uHandleCenters.zw - uDirection * uHandleRadiuses.y,
                                   k);
        if (uShape == 1) {
            v *= vec2(1.0) - CoverLineInfinite(p, c, uDirection, k);
            v *= vec2(1.0) - CoverLineInfiniteDashed(p, uExtent.xy, uDirection, k);
            v *= vec2(1.0) - CoverLineInfiniteDashed(p, uExtent.zw, uDirection, k);
        } else if (uShape == 2) {
            v *= vec2(1.0) - CoverLineInfinite(p, uExtent.xy, uDirection, k);
            v *= vec2(1.0) - CoverLineInfinite(p, uExtent.zw, uDirection, k);
            v *= vec2(1.0) - CoverLineInfiniteDashed(p, uOuterExtent.xy, uDirection, k);
            v *= vec2(1.0) - CoverLineInfiniteDashed(p, uOuterExtent.zw, uDirection, k);
        } else if (uShape == 3) {
            v *= vec2(1.0) - CoverEllipse(p, c, uRadiuses.xy, uRotation, k);
            v *= vec2(1.0) - CoverEllipseDashed(p, c, uRadiuses.zw, uRotation, k);
            v *= vec2(1.0) - CoverCircleSolid(p, c + uDirection * uRadiuses.x, uHandleRadiuses.z, k);
            v *= vec2(1.0) - CoverCircleSolid(p, c - uDirection * uRadiuses.x, uHandleRadiuses.z, k);
            v *= vec2(1.0) - CoverCircleSolid(p, c + uNormal * uRadiuses.y, uHandleRadiuses.z, k);
            v *= vec2(1.0) - CoverCircleSolid(p, c - uNormal * uRadiuses.y, uHandleRadiuses.z, k);
        }
    }
    for (int i = 0; i < min(uBugCount, 6); ++i)
        v *= vec2(1.0) - CoverCircle(p, uCenterHandles[i], uHandleRadiuses.x, k);
    out0 = mix(LINE_OUTER, out0, v.y);
    out0 = mix(LINE_INNER, out0, v.x);
    outPixel = out0;
}
