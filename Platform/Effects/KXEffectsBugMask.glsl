// The value of a gradient mask at a point of the model's space, written once for the mask kernel and the CPU paths:
// the kernel includes this file as GLSL, and KXEffectsBugMask.cpp includes it as C++ over glm (see
// KXEffectsBlendModes.glsl for what the two languages share).
//
// p is the point relative to the shape's centre, turned by the shape's rotation, with 1 at half the width or height of
// the area the mask is laid out on. Before inversion the value is 0 where the shape masks fully and 1 outside it, and
// never below 1 − opacity.

float bugMaskValue(vec2 p, vec2 oneOverRadiusSquared, vec2 gradient, vec2 feather, vec2 vExtent, float hExtent,
                   float opacity, float inverted)
{
    float f = feather.x;
    float e = vExtent.x;
    // A reflected band has an extent and a feather of its own on each side of its centre line.
    if (gradient.y != 0.0f) {
        p.y = -p.y;
        if (p.y <= 0.0f) {
            f = feather.y;
            e = vExtent.y;
        }
    }

    // From the inner ellipse to the outer one along the ray from the centre.
    float radial = 0.0f;
    if (p.x * p.x * oneOverRadiusSquared.x + p.y * p.y * oneOverRadiusSquared.y > 1.0f) {
        vec2 q = vec2(0.0f, 0.0f);
        vec2 r = vec2(0.0f, 0.0f);
        if (p.x != 0.0f) {
            float t = p.y / p.x;
            float side = p.x < 0.0f ? -1.0f : 1.0f;
            float k = 1.0f / sqrt(oneOverRadiusSquared.x + t * t * oneOverRadiusSquared.y);
            q = vec2(side * k, side * t * k);
            float a = hExtent + f;
            float b = e + f;
            float outer = 1.0f / sqrt(1.0f / (a * a) + t * t / (b * b));
            r = vec2(side * outer, side * t * outer);
        } else {
            float side = p.y < 0.0f ? -1.0f : 1.0f;
            q = vec2(0.0f, side / sqrt(oneOverRadiusSquared.y));
            r = vec2(0.0f, side * (e + f));
        }
        radial = clamp(length(p - q) / length(r - q), 0.0f, 1.0f);
    }
    float linear = gradient.x * clamp((p.y + f) / (2.0f * f), 0.0f, 1.0f);
    float reflected = gradient.y * clamp((abs(p.y) - e) / f, 0.0f, 1.0f);

    float t = clamp(radial + linear + reflected, 0.0f, 1.0f);
    float smoothed = t * t * (3.0f - 2.0f * t);
    float value = max(1.0f - opacity, min(smoothed, 1.0f));
    return inverted != 0.0f ? 1.0f - value : value;
}
