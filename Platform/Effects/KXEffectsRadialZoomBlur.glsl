// The radial zoom blur's sample positions, written once for the kernel and the CPU path (see KXEffectsBlendModes.glsl
// for what GLSL and C++ over glm share). Positions are fractions of the whole input's extent, so that every tile and
// band of an image takes the same samples.

// The jitter of sample n: a hash of the pixel's place, the same every time the pixel is drawn.
float radialZoomJitter(vec2 place, float n)
{
    return fract(sin(dot(place, vec2(12.9898f + n, 78.233f + n))) * (43758.547f + n));
}

// Where sample i of `steps` of the pixel at `place` lands, `offset` = place − centre.
vec2 radialZoomSample(vec2 center, vec2 offset, float i, float jitter, float steps, vec2 zoom)
{
    float radius = length(offset);
    float angle = atan(offset.y, offset.x);
    float t = (i + jitter) / steps;
    float a = angle + t * zoom.x;
    float s = radius * (1.0f + t * zoom.y);
    return center + vec2(cos(a), sin(a)) * s;
}
