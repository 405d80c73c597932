// The colour steps that the finishing stages of the develop chain share with the RAW library's CPU stages.

float rawEncodeSRGB(float x)
{
    x = clamp(x, 0.0, 1.0);
    return x < 0.0031308 ? 12.92 * x : 1.055 * pow(x, 1.0 / 2.4) - 0.055;
}

float rawDecodeSRGB(float x)
{
    return x <= 0.04045 ? x / 12.92 : pow((x + 0.055) / 1.055, 2.4);
}

float rawLargest(vec3 c)
{
    return max(c.r, max(c.g, c.b));
}

float rawSmallest(vec3 c)
{
    return min(c.r, min(c.g, c.b));
}

// Trilinear in a 3-D table whose texel (x, y, z) holds the colour for blue x, green y and red z.
vec3 rawTrilinear(sampler3D table, float dimension, vec3 v)
{
    int n = int(dimension);
    vec3 position = v * float(n - 1);
    ivec3 index = ivec3(position);
    vec3 w = position - vec3(index);
    ivec3 next = min(index + 1, ivec3(n - 1));
    vec3 c000 = texelFetch(table, ivec3(index.b, index.g, index.r), 0).rgb;
    vec3 c001 = texelFetch(table, ivec3(next.b, index.g, index.r), 0).rgb;
    vec3 c010 = texelFetch(table, ivec3(index.b, next.g, index.r), 0).rgb;
    vec3 c011 = texelFetch(table, ivec3(next.b, next.g, index.r), 0).rgb;
    vec3 c100 = texelFetch(table, ivec3(index.b, index.g, next.r), 0).rgb;
    vec3 c101 = texelFetch(table, ivec3(next.b, index.g, next.r), 0).rgb;
    vec3 c110 = texelFetch(table, ivec3(index.b, next.g, next.r), 0).rgb;
    vec3 c111 = texelFetch(table, ivec3(next.b, next.g, next.r), 0).rgb;
    vec3 lower = mix(mix(c000, c001, w.b), mix(c010, c011, w.b), w.g);
    vec3 upper = mix(mix(c100, c101, w.b), mix(c110, c111, w.b), w.g);
    return mix(lower, upper, w.r);
}

// A 1-D table of n entries for the values 0 to 1, interpolated linearly.
float rawLookUp(sampler2D table, float v)
{
    float n = float(textureSize(table, 0).x);
    return texture(table, vec2((clamp(v, 0.0, 1.0) * (n - 1.0) + 0.5) / n, 0.5)).r;
}

// Pulls colours that are more saturated than the limit towards the grey of their brightest channel.
vec3 rawCompressGamut(vec3 c, float gamutLimit)
{
    float mx = rawLargest(c);
    float mn = rawSmallest(c);
    float sum = mx + mn;
    float saturation = (mx - mn) / (min(sum, 2.0 - sum) + 0.0001);
    float excess = clamp(saturation - (0.88 + 0.12 * gamutLimit), 0.0, 1.0);
    excess *= excess;
    return clamp(mix(c, vec3(mx), excess / (excess + 1.0) * 2.0), 0.0, 1.0);
}

// Takes the last tinge out of highlights that are nearly white.
vec3 rawUnifyColor(vec3 c)
{
    float mx = rawLargest(c);
    float mn = rawSmallest(c);
    float tinge = min((mx - mn) / 0.15, 1.0);
    tinge *= tinge;
    float height = clamp((mx - 0.85) / 0.15, 0.0, 1.0);
    height *= height;
    float grey = dot(c, vec3(0.25, 0.65, 0.10));
    return mix(c, mix(vec3(grey), c, tinge), height);
}

// Gives `changed` the hue of `original` by placing its middle channel between the other two as it was there. Of two
// equal channels, the later one counts as the larger.
vec3 rawKeepHue(vec3 original, vec3 changed)
{
    bool redOverGreen = original.r > original.g;
    bool redOverBlue = original.r > original.b;
    bool greenOverBlue = original.g > original.b;
    float high = redOverGreen ? (redOverBlue ? changed.r : changed.b) : (greenOverBlue ? changed.g : changed.b);
    float low = redOverGreen ? (greenOverBlue ? changed.b : changed.g) : (redOverBlue ? changed.b : changed.r);
    float middle = max(min(original.r, original.g), min(max(original.r, original.g), original.b));
    float place = (middle - rawSmallest(original) + 0.0001) / (rawLargest(original) - rawSmallest(original) + 0.0001);
    float rebuilt = mix(low, high, place);
    return vec3(redOverGreen != redOverBlue ? rebuilt : changed.r, redOverGreen == greenOverBlue ? rebuilt : changed.g,
                redOverBlue != greenOverBlue ? rebuilt : changed.b);
}
