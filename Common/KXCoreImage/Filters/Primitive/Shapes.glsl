// The shapes of the generator filters. Platform/Effects/KXEffectsPrimitive.cpp has their twins for the CPU.

// The colour of the checkerboard at a place, in the coordinates of the rendered image. The modulo is floored, so that
// the pattern goes on left of and above the origin.
vec3 checkerColor(vec2 place, float size, vec3 color1, vec3 color2)
{
    bool xEven = mod(floor(place.x / size), 2.0) == 0.0;
    bool yEven = mod(floor(place.y / size), 2.0) == 0.0;
    return xEven == yEven ? color2 : color1;
}

// Lays colour c over pixel p by c's alpha, when `on`.
vec4 blendOver(vec4 p, vec4 c, bool on)
{
    return on ? vec4(p.rgb * (1.0 - c.a) + c.rgb * c.a, c.a + p.a * (1.0 - c.a)) : p;
}
