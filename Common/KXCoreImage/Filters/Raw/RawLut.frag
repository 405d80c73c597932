#version 450
// Finishes the working colour: the camera profile's colour table, gamut compression, the profile's tone curve with the
// hues kept, the output curve, and the unification of near-white highlights.
#include "Common/KXCoreImage/Filters/Raw/RawColor.glsl"

layout(binding = 1) uniform UBOFrag {
    int PreGamma;
    int ApplyCurve;
    int TargetSRGB;
    float Dimension;
    int ProcessColorEnhancements;
    float GamutLimit;
};
layout(binding = 2) uniform sampler2D InputTexture;
layout(binding = 3) uniform sampler2D LUT;
layout(binding = 4) uniform sampler2D ToneCurveLUT;
layout(binding = 5) uniform sampler3D ColorLUT;
layout(location = 0) in vec2 textureCoord;
layout(location = 0) out vec4 outPixel;

void main()
{
    vec4 pixel = texture(InputTexture, textureCoord);
    vec3 v = clamp(pixel.rgb, 0.0, 1.0);
    if (PreGamma == 1) {
        v = rawTrilinear(ColorLUT, Dimension,
                         vec3(rawEncodeSRGB(v.r), rawEncodeSRGB(v.g), rawEncodeSRGB(v.b)));
        v = vec3(rawDecodeSRGB(v.r), rawDecodeSRGB(v.g), rawDecodeSRGB(v.b));
    } else {
        v = rawTrilinear(ColorLUT, Dimension, v);
    }
    if (ProcessColorEnhancements == 1)
        v = clamp(rawCompressGamut(v, GamutLimit), 0.0, 1.0);
    if (ApplyCurve == 1) {
        vec3 curved = vec3(rawLookUp(ToneCurveLUT, v.r), rawLookUp(ToneCurveLUT, v.g), rawLookUp(ToneCurveLUT, v.b));
        v = clamp(rawKeepHue(v, curved), 0.0, 1.0);
    }
    v = vec3(rawLookUp(LUT, v.r), rawLookUp(LUT, v.g), rawLookUp(LUT, v.b));
    if (ProcessColorEnhancements == 1)
        v = rawUnifyColor(v);
    outPixel = vec4(v, pixel.a);
}
