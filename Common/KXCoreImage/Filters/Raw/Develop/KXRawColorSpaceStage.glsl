// The curves and encodings of the stages between a photo's camera space and sRGB. The CPU twins are in
// KXRawColorSpaceMath.h.

// From linear light to the camera's rendering, and back; polynomials of the eighth degree.
float cameraToneCurve(float x)
{
    const float e[9] = float[9](0.0027706, 0.43824, 16.587, -74.231, 200.06, -386.71, 478.28, -320.36, 86.936);
    float y = e[8];
    for (int i = 7; i >= 0; --i)
        y = y * x + e[i];
    return y;
}

float inverseCameraToneCurve(float x)
{
    const float d[9] = float[9](0.001995, 1.0909, -6.6781, 41.62, -159.98, 369.39, -492.72, 347.83, -99.709);
    float y = d[8];
    for (int i = 7; i >= 0; --i)
        y = y * x + d[i];
    return y;
}

float encodeSRGB(float v)
{
    v = clamp(v, 0.0, 1.0);
    return v <= 0.0031308 ? 12.92 * v : 1.055 * pow(v, 1.0 / 2.4) - 0.055;
}

float decodeSRGB(float v)
{
    v = clamp(v, 0.0, 1.0);
    return v <= 0.04045 ? v / 12.92 : pow((v + 0.055) / 1.055, 2.4);
}
