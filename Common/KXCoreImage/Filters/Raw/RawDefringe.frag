#version 450
// Pulls the chroma of green and purple fringes towards the mean chroma around them, in which strong reds and greens
// count less, and the palest chroma found there. The correction is found on the clamped YCbCr (input 0) and carried
// over to the unclamped RGB (input 1), whose luma stays.

layout(binding = 1) uniform UBOFrag {
    vec2 uPixelStep;
    float GreenDefringe;
    float PurpleDefringe;
    int Range;
    float RangeSensitivity;
    int Step;
};
layout(binding = 2) uniform sampler2D InputTexture;
layout(binding = 3) uniform sampler2D UnclampedTexture;
layout(location = 0) in vec2 textureCoord;
layout(location = 1) in vec2 unclampedCoord;
layout(location = 0) out vec4 outPixel;

const mat3 kRGBToYCbCr = mat3(0.299, -0.168736, 0.5, 0.587, -0.331264, -0.418688, 0.114, 0.5, -0.081312);

void main()
{
    vec3 out3 = kRGBToYCbCr * texture(UnclampedTexture, unclampedCoord).rgb;
    if (GreenDefringe < 0.01 && PurpleDefringe < 0.01) {
        outPixel = vec4(out3, 1.0);
        return;
    }
    vec3 centre = texture(InputTexture, textureCoord).rgb;
    vec2 sum = vec2(0.0);
    float count = 0.0;
    float palest = 20.0;
    vec2 palestChroma = vec2(0.0);
    for (int y = -Range; y <= Range; y += Step) {
        for (int x = -Range; x <= Range; x += Step) {
            vec2 c = texture(InputTexture, textureCoord + uPixelStep * vec2(x, y)).yz;
            float d = 1.0 - RangeSensitivity * min(1.0, exp2(-4.0 * c.x * c.x) * abs(c.y) * 25.0);
            sum += c * d;
            count += d;
            float q = dot(c, c);
            if (q < palest) {
                palest = q;
                palestChroma = c;
            }
        }
    }
    vec2 mean = (sum + palestChroma) / (count + 1.0);
    float amount = centre.z < 0.0 ? mix(GreenDefringe, PurpleDefringe, -centre.z)
                                  : mix(PurpleDefringe, GreenDefringe, centre.z);
    vec2 corrected = mix(centre.yz, mean, amount);
    outPixel = vec4(out3.x, out3.yz + corrected - centre.yz, 1.0);
}
