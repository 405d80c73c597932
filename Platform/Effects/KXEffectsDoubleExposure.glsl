// The double exposure's per-pixel steps, written once for its kernels and its CPU path (see KXEffectsBlendModes.glsl
// for what GLSL and C++ over glm share). The blend of the mode is KXEffectsBlendModes.glsl's, the recolouring
// KXEffectsTexture.glsl's.

float deSmootherstep(float u)
{
    return u * u * u * (6.0f * u * u - 15.0f * u + 10.0f);
}

// The exposure by a factor e, keeping the spread of very dark colours. At e = 1 a colour within 0 to 1 stays.
vec3 deExposure(vec3 x, float e)
{
    float mx = max(x.r, max(x.g, x.b));
    float mn = min(x.r, min(x.g, x.b));
    vec3 y = vec3(mx, x.g, mn);
    float f = min(1.0f, min(0.875f + 0.25f * e, 0.875f + 0.25f / e));
    vec3 z = clamp(y * e / (vec3(1.0f, 1.0f, 1.0f) + y * ((e - 1.0f) * f)), vec3(0.0f, 0.0f, 0.0f),
                   vec3(1.0f, 1.0f, 1.0f));
    if (!(mx > mn))
        return z;
    float l = min(1.0f, deSmootherstep(10.0f * 0.5f * (mx + mn)));
    float zmin = mix(z.x - (mx - mn), z.z, l);
    float a = (z.x - zmin) / (mx - mn);
    float b = (mx * zmin - mn * z.x) / (mx - mn);
    return x * a + vec3(b, b, b);
}

// The mask of the texture: the subject, the bent depth, or none, perhaps inverted.
float deMask(float depthMasking, float subject, bool useDepth, bool useSubject, bool invert)
{
    float mask = 1.0f;
    if (useDepth)
        mask = depthMasking;
    else if (useSubject)
        mask = subject;
    return invert ? 1.0f - mask : mask;
}

// The photo exposed by `exposure`, in full where the depth is 0 (far) and not at all where it is 1 (near).
vec4 deExposedPhoto(vec4 p, float depthBackground, float exposure)
{
    vec3 c = clamp(deExposure(vec3(p), pow(exposure, 1.0f - depthBackground)), vec3(0.0f, 0.0f, 0.0f),
                   vec3(1.0f, 1.0f, 1.0f));
    return vec4(c.r, c.g, c.b, p.a);
}
