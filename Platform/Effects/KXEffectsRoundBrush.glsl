// The round brush cursor over one pixel, written once for the kernel and the CPU path (see KXEffectsBlendModes.glsl
// for what GLSL and C++ over glm share). p is the pixel's centre in image pixels.

vec4 brushRing(vec4 out_, vec2 p, vec2 centre, float r, vec4 colour, float w)
{
    float d = length(p - centre);
    float t = 1.0f + smoothstep(r, r + w, d) - smoothstep(r - w, r, d);
    return mix(mix(out_, colour, colour.a), out_, t);
}

vec4 brushLine(vec4 out_, vec2 p, vec2 a, vec2 b, float width, vec4 colour)
{
    vec2 ab = b - a;
    float s = dot(p - a, ab) / dot(ab, ab);
    vec2 q = a + s * ab;
    vec2 sa = sign(q - a);
    vec2 sb = sign(q - b);
    float d = (sa.x == sb.x && sa.y == sb.y) ? 10000000.0f : length(p - q);
    return mix(out_, mix(out_, colour, colour.a), d <= width * 0.5f ? 1.0f : 0.0f);
}

vec4 brushPlus(vec4 out_, vec2 p, vec2 c, float w)
{
    float l = 3.5f * w;
    vec4 white = vec4(1.0f, 1.0f, 1.0f, 1.0f);
    vec4 black = vec4(0.0f, 0.0f, 0.0f, 1.0f);
    out_ = brushLine(out_, p, vec2(c.x + l, c.y), vec2(c.x - l, c.y), 3.0f * w, white);
    out_ = brushLine(out_, p, vec2(c.x, c.y + l), vec2(c.x, c.y - l), 3.0f * w, white);
    out_ = brushLine(out_, p, vec2(c.x + l, c.y), vec2(c.x - l, c.y), w, black);
    out_ = brushLine(out_, p, vec2(c.x, c.y + l), vec2(c.x, c.y - l), w, black);
    return out_;
}

vec4 brushInnerRings(vec4 out_, vec2 p, vec2 c, float inner, float w)
{
    out_ = brushRing(out_, p, c, inner, vec4(0.0f, 0.0f, 0.0f, 1.0f), w);
    return brushRing(out_, p, c, inner + w, vec4(1.0f, 1.0f, 1.0f, 1.0f), w);
}

vec4 brushOuterRings(vec4 out_, vec2 p, vec2 c, float outer, float w)
{
    out_ = brushRing(out_, p, c, outer, vec4(0.0f, 0.0f, 0.0f, 0.5f), w);
    return brushRing(out_, p, c, outer + w, vec4(1.0f, 1.0f, 1.0f, 0.5f), w);
}

float brushTipProfile(float x)
{
    return x * x * x * (x * (6.0f * x - 15.0f) + 10.0f);
}

// The whole cursor. `clone` is input 1 where the clone preview reads it, `tip` the brush tip where mode 5 reads it.
vec4 roundBrushPixel(vec4 pixel, vec2 p, vec2 centre, float inner, float outer, int mode, float w,
                     bool showAnchorPoint, float cloneOpacity, vec2 cloneOffset, vec4 clone, float tip)
{
    vec4 out_ = pixel;
    if (mode == 0 || mode == 1 || mode == 2) {
        if (mode == 1) {
            float l = 3.5f * w;
            out_ = brushLine(out_, p, vec2(centre.x + l, centre.y), vec2(centre.x - l, centre.y), 3.0f * w,
                             vec4(1.0f, 1.0f, 1.0f, 1.0f));
            out_ = brushLine(out_, p, vec2(centre.x + l, centre.y), vec2(centre.x - l, centre.y), w,
                             vec4(0.0f, 0.0f, 0.0f, 1.0f));
        } else if (mode == 2) {
            out_ = brushPlus(out_, p, centre, w);
        }
        out_ = brushInnerRings(out_, p, centre, inner, w);
        return brushOuterRings(out_, p, centre, outer, w);
    }
    if (mode == 3 || mode == 4) {
        if (mode == 3) {
            float r = length(p - centre);
            float v = brushTipProfile(clamp((r - inner) / (outer - inner), 0.0f, 1.0f));
            vec4 c = clamp(clone, 0.0f, 1.0f);
            out_ = mix(c, out_, 1.0f - cloneOpacity * (1.0f - v));
        }
        if (showAnchorPoint)
            out_ = brushPlus(out_, p, centre + cloneOffset, w);
        return brushOuterRings(out_, p, centre, outer, w);
    }
    if (mode == 5) {
        float grey = fract(0.299f * out_.r + 0.587f * out_.g + 0.114f * out_.b + 0.5f);
        return mix(out_, vec4(grey, grey, grey, 1.0f), tip);
    }
    return out_;
}
